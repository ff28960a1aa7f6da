// The terrain of a level, laid as a sequence of designed sections: runs,
// hills, ledge climbs, towers, drops, gap runs over deadly ground, caves with
// a roof walk, high roads over low roads and rooftops.  The main route climbs
// and drops between the top and the bottom of the map along an outline of
// its own for each level; each level set has its own mix of sections, and
// later levels get wider gaps and more of the harder sections.
//
// Every jump the sections ask for stays within the hero's safe limits: a
// rise of at most three cells and a gap of at most four columns; a fall may
// be of any height.
#include <algorithm>
#include <stdexcept>

#include "level_builder.h"

namespace datagen::build {

// Widths keep the short-timed levels (2, 4, 5, 7) within 150 columns.
constexpr int kWidths[kLevelCount + 1] = {0, 170, 130, 200, 140, 150, 220, 150, 240};

Builder::Builder(int level, int attempt)
    : n(level), set(kLevelSetOfLevel[level]), rng(uint64_t(7919 * level + 17 + 104729 * attempt)) {
  W = kWidths[n];
  kind.assign(size_t(W) * H, kAir);
  items.assign(size_t(W) * H, kItemNone);
  reserved.assign(size_t(W) * H, 0);
  route.assign(size_t(W), -1);
}

void Builder::solid(int x0, int x1, int y0, int y1) {
  for (int c = std::max(x0, 1); c <= std::min(x1, W - 2); ++c)
    for (int y = std::max(y0, 1); y <= std::min(y1, H - 2); ++y) k(c, y) = kSolid;
}

void Builder::oneWay(int x0, int x1, int row) {
  for (int c = std::max(x0, 1); c <= std::min(x1, W - 2); ++c) k(c, row) = kOneWay;
}

void Builder::routeOver(int x0, int x1, int standRow) {
  for (int c = std::max(x0, 1); c <= std::min(x1, W - 2); ++c) route[size_t(c)] = standRow;
}

void Builder::ground(int x0, int x1, int g) {
  solid(x0, x1, g, H - 2);
  routeOver(x0, x1, g - 1);
}

// A pit one row deep in the floor, deadly ground at its bottom.
void Builder::pit(int x0, int x1) {
  for (int c = x0; c <= x1; ++c) {
    k(c, cg) = kAir;
    k(c, cg + 1) = kHazard;
    route[size_t(c)] = -1;
  }
}

// A flat stretch, with a block to hop over, a ledge above it or a pit.
int Builder::secRun(int len) {
  const int x0 = cx, x1 = cx + len - 1;
  ground(x0, x1, cg);
  if (len >= 9) {
    const int half = x0 + len / 2;
    if (rng.range(0, 2) > 0) {  // a block in the first half
      const int bw = pick(2, 3), bh = pick(1, 2), bx = x0 + pick(1, half - x0 - bw - 1);
      solid(bx, bx + bw - 1, cg - bh, cg - 1);
      routeOver(bx, bx + bw - 1, cg - bh - 1);
    }
    if (rng.range(0, 3) > 0) {  // a ledge over the second half
      const int lw = pick(3, std::min(6, x1 - half - 1));
      const int lx = pick(half + 1, x1 - lw);
      oneWay(lx, lx + lw - 1, cg - 3);
    }
    if (len >= 10 && rng.range(0, 9) < 2 + n / 2) pit(x1 - 3 - pick(2, std::min(4, 2 + n / 3)), x1 - 3);
  }
  cx = x1 + 1;
  return len;
}

// Blocks of two or three rows, up (dir -1) or down (dir 1).
int Builder::secStairs(int steps, int dir) {
  const int x0 = cx, g0 = cg;
  for (int s = 0; s < steps; ++s) {
    const int w = pick(3, 5);
    cg = std::clamp(cg + dir * pick(2, 3), kTopFloor, kBottomFloor);
    ground(cx, cx + w - 1, cg);
    // a ledge over the step, reaching out over the lower neighbour
    if (s > 0 && rng.range(0, 2) > 0) {
      if (dir < 0)
        oneWay(cx - 2, cx + w - 2, cg - 3);
      else
        oneWay(cx + 1, cx + w + 1, cg - 3);
    }
    cx += w;
  }
  if (steps > 1) features.push_back({"stairs", x0, cx - 1, std::min(g0, cg) - 4, std::max(g0, cg)});
  return cx - x0;
}

// A stack of one-way ledges three rows apart, zigzagging up from the floor
// to a plateau `levels` * 3 rows higher.  The floor runs on under them.
int Builder::secClimb(int levels) {
  const int len = 10, x0 = cx;
  ground(x0, x0 + len - 1, cg);
  for (int i = 1; i <= levels; ++i) {
    const int row = cg - 3 * i;
    int a = i % 2 ? x0 + 1 : x0 + 5, b = i % 2 ? x0 + 4 : x0 + 8;
    if (i == levels) b = x0 + len - 1;  // the last one leads onto the plateau
    oneWay(a, b, row);
    routeOver(a, b, row - 1);
  }
  cx = x0 + len;
  cg -= 3 * levels;
  return len;
}

// A tower of planks: one-way planks stacked straight over each other, three
// rows apart, jumped up through to a ledge of rock at the top.
int Builder::secPlankTower(int levels) {
  const int x0 = cx;
  ground(x0, x0 + 5, cg);
  const int top = cg - 3 * levels;
  for (int i = 1; i <= levels; ++i) oneWay(x0 + 3, x0 + 5, cg - 3 * i);
  routeOver(x0 + 3, x0 + 5, top - 1);
  ground(x0 + 6, x0 + 9, top);
  cx = x0 + 10;
  cg = top;
  return cx - x0;
}

// Pillars to hop up: each two or three rows over the one before, a column
// or two apart; a hero who misses lands in a notch three rows under the
// pillar he jumped from and climbs back onto it.
int Builder::secPillars(int steps) {
  const int x0 = cx;
  ground(x0, x0 + 2, cg);
  cx += 3;
  int top = cg;
  for (int s = 0; s < steps; ++s) {
    const int gap = pick(1, 2), w = s + 1 == steps ? 4 : pick(2, 3);
    const int next = std::max(kTopFloor, top - pick(2, 3));
    solid(cx, cx + gap - 1, top + 3, H - 2);
    for (int c = cx; c < cx + gap; ++c) route[size_t(c)] = -1;
    cx += gap;
    ground(cx, cx + w - 1, next);
    cx += w;
    top = next;
  }
  cg = top;
  return cx - x0;
}

// A tower: ledges up its left face, a top with crenels; the section after
// it drops from the far side.
int Builder::secTower(int levels) {
  const int x0 = cx, approach = 7, tw = pick(5, 7);
  ground(x0, x0 + approach - 1, cg);
  const int top = cg - 3 * levels;
  for (int i = 1; i <= levels; ++i) {
    const int row = cg - 3 * i;
    int a = i % 2 ? x0 + 3 : x0, b = i % 2 ? x0 + 6 : x0 + 3;
    if (i == levels) a = std::min(a, x0 + 3), b = x0 + 6;
    oneWay(a, b, row);
    routeOver(a, b, row - 1);
  }
  const int t0 = x0 + approach;
  ground(t0, t0 + tw - 1, top);
  // crenels: single blocks on the top, hopped over
  for (int c = t0 + 1; c < t0 + tw - 1; c += 3) {
    solid(c, c, top - 1, top - 1);
    routeOver(c, c, top - 2);
  }
  cx = t0 + tw;
  cg = top;
  return cx - x0;
}

// The floor ends at a cliff; the next one is `depth` rows lower.  A deep
// drop keeps an overhang: the upper floor runs on as a slab over the lower.
int Builder::secDrop(int depth) {
  const int x0 = cx, ng = std::min(cg + depth, kBottomFloor);
  int len = 7;
  if (ng - cg >= 9) {
    const int ov = pick(4, 6);
    len = ov + 6;
    ground(x0, x0 + len - 1, ng);
    solid(x0, x0 + ov - 1, cg, cg + 1);
    for (int c = x0; c < x0 + ov; ++c)
      for (int y = cg + 2; y < ng; ++y) k(c, y) = kAir;
    routeOver(x0, x0 + ov - 1, cg - 1);
  } else {
    ground(x0, x0 + len - 1, ng);
  }
  // ledges up beside the cliff: what was left above can still be fetched
  const int lx = ng - cg >= 9 ? x0 + len - 6 : x0;
  for (int row = ng - 3; row >= cg; row -= 3) oneWay(lx, lx + 2, row);
  cx = x0 + len;
  cg = ng;
  return len;
}

// Pillars over deadly ground: gaps widen and pillars vary more on later
// levels.  Some level sets keep a high road of ledges over them.
int Builder::secGaps(int count) {
  const int x0 = cx, gapMax = 2 + std::min(2, (n - 1) / 3);
  struct Pillar {
    int gap, w, top;
  };
  std::vector<Pillar> ps;
  int prev = cg, lowest = cg, highest = cg;
  for (int i = 0; i < count; ++i) {
    Pillar p;
    p.gap = pick(2, gapMax);
    p.w = i + 1 == count ? 4 : pick(2, 4);
    p.top = std::clamp(prev + pick(-2, 2), kTopFloor + 2, kBottomFloor - 3);
    prev = p.top;
    lowest = std::max(lowest, p.top);
    highest = std::min(highest, p.top);
    ps.push_back(p);
  }
  const int hazardRow = std::min(H - 3, lowest + 3);
  int x = x0;
  for (const Pillar& p : ps) {
    solid(x, x + p.gap - 1, hazardRow + 1, H - 2);
    for (int c = x; c < x + p.gap; ++c) k(c, hazardRow) = kHazard;
    x += p.gap;
    ground(x, x + p.w - 1, p.top);
    x += p.w;
  }
  // the high road: ledges three rows over the tallest pillar, with breaks
  if (set == 0 || set == 3) {
    const int row = highest - 3;
    for (int c = x0 + 1; c < x - 2; c += pick(6, 8)) oneWay(c, std::min(c + pick(3, 4), x - 3), row);
  }
  cx = x;
  cg = ps.back().top;
  return cx - x0;
}

// A cave in a hill: its roof a slab eight rows over the floor, the hill's
// far face joining the roof to the ground.  The mouth faces the way the
// hero comes; ledges beside it lead up onto the hill, where the way goes on
// and drops off the far face.  Ledges beside the far face lead back up:
// the face is nine rows of rock, and a hero who came down it with a key or
// a piece still behind him must not be shut out of the rest of the level.
// Inside, a pocket to explore: stalactites hang from the roof, and on later
// levels of the tomb set the floor holds a small fire pit.  Nothing hangs
// over the hill: the sky stays open.
int Builder::secCave(int len) {
  const int x0 = cx, x1 = cx + len - 1, mouth = 5;
  // the hill's end: the face, and the ledges back up beside it
  const int back = 3, face = x1 - back;
  ground(x0, x1, cg);
  oneWay(x0, x0 + 2, cg - 3);
  oneWay(x0 + 2, x0 + 4, cg - 6);
  oneWay(x1 - 2, x1, cg - 3);
  oneWay(face + 1, face + 3, cg - 6);
  const int roofTop = cg - 9;
  solid(x0 + mouth, face, roofTop, cg - 8);
  solid(face - 1, face, roofTop, cg - 1);  // the far face
  routeOver(x0 + mouth, face, roofTop - 1);
  if (set == 2) {  // a thicker tomb roof
    solid(x0 + mouth + 2, face - 2, roofTop - 1, roofTop - 1);
    routeOver(x0 + mouth + 2, face - 2, roofTop - 2);
  }
  // (three columns or more between two stalactites: room for a spider's thread)
  for (int c = x0 + mouth + 2; c < x1 - 2; c += pick(5, 7)) {
    const int w = pick(0, 1);
    if (c + w < face - 1) solid(c, c + w, cg - 7, cg - 7);
  }
  const bool firePit = set == 2 && n >= 7 && len >= 18;
  if (len >= 16 && !firePit) {  // a step inside
    const int s = x0 + mouth + pick(3, 5);
    solid(s, s + 2, cg - 1, cg - 1);
  }
  features.push_back({"cave", x0, x1, roofTop - 2, cg + 1});
  if (firePit) {
    const int p = x1 - 6;
    for (int c = p; c < p + 2; ++c) {
      k(c, cg) = kAir;
      k(c, cg + 1) = kHazard;
    }
  }
  cx = x1 + 1;
  return len;
}

// The dragon's den: a hollow two rows deep in a run of floor, open to the
// sky, where the dragon hides and rises from.  Nothing is put over it: its
// picture, risen, reaches sixteen rows up.
int Builder::secDen() {
  const int x0 = cx, len = 16, d0 = x0 + 4, d1 = d0 + 7;
  ground(x0, x0 + len - 1, cg);
  for (int c = d0; c <= d1; ++c) {
    k(c, cg) = k(c, cg + 1) = kAir;
    route[size_t(c)] = cg + 1;
  }
  dens.push_back({d0, d1, cg + 2});
  reserve(d0 - 1, std::max(1, cg - 15), d1 - d0 + 3, 17);
  cx = x0 + len;
  return len;
}

// A high road over a low road: ledges up to a bridge six rows over the
// floor (one-way girders, or a solid rampart a row higher in the castle),
// with a break or two to fall through.  The low road is where the section's
// enemies walk.
int Builder::secSplit(int len) {
  const int x0 = cx, x1 = cx + len - 1;
  ground(x0, x1, cg);
  oneWay(x0 + 1, x0 + 3, cg - 3);
  const bool rampart = set == 1;
  int road = cg - 6;
  if (rampart) {
    oneWay(x0 + 3, x0 + 5, cg - 5);
    road = cg - 7;
  }
  const int a = x0 + (rampart ? 6 : 4), b = x1 - 3;
  const int gapAt = a + (b - a) / 2 + pick(-2, 2), gapW = pick(2, 3);
  for (int c = a; c <= b; ++c) {
    if (c >= gapAt && c < gapAt + gapW) continue;
    if (rampart)
      solid(c, c, road, road);
    else
      k(c, road) = kOneWay;
    route[size_t(c)] = road - 1;
  }
  for (int c = gapAt; c < gapAt + gapW; ++c) route[size_t(c)] = -1;
  cx = x1 + 1;
  return len;
}

// City blocks: rooftops at varied heights with gaps to a street at the
// bottom; fire-escape ledges in the gaps lead back up.  `trend` -1 leads
// upwards, 1 downwards.
int Builder::secRooftops(int count, int trend) {
  const int x0 = cx, gapMax = 2 + std::min(2, (n - 1) / 3), street = kBottomFloor + 1;
  int roof = cg;
  for (int i = 0; i < count; ++i) {
    const int gap = pick(2, gapMax), w = pick(8, 11);
    const int next = std::clamp(roof + std::max(-3, pick(-3, 3) + 2 * trend), kTopFloor + 2, kBottomFloor - 6);
    solid(cx, cx + gap - 1, street, H - 2);
    // (the planks start two or three rows up, by turns, and a wide well's
    // planks leave a column free on alternate sides: no two wells alike)
    const int phase = int(features.size()) % 2;
    int side = 0;
    for (int row = street - 3 + phase; row > std::min(roof, next) - 2; row -= 3, side ^= 1)
      oneWay(cx + (gap >= 3 && side == phase ? 1 : 0), cx + gap - 1 - (gap >= 3 && side != phase ? 1 : 0), row);
    features.push_back({"well", cx, cx + gap - 1, std::min(roof, next) - 1, street});
    cx += gap;
    ground(cx, cx + w - 1, next);
    // a water tank or a chimney to hop at the far end of a wide roof; the
    // rest of the roof is room for the street's enemies
    if (w >= 10) {
      solid(cx + w - 3, cx + w - 2, next - 1, next - 1);
      routeOver(cx + w - 3, cx + w - 2, next - 2);
    }
    cx += w;
    roof = next;
  }
  cg = roof;
  return cx - x0;
}

// Ledges three rows over long open stretches of the main route: a second
// tier to run on, for coins and a look ahead.  The start and the exit keep
// clear, and so does anything with a structure over it already.
void Builder::addTiers() {
  const int share = set == 0 ? 8 : set == 3 ? 6 : 5;  // tenths of the open stretches covered
  for (int c = kStartX + 8; c < W - 14;) {
    const int r = route[size_t(c)];
    auto open = [&](int x) {
      if (route[size_t(x)] != r || r < 0) return false;
      for (int y = std::max(1, r - 7); y <= r - 1; ++y)
        if (kind[idx(x, y)] != kAir) return false;
      return kind[idx(x, r + 1)] == kSolid;
    };
    int x1 = c;
    while (x1 + 1 < W - 14 && open(c) && open(x1 + 1)) ++x1;
    if (!open(c) || x1 - c < 4) {
      c = x1 + 1;
      continue;
    }
    // ledges of three to six columns with breaks of two to four
    for (int x = c + 1; x + 3 <= x1;) {
      const int len = pick(3, std::min(6, x1 - x));
      if (rng.range(0, 9) < share) oneWay(x, x + len - 1, r - 2);
      x += len + pick(2, 4);
    }
    c = x1 + 1;
  }
}

// ----------------------------------------------------------------- plan ---

namespace {

// What each level set builds where the route is level, and how it climbs
// and drops (the ways up and down take their turns, each level of a set
// starting at another).
const std::vector<Section> kLevelSections[4] = {
    {kRun, kRun, kGaps, kSplit, kSplit, kGaps, kCave},
    {kSplit, kSplit, kCave, kCave, kGaps, kRun},
    {kCave, kCave, kCave, kGaps, kGaps, kRun},
    {kRoof, kRoof, kRoof, kSplit, kSplit, kCave, kGaps}};
const std::vector<Section> kWaysUp[4] = {{kStairsUp, kClimb, kPillarsUp},
                                         {kTower, kPlankTower, kClimb},
                                         {kClimb, kStairsUp, kPlankTower},
                                         {kPlankTower, kTower, kPillarsUp}};
const std::vector<Section> kWaysDown[4] = {{kStairsDown, kDrop, kStairsDown},
                                           {kDrop, kDrop, kStairsDown},
                                           {kDrop, kDrop, kStairsDown},
                                           {kDrop, kRoofDown, kDrop}};

// Each level's outline: the heights its route visits in turn, one level
// section at each (climbs and drops lie between them), and which section
// that is where the level wants a particular one.  Heights: H the top of
// the map, h high, m the middle, l low, L the bottom; after the height an
// optional section: c cave, s high road over a low one, d the dragon's den, g gap run, r
// rooftops, n a plain run.  Past the end of its outline a level holds the
// last height.
constexpr const char* kOutlines[kLevelCount + 1] = {
    "",
    "m m H l l",         // a hillside, a summit, a long valley after it
    "H L H",             // a valley between two heights
    "h L H l",           // up and down twice
    "Ls Lc Ls H",        // a long low road under ramparts, then the tower at the end
    "H Hs m L",          // a tower at once, terraces down from it
    "Lc Lc H ld lc Lc",  // tunnels, one climb into the open air, the dragon's den, tunnels again
    "h Hc L Ls",         // a cave just under the top of the map, then down to a low road
    "h h H lc l m"};     // the city's roofs rise and fall three times, an arcade under one

int heightOf(char c) {
  switch (c) {
    case 'H': return kTopFloor + 2;
    case 'h': return kTopFloor + 8;
    case 'm': return kTopFloor + 14;
    case 'l': return kTopFloor + 20;
    default: return kBottomFloor - 2;
  }
}

Section sectionOf(char c) {
  switch (c) {
    case 'c': return kCave;
    case 's': return kSplit;
    case 'g': return kGaps;
    case 'd': return kDen;
    case 'r': return kRoof;
    case 'n': return kRun;
    default: return kAny;
  }
}

// A height of the outline and the section wanted there.
struct Step {
  int target;
  Section sec;
};

std::vector<Step> planOf(int level) {
  std::vector<Step> plan;
  for (const char* c = kOutlines[level]; *c; ++c)
    if (*c != ' ') {
      plan.push_back({heightOf(*c), c[1] && c[1] != ' ' ? sectionOf(c[1]) : kAny});
      if (c[1] && c[1] != ' ') ++c;
    }
  return plan;
}

// Each level's own first section, and the height it heads for, so that no
// two levels open alike.
constexpr Section kOpening[kLevelCount + 1] = {kRun, kStairsUp, kDrop, kTower, kDrop, kGaps, kCave, kClimb, kRoof};
constexpr int kOpeningTarget[kLevelCount + 1] = {0, 26, 36, 19, 40, 16, 26, 28, 20};

}  // namespace

// A flat start to find one's feet, at a height of the level's own.  On the
// first set's levels, where a player learns the game, the first screen
// teaches the jump: a block to hop, which stops a hero who only runs, then
// a pit.  The later sets open on a short stretch that is safe to run.
void Builder::layStart() {
  static const int startRow[kLevelCount + 1] = {0, 38, 24, 31, 28, 16, 21, 34, 20};
  startG = cg = startRow[n];
  if (set == 0) {
    ground(1, 22, cg);
    solid(11, 12, cg - 1, cg - 1);
    routeOver(11, 12, cg - 2);
    pit(17, 18);
    cx = 23;
  } else {
    ground(1, 12, cg);
    cx = 13;
  }
}

// Lays section `s` from cx on floor row cg, heading for floor row `target`;
// where the room before column `end` is too short for it, a run instead.
void Builder::lay(Section s, int target, int end) {
  const int room = end - cx;
  const int rise = std::min(cg - target, 15);
  const int hard = n >= 5 ? 1 : 0;
  switch (s) {
    case kAny:
    case kRun: room >= 10 ? secRun(pick(9, 12)) : secRun(room); break;
    case kStairsUp: secStairs(std::clamp(std::min(rise / 3, room / 5), 1, 4), -1); break;
    case kStairsDown: secStairs(std::clamp(std::min(room / 5, (target - cg) / 2), 1, pick(2, 4)), 1); break;
    case kClimb:
    case kPlankTower: {
      // Both go up in the same steps; only what each step is built of differs.
      if (room < 12 || cg - 6 < kTopFloor) {
        secRun(std::min(room, 10));
        break;
      }
      const int steps = std::min(std::max(rise / 3, 2), std::min(4, (cg - kTopFloor) / 3));
      if (s == kClimb) secClimb(steps);
      else secPlankTower(steps);
      break;
    }
    case kPillarsUp:
      if (room < 16 || cg - 6 < kTopFloor) secRun(std::min(room, 10));
      else secPillars(std::clamp(rise / 2, 3, 5));
      break;
    case kTower:
      if (room < 16 || cg - 9 < kTopFloor) secRun(std::min(room, 10));
      else secTower(std::min(std::max(rise / 3, 3), std::min(5, (cg - kTopFloor) / 3)));
      break;
    case kDrop:
      if (room < 12) secRun(room);
      else secDrop(std::clamp(target - cg + 2, 4, 14));
      break;
    case kGaps:
      if (room < 20) secRun(std::min(room, 10));
      else secGaps(std::min(3 + hard + n / 3, (room - 4) / 8));
      break;
    case kCave:
      if (room < 20 || cg < kTopFloor) secRun(std::min(room, 10));
      else secCave(std::min(room - 2, pick(18, 26)));
      break;
    case kSplit:
      if (room < 20 || cg - 9 < 2) secRun(std::min(room, 10));
      else secSplit(std::min(room - 2, pick(18, 24)));
      break;
    case kDen:
      if (room < 20) secRun(std::min(room, 10));
      else secDen();
      break;
    case kRoof:
    case kRoofDown:
      if (room < 24) secRun(std::min(room, 10));
      else secRooftops(std::min(3 + hard, room / 12), s == kRoofDown ? 1 : 0);
      break;
  }
}

// Follows the level's outline up to `end`: a way up or down while the
// route is more than three rows off the next height, else the section
// wanted there (or one of the set's at random) and on to the next height.
void Builder::followOutline(int end) {
  const std::vector<Step> plan = planOf(n);
  size_t step = 0, upTurn = size_t(n), downTurn = size_t(n);
  while (cx < end - 8) {
    const Step& at = plan[std::min(step, plan.size() - 1)];
    const int target = at.target;
    Section s;
    if (cg > target + 3)
      s = kWaysUp[set][upTurn++ % kWaysUp[set].size()];
    else if (cg < target - 3)
      s = kWaysDown[set][downTurn++ % kWaysDown[set].size()];
    else {
      const std::vector<Section>& level = kLevelSections[set];
      s = at.sec != kAny ? at.sec : level[size_t(rng.range(0, int(level.size()) - 1))];
      ++step;
    }
    lay(s, target, end);
  }
}

// The walls round the map.
void Builder::walls() {
  for (int c = 0; c < W; ++c)
    for (int y = 0; y < H; ++y)
      if (c == 0 || c == W - 1 || y == 0 || y == H - 1) k(c, y) = kWallK;
  route[0] = route[size_t(W - 1)] = -1;
}

void Builder::terrain() {
  layStart();
  const int end = W - 17;  // the last stretch holds the exit
  lay(kOpening[n], kOpeningTarget[n], end);
  followOutline(end);
  if (cx < end) secRun(end - cx);
  ground(cx, W - 2, cg);
  addTiers();
  walls();
}

}  // namespace datagen::build
