#include "shape.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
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

namespace datagen {

using namespace vxdata;

namespace {

std::string at(const char* what, int x, int y) { return std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y); }

struct Surface {
  int x0, x1, y;
  bool plank;
};

}  // namespace

std::vector<std::string> repeatedFeatures(const Level& lv) {
  std::vector<std::string> cells, out;
  for (const Feature& f : lv.features) {
    std::string c = f.kind + ":" + std::to_string(f.x1 - f.x0 + 1) + "x" + std::to_string(f.y1 - f.y0 + 1) + ":";
    for (int y = f.y0; y <= f.y1; ++y)
      for (int x = f.x0; x <= f.x1; ++x)
        c += x >= 0 && y >= 0 && x < lv.map.width && y < lv.map.height ? char('0' + lv.map.at(x, y, kLayerCollision)) : '#';
    for (size_t i = 0; i < cells.size(); ++i)
      if (cells[i] == c) {
        const Feature& o = lv.features[i];
        out.push_back(f.kind + " at " + std::to_string(f.x0) + "," + std::to_string(f.y0) + " as at " +
                      std::to_string(o.x0) + "," + std::to_string(o.y0));
        break;
      }
    cells.push_back(c);
  }
  return out;
}

bool itemPicture(int code, int x, int y, PictureBox& b) {
  const int px = x * 16, py = y * 16;
  switch (code) {
    case kItemSilverCoin: case kItemGoldCoin: case kItemHealth: case kItemExtraLife:
    case kItemExtraTime: case kItemBomb: case kItemFullHealth:
      b = {px, py, 16, 16};
      return true;
    case kItemSpecialCoin: case kItemKey1: case kItemKey2: case kItemKey3: case kItemKey4: case kItemMapPiece:
      b = {px, py, 32, 32};
      return true;
    case kItemRespawnPost:  // a 40 x 40 picture, its foot at +8, +16
      b = {px + 8 - 20, py + 16 - 40, 40, 40};
      return true;
    case kItemDoorPair0: case kItemDoorPair1: case kItemDoorPair2: case kItemDoorPair3: case kItemExit:
      b = {px, py, 48, 64};
      return true;
    default:
      return false;
  }
}

bool guardedItem(int code) {
  return (code >= kItemKey1 && code <= kItemExit) || code == kItemMapPiece || code == kItemRespawnPost;
}

bool enemyPicture(int set, const EntityRecord& e, PictureBox& b) {
  const EnemyType* t = enemyTypeIn(set, e.type);
  if (!t) return false;
  const LevelSet& ls = kLevelSets[set];
  for (int i = 0; i < ls.slotCount; ++i)
    if (ls.slots[i].slot == t->sheetSlot) {
      const Sheet& s = kEnemySheets[ls.slots[i].sheet];
      b = {e.column * 16 - s.handleX, e.row * 16 - s.handleY, s.cellW, s.cellH};
      return true;
    }
  return false;
}

std::string enemyTypeName(int set, int type) {
  const EnemyType* t = enemyTypeIn(set, type);
  if (!t) return "type " + std::to_string(type);
  const LevelSet& ls = kLevelSets[set];
  for (int i = 0; i < ls.slotCount; ++i)
    if (ls.slots[i].slot == t->sheetSlot) {
      std::string path = kEnemySheets[ls.slots[i].sheet].path;
      path = path.substr(path.find_last_of('\\') + 1);
      return path.substr(0, path.find('.'));
    }
  return "type " + std::to_string(type);
}

bool staysPut(const EntityRecord& e) {
  for (const Waypoint& w : e.slots)
    if (w.flag) return false;
  return true;
}

