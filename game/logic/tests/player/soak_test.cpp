// A long session: first the last password leads once through the
// completion screens, the end screen and the credits (what the game loads
// for them the first time, it keeps: the credits' text, the name entry's
// text), then the automated player plays levels 1 to 8 in one run, each
// started from the main menu with its password, and goes back to the main
// menu after each.  The player enters each exit once the level's effect
// animations have played out: the game keeps those alive past a level's
// end, until the next level's frames run them out.
// At every return, on the main menu's first frame, the runtime's live
// strings and objects and the heap's bytes in use are taken: the counts at
// the last return equal those at the first, and the heap grows by at most
// 5 % after the second return.  Resident memory is reported, not checked:
// it also holds the free pages the heap cannot hand back from between live
// blocks, which grow with how allocations happened to interleave (more on a
// busy machine), not with what the game keeps.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <memory>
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

// Resident memory once the heap has handed back what is free (the player's
// own plans come and go between returns).
long residentKb() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

// What the heap holds for its callers, mapped blocks included.
long heapInUseKb() {
  const struct mallinfo2 m = mallinfo2();
  return long((m.uordblks + m.hblkhd) / 1024);
}

struct Return {
  int32_t level;
  int32_t strings, objects;
  long heapKb, rssKb;
};

class game_soak : public gametest::Game {};

int32_t count(ObjectType* type) {
  int32_t n = 0;
  for (ScriptObject* o = vxObjFirst(type); o; o = vxObjNext(o)) ++n;
  return n;
}

// The menus' turning cogs come and go with time; every other object counts.
int32_t liveObjects() { return vx::lang::activeObjects() - count(vxType(type_tcoginfo)); }

TEST_F(game_soak, EightLevelsInOneRunLeaveNothingBehind) {
  const std::vector<int32_t> order = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<Return> returns;
  std::vector<int32_t> finished;
  size_t round = 0;
  auto menu = std::make_unique<autoplay::MenuPrefix>(order[0]);
  LevelPlayer player;
  enum class Phase { Preamble, Menu, Play, Leave, Done } phase = Phase::Preamble;
  auto preamble = std::make_unique<autoplay::MenuPrefix>(9);
  int64_t since = 0;
  Driver driver;
  const std::string error = driver.run([&](Driver& d, int64_t s) {
    const int32_t level = order[round];
    const int32_t items = count(vxType(type_tmenuiteminfo));
    switch (phase) {
      case Phase::Preamble:
        // The last password, straight to the completion screens and the
        // credits; out of them with Escape.
        if (!preamble->done()) {
          preamble->step(d, s);
          since = s;
          break;
        }
        if (imenubgset == 0 && items == 4) {
          d.releaseAll();
          phase = Phase::Menu;
          break;
        }
        d.set(autoplay::kEscape, (s - since) % 30 < 5);
        break;
      case Phase::Menu:
        menu->step(d, s);
        player.exitOnceEffectsEnd(true);
        if (menu->done()) {
          phase = Phase::Play;
          std::printf("step %lld: level %d starts\n", static_cast<long long>(s), level);
          std::fflush(stdout);
        }
        break;
      case Phase::Play: {
        const LevelPlayer::Status st = player.step(d, s);
        if (st == LevelPlayer::Status::Idle || st == LevelPlayer::Status::Playing) break;
        if (st == LevelPlayer::Status::ExitEntered) finished.push_back(player.level());
        else std::printf("%s", player.log().c_str());  // the player's notes on a lost level
        std::printf("step %lld: level %d over (%s)\n", static_cast<long long>(s), player.level(),
                    st == LevelPlayer::Status::ExitEntered ? "exit" : "lost");
        std::fflush(stdout);
        phase = Phase::Leave;
        since = s;
        break;
      }
      case Phase::Leave:
        if (imenubgset == 0) {
          // Back at the main menu: its first frame.  The player's plans of
          // the level just played are let go first: what is measured is the
          // game's memory, not the player's.
          d.releaseAll();
          player.reset();
          returns.push_back({level, vx::liveStrings(), liveObjects(), heapInUseKb(), residentKb()});
          if (++round == order.size() || s - since > 20000) {
            phase = Phase::Done;
            d.end();
            break;
          }
          menu = std::make_unique<autoplay::MenuPrefix>(order[round]);
          phase = Phase::Menu;
          break;
        }
        // Out of the next level with Escape once it plays; out of the
        // completion screens and the credits with Escape too.
        if (level < 8) {
          const bool nextPlays = iplayerdelaycontrols > 0 && iplayerdelaycontrols < 40 && tgame->level == level + 1;
          d.set(autoplay::kEscape, nextPlays && (s - since) % 20 < 5);
        } else {
          d.set(autoplay::kEscape, (s - since) % 30 < 5);
        }
        if (s - since > 20000) d.end();
        break;
      case Phase::Done:
        break;
    }
  });
  ASSERT_EQ(error, "");
  for (const Return& r : returns)
    std::printf("after level %d: %d strings, %d objects, %ld kB in the heap, %ld kB resident\n", r.level, r.strings,
                r.objects, r.heapKb, r.rssKb);
  EXPECT_EQ(finished, order);
  ASSERT_EQ(returns.size(), order.size());
  EXPECT_EQ(returns.back().strings, returns.front().strings);
  EXPECT_EQ(returns.back().objects, returns.front().objects);
  EXPECT_LE(double(returns.back().heapKb), double(returns[1].heapKb) * 1.05);
}

}  // namespace
