// Bitmap text (widths, placement), the high-score table (drawing, insertion,
// name entry) and the high-score file (byte image, round trip, damaged
// files).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "game_native.h"
#include "records.h"
#include "test_support.h"
#include "vexil/lang_strings.h"
#include "vexil/testing/bytes.h"

namespace {

using vxtest::Bytes;

// The text of a string variable (the variable keeps its string).
std::string textOf(ScriptString* const* var) {
  return vx::takeString(reinterpret_cast<vx::ScriptString*>(vxStrLoad(var)));
}

// The font widths of the generated fonts, as start-up reads them.
void setWidths() {
  for (int c = 0; c < 256; ++c) {
    arr1(ibigcharwidths, c).i = vxdata::kBigCharWidths[c];
    arr1(ismallcharwidths, c).i = vxdata::kSmallCharWidths[c];
  }
}

int smallWidth(const std::string& s) {
  int w = 0;
  for (unsigned char c : s) w += vxdata::kSmallCharWidths[c];
  return w;
}
int bigWidth(const std::string& s) {
  int w = 0;
  for (unsigned char c : s) w += vxdata::kBigCharWidths[c];
  return w;
}

using Table = std::vector<std::pair<std::string, int>>;

Table table() {
  Table t;
  for (int i = 0; i < 10; ++i) t.push_back({textOf(&arr1(hiscore_name, i).s), arr1(hiscore_scores, i).i});
  return t;
}

void setTable(const Table& t) {
  for (int i = 0; i < 10; ++i) {
    vxStrStore(&arr1(hiscore_name, i).s, vxStrConst(t[i].first.c_str()));
    arr1(hiscore_scores, i).i = t[i].second;
  }
}

const Table kMine = {{"ANNA", 90000}, {"BO", 80000},          {"", 70000},   {"CHRISTOPHER COLUMBUS", 60000},
                     {"D E", 50000},  {"!@#$%", 40000},       {"Z", 30000},  {"X", 20000},
                     {"Y", 10000},    {"W", 5}};

// The file image: "QGSD", then per entry the name's length, its bytes XOR
// 0x6B and the score XOR (2 i + 0x2A).
Bytes scoresImage(const Table& t, const char* magic = "QGSD") {
  Bytes b;
  vxtest::putText(b, magic);
  for (int i = 0; i < int(t.size()); ++i) {
    vxtest::put32le(b, uint32_t(t[i].first.size()));
    for (unsigned char c : t[i].first) b.push_back(uint8_t(c ^ 0x6B));
    vxtest::put32le(b, uint32_t(t[i].second ^ (2 * i + 0x2A)));
  }
  return b;
}

// ------------------------------------------------------------------ text ---

struct DrawCall {
  int image, x, y, frame;
  bool operator==(const DrawCall&) const = default;
};
std::ostream& operator<<(std::ostream& os, const DrawCall& d) {
  return os << "DrawImage(" << d.image << "," << d.x << "," << d.y << "," << d.frame << ")";
}

// DrawImage, Color and Rect recorded instead of drawn.
class DrawRecorder {
 public:
  DrawRecorder() {
    current_ = this;
    draw_ = swapGameCommand("_fdrawimage", reinterpret_cast<void*>(&drawImage));
    rect_ = swapGameCommand("_frect", reinterpret_cast<void*>(&rect));
    color_ = swapGameCommand("_fcolor", reinterpret_cast<void*>(&color));
  }
  ~DrawRecorder() {
    swapGameCommand("_fdrawimage", draw_);
    swapGameCommand("_frect", rect_);
    swapGameCommand("_fcolor", color_);
    current_ = nullptr;
  }
  std::vector<DrawCall> draws;
  std::vector<std::string> shapes;  // "Color(r,g,b)", "Rect(x,y,w,h,solid)"

 private:
  static void drawImage(int32_t image, int32_t x, int32_t y, int32_t frame) {
    current_->draws.push_back({image, x, y, frame});
  }
  static void rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t solid) {
    current_->shapes.push_back("Rect(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) +
                               "," + std::to_string(h) + "," + std::to_string(solid) + ")");
  }
  static void color(int32_t r, int32_t g, int32_t b) {
    current_->shapes.push_back("Color(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) +
                               ")");
  }
  static inline DrawRecorder* current_ = nullptr;
  void *draw_, *rect_, *color_;
};

