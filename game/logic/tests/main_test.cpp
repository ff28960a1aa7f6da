// The routines every screen loop calls once a frame: frame pacing with the
// screenshot key, and the player's controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "records.h"
#include "test_support.h"

namespace {

using gametest::FakeClock;
using gametest::FakeKeys;

class game_FramePacing : public gametest::Game {};

TEST_F(game_FramePacing, WaitsOnTheClockToTheFramePeriod) {
  FakeClock clock(0, 1);
  std::vector<int32_t> seen;
  ASSERT_EQ(run([&] {
              declareglobals();
              gametest::openScreen();
              ttime->frameperiod = 17;
              clock.set(100);
              ttime->thistime = 100;
              syncframerate();
              seen = {ttime->lasttime, ttime->thistime, ttime->elapsed};
              // Before the first game the period is 0: one read, no wait.
              ttime->frameperiod = 0;
              const int64_t before = clock.reads();
              syncframerate();
              seen.push_back(int32_t(clock.reads() - before));
            }),
            "");
  EXPECT_EQ(seen, (std::vector<int32_t>{100, 117, 17, 1}));
}

// The frame's remaining time less a millisecond is slept, and the clock is
// then polled to the period: the frame ends on the same millisecond as a
// pure poll would end it, with the same elapsed time.
TEST_F(game_FramePacing, SleepsAllButTheLastMillisecondThenPollsToThePeriod) {
  struct Case {
    int32_t period, spent;  // ms of the frame gone when the wait begins
    std::vector<int32_t> delays;
    int32_t elapsed;
  } cases[] = {
      {17, 0, {16}, 17}, {17, 5, {11}, 17}, {17, 15, {1}, 17},
      {17, 16, {}, 17},  {17, 17, {}, 17},  {17, 40, {}, 40},
      {1, 0, {}, 1},     {0, 0, {}, 0},     {0, 9, {}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "period " << c.period << " spent " << c.spent);
    FakeClock clock(0, 1);
    std::vector<int32_t> seen;
    int64_t reads = 0;
    ASSERT_EQ(run([&] {
                declareglobals();
                gametest::openScreen();
                ttime->frameperiod = c.period;
                ttime->thistime = 1000;
                clock.set(1000 + c.spent);
                const int64_t before = clock.reads();
                syncframerate();
                reads = clock.reads() - before;
                seen = {ttime->lasttime, ttime->thistime, ttime->elapsed};
              }),
              "");
    EXPECT_EQ(clock.delays(), c.delays);
    EXPECT_EQ(seen, (std::vector<int32_t>{1000, 1000 + c.elapsed, c.elapsed}));
    // A read before the sleep and one after it; without a sleep, one read
    // per millisecond still to go.
    EXPECT_EQ(reads, c.delays.empty() ? std::max(1, c.elapsed - c.spent + 1) : 2);
  }
}

TEST_F(game_FramePacing, F12HeldGivesOneShotAfterReleaseAndTheNextPressTheNextNumber) {
  FakeKeys keys;
  std::vector<std::vector<std::string>> files;
  auto shots = [] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename().string().rfind("ScreenShot", 0) == 0) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  int32_t reads = 0;
  ASSERT_EQ(run([&] {
              declareglobals();
              gametest::openScreen();
              tsystem->screenshot = 0;
              syncframerate();
              files.push_back(shots());
              keys.holdFor(88, 6);  // down for six reads: the wait spans several frames
              syncframerate();
              reads = keys.downReads(88);
              files.push_back(shots());
              syncframerate();  // released: no new shot
              keys.holdFor(88, 1);
              syncframerate();
              files.push_back(shots());
            }),
            "");
  EXPECT_EQ(reads, 1 + 6 + 1) << "the first read sees it, then waits until a read sees it up";
  EXPECT_EQ(files, (std::vector<std::vector<std::string>>{
                       {}, {"ScreenShot0.bmp"}, {"ScreenShot0.bmp", "ScreenShot1.bmp"}}));
  EXPECT_GT(std::filesystem::file_size("ScreenShot0.bmp"), 640u * 480u * 3u);
}

TEST_F(game_FramePacing, AShotThatCannotBeSavedIsIgnored) {
  FakeKeys keys;
  std::filesystem::create_directory("ScreenShot0.bmp");  // in the way of the file
  int32_t counter = -1;
  ASSERT_EQ(run([&] {
              declareglobals();
              gametest::openScreen();
              keys.holdFor(88, 1);
              syncframerate();
              counter = tsystem->screenshot;
            }),
            "");
  EXPECT_EQ(counter, 1);
}

