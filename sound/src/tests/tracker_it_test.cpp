// The IT loader, player and sample decompression on generated songs and
// hand-made blocks: orders, patterns decoded during play, instrument and
// sample mode, new-note actions, the volume, pan and frequency formulas,
// and damaged files.
#include <random>

#include "tracker_test_util.h"

using namespace tracker_test;

namespace {

// Tests IT sample decompression on bare byte blocks, then the loader and the player on files that
// writeIt builds in memory from a SongSpec and ItOptions. load turns such a file into a
// TrackerSong, which playback tests start and render through an OfflineSession, reading its state
// at ticks through a Probe or perTick. The last tests damage one feature-rich file and check that
// what still loads stays within its limits. Effect columns hold a letter's place in the alphabet,
// so 'C' is 3.
constexpr uint8_t itFx(char letter) { return uint8_t(letter - 'A' + 1); }
// A cell stores the note number plus one, which leaves 0 free to mean no note.
constexpr uint8_t kC5 = 61;  // note 60

ItOptions itOpts(const std::function<void(ItOptions&)>& set) { return options<ItOptions>(set); }

// ---- decompression ---------------------------------------------------------------------------

TEST(audsys_TrackerItDecompress, HandMadeBlocks) {
  // The first two bytes are the block's length, 7, low byte first. Codes follow lowest bit first,
  // starting 9 bits wide: 10, 10, then 0x103, whose top bit marks a width change to 3 + 1 = 4. At
  // 4 bits, 15 is -1 and 2 is 2; 8 announces a change, and the next three bits, 5, give 6, raised
  // to 7 because the current width is skipped. At 7 bits, 127 is -1 and 96 is -32. The running sum
  // is 10, 20, 19, 21, 20, -12.
  const Bytes vector = {7, 0, 0x0a, 0x14, 0x0c, 0x7c, 0xc1, 0xfe, 0xc1};
  std::vector<int8_t> out(6);
  EXPECT_TRUE(itDecode8(vector.data(), vector.size(), out.data(), 6, false));
  EXPECT_EQ(out, (std::vector<int8_t>{10, 20, 19, 21, 20, -12}));
  EXPECT_TRUE(itDecode8(vector.data(), vector.size(), out.data(), 6, true));
  // The 2.15 form sums a second time over the values above: 10, 10 + 20 = 30, 30 + 19 = 49, and so
  // on to 90 - 12 = 78.
  EXPECT_EQ(out, (std::vector<int8_t>{10, 30, 49, 70, 90, 78}));

  // 5 at width 9, then a change to width 256: an error; the rest stays zero.
  const Bytes bad = {3, 0, 0x05, 0xFE, 0x03};
  // Filled with 99 so that the zeros after the error prove that the decoder wrote them.
  std::vector<int8_t> partial(5, 99);
  EXPECT_FALSE(itDecode8(bad.data(), bad.size(), partial.data(), 5, false));
  EXPECT_EQ(partial, (std::vector<int8_t>{5, 0, 0, 0, 0}));

  // A block count larger than the source: what is there, then zero bits.
  const Bytes shortBlock = {0xFF, 0x00, 0x0a, 0x14};
  std::vector<int8_t> rest(4);
  EXPECT_TRUE(itDecode8(shortBlock.data(), shortBlock.size(), rest.data(), 4, false));
  // The source ends inside the second code, whose missing high bits read as 0, giving 10 again and
  // the sum 20. After that each code is a delta of 0, so 20 repeats.
  EXPECT_EQ(rest, (std::vector<int8_t>{10, 20, 20, 20}));
  // No blocks at all: zeros.
  std::vector<int16_t> none(3, 7);
  // One byte is too short for a block's two-byte length, which counts as no data and not as an
  // error.
  EXPECT_TRUE(itDecode16(shortBlock.data(), 1, none.data(), 3, false));
  EXPECT_EQ(none, (std::vector<int16_t>(3, 0)));
  // The vector holds one block, and a block unpacks to at most 32,768 bytes: that many 8-bit
  // frames or half as many 16-bit ones. The result is thus an upper limit, not the 6 values that
  // were packed.
  EXPECT_EQ(itCompressedFrames(vector.data(), vector.size(), false), 32768);
  EXPECT_EQ(itCompressedFrames(vector.data(), vector.size(), true), 16384);
}

TEST(audsys_TrackerItDecompress, RoundTripsThroughEveryWidthChange) {
  for (bool wide : {false, true})
    for (bool it215 : {false, true}) {
      // 40,000 values do not fit in one block, so the decoder must also start again correctly at a
      // block boundary.
      SampleSpec spec{Wave::Noise, 40000, 10, wide};
      std::vector<int16_t> values = sampleValues(spec);
      // Quiet stretches and a sine let the widths fall as well as rise.
      for (size_t i = 5000; i < 9000; ++i) values[i] = int16_t(values[i] / 300);
      for (size_t i = 20000; i < 26000; ++i) values[i] = int16_t(3000 * std::sin(double(i) / 40.0));
      ItEncodeStats stats;
      const Bytes packed = itCompress(values, wide, it215, &stats);
      // The three counters stand for the three ways to code a width change: a marker value in the
      // narrow widths, a range of values in the middle ones and the top bit in the widest. Without
      // these checks, a change to the test data could leave one of them untried while the round
      // trip still passed.
      EXPECT_GT(stats.smallWidthChanges, 0) << wide << it215;
      EXPECT_GT(stats.borderChanges, 0) << wide << it215;
      EXPECT_GT(stats.topWidthChanges, 0) << wide << it215;
      if (wide) {
        std::vector<int16_t> out(values.size());
        EXPECT_TRUE(itDecode16(packed.data(), packed.size(), out.data(), uint32_t(out.size()), it215));
        EXPECT_EQ(out, values) << it215;
      } else {
        std::vector<int8_t> out(values.size());
        EXPECT_TRUE(itDecode8(packed.data(), packed.size(), out.data(), uint32_t(out.size()), it215));
        std::vector<int8_t> want;
        // Values are generated as 16 bits, and an 8-bit sample keeps the high byte: -1,000 becomes
        // -4.
        for (int16_t v : values) want.push_back(int8_t(v >> 8));
        EXPECT_EQ(out, want) << it215;
      }
    }
}

// ---- loader ----------------------------------------------------------------------------------

TEST(audsys_TrackerIt, OrdersPatternsAndSamples) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = wideSample(4, 2);
  spec.patterns[0].rows = 32;
  spec.patterns[0].at(0, 0) = {kC5, 1, 0, 0, 0};
  spec.samples.push_back({Wave::Sine, 3000, 30, false, Loop::PingPong, 100, 500, 50, 0, 16726});
  struct Case {
    const char* what;
    ItOptions opt;
    int32_t songLength;
    size_t slots;
  } cases[] = {
      {"0 254 1 255 255", itOpts([](ItOptions& o) { o.rawOrders = {0, 254, 1, 255, 255}; }), 4, 2},
      {"a missing pattern", itOpts([](ItOptions& o) { o.missingPatterns = {1}; }), 3, 2},
      {"compressed 2.14", itOpts([](ItOptions& o) { o.compress = true; }), 3, 2},
      {"compressed 2.15", itOpts([](ItOptions& o) { o.compress = true; o.compat = 0x0215; }), 3, 2},
      {"instrument mode", itOpts([](ItOptions& o) { o.instrumentMode = true; }), 3, 2},
  };
  // The song length counts raw order entries, so the skipped 254 still counts: 0 254 1 255 255
  // gives 4, although only two patterns play.
  for (const Case& c : cases) {
    TrackerSong* song = load(writeIt(spec, c.opt));
    ASSERT_NE(song, nullptr) << c.what << " error " << AUDSYS_GetLastError();
    EXPECT_EQ(song->kind, TRK_IT);
    // The loader sets up 64 channels although the song was written with 4.
    EXPECT_EQ(song->channelCount, 64);
    EXPECT_EQ(song->songLength, c.songLength) << c.what;
    EXPECT_EQ(song->patterns.size(), c.slots) << c.what;
    EXPECT_EQ(song->patterns[0].rows, 32) << c.what;
    // In the missing-pattern case slot 1 must still exist, with 64 rows, because the orders refer
    // to patterns by index.
    EXPECT_EQ(song->patterns[1].rows, 64) << c.what;
    EXPECT_EQ(song->instrumentCount, c.opt.instrumentMode ? 2 : 0) << c.what;
    ASSERT_EQ(song->samples.size(), 2u);
    AudioSample* a = song->samples[0];
    EXPECT_EQ(a->length, 2000);
    EXPECT_TRUE(a->mode & AUDSYS_16BITS);
    const std::vector<int16_t> want = sampleValues(spec.samples[0]);
    // The first two frames, the middle and the last of 2,000 catch a wrong start offset as well as
    // a decoder that drifts or stops early.
    for (int i : {0, 1, 1000, 1999}) {
      int16_t v;
      // The data is a byte pointer; memcpy reads 16 bits from it without relying on alignment.
      std::memcpy(&v, a->data + 2 * i, 2);
      EXPECT_EQ(v, want[size_t(i)]) << c.what << " frame " << i;
    }
    AudioSample* b = song->samples[1];
    EXPECT_EQ(b->middleC, 16726);
    EXPECT_EQ(b->mode & 7, AUDSYS_LOOP_BIDI);
    EXPECT_EQ(b->loopStart, 100);
    EXPECT_EQ(b->loopLength, 500);
    EXPECT_EQ(int8_t(b->data[77]), int8_t(sampleValues(spec.samples[1])[77] >> 8)) << c.what;
    AUDTRK_Song_Release(song);
  }
  // Not an IT; no playable order.
  Bytes file = writeIt(spec);
  // Breaks the last letter of the IMPM signature at the start of the file.
  file[3] = 'X';
  EXPECT_EQ(load(file), nullptr);
  EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT);
  SongSpec none = wideSample(4, 0);
  // With only the markers 254 and 255 the file is valid and loads; the refusal comes from the
  // start call, which leaves the song ended and not playing.
  TrackerSong* song = load(writeIt(none, itOpts([](ItOptions& o) { o.rawOrders = {254, 255}; })));
  ASSERT_NE(song, nullptr);
  EXPECT_FALSE(AUDTRK_Song_Start(song));
  EXPECT_TRUE(AUDTRK_Song_HasEnded(song));
  EXPECT_FALSE(song->playing);
  AUDTRK_Song_Release(song);
}

