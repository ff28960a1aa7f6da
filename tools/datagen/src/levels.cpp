#include "levels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

namespace {

int collisionOf(uint8_t kd) {
  return kd == kSolid || kd == kWallK ? kCollSolid
         : kd == kOneWay             ? kCollOneWay
         : kd == kHazard             ? kCollHazard
                                     : kCollEmpty;
}

}  // namespace

// ------------------------------------------------------------- survey ---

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

// ---------------------------------------------------------------- items ---

bool Builder::freeBox(int x, int y, int w, int h) const {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) {
      if (!inside(i, j) || reserved[idx(i, j)]) return false;
      if (kind[idx(i, j)] != kAir && kind[idx(i, j)] != kRoom) return false;
    }
  return true;
}

void Builder::reserve(int x, int y, int w, int h) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i)
      if (inside(i, j)) reserved[idx(i, j)] = 1;
}

bool Builder::place(int code, int x, int y, int w, int h) {
  if (x <= 1 || y <= 1) return false;  // keeps keys off column 1 and row 1
  if (!freeBox(x, y, w, h)) return false;
  items[idx(x, y)] = code;
  reserve(x, y, w, h);
  return true;
}

// `count` items spread evenly over the level, each where the hero stands
// (a standing cell reached from the start, with the next column reached at
// the same height).  Detours (tiers off the main route) are preferred for
// the rewards that lead the player off it.
void Builder::placeSpread(int code, int count, int minX, int w, int h, bool preferDetours) {
  std::vector<std::pair<int, int>> cand;
  for (size_t i = 0; i + 1 < spots.size(); ++i) {
    auto [x, y] = spots[i];
    if (x >= minX && x < W - 3 && std::binary_search(spots.begin(), spots.end(), std::make_pair(x + 1, y)))
      cand.push_back({x, y});
  }
  if (cand.empty()) throw std::runtime_error("no room for items");
  int placed = 0, tries = 0;
  while (placed < count && tries < 4000) {
    ++tries;
    int target = minX + (W - minX - 10) * (placed * 2 + 1) / (count * 2);
    target += rng.range(-12, 12);
    const std::pair<int, int>* best = nullptr;
    int bestD = 1 << 30;
    for (const auto& sp : cand) {
      const int y = sp.second - 1;
      int d = std::abs(sp.first - target) + rng.range(0, 6);
      if (preferDetours && route[size_t(sp.first)] != sp.second) d -= 10;
      if (d < bestD && freeBox(sp.first, y, w, h)) {
        bestD = d;
        best = &sp;
      }
    }
    if (best && place(code, best->first, best->second - 1, w, h)) ++placed;
  }
  if (placed < count) throw std::runtime_error("could not place every item");
}

