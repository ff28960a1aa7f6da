// MIDI songs: the library's render against the synthesiser's own command-line
// render of the same files, the master volume, looping, pausing and halting
// in rendered frames, and files the loader must refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audsys_test_util.h"
#include "internal/audtrk_internal.h"
#include "platform/fluidsynth_api.h"
#include "platform/midi_synth.h"
#include "vexil/testing/files.h"
#include "vexil/testing/smf_writer.h"

namespace {

using audsys_test::OfflineSession;

constexpr const char* kSoundfont = "/usr/share/sounds/sf2/default-GM.sf2";
constexpr int32_t kRate = 44100;

bool haveSoundfont() { return std::ifstream(kSoundfont).good(); }

// ---- songs --------------------------------------------------------------------------

// Sixteen channels in a format-1 file: a tempo track with three tempos, a
// program, volume and pan per channel, drums on channel 10.
smf::Bytes denseSong() {
  smf::Song s;
  s.track(0).gmOn(0).tempo(0, 500000).tempo(1920, 380000).tempo(3840, 650000);
  const int drums[4] = {35, 38, 42, 46};
  for (int ch = 0; ch < 16; ++ch) {
    smf::Track& t = s.track(size_t(ch + 1));
    if (ch != 9) t.program(0, ch, (ch * 9 + 1) % 128);
    t.controller(0, ch, 7, 70 + ch * 3).controller(0, ch, 10, ch * 8);
    for (int i = 0; i < 40; ++i) {
      const uint32_t at = uint32_t(i * 120 + (ch * 13) % 60);
      if (ch == 9)
        t.note(at, ch, drums[i % 4], 70 + (i * 11) % 57, 60);
      else
        t.note(at, ch, 36 + (ch * 5 + i * 7) % 48, 50 + (i * 13 + ch) % 77, 90 + uint32_t(i % 3) * 40);
    }
  }
  return s.bytes();
}

// Drums only, in a format-0 file.
smf::Bytes drumSong() {
  smf::Song s;
  s.format = 0;
  smf::Track& t = s.track(0);
  t.tempo(0, 450000);
  const int keys[6] = {35, 38, 42, 49, 45, 56};
  for (int i = 0; i < 32; ++i) t.note(uint32_t(i * 120), 9, keys[(i * 5) % 6], 60 + (i * 17) % 67, 50);
  return s.bytes();
}

// Held notes under pitch bend sweeps, the sustain pedal and volume and pan
// changes; written without running status.
smf::Bytes bendSong() {
  smf::Song s;
  s.runningStatus = false;
  s.track(0).tempo(0, 600000);
  smf::Track& t = s.track(1);
  t.program(0, 0, 48).program(0, 1, 19);
  t.note(0, 0, 60, 100, 900).note(0, 1, 55, 90, 1900);
  for (int i = 0; i <= 32; ++i) {
    t.bend(uint32_t(i * 30), 0, 8192 + int(std::lround(8000 * std::sin(i * 0.4))));
    t.controller(uint32_t(i * 30 + 7), 1, 10, (i * 4) % 128);
    t.controller(uint32_t(i * 30 + 13), 1, 7, 127 - i * 2);
  }
  t.controller(960, 0, 64, 127).note(980, 0, 64, 110, 200).note(1200, 0, 67, 100, 100);
  t.controller(1600, 0, 64, 0);
  t.end(2400);
  return s.bytes();
}

// Claves at 0.5, 1.5 and 2.5 s of a 3 s song: sharp onsets between silences.
smf::Bytes onsetSong() {
  smf::Song s;
  s.format = 0;
  smf::Track& t = s.track(0);
  t.tempo(0, 500000);
  for (uint32_t beat : {1u, 3u, 5u}) t.note(beat * 480, 9, 75, 127, 40);
  t.end(2880);
  return s.bytes();
}
constexpr int64_t kOnsetPass = 3 * kRate;
constexpr int64_t kOnsets[3] = {kRate / 2, 3 * kRate / 2, 5 * kRate / 2};  // note-ons (the sound comes later)

// ---- renders ------------------------------------------------------------------------

// The synthesiser's own render of the file, played `passes` times in a row
// (as a looping player plays it): interleaved stereo floats.
std::vector<float> referenceRender(const smf::Bytes& song, int passes = 1) {
  vxtest::TempDir dir("midiref");
  vxtest::writeFile(dir / "song.mid", song);
  std::string cmd = std::string(AUDSYS_FLUIDSYNTH) + " -n -i -q -F '" + (dir / "ref.raw") +
                    "' -T raw -O float -r 44100 '" + kSoundfont + "'";
  for (int i = 0; i < passes; ++i) cmd += " '" + (dir / "song.mid") + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // Read straight into the floats: the render is megabytes.
  std::ifstream raw(dir / "ref.raw", std::ios::binary | std::ios::ate);
  EXPECT_TRUE(raw.is_open()) << cmd;
  std::vector<float> out(raw ? size_t(raw.tellg()) / sizeof(float) : 0);
  raw.seekg(0);
  raw.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size() * sizeof(float)));
  EXPECT_FALSE(raw.fail()) << cmd;
  return out;
}

