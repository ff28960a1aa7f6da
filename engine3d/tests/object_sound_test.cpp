// Sounds emitted by objects, through the real audio service (SDL's dummy
// audio driver in tests): channel slots are kept by handle, dropped once
// their sound stops and reused by the next sound.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e3d_object.h"
#include "vexil/audio.h"
#include "vexil/core.h"
#include "vexil/modules.h"
#include "vexil/testing/bytes.h"
#include "vexil/testing/debugger.h"
#include "vexil/testing/files.h"
#include "vexil/testing/runtime_run.h"

namespace vx::e3d {
namespace {

std::string runWithAudio(const std::function<void()>& body) {
  return vxtest::runProgram(vxtest::modules({"basic", "audio"}), body).error;
}

// One second of 16-bit mono silence-free samples.
void writeWav(const std::string& name) {
  vxtest::writeFile(name, vxtest::pcmWav(std::vector<int16_t>(44100, 4000), 1, 44100));
}

TEST(engine3d_ObjectSound, ChannelSlotsAreReusedOnceTheirSoundStops) {
  vxtest::WorkDir dir("e3dsound");
  writeWav("hum.wav");
  EXPECT_EQ(runWithAudio([] {
              Audio* audio = audioService();
              if (!audio) GTEST_SKIP() << "no audio service on this machine";
              Sound* sound = audio->loadSound("hum.wav", true);
              ASSERT_NE(sound, nullptr);
              sound->setLoop(true);
              Object o;
              o.setLocalPosition({1, 2, 3});
              EXPECT_EQ(o.emitSound(nullptr), nullptr);
              Channel* a = o.emitSound(sound);
              Channel* b = o.emitSound(sound);
              ASSERT_NE(a, nullptr);
              ASSERT_NE(b, nullptr);
              ASSERT_NE(a->handle(), b->handle());
              EXPECT_EQ(o.channels(), (std::vector<int32_t>{a->handle(), b->handle()}));
              o.beginRender(1);  // both still playing: kept
              EXPECT_EQ(o.channels(), (std::vector<int32_t>{a->handle(), b->handle()}));
              a->stop();
              o.beginRender(1);
              EXPECT_EQ(o.channels(), (std::vector<int32_t>{0, b->handle()}));
              Channel* c = o.emitSound(sound);
              ASSERT_NE(c, nullptr);
              EXPECT_EQ(o.channels(), (std::vector<int32_t>{c->handle(), b->handle()}));
              b->stop();
              c->stop();
              audio->freeSound(sound);
            }),
            "");
}

TEST(engine3d_ObjectSound, WithoutAudioNothingPlays) {
  ASSERT_EQ(audioService(), nullptr);
  Object o;
  EXPECT_EQ(o.emitSound(nullptr), nullptr);
  EXPECT_TRUE(o.beginRender(1));
  EXPECT_TRUE(o.channels().empty());
}

}  // namespace
}  // namespace vx::e3d