// Door pairs: one end on the main route, the other inside a sealed room
// cut into the rock under the ground, a row or more of rock over its roof,
// its walls part of the hill or the tower it lies in.  The rooms take
// turns through five layouts (a level's rooms are never alike): a treasury
// of coins on the floor, a gallery with a plank across it, steps up to the
// reward, a wide hall with an arc of coins, and a room round a pillar.
void Builder::bonusRooms() {
  const int pairs = n <= 2 ? 1 : n <= 5 ? 2 : n <= 7 ? 3 : 4;
  for (int p = 0; p < pairs; ++p) {
    const int layout = (n + p) % 5;
    const int rw = layout == 3 ? 18 : 14, rh = layout == 3 ? 8 : 9;
    const int want = W * (p + 1) / (pairs + 1) - rw / 2;
    int rx = -1, top = -1;
    // (rock all round the room: a column either side, two rows over it
    // and one under it)
    auto fits = [&](int x, int t) {
      for (int c = x - 1; c <= x + rw; ++c)
        for (int y = t - 2; y <= t + rh; ++y)
          if (!inside(c, y) || y >= H - 1 || kind[idx(c, y)] != kSolid || reserved[idx(c, y)]) return false;
      return true;
    };
    for (int d = 0; d < W && rx < 0; ++d)
      for (int s = -1; s <= 1 && rx < 0; s += 2) {
        const int x = want + s * d;
        if (x < 2 || x + rw >= W - 1) continue;
        for (int t = 3; t + rh < H - 1 && rx < 0; ++t)
          if (fits(x, t)) rx = x, top = t;
      }
    if (rx < 0) throw std::runtime_error("no room for a bonus room");
    const int floorRow = top + rh - 1;
    for (int c = rx; c < rx + rw; ++c)
      for (int y = top; y <= floorRow; ++y) {
        const bool edge = c == rx || c == rx + rw - 1 || y == top || y == floorRow;
        k(c, y) = edge ? kWallK : kRoom;
      }
    reserve(rx - 1, top - 1, rw + 2, rh + 2);
    const int bx = rx + 2, f = floorRow;
    items[idx(bx, f - 4)] = kItemDoorPair0 + p;
    doorCells.push_back({bx, f - 4});
    auto coin = [&](int x, int y) { items[idx(x, y)] = x % 2 ? kItemGoldCoin : kItemSilverCoin; };
    // A map piece may wait in the room: the player who finds its key is
    // shown the way in.
    int rewardX = rx + 8, rewardY = f - 4, pieceX = rx + 10, pieceY = f - 3;
    switch (layout) {
      case 0:  // the treasury
        for (int c = rx + 6; c < rx + rw - 2; ++c) coin(c, f - 1);
        break;
      case 1:  // the gallery: coins on a plank, the reward under it
        for (int c = rx + 6; c <= rx + 11; ++c) {
          k(c, f - 3) = kOneWay;
          coin(c, f - 4);
        }
        rewardX = rx + 7, rewardY = f - 1, pieceX = rx + 9, pieceY = f - 2;
        break;
      case 2:  // steps up to the reward, the piece by the door
        for (int c = rx + 8; c <= rx + 12; ++c) k(c, f - 1) = kSolid;
        for (int c = rx + 10; c <= rx + 12; ++c) k(c, f - 2) = kSolid;
        coin(rx + 8, f - 2), coin(rx + 9, f - 2), coin(rx + 10, f - 3), coin(rx + 12, f - 3);
        rewardX = rx + 11, rewardY = f - 3, pieceX = rx + 5, pieceY = f - 2;
        break;
      case 3: {  // the wide hall: an arc of coins, the piece and the reward at the far end
        const int arc[6] = {1, 2, 3, 3, 2, 1};
        for (int i = 0; i < 6; ++i) coin(rx + 6 + i, f - arc[i]);
        rewardX = rx + 15, rewardY = f - 1, pieceX = rx + 13, pieceY = f - 2;
        break;
      }
      default:  // the pillar: the reward on it, the piece beyond it
        for (int y = f - 3; y <= f - 1; ++y) k(rx + 8, y) = k(rx + 9, y) = kSolid;
        coin(rx + 6, f - 1), coin(rx + 7, f - 1), coin(rx + 9, f - 4), coin(rx + 10, f - 1);
        rewardX = rx + 8, rewardY = f - 4, pieceX = rx + 11, pieceY = f - 2;
        break;
    }
    items[idx(rewardX, rewardY)] = p % 2 ? kItemExtraLife : kItemFullHealth;
    items[idx(pieceX, pieceY)] = kItemMapPiece;
    // route end: the nearest stretch of the main route with three free
    // columns on solid ground
    bool ok = false;
    for (int d = 0; d < W && !ok; ++d)
      for (int s = -1; s <= 1 && !ok; s += 2) {
        const int c = rx + 4 + s * d;
        if (c < kStartX + 8 || c + 2 >= W - 2) continue;
        const int r = route[size_t(c)];
        if (r < 0) continue;
        bool flat = true;
        for (int i = c; i <= c + 2; ++i)
          if (route[size_t(i)] != r || kind[idx(i, r + 1)] != kSolid) flat = false;
        if (!flat || !freeBox(c, r - 3, 3, 4)) continue;
        items[idx(c, r - 3)] = kItemDoorPair0 + p;
        reserve(c - 1, r - 4, 5, 5);
        doorCells.push_back({c, r - 3});
        ok = true;
      }
    if (!ok) throw std::runtime_error("no room for a door");
  }
}

