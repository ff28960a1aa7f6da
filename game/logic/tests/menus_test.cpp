// The menus: level passwords, the item ring links, the pointer's glide and
// its events (one per press, fire repeating), the cogs backdrop and its
// layout file, and whole screens driven frame by frame (options, key
// definition, password entry).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "game_native.h"
#include "records.h"
#include "test_support.h"
#include "vexil/testing/bytes.h"

namespace {

using gametest::FakeClock;
using gametest::FakeKeys;
using gametest::textOf;

constexpr int32_t kKeyUpScan = 200, kKeyDownScan = 208, kKeyRightScan = 205, kKeyLeftScan = 203;

// The text of a new string, which is released.
std::string take(ScriptString* s) {
  std::string t = textOf(s);
  vxStrRelease(s);
  return t;
}

tmenuiteminfo_rec* itemOf(ScriptObject* o) { return vxFields<tmenuiteminfo_rec>(o); }

// The live item with `eventid`, or null.
ScriptObject* findItem(int32_t eventid) {
  for (ScriptObject* o = vxObjFirst(vxType(type_tmenuiteminfo)); o; o = vxObjNext(o))
    if (itemOf(o)->eventid == eventid) return o;
  return nullptr;
}

int32_t currentItem() {
  return vxObjCompare(tmenupointer_item, nullptr) != 0 ? itemOf(tmenupointer_item)->eventid : -2;
}

// The state every menu routine reads: globals, default preferences, a
// display with blank fonts, and a blank arrow.
void menuBasics() {
  declareglobals();
  setuppreference();
  gametest::openScreen();
  for (int32_t c = 0; c < 256; ++c) {
    arr1(ibigcharwidths, c).i = vxdata::kBigCharWidths[c];
    arr1(ismallcharwidths, c).i = vxdata::kSmallCharWidths[c];
  }
  parrowimage = vx_CreateImage(32, 32, 2);
}

// Drives a screen loop: every VWait ends a frame, moves the clock on by
// `msPerFrame` and calls `script` with the number of the frame to come, so
// that it can change the keys.  A screen still running after `limit` frames
// is stopped with a runtime error, which ends the run.
class FrameDriver {
 public:
  FrameDriver(FakeClock& clock, std::function<void(int)> script, int limit = 3000, int32_t msPerFrame = 17)
      : clock_(clock), script_(std::move(script)), limit_(limit), ms_(msPerFrame) {
    current_ = this;
    previous_ = swapGameCommand("_fvwait", reinterpret_cast<void*>(&vwait));
  }
  ~FrameDriver() {
    swapGameCommand("_fvwait", previous_);
    current_ = nullptr;
  }
  FrameDriver(const FrameDriver&) = delete;
  FrameDriver& operator=(const FrameDriver&) = delete;
  int frames() const { return frame_; }

