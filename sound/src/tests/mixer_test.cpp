// The software mixer, rendered offline and compared frame by frame with
// references computed here.  The floating-point kind (5) must match exactly;
// the integer kind (7) must stay within 0.5% + 2 LSB of the same reference.
#include <bit>
#include <cmath>
#include <initializer_list>
#include <type_traits>
#include <random>

#include "audsys_test_util.h"

using namespace audsys_test;

namespace {

// Checks mixer output against values worked out independently, at two levels. The parameterised
// tests run once per mixer kind: the fixture opens an offline session, a test starts channels and
// renders, and the frames are compared with a reference. The vectorised tests skip the session and
// call the mix functions directly on hand-built voices, comparing one implementation with another.
// Mixer kind, vectorisation level and rampLength are global, so a test that switches the
// vectorisation level or ramp length sets it back when it completes.
constexpr int32_t kBlock = 1102;

class audsys_Mixer : public ::testing::TestWithParam<int32_t> {
 protected:
  // A failed ASSERT here keeps the test body from running. The kind is read back because
  // expectNear picks its tolerance by the parameter, not by what the library really uses.
  void SetUp() override {
    lib_ = std::make_unique<OfflineSession>(GetParam());
    ASSERT_TRUE(lib_->ok);
    ASSERT_EQ(AUDSYS_Query_MixerType(), GetParam());
  }
  // Ends the session before the next test opens its own.
  void TearDown() override { lib_.reset(); }

  std::vector<int16_t> render(int32_t frames) { return lib_->render(frames); }

  // Kind 5 equals the reference; kind 7 is close to it.
  void expectNear(int32_t got, double ref, const std::string& where) {
    // The cast truncates, so callers round the reference first. For kind 7 a reference of 10,000
    // allows an error of 52, and 0 allows 2. The ASSERTs leave only this helper, so the calling
    // loop goes on after a failure.
    if (GetParam() == 5) {
      ASSERT_EQ(got, int32_t(ref)) << where;
    } else {
      ASSERT_LE(std::fabs(got - ref), 0.005 * std::fabs(ref) + 2.0) << where << " ref " << ref;
    }
  }

  std::unique_ptr<OfflineSession> lib_;
};

// Covers the full 16-bit range, -32768 included, and is repeatable for a given seed.
std::vector<int16_t> noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-32768, 32767);
  std::vector<int16_t> v(n);
  for (auto& x : v) x = int16_t(d(rng));
  return v;
}

