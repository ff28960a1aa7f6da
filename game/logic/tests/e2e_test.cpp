// The game end to end: the runtime program on a real X server (Xvfb in CI),
// driven with xdotool as a player would, its screens checked through F12
// screenshots and its files after it ends.  Skipped without an X display
// and xdotool.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"
#include "vexil/testing/files.h"
#include "vexil_game_data.h"

namespace {

using e2e::load;
using e2e::Picture;
using e2e::tap;
using e2e::xdo;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One of the game's bitmap fonts: 16 cells of 32 x 32 a row, frame =
// character code, pure blue transparent.
struct Font {
  Picture sheet;
  const int* widths;
};

int width(const Font& f, const std::string& text) {
  int w = 0;
  for (unsigned char c : text) w += f.widths[c];
  return w;
}

// Draws `cell` (32 x 32, pure blue transparent) of `sheet` at x, y into
// `expected` (-1 where nothing is drawn).
void overlay(std::vector<int64_t>& expected, int w, int h, const Picture& sheet, int cellsPerRow, int cell,
             int x, int y) {
  const int cx = (cell % cellsPerRow) * 32, cy = (cell / cellsPerRow) * 32;
  for (int v = 0; v < 32; ++v)
    for (int u = 0; u < 32; ++u) {
      const uint32_t ink = sheet.at(cx + u, cy + v);
      const int sx = x + u, sy = y + v;
      if (ink != 0x0000FF && sx >= 0 && sy >= 0 && sx < w && sy < h) expected[size_t(sy) * w + sx] = ink;
    }
}

// The share of the drawn pixels that the shot shows in their colours (the
// display may hold fewer colour bits than the pictures: a small difference
// passes).
double match(const Picture& shot, const std::vector<int64_t>& expected) {
  int inked = 0, matched = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] < 0) continue;
    ++inked;
    const uint32_t a = uint32_t(expected[i]), b = shot.px[i];
    bool close = true;
    for (int s = 0; s < 24; s += 8) close &= std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) <= 8;
    matched += close;
  }
  return inked < 20 ? 0.0 : double(matched) / inked;
}

// How well the shot shows `text` drawn in the font with its top-left corner
// at x, y.
double inkMatch(const Picture& shot, const Font& f, const std::string& text, int x, int y) {
  if (shot.w == 0) return 0.0;
  std::vector<int64_t> expected(size_t(shot.w) * shot.h, -1);
  for (unsigned char c : text) {
    overlay(expected, shot.w, shot.h, f.sheet, 16, c, x, y);
    x += f.widths[c];
  }
  return match(shot, expected);
}

