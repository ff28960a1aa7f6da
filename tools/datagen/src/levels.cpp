// The eight levels whole: each drawn again from the next seed until a draw
// meets its targets, its map layers, enemy records and parallax map taken
// from the builder, the collision tiles they share, and a picture of a
// level for the contact sheets.  The builder's other steps live beside
// this file: the terrain (sections.cpp), what the terrain offers
// (levels_survey.cpp), items and doors (levels_items.cpp), the bonus rooms
// (levels_rooms.cpp) and the enemies (levels_enemies.cpp).
#include "levels.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "level_builder.h"
#include "shape.h"

namespace datagen {

using namespace vxdata;

std::vector<uint8_t> collisionTiles() {
  std::vector<uint8_t> b(kCollCount * 256, 0);
  for (int sx = 0; sx < 16; ++sx)
    for (int sy = 0; sy < 16; ++sy) {
      b[kCollSolid * 256 + sx * 16 + sy] = kGroundSolid;
      // one-way ground: a strip on the top four rows (lookups use even rows)
      b[kCollOneWay * 256 + sx * 16 + sy] = sy < 4 ? kGroundOneWay : kGroundEmpty;
      b[kCollHazard * 256 + sx * 16 + sy] = kGroundDeadly;
    }
  return b;
}

namespace build {

// The tile a cell of the back layer shows, by its kind and its neighbours'.
int Builder::tileFor(int x, int y) const {
  uint8_t kd = kind[idx(x, y)];
  auto airLike = [&](int i, int j) {
    if (!inside(i, j)) return false;
    uint8_t q = kind[idx(i, j)];
    return q == kAir || q == kRoom || q == kOneWay;
  };
  switch (kd) {
    case kSolid:
      if (y > 0 && kind[idx(x, y - 1)] == kHazard) return tile::kHazardBase;
      if (airLike(x, y - 1)) {
        if (airLike(x - 1, y)) return tile::kGroundLeft;
        if (airLike(x + 1, y)) return tile::kGroundRight;
        return tile::kGroundTop;
      }
      return tile::kGroundFill;
    case kWallK: return tile::kWall;
    case kRoom: return tile::kBackWall;
    case kHazard: return tile::kHazard;
    case kOneWay:
      if (kind[idx(x - 1, y)] != kOneWay) return tile::kPlatformLeft;
      if (kind[idx(x + 1, y)] != kOneWay) return tile::kPlatformRight;
      return tile::kPlatform;
    default: return -1;
  }
}

// The level's layers, records and parallax map from what the steps laid,
// with a little scenery on open floor.
Level Builder::finish() {
  Level lv;
  lv.number = n;
  lv.set = set;
  MapBuffer& m = lv.map;
  m.width = W;
  m.height = H;
  m.layers = 4;
  m.cells.assign(size_t(W) * H * 4, -1);
  static const int decoBySet[4][4] = {{0, 2, 3, 7}, {3, 4, 1, 6}, {3, 1, 4, 6}, {7, 3, 4, 1}};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int t = tileFor(x, y);
      m.at(x, y, kLayerBack) = t;
      uint8_t kd = kind[idx(x, y)];
      int coll = kd == kSolid || kd == kWallK ? kCollSolid
                 : kd == kOneWay             ? kCollOneWay
                 : kd == kHazard             ? kCollHazard
                                             : kCollEmpty;
      m.at(x, y, kLayerCollision) = coll;
      m.at(x, y, kLayerItems) = items[idx(x, y)];
      // a little scenery on open floor
      if (kd == kAir && y + 1 < H && kind[idx(x, y + 1)] == kSolid && !reserved[idx(x, y)] &&
          items[idx(x, y)] == kItemNone) {
        int r = rng.range(0, 99);
        if (r < 9) m.at(x, y, kLayerBack) = tile::kDecoFirst + decoBySet[set][r % 4];
        else if (r < 17 && set != 3) m.at(x, y, kLayerFront) = tile::kFrontFirst + r % 4;
      }
    }
  // shut doors are part of the map picture
  for (auto [dx, dy] : doorCells) {
    if (items[idx(dx, dy)] == kItemExit) continue;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 3; ++i) {
        m.at(dx + i, dy + j, kLayerBack) = tile::kDoorFirst + j * 3 + i;
        m.at(dx + i, dy + j, kLayerFront) = -1;
      }
  }
  lv.transparency.assign(2000, 0);
  for (int t : {tile::kGroundFill, tile::kWall, tile::kBackWall, tile::kHazardBase})
    lv.transparency[size_t(t)] = 1;
  lv.entities = ents;
  lv.route = route;
  lv.features = features;

