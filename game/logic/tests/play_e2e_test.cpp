// A game end to end: the runtime program on a real X server (Xvfb in CI),
// driven with xdotool: a password, the loading bar, the level with its
// heads-up display, a walk that scrolls the view, Escape back to the menu.
// Checked through F12 screenshots.  Skipped without an X display and
// xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e_support.h"
#include "vexil_game_data.h"

namespace {

using e2e::cellMatch;
using e2e::close;
using e2e::load;
using e2e::Picture;
using e2e::tap;
using e2e::xdo;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

class game_PlayEndToEnd : public e2e::Fixture {
 protected:
  game_PlayEndToEnd() : Fixture("game_play_e2e") {}
};

TEST_F(game_PlayEndToEnd, PasswordLevelHudScrollAndBackToTheMenu) {
  start();
  std::this_thread::sleep_for(2s);
  xdo("mousemove 320 240");
  auto mainMenu = [&](const Picture& p) { return Fixture::mainMenu(p); };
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
                      320 - e2e::textWidth(vxdata::kSmallCharWidths, "LOADING, PLEASE WAIT") / 2, 380));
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