TEST_P(audsys_Mixer, StereoSampleAtItsOwnRateReproducesItsInput) {
  std::vector<int16_t> in = noise(3000 * 2, 1);
  AudioSample* s = makeSample16(in, true);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  ASSERT_GE(h, 0);
  // 3,306 frames against 3,000 of input, so the last 306 must be silent and the channel must have
  // ended by itself.
  std::vector<int16_t> out = render(3 * kBlock);
  for (size_t i = 0; i < in.size(); ++i) expectNear(out[i], in[i], "value " + std::to_string(i));
  for (size_t i = in.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_FALSE(AUDSYS_Channel_IsActive(h));
}

TEST_P(audsys_Mixer, EightBitDataSpansTheSixteenBitRange) {
  AudioSample* s = AUDSYS_Sample_Alloc(-1, 4, AUDSYS_8BITS | AUDSYS_STEREO, 44100, 255, -1, 255);
  const int8_t in[8] = {127, -128, 1, -1, 0, 64, -64, 100};
  AUDSYS_Sample_Upload(s, in, AUDSYS_8BITS | AUDSYS_STEREO);
  AUDSYS_Channel_Start(AUDSYS_FREE, s);
  std::vector<int16_t> out = render(4);
  for (int i = 0; i < 8; ++i) {
    // The two signs scale differently so that both ends are reached exactly: 127 becomes 32,767
    // and -128 becomes -32,768. In between, 64 gives 16,512.504, rounded to 16,513, and -64 gives
    // -16,384.
    double ref = in[i] >= 0 ? std::nearbyint(in[i] * (32767.0 / 127.0)) : in[i] * 256.0;
    expectNear(out[i], ref, "value " + std::to_string(i));
  }
  if (GetParam() == 5) {
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
  }
}

TEST_P(audsys_Mixer, CentrePanGains) {
  std::vector<int16_t> in = noise(2000, 2);
  AudioSample* s = makeSample16(in, false);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  AUDSYS_Channel_SetBalance(h, 128);
  std::vector<int16_t> out = render(2 * kBlock);
  // The first rampLength frames fade in from silence; after that the gains
  // are 180/255 and 181/255.
  for (size_t i = 128; i < in.size(); ++i) {
    // Float arithmetic and lrintf on purpose: kind 5 is compared for equality, and a reference in
    // double could round differently. An input of 10,000 gives 7,059 on the left and 7,098 on the
    // right.
    expectNear(out[2 * i], double(lrintf(float(in[i]) * (180.0f / 255.0f))), "left " + std::to_string(i));
    expectNear(out[2 * i + 1], double(lrintf(float(in[i]) * (181.0f / 255.0f))), "right " + std::to_string(i));
    // A second bound in plain double arithmetic, independent of float rounding.
    ASSERT_LE(std::fabs(out[2 * i] - in[i] * 180.0 / 255.0), 2.0 + 0.005 * std::fabs(in[i]));
  }
}

// Any pitch: each kind's own interpolation, gain and rounding, frame by frame.
TEST_P(audsys_Mixer, ResampledMonoFollowsTheKindsArithmetic) {
  std::vector<int16_t> in = noise(20000, 5);
  AudioSample* s = makeSample16(in, false);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  AUDSYS_Channel_SetBalance(h, 128);
  AUDSYS_Channel_SetRate(h, 60417);
  // Source frames per output frame in 32.32 fixed point, read from the channel so that the
  // reference uses the very same rounding of 60,417 / 44,100.
  int64_t step = channel(h)->step;
  std::vector<int16_t> out = render(3 * kBlock);
  for (int64_t k = 128; k < 3 * kBlock; ++k) {
    // The high half is the source frame, the low half the fraction. Output frame 128 lies at about
    // 175.36, between frames 175 and 176. The last position is near 4,528, well inside the 20,000
    // frames, so b can be read without a check.
    int64_t p = k * step;
    int32_t a = in[size_t(p >> 32)], b = in[size_t((p >> 32) + 1)];
    int32_t left, right;
    if (GetParam() == 5) {
      // The top 31 bits of the fraction, scaled to a weight from 0 to 1.
      float w = float(uint32_t(p) >> 1) * (1.0f / 2147483648.0f);
      float v = float(a) + (float(b) - float(a)) * w;
      left = int32_t(lrintf(v * (180.0f / 255.0f)));
      right = int32_t(lrintf(v * (181.0f / 255.0f)));
    } else {
      // Only 15 bits of fraction are used: the largest difference, 65,535 x 32,767, still fits a
      // signed 32-bit integer, while 16 bits would overflow.
      int32_t v = a + (((b - a) * int32_t(uint32_t(p) >> 17)) >> 15);
      // The effective gain is 180/256, not 180/255, and the shift rounds down. 10,000 gives 7,031
      // where the floating-point kind gives 7,059, which is why kind 7 needs the percentage in
      // expectNear.
      left = (v * 180 * 256) >> 16;
      right = (v * 181 * 256) >> 16;
    }
    ASSERT_EQ(out[size_t(2 * k)], left) << k;
    ASSERT_EQ(out[size_t(2 * k + 1)], right) << k;
  }
}

TEST_P(audsys_Mixer, HalfStepGivesMidpoints) {
  std::vector<int16_t> in = noise(600 * 2, 3);
  AudioSample* s = makeSample16(in, true);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  // Half the mix rate advances half a source frame per output frame, so even output frames hit a
  // source frame and odd ones fall midway between two.
  AUDSYS_Channel_SetRate(h, 22050);
  std::vector<int16_t> out = render(kBlock);
  for (int32_t k = 0; k + 1 < 550; ++k) {
    for (int side = 0; side < 2; ++side) {
      int32_t a = in[size_t(2 * k + side)], b = in[size_t(2 * k + 2 + side)];
      expectNear(out[size_t(4 * k + side)], a, "frame " + std::to_string(2 * k));
      // nearbyint takes ties to even, as lrintf does: 3 and 4 give 4, and so do 4 and 5.
      expectNear(out[size_t(4 * k + 2 + side)], std::nearbyint((a + b) / 2.0), "frame " + std::to_string(2 * k + 1));
    }
  }
}

// Frame-by-frame loop behaviour at a step of one frame, over several blocks.
TEST_P(audsys_Mixer, LoopModes) {
  std::vector<int16_t> in(16);
  for (int i = 0; i < 8; ++i) in[size_t(2 * i)] = in[size_t(2 * i + 1)] = int16_t(1000 * (i + 1));
  // Halts the channel after rendering, so that a looping case is not still heard in the next one.
  auto play = [&](uint32_t loop) {
    AudioSample* s = makeSample16(in, true);
    // Both loop points are inclusive: the loop holds frames 2, 3, 4 and 5.
    AUDSYS_Sample_SetLoopPoints(s, 2, 5);
    AUDSYS_Sample_SetFlags(s, loop);
    int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
    std::vector<int16_t> out = render(3 * kBlock);
    AUDSYS_Channel_Halt(h);
    return out;
  };
  struct Case {
    uint32_t loop;
    std::vector<int> frames;  // the sample frame heard at each output frame, -1 silence
    int period;               // repeats from frame 2 on with this period (0: none)
  };
  // The forward loop repeats 4 frames. The two-way loop repeats 7, because frame 5 sounds twice at
  // its turn but frame 2 only once. With looping off, the sound still ends after frame 5, though
  // the data has 8 frames.
  std::vector<Case> cases = {
      {AUDSYS_LOOP_NORMAL, {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3}, 4},
      {AUDSYS_LOOP_BIDI, {0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 3, 4, 5, 5, 4, 3, 2, 3}, 7},
      {AUDSYS_LOOP_OFF, {0, 1, 2, 3, 4, 5, -1, -1, -1}, 0},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> out = play(c.loop);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      int16_t want = c.frames[i] < 0 ? 0 : int16_t(1000 * (c.frames[i] + 1));
      expectNear(out[2 * i], want, "loop " + std::to_string(c.loop) + " frame " + std::to_string(i));
    }
    for (size_t i = c.frames.size(); i < size_t(3 * kBlock); ++i) {
      // Compares with the output one period earlier, which the listed frames have already tied to
      // real values. 1,102 is a multiple of neither 4 nor 7, so the loop is at a different phase
      // at successive block edges.
      int16_t want = c.period ? out[2 * (i - size_t(c.period))] : 0;
      ASSERT_EQ(out[2 * i], want) << "loop " << c.loop << " frame " << i;
    }
  }
}