void Builder::itemsAndDoors() {
  // hero start: feet fall onto column kStartX - 1
  items[idx(kStartX, startG - 1)] = kItemHeroStart;
  reserve(kStartX - 1, startG - 4, 3, 4);
  // exit on the last stretch
  const Flat* last = nullptr;
  for (const Flat& f : flats)
    if (f.onRoute && f.x1 >= W - 3) last = &f;
  if (!last || last->x1 - last->x0 < 8) throw std::runtime_error("no last stretch for the exit");
  const int ex = last->x1 - 5, eg = last->g;
  if (!place(kItemExit, ex, eg - 4, 3, 4)) throw std::runtime_error("no room for the exit");
  doorCells.push_back({ex, eg - 4});
  reserve(ex - 1, eg - 5, 5, 6);

  bonusRooms();
  // keys: two or three candidates each, none behind a door
  for (int key = 0; key < 4; ++key) placeSpread(kItemKey1 + key, 2 + (n + key) % 2, 12, 2, 2, key % 2 == 1);
  placeSpread(kItemMapPiece, 7, 16, 2, 2, true);
  // respawn posts along the main route, on the cell above the floor
  for (int c = 40; c < W - 20; c += 36) {
    for (int d = 0; d < 12; ++d) {
      const int x = c + d, r = route[size_t(x)];
      // (its picture reaches a column either side and two rows up)
      if (r >= 0 && kind[idx(x, r + 1)] == kSolid && freeBox(x - 1, r - 2, 3, 3)) {
        items[idx(x, r)] = kItemRespawnPost;
        reserve(x - 1, r - 2, 3, 3);
        break;
      }
    }
  }
  placeSpread(kItemSpecialCoin, 1 + n / 4, 20, 2, 2, true);
  placeSpread(kItemHealth, 2, 30, 1, 1, false);
  placeSpread(kItemExtraTime, 1, 40, 1, 1, true);
  placeSpread(kItemBomb, 1 + n / 3, 30, 1, 1, false);
  if (n % 2 == 0) placeSpread(kItemFullHealth, 1, 50, 1, 1, true);
  // coins: silver along the main route, gold on the tiers beside it
  for (const Flat& f : flats)
    for (int c = f.x0; c <= f.x1; ++c) {
      if (f.onRoute && (c == f.x0 || c == f.x1)) continue;
      if (f.onRoute ? rng.range(0, 9) < 4 : rng.range(0, 9) < 6)
        place(f.onRoute ? kItemSilverCoin : kItemGoldCoin, c, f.g - 1, 1, 1);
    }
}

// -------------------------------------------------------------- enemies ---

