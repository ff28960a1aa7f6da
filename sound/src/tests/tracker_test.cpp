// Tracker music: the engine's tables and tick clock, the MOD loader and
// player on generated songs, the play-control calls, and damaged files.
#include <algorithm>
#include <array>
#include <functional>
#include <random>

#include "tracker_test_util.h"

using namespace tracker_test;
using audsys_test::OfflineSession;

namespace {

// ---- tables and the tick clock ------------------------------------------------------------

TEST(audsys_TrackerTables, TickLengthsFollowTheTempoRule) {
  // The expected values are sample rate / (BPM x 0.4f), truncated. 0.4f lies slightly above 0.4,
  // so quotients that look whole fall just short: 44,100 / (125 x 0.4) would be 882 but gives 881,
  // and 1 BPM gives 110,249 instead of 110,250. Tempo 0 gives the same length as tempo 1, which
  // keeps the division away from zero.
  const std::pair<int32_t, int32_t> cases[] = {{125, 881}, {120, 918}, {100, 1102}, {32, 3445},
                                               {255, 432}, {1, 110249}, {0, 110249}};
  for (auto [bpm, frames] : cases) EXPECT_EQ(audtrkTickFrames(44100, bpm, 1.0f), frames) << bpm << " BPM";
  // A speed scale of 0 keeps the old length (the clock stands still).
  EXPECT_EQ(audtrkTickFrames(44100, 125, 0.0f), 0);
}

// Pins a few entries of both period tables by hand, then checks the octave relation across them,
// so a mistyped entry between the pinned ones shows up as well.
TEST(audsys_TrackerTables, PeriodAndWaveTables) {
  const std::pair<int, int32_t> periods[] = {{0, 27392}, {24, 6848}, {36, 3424}, {48, 1712}, {60, 856},
                                             {96, 107},  {97, 101},  {98, 95},   {99, 90},   {131, 14}};
  for (auto [i, p] : periods) EXPECT_EQ(kPeriodTable[i], p) << "entry " << i;
  // Twelve entries make an octave, and in the low part the halving is exact: entry 48 is 1712 and
  // entry 60 is 856.
  for (int i = 0; i < 60; ++i) EXPECT_EQ(kPeriodTable[i], 2 * kPeriodTable[i + 12]) << i;
  // From entry 96 up the halving truncates, so the relation has to be tested downwards. Doubling
  // an odd entry's half would not give the entry back.
  for (int i = 96; i < 132; ++i) EXPECT_EQ(kPeriodTable[i], kPeriodTable[i - 12] / 2) << i;
  // The IT table starts an octave lower than the other one: its entry 0 is 2 x 27392 = 54784, and
  // 1712 sits at index 60 instead of 48.
  const std::pair<int, int32_t> it[] = {{0, 54784}, {60, 1712}, {143, 14}};
  for (auto [i, p] : it) EXPECT_EQ(kItPeriodTable[i], p) << "IT entry " << i;
  // Lookups clamp their index.
  EXPECT_EQ(periodAt(-5), 27392);
  // An index past the end gives the last entry, 14 at index 131 here and 14 at index 143 in the IT
  // table.
  EXPECT_EQ(periodAt(500), 14);
  EXPECT_EQ(itPeriodAt(1000), 14);
  // The auto-vibrato table is a sine of amplitude 64 with 256 steps to the cycle. Entry 32 is an
  // eighth of the way round: 64 x sin 45° = 45.25, stored as 45.
  const std::pair<int, int> autoVib[] = {{0, 0}, {32, 45}, {64, 64}, {96, 45}, {128, 0}, {192, -64}};
  for (auto [i, v] : autoVib) EXPECT_EQ(kAutoVibratoTable[size_t(i)], v) << i;
  // The vibrato table peaks at 255 after 16 steps, a quarter of a 64-step cycle. Entry 1 shows
  // that values are truncated: 255 x sin(180° / 32) is 24.99 and is stored as 24.
  EXPECT_EQ(kVibratoTable[16], 255);
  EXPECT_EQ(kVibratoTable[1], 24);
}

TEST(audsys_TrackerTables, WaveformsAndTheirPositions) {
  // Positions run from -32 to 31, and the sign of the position picks the half of the wave. A fixed
  // random state makes the draws from the random wave below repeat from run to run.
  TrackerSong song;
  song.randomState = 7;
  EXPECT_EQ(audtrkWave(&song, 0, 16, true), 255);
  EXPECT_EQ(audtrkWave(&song, 0, -16, true), -255);
  // Wave 1 is a ramp that climbs 8 a step: position 4 gives 4 x 8 = 32. In the negative half,
  // position -28 is again 4 steps in and gives -(255 - 32) = -223.
  EXPECT_EQ(audtrkWave(&song, 1, 4, true), 32);
  EXPECT_EQ(audtrkWave(&song, 1, -28, true), -(255 - 32));
  // Wave 2 is a square: full amplitude whatever the position, with the sign of the position.
  EXPECT_EQ(audtrkWave(&song, 2, 3, true), 255);
  EXPECT_EQ(audtrkWave(&song, 2, -3, true), -255);
  // Random where allowed, the sine elsewhere; the song's own generator.
  EXPECT_EQ(audtrkWave(&song, 3, 16, false), 255);
  std::set<int32_t> seen;
  // Position 0 would give 0 on the sine, so a spread of values here can come from the generator
  // alone. With 511 possible values, 50 draws should repeat seldom; more than 30 distinct ones
  // rules out a stuck or very short sequence.
  for (int i = 0; i < 50; ++i) {
    int32_t v = audtrkWave(&song, 3, 0, true);
    EXPECT_GE(v, -255);
    EXPECT_LE(v, 255);
    seen.insert(v);
  }
  EXPECT_GT(seen.size(), 30u);
  // The position is advanced in place. 30 + 4 = 34 is above 31, so 64 is taken off and the wave
  // goes on in its negative half at -30.
  int8_t pos = 30;
  audtrkAdvancePosition(pos, 4);
  EXPECT_EQ(pos, -30) << "wraps from above 31 to position - 64";
}

// ---- MOD loader ---------------------------------------------------------------------------

TEST(audsys_TrackerMod, SignaturesGiveChannelCounts) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  struct Case {
    const char* sig;
    int32_t channels;  // 0: refused with error 10
  } cases[] = {{"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8},  {"10CH", 10},
               {"32CH", 32}, {"64CH", 64}, {"65CH", 0}, {"00CH", 0}, {"1xCH", 0}, {"x1CH", 0},
               {"M.K!", 0}, {"\0\0\0\0", 0}};
  // Runs each signature through the loader. Accepted ones must yield the listed channel count;
  // refused ones must yield a null song and the format error.
  for (const Case& c : cases) {
    // A refused signature still needs a well-formed song around it, so the generator gets at least
    // 4 channels and the signature is the reason for the refusal.
    SongSpec spec = oneSample(std::max(4, c.channels));
    spec.patterns[0].at(0, 0) = {13, 1, 0, 0, 0};
    Bytes file = writeMod(spec, c.sig);
    // Stamps exactly four bytes at offset 1080, with no regard for a string terminator, so what
    // the loader reads there is what the table row says.
    std::memcpy(&file[1080], c.sig, 4);
    TrackerSong* song = load(file);
    if (c.channels == 0) {
      EXPECT_EQ(song, nullptr) << c.sig;
      EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT) << c.sig;
      continue;
    }
    ASSERT_NE(song, nullptr) << c.sig;
    EXPECT_EQ(song->channelCount, c.channels) << c.sig;
    EXPECT_EQ(song->kind, TRK_MOD);
    EXPECT_EQ(song->songLength, 1);
    EXPECT_EQ(song->patternCount, 1);
    // A MOD header has 31 sample slots whether they are filled or not, so the count is 31 although
    // the song has one sample.
    EXPECT_EQ(song->sampleCount, 31);
    EXPECT_TRUE(AUDTRK_Song_HasEnded(song)) << "a loaded song reports ended until it starts";
    AUDTRK_Song_Release(song);
  }
  // A 15-sample file has no signature at 1080: not a MOD.
  Bytes old(600 + 1024, 0);
  // In the older layout the title takes 20 bytes and 15 sample headers take 30 each, so the song
  // length byte is at 20 + 15 x 30 = 470. The file is otherwise a plausible song of 600 header
  // bytes and one 1,024-byte pattern.
  old[470] = 1;
  EXPECT_EQ(load(old), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT);
}