// Between the last loop frame and the loop start the interpolation reads the
// guard frame, so a fractional step crosses the loop end smoothly.
TEST_P(audsys_Mixer, ForwardLoopInterpolatesAcrossTheEnd) {
  std::vector<int16_t> in(16);
  for (int i = 0; i < 8; ++i) in[size_t(2 * i)] = in[size_t(2 * i + 1)] = int16_t(1000 * (i + 1));
  AudioSample* s = makeSample16(in, true);
  AUDSYS_Sample_SetLoopPoints(s, 2, 5);
  AUDSYS_Sample_SetFlags(s, AUDSYS_LOOP_NORMAL);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  AUDSYS_Channel_SetRate(h, 22050);
  std::vector<int16_t> out = render(20);
  // positions 0, 0.5, ..., 5.5, then 2, 2.5 ...
  expectNear(out[2 * 10], 6000, "frame 5");
  // The mean of frame 5 (6,000) and frame 2 (3,000). Reading on into frame 6 of the data would
  // give 6,500 instead.
  expectNear(out[2 * 11], 4500, "frame 5.5: between frame 5 and the loop start");
  expectNear(out[2 * 12], 3000, "frame 2");
}

TEST_P(audsys_Mixer, VolumeRampsOnMonoAndJumpsOnStereo) {
  std::vector<int16_t> mono(1000, 10000), stereo(2000, 10000);
  AudioSample* m = makeSample16(mono, false, AUDSYS_LOOP_NORMAL);
  AudioSample* st = makeSample16(stereo, true, AUDSYS_LOOP_NORMAL);
  int32_t hm = AUDSYS_Channel_Start(AUDSYS_FREE, m);
  // -1 plays the mono sound at full level on the left, where 128 would scale it by 180/255.
  AUDSYS_Channel_SetBalance(hm, -1);
  std::vector<int16_t> out = render(kBlock);
  for (int k = 0; k < 128; ++k) {
    // The gain rises by 1/128 per frame from zero: frame 64 is at 5,000, and full level comes at
    // frame 128.
    expectNear(out[size_t(2 * k)], double(lrintf(10000.0f * (float(k) / 128.0f))), "ramp frame " + std::to_string(k));
    if (k > 0) {
      // Needed besides expectNear, whose tolerance for kind 7 would let a flat step through.
      ASSERT_GT(out[size_t(2 * k)], out[size_t(2 * k - 2)]);
    }
  }
  EXPECT_LT(out[2 * 127], out[2 * 128]);
  for (int k = 128; k < kBlock; ++k) ASSERT_EQ(out[size_t(2 * k)], out[2 * 128]) << k;
  expectNear(out[2 * 128], 10000, "target at frame 128");

  AUDSYS_Channel_SetLevel(hm, 0);
  // Started just after the mono level is set to 0, so both changes meet in the first frame of the
  // next block: the ramp has not yet moved, and the stereo sound has no ramp.
  int32_t hs = AUDSYS_Channel_Start(AUDSYS_FREE, st);
  out = render(kBlock);
  expectNear(out[0], 10000 + 10000, "the mono fade-out starts at full level, the stereo sound at once");
  AUDSYS_Channel_SetLevel(hs, 0);
  // With the mono channel gone, any sound left in the next block could only come from the stereo
  // one.
  AUDSYS_Channel_Halt(hm);
  out = render(kBlock);
  EXPECT_EQ(out[0], 0) << "stereo volume changes take effect at once";
}

