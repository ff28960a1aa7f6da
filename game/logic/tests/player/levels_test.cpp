// The automated player finishes each generated level within its time, with
// a quarter of it to spare: from boot through the menus (the password for
// levels past the first) to the exit, with the game's own code and keys
// only.  A level it cannot finish, or finishes on one floor, is a fault of
// the level generator.
#include <gtest/gtest.h>

#include <cstdio>

#include "autoplayer.h"
#include "test_support.h"

namespace {

void playAndCheck(int32_t level) {
  const autoplay::LevelResult r = autoplay::playLevel(level);
  ASSERT_EQ(r.error, "");
  std::printf("level %d: %lld steps used of %lld (%.0f%%), %d deaths, stood in rows %d-%d (span %d)\n", level,
              static_cast<long long>(r.stepsUsed), static_cast<long long>(r.stepLimit),
              r.stepLimit ? 100.0 * double(r.stepsUsed) / double(r.stepLimit) : 0.0, r.deaths, r.topRow, r.bottomRow,
              r.bottomRow - r.topRow);
  ASSERT_GE(r.playStart, 0) << "the menus did not lead to level " << level;
  EXPECT_TRUE(r.finished) << r.log;
  EXPECT_LE(r.stepsUsed, r.stepLimit);
  // A quarter of the level's time is left for a player less sure of the way.
  EXPECT_LE(r.stepsUsed * 4, r.stepLimit * 3) << "less than a quarter of the time left";
  // The way through climbs and drops over most of the map's height.
  EXPECT_GE(r.bottomRow - r.topRow, 20) << "stood only in rows " << r.topRow << "-" << r.bottomRow;
  // The recorded script holds the whole run and its end.
  EXPECT_NE(r.script.find(" end\n"), std::string::npos);
}

class game_autoplayer : public gametest::Game {};

TEST_F(game_autoplayer, level1) { playAndCheck(1); }
TEST_F(game_autoplayer, level2) { playAndCheck(2); }
TEST_F(game_autoplayer, level3) { playAndCheck(3); }
TEST_F(game_autoplayer, level4) { playAndCheck(4); }
TEST_F(game_autoplayer, level5) { playAndCheck(5); }
TEST_F(game_autoplayer, level6) { playAndCheck(6); }
TEST_F(game_autoplayer, level7) { playAndCheck(7); }
TEST_F(game_autoplayer, level8) { playAndCheck(8); }

}  // namespace
