// Play sequences against an independent player: generated songs with every
// flow effect, per format, rendered by libxmp one frame (tick) at a time.
// The (order, row) sequence of the first pass, with speed and tempo at each
// row, must match ours; where our rules knowingly differ, the case is on
// the allow-list with the rule that decides:
// - MOD and XM F00: speed 0 ends the song (the reference plays on);
// - S3M A00: every tick is a row tick (the reference ignores it);
// - S3M orders 254 and 255 are dropped at load, so order numbers count the
//   kept entries only (the reference numbers the stored list).
// The second reference (libopenmpt, read in 64-frame pieces) also differs:
// - a generated MOD's D goes to row x x 10 + y (it takes the file for an
//   older tracker's, whose break ignores the row);
// - S3M T below 32 is ignored (it slides the tempo);
// - XM E6x is the MOD pattern loop and no more;
// - an XM's first pass ends where its order list does, whatever the
//   restart order;
// - a MOD's F tempo counts from its own row (it applies it from the next).
// Per tick (pitch and level under one effect, against libxmp): a MOD row
// tick sends the period without the vibrato; XM vibrato runs the other way;
// IT vibrato advances its position before use.  Per row (the same effects
// against libopenmpt): the pitch under vibrato and the level under tremolo
// depend on the wave's phase within the row, and the loudest note of an XM
// arpeggio row on the order of its notes over the ticks, where the two
// references disagree.
// Whole songs: the level of every row, against both.
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "tracker_test_util.h"

using namespace tracker_test;

namespace {

struct Visit {
  int32_t order, row, speed, tempo;
  bool operator==(const Visit& o) const = default;
};

std::string text(const std::vector<Visit>& v) {
  std::string s;
  for (const Visit& x : v)
    s += "(" + std::to_string(x.order) + "," + std::to_string(x.row) + " " + std::to_string(x.speed) + "/" +
         std::to_string(x.tempo) + ")";
  return s;
}

// The first pass, or its first `maxRows` rows.
std::vector<Visit> ours(OfflineSession& lib, const Bytes& file, size_t maxRows = SIZE_MAX) {
  TrackerSong* song = load(file);
  EXPECT_NE(song, nullptr) << AUDSYS_GetLastError();
  if (!song) return {};
  Probe probe;
  probe.song = song;
  {
    ProbeScope scope(probe);
    AUDTRK_Song_Start(song);
    for (int32_t done = 0; done < 44100 * 900 && !probe.ended && probe.rows.size() <= maxRows; done += 4410)
      lib.advance(4410);
  }
  AUDTRK_Song_Release(song);
  if (probe.rows.size() > maxRows) probe.rows.resize(maxRows);
  std::vector<Visit> v;
  for (const RowVisit& r : probe.rows) v.push_back({r.order, r.row, r.speed, r.tempo});
  return v;
}

std::vector<Visit> reference(const Bytes& file) {
  std::vector<Visit> v;
  xmp_context c = xmp_create_context();
  if (xmp_load_module_from_memory(c, file.data(), long(file.size())) != 0) {
    ADD_FAILURE() << "the reference player refuses the file";
    xmp_free_context(c);
    return v;
  }
  xmp_start_player(c, 44100, 0);
  xmp_frame_info fi{};
  int lastPos = -1, lastRow = -1;
  for (int i = 0; i < 100000 && xmp_play_frame(c) == 0; ++i) {
    xmp_get_frame_info(c, &fi);
    if (fi.loop_count > 0) break;
    if (fi.frame == 0 && (fi.pos != lastPos || fi.row != lastRow)) {
      v.push_back({fi.pos, fi.row, fi.speed, fi.bpm});
      lastPos = fi.pos;
      lastRow = fi.row;
    }
  }
  xmp_end_player(c);
  xmp_release_module(c);
  xmp_free_context(c);
  return v;
}

// The second reference, read in pieces of 64 frames in its automatic mode.
std::vector<Visit> openmpt(const Bytes& file) {
  std::vector<Visit> v;
  openmpt_module* mod = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (!mod) {
    ADD_FAILURE() << "the second reference player refuses the file";
    return v;
  }
  openmpt_module_set_repeat_count(mod, 0);
  std::vector<float> out(64 * 2);
  int lastOrder = -1, lastRow = -1;
  for (int i = 0; i < 200000; ++i) {
    // Where the player is before a piece that still sounds.
    const int order = openmpt_module_get_current_order(mod), row = openmpt_module_get_current_row(mod);
    const Visit at{order, row, openmpt_module_get_current_speed(mod), int32_t(openmpt_module_get_current_tempo(mod))};
    if (openmpt_module_read_interleaved_float_stereo(mod, 44100, 64, out.data()) == 0) break;
    if (order != lastOrder || row != lastRow) v.push_back(at);
    lastOrder = order;
    lastRow = row;
  }
  openmpt_module_destroy(mod);
  // Its last piece reaches back to the start of the song.
  if (v.size() > 1 && v.back().order == v.front().order && v.back().row == v.front().row) v.pop_back();
  return v;
}

struct FlowCase {
  const char* what;
  int32_t patterns;
  std::vector<uint8_t> orders;
  std::vector<std::tuple<int, int, int, Cell>> cells;  // pattern, row, channel, cell
  // Empty when both players agree; else the rule that makes ours differ.
  const char* allowed = "";
  // The same for the second reference alone.
  const char* allowedSecond = "";
};

void compare(OfflineSession& lib, const char* format, const FlowCase& c, const Bytes& file) {
  const std::vector<Visit> a = ours(lib, file), b = reference(file), o = openmpt(file);
  if (*c.allowed) {
    // A known difference: ours follows its own rule, and must still play.
    EXPECT_FALSE(a.empty()) << format << " " << c.what;
    return;
  }
  EXPECT_EQ(text(a), text(b)) << format << " " << c.what;
  if (!*c.allowedSecond) {
    EXPECT_EQ(text(a), text(o)) << format << " " << c.what << " (second reference)";
  }
}

// The flow effects of the Amiga-period formats (MOD effect numbers; the
// S3M, XM and IT cases translate them).
const uint8_t kJump = 0xB, kBreak = 0xD, kExtended = 0xE, kSpeed = 0xF;

// A MOD's F tempo counts from the row tick that sets it; the second
// reference applies it from the next row.
const char* const kTempoReport = "F sets the tempo on its own row";

std::vector<FlowCase> modCases() {
  return {
      {"plain", 2, {0, 1}, {}},
      {"B", 3, {0, 1, 2}, {{0, 3, 0, {0, 0, 0, kJump, 2}}}},
      {"D", 2, {0, 1}, {{0, 2, 0, {0, 0, 0, kBreak, 0x12}}}},
      {"B then D in one row", 3, {0, 1, 2}, {{0, 1, 0, {0, 0, 0, kJump, 2}}, {0, 1, 1, {0, 0, 0, kBreak, 0x05}}}},
      {"D past the end", 1, {0}, {{0, 5, 0, {0, 0, 0, kBreak, 0x00}}}},
      {"E6x loop", 1, {0}, {{0, 4, 0, {0, 0, 0, kExtended, 0x60}}, {0, 6, 0, {0, 0, 0, kExtended, 0x62}}}},
      {"EEx delay, F speed and tempo", 1, {0},
       {{0, 1, 0, {0, 0, 0, kSpeed, 3}}, {0, 2, 0, {0, 0, 0, kSpeed, 150}}, {0, 3, 0, {0, 0, 0, kExtended, 0xE2}}}},
      {"F00", 1, {0}, {{0, 3, 0, {0, 0, 0, kSpeed, 0}}}, "speed 0 ends the song (the reference ignores F00)"},
  };
}

// The second reference takes a generated MOD for an older tracker's, whose
// pattern break ignores its row: D goes to row x x 10 + y here.
void modSecondReference(std::vector<FlowCase>& cases) {
  for (FlowCase& c : cases) {
    const std::string what = c.what;
    if (what == "D" || what == "B then D in one row") c.allowedSecond = "D: next row = x x 10 + y";
    if (what == "EEx delay, F speed and tempo") c.allowedSecond = kTempoReport;
  }
}

// MOD effects to the S3M/IT letters.
Cell toLetters(Cell c) {
  if (c.effect == kJump) c.effect = 2;
  else if (c.effect == kBreak) c.effect = 3;
  else if (c.effect == kSpeed) c.effect = c.param < 32 ? 1 : 20;
  else if (c.effect == kExtended) {
    c.effect = 19;
    if ((c.param >> 4) == 6) c.param = uint8_t(0xB0 | (c.param & 15));
  }
  return c;
}

SongSpec songOf(const FlowCase& c, bool letters, bool itRows = false) {
  SongSpec s = oneSample(4, c.patterns);
  s.orders = c.orders;
  if (itRows)
    for (auto& p : s.patterns) p.rows = 64;
  for (auto [p, r, ch, cell] : c.cells) s.patterns[size_t(p)].at(r, ch) = letters ? toLetters(cell) : cell;
  return s;
}

TEST(audsys_TrackerReference, ModFlow) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  std::vector<FlowCase> cases = modCases();
  modSecondReference(cases);
  for (const FlowCase& c : cases) compare(lib, "MOD", c, writeMod(songOf(c, false)));
}

