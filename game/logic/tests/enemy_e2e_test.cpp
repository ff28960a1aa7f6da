// Enemies end to end: the runtime program on a real X server (Xvfb in CI),
// driven with xdotool.  Level 1 (from the menu) and level 8 (password
// SANDBANK): the hero walks right until an enemy of the level's set is on
// the screen, found by matching the cells of the set's sheets; then, with
// the view standing still, the picture changes inside that enemy's box.
// Pictures are read from the X server.  Skipped without an X display and
// xdotool.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "vexil_game_data.h"

namespace {

using e2e::cellMatch;
using e2e::close;
using e2e::load;
using e2e::Picture;
using e2e::xdo;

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

class game_EnemyEndToEnd : public e2e::Fixture {
 protected:
  game_EnemyEndToEnd() : Fixture("game_enemy_e2e") {}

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

  // From the menus into `level`: START GAME, then the start entry straight
  // away for level 1 or after a password (typed a letter at a time, each
  // once the one before shows).
  void enterLevel(const std::string& password) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto mainMenu = [&](const Picture& p) { return Fixture::mainMenu(p); };
    ASSERT_TRUE(mainMenu(until([&](const Picture& p) { return mainMenuAtRest(p); }, "shift"))) << "no main menu";
    auto playMenu = [&](const Picture& p) { return bigCentred(p, "PLAY GAME", 340); };
    ASSERT_TRUE(choose(370, playMenu)) << "no play menu";
    if (!password.empty()) {
      auto prompt = [&](const Picture& p) {
        return smallAt(p, "PASSWORD", 280 + e2e::textWidth(vxdata::kSmallCharWidths, "ENTER "), 390);
      };
      ASSERT_TRUE(choose(390, [&](const Picture& p) { return playMenu(p) && !prompt(p); })) << "no password entry";
      Picture seen;
      for (size_t n = 1; n <= password.size(); ++n) {
        const std::string typed = password.substr(0, n), before = password.substr(0, n - 1);
        ASSERT_TRUE(pressUntil(
            std::string(1, char(password[n - 1] - 'A' + 'a')),
            [&] { return smallAt(seen = look(), typed, 280, 390); },
            [&] { return playMenu(seen) && (before.empty() || smallAt(seen, before, 280, 390)); },
            std::chrono::milliseconds(0)))
            << "typed " << typed;
      }
      ASSERT_TRUE(pressUntil(
          "Return", [&] { return smallAt(seen = look(), "PASSWORD : " + password, 280, 390); },
          [&] { return playMenu(seen) && smallAt(seen, password, 280, 390); }, std::chrono::milliseconds(0)))
          << "the password was not taken";
    }
    ASSERT_TRUE(choose(370, [&](const Picture& p) { return inLevel(p); })) << "no level with its HUD";
  }

  // Looks until two looks a moment apart show a still view (most of the
  // screen unchanged: animated tiles, the hero's idle frames and the enemies
  // aside); the later of the two.
  Picture settled() {
    Picture a = look(), b;
    vxtest::waitUntil(
        [&] {
          b = look();
          const bool still = stillView(a, b);
          a = b;
          return still;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(150));
    return b;
  }
  static bool stillView(const Picture& a, const Picture& b) {
    if (a.w != 640 || b.w != 640) return false;
    int still = 0;
    for (size_t i = 0; i < a.px.size(); ++i) still += close(a.px[i], b.px[i]);
    return double(still) / double(a.px.size()) > 0.8;
  }

  // Walks right, jumping, until an enemy of the set stands wholly on the
  // screen with the view still; then looks for up to a few seconds, as long
  // as the view stays still, for a change inside that enemy's box.
  void enemiesMove() {
    int watched = 0, seen = 0, away = 0;
    for (int step = 0; step < 60 && running(); ++step) {
      const Picture a = settled();
      ASSERT_EQ(a.w, 640) << "no picture";
      if (!inLevel(a)) {
        ASSERT_LT(++away, 3) << "the game left the level";
        continue;
      }
      away = 0;
      const std::vector<Found> found = findEnemies(a, cells, 0.85);
      if (!found.empty()) {
        ++seen;
        const Found* moved = nullptr;
        bool still = true;
        vxtest::waitUntil(
            [&] {
              const Picture b = look();
              still = stillView(a, b);
              for (const Found& f : found)
                if (still && differing(a, b, f.x, f.y, f.cell->w, f.cell->h) >= 20) moved = &f;
              return moved || !still;
            },
            std::chrono::seconds(3), std::chrono::milliseconds(100));
        if (moved) {
          std::printf("enemy of sheet %d (frame %d, match %.2f) at (%d, %d) moved; %d steps\n", moved->cell->sheet,
                      moved->cell->frame, moved->match, moved->x, moved->y, step);
          return;
        }
        if (still && ++watched >= 6) break;
        continue;  // an enemy in view: wait for it to move rather than walk on
      }
      // Walks on until an enemy shows.  The keys stay down the whole way: with
      // the jump key (X) held the hero jumps again on every landing, which
      // carries him over pits, and he is let go only once an enemy shows.
      // Steps of a fixed time let him go wherever the time ran out: on a
      // loaded machine, with few frames a step, that was in mid-air over a
      // pit of spikes, step after step, until the game was over.
      xdo("keydown Right keydown x");
      vxtest::waitUntil(
          [&] {
            const Picture p = look();
            return !running() || !inLevel(p) || !findEnemies(p, cells, 0.85).empty();
          },
          kSlow, kPoll);
      xdo("keyup x keyup Right");
    }
    FAIL() << "no enemy moved: " << seen << " pictures showed an enemy, " << watched
           << " watched with a still view";
  }

  std::vector<Cell> cells;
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
