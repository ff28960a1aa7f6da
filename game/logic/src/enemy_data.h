// The enemy Data blocks of the four level sets, built at compile time from
// the data manifest's level-set tables, so the sheets the generator draws
// and the tables the game reads come from one source.
//
// A block, as loadenemys reads it:
//   int S, then S sheet rows {slot, file, mask red, green, blue, cell width,
//   cell height, first frame (0), frame count, handle x, handle y};
//   int T, then T type rows of 10 ints {type, kind, animkind, points, sheet
//   slot, harms, kickable, dieontouch, respawn delay, knockback}.
//
// data.cpp splices the four blocks into its Data table, one after another.
#pragma once

#include "records.h"

namespace enemydata {

constexpr int kSheetRowItems = 11;
constexpr int kTypeRowItems = 10;
constexpr int kSetCount = 4;

template <int N>
struct Block {
  DataItem items[N];
};

constexpr int blockItems(int set) {
  return 1 + vxdata::kLevelSets[set].slotCount * kSheetRowItems + 1 +
         vxdata::kLevelSets[set].typeCount * kTypeRowItems;
}

// Every sheet a set loads has a colour key and a handle, and every type row
// names a sheet slot the set loads and a type the game's table holds.
constexpr bool setIsLoadable(int set) {
  const vxdata::LevelSet& s = vxdata::kLevelSets[set];
  for (int i = 0; i < s.slotCount; ++i) {
    const vxdata::Sheet& sh = vxdata::kEnemySheets[s.slots[i].sheet];
    if (sh.mask < 0 || sh.handleKind != vxdata::kHandleAt) return false;
    if (s.slots[i].slot < 0 || s.slots[i].slot >= kEnemyImageSlots) return false;
  }
  for (int t = 0; t < s.typeCount; ++t) {
    if (s.types[t].type < 0 || s.types[t].type >= kGenEnemyTypes) return false;
    bool loaded = false;
    for (int i = 0; i < s.slotCount; ++i) loaded = loaded || s.slots[i].slot == s.types[t].sheetSlot;
    if (!loaded) return false;
  }
  return true;
}

template <int Set>
constexpr Block<blockItems(Set)> makeBlock() {
  static_assert(Set >= 0 && Set < kSetCount);
  static_assert(setIsLoadable(Set));
  const vxdata::LevelSet& s = vxdata::kLevelSets[Set];
  Block<blockItems(Set)> b{};
  int k = 0;
  b.items[k++] = vxDataInt(s.slotCount);
  for (int i = 0; i < s.slotCount; ++i) {
    const vxdata::Sheet& sh = vxdata::kEnemySheets[s.slots[i].sheet];
    b.items[k++] = vxDataInt(s.slots[i].slot);
    b.items[k++] = vxDataText(sh.path);
    b.items[k++] = vxDataInt((sh.mask >> 16) & 255);
    b.items[k++] = vxDataInt((sh.mask >> 8) & 255);
    b.items[k++] = vxDataInt(sh.mask & 255);
    b.items[k++] = vxDataInt(sh.cellW);
    b.items[k++] = vxDataInt(sh.cellH);
    b.items[k++] = vxDataInt(0);
    b.items[k++] = vxDataInt(sh.frames);
    b.items[k++] = vxDataInt(sh.handleX);
    b.items[k++] = vxDataInt(sh.handleY);
  }
  b.items[k++] = vxDataInt(s.typeCount);
  for (int t = 0; t < s.typeCount; ++t) {
    const vxdata::EnemyType& e = s.types[t];
    b.items[k++] = vxDataInt(e.type);
    b.items[k++] = vxDataInt(e.kind);
    b.items[k++] = vxDataInt(e.animkind);
    b.items[k++] = vxDataInt(e.points);
    b.items[k++] = vxDataInt(e.sheetSlot);
    b.items[k++] = vxDataInt(e.harms);
    b.items[k++] = vxDataInt(e.kickable);
    b.items[k++] = vxDataInt(e.dieontouch);
    b.items[k++] = vxDataInt(e.respawnDelay);
    b.items[k++] = vxDataInt(e.knockback);
  }
  return b;
}

// The four blocks, in level-set order (levels 1-2, 3-5, 6-7, 8).
struct Blocks {
  Block<blockItems(0)> set1;
  Block<blockItems(1)> set2;
  Block<blockItems(2)> set3;
  Block<blockItems(3)> set4;
};
constexpr Blocks makeBlocks() { return {makeBlock<0>(), makeBlock<1>(), makeBlock<2>(), makeBlock<3>()}; }

}  // namespace enemydata