// ---- playback --------------------------------------------------------------------------------

// What channel 0's foreground voice sent after the row tick of row 0.
Sent firstRow(OfflineSession& lib, const Bytes& file) {
  TrackerSong* song = load(file);
  EXPECT_NE(song, nullptr) << AUDSYS_GetLastError();
  if (!song) return {};
  AUDTRK_Song_Start(song);
  // 2,204 frames are fewer than three ticks of about 882, so the song is still in row 0 when the
  // values are read.
  lib.render(2 * 1102);  // past what an earlier song left mixed
  const Sent s = sentOf(song, 0);
  AUDTRK_Song_Release(song);
  return s;
}

TEST(audsys_TrackerIt, FrequencyVolumeAndPanFormulas) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  struct Case {
    const char* what;
    int32_t c5;
    bool linear, instruments;
    uint8_t channelPan;
    // In order: frequency, volume and pan.
    Sent want;
  } cases[] = {
      {"linear, C-5 speed 8,363", 8363, true, false, 32, {8363, 127, 128}},
      {"linear, C-5 speed 16,726", 16726, true, false, 32, {16726, 127, 128}},
      {"Amiga, C-5 speed 8,363", 8363, false, false, 32, {8362, 127, 128}},
      {"instrument mode is twice as loud", 8363, true, true, 32, {8363, 255, 128}},
      {"pan 64 clamps at 255", 8363, true, false, 64, {8363, 127, 255}},
      {"pan 0", 8363, true, false, 0, {8363, 127, 0}},
  };
  for (const Case& c : cases) {
    SongSpec spec = wideSample();
    spec.samples[0].c4rate = c.c5;
    spec.patterns[0].at(0, 0) = {kC5, 1, 0, 0, 0};
    ItOptions opt;
    opt.linear = c.linear;
    opt.instrumentMode = c.instruments;
    opt.channelPan.assign(4, 32);
    // Pan is scaled by 4: 32 gives 128, and 64 would give 256, which is held at 255.
    opt.channelPan[0] = c.channelPan;
    EXPECT_EQ(firstRow(lib, writeIt(spec, opt)), c.want) << c.what;
  }
}