TEST(audsys_TrackerMod, SamplesLoopsAndPans) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample(4);
  // Loop from 200 for 600 frames, volume 48, finetune 1: values that differ from the defaults and
  // from one another, so that fields swapped by the loader are noticed.
  spec.samples[0] = {Wave::Sine, 1000, 50, false, Loop::Forward, 200, 600, 48, 1};
  spec.samples.push_back({Wave::Square, 400, 20, false, Loop::None, 0, 0, 64, 0});
  // A loop of 2 bytes is no loop.
  spec.samples.push_back({Wave::Square, 400, 20, false, Loop::Forward, 100, 2, 64, 0});
  // A loop running past the sample is cut to it.
  spec.samples.push_back({Wave::Sine, 400, 20, false, Loop::Forward, 300, 300, 64, 15});
  // A MOD stores no pattern count; the loader has to derive it from the order list. The highest
  // entry stands in the middle, so looking at the last entry alone would give 2 instead of 4.
  spec.orders = {0, 3, 1};
  TrackerSong* song = load(writeMod(spec));
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->songLength, 3);
  EXPECT_EQ(song->patternCount, 4) << "the highest order entry + 1";
  AudioSample* s = song->samples[0];
  EXPECT_EQ(s->length, 1000);
  EXPECT_EQ(s->volume, 48);
  // Finetune is turned into a middle C rate: 8363 Hz for finetune 0, 8413 Hz for finetune 1.
  EXPECT_EQ(s->middleC, 8413);
  EXPECT_EQ(s->loopStart, 200);
  EXPECT_EQ(s->loopLength, 600);
  // The low three bits of the mode hold the loop type; the mask keeps other mode bits out of the
  // comparison.
  EXPECT_EQ(s->mode & 7, AUDSYS_LOOP_NORMAL);
  EXPECT_TRUE(s->releaseWithSong && s->usedBySong);
  // MOD samples are 8 bits wide, so the loaded value is compared with the upper byte of the
  // generator's 16-bit value.
  const std::vector<int16_t> want = sampleValues(spec.samples[0]);
  for (int i : {0, 7, 99, 500}) EXPECT_EQ(int8_t(s->data[i]), int8_t(want[size_t(i)] >> 8)) << i;
  // Samples without a usable loop still get loop fields that cover the whole sample: start 0,
  // length 400. The absent loop and the 2-byte loop must end up the same.
  for (int i : {1, 2}) {
    AudioSample* n = song->samples[size_t(i)];
    EXPECT_EQ(n->mode & 7, AUDSYS_LOOP_OFF) << i;
    EXPECT_EQ(n->loopStart, 0) << i;
    EXPECT_EQ(n->loopLength, 400) << i;
  }
  EXPECT_EQ(song->samples[3]->loopStart, 300);
  // The file asks for frames 300 to 600 of a 400-frame sample. The start is kept and the length
  // becomes 400 - 300 = 100.
  EXPECT_EQ(song->samples[3]->loopLength, 100);
  EXPECT_EQ(song->samples[4], audtrkInvalidSample()) << "an empty slot";
  // The usual MOD layout: channels 0 and 3 hard left, 1 and 2 hard right.
  EXPECT_EQ((std::vector<int>{song->channelPan[0], song->channelPan[1], song->channelPan[2], song->channelPan[3]}),
            (std::vector<int>{0, 255, 255, 0}));
  AUDTRK_Song_Release(song);
}

TEST(audsys_TrackerMod, SampleDataAtTheEndOfALongerFile) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample(4);
  // Noise has no period, so data read from a shifted position cannot match by chance as a sine or
  // square might.
  spec.samples[0] = {Wave::Noise, 300, 10, false, Loop::None};
  Bytes file = writeMod(spec);
  // Bytes between the patterns and the samples: the data is found from the
  // end of the file.
  file.insert(file.begin() + 1084 + 1024, 37, uint8_t(0x55));
  TrackerSong* song = load(file);
  ASSERT_NE(song, nullptr);
  // Reading straight after the pattern would give 37 filler bytes first and shift the rest.
  // Samples picked from across the whole length would then differ.
  const std::vector<int16_t> want = sampleValues(spec.samples[0]);
  for (int i = 0; i < 300; i += 37) EXPECT_EQ(int8_t(song->samples[0]->data[i]), int8_t(want[size_t(i)] >> 8));
  AUDTRK_Song_Release(song);
}

// ---- MOD playback -------------------------------------------------------------------------

TEST(audsys_TrackerMod, PeriodsBecomeNotesFrequenciesAndVolumes) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  // Row by row: the ProTracker period written, the sample's finetune, the
  // frequency the channel gets.
  struct Case {
    // The hertz column is 14317056 / period with integer division. The written index n stands for
    // table entry n + 35, so 13 is entry 48, period 1712, and 14317056 / 1712 = 8362. Finetune
    // scales the period first, truncating as well: 1712 x 8363 / 8413 = 1701, and 14317056 / 1701
    // = 8416.
    int32_t periodIndex, finetune, hertz;
  } cases[] = {{13, 0, 8362}, {1, 0, 4181}, {36, 0, 14317056 / 453}, {13, 1, 14317056 / (1712 * 8363 / 8413)},
               {13, 8, 14317056 / (1712 * 8363 / 7895)}};
  SongSpec spec = oneSample(4);
  spec.samples.clear();
  // Finetune belongs to a sample, not to a note, so the five rows need five samples that differ in
  // finetune. Row i then plays sample i + 1.
  for (int i = 0; i < 5; ++i) {
    spec.samples.push_back({});
    spec.samples.back().finetune = cases[i].finetune;
  }
  for (int i = 0; i < 5; ++i) spec.patterns[0].at(i, 0) = {uint8_t(cases[i].periodIndex), uint8_t(i + 1), 0, 0, 0};
  TrackerSong* song = load(writeMod(spec));
  ASSERT_NE(song, nullptr);
  Probe probe;
  std::vector<std::pair<int32_t, int32_t>> seen;  // frequency, volume after each row tick
  probe.perTick = [&](TrackerSong* s) {
    // The tick counter has already advanced when the observer runs, so 1 means that the row's
    // first tick has just been handled. Later ticks and later rows are ignored, leaving one entry
    // a row.
    if (s->tick != 1 || s->row > 4) return;
    MixChannel* c = voiceOf(s, 0)->channel;
    ASSERT_NE(c, nullptr);
    seen.push_back({c->frequency, c->volume});
  };
  // The probe is attached before the song starts; otherwise the first row's tick could be missed
  // and the entries would no longer line up with the cases.
  probe.song = song;
  ProbeScope scope(probe);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  // Five rows of 6 ticks of 881 frames, plus a little so that the last row is surely begun.
  lib.render(881 * 6 * 5 + 100);
  ASSERT_EQ(seen.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(seen[size_t(i)].first, cases[i].hertz) << "row " << i;
    EXPECT_EQ(seen[size_t(i)].second, 128) << "MOD full scale is 64 x 256 >> 7";
  }
  // Halving the level from 256 halves the mixed volume: 64 x 128 >> 7 = 64. Two ticks are rendered
  // because the level is applied on a tick, not at the call.
  AUDTRK_Song_SetLevel(song, 128);
  lib.render(881 * 2);
  EXPECT_EQ(voiceOf(song, 0)->channel->volume, 64) << "a new level reaches every voice at the next tick";
  AUDTRK_Song_Release(song);
}

// The per-tick state of channel 0's voice under one effect.
std::vector<TickState> effectTicks(OfflineSession& lib, const std::vector<Cell>& rows, int32_t ticks,
                                   SampleSpec sample = {}) {
  // Lays the cells down channel 0 from row 0 and returns one state per tick. At the default speed
  // of 6, row r covers entries 6r to 6r + 5, which is how the callers index the result.
  SongSpec spec = oneSample(4);
  spec.samples[0] = sample;
  for (size_t r = 0; r < rows.size(); ++r) spec.patterns[0].at(int32_t(r), 0) = rows[r];
  return tickStates(lib, writeMod(spec), size_t(ticks));
}

