// Shared by the level and scroll tests: the module chain a level needs and
// the start of a run that loads one.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records.h"
#include "test_support.h"

namespace leveltest {

// Every module a level uses: the banks as well as the screen's modules.
inline const vx::ModuleChain& levelModules() {
  return vxtest::modules({"basic", "math", "string", "stream", "filesystem", "bank", "graphics", "input", "audio"});
}

// Inside a run: the game's declarations, the display, the loading bar's
// picture and font, and level `level` chosen with sound effects off.
inline void prepareLevel(int32_t level) {
  declareglobals();
  vx_Graphics(640, 480, 16, 1);
  ploadingtap = vx_LoadAnimImage(vxStrConst("Data\\Menu\\LoadingTobble.png"), 80, 64, 0, 2);
  vx_MidHandle(ploadingtap);
  psmallfont = vx_LoadAnimImage(vxStrConst("Data\\Menu\\SmallFont.png"), 32, 32, 0, 256);
  iloadingsteps = 50;
  iloadingpos = 1;
  tgame->level = level;
  vxStrStore(&tgame->levelfolder,
             vxStrConcat(vxStrConcat(vxStrConst("Data\\Level"), vxStrFromInt(level)), vxStrConst("\\")));
  tpreference->soundoff = 1;
}

inline int32_t intAt(const std::vector<uint8_t>& b, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

inline void putIntAt(std::vector<uint8_t>& b, size_t at, int32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(b.data() + at, &v, 4);
}

inline void appendInt(std::vector<uint8_t>& b, int32_t v) { putIntAt(b, b.size(), v); }

}  // namespace leveltest