class game_EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!std::getenv("DISPLAY") || !driver || std::string(driver) != "x11" ||
        std::system("xdotool version > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "needs SDL_VIDEODRIVER=x11, an X display and xdotool";
    gametest::copyGameData(dir.path());
    arrow = load(dir / "Data/Menu/Arrow.png");
    big = {load(dir / "Data/Menu/BigFont.png"), vxdata::kBigCharWidths};
    small = {load(dir / "Data/Menu/SmallFont.png"), vxdata::kSmallCharWidths};
    ASSERT_EQ(big.sheet.w, 512);
    ASSERT_EQ(small.sheet.w, 512);
    ASSERT_EQ(arrow.w, 64);
  }

  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    // The shots of a failed run stay for a look: game_e2e_failure/ in the
    // folder the test ran in.
    if (HasFailure()) {
      std::error_code ec;
      fs::create_directories("game_e2e_failure", ec);
      for (int i = 0; i < shots; ++i) {
        const std::string name = "ScreenShot" + std::to_string(i) + ".bmp";
        fs::copy_file(dir / name, fs::path("game_e2e_failure") / name, fs::copy_options::overwrite_existing, ec);
      }
      std::printf("screenshots of the failed run kept in %s/game_e2e_failure\n", fs::current_path().c_str());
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

  // The program's exit status once it ends within `limit` (0: has it
  // ended?), else -1.
  int waitExit(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(50ms);
    }
  }

  // F12 and the shot it saves ("ScreenShotN.bmp", N counting from 0);
  // an empty picture when none comes within a few seconds.
  Picture shot() {
    const std::string path = dir / ("ScreenShot" + std::to_string(shots) + ".bmp");
    tap("F12");
    const size_t full = 54 + 640 * 480 * 3;
    for (int i = 0; i < 100; ++i) {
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

  // Whether the menu pointer rests on the item whose text starts at
  // (280, itemY): the still arrow (frame 0, handle 16, 16) at (266 + bob,
  // itemY + 14), its swing bob 0-10.
  bool pointerOn(const Picture& p, int itemY) {
    if (p.w == 0) return false;
    for (int bob = 0; bob <= 10; ++bob) {
      std::vector<int64_t> expected(size_t(p.w) * p.h, -1);
      overlay(expected, p.w, p.h, arrow, 2, 0, 266 + bob - 16, itemY + 14 - 16);
      if (match(p, expected) > 0.9) return true;
    }
    return false;
  }

  // Moves the pointer down the menu's ring until it rests on the item at
  // itemY, checking with a shot before each step: a key held across the
  // pointer's glide would move it twice, so counting taps is not enough
  // on a loaded machine.
  bool pointAt(int itemY) {
    for (int i = 0; i < 14; ++i) {
      if (pointerOn(shot(), itemY)) return true;
      tap("Down", 80ms);
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }

  bool showsMainMenu(const Picture& p) {
    return p.w == 640 && inkMatch(p, big, "MAIN MENU", 320 - width(big, "MAIN MENU") / 2, 340) > 0.9;
  }

  vxtest::TempDir dir{"vxgame_e2e"};
  Picture arrow;
  Font big, small;
  pid_t pid = -1;
  int shots = 0;
};

TEST_F(game_EndToEnd, MenusOptionsKeyDefinitionAndExit) {
  start();
  std::this_thread::sleep_for(2s);
  xdo("mousemove 320 240");

  // The notice screen, then the intro: any key skips on towards the menu
  // (F12 is a key too), so shoot until the main menu shows.
  Picture menu;
  for (int i = 0; i < 15 && !showsMainMenu(menu); ++i) {
    ASSERT_EQ(waitExit(0s), -1) << "the game ended early";
    menu = shot();
    if (!showsMainMenu(menu)) {
      tap("shift");
      std::this_thread::sleep_for(1s);
    }
  }
  ASSERT_TRUE(showsMainMenu(menu)) << "no main menu after " << shots << " shots";
  std::this_thread::sleep_for(1s);  // the pointer's first glide takes no input

  // The default high-score table under its title at (320, 86): best first,
  // names ending 10 px left of the centre, scores 10 px right of it.
  EXPECT_GT(inkMatch(menu, big, "HIGH SCORES", 320 - width(big, "HIGH SCORES") / 2, 86), 0.9);
  EXPECT_GT(inkMatch(menu, small, "TOBBLE", 320 - width(small, "TOBBLE") - 10, 116), 0.9);
  EXPECT_GT(inkMatch(menu, small, "25000", 330, 116), 0.9);
  EXPECT_GT(inkMatch(menu, small, "RATCHET", 320 - width(small, "RATCHET") - 10, 296), 0.9);
  EXPECT_GT(inkMatch(menu, small, "1000", 330, 296), 0.9);
  EXPECT_GT(inkMatch(menu, small, "START GAME", 280, 370), 0.9);

  // OPTIONS, then the first item toggles the effects at once.
  ASSERT_TRUE(pointAt(390));
  tap("Return", 80ms);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(pointAt(370));
  tap("Return", 80ms);
  std::this_thread::sleep_for(500ms);
  const Picture options = shot();
  EXPECT_GT(inkMatch(options, big, "OPTIONS", 320 - width(big, "OPTIONS") / 2, 340), 0.9);
  EXPECT_GT(inkMatch(options, small, "GAME SOUND EFFECTS OFF", 280, 370), 0.9);

  // DEFINE KEYBOARD CONTROLS: attack becomes V, then SAVE CONTROLS.
  ASSERT_TRUE(pointAt(410));
  tap("Return", 80ms);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(pointAt(190));  // ATTACK KEY
  tap("Return", 80ms);
  std::this_thread::sleep_for(800ms);  // the grab starts once Enter is up
  tap("v", 300ms);
  std::this_thread::sleep_for(800ms);
  const Picture redefine = shot();
  EXPECT_GT(inkMatch(redefine, small, "ATTACK KEY  : V", 280, 190), 0.9);
  ASSERT_TRUE(pointAt(310));  // SAVE CONTROLS
  tap("Return", 80ms);
  std::this_thread::sleep_for(800ms);
  const std::vector<uint8_t> controls = vxtest::readBytes(dir / "Data/Controls.dat");
  std::vector<uint8_t> want = {'Q', 'G', 'C', 'D'};
  for (int32_t key : {200, 208, 203, 205, 45, 47, 57, 25})
    for (int b = 0; b < 4; ++b) want.push_back(uint8_t(uint32_t(key) >> (8 * b)));
  EXPECT_EQ(controls, want);

  // Back out to the main menu and leave through EXIT GAME.
  tap("Escape");
  std::this_thread::sleep_for(1s);
  tap("Escape");
  std::this_thread::sleep_for(1200ms);
  ASSERT_TRUE(showsMainMenu(shot()));
  ASSERT_TRUE(pointAt(430));
  tap("Return", 80ms);
  EXPECT_EQ(waitExit(20s), 0);
  const std::string scores = vxtest::readFile(dir / "Data/HiScores.dat");
  EXPECT_EQ(scores.substr(0, 4), "QGSD");
}

}  // namespace