TEST(audsys_TrackerIt, RowsOrdersAndDelays) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  struct Case {
    const char* what;
    int32_t patterns;
    std::vector<uint8_t> orders;
    // Pattern, row, channel and the cell to put there.
    std::vector<std::tuple<int, int, int, Cell>> cells;
    // Each span is an order position with its first and last row, both included. It is the
    // position and not the pattern: in the first case pattern 1 sits behind the 254, at position
    // 2.
    std::vector<RowVisit> rows;
  } cases[] = {
      {"254 is skipped, 255 ends", 2, {0, 254, 1, 255, 255}, {}, span(0, 0, 7) + span(2, 0, 7)},
      {"C at the row count", 2, {0, 1}, {{0, 2, 0, {0, 0, 0, itFx('C'), 8}}}, span(0, 0, 2) + span(1, 0, 7)},
      {"C into the next pattern", 2, {0, 1}, {{0, 1, 0, {0, 0, 0, itFx('C'), 5}}}, span(0, 0, 1) + span(1, 5, 7)},
      {"B past the end", 2, {0, 1}, {{1, 3, 0, {0, 0, 0, itFx('B'), 5}}}, span(0, 0, 7) + span(1, 0, 3)},
      {"SBx loop", 1, {0}, {{0, 2, 1, {0, 0, 0, itFx('S'), 0xB0}}, {0, 3, 1, {0, 0, 0, itFx('S'), 0xB2}}},
       span(0, 0, 3) + span(0, 2, 3) + span(0, 2, 7)},
  };
  // In the SBx case B0 marks row 2 and B2 on row 3 jumps back twice, so the rows run 0-3, 2-3,
  // then 2-7. Breaking to row 8 of an 8-row pattern lands on row 0, and jumping to order 5 of two
  // ends the pass after row 3.
  for (const Case& c : cases) {
    SongSpec spec = wideSample(4, c.patterns);
    for (auto& p : spec.patterns) p.rows = 8;
    for (auto& [p, r, ch, cell] : c.cells) spec.patterns[size_t(p)].at(r, ch) = cell;
    TrackerSong* song = load(writeIt(spec, itOpts([&](ItOptions& o) { o.rawOrders = c.orders; })));
    ASSERT_NE(song, nullptr) << c.what;
    Probe probe;
    playFirstPass(lib, song, probe, 44100 * 20);
    EXPECT_EQ(describe(probe.rows), describe(c.rows)) << c.what;
    AUDTRK_Song_Release(song);
  }
  // Row delay (S6x), pattern delay (SEx) and a note delay (SDx).
  SongSpec spec = wideSample(4);
  spec.patterns[0].rows = 4;
  spec.patterns[0].at(0, 0) = {0, 0, 0, itFx('S'), 0x62};
  spec.patterns[0].at(1, 0) = {0, 0, 0, itFx('S'), 0xE1};
  spec.patterns[0].at(2, 1) = {kC5, 1, 0, itFx('S'), 0xD3};
  TrackerSong* song = load(writeIt(spec));
  ASSERT_NE(song, nullptr);
  Probe probe;
  std::vector<bool> sounding;
  probe.perTick = [&](TrackerSong* s) {
    // Adds one entry for each tick of row 2, so the position in the list is the tick number.
    if (s->row == 2) sounding.push_back(voiceOf(s, 1)->channel != nullptr);
  };
  playFirstPass(lib, song, probe);
  // The row repeated by SE1 is reported as one visit with more ticks, not as a second visit.
  ASSERT_EQ(probe.rows.size(), 4u);
  // At 6 ticks a row, S62 adds 2 ticks to make 8, and SE1 plays its row once more to make 12.
  EXPECT_EQ(probe.rows[0].ticks, 8);
  EXPECT_EQ(probe.rows[1].ticks, 12);
  EXPECT_EQ(sounding, (std::vector<bool>{false, false, false, true, true, true})) << "the note waits for tick 3";
  AUDTRK_Song_Release(song);
}

