// Start-up and close, the last-error rule, output selection and the channel
// API: handles, the free-channel search, priorities and reservation.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audsys_test_util.h"
#include "internal/audsys_device.h"

using namespace audsys_test;

namespace {

// Checks the sound library from the outside through its API calls and from the inside through the
// global state that audsys() returns. Most tests open an offline session, start channels on ramp
// samples and read back results, the last error and channel fields; the rest choose a device,
// no-sound or capture output themselves. Since the library state is global, the mixer type and
// output are set before startup, the output choice being refused while the library runs. Errors
// are read straight after the call under test, because a later call can replace them.
std::vector<int16_t> ramp16(int32_t frames, bool stereo) {
  std::vector<int16_t> v(size_t(frames) * (stereo ? 2 : 1));
  // Values climb from 1000 to 5999 and then start over, so no sample is zero and the cast to
  // int16_t never overflows. In stereo the ramp runs across the interleaved values: frame 0 holds
  // 1000 and 1001.
  for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(1000 + int32_t(i % 5000));
  return v;
}

TEST(audsys_Core, StartupRangeChecks) {
  struct Case {
    int32_t rate, channels;
    bool ok;
  };
  // Rates 4000 and 65535 are the inclusive limits, each tried with its neighbour just outside; a
  // channel count of 0 is refused even with a good rate.
  for (Case c : {Case{3999, 32, false}, Case{65536, 32, false}, Case{44100, 0, false}, Case{4000, 32, true},
                 Case{65535, 32, true}}) {
    audsysSetMixerType(4);
    AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
    EXPECT_EQ(AUDSYS_Startup(c.rate, c.channels, 1), c.ok) << c.rate << " " << c.channels;
    EXPECT_EQ(AUDSYS_GetLastError(), c.ok ? 0 : AUDSYS_ERR_ARGUMENT);
    // Closes after every case, because the next pass could not select its output while the library
    // runs.
    AUDSYS_Shutdown();
  }
}

TEST(audsys_Core, StartupStateAndQueries) {
  OfflineSession lib(4);
  ASSERT_TRUE(lib.ok);
  SoundSystem& s = audsys();
  EXPECT_EQ(AUDSYS_Query_MixerType(), 7) << "quality autodetect resolves to the P6 integer kind";
  EXPECT_EQ(AUDSYS_Query_ChannelCount(), 32);
  EXPECT_EQ(AUDSYS_Query_PlayingCount(), 0);
  // 25 ms at 44100 Hz is 1102.5 frames, rounded down.
  EXPECT_EQ(s.blockFrames, 1102);
  // 100 ms is 4410 frames, which holds four whole blocks: 4 x 1102 = 4408.
  EXPECT_EQ(s.bufferFrames, 4408) << "2 x 50 ms rounded down to whole blocks";
  // 4408 frames last 99.95 ms, cut to 99, so the length in ms follows the rounded buffer and not
  // the 100 ms asked for.
  EXPECT_EQ(s.bufferMs, 99);
  EXPECT_EQ(s.hw3DCount + s.hw2DCount, 0);
  EXPECT_EQ(rampLength, 128);
  ASSERT_NE(s.primaryBuffer, nullptr);
  EXPECT_STREQ(s.primaryBuffer->name, "AUDSYS Primary MixBuffer");
  // Masking first means that all these bits must be set, while other mode bits may take any value.
  EXPECT_EQ(s.primaryBuffer->mode & 0x80084052u, 0x80084052u);
  EXPECT_TRUE(AUDSYS_Channel_IsActive(AUDSYS_PRIMARY));
  EXPECT_EQ(s.primary->flags & CHAN_RESERVED, CHAN_RESERVED);
  // Output type and owner window are fixed while running.
  EXPECT_FALSE(AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_NOSOUND));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_INITIALISED);
  EXPECT_FALSE(AUDSYS_SetOwnerWindow(&s));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_INITIALISED);
}