TEST(audsys_TrackerMod, EffectsChangePitchAndVolumeTickByTick) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  // Periods are in quarter units of the MOD's own, so a slide parameter counts four times: 1xx
  // with 3 takes 12 off a tick. Note index 13 is table entry 48, and the arpeggio 0x47 adds 4 and
  // 7 semitones to it.
  const int32_t c3 = 1712, e3 = periodAt(48 + 4) /* note + 4 */, g3 = periodAt(48 + 7);
  struct Case {
    const char* what;
    std::vector<Cell> rows;
    // Lists longer than six entries run on into the following rows: entry 6 is the first tick of
    // row 1. Slides start on a row's second tick, while the fine slides and EAx/EBx act on its
    // first, so 64 becomes 59 on entry 6 and 62 on entry 12. A set volume of 70 is held to 64.
    std::vector<int32_t> periods, volumes;  // ticks 0-5 of row 0 (empty: not checked)
  } cases[] = {
      {"1xx slide up", {{13, 1, 0, 1, 3}}, {c3, c3 - 12, c3 - 24, c3 - 36, c3 - 48, c3 - 60}, {}},
      {"2xx slide down", {{13, 1, 0, 2, 5}}, {c3, c3 + 20, c3 + 40, c3 + 60, c3 + 80, c3 + 100}, {}},
      {"0xy arpeggio", {{13, 1, 0, 0, 0x47}}, {c3, e3, g3, c3, e3, g3}, {}},
      {"Axy slide up", {{13, 1, 0, 12, 10}, {0, 0, 0, 10, 0x20}}, {}, {10, 10, 10, 10, 10, 10, 10, 12, 14, 16, 18, 20}},
      {"Axy slide down", {{13, 1, 0, 10, 0x03}}, {}, {64, 61, 58, 55, 52, 49}},
      {"Cxx set volume, EAx, EBx",
       {{13, 1, 0, 12, 70}, {0, 0, 0, 14, 0xB5}, {0, 0, 0, 14, 0xA3}},
       {},
       {64, 64, 64, 64, 64, 64, 59, 59, 59, 59, 59, 59, 62}},
      {"ECx cut", {{13, 1, 0, 14, 0xC2}}, {}, {64, 64, 0, 0, 0, 0}},
      {"E1x E2x fine slides",
       {{13, 1, 0, 14, 0x13}, {0, 0, 0, 14, 0x21}},
       {c3 - 12, c3 - 12, c3 - 12, c3 - 12, c3 - 12, c3 - 12, c3 - 8},
       {}},
      {"3xx tone portamento stops at its target",
       {{13, 1, 0, 0, 0}, {15, 0, 0, 3, 0x10}},
       {c3, c3, c3, c3, c3, c3, c3, c3 - 64, c3 - 128, periodAt(48 + 2), periodAt(48 + 2), periodAt(48 + 2)},
       {}},
  };
  // In the tone portamento case the parameter 0x10 moves 64 a tick: 1712, 1648, 1584. A third full
  // step would reach 1520, beyond the period two semitones up, so the slide must land on that
  // period and stay there.
  for (const Case& c : cases) {
    // A case checks periods or volumes and leaves the other list empty, so the longer list decides
    // how many ticks to play.
    const int32_t ticks = int32_t(std::max(c.periods.size(), c.volumes.size()));
    std::vector<TickState> got = effectTicks(lib, c.rows, ticks);
    for (size_t t = 0; t < c.periods.size(); ++t) EXPECT_EQ(got[t].period, c.periods[t]) << c.what << " tick " << t;
    for (size_t t = 0; t < c.volumes.size(); ++t) EXPECT_EQ(got[t].volume, c.volumes[t]) << c.what << " tick " << t;
  }
}

TEST(audsys_TrackerMod, VibratoAndTremoloFollowTheirWaves) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  // 4xy: speed 8, depth 8: positions 0, 8, 16, 24 on ticks 1-4.
  std::vector<TickState> vib = effectTicks(lib, {{13, 1, 0, 4, 0x88}}, 6);
  // The position moves by the speed nibble after it is used, so tick 1 still sees 0. After 24
  // comes 32, which is above 31 and wraps to -32. Tick 0 is left out because the effect does not
  // act on it.
  const int32_t pos[] = {0, 8, 16, 24, -32};
  for (int t = 1; t <= 5; ++t) {
    // The sine needs no song state, so a null song will do here.
    const int32_t w = audtrkWave(nullptr, 0, int8_t(pos[t - 1]), false);
    // Depth 8 at the peak: 8 x 255 = 2040, >> 5 = 63, and clearing the low two bits gives 60, a
    // multiple of 4. The period on tick 3 is therefore 1712 + 60 = 1772. The sign is put back
    // afterwards, so shift and mask work on the magnitude.
    const int32_t size = ((8 * std::abs(w)) >> 5) & ~3;
    EXPECT_EQ(vib[size_t(t)].period, 1712 + (w < 0 ? -size : size)) << "tick " << t;
  }
  // 7xy from volume 32: the wave moves the volume but never past 0-64.
  std::vector<TickState> trem = effectTicks(lib, {{13, 1, 0, 12, 32}, {0, 0, 0, 7, 0x8F}}, 12);
  // Row 1 begins on tick 6, where the tremolo does not act yet, so its positions 0, 8, 16, 24 and
  // -32 fall on ticks 7 to 11.
  for (int t = 7; t < 12; ++t) {
    const int32_t w = audtrkWave(nullptr, 0, int8_t(pos[t - 7]), false);
    // Depth 15 at the peak gives 15 x 255 >> 6 = 59. From volume 32 that would reach 91, so the
    // swing is held to 32 and the volume stops at 64.
    const int32_t size = (15 * std::abs(w)) >> 6;
    const int32_t want = 32 + (w < 0 ? -std::min(size, 32) : std::min(size, 32));
    EXPECT_EQ(trem[size_t(t)].volume, want) << "tick " << t;
  }
}

TEST(audsys_TrackerMod, RetriggerDelayAndSampleOffset) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample(4);
  // Long enough to last for all six ticks, so a position of -1 below cannot mean that the sample
  // simply ran out.
  spec.samples[0] = {Wave::Sine, 20000, 50, false, Loop::None};
  // Loops over frames 0 to 2,000. The offset 0x20 means frame 0x2000 = 8,192, which lies beyond
  // that loop.
  spec.samples.push_back({Wave::Sine, 20000, 50, false, Loop::Forward, 0, 2000});
  auto& p = spec.patterns[0];
  p.at(0, 0) = {13, 1, 0, 14, 0x93};   // retrigger every 3 ticks
  p.at(0, 1) = {13, 1, 0, 14, 0xD4};   // starts on tick 4
  p.at(0, 2) = {13, 1, 0, 9, 0x20};    // from frame 0x2000
  p.at(0, 3) = {13, 2, 0, 9, 0x20};    // past the loop end: the note stops
  TrackerSong* song = load(writeMod(spec));
  ASSERT_NE(song, nullptr);
  Probe probe;
  // One entry a tick, so the first index below is the tick and the second the channel.
  std::vector<std::array<int32_t, 3>> pos;  // channel 0, 1, 2 positions in frames after each tick
  probe.perTick = [&](TrackerSong* s) {
    std::array<int32_t, 3> a{};
    for (int c = 0; c < 3; ++c) {
      TrackerVoice* v = voiceOf(s, c);
      // The position is fixed point with the whole frame in the upper 32 bits. -1 marks a channel
      // that is not playing a sample, as distinct from one standing at frame 0.
      a[size_t(c)] = v->channel && v->channel->sample ? int32_t(v->channel->pos >> 32) : -1;
    }
    pos.push_back(a);
  };
  probe.song = song;
  ProbeScope scope(probe);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  lib.render(881 * 6);
  ASSERT_GE(pos.size(), 6u);
  // 8362 Hz at 44,100: 881 output frames move about 167 sample frames.
  EXPECT_EQ(pos[0][0], 0);
  // Two ticks of about 167 frames have been mixed by then, about 334. The observer runs before its
  // own tick is mixed, which is why a fresh start reads exactly 0.
  EXPECT_GT(pos[2][0], 300);
  EXPECT_EQ(pos[3][0], 0) << "restarted on tick 3";
  EXPECT_EQ(pos[3][1], -1) << "a delayed note sounds nothing before its tick";
  EXPECT_EQ(pos[4][1], 0);
  EXPECT_EQ(pos[0][2], 0x2000);
  // Channel 3 is not in the recorded positions; its voice is checked directly after the render.
  EXPECT_EQ(voiceOf(song, 3), audtrkPlaceholderVoice()) << "the offset past the loop stopped the note";
  AUDTRK_Song_Release(song);
}