bool haveReference() { return haveSoundfont() && std::string(AUDSYS_FLUIDSYNTH).size() > 0; }

int16_t toPcm(double v) { return int16_t(std::clamp(std::lround(v * 32768.0), -32768L, 32767L)); }

// The library's render of the file, started before the first render and
// played once, as the command plays it, or looping.
std::vector<int16_t> libraryRender(const smf::Bytes& song, int32_t kind, int32_t level, size_t frames,
                                   bool loop = false) {
  OfflineSession lib(kind);
  EXPECT_TRUE(lib.ok);
  TrackerSong* s = AUDTRK_Song_ImportMemory(song.data(), int32_t(song.size()));
  EXPECT_NE(s, nullptr) << AUDSYS_GetLastError();
  if (!s) return {};
  AUDTRK_Song_SetLevel(s, level);
  audtrkSetLooping(s, loop);
  EXPECT_TRUE(AUDTRK_Song_Start(s));
  std::vector<int16_t> out = lib.render(int32_t(frames));
  AUDTRK_Song_Release(s);
  return out;
}

// Samples of `got` that miss round(ref x factor x 32,768) by more than
// 1 LSB + `relative` of the expected value; prints the first few.
int64_t misses(const std::vector<int16_t>& got, const std::vector<float>& ref, double factor, double relative) {
  int64_t bad = 0;
  for (size_t i = 0; i < got.size() && i < ref.size(); ++i) {
    const int16_t want = toPcm(double(ref[i]) * factor);
    if (std::abs(got[i] - want) > 1 + relative * std::abs(want)) {
      if (bad++ < 5) ADD_FAILURE() << "frame " << i / 2 << (i & 1 ? " right" : " left") << ": " << got[i] << " vs " << want;
    }
  }
  return bad;
}

int32_t peak(const std::vector<int16_t>& pcm, size_t from = 0, size_t to = SIZE_MAX) {
  int32_t p = 0;
  for (size_t i = from * 2; i < std::min(pcm.size(), to * 2); ++i) p = std::max(p, std::abs(int32_t(pcm[i])));
  return p;
}

// Frames where the output first reaches `threshold` after 0.3 s below it.
std::vector<int64_t> onsets(const std::vector<int16_t>& pcm, int32_t threshold = 3000) {
  std::vector<int64_t> found;
  int64_t lastLoud = -kRate;
  for (size_t f = 0; f < pcm.size() / 2; ++f) {
    if (std::max(std::abs(int32_t(pcm[2 * f])), std::abs(int32_t(pcm[2 * f + 1]))) < threshold) continue;
    if (int64_t(f) - lastLoud > kRate * 3 / 10) found.push_back(int64_t(f));
    lastLoud = int64_t(f);
  }
  return found;
}