TEST(audsys_Core, SmallRatesKeepTheMinimumBlock) {
  OfflineSession lib(5, 8000);
  ASSERT_TRUE(lib.ok);
  // 25 ms at 8000 Hz would be just 200 frames, so the minimum of 256 applies.
  EXPECT_EQ(audsys().blockFrames, 256);
  // The ramp shrinks with the rate: 1024000 / 44100 gives 23 frames instead of 128.
  EXPECT_EQ(rampLength, 8000 * 128 / 44100);
  EXPECT_GE(audsys().bufferFrames, 2 * 256);
  EXPECT_EQ(audsys().bufferFrames % 256, 0);
}

TEST(audsys_Core, SecondStartupClosesFirst) {
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  AudioSample* s = makeSample16(ramp16(100, false), false);
  // Pins the slot, because the check after the second startup looks at slot 0 directly.
  ASSERT_EQ(s->slot, 0);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  // Starting while running succeeds and discards the first run, so s must not be used from here
  // on.
  ASSERT_TRUE(AUDSYS_Startup(22050, 8, 1));
  EXPECT_EQ(audsys().slots[0], nullptr) << "samples of the first run were released";
  EXPECT_EQ(AUDSYS_Query_ChannelCount(), 8);
  EXPECT_EQ(AUDSYS_Query_PlayingCount(), 0);
  // Strips the serial, so the query asks about the channel itself; the full handle could fail
  // merely for being stale.
  EXPECT_FALSE(AUDSYS_Channel_IsActive(h & 0xFFF));
}

TEST(audsys_Core, ClosedLibraryReportsNotInitialised) {
  // Makes the library closed whatever ran before this test.
  AUDSYS_Shutdown();
  EXPECT_EQ(AUDSYS_Channel_Start(AUDSYS_FREE, nullptr), -1);
  EXPECT_FALSE(AUDSYS_Channel_SetLevel(0, 10));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_UNINITIALISED);
  // A count of 0 is also the answer when nothing plays, so the error code is what tells a closed
  // library apart.
  EXPECT_EQ(AUDSYS_Query_PlayingCount(), 0);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_UNINITIALISED);
  EXPECT_FALSE(AUDSYS_Spatial_Commit());
  EXPECT_EQ(AUDSYS_Sample_Import(-1, "x.wav", 0, 0), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_UNINITIALISED);
  int16_t frame[2];
  EXPECT_FALSE(AUDSYS_Offline_Render(frame, 1));
}

TEST(audsys_Core, LastErrorIsClearedOnlyOnTheInitThread) {
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  // The low 12 bits name channel 5, which exists, so it is the serial 0x7FFFF that makes this
  // handle invalid.
  EXPECT_FALSE(AUDSYS_Channel_SetLevel(0x7FFFF005, 10));
  ASSERT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
  int32_t seen = -1;
  // The error is shared between threads: the new thread reads the code that the init thread left.
  // The join comes before the check, so seen needs no lock.
  std::thread([&] {
    AUDSYS_Channel_SetLevel(0, 10);  // succeeds, but may not clear
    seen = AUDSYS_GetLastError();
  }).join();
  EXPECT_EQ(seen, AUDSYS_ERR_ARGUMENT);
  // The same successful call on the init thread does clear the error.
  EXPECT_TRUE(AUDSYS_Channel_SetLevel(0, 10));
  EXPECT_EQ(AUDSYS_GetLastError(), 0);
}

TEST(audsys_Core, AsioFindsNoDriver) {
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_ASIO);
  EXPECT_FALSE(AUDSYS_Startup(44100, 32, 1));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_OUTPUT);
  // A failed startup leaves the library closed, and this call replaces the output error, which is
  // why that was read first.
  EXPECT_FALSE(AUDSYS_Channel_SetLevel(0, 1));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_UNINITIALISED);
  AUDSYS_Shutdown();
}