// Effects on a channel that has never played a note act on no sample:
// the offset and the Amiga-slide arpeggio used to read through a null one.
TEST(audsys_TrackerIt, EffectsBeforeAnyNote) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  SongSpec spec = wideSample(4);
  spec.patterns[0].rows = 4;
  spec.patterns[0].at(0, 0) = {0, 0, 0, itFx('O'), 0x10};
  spec.patterns[0].at(1, 0) = {0, 0, 0, itFx('J'), 0x47};
  // The note is on channel 1, so channel 0 still has no sample when its two effects run.
  spec.patterns[0].at(2, 1) = {kC5, 1, 0, 0, 0};
  // Amiga slides have to be chosen here, since the arpeggio on row 1 takes another path with
  // linear ones.
  TrackerSong* song = load(writeIt(spec, itOpts([](ItOptions& o) { o.linear = false; })));
  ASSERT_NE(song, nullptr);
  Probe probe;
  playFirstPass(lib, song, probe);
  EXPECT_EQ(probe.rows.size(), 4u);
  AUDTRK_Song_Release(song);
}

TEST(audsys_TrackerIt, NewNoteActionsAndDuplicateChecks) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  struct Case {
    const char* what;
    ItInstrumentSpec ins;
    Cell third;                   // channel 0, row 2
    std::vector<int32_t> voices;  // channel 0's voices after rows 0, 1, 2
  };
  ItInstrumentSpec cut, cont, dupFade, held;
  cont.nna = 1;
  dupFade.nna = 1;
  dupFade.dupType = 3;
  dupFade.dupAction = 2;
  dupFade.fadeout = 512;
  // Released by a new note, a sustain-held envelope without a loop does not
  // fade by itself: only the duplicate check on the same note fades it.
  held.nna = 2;
  // Row 2 repeats the note of row 1, so only that voice matches and fades. The voice from row 0
  // has another note and stays held, which leaves it and the new one: 2.
  held.dupType = 1;
  held.dupAction = 2;
  held.fadeout = 512;
  // All nodes are 64, so the envelope itself cannot silence the voice. Flag 1 turns it on and 4
  // gives it a sustain.
  held.volume = {{{0, 64}, {1, 64}, {100, 64}}, 1 | 4, 0};
  held.sustainEnd = 1;
  Case cases[] = {
      {"cut reuses the voice", cut, {kC5 + 12, 1, 0, 0, 0}, {1, 1, 1}},
      {"continue keeps the old notes in the background; S70 stops them", cont, {kC5 + 12, 1, 0, itFx('S'), 0x70}, {1, 2, 1}},
      // Each new note fades the one before it out (512 of 1,024 a tick) by
      // tick 1, the playing voice included.
      {"the same instrument fades the older voice out", dupFade, {kC5 + 12, 1, 0, 0, 0}, {1, 1, 1}},
      {"note off keeps a held voice; the same note again fades it", held, {kC5 + 7, 1, 0, 0, 0}, {1, 2, 2}},
  };
  for (const Case& c : cases) {
    SongSpec spec = wideSample(2);
    spec.patterns[0].rows = 8;
    spec.patterns[0].at(0, 0) = {kC5, 1, 0, 0, 0};
    spec.patterns[0].at(1, 0) = {kC5 + 7, 1, 0, 0, 0};
    spec.patterns[0].at(2, 0) = c.third;
    TrackerSong* song = load(writeIt(spec, itOpts([&](ItOptions& o) {
      o.instrumentMode = true;
      o.instruments = {c.ins};
    })));
    ASSERT_NE(song, nullptr) << c.what;
    std::vector<int32_t> counts;
    Probe probe;
    probe.perTick = [&](TrackerSong* s) {
      // Tick 2 is late enough for faded voices to have gone, as they reach zero by tick 1.
      if (s->tick != 2 || s->row > 2) return;
      int32_t n = 0;
      // The voices form a ring whose head lives in the channel and is not a voice, so the walk
      // ends on coming back to the head and an empty ring counts 0.
      for (ListNode* q = s->channels[0].voices.next; q != &s->channels[0].voices; q = q->next) ++n;
      counts.push_back(n);
    };
    probe.song = song;
    {
      // The probe is in force only inside this block, which has to cover the start and the render
      // for counts to fill.
      ProbeScope scope(probe);
      ASSERT_TRUE(AUDTRK_Song_Start(song));
      // Three rows of six ticks at 881 frames, and a little more, which takes the song past tick 2
      // of row 2.
      lib.render(881 * 6 * 3 + 100);
    }
    EXPECT_EQ(counts, c.voices) << c.what;
    AUDTRK_Song_Release(song);
  }
}