TEST_P(audsys_Mixer, MonoVolumeChangeTakesRampLength) {
  std::vector<int16_t> mono(1000, 10000);
  AudioSample* m = makeSample16(mono, false, AUDSYS_LOOP_NORMAL);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, m);
  AUDSYS_Channel_SetBalance(h, -1);
  // Uses up the fade-in, so that the next ramp starts from a settled full level.
  render(kBlock);
  AUDSYS_Channel_SetLevel(h, 0);
  std::vector<int16_t> out = render(kBlock);
  expectNear(out[0], 10000, "the ramp starts from the old level");
  for (int k = 1; k < 128; ++k) ASSERT_LT(out[size_t(2 * k)], out[size_t(2 * k - 2)]) << k;
  for (int k = 128; k < kBlock; ++k) ASSERT_EQ(out[size_t(2 * k)], 0) << k;
}

TEST_P(audsys_Mixer, SurroundNegatesTheLeftSide) {
  std::vector<int16_t> in = noise(2 * 500, 4);
  AudioSample* s = makeSample16(in, true);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  AUDSYS_Channel_SetSurround(h, true);
  std::vector<int16_t> out = render(500);
  for (size_t i = 0; i < 500; ++i) {
    // Negating -32768 gives 32768, which does not fit 16 bits, so the expected value is clipped to
    // 32767.
    expectNear(out[2 * i], in[2 * i] == -32768 ? 32767 : -in[2 * i], "left " + std::to_string(i));
    expectNear(out[2 * i + 1], in[2 * i + 1], "right " + std::to_string(i));
  }
}

TEST_P(audsys_Mixer, TwoFullScaleChannelsClip) {
  std::vector<int16_t> hi(2 * 200, 30000), lo(2 * 200, -30000);
  AudioSample* a = makeSample16(hi, true);
  AudioSample* b = makeSample16(hi, true);
  AUDSYS_Channel_Start(AUDSYS_FREE, a);
  AUDSYS_Channel_Start(AUDSYS_FREE, b);
  // 30,000 + 30,000 clips at the top. The block is longer than the 200-frame sounds, so both have
  // ended before the negative pair starts and cannot cancel it.
  std::vector<int16_t> out = render(kBlock);
  for (size_t i = 0; i < 400; ++i) ASSERT_EQ(out[i], 32767) << i;
  AudioSample* c = makeSample16(lo, true);
  AudioSample* d = makeSample16(lo, true);
  AUDSYS_Channel_Start(AUDSYS_FREE, c);
  AUDSYS_Channel_Start(AUDSYS_FREE, d);
  out = render(200);
  for (int16_t v : out) ASSERT_EQ(v, -32768);
}