// The SDL device (dummy driver in CI) plays a short sound to its end through
// the mixer thread.
TEST(audsys_Core, DeviceOutputPlaysThroughTheMixerThread) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);  // headless unless told otherwise
  audsysSetMixerType(4);
  ASSERT_TRUE(AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_AUTO));
  // The automatic choice is resolved on selection, before startup.
  EXPECT_EQ(audsys().outputType, AUDSYS_OUTPUT_DSOUND);
  if (!AUDSYS_Startup(44100, 32, 1)) {
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_OUTPUT);
    GTEST_SKIP() << "no audio device";
  }
  EXPECT_NE(audsys().thread, nullptr);
  EXPECT_FALSE(audsys().ops->detectReverb());
  ReverbProperties props{};
  EXPECT_FALSE(audsys().ops->setReverb(&props));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_REVERB);
  AudioSample* s = makeSample16(ramp16(4410, false), false);  // 100 ms
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(AUDSYS_Channel_IsActive(h));
  // The deadline turns a stalled mixer thread into a failed check instead of an endless loop.
  int64_t until = timeMillis() + 3000;
  while (AUDSYS_Channel_IsActive(h) && timeMillis() < until) sleepMillis(5);
  EXPECT_FALSE(AUDSYS_Channel_IsActive(h));
  EXPECT_GT(AUDSYS_Channel_GetPosition(AUDSYS_PRIMARY), -1);
  AUDSYS_Shutdown();
  EXPECT_EQ(audsys().thread, nullptr);
}

// A device that fails as the case says.
int g_fakeDevices = 0;
// At file scope because the entries of kFailingDevice are lambdas without captures, as plain
// function pointers require. Both values must be set before the startup that uses them.
std::string g_fakeError;
const AudioDeviceCalls kFailingDevice = {
    [](int) { return g_fakeDevices; }, [](int, int) { return "Speakers"; },
    [](const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int) -> SDL_AudioDeviceID {
      // The text goes through "%s" so that a percent sign in it is not read as a format. Returning
      // 0 is how SDL reports a failed open.
      SDL_SetError("%s", g_fakeError.c_str());
      return 0;
    }};

// A wave-output device that another program holds answers error 4; one that
// is missing or fails otherwise 3, and DirectSound's create 3 in every case.
TEST(audsys_Core, DeviceFailuresAnswerTheirErrors) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // The system part of each message is built with strerror at run time, so it matches the wording
  // of the C library in use.
  const std::string alsa = "ALSA: Couldn't open audio device: ";
  const struct {
    const char* what;
    int devices;
    std::string error;
    int32_t wave, direct;
  } cases[] = {
      {"no device", 0, "", AUDSYS_ERR_OUTPUT, AUDSYS_ERR_OUTPUT},
      {"held by another program", 1, alsa + std::strerror(EBUSY), AUDSYS_ERR_OUTPUT_IN_USE, AUDSYS_ERR_OUTPUT},
      {"a device SDL opens once, open already", 1, "Audio device is already opened", AUDSYS_ERR_OUTPUT_IN_USE,
       AUDSYS_ERR_OUTPUT},
      {"no such device", 1, alsa + std::strerror(ENOENT), AUDSYS_ERR_OUTPUT, AUDSYS_ERR_OUTPUT},
      {"no permission", 1, alsa + std::strerror(EACCES), AUDSYS_ERR_OUTPUT, AUDSYS_ERR_OUTPUT},
  };
  audsysSetMixerType(4);
  for (const auto& c : cases) {
    g_fakeDevices = c.devices;
    g_fakeError = c.error;
    // Runs each case through both outputs, since the same failure may have to answer differently:
    // a busy device is in use for wave output but a plain output error for DirectSound.
    for (const int32_t type : {AUDSYS_OUTPUT_WINMM, AUDSYS_OUTPUT_DSOUND}) {
      // Must be in place before startup, which is where the device is opened.
      audsysSetDeviceCalls(&kFailingDevice);
      ASSERT_TRUE(AUDSYS_SelectOutputDriver(type));
      EXPECT_FALSE(AUDSYS_Startup(44100, 32, 1)) << c.what;
      EXPECT_EQ(AUDSYS_GetLastError(), type == AUDSYS_OUTPUT_WINMM ? c.wave : c.direct) << c.what << ", type " << type;
      AUDSYS_Shutdown();
      audsysSetDeviceCalls(nullptr);
    }
  }
  // SDL's own calls again: the dummy device opens.
  ASSERT_TRUE(AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_WINMM));
  ASSERT_TRUE(AUDSYS_Startup(44100, 32, 1)) << AUDSYS_GetLastError();
  AUDSYS_Shutdown();
}