// Three library channels for four voices: channels 0 (loud) and 1 (quiet)
// each leave a note ringing in the background at row 1, and channel 1's new
// note finds no free channel.  The quietest background voice gives its own
// up, whichever channel it belongs to.
TEST(audsys_TrackerIt, WithNoFreeChannelTheQuietestBackgroundVoiceGivesWay) {
  OfflineSession lib(5, 44100, 3);
  ASSERT_TRUE(lib.ok);
  struct Case {
    uint8_t loud, quiet;  // the volumes of channels 0 and 1 (column byte + 1)
    std::vector<int32_t> voices;  // channels 0 and 1 after row 1
  } cases[] = {
      {65, 9, {2, 1}},  // channel 1's own old note goes
      {9, 65, {1, 2}},  // channel 0's goes
  };
  for (const Case& c : cases) {
    SongSpec spec = wideSample(2);
    spec.patterns[0].rows = 4;
    for (int r = 0; r < 2; ++r) {
      // The note moves up with the row, so the two rows never play the same note on a channel.
      spec.patterns[0].at(r, 0) = {uint8_t(kC5 + r), 1, c.loud, 0, 0};
      spec.patterns[0].at(r, 1) = {uint8_t(kC5 + 7 + r), 1, c.quiet, 0, 0};
    }
    ItInstrumentSpec cont;
    cont.nna = 1;
    const Bytes file = writeIt(spec, itOpts([&](ItOptions& o) {
      o.instrumentMode = true;
      o.instruments = {cont};
    }));
    // All six ticks of row 0 and three of row 1, so the last entry is taken at tick 2 of row 1.
    const auto counts = perTick<std::vector<int32_t>>(lib, file, 6 + 3, [](TrackerSong* s) {
      std::vector<int32_t> n(2, 0);
      for (size_t ch = 0; ch < 2; ++ch)
        for (ListNode* q = s->channels[ch].voices.next; q != &s->channels[ch].voices; q = q->next) ++n[ch];
      return n;
    });
    ASSERT_EQ(counts.size(), 9u);
    // In both cases the voices add up to 3, the number of library channels.
    EXPECT_EQ(counts.back(), c.voices) << "loud " << int(c.loud) << ", quiet " << int(c.quiet);
  }
}

