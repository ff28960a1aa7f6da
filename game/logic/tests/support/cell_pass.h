// The part of the level set-up a test needs before the hero can move: the
// collision fill (every cell of layer 3 names a collision tile afterwards:
// its own, else its back tile, else tile 0) and the cells of the item layer
// that matter for reaching things.
#pragma once

#include <cstdint>
#include <vector>

namespace herosim {

struct Cell {
  int32_t x = -1, y = -1;
  bool operator==(const Cell&) const = default;
};

struct DoorPair {
  Cell a, b;  // b stays (-1, -1) when the pair has one end only
};

struct LevelCells {
  Cell start;                  // hero start (code 0)
  std::vector<Cell> posts;     // respawn posts (code 1)
  std::vector<Cell> keys[4];   // candidates of keys 1-4 (codes 5, 6, 7, 8 make kinds 5, 7, 6, 8)
  std::vector<Cell> pieces;    // map-piece candidates (code 14)
  DoorPair doors[4];           // door pairs 0-3 (codes 9-12); pair n needs key n + 1
  Cell exit;                   // code 13
};

// Inside a run with a level loaded: fills layer 3 as the level set-up does
// and reads the item layer column by column.
LevelCells cellpass();

}  // namespace herosim
