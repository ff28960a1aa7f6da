// The S3M loader and player on generated songs: channel mapping, pans,
// orders, samples, the effects, and damaged files.
#include <random>

#include "tracker_test_util.h"

using namespace tracker_test;

namespace {

// Effect letters are numbered from 1, so 'A' is 1, 'D' is 4 and 'Z' is 26, which leaves 0 to mean
// that a cell has no effect.
constexpr uint8_t s3mFx(char letter) { return uint8_t(letter - 'A' + 1); }
// Cell notes count from 1 because 0 means no note: octave 4 is 4 x 12 + 1 = 49. periodAt counts
// from 0, so the same C is 48 there.
constexpr uint8_t kC4 = 49;  // octave 4, C: 1712, 8,363 Hz at a C-4 rate of 8,363

// Lets a row of a case table name just the option fields it changes.
S3mOptions opts(const std::function<void(S3mOptions&)>& set) { return options<S3mOptions>(set); }

// Loads one song per case and reads the header results straight from the song, without playing it.
// The second half breaks the same file in ways the loader must refuse, and checks which error each
// one leaves.
TEST(audsys_TrackerS3m, HeadersChannelsPansAndOrders) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  struct Case {
    const char* what;
    S3mOptions opt;
    int32_t channels, songLength;
    std::vector<int> pans;  // of the pattern channels
  };
  // 255 marks a disabled slot. Only slots 0, 3, 7 and 31 are in use, and they must close up into
  // channels 0 to 3 in that order. Their settings 0, 9, 2 and 15 give left, right, left, right:
  // below 8 is pan 0, from 8 on is pan 255.
  std::vector<uint8_t> gaps(32, 255);
  gaps[0] = 0;
  gaps[3] = 9;
  gaps[7] = 2;
  gaps[31] = 15;
  // Entries without bit 4 keep the channel's default pan, so channels 1 and 3 stay at 255. Channel
  // 2 has the bit with a low nibble of 0, which is pan 0. The mono case uses this same table to
  // show that mono ignores it and centres all four channels at 128.
  std::vector<uint8_t> table(32, 0);
  table[0] = 0x17;  // bit 4: pan 7 x 16
  table[1] = 0x2C;  // bit 5 alone: not taken
  table[2] = 0x10;
  Case cases[] = {
      {"four channels", {}, 4, 1, {0, 255, 0, 255}},
      {"disabled channels between", opts([&](S3mOptions& o) { o.settings = gaps; }), 4, 1, {0, 255, 0, 255}},
      {"pan table", opts([&](S3mOptions& o) { o.panTable = table; }), 4, 1, {112, 255, 0, 255}},
      {"mono", opts([&](S3mOptions& o) { o.stereo = false, o.panTable = table; }), 4, 1, {128, 128, 128, 128}},
      {"orders 254 and 255 dropped", opts([](S3mOptions& o) { o.rawOrders = {0, 254, 0, 255, 0}; }), 4, 3, {0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    TrackerSong* song = load(writeS3m(wideSample(), c.opt));
    ASSERT_NE(song, nullptr) << c.what << " error " << AUDSYS_GetLastError();
    EXPECT_EQ(song->kind, TRK_S3M);
    EXPECT_EQ(song->channelCount, c.channels) << c.what;
    EXPECT_EQ(song->songLength, c.songLength) << c.what;
    for (size_t i = 0; i < c.pans.size(); ++i) EXPECT_EQ(song->channelPan[i], c.pans[i]) << c.what << " channel " << i;
    AUDTRK_Song_Release(song);
  }
  // Not an S3M, and S3Ms whose tables lie past the file or play nothing.
  Bytes file = writeS3m(wideSample());
  // The "SCRM" tag sits at offset 44. Without it the file is not an S3M at all, hence the format
  // error rather than the bad-file one.
  Bytes noTag = file;
  noTag[44] = 'X';
  EXPECT_EQ(load(noTag), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT);
  // Offsets 34 and 35 hold the instrument count, low byte first. 0x7FFF claims 32,767 instruments,
  // whose pointer table alone would run far past the end of the file.
  Bytes lying = file;
  lying[34] = 0xFF;
  lying[35] = 0x7F;
  EXPECT_EQ(load(lying), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FILE_BAD);
  // Both orders are markers and get dropped, which leaves a song of length 0.
  EXPECT_EQ(load(writeS3m(wideSample(), opts([](S3mOptions& o) { o.rawOrders = {255, 254}; }))), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FILE_BAD);
}

TEST(audsys_TrackerS3m, SamplesAreUnsignedAndAdlibInstrumentsEmpty) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = wideSample();
  // This 16-bit sample carries a value in each field the loader must bring over: loop 100 + 300,
  // volume 50 and a C-4 rate of 10,000.
  spec.samples[0] = {Wave::Noise, 500, 10, true, Loop::Forward, 100, 300, 50, 0, 10000};
  spec.samples.push_back({Wave::Sine, 700, 20, false, Loop::None, 0, 0, 70, 0, 0});
  spec.samples.push_back({Wave::Sine, 700, 20, false, Loop::Forward, 600, 2, 64});
  spec.samples.push_back({Wave::Sine, 300, 20, false, Loop::None});
  S3mOptions opt;
  // Types go by instrument position: 1 is a sampled instrument, 2 an Adlib one. The fourth has
  // wave data in the spec, yet must still load as the shared invalid sample.
  opt.instrumentTypes = {1, 1, 1, 2};
  TrackerSong* song = load(writeS3m(spec, opt));
  ASSERT_NE(song, nullptr);
  AudioSample* a = song->samples[0];
  EXPECT_EQ(a->length, 500);
  EXPECT_TRUE(a->mode & AUDSYS_16BITS);
  EXPECT_EQ(a->middleC, 10000);
  EXPECT_EQ(a->volume, 50);
  EXPECT_EQ(a->loopStart, 100);
  EXPECT_EQ(a->loopLength, 300);
  // The file stores samples unsigned while the library wants them signed. Comparing with the
  // generator's signed values at the first, second, a middle and the last frame shows the
  // conversion covers the whole length.
  const std::vector<int16_t> want = sampleValues(spec.samples[0]);
  for (int i : {0, 1, 250, 499}) {
    int16_t v;
    std::memcpy(&v, a->data + 2 * i, 2);
    EXPECT_EQ(v, want[size_t(i)]) << i;
  }
  AudioSample* b = song->samples[1];
  EXPECT_EQ(b->volume, 64) << "volumes are capped";
  EXPECT_EQ(b->middleC, 0);
  // An 8-bit sample keeps the top byte of the generator's 16-bit value.
  EXPECT_EQ(int8_t(b->data[5]), int8_t(sampleValues(spec.samples[1])[5] >> 8));
  EXPECT_EQ(b->mode & 7, AUDSYS_LOOP_OFF);
  EXPECT_EQ(song->samples[2]->mode & 7, AUDSYS_LOOP_OFF) << "a loop shorter than 3 frames";
  EXPECT_EQ(song->samples[3], audtrkInvalidSample()) << "an Adlib instrument has no sample";
  AUDTRK_Song_Release(song);
}

// Puts one note feature on each of the first five rows and records channel 0 once per row, so
// seen[n] belongs to row n. Volumes are the library's, where 128 is full scale.
TEST(audsys_TrackerS3m, NotesVolumesAndFullScale) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = wideSample();
  spec.samples.push_back({});
  spec.samples.back().c4rate = 0;
  auto& p = spec.patterns[0];
  p.at(0, 0) = {kC4, 1, 0, 0, 0};
  // The volume column is stored plus one, as 0 means an empty column: 33 is volume 32, half of
  // full scale. An octave up halves the period from 1712 to 856.
  p.at(1, 0) = {kC4 + 12, 0, 33, 0, 0};         // volume column 32
  p.at(2, 0) = {255, 0, 0, 0, 0};               // note cut: volume 0
  p.at(3, 0) = {kC4, 2, 0, 0, 0};               // C-4 rate 0: the table's period
  p.at(4, 0) = {kC4, 1, 0, s3mFx('V'), 32};        // global volume 32
  TrackerSong* song = load(writeS3m(spec));
  ASSERT_NE(song, nullptr);
  std::vector<std::array<int32_t, 3>> seen;  // period, library volume, library frequency
  Probe probe;
  probe.perTick = [&](TrackerSong* s) {
    // Taking a single tick of each row gives one entry per row however many ticks the row has.
    if (s->tick != 1) return;
    TrackerVoice* v = voiceOf(s, 0);
    ASSERT_NE(v->channel, nullptr);
    seen.push_back({v->period, v->channel->volume, v->channel->frequency});
  };
  probe.song = song;
  // The probe has to be in place before the song starts, or row 0 could be missed and the indexes
  // below would shift.
  ProbeScope scope(probe);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  lib.render(881 * 6 * 5 + 100);
  // An ASSERT inside the callback only leaves the callback, so this size check is what keeps the
  // indexing below within bounds.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[0], (std::array<int32_t, 3>{1712, 128, 8362})) << "S3M full scale: 64 x 64 x 256 >> 13";
  EXPECT_EQ(seen[1], (std::array<int32_t, 3>{856, 64, 16725}));
  EXPECT_EQ(seen[2][1], 0);
  EXPECT_EQ(seen[3][0], 1712);
  EXPECT_EQ(seen[4][1], 64);
  AUDTRK_Song_Release(song);
}