 private:
  static void vwait(int32_t) {
    FrameDriver& d = *current_;
    ++d.frame_;
    d.clock_.advance(d.ms_);
    if (d.frame_ > d.limit_) vx_RuntimeError(vxStrConst("the screen did not end"));
    d.script_(d.frame_);
  }
  static inline FrameDriver* current_ = nullptr;
  FakeClock& clock_;
  std::function<void(int)> script_;
  int limit_;
  int32_t ms_;
  int frame_ = 0;
  void* previous_;
};

// ---------------------------------------------------------- passwords ---

class game_Passwords : public gametest::Game {};

TEST_F(game_Passwords, EightWordsMapToTheirLevelsAndBack) {
  const std::vector<std::string> words = {"HCKVXEPNTGIL", "PEARTREES", "BUCKLE",   "LONGNOSED",
                                          "CROWBARS",     "FIZZO",     "SANDBANK", "GRAVELPIT"};
  std::vector<std::string> shown;
  std::vector<int32_t> levels;
  ASSERT_EQ(run([&] {
              for (int32_t i = -1; i <= 10; ++i) shown.push_back(take(getpasswordforlevel(i)));
              for (const std::string& w : words) levels.push_back(checkpassowrd(vxStrConst(w.c_str())));
            }),
            "");
  std::vector<std::string> want = {"", ""};
  want.insert(want.end(), words.begin(), words.end());
  want.insert(want.end(), {"", ""});
  EXPECT_EQ(shown, want) << "levels -1 to 10";
  EXPECT_EQ(levels, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(game_Passwords, ShortUnknownAndWrongCaseWordsAreRefused) {
  const char* const refused[] = {"",        "B",     "BUC",     "FIZ",   "buckle",     "Buckle",
                                 "BUCKLES", "BUCKL", " BUCKLE", "XYZZY", "GRAVELPIT ", "fizzo"};
  std::vector<int32_t> got;
  ASSERT_EQ(run([&] {
              for (const char* w : refused) got.push_back(checkpassowrd(vxStrConst(w)));
            }),
            "");
  EXPECT_EQ(got, std::vector<int32_t>(std::size(refused), -1));
}

// -------------------------------------------------------- the pointer ---

class game_MenuLinks : public gametest::Game {};

TEST_F(game_MenuLinks, MainMenuIsARingDownAndUpWithNoSideLinks) {
  struct Item {
    int32_t eventid, x, y, up, down, right, left;
    bool upLinked, downLinked, rightLinked, leftLinked;
  };
  std::vector<Item> items;
  std::vector<int32_t> path;
  ASSERT_EQ(run([&] {
              menuBasics();
              FakeClock clock(1000);
              FakeKeys keys;
              mainmenu_calc(320, 340);
              for (ScriptObject* o = vxObjFirst(vxType(type_tmenuiteminfo)); o; o = vxObjNext(o)) {
                const tmenuiteminfo_rec* m = itemOf(o);
                const auto linkTo = [](ScriptObject* l, int32_t id) {
                  return l != nullptr && vxObjCompare(l, findItem(id)) == 0;
                };
                items.push_back({m->eventid, m->xpos, m->ypos, m->upid, m->downid, m->rightid, m->leftid,
                                 linkTo(m->upitem, m->upid), linkTo(m->downitem, m->downid),
                                 m->rightitem != nullptr, m->leftitem != nullptr});
              }
              // Pressing a key on the resting pointer: 3, Down, Right, Left, Up.
              menupointerlocate(3);
              const int32_t pressed[] = {0, kKeyDownScan, kKeyRightScan, kKeyLeftScan, kKeyUpScan};
              for (int32_t key : pressed) {
                if (key != 0) keys.hold(key);
                for (int i = 0; i < 40; ++i) {  // 400 ms: the glide ends, the key acts once
                  clock.advance(10);
                  processmenu();
                  keys.releaseAll();
                }
                path.push_back(currentItem());
              }
              clearmenuitems();
            }),
            "");
  ASSERT_EQ(items.size(), 4u);
  for (int32_t k = 0; k < 4; ++k) {
    const Item& it = items[size_t(k)];
    EXPECT_EQ(it.eventid, k);
    EXPECT_EQ(it.x, 280 - 14);
    EXPECT_EQ(it.y, 370 + 20 * k + 14);
    EXPECT_EQ(it.up, (k + 3) % 4);
    EXPECT_EQ(it.down, (k + 1) % 4);
    EXPECT_TRUE(it.upLinked && it.downLinked) << k;
    EXPECT_EQ(it.right, -1);
    EXPECT_EQ(it.left, -1);
    EXPECT_FALSE(it.rightLinked || it.leftLinked) << k;
  }
  EXPECT_EQ(path, (std::vector<int32_t>{3, 0, 0, 0, 3})) << "Down on the last goes to the first";
}

TEST_F(game_MenuLinks, ALinkToAMissingItemBecomesNone) {
  std::vector<int32_t> ids;
  bool linked = true;
  ASSERT_EQ(run([&] {
              menuBasics();
              placemenuitem(0, 100, 100, 7, 1, 0, -1);
              placemenuitem(1, 100, 120, 0, 9, -1, 1);
              calcmenudirections();
              const tmenuiteminfo_rec* a = itemOf(findItem(0));
              const tmenuiteminfo_rec* b = itemOf(findItem(1));
              ids = {a->upid, a->downid, a->rightid, a->leftid, b->upid, b->downid, b->rightid, b->leftid};
              linked = a->upitem != nullptr || b->downitem != nullptr;
              clearmenuitems();
            }),
            "");
  EXPECT_EQ(ids, (std::vector<int32_t>{-1, 1, 0, -1, 0, -1, -1, 1}));
  EXPECT_FALSE(linked);
}

class game_MenuPointer : public gametest::Game {};

TEST_F(game_MenuPointer, GlideIsLinearOverThreeHundredMilliseconds) {
  std::vector<std::pair<int32_t, int32_t>> at;
  std::vector<int32_t> moving;
  ASSERT_EQ(run([&] {
              menuBasics();
              FakeClock clock(5000);
              FakeKeys keys;
              placemenuitem(0, 114, 86, -1, -1, -1, -1);  // the pointer's target: (100, 100)
              calcmenudirections();
              imenupointer_xpos = 300;
              imenupointer_ypos = 400;
              menupointerlocate(0);
              for (int32_t t : {5000, 5075, 5150, 5300, 5301, 5302}) {
                clock.set(t);
                processmenu();
                at.push_back({imenupointer_xpos, imenupointer_ypos});
                moving.push_back(bmenupointer_moving);
              }
              clearmenuitems();
            }),
            "");
  EXPECT_EQ(at, (std::vector<std::pair<int32_t, int32_t>>{
                    {300, 400}, {250, 325}, {200, 250}, {100, 100}, {100, 100}, {100, 100}}));
  EXPECT_EQ(moving, (std::vector<int32_t>{1, 1, 1, 1, 0, 0}));
}

// One press of Enter, or of a fire control held, on a resting pointer: the
// times (ms) at which processmenu gave an event, with the clock moving 1 ms
// a frame; `press` sets the input for the time given.
class game_MenuEvents : public gametest::Game {
 protected:
  std::vector<int32_t> events(int32_t until, const std::function<void(FakeKeys&, int32_t)>& press,
                              int32_t* lastValid = nullptr) {
    std::vector<int32_t> got;
    EXPECT_EQ(run([&] {
                menuBasics();
                FakeClock clock(0);
                FakeKeys keys;
                mainmenu_calc(320, 340);
                menupointerlocate(2);
                for (int32_t t = 0; t <= until; ++t) {
                  clock.set(t);
                  *tcontrol = tcontrolinfo_rec{};
                  press(keys, t);
                  if (processmenu() != -1) {
                    EXPECT_EQ(imenuevent, 2);
                    got.push_back(t);
                  }
                }
                if (lastValid) *lastValid = ilastvalidmenuevent;
                clearmenuitems();
              }),
              "");
    return got;
  }
};

TEST_F(game_MenuEvents, EnterGivesOneEventPerPress) {
  // Held from 400 to 1400 ms, then pressed again at 1600 for 20 ms.
  const auto got = events(2000, [](FakeKeys& keys, int32_t t) {
    keys.hold(28, (t >= 400 && t < 1400) || (t >= 1600 && t < 1620));
  });
  EXPECT_EQ(got, (std::vector<int32_t>{400, 1600}));
}

TEST_F(game_MenuEvents, HeldFireRepeatsEveryQuarterSecondUntilReleased) {
  // Every fire control: Space, and jump, attack and show map of the control
  // record; held from 400 to 1200 ms.
  const std::vector<std::function<void(FakeKeys&)>> sources = {
      [](FakeKeys& k) { k.hold(57); },
      [](FakeKeys&) { tcontrol->jump = 1; },
      [](FakeKeys&) { tcontrol->attack = 1; },
      [](FakeKeys&) { tcontrol->showmap = 1; },
  };
  for (size_t s = 0; s < sources.size(); ++s) {
    int32_t lastValid = 0;
    const auto got = events(
        1500,
        [&](FakeKeys& keys, int32_t t) {
          keys.releaseAll();
          if (t == 1100) ilastvalidmenuevent = 2;  // a screen's note of the press
          if (t >= 400 && t < 1200) sources[s](keys);
        },
        &lastValid);
    EXPECT_EQ(got, (std::vector<int32_t>{400, 651, 902, 1153})) << "source " << s;
    EXPECT_EQ(lastValid, -1) << "the release forgets the press, source " << s;
  }
}

TEST_F(game_MenuEvents, NoInputIsTakenWhileThePointerGlides) {
  // Enter held from the start: the glide to item 2 takes 300 ms.
  const auto got = events(400, [](FakeKeys& keys, int32_t) { keys.hold(28); });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_GT(got[0], 300);
}

// ------------------------------------------------------------ backdrop ---

class game_CogsBackdrop : public gametest::Game {};

struct DrawCall {
  int32_t image, x, y, frame;
};
std::vector<DrawCall>* gDraws = nullptr;
void recordDraw(int32_t image, int32_t x, int32_t y, int32_t frame) {
  gDraws->push_back({image, x, y, frame});
}
int32_t lowestRand(int32_t from, int32_t) { return from; }

TEST_F(game_CogsBackdrop, DrawsEveryCogNineTimesOnA400GridAndKeepsTheDriftInTheTile) {
  std::vector<DrawCall> draws;
  gDraws = &draws;
  int32_t cogs = 0, scratch = 0, frameBefore = 0;
  float xoff = 0, yoff = 0;
  ASSERT_EQ(run([&] {
              menuBasics();
              pbackimagea = vx_CreateImage(640, 480, 1);
              pbackfximage = vx_CreateImage(640, 480, 1);
              pcogsanim = vx_CreateImage(160, 160, 15);
              cogs = pcogsanim;
              scratch = pbackfximage;
              const int32_t placed[2][3] = {{100, 50, 0}, {300, 250, 1}};
              for (const auto& p : placed) {
                tcoginfo_rec* c = vxFields<tcoginfo_rec>(vxObjNew(vxType(type_tcoginfo)));
                c->cogx = p[0], c->cogy = p[1], c->cogreverse = p[2];
              }
              // Drifting left and up across the tile's edges.
              icogtype = 0;
              fcogdir = 0.0f;
              icogframe = 4;
              frameBefore = icogframe;
              fcogxaction = 399.99f;
              fcogyaction = 0.01f;
              fxadd = 0.5f;
              fyadd = -0.5f;
              void* rand = swapGameCommand("_frand", reinterpret_cast<void*>(&lowestRand));
              void* draw = swapGameCommand("_fdrawimage", reinterpret_cast<void*>(&recordDraw));
              drawfxcogs();
              swapGameCommand("_fdrawimage", draw);
              swapGameCommand("_frand", rand);
              xoff = fcogxaction;
              yoff = fcogyaction;
              vxObjDeleteEach(vxType(type_tcoginfo));
            }),
            "");
  gDraws = nullptr;
  EXPECT_GE(xoff, 0.0f);
  EXPECT_LT(xoff, 1.0f) << "wrapped past 400";
  EXPECT_GT(yoff, 399.0f) << "wrapped below 0";
  EXPECT_LT(yoff, 400.0f);
  ASSERT_EQ(draws.size(), 2u * 9u + 1u);
  const int32_t placed[2][2] = {{100, 50}, {300, 250}};
  for (int c = 0; c < 2; ++c) {
    const int32_t frame = c == 0 ? frameBefore + 1 : 14 - (frameBefore + 1);
    std::vector<std::pair<int32_t, int32_t>> spots;
    for (int k = 0; k < 9; ++k) {
      const DrawCall& d = draws[size_t(c * 9 + k)];
      EXPECT_EQ(d.image, cogs);
      EXPECT_EQ(d.frame, frame) << "cog " << c;
      spots.push_back({d.x - placed[c][0] + 80, d.y - placed[c][1] + 80});
    }
    const int32_t bx = spots[4].first, by = spots[4].second;  // the copy at dx = dy = 0
    EXPECT_NEAR(bx, xoff, 1.0f);
    EXPECT_NEAR(by, yoff, 1.0f);
    int k = 0;
    for (int32_t dx = -400; dx <= 400; dx += 400)
      for (int32_t dy = -400; dy <= 400; dy += 400, ++k)
        EXPECT_EQ(spots[size_t(k)], std::make_pair(bx + dx, by + dy)) << "cog " << c << " copy " << k;
  }
  EXPECT_EQ(draws.back().image, scratch);
  EXPECT_EQ(draws.back().x, 0);
  EXPECT_EQ(draws.back().y, 0);
}

// The cog layout file is optional and read in whole records only.
class game_CogLayout : public gametest::Game {};

std::vector<uint8_t> ints(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> b;
  for (int32_t v : values)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  return b;
}

TEST_F(game_CogLayout, ReadsWholeRecordsUpToTheEndMarkAndNeverPastTheEndOfTheFile) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // empty: no file
    std::vector<std::vector<int32_t>> cogs;
  };
  std::vector<uint8_t> cut = ints({0, 1, 10, 20, 0, 1, 30, 40});  // a record cut after its y
  std::vector<uint8_t> odd = ints({0, 1, 10, 20, 1});
  odd.push_back(0x07);  // a stray byte after a whole record
  const std::vector<Case> cases = {
      {"generated shape", ints({0, 1, 10, 20, 0, 1, 399, 0, 1, 0}), {{10, 20, 0}, {399, 0, 1}}},
      {"no end mark", ints({0, 1, 10, 20, 0, 1, 5, 6, 1}), {{10, 20, 0}, {5, 6, 1}}},
      {"cut record", cut, {{10, 20, 0}}},
      {"stray byte", odd, {{10, 20, 1}}},
      {"foreign tag", ints({0, 1, 10, 20, 0, 7, 1, 1, 1, 1, 30, 40, 0}), {{10, 20, 0}}},
      {"header only", ints({0}), {}},
      {"shorter than the header", {0x01, 0x00}, {}},
      {"missing", {}, {}},
  };
  gametest::copyGameData(".", {"Menu"});
  for (const Case& c : cases) {
    for (const char* name : {"Data/Menu/Cog0.dat", "Data/Menu/Cog1.dat"}) {
      std::filesystem::remove(name);
      if (!c.bytes.empty()) vxtest::writeFile(name, c.bytes);
    }
    std::vector<std::vector<int32_t>> got;
    int left = -1;
    ASSERT_EQ(run([&] {
                menuBasics();
                imenubgset = 0;
                initmenu();
                for (ScriptObject* o = vxObjFirst(vxType(type_tcoginfo)); o; o = vxObjNext(o)) {
                  const tcoginfo_rec* g = vxFields<tcoginfo_rec>(o);
                  got.push_back({g->cogx, g->cogy, g->cogreverse});
                }
                termmenu();
                left = vxObjFirst(vxType(type_tcoginfo)) ? 1 : 0;
              }),
              "")
        << c.what;
    EXPECT_EQ(got, c.cogs) << c.what;
    EXPECT_EQ(left, 0) << c.what;
  }
}

// ------------------------------------------------------------- screens ---

// Whole screens with the menu resources of the generated Data folder, one
// frame every 17 ms.
class game_MenuScreens : public gametest::Game {
 protected:
  void SetUp() override {
    gametest::Game::SetUp();
    gametest::copyGameData(".", {"Menu"});
  }
  // Runs `screen` after the start-up it needs; `script` changes keys per
  // frame and may look at the game's state.
  void runScreen(
      const std::function<void()>& screen, const std::function<void(int)>& script,
      const std::function<void()>& before = [] {}) {
    ASSERT_EQ(run([&] {
                menuBasics();
                FakeClock clock(10000);
                FrameDriver frames(clock, script);
                imenubgset = 0;
                initmenu();
                before();
                screen();
                clearmenuitems();
                termmenu();
              }),
              "");
  }
  FakeKeys keys;
};

// Presses of keys as frame numbers: held from `from` to before `to`.
bool during(int frame, int from, int to) { return frame >= from && frame < to; }

TEST_F(game_MenuScreens, OptionsHeldFireTogglesOnceAndASecondPressTogglesBack) {
  gametest::SoundRecorder sound;
  std::vector<int32_t> soundoff;
  std::vector<size_t> stops, plays;
  int events = 0;
  runScreen(
      optionsemenu,
      [&](int f) {
        keys.hold(208, during(f, 30, 31));                         // MAIN MENU down to SOUND EFFECTS (ring)
        keys.hold(57, during(f, 60, 130) || during(f, 160, 165));  // fire: held a second, then tapped
        keys.hold(1, during(f, 200, 205));                         // Escape
        if (imenuevent == 0) ++events;
        if (f == 150 || f == 190) {
          soundoff.push_back(tpreference->soundoff);
          stops.push_back(sound.calls("StopChannel").size());
          plays.push_back(sound.calls("PlaySound").size());
        }
      },
      [] { loadtitletune(); });  // the title tune plays behind the menus
  EXPECT_GE(events, 5) << "the held fire repeated its event";
  EXPECT_EQ(soundoff, (std::vector<int32_t>{1, 0}));
  // Effects off silences the title tune at once; on again starts it again.
  EXPECT_EQ(stops, (std::vector<size_t>{1, 1}));
  EXPECT_EQ(plays, (std::vector<size_t>{1, 2}));
}

TEST_F(game_MenuScreens, RedefiningAKeyInUseChangesNothingAndAFreeKeyIsTaken) {
  std::vector<std::vector<int32_t>> seen;
  auto keysNow = [] {
    const tpreferencesinfo_rec& p = *tpreference;
    return std::vector<int32_t>{p.upkey,     p.downkey, p.leftkey, p.rightkey,
                                p.attackkey, p.jumpkey, p.mapkey,  p.pausekey};
  };
  runScreen(definecontrols, [&](int f) {
    keys.hold(208, during(f, 30, 31));                        // from OPTIONS down to UP KEY (ring)
    keys.hold(57, during(f, 60, 62) || during(f, 120, 122));  // fire: grab the line
    keys.hold(45, during(f, 90, 93));                         // X: the jump key already
    keys.hold(30, during(f, 150, 153));                       // A: free
    keys.hold(1, during(f, 200, 205));
    if (f == 110 || f == 180) seen.push_back(keysNow());
  });
  const std::vector<int32_t> defaults = {200, 208, 203, 205, 46, 45, 57, 25};
  std::vector<int32_t> changed = defaults;
  changed[0] = 30;
  EXPECT_EQ(seen, (std::vector<std::vector<int32_t>>{defaults, changed}));
}

// Password entry: from the start level given, down to PASSWORD, fire, type
// the keys (one a frame), Enter; then the start level and the word.
class game_PasswordEntry : public game_MenuScreens {
 protected:
  void SetUp() override {
    game_MenuScreens::SetUp();
    // Typing goes through the key registry; on a branch where it is still
    // the build's stand-in (no keys registered) there is nothing to type with.
    int registered = 0;
    ASSERT_EQ(run([&] {
                declareglobals();
                key_register_printable_keys();
                registered = vxObjFirst(vxType(type_key_info)) ? 1 : 0;
                key_clear_registered_keys();
              }),
              "");
    if (registered == 0) GTEST_SKIP() << "the key registry is a stand-in in this build";
  }
  struct Result {
    int32_t level;
    std::string word, typed;
    int32_t bg;
  };
  Result enter(int32_t startLevel, const std::vector<int32_t>& scans) {
    Result r{-9, "?", "?", -9};
    const int typeAt = 80;
    const int enterAt = typeAt + int(scans.size()) + 5;
    runScreen(
        playgamemenu,
        [&](int f) {
          keys.hold(208, during(f, 30, 31));  // START down to PASSWORD
          keys.hold(57, during(f, 60, 62));   // fire: entry begins when it is released
          const int k = f - typeAt;
          if (k >= 0 && k < int(scans.size())) keys.hit(scans[size_t(k)]);
          if (f == enterAt - 1) r.typed = textOf(spassword);
          if (f == enterAt) keys.hit(28, true);
          if (f == enterAt + 2) keys.release(28);
          if (f == enterAt + 20) r = {istartlevel, textOf(spassword), r.typed, ibgsetpresent};
          keys.hold(1, during(f, enterAt + 30, enterAt + 32));
        },
        [&] { istartlevel = startLevel; });
    return r;
  }
};

// Scan codes of letters.
std::vector<int32_t> scansOf(const std::string& word) {
  static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const int32_t firsts[] = {16, 30, 44};
  std::vector<int32_t> s;
  for (char ch : word)
    for (int r = 0; r < 3; ++r)
      if (const char* p = std::strchr(rows[r], ch)) s.push_back(firsts[r] + int32_t(p - rows[r]));
  return s;
}

TEST_F(game_PasswordEntry, AWrongWordIsEmptiedAndStartsAtTheFirstLevel) {
  // Entry starts from the shown password (BUCKLE) and typing appends.
  const Result r = enter(3, scansOf("x"));
  EXPECT_EQ(r.typed, "BUCKLEX");
  EXPECT_EQ(r.level, 0);
  EXPECT_EQ(r.word, "");
  EXPECT_EQ(r.bg, 0);
}

TEST_F(game_PasswordEntry, ARightWordTypedInLowerCaseChoosesItsLevel) {
  const Result r = enter(0, scansOf("peartrees"));
  EXPECT_EQ(r.typed, "PEARTREES");
  EXPECT_EQ(r.level, 2);
  EXPECT_EQ(r.word, "PEARTREES");
  EXPECT_EQ(r.bg, 2);
}

TEST_F(game_PasswordEntry, BackspaceDropsTheLastLetter) {
  std::vector<int32_t> scans(7, 14);  // BUCKLE emptied, and once more on the empty word
  for (int32_t s : scansOf("fizzoo")) scans.push_back(s);
  scans.push_back(14);
  const Result r = enter(3, scans);
  EXPECT_EQ(r.typed, "FIZZO");
  EXPECT_EQ(r.level, 6);
  EXPECT_EQ(r.word, "FIZZO");
}

TEST_F(game_PasswordEntry, TheWordStopsGrowingAtSixteenLetters) {
  const Result r = enter(0, scansOf("abcdefghijklmnopqrst"));
  EXPECT_EQ(r.typed, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(r.level, 0);
  EXPECT_EQ(r.word, "");
}

TEST_F(game_PasswordEntry, ThreeLettersAreNeverAccepted) {
  const Result r = enter(0, scansOf("fiz"));
  EXPECT_EQ(r.typed, "FIZ");
  EXPECT_EQ(r.level, 0);
}

}  // namespace

namespace {

struct RectCall {
  int32_t x, y, w, h;
};
std::vector<RectCall>* gRects = nullptr;
void recordRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t) { gRects->push_back({x, y, w, h}); }

TEST_F(game_MenuScreens, CreditsSlideInHoldTenSecondsSlideOutAndComeAgain) {
  // Every page's first line is big with a box drawn at its y + 9: the top
  // of the page, frame by frame, as {time, y}.
  std::vector<RectCall> rects;
  std::vector<std::pair<int32_t, int32_t>> tops;
  std::vector<int32_t> widths, titleWidths;  // of each frame's first box; of each page's title
  gRects = &rects;
  void* rect = nullptr;
  runScreen(
      [&] {
        creditsscreen();
        for (int32_t page = 0; page < 3; ++page)
          titleWidths.push_back(calcbigtextwidth(vxStrLoad(&arr2(creditinfo, 0, page).s)));
      },
      [&](int f) {
        if (!rects.empty())
          tops.push_back({vx_MilliSecs(), rects.front().y - 9}), widths.push_back(rects.front().w);
        rects.clear();
        keys.hold(1, during(f, 1500, 1505));
      },
      [&] { rect = swapGameCommand("_frect", reinterpret_cast<void*>(&recordRect)); });
  swapGameCommand("_frect", rect);
  gRects = nullptr;
  ASSERT_GT(tops.size(), 1400u);
  EXPECT_EQ(tops[0].second, 640);
  // Walks a run of frames from `i` while `step(y, next y)` holds; answers
  // the last index of the run.
  auto walk = [&](size_t i, const std::function<bool(int32_t, int32_t)>& step) {
    while (i + 1 < tops.size() && step(tops[i].second, tops[i + 1].second)) ++i;
    return i;
  };
  size_t at = 0;
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(tops[at].second, 640);
    at = walk(at, [](int32_t a, int32_t b) { return a == 640 && b == 640; });  // below the screen
    const size_t in = walk(at, [](int32_t a, int32_t b) { return b < a; });
    EXPECT_EQ(tops[in].second, 80);
    EXPECT_GT(tops[in].first - tops[at].first, 750);
    EXPECT_LE(tops[in].first - tops[at].first, 750 + 2 * 17);
    const size_t held = walk(in, [](int32_t a, int32_t b) { return a == 80 && b == 80; });
    EXPECT_GT(tops[held].first - tops[in].first, 10000);
    EXPECT_LE(tops[held].first - tops[in].first, 10000 + 3 * 17);
    const size_t out = walk(held, [](int32_t a, int32_t b) { return b > a; });
    EXPECT_EQ(tops[out].second, 640);
    EXPECT_GT(tops[out].first - tops[held].first, 750);
    EXPECT_LE(tops[out].first - tops[held].first, 750 + 3 * 17);
    // Half way down the slide the page is half way.
    const size_t mid = at + (in - at) / 2;
    EXPECT_NEAR(tops[mid].second, 640 - 560 * (tops[mid].first - tops[at].first) / 750, 2);
    // The whole cycle shows one page, the first, then the second; the frame
    // that ends the slide out already draws the next one below the screen.
    ASSERT_EQ(titleWidths.size(), 3u);
    for (size_t i = at; i < out; ++i) ASSERT_EQ(widths[i], titleWidths[size_t(cycle)]) << i;
    at = out;
  }
  EXPECT_EQ(widths[at], titleWidths[2]) << "the third page follows";
}

}  // namespace