SongSpec everyItFeature() {
  SongSpec spec = wideSample(8, 3);
  spec.samples.push_back({Wave::Square, 3000, 40, false, Loop::PingPong, 100, 900, 40, 0, 20000});
  // The last value is the C-5 speed, given as 0 so that such a sample is among those loaded and
  // played.
  spec.samples.push_back({Wave::Noise, 500, 40, true, Loop::None, 0, 0, 50, 0, 0});
  spec.orders = {0, 1, 2, 1};
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < 64; ++r) {
      // 3 and 26 share no factor, so any 26 rows in succession go through all the letters from A
      // to Z.
      const int e = 1 + (r * 3 + p * 7) % 26;
      // Parameters of A stay between 1 and 8 and the low digit of S between 1 and 3, which keeps
      // rows and repeats short. Other effects get a spread of values.
      const uint8_t param = e == itFx('A') ? uint8_t(1 + r % 8) : e == itFx('S') ? uint8_t(((r % 16) << 4) | (r % 3 + 1)) : uint8_t(r * 5 + p);
      const uint8_t vol = uint8_t(r % 4 == 0 ? 1 + (r * 17) % 213 : 0);
      // Row r uses channel r % 8, one cell a row. Most notes run from 1 to 120; each ninth row has
      // 255 or 254 instead, which are special values and not pitches.
      spec.patterns[size_t(p)].at(r, r % 8) = {uint8_t(r % 9 == 8 ? 255 - r % 2 : 1 + (r * 7) % 120), uint8_t(1 + r % 3), vol,
                                                 uint8_t(e), param};
    }
  return spec;
}