struct Songs {
  const char* name;
  smf::Bytes (*make)();
};
const Songs kSongs[] = {{"dense", denseSong}, {"drums", drumSong}, {"bend", bendSong}};

// ---- tests --------------------------------------------------------------------------

TEST(audsys_MidiVolume, TableOfHundredthsOfADecibel) {
  const std::pair<int32_t, int32_t> known[] = {{0, -10000}, {1, -7678},  {2, -6830},  {3, -6409},  {15, -4087},
                                               {16, -3977}, {17, -3907}, {63, -2017}, {64, -1994}, {65, -1972},
                                               {127, -1006}, {128, -997}, {129, -983}, {192, -413}, {253, -11},
                                               {254, -5},   {255, 0},    {256, 0}};
  for (auto [v, cb] : known) EXPECT_EQ(midiVolumeCentibels(v), cb) << v;
  for (int32_t v = 1; v <= 256; ++v) EXPECT_LE(midiVolumeCentibels(v - 1), midiVolumeCentibels(v)) << v;
  EXPECT_EQ(midiVolumeGain(0), 0.0f);
  EXPECT_NEAR(midiVolumeGain(128), 0.31732, 1e-5);
  EXPECT_EQ(midiVolumeGain(256), 1.0f);
}

// Every frame of the first pass (but the command's last 64-frame block)
// equals the synthesiser's own render within 1 LSB, in both mixer kinds.
TEST(audsys_MidiRender, EqualsTheSynthesiserCommandRender) {
  if (!haveReference()) GTEST_SKIP() << "no fluidsynth command or General MIDI soundfont";
  std::vector<float> denseRef;
  for (const Songs& song : kSongs) {
    const smf::Bytes file = song.make();
    const std::vector<float> ref = referenceRender(file);
    if (song.make == denseSong) denseRef = ref;
    ASSERT_GT(ref.size(), size_t(2 * 64 * 100)) << song.name;
    const size_t frames = ref.size() / 2 - 64;
    for (int32_t kind : {5, 7}) {
      SCOPED_TRACE(std::string(song.name) + " kind " + std::to_string(kind));
      const std::vector<int16_t> got = libraryRender(file, kind, 256, frames);
      ASSERT_EQ(got.size(), frames * 2);
      EXPECT_GT(peak(got), 1000);
      EXPECT_EQ(misses(got, ref, 1.0, 0.0), 0);
    }
  }
  // The RMID wrapper holds the same song (the reference rendered above).
  const std::vector<int16_t> got = libraryRender(smf::rmid(denseSong()), 5, 256, denseRef.size() / 2 - 64);
  EXPECT_EQ(misses(got, denseRef, 1.0, 0.0), 0);
}

// A looping song's passes follow one another as the synthesiser plays the
// file twice: the pass's last events, its end and the next pass's first
// events land in the same frames, and the second pass's notes as the
// first's.  (The command plays the tail of the last pass's sound after it:
// the two renders differ by one pass.)
TEST(audsys_MidiRender, LoopedPassesEqualTheSynthesiserPlayingTheFileTwice) {
  if (!haveReference()) GTEST_SKIP() << "no fluidsynth command or General MIDI soundfont";
  const smf::Bytes file = denseSong();
  const std::vector<float> ref = referenceRender(file, 2);
  const size_t pass = (ref.size() - referenceRender(file).size()) / 2;
  ASSERT_GT(pass, size_t(kRate));
  const std::vector<int16_t> got = libraryRender(file, 7, 256, 2 * pass, true);
  EXPECT_GT(peak(got, pass), 1000);
  EXPECT_EQ(misses(got, ref, 1.0, 0.0), 0);
}

