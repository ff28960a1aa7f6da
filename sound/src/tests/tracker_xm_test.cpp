// The XM loader and player on generated songs: header checks, packed
// patterns, instruments, linear and Amiga frequencies, the volume and pan
// formulas, envelopes, key off and fade, the volume column, and damaged
// files.
#include <random>

#include "tracker_test_util.h"

using namespace tracker_test;

namespace {

// Effects past 9 are written as letters, so 'A' becomes 10, 'K' 20 and 'L' 21. Effects 0 to 9 are
// given as plain numbers in the cells.
constexpr uint8_t xmFx(char letter) { return uint8_t(letter - 'A' + 10); }
// Cell notes count from 1 because 0 means no note, so the stored value is one above the note it
// stands for.
constexpr uint8_t kXmC4 = 49;  // real note 48

XmOptions xmOpts(const std::function<void(XmOptions&)>& set) { return options<XmOptions>(set); }

// What channel 0's library channel got after the row tick (or tick `tick`)
// of each row, at speed 6.
std::vector<Sent> rowsSent(OfflineSession& lib, const Bytes& file, int32_t rows, int32_t tick = 0) {
  // Entry 0 is the first row's row tick, so row r starts at entry r * 6. This holds only while the
  // song keeps speed 6. The 6 extra ticks keep the index in range, and ticks the song never
  // reached come back as zeros, not as the -1 values of a voice without a channel.
  const std::vector<Sent> all =
      perTick<Sent>(lib, file, size_t(rows) * 6 + 6, [](TrackerSong* s) { return sentOf(s, 0); });
  std::vector<Sent> out;
  for (int32_t r = 0; r < rows; ++r) out.push_back(all[size_t(r * 6 + tick)]);
  return out;
}

// Loads two valid variants and compares the fields the loader filled in, then patches single
// header fields of a good file and expects a refusal with a definite error code.
TEST(audsys_TrackerXm, HeaderChecks) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec base = oneSample(4, 2);
  base.orders = {0, 1, 0};
  base.patterns[0].at(0, 0) = {kXmC4, 1, 0, 0, 0};
  {
    // Three orders make 2 the highest restart that still lies inside the song, so it must be kept.
    // The 9 in the next block lies past the end and must become 0.
    TrackerSong* song = load(writeXm(base, xmOpts([](XmOptions& o) { o.restart = 2; o.rows = {32, 0}; })));
    ASSERT_NE(song, nullptr) << AUDSYS_GetLastError();
    EXPECT_EQ(song->kind, TRK_XM);
    EXPECT_EQ(song->channelCount, 4);
    EXPECT_EQ(song->songLength, 3);
    EXPECT_EQ(song->patternCount, 2);
    EXPECT_EQ(song->restartOrder, 2);
    EXPECT_EQ(song->instrumentCount, 1);
    EXPECT_EQ(song->patterns[0].rows, 32);
    EXPECT_EQ(song->patterns[1].rows, 64) << "0 rows play as 64";
    EXPECT_EQ(song->patterns[0].cells[0], kXmC4);
    AUDTRK_Song_Release(song);
  }
  {
    // The base pattern does hold a note at row 0, so the empty cell list shows that the loader
    // followed the packed size of 0.
    TrackerSong* song = load(writeXm(base, xmOpts([](XmOptions& o) { o.zeroPackedSize = true; o.restart = 9; })));
    ASSERT_NE(song, nullptr);
    EXPECT_TRUE(song->patterns[0].cells.empty()) << "packed size 0: an empty pattern";
    EXPECT_EQ(song->restartOrder, 0) << "a restart past the end";
    AUDTRK_Song_Release(song);
  }
  // One instrument lists 17 samples, and each index exists in the song, so the count per
  // instrument is the only reason to refuse the file.
  SongSpec many = base;
  many.samples.assign(17, SampleSpec{});
  many.instruments.resize(1);
  for (int i = 0; i < 17; ++i) many.instruments[0].samples.push_back(i);
  const Bytes good = writeXm(base);
  struct Case {
    const char* what;
    Bytes file;
    int32_t error;
  } cases[] = {
      {"17 samples in an instrument", writeXm(many), AUDSYS_ERR_FILE_BAD},
      {"65 channels", [&] { Bytes b = good; b[68] = 65; return b; }(), AUDSYS_ERR_FILE_BAD},
      {"song length 257", [&] { Bytes b = good; b[64] = 1; b[65] = 1; return b; }(), AUDSYS_ERR_FILE_BAD},
      {"song length 0", [&] { Bytes b = good; b[64] = 0; return b; }(), AUDSYS_ERR_FILE_BAD},
      {"129 instruments", [&] { Bytes b = good; b[72] = 129; return b; }(), AUDSYS_ERR_FILE_BAD},
      {"257 rows", [&] { Bytes b = good; b[336 + 5] = 1; b[336 + 6] = 1; return b; }(), AUDSYS_ERR_FILE_BAD},
      {"no 26 byte", [&] { Bytes b = good; b[37] = 0; return b; }(), AUDSYS_ERR_FORMAT},
  };
  // The error code is read right after the load it belongs to, before another library call can
  // replace it. A file without the 26 byte is not recognised as XM and gives the format error. The
  // other cases are recognised but carry a count out of range, which gives the bad-file error.
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.file), nullptr) << c.what;
    EXPECT_EQ(AUDSYS_GetLastError(), c.error) << c.what;
  }
}