// Atomic because the mixer thread can read the clock while the test moves it on.
std::atomic<int64_t> g_fakeNow{0};
int64_t fakeClock() { return g_fakeNow.load(); }

// Under the no-sound driver channels still run on the library clock.
TEST(audsys_Core, NoSoundChannelsEndOnTheLibraryClock) {
  // The clock counts microseconds: advance() below adds 25000 for each 25 ms.
  g_fakeNow = 1000000;
  sysSetTimeSource(fakeClock);
  audsysSetMixerType(5);
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_NOSOUND);
  ASSERT_TRUE(AUDSYS_Startup(44100, 32, 1));
  EXPECT_STREQ(audsys().driverNames[0], "No Sound Driver");
  AudioSample* s = makeSample16(ramp16(44100, false), false);  // one second
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  ASSERT_GE(h, 0);
  // Moves time on in steps of about one block and waits after each. One big jump could pass the
  // whole 99 ms buffer, and the block number, which repeats every buffer, would no longer show
  // whether the mixer had caught up.
  auto advance = [](int32_t ms) {
    for (int32_t t = 0; t < ms; t += 25) {
      g_fakeNow += 25000;
      // Let the mixer thread catch up with the cursor.
      int32_t playing = int32_t((int64_t(AUDSYS_Channel_GetPosition(AUDSYS_PRIMARY)) % audsys().bufferFrames) /
                                audsys().blockFrames);
      // Waits in real time, as the mixer thread does, and gives up after 2000 tries so that a
      // stuck thread cannot hang the test.
      for (int i = 0; i < 2000 && audsysMixerCurrentBlock() != playing; ++i) sleepMillis(1);
    }
  };
  advance(900);
  EXPECT_TRUE(AUDSYS_Channel_IsActive(h));
  // Brings the total to 1100 ms, about one buffer past the end of the one-second sample.
  advance(200);
  EXPECT_FALSE(AUDSYS_Channel_IsActive(h));
  AUDSYS_Shutdown();
  // Takes the fake clock away after the shutdown, so later tests do not run on frozen time.
  sysSetTimeSource(nullptr);
}