TEST(audsys_MidiRender, MasterVolumeScalesTheRender) {
  if (!haveReference()) GTEST_SKIP() << "no fluidsynth command or General MIDI soundfont";
  const smf::Bytes file = denseSong();
  const std::vector<float> ref = referenceRender(file);
  const size_t frames = ref.size() / 2 - 64;
  const struct {
    int32_t level;
    double factor;
  } cases[] = {{128, std::pow(10.0, -997 / 2000.0)}, {0, 0.0}, {300, 1.0}};
  for (auto c : cases) {
    SCOPED_TRACE(c.level);
    const std::vector<int16_t> got = libraryRender(file, 5, c.level, frames);
    EXPECT_EQ(misses(got, ref, c.factor, 0.001), 0);
    if (c.level == 0) {
      EXPECT_EQ(peak(got), 0);
    }
  }
}

TEST(audsys_MidiPlay, LoopsReportFinishedAndRepeatAtThePassLength) {
  if (!haveSoundfont()) GTEST_SKIP() << "no General MIDI soundfont";
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  const int32_t block = audsys().blockFrames;
  const smf::Bytes file = onsetSong();
  TrackerSong* song = AUDTRK_Song_ImportMemory(file.data(), int32_t(file.size()));
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  EXPECT_FALSE(AUDTRK_Song_HasEnded(song));
  std::vector<int16_t> pcm;
  int64_t finishedAt = -1;
  while (int64_t(pcm.size() / 2) < 2 * kOnsetPass + kRate / 4) {
    std::vector<int16_t> part = lib.render(block);
    pcm.insert(pcm.end(), part.begin(), part.end());
    if (finishedAt < 0 && AUDTRK_Song_HasEnded(song)) finishedAt = int64_t(pcm.size() / 2);
  }
  // Finished in the block that ends the pass, and the song plays on.
  EXPECT_GE(finishedAt, kOnsetPass);
  EXPECT_LE(finishedAt, kOnsetPass + block + 64);
  EXPECT_EQ(song->playing, 1);
  const std::vector<int64_t> found = onsets(pcm);
  ASSERT_EQ(found.size(), 6u) << "peak " << peak(pcm);
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      EXPECT_NEAR(double(found[i] - found[i - 1]), double(kOnsets[i] - kOnsets[i - 1]), 64.0) << i;
    }
    EXPECT_NEAR(double(found[i + 3] - found[i]), double(kOnsetPass), 64.0) << i;
  }
  AUDTRK_Song_Release(song);
}

TEST(audsys_MidiPlay, PauseHoldsTheMusicTimeAndResumeGoesOn) {
  if (!haveSoundfont()) GTEST_SKIP() << "no General MIDI soundfont";
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  const int32_t block = audsys().blockFrames;
  const smf::Bytes file = onsetSong();
  TrackerSong* song = AUDTRK_Song_ImportMemory(file.data(), int32_t(file.size()));
  ASSERT_NE(song, nullptr);
  // Pausing a song that does not play does nothing.
  EXPECT_TRUE(AUDTRK_Song_Pause(song, true));
  EXPECT_EQ(song->paused, 0);
  // Where the onsets come in a render without a pause.
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  const std::vector<int64_t> straight = onsets(lib.render(int32_t(kOnsetPass / block) * block));
  ASSERT_EQ(straight.size(), 3u);
  ASSERT_TRUE(AUDTRK_Song_Start(song));
  const int32_t beforeBlocks = 40;  // about 1 s: after the first onset, before the second
  std::vector<int16_t> before = lib.render(beforeBlocks * block);
  const int64_t pauseFrame = int64_t(beforeBlocks) * block;
  ASSERT_EQ(onsets(before).size(), 1u);
  ASSERT_TRUE(AUDTRK_Song_Pause(song, true));
  const int64_t heldClock = song->clock;
  EXPECT_EQ(heldClock, pauseFrame * 256000 / kRate);
  EXPECT_EQ(peak(lib.render(kRate / block * block)), 0);
  EXPECT_EQ(song->clock, heldClock);
  EXPECT_FALSE(AUDTRK_Song_HasEnded(song));
  ASSERT_TRUE(AUDTRK_Song_Pause(song, false));
  const std::vector<int16_t> after = lib.render(kRate);
  const std::vector<int64_t> found = onsets(after);
  ASSERT_FALSE(found.empty());
  EXPECT_NEAR(double(found[0]), double(straight[1] - pauseFrame), 64.0);
  EXPECT_GT(song->clock, heldClock);
  AUDTRK_Song_Release(song);
}