// The refusal has to come late: instrument 0 loads its single sample, then instrument 1 fails with
// 17. Cleanup therefore has a finished sample to release, which a file that fails in its header
// would not test.
TEST(audsys_TrackerXm, AFileRefusedAfterItsFirstSamplesLeavesNothingBehind) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample(2);
  spec.samples.assign(18, SampleSpec{});
  spec.instruments.resize(2);
  spec.instruments[0].samples = {0};
  for (int i = 1; i < 18; ++i) spec.instruments[1].samples.push_back(i);
  const Bytes file = writeXm(spec);
  MemPool* pool = memDefaultPool();
  // The counters are read after the session is open and the file is built, so they hold what was
  // in use before the load. Comparing both bytes and blocks also shows a leaked block of small
  // size.
  const int64_t bytes = pool->bytesInUse.load(), blocks = pool->blocksInUse.load();
  EXPECT_EQ(load(file), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FILE_BAD) << "17 samples in the second instrument";
  EXPECT_EQ(pool->bytesInUse.load(), bytes) << "the first instrument's sample was given back";
  EXPECT_EQ(pool->blocksInUse.load(), blocks);
}

// XM stores sample lengths and loop points in bytes, while the loaded sample counts frames. The
// 600-frame wide sample takes 1200 bytes in the file and must come back as 600, with its loop at
// 100 and 200.
TEST(audsys_TrackerXm, SamplesAreDeltaCodedAndLoopsHalvedForWideData) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample(2);
  spec.samples[0] = {Wave::Noise, 600, 10, true, Loop::PingPong, 100, 200, 40};
  spec.samples.push_back({Wave::Sine, 300, 30, false, Loop::Forward, 50, 100, 99});
  spec.samples.push_back({Wave::Sine, 300, 30, false, Loop::None});
  spec.instruments.resize(2);
  spec.instruments[0].samples = {0, 1};
  spec.instruments[0].noteMap.assign(96, 1);
  spec.instruments[0].noteMap[10] = 0;
  // An entry that points past the instrument's two samples must not make the load fail; the
  // assertion on the song below depends on that.
  spec.instruments[0].noteMap[11] = 7;  // past the instrument's samples
  spec.instruments[1].samples = {2};
  TrackerSong* song = load(writeXm(spec));
  ASSERT_NE(song, nullptr);
  ASSERT_EQ(song->samples.size(), 3u);
  // Samples of all instruments share one list. The first instrument owns entries 0 and 1, so the
  // second one's samples begin at 2.
  EXPECT_EQ(song->instruments[1].sampleBase, 2);
  AudioSample* a = song->samples[0];
  EXPECT_EQ(a->length, 600);
  EXPECT_EQ(a->loopStart, 100);
  EXPECT_EQ(a->loopLength, 200);
  EXPECT_EQ(a->mode & 7, AUDSYS_LOOP_BIDI);
  const std::vector<int16_t> want = sampleValues(spec.samples[0]);
  // Delta decoding adds up all earlier differences, so one wrong step shifts everything after it.
  // Frame 599 is the last one and covers the whole run. The data is a byte array, hence the 2 * i
  // and the memcpy.
  for (int i : {0, 1, 299, 599}) {
    int16_t v;
    std::memcpy(&v, a->data + 2 * i, 2);
    EXPECT_EQ(v, want[size_t(i)]) << i;
  }
  const std::vector<int16_t> want8 = sampleValues(spec.samples[1]);
  for (int i : {0, 17, 299}) EXPECT_EQ(int8_t(song->samples[1]->data[i]), int8_t(want8[size_t(i)] >> 8)) << i;
  // The file asks for volume 99, and the loader limits it to 64.
  EXPECT_EQ(song->samples[1]->volume, 64);
  EXPECT_EQ(song->samples[2]->mode & 7, AUDSYS_LOOP_OFF);
  // With the loop off, the loop length still spans the whole sample of 300 frames.
  EXPECT_EQ(song->samples[2]->loopLength, 300);
  AUDTRK_Song_Release(song);
}