TEST(audsys_TrackerS3m, EffectsTickByTick) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  const int32_t c = 1712;
  // Each case fills rows of channel 0 from row 0 on and lists the state expected at each tick, six
  // ticks to a row. An empty list means that value is not checked. Slides skip a row's first tick
  // unless they are fine or fast: D0F goes 64, 49, 34, 19, 4 and then stops at 0. Period slides
  // count in fours, so E02 adds 8 a tick, fine FF3 takes off 12 once, and extra fine FE3 takes off
  // just 3.
  struct Case {
    const char* what;
    std::vector<Cell> rows;
    S3mOptions opt;
    std::vector<int32_t> periods, volumes;
  } cases[] = {
      {"D0F slides down on ticks", {{kC4, 1, 0, s3mFx('D'), 0x0F}}, {}, {}, {64, 49, 34, 19, 4, 0}},
      {"DF2 slides down once on the row", {{kC4, 1, 0, s3mFx('D'), 0xF2}}, {}, {}, {62, 62, 62, 62, 62, 62}},
      {"D20 with fast slides acts on the row too", {{kC4, 1, 41, s3mFx('D'), 0x20}}, opts([](S3mOptions& o) { o.flags = 64; }), {}, {42, 44, 46, 48, 50, 52}},
      {"D20 on version 0x1300", {{kC4, 1, 41, s3mFx('D'), 0x20}}, opts([](S3mOptions& o) { o.version = 0x1300; }), {}, {42, 44, 46, 48, 50, 52}},
      {"D memory", {{kC4, 1, 0, s3mFx('D'), 0x02}, {0, 0, 0, s3mFx('D'), 0}}, {}, {}, {64, 62, 60, 58, 56, 54, 54, 52}},
      {"E and F slides", {{kC4, 1, 0, s3mFx('E'), 2}, {0, 0, 0, s3mFx('F'), 0xF3}, {0, 0, 0, s3mFx('F'), 0xE3}},
       {}, {c, c + 8, c + 16, c + 24, c + 32, c + 40, c + 28, c + 28, c + 28, c + 28, c + 28, c + 28, c + 25}, {}},
      {"J arpeggio in table steps", {{kC4, 1, 0, s3mFx('J'), 0x37}}, {},
       {c, periodAt(51), periodAt(55), c, periodAt(51), periodAt(55)}, {}},
      {"I tremor: 2 ticks on, 2 off", {{kC4, 1, 0, s3mFx('I'), 0x11}}, {}, {}, {64, 64, 0, 0, 64, 64}},
      {"Q kind 6 silences", {{kC4, 1, 0, s3mFx('Q'), 0x62}}, {}, {}, {64, 64, 0, 0, 0, 0}},
      {"Q kind E leaves the volume", {{kC4, 1, 0, s3mFx('Q'), 0xE2}}, {}, {}, {64, 64, 64, 64, 64, 64}},
      {"Q kind 7 halves", {{kC4, 1, 0, s3mFx('Q'), 0x72}}, {}, {}, {64, 64, 32, 32, 16, 16}},
      {"SCx cut", {{kC4, 1, 0, s3mFx('S'), 0xC3}}, {}, {}, {64, 64, 64, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    SongSpec spec = wideSample();
    for (size_t r = 0; r < k.rows.size(); ++r) spec.patterns[0].at(int32_t(r), 0) = k.rows[r];
    // The longer list decides how far to play. The E and F case has 13 entries: two full rows and
    // the first tick of the third.
    const int32_t ticks = int32_t(std::max(k.periods.size(), k.volumes.size()));
    auto got = tickStates(lib, writeS3m(spec, k.opt), ticks);
    for (size_t t = 0; t < k.periods.size(); ++t) EXPECT_EQ(got[t].period, k.periods[t]) << k.what << " tick " << t;
    for (size_t t = 0; t < k.volumes.size(); ++t) EXPECT_EQ(got[t].volume, k.volumes[t]) << k.what << " tick " << t;
  }
}

TEST(audsys_TrackerS3m, PansOffsetsAndFinetune) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = wideSample();
  // The loop ends at frame 4,000 although the sample has 20,000. Offsets count in 256 frames, so
  // O08 starts at 2,048, inside the loop, while O20 asks for 8,192 and the note must not sound.
  spec.samples[0] = {Wave::Sine, 20000, 50, false, Loop::Forward, 0, 4000};
  auto& p = spec.patterns[0];
  p.at(0, 0) = {kC4, 1, 0, s3mFx('S'), 0x83};     // pan 48
  p.at(0, 1) = {kC4, 1, 0, s3mFx('S'), 0xA2};     // pan (2 + 8) x 16
  p.at(0, 2) = {kC4, 1, 0, s3mFx('O'), 0x08};     // from frame 2048
  p.at(0, 3) = {kC4, 1, 0, s3mFx('O'), 0x20};     // past the loop end: stopped
  p.at(1, 0) = {0, 0, 0, s3mFx('X'), 0x60};       // pan 192
  // S2x writes the new rate into the sample itself, not into the voice, so it affects later notes
  // on that sample in any channel.
  p.at(1, 1) = {kC4, 1, 0, s3mFx('S'), 0x28};     // C-4 rate 7,895 from now on
  TrackerSong* song = load(writeS3m(spec));
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  // A tick is about 881 frames, so 800 stops within the first tick of row 0. Six more ticks then
  // land at the same place in row 1.
  lib.render(800);
  EXPECT_EQ(voiceOf(song, 0)->channel->pan, 48);
  EXPECT_EQ(voiceOf(song, 1)->channel->pan, 160);
  // The position is fixed point, with the whole frame in the upper 32 bits.
  EXPECT_GE(voiceOf(song, 2)->channel->pos >> 32, 2048);
  EXPECT_EQ(voiceOf(song, 3), audtrkPlaceholderVoice());
  lib.render(881 * 6);
  EXPECT_EQ(voiceOf(song, 0)->channel->pan, 192);
  EXPECT_EQ(song->samples[0]->middleC, 7895);
  // Restarting does not reload the sample, so the rate set by S28 in the first run is still there.
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  EXPECT_EQ(song->samples[0]->middleC, 7895) << "outlives the restart";
  AUDTRK_Song_Release(song);
}

