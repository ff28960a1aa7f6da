// The whole game in process under the deterministic mode: the menu prefix of
// the automated player (skip the intro, START GAME) reaches level 1, the
// hero then runs right; two runs are the same step for step, and a replay
// of the recorded script gives the same run again.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver.h"
#include "records.h"
#include "test_support.h"

namespace {

using autoplay::Driver;

// One row per step of play: step, the game's frame time, the hero.
using Trace = std::vector<std::string>;

void traceRow(Trace& t, int64_t step) {
  char row[128];
  std::snprintf(row, sizeof row, "%lld %d %.3f %.3f %d", static_cast<long long>(step), ttime->thistime,
                double(tplayer->x), double(tplayer->y), tplayer->health);
  t.push_back(row);
}

// The menu prefix: fire (X) pressed for 10 steps and let go for 10, until a
// game has started; then nothing until the level-start freeze is over;
// then Right held for `playSteps` steps, and the end.
struct RightRunner {
  Trace* trace;
  int64_t playSteps;
  int phase = 0;
  int64_t playFrom = 0;
  int64_t playStart = -1;
  int32_t level = 0;
  void operator()(Driver& d, int64_t s) {
    switch (phase) {
      case 0:
        if (bstartmaingame == 1 && iplayerdelaycontrols > 0) {
          d.releaseAll();
          phase = 1;
          break;
        }
        d.set(autoplay::kX, s % 20 < 10);
        break;
      case 1:
        if (iplayerdelaycontrols == 0) {
          phase = 2;
          playFrom = s;
          playStart = s;
          level = tgame->level;
          d.shot("level1_start");
          d.press(autoplay::kRight);
        }
        break;
      default:
        traceRow(*trace, s);
        if (s - playFrom >= playSteps) d.end();
        break;
    }
  }
};

class game_Autoplayer : public gametest::Game {};

TEST_F(game_Autoplayer, MenuPrefixReachesLevelOneAndRunsRepeatExactly) {
  Trace a, b;
  Driver da, db;
  RightRunner ra{&a, 240}, rb{&b, 240};
  ASSERT_EQ(da.run([&](Driver& d, int64_t s) { ra(d, s); }), "");
  ASSERT_EQ(ra.phase, 2) << "the game reached level play";
  EXPECT_EQ(ra.level, 1);
  EXPECT_TRUE(da.failedShots().empty());
  ASSERT_EQ(db.run([&](Driver& d, int64_t s) { rb(d, s); }), "");
  EXPECT_EQ(da.script(), db.script());
  EXPECT_EQ(ra.playStart, rb.playStart);
  ASSERT_EQ(a.size(), 240u);
  EXPECT_EQ(a, b);

  // The hero ran: further right at the end than at the start.
  float x0 = 0, x1 = 0;
  std::sscanf(a.front().c_str(), "%*d %*d %f", &x0);
  std::sscanf(a.back().c_str(), "%*d %*d %f", &x1);
  EXPECT_GT(x1, x0 + 32.0f) << a.front() << " -> " << a.back();

  // The recorded script alone drives the same run.
  Trace c;
  Driver dc;
  const int64_t from = ra.playStart;
  ASSERT_EQ(dc.replay(da.script(),
                      [&](Driver&, int64_t s) {
                        if (s > from) traceRow(c, s);
                      }),
            "");
  // After the end line the game may still pass a boundary before it stops.
  ASSERT_GE(c.size(), a.size());
  c.resize(a.size());
  EXPECT_EQ(c, a);
}

}  // namespace