namespace {

EntityRecord rec(int W, int H, int type, int x, int y, std::initializer_list<std::pair<int, int>> wps) {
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

}  // namespace

// An enemy near deadly ground knocks a hero who jumps it into it: no
// stretch within `reach` columns of a pit holds one (fliers and shots
// reach further than walkers).
bool Builder::besidePit(const Flat& f, int reach) const {
  for (const Pit& p : pits)
    if (f.x0 <= p.x1 + reach && f.x1 >= p.x0 - reach) return true;
  return false;
}

// The free stretch that suits an enemy and lies nearest the column it is
// aimed at; a stretch within a few columns of another enemy is taken only
// when nothing else suits.  Each stretch holds one enemy.
Flat* Builder::pickFlat(int minLen, bool needSky, int minX, int reach, bool needRoof, bool needHeadroom) {
  // (no rock within nine rows over the stretch: room for a flier's rounds)
  auto headroom = [&](const Flat& f) {
    for (int c = f.x0; c <= f.x1; ++c)
      for (int y = std::max(1, f.g - 9); y <= f.g - 2; ++y)
        if (kind[idx(c, y)] == kSolid || kind[idx(c, y)] == kWallK) return false;
    return f.g - 9 >= 1;
  };
  Flat* best = nullptr;
  int bestD = 1 << 30;
  for (Flat& f : flats) {
    if (f.busy || f.x1 - f.x0 + 1 < minLen - (minLen >= 8 ? slack : 0) || f.x0 < minX || f.x1 >= W - 12 || (needSky && !f.openSky) ||
        besidePit(f, reach) || (needRoof && roofOver(f) < 0) || (needHeadroom && !headroom(f)))
      continue;
    const int mid = (f.x0 + f.x1) / 2;
    int d = std::abs(mid - aim) + rng.range(0, 3);
    for (int c : enemyColumns)
      if (std::abs(c - mid) < kEnemySpacing) d += 1000;
    if (d < bestD) bestD = d, best = &f;
  }
  if (best) best->busy = true, picked = best - flats.data();
  return best;
}

// A column of the stretch, nearest the column aimed at and clear of the
// enemies placed so far, under a rock roof six to ten rows over the floor
// with a clear drop to the floor (three columns wide); -1 when the stretch
// has none.  `roof` is the roof's row.  With `side`, the column also has
// two cells side by side that the hero stands in, the nearer four columns
// to one side of it or else three, where he wakes what waits there:
// `side` is the nearer one's offset (-4, -3, 3 or 4).
int Builder::roofOver(const Flat& f, int* roof, int* side) const {
  const int from = std::clamp(aim, f.x0, f.x1);
  for (int d = 0; d <= f.x1 - f.x0; ++d)
    for (int c : {from - d, from + d}) {
      if (c - 1 < f.x0 || c + 1 > f.x1) continue;
      bool apart = true;
      for (int e : enemyColumns) apart &= std::abs(e - c) > 3;
      if (!apart) continue;
      int way = 0;
      for (int near : {4, 3})
        for (int s : {-1, 1})
          if (side && !way && standCell(c + near * s, f.g - 1) && standCell(c + (near + 1) * s, f.g - 1))
            way = near * s;
      if (side && !way) continue;
      for (int r = f.g - 6; r >= std::max(1, f.g - 10); --r) {
        bool ok = true;
        for (int i = c - 1; i <= c + 1 && ok; ++i) {
          ok = kind[idx(i, r)] == kSolid;
          for (int y = r + 1; y <= f.g - 1 && ok; ++y) ok = kind[idx(i, y)] == kAir;
        }
        if (ok) {
          if (roof) *roof = r;
          if (side) *side = way;
          return c;
        }
      }
    }
  return -1;
}

bool Builder::placeWalker(const EnemyType& t) {
  Flat* f = pickFlat(8, false, kFirstEnemyX);
  if (!f) return false;
  int cx = (f->x0 + f->x1) / 2;
  ents.push_back(rec(W, H, t.type, cx, f->g, {{f->x0 + 1, f->g}, {f->x1 - 1, f->g}}));
  return true;
}

// (never under a cave roof, where a flier strays out over its mouth)
bool Builder::placeFlier(const EnemyType& t) {
  Flat* f = pickFlat(5, false, kFirstEnemyX, 13, false, true);
  if (!f) return false;
  int cx = (f->x0 + f->x1) / 2, cy = std::max(12, f->g - 6);
  ents.push_back(rec(W, H, t.type, cx, cy,
                     {{cx - rng.range(4, 9), std::max(12, f->g - rng.range(5, 8))},
                      {cx + rng.range(4, 9), std::max(12, f->g - rng.range(5, 8))},
                      {cx, std::max(12, f->g - 9)}}));
  return true;
}

bool Builder::placeCircuit(const EnemyType& t) {
  Flat* f = pickFlat(5, false, kFirstEnemyX, 14);
  if (!f) return false;
  int cx = (f->x0 + f->x1) / 2, top = std::max(12, f->g - 13);
  ents.push_back(rec(W, H, t.type, cx, top,
                     {{cx - 10, top}, {cx + 10, top}, {cx + 10, top + 3}, {cx - 10, top + 3}}));
  return true;
}

bool Builder::placeThread(const EnemyType& t) {
  Flat* f = pickFlat(4, false, kFirstEnemyX, 0, true);
  if (!f) return false;
  int roof = 0, cx = roofOver(*f, &roof);
  ents.push_back(rec(W, H, t.type, cx, roof + 1, {{cx, f->g - 3}}));
  return true;
}

// Cannons and plants sit on the floor at the end of a stretch they fire along.
bool Builder::placeLeftEnd(const EnemyType& t) {
  Flat* f = pickFlat(6, false, kFirstEnemyX, 10);
  if (!f) return false;
  ents.push_back(rec(W, H, t.type, f->x0 + 1, f->g - 1, {}));
  return true;
}

bool Builder::placeRightEnd(const EnemyType& t) {
  Flat* f = pickFlat(6, false, kFirstEnemyX, 10);
  if (!f) return false;
  ents.push_back(rec(W, H, t.type, f->x1 - 1, f->g - 1, {}));
  return true;
}

// The free pit nearest the column aimed at, one a few columns from
// another enemy only when no other is left.
bool Builder::placeInPit(const EnemyType& t) {
  const Pit* best = nullptr;
  int bestD = 1 << 30;
  for (const Pit& p : pits) {
    const int mid = (p.x0 + p.x1 + 1) / 2;
    if (mid < kFirstEnemyX || reserved[idx(p.x0, p.g)]) continue;
    int d = std::abs(mid - aim);
    for (int c : enemyColumns)
      if (std::abs(c - mid) < kEnemySpacing) d += 1000;
    if (d < bestD) bestD = d, best = &p;
  }
  if (!best) return false;
  reserve(best->x0, best->g, 1, 1);
  ents.push_back(rec(W, H, t.type, (best->x0 + best->x1 + 1) / 2, best->g, {}));
  return true;
}

// Eight rows out of its den, firing to the right; the hero walking up to
// the den wakes it.
bool Builder::placeRiser(const EnemyType& t) {
  for (Pit& d : dens) {
    if (d.x0 < kFirstEnemyX || d.x1 >= W - 12 || d.g < 0) continue;
    const int cx = (d.x0 + d.x1 + 1) / 2, g = d.g;
    d.g = -1;  // (one dragon to a den)
    ents.push_back(rec(W, H, t.type, cx, g, {{cx, g - 8}, {d.x0 - 3, g - 3}}));
    return true;
  }
  return false;
}

// Its base, its top, its triggers.
bool Builder::placeSpike(const EnemyType& t) {
  Flat* f = pickFlat(8, false, kFirstEnemyX);
  if (!f) return false;
  int cx = (f->x0 + f->x1) / 2;
  ents.push_back(rec(W, H, t.type, cx, f->g, {{cx, f->g - 5}, {cx - 3, f->g - 1}, {cx - 1, f->g - 1}}));
  return true;
}

bool Builder::placeDropper(const EnemyType& t) {
  Flat* f = pickFlat(8, false, kFirstEnemyX, 3, true);
  if (!f) return false;
  int roof = 0, cx = roofOver(*f, &roof);
  ents.push_back(rec(W, H, t.type, cx, roof + 1, {{cx - 6, f->g - 1}, {cx - 3, f->g - 1}}));
  return true;
}

bool Builder::placeEmerger(const EnemyType& t) {
  Flat* f = pickFlat(10, false, kFirstEnemyX);
  if (!f) return false;
  int cx = (f->x0 + f->x1) / 2;
  ents.push_back(rec(W, H, t.type, cx, f->g, {{f->x0 + 2, f->g}, {cx + 2, f->g}, {f->x1 - 2, f->g}}));
  return true;
}

// Its foot on the floor, then its triggers: two cells the hero walks
// through a few columns short of it (a stretch with no such cells by a
// roof is passed over).
bool Builder::placeStomper(const EnemyType& t) {
  while (Flat* f = pickFlat(8, false, kFirstEnemyX, 3, true)) {
    int roof = 0, side = 0, cx = roofOver(*f, &roof, &side);
    if (cx < 0) continue;
    const int feet = f->g - 1;
    const int beyond = side > 0 ? 1 : -1;
    ents.push_back(rec(W, H, t.type, cx, roof + 1, {{cx, feet}, {cx + side + beyond, feet}, {cx + side, feet}}));
    return true;
  }
  return false;
}

// Waits in the floor and shoots when the hero comes near.
bool Builder::placeBurrower(const EnemyType& t) {
  Flat* f = pickFlat(8, false, kFirstEnemyX);
  if (!f) return false;
  int cx = f->x1 - 2;
  ents.push_back(rec(W, H, t.type, cx, f->g, {{cx - 8, f->g - 1}, {cx - 5, f->g - 1}, {cx + 4, f->g - 1}}));
  return true;
}

bool Builder::placeJumper(const EnemyType& t) {
  Flat* f = pickFlat(10, false, kFirstEnemyX);
  if (!f) return false;
  ents.push_back(rec(W, H, t.type, f->x0 + 2, f->g - 1, {{f->x1 - 2, f->g - 1}}));
  return true;
}

bool Builder::placeDiver(const EnemyType& t) {
  Flat* f = pickFlat(8, false, kFirstEnemyX, 10);
  if (!f) return false;
  int cx = f->x0 + 1;
  ents.push_back(rec(W, H, t.type, cx, f->g - 2, {{cx + 3, f->g - 2}, {cx + 6, f->g - 2}}));
  return true;
}

namespace {

// The placement of each style the manifest's type rows name.  A new style
// is one row here and one routine above; the checks below refuse a style
// without a routine and a type row that names no style, so a placeable
// type never goes without a place.
struct Placement {
  EnemyPlacement style;
  bool (Builder::*place)(const EnemyType&);
};

// clang-format off
constexpr Placement kPlacements[] = {
    {kPlaceNone,     nullptr},
    {kPlaceWalker,   &Builder::placeWalker},
    {kPlaceFlier,    &Builder::placeFlier},
    {kPlaceCircuit,  &Builder::placeCircuit},
    {kPlaceThread,   &Builder::placeThread},
    {kPlaceLeftEnd,  &Builder::placeLeftEnd},
    {kPlaceRightEnd, &Builder::placeRightEnd},
    {kPlacePit,      &Builder::placeInPit},
    {kPlaceRiser,    &Builder::placeRiser},
    {kPlaceSpike,    &Builder::placeSpike},
    {kPlaceDropper,  &Builder::placeDropper},
    {kPlaceEmerger,  &Builder::placeEmerger},
    {kPlaceStomper,  &Builder::placeStomper},
    {kPlaceBurrower, &Builder::placeBurrower},
    {kPlaceJumper,   &Builder::placeJumper},
    {kPlaceDiver,    &Builder::placeDiver},
};
// clang-format on

// One row per style, in the manifest's order; only kPlaceNone places nothing.
constexpr bool everyStyleHasAPlacement() {
  if (sizeof(kPlacements) / sizeof(kPlacements[0]) != size_t(kPlacementCount)) return false;
  for (int p = 0; p < kPlacementCount; ++p)
    if (kPlacements[p].style != p || (kPlacements[p].place == nullptr) != (p == kPlaceNone)) return false;
  return true;
}

// Every type row of every level set names a style there is.
constexpr bool typeRowsArePlaced() {
  for (const LevelSet& set : kLevelSets)
    for (int t = 0; t < set.typeCount; ++t) {
      const EnemyType& e = set.types[t];
      if (e.placement < 0 || e.placement >= kPlacementCount) return false;
    }
  return true;
}

static_assert(everyStyleHasAPlacement(), "a placement style has no routine, or the rows are out of order");
static_assert(typeRowsArePlaced(),
              "a type row names no placement style");

}  // namespace

bool Builder::placeEnemy(const EnemyType& t) {
  if (t.placement < 0 || t.placement >= kPlacementCount) return false;
  const Placement& p = kPlacements[t.placement];
  return p.place != nullptr && (this->*p.place)(t);
}

// An enemy's picture at its place leaves every key, map piece, door, post
// and the exit in sight, and keeps off the enemies that stay put.
bool Builder::clearOfPictures(const EntityRecord& e) const {
  PictureBox b;
  if (!enemyPicture(set, e, b)) return true;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      PictureBox ib;
      const int code = items[idx(x, y)];
      if (guardedItem(code) && itemPicture(code, x, y, ib) && ib.overlaps(b)) return false;
    }
  // (the last one placed is the one being tried)
  for (size_t i = 0; i + 1 < ents.size(); ++i) {
    PictureBox ob;
    const EntityRecord& o = ents[i];
    if ((staysPut(o) || staysPut(e)) && enemyPicture(set, o, ob) && ob.overlaps(b)) return false;
  }
  return true;
}