namespace {

std::vector<std::string>* gLoads = nullptr;
int32_t recordLoad(ScriptString* file) {
  gLoads->push_back(take(file));
  return 0;
}

TEST_F(game_MenuScreens, EachStartLevelHasItsBackgroundSetLoadedOnlyOnChange) {
  std::vector<std::string> loads;
  gLoads = &loads;
  std::vector<std::vector<std::string>> perLevel;
  ASSERT_EQ(run([&] {
              menuBasics();
              void* load = swapGameCommand("_floadimage", reinterpret_cast<void*>(&recordLoad));
              ibgsetpresent = -69;  // as the play menu starts
              for (int32_t level = 0; level <= 10; ++level) {
                istartlevel = level;
                changelvlbg();
                changelvlbg();  // the same level again: nothing
                perLevel.push_back(loads);
                loads.clear();
              }
              swapGameCommand("_floadimage", load);
            }),
            "");
  gLoads = nullptr;
  const int sets[] = {5, 6, 7, 10, 13, 11, 14, 12, 3, 9, 5};
  ASSERT_EQ(perLevel.size(), std::size(sets));
  for (size_t level = 0; level < perLevel.size(); ++level) {
    const std::string n = std::to_string(sets[level]);
    EXPECT_EQ(perLevel[level],
              (std::vector<std::string>{"Data\\Menu\\" + n + "BackA.png", "Data\\Menu\\" + n + "BackB.png"}))
        << "start level " << level;
  }
}

TEST_F(game_MenuScreens, MainMenuEndsOnAnEventOrEscapeAndOnlyExitOrEscapeQuits) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int>> presses;  // {scan, frame}
    int32_t event, quit;
  };
  const std::vector<Case> cases = {
      {"START GAME", {{28, 30}}, 0, 0},
      {"OPTIONS", {{208, 30}, {28, 60}}, 1, 0},
      {"CREDITS by fire", {{208, 30}, {208, 60}, {45, 90}}, 2, 0},
      {"EXIT GAME", {{200, 30}, {28, 60}}, 3, 1},
      {"Escape", {{1, 30}}, -1, 1},
  };
  for (const Case& c : cases) {
    int32_t event = -9, quit = -9, items = -9;
    runScreen(
        [&] {
          bquitprogram = 0;
          mainmenu();
          event = imenuevent;
          quit = bquitprogram;
          items = vxObjFirst(vxType(type_tmenuiteminfo)) ? 1 : 0;
        },
        [&](int f) {
          keys.releaseAll();
          for (const auto& [scan, at] : c.presses)
            if (during(f, at, at + 2)) keys.hold(scan);
        });
    EXPECT_EQ(event, c.event) << c.what;
    EXPECT_EQ(quit, c.quit) << c.what;
    EXPECT_EQ(items, 0) << c.what;
  }
}

}  // namespace