// In linear mode 128 finetune steps make a semitone, so -128 gives 8363 / 2^(1/12) = 7893.6, cut
// to 7893, and 12 relative notes double the rate to 16726. Amiga mode divides 14317056 by a whole
// period and drops the fraction: a period of 1712 gives 8362.8, hence 8362 and not 8363.
TEST(audsys_TrackerXm, LinearAndAmigaFrequencies) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  struct Case {
    bool linear;
    int finetune, relative;
    int32_t hertz;
  } cases[] = {
      {true, 0, 0, 8363},    {true, -128, 0, 7893},  {true, 0, 12, 16726},
      {false, 0, 0, 8362},   {false, 64, 0, 14317056 / 1664}, {false, -64, 0, 14317056 / 1762},
  };
  for (const Case& c : cases) {
    SongSpec spec = oneSample(2);
    spec.samples[0].finetune = c.finetune;
    spec.samples[0].relativeNote = c.relative;
    spec.patterns[0].at(0, 0) = {kXmC4, 1, 0, 0, 0};
    auto sent = rowsSent(lib, writeXm(spec, xmOpts([&](XmOptions& o) { o.linear = c.linear; })), 1);
    EXPECT_EQ(sent[0].frequency, c.hertz) << "linear " << c.linear << " finetune " << c.finetune << " relative "
                                          << c.relative;
    EXPECT_EQ(sent[0].volume, 127) << "XM full scale";
  }
}

// The envelope's centre is 32, and its reach shrinks as the sample's pan nears an edge. At 128 it
// covers the full width, at 0 and 255 it moves nothing. For pan 64 and envelope 48, the envelope
// is halfway from 32 to 64, so the pan moves half of its 64 steps to the edge: 64 + 32 = 96.
TEST(audsys_TrackerXm, PanFormulaAtItsCorners) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  struct Case {
    int samplePan, envelope;  // envelope -1: none
    int32_t pan;
  } cases[] = {{128, 64, 255}, {128, 0, 0}, {0, 0, 0}, {255, 64, 255}, {255, 0, 255}, {200, -1, 200}, {64, 48, 96}};
  for (const Case& c : cases) {
    SongSpec spec = oneSample(2);
    spec.samples[0].pan = c.samplePan;
    spec.instruments.resize(1);
    spec.instruments[0].samples = {0};
    // Both points have the same value, so the envelope is flat and the pan does not depend on
    // which tick is read. A case of -1 leaves the envelope out, and the sample's pan passes
    // unchanged.
    if (c.envelope >= 0) spec.instruments[0].pan = {{{0, c.envelope}, {100, c.envelope}}, 1};
    spec.patterns[0].at(0, 0) = {kXmC4, 1, 0, 0, 0};
    auto sent = rowsSent(lib, writeXm(spec), 1);
    EXPECT_EQ(sent[0].pan, c.pan) << c.samplePan << " " << c.envelope;
  }
}