TEST(audsys_Core, HandlesCarrySerialsAndStaleOnesFail) {
  OfflineSession lib(5, 44100, 4);
  ASSERT_TRUE(lib.ok);
  AudioSample* s = makeSample16(ramp16(1000, false), false, AUDSYS_LOOP_NORMAL);
  int32_t h1 = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  // A handle is the serial shifted left by 12 bits with the channel index below it, so this one is
  // 4096.
  EXPECT_EQ(h1, (1 << 12) | 0);
  int32_t h2 = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  // Serials are counted per channel: channel 1 also begins at 1, giving 4097.
  EXPECT_EQ(h2, (1 << 12) | 1);
  AUDSYS_Channel_Halt(h1);
  int32_t h3 = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  EXPECT_EQ(h3, (2 << 12) | 0) << "channel 0 again, next serial";
  // The old handle no longer reaches the channel and changes nothing.
  EXPECT_FALSE(AUDSYS_Channel_SetLevel(h1, 7));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
  EXPECT_EQ(channel(h3)->volume, 255);
  EXPECT_FALSE(AUDSYS_Channel_Halt(h1));
  EXPECT_TRUE(AUDSYS_Channel_IsActive(h3));
  // The bare index still does.
  EXPECT_TRUE(AUDSYS_Channel_SetLevel(0, 7));
  EXPECT_EQ(channel(h3)->volume, 7);
  // Serials wrap from 0x7FFFF to 1.
  channel(0)->serial = 0x7FFFF;
  AUDSYS_Channel_Halt(0);
  // Starting on a bare index does not use up a serial: the next free start still hands out
  // 0x7FFFF.
  EXPECT_EQ(AUDSYS_Channel_Start(0 | (0 << 12), s), 0) << "a bare index stays bare";
  AUDSYS_Channel_Halt(0);
  int32_t hw = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  // The largest serial fills bits 12 to 30, so a handle stays positive and cannot be mistaken for
  // the -1 of a failed start.
  EXPECT_EQ(hw, (0x7FFFF << 12) | 0);
  // The field holds the serial for the next handle, so it has already moved on. It skips 0, which
  // would make a handle look like a bare index.
  EXPECT_EQ(channel(0)->serial, 1);
}

TEST(audsys_Core, GarbageHandlesDoNothing) {
  OfflineSession lib(5, 44100, 4);
  ASSERT_TRUE(lib.ok);
  // With four channels open, even the small values 21 and 4000 are out of range; the others add
  // large serials, index 0xFFF or a sign bit.
  for (int32_t h : {0x12345FFF, -7, 4000, 0x7FFFFFFF, int32_t(0x80000FFF), 21}) {
    EXPECT_FALSE(AUDSYS_Channel_SetRate(h, 100)) << h;
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT) << h;
    EXPECT_EQ(AUDSYS_Channel_GetRate(h), 0);
    EXPECT_FALSE(AUDSYS_Channel_IsActive(h));
    EXPECT_EQ(AUDSYS_Channel_CurrentSample(h), nullptr);
  }
  int garbage = 0;
  EXPECT_EQ(AUDSYS_Channel_Start(AUDSYS_FREE, reinterpret_cast<AudioSample*>(&garbage)), -1);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
  // The sample is valid here, so the refusal comes from channel 77 alone.
  EXPECT_EQ(AUDSYS_Channel_Start(77, makeSample16(ramp16(10, false), false)), -1);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
}

TEST(audsys_Core, FreeChannelSearchByPriority) {
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  // The samples loop so that their channels stay busy, leaving priority as the only thing the
  // search can go by.
  auto loopWith = [](int32_t priority) {
    AudioSample* s = makeSample16(ramp16(500, false), false, AUDSYS_LOOP_NORMAL);
    AUDSYS_Sample_StoreDefaults(s, 0, 0, 0, priority);
    return s;
  };
  AudioSample* high = loopWith(255);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(AUDSYS_Channel_Start(AUDSYS_FREE, high) & 0xFFF, i);
  EXPECT_EQ(AUDSYS_Query_PlayingCount(), 32);
  // Equal priorities: the first in range order is taken.
  AudioSample* other = loopWith(255);
  // Full channels of equal priority do not make the start fail; the play on channel 0 is replaced.
  EXPECT_EQ(AUDSYS_Channel_Start(AUDSYS_FREE, other) & 0xFFF, 0);
  // Otherwise the lowest strictly below the rest.
  AudioSample* low = loopWith(10);
  // An explicit index takes the channel whatever is playing on it.
  AUDSYS_Channel_Start(5, low);
  AudioSample* lower = loopWith(3);
  AUDSYS_Channel_Start(9, lower);
  // Channel 9 holds priority 3 and channel 5 holds 10, the rest 255. Taking 9 raises it to 255, so
  // the next search finds 5.
  EXPECT_EQ(AUDSYS_Channel_Start(AUDSYS_FREE, other) & 0xFFF, 9);
  EXPECT_EQ(AUDSYS_Channel_Start(AUDSYS_FREE, other) & 0xFFF, 5);
  // A stopped channel is taken before any playing one.
  AUDSYS_Channel_Halt(20);
  EXPECT_EQ(AUDSYS_Channel_Start(AUDSYS_FREE, low) & 0xFFF, 20);
  // Reserved channels are never taken; with all reserved there is none.
  EXPECT_TRUE(AUDSYS_Channel_Reserve(AUDSYS_ALL, true));
  EXPECT_EQ(AUDSYS_Channel_Start(AUDSYS_FREE, lower), -1);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_NO_CHANNEL);
  AUDSYS_Channel_Reserve(31, false);
  // The new sample's own priority plays no part in the search: priority 3 takes channel 31 from a
  // loop with priority 255.
  EXPECT_EQ(AUDSYS_Channel_Start(AUDSYS_FREE, lower) & 0xFFF, 31);
}