TEST(audsys_TrackerMod, FlowEffectsVisitRowsInOrder) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  struct Case {
    const char* what;
    int32_t patterns;
    // The D parameter is read as two decimal digits: 0x10 is row 10, not 16, and 0x64 is row 64,
    // which does not exist and becomes row 0. Channels are handled from left to right, so a B to
    // the right of a D resets the row that the D had chosen.
    std::vector<std::tuple<int, int, int, Cell>> cells;  // pattern, row, channel, cell
    // The visits expected up to the end of the first pass. In the loop case E62 repeats rows 1 to
    // 3 twice more, so row 3 is played three times before the song goes on to row 4.
    std::vector<RowVisit> rows;
  } cases[] = {
      {"plain", 1, {}, span(0, 0, 63)},
      {"D alone", 2, {{0, 2, 0, {0, 0, 0, 13, 0x10}}}, span(0, 0, 2) + span(1, 10, 63)},
      {"D above 63", 2, {{0, 1, 0, {0, 0, 0, 13, 0x64}}}, span(0, 0, 1) + span(1, 0, 63)},
      {"B", 3, {{0, 1, 0, {0, 0, 0, 11, 2}}}, span(0, 0, 1) + span(2, 0, 63)},
      {"B then D in one row", 3, {{0, 0, 0, {0, 0, 0, 11, 2}}, {0, 0, 1, {0, 0, 0, 13, 0x05}}}, span(0, 0, 0) + span(2, 5, 63)},
      {"D then B in one row", 3, {{0, 0, 0, {0, 0, 0, 13, 0x05}}, {0, 0, 1, {0, 0, 0, 11, 2}}}, span(0, 0, 0) + span(2, 0, 63)},
      {"D past the end", 1, {{0, 3, 0, {0, 0, 0, 13, 0}}}, span(0, 0, 3)},
      {"B past the end", 2, {{0, 3, 0, {0, 0, 0, 11, 9}}}, span(0, 0, 3)},
      {"E6x loop", 1, {{0, 1, 0, {0, 0, 0, 14, 0x60}}, {0, 3, 0, {0, 0, 0, 14, 0x62}}},
       span(0, 0, 3) + span(0, 1, 3) + span(0, 1, 63)},
  };
  for (const Case& c : cases) {
    // Each pattern named by an order is filled in separately, and the jump cells go in by pattern,
    // row and channel before the file is written.
    SongSpec spec = oneSample(4, c.patterns);
    for (auto& [p, r, ch, cell] : c.cells) spec.patterns[size_t(p)].at(r, ch) = cell;
    TrackerSong* song = load(writeMod(spec));
    ASSERT_NE(song, nullptr) << c.what;
    Probe probe;
    playFirstPass(lib, song, probe);
    // A jump beyond the last order has to end the song just as running off the last row does.
    EXPECT_TRUE(probe.ended) << c.what;
    // The visits are compared as text, so a failure prints both row sequences.
    EXPECT_EQ(describe(probe.rows), describe(c.rows)) << c.what;
    AUDTRK_Song_Release(song);
  }
}

TEST(audsys_TrackerMod, SpeedTempoAndPatternDelay) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample(4);
  auto& p = spec.patterns[0];
  // Speed and tempo share effect 15, told apart by the parameter: 3 is taken as a speed, 150 as a
  // tempo.
  p.at(1, 0) = {0, 0, 0, 15, 3};      // speed 3
  p.at(2, 0) = {0, 0, 0, 15, 150};    // 150 BPM: 735 frames a tick
  p.at(3, 0) = {0, 0, 0, 14, 0xE2};   // the row lasts 3 + 2 x 3 ticks
  p.at(5, 0) = {0, 0, 0, 15, 0};      // speed 0 ends a MOD
  TrackerSong* song = load(writeMod(spec));
  ASSERT_NE(song, nullptr);
  Probe probe;
  playFirstPass(lib, song, probe, 44100 * 5);
  ASSERT_GE(probe.rows.size(), 5u);
  // The defaults before any effect: speed 6 and 125 BPM, so 6 x 881 = 5,286 frames for the row.
  EXPECT_EQ(probe.rows[0].ticks, 6);
  EXPECT_EQ(probe.rows[0].frames, 6 * 881);
  // The new speed holds for the row that sets it, which already lasts 3 ticks instead of 6.
  EXPECT_EQ(probe.rows[1].speed, 3);
  EXPECT_EQ(probe.rows[1].ticks, 3);
  EXPECT_EQ(probe.rows[2].tempo, 150);
  // 150 BPM: 44,100 / (150 x 0.4f) truncates to 734; the count is reloaded
  // after the tick that set the tempo.
  EXPECT_EQ(probe.rows[2].frames, 3 * 734);
  // The delay adds two more row lengths at the current speed: 3 + 2 x 3 = 9. The next row is back
  // to 3 ticks.
  EXPECT_EQ(probe.rows[3].ticks, 9);
  EXPECT_EQ(probe.rows[4].ticks, 3);
  // Rows 0 to 5 are visited: the row with the speed 0 is still entered, and nothing follows it.
  EXPECT_EQ(probe.rows.size(), 6u) << "F00 ends the song";
  EXPECT_TRUE(AUDTRK_Song_HasEnded(song));
  EXPECT_EQ(song->tick, -1);
  AUDTRK_Song_Release(song);
}

TEST(audsys_TrackerMod, FinetuneChangesOutliveARestart) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample(4);
  // E5x with x = 8 sets a finetune while the song plays; finetune 8 corresponds to a middle C rate
  // of 7895 Hz.
  spec.patterns[0].at(0, 0) = {13, 1, 0, 14, 0x58};
  TrackerSong* song = load(writeMod(spec));
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->samples[0]->middleC, 8363);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  lib.render(2000);
  // The effect writes to the sample, not to the voice, so later notes that use this sample take
  // the new rate too.
  EXPECT_EQ(song->samples[0]->middleC, 7895);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  // Starting again resets the play position but does not put the sample's loaded rate back. Code
  // that relies on the file's finetune after a first play would get the changed one.
  EXPECT_EQ(song->samples[0]->middleC, 7895);
  AUDTRK_Song_Release(song);
}

// ---- the play-control calls ---------------------------------------------------------------

TEST(audsys_TrackerApi, LevelsClampToZeroTo256) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  TrackerSong* song = load(writeMod(oneSample()));
  ASSERT_NE(song, nullptr);
  // Out-of-range levels are accepted and clamped, so the call returns true for 300 and -7 as well.
  const std::pair<int32_t, int32_t> cases[] = {{300, 256}, {256, 256}, {255, 255}, {0, 0}, {-7, 0}, {128, 128}};
  for (auto [in, out] : cases) {
    EXPECT_TRUE(AUDTRK_Song_SetLevel(song, in));
    EXPECT_EQ(song->masterVolume, out) << in;
  }
  AUDTRK_Song_Release(song);
}

TEST(audsys_TrackerApi, BadHandlesAndRefusedFilesLeaveNothingBehind) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  MemPool* pool = memDefaultPool();
  // Taken after the library has started, so its own allocations are in the baseline and the
  // difference is what loading leaves behind.
  const int64_t bytes = pool->bytesInUse.load(), blocks = pool->blocksInUse.load();
  Bytes junk(3000, 0x41);
  EXPECT_EQ(load(junk), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT);
  EXPECT_EQ(AUDTRK_Song_Import("/no/such/song.mod"), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FILE_OPEN);
  // Both counters must be back where they were. The block count would reveal a leaked block even
  // if the byte totals happened to agree.
  EXPECT_EQ(pool->bytesInUse.load(), bytes);
  EXPECT_EQ(pool->blocksInUse.load(), blocks);
  // Points at live memory that holds no song, so the handle check has bytes to read and must
  // reject them by content, not just by testing for null.
  auto* bogus = reinterpret_cast<TrackerSong*>(&junk[0]);
  for (TrackerSong* s : {static_cast<TrackerSong*>(nullptr), bogus}) {
    EXPECT_FALSE(AUDTRK_Song_Start(s));
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_ARGUMENT);
    EXPECT_FALSE(AUDTRK_Song_Halt(s));
    EXPECT_FALSE(AUDTRK_Song_Pause(s, true));
    EXPECT_FALSE(AUDTRK_Song_SetLevel(s, 1));
    // A bad handle counts as ended, whereas the other calls report failure. A caller that waits
    // for the end of a song therefore does not wait for ever on such a handle.
    EXPECT_TRUE(AUDTRK_Song_HasEnded(s));
    EXPECT_FALSE(AUDTRK_Song_Release(s));
  }
  // A loaded and released song gives its memory back too.
  TrackerSong* song = load(writeMod(oneSample()));
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  lib.render(5000);
  ASSERT_TRUE(AUDTRK_Song_Release(song));
  EXPECT_EQ(pool->bytesInUse.load(), bytes);
  EXPECT_FALSE(anyMusicChannel());
}

