// The whole game played through, as a reviewer would walk it: the automated
// player runs the game natively in the deterministic mode along one path
// (intro, the menus, level 1 to its exit and the bonus count, level 2 lost
// in deadly ground, the game over with a name typed, a password to the
// completion screens, credits, EXIT GAME), taking a shot at each screen and
// recording its keys.  The shipped program then replays that script on a
// real X server; its files and every shot must equal the native run's, and
// the window itself must show what the game drew.
//
// Shots are kept by screen name in the build's artifacts/game folder (the
// replay's) and artifacts/game/native (the recording's).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "path.h"
#include "test_support.h"
#include "vexil/testing/files.h"
#include "records.h"

#include "autoplayer.h"

namespace {

namespace fs = std::filesystem;
using autoplay::Driver;
using autoplay::Path;
using e2e::Picture;

const std::string kArtifacts = VX_ARTIFACTS_DIR;
const std::string kNative = kArtifacts + "/native";

constexpr int32_t kBackspace = 14, kF12 = 88, kPause = 25;
// Steps the game stands in its F12 loop at the main menu: long enough in
// wall time for the replay's watcher to catch the window still.
constexpr int64_t kMenuHold = 4000;
// Steps a level of the pictures is played on for a door journey.
constexpr int64_t kDoorSearch = 6000;
// A path that has not ended by then is stuck.
constexpr int64_t kStepLimit = 120000;

// What a shot must show besides being a real picture: a text of the screen
// (big or small font, centred or from x; none: "").
struct Screen {
  const char* name;
  const char* text;
  int x;  // -1: centred
  int y;
  bool hud;  // the level's heads-up display (key slots)
};

const Screen kScreens[] = {
    {"notice", "LOADING", -1, 410, false},
    {"loading_bar", "LOADING, PLEASE WAIT", -1, 380, false},
    {"level1_start", "", 0, 0, true},
    {"level1_play", "", 0, 0, true},
    {"bonus_count", "", 0, 0, true},
    {"level2", "", 0, 0, true},
    {"map_view", "", 0, 0, true},
    {"pause", "", 0, 0, true},
    {"death_burst", "", 0, 0, true},
    {"game_over", "GAME OVER", -1, 80, false},
    {"main_menu", "MAIN MENU", -1, 340, false},
    {"options", "OPTIONS", -1, 340, false},
    {"define_keys", "REDEFINE KEYBOARD CONTROLS", -1, 80, false},
    {"credits", "MAIN MENU", 530, 450, false},
    {"play_menu_password", "PASSWORD : GRAVELPIT", 280, 390, false},
    {"completion", "WELL DONE, GAME COMPLETED!", -1, 80, false},
    {"completion2", "SEE IF YOU CAN BEAT YOUR SCORE!", -1, 400, false},
    {"credits_end", "MAIN MENU", 530, 450, false},
};

// The intro's pictures, from a run that lets it play (the path skips it).
const Screen kIntro[] = {
    {"intro_chase", "PRESS FIRE TO SKIP", -1, 380, false},
    {"logo", "", 0, 0, false},
    {"title", "PRESS FIRE TO SKIP", -1, 380, false},
};

bool menuReady(size_t count) {
  return !bmenupointer_moving && tmenupointer_item && autoplay::menuItems().size() == count;
}

// Types a password into the play menu's entry: the entry starts from the
// password shown, so the old word is rubbed out first.
void password(Path& p, const std::string& word) {
  p.pointTo(1).tap(autoplay::kEnter).wait(20);
  for (int i = 0; i < 16; ++i) p.tap(kBackspace, 3, 4);
  p.type(word).tap(autoplay::kEnter).wait(20);
}

// Where the hero can lose a life nearest to him: the middle of a deadly
// cell on his floor or below it, else a harmful enemy; -1 when neither.
float nearestDanger() {
  const int32_t cx = vx_ftoi(tplayer->x) / 16, cy = vx_ftoi(tplayer->y) / 16;
  for (int32_t d = 0; d < 80; ++d)
    for (int32_t col : {cx + d, cx - d})
      for (int32_t row = cy; row <= cy + 6; ++row)
        if (getsecondarygroundtype(col * 16 + 8, row * 16 + 8) == vxdata::kGroundDeadly) return float(col * 16 + 8);
  float best = -1;
  ScriptObject* e = nullptr;
  for (int32_t more = vxObjEachFirst(&e, vxType(type_tenemyinfo)); more; more = vxObjEachNext(&e)) {
    const tenemyinfo_rec* f = vxFields<tenemyinfo_rec>(e);
    if (!f->harms || std::abs(f->y - tplayer->y) > 96) continue;
    if (best < 0 || std::abs(f->x - tplayer->x) < std::abs(best - tplayer->x)) best = f->x;
  }
  return best;
}

// Walks into the nearest danger and stays there, again after each respawn,
// until the game is over (all lives lost, or the level's time); a jump when
// a step stops the walk.  The burst of the first death is shot.
struct DeadlyWalk {
  float lastX = -1;
  int64_t stuck = 0, burstAt = -1;
  bool shotBurst = false;
  int32_t wasLost = 0;
  bool operator()(Driver& d, int64_t s) {
    if (bplayerlostlife && !wasLost && burstAt < 0) burstAt = s + 12;
    wasLost = bplayerlostlife;
    if (!shotBurst && burstAt >= 0 && s >= burstAt) {
      d.shot("death_burst");
      shotBurst = true;
    }
    if (bgameplay_died || bgameplay_timeup) {
      d.releaseAll();
      return true;
    }
    if (iplayerdelaycontrols > 0) {
      d.releaseAll();
      lastX = -1;
      return false;
    }
    const float target = nearestDanger(), x = tplayer->x;
    const bool right = target < 0 || x < target - 6, left = target >= 0 && x > target + 6;
    d.set(autoplay::kRight, right);
    d.set(autoplay::kLeft, left && !right);
    stuck = (right || left) && x == lastX ? stuck + 1 : 0;
    lastX = x;
    d.set(autoplay::kX, stuck > 10 && stuck < 30);
    if (stuck >= 30) stuck = 0;
    return false;
  }
};

// The whole path as the automated player walks it.  Level 1 comes first,
// straight from boot with the player's own menu prefix, so that the level
// is set up as in the player's level-1 run; the menus are visited after the
// lost game.
Path playthrough() {
  Path p;
  auto menu = std::make_shared<autoplay::MenuPrefix>(1);
  auto hero = std::make_shared<autoplay::LevelPlayer>();
  auto shots = std::make_shared<std::set<std::string>>();
  auto doorAt = std::make_shared<int64_t>(-1);
  p.then([menu, hero, shots, doorAt](Driver& d, int64_t s) {
    const auto once = [&](const char* name, bool when) {
      if (when && shots->insert(name).second) d.shot(name);
    };
    once("notice", s == 30);
    once("loading_bar", bstartmaingame == 1 && iloadingpos > 8 && iloadingpos < iloadingsteps);
    once("level1_start", bstartmaingame == 1 && tgame->level == 1 && iplayerdelaycontrols > 0 &&
                             iplayerdelaycontrols <= 30);
    once("level1_play", hero->playStart() >= 0 && s >= hero->playStart() + 150);
    if (!menu->done()) {
      menu->step(d, s);
      return false;
    }
    const autoplay::LevelPlayer::Status st = hero->step(d, s);
    if (*doorAt < 0 && tplayer->doortravel) *doorAt = s + 10;
    once("door_travel", *doorAt >= 0 && s >= *doorAt);
    if (st == autoplay::LevelPlayer::Status::Playing || st == autoplay::LevelPlayer::Status::Idle) return false;
    if (st != autoplay::LevelPlayer::Status::ExitEntered)
      ADD_FAILURE() << "level 1 not finished at step " << s << ":\n" << hero->log();
    d.releaseAll();
    return true;
  });
  p.waitUntil([] { return bflashscore == 1; }).wait(30).shot("bonus_count");

  // Level 2: the map view and the pause, then into danger until the game
  // is over.
  p.waitUntil([] { return tgame->level == 2 && iplayerdelaycontrols == 0; }).wait(30).shot("level2");
  p.then([](Driver& d, int64_t) {
    d.press(autoplay::kSpace);
    return true;
  });
  p.wait(20).shot("map_view").tap(autoplay::kSpace, 0, 10);
  p.tap(kPause).wait(5).shot("pause").tap(kPause);
  p.then(DeadlyWalk{});

  // Game over: the name, Enter, then CONTINIUE (the menu pointer rests
  // while the name is typed).
  p.waitUntil([] { return autoplay::menuItems().size() == 1; }).wait(30).type("VEXIL").wait(10).shot("game_over");
  p.tap(autoplay::kEnter).wait(30).tap(autoplay::kEnter);

  // Main menu, held still by the game's own F12 loop for the window check.
  p.onMenu(4).wait(30).then([](Driver& d, int64_t) {
    d.press(kF12);
    return true;
  });
  p.wait(2).shot("main_menu").wait(kMenuHold).tap(kF12, 0, 10);

  // Options, define keys, back; credits, back.
  p.pointTo(1).tap(autoplay::kEnter).onMenu(5).wait(20).shot("options");
  p.pointTo(2).tap(autoplay::kEnter).onMenu(11).wait(20).shot("define_keys");
  p.tap(autoplay::kEscape).onMenu(5).tap(autoplay::kEscape).onMenu(4);
  p.pointTo(2).tap(autoplay::kEnter).onMenu(1).wait(120).shot("credits");
  p.tap(autoplay::kEscape).onMenu(4);

  // The last password: straight to the completion screens.
  p.pointTo(0).tap(autoplay::kEnter).onMenu(3);
  password(p, "GRAVELPIT");
  p.shot("play_menu_password").pointTo(0).tap(autoplay::kEnter);
  p.onMenu(1).wait(240).shot("completion").tap(autoplay::kEnter).wait(30).onMenu(1).wait(30).shot("completion2");
  p.tap(autoplay::kEnter).wait(30).onMenu(1).wait(120).shot("credits_end").tap(autoplay::kEscape);

  // EXIT GAME: the program ends.
  p.onMenu(4).pointTo(3).then([](Driver& d, int64_t) {
    d.press(autoplay::kEnter);
    return true;
  });
  return p;
}

// A real picture: more than one colour, and the screen's text where it has
// one.
void checkScreen(const e2e::Glyphs& g, const Screen& s, const Picture& p, const Picture& previous) {
  SCOPED_TRACE(s.name);
  ASSERT_EQ(p.w, 640);
  ASSERT_EQ(p.h, 480);
  size_t other = 0;
  for (uint32_t px : p.px) other += px != p.px[0];
  EXPECT_GT(other, p.px.size() / 100) << "one colour";
  if (previous.w == p.w && previous.h == p.h) {
    EXPECT_NE(p.px, previous.px) << "the same as the shot before";
  }
  if (*s.text) {
    const bool seen = s.x < 0 ? g.bigCentred(p, s.text, s.y) || g.smallCentred(p, s.text, s.y)
                              : g.smallAt(p, s.text, s.x, s.y) || g.bigCentred(p, s.text, s.y);
    EXPECT_TRUE(seen) << "no \"" << s.text << "\"";
  }
  if (s.hud) {
    int slots = 0;
    for (int k = 0; k < 4; ++k)
      for (int f = 0; f < 5; ++f)
        if (e2e::cellMatch(p, g.hudKeys, 16, 16, f, 0xFF00FF, k % 2 == 0 ? 16 : 38, k < 2 ? 16 : 32) > 0.9) {
          ++slots;
          break;
        }
    EXPECT_GE(slots, 3) << "no heads-up display";
  }
}

// The shots of `screens`, saved in `folder` as <name>.png, each checked
// against the one before it; the text read with the glyphs of `data`.
void checkScreens(const std::string& data, const std::string& folder, std::span<const Screen> screens) {
  e2e::Glyphs g;
  g.loadFrom(data);
  Picture previous;
  for (const Screen& s : screens) {
    const Picture p = e2e::load(folder + "/" + s.name + ".png");
    checkScreen(g, s, p, previous);
    previous = p;
  }
}

std::string hiscoreNames(const std::vector<uint8_t>& file) {
  // Names are stored with each code XOR 0x6B after a 4-byte length.
  std::string names;
  size_t at = 4;
  for (int i = 0; i < 10 && at + 4 <= file.size(); ++i) {
    const uint32_t len = uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
                         uint32_t(file[at + 3]) << 24;
    at += 4;
    if (len > 64 || at + len + 4 > file.size()) break;
    for (uint32_t k = 0; k < len; ++k) names += char(file[at + k] ^ 0x6B);
    names += '\n';
    at += len + 4;
  }
  return names;
}

// Pulses fire through the notice and the intro until the main menu rests.
void toMainMenu(Path& p) {
  p.then([](Driver& d, int64_t s) {
    if (menuReady(4)) {
      d.releaseAll();
      return true;
    }
    d.set(autoplay::kX, s % 20 < 10);
    return false;
  });
}

class game_Playthrough : public gametest::Game {};

TEST_F(game_Playthrough, RecordNatively) {
  fs::remove_all(kNative);
  fs::create_directories(kNative);
  Path path = playthrough();
  Driver d;
  std::string stuck;
  ASSERT_EQ(d.run(
                [&](Driver& dr, int64_t s) {
                  path(dr, s);
                  if (s == kStepLimit) {
                    char where[200];
                    std::snprintf(where, sizeof where, "level %d, hero at (%.1f, %.1f), lives %d, health %d, items %zu",
                                  tgame ? tgame->level : -1, tplayer ? double(tplayer->x) : 0.0,
                                  tplayer ? double(tplayer->y) : 0.0, tplayer ? tplayer->lives : 0,
                                  tplayer ? tplayer->health : 0, autoplay::menuItems().size());
                    stuck = where;
                    dr.end();
                  }
                },
                kNative),
            "");
  ASSERT_TRUE(path.finished()) << "the path stopped at action " << path.at() << " (from step " << path.since()
                               << "): " << stuck;
  EXPECT_TRUE(d.failedShots().empty());
  vxtest::writeFile(kNative + "/playthrough.txt", d.script());
  const std::vector<uint8_t> scores = vxtest::readBytes("Data/HiScores.dat");
  vxtest::writeFile(kNative + "/HiScores.dat", scores);
  EXPECT_NE(hiscoreNames(scores).find("VEXIL\n"), std::string::npos) << hiscoreNames(scores);

  checkScreens("Data", kNative, kScreens);
}

// The intro as it plays without a key: the first chase, the first logo,
// then fire skips to the title.
TEST_F(game_Playthrough, IntroPictures) {
  for (const Screen& s : kIntro) fs::remove(kArtifacts + "/" + s.name + ".png");
  Path p;
  p.wait(650).shot("intro_chase").wait(460).shot("logo");
  p.tap(autoplay::kX, 10, 60).shot("title").then([](Driver& d, int64_t) {
    d.end();
    return true;
  });
  Driver d;
  ASSERT_EQ(d.run([&](Driver& dr, int64_t s) { p(dr, s); }, kArtifacts), "");
  EXPECT_TRUE(p.finished());
  checkScreens(VX_GAME_DATA_DIR, kArtifacts, kIntro);
}

// One picture of play each of levels 3, 6 and 8, reached by password and
// played by the automated player; and a journey through a door (the path's
// level 1 takes none): each level is played on a while until one is seen,
// and further levels are tried while none has been.
TEST_F(game_Playthrough, LevelPictures) {
  e2e::Glyphs g;
  g.loadFrom(VX_GAME_DATA_DIR);
  fs::remove(kArtifacts + "/door_travel.png");
  bool door = false;
  const struct {
    int32_t level;
    const char* password;
    bool picture;
  } kLevels[] = {{3, "PEARTREES", true}, {6, "CROWBARS", true}, {8, "SANDBANK", true}, {7, "FIZZO", false},
                 {4, "BUCKLE", false},   {5, "LONGNOSED", false}, {2, "HCKVXEPNTGIL", false}};
  for (const auto& [level, word, picture] : kLevels) {
    if (!picture && door) break;
    SCOPED_TRACE(level);
    const std::string name = "level" + std::to_string(level) + "_play";
    fs::remove(kArtifacts + "/" + name + ".png");
    Path menu;
    toMainMenu(menu);
    menu.pointTo(0).tap(autoplay::kEnter).onMenu(3);
    password(menu, word);
    menu.pointTo(0).tap(autoplay::kEnter);
    autoplay::LevelPlayer hero;
    bool shot = false;
    int64_t doorAt = -1;
    Driver d;
    ASSERT_EQ(d.run(
                  [&](Driver& dr, int64_t s) {
                    if (!menu.finished()) return menu(dr, s);
                    const autoplay::LevelPlayer::Status st = hero.step(dr, s);
                    if (!shot && hero.playStart() >= 0 && s >= hero.playStart() + 150) {
                      if (picture) dr.shot(name);
                      shot = true;
                    }
                    if (!door && doorAt < 0 && tplayer->doortravel) doorAt = s + 10;
                    if (!door && doorAt >= 0 && s >= doorAt) {
                      dr.shot("door_travel");
                      door = true;
                    }
                    const bool playing = st == autoplay::LevelPlayer::Status::Playing ||
                                         st == autoplay::LevelPlayer::Status::Idle;
                    // Play on a while for a door journey.
                    if (shot && (door || !playing || s > hero.playStart() + kDoorSearch)) dr.end();
                  },
                  kArtifacts),
              "");
    ASSERT_TRUE(shot) << "level " << level << " never played";
    const Screen screen{name.c_str(), "", 0, 0, true};
    if (picture) checkScreen(g, screen, e2e::load(kArtifacts + "/" + name + ".png"), {});
  }
  ASSERT_TRUE(door) << "the automated player took no door on any level tried";
  checkScreen(g, {"door_travel", "", 0, 0, true}, e2e::load(kArtifacts + "/door_travel.png"), {});
}

// The shipped program replays the recording on the X server.
TEST_F(game_Playthrough, ReplayUnderX) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!std::getenv("DISPLAY") || !driver || std::string(driver) != "x11")
    GTEST_SKIP() << "needs SDL_VIDEODRIVER=x11 and an X display";
  const std::string script = kNative + "/playthrough.txt";
  ASSERT_TRUE(fs::exists(script)) << "no recording: game_playthrough.record runs first";
  vxtest::TempDir dir("vxplaythrough");
  gametest::copyGameData(dir.path());
  fs::copy_file(script, dir / "playthrough.txt");
  std::vector<std::string> names;
  for (const Screen& s : kScreens) names.push_back(s.name);
  if (fs::exists(kNative + "/door_travel.png")) names.push_back("door_travel");
  for (const std::string& n : names) fs::remove(kArtifacts + "/" + n + ".png");

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    setenv("VEXIL_INPUT_SCRIPT", (dir / "playthrough.txt").c_str(), 1);
    setenv("VEXIL_SHOT_DIR", kArtifacts.c_str(), 1);
    execl(VX_RUNTIME_PROGRAM, VX_RUNTIME_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }

  // At the main menu the game stands in its F12 loop: stop it there and
  // take the root window.
  Picture window;
  int status = -1;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  for (;;) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    if (std::chrono::steady_clock::now() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      FAIL() << "the replay did not end in time";
    }
    if (window.w == 0 && fs::exists(kArtifacts + "/main_menu.png")) {
      kill(pid, SIGSTOP);
      window = e2e::screen();
      kill(pid, SIGCONT);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(status, 0);

  const std::vector<uint8_t> native = vxtest::readBytes(kNative + "/HiScores.dat");
  const std::vector<uint8_t> replayed = vxtest::readBytes(dir / "Data/HiScores.dat");
  EXPECT_EQ(replayed, native);
  EXPECT_NE(hiscoreNames(replayed).find("VEXIL\n"), std::string::npos) << hiscoreNames(replayed);

  // Every shot as the native run took it; the first that differs names
  // the step where the runs parted.
  const std::string recorded = vxtest::readFile(script);
  const auto stepOf = [&](const std::string& n) {
    const size_t at = recorded.find(" shot " + n + "\n");
    const size_t from = at == std::string::npos ? 0 : recorded.rfind('\n', at) + 1;
    return at == std::string::npos ? std::string("?") : recorded.substr(from, at - from);
  };
  for (const std::string& n : names) {
    const Picture a = e2e::load(kNative + "/" + n + ".png"), b = e2e::load(kArtifacts + "/" + n + ".png");
    ASSERT_EQ(b.w, 640) << n << ": no shot in the replay";
    ASSERT_TRUE(a.px == b.px) << "the runs differ first in the shot " << n << " of step " << stepOf(n);
  }

  // The window shows the main menu the game drew, within one step of the
  // 16-bit display per channel.
  ASSERT_EQ(window.w, 640) << "no capture of the window";
  e2e::save(window, kArtifacts + "/main_menu_window.png");
  const Picture menu = e2e::load(kArtifacts + "/main_menu.png");
  int off = 0;
  for (size_t i = 0; i < menu.px.size(); ++i) {
    const uint32_t a = menu.px[i], b = window.px[i];
    const int dr = std::abs(int(a >> 16 & 0xFF) - int(b >> 16 & 0xFF)),
              dg = std::abs(int(a >> 8 & 0xFF) - int(b >> 8 & 0xFF)), db = std::abs(int(a & 0xFF) - int(b & 0xFF));
    off += dr > 8 || dg > 4 || db > 8;
  }
  EXPECT_EQ(off, 0) << "pixels of the window that differ from the game's shot";
}

}  // namespace