// Drives the envelope stepper directly, without a song, one call per tick. The state carries the
// position between calls, so each case starts from a fresh reset.
TEST(audsys_TrackerXm, EnvelopeSteps) {
  struct Case {
    const char* what;
    TrackerEnvelope env;
    int keyOffAt;  // tick of the key off, -1 none
    std::vector<int> values;
  };
  // Sustain and the loop ends are indexes of points, not ticks: loop 0 to 2 in the cases below
  // runs from tick 0 to tick 4.
  auto env = [](std::vector<std::pair<int, int>> pts, uint8_t flags, int sustain = 0, int ls = 0, int le = 0) {
    TrackerEnvelope e;
    e.count = uint8_t(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
      e.ticks[i] = uint16_t(pts[i].first);
      e.values[i] = int8_t(pts[i].second);
    }
    e.flags = flags;
    e.sustain = uint8_t(sustain);
    e.loopStart = uint8_t(ls);
    e.loopEnd = uint8_t(le);
    return e;
  };
  // Three results are easy to get wrong. The call that first sees the key off at tick 5 still
  // returns the sustained 64, and the fall starts on the next one. The loop repeats every 4 ticks,
  // not 5, because its end and start share a tick. Where the ticks go from 4 back to 2, the value
  // jumps to 60 instead of 50, holds for one more call, then takes four steps of 10 down to 20.
  Case cases[] = {
      {"ramp up and down", env({{0, 0}, {4, 64}, {8, 32}}, ENV_ON), -1, {0, 16, 32, 48, 64, 56, 48, 40, 32, 32}},
      {"sustain until key off", env({{0, 0}, {2, 64}, {4, 0}}, ENV_ON | ENV_SUSTAIN, 1), 5,
       {0, 32, 64, 64, 64, 64, 32, 0, 0}},
      {"loop", env({{0, 0}, {2, 64}, {4, 0}}, ENV_ON | ENV_LOOP, 0, 0, 2), -1, {0, 32, 64, 32, 0, 32, 64, 32, 0}},
      {"ticks that do not increase end the segment", env({{0, 10}, {4, 50}, {2, 60}, {6, 20}}, ENV_ON), -1,
       {10, 20, 30, 40, 60, 60, 50, 40, 30, 20, 20}},
  };
  for (const Case& c : cases) {
    TrackerEnvelopeState st;
    audtrkEnvelopeReset(st, 64);
    std::vector<int> got;
    // Key off is a held state: once its tick is reached, every later call passes true as well.
    for (size_t t = 0; t < c.values.size(); ++t)
      got.push_back(audtrkEnvelopeStep(c.env, st, c.keyOffAt >= 0 && int(t) >= c.keyOffAt));
    EXPECT_EQ(got, c.values) << c.what;
  }
}

// At speed 3, row r begins at entry r * 3 of the recorded volumes. Row 1 releases a note without
// an envelope, row 3 releases one that has an envelope and a fadeout, and row 5 starts a new note
// with a volume slide.
TEST(audsys_TrackerXm, KeyOffFadeAndTheVolumeColumn) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample(2);
  spec.speed = 3;
  spec.instruments.resize(2);
  spec.instruments[0].samples = {0};  // no envelope
  spec.instruments[1].samples = {0};
  spec.instruments[1].volume = {{{0, 64}, {200, 64}}, 1};
  spec.instruments[1].fadeout = 4096;  // 8,192 a tick
  auto& p = spec.patterns[0];
  p.at(0, 0) = {kXmC4, 1, 0, 0, 0};
  p.at(1, 0) = {255, 0, 0, 0, 0};
  p.at(2, 0) = {kXmC4, 2, 0, 0, 0};
  p.at(3, 0) = {0, 0, 0, xmFx('K'), 0};
  p.at(5, 0) = {kXmC4, 2, 0x6A, 0, 0};   // volume column: slide down 10, on the row too
  TrackerSong* song = load(writeXm(spec));
  ASSERT_NE(song, nullptr);
  std::vector<int32_t> volumes;
  Probe probe;
  probe.perTick = [&](TrackerSong* s) {
    MixChannel* c = voiceOf(s, 0)->channel;
    // A voice without a library channel is recorded as -1, so it cannot pass for a silent voice
    // with volume 0.
    volumes.push_back(c ? c->volume : -1);
  };
  probe.song = song;
  ProbeScope scope(probe);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  // At 44100 Hz and tempo 125 a tick lasts 882 frames. Eighteen ticks of 881 plus 100 frames are
  // enough for the 18th tick routine to run, which the size check below needs.
  lib.render(881 * 3 * 6 + 100);
  ASSERT_GE(volumes.size(), 18u);
  EXPECT_EQ(volumes[0], 127);
  EXPECT_EQ(volumes[3], 0) << "key off without an envelope silences at once";
  EXPECT_EQ(volumes[6], 127);
  // Volume x envelope 64 x fade x global 64 x master 256 x 255 >> 43.
  auto sent = [](int64_t volume, int64_t fade) { return int32_t(volume * 64 * fade * 64 * 256 * 255 >> 43); };
  for (int t = 0; t < 6; ++t)
    EXPECT_EQ(volumes[size_t(9 + t)], sent(64, std::max(0, 65536 - 8192 * (t + 1)))) << "fade tick " << t;
  // The slide already acts on the row tick, so the note's 64 is heard as 54, 44 and 34. The full
  // fade of 65536 shows that a new note undoes the fade left by row 3.
  for (int t = 0; t < 3; ++t) EXPECT_EQ(volumes[size_t(15 + t)], sent(54 - 10 * t, 65536)) << "volume column tick " << t;
  AUDTRK_Song_Release(song);
}

