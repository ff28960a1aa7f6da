// The hero's movement on small collision maps drawn as text: step budget,
// running, jumping, one-way ground, walls, ceilings, landing, deadly
// ground, kicks, and the direction and angle helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hero_world.h"
#include "records.h"
#include "test_support.h"

namespace {

using herotest::kSoundBase;
using herotest::Map;

constexpr int32_t kTakeOffSound = kSoundBase + 5;
constexpr int32_t kWallBumpSound = kSoundBase + 7;
constexpr int32_t kSkidSound = kSoundBase + 8;
constexpr int32_t kKickSound = kSoundBase + 14;
constexpr int32_t kOutOfKicksSound = kSoundBase + 23;

// The sound handles played, in order.
std::vector<int32_t> played(const gametest::SoundRecorder& rec) {
  std::vector<int32_t> out;
  for (const std::string& s : rec.calls("PlaySound(")) out.push_back(std::stoi(s.substr(10)));
  return out;
}
using Sounds = std::vector<int32_t>;
using TileRows = std::function<int32_t(int32_t sy)>;

// Runs body on a level built from `map` with the hero standing in its 'H'
// cell, the clock at 100 s and sound recorded; fails the test on a runtime
// error.
void onMap(const Map& map, const std::function<void()>& body, gametest::SoundRecorder* sound = nullptr) {
  gametest::FakeClock clock(100000);
  std::optional<gametest::SoundRecorder> own;
  if (sound == nullptr) own.emplace();
  const auto r = gametest::run(
      [&] {
        herotest::buildWorld(map);
        body();
      },
      herotest::heroModules());
  ASSERT_EQ(r.error, "");
}

// A flat floor of `width` cells with the hero near its left end.
Map flatFloor(int32_t width = 40) {
  Map m;
  m.rows.assign(12, std::string(size_t(width), '.'));
  m.rows.push_back(std::string(size_t(width), '#'));
  m.rows[11][2] = 'H';
  return m;
}

TEST(game_HeroSteps, AFreshLevelTakesEightStepsThenSevenAFrame) {
  std::vector<int32_t> reads, steptime;
  std::vector<float> xs, ys, speeds;
  float y0 = 0;
  gametest::FakeClock* clockp = nullptr;
  gametest::FakeClock clock(100000);
  clockp = &clock;
  const auto r = gametest::run(
      [&] {
        herotest::buildWorld(flatFloor());
        y0 = tplayer->y;
        // Standing: each ground step reads the clock once, for the frame.
        for (int f = 0; f < 3; ++f) {
          const int64_t before = clockp->reads();
          handleplayermovement();
          reads.push_back(int32_t(clockp->reads() - before));
          steptime.push_back(tplayer->steptime);
          ys.push_back(tplayer->y);
        }
        // Running from rest: one acceleration per step.
        herotest::restHero();
        tcontrol->xdir = 1;
        for (int f = 0; f < 2; ++f) {
          handleplayermovement();
          speeds.push_back(tplayer->xspeed);
        }
      },
      herotest::heroModules());
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(reads, (std::vector<int32_t>{8, 7, 7}));
  EXPECT_EQ(steptime, (std::vector<int32_t>{-100, -100, -100}));
  for (float y : ys) EXPECT_EQ(y, y0);
  float v = 0;
  for (int i = 0; i < 8; ++i) v += 0.011f;
  EXPECT_EQ(speeds[0], v);
  for (int i = 0; i < 7; ++i) v += 0.011f;
  EXPECT_EQ(speeds[1], v);
}

TEST(game_HeroSteps, RunningSpeedStopsAtOnePixelAStep) {
  float top = 0, lastStride = 0;
  int32_t frames = 0;
  onMap(flatFloor(60), [&] {
    tcontrol->xdir = 1;
    for (frames = 1; frames < 40; ++frames) {
      const float x0 = tplayer->x;
      handleplayermovement();
      lastStride = tplayer->x - x0;
      if (tplayer->xspeed > top) top = tplayer->xspeed;
    }
    EXPECT_EQ(tplayer->onground, 1);
  });
  EXPECT_EQ(top, 1.0f);
  // At the cap the hero covers 7 pixels a frame.
  EXPECT_FLOAT_EQ(lastStride, 7.0f);
}

TEST(game_HeroJump, ApexIsAboutSeventyOnePixelsAndTheHeroComesBackDown) {
  float y0 = 0, top = 1e9f, yEnd = 0;
  int32_t frames = 0, landed = 0;
  std::vector<std::string> sounds;
  gametest::SoundRecorder rec;
  onMap(
      flatFloor(),
      [&] {
        y0 = tplayer->y;
        tcontrol->jump = 1;
        handleplayermovement();
        tcontrol->jump = 0;
        for (frames = 1; frames < 200 && tplayer->onground == 0; ++frames) {
          handleplayermovement();
          if (tplayer->y < top) top = tplayer->y;
        }
        landed = tplayer->onground;
        yEnd = tplayer->y;
      },
      &rec);
  // One pixel on the take-off step, then 142 rising air steps of
  // 1 - 0.007k pixels: 1 + 142 - 0.007 * 142 * 143 / 2 = 71.929; sampled
  // once a frame the top lies within a few hundredths of it.
  EXPECT_NEAR(y0 - top, 71.929f, 0.05f);
  EXPECT_EQ(int32_t(y0 - top), 71);
  EXPECT_EQ(landed, 1);
  EXPECT_EQ(std::lround(yEnd), std::lround(y0));
  EXPECT_EQ(played(rec), (Sounds{kTakeOffSound}));
}

// Running at the cap and jumping with right held: the air speed falls back
// to its soft limit, and the hero lands this far along on flat ground.
TEST(game_HeroJump, ARunningJumpAtFullSpeedCoversAboutThirteenCells) {
  float takeoffX = 0, landX = 0, airTop = 0, airEnd = 0;
  int32_t frames = 0;
  onMap(flatFloor(60), [&] {
    tcontrol->xdir = 1;
    for (int f = 0; f < 20; ++f) handleplayermovement();
    ASSERT_EQ(tplayer->xspeed, 1.0f);
    takeoffX = tplayer->x;
    tcontrol->jump = 1;
    handleplayermovement();
    tcontrol->jump = 0;
    airTop = tplayer->xspeed;
    for (frames = 1; frames < 200 && tplayer->onground == 0; ++frames) {
      airEnd = tplayer->xspeed;
      handleplayermovement();
    }
    landX = tplayer->x;
  });
  // About 286 air steps (143 up, 143 down): some 112 of them slowing by
  // 0.003 from 0.985 to the soft limit (about 92 px), the rest at about
  // 0.65 (about 113 px), and a few ground steps of the landing frame.
  EXPECT_LT(airTop, 1.0f);  // above the soft limit the air takes speed off at once
  EXPECT_GT(airEnd, 0.65f - 0.0035f - 0.003f);
  EXPECT_LE(airEnd, 0.65f);
  EXPECT_GT(landX - takeoffX, 200.0f);
  EXPECT_LT(landX - takeoffX, 216.0f);
  EXPECT_GE(frames, 40);
  EXPECT_LE(frames, 48);
}

// Solid ground this high above the feet refuses the jump; ground just
// below the head cancels it without a sound.  The hero stands with his
// feet at the last pixel row of his cell (y = 16F - 1) or one above it
// (16F - 2); the obstacles fill only two pixel rows of their cell.
TEST(game_HeroJump, HeadroomAtSixtyFivePixelsAndTakeOffAtTwentyFour) {
  struct Case {
    const char* name;
    int32_t obstacleRow;  // cells above the hero's cell
    int32_t feetUp;       // 0: y = 16F - 1, 1: y = 16F - 2
    bool jumps;
  };
  // Obstacle 'c' is solid in inner rows 14-15 only, 'k' in rows 6-7.
  const std::vector<Case> cases = {
      {"ceiling-65-reached", 4, 0, false},  // y - 65 = 16(F-5) + 14
      {"ceiling-65-missed", 4, 1, true},    // y - 65 = 16(F-5) + 13 -> 12
      {"head-24-low", 1, 0, false},         // y - 24 = 16(F-2) + 7 -> 6
      {"head-24-high", 1, 1, false},        // y - 24 = 16(F-2) + 6
  };
  for (const Case& c : cases) {
    Map m = flatFloor();
    const char obstacle = c.obstacleRow == 4 ? 'c' : 'k';
    for (int32_t col = 0; col < 40; ++col) m.rows[size_t(11 - c.obstacleRow)][size_t(col)] = obstacle;
    m.tiles['c'] = [](int32_t, int32_t sy) { return sy >= 14 ? 1 : 0; };
    m.tiles['k'] = [](int32_t, int32_t sy) { return sy == 6 || sy == 7 ? 1 : 0; };
    int32_t onground = -1;
    float yspeed = 0, dy = 0;
    gametest::SoundRecorder rec;
    onMap(
        m,
        [&] {
          tplayer->y -= float(c.feetUp);
          const float y0 = tplayer->y;
          tcontrol->jump = 1;
          playerrunning();
          onground = tplayer->onground;
          yspeed = tplayer->yspeed;
          dy = tplayer->y - y0;
        },
        &rec);
    SCOPED_TRACE(c.name);
    if (c.jumps) {
      EXPECT_EQ(onground, 0);
      EXPECT_EQ(yspeed, -1.0f);
      EXPECT_EQ(played(rec), (Sounds{kTakeOffSound}));
    } else {
      EXPECT_EQ(onground, 1);
      EXPECT_EQ(yspeed, 0.0f);
      EXPECT_EQ(dy, 0.0f);
      EXPECT_TRUE(played(rec).empty());
    }
  }
}

TEST(game_HeroOneWay, PassedFromBelowAndLandedOnFromAbove) {
  Map m = flatFloor();
  // A one-way platform three cells above the floor, over the hero.
  for (int32_t col = 0; col < 8; ++col) m.rows[9][size_t(col)] = '=';
  std::vector<int32_t> inplatform;
  int32_t onground = 0;
  float y = 0;
  onMap(m, [&] {
    tcontrol->jump = 1;
    handleplayermovement();
    tcontrol->jump = 0;
    for (int f = 0; f < 200 && tplayer->onground == 0; ++f) {
      handleplayermovement();
      inplatform.push_back(tplayer->inplatform);
    }
    onground = tplayer->onground;
    y = tplayer->y;
  });
  EXPECT_EQ(onground, 1);
  // On top of the platform (its first pixel row is 16 * 9).
  EXPECT_EQ(std::lround(y), 16 * 9 - 1);
  // He was inside the platform on the way up.
  EXPECT_NE(std::find(inplatform.begin(), inplatform.end(), 1), inplatform.end());
}

TEST(game_HeroOneWay, DownAndJumpHopsAndDropsThrough) {
  Map m = flatFloor();
  for (int32_t col = 0; col < 8; ++col) m.rows[9][size_t(col)] = '=';
  m.rows[11][2] = '.';
  m.rows[8][2] = 'H';  // standing on the platform
  float hop = 0, plain = 0, y = 0;
  int32_t offGround = -1, onground = 0;
  onMap(m, [&] {
    const float y0 = tplayer->y;
    EXPECT_EQ(std::lround(y0), 16 * 9 - 1);
    // Without down the jump is a full one.
    tcontrol->jump = 1;
    playerrunning();
    plain = tplayer->yspeed;
    herotest::restHero();
    tplayer->y = y0;
    tcontrol->ydir = 1;
    tcontrol->jump = 1;
    playerrunning();
    hop = tplayer->yspeed;
    offGround = tplayer->onground;
    tcontrol->jump = 0;
    for (int f = 0; f < 200 && tplayer->onground == 0; ++f) handleplayermovement();
    onground = tplayer->onground;
    y = tplayer->y;
  });
  EXPECT_EQ(plain, -1.0f);
  EXPECT_EQ(hop, -0.2f);
  EXPECT_EQ(offGround, 0);
  EXPECT_EQ(onground, 1);
  EXPECT_EQ(std::lround(y), 16 * 12 - 1);  // on the floor below
}

TEST(game_HeroWalls, SlowBumpStopsPushingWithoutSoundFastBumpBounces) {
  struct Case {
    const char* name;
    float xspeed;
    int32_t xdir;
    bool stops;
  };
  const std::vector<Case> cases = {{"slow", 0.2f, 1, true}, {"fast", 0.8f, 0, false}};
  for (const Case& c : cases) {
    Map m = flatFloor();
    m.rows[10][4] = '#';
    m.rows[11][4] = '#';
    float xspeed = 0, x = 0;
    int32_t frame = 0, push = 0;
    gametest::SoundRecorder rec;
    onMap(
        m,
        [&] {
          tplayer->x = 16 * 4 - 1;  // the wall's first pixel is 64
          tplayer->xspeed = c.xspeed;
          tcontrol->xdir = c.xdir;
          handleplayermovement();
          xspeed = tplayer->xspeed;
          x = tplayer->x;
          frame = tplayer->frame;
          push = pushing;
        },
        &rec);
    SCOPED_TRACE(c.name);
    EXPECT_LT(std::lround(x), 64);
    if (c.stops) {
      EXPECT_EQ(push, 1);
      EXPECT_EQ(frame, 15);  // pushing shows the skid frame
      EXPECT_LT(std::fabs(xspeed), 0.25f);
      EXPECT_TRUE(played(rec).empty());
    } else {
      EXPECT_EQ(push, 0);
      EXPECT_LT(xspeed, -0.25f);
      // Bounced back while facing the wall: the skid follows the bump.
      EXPECT_EQ(played(rec), (Sounds{kWallBumpSound, kSkidSound}));
    }
  }
}

// One ground step right from x = 63 onto cell column 4, whose tile makes a
// two-pixel bump, a two-pixel drop or a thin one-way ledge level with the
// feet: the step's extra cost and the climb or drop.
TEST(game_HeroSteps, SmallStepsUpAndDownCostMoreTime) {
  struct Case {
    const char* name;
    int32_t row;    // row of column 4 that takes the tile
    TileRows tile;  // its ground by inner pixel row
    int32_t cost;   // stepcost after the step
    float dy;
  };
  const std::vector<Case> cases = {
      {"solid bump", 11, [](int32_t sy) { return sy >= 14 ? 1 : 0; }, 150, -1.0f},
      {"drop", 12, [](int32_t sy) { return sy >= 2 ? 1 : 0; }, 50, 2.0f},
      {"one-way ledge", 11, [](int32_t sy) { return sy >= 14 ? 2 : 0; }, 150, -2.0f},
      {"flat", 12, [](int32_t) { return 1; }, 0, 0.0f},
  };
  for (const Case& c : cases) {
    Map m = flatFloor();
    m.rows[size_t(c.row)][4] = 't';
    m.tiles['t'] = [f = c.tile](int32_t, int32_t sy) { return f(sy); };
    int32_t cost = -1;
    float dx = 0, dy = 0;
    onMap(m, [&] {
      tplayer->x = 63.0f;
      tplayer->xspeed = 0.6f;
      const float y0 = tplayer->y;
      stepcost = 0;
      playerrunning();
      cost = stepcost;
      dx = tplayer->x - 63.0f;
      dy = tplayer->y - y0;
    });
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cost, c.cost);
    EXPECT_NEAR(dx, 0.6f * 0.985f, 1e-5f);
    EXPECT_EQ(dy, c.dy);
  }
}