TEST(audsys_Core, PlayLimitAndSingleInstanceSamples) {
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  AudioSample* s = makeSample16(ramp16(500, false), false, AUDSYS_LOOP_NORMAL);
  s->playLimit = 2;
  EXPECT_GE(AUDSYS_Channel_Start(AUDSYS_FREE, s), 0);
  EXPECT_GE(AUDSYS_Channel_Start(AUDSYS_FREE, s), 0);
  // Refused although 30 channels are free, so -1 without an error code is how a caller can
  // recognise the limit.
  EXPECT_EQ(AUDSYS_Channel_Start(AUDSYS_FREE, s), -1);
  EXPECT_EQ(AUDSYS_GetLastError(), 0) << "the limit sets no error";
  AudioSample* once = makeSample16(ramp16(500, false), false, AUDSYS_LOOP_NORMAL | AUDSYS_UNIQUE);
  int32_t a = AUDSYS_Channel_Start(AUDSYS_FREE, once);
  int32_t b = AUDSYS_Channel_Start(AUDSYS_FREE, once);
  EXPECT_EQ(a & 0xFFF, b & 0xFFF) << "the old play was halted and its channel reused";
  // Two plays of the limited sample and one of the single-instance sample.
  EXPECT_EQ(AUDSYS_Query_PlayingCount(), 3);
}

TEST(audsys_Core, LevelsAndBalanceAreClampedAndScaled) {
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  AudioSample* s = makeSample16(ramp16(500, false), false, AUDSYS_LOOP_NORMAL);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  MixChannel* c = channel(h);
  struct Case {
    int32_t in, stored;
  };
  for (Case k : {Case{300, 255}, Case{-5, 0}, Case{128, 128}}) {
    EXPECT_TRUE(AUDSYS_Channel_SetLevel(h, k.in));
    EXPECT_EQ(c->volume, k.stored);
    EXPECT_EQ(c->curVolume, k.stored);
  }
  // Written straight into the state, so the channel picks it up at the next SetLevel call.
  audsys().masterVolume = 128;
  AUDSYS_Channel_SetLevel(h, 200);
  // 25600 / 255 gives 100: the stored volume stays as requested and only the effective one is
  // scaled by the master.
  EXPECT_EQ(c->curVolume, 128 * 200 / 255);
  // The absolute form skips the master volume and marks the channel with a flag.
  AUDSYS_Channel_SetLevelAbsolute(h, 200);
  EXPECT_EQ(c->curVolume, 200);
  EXPECT_TRUE(c->flags & CHAN_ABSOLUTE);
  audsys().masterVolume = 255;
  AUDSYS_Channel_SetLevel(h, 255);
  // -1 is a value of its own and is not clamped to 0: both sides get full gain, where 0 would
  // silence the right.
  EXPECT_TRUE(AUDSYS_Channel_SetBalance(h, -1));
  EXPECT_EQ(c->curPan, -1);
  EXPECT_EQ(c->gainL, 255);
  EXPECT_EQ(c->gainR, 255);
  AUDSYS_Channel_SetBalance(h, 0);
  EXPECT_EQ(c->gainL, 255);
  EXPECT_EQ(c->gainR, 0);
  AUDSYS_Channel_SetBalance(h, 128);
  // The squares of 180 and 181 add up to 65161, close to 255 x 255 = 65025, so the centre keeps
  // about the same power as a full side; halving the gain would sound quieter.
  EXPECT_EQ(c->gainL, 180);
  EXPECT_EQ(c->gainR, 181);
  AUDSYS_Channel_SetBalance(h, 999);
  EXPECT_EQ(c->pan, 255);
  audsys().panSeparation = 0.5f;
  AUDSYS_Channel_SetBalance(h, 0);
  // Half separation moves the balance halfway to the centre: from 0 towards 128 gives 64.
  EXPECT_EQ(c->curPan, 64);
  // The direct form ignores the separation.
  AUDSYS_Channel_SetBalanceDirect(h, 0);
  EXPECT_EQ(c->curPan, 0);
  audsys().panSeparation = 1.0f;
  // -3 reaches every channel.
  AUDSYS_Channel_SetLevel(AUDSYS_ALL, 33);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(audsys().channels[i].volume, 33);
}

