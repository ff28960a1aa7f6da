#include "shape.h"

#include <algorithm>
#include <cstdio>
#include <queue>

#include "art.h"
#include "levels.h"

namespace datagen {

using namespace vxdata;

namespace {

struct Cells {
  const MapBuffer& m;
  int coll(int x, int y) const {
    if (x < 0 || y < 0 || x >= m.width || y >= m.height) return kCollSolid;
    return m.at(x, y, kLayerCollision);
  }
  bool open(int x, int y) const { return coll(x, y) == kCollEmpty || coll(x, y) == kCollOneWay; }
  bool standing(int x, int y) const {
    return open(x, y) && (coll(x, y + 1) == kCollSolid || coll(x, y + 1) == kCollOneWay);
  }
  // Where a hero let go at (x, y) comes to rest; -1 in a hazard or a wall.
  int landing(int x, int y) const {
    while (y < m.height && !standing(x, y)) {
      if (coll(x, y) == kCollHazard || coll(x, y) == kCollSolid) return -1;
      ++y;
    }
    return y < m.height ? y : -1;
  }
};

}  // namespace

std::set<std::pair<int, int>> standingReach(const MapBuffer& m, int sx, int sy) {
  Cells c{m};
  std::set<std::pair<int, int>> seen;
  const int ly = c.landing(sx, sy);
  if (ly < 0) return seen;
  std::queue<std::pair<int, int>> q;
  q.push({sx, ly});
  seen.insert({sx, ly});
  while (!q.empty()) {
    auto [x, y] = q.front();
    q.pop();
    // room for a jump: nothing solid in the four cells above the feet
    bool canJump = true;
    for (int j = 1; j <= 4; ++j) canJump &= c.coll(x, y - j) != kCollSolid;
    for (int dx = -5; dx <= 5; ++dx)
      for (int rise = canJump ? 3 : 0; rise >= 0; --rise) {
        if (std::abs(dx) > 1 && !canJump) continue;
        const int nx = x + dx, ny = y - rise;
        if (nx < 0 || nx >= m.width || !c.open(nx, ny)) continue;
        const int to = c.landing(nx, ny);
        if (to >= 0 && seen.insert({nx, to}).second) q.push({nx, to});
      }
  }
  return seen;
}

ShapeFigures measureShape(const Level& lv) {
  const MapBuffer& m = lv.map;
  ShapeFigures f;
  int sx = -1, sy = -1;
  for (int x = 0; x < m.width && sx < 0; ++x)
    for (int y = 0; y < m.height; ++y)
      if (m.at(x, y, kLayerItems) == kItemHeroStart) sx = x - 1, sy = y - 1;
  if (sx < 0) return f;
  const auto reach = standingReach(m, sx, sy);
  std::vector<std::vector<int>> tiers(size_t(m.width));
  for (auto [x, y] : reach) tiers[size_t(x)].push_back(y);

  std::set<int> rows;
  f.routeTop = m.height, f.routeBottom = 0;
  for (int r : lv.route)
    if (r >= 0) {
      rows.insert(r);
      f.routeTop = std::min(f.routeTop, r);
      f.routeBottom = std::max(f.routeBottom, r);
    }
  f.heights = int(rows.size());

  std::vector<bool> enemyAt(size_t(m.width), false);
  for (const EntityRecord& e : lv.entities)
    if (e.column >= 0 && e.column < m.width) enemyAt[size_t(e.column)] = true;
  auto routeAt = [&](int x) { return x >= 0 && x < int(lv.route.size()) ? lv.route[size_t(x)] : -1; };
  int run = 0;
  for (int x = 1; x < m.width - 1; ++x) {
    ++f.columns;
    if (tiers[size_t(x)].size() >= 2) ++f.tierColumns;
    bool news = routeAt(x) < 0 || routeAt(x) != routeAt(x - 1) || enemyAt[size_t(x)] || tiers[size_t(x)].size() >= 2;
    for (int y = 0; y < m.height && !news; ++y) {
      const int coll = m.at(x, y, kLayerCollision);
      const bool inRoom = m.at(x, y, kLayerBack) == tile::kBackWall;
      news = coll == kCollHazard || coll == kCollOneWay || (!inRoom && m.at(x, y, kLayerItems) != kItemNone);
    }
    run = news ? 0 : run + 1;
    f.longestPlain = std::max(f.longestPlain, run);
  }
  if (rows.empty()) f.routeTop = f.routeBottom = 0;
  return f;
}

bool meetsShapeTargets(const ShapeFigures& f) {
  return f.heights >= kMinHeights && f.tierShare() >= kMinTierShare && f.longestPlain <= kMaxPlainRun &&
         f.routeSpan() >= kMinRouteSpan;
}

std::string describeShape(int level, const ShapeFigures& f) {
  char b[200];
  std::snprintf(b, sizeof b,
                "level %d: %d standing heights, %.0f%% of columns with two or more tiers, "
                "longest plain run %d columns, route rows %d-%d (span %d)",
                level, f.heights, 100.0 * f.tierShare(), f.longestPlain, f.routeTop, f.routeBottom, f.routeSpan());
  return b;
}

}  // namespace datagen