constexpr int kBigFont = 7, kSmallFont = 8;  // stand-in image handles

// The draws one line of text makes with `font` from (x, y).
std::vector<DrawCall> lineDraws(int font, int x, int y, const std::string& s) {
  std::vector<DrawCall> d;
  for (unsigned char c : s) {
    d.push_back({font, x, y, c});
    x += font == kBigFont ? vxdata::kBigCharWidths[c] : vxdata::kSmallCharWidths[c];
  }
  return d;
}

class game_Text : public gametest::Game {
 protected:
  // Runs body after the globals, the widths and the stand-in fonts are set.
  std::string runText(const std::function<void()>& body) {
    return run([&] {
      declareglobals();
      setWidths();
      pbigfont = kBigFont;
      psmallfont = kSmallFont;
      body();
    });
  }
};

TEST_F(game_Text, WidthsSumTheCharacterWidths) {
  const struct {
    const char* text;
    int big, small;
  } cases[] = {
      {" ", 6, 3}, {"A", 15, 9}, {"W", 19, 13}, {"i", 6, 5}, {"", 0, 0}, {"1", 13, 6}, {"4", 13, 8}, {"7", 13, 7},
  };
  std::vector<std::pair<int, int>> got;
  ASSERT_EQ(runText([&] {
              for (const auto& c : cases)
                got.push_back({calcbigtextwidth(vxStrConst(c.text)), calcsmalltextwidth(vxStrConst(c.text))});
              got.push_back({calcbigtextwidth(vxStrConst("HIGH SCORES")), calcsmalltextwidth(vxStrConst("Aw 1!"))});
            }),
            "");
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(got[i], std::make_pair(cases[i].big, cases[i].small)) << '"' << cases[i].text << '"';
  EXPECT_EQ(got.back(), std::make_pair(bigWidth("HIGH SCORES"), smallWidth("Aw 1!")));
}

TEST_F(game_Text, LinesDrawEachCharacterAtItsAdvance) {
  DrawRecorder rec;
  ASSERT_EQ(runText([] {
              drawsmalltext(100, 50, vxStrConst("Wi 7\xE9"));
              drawbigtext(-3, 400, vxStrConst("AW"));
              drawsmalltext(5, 5, vxStrConst(""));
            }),
            "");
  std::vector<DrawCall> want = lineDraws(kSmallFont, 100, 50, "Wi 7\xE9");
  for (const DrawCall& d : lineDraws(kBigFont, -3, 400, "AW")) want.push_back(d);
  EXPECT_EQ(rec.draws, want);
}

TEST_F(game_Text, HiScoreTableIsCentredOnX) {
  DrawRecorder rec;
  Table t;
  ASSERT_EQ(runText([&] {
              t = table();
              drawhiscoretable(320, 86);
            }),
            "");
  // Title centred, then every 20 pixels from y + 30: the name ending 10
  // pixels left of x, the score from 10 pixels right of it.
  std::vector<DrawCall> want = lineDraws(kBigFont, 320 - bigWidth("HIGH SCORES") / 2, 86, "HIGH SCORES");
  for (int i = 0; i < 10; ++i) {
    const int y = 86 + 10 + 20 * (i + 1);
    for (const DrawCall& d : lineDraws(kSmallFont, 320 - smallWidth(t[i].first) - 10, y, t[i].first))
      want.push_back(d);
    for (const DrawCall& d : lineDraws(kSmallFont, 330, y, std::to_string(t[i].second))) want.push_back(d);
  }
  EXPECT_EQ(rec.draws, want);
  EXPECT_EQ(want.back().y, 296);
}

TEST_F(game_Text, TextRoutinesLeakNoStrings) {
  DrawRecorder rec;
  int32_t before = 0, after = 0;
  ASSERT_EQ(runText([&] {
              vxStrStore(&sname, vxStrConst("SOME NAME"));
              before = vx::liveStrings();
              for (int frame = 0; frame < 50; ++frame) {
                drawhiscoretable(320, 86);
                drawnameentry(190);
                drawbigtext(0, 0, vxStrConst("GAME OVER"));
                vxStrRelease(xorencodestr(vxStrConst("ABC")));
                (void)calcsmalltextwidth(vxStrConst("x"));
              }
              after = vx::liveStrings();
            }),
            "");
  EXPECT_EQ(after, before);
}