namespace {

// A region's bounding box, in cells.
struct Box {
  int lx, hx, ly, hy;
  int width() const { return hx - lx + 1; }
  int height() const { return hy - ly + 1; }
  std::string size() const { return std::to_string(width()) + "x" + std::to_string(height()); }
};

// The four-way joined region of (x0, y0): `take(x, y)` claims a cell that
// belongs to it and is not claimed yet (false for any other).  The box of
// the cells claimed.
template <class Take>
Box fillRegion(int x0, int y0, Take take) {
  Box b{x0, x0, y0, y0};
  std::vector<std::pair<int, int>> stack;
  if (take(x0, y0)) stack.push_back({x0, y0});
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    b.lx = std::min(b.lx, x), b.hx = std::max(b.hx, x), b.ly = std::min(b.ly, y), b.hy = std::max(b.hy, y);
    const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
    for (int i = 0; i < 4; ++i)
      if (take(nx[i], ny[i])) stack.push_back({nx[i], ny[i]});
  }
  return b;
}

// The solid masses inside the map's frame: each cell's mass (-1 for none)
// and whether each mass stands on the ground.
struct Masses {
  int width = 0;
  std::vector<int> of;
  std::vector<bool> grounded;
  bool groundedAt(int x, int y) const { return grounded[size_t(of[size_t(y) * width + x])]; }
};

// Finds the masses and counts those hanging from the top and those
// floating in the sky.
Masses findMasses(const Cells& c, DesignFigures& d) {
  const int W = c.m.width, H = c.m.height;
  Masses ms{W, std::vector<int>(size_t(W) * H, -1), {}};
  for (int y0 = 1; y0 < H - 1; ++y0)
    for (int x0 = 1; x0 < W - 1; ++x0) {
      if (c.coll(x0, y0) != kCollSolid || ms.of[size_t(y0) * W + x0] >= 0) continue;
      const int id = int(ms.grounded.size());
      bool top = false, ground = false;
      int cells = 0;
      const Box b = fillRegion(x0, y0, [&](int x, int y) {
        if (x < 1 || y < 1 || x >= W - 1 || y >= H - 1 || c.coll(x, y) != kCollSolid) return false;
        int& mass = ms.of[size_t(y) * W + x];
        if (mass >= 0) return false;
        mass = id;
        ++cells;
        top |= y == 1;
        ground |= y == H - 2;
        return true;
      });
      ms.grounded.push_back(ground);
      if (top && !ground) ++d.hangingMasses, d.hangingCells += cells;
      if (!top && !ground && b.height() > 2) d.floating.push_back(at(b.size().c_str(), b.lx, b.ly));
    }
  return ms;
}

// A picture at its place and what it shows.
struct Thing {
  PictureBox b;
  std::string name;
};

// Items drawn over items; the guarded items, which enemies must not cover.
std::vector<Thing> itemOverlaps(const MapBuffer& m, DesignFigures& d) {
  std::vector<Thing> items, guarded;
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) {
      const int code = m.at(x, y, kLayerItems);
      PictureBox b;
      if (!itemPicture(code, x, y, b)) continue;
      Thing t{b, at(("item " + std::to_string(code)).c_str(), x, y)};
      for (const Thing& o : items)
        if (o.b.overlaps(b)) d.overlaps.push_back(t.name + " over " + o.name);
      items.push_back(t);
      if (guardedItem(code)) guarded.push_back(t);
    }
  return guarded;
}

std::string enemyAt(const EntityRecord& e) {
  return at(("enemy " + std::to_string(e.type)).c_str(), e.column, e.row);
}

// Enemies drawn over guarded items or over enemies that stay put, and
// enemies that hang with no rock standing on the ground straight above.
void enemyOverlaps(const Cells& c, const std::vector<EntityRecord>& enemies, int set,
                   const std::vector<Thing>& guarded, const Masses& masses, DesignFigures& d) {
  std::vector<std::pair<PictureBox, const EntityRecord*>> boxes;
  for (const EntityRecord& e : enemies) {
    PictureBox b;
    if (enemyPicture(set, e, b)) boxes.push_back({b, &e});
  }
  for (const auto& [b, e] : boxes) {
    const std::string name = enemyAt(*e);
    for (const Thing& t : guarded)
      if (t.b.overlaps(b)) d.overlaps.push_back(name + " over " + t.name);
    for (const auto& [ob, oe] : boxes)
      if (oe != e && staysPut(*oe) && ob.overlaps(b) && (!staysPut(*e) || oe < e))
        d.overlaps.push_back(name + " over " + enemyAt(*oe));
    // what hangs hangs from rock that stands on the ground
    const EnemyType* t = enemyTypeIn(set, e->type);
    if (t && t->needsCeiling()) {
      const int x = e->column, y = e->row - 1;
      const bool rock = x > 0 && y > 0 && x < c.m.width - 1 && y < c.m.height - 1 && c.coll(x, y) == kCollSolid &&
                        masses.groundedAt(x, y);
      if (!rock) d.unhung.push_back(name);
    }
  }
}