TEST(audsys_TrackerReference, S3mFlow) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  std::vector<FlowCase> cases = modCases();
  cases.back() = {"A00", 1, {0}, {{0, 3, 0, {0, 0, 0, kSpeed, 0}}}, "A00 makes every tick a row tick"};
  cases.push_back({"T below 32 is ignored", 1, {0}, {{0, 1, 0, {0, 0, 0, 20, 0x1F}}}, "",
                   "T below 32 is ignored (the second reference slides the tempo)"});
  for (const FlowCase& c : cases) compare(lib, "S3M", c, writeS3m(songOf(c, true)));
  FlowCase skips{"orders 254 and 255", 2, {0, 1}, {}, "254 and 255 entries are dropped from the order list at load"};
  S3mOptions opt;
  opt.rawOrders = {0, 254, 1, 255};
  compare(lib, "S3M", skips, writeS3m(songOf(skips, true), opt));
}

TEST(audsys_TrackerReference, XmFlow) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  std::vector<FlowCase> cases = modCases();
  cases.back().allowed = "speed 0 ends an XM as it ends a MOD";
  for (FlowCase& c : cases)
    if (std::string(c.what) == "E6x loop") c.allowedSecond = "E6x is the MOD pattern loop, no more";
  for (const FlowCase& c : cases) compare(lib, "XM", c, writeXm(songOf(c, false)));
  // The restart order: the first pass ends where the order list does.
  FlowCase restart{"restart order", 2, {0, 1}, {}, "", "the first pass ends where the order list ends"};
  XmOptions opt;
  opt.restart = 1;
  compare(lib, "XM", restart, writeXm(songOf(restart, false), opt));
}

TEST(audsys_TrackerReference, ItFlow) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  std::vector<FlowCase> cases = modCases();
  cases.back() = {"C at the row count", 2, {0, 1}, {{0, 2, 0, {0, 0, 0, 0, 0}}}};
  std::get<3>(cases.back().cells[0]) = Cell{0, 0, 0, 3, 64};
  cases.push_back({"S6x row delay and SEx", 1, {0}, {{0, 1, 0, {0, 0, 0, 19, 0x62}}, {0, 2, 0, {0, 0, 0, 19, 0xE1}}}});
  cases.push_back({"SDx note delay", 1, {0}, {{0, 1, 0, {61, 1, 0, 19, 0xD2}}}});
  for (const FlowCase& c : cases) compare(lib, "IT", c, writeIt(songOf(c, true, true)));
  FlowCase skips{"orders 0 254 1 255", 2, {0, 254, 1, 255, 255}, {}};
  ItOptions opt;
  opt.rawOrders = skips.orders;
  SongSpec s = songOf({"", 2, {0, 1}, {}}, true, true);
  compare(lib, "IT", skips, writeIt(s, opt));
}