// A step into ground of no use (a tile of 255s, or the map's edge, which
// reads -1) does not move the hero.
TEST(game_HeroWalls, UnusableGroundAndTheMapEdgeHoldTheHeroInPlace) {
  struct Case {
    const char* name;
    int32_t width;  // columns of the map
    float x;
  };
  for (const Case& c : {Case{"255", 40, 16 * 4 - 1}, Case{"edge", 4, 16 * 4 - 1}}) {
    Map m = flatFloor(c.width);
    if (c.width > 4) m.rows[11][4] = 'x';
    m.tiles['x'] = [](int32_t, int32_t) { return 255; };
    float x = 0;
    onMap(m, [&] {
      tplayer->x = c.x;
      tplayer->xspeed = 0.8f;
      handleplayermovement();
      x = tplayer->x;
    });
    SCOPED_TRACE(c.name);
    EXPECT_EQ(x, c.x);
  }
}

// One air step from just above the ground to its first pixel row.
TEST(game_HeroLanding, DiagonalLandingOnOneWayStopsStraightKeepsSpeed) {
  struct Case {
    const char* name;
    char ground;
    float xspeed;
    float xspeedAfter;
  };
  const std::vector<Case> cases = {
      {"one-way diagonal", '=', 0.6f, 0.0f},
      {"one-way straight", '=', 0.2f, 0.2f * 0.975f},
      {"solid diagonal", '#', 0.6f, 0.0f},
      {"solid straight", '#', 0.2f, 0.2f * 0.975f},
  };
  for (const Case& c : cases) {
    Map m = flatFloor();
    m.rows[12] = std::string(40, c.ground);
    int32_t onground = 0, cost = 0;
    float xspeed = -1, yspeed = -1, y = 0;
    onMap(m, [&] {
      tplayer->onground = 0;
      tplayer->x = 40.0f;
      tplayer->y = 16 * 12 - 1;
      tplayer->xspeed = c.xspeed;
      tplayer->yspeed = 0.5f;
      playerfalling();
      onground = tplayer->onground;
      cost = stepcost;
      xspeed = tplayer->xspeed;
      yspeed = tplayer->yspeed;
      y = tplayer->y;
    });
    SCOPED_TRACE(c.name);
    EXPECT_EQ(onground, 1);
    EXPECT_EQ(cost, 111);
    EXPECT_EQ(xspeed, c.xspeedAfter);
    EXPECT_EQ(yspeed, 0.0f);
    EXPECT_EQ(y, 16 * 12 - 1);
  }
}

