// A module built by the module toolchain plays a sound through the sound
// commands on the offline device; its output must equal what the library
// gives for the same steps, and its answers what the commands promise.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "audsys/audsys.h"
#include "vexil/core.h"
#include "vexil/testing/bytes.h"
#include "vexil/testing/files.h"
#include "vexil/testing/module_run.h"

namespace vx {
namespace {

std::vector<int16_t> g_rendered;
void TestRender(int32_t frames) {
  std::vector<int16_t> buf(size_t(frames) * 2);
  if (AUDSYS_Offline_Render(buf.data(), frames)) g_rendered.insert(g_rendered.end(), buf.begin(), buf.end());
}

void writeTone(const std::string& name) {
  std::vector<int16_t> pcm(4000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(std::lround(12000 * std::sin(double(i) * 0.031)));
  vxtest::writeFile(name, vxtest::pcmWav(pcm, 1, 22050));
}

// The same steps straight through the library.
std::vector<int16_t> expected(const std::string& file) {
  std::vector<int16_t> out;
  auto render = [&](int32_t frames) {
    std::vector<int16_t> buf(size_t(frames) * 2);
    EXPECT_TRUE(AUDSYS_Offline_Render(buf.data(), frames));
    out.insert(out.end(), buf.begin(), buf.end());
  };
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
  EXPECT_TRUE(AUDSYS_Startup(44100, 32, 1));
  AudioSample* s = AUDSYS_Sample_Import(-1, file.c_str(), AUDSYS_2D | AUDSYS_16BITS | AUDSYS_MONO | AUDSYS_SIGNED, 0);
  EXPECT_NE(s, nullptr);
  AUDSYS_Sample_StoreDefaults(s, 33075, 191, 63, 255);  // 0.75 x 255, (-0.5 + 1) x 127.5
  int32_t ch = AUDSYS_Channel_Start(-1, s);
  render(1024);
  AUDSYS_Channel_Pause(ch, true);
  render(1024);
  AUDSYS_Channel_Pause(ch, false);
  AUDSYS_Channel_SetLevel(ch, 127);
  AUDSYS_Channel_SetBalance(ch, 191);
  AUDSYS_Channel_SetRate(ch, 44100);
  render(1024);
  render(8192);
  AUDSYS_Shutdown();
  return out;
}

TEST(audio_Module, ConvertedModulePlaysPausesAndResumesASound) {
  vxtest::WorkDir here("vxaudiomod");
  ASSERT_EQ(mkdir("data", 0755), 0);
  writeTone("data/tone.wav");  // the module asks for "Data\Tone.wav"

  // Without a debugger, as the program runs.
  vxtest::ModuleRunOptions options;
  options.debug = false;
  options.commands = {{"TestRender%frames", cmd<&TestRender>()}};
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
  g_rendered.clear();
  vxtest::ModuleRun r = vxtest::runModule(VX_MODULE_CONTAINER, vxtest::modules({"basic", "audio"}), options);
  ASSERT_TRUE(r.linked) << r.error;
  EXPECT_EQ(r.error, "");
  const int32_t* results = r.definition<const int32_t>("results");
  ASSERT_NE(results, nullptr);
  const std::vector<int16_t> want = expected("data/tone.wav");

  EXPECT_EQ(results[0], 1) << "loaded";
  EXPECT_EQ(results[1], 1) << "a channel";
  EXPECT_EQ(results[2], 1) << "playing";
  EXPECT_EQ(results[3], 1) << "a paused channel still plays";
  EXPECT_EQ(results[4], 0) << "ended";
  EXPECT_EQ(results[5], 0) << "a missing file gives 0";
  EXPECT_EQ(results[6], 0);
  EXPECT_EQ(results[7], 1) << "ran to the end";

  ASSERT_EQ(g_rendered.size(), size_t(1024 * 3 + 8192) * 2);
  EXPECT_EQ(g_rendered, want);
  // What the steps must sound like, whatever the mixer's details: the tone
  // to the left first, silence while paused, then to the right, then nothing.
  auto energy = [&](size_t from, size_t to, int side) {
    int64_t e = 0;
    for (size_t i = from; i < to; ++i) e += std::abs(g_rendered[2 * i + size_t(side)]);
    return e;
  };
  EXPECT_GT(2 * energy(0, 1024, 0), 3 * energy(0, 1024, 1));
  EXPECT_EQ(energy(1024 + 256, 2048, 0) + energy(1024 + 256, 2048, 1), 0);
  EXPECT_GT(2 * energy(2048, 3072, 1), 3 * energy(2048, 3072, 0));
  EXPECT_EQ(energy(3072 + 4096, 3072 + 8192, 0) + energy(3072 + 4096, 3072 + 8192, 1), 0);
}

}  // namespace
}  // namespace vx
