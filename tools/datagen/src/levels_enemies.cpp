// A level's enemies: how many it wants, which types it owes its level set,
// the placement routine of each placement style and the table that names
// them, and the rules every enemy placed keeps (its picture over nothing
// guarded, no crowd, no shooter facing it close by, and cells that wake it
// where the hero stands).
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "level_builder.h"
#include "shape.h"

namespace datagen::build {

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

// Its round flies through rock and all: the sky it circles and the rows a
// hero's height under it hold nothing he stands on, or the round sweeps a
// ledge of the way up from end to end.
bool Builder::placeCircuit(const EnemyType& t) {
  std::vector<Flat*> passed;
  Flat* f = nullptr;
  int cx = 0, top = 0;
  while ((f = pickFlat(5, false, kFirstEnemyX, 14))) {
    cx = (f->x0 + f->x1) / 2, top = std::max(12, f->g - 13);
    bool open = true;
    for (int c = cx - 11; c <= cx + 11 && open; ++c)
      for (int y = top; y <= top + 8 && open; ++y) open = kindAt(c, y) == kAir;
    if (open) break;
    passed.push_back(f);
  }
  for (Flat* p : passed) p->busy = false;
  if (!f) return false;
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
    const EnemyType* t = enemyTypeIn(set, r.type);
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
  const EnemyType* t = enemyTypeIn(set, e.type);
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

}  // namespace datagen::build

namespace datagen {

const vxdata::EnemyType* enemyTypeIn(int set, int type) {
  const vxdata::LevelSet& ls = vxdata::kLevelSets[set];
  for (int i = 0; i < ls.typeCount; ++i)
    if (ls.types[i].type == type) return &ls.types[i];
  return nullptr;
}

}  // namespace datagen