TEST(game_HeroLanding, CeilingStraightUpReversesDiagonallyOnlyStops) {
  struct Case {
    const char* name;
    float xspeed;
    float xspeedAfter;
    float yspeedAfter;
  };
  const float up = -0.8f + 0.007f;
  const std::vector<Case> cases = {{"straight", 0.0f, 0.0f, -up}, {"diagonal", 0.6f, 0.0f, up}};
  for (const Case& c : cases) {
    Map m = flatFloor();
    m.rows[5] = std::string(40, '#');
    float xspeed = -1, yspeed = 0;
    onMap(m, [&] {
      tplayer->onground = 0;
      tplayer->x = 40.0f;
      tplayer->y = 16 * 6;  // the ceiling's last pixel row is just above
      tplayer->xspeed = c.xspeed;
      tplayer->yspeed = -0.8f;
      playerfalling();
      xspeed = tplayer->xspeed;
      yspeed = tplayer->yspeed;
    });
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xspeed, c.xspeedAfter);
    EXPECT_EQ(yspeed, c.yspeedAfter);
  }
}

TEST(game_HeroHazard, DeadlyGroundTakesTheLastHitPoint) {
  Map m = flatFloor();
  m.rows[12][2] = '^';
  int32_t health = -1, hit = 0, onground = 1, until = 0;
  onMap(m, [&] {
    ttime->thistime = 5000;
    tplayer->health = 5;
    bplayertakesahit = 0;
    handleplayermovement();
    health = tplayer->health;
    hit = bplayertakesahit;
    onground = tplayer->onground;
    until = tplayer->invulnerableuntil;
  });
  EXPECT_EQ(health, 0);
  EXPECT_EQ(hit, 1);
  EXPECT_EQ(onground, 0);
  EXPECT_EQ(until, 4000);
}