namespace {

// A key held on the frame a screen ends is still down when the next screen
// starts.  Each chain below leaves a screen by Escape held for some frames
// and then goes on by Enter alone: every screen after the one left must
// stay until its own Enter, and the main menu at the end must start a game
// instead of quitting the program.
void drawNothing(int32_t, int32_t, int32_t, int32_t) {}

class game_EscapeChains : public game_MenuScreens {
 protected:
  void SetUp() override {
    game_MenuScreens::SetUp();
    gametest::copyGameData(".", {"Sprites", "Screens"});
  }
};

TEST_F(game_EscapeChains, EscapeLeavesOneScreenAndTheNextOnesStay) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::vector<std::function<void()>> screens;  // run in turn; the main menu follows
    std::vector<std::pair<int32_t, int>> presses;  // {scan, frame}: Down and Space held two frames, letters typed
    int escapeAt;
    std::vector<int> enters;  // one per screen after the one left, the main menu's last
  };
  const auto died = [](int32_t score) {
    return [score] {
      igameplay_totalscore = score;
      bgameplay_died = 1;
      bgameplay_timeup = 0;
      tgame->level = 3;
    };
  };
  const std::vector<Case> cases = {
      {"play menu, arrow on START", [] {}, {playgamemenu}, {}, 40, {150}},
      {"play menu, a password being typed",
       [] {},
       {playgamemenu},
       {{208, 30}, {57, 60}, {48, 80}, {30, 82}},  // down to PASSWORD, fire, "b", "a"
       100,
       {220}},
      {"options", [] {}, {optionsemenu}, {}, 40, {150}},
      {"key definition (back in the options)",
       [] {},
       {optionsemenu},
       {{208, 30}, {208, 60}, {208, 90}, {57, 120}},  // MAIN MENU down to DEFINE KEYBOARD CONTROLS, fire
       170,
       {260, 330}},
      {"credits", [] {}, {creditsscreen}, {}, 40, {150}},
      {"game over", died(0), {gameover}, {}, 40, {150}},
      {"game over, a name being typed", died(999999), {gameover}, {{48, 30}}, 40, {150}},
      {"completion, then the second completion screen and the credits",
       died(0),
       {gamecompletion, gamecompletion2, creditsscreen},
       {},
       40,
       {150, 250, 350}},
  };
  // Nothing is looked at on the screen: drawing is left out.
  void* drawImage = swapGameCommand("_fdrawimage", reinterpret_cast<void*>(&drawNothing));
  void* drawBlock = swapGameCommand("_fdrawblock", reinterpret_cast<void*>(&drawNothing));
  for (const Case& c : cases) {
    for (int held : {2, 6, 18}) {
      SCOPED_TRACE(std::string(c.what) + ", Escape held " + std::to_string(held) + " frames");
      int endedAt = -1;
      int32_t event = -9, quit = -9;
      int frame = 0;
      runScreen(
          [&] {
            for (const auto& screen : c.screens) screen();
            bquitprogram = 0;
            mainmenu();
            event = imenuevent;
            quit = bquitprogram;
            endedAt = frame;
          },
          [&](int f) {
            frame = f;
            keys.releaseAll();
            for (const auto& [scan, at] : c.presses) {
              if (scan == kKeyDownScan || scan == 57) {
                if (during(f, at, at + 2)) keys.hold(scan);
              } else if (f == at) {
                keys.hit(scan);  // typed
              }
            }
            if (during(f, c.escapeAt, c.escapeAt + held)) keys.hold(1);
            for (int at : c.enters)
              if (during(f, at, at + 2)) keys.hold(28);
          },
          c.setUp);
      EXPECT_GE(endedAt, c.enters.back()) << "a screen after the one left ended before its Enter";
      EXPECT_EQ(event, 0) << "the main menu's Enter starts a game";
      EXPECT_EQ(quit, 0);
    }
  }
  swapGameCommand("_fdrawimage", drawImage);
  swapGameCommand("_fdrawblock", drawBlock);
}

}  // namespace