TEST_F(game_Text, XorEncodingIsItsOwnInverse) {
  std::string once, twice;
  ASSERT_EQ(runText([&] {
              ScriptString* s = xorencodestr(vxStrConst("HELLO k!"));
              once = textOf(&s);
              twice = vx::takeString(reinterpret_cast<vx::ScriptString*>(xorencodestr(s)));
            }),
            "");
  std::string want;
  for (char c : std::string("HELLO k!")) want.push_back(char(c ^ 0x6B));
  EXPECT_EQ(once, want);  // 'k' becomes a zero byte and stays in the string
  EXPECT_EQ(twice, "HELLO k!");
}

// ------------------------------------------------------------ name entry ---

class game_NameEntry : public game_Text {};

TEST_F(game_NameEntry, TypingUpperCasesEditsAndStopsAtTwentyCharacters) {
  gametest::FakeClock clock(0, 1);
  gametest::FakeKeys keys;
  // One press a frame; 42 is Shift held for the next press.
  const std::vector<int> presses = {35, 18, 38, 38, 24, 57, 17, 24, 19, 38, 32,  // hello world
                                    45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45,  // x x 12: past 20
                                    14, 42, 2, 15, 28};  // Backspace, Shift+1, Tab, Enter
  std::vector<std::string> names;
  std::vector<int> ended;
  ASSERT_EQ(runText([&] {
              vxStrStore(&sname, vxStrConst(""));
              key_register_printable_keys();
              key_register_keyinfo(14, 8, 8);
              key_register_keyinfo(28, 13, 13);
              bool shift = false;
              for (int p : presses) {
                if (p == 42) {
                  shift = true;
                  continue;
                }
                if (shift) keys.hold(42);
                keys.hit(p);
                ended.push_back(nameentryframe());
                names.push_back(textOf(&sname));
                keys.release(42);
                shift = false;
                ended.push_back(nameentryframe());  // a frame without a press changes nothing
              }
              key_clear_registered_keys();
            }),
            "");
  ASSERT_EQ(names.size(), presses.size() - 1);
  EXPECT_EQ(names[10], "HELLO WORLD");
  EXPECT_EQ(names[19], "HELLO WORLDXXXXXXXXX");  // the 20th character
  EXPECT_EQ(names[20], "HELLO WORLDXXXXXXXXX");  // the 21st is refused
  EXPECT_EQ(names[22], "HELLO WORLDXXXXXXXXX");
  EXPECT_EQ(names[23], "HELLO WORLDXXXXXXXX");   // Backspace
  EXPECT_EQ(names[24], "HELLO WORLDXXXXXXXX!");  // Shift+1
  EXPECT_EQ(names[25], "HELLO WORLDXXXXXXXX!");  // Tab is no character
  EXPECT_EQ(names[26], "HELLO WORLDXXXXXXXX!");  // Enter
  std::vector<int> want(ended.size(), 0);
  want[want.size() - 2] = 1;  // only the frame of Enter
  EXPECT_EQ(ended, want);
}

TEST_F(game_NameEntry, BackspaceOnAnEmptyNameDoesNothing) {
  gametest::FakeClock clock(0, 1);
  gametest::FakeKeys keys;
  std::string name = "?";
  ASSERT_EQ(runText([&] {
              vxStrStore(&sname, vxStrConst(""));
              key_register_keyinfo(14, 8, 8);
              keys.hit(14);
              EXPECT_EQ(nameentryframe(), 0);
              name = textOf(&sname);
              key_clear_registered_keys();
            }),
            "");
  EXPECT_EQ(name, "");
}

TEST_F(game_NameEntry, NameIsCentredWithABlinkingCursor) {
  gametest::FakeClock clock;
  DrawRecorder rec;
  std::vector<std::vector<std::string>> shapes;
  ASSERT_EQ(runText([&] {
              vxStrStore(&sname, vxStrConst("ANNA B"));
              for (int t : {0, 79, 80, 159, 160}) {
                clock.set(t);
                rec.shapes.clear();
                drawnameentry(190);
                shapes.push_back(rec.shapes);
              }
            }),
            "");
  const int w = smallWidth("ANNA B"), x = (640 - w) / 2;
  EXPECT_EQ(std::vector<DrawCall>(rec.draws.begin(), rec.draws.begin() + 6), lineDraws(kSmallFont, x, 190, "ANNA B"));
  const std::vector<std::string> cursor = {"Color(0,255,0)",
                                           "Rect(" + std::to_string(10 + x + w) + ",198,8,14,1)"};
  const std::vector<std::string> none;
  EXPECT_EQ(shapes, (std::vector<std::vector<std::string>>{none, none, cursor, cursor, none}));
}