TEST(audsys_MidiPlay, HaltSilencesAndANewSongHaltsTheOldOne) {
  if (!haveSoundfont()) GTEST_SKIP() << "no General MIDI soundfont";
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  const int32_t block = audsys().blockFrames;
  const smf::Bytes a = denseSong(), b = bendSong();
  TrackerSong* first = AUDTRK_Song_ImportMemory(a.data(), int32_t(a.size()));
  TrackerSong* second = AUDTRK_Song_ImportMemory(b.data(), int32_t(b.size()));
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(AUDTRK_Song_Start(first));
  EXPECT_GT(peak(lib.render(20 * block)), 1000);
  ASSERT_TRUE(AUDTRK_Song_Halt(first));
  EXPECT_TRUE(AUDTRK_Song_HasEnded(first));
  EXPECT_EQ(first->clock, 0);
  EXPECT_EQ(peak(lib.render(10 * block)), 0);

  ASSERT_TRUE(AUDTRK_Song_Start(first));
  lib.render(10 * block);
  ASSERT_TRUE(AUDTRK_Song_Start(second));
  EXPECT_TRUE(AUDTRK_Song_HasEnded(first));
  EXPECT_EQ(first->playing, 0);
  EXPECT_FALSE(AUDTRK_Song_HasEnded(second));
  EXPECT_GT(peak(lib.render(20 * block)), 1000);
  // A song that does not loop ends by itself and then leaves silence.
  audtrkSetLooping(second, false);
  // (The synthesiser's player ends once the last notes have died away.)
  for (int i = 0; i < 150 && !AUDTRK_Song_HasEnded(second); ++i) lib.render(kRate / 10);
  EXPECT_TRUE(AUDTRK_Song_HasEnded(second));
  EXPECT_EQ(second->playing, 0);
  EXPECT_EQ(peak(lib.render(block)), 0);
  AUDTRK_Song_Release(first);
  AUDTRK_Song_Release(second);
}

smf::Bytes riff(const char* form, const smf::Bytes& rest) {
  smf::Bytes out = {'R', 'I', 'F', 'F'};
  smf::le32(out, uint32_t(rest.size() + 4));
  out.insert(out.end(), form, form + 4);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST(audsys_MidiLoad, RefusesWhatItCannotPlay) {
  if (!haveSoundfont()) GTEST_SKIP() << "no General MIDI soundfont";
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  const smf::Bytes song = drumSong();
  smf::Bytes cutTrack(song.begin(), song.end() - 20);
  smf::Bytes smpte = song;
  smpte[12] = 0xE7;
  smf::Bytes noTracks = song;
  noTracks[10] = noTracks[11] = 0;
  std::mt19937 rng(99);
  smf::Bytes noise(500);
  for (uint8_t& b : noise) b = uint8_t(rng());
  smf::Bytes wav = riff("WAVE", {'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0,
                                 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 0, 2, 0});
  const struct {
    const char* name;
    smf::Bytes file;
  } cases[] = {
      {"wave", wav},
      {"video", riff("AVI ", {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'h', 'd', 'r', 'l'})},
      {"segment", riff("DMSG", {'s', 'e', 'g', 'h', 0, 0, 0, 0})},
      {"rmid without data", riff("RMID", {'n', 'o', 't', 'e', 2, 0, 0, 0, 1, 2})},
      {"rmid of a huge chunk", riff("RMID", {'x', 'x', 'x', 'x', 0xF8, 0xFF, 0xFF, 0xFF, 1, 2})},
      {"short riff", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M'}},
      {"truncated header", smf::Bytes(song.begin(), song.begin() + 10)},
      {"truncated track", cutTrack},
      {"time-code division", smpte},
      {"no tracks", noTracks},
      {"noise", noise},
  };
  for (const auto& c : cases) {
    const int64_t blocks = memDefaultPool()->blocksInUse.load();
    EXPECT_EQ(AUDTRK_Song_ImportMemory(c.file.data(), int32_t(c.file.size())), nullptr) << c.name;
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT) << c.name;
    EXPECT_EQ(memDefaultPool()->blocksInUse.load(), blocks) << c.name;
  }
  // A "data" chunk longer than the file is cut to it.
  smf::Bytes longData = smf::rmid(song);
  longData[31] = 0x7F;  // the "data" chunk's size, high byte
  TrackerSong* s = AUDTRK_Song_ImportMemory(longData.data(), int32_t(longData.size()));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->midiBytes, song);
  AUDTRK_Song_Release(s);
}