// Each kind of enemy placed, by name, with its count.
std::vector<std::string> enemyKinds(const std::vector<EntityRecord>& enemies, int set) {
  std::map<std::string, int> placed;
  for (const EntityRecord& e : enemies) ++placed[enemyTypeName(set, e.type)];
  std::vector<std::string> out;
  for (const auto& [k, count] : placed) out.push_back(k + " x" + std::to_string(count));
  return out;
}

// A bonus room's back wall, or a door's.
bool roomBack(int back) {
  return back == tile::kBackWall || (back >= tile::kDoorFirst && back < tile::kDoorFirst + 12);
}

// Each bonus room's layout: its size, then cell by cell its ground and
// whether something waits there.  A room is the dark wall behind it with
// its walls round it; doors on the route have no dark wall.
std::vector<std::string> roomLayouts(const Cells& c) {
  const MapBuffer& m = c.m;
  const int W = m.width, H = m.height;
  std::vector<std::string> out;
  std::vector<bool> seen(size_t(W) * H, false);
  for (int y0 = 0; y0 < H; ++y0)
    for (int x0 = 0; x0 < W; ++x0) {
      if (seen[size_t(y0) * W + x0] || !roomBack(m.at(x0, y0, kLayerBack))) continue;
      bool dark = false;
      const Box b = fillRegion(x0, y0, [&](int x, int y) {
        if (x < 0 || y < 0 || x >= W || y >= H || seen[size_t(y) * W + x] || !roomBack(m.at(x, y, kLayerBack)))
          return false;
        seen[size_t(y) * W + x] = true;
        dark |= m.at(x, y, kLayerBack) == tile::kBackWall;
        return true;
      });
      if (!dark) continue;
      std::string s = b.size() + ":";
      for (int y = b.ly; y <= b.hy; ++y)
        for (int x = b.lx; x <= b.hx; ++x) {
          s += char('0' + c.coll(x, y));
          const int code = m.at(x, y, kLayerItems);
          // where things wait counts, not which reward it is
          if (code != kItemNone) s += code >= kItemDoorPair0 && code <= kItemDoorPair3 ? "D" : "i";
        }
      out.push_back(s);
    }
  return out;
}

// The stretches one can stand on outside the bonus rooms, each of one kind
// of ground (rock or planks), bottom row first.
std::vector<Surface> surfacesOf(const Cells& c) {
  const int W = c.m.width, H = c.m.height;
  std::vector<Surface> surfaces;
  for (int y = 1; y < H - 1; ++y)
    for (int x = 1; x < W - 1;) {
      const int below = c.coll(x, y + 1);
      const bool stand = c.coll(x, y) == kCollEmpty && (below == kCollSolid || below == kCollOneWay) &&
                         c.m.at(x, y, kLayerBack) != tile::kBackWall;
      if (!stand) {
        ++x;
        continue;
      }
      int x1 = x;
      while (x1 + 1 < W - 1 && c.coll(x1 + 1, y) == kCollEmpty && c.coll(x1 + 1, y + 1) == below) ++x1;
      surfaces.push_back({x, x1, y, below == kCollOneWay});
      x = x1 + 1;
    }
  std::sort(surfaces.begin(), surfaces.end(), [](const Surface& a, const Surface& b) { return a.y > b.y; });
  return surfaces;
}

const char* const kClimbKinds[] = {"ladder", "planks", "stairs", "pillars"};