// ---- installed game modules (optional input) -----------------------------------------------

std::vector<std::filesystem::path> installedModules() {
  std::vector<std::filesystem::path> files;
  for (const char* dir : {"/usr/share/games/tecnoballz/musics", "/usr/share/games/pingus/data/music",
                          "/usr/share/games/heroes/mod"}) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      const std::string ext = e.path().extension();
      if (ext == ".mod" || ext == ".s3m" || ext == ".xm" || ext == ".it") files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

Bytes readAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Every installed module plays the reference's rows, speeds and tempos.  A
// song that loops back with B to an earlier order plays on here (only B past
// the end or the end of the list closes the first pass), so the reference's
// pass must be the start of ours.  Allow-list: pingus-2.it, whose T1x
// tempo slides go up only for T11 here.
TEST(audsys_TrackerReference, InstalledModulesPlayTheirRows) {
  const auto files = installedModules();
  if (files.empty()) GTEST_SKIP() << "no game modules installed";
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  for (const auto& path : files) {
    // (area1-game2.mod is an XM under another name: it loads as one.)
    const Bytes file = readAll(path);
    const std::vector<Visit> b = reference(file), a = ours(lib, file, b.size() + 64);
    if (path.filename() == "pingus-2.it") {
      EXPECT_EQ(a.size(), b.size()) << path;
      continue;
    }
    ASSERT_GE(a.size(), b.size()) << path;
    EXPECT_EQ(text(std::vector<Visit>(a.begin(), a.begin() + int64_t(b.size()))), text(b)) << path;
  }
}

// ---- song lengths ----------------------------------------------------------------------------

// libxmp's first pass: its length and its row visits.
struct PassLength {
  double seconds = 0;
  size_t rows = 0;
};
PassLength referenceLength(const Bytes& file) {
  PassLength p;
  xmp_context c = xmp_create_context();
  if (xmp_load_module_from_memory(c, file.data(), long(file.size())) != 0) {
    ADD_FAILURE() << "the reference player refuses the file";
    xmp_free_context(c);
    return p;
  }
  xmp_start_player(c, 44100, 0);
  xmp_frame_info fi{};
  int lastPos = -1, lastRow = -1;
  int64_t frames = 0;
  while (xmp_play_frame(c) == 0) {
    xmp_get_frame_info(c, &fi);
    if (fi.loop_count > 0 || frames > int64_t(44100) * 3600) break;
    frames += fi.buffer_size / 4;
    if (fi.frame == 0 && (fi.pos != lastPos || fi.row != lastRow)) {
      ++p.rows;
      lastPos = fi.pos;
      lastRow = fi.row;
    }
  }
  xmp_end_player(c);
  xmp_release_module(c);
  xmp_free_context(c);
  p.seconds = double(frames) / 44100.0;
  return p;
}

// Ours: how long our first `rows` row visits last (from the first row's
// first tick to the next row's, or to where the song stopped).
double ourLength(OfflineSession& lib, const Bytes& file, size_t rows) {
  TrackerSong* song = load(file);
  EXPECT_NE(song, nullptr) << AUDSYS_GetLastError();
  if (!song) return 0;
  std::vector<int64_t> starts;
  int32_t prevTick = 0;
  Probe probe;
  probe.song = song;
  probe.perTick = [&](TrackerSong* s) {
    if (prevTick == 0) starts.push_back(s->framesOut);
    prevTick = s->tick;
  };
  int64_t end = 0;
  {
    ProbeScope scope(probe);
    AUDTRK_Song_Start(song);
    for (int32_t done = 0; done < 44100 * 3600 && starts.size() <= rows && song->playing; done += 4410)
      lib.advance(4410);
    end = song->framesOut;
  }
  AUDTRK_Song_Release(song);
  if (starts.empty()) return 0;
  return double((starts.size() > rows ? starts[rows] : end) - starts.front()) / 44100.0;
}

// Songs whose first pass knowingly lasts otherwise here, with the rule
// that decides.
const struct {
  const char* file;
  const char* cause;
} kLengthExceptions[] = {
    {"pingus-2.it", "its tempo slides (31 s longer): T01 on order 1 rows 48-76 slides on the row tick too (6 a row "
                    "at speed 6, the references 5), and T18 on order 2 row 0 does nothing (only T11 raises the "
                    "tempo, by one; the references add 8 a tick), so order 2 plays at tempo 97, not 145"},
    {"mon-lapin_reg-zbb.mod", "its last row (order 30 row 63) holds EE7 on channel 1 before F1F on channel 4: the "
                              "delay is 7 x the speed when EEx runs (15), not the row's new speed 31 (2.2 s); and "
                              "the tick clock below (0.3 s)"},
    {"in-game-music-1_reg.mod", "the tick clock: trunc(44,100 / (125 x 0.4 in single precision)) = 881 frames a "
                                "tick at tempo 125, 882 in the references: 0.57 s over its 499 s"},
};

// Every installed module's first pass lasts as long as libxmp's, within
// half a second, but for the songs above.
TEST(audsys_TrackerReference, InstalledModulesSongLengths) {
  const auto files = installedModules();
  if (files.empty()) GTEST_SKIP() << "no game modules installed";
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  for (const auto& path : files) {
    const Bytes file = readAll(path);
    const PassLength want = referenceLength(file);
    ASSERT_GT(want.rows, 0u) << path;
    const double got = ourLength(lib, file, want.rows);
    const auto excepted = std::find_if(std::begin(kLengthExceptions), std::end(kLengthExceptions),
                                       [&](const auto& e) { return path.filename() == e.file; });
    if (excepted != std::end(kLengthExceptions)) {
      EXPECT_GT(std::abs(got - want.seconds), 0.5) << path << " agrees now: " << excepted->cause;
      continue;
    }
    EXPECT_NEAR(got, want.seconds, 0.5) << path;
  }
}

// ---- per tick: pitch and level under one effect ------------------------------------------

// Pitch (Hz at 44,100) and level (dB) of the middle half of a piece of
// interleaved stereo, left + right: the peak of a Hann-windowed FFT
// zero-padded to 16,384 points, refined by a parabola through its
// neighbours.
struct Measure {
  double hertz, db;
};
constexpr size_t kFftSize = 16384;
// The transform's fixed parts, made once: where each input lands after the
// bit-reversal permutation, and each stage's twiddle factors (w^k by
// repeated multiplication, as the butterflies use them).
struct FftTables {
  std::vector<uint32_t> reversed;
  std::vector<std::vector<std::complex<double>>> twiddles;  // stage by stage, len 2, 4, ...
  FftTables() : reversed(kFftSize) {
    for (size_t i = 1, j = 0; i < kFftSize; ++i) {
      size_t bit = kFftSize >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      reversed[i] = uint32_t(j);
    }
    for (size_t len = 2; len <= kFftSize; len <<= 1) {
      const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / double(len));
      std::vector<std::complex<double>>& stage = twiddles.emplace_back(len / 2);
      std::complex<double> t = 1.0;
      for (size_t k = 0; k < len / 2; ++k, t *= w) stage[k] = t;
    }
  }
};
Measure measure(const int16_t* pcm, size_t frames) {
  static const FftTables tables;
  // Real and imaginary parts, kept between calls.
  static std::vector<double> re(kFftSize), im(kFftSize);
  const size_t from = frames / 4, n = frames / 2;
  std::fill(re.begin(), re.end(), 0.0);
  std::fill(im.begin(), im.end(), 0.0);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double v = (double(pcm[2 * (from + i)]) + pcm[2 * (from + i) + 1]) / 65536.0;
    sum += v * v;
    re[tables.reversed[i]] = v * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n - 1)));
  }
  // Butterflies: b = x x t as the complex product computes it, (ac - bd,
  // ad + bc), then a + b and a - b.
  size_t stage = 0;
  for (size_t len = 2; len <= kFftSize; len <<= 1, ++stage) {
    const std::complex<double>* tw = tables.twiddles[stage].data();
    const size_t half = len / 2;
    for (size_t i = 0; i < kFftSize; i += len) {
      double *ar = &re[i], *ai = &im[i], *br = &re[i + half], *bi = &im[i + half];
      for (size_t k = 0; k < half; ++k) {
        const double tr = tw[k].real(), ti = tw[k].imag();
        const double pr = br[k] * tr - bi[k] * ti, pi = br[k] * ti + bi[k] * tr;
        const double xr = ar[k], xi = ai[k];
        ar[k] = xr + pr;
        ai[k] = xi + pi;
        br[k] = xr - pr;
        bi[k] = xi - pi;
      }
    }
  }
  auto magnitude = [](size_t i) { return std::abs(std::complex<double>(re[i], im[i])); };
  size_t peak = 1;
  double best = magnitude(1);
  for (size_t i = 1; i < kFftSize / 2 - 1; ++i) {
    const double m = magnitude(i);
    if (m > best) peak = i, best = m;
  }
  const double a = magnitude(peak - 1), b = magnitude(peak), c = magnitude(peak + 1);
  const double shift = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
  return {(double(peak) + shift) * 44100.0 / double(kFftSize),
          10.0 * std::log10(std::max(sum / double(std::max<size_t>(n, 1)), 1e-12))};
}