// A looping song whose passes come every few microseconds, or whose notes
// come by the thousand in one instant, would keep the mixer inside the
// synthesiser for seconds per second of sound: refused.  Songs as dense as
// the bounds allow load and play.
TEST(audsys_MidiLoad, RefusesSongsThatWouldStallTheMixer) {
  if (!haveSoundfont()) GTEST_SKIP() << "no General MIDI soundfont";
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  // `notes` note-ons `spacing` ticks apart from tick 0, the pass ending
  // `tail` ticks after the last, at `tempo` microseconds per quarter note.
  auto chords = [](int notes, uint32_t spacing, uint32_t tail, uint32_t tempo, int division) {
    smf::Song s;
    s.format = 0;
    s.division = division;
    smf::Track& t = s.track(0);
    t.tempo(0, tempo);
    for (int i = 0; i < notes; ++i) t.add(uint32_t(i) * spacing, {uint8_t(0x90 | (i % 16)), uint8_t(i % 128), 100});
    t.end(uint32_t(notes - 1) * spacing + tail);
    return s.bytes();
  };
  const struct {
    const char* name;
    smf::Bytes file;
    bool loads;
  } cases[] = {
      // One tick at a microsecond per quarter note: a pass per render piece.
      {"microsecond pass", chords(1, 0, 1, 1, 0x7FFF), false},
      {"thousand-note microsecond pass", chords(1300, 0, 1, 1, 0x7FFF), false},
      {"pass of 19 ms", chords(1, 0, 19, 48000, 48), false},
      {"pass of 20 ms", chords(1, 0, 20, 48000, 48), true},
      {"2,001 notes in one instant", chords(2001, 0, 480, 500000, 480), false},
      {"1,999 notes and the tempo in one instant", chords(1999, 0, 480, 500000, 480), true},
      {"a note every 24 microseconds", chords(4000, 1, 480, 24000, 1000), false},
      {"19,000 notes a second", chords(1900, 1, 480, 52632, 1000), true},
      // A short pass repeats its events within 100 ms: 5 x 452 events.
      {"450 notes in a 20 ms pass", chords(450, 0, 20, 48000, 48), false},
      {"390 notes in a 20 ms pass", chords(390, 0, 20, 48000, 48), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackerSong* s = AUDTRK_Song_ImportMemory(c.file.data(), int32_t(c.file.size()));
    EXPECT_EQ(s != nullptr, c.loads);
    if (!s) {
      EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT);
      continue;
    }
    EXPECT_TRUE(AUDTRK_Song_Start(s));
    lib.render(kRate / 4);
    AUDTRK_Song_Release(s);
  }
}

