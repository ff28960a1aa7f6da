// The level builder: its state and its steps, each in a file of its own
// (named at each group of steps below).
#pragma once
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "art.h"
#include "levels.h"

namespace datagen::build {

using namespace vxdata;

enum Kind : uint8_t { kAir, kSolid, kOneWay, kHazard, kWallK, kRoom };

// A stretch the hero can stand on: columns x0..x1 on floor row g (his feet
// in row g - 1).
struct Flat {
  int x0, x1, g;
  bool onRoute = false;  // part of the main route (else a tier beside it)
  bool openSky = false;  // nothing above it for twelve rows
  bool busy = false;     // holds an enemy already
  int enemyAt = -1;      // the column of that enemy
};
// Deadly ground: columns x0..x1, the open row g just above the hazard.
struct Pit {
  int x0, x1, g;
};

constexpr int kHeight = 44;
constexpr int kStartX = 4;
// Floor rows the main route keeps between: a bonus room fits above the
// highest, and the lowest leaves two rows of ground under it.
constexpr int kTopFloor = 13;
constexpr int kBottomFloor = 40;
// Columns kept between two enemies where the level allows.
constexpr int kEnemySpacing = 8;
// Enemies keep off the columns before this one: the level opens calmly.
constexpr int kFirstEnemyX = kStartX + 26;

int enemiesWanted(int level);

// The sections a level's plan lays (sections.cpp): those where the route
// is level, the ways up and the ways down; kAny leaves the choice to the
// level set.
enum Section {
  kRun, kGaps, kCave, kSplit, kDen, kRoof,
  kClimb, kTower, kStairsUp, kPlankTower, kPillarsUp,
  kDrop, kStairsDown, kRoofDown,
  kAny
};

struct Builder {
  int n, set, W = 0, H = kHeight;
  Rng rng;
  std::vector<uint8_t> kind;
  std::vector<int32_t> items;
  std::vector<uint8_t> reserved;
  std::vector<int> route;  // standing row of the main route per column, -1 in the air
  std::vector<Flat> flats;
  std::vector<Pit> pits;
  std::vector<Pit> dens;           // the dragon's hollows: columns x0..x1, floor row g
  std::vector<Feature> features;  // the wells, caves and stairs laid
  std::vector<std::pair<int, int>> spots;  // standing cells reached from the start
  std::vector<EntityRecord> ents;
  std::vector<std::pair<int, int>> doorCells;  // top-left cells of doors and exit
  int startG = 38;
  int cx = 1, cg = 38;  // where the next section starts: column and floor row
  int aim = 0;                     // the column the next enemy is placed near
  std::vector<int> enemyColumns;  // columns of the enemies placed so far
  ptrdiff_t picked = -1;          // the stretch the last enemy took (-1 none)
  int slack = 0;                  // columns a stretch may fall short of an enemy's wish

  // `attempt` picks another draw of the same level.
  Builder(int level, int attempt);

  size_t idx(int x, int y) const { return size_t(y) * size_t(W) + size_t(x); }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < W && y < H; }
  uint8_t& k(int x, int y) { return kind[idx(x, y)]; }
  uint8_t kindAt(int x, int y) const { return inside(x, y) ? kind[idx(x, y)] : uint8_t(kWallK); }
  int pick(int lo, int hi) { return hi <= lo ? lo : rng.range(lo, hi); }

  // ------------------------------------------------ painting (sections.cpp)
  void solid(int x0, int x1, int y0, int y1);
  void oneWay(int x0, int x1, int row);
  // Ground from floor row g down to the bottom, the main route on top.
  void ground(int x0, int x1, int g);
  void routeOver(int x0, int x1, int standRow);
  void pit(int x0, int x1);
  // The whole terrain: the start, the level's outline and the walls.
  void terrain();
  void layStart();
  void lay(Section s, int target, int end);
  void followOutline(int end);
  void walls();
  // sections: each lays columns from cx on floor row cg and moves both on
  int secRun(int len);
  int secStairs(int steps, int dir);
  int secClimb(int levels);
  int secTower(int levels);
  int secPlankTower(int levels);
  int secPillars(int steps);
  int secDrop(int depth);
  int secGaps(int count);
  int secCave(int len);
  int secSplit(int len);
  int secDen();
  int secRooftops(int count, int trend);
  void addTiers();

  // ------------------------------------ reading the terrain (levels_survey.cpp)
  void survey();
  // ----------------------- items and doors (levels_items.cpp, levels_rooms.cpp)
  bool freeBox(int x, int y, int w, int h) const;
  void reserve(int x, int y, int w, int h);
  bool place(int code, int x, int y, int w, int h);
  void placeSpread(int code, int count, int minX, int w, int h, bool preferDetours);
  void bonusRooms();
  void itemsAndDoors();
  // ------------------------------------------------ enemies (levels_enemies.cpp)
  bool besidePit(const Flat& f, int reach) const;
  Flat* pickFlat(int minLen, bool openSky, int minX, int reach = 3, bool needRoof = false,
                 bool needHeadroom = false);
  int roofOver(const Flat& f, int* roof = nullptr, int* side = nullptr) const;
  bool clearOfPictures(const EntityRecord& e) const;
  bool shiftClear(EntityRecord& e) const;
  // The hero stands in cell (x, y): it is open and the cell under it is ground.
  bool standCell(int x, int y) const;
  // The last enemy placed keeps its distance from the others (no crowd, no
  // shooter facing it close by) and every cell where it waits for the hero
  // is one he can stand in.
  bool keepsApart(const EntityRecord& e) const;
  bool triggersStand(const EntityRecord& e) const;
  // The type's record on a stretch that suits it (by its placement style);
  // false when the level has none left.
  bool placeEnemy(const EnemyType& t);
  // the placement styles (EnemyPlacement), one each
  bool placeWalker(const EnemyType& t);
  bool placeFlier(const EnemyType& t);
  bool placeCircuit(const EnemyType& t);
  bool placeThread(const EnemyType& t);
  bool placeLeftEnd(const EnemyType& t);
  bool placeRightEnd(const EnemyType& t);
  bool placeInPit(const EnemyType& t);
  bool placeRiser(const EnemyType& t);
  bool placeSpike(const EnemyType& t);
  bool placeDropper(const EnemyType& t);
  bool placeEmerger(const EnemyType& t);
  bool placeStomper(const EnemyType& t);
  bool placeBurrower(const EnemyType& t);
  bool placeJumper(const EnemyType& t);
  bool placeDiver(const EnemyType& t);
  // The placeable types of the set this level must place.
  std::vector<const EnemyType*> typesOwed() const;
  void enemies();
  // ------------------------------------------------ the level whole (levels.cpp)
  int tileFor(int x, int y) const;
  Level finish();
};

}  // namespace datagen::build