TEST(audsys_Core, PauseSurroundAndPosition) {
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  AudioSample* s = makeSample16(ramp16(5000, false), false);
  int32_t h = AUDSYS_Channel_StartWithOptions(AUDSYS_FREE, s, nullptr, true);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(AUDSYS_Channel_IsPaused(h));
  // Mixing goes by whole blocks: 2000 frames take two blocks, or 2204 frames, and 204 silent ones
  // are left for the next render.
  lib.render(2000);
  EXPECT_EQ(AUDSYS_Channel_GetPosition(h), 0) << "a paused channel does not move";
  EXPECT_TRUE(AUDSYS_Channel_SetPosition(h, 1000));
  // The length itself is already out of range; the last valid position is 4999.
  EXPECT_FALSE(AUDSYS_Channel_SetPosition(h, 5000));
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
  AUDSYS_Channel_Pause(h, false);
  lib.render(2204);
  // The paused render already mixed two whole blocks; these 2,204 frames take
  // the rest of the second block and two more blocks.
  EXPECT_EQ(AUDSYS_Channel_GetPosition(h), 1000 + 2 * 1102);
  EXPECT_TRUE(AUDSYS_Channel_SetSurround(h, true));
  EXPECT_TRUE(channel(h)->flags & CHAN_SURROUND);
  EXPECT_EQ(AUDSYS_Channel_CurrentSample(h), s);
  EXPECT_TRUE(AUDSYS_Channel_Halt(h));
  EXPECT_EQ(AUDSYS_Channel_CurrentSample(h), nullptr);
  EXPECT_FALSE(AUDSYS_Channel_IsActive(h));
}

}  // namespace

namespace {

// A channel's sub-channel (a stream's carrier) follows every change.
TEST(audsys_Core, SubChannelFollowsItsChannel) {
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  AudioSample* s = makeSample16(ramp16(1000, false), false, AUDSYS_LOOP_NORMAL);
  int32_t a = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  int32_t b = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  MixChannel* main = channel(a);
  MixChannel* sub = channel(b);
  // Links two ordinary playing channels by hand, so the test needs no stream. The calls below name
  // only channel a.
  main->sub = sub;
  AUDSYS_Channel_SetLevel(a, 77);
  AUDSYS_Channel_SetRate(a, 22050);
  AUDSYS_Channel_SetBalance(a, 10);
  AUDSYS_Channel_Pause(a, true);
  AUDSYS_Channel_Reserve(a, true);
  EXPECT_EQ(sub->volume, 77);
  EXPECT_EQ(sub->curFrequency, 22050);
  EXPECT_EQ(sub->curPan, 10);
  EXPECT_TRUE(sub->flags & CHAN_PAUSED);
  EXPECT_TRUE(sub->flags & CHAN_RESERVED);
  AUDSYS_Channel_Halt(a);
  // Halting cuts the link as well as stopping the sub-channel, so a later play on the main channel
  // cannot reach it.
  EXPECT_EQ(main->sub, nullptr);
  EXPECT_EQ(sub->sample, nullptr);
  EXPECT_FALSE(AUDSYS_Channel_IsActive(b));
}

}  // namespace