// Each level starts with the game's frame period (rounded to the nearest
// millisecond, at least 1), which every later screen keeps, and the level's
// number and folder from istartlevel.
TEST_F(game_FramePacing, ALevelSetsTheFramePeriodLevelAndFolder) {
  struct Case {
    int32_t rate, period;
  } cases[] = {{60, 17}, {70, 14}, {3000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    std::vector<int32_t> got;
    std::string folder;
    ASSERT_EQ(run([&] {
                declareglobals();
                desiredframerate = c.rate;
                istartlevel = 2;
                initilizevaribles();
                got = {ttime->frameperiod, tgame->level, tplayer->frame};
                folder = gametest::textOf(tgame->levelfolder);
              }),
              "");
    EXPECT_EQ(got, (std::vector<int32_t>{c.period, 3, 48}));
    EXPECT_EQ(folder, "Data\\Level3\\");
  }
}

// The whole program headless, start to end: Escape flickers (down on every
// other read), which skips the intro and leaves the main menu at once, so the
// run goes from the notice screen through start-up and the menu to the
// shut-down and End.
// The whole program headless, start to end: Escape flickers (down on every
// other read), which skips the intro and leaves the main menu at once, so the
// run goes from the notice screen through start-up and the menu to the
// shut-down and End.
class game_Startup : public gametest::Game {
 protected:
  // KeyDown with Escape flickering; the first read (the intro's, after
  // start-up) also notes what start-up left.
  static int32_t flickeringEscape(int32_t key) {
    if (atFirstKey.empty())
      atFirstKey = {arr1(ibigcharwidths, 'A').i, arr1(ibigcharwidths, 'W').i, arr1(ismallcharwidths, ' ').i,
                    arr1(ismallcharwidths, '4').i, pbigfont != 0, psmallfont != 0, ploadingtap != 0};
    static int32_t reads = 0;
    return key == 1 && (++reads % 2) == 0 ? 1 : 0;
  }
  static std::vector<int32_t> atFirstKey;
};
std::vector<int32_t> game_Startup::atFirstKey;

TEST_F(game_Startup, RunsFromTheNoticeScreenThroughTheMenuToItsEnd) {
  gametest::copyGameData(here.path());
  gametest::SoundRecorder sound;
  FakeClock clock(0, 20);
  void* const keyDown = swapGameCommand("_fkeydown", reinterpret_cast<void*>(&flickeringEscape));
  int32_t ended = 0;
  const std::string error = run([&] {
    declareglobals();
    thebiggameloop();  // __MAIN's second half: it ends the program with End
    ended = 1;
  });
  swapGameCommand("_fkeydown", keyDown);
  EXPECT_EQ(error, "");
  EXPECT_EQ(ended, 0) << "End leaves the run";
  EXPECT_EQ(bquitprogram, 1);
  for (const vxtest::Message& m : last.messages) EXPECT_FALSE(m.serious) << m.text;
  // Start-up read the widths from the Data table and loaded the fonts.
  EXPECT_EQ(atFirstKey, (std::vector<int32_t>{15, 19, 3, 8, 1, 1, 1}));
  // The title tune played from the notice screen and was stopped at the end.
  const std::vector<std::string> loads = sound.calls("LoadSound");
  ASSERT_FALSE(loads.empty());
  EXPECT_EQ(loads[0], "LoadSound(Data\\Sounds\\Music\\TitleTune.ogg)=1");
  EXPECT_EQ(sound.calls("StopChannel"), std::vector<std::string>{"StopChannel(1)"});
  // The shut-down saved the high-score table.
  EXPECT_EQ(vxtest::readFile("Data/HiScores.dat").substr(0, 4), "QGSD");
}

// A broken intro picture (a logo, a sprite sheet, the shadow) is named in
// the log, and the game goes on without it through the intro and the main
// menu to its end.
TEST_F(game_Startup, ABrokenIntroPictureIsNamedAndTheGameGoesOnToTheMainMenu) {
  gametest::copyGameData(here.path());
  const struct {
    const char* file;  // under the copy, cut short
    const char* name;  // as the game names it
  } cases[] = {
      {"Data/Intro/Title.png", "Data\\Intro\\Title.png"},
      {"Data/Sprites/SmallGhost.png", "Data\\Sprites\\SmallGhost.png"},
      {"Data/Intro/Shadow.png", "Data\\Intro\\Shadow.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> whole = vxtest::readBytes(c.file);
    ASSERT_GT(whole.size(), 100u);
    vxtest::writeFile(c.file, std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2)));
    std::filesystem::remove("Data/HiScores.dat");
    gametest::SoundRecorder sound;
    FakeClock clock(0, 20);
    void* const keyDown = swapGameCommand("_fkeydown", reinterpret_cast<void*>(&flickeringEscape));
    const std::string error = run([&] {
      declareglobals();
      thebiggameloop();
    });
    swapGameCommand("_fkeydown", keyDown);
    vxtest::writeFile(c.file, whole);
    EXPECT_EQ(error, "");
    // The main menu was reached and quit by Escape, and the shut-down saved
    // the table.
    EXPECT_EQ(bquitprogram, 1);
    EXPECT_TRUE(std::filesystem::exists("Data/HiScores.dat"));
    const std::string line = std::string(c.name) + " did not load: the picture is broken or missing";
    EXPECT_EQ(std::count(last.log.begin(), last.log.end(), line), 1) << ::testing::PrintToString(last.log);
  }
}