TEST(game_HeroKick, KicksAreSpacedActiveForAWhileAndRunOutAudibly) {
  struct Frame {
    int32_t t;
    int32_t kicks;
    int32_t frame;
    std::vector<int32_t> sounds;
  };
  std::vector<Frame> got;
  gametest::SoundRecorder rec;
  gametest::FakeClock clock(100000);
  const auto r = gametest::run(
      [&] {
        herotest::buildWorld(flatFloor());
        tplayer->kicks = 2;
        tplayer->kickwhen = 0;
        ioutofkickswhen = 100000 - 1000;
        tcontrol->attack = 1;
        for (int32_t t : {100000, 100010, 100030, 100290, 100310, 100550, 100560, 100600, 101110, 101111}) {
          clock.set(t);
          rec.clear();
          handleplayermovement();
          got.push_back({t, tplayer->kicks, tplayer->frame, played(rec)});
        }
      },
      herotest::heroModules());
  ASSERT_EQ(r.error, "");
  // The last kick empties the stock and, the out-of-kicks time being old,
  // says so at once; after that the notice repeats 550 ms apart.
  const std::vector<Frame> want = {
      {100000, 1, 44, {kKickSound}},  // kick: wind-up frame for 25 ms
      {100010, 1, 44, {}},
      {100030, 1, 45, {}},
      {100290, 1, 45, {}},
      {100310, 1, 14, {}},  // 300 ms: standing again
      {100550, 1, 14, {}},  // not yet past 550 ms
      {100560, 0, 44, {kKickSound, kOutOfKicksSound}},
      {100600, 0, 45, {}},
      {101110, 0, 14, {}},
      {101111, 0, 14, {kOutOfKicksSound}},
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].t);
    EXPECT_EQ(got[i].kicks, want[i].kicks);
    EXPECT_EQ(got[i].frame, want[i].frame);
    EXPECT_EQ(got[i].sounds, want[i].sounds);
  }
}

