// A module paced like a game: a busy wait to 17 ms, VWait, Flip 0.  Each frame
// it logs what a game reads (MilliSecs, a key, a channel) and draws a picture
// that tells the frames apart.  Then it waits on VWait alone for Escape to go
// down and up, logs how many waits each took, and runs on until it is ended.
#include "vexil.h"

namespace {

ScriptString* num(int32_t v) { return vxStrFromInt(v); }
ScriptString* cat3(ScriptString* a, ScriptString* b, ScriptString* c) {
  return vxStrConcat(vxStrConcat(a, vxStrConst(" ")), vxStrConcat(vxStrConcat(b, vxStrConst(" ")), c));
}

}  // namespace

extern "C" const DataItem vxData[] asm("__DATA");
extern "C" const DataItem vxData[] = {vxDataEnd()};

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  vx_Graphics(64, 48, 16, 2);
  vx_SetBuffer(vx_BackBuffer());
  const int32_t tone = vx_LoadSound(vxStrConst("tone.wav"));
  const int32_t channel = vx_PlaySound(tone);
  int32_t t = vx_MilliSecs();
  for (int32_t frame = 0; frame < 40; ++frame) {
    vx_Color(frame * 6, 255 - frame * 6, 40);
    vx_Rect(0, 0, 64, 48, 1);
    vx_Color(255, 255, 255);
    vx_Rect(frame, 10, 4, 4, 1);
    vx_DebugLog(cat3(num(vx_MilliSecs()), num(vx_KeyDown(30)), num(vx_ChannelPlaying(channel))));
    while (vx_MilliSecs() - t < 17) {
    }
    t = vx_MilliSecs();
    vx_VWait(1);
    vx_Flip(0);
  }
  int32_t untilDown = 0, untilUp = 0;
  while (!vx_KeyDown(1)) {
    vx_VWait(1);
    ++untilDown;
  }
  while (vx_KeyDown(1)) {
    vx_VWait(1);
    ++untilUp;
  }
  vx_DebugLog(cat3(vxStrConst("escape"), num(untilDown), num(untilUp)));
  for (;;) vx_VWait(1);
}
