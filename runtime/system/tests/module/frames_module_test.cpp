// A converted module paced like a game runs in the deterministic mode: two
// runs with the same input give the same log; keys move only with the
// steps; a VWait loop sees a key go up; a shot line writes the front picture;
// an end line ends the program quietly.
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "vexil/core.h"
#include "vexil/frames.h"
#include "vexil/testing/bytes.h"
#include "vexil/testing/files.h"
#include "vexil/testing/module_run.h"

namespace vx {
namespace {

// 4000 frames of 16-bit mono at 22050 Hz: a tone of about 181 ms.
void writeTone(const std::string& name) {
  std::vector<int16_t> pcm(4000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(std::lround(9000 * std::sin(double(i) * 0.05)));
  vxtest::writeFile(name, vxtest::pcmWav(pcm, 1, 22050));
}

struct Frame {
  int32_t ms, key, playing;
};

struct RunLog {
  vxtest::ModuleRun r;
  std::vector<Frame> frames;
  int32_t untilDown = -1, untilUp = -1;
};

// The script of these tests: A (30) held over steps 5-12, Escape pressed at
// step 50 and let go at step 60, the end at step 70.
constexpr const char* kScript =
    "5 +30\n"
    "12 -30\n"
    "20 shot early\n"
    "21 shot next\n"
    "50 +1\n"
    "60 -1\n"
    "70 end\n";

RunLog runWith(const std::string& script) {
  InputScript s;
  std::string error;
  EXPECT_TRUE(parseInputScript(script, "test", s, error)) << error;
  setFrameHook(scriptPlayer(s, ""));
  RunLog out;
  out.r = vxtest::runModule(VX_MODULE_CONTAINER, vxtest::modules({"basic", "graphics", "input", "audio"}));
  setFrameHook({});
  for (const std::string& line : out.r.log) {
    std::istringstream in(line);
    std::string first;
    in >> first;
    if (first == "escape") {
      in >> out.untilDown >> out.untilUp;
    } else if (!first.empty() && first[0] >= '0' && first[0] <= '9') {
      Frame f{std::stoi(first), 0, 0};
      in >> f.key >> f.playing;
      out.frames.push_back(f);
    }
  }
  return out;
}

TEST(system_DeterministicModule, TwoRunsGiveTheSameLogAndInputFollowsTheSteps) {
  vxtest::WorkDir here("vxframes");
  writeTone("tone.wav");
  const RunLog a = runWith(kScript);
  const RunLog b = runWith(kScript);
  ASSERT_TRUE(a.r.linked) << a.r.error;
  EXPECT_EQ(a.r.error, "");
  EXPECT_EQ(a.r.exitStatus, 0) << "the end line ends the program quietly";
  EXPECT_EQ(a.r.log, b.r.log);
  ASSERT_EQ(a.frames.size(), 40u);

  // Frame n waits on boundary n + 1 (mostly), so the key held over steps
  // 5-12 is seen by about seven frames, all in one stretch.
  int held = 0, first = -1, last = -1;
  for (int i = 0; i < 40; ++i)
    if (a.frames[i].key) {
      ++held;
      if (first < 0) first = i;
      last = i;
    }
  EXPECT_EQ(last - first + 1, held) << "one stretch";
  EXPECT_GE(held, 6);
  EXPECT_LE(held, 7);
  EXPECT_GE(first, 4);
  EXPECT_LE(first, 5);

  // Virtual milliseconds: the 17 ms pacing ends at the next refresh, so a
  // frame lasts one step of 16.7 ms or, now and then, two.
  int twoSteps = 0;
  for (int i = 1; i < 40; ++i) {
    const int32_t d = a.frames[i].ms - a.frames[i - 1].ms;
    EXPECT_TRUE((d >= 16 && d <= 18) || (d >= 32 && d <= 35)) << "frame " << i << ": " << d;
    twoSteps += d >= 32;
  }
  EXPECT_LT(twoSteps, 8) << "most frames take one step";

  // The channel plays for the tone's 181 ms of virtual time, then stops.
  EXPECT_EQ(a.frames[0].playing, 1);
  int stopped = -1;
  for (int i = 0; i < 40; ++i)
    if (!a.frames[i].playing) {
      stopped = i;
      break;
    }
  ASSERT_GT(stopped, 0) << "the tone ended within the frames";
  for (int i = stopped; i < 40; ++i) EXPECT_EQ(a.frames[i].playing, 0) << "frame " << i;
  const int32_t playedMs = a.frames[stopped].ms - a.frames[0].ms;
  EXPECT_GE(playedMs, 181 - 20);
  EXPECT_LE(playedMs, 181 + 40);

  // VWait alone: Escape goes down at step 50 and up at step 60, ten waits.
  EXPECT_EQ(a.untilUp, 10);
  EXPECT_GT(a.untilDown, 0);
}

// Column of the 4 x 4 white square a frame draws at x = frame.
int squareX(const std::string& png, int* width, int* height) {
  FIBITMAP* bmp = FreeImage_Load(FIF_PNG, png.c_str(), 0);
  if (!bmp) return -2;
  *width = int(FreeImage_GetWidth(bmp));
  *height = int(FreeImage_GetHeight(bmp));
  int found = -1;
  for (int x = 0; x < *width && found < 0; ++x) {
    RGBQUAD c;
    FreeImage_GetPixelColor(bmp, unsigned(x), unsigned(*height - 1 - 12), &c);
    if (c.rgbRed == 255 && c.rgbGreen == 255 && c.rgbBlue == 255) found = x;
  }
  FreeImage_Unload(bmp);
  return found;
}

TEST(system_DeterministicModule, ShotLinesSaveTheFrontPicture) {
  vxtest::WorkDir here("vxframes");
  writeTone("tone.wav");
  const RunLog a = runWith(kScript);
  ASSERT_EQ(a.r.error, "");
  int w = 0, h = 0, w2 = 0, h2 = 0;
  const int early = squareX("early.png", &w, &h);
  const int next = squareX("next.png", &w2, &h2);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_EQ(w2, 64);
  // The picture shown at step 20 is frame 18 or 19; a step later the square
  // has moved on by one frame.
  EXPECT_GE(early, 17);
  EXPECT_LE(early, 19);
  EXPECT_EQ(next, early + 1);
}

}  // namespace
}  // namespace vx
