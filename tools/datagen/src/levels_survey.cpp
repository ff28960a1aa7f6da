// What the laid terrain of a level offers the steps that follow it: its
// deadly ground, the cells the hero stands in (searched from the start),
// and the stretches of floor that items and enemies are placed on.
#include <algorithm>
#include <utility>
#include <vector>

#include "level_builder.h"
#include "shape.h"

namespace datagen::build {

namespace {

int collisionOf(uint8_t kd) {
  return kd == kSolid || kd == kWallK ? kCollSolid
         : kd == kOneWay             ? kCollOneWay
         : kd == kHazard             ? kCollHazard
                                     : kCollEmpty;
}

}  // namespace

// What the laid terrain offers: deadly ground, where the hero can stand
// (searched from the start), and the stretches enemies and items use.
void Builder::survey() {
  pits.clear();
  for (int y = 1; y < H - 1; ++y)
    for (int x = 1; x < W - 1; ++x) {
      if (kind[idx(x, y)] != kHazard || kind[idx(x - 1, y)] == kHazard) continue;
      int x1 = x;
      while (kind[idx(x1 + 1, y)] == kHazard) ++x1;
      pits.push_back({x, x1, y - 1});
    }
  MapBuffer m;
  m.width = W;
  m.height = H;
  m.layers = 4;
  m.cells.assign(size_t(W) * H * 4, -1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) m.at(x, y, kLayerCollision) = collisionOf(kind[idx(x, y)]);
  const auto reach = standingReach(m, kStartX - 1, startG - 2);
  spots.assign(reach.begin(), reach.end());

  flats.clear();
  // (what hangs over a stretch hangs up to eleven rows over it, so a
  // stretch nearer the top than that has no open sky)
  auto openSky = [&](const Flat& f) {
    if (f.g - 13 < 1) return false;
    for (int c = f.x0; c <= f.x1; ++c)
      for (int y = f.g - 13; y <= f.g - 2; ++y)
        if (kind[idx(c, y)] != kAir) return false;
    return true;
  };
  auto floorAt = [&](int c, int row) { return kind[idx(c, row + 1)] == kSolid || kind[idx(c, row + 1)] == kOneWay; };
  for (int x = 1; x < W - 1;) {
    const int r = route[size_t(x)];
    if (r < 0 || !floorAt(x, r)) {
      ++x;
      continue;
    }
    int x1 = x;
    while (x1 + 1 < W - 1 && route[size_t(x1 + 1)] == r && floorAt(x1 + 1, r)) ++x1;
    Flat f{x, x1, r + 1};
    f.onRoute = true;
    f.openSky = openSky(f);
    flats.push_back(f);
    x = x1 + 1;
  }
  // tiers beside the route: runs of standing cells off it (reach is sorted
  // by column, then row)
  std::vector<std::pair<int, int>> byRow;
  for (auto [x, y] : reach)
    if (route[size_t(x)] != y) byRow.push_back({y, x});
  std::sort(byRow.begin(), byRow.end());
  for (size_t i = 0; i < byRow.size();) {
    size_t j = i;
    while (j + 1 < byRow.size() && byRow[j + 1].first == byRow[i].first && byRow[j + 1].second == byRow[j].second + 1)
      ++j;
    Flat f{byRow[i].second, byRow[j].second, byRow[i].first + 1};
    if (f.x1 > f.x0) {
      f.openSky = openSky(f);
      flats.push_back(f);
    }
    i = j + 1;
  }
  // (a stretch running on into the exit's is cut where the exit's begins,
  // so that its near part can hold an enemy)
  const size_t count = flats.size();
  for (size_t i = 0; i < count; ++i)
    if (flats[i].x0 < W - 12 && flats[i].x1 >= W - 12) {
      Flat far = flats[i];
      far.x0 = W - 12;
      flats[i].x1 = W - 13;
      flats.push_back(far);
    }
}

}  // namespace datagen::build