// The kind of climb step from surface a up to b; -1 for none.
int climbStep(const Surface& a, const Surface& b) {
  if (a.plank != b.plank || b.y < a.y - 3 || b.y > a.y - 2) return -1;
  if (a.plank) {
    if (b.x0 > a.x1 + 2 || b.x1 < a.x0 - 2) return -1;
    return a.x0 == b.x0 && a.x1 == b.x1 ? 1 : 0;
  }
  if (b.x0 == a.x1 + 1 || b.x1 == a.x0 - 1) return 2;
  const int gap = b.x0 > a.x1 ? b.x0 - a.x1 - 1 : a.x0 - b.x1 - 1;
  return gap >= 1 && gap <= 4 ? 3 : -1;
}

// The ways up: chains of kClimbSteps or more surfaces of one kind, each two
// or three rows over the one before.  `surfaces` come bottom first; a chain
// ending at each surface is kept per kind and way.
std::set<std::string> climbs(const std::vector<Surface>& surfaces) {
  std::set<std::string> out;
  std::vector<std::array<int, 8>> chain(surfaces.size());
  for (size_t j = 0; j < surfaces.size(); ++j) {
    chain[j].fill(0);
    for (size_t i = 0; i < j; ++i) {
      const Surface &a = surfaces[i], &b = surfaces[j];
      // the first plank of a climb may rise from the ground
      if (!a.plank && b.plank && b.y >= a.y - 3 && b.y <= a.y - 2 && b.x0 <= a.x1 && b.x1 >= a.x0) {
        chain[j][0] = std::max(chain[j][0], 1);
        chain[j][2] = std::max(chain[j][2], 1);
        continue;
      }
      const int kind = climbStep(a, b);
      if (kind < 0) continue;
      // stairs and pillars keep one way; planks may go either
      const int way = a.plank ? 0 : b.x0 > a.x0 ? 0 : 1;
      const int len = chain[i][size_t(kind * 2 + way)] + 1;
      chain[j][size_t(kind * 2 + way)] = std::max(chain[j][size_t(kind * 2 + way)], len);
      if (len >= kClimbSteps) out.insert(kClimbKinds[kind]);
    }
  }
  return out;
}

}  // namespace

DesignFigures measureDesign(const MapBuffer& m, const std::vector<EntityRecord>& enemies, int set) {
  DesignFigures d;
  const Cells c{m};
  const Masses masses = findMasses(c, d);
  const std::vector<Thing> guarded = itemOverlaps(m, d);
  d.enemyKinds = enemyKinds(enemies, set);
  enemyOverlaps(c, enemies, set, guarded, masses, d);
  d.roomLayouts = roomLayouts(c);
  d.climbs = climbs(surfacesOf(c));
  return d;
}

double openingDifference(const MapBuffer& a, const MapBuffer& b) {
  const int h = std::min(a.height, b.height), w = std::min({kOpeningColumns, a.width, b.width});
  int differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) differ += a.at(x, y, kLayerCollision) != b.at(x, y, kLayerCollision);
  return w > 0 && h > 0 ? double(differ) / (w * h) : 0.0;
}

std::string describeDesign(const DesignFigures& d) {
  std::set<std::string> layouts(d.roomLayouts.begin(), d.roomLayouts.end());
  std::string climbs;
  for (const std::string& c : d.climbs) climbs += (climbs.empty() ? "" : ",") + c;
  char b[300];
  std::snprintf(b, sizeof b,
                "%zu overlaps, %zu unhung, %d hanging masses (%d cells), %zu floating masses, %zu rooms of %zu layouts, "
                "climbs: %s",
                d.overlaps.size(), d.unhung.size(), d.hangingMasses, d.hangingCells, d.floating.size(), d.roomLayouts.size(),
                layouts.size(), climbs.c_str());
  std::string out = b;
  out += "\n    enemies:";
  for (const std::string& k : d.enemyKinds) out += " " + k;
  for (size_t i = 0; i < d.overlaps.size() && i < 4; ++i) out += "\n    " + d.overlaps[i];
  for (size_t i = 0; i < d.unhung.size() && i < 4; ++i) out += "\n    unhung " + d.unhung[i];
  return out;
}

}  // namespace datagen