TEST(audsys_TrackerApi, PauseStopsTheSoundAndThePosition) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample();
  // The note has to be there from row 0, or the loudness checks below would measure silence for
  // the wrong reason.
  spec.patterns[0].at(0, 0) = {13, 1, 0, 0, 0};
  TrackerSong* song = load(writeMod(spec));
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  EXPECT_FALSE(AUDTRK_Song_HasEnded(song));
  EXPECT_GT(rms(lib.render(4000)), 100.0);
  ASSERT_TRUE(AUDTRK_Song_Pause(song, true));
  lib.render(2000);  // the block under way when paused
  // Read after the extra block has been rendered. Taken right after the pause call, the counters
  // could still move by what was under way.
  const int64_t frames = song->framesOut;
  const int32_t row = song->row;
  // Exact silence, not a low level: a voice that went on mixing at a small volume would fail here.
  EXPECT_EQ(rms(lib.render(20000)), 0.0);
  EXPECT_EQ(song->framesOut, frames);
  EXPECT_EQ(song->row, row);
  ASSERT_TRUE(AUDTRK_Song_Pause(song, false));
  EXPECT_GT(rms(lib.render(4000)), 100.0);
  // After the pause the count goes on from the remembered value, so the song resumed instead of
  // starting over.
  EXPECT_GT(song->framesOut, frames);
  AUDTRK_Song_Release(song);
}

TEST(audsys_TrackerApi, TheEndHaltsOrLoops) {
  SongSpec spec = oneSample(4, 2);
  // At speed 1 a row is a single tick, so both orders together take 128 ticks. Effect 15 in order
  // 0 remains in force for order 1, which sets no speed of its own.
  spec.patterns[0].at(0, 0) = {13, 1, 0, 15, 1};  // speed 1: 64 ticks a pattern
  spec.patterns[1].at(0, 0) = {13, 1, 0, 0, 0};
  for (bool looping : {false, true}) {
    OfflineSession lib;  // the song's clock starts with the output's
    ASSERT_TRUE(lib.ok);
    TrackerSong* song = load(writeMod(spec));
    ASSERT_NE(song, nullptr);
    audtrkSetLooping(song, looping);
    ASSERT_TRUE(AUDTRK_Song_Start(song));
    // 64 ticks end the first order, and the 100 extra frames put the song into the second one.
    lib.render(881 * 64 + 100);
    EXPECT_FALSE(AUDTRK_Song_HasEnded(song)) << "in the second order";
    EXPECT_EQ(song->order, 1);
    lib.render(881 * 64);  // past the end: order 0, row 0 again when looping
    // When looping, the ended flag is set by the first wrap and the song plays on. Code that needs
    // to know whether a song is still running must look at the playing state, which is 1 here for
    // the looping song.
    EXPECT_TRUE(AUDTRK_Song_HasEnded(song)) << looping;
    EXPECT_EQ(song->playing, looping ? 1 : 0);
    if (looping) {
      EXPECT_EQ(song->order, 0) << "on again at the restart order";
      EXPECT_GT(rms(lib.render(4000)), 100.0);
    } else {
      EXPECT_FALSE(anyMusicChannel()) << "a halted song gives its voices back";
      EXPECT_EQ(rms(lib.render(4000)), 0.0);
    }
    AUDTRK_Song_Release(song);
  }
}

TEST(audsys_TrackerApi, StartHaltReleaseInAnyOrderAndAfterShutdown) {
  SongSpec spec = oneSample();
  spec.patterns[0].at(0, 0) = {13, 1, 0, 0, 0};
  const Bytes file = writeMod(spec);
  using Step = std::function<bool(TrackerSong*)>;
  // Wrapping both calls in one function type lets a sequence be written as a plain list.
  const Step start = AUDTRK_Song_Start, halt = AUDTRK_Song_Halt;
  // The sequences include a halt before any start and repeated starts; these are valid calls and
  // must return true, not report an error.
  const std::vector<std::vector<Step>> orders = {
      {halt, halt, start, start, halt}, {start, halt, start}, {halt}, {start}, {start, start, start}};
  for (const auto& steps : orders) {
    OfflineSession lib;
    ASSERT_TRUE(lib.ok);
    TrackerSong* song = load(file);
    ASSERT_NE(song, nullptr);
    for (const Step& s : steps) {
      EXPECT_TRUE(s(song));
      // Audio is rendered between the steps so that the song really takes voices before the next
      // call.
      lib.render(1000);
    }
    EXPECT_TRUE(AUDTRK_Song_Release(song));
    // Whatever state the sequence ended in, release must give the song's channels back, including
    // when the last step was a start.
    EXPECT_FALSE(anyMusicChannel());
  }
  // A song outlives the library: it can then only be released.
  TrackerSong* song = nullptr;
  {
    // The inner scope ends the session while the song is still playing; the song pointer is
    // declared outside it so that it can be used afterwards.
    OfflineSession lib;
    ASSERT_TRUE(lib.ok);
    song = load(file);
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(AUDTRK_Song_Start(song));
    lib.render(3000);
  }
  EXPECT_TRUE(AUDTRK_Song_HasEnded(song));
  EXPECT_FALSE(AUDTRK_Song_Start(song));
  // The missing library is reported before anything else about the song, so a start gives the
  // uninitialised error and not an argument error.
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_UNINITIALISED);
  EXPECT_EQ(song->samples[0], audtrkInvalidSample()) << "its samples went with the library";
  // The samples are already gone, so release must cope with slots that hold the shared invalid
  // sample.
  EXPECT_TRUE(AUDTRK_Song_Release(song));
  EXPECT_EQ(AUDTRK_Song_ImportMemory(file.data(), int32_t(file.size())), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_UNINITIALISED);
}

TEST(audsys_TrackerApi, TwoSongsAndAFloodOfSoundsKeepTheirVoices) {
  // Sixteen library channels: two songs of four voices take eight and leave eight for other
  // sounds.
  OfflineSession lib(5, 44100, 16);
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample(4);
  for (int c = 0; c < 4; ++c) spec.patterns[0].at(0, c) = {uint8_t(13 + c), 1, 0, 0, 0};
  TrackerSong* a = load(writeMod(spec));
  TrackerSong* b = load(writeMod(spec));
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(AUDTRK_Song_Start(a));
  ASSERT_TRUE(AUDTRK_Song_Start(b));
  lib.render(2000);
  // A set keeps one copy of each channel, so a size of 8 proves that no two voices share one.
  std::set<MixChannel*> owned;
  for (TrackerSong* s : {a, b})
    for (int c = 0; c < 4; ++c) {
      MixChannel* mc = voiceOf(s, c)->channel;
      ASSERT_NE(mc, nullptr);
      // Both flags matter: one marks the channel as belonging to music, the other keeps it from
      // being handed out to a caller asking for a free channel.
      EXPECT_EQ(mc->flags & (CHAN_RESERVED | CHAN_MUSIC), CHAN_RESERVED | CHAN_MUSIC);
      owned.insert(mc);
    }
  EXPECT_EQ(owned.size(), 8u) << "every voice has its own library channel";
  // 50,000 frames outlast the loop below, which renders nothing in between, so the sounds never
  // finish by themselves and must displace one another.
  AudioSample* fx = audsys_test::makeSample16(std::vector<int16_t>(50000, 1000), false);
  ASSERT_NE(fx, nullptr);
  int started = 0;
  for (int i = 0; i < 100; ++i) started += AUDSYS_Channel_Start(AUDSYS_FREE, fx) >= 0;
  EXPECT_EQ(started, 100) << "the 8 free channels are taken over and over";
  // After 100 starts on eight channels, none of the effects may have landed on a song's channel,
  // and the music flag must still be set there.
  for (MixChannel* mc : owned) {
    EXPECT_NE(mc->sample, fx);
    EXPECT_TRUE(mc->flags & CHAN_MUSIC);
  }
  // A voice halted from outside is given back; the song takes one again at
  // its next note.
  AUDSYS_Channel_Halt(AUDSYS_ALL);
  // 70 more ticks at speed 6 are about twelve rows, still inside the pattern. The notes are in row
  // 0 alone, so no new note has claimed a channel and the voice is the shared placeholder.
  lib.render(881 * 70);
  EXPECT_EQ(voiceOf(a, 0), audtrkPlaceholderVoice());
  AUDTRK_Song_Release(a);
  AUDTRK_Song_Release(b);
  EXPECT_FALSE(anyMusicChannel());
}

