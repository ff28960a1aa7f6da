// DSP units: chain order, moving channels on free, and the spectrum.
#include <cmath>

#include "audsys_test_util.h"

using namespace audsys_test;

namespace {

// Where the record callbacks log their ids during a render. It points at a vector local to the
// ordering test; while it is null, record passes the buffer on without logging.
std::vector<int>* g_order = nullptr;

// Each Id instantiates a separate function, so a unit is told apart by its callback and needs no
// user pointer.
template <int Id>
void* record(void*, void* buffer, int32_t, void*) {
  if (g_order) g_order->push_back(Id);
  return buffer;
}

TEST(audsys_Dsp, UnitsRunByPriorityThenCreationOrder) {
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  std::vector<int> order;
  g_order = &order;
  DspUnit* a = dspUnitCreate(record<1>, 500, nullptr);
  DspUnit* b = dspUnitCreate(record<2>, 500, nullptr);
  DspUnit* c = dspUnitCreate(record<3>, 50, nullptr);
  DspUnit* d = dspUnitCreate(record<4>, -7, nullptr);
  EXPECT_EQ(d->priority, 0);
  for (DspUnit* u : {a, b, c, d}) dspUnitSetActive(u, true);
  lib.render(1);
  // The -7 was stored as 0, so d runs first, then c at 50; a and b tie at 500 and keep creation
  // order.
  EXPECT_EQ(order, (std::vector<int>{4, 3, 1, 2}));
  order.clear();
  dspUnitSetPriority(a, 600);
  dspUnitSetActive(c, false);
  lib.render(1102);
  // Each active unit appears once, so the second render took exactly one more pass of the chain.
  EXPECT_EQ(order, (std::vector<int>{4, 2, 1}));
  EXPECT_TRUE(dspUnitIsInChain(b));
  EXPECT_TRUE(dspUnitFree(b));
  int garbage[16] = {};
  EXPECT_FALSE(dspUnitIsInChain(reinterpret_cast<DspUnit*>(garbage)));
  EXPECT_FALSE(dspUnitFree(reinterpret_cast<DspUnit*>(garbage)));
  // Null counts as in the chain, so a true result does not prove that the pointer can be
  // dereferenced.
  EXPECT_TRUE(dspUnitIsInChain(nullptr));
  // The vector is destroyed before lib, while units that log to it still exist.
  g_order = nullptr;
}

// A unit of its own that mixes the channels started on it.
void* ownMix(void*, void* buffer, int32_t frames, void* user) {
  mixerMixList(buffer, &static_cast<DspUnit*>(user)->channels, frames);
  return buffer;
}

TEST(audsys_Dsp, FreeingAUnitMovesItsChannelsToTheMixUnit) {
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  DspUnit* own = dspUnitCreate(ownMix, 150, nullptr);
  // ownMix finds its channel list through user, so this must be set before the unit becomes
  // active.
  own->user = own;
  dspUnitSetActive(own, true);
  AudioSample* s = makeSample16(std::vector<int16_t>(2 * 500, 5000), true, AUDSYS_LOOP_NORMAL);
  int32_t h = AUDSYS_Channel_StartWithOptions(AUDSYS_FREE, s, own, false);
  ASSERT_GE(h, 0);
  EXPECT_FALSE(listEmpty(&own->channels));
  EXPECT_EQ(lib.render(1)[0], 5000);
  dspUnitSetActive(own, false);
  std::vector<int16_t> out = lib.render(1102);
  // Only the last frame is checked, since earlier ones may come from a block mixed before the
  // change.
  EXPECT_EQ(out[2 * 1101], 0) << "an inactive unit mixes nothing";
  ASSERT_TRUE(dspUnitFree(own));
  out = lib.render(1102);
  EXPECT_EQ(out[2 * 1101], 5000) << "the mix unit plays it now";
  EXPECT_EQ(channel(h)->unit, audsys().unitMix);
  int bogus = 0;
  EXPECT_EQ(AUDSYS_Channel_StartWithOptions(AUDSYS_FREE, s, reinterpret_cast<DspUnit*>(&bogus), false), 0);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
}

TEST(audsys_Dsp, SpectrumOfSineAndSilence) {
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  SpectrumUnit* sp = audsys().spectrum;
  ASSERT_NE(sp, nullptr);
  EXPECT_FALSE(sp->unit->active) << "made inactive";
  dspUnitSetActive(sp->unit, true);
  lib.render(2 * 1102);
  for (float b : sp->bands) ASSERT_EQ(b, 0.0f);
  // A full-scale tone centred on band 40.
  const int band = 40;
  std::vector<int16_t> sine(44100);
  // Exactly 40 cycles fit in 1024 samples, which keeps the tone's energy out of the other bands.
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = int16_t(std::lrint(32767.0 * std::sin(2.0 * M_PI * band * double(i) / 1024.0)));
  AudioSample* s = makeSample16(sine, false);
  int32_t h = AUDSYS_Channel_Start(AUDSYS_FREE, s);
  AUDSYS_Channel_SetBalance(h, -1);
  lib.render(4 * 1102);
  // Unclamped, 32767 / 2 x 0.00025 would be about 4.1; bands stop at 1.
  EXPECT_EQ(sp->bands[band], 1.0f);
  for (int b = 0; b < 512; ++b) {
    if (b != band) {
      EXPECT_LT(sp->bands[b], 0.01f) << b;
    }
  }
  // A quieter tone shows its true magnitude: amplitude / 2 x 0.00025.
  AUDSYS_Channel_SetLevel(h, 1);
  lib.render(4 * 1102);
  // The expected value is about 0.016, well below the clamp.
  EXPECT_NEAR(sp->bands[band], 32767.0 / 255.0 / 2.0 * 0.00025, 0.002);
}

// The answers depend on the processor running the test.
TEST(audsys_Dsp, ProcessorTests) {
  EXPECT_TRUE(cpuHasIdInstruction());
  EXPECT_TRUE(cpuHasMmx());
  EXPECT_TRUE(cpuIsFamily6());
}

}  // namespace
