// Play sequences against an independent player: generated songs with every
// flow effect, per format, rendered by libxmp one frame (tick) at a time.
// The (order, row) sequence of the first pass, with speed and tempo at each
// row, must match ours; where our rules knowingly differ, the case is on
// the allow-list with the rule that decides:
// - MOD and XM F00: speed 0 ends the song (the reference plays on);
// - S3M A00: every tick is a row tick (the reference ignores it);
// - S3M orders 254 and 255 are dropped at load, so order numbers count the
//   kept entries only (the reference numbers the stored list).
#include <xmp.h>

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

std::vector<Visit> ours(OfflineSession& lib, const Bytes& file) {
  TrackerSong* song = load(file);
  EXPECT_NE(song, nullptr) << AUDSYS_GetLastError();
  if (!song) return {};
  Probe probe;
  playFirstPass(lib, song, probe, 44100 * 60);
  AUDTRK_Song_Release(song);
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

struct FlowCase {
  const char* what;
  int32_t patterns;
  std::vector<uint8_t> orders;
  std::vector<std::tuple<int, int, int, Cell>> cells;  // pattern, row, channel, cell
  // Empty when both players agree; else the rule that makes ours differ.
  const char* allowed = "";
};

void compare(OfflineSession& lib, const char* format, const FlowCase& c, const Bytes& file) {
  const std::vector<Visit> a = ours(lib, file), b = reference(file);
  if (*c.allowed) {
    // A known difference: ours follows its own rule, and must still play.
    EXPECT_FALSE(a.empty()) << format << " " << c.what;
    return;
  }
  EXPECT_EQ(text(a), text(b)) << format << " " << c.what;
}

// The flow effects of the Amiga-period formats (MOD effect numbers; the
// S3M, XM and IT cases translate them).
const uint8_t kJump = 0xB, kBreak = 0xD, kExtended = 0xE, kSpeed = 0xF;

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
  for (const FlowCase& c : modCases()) compare(lib, "MOD", c, writeMod(songOf(c, false)));
}

TEST(audsys_TrackerReference, S3mFlow) {
  OfflineSession lib;
  ASSERT_TRUE(lib.ok);
  std::vector<FlowCase> cases = modCases();
  cases.back() = {"A00", 1, {0}, {{0, 3, 0, {0, 0, 0, kSpeed, 0}}}, "A00 makes every tick a row tick"};
  cases.push_back({"T below 32 is ignored", 1, {0}, {{0, 1, 0, {0, 0, 0, 20, 0x1F}}}});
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
  for (const FlowCase& c : cases) compare(lib, "XM", c, writeXm(songOf(c, false)));
  // The restart order: the first pass ends where the order list does.
  FlowCase restart{"restart order", 2, {0, 1}, {}};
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

}  // namespace
