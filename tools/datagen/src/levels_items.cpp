// A level's items: the hero start, the exit, keys, map pieces, respawn
// posts, pick-ups and coins, each where the hero stands and none over
// another; and the door pairs, whose far ends lie in the bonus rooms
// (levels_rooms.cpp).
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "level_builder.h"

namespace datagen::build {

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

}  // namespace datagen::build