  // parallax: a repeating panorama in the lower rows
  MapBuffer& b = lv.back;
  b.width = 11 + std::max(10, W / 10);
  b.height = 11;
  b.layers = 1;
  b.cells.assign(size_t(b.width) * b.height, 0);
  for (int y = 6; y < 10; ++y)
    for (int x = 0; x < b.width; ++x) b.at(x, y, 0) = 1 + (y - 6) * 10 + x % 10;
  for (int x = 0; x < b.width; ++x) b.at(x, 10, 0) = 41;
  return lv;
}

}  // namespace build

// The sections are drawn at random within each level set's mix; a draw
// that falls short of the shape targets is drawn again from the next seed
// (the same on every run).
Level buildLevel(int number) {
  if (number < 1 || number > kLevelCount) throw std::runtime_error("no such level");
  Level best;
  double bestScore = -1;
  std::string failure;
  for (int attempt = 0; attempt < 64; ++attempt) {
    build::Builder b(number, attempt);
    Level lv;
    try {
      b.terrain();
      b.survey();
      b.itemsAndDoors();
      b.enemies();
      lv = b.finish();
    } catch (const std::runtime_error& e) {  // a draw with no room for something: the next one
      failure = e.what();
      continue;
    }
    const ShapeFigures f = measureShape(lv);
    // (and every enemy the level wants has found a place)
    const bool full = int(lv.entities.size()) >= build::enemiesWanted(number);
    // (and the level has more than one way up)
    const bool climbs = int(measureDesign(lv.map, lv.entities, lv.set).climbs.size()) >= kMinClimbKindsPerLevel;
    // (and no well, cave or stairs is a copy of another)
    const bool fresh = repeatedFeatures(lv).empty();
    if (meetsShapeTargets(f) && full && climbs && fresh) return lv;
    // (short of any, the draw that comes nearest: the shape first, then
    // the ways up, the features, then the enemies)
    const double score = (meetsShapeTargets(f) ? 100 : 0) + (climbs ? 50 : 0) + (fresh ? 25 : 0) +
                         double(lv.entities.size()) + f.tierShare() +
                         0.01 * std::min(f.routeSpan(), kMinRouteSpan);
    if (score > bestScore) bestScore = score, best = std::move(lv);
  }
  if (bestScore < 0) throw std::runtime_error("level " + std::to_string(number) + ": " + failure);
  return best;
}

Image worldPicture(const Level& lv) {
  Image img;
  img.w = lv.map.width;
  img.h = lv.map.height;
  img.px.assign(size_t(img.w) * img.h, uint32_t(kMaskGreen));
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      int c = lv.map.at(x, y, kLayerCollision);
      int t = lv.map.at(x, y, kLayerBack);
      uint32_t col = uint32_t(kMaskGreen);
      if (c == kCollSolid) col = 0xA07848;
      else if (c == kCollOneWay) col = 0xF8D040;
      else if (c == kCollHazard) col = 0xF03020;
      else if (t == tile::kBackWall) col = 0x404048;
      img.px[size_t(y) * img.w + x] = col;
    }
  return img;
}

}  // namespace datagen
