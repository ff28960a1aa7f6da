// A level's bonus rooms: sealed rooms cut into the rock, each with the
// far end of a door pair, a reward and a map piece, and the near end of
// the pair on the main route.
#include <stdexcept>

#include "level_builder.h"

namespace datagen::build {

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

}  // namespace datagen::build
