// Software 3D: distance gain, pan and doppler of a channel against the
// listener, the global factors and the stereo-to-mono reduction.
#include <cmath>

#include "audsys_test_util.h"

using namespace audsys_test;

namespace {

struct Placed {
  int32_t handle;
  MixChannel* c;
};

// A looping mono sound placed at `pos` moving with `vel`, committed.
Placed place(AudioSample* s, const float* pos, const float* vel = nullptr) {
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  AUDSYS_Channel_PlaceInSpace(h, pos, vel);
  AUDSYS_Spatial_Commit();
  return {h, channel(h)};
}

class audsys_Spatial : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.ok);
    sample_ = makeSample16(std::vector<int16_t>(1000, 1000), false, AUDSYS_LOOP_NORMAL);
    sample_->minDistance = 10.0f;
    sample_->maxDistance = 1000.0f;
    AUDSYS_Sample_StoreDefaults(sample_, 22050, 0, 0, 0);
  }
  OfflineSession lib_{5};
  AudioSample* sample_ = nullptr;
};

TEST_F(audsys_Spatial, GainAndPanByPosition) {
  struct Case {
    float x, y, z;
    int32_t factor, pan;
  };
  for (Case k : {Case{0, 0, 0, 255, 128}, Case{0, 0, 5, 255, 128}, Case{50, 0, 0, 51, 255},
                 Case{-50, 0, 0, 51, 0}, Case{0, 0, 20, 127, 128}, Case{20, 0, 0, 127, 255},
                 Case{0, 20, 0, 127, 128}, Case{14.142136f, 0, 14.142136f, 127, 218}}) {
    const float pos[3] = {k.x, k.y, k.z};
    Placed p = place(sample_, pos);
    EXPECT_EQ(p.c->gainFactor, k.factor) << k.x << "," << k.y << "," << k.z;
    EXPECT_EQ(p.c->curPan, k.pan) << k.x << "," << k.y << "," << k.z;
    EXPECT_EQ(p.c->curFrequency, 22050) << "nothing moves: no doppler shift";
    AUDSYS_Channel_Halt(p.handle);
  }
}

TEST_F(audsys_Spatial, RolloffAndMaximumDistance) {
  const float twice[3] = {0, 0, 20};
  AUDSYS_Spatial_SetRolloffScale(2.0f);
  EXPECT_EQ(place(sample_, twice).c->gainFactor, 85);
  AUDSYS_Spatial_SetRolloffScale(1.0f);
  const float far1[3] = {0, 0, 1000}, far2[3] = {0, 0, 5000};
  int32_t a = place(sample_, far1).c->gainFactor;
  int32_t b = place(sample_, far2).c->gainFactor;
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, a) << "no further fall beyond the maximum distance";
}

TEST_F(audsys_Spatial, GainScalesTheMixedLevel) {
  const float pos[3] = {0, 0, 20};
  Placed p = place(sample_, pos);
  EXPECT_EQ(p.c->gainL, panTable[127] * (127 * 255 / 255) / 255);
  EXPECT_EQ(p.c->gainR, panTable[128] * (127 * 255 / 255) / 255);
}