// Files the synthesiser's own reader refuses never reach a looping player,
// which would try to read them again for ever inside one render; the
// synthesiser's reader is asked itself, and our strict reading refuses
// them too.
TEST(audsys_MidiLoad, NothingTheSynthesiserCannotReadLoads) {
  if (!haveSoundfont()) GTEST_SKIP() << "no General MIDI soundfont";
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  const smf::Bytes song = drumSong();
  TrackerSong* first = AUDTRK_Song_ImportMemory(song.data(), int32_t(song.size()));  // sets the synthesiser up
  ASSERT_NE(first, nullptr);
  AUDTRK_Song_Release(first);
  EXPECT_TRUE(midisynth::readable(song.data(), song.size()));
  // The header, then one track of `body` (delta times included).
  auto oneTrack = [](const smf::Bytes& body) {
    smf::Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0};
    f.insert(f.end(), {'M', 'T', 'r', 'k'});
    smf::Track::be32(f, uint32_t(body.size()));
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  const smf::Bytes note = {0, 0x90, 60, 100, 0x83, 0x60, 0x90, 60, 0};
  auto with = [&](smf::Bytes before) {
    before.insert(before.end(), note.begin(), note.end());
    before.insert(before.end(), {0, 0xFF, 0x2F, 0});
    return oneTrack(before);
  };
  smf::Bytes junkFirst = oneTrack({});
  junkFirst.resize(14);
  junkFirst.insert(junkFirst.end(), {'J', 'U', 'N', 'K', 0, 0, 0, 2, 1, 2});
  const smf::Bytes plain = with({});
  junkFirst.insert(junkFirst.end(), plain.begin() + 14, plain.end());
  const struct {
    const char* name;
    smf::Bytes file;
  } cases[] = {
      {"a chunk before the track", junkFirst},
      {"SysEx continuation", with({0, 0xF7, 2, 0x43, 0xF7})},
      {"end of track with data", oneTrack({0, 0x90, 60, 100, 0x83, 0x60, 0xFF, 0x2F, 1, 0})},
      {"tempo of four bytes", with({0, 0xFF, 0x51, 4, 7, 0xA1, 0x20, 0})},
      {"time signature of three bytes", with({0, 0xFF, 0x58, 3, 4, 2, 24})},
      {"key signature of one byte", with({0, 0xFF, 0x59, 1, 0})},
  };
  EXPECT_TRUE(midisynth::readable(plain.data(), plain.size()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(midisynth::readable(c.file.data(), c.file.size()));
    EXPECT_EQ(AUDTRK_Song_ImportMemory(c.file.data(), int32_t(c.file.size())), nullptr);
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_FORMAT);
  }
}

