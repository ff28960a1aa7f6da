// The eight levels: terrain, items, doors, enemies, parallax map and the
// per-level binary files built from them.
#pragma once
#include <string>
#include <vector>

#include "formats.h"

namespace datagen {

// Collision tiles written to Collision.dat (tile 0 must stay empty).
enum CollisionTile : int { kCollEmpty = 0, kCollSolid = 1, kCollOneWay = 2, kCollHazard = 3,
                           kCollCount = 4 };
std::vector<uint8_t> collisionTiles();  // kCollCount * 256 bytes, column-major

// A designed feature as laid: "well", "cave" or "stairs", and the box of
// cells it takes.
struct Feature {
  std::string kind;
  int x0, x1, y0, y1;
};

struct Level {
  int number = 0;  // 1..8
  int set = 0;     // level set 0..3
  MapBuffer map;   // 4 layers
  MapBuffer back;  // 1 layer
  std::vector<uint8_t> transparency;  // one solid flag per tile
  std::vector<EntityRecord> entities;
  // The main route: per column the row the hero's feet are in when he
  // walks it (-1 where it is in the air: a pit, a gap, a drop).
  std::vector<int> route;
  std::vector<Feature> features;
};

// How far apart a level's enemies keep: no more than kMaxEnemiesInReach
// start in any kEnemyReachColumns columns (half a screen), and a shooter at
// a stretch's left end (firing right) and one at a right end (firing left)
// that face each other on one floor row stand more than kFacingShooterGap
// columns apart, so that neither fires into the other's muzzle.
constexpr int kEnemyReachColumns = 20;
constexpr int kMaxEnemiesInReach = 5;
constexpr int kFacingShooterGap = 8;

// Level set `set`'s row for enemy `type`; null where the set has none.
const vxdata::EnemyType* enemyTypeIn(int set, int type);

Level buildLevel(int number);
// 1 px per cell: solid, one-way and hazard cells coloured, the rest mask green.
Image worldPicture(const Level& lv);

}  // namespace datagen