// ------------------------------------------------------------ high scores ---

class game_HiScores : public game_Text {
 protected:
  void SetUp() override {
    game_Text::SetUp();
    std::filesystem::create_directory("Data");
  }
  // The table after start-up's defaults and the file.
  Table startUpTable() {
    Table t;
    EXPECT_EQ(run([&] {
                declareglobals();
                loadscores();
                t = table();
              }),
              "");
    return t;
  }
};

TEST_F(game_HiScores, DefaultTableWithoutAFile) {
  const Table t = startUpTable();
  const int scores[] = {25000, 20000, 15000, 10000, 8000, 6000, 5000, 4000, 2500, 1000};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t[i].second, scores[i]) << i;
}

TEST_F(game_HiScores, SavedTableHasItsByteImageAndLoadsBack) {
  ASSERT_EQ(run([] {
              declareglobals();
              setTable(kMine);
              savescores();
            }),
            "");
  EXPECT_EQ(vxtest::readBytes("Data/HiScores.dat"), scoresImage(kMine));
  EXPECT_EQ(startUpTable(), kMine);
}

TEST_F(game_HiScores, EmptyNameIsWrittenWithLengthZero) {
  Table t;
  ASSERT_EQ(run([&] {
              declareglobals();
              inserthiscore(vxStrConst(""), 999999);
              t = table();
              savescores();
            }),
            "");
  ASSERT_EQ(t[0], std::make_pair(std::string(), 999999));
  const Bytes image = vxtest::readBytes("Data/HiScores.dat");
  Bytes head(image.begin(), image.begin() + 12);
  Bytes want;
  vxtest::putText(want, "QGSD");
  vxtest::put32le(want, 0);
  vxtest::put32le(want, uint32_t(999999 ^ 0x2A));
  EXPECT_EQ(head, want);
  EXPECT_EQ(startUpTable(), t);
}

TEST_F(game_HiScores, NameOfTwentyOneCharactersLoads) {
  Table t = kMine;
  t[5].first = "ABCDEFGHIJKLMNOPQRSTU";
  vxtest::writeFile("Data/HiScores.dat", scoresImage(t));
  EXPECT_EQ(startUpTable(), t);
}

TEST_F(game_HiScores, DamagedFileKeepsTheWholeDefaultTable) {
  const Table defaults = startUpTable();
  const Bytes good = scoresImage(kMine);
  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + n); };
  // Offsets in the good image: entry 0 "ANNA" takes 4 + 4 + 4 bytes from 4.
  Bytes longName = good;
  longName[4] = 22;  // L one past the limit
  Bytes hugeName = good;
  hugeName[4] = 0xF4, hugeName[5] = 0x01;  // L = 500
  Bytes negative = good;
  negative[4] = negative[5] = negative[6] = negative[7] = 0xFF;  // L = -1
  Bytes lateHuge = good;
  lateHuge[good.size() - 9] = 0x10;  // the last entry's L ("W", 1) becomes 16: passes the end
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"magic only", cut(4)},
      {"wrong magic", scoresImage(kMine, "QGCD")},
      {"L = 500", hugeName},
      {"L = 22", longName},
      {"L = -1", negative},
      {"L of the last entry past the end", lateHuge},
      {"cut inside a length", cut(6)},
      {"cut inside a name", cut(10)},
      {"cut inside a score", cut(14)},
      {"cut inside the last score", cut(good.size() - 1)},
      {"nine entries", scoresImage(Table(kMine.begin(), kMine.end() - 1))},
  };
  vxtest::writeFile("Data/HiScores.dat", good);
  ASSERT_EQ(startUpTable(), kMine);  // the undamaged file is taken
  for (const auto& c : cases) {
    vxtest::writeFile("Data/HiScores.dat", c.bytes);
    EXPECT_EQ(startUpTable(), defaults) << c.what;
  }
}