TEST_P(audsys_Mixer, FrequencyLimits) {
  std::vector<int16_t> in(4000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(i);
  AudioSample* s = makeSample16(in, false);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  AUDSYS_Channel_SetBalance(h, -1);
  MixChannel* c = channel(h);
  struct Case {
    int32_t hz, used, direction;
  };
  // Rates are clamped by magnitude to 100 up to 705,600 Hz (16 x 44,100), and the sign becomes the
  // direction, 1 forwards and 2 backwards; zero counts as forwards. The last entry returns to
  // 44,100 Hz, which the step check after the loop relies on.
  for (Case k : {Case{0, 100, 1}, Case{99, 100, 1}, Case{-50, 100, 2}, Case{-1000, 1000, 2},
                 Case{1000000, 705600, 1}, Case{-1000000, 705600, 2}, Case{44100, 44100, 1}}) {
    ASSERT_TRUE(AUDSYS_Channel_SetRate(h, k.hz));
    EXPECT_EQ(AUDSYS_Channel_GetRate(h), k.hz) << "the channel keeps what was asked";
    EXPECT_EQ(c->curFrequency, k.used) << k.hz;
    EXPECT_EQ(c->direction, k.direction) << k.hz;
  }
  EXPECT_EQ(c->step, int64_t(1) << 32);
  // Backwards from the middle.
  AUDSYS_Channel_SetPosition(h, 3000);
  AUDSYS_Channel_SetRate(h, -44100);
  render(kBlock);
  // One block back at one frame per output frame: 3,000 - 1,102 = 1,898.
  EXPECT_EQ(AUDSYS_Channel_GetPosition(h), 3000 - kBlock);
  // 705,600 Hz reads 16 frames per output frame.
  AUDSYS_Channel_SetPosition(h, 0);
  AUDSYS_Channel_SetRate(h, 1000000);
  // The 100 frames asked for would read only 1,600 source frames. The sound ends because a whole
  // block is mixed to supply them.
  render(100);
  EXPECT_FALSE(AUDSYS_Channel_IsActive(h)) << "16 x 1,102 frames run past the 4,000-frame one-shot";
}

TEST_P(audsys_Mixer, OneShotEndsAtItsLastFrame) {
  // Exactly two blocks, so the end of the data falls on a block edge, where a one-frame error
  // would leave the channel active or cut its last frame.
  std::vector<int16_t> in(2 * kBlock, 1234);
  AudioSample* s = makeSample16(in, false);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  AUDSYS_Channel_SetBalance(h, -1);
  render(kBlock);
  EXPECT_TRUE(AUDSYS_Channel_IsActive(h));
  std::vector<int16_t> out = render(kBlock);
  EXPECT_FALSE(AUDSYS_Channel_IsActive(h)) << "ended with the block that played its last frame";
  expectNear(out[2 * (kBlock - 1)], 1234, "last frame");
  // A one-second sound at 44.1 kHz: frame 44,099 sounds, 44,100 does not.
  std::vector<int16_t> sec(44100, 1000);
  AudioSample* one = makeSample16(sec, false);
  h = AUDSYS_Channel_Start(AUDSYS_FREE, one);
  AUDSYS_Channel_SetBalance(h, -1);
  out = render(44100 + 10);
  expectNear(out[2 * 44099], 1000, "frame 44099");
  EXPECT_EQ(out[2 * 44100], 0);
  EXPECT_FALSE(AUDSYS_Channel_IsActive(h));
}

// A 1 kHz sine played 1.37 times faster peaks at 1,370 Hz.
TEST_P(audsys_Mixer, ResampledSinePeaksAtTheNewFrequency) {
  // One second holds exactly 1,000 cycles, so the loop joins without a click that would count as
  // noise later.
  std::vector<int16_t> sine(44100);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = int16_t(std::lrint(16000.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 44100.0)));
  AudioSample* s = makeSample16(sine, false, AUDSYS_LOOP_NORMAL);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  AUDSYS_Channel_SetBalance(h, -1);
  AUDSYS_Channel_SetRate(h, 60417);  // 44,100 x 1.37
  render(kBlock);                    // past the fade-in
  std::vector<int16_t> out = render(44100);
  // Power of the left side at a single frequency, by correlation with a cosine and a sine. Over
  // one second, each multiple of 10 Hz completes whole cycles, so a tone on one grid point barely
  // leaks into the others.
  auto power = [&](double f) {
    double re = 0, im = 0;
    for (size_t n = 0; n < 44100; ++n) {
      double ph = 2.0 * M_PI * f * double(n) / 44100.0;
      re += out[2 * n] * std::cos(ph);
      im -= out[2 * n] * std::sin(ph);
    }
    return re * re + im * im;
  };
  double best = 0, bestF = 0;
  for (double f = 1000; f <= 2000; f += 10) {
    double p = power(f);
    if (p > best) {
      best = p;
      bestF = f;
    }
  }
  EXPECT_EQ(bestF, 1370.0);
  // Signal against everything else: fit the exact tone and measure the rest.
  double f0 = 1000.0 * double(channel(h)->step) / 4294967296.0;
  // Least-squares fit of a tone of unknown phase: the sums against sine and cosine, scaled by 2/N,
  // are its two amplitudes. The frequency comes from the channel's real step, since a small
  // mismatch would show up as noise.
  double sc = 0, cc = 0;
  for (size_t n = 0; n < 44100; ++n) {
    double ph = 2.0 * M_PI * f0 * double(n) / 44100.0;
    sc += out[2 * n] * std::sin(ph);
    cc += out[2 * n] * std::cos(ph);
  }
  sc *= 2.0 / 44100.0;
  cc *= 2.0 / 44100.0;
  double sig = 0, noiseP = 0;
  for (size_t n = 0; n < 44100; ++n) {
    double ph = 2.0 * M_PI * f0 * double(n) / 44100.0;
    double fit = sc * std::sin(ph) + cc * std::cos(ph);
    sig += fit * fit;
    noiseP += (out[2 * n] - fit) * (out[2 * n] - fit);
  }
  // 40 dB means that the fitted tone carries over 10,000 times the power of the remainder.
  EXPECT_GT(10.0 * std::log10(sig / noiseP), 40.0);
}