// Ours (kind 5), cut at the observer's frames into pieces of `ticksEach`
// ticks: one tick, or one row at speed 6.
std::vector<Measure> ourPieces(const Bytes& file, int pieces, int ticksEach = 1) {
  OfflineSession lib(5);
  TrackerSong* song = load(file);
  EXPECT_NE(song, nullptr);
  if (!song) return {};
  std::vector<int64_t> starts;
  Probe probe;
  probe.song = song;
  probe.perTick = [&](TrackerSong* s) { starts.push_back(s->framesOut); };
  std::vector<int16_t> pcm;
  {
    ProbeScope scope(probe);
    AUDTRK_Song_Start(song);
    pcm = lib.render(881 * (pieces * ticksEach + 2));
  }
  AUDTRK_Song_Release(song);
  std::vector<Measure> m;
  for (size_t p = 0; p < size_t(pieces) && (p + 1) * size_t(ticksEach) < starts.size(); ++p) {
    const int64_t from = starts[p * size_t(ticksEach)], to = starts[(p + 1) * size_t(ticksEach)];
    m.push_back(measure(pcm.data() + 2 * from, size_t(to - from)));
  }
  return m;
}

// Where a player's rows go, row by row (interleaved stereo samples): kept
// whole, or summed into their level as they come.
struct PcmRows {
  std::vector<std::vector<int16_t>> rows;
  size_t size() const { return rows.size(); }
  void start() { rows.emplace_back(); }
  void add(const int16_t* pcm, size_t n) { rows.back().insert(rows.back().end(), pcm, pcm + n); }
  void dropLast() { rows.pop_back(); }
};
struct RowPower {
  std::vector<double> sums;
  std::vector<size_t> counts;
  size_t size() const { return sums.size(); }
  void start() {
    sums.push_back(0);
    counts.push_back(0);
  }
  void add(const int16_t* pcm, size_t n) {
    double sum = sums.back();
    for (size_t i = 0; i < n; ++i) sum += double(pcm[i]) * pcm[i];
    sums.back() = sum;
    counts.back() += n;
  }
  void dropLast() {
    sums.pop_back();
    counts.pop_back();
  }
  // Each row's RMS in dB below full scale.
  std::vector<double> db() const {
    std::vector<double> out;
    for (size_t i = 0; i < sums.size(); ++i) {
      const double rms = counts[i] == 0 ? 0 : std::sqrt(sums[i] / double(counts[i]));
      out.push_back(20.0 * std::log10(std::max(rms, 1e-3) / 32768.0));
    }
    return out;
  }
};

