#include "levels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "art.h"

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

namespace {

enum Kind : uint8_t { kAir, kSolid, kOneWay, kHazard, kWallK, kRoom };

struct Flat {
  int x0, x1, g;  // columns x0..x1 inclusive stand on floor row g
  bool platform = false;
  bool busy = false;  // holds an enemy structure already
};
struct Pit {
  int x0, x1, g;
};

// Widths keep the short-timed levels (2, 4, 5, 7) within 150 columns.
constexpr int kWidths[kLevelCount + 1] = {0, 170, 130, 200, 140, 150, 220, 150, 240};
constexpr int kHeight = 44;
constexpr int kStartX = 4;

struct Builder {
  int n, set, W = 0, H = kHeight;
  Rng rng;
  std::vector<uint8_t> kind;
  std::vector<int32_t> items, deco, front;
  std::vector<uint8_t> reserved;
  std::vector<Flat> flats;
  std::vector<Pit> pits;
  std::vector<int> groundOf;  // floor row per column (pits: the rim row)
  std::vector<EntityRecord> ents;
  std::vector<std::pair<int, int>> doorCells;  // top-left cells of doors and exit
  int startG = 34;

  explicit Builder(int level) : n(level), set(kLevelSetOfLevel[level]), rng(7919 * level + 17) {
    W = kWidths[n];
    kind.assign(size_t(W) * H, kAir);
    items.assign(size_t(W) * H, kItemNone);
    deco.assign(size_t(W) * H, -1);
    front.assign(size_t(W) * H, -1);
    reserved.assign(size_t(W) * H, 0);
    groundOf.assign(W, H - 1);
  }

  size_t idx(int x, int y) const { return size_t(y) * W + x; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < W && y < H; }
  uint8_t& k(int x, int y) { return kind[idx(x, y)]; }
  bool solidAt(int x, int y) const {
    return inside(x, y) && (kind[idx(x, y)] == kSolid || kind[idx(x, y)] == kWallK);
  }

