// Enemies end to end: the runtime program on a real X server (Xvfb in CI),
// driven with xdotool.  Level 1 (from the menu) and level 8 (password
// SANDBANK): the hero walks right until an enemy of the level's set is on
// the screen, found by matching the cells of the set's sheets; then two F12
// shots 30 frames apart, with the view standing still, differ inside that
// enemy's box.  Skipped without an X display and xdotool.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// One cell of an enemy sheet: its inked pixels (offset and colour) and a
// spread-out sample of them that rejects most places cheaply.
struct Cell {
  int sheet = 0, frame = 0, w = 0, h = 0;
  std::vector<int> dx, dy;
  std::vector<uint32_t> ink;
  std::vector<size_t> sample;
};

std::vector<Cell> cellsOf(const Picture& pic, const vxdata::Sheet& sh, int sheetId) {
  std::vector<Cell> cells;
  const int perRow = sh.cellW > 0 ? pic.w / sh.cellW : 0;
  for (int f = 0; f < sh.frames && perRow > 0; ++f) {
    const int cx = (f % perRow) * sh.cellW, cy = (f / perRow) * sh.cellH;
    if (cy + sh.cellH > pic.h) break;
    Cell c;
    c.sheet = sheetId, c.frame = f, c.w = sh.cellW, c.h = sh.cellH;
    for (int v = 0; v < sh.cellH; ++v)
      for (int u = 0; u < sh.cellW; ++u) {
        const uint32_t px = pic.at(cx + u, cy + v);
        if (int(px) == sh.mask) continue;
        c.dx.push_back(u), c.dy.push_back(v), c.ink.push_back(px);
      }
    // Small cells (bullets, bolts) match too easily by chance: skip them.
    if (c.ink.size() < 120) continue;
    for (size_t k = 0; k < 16; ++k) c.sample.push_back(k * c.ink.size() / 16 + c.ink.size() / 32);
    cells.push_back(std::move(c));
  }
  return cells;
}

// A cell drawn on a shot: its top-left corner and the share of its ink seen.
struct Found {
  const Cell* cell = nullptr;
  int x = 0, y = 0;
  double match = 0;
};

// Every place of the shot where a cell shows at least `need` of its ink,
// wholly on the screen; the best one per cell kind and neighbourhood.
std::vector<Found> findEnemies(const Picture& shot, const std::vector<Cell>& cells, double need) {
  std::vector<Found> found;
  for (const Cell& c : cells)
    for (int y = 0; y + c.h <= shot.h; ++y)
      for (int x = 0; x + c.w <= shot.w; ++x) {
        int miss = 0;
        for (size_t k : c.sample)
          if (!close(c.ink[k], shot.at(x + c.dx[k], y + c.dy[k])) && ++miss > 4) break;
        if (miss > 4) continue;
        int same = 0;
        for (size_t k = 0; k < c.ink.size(); ++k) same += close(c.ink[k], shot.at(x + c.dx[k], y + c.dy[k]));
        const double m = double(same) / double(c.ink.size());
        if (m < need) continue;
        bool merged = false;
        for (Found& f : found)
          if (f.cell->sheet == c.sheet && std::abs(f.x - x) < c.w / 2 && std::abs(f.y - y) < c.h / 2) {
            if (m > f.match) f = {&c, x, y, m};
            merged = true;
          }
        if (!merged) found.push_back({&c, x, y, m});
      }
  return found;
}

// Pixels of the box [x, x + w) x [y, y + h) that differ between two shots.
int differing(const Picture& a, const Picture& b, int x, int y, int w, int h) {
  int n = 0;
  for (int v = std::max(0, y); v < std::min(a.h, y + h); ++v)
    for (int u = std::max(0, x); u < std::min(a.w, x + w); ++u) n += !close(a.at(u, v), b.at(u, v));
  return n;
}