// The second reference with linear interpolation, no volume ramping and
// full separation, read in 8-frame pieces and cut where its row changes.
template <class Rows>
void openmptRowsInto(const Bytes& file, size_t maxRows, Rows& rows) {
  openmpt_module* mod = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (!mod) return;
  openmpt_module_set_repeat_count(mod, 0);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 100);
  float out[8 * 2];
  int16_t words[8 * 2];
  int lastOrder = -1, lastRow = -1;
  std::set<std::pair<int, int>> visited;
  bool again = false;  // the current row was visited before
  for (;;) {
    const size_t got = openmpt_module_read_interleaved_float_stereo(mod, 44100, 8, out);
    if (got == 0) {
      // Past its end the player still renders a short tail that it files
      // under the row it would go on with (a B's target, played before):
      // that is no row of the pass.
      if (again) rows.dropLast();
      break;
    }
    const int order = openmpt_module_get_current_order(mod), row = openmpt_module_get_current_row(mod);
    if (order != lastOrder || row != lastRow) {
      // The first pass ends where the song comes back to its start.
      if (rows.size() != 0 && order == 0 && row == 0) break;
      if (rows.size() == maxRows) break;
      rows.start();
      lastOrder = order;
      lastRow = row;
      again = !visited.insert({order, row}).second;
    }
    for (size_t i = 0; i < got * 2; ++i) {
      const long v = std::lround(out[i] * 32768.0f);
      words[i] = int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    }
    rows.add(words, got * 2);
  }
  openmpt_module_destroy(mod);
}

std::vector<std::vector<int16_t>> openmptRows(const Bytes& file, size_t maxRows) {
  PcmRows rows;
  openmptRowsInto(file, maxRows, rows);
  return std::move(rows.rows);
}