// Start-up and shut-down with a damaged file: the damaged bytes are kept
// beside it before the table is saved, and the log says where; an older
// kept file of other bytes is never written over (each damaged file takes
// the next number), one of the same bytes is not copied again, and a whole
// file is never copied.
TEST_F(game_HiScores, DamagedFileIsKeptBesideTheSavedTable) {
  auto startAndEnd = [&] {
    return run([] {
      declareglobals();
      loadscores();
      savescores();
    });
  };
  const Bytes good = scoresImage(kMine);
  Bytes lateHuge = good;
  lateHuge[good.size() - 9] = 0x10;  // the last entry's L ("W", 1) becomes 16: passes the end
  const struct {
    const char* what;
    Bytes bytes;
    const char* keptAs;
  } cases[] = {
      {"short by one byte", Bytes(good.begin(), good.end() - 1), "Data/HiScores.dat.bad2"},
      {"wrong magic", scoresImage(kMine, "QGCD"), "Data/HiScores.dat.bad3"},
      {"a name length past the end", lateHuge, "Data/HiScores.dat.bad4"},
      {"0 bytes", {}, "Data/HiScores.dat.bad5"},
      {"short by one byte again", Bytes(good.begin(), good.end() - 1), "Data/HiScores.dat.bad2"},
  };
  ASSERT_EQ(startAndEnd(), "");
  const Bytes defaults = vxtest::readBytes("Data/HiScores.dat");
  ASSERT_FALSE(defaults.empty());
  EXPECT_FALSE(std::filesystem::exists("Data/HiScores.dat.bad")) << "nothing to keep without a file";
  EXPECT_TRUE(last.log.empty());
  vxtest::writeFile("Data/HiScores.dat.bad", Bytes{1, 2, 3});  // an older one
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vxtest::writeFile("Data/HiScores.dat", c.bytes);
    ASSERT_EQ(startAndEnd(), "");
    EXPECT_EQ(vxtest::readBytes(c.keptAs), c.bytes);
    EXPECT_EQ(vxtest::readBytes("Data/HiScores.dat.bad"), (Bytes{1, 2, 3}));
    EXPECT_EQ(vxtest::readBytes("Data/HiScores.dat"), defaults);
    ASSERT_EQ(last.log.size(), 1u);
    std::string keptName = std::string(c.keptAs).substr(5);
    EXPECT_NE(last.log[0].find("kept as Data\\" + keptName + ","), std::string::npos) << last.log[0];
  }
  EXPECT_FALSE(std::filesystem::exists("Data/HiScores.dat.bad6"));
  for (int n = 1; n <= 5; ++n) std::filesystem::remove("Data/HiScores.dat.bad" + (n == 1 ? "" : std::to_string(n)));
  vxtest::writeFile("Data/HiScores.dat", good);
  ASSERT_EQ(startAndEnd(), "");
  EXPECT_FALSE(std::filesystem::exists("Data/HiScores.dat.bad"));
  EXPECT_TRUE(last.log.empty());
  EXPECT_EQ(vxtest::readBytes("Data/HiScores.dat"), good);
}

// A folder in the file's place is neither read, copied nor saved over.
TEST_F(game_HiScores, AFolderInTheFilesPlaceIsLeftAlone) {
  std::filesystem::create_directory("Data/HiScores.dat");
  vxtest::writeFile("Data/HiScores.dat/inside", Bytes{7});
  Table t;
  ASSERT_EQ(run([&] {
              declareglobals();
              loadscores();
              t = table();
              savescores();
            }),
            "");
  EXPECT_EQ(t[0].second, 25000);
  EXPECT_TRUE(std::filesystem::is_directory("Data/HiScores.dat"));
  EXPECT_EQ(vxtest::readBytes("Data/HiScores.dat/inside"), Bytes{7});
  EXPECT_FALSE(std::filesystem::exists("Data/HiScores.dat.bad"));
}

