// A game end to end: the runtime program on a real X server (Xvfb in CI),
// driven with xdotool: a password, the loading bar, the level with its
// heads-up display, a walk that scrolls the view, Escape back to the menu.
// Checked on what the X server shows and on F12 screenshots.  Skipped
// without an X display and xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e_support.h"
#include "vexil_game_data.h"

namespace {

using e2e::cellMatch;
using e2e::close;
using e2e::Picture;
using e2e::tap;
using e2e::xdo;

using namespace std::chrono_literals;

// The share of the band [y0, y1) x [x0, x1) (every fourth pixel each way)
// where b shows what a showed dx pixels further right and dy further down;
// pixels moved off the screen do not count.
double shiftMatch(const Picture& a, const Picture& b, int dx, int dy, int x0, int x1, int y0, int y1) {
  int n = 0, same = 0;
  for (int y = y0; y < y1; y += 4)
    for (int x = x0; x < x1; x += 4) {
      if (x + dx < 0 || x + dx >= a.w || y + dy < 0 || y + dy >= a.h) continue;
      ++n;
      same += close(b.at(x, y), a.at(x + dx, y + dy));
    }
  return n < 300 ? 0 : double(same) / n;
}

class game_PlayEndToEnd : public e2e::Fixture {
 protected:
  game_PlayEndToEnd() : Fixture("game_play_e2e") {}
};

TEST_F(game_PlayEndToEnd, PasswordLevelHudScrollAndBackToTheMenu) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto mainMenu = [&](const Picture& p) { return Fixture::mainMenu(p); };
  ASSERT_TRUE(mainMenu(until([&](const Picture& p) { return mainMenuAtRest(p); }, "shift"))) << "no main menu";

  // START GAME, then ENTER PASSWORD: "BUCKLE" starts at level 4.
  auto playMenu = [&](const Picture& p) { return bigCentred(p, "PLAY GAME", 340); };
  ASSERT_TRUE(choose(370, playMenu)) << "no play menu";
  // The entry starts once every key is up: the line's prompt gives way to
  // the text typed so far.
  // (Its second word: the pointer's bob reaches the first letter.)
  auto prompt = [&](const Picture& p) {
    return smallAt(p, "PASSWORD", 280 + e2e::textWidth(vxdata::kSmallCharWidths, "ENTER "), 390);
  };
  ASSERT_TRUE(choose(390, [&](const Picture& p) { return playMenu(p) && !prompt(p); })) << "no password entry";
  // One letter at a time, each once the one before shows: the game takes
  // at most one typed key a frame, in its own order.  A key goes down and
  // up at once (the game counts presses), so that a slow frame cannot make
  // a held key repeat.
  const std::string password = "BUCKLE";
  Picture seen;
  for (size_t n = 1; n <= password.size(); ++n) {
    const std::string typed = password.substr(0, n), before = password.substr(0, n - 1);
    ASSERT_TRUE(pressUntil(
        std::string(1, char(password[n - 1] - 'A' + 'a')), [&] { return smallAt(seen = look(), typed, 280, 390); },
        [&] { return playMenu(seen) && (before.empty() || smallAt(seen, before, 280, 390)); }, 0ms))
        << "typed " << typed;
  }
  auto level4 = [&](const Picture& p) {
    return smallAt(p, "START  #4", 280, 370) && smallAt(p, "PASSWORD : BUCKLE", 280, 390);
  };
  ASSERT_TRUE(pressUntil(
      "Return", [&] { return level4(seen = look()); },
      [&] { return playMenu(seen) && smallAt(seen, password, 280, 390); }, 0ms))
      << "the password was not taken";
  const Picture menu = shot();
  EXPECT_TRUE(smallAt(menu, "START  #4", 280, 370));
  EXPECT_TRUE(smallAt(menu, "PASSWORD : BUCKLE", 280, 390));