TEST(audsys_TrackerXm, EnvelopePositionEffect) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  // L takes the first point at or after its tick and runs toward the next.
  const std::vector<std::pair<int, int>> valley = {{0, 64}, {10, 0}, {20, 64}};
  // Far before a steep rise the line lies far below 0 (beyond 32 bits).
  const std::vector<std::pair<int, int>> late = {{60000, 0}, {60001, 64}};
  // From tick 10 the valley climbs 6.4 a tick, which cuts to 0, 6, 12, 19. Position 50 lies past
  // the last point and holds its 64. In the late envelope the line taken back to tick 1 would be
  // 64 * (1 - 60000) = -3839936, and the value must still come out as 0.
  const std::tuple<uint8_t, std::vector<std::pair<int, int>>, std::vector<int32_t>> cases[] = {
      {10, valley, {0, 6, 12, 19}}, {50, valley, {64, 64, 64, 64}}, {1, late, {0, 0, 0, 0}}};
  for (const auto& [param, points, values] : cases) {
    SongSpec spec = oneSample(2);
    spec.instruments.resize(1);
    spec.instruments[0].samples = {0};
    spec.instruments[0].volume = {points, 1};
    spec.patterns[0].at(0, 0) = {kXmC4, 1, 0, xmFx('L'), param};
    TrackerSong* song = load(writeXm(spec));
    ASSERT_NE(song, nullptr);
    std::vector<int32_t> env;
    Probe probe;
    probe.perTick = [&](TrackerSong* s) { env.push_back(voiceOf(s, 0)->volEnv.value); };
    // The observer ignores songs other than this one, so the field must be set before the start.
    // The scope is also opened before it, so that the first tick is recorded.
    probe.song = song;
    ProbeScope scope(probe);
    ASSERT_TRUE(AUDTRK_Song_Start(song));
    lib.render(881 * 4);
    ASSERT_GE(env.size(), 4u);
    EXPECT_EQ((std::vector<int32_t>(env.begin(), env.begin() + 4)), values) << int(param);
    AUDTRK_Song_Release(song);
  }
}

TEST(audsys_TrackerXm, VibratoRunsTheOtherWayAndSpeedZeroEnds) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample(2);
  // Parameter 0x88 is speed 8 and depth 8. The row tick leaves the delta at 0, tick 1 still reads
  // position 0, and tick 2 is the first with a moved position.
  spec.patterns[0].at(0, 0) = {kXmC4, 1, 0, 4, 0x88};
  spec.patterns[0].at(2, 0) = {0, 0, 0, 15, 0};
  TrackerSong* song = load(writeXm(spec));
  ASSERT_NE(song, nullptr);
  std::vector<int32_t> deltas;
  Probe probe;
  probe.perTick = [&](TrackerSong* s) { deltas.push_back(voiceOf(s, 0)->periodDelta); };
  playFirstPass(lib, song, probe, 44100);
  ASSERT_GE(deltas.size(), 3u);
  EXPECT_EQ(deltas[0], 0);
  EXPECT_EQ(deltas[1], 0) << "position 0";
  EXPECT_LT(deltas[2], 0) << "a positive position lowers the period";
  // Rows 0, 1 and 2 count, since the row that holds the stopping effect is itself visited.
  EXPECT_EQ(probe.rows.size(), 3u) << "F00 ends the song";
  EXPECT_TRUE(AUDTRK_Song_HasEnded(song));
  AUDTRK_Song_Release(song);
}

