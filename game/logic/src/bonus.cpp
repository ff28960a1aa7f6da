// The bonus count at the end of a finished level: each kick left adds 3
// points (one kick a frame) and each whole second left beyond the last
// 9.999 adds 1 (ten seconds a frame), to a click that speeds up, over the
// play view with the score blinking.  Escape stops it, keeping what was
// counted.
#include "records.h"

namespace {

constexpr int32_t kKickPoints = 3;
constexpr int32_t kSecondsPerFrame = 10;
constexpr int32_t kFreeTimeMs = 9999;  // the time bonus ends at or below this
constexpr int32_t kFirstTickMs = 72;
constexpr int32_t kFastestTickMs = 24;
constexpr int32_t kSoundTick = 22;
constexpr int32_t kPoseA = 40, kPoseB = 41;

}  // namespace

void drawthebonusaddup() {
  int32_t left = tgame->levelendtime - vx_MilliSecs();
  int32_t delay = kFirstTickMs;
  int32_t nexttick = vx_MilliSecs() - kFirstTickMs;
  bflashscore = 1;
  bool kicksdone = false, timedone = false;
  do {
    syncframerate();
    readplayercontrols();
    tplayer->frame = (vx_MilliSecs() / 200) % 4 == 1 ? kPoseB : kPoseA;

    if (tplayer->kicks > 0) {
      tplayer->score += kKickPoints;
      tplayer->kicks -= 1;
    } else {
      kicksdone = true;
    }
    for (int32_t k = 0; k < kSecondsPerFrame; ++k) {
      if (left > kFreeTimeMs) {
        left -= 1000;
        tplayer->score += 1;
      } else {
        left = 0;
        timedone = true;
      }
    }

    renderdisplay();
    handlelevelexit();
    handleredrawtilelist();
    drawhud();

    const int32_t now = vx_MilliSecs();
    if (now > nexttick) {
      playsoundeffect(kSoundTick);
      nexttick = now + delay;
      delay -= 1;
      if (delay < kFastestTickMs) delay = kFastestTickMs;
    }
  } while (!(kicksdone && timedone) && vx_KeyDown(1) == 0);
  // Escape let go first, or the next level would take it as a quit.
  waitescapereleased();
  bflashscore = 0;
}