bool Builder::standCell(int x, int y) const {
  if (!inside(x, y) || !inside(x, y + 1) || kind[idx(x, y)] != kAir) return false;
  const uint8_t under = kind[idx(x, y + 1)];
  return under == kSolid || under == kOneWay || under == kWallK;
}

namespace {

const EnemyType* typeIn(int set, int type) {
  const LevelSet& ls = kLevelSets[set];
  for (int i = 0; i < ls.typeCount; ++i)
    if (ls.types[i].type == type) return &ls.types[i];
  return nullptr;
}

// The first of an enemy's waypoints (its start cell is waypoint 0) at
// which the hero wakes it; 0 for one that does not wait for him.
int firstTrigger(EnemyPlacement p) {
  switch (p) {
    case kPlaceDropper:   // the rock shakes as he passes
    case kPlaceBurrower:  // the driller comes up to shoot
      return 1;
    case kPlaceSpike:    // (after its base and its top)
    case kPlaceStomper:  // (after its roof and its foot)
    case kPlaceRiser:    // (after its den and its height)
      return 2;
    default:
      return 0;
  }
}

}  // namespace

// (the last one placed is the one being tried)
bool Builder::keepsApart(const EntityRecord& e) const {
  const size_t others = ents.size() - 1;
  for (int x = e.column - kEnemyReachColumns + 1; x <= e.column; ++x) {
    int near = 1;
    for (size_t i = 0; i < others; ++i) near += ents[i].column >= x && ents[i].column < x + kEnemyReachColumns;
    if (near > kMaxEnemiesInReach) return false;
  }
  // a shooter's muzzle faces the way it fires: +1 right, -1 left
  auto facing = [&](const EntityRecord& r) {
    const EnemyType* t = typeIn(set, r.type);
    return !t ? 0 : t->placement == kPlaceLeftEnd ? 1 : t->placement == kPlaceRightEnd ? -1 : 0;
  };
  const int way = facing(e);
  if (way == 0) return true;
  for (size_t i = 0; i < others; ++i) {
    const EntityRecord& o = ents[i];
    const int ahead = (o.column - e.column) * way;
    if (o.row == e.row && facing(o) == -way && ahead >= 0 && ahead <= kFacingShooterGap) return false;
  }
  return true;
}