TEST(audsys_TrackerXm, ATremoloRowKeepsTheLastTicksVolume) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample(2);
  // Sets the volume to 40, giving the later checks a known base. Tremolo works through the delta,
  // so the recorded value is the sum of both.
  spec.patterns[0].at(0, 0) = {kXmC4, 1, 0, 12, 40};
  spec.patterns[0].at(1, 0) = {0, 0, 0, 7, 0x48};
  spec.patterns[0].at(2, 0) = {0, 0, 0, 7, 0};
  TrackerSong* song = load(writeXm(spec));
  ASSERT_NE(song, nullptr);
  std::vector<int32_t> volumes;
  Probe probe;
  probe.perTick = [&](TrackerSong* s) {
    TrackerVoice* v = voiceOf(s, 0);
    volumes.push_back(v->volume + v->volumeDelta);
  };
  probe.song = song;
  ProbeScope scope(probe);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  lib.render(881 * 14);
  ASSERT_GE(volumes.size(), 13u);
  // At speed 6, entry 11 is the last tick of row 1 and entry 12 the row tick of row 2.
  EXPECT_NE(volumes[11], 40) << "the tremolo moves the volume";
  EXPECT_EQ(volumes[12], volumes[11]) << "the row tick clears only the period delta";
  AUDTRK_Song_Release(song);
}

TEST(audsys_TrackerXm, TheEndGoesToTheRestartOrder) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = oneSample(2, 2);
  spec.speed = 1;
  // Order 1 is both the last order and the restart, so after the first pass the song repeats order
  // 1 alone. The order check below then holds however many extra ticks the block-wise rendering
  // has played.
  TrackerSong* song = load(writeXm(spec, xmOpts([](XmOptions& o) { o.restart = 1; o.rows = {4, 4}; })));
  ASSERT_NE(song, nullptr);
  Probe probe;
  playFirstPass(lib, song, probe);
  // Comparing text instead of vectors makes a failure print the rows that were visited.
  EXPECT_EQ(describe(probe.rows), describe(span(0, 0, 3) + span(1, 0, 3)));
  lib.render(881 * 2);
  EXPECT_EQ(song->order, 1) << "on again at the restart order";
  AUDTRK_Song_Release(song);
}

// Builds the song that the damaged-file tests start from. It combines wide and 8-bit samples,
// three loop modes, a split note map, envelopes with sustain and loop, a fadeout and auto-vibrato,
// so that a changed byte is likely to land on something the player uses.
SongSpec everyXmFeature() {
  SongSpec spec = oneSample(8, 3);
  spec.samples.push_back({Wave::Square, 3000, 40, true, Loop::PingPong, 100, 900, 40, -20, 0, 100, 3, 60});
  spec.samples.push_back({Wave::Noise, 500, 40, false, Loop::None, 0, 0, 50, 30, 0, 100, -5, 200});
  spec.instruments.resize(2);
  spec.instruments[0].samples = {0, 1};
  spec.instruments[0].noteMap.assign(96, 0);
  for (int n = 48; n < 96; ++n) spec.instruments[0].noteMap[size_t(n)] = 1;
  // The flag bits are 1 for on, 2 for sustain and 4 for loop, so 7 sets all three, while the pan
  // envelope's 5 leaves out sustain.
  spec.instruments[0].volume = {{{0, 0}, {5, 64}, {20, 40}, {40, 0}}, 7, 1, 1, 2};
  spec.instruments[0].pan = {{{0, 0}, {10, 64}, {20, 32}}, 5, 0, 0, 2};
  spec.instruments[0].fadeout = 300;
  spec.instruments[0].vibType = 1;
  spec.instruments[0].vibSweep = 10;
  spec.instruments[0].vibDepth = 8;
  spec.instruments[0].vibRate = 20;
  spec.instruments[1].samples = {2};
  spec.instruments[1].volume = {{{0, 64}, {4, 20}}, 3, 0};
  spec.orders = {0, 1, 2, 1};
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < 64; ++r) {
      // 3 and 34 share no factor, so 34 rows in a row meet each effect number from 0 to 33 ('X')
      // once, and 64 rows cover them all in every pattern.
      const int e = (r * 3 + p * 7) % 34;
      // Effect 15 gets only 1 to 8, which are speeds: a 0 would end the song early. Effect 14
      // splits its parameter into a sub-effect in the high nibble and a value of 1 to 3 in the low
      // one.
      const uint8_t param = e == 15 ? uint8_t(1 + r % 8) : e == 14 ? uint8_t(((r % 16) << 4) | (r % 3 + 1)) : uint8_t(r * 5 + p);
      const uint8_t vol = uint8_t(r % 4 == 0 ? 0x10 + (r * 11) % 0xF0 : 0);
      // Notes stay within 1 to 96, with a key off on every ninth row. Instrument numbers run to 3
      // although the song has two, so some cells name an instrument that does not exist.
      spec.patterns[size_t(p)].at(r, r % 8) = {uint8_t(r % 9 == 8 ? 255 : 1 + (r * 7) % 96), uint8_t(1 + r % 3), vol,
                                                 uint8_t(e), param};
    }
  return spec;
}