TEST(audsys_TrackerApi, AReleasedSampleBecomesTheInvalidSample) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample();
  // A note every fourth row, so new notes fall due after the sample has been released.
  for (int r = 0; r < 64; r += 4) spec.patterns[0].at(r, 0) = {13, 1, 0, 0, 0};
  TrackerSong* song = load(writeMod(spec));
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  lib.render(3000);
  // The sample is released by the caller while the song still refers to it. The song's slot must
  // be replaced at once, or the next note would use freed memory.
  ASSERT_TRUE(AUDSYS_Sample_Release(song->samples[0]));
  EXPECT_EQ(song->samples[0], audtrkInvalidSample());
  lib.render(2000);  // what was mixed before
  // Eight rows take in at least one further note, so both the cut-off note and newly started ones
  // are covered.
  EXPECT_EQ(rms(lib.render(881 * 6 * 8)), 0.0) << "its notes play silence";
  EXPECT_TRUE(AUDTRK_Song_Release(song));
}

TEST(audsys_TrackerApi, WithNoFreeChannelTheRowRunsOnThePlaceholder) {
  OfflineSession lib(5, 44100, 2);
  ASSERT_TRUE(lib.ok);
  // Both of the library's two channels are reserved, which leaves none that the song could take.
  AUDSYS_Channel_Reserve(0, true);
  AUDSYS_Channel_Reserve(1, true);
  SongSpec spec = oneSample(4);
  // Speed 1 makes each tick a row, so ten ticks are enough to see whether the rows advance.
  spec.patterns[0].at(0, 0) = {13, 1, 0, 15, 1};
  TrackerSong* song = load(writeMod(spec));
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  EXPECT_EQ(rms(lib.render(881 * 10)), 0.0);
  // A note without a channel must not hold up the song: its cell is still processed, since the
  // speed in that very cell took effect.
  EXPECT_GE(song->row, 9) << "the rows go on";
  AUDTRK_Song_Release(song);
}

TEST(audsys_TrackerApi, CullingStopsQuietVoicesOnlyOverTheLimit) {
  // Channels 0 and 1 loud (volume 64), 2 and 3 quiet (volume 2).
  SongSpec spec = oneSample(4);
  // The volume comes from effect 12 in the same cell as the note. Different pitches keep the four
  // voices distinct.
  for (int c = 0; c < 4; ++c) spec.patterns[0].at(0, c) = {uint8_t(13 + c), 1, 0, 12, uint8_t(c < 2 ? 64 : 2)};
  const Bytes file = writeMod(spec);
  struct Case {
    // Culling needs both conditions: a non-zero threshold and more sounding voices than the limit.
    // Four voices against a limit of 8 are left alone, quiet or not.
    int32_t threshold, limit;
    std::array<bool, 4> sounding;
  } cases[] = {
      {0, 1, {true, true, true, true}},    // threshold 0: never
      {8, 8, {true, true, true, true}},    // under the limit: never
      {8, 2, {true, true, false, false}},  // over it: the quiet ones go
  };
  for (const Case& c : cases) {
    OfflineSession lib;
    ASSERT_TRUE(lib.ok);
    TrackerSong* song = load(file);
    ASSERT_NE(song, nullptr);
    // Set after loading and before the start, so that the very first tick already works with these
    // values.
    song->cullThreshold = c.threshold;
    song->voiceLimit = c.limit;
    ASSERT_TRUE(AUDTRK_Song_Start(song));
    lib.render(881 * 3);
    for (int ch = 0; ch < 4; ++ch) {
      TrackerVoice* v = voiceOf(song, ch);
      // The placeholder is ruled out first; the channel is looked at only for a voice that the
      // song really holds.
      EXPECT_EQ(v != audtrkPlaceholderVoice() && v->channel->sample != nullptr, c.sounding[size_t(ch)])
          << "threshold " << c.threshold << ", limit " << c.limit << ", channel " << ch;
    }
    AUDTRK_Song_Release(song);
    EXPECT_FALSE(anyMusicChannel());
  }
}

TEST(audsys_TrackerApi, EventLogsReachTheirRoutinesWhenTheSoundDoes) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample(4, 2);
  spec.orders = {0, 1};
  spec.patterns[0].at(0, 0) = {13, 1, 0, 15, 1};  // speed 1: a row a tick
  // Channel 1 gets notes in rows 1, 17, 33 and 49 of the first pattern, which accounts for the
  // four entries expected in its log.
  for (int r = 0; r < 64; r += 16) spec.patterns[0].at(r + 1, 1) = {13, 1, 0, 0, 0};
  TrackerSong* song = load(writeMod(spec));
  ASSERT_NE(song, nullptr);
  struct Fired {
    int32_t log, value;
    int64_t clock;
  };
  std::vector<Fired> fired;
  // The routine captures nothing and so can serve as a plain callback; the vector reaches it
  // through the user pointer. It notes the song's clock to show when an entry was delivered.
  auto routine = [](TrackerSong* s, int32_t log, uint8_t value, void* user) {
    static_cast<std::vector<Fired>*>(user)->push_back({log, value, s->clock});
  };
  // Log 0 takes orders, 1 rows, 2 the Z values, and 3 + c the note starts of channel c. 3 + 256 is
  // outside the channel range and is refused, as is a null song.
  EXPECT_FALSE(audtrkSetEventLog(song, 3 + 256, true, 1, routine, &fired));
  EXPECT_FALSE(audtrkSetEventLog(nullptr, 0, true, 1, routine, &fired));
  ASSERT_TRUE(audtrkSetEventLog(song, 0, true, 1, routine, &fired));
  ASSERT_TRUE(audtrkSetEventLog(song, 1, true, 1, routine, &fired));
  ASSERT_TRUE(audtrkSetEventLog(song, 3 + 1, true, 1, routine, &fired));  // channel 1
  ASSERT_TRUE(audtrkSetEventLog(song, 3 + 3, true, 1, routine, &fired));  // channel 3: no notes
  // The song's clock when each row began.
  std::vector<int64_t> rowClock;
  Probe probe;
  // With one row a tick, the entry at index n is the clock at which the song's nth row was
  // processed, before its sound could be heard.
  probe.perTick = [&](TrackerSong* s) { rowClock.push_back(s->clock); };
  {
    probe.song = song;
    ProbeScope scope(probe);
    ASSERT_TRUE(AUDTRK_Song_Start(song));
    lib.render(881 * 100);
  }
  const SoundSystem& sys = audsys();
  // In 1/256 milliseconds, as the factor 256 shows: the length of the output buffer less one
  // block. An event logged now is held back by this much, so that it arrives with the sound it
  // belongs to.
  const int64_t delay = int64_t(sys.bufferMs) * 256 - sys.blockMs256;
  std::vector<int32_t> rows, orders, channelStarts;
  for (const Fired& f : fired) {
    (f.log == 0 ? orders : f.log == 1 ? rows : channelStarts).push_back(f.value);
    EXPECT_NE(f.log, 3 + 3);
    if (f.log != 1) continue;
    // Row n began on tick n (row 0 of order 1 is tick 64).
    const size_t tick = size_t(f.value) + (rows.size() > 64 ? 64 : 0);
    ASSERT_LT(tick, rowClock.size());
    EXPECT_GE(f.clock, rowClock[tick] + delay) << "row " << f.value << " fired early";
    // Due entries are delivered once a block, so one may come up to a block late. Together with
    // the line above this leaves a window one block wide.
    EXPECT_LE(f.clock, rowClock[tick] + delay + sys.blockMs256) << "row " << f.value << " fired late";
  }
  ASSERT_GE(rows.size(), 90u) << "the last entries are not due yet";
  // 100 ticks were rendered, but the last rows are still within the output delay, so delivering
  // all of them would mean delivering too early.
  EXPECT_LT(rows.size(), 100u);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], int32_t(i % 64));
  EXPECT_EQ(orders, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(channelStarts, (std::vector<int32_t>{1, 1, 1, 1})) << "one entry per note of channel 1";
  // A restart drops what was logged and not yet due.
  fired.clear();
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  // The log is switched off after the start but before anything is rendered, so a row entry that
  // appears now must be left over from the first run or written by a disabled log.
  ASSERT_TRUE(audtrkSetEventLog(song, 1, false, 1, nullptr, nullptr));
  lib.render(881 * 10);
  for (const Fired& f : fired) EXPECT_NE(f.log, 1) << "a disabled log writes nothing";
  AUDTRK_Song_Release(song);
  // The third log holds the Z effect's values (S3M, XM and IT).
  SongSpec z = oneSample(4);
  z.samples[0].wide = true;
  z.patterns[0].at(0, 0) = {0, 0, 0, 26, 0x42};  // S3M and IT: Z = 26
  z.patterns[0].at(3, 0) = {0, 0, 0, 26, 0x07};
  SongSpec zXm = z;
  // The same effect has another number in XM, so that file gets its own copy of the song with both
  // cells changed.
  zXm.patterns[0].at(0, 0).effect = zXm.patterns[0].at(3, 0).effect = 35;  // XM: Z = 35
  for (const Bytes& file : {writeS3m(z), writeXm(zXm), writeIt(z)}) {
    TrackerSong* s = load(file);
    ASSERT_NE(s, nullptr);
    fired.clear();
    ASSERT_TRUE(audtrkSetEventLog(s, 2, true, 1, routine, &fired));
    ASSERT_TRUE(AUDTRK_Song_Start(s));
    // Eight rows at speed 6 leave time for the value in row 3 to pass through the output delay.
    lib.render(881 * 6 * 8);
    std::vector<int32_t> values;
    // An entry from any other log becomes -1, so it spoils the comparison instead of passing
    // unnoticed.
    for (const Fired& f : fired) values.push_back(f.log == 2 ? f.value : -1);
    EXPECT_EQ(values, (std::vector<int32_t>{0x42, 0x07})) << int(s->kind);
    AUDTRK_Song_Release(s);
  }
}

