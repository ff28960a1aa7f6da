// Holding the device output: the play cursor stands still and a sound keeps
// its place until the output is let go; a shutdown lets go of it.
#include <cstdlib>
#include <vector>

#include "audsys_test_util.h"
#include "vexil/testing/wait.h"

using namespace audsys_test;

namespace {

TEST(audsys_Output, HeldOutputStandsStillUntilLetGo) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);  // headless unless told otherwise
  audsysSetMixerType(4);
  ASSERT_TRUE(AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_WINMM));
  if (!AUDSYS_Startup(44100, 32, 1)) GTEST_SKIP() << "no audio device";
  const std::vector<int16_t> tone(4410, 3000);  // 100 ms
  AudioSample* s = makeSample16(tone, false);
  const auto plays = [&] {
    const int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
    EXPECT_GE(h, 0);
    return h;
  };
  const auto ends = [](int32_t h) {
    return vxtest::waitUntil([h] { return !AUDSYS_Channel_IsActive(h); }, std::chrono::seconds(30),
                             std::chrono::milliseconds(5));
  };

  AUDSYS_Output_Pause(true);
  const int32_t held = plays();
  const int32_t cursor = AUDSYS_Channel_GetPosition(AUDSYS_PRIMARY);
  // Three times the sound's length: it would have ended long since.
  sleepMillis(300);
  EXPECT_EQ(AUDSYS_Channel_GetPosition(AUDSYS_PRIMARY), cursor);
  EXPECT_TRUE(AUDSYS_Channel_IsActive(held));
  AUDSYS_Output_Pause(false);
  EXPECT_TRUE(ends(held));

  // Held when the library closes: the next start plays.
  AUDSYS_Output_Pause(true);
  AUDSYS_Shutdown();
  ASSERT_TRUE(AUDSYS_Startup(44100, 32, 1));
  s = makeSample16(tone, false);
  EXPECT_TRUE(ends(plays()));
  AUDSYS_Shutdown();
}

}  // namespace