TEST_F(game_Startup, DeclarationsAndDefaultPreferencesGiveTheStartValues) {
  FakeClock clock(10000);
  std::vector<int32_t> values, prefs, records;
  std::vector<std::string> keyNames;
  float cogx = 0;
  ASSERT_EQ(run([&] {
              declareglobals();
              values = {desiredframerate,     bmenupointer_moving,   imenupointer_xpos,   imenupointer_ypos,
                        imenupointer_fromxpos, imenupointer_fromypos, imenuevent,          ilastvalidmenuevent,
                        imusiclength,          btimeupclick,          itimeupwhen,         ioutofkickswhen,
                        iplayerdelaycontrols,  key_global->repeatdelay, key_global->repeatrate,
                        tmenupointer_item == nullptr, tgame->videomemory == vx_AvailVidMem()};
              cogx = fcogxaction;
              for (ScriptString* s : {controlskeyup, controlskeydown, controlskeyright, controlskeyleft,
                                      controlskeyfire1, controlskeyfire2, controlskeyfire3, controlskeypause,
                                      spassword, soldpassword, sname})
                keyNames.push_back(gametest::textOf(s));
              // One record for each enemy type and effect slot in use.
              int32_t n = 0;
              for (int32_t i = 0; i <= 63; ++i) n += arr1(genenemytypes, i).o != nullptr;
              records.push_back(n);
              n = 0;
              for (int32_t i = 0; i <= 1023; ++i) {
                const tsoundinfo_rec* e = rec<tsoundinfo_rec>(arr1(soundeffect, i).o);
                n += e->sound == 0 && e->channel == 0;
              }
              records.push_back(n);
              records.push_back(arr1(genenemytypes, 64).o == nullptr);
              setuppreference();
              const tpreferencesinfo_rec& p = *tpreference;
              prefs = {p.joystickon, p.joyjumpbutton, p.joyattackbutton, p.joymapbutton, p.upkey,    p.downkey,
                       p.rightkey,   p.leftkey,       p.jumpkey,         p.attackkey,    p.mapkey,   p.spare1,
                       p.pausekey,   p.spare2,        p.spare3,          p.spare4,       p.soundoff, p.musicoff};
            }),
            "");
  EXPECT_EQ(values, (std::vector<int32_t>{60, 1, 320, 240, 200, 400, -1, -1, 90000, 1, 9000, 9000, 5000, 750, 75,
                                          1, 1}));
  EXPECT_EQ(cogx, 6.0f);
  EXPECT_EQ(keyNames, (std::vector<std::string>{"UP", "DOWN", "RIGHT", "LEFT", "X", "C", "SPACE BAR", "P", "",
                                                "", ""}));
  EXPECT_EQ(records, (std::vector<int32_t>{64, 1024, 1}));
  // No controls file in the working folder: the defaults stay.
  EXPECT_EQ(prefs, (std::vector<int32_t>{1, 1, 2, 3, 200, 208, 205, 203, 45, 46, 57, 1, 25, 1, 0, 0, 0, 0}));
}

class game_Controls : public gametest::Game {};

TEST_F(game_Controls, KeysOverrideTheJoystickUpOverDownLeftOverRight) {
  struct Case {
    const char* name;
    int32_t joystickon;
    std::vector<int32_t> keys;
    std::vector<int32_t> buttons;
    int32_t joyx, joyy;
    std::vector<int32_t> want;  // xdir, ydir, jump, attack, showmap
  } cases[] = {
      {"nothing held", 1, {}, {}, 0, 0, {0, 0, 0, 0, 0}},
      {"joystick alone", 1, {}, {1, 3}, 1, -1, {1, -1, 1, 0, 1}},
      {"joystick off ignores it", 0, {}, {1, 2, 3}, 1, 1, {0, 0, 0, 0, 0}},
      {"left and right: left", 1, {203, 205}, {}, 0, 0, {-1, 0, 0, 0, 0}},
      {"up and down: up", 1, {200, 208}, {}, 0, 0, {0, -1, 0, 0, 0}},
      {"key over joystick", 1, {203}, {}, 1, 0, {-1, 0, 0, 0, 0}},
      {"free key keeps the joystick", 1, {208}, {2}, -1, 0, {-1, 1, 0, 1, 0}},
      {"X C Space", 0, {45, 46, 57}, {}, 0, 0, {0, 0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKeys keys;
    for (int32_t k : c.keys) keys.hold(k);
    for (int32_t b : c.buttons) keys.holdButton(b);
    keys.setJoyDir(c.joyx, c.joyy);
    std::vector<int32_t> got;
    ASSERT_EQ(run([&] {
                declareglobals();
                setuppreference();
                tpreference->joystickon = c.joystickon;
                readplayercontrols();
                got = {tcontrol->xdir, tcontrol->ydir, tcontrol->jump, tcontrol->attack, tcontrol->showmap};
              }),
              "");
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