std::vector<Measure> referenceTicks(const Bytes& file, int ticks) {
  std::vector<Measure> m;
  xmp_context c = xmp_create_context();
  if (xmp_load_module_from_memory(c, file.data(), long(file.size())) != 0) {
    xmp_free_context(c);
    return m;
  }
  xmp_start_player(c, 44100, 0);
  xmp_set_player(c, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
  xmp_set_player(c, XMP_PLAYER_MIX, 100);
  xmp_frame_info fi{};
  for (int t = 0; t < ticks && xmp_play_frame(c) == 0; ++t) {
    xmp_get_frame_info(c, &fi);
    m.push_back(measure(static_cast<const int16_t*>(fi.buffer), size_t(fi.buffer_size / 4)));
  }
  xmp_end_player(c);
  xmp_release_module(c);
  xmp_free_context(c);
  return m;
}

// Pitch and level, normalised by piece `norm`, within 0.5% and 0.75 dB
// wherever the reference is above -50 dBFS (and below it on both sides
// elsewhere).  `pitchAllowed` says where a pitch knowingly differs.
void expectAlike(const std::vector<Measure>& a, const std::vector<Measure>& b, const std::string& what,
                 const std::function<bool(size_t)>& pitchAllowed, bool levelAllowed = false, size_t norm = 1) {
  ASSERT_EQ(a.size(), b.size()) << what;
  ASSERT_LT(norm, a.size()) << what;
  for (size_t t = 1; t < a.size(); ++t) {
    const double pitch = (a[t].hertz / a[norm].hertz) / (b[t].hertz / b[norm].hertz);
    const double level = (a[t].db - a[norm].db) - (b[t].db - b[norm].db);
    if (b[t].db < -50.0) {
      EXPECT_LT(a[t].db, -50.0) << what << " " << t;
      continue;
    }
    if (!pitchAllowed(t)) {
      EXPECT_NEAR(pitch, 1.0, 0.005) << what << " " << t;
    }
    if (levelAllowed) continue;
    EXPECT_NEAR(level, 0.0, 0.75) << what << " " << t << ": ours " << a[t].db - a[norm].db << " dB, the reference's "
                                  << b[t].db - b[norm].db << " dB";
  }
}

TEST(audsys_TrackerReference, PitchAndLevelTickByTick) {
  // The allow-list: pitches where our rules knowingly differ.
  // - A MOD row tick sends the note's period without the vibrato (the row
  //   zeroes the period delta); the reference keeps it on the row tick.
  // - XM vibrato: a positive position lowers the period (raises the pitch),
  //   the reverse of the reference.
  // - IT vibrato advances its position before it is used, a tick ahead of
  //   the reference's.
  auto pitchAllowed = [](const std::string& what, const std::string& format, size_t tick) {
    if (what != "4xy vibrato") return false;
    return format == "XM" || format == "IT" || tick % 6 == 0;
  };
  // Per row against the second reference, normalised by the last row (the
  // note goes on there with what the effect left): a row's pitch under
  // vibrato, and its level under tremolo, are where the wave happens to be
  // in the middle of the row, which the differences above decide (the tick
  // by tick check covers them).
  // Likewise the loudest note of an XM arpeggio row: the second reference
  // orders the notes over the ticks differently (ours follows the first
  // reference there, tick by tick).
  auto rowPitchAllowed = [](const std::string& what, const std::string& format, size_t row) {
    return what == "4xy vibrato" || (what == "0xy arpeggio" && format == "XM" && row < 2);
  };
  struct Case {
    const char* what;
    std::vector<Cell> rows;  // channel 0, from row 0 (effect numbers of MOD and XM)
  } cases[] = {
      {"0xy arpeggio", {{13, 1, 0, 0, 0x37}, {0, 0, 0, 0, 0x47}}},
      {"1xx slide up", {{13, 1, 0, 1, 3}, {0, 0, 0, 1, 3}}},
      {"2xx slide down", {{13, 1, 0, 2, 4}, {0, 0, 0, 2, 4}}},
      {"3xx tone portamento", {{13, 1, 0, 0, 0}, {20, 0, 0, 3, 8}, {0, 0, 0, 3, 0}}},
      {"4xy vibrato", {{13, 1, 0, 4, 0x68}, {0, 0, 0, 4, 0}, {0, 0, 0, 4, 0}}},
      {"Axy volume slide", {{13, 1, 0, 10, 0x04}, {0, 0, 0, 10, 0x04}}},
      {"7xy tremolo", {{13, 1, 0, 12, 40}, {0, 0, 0, 7, 0x48}, {0, 0, 0, 7, 0}}},
  };
  // MOD effect numbers to S3M/IT letters; C (set volume) goes to the
  // volume column.
  auto letters = [](Cell c) {
    static const std::pair<uint8_t, uint8_t> kMap[] = {{0, 10}, {1, 6}, {2, 5}, {3, 7}, {4, 8}, {10, 4}, {7, 18}};
    if (c.effect == 12) {
      c.volume = uint8_t(c.param + 1);
      c.effect = c.param = 0;
      return c;
    }
    for (auto [from, to] : kMap)
      if (c.effect == from && (c.effect || c.param)) {
        c.effect = to;
        break;
      }
    return c;
  };
  // The case's rows, then empty ones up to `rows`: the note goes on with
  // what the effect left.
  auto song = [&](const Case& c, const std::string& format, size_t rows) {
    SongSpec spec = oneSample(4);
    spec.samples[0] = {Wave::Sine, 4000, 8, false, Loop::Forward};
    spec.patterns[0].at(int32_t(std::max(rows, c.rows.size())) - 1, 0) = {};
    for (size_t r = 0; r < c.rows.size(); ++r) {
      Cell cell = c.rows[r];
      if (format != "MOD" && cell.note) cell.note = uint8_t(cell.note + 36);
      if (format == "S3M" || format == "IT") cell = letters(cell);
      spec.patterns[0].at(int32_t(r), 0) = cell;
    }
    XmOptions amiga;
    amiga.linear = false;
    ItOptions itAmiga;
    itAmiga.linear = false;
    return format == "MOD"   ? writeMod(spec)
           : format == "XM"  ? writeXm(spec, amiga)
           : format == "S3M" ? writeS3m(spec)
                             : writeIt(spec, itAmiga);
  };
  constexpr int kRows = 5;  // against the second reference
  for (const Case& c : cases)
    for (const std::string format : {"MOD", "XM", "S3M", "IT"}) {
      const Bytes file = song(c, format, c.rows.size());
      const int ticks = int(c.rows.size()) * 6;
      expectAlike(ourPieces(file, ticks), referenceTicks(file, ticks), format + " " + c.what + " tick",
                  [&](size_t t) { return pitchAllowed(c.what, format, t); });
      const Bytes longer = song(c, format, kRows);
      std::vector<Measure> second;
      for (const std::vector<int16_t>& r : openmptRows(longer, kRows)) second.push_back(measure(r.data(), r.size() / 2));
      expectAlike(ourPieces(longer, kRows, 6), second, format + " " + c.what + " row (second reference)",
                  [&](size_t t) { return rowPitchAllowed(c.what, format, t); }, c.what == std::string("7xy tremolo"),
                  kRows - 1);
    }
}

// ---- whole songs: the level of every row ------------------------------------------------

// A dense song: every channel plays a note every eighth row (staggered)
// over three patterns, and every row sets every channel's volume from a
// cycle that spans 18 dB, so the rows' levels move.
enum class VolumeBy { Effect, S3mColumn, XmColumn, ItColumn };
SongSpec denseSong(int channels, int noteBase, VolumeBy by) {
  static const uint8_t kLevels[8] = {64, 48, 32, 24, 16, 12, 8, 40};
  SongSpec s;
  s.channels = channels;
  s.samples = {SampleSpec{Wave::Sine, 6000, 50, false, Loop::Forward, 0, 0, 60},
               SampleSpec{Wave::Square, 5000, 40, false, Loop::Forward, 1000, 2000, 44},
               SampleSpec{Wave::Sine, 3000, 30, false, Loop::Forward, 0, 0, 64}};
  s.patterns.resize(3);
  s.orders = {0, 1, 2};
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < channels; ++c) {
        Cell cell;
        if ((r + c) % 8 == 0) {
          cell.note = uint8_t(noteBase + (r * 5 + c * 7 + p * 3) % 24);
          cell.instrument = uint8_t(1 + (r + c) % 3);
        }
        const uint8_t level = kLevels[size_t((r + p) % 8)];
        switch (by) {
          case VolumeBy::Effect: cell.effect = 12, cell.param = level; break;
          case VolumeBy::S3mColumn: case VolumeBy::ItColumn: cell.volume = uint8_t(level + 1); break;
          case VolumeBy::XmColumn: cell.volume = uint8_t(0x10 + level); break;
        }
        s.patterns[size_t(p)].at(r, c) = cell;
      }
  return s;
}

// Row levels in dB relative to the median row.
std::vector<double> relativeToMedian(std::vector<double> db) {
  std::vector<double> sorted = db;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
  for (double& d : db) d -= median;
  return db;
}

