// A game end to end: the runtime program on a real X server (Xvfb in CI),
// driven with xdotool: a password, the loading bar, the level with its
// heads-up display, a walk that scrolls the view, Escape back to the menu.
// Checked through F12 screenshots.  Skipped without an X display and
// xdotool.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"
#include "vexil/testing/files.h"
#include "vexil_game_data.h"

namespace {

using e2e::close;
using e2e::load;
using e2e::Picture;
using e2e::tap;
using e2e::xdo;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The share of the inked pixels of cell `cell` (w x h, `mask` transparent)
// of `sheet` that the shot shows at x, y.
double cellMatch(const Picture& shot, const Picture& sheet, int w, int h, int cell, uint32_t mask, int x, int y) {
  if (shot.w == 0 || sheet.w == 0) return 0.0;
  const int perRow = sheet.w / w, cx = (cell % perRow) * w, cy = (cell / perRow) * h;
  int inked = 0, matched = 0;
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      const uint32_t ink = sheet.at(cx + u, cy + v);
      if (ink == mask || x + u >= shot.w || y + v >= shot.h) continue;
      ++inked;
      matched += close(ink, shot.at(x + u, y + v));
    }
  return inked < 20 ? 0.0 : double(matched) / inked;
}

// Text of a bitmap font (32 x 32 cells, frame = code, blue transparent)
// with its top-left corner at x, y.
double textMatch(const Picture& shot, const Picture& font, const int* widths, const std::string& text, int x,
                 int y) {
  double sum = 0;
  int n = 0;
  for (unsigned char c : text) {
    if (c != ' ') sum += cellMatch(shot, font, 32, 32, c, 0x0000FF, x, y), ++n;
    x += widths[c];
  }
  return n == 0 ? 0.0 : sum / n;
}

int textWidth(const int* widths, const std::string& text) {
  int w = 0;
  for (unsigned char c : text) w += widths[c];
  return w;
}

// The share of pixels of the band [y0, y1) x [x0, x1) where b shows what a
// showed dx pixels further right.
double shiftMatch(const Picture& a, const Picture& b, int dx, int x0, int x1, int y0, int y1) {
  int n = 0, same = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      ++n;
      same += close(b.at(x, y), a.at(x + dx, y));
    }
  return double(same) / n;
}

class game_PlayEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!std::getenv("DISPLAY") || !driver || std::string(driver) != "x11" ||
        std::system("xdotool version > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "needs SDL_VIDEODRIVER=x11, an X display and xdotool";
    gametest::copyGameData(dir.path());
    big = load(dir / "Data/Menu/BigFont.png");
    small = load(dir / "Data/Menu/SmallFont.png");
    arrow = load(dir / "Data/Menu/Arrow.png");
    hudKeys = load(dir / "Data/HUD/Keys.png");
    ASSERT_EQ(big.w, 512);
    ASSERT_EQ(hudKeys.w, 16 * 5);
  }

  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (HasFailure()) {
      std::error_code ec;
      fs::create_directories("game_play_e2e_failure", ec);
      for (int i = 0; i < shots; ++i) {
        const std::string name = "ScreenShot" + std::to_string(i) + ".bmp";
        fs::copy_file(dir / name, fs::path("game_play_e2e_failure") / name, fs::copy_options::overwrite_existing,
                      ec);
      }
      std::printf("screenshots of the failed run kept in %s/game_play_e2e_failure\n", fs::current_path().c_str());
    }
  }

  void start() {
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      execl(VX_RUNTIME_PROGRAM, VX_RUNTIME_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  bool running() {
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) pid = -1;
    return pid > 0;
  }

  // F12 and the shot it saves; an empty picture when none comes.
  Picture shot() {
    const std::string path = dir / ("ScreenShot" + std::to_string(shots) + ".bmp");
    tap("F12");
    const size_t full = 54 + 640 * 480 * 3;
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(50ms);
      std::error_code ec;
      if (fs::exists(path, ec) && fs::file_size(path, ec) == full) {
        std::this_thread::sleep_for(50ms);
        ++shots;
        return load(path);
      }
    }
    return {};
  }

  bool bigCentred(const Picture& p, const std::string& text, int y) {
    return textMatch(p, big, vxdata::kBigCharWidths, text, 320 - textWidth(vxdata::kBigCharWidths, text) / 2, y) >
           0.9;
  }
  bool smallAt(const Picture& p, const std::string& text, int x, int y) {
    return textMatch(p, small, vxdata::kSmallCharWidths, text, x, y) > 0.9;
  }

  // The menu pointer (still frame, handle 16, 16) at (266 + bob, itemY + 14).
  bool pointerOn(const Picture& p, int itemY) {
    for (int bob = 0; bob <= 10; ++bob)
      if (cellMatch(p, arrow, 32, 32, 0, 0x0000FF, 266 + bob - 16, itemY + 14 - 16) > 0.9) return true;
    return false;
  }

  bool pointAt(int itemY) {
    for (int i = 0; i < 14; ++i) {
      if (pointerOn(shot(), itemY)) return true;
      tap("Down", 80ms);
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }

  // Shoots until `ok` holds, pressing `key` between shots.
  Picture until(const std::function<bool(const Picture&)>& ok, const std::string& key, int tries) {
    Picture p;
    for (int i = 0; i < tries; ++i) {
      if (!running()) return {};
      p = shot();
      if (ok(p)) return p;
      if (!key.empty()) tap(key);
      std::this_thread::sleep_for(700ms);
    }
    return {};
  }

  vxtest::TempDir dir{"vxgame_play_e2e"};
  Picture big, small, arrow, hudKeys;
  pid_t pid = -1;
  int shots = 0;
};