TEST(audsys_TrackerXm, MutatedFilesNeverCrash) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  // The fixed seed makes each run change the same bytes, so a failing round can be repeated.
  mutatedFilesPlay(lib, writeXm(everyXmFeature()), 6464, 1200);
}

// Aims at chosen fields where random bytes would seldom hit. The loader may refuse the file with
// one of two errors or load it with the values brought into range; both count as a pass, and a
// loaded song must also play.
TEST(audsys_TrackerXm, HostileHeaders) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  const Bytes base = writeXm(everyXmFeature());
  // The first pattern header sits at 336; the instruments follow the patterns.
  size_t firstInstrument = 336;
  // Each pattern is a 9-byte header, with its packed size in bytes 7 and 8, low byte first,
  // followed by that many bytes. Skipping the song's three patterns leads to the first instrument,
  // so the count here must match everyXmFeature.
  for (int p = 0; p < 3; ++p) firstInstrument += 9 + size_t(base[firstInstrument + 7] | base[firstInstrument + 8] << 8);
  const size_t ins = firstInstrument;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
  } cases[] = {
      {"envelope counts of 200", [&](Bytes& b) { b[ins + 225] = 200; b[ins + 226] = 200; }},
      {"sustain and loop points past the count", [&](Bytes& b) { b[ins + 227] = 30; b[ins + 228] = 9; b[ins + 229] = 11; }},
      {"envelope values above 64", [&](Bytes& b) { b[ins + 131] = 0xFF; b[ins + 135] = 200; }},
      {"sample length past the file", [&](Bytes& b) { b[ins + 263 + 3] = 0x7F; }},
      {"loop past the sample", [&](Bytes& b) { b[ins + 263 + 7] = 0x40; b[ins + 263 + 11] = 0x40; }},
      {"instrument header size huge", [&](Bytes& b) { b[ins + 3] = 0x7F; }},
      {"packed size past the file", [&](Bytes& b) { b[336 + 7] = 0xFF; b[336 + 8] = 0xFF; }},
      {"note map past the samples", [&](Bytes& b) { for (int n = 0; n < 96; ++n) b[ins + 33 + size_t(n)] = uint8_t(n); }},
      {"notes 98 and above", [&](Bytes& b) { for (size_t i = 345; i < 600; ++i) if (b[i] == 0x9F) b[i + 1] = uint8_t(98 + i % 100); }},
  };
  // Each change is made to a fresh copy, so the cases do not add up.
  for (const Case& c : cases) {
    Bytes f = base;
    c.change(f);
    TrackerSong* song = load(f);
    if (!song) {
      const int32_t err = AUDSYS_GetLastError();
      EXPECT_TRUE(err == AUDSYS_ERR_FORMAT || err == AUDSYS_ERR_FILE_BAD) << c.what << " " << err;
      continue;
    }
    // These are the limits the player can rely on after a load: at most 12 points, sustain and
    // loop end below the point count when their flag is set, and values up to 64.
    for (const TrackerInstrument& in : song->instruments)
      for (const TrackerEnvelope* e : {&in.volEnv, &in.panEnv}) {
        EXPECT_LE(e->count, 12) << c.what;
        if (e->flags & ENV_SUSTAIN) {
          EXPECT_LT(e->sustain, e->count) << c.what;
        }
        if (e->flags & ENV_LOOP) {
          EXPECT_LT(e->loopEnd, e->count) << c.what;
        }
        for (int i = 0; i < e->count; ++i) EXPECT_LE(e->values[i], 64) << c.what;
      }
    // The loop case sets the top bytes of start and length to 0x40. Together they pass the 32-bit
    // signed range, so the loader has to limit them without trusting their plain sum.
    for (AudioSample* s : song->samples) EXPECT_LE(s->loopStart + s->loopLength, std::max(s->length, 0)) << c.what;
    for (const TrackerPattern& p : song->patterns)
      for (size_t i = 0; i < p.cells.size(); i += kTrkCellBytes)
        EXPECT_TRUE(p.cells[i] <= 96 || p.cells[i] == kTrkNoteOff) << c.what;
    AUDTRK_Song_Start(song);
    lib.render(44100);
    AUDTRK_Song_Release(song);
  }
}

}  // namespace