TEST_F(audsys_Spatial, Doppler) {
  // Moving towards the listener at 10 units per time unit: heard higher.
  const float pos[3] = {100, 0, 0}, toward[3] = {-10, 0, 0};
  Placed p = place(sample_, pos, toward);
  EXPECT_EQ(p.c->curFrequency, int32_t((340.0f - (100.0f - 110.0f)) / 340.0f * 22050.0f));
  // Away: lower.
  const float away[3] = {10, 0, 0};
  Placed q = place(sample_, pos, away);
  EXPECT_EQ(q.c->curFrequency, int32_t((340.0f - (100.0f - 90.0f)) / 340.0f * 22050.0f));
  // No doppler: the base frequency.
  AUDSYS_Spatial_SetDopplerScale(0.0f);
  EXPECT_EQ(place(sample_, pos, toward).c->curFrequency, 22050);
  // Receding faster than sound would give a negative frequency: held at 100.
  AUDSYS_Spatial_SetDopplerScale(1.0f);
  const float edge[3] = {1000, 0, 0}, fast[3] = {1000, 0, 0};
  EXPECT_EQ(place(sample_, edge, fast).c->curFrequency, 100);
  // The unit scale divides into the speed of sound: 340 / (1 / 2).
  AUDSYS_Spatial_SetUnitScale(2.0f);
  EXPECT_EQ(place(sample_, pos, toward).c->curFrequency,
            int32_t((680.0f - (100.0f - 110.0f)) / 680.0f * 22050.0f));
  // Closing in far faster than sound: the highest rate, not an integer
  // overflow.
  AUDSYS_Spatial_SetUnitScale(0.00001f);
  const float rush[3] = {-1000, 0, 0};
  EXPECT_EQ(place(sample_, pos, rush).c->curFrequency, 705600);
  // A position that is not a number: the lowest rate and silence.
  AUDSYS_Spatial_SetUnitScale(1.0f);
  const float nan[3] = {std::nanf(""), 0, 0};
  Placed lost = place(sample_, nan);
  EXPECT_EQ(lost.c->curFrequency, 100);
  EXPECT_EQ(lost.c->gainFactor, 0);
}

TEST_F(audsys_Spatial, ListenerOrientationAndFactorLimits) {
  const float pos[3] = {0, 0, 0};
  // Facing +x with y up: a sound on +z is on the listener's left.
  AUDSYS_Spatial_PlaceListener(pos, nullptr, 1, 0, 0, 0, 1, 0);
  const SpatialListener& l = spatialListener();
  EXPECT_FLOAT_EQ(l.right[2], -1.0f);
  const float left[3] = {0, 0, 30};
  EXPECT_EQ(place(sample_, left).c->curPan, 0);
  AUDSYS_Spatial_SetUnitScale(200000.0f);
  EXPECT_FLOAT_EQ(l.distance, 0.00001f);
  AUDSYS_Spatial_SetRolloffScale(50.0f);
  EXPECT_FLOAT_EQ(l.rolloff, 10.0f);
  AUDSYS_Spatial_SetRolloffScale(0.0f);
  EXPECT_FLOAT_EQ(l.rolloff, 0.00001f);
  AUDSYS_Spatial_SetUnitScale(0.0f);
  EXPECT_FLOAT_EQ(l.distance, 1.0f / 0.00001f);
}

TEST_F(audsys_Spatial, TwoDimensionalAndStereoSoundsAreLeftAlone) {
  AudioSample* flat = makeSample16(std::vector<int16_t>(100, 1), false, AUDSYS_LOOP_NORMAL | AUDSYS_2D);
  const float far[3] = {500, 0, 0};
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, flat);
  AUDSYS_Channel_SetBalance(h, 40);
  AUDSYS_Channel_PlaceInSpace(h, far, nullptr);
  AUDSYS_Spatial_Commit();
  EXPECT_EQ(channel(h)->gainFactor, 255);
  EXPECT_EQ(channel(h)->curPan, 40);
  AudioSample* wide = makeSample16(std::vector<int16_t>(200, 1), true, AUDSYS_LOOP_NORMAL);
  Placed p = place(wide, far);
  EXPECT_EQ(p.c->gainFactor, 255);
  EXPECT_EQ(p.c->curPan, -1);
}

TEST(audsys_SpatialDownmix, AveragesBothSides) {
  const int16_t s16[4] = {100, 301, -32768, -32767};
  int16_t m16[2];
  downmixToMono(m16, s16, 2, AUDSYS_16BITS);
  EXPECT_EQ(m16[0], 200);
  EXPECT_EQ(m16[1], -32768);
  const uint8_t u8[4] = {255, 254, 0, 1};
  uint8_t mu[2];
  downmixToMono(mu, u8, 2, AUDSYS_8BITS | AUDSYS_UNSIGNED);
  EXPECT_EQ(mu[0], 254);
  EXPECT_EQ(mu[1], 0);
  const int8_t s8[4] = {-128, -127, 127, 126};
  int8_t m8[2];
  downmixToMono(m8, s8, 2, AUDSYS_8BITS);
  EXPECT_EQ(m8[0], -128);
  EXPECT_EQ(m8[1], 126);
}

}  // namespace