  bool freeBox(int x, int y, int w, int h) const {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) {
        if (!inside(i, j) || reserved[idx(i, j)] || kind[idx(i, j)] != kAir) {
          if (!inside(i, j) || reserved[idx(i, j)]) return false;
          if (kind[idx(i, j)] != kAir && kind[idx(i, j)] != kRoom) return false;
        }
      }
    return true;
  }
  void reserve(int x, int y, int w, int h) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i)
        if (inside(i, j)) reserved[idx(i, j)] = 1;
  }
  bool place(int code, int x, int y, int w, int h) {
    if (x <= 1 || y <= 1) return false;  // keeps keys off column 1 and row 1
    if (!freeBox(x, y, w, h)) return false;
    items[idx(x, y)] = code;
    reserve(x, y, w, h);
    return true;
  }

  // ---------------------------------------------------------- terrain ---
  void terrain() {
    int difficulty = n;
    int maxPit = std::min(4, 2 + difficulty / 3);
    int x = 1, g = startG;
    auto flat = [&](int len, bool allowPlatform) {
      int x1 = std::min(x + len - 1, W - 2);
      Flat f{x, x1, g};
      for (int i = x; i <= x1; ++i) groundOf[i] = g;
      if (allowPlatform && x1 - x >= 11 && rng.range(0, 2) > 0) f.platform = true;
      flats.push_back(f);
      x = x1 + 1;
    };
    flat(16, false);
    while (x < W - 26) {
      int r = rng.range(0, 9);
      if (r < 3) {  // step up or down, at most three rows
        int dg = rng.range(1, 3) * (rng.range(0, 1) ? 1 : -1);
        g = std::clamp(g + dg, 24, 38);
        flat(rng.range(6, 12), true);
      } else if (r < 3 + std::min(4, 1 + difficulty / 2)) {  // a hazard pit
        int w = rng.range(2, maxPit);
        pits.push_back({x, x + w - 1, g});
        for (int i = x; i < x + w; ++i) groundOf[i] = g;
        x += w;
        flat(rng.range(5, 9), false);
      } else {  // a long stretch, often with ledges
        flat(rng.range(12, 18), true);
      }
    }
    flat(W - 1 - x, false);  // the last stretch holds the exit

    for (int c = 0; c < W; ++c)
      for (int y = 0; y < H; ++y) {
        if (c == 0 || c == W - 1 || y == 0 || y >= H - 1) {
          k(c, y) = kWallK;
          continue;
        }
        int gr = groundOf[c];
        if (y >= gr) k(c, y) = kSolid;
      }
    for (const Pit& p : pits)
      for (int c = p.x0; c <= p.x1; ++c) {
        k(c, p.g) = kAir;
        k(c, p.g + 1) = kHazard;
      }
    // ledges: one-way platforms three rows up, sometimes a second tier
    for (Flat& f : flats) {
      if (!f.platform) continue;
      int len = rng.range(5, std::min(9, f.x1 - f.x0 - 3));
      int px = rng.range(f.x0 + 2, f.x1 - 1 - len);
      for (int c = px; c < px + len; ++c) k(c, f.g - 3) = kOneWay;
      if (len >= 6 && rng.range(0, 1)) {
        int l2 = rng.range(3, 4);
        int p2 = px + rng.range(1, len - l2 - 1);
        for (int c = p2; c < p2 + l2; ++c) k(c, f.g - 6) = kOneWay;
      }
    }
  }

  // Floor row under column c at or below row y (the first non-air cell).
  int floorBelow(int c, int y) const {
    for (int j = y; j < H; ++j)
      if (kind[idx(c, j)] != kAir && kind[idx(c, j)] != kRoom) return j;
    return H;
  }

  // Spots where a 2 x 2 item can stand: on flats and on ledges.
  struct Spot {
    int x, y;
  };
  std::vector<Spot> itemSpots(int minX) {
    std::vector<Spot> s;
    for (const Flat& f : flats)
      for (int c = std::max(f.x0, minX); c + 1 <= f.x1; c += 2) {
        s.push_back({c, f.g - 2});
        if (k(c, f.g - 3) == kOneWay && k(c + 1, f.g - 3) == kOneWay) s.push_back({c, f.g - 5});
        if (inside(c, f.g - 6) && k(c, f.g - 6) == kOneWay && k(c + 1, f.g - 6) == kOneWay)
          s.push_back({c, f.g - 8});
      }
    return s;
  }

  void placeSpread(int code, int count, int minX, int w, int h) {
    std::vector<Spot> spots = itemSpots(minX);
    if (spots.empty()) throw std::runtime_error("no room for items");
    int placed = 0, tries = 0;
    // spread over the level: aim at evenly spaced columns, jitter a little
    while (placed < count && tries < 4000) {
      ++tries;
      int target = minX + (W - minX - 10) * (placed * 2 + 1) / (count * 2);
      target += rng.range(-12, 12);
      // nearest spot to target
      const Spot* best = nullptr;
      int bestD = 1 << 30;
      for (const Spot& sp : spots) {
        int d = std::abs(sp.x - target) + rng.range(0, 6);
        if (d < bestD && freeBox(sp.x, sp.y, w, h)) {
          bestD = d;
          best = &sp;
        }
      }
      if (best && place(code, best->x, best->y, w, h)) ++placed;
    }
    if (placed < count) throw std::runtime_error("could not place every item");
  }

  // --------------------------------------------------------- items ---
  void itemsAndDoors() {
    // hero start: feet fall onto column kStartX - 1
    items[idx(kStartX, startG - 1)] = kItemHeroStart;
    reserve(kStartX - 1, startG - 4, 3, 4);
    // exit on the last stretch
    const Flat& last = flats.back();
    int ex = last.x1 - 5;
    if (!place(kItemExit, ex, last.g - 4, 3, 4)) throw std::runtime_error("no room for the exit");
    doorCells.push_back({ex, last.g - 4});
    reserve(ex - 1, last.g - 5, 5, 6);

    // door pairs: one end on the route, the other inside a sealed room up high
    int pairs = n <= 2 ? 1 : n <= 5 ? 2 : n <= 7 ? 3 : 4;
    for (int p = 0; p < pairs; ++p) {
      int rw = 14, rx = W * (p + 1) / (pairs + 1) - rw / 2;
      int top = 2, floorRow = 10;
      for (int c = rx; c < rx + rw; ++c)
        for (int y = top; y <= floorRow; ++y) {
          bool edge = c == rx || c == rx + rw - 1 || y == top || y == floorRow;
          k(c, y) = edge ? kWallK : kRoom;
        }
      int bx = rx + 2;
      items[idx(bx, floorRow - 4)] = kItemDoorPair0 + p;
      reserve(bx, floorRow - 4, 3, 4);
      doorCells.push_back({bx, floorRow - 4});
      // treasure inside
      for (int c = rx + 6; c < rx + rw - 2; ++c)
        place(c % 2 ? kItemGoldCoin : kItemSilverCoin, c, floorRow - 1, 1, 1);
      place(p % 2 ? kItemExtraLife : kItemFullHealth, rx + 8, floorRow - 4, 1, 1);
      // route end: the nearest flat of three free columns to the room
      bool ok = false;
      for (int d = 0; d < W && !ok; ++d)
        for (int s = -1; s <= 1 && !ok; s += 2) {
          int c = rx + 4 + s * d;
          if (c < kStartX + 8 || c + 2 >= W - 2) continue;
          int g = groundOf[c];
          bool flatHere = true;
          for (int i = c; i <= c + 2; ++i)
            if (groundOf[i] != g || kind[idx(i, g)] != kSolid) flatHere = false;
          if (!flatHere || !freeBox(c, g - 4, 3, 4)) continue;
          // no ledge in the way of the door picture
          items[idx(c, g - 4)] = kItemDoorPair0 + p;
          reserve(c - 1, g - 5, 5, 5);
          doorCells.push_back({c, g - 4});
          ok = true;
        }
      if (!ok) throw std::runtime_error("no room for a door");
    }

    // keys: two or three candidates each, none behind a door
    for (int key = 0; key < 4; ++key) placeSpread(kItemKey1 + key, 2 + (n + key) % 2, 12, 2, 2);
    placeSpread(kItemMapPiece, 7, 16, 2, 2);
    // respawn posts along the route, on the cell above the floor
    for (int c = 40; c < W - 20; c += 36) {
      for (int d = 0; d < 12; ++d) {
        int x = c + d, g = groundOf[x];
        if (kind[idx(x, g)] == kSolid && freeBox(x, g - 2, 1, 2)) {
          items[idx(x, g - 1)] = kItemRespawnPost;
          reserve(x, g - 2, 1, 2);
          break;
        }
      }
    }
    placeSpread(kItemSpecialCoin, 1 + n / 4, 20, 2, 2);
    placeSpread(kItemHealth, 2, 30, 1, 1);
    placeSpread(kItemExtraTime, 1, 40, 1, 1);
    placeSpread(kItemBomb, 1 + n / 3, 30, 1, 1);
    if (n % 2 == 0) placeSpread(kItemFullHealth, 1, 50, 1, 1);
    // coins: rows of silver on the floor, gold on ledges
    for (const Flat& f : flats) {
      for (int c = f.x0 + 1; c <= f.x1 - 1; ++c) {
        if (rng.range(0, 9) < 4) place(kItemSilverCoin, c, f.g - 1, 1, 1);
        if (k(c, f.g - 3) == kOneWay) place(kItemGoldCoin, c, f.g - 4, 1, 1);
        if (inside(c, f.g - 6) && k(c, f.g - 6) == kOneWay) place(kItemGoldCoin, c, f.g - 7, 1, 1);
      }
    }
  }

  // ------------------------------------------------------- enemies ---
  EntityRecord rec(int type, int x, int y, std::initializer_list<std::pair<int, int>> wps) {
    EntityRecord r;
    r.column = x;
    r.row = y;
    r.type = type;
    int s = 0;
    for (auto [wx, wy] : wps) {
      r.slots[s].flag = 1;
      r.slots[s].column = std::clamp(wx, 1, W - 2);
      r.slots[s].row = std::clamp(wy, 1, H - 2);
      ++s;
    }
    return r;
  }

  // An enemy over a stretch that ends at a pit knocks a hero who jumps the
  // pit into it; such stretches hold none.
  bool besidePit(const Flat& f) const {
    for (const Pit& p : pits)
      if (f.x0 <= p.x1 + 3 && f.x1 >= p.x0 - 3) return true;
    return false;
  }

  Flat* pickFlat(int minLen, bool noPlatform, int minX) {
    std::vector<Flat*> c;
    for (Flat& f : flats)
      if (!f.busy && f.x1 - f.x0 + 1 >= minLen && f.x0 >= minX && f.x1 < W - 12 &&
          !(noPlatform && f.platform) && !besidePit(f))
        c.push_back(&f);
    if (c.empty()) return nullptr;
    Flat* f = c[size_t(rng.range(0, int(c.size()) - 1))];
    f->busy = true;
    return f;
  }

  void solidBlock(int x0, int x1, int y) {
    for (int c = x0; c <= x1; ++c) {
      k(c, y) = kWallK;
      reserve(c, y, 1, 1);
    }
  }

  bool placeEnemy(const EnemyType& t) {
    const int minX = kStartX + 26;
    switch (t.kind) {
      case 0: case 4: case 15: case 16: case 20: case 26: case 29: {  // walkers
        Flat* f = pickFlat(8, false, minX);
        if (!f) return false;
        int cx = (f->x0 + f->x1) / 2;
        ents.push_back(rec(t.type, cx, f->g, {{f->x0 + 1, f->g}, {f->x1 - 1, f->g}}));
        return true;
      }
      case 1: case 2: case 5: case 9: case 18: {  // fliers
        Flat* f = pickFlat(5, false, minX);
        if (!f) return false;
        int cx = (f->x0 + f->x1) / 2, cy = std::max(12, f->g - 6);
        ents.push_back(rec(t.type, cx, cy,
                           {{cx - rng.range(4, 9), std::max(12, f->g - rng.range(5, 8))},
                            {cx + rng.range(4, 9), std::max(12, f->g - rng.range(5, 8))},
                            {cx, std::max(12, f->g - 9)}}));
        return true;
      }
      case 33: {  // plane: a circuit high up
        Flat* f = pickFlat(5, false, minX);
        if (!f) return false;
        int cx = (f->x0 + f->x1) / 2, top = std::max(12, f->g - 13);
        ents.push_back(rec(t.type, cx, top,
                           {{cx - 10, top}, {cx + 10, top}, {cx + 10, top + 3}, {cx - 10, top + 3}}));
        return true;
      }
      case 21: {  // spider: up and down a thread
        Flat* f = pickFlat(4, true, minX);
        if (!f) return false;
        int cx = (f->x0 + f->x1) / 2;
        ents.push_back(rec(t.type, cx, f->g - 9, {{cx, f->g - 3}}));
        return true;
      }
      case 6: case 7: case 10: case 12: {  // cannons and plants sit on the floor
        Flat* f = pickFlat(6, false, minX);
        if (!f) return false;
        int cx = t.kind == 6 || t.kind == 10 ? f->x0 + 1 : f->x1 - 1;
        ents.push_back(rec(t.type, cx, f->g - 1, {}));
        return true;
      }
      case 13: {  // lava spitter: inside a pit, above the hazard
        for (const Pit& p : pits) {
          if (p.x0 < minX || reserved[idx(p.x0, p.g)]) continue;
          reserve(p.x0, p.g, 1, 1);
          ents.push_back(rec(t.type, (p.x0 + p.x1 + 1) / 2, p.g, {}));
          return true;
        }
        return false;
      }
      case 19: {  // dragon: rises out of the floor, fires to the right
        Flat* f = pickFlat(12, false, minX);
        if (!f) return false;
        int cx = f->x0 + 4;
        ents.push_back(rec(t.type, cx, f->g, {{cx, f->g - 8}, {cx + 7, f->g - 1}}));
        return true;
      }
      case 22: {  // up-spike: base, top, triggers
        Flat* f = pickFlat(8, false, minX);
        if (!f) return false;
        int cx = (f->x0 + f->x1) / 2;
        ents.push_back(rec(t.type, cx, f->g, {{cx, f->g - 5}, {cx - 3, f->g - 1}, {cx - 1, f->g - 1}}));
        return true;
      }
      case 23: {  // stone drop: a rock under a little ceiling
        Flat* f = pickFlat(8, true, minX);
        if (!f) return false;
        int cx = (f->x0 + f->x1) / 2;
        solidBlock(cx - 1, cx + 1, f->g - 9);
        ents.push_back(rec(t.type, cx, f->g - 8, {{cx - 6, f->g - 1}, {cx - 3, f->g - 1}}));
        return true;
      }
      case 24: {  // snake head: rests, emerges at a few floor cells
        Flat* f = pickFlat(10, false, minX);
        if (!f) return false;
        int cx = (f->x0 + f->x1) / 2;
        ents.push_back(rec(t.type, cx, f->g, {{f->x0 + 2, f->g}, {cx + 2, f->g}, {f->x1 - 2, f->g}}));
        return true;
      }
      case 28: {  // stomper: hangs from a block, drops onto the floor
        Flat* f = pickFlat(8, true, minX);
        if (!f) return false;
        int cx = (f->x0 + f->x1) / 2;
        solidBlock(cx - 2, cx + 1, f->g - 10);
        ents.push_back(rec(t.type, cx, f->g - 9, {{cx, f->g - 1}, {cx - 5, f->g - 1}, {cx - 4, f->g - 1}}));
        return true;
      }
      case 30: {  // driller: waits in the floor, shoots when the hero comes near
        Flat* f = pickFlat(8, false, minX);
        if (!f) return false;
        int cx = f->x1 - 2;
        ents.push_back(rec(t.type, cx, f->g, {{cx - 8, f->g - 1}, {cx - 5, f->g - 1}, {cx + 4, f->g - 1}}));
        return true;
      }
      case 32: case 37: {  // jumpers between two columns
        Flat* f = pickFlat(10, false, minX);
        if (!f) return false;
        ents.push_back(rec(t.type, f->x0 + 2, f->g - 1, {{f->x1 - 2, f->g - 1}}));
        return true;
      }
      case 35: {  // spaceship: dives at a few columns of the route
        Flat* f = pickFlat(8, false, minX);
        if (!f) return false;
        int cx = f->x0 + 1;
        ents.push_back(rec(t.type, cx, f->g - 2, {{cx + 3, f->g - 2}, {cx + 6, f->g - 2}}));
        return true;
      }
      default:
        return false;
    }
  }

  void enemies() {
    const LevelSet& ls = kLevelSets[set];
    std::vector<const EnemyType*> pool;
    for (int i = 0; i < ls.typeCount; ++i)
      if (ls.types[i].placeable) pool.push_back(&ls.types[i]);
    // Two more per level, up to 17: past that the last level's route is
    // crowded enough that a careful player is worn down before its end.
    int want = std::min(5 + 2 * n, 17);
    size_t next = size_t(n);  // levels of one set start at different types
    int failures = 0;
    while (int(ents.size()) < want && failures < 60) {
      const EnemyType* t = pool[next++ % pool.size()];
      if (!placeEnemy(*t)) ++failures;
      if (failures > 20)
        for (Flat& f : flats) f.busy = false;  // allow a second enemy per stretch
    }
  }

  // ------------------------------------------------------- drawing ---
  int tileFor(int x, int y) const {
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

  Level finish() {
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
    lv.route.assign(size_t(W), -1);
    for (int c = 1; c < W - 1; ++c) lv.route[size_t(c)] = groundOf[size_t(c)] - 1;
    for (const Pit& p : pits)
      for (int c = p.x0; c <= p.x1; ++c) lv.route[size_t(c)] = -1;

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
};

}  // namespace

Level buildLevel(int number) {
  if (number < 1 || number > kLevelCount) throw std::runtime_error("no such level");
  Builder b(number);
  b.terrain();
  b.itemsAndDoors();
  b.enemies();
  return b.finish();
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