ItOptions everyItOption() {
  ItOptions opt;
  opt.instrumentMode = true;
  opt.compress = true;
  opt.compat = 0x0215;
  ItInstrumentSpec a, b;
  a.nna = 1;
  a.dupType = 1;
  a.dupAction = 2;
  a.fadeout = 64;
  // Flags 1, 2 and 4 together give an envelope that is on, loops and has a sustain, so damage to
  // any of its indexes can matter in play.
  a.volume = {{{0, 64}, {10, 32}, {20, 50}, {30, 0}}, 1 | 2 | 4, 1, 1, 2};
  a.sustainEnd = 2;
  a.pan = {{{0, -32}, {10, 32}}, 1 | 2, 0, 0, 1};
  a.pitch = {{{0, 0}, {10, 16}, {20, -16}}, 1};
  b.nna = 2;
  b.sample = 2;
  b.defaultPan = 20;
  b.volume = {{{0, 64}, {5, 0}}, 1 | 8};
  // Exactly three, one for each instrument number the cells use. HostileHeaders also depends on
  // this count when it looks for the sample and pattern offsets.
  opt.instruments = {a, b, ItInstrumentSpec{}};
  opt.instruments[2].sample = 3;
  opt.instruments[2].nna = 3;
  return opt;
}

TEST(audsys_TrackerIt, MutatedFilesNeverCrash) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  mutatedFilesPlay(lib, writeIt(everyItFeature(), everyItOption()), 7575, 3000);
}