TEST(audsys_TrackerS3m, FlowSpeedAndTempo) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  struct Case {
    const char* what;
    int32_t patterns;
    // Pattern, row, channel and cell. The break row of C is decimal in hex digits: 0x12 is row 12,
    // not 18. B and C on one row combine, B choosing the order and C the row, which is why they
    // sit in separate channels.
    std::vector<std::tuple<int, int, int, Cell>> cells;
    std::vector<RowVisit> rows;
  } cases[] = {
      {"C breaks to the next order", 2, {{0, 2, 0, {0, 0, 0, s3mFx('C'), 0x12}}}, span(0, 0, 2) + span(1, 12, 63)},
      {"B then C", 3, {{0, 0, 0, {0, 0, 0, s3mFx('B'), 2}}, {0, 0, 1, {0, 0, 0, s3mFx('C'), 0x60}}}, span(0, 0, 0) + span(2, 60, 63)},
      {"C past the end", 1, {{0, 5, 0, {0, 0, 0, s3mFx('C'), 0}}}, span(0, 0, 5)},
      {"SBx loop", 1, {{0, 60, 0, {0, 0, 0, s3mFx('S'), 0xB0}}, {0, 61, 0, {0, 0, 0, s3mFx('S'), 0xB1}}},
       span(0, 0, 61) + span(0, 60, 63)},
  };
  for (const Case& c : cases) {
    SongSpec spec = wideSample(4, c.patterns);
    for (auto& [p, r, ch, cell] : c.cells) spec.patterns[size_t(p)].at(r, ch) = cell;
    TrackerSong* song = load(writeS3m(spec));
    ASSERT_NE(song, nullptr) << c.what;
    Probe probe;
    playFirstPass(lib, song, probe);
    EXPECT_EQ(describe(probe.rows), describe(c.rows)) << c.what;
    AUDTRK_Song_Release(song);
  }
  // The second song puts speed and tempo effects on its first four rows and then reads what the
  // probe noted per row. Row 2 lasts 2 x 6 = 12 ticks under SE1. From row 3 on speed 0 gives one
  // tick a row, and the song must still reach its end.
  SongSpec spec = wideSample();
  auto& p = spec.patterns[0];
  p.at(0, 0) = {0, 0, 0, s3mFx('T'), 0x1F};  // below 32: ignored
  p.at(1, 0) = {0, 0, 0, s3mFx('T'), 100};
  p.at(2, 0) = {0, 0, 0, s3mFx('S'), 0xE1};  // one row's ticks again
  p.at(3, 0) = {0, 0, 0, s3mFx('A'), 0};     // every tick a row tick
  TrackerSong* song = load(writeS3m(spec));
  ASSERT_NE(song, nullptr);
  Probe probe;
  playFirstPass(lib, song, probe);
  ASSERT_EQ(probe.rows.size(), 64u);
  EXPECT_EQ(probe.rows[0].tempo, 125);
  EXPECT_EQ(probe.rows[1].tempo, 100);
  EXPECT_EQ(probe.rows[2].ticks, 12);
  EXPECT_EQ(probe.rows[3].ticks, 1);
  EXPECT_EQ(probe.rows[10].ticks, 1);
  EXPECT_EQ(probe.rows[10].speed, 0);
  EXPECT_TRUE(AUDTRK_Song_HasEnded(song));
  AUDTRK_Song_Release(song);
}

