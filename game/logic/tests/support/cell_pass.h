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
  Cell a, b;  // both stay (-1, -1) unless the pair has both ends
};

struct LevelCells {
  Cell start;                 // hero start (code 0)
  std::vector<Cell> posts;    // respawn posts (code 1)
  std::vector<Cell> keys[4];  // candidates of keys 1-4 (codes 5, 6, 7, 8 make kinds 5, 7, 6, 8)
  std::vector<Cell> pieces;   // map-piece candidates (code 14)
  DoorPair doors[4];          // door pairs 0-3 (codes 9-12); pair n needs key n + 1
  Cell exit;                  // code 13
};

// Inside a run with a level loaded: runs the level set-up's cell pass
// (collision fill, power-ups, candidates, doors, exit) and reads back where
// it put things.  Door pairs with one end only are left out.
LevelCells cellpass();

}  // namespace herosim
