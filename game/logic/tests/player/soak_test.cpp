// A long session: the automated player plays levels 1 to 8 in one run,
// each started from the main menu with its password, and goes back to the
// main menu after each.  At every return the runtime's live strings and
// objects and the process's resident memory are taken: the counts at the
// last return equal those at the first, and memory grows by at most 5 %
// after the second return.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "autoplayer.h"
#include "records.h"
#include "test_support.h"
#include "vexil/lang_abi.h"
#include "vexil/lang_strings.h"

namespace {

using autoplay::Driver;
using autoplay::LevelPlayer;

long residentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

struct Return {
  int32_t level;
  int32_t strings, objects;
  long rssKb;
};

class game_soak : public gametest::Game {};

TEST_F(game_soak, EightLevelsInOneRunLeaveNothingBehind) {
  constexpr int32_t kLevels = 8;
  std::vector<Return> returns;
  std::vector<int32_t> finished;
  int32_t level = 1;
  auto menu = std::make_unique<autoplay::MenuPrefix>(level);
  LevelPlayer player;
  enum class Phase { Menu, Play, Leave, Back, Done } phase = Phase::Menu;
  int64_t since = 0;
  Driver driver;
  const std::string error = driver.run([&](Driver& d, int64_t s) {
    switch (phase) {
      case Phase::Menu:
        menu->step(d, s);
        if (menu->done()) phase = Phase::Play;
        break;
      case Phase::Play: {
        const LevelPlayer::Status st = player.step(d, s);
        if (st == LevelPlayer::Status::Idle || st == LevelPlayer::Status::Playing) break;
        if (st == LevelPlayer::Status::ExitEntered) finished.push_back(player.level());
        phase = Phase::Leave;
        since = s;
        break;
      }
      case Phase::Leave:
        // Out of the next level with Escape once it plays, or out of the
        // completion screens and the credits with fire.
        if (imenubgset == 0) {
          d.releaseAll();
          phase = Phase::Back;
          since = s;
          break;
        }
        if (level < kLevels) {
          const bool nextPlays = iplayerdelaycontrols > 0 && iplayerdelaycontrols < 40 && tgame->level == level + 1;
          d.set(autoplay::kEscape, nextPlays && (s - since) % 20 < 5);
        } else {
          d.set(autoplay::kX, (s - since) % 30 < 8);
        }
        if (s - since > 20000) d.end();
        break;
      case Phase::Back:
        // Taken once the main menu has settled.
        if (s - since < 60) break;
        returns.push_back({level, vx::liveStrings(), vx::lang::activeObjects(), residentKb()});
        if (level == kLevels) {
          phase = Phase::Done;
          d.end();
          break;
        }
        ++level;
        menu = std::make_unique<autoplay::MenuPrefix>(level);
        player.reset();
        phase = Phase::Menu;
        break;
      case Phase::Done:
        break;
    }
  });
  ASSERT_EQ(error, "");
  for (const Return& r : returns)
    std::printf("after level %d: %d strings, %d objects, %ld kB resident\n", r.level, r.strings, r.objects, r.rssKb);
  EXPECT_EQ(finished, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(returns.size(), size_t(kLevels));
  EXPECT_EQ(returns.back().strings, returns.front().strings);
  EXPECT_EQ(returns.back().objects, returns.front().objects);
  EXPECT_LE(double(returns.back().rssKb), double(returns[1].rssKb) * 1.05);
}

}  // namespace