TEST(audsys_TrackerS3m, ATremoloRowKeepsTheLastTicksVolume) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = wideSample();
  spec.patterns[0].at(0, 0) = {kC4, 1, 41, 0, 0};
  spec.patterns[0].at(1, 0) = {0, 0, 0, s3mFx('R'), 0x48};
  spec.patterns[0].at(2, 0) = {0, 0, 0, s3mFx('R'), 0};
  // Ticks 0 to 5 are row 0, 6 to 11 the tremolo row, and 12 is the first tick of row 2. Thirteen
  // states are just enough to compare both sides of that row change.
  auto got = tickStates(lib, writeS3m(spec), 13);
  EXPECT_NE(got[11].volume, 40) << "the tremolo moves the volume";
  EXPECT_EQ(got[12].volume, got[11].volume) << "the row tick clears only the period delta";
}

// Builds a dense song for the damage tests: one cell per row, moving across the eight channels,
// with three patterns, looped and unlooped samples, and both 8 and 16 bits.
SongSpec everyS3mFeature() {
  SongSpec spec = wideSample(8, 3);
  spec.samples.push_back({Wave::Square, 3000, 40, false, Loop::Forward, 100, 900, 40, 0, 16000});
  spec.samples.push_back({Wave::Noise, 500, 40, true, Loop::None, 0, 0, 50, 0, 0});
  spec.orders = {0, 1, 2, 1};
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < 64; ++r) {
      // Steps through effects 1 to 26, so each 64-row pattern uses every letter. The shift of 7
      // per pattern pairs the letters with other rows and parameters.
      const int e = 1 + (r + p * 7) % 26;
      // A gets speeds 1 to 8, so the song itself never sets speed 0. S takes its subcommand from
      // the row, which over the three patterns reaches eight different ones, with small values of
      // 1 to 3.
      const uint8_t param = e == s3mFx('A') ? uint8_t(1 + r % 8) : e == s3mFx('S') ? uint8_t(((r % 16) << 4) | (r % 3 + 1)) : uint8_t(r * 5 + p);
      // Instrument numbers run from 1 to 4 but the song has three samples, so every fourth row
      // names one that does not exist. Every ninth row is a note cut.
      spec.patterns[size_t(p)].at(r, r % 8) = {uint8_t(r % 9 == 8 ? 255 : 1 + (r * 7) % 96), uint8_t(1 + r % 4),
                                                 uint8_t(r % 3 ? 0 : 1 + r), uint8_t(e), param};
    }
  return spec;
}