TEST_P(audsys_Mixer, PeakLevels) {
  std::vector<int16_t> in(2000, 16384);
  AudioSample* s = makeSample16(in, false, AUDSYS_LOOP_NORMAL);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  AUDSYS_Channel_SetBalance(h, 0);
  float l = -1, r = -1;
  MixChannel* c = channel(h);
  // No block has been rendered yet, so the level cannot depend on mixed output. Full left gives
  // 16,384 x 255/256 x 2/65,536, about 0.498.
  ASSERT_TRUE(c->ops.getLevels(c, &l, &r));
  EXPECT_NEAR(l, 16384.0 * 255 / 256 * 2 / 65536, 1e-4);
  EXPECT_EQ(r, 0.0f);
  AUDSYS_Channel_Pause(h, true);
  c->ops.getLevels(c, &l, &r);
  EXPECT_EQ(l, 0.0f);
}

// With level meters on, each block's peaks are kept and read back when that
// block is heard, not when it is mixed.
TEST(audsys_MixerLevels, MetersFollowTheHeardBlock) {
  audsysSetMixerType(5);
  AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
  ASSERT_TRUE(AUDSYS_Startup(44100, 8, AUDSYS_INIT_LEVELMETERS));
  std::vector<int16_t> in(1000, 8192);
  AudioSample* s = makeSample16(in, false, AUDSYS_LOOP_NORMAL);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  AUDSYS_Channel_SetBalance(h, 0);
  MixChannel* c = channel(h);
  // The per-block peaks need this storage, so a null pointer would mean the start-up flag had no
  // effect.
  ASSERT_NE(c->levelSlots, nullptr);
  float l = -1, r = -1;
  std::vector<int16_t> out(2 * kBlock);
  int32_t ring = audsys().ringBlocks;
  // After block k is mixed the current block is k + 1 and the one heard is
  // k + 2 (mod the ring): its slot was filled ring - 2 blocks ago.
  for (int32_t b = 0; b < ring - 2; ++b) {
    AUDSYS_Offline_Render(out.data(), kBlock);
    c->ops.getLevels(c, &l, &r);
    EXPECT_EQ(l, 0.0f) << "block " << b << " is not heard yet";
  }
  AUDSYS_Offline_Render(out.data(), kBlock);
  c->ops.getLevels(c, &l, &r);
  // 8,192 x 255 >> 8 is 8,160, so the level is about 0.249. With a ring of 8 blocks, for example,
  // the first six renders read 0 and the seventh shows this value.
  EXPECT_FLOAT_EQ(l, float(((8192 * 255) >> 8) * 2) / 65536.0f);
  EXPECT_EQ(r, 0.0f);
  AUDSYS_Shutdown();
}

// Each kind's vectorised loops against its per-frame loops: random voices of
// every sample layout, loop mode, direction, pitch and ramp state, mixed
// block by block into a buffer that already holds sound (so saturation is
// reached), with gain changes between blocks that start new ramps.  Both the
// output and every voice's state afterwards must be identical.
template <typename Out>
struct MixOutcome {
  std::vector<Out> out;
  // Six values per voice after each block, in the order mixRandomVoices inserts them.
  std::vector<int64_t> state;
};