bool Builder::triggersStand(const EntityRecord& e) const {
  const EnemyType* t = typeIn(set, e.type);
  const int first = t ? firstTrigger(t->placement) : 0;
  if (first == 0) return true;
  int waypoint = 0;
  for (const Waypoint& w : e.slots) {
    if (!w.flag) continue;
    if (++waypoint >= first && !standCell(w.column, w.row)) return false;
  }
  return true;
}

// An enemy whose picture covers something moves along its stretch, its
// path with it, to the nearest place where it covers nothing (its start and
// its stops on the floor staying on the stretch); false when there is none.
bool Builder::shiftClear(EntityRecord& e) const {
  if (picked < 0) return false;
  const Flat& f = flats[size_t(picked)];
  for (int dx : {-2, 2, -4, 4, -6, 6, -8, 8}) {
    EntityRecord r = e;
    r.column += dx;
    bool onStretch = r.column >= f.x0 && r.column <= f.x1;
    for (Waypoint& w : r.slots)
      if (w.flag) {
        w.column += dx;
        if (w.row >= f.g - 1) onStretch &= w.column >= f.x0 && w.column <= f.x1;
      }
    if (onStretch && clearOfPictures(r)) {
      e = r;
      return true;
    }
  }
  return false;
}

// Two more per level, up to 13: the shortest levels of the last sets have
// room for that many a few stretches apart, and no more.
int enemiesWanted(int level) { return std::min(4 + 2 * level, 13); }