class game_EnemyEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!std::getenv("DISPLAY") || !driver || std::string(driver) != "x11" ||
        std::system("xdotool version > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "needs SDL_VIDEODRIVER=x11, an X display and xdotool";
    gametest::copyGameData(dir.path());
    big = load(dir / "Data/Menu/BigFont.png");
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
      const fs::path keep = fs::path("game_enemy_e2e_failure") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
      fs::create_directories(keep, ec);
      for (int i = 0; i < shots; ++i) {
        const std::string name = "ScreenShot" + std::to_string(i) + ".bmp";
        fs::copy_file(dir / name, keep / name, fs::copy_options::overwrite_existing, ec);
      }
      std::printf("screenshots of the failed run kept in %s\n", fs::absolute(keep).c_str());
    }
  }

  // The cells of every sheet the level's set loads.
  void loadSheets(int level) {
    const vxdata::LevelSet& set = vxdata::kLevelSets[vxdata::kLevelSetOfLevel[level]];
    for (int i = 0; i < set.slotCount; ++i) {
      const vxdata::Sheet& sh = vxdata::kEnemySheets[set.slots[i].sheet];
      std::string path = sh.path;
      std::replace(path.begin(), path.end(), '\\', '/');
      const Picture pic = load(dir / path);
      ASSERT_GT(pic.w, 0) << path;
      for (Cell& c : cellsOf(pic, sh, set.slots[i].sheet)) cells.push_back(std::move(c));
    }
    ASSERT_FALSE(cells.empty());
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

  // F12 and the shot it saves; an empty picture when none comes.  The game
  // stands still while F12 is down and saves the shot when it goes up.  A
  // loaded machine may run a frame longer than the press and miss it: then
  // F12 goes again (a late shot of the missed press is skipped next time).
  Picture shot() {
    std::error_code ec;
    const auto name = [&] { return dir / ("ScreenShot" + std::to_string(shots) + ".bmp"); };
    while (fs::exists(name(), ec)) ++shots;
    const std::string path = name();
    const size_t full = 54 + 640 * 480 * 3;
    for (int press = 0; press < 4; ++press) {
      tap("F12", 100ms);
      for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(25ms);
        if (fs::exists(path, ec) && fs::file_size(path, ec) == full) {
          std::this_thread::sleep_for(30ms);
          ++shots;
          return load(path);
        }
      }
    }
    return {};
  }

  double cellMatch(const Picture& shot, const Picture& sheet, int w, int h, int cell, uint32_t mask, int x,
                   int y) {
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

  bool bigCentred(const Picture& p, const std::string& text, int y) {
    int w = 0;
    for (unsigned char c : text) w += vxdata::kBigCharWidths[c];
    int x = 320 - w / 2, n = 0;
    double sum = 0;
    for (unsigned char c : text) {
      if (c != ' ') sum += cellMatch(p, big, 32, 32, c, 0x0000FF, x, y), ++n;
      x += vxdata::kBigCharWidths[c];
    }
    return n > 0 && sum / n > 0.9;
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

  // The level's heads-up display: three of its four key slots (from 16, 16)
  // show a cell of the key sheet, empty or holding a key.
  bool hud(const Picture& p) {
    if (p.w != 640) return false;
    int slots = 0;
    for (int s = 0; s < 4; ++s) {
      bool any = false;
      for (int f = 0; f < 5 && !any; ++f)
        any = cellMatch(p, hudKeys, 16, 16, f, 0xFF00FF, s % 2 == 0 ? 16 : 38, s < 2 ? 16 : 32) > 0.9;
      slots += any;
    }
    return slots >= 3;
  }

  // From the menus into `level`: START GAME, then the start entry straight
  // away for level 1 or after a password.
  void enterLevel(const std::string& password) {
    start();
    std::this_thread::sleep_for(2s);
    xdo("mousemove 320 240");
    auto mainMenu = [&](const Picture& p) { return p.w == 640 && bigCentred(p, "MAIN MENU", 340); };
    ASSERT_TRUE(mainMenu(until(mainMenu, "shift", 20))) << "no main menu";
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(pointAt(370));
    tap("Return", 80ms);
    std::this_thread::sleep_for(1s);
    if (!password.empty()) {
      ASSERT_TRUE(pointAt(390));
      tap("Return", 80ms);
      std::this_thread::sleep_for(800ms);
      for (char k : password) {
        tap(std::string(1, char(k - 'A' + 'a')), 80ms);
        std::this_thread::sleep_for(150ms);
      }
      tap("Return", 80ms);
      std::this_thread::sleep_for(800ms);
    }
    ASSERT_TRUE(pointAt(370));
    tap("Return", 80ms);
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(hud(until([&](const Picture& p) { return hud(p); }, "", 60))) << "no level with its HUD";
  }

  // Walks right in short jumping steps until an enemy of the set stands wholly on
  // the screen and the view is still; then checks two shots 30 frames apart
  // (half a second at 60 frames a second; fewer frames on a loaded machine,
  // so a few pairs are tried) for a change inside an enemy's box.
  void enemiesMove() {
    int pairs = 0, seen = 0, away = 0;
    for (int step = 0; step < 60 && running(); ++step) {
      std::this_thread::sleep_for(700ms);  // the hero stops and the view settles
      const Picture a = shot();
      ASSERT_EQ(a.w, 640) << "no shot";
      if (!hud(a)) {
        ASSERT_LT(++away, 3) << "the game left the level";
        continue;
      }
      away = 0;
      const std::vector<Found> found = findEnemies(a, cells, 0.85);
      if (!found.empty()) {
        ++seen;
        std::this_thread::sleep_for(500ms);
        const Picture b = shot();
        ASSERT_EQ(b.w, 640) << "no shot";
        // The view stands still: most of the screen outside the enemies is
        // unchanged (animated tiles and the hero's idle frames aside).
        int still = 0;
        for (size_t i = 0; i < a.px.size(); ++i) still += close(a.px[i], b.px[i]);
        if (double(still) / double(a.px.size()) > 0.8) {
          ++pairs;
          for (const Found& f : found)
            if (differing(a, b, f.x, f.y, f.cell->w, f.cell->h) >= 20) {
              std::printf("enemy of sheet %d (frame %d, match %.2f) at (%d, %d) moved; %d steps, %d shots\n",
                          f.cell->sheet, f.cell->frame, f.match, f.x, f.y, step, shots);
              return;
            }
        }
        if (pairs >= 6) break;
        continue;  // an enemy in view: wait for it to move rather than walk on
      }
      // With the jump key (X) held the hero jumps again on every landing,
      // which carries it over pits.
      xdo("keydown Right");
      xdo("keydown x");
      std::this_thread::sleep_for(700ms);
      xdo("keyup x");
      xdo("keyup Right");
    }
    FAIL() << "no enemy moved: " << seen << " shots showed an enemy, " << pairs << " pairs with a still view";
  }

  vxtest::TempDir dir{"vxgame_enemy_e2e"};
  Picture big, arrow, hudKeys;
  std::vector<Cell> cells;
  pid_t pid = -1;
  int shots = 0;
};

TEST_F(game_EnemyEndToEnd, LevelOneEnemiesMove) {
  loadSheets(1);
  enterLevel("");
  if (HasFatalFailure()) return;
  enemiesMove();
  EXPECT_TRUE(running());
}

TEST_F(game_EnemyEndToEnd, LevelEightEnemiesMove) {
  loadSheets(8);
  enterLevel("SANDBANK");
  if (HasFatalFailure()) return;
  enemiesMove();
  EXPECT_TRUE(running());
}

}  // namespace