TEST(audsys_TrackerS3m, MutatedFilesNeverCrash) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  S3mOptions opt;
  // 0x1A has bit 4 set, so the table's pans are really used: 10 x 16 = 160.
  opt.panTable.assign(32, 0x1A);
  mutatedFilesPlay(lib, writeS3m(everyS3mFeature(), opt), 5353, 2000);
}

// Damages one header field per case. The loader may refuse the file with one of two errors or
// accept it, but an accepted song must keep its sizes, loops and notes within bounds and must
// play.
TEST(audsys_TrackerS3m, HostileHeaders) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  const Bytes base = writeS3m(everyS3mFeature());
  // The header takes 96 bytes and the order list follows, its length at offset 32. Pointers are
  // two bytes each in units of 16 bytes. With three instruments, the first pattern pointer is at
  // ins0 + 6.
  const size_t ins0 = 96 + base[32];  // the first instrument pointer
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
  } cases[] = {
      {"instrument pointer past the file", [&](Bytes& b) { b[ins0] = 0xFF; b[ins0 + 1] = 0xFF; }},
      {"sample length past the file", [&](Bytes& b) { size_t h = size_t(b[ins0] | b[ins0 + 1] << 8) * 16; b[h + 19] = 0x7F; }},
      {"sample data past the file", [&](Bytes& b) { size_t h = size_t(b[ins0] | b[ins0 + 1] << 8) * 16; b[h + 14] = 0xFF; b[h + 15] = 0xFF; }},
      {"loop past the sample", [&](Bytes& b) { size_t h = size_t(b[ins0] | b[ins0 + 1] << 8) * 16; b[h + 27] = 0x70; }},
      {"pattern pointer past the file", [&](Bytes& b) { b[ins0 + 6] = 0xFF; b[ins0 + 7] = 0xFF; }},
      {"pattern cut short", [&](Bytes& b) { size_t h = size_t(b[ins0 + 6] | b[ins0 + 7] << 8) * 16; b.resize(h + 40); }},
      {"1000 orders", [&](Bytes& b) { b[32] = 0xE8; b[33] = 0x03; }},
      {"every channel disabled", [&](Bytes& b) { for (int i = 0; i < 32; ++i) b[size_t(64 + i)] = 0x80; }},
      {"notes with semitones above 11", [&](Bytes& b) {
         // The first two bytes of a packed pattern are its length, so the change starts after
         // them. In 0x4E the high nibble is octave 4 and the low one semitone 14, beyond the 11 an
         // octave has.
         size_t h = size_t(b[ins0 + 6] | b[ins0 + 7] << 8) * 16 + 2;
         for (size_t i = h; i < h + 200 && i < b.size(); ++i)
           if (b[i] == 1) b[i] = 0x4E;
       }},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so the changes never add up.
    Bytes f = base;
    c.change(f);
    TrackerSong* song = load(f);
    if (!song) {
      const int32_t err = AUDSYS_GetLastError();
      EXPECT_TRUE(err == AUDSYS_ERR_FORMAT || err == AUDSYS_ERR_FILE_BAD) << c.what << " " << err;
      continue;
    }
    for (AudioSample* s : song->samples) {
      EXPECT_LE(s->volume, 64) << c.what;
      // Length counts frames, so a 16-bit sample needs two bytes for each one. No sample can hold
      // more data than the file it came from.
      EXPECT_LE(int64_t(s->length) * ((s->mode & AUDSYS_16BITS) ? 2 : 1), int64_t(f.size())) << c.what;
      EXPECT_LE(s->loopStart + s->loopLength, std::max(s->length, 0)) << c.what;
    }
    // Looks at the first byte of each cell, the note: empty, note off, or at most 16 octaves of
    // 12.
    for (const TrackerPattern& p : song->patterns)
      for (size_t i = 0; i < p.cells.size(); i += kTrkCellBytes)
        EXPECT_TRUE(p.cells[i] == 0 || p.cells[i] == kTrkNoteOff || p.cells[i] <= 16 * 12) << c.what;
    AUDTRK_Song_Start(song);
    lib.render(44100);
    AUDTRK_Song_Release(song);
  }
}

}  // namespace