// The soundfont: the system's default with start-up flag bit 0, else the
// one VEXIL_SOUNDFONT names when it loads, else the default; none loads, or
// the synthesiser's library is missing: error 2.
TEST(audsys_MidiLoad, SoundfontChoice) {
  if (!haveSoundfont()) GTEST_SKIP() << "no General MIDI soundfont";
  const std::string saved = std::getenv("VEXIL_SOUNDFONT") ? std::getenv("VEXIL_SOUNDFONT") : "";
  vxtest::TempDir dir("midisf");
  const std::string missing = dir / "missing.sf2";
  const smf::Bytes song = drumSong();
  const struct {
    int32_t flags;
    const char* env;  // null: unset
    const char* fallback;
    bool loads;
  } cases[] = {
      {1, nullptr, kSoundfont, true},   {1, nullptr, missing.c_str(), false},
      {0, nullptr, missing.c_str(), false}, {0, kSoundfont, missing.c_str(), true},
      {1, kSoundfont, missing.c_str(), false}, {0, missing.c_str(), kSoundfont, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " " + (c.env ? c.env : "(unset)") + " " + c.fallback);
    if (c.env)
      setenv("VEXIL_SOUNDFONT", c.env, 1);
    else
      unsetenv("VEXIL_SOUNDFONT");
    midiSetDefaultSoundfont(c.fallback);
    AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
    ASSERT_TRUE(AUDSYS_Startup(kRate, 32, c.flags));
    TrackerSong* s = AUDTRK_Song_ImportMemory(song.data(), int32_t(song.size()));
    EXPECT_EQ(s != nullptr, c.loads);
    if (!c.loads) {
      EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_UNINITIALISED);
    }
    if (s) {
      EXPECT_TRUE(AUDTRK_Song_Start(s));
      AUDTRK_Song_Release(s);
    }
    AUDSYS_Shutdown();
  }
  midiSetDefaultSoundfont(nullptr);
  // Without the synthesiser's library no song loads, as without a soundfont;
  // a song loaded before keeps playing.
  for (const int32_t flags : {0, 1}) {
    SCOPED_TRACE("hidden library, flags " + std::to_string(flags));
    setenv("VEXIL_SOUNDFONT", kSoundfont, 1);
    AUDSYS_SelectOutputDriver(AUDSYS_OUTPUT_OFFLINE);
    ASSERT_TRUE(AUDSYS_Startup(kRate, 32, flags));
    midisynth::fluidsynthHideForTesting(true);
    EXPECT_FALSE(midisynth::isSoundfont(kSoundfont));
    EXPECT_EQ(AUDTRK_Song_ImportMemory(song.data(), int32_t(song.size())), nullptr);
    EXPECT_EQ(AUDSYS_GetLastError(), AUDSYS_ERR_UNINITIALISED);
    midisynth::fluidsynthHideForTesting(false);
    TrackerSong* s = AUDTRK_Song_ImportMemory(song.data(), int32_t(song.size()));
    ASSERT_NE(s, nullptr);
    midisynth::fluidsynthHideForTesting(true);
    EXPECT_TRUE(AUDTRK_Song_Start(s));
    AUDTRK_Song_Release(s);
    midisynth::fluidsynthHideForTesting(false);
    AUDSYS_Shutdown();
  }
  if (saved.empty())
    unsetenv("VEXIL_SOUNDFONT");
  else
    setenv("VEXIL_SOUNDFONT", saved.c_str(), 1);
}

TEST(audsys_MidiLoad, FileNameIsTheTitle) {
  if (!haveSoundfont()) GTEST_SKIP() << "no General MIDI soundfont";
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  vxtest::TempDir dir("midititle");
  vxtest::writeFile(dir / "Theme.mid", drumSong());
  TrackerSong* s = AUDTRK_Song_Import((dir / "Theme.mid").c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->title, "Theme.mid");
  EXPECT_EQ(s->kind, TRK_MIDI);
  EXPECT_EQ(s->looping, 1);
  AUDTRK_Song_Release(s);
}

TEST(audsys_MidiLoad, MutatedFilesNeverCrash) {
  if (!haveSoundfont()) GTEST_SKIP() << "no General MIDI soundfont";
  OfflineSession lib(5);
  ASSERT_TRUE(lib.ok);
  const smf::Bytes bases[] = {drumSong(), bendSong(), smf::rmid(drumSong())};
  std::mt19937 rng(2024);
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    smf::Bytes f = bases[size_t(round) % 3];
    const int flips = 1 + int(rng() % 6);
    for (int i = 0; i < flips; ++i) f[rng() % f.size()] = uint8_t(rng());
    if (rng() % 4 == 0) f.resize(rng() % f.size() + 1);
    TrackerSong* s = AUDTRK_Song_ImportMemory(f.data(), int32_t(f.size()));
    if (!s) continue;
    ++loaded;
    if (AUDTRK_Song_Start(s)) lib.render(kRate / 2);
    AUDTRK_Song_Release(s);
  }
  EXPECT_GT(loaded, 100);
}

}  // namespace
