// The kind table: every behaviour 0-37 run for N frames through the logic
// pass on an open map with a floor at y = 640, its state, position, death
// and children compared with values worked out by hand from the schemes:
//
// - direct walkers whose distance is a multiple of D step exactly D a frame
//   and arrive on the first frame that starts within R of the target;
// - steered fliers gain 0.175 a frame until within 0.2 of the step (about
//   D), then keep that speed: x = sum of 0.175 k, then the kept speed;
// - projectiles add gravity before moving: y = y0 + N vy + g N (N + 1) / 2;
// - the machines' states were walked frame by frame (see each row).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "enemy_world.h"
#include "records.h"
#include "test_support.h"

namespace {

using enemytest::Cells;

constexpr int32_t kAny = -99999;        // state drawn at random: not compared
constexpr int32_t kWhirlwindType = 20;  // test-only entry of set 0 (no set uses kind 3)

struct KindRow {
  int32_t kind, set, type;
  bool spawned;  // made by spawnnewenemy (a projectile) instead of placed
  float x, y, vx, vy;
  int32_t lifetime;
  Cells cells;  // waypoint 0 first
  float hx, hy;  // hero; 0, 0: far away
  int32_t frames;
  int32_t state;
  float ex, ey;
  int32_t dead;
  int32_t childType, children;  // -1: no children expected
};

// clang-format off
const KindRow kKinds[] = {
    // 0 egore: 150 px at 3 a frame, arrival on frame 46 (305 is within 16 of 320), then 54 frames of the pause.
    {0, 0, 0, false, 170, 640, 0, 0, 0, {{10, 40}, {20, 40}}, 0, 0, 100, 96, 308, 640, 0, -1, 0},
    // 1 skull ping-pong: speed 0.175 k up to 3.325 (frame 19), then 3.325: 33.25 + 81 * 3.325.
    {1, 0, 1, false, 100, 288, 0, 0, 0, {{6, 18}, {56, 18}}, 0, 0, 100, 0, 402.575f, 288, 0, -1, 0},
    // 2 skull random: D 3.1, speed up to 2.975 (frame 17): 26.775 + 83 * 2.975.
    {2, 0, 2, false, 100, 288, 0, 0, 0, {{6, 18}, {56, 18}}, 0, 0, 100, 0, 373.7f, 288, 0, -1, 0},
    // 3 whirlwind: x steered as kind 1.
    {3, 0, kWhirlwindType, false, 100, 288, 0, 0, 0, {{6, 18}, {56, 18}}, 0, 0, 100, 0, 402.575f, 288, 0, -1, 0},
    // 4 cook: 100 px at 2, arrival on frame 44 (466 within 16 of 480), one more step of 2.
    {4, 0, 5, false, 380, 640, 0, 0, 0, {{20, 40}, {30, 40}}, 0, 0, 44, 150, 468, 640, 0, -1, 0},
    // 5 winged head: ten frames of 0.175 k.
    {5, 0, 6, false, 100, 288, 0, 0, 0, {{6, 18}, {56, 18}}, 0, 0, 10, 0, 109.625f, 288, 0, -1, 0},
    // 6, 7 cannons: the shot on frame 21 (state 20).
    {6, 0, 7, false, 400, 624, 0, 0, 0, {{25, 39}}, 0, 0, 21, 21, 400, 624, 0, 8, 1},
    {7, 0, 9, false, 400, 624, 0, 0, 0, {{25, 39}}, 0, 0, 21, 21, 400, 624, 0, 8, 1},
    // 8 cannonball: 4 a frame, lifetime 100 runs out on frame 100.
    {8, 0, 8, true, 300, 300, 4, 0, 100, {}, 0, 0, 100, 0, 700, 300, 1, -1, 0},
    // 9 small ghost: as kind 5.
    {9, 1, 10, false, 100, 288, 0, 0, 0, {{6, 18}, {56, 18}}, 0, 0, 10, 0, 109.625f, 288, 0, -1, 0},
    // 10, 12 plants: the hero within 325 px; the skull ball on frame 16.
    {10, 1, 11, false, 400, 624, 0, 0, 0, {{25, 39}}, 500, 624, 16, 16, 400, 624, 0, 12, 1},
    // 11 skull ball: 20 frames, g 0.05: 300 - 44 + 0.05 * 210.
    {11, 1, 12, true, 300, 300, 4.5f, -2.2f, 0, {}, 0, 0, 20, 0, 390, 266.5f, 0, -1, 0},
    {12, 1, 13, false, 400, 624, 0, 0, 0, {{25, 39}}, 300, 624, 16, 16, 400, 624, 0, 12, 1},
    // 13 lava spitter: a ball on frame 1, the next at least 10 frames later.
    {13, 1, 14, false, 400, 500, 0, 0, 0, {{25, 31}}, 0, 0, 5, 0, 400, 500, 0, 15, 1},
    // 14 lava ball: 40 frames, g 0.075: 500 - 200 + 0.075 * 820.
    {14, 1, 15, true, 300, 500, 0, -5, 0, {}, 0, 0, 40, 0, 300, 361.5f, 0, -1, 0},
    // 15 arm: 5 px from the target: one step of 5 arrives, then 10 frames of the 50-frame pause.
    {15, 1, 16, false, 475, 640, 0, 0, 0, {{20, 40}, {30, 40}}, 0, 0, 11, 40, 480, 640, 0, -1, 0},
    // 16 bones: one step of 2.8 (140 / 50); the throw count falls to -1.
    {16, 2, 1, false, 340, 640, 0, 0, 0, {{20, 40}, {30, 40}}, 0, 0, 1, -1, 342.8f, 640, 0, -1, 0},
    // 17 bones ammo: reaches the floor (y rounds to 640) on frame 32: 600 + 0.075 * 528; bounces.
    {17, 2, 2, true, 300, 600, 2, 0, 0, {}, 0, 0, 32, 0, 364, 639.6f, 0, -1, 0},
    // 18 bat: D 3.2, speed up to 3.15 (frame 18): 29.925 + 32 * 3.15.
    {18, 2, 3, false, 100, 288, 0, 0, 0, {{6, 18}, {56, 18}}, 0, 0, 50, 0, 230.725f, 288, 0, -1, 0},
    // 19 dragon: hidden (1), the hero on trigger 2 (2), rising 128 px in 64 frames (to frame 66),
    // 101 frames watching (167), 11 breathing: three skull balls on frame 178, sinking (5).
    {19, 2, 4, false, 320, 640, 0, 0, 0, {{20, 40}, {20, 32}, {30, 39}}, 496, 624, 178, 5, 320, 640, 0, 12, 3},
    // 20 mummy: one step of 180 / 103, then the snap finds the floor 15 px below y = 625.
    {20, 2, 5, false, 300, 624, 0, 0, 0, {{15, 39}, {30, 39}}, 0, 0, 1, 0, 301.747573f, 625, 0, -1, 0},
    // 21 spider: straight down by 112 / 97.
    {21, 2, 6, false, 320, 400, 0, 0, 0, {{20, 25}, {20, 32}}, 0, 0, 1, 0, 320, 401.154639f, 0, -1, 0},
    // 22 upspike: trigger on frame 1, 31 frames of warning (32), 16 frames of rising 4 to 64 px (48).
    {22, 2, 7, false, 0, 0, 0, 0, 0, {{20, 40}, {20, 36}, {30, 39}}, 496, 624, 48, 3, 336, 640, 0, -1, 0},
    // 23 stone: placed (1), the hero under it (2), 47 frames falling: 480 + 0.075 * 47 * 46 lands in the floor.
    {23, 2, 8, false, 0, 0, 0, 0, 0, {{20, 30}}, 336, 630, 49, 3, 328, 642.15f, 1, -1, 0},
    // 24 snake head: waits at waypoint 0 (row * 16 + 16).
    {24, 2, 9, false, 0, 0, 0, 0, 0, {{20, 40}, {15, 40}, {25, 40}}, 0, 0, 1, 1, 320, 656, 0, -1, 0},
    // 25 snake ammo: 20 frames, g 0.075: 300 - 24 + 0.075 * 210.
    {25, 2, 10, true, 300, 300, 3.6f, -1.2f, 0, {}, 0, 0, 20, 0, 372, 291.75f, 0, -1, 0},
    // 26 copper: starts its patrol.
    {26, 3, 0, false, 300, 625, 0, 0, 0, {{15, 39}, {30, 39}}, 0, 0, 1, 1, 300, 625, 0, -1, 0},
    // 27 bullet: flight 2 is (+5.3, 0).
    {27, 3, 1, true, 300, 300, 2, 0, 100, {}, 0, 0, 10, 0, 353, 300, 0, -1, 0},
    // 28 stomper without waypoints: drops at once (frame 1), the drop passes 144 on frame 31: frame 8, y = base + 16.
    {28, 3, 2, false, 0, 0, 0, 0, 0, {{20, 30}}, 0, 0, 31, 1, 320, 480, 0, -1, 0},
    // 29 dog: the hero in waypoint 1's coarse cell: runs.
    {29, 3, 3, false, 320, 625, 0, 0, 0, {{20, 39}, {30, 39}}, 496, 624, 1, 1, 320, 625, 0, -1, 0},
    // 30 driller: the hero on trigger 1 (frame 1), 31 frames aiming, the bolt on frame 32.
    {30, 3, 4, false, 320, 640, 0, 0, 0, {{20, 40}, {30, 39}}, 478, 632, 32, kAny, 320, 640, 0, 5, 1},
    // 31 bolt: 5 a frame, lifetime 60.
    {31, 3, 5, true, 300, 300, 0, 0, 60, {}, 0, 0, 60, 0, 600, 300, 1, -1, 0},
    // 32 bin: the hero between the columns and near: crouch (1) for 21 frames, flying on frame 22.
    {32, 3, 6, false, 320, 624, 0, 0, 0, {{20, 39}, {30, 39}}, 400, 624, 22, 2, 320, 624, 0, -1, 0},
    // 33 plane: steered 0.175 on its first frame, a bomb at once with the hero below.
    {33, 3, 7, false, 300, 200, 0, 0, 0, {{19, 12}, {40, 12}, {40, 15}}, 300, 400, 1, 0, 300.175f, 200, 0, 8, 1},
    // 34 bomb: yspeed 0.15 k, xspeed 2 * 0.95^k: 10 frames.
    {34, 3, 8, true, 300, 300, 2, 0, 160, {}, 0, 0, 10, 0, 315.247998f, 308.25f, 0, -1, 0},
    // 35 spaceship: the one column (frame 1), diving from -16: 25 frames to 59, then 6 a frame to 101, within 64 of row 10.
    {35, 3, 14, false, 320, 300, 0, 0, 0, {{20, 20}, {30, 10}}, 0, 0, 33, 2, 480, 101, 0, 15, 1},
    // 36 plasma: straight, no gravity.
    {36, 3, 15, true, 300, 300, 2, 1, 0, {}, 0, 0, 10, 0, 320, 310, 0, -1, 0},
    // 37 alien: the hero between the columns: crouch.
    {37, 3, 16, false, 320, 624, 0, 0, 0, {{20, 39}, {30, 39}}, 400, 624, 1, 1, 320, 624, 0, -1, 0},
};
// clang-format on

class game_EnemyKinds : public gametest::Game {
 protected:
  void SetUp() override {
    Game::SetUp();
    gametest::copyGameData(here.path(), {"Sprites"});
  }
};

TEST_F(game_EnemyKinds, EveryKindFollowsItsSchemeForNFrames) {
  gametest::FakeClock clock(100000);
  gametest::SoundRecorder sound;
  bool seen[38] = {};
  for (const KindRow& k : kKinds) {
    SCOPED_TRACE("kind " + std::to_string(k.kind));
    seen[k.kind] = true;
    int32_t state = 0, dead = 0, kind = -1, children = 0;
    float x = 0, y = 0;
    const std::string err = run(
        [&] {
          enemytest::buildEnemyWorld(k.set);
          if (k.type == kWhirlwindType) {
            tenemygenerationinfo_rec* g = rec<tenemygenerationinfo_rec>(arr1(genenemytypes, kWhirlwindType).o);
            *g = {1, kWhirlwindType, 3, 4, 10, 3, 1, 1, 0, 1};
          }
          if (k.hx != 0 || k.hy != 0) {
            tplayer->x = k.hx;
            tplayer->y = k.hy;
          }
          ScriptObject* o = nullptr;
          if (k.spawned) {
            spawnnewenemy(k.type, k.x, k.y, k.vx, k.vy, k.lifetime, 0, 0);
            o = vxObjLast(vxType(type_tenemyinfo));
          } else {
            o = enemytest::place(k.type, k.x, k.y, k.cells);
          }
          for (int32_t f = 0; f < k.frames; ++f) runenemylogic();
          const tenemyinfo_rec* e = enemytest::fields(o);
          kind = e->kind;
          state = e->state;
          dead = e->dead;
          x = e->x;
          y = e->y;
          if (k.childType >= 0) children = enemytest::countEnemies(k.childType);
        },
        herotest::heroModules());
    ASSERT_EQ(err, "");
    EXPECT_EQ(kind, k.kind);
    if (k.state != kAny) {
      EXPECT_EQ(state, k.state);
    }
    EXPECT_NEAR(x, k.ex, 0.01);
    EXPECT_NEAR(y, k.ey, 0.01);
    EXPECT_EQ(dead, k.dead);
    if (k.childType >= 0) {
      EXPECT_EQ(children, k.children);
    }
  }
  for (int32_t kind = 0; kind < 38; ++kind) EXPECT_TRUE(seen[kind]) << "no row for kind " << kind;
}

}  // namespace