TEST_F(game_PlayEndToEnd, PasswordLevelHudScrollAndBackToTheMenu) {
  start();
  std::this_thread::sleep_for(2s);
  xdo("mousemove 320 240");
  auto mainMenu = [&](const Picture& p) { return p.w == 640 && bigCentred(p, "MAIN MENU", 340); };
  ASSERT_TRUE(mainMenu(until(mainMenu, "shift", 20))) << "no main menu";
  std::this_thread::sleep_for(1s);

  // START GAME, then ENTER PASSWORD: "BUCKLE" starts at level 4.
  ASSERT_TRUE(pointAt(370));
  tap("Return", 80ms);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(pointAt(390));
  tap("Return", 80ms);
  std::this_thread::sleep_for(800ms);
  for (const char* k : {"b", "u", "c", "k", "l", "e"}) {
    tap(k, 80ms);
    std::this_thread::sleep_for(150ms);
  }
  tap("Return", 80ms);
  std::this_thread::sleep_for(800ms);
  const Picture menu = shot();
  EXPECT_TRUE(smallAt(menu, "START  #4", 280, 370));
  EXPECT_TRUE(smallAt(menu, "PASSWORD : BUCKLE", 280, 390));

  ASSERT_TRUE(pointAt(370));
  tap("Return", 80ms);
  // The loading screen draws no frames of its own, so F12 is held through
  // it: the first frame of the level takes the shot when F12 goes up, and
  // what it shows then is the loading screen its flip brought to the front.
  xdo("keydown F12");
  std::this_thread::sleep_for(15s);
  const std::string loadingShot = dir / ("ScreenShot" + std::to_string(shots) + ".bmp");
  xdo("keyup F12");
  Picture loading;
  for (int i = 0; i < 100 && loading.w == 0; ++i) {
    std::this_thread::sleep_for(100ms);
    std::error_code ec;
    if (fs::exists(loadingShot, ec) && fs::file_size(loadingShot, ec) == 54 + 640 * 480 * 3) {
      std::this_thread::sleep_for(50ms);
      loading = load(loadingShot);
      ++shots;
    }
  }
  ASSERT_EQ(loading.w, 640) << "no shot after the loading";
  EXPECT_TRUE(smallAt(loading, "LOADING, PLEASE WAIT",
                      320 - textWidth(vxdata::kSmallCharWidths, "LOADING, PLEASE WAIT") / 2, 380));
  // The bar: white from its left end at (120, 300), on the grey backdrop.
  EXPECT_TRUE(close(loading.at(125, 305), 0xFFFFFF));
  EXPECT_TRUE(close(loading.at(60, 305), 0x484848));

  // The level with its HUD: four empty key slots from (16, 16).
  auto hud = [&](const Picture& p) {
    return p.w == 640 && cellMatch(p, hudKeys, 16, 16, 0, 0xFF00FF, 16, 16) > 0.9 &&
           cellMatch(p, hudKeys, 16, 16, 0, 0xFF00FF, 38, 32) > 0.9;
  };
  const Picture before = until(hud, "", 20);
  ASSERT_TRUE(hud(before)) << "no level with its HUD";

  // Walking right (60 frames and more: on a loaded machine the frames come
  // slower, so the walk goes on until the view has moved, up to 20 s): the
  // hero leaves the left edge and the camera follows, so the ground band
  // left of the screen's middle shows what lay further right before.
  const int x0 = 80, x1 = 280, y0 = 300, y1 = 420;
  double best = 0;
  int bestDx = 0;
  xdo("keydown Right");
  for (int i = 0; i < 20 && bestDx <= 8; ++i) {
    std::this_thread::sleep_for(1000ms);
    const Picture after = shot();
    ASSERT_EQ(after.w, 640);
    best = 0, bestDx = 0;
    for (int dx = 0; dx <= 240; ++dx) {
      const double m = shiftMatch(before, after, dx, x0, x1, y0, y1);
      if (m > best) best = m, bestDx = dx;
    }
  }
  xdo("keyup Right");
  EXPECT_GT(bestDx, 8) << "the view did not scroll (match " << best << ")";
  EXPECT_GT(best, 0.8);

  // Escape ends the game and the menus come back.
  tap("Escape", 200ms);
  EXPECT_TRUE(mainMenu(until(mainMenu, "", 15))) << "no main menu after Escape";
  EXPECT_TRUE(running());
}

}  // namespace