// The frame chosen for a state of the hero at a given time.
TEST(game_HeroFrames, RunningAndJumpingFramesByStateAndTime) {
  struct Case {
    const char* name;
    bool air;
    int32_t facing, xdir, ydir, push;
    float xspeed, yspeed;
    int32_t ms, kickago, before;  // clock, time since the kick, frame before
    int32_t frame;
    Sounds sounds;
    float xspeedAfter;
  };
  constexpr int32_t kNoKick = 100000;
  const int32_t skid = kSoundBase + 8;
  const std::vector<Case> cases = {
      {"stand right", false, 0, 0, 0, 0, 0.0f, 0, 7000, kNoKick, 48, 14, {}, 0.0f},
      {"stand left", false, 1, 0, 0, 0, 0.0f, 0, 7000, kNoKick, 48, 6, {}, 0.0f},
      {"drift right", false, 0, 0, 0, 0, 0.01f, 0, 7000, kNoKick, 48, 20, {}, 0.01f},
      {"drift left", false, 1, 0, 0, 0, -0.01f, 0, 7000, kNoKick, 48, 19, {}, -0.01f},
      {"crouch right", false, 0, 1, 1, 0, 0.5f, 0, 7000, kNoKick, 48, 13, {}, 0.5f},
      {"crouch left", false, 1, 0, 1, 0, 0.0f, 0, 7000, kNoKick, 48, 5, {}, 0.0f},
      {"run right k3", false, 0, 1, 0, 0, 0.5f, 0, 70 * 3, kNoKick, 48, 9, {}, 0.5f},
      {"run right k6 folds to 2", false, 0, 1, 0, 0, 0.5f, 0, 70 * 6, kNoKick, 48, 10, {}, 0.5f},
      {"run left k5 folds to 3", false, 1, 0, 0, 0, -0.5f, 0, 70 * 13, kNoKick, 48, 3, {}, -0.5f},
      {"skid right, fast", false, 0, 0, 0, 0, -0.5f, 0, 7000, kNoKick, 9, 15, {skid}, -0.5f},
      {"skid right, still skidding", false, 0, 0, 0, 0, -0.5f, 0, 7000, kNoKick, 15, 15, {}, -0.5f},
      {"skid left, slow", false, 1, 0, 0, 0, 0.1f, 0, 7000, kNoKick, 3, 7, {}, 0.1f},
      {"pushing right", false, 0, 1, 0, 1, 0.0f, 0, 7000, kNoKick, 9, 15, {}, 0.0f},
      {"kick right, wind-up", false, 0, 0, 0, 0, 0.5f, 0, 7000, 10, 14, 44, {}, 0.5f * 0.9f},
      {"kick left", false, 1, 0, 0, 0, 0.0f, 0, 7000, 100, 6, 47, {}, 0.0f},
      {"kick over at 300 ms", false, 0, 0, 0, 0, 0.0f, 0, 7000, 300, 45, 14, {}, 0.0f},
      {"rising right", true, 0, 0, 0, 0, 0.0f, -0.5f, 7000, kNoKick, 14, 21, {}, 0.0f},
      {"rising left", true, 1, 0, 0, 0, 0.0f, -0.5f, 7000, kNoKick, 6, 18, {}, 0.0f},
      {"falling right, even quarter", true, 0, 0, 0, 0, 0.0f, 0.5f, 1000, kNoKick, 21, 50, {}, 0.0f},
      {"falling right, odd quarter", true, 0, 0, 0, 0, 0.0f, 0.5f, 1250, kNoKick, 21, 51, {}, 0.0f},
      {"falling left, odd quarter", true, 1, 0, 0, 0, 0.0f, 0.5f, 1250, kNoKick, 18, 53, {}, 0.0f},
      {"kick in the air", true, 1, 0, 0, 0, 0.3f, 0.5f, 7000, 5, 18, 46, {}, 0.3f},
  };
  struct Got {
    int32_t frame;
    float xspeed;
  };
  std::vector<Got> got;
  gametest::SoundRecorder rec;
  std::vector<Sounds> sounds;
  gametest::FakeClock clock(0);
  const auto r = gametest::run(
      [&] {
        herotest::buildWorld(flatFloor());
        for (const Case& c : cases) {
          clock.set(c.ms);
          rec.clear();
          facing = c.facing;
          pushing = c.push;
          tcontrol->xdir = c.xdir;
          tcontrol->ydir = c.ydir;
          tplayer->xspeed = c.xspeed;
          tplayer->yspeed = c.yspeed;
          tplayer->kickwhen = c.ms - c.kickago;
          tplayer->frame = c.before;
          if (c.air)
            player_setframe_jumping();
          else
            player_setframe_running();
          got.push_back({tplayer->frame, tplayer->xspeed});
          sounds.push_back(played(rec));
        }
      },
      herotest::heroModules());
  ASSERT_EQ(r.error, "");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(got[i].frame, cases[i].frame);
    EXPECT_EQ(got[i].xspeed, cases[i].xspeedAfter);
    EXPECT_EQ(sounds[i], cases[i].sounds);
  }
}