namespace {

// Recording through the SDL capture device, fed from a file by SDL's disk
// driver: the sample receives exactly the captured frames and recording stops
// at its end when it does not loop.
TEST(audsys_Core, RecordingFillsTheSampleFromTheCaptureDevice) {
  vxtest::TempDir dir("audsys_rec");
  // Longer than the 4000-frame sample, so the recording ends at the end of the sample and not of
  // the file.
  std::vector<int16_t> input(6000);
  // Neighbouring values differ by 37 across the full 16-bit range, so a dropped or shifted frame
  // shows up in the comparison.
  for (size_t i = 0; i < input.size(); ++i) input[i] = int16_t(int32_t(i * 37 % 65536) - 32768);
  vxtest::writeFile(dir / "in.raw", std::string_view(reinterpret_cast<const char*>(input.data()), input.size() * 2));
  const char* old = getenv("SDL_AUDIODRIVER");
  // Copied because the setenv below may invalidate the pointer from getenv.
  std::string saved = old ? old : "";
  // Overwrites the variable, unlike the device tests, since nothing but the disk driver can feed
  // the file in.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
  setenv("SDL_DISKAUDIOFILEIN", (dir / "in.raw").c_str(), 1);
  audsysSetMixerType(4);
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_DSOUND);
  // Kept in a variable so that the environment is restored before the test is skipped.
  bool started = AUDSYS_Startup(22050, 8, 1);
  if (started) {
    AudioSample* rec = AUDSYS_Sample_Alloc(-1, 4000, AUDSYS_16BITS | AUDSYS_MONO, 22050, 255, 128, 255);
    EXPECT_EQ(audsys().ops->recordPosition(), -1);
    ASSERT_TRUE(audsys().ops->recordStart(rec, AUDSYS_16BITS | AUDSYS_MONO, 22050));
    EXPECT_GE(audsys().recordCount, 1);
    // Wait for the position to run through the sample and come back to 0.
    int64_t until = timeMillis() + 5000;
    bool moved = false, wrapped = false;
    while (!wrapped && timeMillis() < until) {
      int32_t pos = audsys().ops->recordPosition();
      // The position is also 0 before the first frames arrive, so 0 counts as the end only once it
      // has been above 0.
      moved = moved || pos > 0;
      wrapped = moved && pos == 0;
      sleepMillis(5);
    }
    ASSERT_TRUE(wrapped);
    // 4000 mono frames of two bytes each.
    EXPECT_EQ(std::memcmp(rec->data, input.data(), 8000), 0);
    // 100 ms is about 2205 frames, enough for a looping recording to have left position 0 again.
    sleepMillis(100);
    EXPECT_EQ(audsys().ops->recordPosition(), 0) << "a one-shot recording stops at its end";
    EXPECT_FALSE(audsys().ops->recordStart(nullptr, AUDSYS_16BITS | AUDSYS_MONO, 22050));
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_RECORD);
    AUDSYS_Sample_Release(rec);  // recording into it would stop here
    AUDSYS_Shutdown();
  }
  if (saved.empty())
    unsetenv("SDL_AUDIODRIVER");
  else
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  // Comes last because the skip returns from the test at once.
  if (!started) GTEST_SKIP() << "SDL disk driver not available";
}

}  // namespace