TEST(audsys_TrackerIt, HostileHeaders) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  const Bytes base = writeIt(everyItFeature(), everyItOption());
  // The header takes 192 bytes and the orders follow, their number stored at bytes 32 and 33. The
  // table of file offsets comes after them.
  const size_t table = 192 + size_t(base[32] | base[33] << 8);
  // The top byte is widened before its shift, because 128 or more moved up by 24 would run into
  // the sign bit of an int.
  auto u32 = [](const Bytes& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
  // The table lists instruments, samples and patterns in that order, 4 bytes each. With three
  // instruments the samples start at 12, and with three samples the patterns start at 24; another
  // number of either in the two builders above moves these.
  const size_t ins0 = u32(base, table), smp0 = u32(base, table + 12), pat0 = u32(base, table + 24);
  auto put32 = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  struct Case {
    const char* what;
    // Edits a fresh copy of the valid file. Bytes 35, 37 and 39 are the high halves of the
    // instrument, sample and pattern counts, so 0x10 turns 3 into 4,099. An instrument's envelopes
    // lie 82 bytes apart, which puts their node counts at 305, 387 and 469, and sample headers are
    // 80 bytes long.
    std::function<void(Bytes&)> change;
  } cases[] = {
      {"counts above 256", [&](Bytes& b) { b[35] = 0x10; b[37] = 0x10; b[39] = 0x10; }},
      {"pattern offset past the file", [&](Bytes& b) { put32(b, table + 24, 0x7FFFFFF0); }},
      {"packed length past the file", [&](Bytes& b) { b[pat0] = 0xFF; b[pat0 + 1] = 0xFF; }},
      {"packed length cut short", [&](Bytes& b) { b[pat0] = 9; b[pat0 + 1] = 0; }},
      {"envelope node counts of 200", [&](Bytes& b) { b[ins0 + 305] = 200; b[ins0 + 387] = 200; b[ins0 + 469] = 200; }},
      {"loop and sustain indexes past the nodes", [&](Bytes& b) { b[ins0 + 306] = 30; b[ins0 + 307] = 40; b[ins0 + 308] = 90; b[ins0 + 309] = 99; }},
      {"keyboard notes of 200 and samples past the count", [&](Bytes& b) { for (int n = 0; n < 120; ++n) { b[ins0 + 64 + size_t(n) * 2] = 200; b[ins0 + 65 + size_t(n) * 2] = uint8_t(n); } }},
      {"sample length huge", [&](Bytes& b) { put32(b, smp0 + 48, 0x7FFFFFFF); }},
      {"sample data offsets out of order", [&](Bytes& b) { put32(b, smp0 + 72, u32(b, smp0 + 80 + 72) + 7); }},
      {"sample data past the file", [&](Bytes& b) { put32(b, smp0 + 72, 0xFFFFFF00); }},
      {"uncompressed, declared longer than the file", [&](Bytes& b) { b[smp0 + 18] &= uint8_t(~8); put32(b, smp0 + 48, 0x00FFFFFF); }},
      {"pitch envelope values of 127", [&](Bytes& b) { for (int k = 0; k < 3; ++k) b[ins0 + 468 + 6 + size_t(k) * 3] = 127; }},
  };
  for (const Case& c : cases) {
    Bytes f = base;
    c.change(f);
    TrackerSong* song = load(f);
    if (!song) {
      const int32_t err = AUDSYS_GetLastError();
      // Refusing a damaged file is as good as loading it, as long as one of these two errors says
      // why.
      EXPECT_TRUE(err == AUDSYS_ERR_FORMAT || err == AUDSYS_ERR_FILE_BAD) << c.what << " " << err;
      continue;
    }
    EXPECT_LE(song->samples.size(), 256u) << c.what;
    for (AudioSample* s : song->samples) {
      // A loop must end inside its sample, or the mixer would read past the data. An empty sample
      // allows only an empty loop.
      EXPECT_LE(s->loopStart + s->loopLength, std::max(s->length, 0)) << c.what;
      // A packed value takes at least one bit, so a file of 1,000 bytes can fill at most 8,000
      // frames. A declared length of 0x7FFFFFFF must therefore be cut down before it decides how
      // much memory is taken.
      EXPECT_LE(int64_t(s->length), int64_t(f.size()) * 8) << c.what;
    }
    for (const TrackerInstrument& in : song->instruments)
      for (const TrackerEnvelope* e : {&in.volEnv, &in.panEnv, &in.pitchEnv}) {
        // An IT envelope has room for 25 nodes, so a count of 200 has to be reduced.
        EXPECT_LE(e->count, 25) << c.what;
        if (e->flags & ENV_LOOP) {
          // Nodes count from 0, so the end index must be below the count. It is checked only when
          // the flag is set.
          EXPECT_LT(e->loopEnd, e->count) << c.what;
        }
        if (e->flags & ENV_SUSTAIN) {
          EXPECT_LT(e->sustainEnd, e->count) << c.what;
        }
      }
    // A damaged song may load and still refuse to start, as one without a playable order does, and
    // it has to be released either way.
    if (AUDTRK_Song_Start(song)) lib.advance(44100);
    AUDTRK_Song_Release(song);
  }
}

}  // namespace