// Out = int16_t mixes with the integer kind, float with the floating-point one.
// `level` is the kind's vectorisation level (0: the per-frame loops).
template <typename Out>
MixOutcome<Out> mixRandomVoices(uint32_t seed, int level) {
  constexpr bool kFloat = std::is_same_v<Out, float>;
  // Every random choice comes from this one generator and none depends on the level, so two calls
  // with the same seed build identical voices. A draw made for only one level would shift all
  // later ones and void the comparison.
  std::mt19937 rng(seed);
  auto pick = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  // The guard frames after each sample hold random bytes as well, giving reads beyond the last
  // frame memory to land in.
  constexpr int kVoices = 4, kGuard = 16;
  // Sized once and never grown: channels point into samples, samples into data, and the list links
  // through the channels, so a reallocation would leave them dangling.
  std::vector<std::vector<uint8_t>> data(kVoices);
  std::vector<AudioSample> samples(kVoices);
  std::vector<MixChannel> voices(kVoices);
  ListNode list;
  listInit(&list);
  for (int v = 0; v < kVoices; ++v) {
    AudioSample& s = samples[size_t(v)];
    s = AudioSample{};
    bool wide = pick(0, 1) != 0, stereo = pick(0, 1) != 0;
    s.mode = (wide ? AUDSYS_16BITS : AUDSYS_8BITS) | (stereo ? AUDSYS_STEREO : AUDSYS_MONO);
    s.length = int32_t(pick(1, 3000));
    int64_t bytes = (s.length + kGuard) * (wide ? 2 : 1) * (stereo ? 2 : 1);
    data[size_t(v)].resize(size_t(bytes));
    for (auto& b : data[size_t(v)]) b = uint8_t(pick(0, 255));
    if (pick(0, 3) == 0) {  // full-scale runs make the sums saturate
      // In 16-bit data, low byte 0xFF and high byte 0x7F make 32,767; in 8-bit data every byte is
      // 127. Only the first half is overwritten.
      for (int64_t i = 0; i < bytes / 2; ++i) data[size_t(v)][size_t(i)] = (i % 2 || !wide) ? 0x7F : 0xFF;
    }
    s.data = data[size_t(v)].data();
    s.loopStart = int32_t(pick(0, s.length - 1));
    // Never past the end of the sample. Half the time the length is at most 8 frames, so a fast
    // voice wraps several times within a few output frames.
    s.loopLength = int32_t(pick(1, std::min<int64_t>(s.length - s.loopStart, pick(0, 1) ? 8 : 3000)));
    MixChannel& c = voices[size_t(v)];
    c = MixChannel{};
    c.sample = &s;
    const uint32_t loops[] = {AUDSYS_LOOP_OFF, AUDSYS_LOOP_NORMAL, AUDSYS_LOOP_BIDI};
    c.loopMode = loops[pick(0, 2)];
    c.flags = pick(0, 3) == 0 ? uint32_t(CHAN_SURROUND) : 0u;
    c.direction = pick(0, 3) == 0 ? 2 : 1;
    // A quarter of the voices step exactly one frame, a quarter at most 1/64 of a frame, and the
    // rest from 1/16 to 9 frames.
    switch (pick(0, 3)) {
      case 0: c.step = int64_t(1) << 32; break;
      case 1: c.step = pick(1 << 20, 1 << 26); break;  // far below the mix rate
      default: c.step = pick(int64_t(1) << 28, int64_t(9) << 32); break;
    }
    c.pos = pick(0, (int64_t(s.length) << 32) - 1);
    c.gainL = int32_t(pick(0, 255));
    c.gainR = int32_t(pick(0, 255));
    c.rampL = int32_t(pick(0, 255 * 256));
    c.rampR = int32_t(pick(0, 255 * 256));
    if (pick(0, 1)) {  // a ramp already under way towards the current gains
      c.rampPlanL = c.gainL;
      c.rampPlanR = c.gainR;
      // The ramp value is the gain times 256. From gain 100 to 200 over 128 frames this adds 200
      // per frame, and 25,600 + 128 x 200 = 51,200, which is 200 x 256. The float increments
      // describe the same slope on a scale of 0 to 1.
      c.rampIncLi = ((c.gainL - c.rampL / 256) * 256) / rampLength;
      c.rampIncRi = ((c.gainR - c.rampR / 256) * 256) / rampLength;
      c.rampIncL = (float(c.gainL) - float(c.rampL) / 256.0f) / 255.0f / float(rampLength);
      c.rampIncR = (float(c.gainR) - float(c.rampR) / 256.0f) / 255.0f / float(rampLength);
      c.rampLeft = int32_t(pick(1, rampLength));
    }
    listInit(&c.link);
    listAppend(&list, &c.link);
  }
  MixOutcome<Out> r;
  kFloat ? kindFloatSetVectorised(level) : kindIntSetVectorised(level > 0);
  for (int block = 0; block < 4; ++block) {
    // Odd lengths, down to a single frame, also exercise the frames left over after whole vectors.
    std::vector<Out> out(size_t(pick(1, 1500)) * 2);
    for (auto& x : out) x = Out(pick(-32768, 32767) / (pick(0, 1) ? 1 : 64));
    if constexpr (kFloat) {
      kindFloatMix(out.data(), &list, int32_t(out.size() / 2), 0);
    } else {
      kindIntMix(out.data(), &list, int32_t(out.size() / 2), 0);
    }
    r.out.insert(r.out.end(), out.begin(), out.end());
    for (MixChannel& c : voices) {
      // Recorded before the gains change, so it shows only what mixing did. The first value tells
      // whether the voice still has its sample.
      r.state.insert(r.state.end(), {c.sample != nullptr, c.pos, c.direction, c.rampL, c.rampR, c.rampLeft});
      if (pick(0, 1)) c.gainL = int32_t(pick(0, 255));
      if (pick(0, 1)) c.gainR = int32_t(pick(0, 255));
    }
  }
  // The switches are global; without this, tests run later would use whatever level was passed in
  // last.
  kindIntSetVectorised(true);
  kindFloatSetVectorised(2);
  return r;
}