// ---- voices ------------------------------------------------------------------------------

// A ping-pong sample (2,000 frames at 8,363 Hz, about 1,000 frames a row at
// speed 6) runs backwards through rows 2 and 3.  A note started then, on a
// library channel left going backwards by its own voice or by an earlier
// owner, plays forwards from the sample's start.
TEST(audsys_TrackerVoices, AStartPlaysForwardsAfterABackwardRun) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  struct Case {
    const char* what;
    bool xm, instruments;
    uint8_t cut;  // channel 0's row 3 note when a second channel starts the note at row 4
  } cases[] = {
      {"XM, the same voice again", true, false, 0},
      {"IT sample mode, the same voice again", false, false, 0},
      {"IT instrument mode, a channel given back backwards and taken by another", false, true, 254},
  };
  for (const Case& c : cases) {
    SongSpec spec = wideSample(2);
    spec.samples[0].length = 2000;
    spec.samples[0].loop = Loop::PingPong;
    // XM and IT number their notes differently; both values mean the sample's own rate of 8,363
    // Hz, which makes the frequency check below the same for all cases.
    const uint8_t note = c.xm ? 49 : 61;  // 8,363 Hz in both
    spec.patterns[0].rows = 8;
    spec.patterns[0].at(0, 0) = {note, 1, 0, 0, 0};
    // With a cut, the new note is a row later on channel 1, by which time channel 0's library
    // channel has been given back. Without one, the same voice restarts in row 3 while its loop
    // runs backwards.
    const int32_t startRow = c.cut ? 4 : 3, startChannel = c.cut ? 1 : 0;
    if (c.cut) spec.patterns[0].at(3, 0) = {c.cut, 0, 0, 0, 0};
    spec.patterns[0].at(startRow, startChannel) = {note, 1, 0, 0, 0};
    ItOptions opt;
    opt.instrumentMode = c.instruments;
    const Bytes file = c.xm ? writeXm(spec) : writeIt(spec, opt);
    struct State {
      int32_t row, tick, direction, frequency;
    };
    const auto states = perTick<State>(lib, file, 6 * 6, [&](TrackerSong* s) {
      // Follows the first channel until the new note's row and the starting channel from then on,
      // so one list of states covers both voices.
      const TrackerVoice* v = voiceOf(s, s->row >= startRow ? startChannel : 0);
      const MixChannel* ch = v->channel;
      // A voice without a library channel reads as direction 0, which matches neither 1 for
      // forwards nor 2 for backwards and so fails the checks.
      return State{s->row, s->tick, ch ? ch->direction : 0, ch ? ch->frequency : 0};
    });
    ASSERT_EQ(states.size(), 36u) << c.what;
    // The observer sees the tick counter after it advanced: the row's
    // first tick reads 1.
    const auto at = [&](int32_t row, int32_t tick) {
      // Tick 5 is looked up as counter value 0, because the counter has wrapped while the row
      // number has not moved on yet. The result of the search is used without a check, so the size
      // of the list is asserted first.
      return *std::find_if(states.begin(), states.end(),
                           [&](const State& s) { return s.row == row && s.tick == (tick + 1) % 6; });
    };
    EXPECT_EQ(at(2, 5).direction, 2) << c.what << ": the loop runs backwards before the note";
    EXPECT_EQ(at(startRow, 0).direction, 1) << c.what;
    EXPECT_EQ(at(startRow, 0).frequency, 8363) << c.what;
  }
}

// ---- pans --------------------------------------------------------------------------------