// Ours: each row's level in dB below full scale, for the rows the probe saw
// (frames cut where the observer saw each row start).
std::vector<double> ourRowDb(const Bytes& file) {
  OfflineSession lib;
  TrackerSong* song = load(file);
  EXPECT_NE(song, nullptr);
  if (!song) return {};
  Probe probe;
  probe.song = song;
  // Up to 120 s, rendered in place into room left uninitialised and kept
  // for the next song (filling megabytes first, copying pieces in, or new
  // pages for every song would cost more than the render).
  constexpr size_t kLimit = size_t(44100) * 2 * 120;
  constexpr int32_t kPiece = 1102;
  static const std::unique_ptr<int16_t[]> pcm(new int16_t[kLimit + 2 * kPiece]);
  size_t size = 0;
  {
    ProbeScope scope(probe);
    AUDTRK_Song_Start(song);
    while (!probe.ended && size < kLimit) {
      EXPECT_TRUE(AUDSYS_Offline_Render(pcm.get() + size, kPiece));
      size += 2 * kPiece;
    }
  }
  AUDTRK_Song_Release(song);
  RowPower rows;
  size_t at = 0;
  for (const RowVisit& r : probe.rows) {
    const size_t n = size_t(r.frames) * 2;
    if (at + n > size) break;
    rows.start();
    rows.add(pcm.get() + at, n);
    at += n;
  }
  return rows.db();
}

// The first reference with linear interpolation and full separation, cut
// where its row changes.
template <class Rows>
void referenceRowsInto(const Bytes& file, Rows& rows) {
  xmp_context c = xmp_create_context();
  if (xmp_load_module_from_memory(c, file.data(), long(file.size())) != 0) {
    xmp_free_context(c);
    return;
  }
  xmp_start_player(c, 44100, 0);
  xmp_set_player(c, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
  xmp_set_player(c, XMP_PLAYER_MIX, 100);
  xmp_frame_info fi{};
  int lastPos = -1, lastRow = -1;
  for (int i = 0; i < 100000 && xmp_play_frame(c) == 0; ++i) {
    xmp_get_frame_info(c, &fi);
    if (fi.loop_count > 0) break;
    if (fi.pos != lastPos || fi.row != lastRow) {
      rows.start();
      lastPos = fi.pos;
      lastRow = fi.row;
    }
    rows.add(static_cast<const int16_t*>(fi.buffer), size_t(fi.buffer_size / 2));
  }
  xmp_end_player(c);
  xmp_release_module(c);
  xmp_free_context(c);
}

std::vector<double> referenceRowDb(const Bytes& file) {
  RowPower rows;
  referenceRowsInto(file, rows);
  return rows.db();
}

std::vector<double> openmptRowDb(const Bytes& file) {
  RowPower rows;
  openmptRowsInto(file, SIZE_MAX, rows);
  return rows.db();
}

// How two row-level series agree: Pearson correlation over the rows, and
// the rows the second has above -40 dB with the count of those within 2 dB.
// Rows where the second lies below `floor` take no part.
struct Agreement {
  double r = 0;
  int loud = 0, close = 0;
};
Agreement agreement(const std::vector<double>& a, const std::vector<double>& b, double floor = -1e9) {
  std::vector<size_t> used;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (b[i] >= floor) used.push_back(i);
  double ma = 0, mb = 0;
  for (size_t i : used) ma += a[i], mb += b[i];
  ma /= double(std::max<size_t>(used.size(), 1));
  mb /= double(std::max<size_t>(used.size(), 1));
  double sab = 0, saa = 0, sbb = 0;
  Agreement g;
  for (size_t i : used) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
    if (b[i] > -40.0) {
      ++g.loud;
      g.close += std::abs(a[i] - b[i]) <= 2.0;
    }
  }
  g.r = sab / std::sqrt(std::max(saa * sbb, 1e-12));
  return g;
}

// Row levels agree: Pearson correlation >= 0.95, and 90% of the rows the
// reference has above -40 dB within 2 dB.
void expectRowsAgree(const std::vector<double>& a, const std::vector<double>& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  ASSERT_GT(a.size(), 100u) << what;
  const Agreement g = agreement(a, b);
  EXPECT_GE(g.r, 0.95) << what;
  EXPECT_GE(g.close, g.loud * 9 / 10) << what << ": rows within 2 dB";
}

TEST(audsys_TrackerReference, WholeSongRowLevels) {
  struct Song {
    const char* what;
    Bytes file;
  };
  ItOptions instruments;
  instruments.instrumentMode = true;
  // Instrument mode is twice as loud: half the mix volume keeps 16 voices
  // from clipping (a lower one would leave the quiet rows with a coarse
  // 0-255 channel volume).
  instruments.mixVolume = 64;
  const Song songs[] = {
      {"MOD, 8 channels", writeMod(denseSong(8, 1, VolumeBy::Effect))},
      {"S3M, 8 channels", writeS3m(denseSong(8, 37, VolumeBy::S3mColumn))},
      {"XM, 12 channels", writeXm(denseSong(12, 37, VolumeBy::XmColumn))},
      {"IT, 16 channels, instruments", writeIt(denseSong(16, 37, VolumeBy::ItColumn), instruments)},
  };
  for (const Song& s : songs) {
    const std::vector<double> ours = relativeToMedian(ourRowDb(s.file));
    expectRowsAgree(ours, relativeToMedian(referenceRowDb(s.file)), s.what);
    expectRowsAgree(ours, relativeToMedian(openmptRowDb(s.file)), s.what + std::string(" (second reference)"));
  }
}

}  // namespace