  // The loading screen shows only while the level loads: the window is
  // watched from the X server (a look takes no key and lets the game run)
  // until it shows the text over the bar, white from its left end at
  // (120, 300) on the grey backdrop.
  auto loadingScreen = [&](const Picture& p) {
    return p.w == 640 &&
           smallAt(p, "LOADING, PLEASE WAIT",
                   320 - e2e::textWidth(vxdata::kSmallCharWidths, "LOADING, PLEASE WAIT") / 2, 380) &&
           close(p.at(125, 305), 0xFFFFFF) && close(p.at(60, 305), 0x484848);
  };
  ASSERT_TRUE(pointAt(370));
  tap("Return", 80ms);
  auto pressed = std::chrono::steady_clock::now();
  Picture loading;
  const bool loaded = vxtest::waitUntil(
      [&] {
        loading = look();
        if (loadingScreen(loading) || !running()) return true;
        // Enter again if the menu never saw it.
        if (std::chrono::steady_clock::now() - pressed > kRetry && pointerRow(loading) == 370) {
          tap("Return", 80ms);
          pressed = std::chrono::steady_clock::now();
        }
        return false;
      },
      kSlow, 1ms);
  ASSERT_TRUE(loaded && loadingScreen(loading)) << "no loading screen";

  // The level with its HUD: four empty key slots from (16, 16).
  auto hud = [&](const Picture& p) {
    return p.w == 640 && cellMatch(p, hudKeys, 16, 16, 0, 0xFF00FF, 16, 16) > 0.9 &&
           cellMatch(p, hudKeys, 16, 16, 0, 0xFF00FF, 38, 32) > 0.9;
  };
  const Picture before = until(hud);
  ASSERT_TRUE(hud(before)) << "no level with its HUD";

  // Walking right in steps, a look after each (as many as it takes: on a
  // loaded machine the frames come slower): the hero leaves the left edge
  // and the camera follows, so the band left of the screen's middle shows
  // what lay further right a look before.  A step of the key, not a key held
  // down, bounds how far the view moves between two looks however long a
  // look takes, and the hero does not walk on into what lies ahead while the
  // test is not looking.  The level's first screen may take him down or up a
  // step, and the camera follows that too, so the shift is looked for both
  // ways.  An enemy in his way may stop him short of the middle, where the
  // camera starts to follow: while the view stays put he jumps now and then,
  // as a player would.  The search for the shift runs only once the band no
  // longer matches itself where it stood (until then it cannot show a
  // scroll): on a loaded machine the search over every shift took seconds a
  // look, and the walk ran out of time before the hero reached the middle.
  const int x0 = 80, x1 = 280, y0 = 260, y1 = 420;
  double best = 0;
  int bestDx = 0;
  Picture prev = before;
  auto lastJump = std::chrono::steady_clock::now();
  vxtest::waitUntil(
      [&] {
        if (std::chrono::steady_clock::now() - lastJump > 2s) {
          xdo("keydown Right keydown x sleep 0.3 keyup x keyup Right");
          lastJump = std::chrono::steady_clock::now();
        } else {
          xdo("keydown Right sleep 0.3 keyup Right");
        }
        const Picture after = look();
        best = 0, bestDx = 0;
        if (after.w != 640) return false;
        // A band that matches itself where it stood has not scrolled.
        const double still = shiftMatch(prev, after, 0, 0, x0, x1, y0, y1);
        if (still >= 0.9) {
          prev = after;
          return false;
        }
        for (int dy = -220; dy <= 220; ++dy)
          for (int dx = 0; dx <= 240; ++dx) {
            const double m = shiftMatch(prev, after, dx, dy, x0, x1, y0, y1);
            if (m > best) best = m, bestDx = dx;
          }
        const bool moved = still < best - 0.1;
        prev = after;
        return bestDx > 8 && best > 0.8 && moved;
      },
      3 * kSlow, 200ms);
  xdo("keyup Right");
  EXPECT_GT(bestDx, 8) << "the view did not scroll (match " << best << ")";
  EXPECT_GT(best, 0.8);
  // The game's own shot of the level (a key may have been picked up).
  EXPECT_TRUE(inLevel(shot()));

  // Escape ends the game and the menus come back.
  EXPECT_TRUE(pressUntil(
      "Escape", [&] { return mainMenu(seen = look()); }, [&] { return inLevel(seen); }, 200ms))
      << "no main menu after Escape";
  EXPECT_TRUE(running());
}

}  // namespace