// Each of `levels` against one per-frame mix of the same voices.
template <typename Out>
void expectVectorisedEqualsPerFrame(std::initializer_list<int> levels) {
  for (int32_t ramp : {128, 64, 1}) {
    int32_t saved = rampLength;
    // Has to be set before mixRandomVoices, which uses it for the increments and length of ramps
    // already under way.
    rampLength = ramp;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
      const MixOutcome<Out> plain = mixRandomVoices<Out>(seed, 0);
      for (int level : levels) {
        const MixOutcome<Out> fast = mixRandomVoices<Out>(seed, level);
        // State is compared before the sound, since a wrong position or ramp points more directly
        // at the cause than a differing sample.
        ASSERT_EQ(fast.state, plain.state) << "seed " << seed << " ramp " << ramp << " level " << level;
        ASSERT_EQ(fast.out.size(), plain.out.size());
        // Bit patterns, so that a -0.0 against a 0.0 counts too.
        using Bits = std::conditional_t<sizeof(Out) == 4, uint32_t, uint16_t>;
        for (size_t i = 0; i < fast.out.size(); ++i)
          ASSERT_EQ(std::bit_cast<Bits>(fast.out[i]), std::bit_cast<Bits>(plain.out[i]))
              << "seed " << seed << " ramp " << ramp << " level " << level << " value " << i;
      }
    }
    rampLength = saved;
  }
}

TEST(audsys_MixerVectorised, EqualsThePerFrameLoops) { expectVectorisedEqualsPerFrame<int16_t>({1}); }

// Level 2 falls back to 1 on a processor without 256-bit integer vectors.
TEST(audsys_MixerVectorised, FloatEqualsThePerFrameLoops) { expectVectorisedEqualsPerFrame<float>({1, 2}); }

// The floating-point kind's write-out: round to nearest (ties to even), clamp
// each side, left in the low half.  Every value of the table sits in each
// lane position and in the per-frame tail.
TEST(audsys_MixerVectorised, FloatWriteOutRoundsAndClips) {
  // The halves check ties: 32,766.5 goes to the even 32,766, while 32,767.5 would round to 32,768
  // and is clamped. 3e38 is beyond any 32-bit integer, so a clamp applied only after conversion
  // could not be relied on.
  const struct {
    float in;
    int16_t want;
  } cases[] = {{0.0f, 0},          {-0.0f, 0},          {0.5f, 0},           {1.5f, 2},          {2.5f, 2},
               {-0.5f, 0},         {-1.5f, -2},         {-2.49f, -2},        {1234.51f, 1235},   {32766.5f, 32766},
               {32767.0f, 32767},  {32767.49f, 32767},  {32767.5f, 32767},   {32768.0f, 32767},  {1e9f, 32767},
               {3e38f, 32767},     {-32768.0f, -32768}, {-32768.5f, -32768}, {-32769.0f, -32768}, {-1e9f, -32768},
               {-3e38f, -32768},   {-32767.5f, -32768}, {-12.5f, -12},       {7.0f, 7}};
  const size_t n = std::size(cases);
  for (int vectorised : {2, 0}) {
    kindFloatSetVectorised(vectorised);
    // The table has 24 entries, a multiple of 8, so without the shift each value would stay in the
    // same lane of an 8-wide vector however often the table repeats.
    for (size_t shift = 0; shift < 8; ++shift) {
      // 2n + 1 frames: the last is left to the per-frame tail.
      std::vector<float> mix(2 * (2 * n + 1));
      for (size_t k = 0; k < mix.size(); ++k) mix[k] = cases[(k + shift) % n].in;
      std::vector<uint32_t> out(mix.size() / 2);
      kindFloatWriteOut(out.data(), mix.data(), int32_t(out.size()));
      for (size_t f = 0; f < out.size(); ++f) {
        // The cast to int16_t restores the sign that masking the packed word removes.
        ASSERT_EQ(int16_t(out[f] & 0xFFFF), cases[(2 * f + shift) % n].want)
            << "frame " << f << " in " << mix[2 * f] << " vectorised " << vectorised;
        ASSERT_EQ(int16_t(out[f] >> 16), cases[(2 * f + 1 + shift) % n].want)
            << "frame " << f << " in " << mix[2 * f + 1] << " vectorised " << vectorised;
      }
    }
  }
  kindFloatSetVectorised(2);
}

// Runs each fixture test for both kinds, with Float or Integer at the end of its name.
INSTANTIATE_TEST_SUITE_P(audsys_MixerKinds, audsys_Mixer, ::testing::Values(5, 7),
                         [](const auto& info) { return info.param == 5 ? "Float" : "Integer"; });

}  // namespace