// The pan each effect sends to the library channel, worked out from the
// formats' rules (the reference players' pan laws differ from ours, so this
// is checked here and not against them).  Channel 0 starts at pan 0 in MOD
// and S3M, 128 in XM (the sample's pan) and 32 x 4 in IT.
TEST(audsys_TrackerPan, EffectsSendTheirPans) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  enum Format { Mod, S3m, Xm, It };
  using Setup = std::function<void(SongSpec&, ItOptions&)>;
  // Builds a setup for one instrument. The returned function copies the two numbers, as the outer
  // call has finished by the time it runs. Value 0 means no pan envelope, so that the pitch-pan
  // part can be tested alone.
  auto itPanEnvelope = [](int separation, int value) {
    return [=](SongSpec&, ItOptions& o) {
      o.instrumentMode = true;
      ItInstrumentSpec in;
      in.pitchPanSeparation = separation;
      // The notes below are 61 in the cell, note 60 when counted from 0. With separation 8 the pan
      // moves by (60 - 48) x 8 / 8 = 12, from 32 to 44, and 44 x 4 = 176 is sent; with -8 it is 20
      // x 4 = 80.
      in.pitchPanCentre = 48;
      // Two points of the same value make a flat envelope, so the result does not depend on the
      // tick. 16 moves the pan from 32 to 48, sent as 192.
      if (value) in.pan = {{{0, value}, {10, value}}, 1};
      o.instruments = {in};
    };
  };
  struct Case {
    Format format;
    const char* what;
    std::vector<Cell> rows;                     // channel 0, from row 0, speed 6
    // Ticks are counted from the start of the song, so at speed 6 tick 6 is the first of row 1.
    // The list must be in rising order, since its last entry decides how long to play.
    std::vector<std::pair<int, int32_t>> want;  // tick, pan sent
    Setup setup = nullptr;
  } cases[] = {
      // The channel's pan: a later note takes it.
      {Mod, "8: param x 2, clamped", {{13, 1, 0, 8, 0x40}, {0, 0, 0, 8, 0xA0}, {13, 1, 0, 0, 0}},
       {{0, 128}, {6, 255}, {12, 255}}},
      {Mod, "E8x: x x 16", {{13, 1, 0, 14, 0x8C}}, {{0, 192}, {5, 192}}},
      {S3m, "S8x: x x 16", {{49, 1, 0, 19, 0x83}}, {{0, 48}}},
      {S3m, "SAx swaps the halves", {{49, 1, 0, 19, 0xA2}, {0, 0, 0, 19, 0xAA}}, {{0, 160}, {6, 32}}},
      {S3m, "X: param x 2, clamped", {{49, 1, 0, 24, 0x60}, {0, 0, 0, 24, 0xA0}}, {{0, 192}, {6, 255}}},
      {Xm, "8: param", {{49, 1, 0, 8, 0x40}}, {{0, 64}}},
      {Xm, "E8x: x x 16", {{49, 1, 0, 14, 0x8C}}, {{0, 192}}},
      {Xm, "volume column C sets, D and E slide on every tick",
       {{49, 1, 0xC3, 0, 0}, {0, 0, 0xD4, 0, 0}, {0, 0, 0xE2, 0, 0}},
       {{0, 48}, {5, 48}, {6, 44}, {7, 40}, {11, 24}, {12, 26}, {17, 36}}},
      {Xm, "P slides on the ticks after the row, with its memory",
       {{49, 1, 0, 25, 0x20}, {0, 0, 0, 25, 0x03}, {0, 0, 0, 25, 0}},
       {{0, 128}, {1, 130}, {5, 138}, {6, 138}, {7, 135}, {11, 123}, {12, 123}, {13, 120}}},
      {Xm, "pan envelope: the division comes first", {{49, 1, 0, 0, 0}}, {{0, 148}},
       [](SongSpec& s, ItOptions&) {
         // Pan 100 lies 28 from the middle. Dividing first gives 100 / 32 = 3, then 3 x 16 = 48
         // and 100 + 48 = 148; multiplying first would give 100 x 16 / 32 = 50 and a pan of 150.
         s.samples[0].pan = 100;  // (128 - 28) / 32 = 3, x (48 - 32)
         s.instruments.resize(1);
         s.instruments[0].samples = {0};
         // Flat at 48, which is 16 above the envelope's middle value of 32, so each tick gets the
         // same shift.
         s.instruments[0].pan = {{{0, 48}, {10, 48}}, 1};
       }},
      {It, "X: param / 4", {{61, 1, 0, 24, 0x40}, {0, 0, 0, 24, 0xFF}}, {{0, 64}, {6, 252}}},
      {It, "S8x: x x 4", {{61, 1, 0, 19, 0x8C}}, {{0, 192}}},
      // Auto-vibrato table at 0, 4, 8, 12, 16, 20: 0, 6, 12, 19, 24, 30; x 8 >> 5.
      {It, "Y panbrello", {{61, 1, 0, 25, 0x48}}, {{0, 128}, {1, 132}, {2, 140}, {3, 144}, {4, 152}, {5, 156}}},
      {It, "pan envelope adds to the pan", {{61, 1, 0, 0, 0}}, {{0, 192}, {3, 192}}, itPanEnvelope(0, 16)},
      {It, "pitch-pan: (note - centre) x separation / 8", {{61, 1, 0, 0, 0}}, {{0, 176}}, itPanEnvelope(8, 0)},
      {It, "pitch-pan below the centre side", {{61, 1, 0, 0, 0}}, {{0, 80}}, itPanEnvelope(-8, 0)},
  };
  for (const Case& c : cases) {
    SongSpec spec = oneSample(4);
    // The other three formats get the 16-bit version of the sample; MOD keeps the 8-bit one.
    if (c.format != Mod) spec.samples[0].wide = true;
    for (size_t r = 0; r < c.rows.size(); ++r) spec.patterns[0].at(int32_t(r), 0) = c.rows[r];
    ItOptions it;
    // Runs after the cells are in place and before the file is written, so that a case can alter
    // the song as well as the IT options.
    if (c.setup) c.setup(spec, it);
    const Bytes file = c.format == Mod   ? writeMod(spec)
                       : c.format == S3m ? writeS3m(spec)
                       : c.format == Xm  ? writeXm(spec)
                                         : writeIt(spec, it);
    const std::vector<int32_t> pans =
        perTick<int32_t>(lib, file, size_t(c.want.back().first) + 1, [](TrackerSong* s) { return sentOf(s, 0).pan; });
    for (auto [tick, pan] : c.want) EXPECT_EQ(pans[size_t(tick)], pan) << c.what << ", tick " << tick;
  }
}

// ---- damaged files ------------------------------------------------------------------------

// A MOD that uses every effect.
SongSpec everyModFeature() {
  SongSpec spec = oneSample(6, 3);
  // Adds a looped and an unlooped sample to the first one, with volumes and finetunes of their
  // own.
  spec.samples.push_back({Wave::Square, 3000, 40, false, Loop::Forward, 100, 900, 40, 3});
  spec.samples.push_back({Wave::Noise, 500, 40, false, Loop::None, 0, 0, 50, 9});
  // Pattern 1 is played twice, so its effects also meet the state that pattern 2 leaves behind.
  spec.orders = {0, 1, 2, 1};
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < 64; ++r) {
      // The effect number moves on by one a row and each pattern starts 5 further along, so 64
      // rows go through all 16 effects four times and at different rows in each pattern.
      const int e = (r + p * 5) % 16;
      // For effect 14 the upper four bits pick the sub-effect and the lower four its value, which
      // is kept from 1 to 4: row 14 of pattern 0 gives 0xE3. Other parameters simply vary with row
      // and pattern.
      const uint8_t param = e == 14 ? uint8_t(((r % 16) << 4) | (r % 4 + 1)) : uint8_t(r * 7 + p);
      // The notes stay within the 36 valid indices, and sample number 4 names a slot that the song
      // leaves empty. Effect 15 alternates between speed 4 and tempo 130 instead of taking the
      // running parameter, as a 0 there would end the song.
      spec.patterns[size_t(p)].at(r, r % 6) = {uint8_t(1 + (r * 5) % 36), uint8_t(1 + r % 4), 0,
                                                 uint8_t(e == 15 ? 15 : e), e == 15 ? uint8_t(r % 2 ? 4 : 130) : param};
    }
  return spec;
}

TEST(audsys_TrackerMod, MutatedFilesNeverCrash) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  // The last argument is where the sample data begins: 1,084 header bytes and three patterns of 64
  // rows x 6 channels x 4 bytes = 1,536 each.
  mutatedFilesPlay(lib, writeMod(everyModFeature()), 4242, 1084 + 3 * 1536);
}

TEST(audsys_TrackerMod, HostileHeaders) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample(4);
  // Asks for the largest sample offset, frame 0xFF00, so that changed sample lengths and loops are
  // put to use during playback and not just loaded.
  spec.patterns[0].at(0, 0) = {13, 1, 0, 9, 0xFF};
  const Bytes base = writeMod(spec);
  struct Case {
    const char* what;
    // The offsets follow the MOD header: the first sample's length at 42, volume at 45, loop start
    // at 46 and loop length at 48, then the song length at 950 and the orders from 952. The 16-bit
    // fields are big-endian and count words, so 0xFFFF at 42 claims 131,070 bytes.
    std::function<void(Bytes&)> change;
    bool loads;
  } cases[] = {
      {"99 channels", [](Bytes& b) { std::memcpy(&b[1080], "99CH", 4); }, false},
      {"song length 0 and 255", [](Bytes& b) { b[950] = 255; }, true},
      {"orders name pattern 127", [](Bytes& b) { b[952 + 5] = 127; }, true},
      {"sample lengths past the file", [](Bytes& b) { b[42] = 0xFF; b[43] = 0xFF; }, true},
      {"loop past the sample", [](Bytes& b) { b[46] = 0xFF; b[47] = 0xF0; b[48] = 0x7F; }, true},
      {"header only", [](Bytes& b) { b.resize(1084); }, true},
      {"volume 200", [](Bytes& b) { b[45] = 200; }, true},
  };
  for (const Case& c : cases) {
    // Each case changes a fresh copy, so the damage does not add up from one case to the next.
    Bytes f = base;
    c.change(f);
    TrackerSong* song = load(f);
    EXPECT_EQ(song != nullptr, c.loads) << c.what;
    if (!song) {
      EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT) << c.what;
      continue;
    }
    // Goes through all slots, including those that share the invalid sample, as the mixer relies
    // on these limits: volume at most 64 and a loop that ends within the sample.
    for (AudioSample* s : song->samples) {
      EXPECT_LE(s->volume, 64) << c.what;
      EXPECT_LE(s->loopStart + s->loopLength, std::max(s->length, 0)) << c.what;
    }
    // Loading is half of the check; the accepted files are played as well, because a bad order,
    // offset or loop is first used there.
    renderWhileLoaded(lib, song);
  }
}

}  // namespace