TEST(game_HeroGeometry, DirectionCodesOfAStep) {
  struct Case {
    int32_t dx, dy, code;
  };
  const std::vector<Case> cases = {{0, 0, 0}, {0, -1, 1}, {1, -1, 2}, {1, 0, 3},  {1, 1, 4},
                                   {0, 1, 5}, {-1, 1, 6}, {-1, 0, 7}, {-1, -1, 8}};
  for (const Case& c : cases) EXPECT_EQ(calcdirection(100 + c.dx, 100, 50 + c.dy, 50), c.code) << c.dx << "," << c.dy;
}

TEST(game_HeroGeometry, AngleCounterClockwiseFromTheRight) {
  struct Case {
    int32_t x1, y1, x2, y2, degrees;
  };
  int32_t got[12] = {};
  const std::vector<Case> cases = {
      {0, 0, 10, 0, 0},
      {0, 0, -10, 0, 180},
      {0, 0, 0, -10, 90},
      {0, 0, 0, 10, 270},
      {0, 0, 10, -10, 45},
      {0, 0, 10, 10, 315},
      {0, 0, -10, -10, 135},
      {0, 0, -10, 10, 225},
      {5, 5, 5, 5, 0},       // the same point reads as
                             // "to the right"
      {0, 0, 100, -50, 27},  // the true direction, not a whole-number slope
      {0, 0, -100, 50, 207},
      {0, 0, 30, 100, 287},
  };
  ASSERT_EQ(gametest::run([&] {
              for (size_t i = 0; i < cases.size(); ++i)
                got[i] = getangle(cases[i].x1, cases[i].y1, cases[i].x2, cases[i].y2);
            }).error,
            "");
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].degrees) << cases[i].x2 << "," << cases[i].y2;
}

}  // namespace
