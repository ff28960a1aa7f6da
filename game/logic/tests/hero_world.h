// Small collision maps for the hero's tests, drawn as text: one character
// per 16 x 16 cell, each character one collision tile.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "level_support.h"
#include "records.h"
#include "test_support.h"

namespace herotest {

// Effect slot n plays as sound handle kSoundBase + n.
constexpr int32_t kSoundBase = 1000;

// Ground byte of a collision tile at inner column sx, row sy.
using TileBytes = std::function<int32_t(int32_t sx, int32_t sy)>;

// '.' empty, '#' solid, '=' one-way ground in the top four pixel rows,
// '^' deadly, 'H' empty with the hero standing at the bottom of the cell
// (feet x = 16c + 8, y = 16(r + 1) - 1).  `tiles` adds more characters.
struct Map {
  std::vector<std::string> rows;
  std::map<char, TileBytes> tiles;
};

inline const vx::ModuleChain& heroModules() { return leveltest::levelModules(); }

// The hero at rest on the ground, controls released, a fresh step budget.
inline void restHero() {
  tplayer->xspeed = 0.0f;
  tplayer->yspeed = 0.0f;
  tplayer->onground = 1;
  tplayer->inplatform = 0;
  tplayer->steptime = 0;
  tplayer->frame = 48;
  tcontrol->xdir = 0;
  tcontrol->ydir = 0;
  tcontrol->jump = 0;
  tcontrol->attack = 0;
  facing = 0;
  pushing = 0;
}

// Inside a run: the game's declarations, the map's banks (the hazard bank
// made by the loader's flattening), effects audible as kSoundBase + n, and
// the hero standing in the 'H' cell.
inline void buildWorld(const Map& map) {
  declareglobals();
  std::map<char, TileBytes> tiles = {
      {'.', [](int32_t, int32_t) { return 0; }},
      {'H', [](int32_t, int32_t) { return 0; }},
      {'#', [](int32_t, int32_t) { return 1; }},
      {'=', [](int32_t, int32_t sy) { return sy < 4 ? 2 : 0; }},
      {'^', [](int32_t, int32_t) { return 3; }},
  };
  for (const auto& [c, f] : map.tiles) tiles[c] = f;
  std::map<char, int32_t> index;
  for (const auto& [c, f] : tiles) index.emplace(c, int32_t(index.size()));

  const int32_t h = int32_t(map.rows.size()), w = int32_t(map.rows[0].size());
  tlvl->width = w;
  tlvl->height = h;
  tlvl->layerbytes = w * h * 4;
  tlvl->mapbytes = tlvl->layerbytes * 4;
  tlvl->mapbank = vx_CreateBank(tlvl->mapbytes);
  tlvl->collisionbank = vx_CreateBank(int32_t(tiles.size()) * 256);
  for (const auto& [c, f] : tiles)
    for (int32_t sx = 0; sx < 16; ++sx)
      for (int32_t sy = 0; sy < 16; ++sy) vx_PokeByte(tlvl->collisionbank, index[c] * 256 + sx * 16 + sy, f(sx, sy));
  tlvl->hazardbank = 0;
  flattendetectiondata();

  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const char c = map.rows[size_t(y)][size_t(x)];
      for (int32_t l = 0; l < 3; ++l) vx_PokeInt(tlvl->mapbank, tlvl->layerbytes * l + (y * w + x) * 4, -1);
      vx_PokeInt(tlvl->mapbank, tlvl->layerbytes * 3 + (y * w + x) * 4, index.at(c));
      if (c == 'H') {
        tplayer->x = float(x * 16 + 8);
        tplayer->y = float((y + 1) * 16 - 1);
      }
    }

  tpreference->soundoff = 0;
  for (int32_t n = 0; n < vxdata::kSoundEffectCount; ++n)
    rec<tsoundinfo_rec>(arr1(soundeffect, n).o)->sound = kSoundBase + n;
  tplayer->health = 5;
  tplayer->kicks = 3;
  tplayer->kickwhen = 0;
  ioutofkickswhen = vx_MilliSecs() - 1000;
  bplayertakesahit = 0;
  restHero();
}

}  // namespace herotest