// Every placeable type of a level set is met in one of its levels: the
// set's levels share its types out, and each level places its share before
// anything else.
std::vector<const EnemyType*> Builder::typesOwed() const {
  const LevelSet& ls = kLevelSets[set];
  std::vector<const EnemyType*> pool;
  for (int i = 0; i < ls.typeCount; ++i)
    if (ls.types[i].placeable()) pool.push_back(&ls.types[i]);
  int first = n, count = 0;
  while (first > 1 && kLevelSetOfLevel[first - 1] == set) --first;
  for (int l = 1; l <= kLevelCount; ++l) count += kLevelSetOfLevel[l] == set;
  std::vector<const EnemyType*> owed;
  for (size_t i = 0; i < pool.size(); ++i)
    if (int(i) % count == count - 1 - (n - first)) owed.push_back(pool[i]);
  return owed;
}

// Enemies are spread along the level: each aims at the middle of its own
// share of the columns between the calm start and the exit, and the types
// of the level set take their turns.  Crowded together they would make one
// stretch a wall of shots and dives that wears a careful player down.  The
// types the level owes its set are handed out over the aims first; one
// that finds no place ends the draw.
void Builder::enemies() {
  const LevelSet& ls = kLevelSets[set];
  std::vector<const EnemyType*> pool;
  for (int i = 0; i < ls.typeCount; ++i)
    if (ls.types[i].placeable()) pool.push_back(&ls.types[i]);
  const std::vector<const EnemyType*> owed = typesOwed();
  std::vector<bool> paid(owed.size(), false);
  const int want = enemiesWanted(n);
  const int first = kFirstEnemyX, last = W - 12;
  size_t next = size_t(n);  // levels of one set start at different types
  std::vector<int> aims;
  for (int i = 0; i < want; ++i) aims.push_back(first + (last - first) * (2 * i + 1) / (2 * want));
  // (owed type j aims at the middle of its share of the aims)
  auto dueAt = [&](size_t j) { return int((2 * j + 1) * size_t(want) / (2 * owed.size())); };
  // One record of type t on a stretch that suits it, its picture covering
  // nothing (a type whose picture would cover something tries its next
  // stretch); false when it has no stretch left.
  auto tryType = [&](const EnemyType& t, int pass) {
    for (int tries = 0; tries < 32; ++tries) {
      picked = -1;
      if (!placeEnemy(t)) return false;
      if (!clearOfPictures(ents.back()) && !shiftClear(ents.back())) {
        ents.pop_back();
        continue;
      }
      // (nor one in a crowd, facing a shooter close by, or waiting for a
      // hero who cannot stand where it waits for him)
      if (!keepsApart(ents.back()) || !triggersStand(ents.back())) {
        ents.pop_back();
        continue;
      }
      if (pass == 2)
        for (size_t e = 0; e + 1 < ents.size(); ++e)
          if (ents[e].column == ents.back().column && ents[e].row == ents.back().row) {
            ents.pop_back();
            return false;
          }
      return true;
    }
    return false;
  };
  // First one enemy to a stretch; then a long stretch takes a second on
  // its far side from the first; last, where the level has no more room,
  // any stretch takes one more, never on another enemy's cell.
  auto took = [&] {
    enemyColumns.push_back(ents.back().column);
    if (picked >= 0) flats[size_t(picked)].enemyAt = ents.back().column;
  };
  // (the owed types first, each at the aim of its share, while every
  // stretch is still free; one that finds no stretch long enough takes a
  // shorter one, or a share of one another holds, at once: left to the
  // last pass, it finds the level already as full as a crowd allows)
  std::vector<bool> aimTaken(aims.size(), false);
  for (size_t j = 0; j < owed.size(); ++j) {
    const size_t ai = size_t(dueAt(j));
    if (aimTaken[ai]) continue;
    aim = aims[ai];
    bool placed = tryType(*owed[j], 0);
    if (!placed) {
      std::vector<bool> held;
      for (Flat& f : flats) held.push_back(f.busy), f.busy = false;
      slack = 2;
      placed = tryType(*owed[j], 2);
      slack = 0;
      for (size_t i = 0; i < held.size(); ++i) flats[i].busy = held[i] || (placed && ptrdiff_t(i) == picked);
    }
    if (placed) {
      paid[j] = aimTaken[ai] = true;
      took();
    }
  }
  {
    std::vector<int> left;
    for (size_t ai = 0; ai < aims.size(); ++ai)
      if (!aimTaken[ai]) left.push_back(aims[ai]);
    aims = left;
  }
  for (int pass = 0; pass < 3 && !aims.empty(); ++pass) {
    if (pass == 1) {
      const size_t count = flats.size();
      for (size_t i = 0; i < count; ++i) {
        const Flat f = flats[i];
        if (f.enemyAt < 0) continue;
        for (const auto& [a, b] : {std::pair{f.x0, f.enemyAt - kEnemySpacing}, std::pair{f.enemyAt + kEnemySpacing, f.x1}})
          if (b - a >= 3) {
            Flat part = f;
            part.x0 = a, part.x1 = b, part.busy = false, part.enemyAt = -1;
            flats.push_back(part);
          }
      }
    }
    // (the last pass takes stretches a little shorter than the enemies on
    // foot ask for; fliers over short ledges would knock a climbing hero off)
    if (pass == 2) {
      for (Flat& f : flats) f.busy = false;
      slack = 2;
    }
    std::vector<int> unfilled;
    for (size_t ai = 0; ai < aims.size(); ++ai) {
      aim = aims[ai];
      bool placed = false;
      for (size_t j = 0; j < owed.size() && !placed; ++j)
        if (!paid[j] && tryType(*owed[j], pass)) placed = paid[j] = true;
      for (size_t k = 0; k < pool.size() && !placed; ++k)
        if (tryType(*pool[(next + k) % pool.size()], pass)) {
          placed = true;
          next += k + 1;
        }
      if (!placed) {
        unfilled.push_back(aim);
        continue;
      }
      took();
    }
    aims = unfilled;
  }
  for (size_t j = 0; j < owed.size(); ++j)
    if (!paid[j])
      throw std::runtime_error("no place for enemy type " + std::to_string(owed[j]->type) + " (" +
                               enemyTypeName(set, owed[j]->type) + ")");
}

// -------------------------------------------------------------- drawing ---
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