TEST_F(game_HiScores, QualifyingAndInsertion) {
  std::vector<int> qualifies;
  Table afterLow, afterMid, afterEqual, afterLong;
  ASSERT_EQ(run([&] {
              declareglobals();
              setTable(kMine);
              qualifies = {hiscorequalifies(4), hiscorequalifies(5), hiscorequalifies(6)};
              inserthiscore(vxStrConst("LOW"), 6);  // just above the last
              afterLow = table();
              inserthiscore(vxStrConst("MID"), 50001);  // one above entry 4
              afterMid = table();
              inserthiscore(vxStrConst("EQUAL"), 80000);  // stays below the equal one
              afterEqual = table();
              inserthiscore(vxStrConst("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 100000);
              afterLong = table();
            }),
            "");
  EXPECT_EQ(qualifies, (std::vector<int>{0, 0, 1}));
  Table want = kMine;
  want[9] = {"LOW", 6};
  EXPECT_EQ(afterLow, want);
  want.insert(want.begin() + 4, {"MID", 50001});
  want.pop_back();
  EXPECT_EQ(afterMid, want);
  want.insert(want.begin() + 2, {"EQUAL", 80000});
  want.pop_back();
  EXPECT_EQ(afterEqual, want);
  // A name longer than entry allows is cut, so the file stays loadable.
  want.insert(want.begin(), {"ABCDEFGHIJKLMNOPQRST", 100000});
  want.pop_back();
  EXPECT_EQ(afterLong, want);
}

}  // namespace

namespace {

// ------------------------------------------------ saves cut off midway ---
// The folder a kill leaves when it strikes at one call the game makes while
// it saves: the call is taken over, and at its `nth` time the Data folder is
// copied away as it stands (before the call is carried out, or after it).
// The rest of the save goes on, so that the test also sees where it ends.
class KillPoint {
 public:
  KillPoint(const char* symbol, int nth, bool after, std::string copyTo)
      : symbol_(symbol), nth_(nth), after_(after), copyTo_(std::move(copyTo)) {
    current_ = this;
    void* stand = nullptr;
    const std::string s = symbol;
    if (s == "_fwritefile") stand = reinterpret_cast<void*>(&writeFile);
    if (s == "_fwriteint") stand = reinterpret_cast<void*>(&writeInt);
    if (s == "_fclosefile") stand = reinterpret_cast<void*>(&closeFile);
    if (s == "_frenamefile") stand = reinterpret_cast<void*>(&renameFile);
    previous_ = swapGameCommand(symbol, stand);
  }
  ~KillPoint() {
    swapGameCommand(symbol_, previous_);
    current_ = nullptr;
  }
  KillPoint(const KillPoint&) = delete;
  KillPoint& operator=(const KillPoint&) = delete;
  bool struck() const { return struck_; }

 private:
  // Counts the call; copies the folder when this is the one (before or
  // after it, as `after` says).
  template <typename Call>
  static auto at(Call call) {
    KillPoint& k = *current_;
    const bool here = ++k.calls_ == k.nth_;
    if (here && !k.after_) k.copy();
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      if (here && k.after_) k.copy();
    } else {
      auto r = call();
      if (here && k.after_) k.copy();
      return r;
    }
  }
  void copy() {
    std::filesystem::create_directories(copyTo_);
    std::filesystem::copy("Data", copyTo_ + "/Data", std::filesystem::copy_options::recursive);
    struck_ = true;
  }
  static int32_t writeFile(ScriptString* name) {
    return at([&] { return reinterpret_cast<int32_t (*)(ScriptString*)>(current_->previous_)(name); });
  }
  static void writeInt(int32_t f, int32_t v) {
    at([&] { reinterpret_cast<void (*)(int32_t, int32_t)>(current_->previous_)(f, v); });
  }
  static void closeFile(int32_t f) {
    at([&] { reinterpret_cast<void (*)(int32_t)>(current_->previous_)(f); });
  }
  static void renameFile(ScriptString* from, ScriptString* to) {
    at([&] { reinterpret_cast<void (*)(ScriptString*, ScriptString*)>(current_->previous_)(from, to); });
  }
  static inline KillPoint* current_ = nullptr;
  const char* symbol_;
  int nth_;
  bool after_;
  std::string copyTo_;
  void* previous_;
  int calls_ = 0;
  bool struck_ = false;
};

// WriteInt writing nothing from its `from`th call on: a disk that fills up
// while the file is written.
class DiskFull {
 public:
  explicit DiskFull(int from) : from_(from) {
    current_ = this;
    previous_ = swapGameCommand("_fwriteint", reinterpret_cast<void*>(&writeInt));
  }
  ~DiskFull() {
    swapGameCommand("_fwriteint", previous_);
    current_ = nullptr;
  }
  DiskFull(const DiskFull&) = delete;
  DiskFull& operator=(const DiskFull&) = delete;

 private:
  static void writeInt(int32_t f, int32_t v) {
    if (++current_->calls_ < current_->from_) reinterpret_cast<void (*)(int32_t, int32_t)>(current_->previous_)(f, v);
  }
  static inline DiskFull* current_ = nullptr;
  int from_, calls_ = 0;
  void* previous_;
};

// The two files the game keeps, each saved once with the old contents and
// then cut off at each step of a save of new contents.
struct KeptFile {
  const char* what;
  const char* path;  // under the working folder
  std::function<void(bool fresh)> save;  // the old or the new contents, saved
  std::function<std::string()> load;     // a start's view of what it read ("" when nothing)
};

Table newTable() {
  Table t = kMine;
  t[0] = {"NEW BEST", 123456};
  return t;
}

std::string describe(const Table& t) {
  std::string s;
  for (const auto& [name, score] : t) s += name + "=" + std::to_string(score) + ";";
  return s;
}

class game_KeptFiles : public gametest::Game {
 protected:
  void SetUp() override {
    Game::SetUp();
    std::filesystem::create_directory("Data");
  }
  std::vector<KeptFile> files() {
    return {
        {"high scores", "Data/HiScores.dat",
         [this](bool fresh) {
           ASSERT_EQ(run([&] {
                       declareglobals();
                       setTable(fresh ? newTable() : kMine);
                       savescores();
                     }),
                     "");
         },
         [this] {
           std::string s;
           EXPECT_EQ(run([&] {
                       declareglobals();
                       loadscores();
                       s = describe(table());
                     }),
                     "");
           EXPECT_TRUE(last.log.empty()) << last.log[0];
           return s;
         }},
        {"controls", "Data/Controls.dat",
         [this](bool fresh) {
           ASSERT_EQ(run([&] {
                       declareglobals();
                       setuppreference();
                       // W and A, or the arrows (over what the file gave)
                       tpreference->upkey = fresh ? 17 : 200;
                       tpreference->leftkey = fresh ? 30 : 203;
                       savecontrols();
                     }),
                     "");
         },
         [this] {
           std::string s;
           EXPECT_EQ(run([&] {
                       declareglobals();
                       setuppreference();
                       s = std::to_string(tpreference->upkey) + "," + std::to_string(tpreference->leftkey);
                     }),
                     "");
           return s;
         }},
    };
  }
};

TEST_F(game_KeptFiles, ASaveCutOffAtAnyStepLeavesTheOldFileOrTheNewOneWhole) {
  const struct {
    const char* when;
    const char* symbol;
    int nth;
    bool after, renamed;
  } steps[] = {
      {"the new file created", "_fwritefile", 1, true, false},
      {"half written", "_fwriteint", 3, false, false},
      {"written, not closed", "_fclosefile", 1, false, false},
      {"closed, before the rename", "_frenamefile", 1, false, false},
      {"renamed", "_frenamefile", 1, true, true},
  };
  for (const KeptFile& kept : files()) {
    SCOPED_TRACE(kept.what);
    std::filesystem::remove_all("Data");
    std::filesystem::create_directory("Data");
    kept.save(false);
    const Bytes old = vxtest::readBytes(kept.path);
    const std::string oldView = kept.load();
    kept.save(true);
    const Bytes fresh = vxtest::readBytes(kept.path);
    const std::string freshView = kept.load();
    ASSERT_NE(old, fresh);
    ASSERT_NE(oldView, freshView);
    for (const auto& step : steps) {
      SCOPED_TRACE(step.when);
      const std::string crash = here.path() + "/crash";
      std::filesystem::remove_all(crash);
      kept.save(false);
      {
        KillPoint kill(step.symbol, step.nth, step.after, crash);
        kept.save(true);
        ASSERT_TRUE(kill.struck());
      }
      // The save itself went through.
      EXPECT_EQ(vxtest::readBytes(kept.path), fresh);
      // The folder the kill left: the file is one version, whole, and the
      // next start reads it.
      const std::filesystem::path back = std::filesystem::current_path();
      std::filesystem::current_path(crash);
      EXPECT_EQ(vxtest::readBytes(kept.path), step.renamed ? fresh : old);
      EXPECT_EQ(kept.load(), step.renamed ? freshView : oldView);
      std::filesystem::current_path(back);
    }
    // A disk that fills up while the new file is written: the old file
    // stays, and nothing is left beside it.
    kept.save(false);
    {
      DiskFull full(3);
      kept.save(true);
    }
    EXPECT_EQ(vxtest::readBytes(kept.path), old);
    EXPECT_EQ(kept.load(), oldView);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("Data")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{std::filesystem::path(kept.path).filename().string()});
  }
}

}  // namespace