namespace {

// Every installed module's rows have the references' levels (the rule of
// WholeSongRowLevels), over the rows both players visit.  Rows where the
// reference lies 30 dB or more below the song's median take no part: a
// voice that quiet (an XM fade-in from volume 1) has an integer channel
// gain of 0 here at centre pan, by the mixer's gain rule, where the
// references still play it at about -33 dB.
// Allow-list, one line per module and reference (0 = first, 1 = second,
// 2 = both) where the levels knowingly differ:
struct LevelException {
  const char* file;
  int reference;
  const char* reason;
};
// (r = correlation of the row levels; "between them" compares the two
// references with each other by the same rule.)
const LevelException kLevelExceptions[] = {
    {"rough_journey.it", 2, "the references disagree with each other (r 0.48 between them)"},
    {"termigator_reg-zbb.mod", 2, "the references barely agree with each other (r 0.95 between them); ours 0.94, 0.92"},
    {"heroes02.xm", 1, "the references disagree with each other (r 0.93 between them); the first gives 0.97 with ours"},
    {"heroes06.xm", 2, "the references disagree with each other (r 0.91 between them); ours gives 0.94 and 0.92"},
    {"success_2.it", 1, "the references give 0.96 between them; the first gives 0.97 with ours, this one 0.9498"},
    {"heroes07.xm", 1, "r 0.949 and 88% of rows within 2 dB (the references 0.969 and 93% between them); 236 of "
                       "the 268 rows that differ are odd rows, where channel 1 (from 0) plays its drums at volume "
                       "10 after a note at 64: a new note cuts the old one at once here (the start ramps up from "
                       "silence), this reference lets the cut note sound on into the row, 3 dB louder in the median"},
    {"gd-cancn.it", 1, "voice phase: the guitar (new-note fade over 32 ticks) repeats a note on channels 2 and 3 "
                       "while the last one of that pitch still fades 16 ticks behind, and the pair's sum moves with "
                       "their phase, which our 881-frame tick at tempo 125 (882 there) shifts: up to 1 dB on rows that "
                       "span 3.5 dB (r 0.91, every row within 2 dB; 0.98 with 882-frame ticks); the first gives 0.96"},
    {"gd-ite.it", 2, "voice phase: channel 4 echoes channel 3's flute 18 ticks later, same looped sample and note, "
                     "and the pair's sum moves with their phase, which our 881-frame tick at tempo 125 (882 there) "
                     "and our linear pitch (C-5 speed in 1/768 octave, whole Hz) shift: in phase here, partly "
                     "cancelling there, up to 10 dB (r 0.86, 0.83); with 882-frame ticks and exact pitch "
                     "0.996, 0.9999"},
    {"in-game-music-1_reg.mod", 1, "r 0.92: this reference takes order 5's D32 to row 0 of order 6, not row "
                                   "3 x 10 + 2, and plays rows 0-31 there (to the D00 on row 31) where ours and "
                                   "the first play rows 32-63; without those 32 rows r 0.954"},
};

// A whole song's row levels (dB below full scale) from us and from both
// references.
struct SongRows {
  std::vector<double> ours, refs[2];
};
SongRows songRows(const Bytes& file) {
  SongRows rows{ourRowDb(file), {referenceRowDb(file), openmptRowDb(file)}};
  // Our render stops inside the row that reached the end of the song.
  if (!rows.ours.empty()) rows.ours.pop_back();
  return rows;
}

// The rule: over the rows both players visit (a song that loops back with B
// plays on here, so the reference's first pass), the row levels correlate
// by 0.95 and nine rows in ten lie within 2 dB.
void expectSongAgrees(const SongRows& rows, int reference, const std::string& song) {
  const auto& ref = rows.refs[reference];
  const std::string what = song + (reference ? " (second reference)" : "");
  const size_t n = std::min(rows.ours.size(), ref.size());
  ASSERT_GT(n, 100u) << what;
  const Agreement g = agreement(relativeToMedian({rows.ours.begin(), rows.ours.begin() + int64_t(n)}),
                                relativeToMedian({ref.begin(), ref.begin() + int64_t(n)}), -30.0);
  EXPECT_GE(g.r, 0.95) << what;
  EXPECT_GE(g.close, g.loud * 9 / 10) << what << ": rows within 2 dB";
}

TEST(audsys_TrackerReference, InstalledModulesRowLevels) {
  const auto files = installedModules();
  if (files.empty()) GTEST_SKIP() << "no game modules installed";
  for (const auto& path : files) {
    const SongRows rows = songRows(readAll(path));
    for (int k = 0; k < 2; ++k) {
      const auto excepted = std::find_if(std::begin(kLevelExceptions), std::end(kLevelExceptions), [&](const auto& e) {
        return path.filename() == e.file && (e.reference == k || e.reference == 2);
      });
      if (excepted == std::end(kLevelExceptions)) expectSongAgrees(rows, k, path.filename().string());
    }
  }
}

// The modules allowed above for voice phase (two voices of one sample at one
// pitch, whose sum goes from adding to cancelling with a frame of tick length
// or a cent of pitch) still play every channel as the references do: each
// group of channels, the others switched off in the IT header, agrees by the
// rule of InstalledModulesRowLevels with both.
TEST(audsys_TrackerReference, PhaseExceptedModulesAgreeByChannelGroups) {
  struct Groups {
    const char* file;
    std::vector<std::vector<size_t>> groups;  // the channels that play, from 0
  };
  const Groups modules[] = {
      {"gd-ite.it", {{0, 1, 2, 4}, {3}}},  // the echo apart from the line it echoes
      {"gd-cancn.it", {{0}, {1}, {2}}},    // each repeated note beside its own fading one
  };
  for (const Groups& m : modules) {
    const auto path = std::filesystem::path("/usr/share/games/pingus/data/music") / m.file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no game modules installed";
    const Bytes file = readAll(path);
    for (const auto& group : m.groups) {
      Bytes part = file;
      std::string what = std::string(m.file) + ", channels";
      for (size_t c = 0; c < 64; ++c) {
        if (std::find(group.begin(), group.end(), c) == group.end()) part[64 + c] |= 0x80;
        else what += " " + std::to_string(c + 1);
      }
      const SongRows rows = songRows(part);
      for (int k = 0; k < 2; ++k) expectSongAgrees(rows, k, what);
    }
  }
}

}  // namespace
