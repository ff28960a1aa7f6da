// The enemy framework (spawning, the logic window, lifetime, death, the
// respawn list, kicks and touches), the kinds' finer rules, the frame clamp
// and a smoke run of every level set's enemies in a generated level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "enemy_world.h"
#include "level_support.h"
#include "records.h"
#include "test_support.h"

namespace {

using enemytest::Cells;
using enemytest::fields;
namespace behaviour = vxdata::behaviour;
namespace look = vxdata::look;

// The recorder logs sounds by handle, so tests name a sound by its offset from kSoundBase and hand
// the sum to played().
constexpr int32_t kRespawnSound = herotest::kSoundBase + 11;
constexpr int32_t kBangSound = herotest::kSoundBase + 4;

// Fixture for the tests that need a bare enemy world rather than a generated level. A test may
// call inWorld() several times, with a newly built world for each call, while the clock and the
// sound recorder last for the whole test.
class game_Enemies : public gametest::Game {
 protected:
  void SetUp() override {
    Game::SetUp();
    // Sprites are enough here: the ground comes from the herotest::Map handed to inWorld(), not
    // from level files.
    gametest::copyGameData(here.path(), {"Sprites"});
  }
  // Runs body in a world of level set `set`; fails on a runtime error.
  void inWorld(int32_t set, const std::function<void()>& body, const herotest::Map& map = enemytest::openMap()) {
    // A fatal assertion inside body only returns from body, not from the test, so statements after
    // inWorld() still run. A runtime error comes back as text and is reported by the check below.
    const std::string err = run(
        [&] {
          // The world has to stand before body runs, because the bodies use tgame, tplayer and
          // ttime straight away.
          enemytest::buildEnemyWorld(set, map);
          body();
        },
        herotest::heroModules());
    ASSERT_EQ(err, "");
  }
  gametest::FakeClock clock{100000};
  gametest::SoundRecorder sound;
};

// Counts the recorded PlaySound calls for one handle. "PlaySound(" is 10 characters long, so
// substr(10) starts at the first argument and stoi stops at the first character after its digits:
// "PlaySound(42, ..." gives 42.
int32_t played(const gametest::SoundRecorder& rec, int32_t handle) {
  int32_t n = 0;
  for (const std::string& s : rec.calls("PlaySound(")) n += std::stoi(s.substr(10)) == handle ? 1 : 0;
  return n;
}

// ------------------------------------------------------------ spawning ---
TEST_F(game_Enemies, SpawnMakesOnlyTheTypesOfTheLevelSet) {
  inWorld(0, [] {
    // The cannon is made the current record first, so that the checks on tenemy can tell whether a
    // spawn, refused or successful, puts the caller's record back.
    ScriptObject* cannon = enemytest::place(7, 400, 624, {{25, 39}});
    vxObjStore(&tenemy, cannon);
    // Skull balls (12) belong to levels 3-8; types outside the table are none.
    for (int32_t type : {12, -1, 64, 1000}) EXPECT_EQ(spawnnewenemy(type, 10, 10, 1, 1, 5, 0, 0), 0);
    // One enemy is the cannon alone: the four refused types must not leave a half-made record
    // behind.
    EXPECT_EQ(enemytest::countEnemies(), 1);
    EXPECT_EQ(tenemy, cannon) << "the caller's record stays current";

    // The arguments after the type are x, y, xspeed, yspeed and lifetime, as the field checks
    // below show: 40, 50, 4, -1 and 100.
    spawnnewenemy(8, 40, 50, 4, -1, 100, 0, 0);
    EXPECT_EQ(tenemy, cannon);
    ASSERT_EQ(enemytest::countEnemies(8), 1);
    // A new enemy goes to the end of the list, which is why the tests fetch what was just spawned
    // with vxObjLast().
    const tenemyinfo_rec* b = fields(vxObjLast(vxType(type_tenemyinfo)));
    EXPECT_EQ(b->kind, behaviour::cannonball);
    EXPECT_EQ(b->animkind, look::cannonball);
    EXPECT_EQ(b->image, vecAt(tgame->enemyimages, kEnemyImageSlots, 6).i);
    EXPECT_EQ(b->harms, 1);
    EXPECT_EQ(b->kickable, 0);
    EXPECT_EQ(b->dieontouch, 1);
    EXPECT_EQ(b->lifetime, 100);
    // With respawns at 0 the ball leaves no entry in the respawn list when it dies.
    EXPECT_EQ(b->respawns, 0);
    EXPECT_EQ(b->waypointcount, 0);
    EXPECT_FLOAT_EQ(b->x, 40);
    EXPECT_FLOAT_EQ(b->yspeed, -1);
  });
  inWorld(1, [] {
    // The same type 12 that set 0 refused above is accepted by set 1, so the refusal depends on
    // the set and not on the number.
    spawnnewenemy(12, 10, 10, 1, 1, 0, 0, 0);
    ASSERT_EQ(enemytest::countEnemies(12), 1);
    EXPECT_EQ(fields(vxObjLast(vxType(type_tenemyinfo)))->kind, behaviour::skullball);
  });
}

// --------------------------------------------------------- logic window ---
TEST_F(game_Enemies, OnlyEnemiesInsideTheLogicWindowRunAndAge) {
  // One ball on or just inside a bound of the window. Relative to the camera the bounds are -1408
  // and +2048 in x, -1088 and +1568 in y; for example 1000 + 2048 = 3048.
  struct Case {
    float x, y;
    bool runs;
  };
  // Camera at (1000, 1000): x in (-408, 3048), y in (-88, 2568), bounds excluded.
  const Case cases[] = {{3048, 1200, false}, {3047.5f, 1200, true},   {-408, 1200, false}, {-407.5f, 1200, true},
                        {1200, 2568, false}, {1200, 2567.5f, true}, {1200, -88, false},  {1200, -87.5f, true}};
  inWorld(0, [&] {
    tgame->camerax = 1000;
    tgame->cameray = 1000;
    // Kept in the order of cases, since the checks pair balls[i] with cases[i].
    std::vector<ScriptObject*> balls;
    for (const Case& c : cases) {
      // Speed 4 and lifetime 50 make one pass visible twice: a ball that ran is 4 px further and
      // has 49 left, a ball outside keeps both values.
      spawnnewenemy(8, c.x, c.y, 4, 0, 50, 0, 0);
      balls.push_back(vxObjLast(vxType(type_tenemyinfo)));
    }
    // The window is tested before the move. The ball at 3047.5 ends at 3051.5, outside, yet counts
    // as run; the one at -408 would reach -404, inside, yet stays where it is.
    runenemylogic();
    for (size_t i = 0; i < balls.size(); ++i) {
      SCOPED_TRACE(i);
      const tenemyinfo_rec* b = fields(balls[i]);
      EXPECT_FLOAT_EQ(b->x, cases[i].x + (cases[i].runs ? 4.0f : 0.0f));
      EXPECT_EQ(b->lifetime, cases[i].runs ? 49 : 50);
    }
  });
}

TEST_F(game_Enemies, LifetimeRunningOutDestroysWithScoreAndNoRespawnForProjectiles) {
  inWorld(3, [] {
    tplayer->score = 0;
    spawnnewenemy(5, 300, 300, 0, 0, 3, 0, 0);  // bolt
    ScriptObject* bolt = vxObjLast(vxType(type_tenemyinfo));
    // A value of its own, so that the score of 7 at the end can only have come from this bolt.
    fields(bolt)->points = 7;
    // Lifetime 3 counts down 3, 2, 1 over these two passes, and the third pass brings it to 0 and
    // marks the bolt dead.
    runenemylogic();
    runenemylogic();
    EXPECT_EQ(fields(bolt)->dead, 0);
    runenemylogic();
    EXPECT_EQ(fields(bolt)->dead, 1);
    EXPECT_EQ(fields(bolt)->lifetime, 0);
    // Death takes two passes: one sets dead, the next pays the points and deletes the record.
    // Until then the pointer is valid, but after this call bolt must not be read.
    runenemylogic();
    EXPECT_EQ(enemytest::countEnemies(), 0);
    EXPECT_EQ(tplayer->score, 7);
    EXPECT_EQ(enemytest::countRespawns(), 0);
  });
}

// -------------------------------------------------------------- respawn ---
TEST_F(game_Enemies, RespawnComesBackFarAwayOrAfterItsDelayWithItsLifetime) {
  inWorld(0, [this] {
    tplayer->score = 0;
    ScriptObject* egore = enemytest::place(0, 300, 640, {{18, 40}, {30, 40}});
    tenemyinfo_rec* e = fields(egore);
    // An unusual lifetime, set before death, shows that the respawn entry carries it over to the
    // enemy that comes back.
    e->lifetime = 40;
    e->dead = 1;
    // The waiting times below are built on this delay, so the test stops here if the set's table
    // gives another one.
    ASSERT_EQ(e->respawndelay, 30000);
    runenemylogic();
    EXPECT_EQ(tplayer->score, 15);
    EXPECT_EQ(enemytest::countEnemies(), 0);
    ASSERT_EQ(enemytest::countRespawns(), 1);
    const trespawnenemyinfo_rec* r = vxFields<trespawnenemyinfo_rec>(vxObjFirst(vxType(type_trespawnenemyinfo)));
    // The delay is counted from the pass that removed the enemy, and the path is copied into the
    // entry, because the enemy record itself is gone by now.
    EXPECT_EQ(r->deathtime, ttime->thistime);
    EXPECT_EQ(vecAt(r->waypointx, kWaypointSlots, 1).i, 30);

    // Near the camera and within its delay: stays dead.
    ttime->thistime += 30000;
    // Exactly 30000 ms have passed and nothing returns: the elapsed time must be greater than the
    // delay, not equal to it.
    runrespawnenemylogic();
    EXPECT_EQ(enemytest::countRespawns(), 1);
    EXPECT_EQ(played(sound, kRespawnSound), 0);
    // One millisecond past the delay it comes back even on screen, with
    // the lifetime it had and without its knockback.
    ttime->thistime += 1;
    // Taken before the comeback, since the effects of the death are still in the list and would
    // otherwise be counted with the new ones.
    const int32_t effects = enemytest::countEffects();
    runrespawnenemylogic();
    ASSERT_EQ(enemytest::countEnemies(), 1);
    EXPECT_EQ(enemytest::countRespawns(), 0);
    EXPECT_EQ(played(sound, kRespawnSound), 1);
    const tenemyinfo_rec* back = fields(vxObjFirst(vxType(type_tenemyinfo)));
    EXPECT_EQ(back->lifetime, 40);
    EXPECT_EQ(back->knockback, 0);
    EXPECT_EQ(back->kind, behaviour::egorewalknpause);
    EXPECT_FLOAT_EQ(back->x, 300);
    EXPECT_EQ(vecAt(back->waypointx, kWaypointSlots, 1).i, 30);
    // The comeback adds seven effects. The left side counts kinds 5 and 6 alone while effects held
    // all kinds, so the sum also fails if some other kind was in the list.
    EXPECT_EQ(enemytest::countEffects(5) + enemytest::countEffects(6), effects + 7);

    // Without a delay only distance brings it back.
    vxObjStore(&tenemy, vxObjFirst(vxType(type_tenemyinfo)));
    // A delay of 0 switches the return by time off rather than making it due at once: even a
    // million milliseconds later the entry is still waiting.
    fields(tenemy)->respawndelay = 0;
    fields(tenemy)->dead = 1;
    runenemylogic();
    ttime->thistime += 1000000;
    runrespawnenemylogic();
    EXPECT_EQ(enemytest::countRespawns(), 1);
    // It lies at x = 300: inside the window while the camera is within
    // -2388..+2348 of 0 (bounds excluded).
    for (float cx : {2347.0f, -2387.0f}) {
      // This window is wider than the logic window: from camera - 2048 to camera + 2688. With the
      // camera at 2347 the enemy lies at 300 - 2347 = -2047, one pixel inside, so it stays away.
      tgame->camerax = cx;
      runrespawnenemylogic();
      EXPECT_EQ(enemytest::countRespawns(), 1) << cx;
    }
    // Now the enemy lies at 300 - 2348 = -2048, on the bound itself, which counts as outside, so
    // it comes back.
    tgame->camerax = 2348;
    runrespawnenemylogic();
    EXPECT_EQ(enemytest::countRespawns(), 0);
    EXPECT_EQ(enemytest::countEnemies(0), 1);
  });
}

TEST_F(game_Enemies, DeathEffectsFollowTheAnimationRoutine) {
  // A type number has a meaning only within its set: type 0 is egore in set 0 and copper in set 3.
  // The last two fields are the expected numbers of effects of kind 5 and kind 6.
  struct Case {
    int32_t set, type, animkind, explosions, small;
  };
  const Case cases[] = {
      // the dragon: two explosions, six small ones over its shown part
      {2, 4, look::dragonright, 2, 6},
      // four explosions up a tall figure; two
      {0, 0, look::egore, 4, 3}, {0, 3, look::whirlwind, 4, 3}, {0, 5, look::cook, 4, 3},
      {0, 4, look::reaper, 2, 3},
      // balls: one small explosion
      {0, 8, look::cannonball, 0, 1}, {1, 12, look::skullball, 0, 1}, {1, 15, look::lavaball, 0, 1},
      // any other routine
      {0, 1, look::yappinskull, 1, 3}, {3, 0, look::copper, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("animkind " + std::to_string(c.animkind));
    // A world for each case, so that effects of one death are not counted for the next.
    inWorld(c.set, [&] {
      ScriptObject* o = enemytest::place(c.type, 300, 300, {{19, 19}});
      // The effects hang on animkind, so a change in the set's table is reported here rather than
      // as a wrong count further down.
      ASSERT_EQ(fields(o)->animkind, c.animkind);
      fields(o)->dead = 1;
      runenemylogic();
      EXPECT_EQ(enemytest::countEffects(5), c.explosions);
      EXPECT_EQ(enemytest::countEffects(6), c.small);
      // The total equals the two kinds together, so a death makes effects of no other kind.
      EXPECT_EQ(enemytest::countEffects(), c.explosions + c.small);
    });
  }
}

TEST_F(game_Enemies, RespawnedTrapsStartOverAndTheStoneGoesBackUnderItsCeiling) {
  inWorld(2, [] {
    ttime->thistime = 1000;
    ScriptObject* dragon = enemytest::place(4, 320, 640, {{20, 40}, {20, 32}});
    ScriptObject* snake = enemytest::place(9, 320, 656, {{20, 40}, {25, 40}});
    ScriptObject* stone = enemytest::place(8, 328, 630, {{20, 30}});
    // All three start from a state other than 0, or a reset could not be told from a state that
    // was simply kept.
    fields(dragon)->state = 4;
    fields(snake)->state = 2;
    fields(stone)->state = 3;
    for (ScriptObject* o : {dragon, snake, stone}) fields(o)->dead = 1;
    runenemylogic();
    // Clears the effects of the three deaths, so that the counts at the end see the comeback
    // alone.
    vxObjDeleteEach(vxType(type_autoaniminfo));
    // 60000 ms after the deaths the delays of all three have run out, so one respawn pass brings
    // them all back.
    ttime->thistime = 1000 + 60000;
    runrespawnenemylogic();
    ASSERT_EQ(enemytest::countEnemies(), 3);
    // The old pointers went with the deaths, so the new enemies are found by walking the list and
    // told apart by kind.
    for (ScriptObject* o = vxObjFirst(vxType(type_tenemyinfo)); o != nullptr; o = vxObjNext(o)) {
      const tenemyinfo_rec* e = fields(o);
      if (e->kind == behaviour::stonedrop) {
        EXPECT_EQ(e->state, 3) << "the stone keeps its state";
        // The stone was placed at y = 630, but its first waypoint is row 30, and 30 * 16 = 480 is
        // where it returns.
        EXPECT_FLOAT_EQ(e->y, 480);
      } else {
        EXPECT_EQ(e->state, 0) << e->kind;
      }
    }
    // Only the stone's small puff: the two traps come back without effects.
    EXPECT_EQ(enemytest::countEffects(6), 1);
    EXPECT_EQ(enemytest::countEffects(), 1);
  });
}

// ---------------------------------------------------- kicks and touches ---
// The hero stands at screen (400, 400) kicking right (frame 45) within the
// kick window; an enemy sits where the foot reaches, over the hero too.
void kickingHero() {
  // Call this inside a running world, because it reads ttime. The kick started 10 ms ago, which is
  // within the kick window; a test ends the kick by moving kickwhen further back, as with 300 ms
  // below.
  tplayer->x = 400;
  tplayer->y = 400;
  tplayer->frame = 45;
  tplayer->kickwhen = ttime->thistime - 10;
}

TEST_F(game_Enemies, AKickBeatsATouchInTheSameFrame) {
  inWorld(0, [this] {
    kickingHero();
    ScriptObject* skull = enemytest::place(1, 438, 375, {{27, 23}});
    tenemyinfo_rec* e = fields(skull);
    // No logic pass runs in this test, so the frame set here is the one that is drawn and the one
    // the two collision checks below use.
    e->frame = 0;
    // Both the foot and the hero's own picture touch the skull here.
    ASSERT_EQ(vx_ImagesCollide(e->image, 438, 375, 0, tgame->footimage, 400, 400, 0), 1);
    ASSERT_EQ(vx_ImagesCollide(e->image, 438, 375, 0, tgame->heroimage, 400, 400, 45), 1);
    // The drawing pass also decides kicks and touches, so no other call is needed to see the
    // outcome.
    drawenemysonscreen();
    EXPECT_EQ(e->dead, 1);
    EXPECT_EQ(tplayer->touchingenemy, 0);
    EXPECT_EQ(played(sound, kBangSound), 1);
    ASSERT_GE(enemytest::countEffects(0), 1);
    // The last effect is the mark of the hit, 5 px above the skull's y of 375. The death effects
    // do not get in the way, since they come with the next logic pass.
    const autoaniminfo_rec* hit = vxFields<autoaniminfo_rec>(vxObjLast(vxType(type_autoaniminfo)));
    EXPECT_FLOAT_EQ(hit->ax, 438);
    EXPECT_FLOAT_EQ(hit->ay, 370);

    // Out of the kick window the same skull only touches.
    e->dead = 0;
    tplayer->kickwhen = ttime->thistime - 300;
    drawenemysonscreen();
    EXPECT_EQ(e->dead, 0);
    EXPECT_EQ(tplayer->touchingenemy, 1);
    // The skull at x = 438 is right of the hero at 400, hence 0.
    EXPECT_EQ(tplayer->enemyleft, 0);
    EXPECT_EQ(tplayer->knockback, 1);
  });
}

TEST_F(game_Enemies, EnemiesThatCannotBeKickedOnlyTouchAndSomeDieOfIt) {
  inWorld(0, [] {
    kickingHero();
    spawnnewenemy(8, 438, 375, 0, 0, 0, 0, 0);  // cannonball: harms, not kickable, dies on touch
    tenemyinfo_rec* ball = fields(vxObjLast(vxType(type_tenemyinfo)));
    ball->frame = 0;
    // The foot does reach the ball, so the touch and the death below come from the ball not being
    // kickable and not from a kick that missed.
    ASSERT_EQ(vx_ImagesCollide(ball->image, 438, 375, 0, tgame->footimage, 400, 400, 0), 1);
    drawenemysonscreen();
    EXPECT_EQ(tplayer->touchingenemy, 1);
    EXPECT_EQ(ball->dead, 1) << "dies on touch";

    // The same ball again, now surviving a touch and with knockback 0, to show that the hero takes
    // over the knockback of the enemy that touched him.
    ball->dead = 0;
    ball->dieontouch = 0;
    ball->knockback = 0;
    drawenemysonscreen();
    EXPECT_EQ(tplayer->touchingenemy, 1);
    EXPECT_EQ(tplayer->knockback, 0);
    EXPECT_EQ(ball->dead, 0);

    // Invulnerable or frozen, the hero takes no touch.
    tplayer->invulnerableuntil = ttime->thistime;
    drawenemysonscreen();
    EXPECT_EQ(tplayer->touchingenemy, 0);
    // The pass before left 0 here, so this 1 shows that the drawing pass sets knockback back to 1
    // before it looks for touches.
    EXPECT_EQ(tplayer->knockback, 1);
    // Invulnerability is taken away first, so that the frozen controls are the one thing left to
    // prevent the touch.
    tplayer->invulnerableuntil = 0;
    iplayerdelaycontrols = 5;
    drawenemysonscreen();
    EXPECT_EQ(tplayer->touchingenemy, 0);
  });
}

TEST_F(game_Enemies, TheLastTouchingEnemyGivesKnockbackAndSide) {
  inWorld(0, [] {
    tplayer->x = 400;
    tplayer->y = 400;
    tplayer->frame = 14;
    // One ball on either side of the hero at x = 400. Both touch him in one pass, and the later
    // one in the list must win.
    spawnnewenemy(8, 385, 370, 0, 0, 0, 0, 0);
    spawnnewenemy(8, 415, 370, 0, 0, 0, 0, 0);
    // Knockback and side both come from the second ball, so the hero must end up with its 0 and
    // with enemyleft 0.
    fields(vxObjLast(vxType(type_tenemyinfo)))->knockback = 0;
    for (ScriptObject* o = vxObjFirst(vxType(type_tenemyinfo)); o != nullptr; o = vxObjNext(o)) {
      // Without this the touch would mark the balls dead; the collision check then makes sure that
      // each of them really reaches the hero.
      fields(o)->dieontouch = 0;
      ASSERT_EQ(vx_ImagesCollide(fields(o)->image, vx_ftoi(fields(o)->x), 370, 0, tgame->heroimage, 400, 400, 14), 1);
    }
    drawenemysonscreen();
    EXPECT_EQ(tplayer->touchingenemy, 1);
    EXPECT_EQ(tplayer->enemyleft, 0) << "the last one is right of the hero";
    EXPECT_EQ(tplayer->knockback, 0);
  });
}

TEST_F(game_Enemies, PartialEnemiesAreDrawnAndHitByTheirRectangleOnly) {
  inWorld(2, [] {
    // The spike stands at cell (20, 40), which is pixel (320, 640), so the hero is just above its
    // base.
    tplayer->x = 336;
    tplayer->y = 639;
    tplayer->frame = 14;
    tgame->cameray = 200;  // the spike's base (y 640) inside the drawn rows
    // An upspike fully down: nothing of it shows, nothing touches.
    ScriptObject* spike = enemytest::place(7, 0, 0, {{20, 40}, {20, 36}});
    vxObjStore(&tenemy, spike);
    // enemy_logic() works on tenemy, so the spike had to be stored there first. This pass gives
    // the rectangle its values.
    enemy_logic();
    tenemyinfo_rec* e = fields(spike);
    ASSERT_EQ(e->partial, 1);
    ASSERT_EQ(e->recty, -128);
    drawenemysonscreen();
    EXPECT_EQ(tplayer->touchingenemy, 0);
    // Shot up by 64 pixels it touches the hero standing over it.
    e->recty = -64;
    drawenemysonscreen();
    EXPECT_EQ(tplayer->touchingenemy, 1);
  });
}

// ------------------------------------------------------------ waypoints ---
// The waypoint a follower heads for, each time it changes.
std::vector<int32_t> targets(ScriptObject* o, int32_t frames) {
  // Starts with the present waypoint and then adds one entry per change, so a follower that never
  // turns gives a single entry. The enemy must outlive all the frames, as o is read after each
  // pass.
  std::vector<int32_t> seq{fields(o)->waypoint};
  for (int32_t f = 0; f < frames; ++f) {
    runenemylogic();
    if (fields(o)->waypoint != seq.back()) seq.push_back(fields(o)->waypoint);
  }
  return seq;
}

TEST_F(game_Enemies, WaypointsArePingPongedOrFlownAsACircuit) {
  inWorld(0, [] {
    ScriptObject* cook = enemytest::place(5, 160, 640, {{10, 40}, {20, 40}, {30, 40}});
    fields(cook)->waypoint = 0;
    const std::vector<int32_t> seq = targets(cook, 600);
    // Fatal on purpose: the comparison below takes begin() + 6 and would run past the end of a
    // shorter list.
    ASSERT_GE(seq.size(), 6u);
    EXPECT_EQ(std::vector<int32_t>(seq.begin(), seq.begin() + 6), (std::vector<int32_t>{0, 1, 2, 1, 0, 1}));
  });
  inWorld(3, [] {
    // Waypoint 0 does not come up again on this circuit: after the last one, 3, the plane heads
    // for 1.
    ScriptObject* plane = enemytest::place(7, 300, 200, {{19, 12}, {40, 12}, {40, 18}, {19, 18}});
    const std::vector<int32_t> seq = targets(plane, 3000);
    ASSERT_GE(seq.size(), 7u);
    EXPECT_EQ(std::vector<int32_t>(seq.begin(), seq.begin() + 7), (std::vector<int32_t>{1, 2, 3, 1, 2, 3, 1}));
  });
}

TEST_F(game_Enemies, AFollowerWithoutWaypointsOrOnItsTargetStaysPut) {
  inWorld(0, [] {
    // No path: no movement.
    ScriptObject* skull = enemytest::place(1, 200, 200, {{12, 12}});
    // Two waypoints in one cell, the skull on them: no steps to divide by.
    ScriptObject* egore = enemytest::place(0, 320, 640, {{20, 40}, {20, 40}});
    // The single cell gives the skull no path. Both cells of egore are pixel (320, 640), where it
    // already stands, so the distance is 0 and arriving must not divide by it.
    for (int32_t f = 0; f < 5; ++f) runenemylogic();
    EXPECT_FLOAT_EQ(fields(skull)->x, 200);
    EXPECT_FLOAT_EQ(fields(skull)->y, 200);
    EXPECT_FLOAT_EQ(fields(egore)->x, 320);
    EXPECT_FLOAT_EQ(fields(egore)->y, 640);
    EXPECT_GT(fields(egore)->state, 0) << "arrived at once";
  });
}

// -------------------------------------------------------- kind specifics ---
TEST_F(game_Enemies, CopperAimsByTheAngleAndShootsFromThatFramesMuzzle) {
  // Screen y grows downwards, so a positive angle points below the enemy: at 40 degrees the hero
  // is about 153 px right and 129 px down, and frame 4 is expected.
  struct Aim {
    float degrees;  // clockwise on screen, 0 to the right
    int32_t frame;  // -1: a gap, the frame stays
  };
  const Aim aims[] = {{0, 2},     {345, 2},   {15, 2},   {330, 1},  {300, 0},  {290, 0},  {25, 3},
                      {40, 4},    {70, 4},    {80, -1},  {90, -1},  {100, -1}, {120, 5},  {150, 6},
                      {180, 7},   {205, 8},   {230, 9},  {250, 9},  {260, -1}, {280, -1}};
  // Offset of the bullet from the enemy's position, indexed by aiming frame. Frame 0 fires from
  // (600 + 27, 400 - 44) = (627, 356).
  const int32_t muzzle[10][2] = {{27, -44}, {34, -32}, {40, -16}, {36, 2},  {30, 14},
                                 {-30, 14}, {-36, 2},  {-40, -16}, {-34, -32}, {-27, -44}};
  inWorld(3, [&] {
    ScriptObject* copper = enemytest::place(0, 600, 400, {{37, 25}});
    tenemyinfo_rec* e = fields(copper);
    vxObjStore(&tenemy, copper);
    for (const Aim& a : aims) {
      SCOPED_TRACE(a.degrees);
      const double r = a.degrees * 3.14159265358979 / 180.0;
      tplayer->x = 600 + float(200 * std::cos(r));
      tplayer->y = 400 + float(200 * std::sin(r));
      // State 2 is aiming, and the long timer keeps the shot away while the angles are tried.
      e->state = 2;
      e->timer = 1000;
      // 17 is none of the ten aiming frames, so finding it again proves that the angle fell into a
      // gap.
      e->frame = 17;
      enemy_logic();
      EXPECT_EQ(e->frame, a.frame < 0 ? 17 : a.frame);
    }
    // Straight below (no x difference) is a gap: each frame fires from its muzzle.
    tplayer->x = 600;
    tplayer->y = 500;
    for (int32_t f = 0; f < 10; ++f) {
      SCOPED_TRACE(f);
      e->state = 2;
      // With the timer at 0 this one pass fires and goes on to state 3.
      e->timer = 0;
      e->frame = f;
      enemy_logic();
      EXPECT_EQ(e->state, 3);
      EXPECT_EQ(e->timer, 36);
      const tenemyinfo_rec* b = fields(vxObjLast(vxType(type_tenemyinfo)));
      ASSERT_EQ(b->kind, behaviour::bullet);
      EXPECT_FLOAT_EQ(b->x, float(600 + muzzle[f][0]));
      EXPECT_FLOAT_EQ(b->y, float(400 + muzzle[f][1]));
      // The bullet's xspeed carries the number of the direction, not a speed; the next test shows
      // how the bullet turns it into a flight.
      EXPECT_FLOAT_EQ(b->xspeed, float(f));
      EXPECT_EQ(b->lifetime, 100);
      vxObjStore(&tenemy, copper);
    }
  });
}

TEST_F(game_Enemies, BulletsFlyTheTenDirectionsOfTheAimingFrames) {
  // Per direction: the step in x, the step in y and the frame of the bullet's sheet. Direction 0
  // takes a bullet from (300, 300) to (302.3, 297.5) and shows frame 4.
  const float flight[10][3] = {{2.3f, -2.5f, 4}, {4, -1.5f, 3}, {5.3f, 0, 2},  {4, 1.5f, 1},  {2.3f, 2.5f, 0},
                               {-2.3f, 2.5f, 9}, {-4, 1.5f, 8}, {-5.3f, 0, 7}, {-4, -1.5f, 6}, {-2.3f, -2.5f, 5}};
  inWorld(3, [&] {
    for (int32_t k = 0; k < 10; ++k) {
      SCOPED_TRACE(k);
      spawnnewenemy(1, 300, 300, float(k), 0, 100, 0, 0);
      vxObjStore(&tenemy, vxObjLast(vxType(type_tenemyinfo)));
      enemy_logic();
      const tenemyinfo_rec* b = fields(tenemy);
      EXPECT_FLOAT_EQ(b->x, 300 + flight[k][0]);
      EXPECT_FLOAT_EQ(b->y, 300 + flight[k][1]);
      EXPECT_EQ(b->frame, int32_t(flight[k][2]));
      EXPECT_EQ(b->dead, 0);
    }
    // Neither out of range nor between two directions is rounded to a neighbour: a value that is
    // not a whole number from 0 to 9 kills the bullet in its first pass.
    for (float bad : {10.0f, -1.0f, 2.5f}) {
      spawnnewenemy(1, 300, 300, bad, 0, 100, 0, 0);
      vxObjStore(&tenemy, vxObjLast(vxType(type_tenemyinfo)));
      enemy_logic();
      EXPECT_EQ(fields(tenemy)->dead, 1) << bad;
    }
  });
}

TEST_F(game_Enemies, StomperWaitsDropsAtMost144BouncesRestsAndRises) {
  inWorld(3, [] {
    // Hanging at row 30 over a floor 12 rows down: the drop is capped at 144.
    ScriptObject* s = enemytest::place(2, 0, 0, {{20, 30}, {20, 42}, {30, 39}});
    tenemyinfo_rec* e = fields(s);
    const float base = 30 * 16 - 16;
    for (int32_t f = 0; f < 50; ++f) runenemylogic();
    EXPECT_EQ(e->state, 0) << "waits for the hero on a trigger";
    EXPECT_EQ(e->recty, 0);
    EXPECT_FLOAT_EQ(e->y, base);
    // The trigger cell (30, 39) is pixel (480, 624); the hero stands 16 px right of its corner,
    // which is near enough to start the drop.
    tplayer->x = 496;
    tplayer->y = 624;
    const int32_t coins = enemytest::countEffects(4);
    runenemylogic();
    EXPECT_EQ(e->state, 1);
    EXPECT_EQ(enemytest::countEffects(4), coins + 1);
    // The hero leaves at once: the cycle must finish without him and must not start again when it
    // gets back to state 0.
    tplayer->x = 1900;
    int32_t frames = 0, impacts = 0, deepest = 0;
    float lastspeed = 0;
    // The frame limit ends the loop should the stomper never settle; the checks after it then fail
    // instead of the test hanging.
    while (e->state == 1 && frames < 1000) {
      // xspeed changes at an impact and at no other time during the drop, so comparing it before
      // and after a pass counts the impacts.
      const float before = e->xspeed;
      runenemylogic();
      ++frames;
      deepest = std::max(deepest, e->recty);
      ASSERT_LE(e->recty, 144);
      // One frame per 16 px shown, held at 8: recty 100 gives frame 6, and recty 144 would give 9
      // but shows 8.
      ASSERT_EQ(e->frame, std::min(8, std::max(0, e->recty >> 4)));
      // y makes up for what the frame already shows: at recty 100 it is 464 + 100 - 96 = 468, at
      // the full 144 it is 464 + 144 - 128 = 480.
      ASSERT_FLOAT_EQ(e->y, base + float(e->recty - e->frame * 16));
      if (e->xspeed != before) {
        ++impacts;
        EXPECT_EQ(e->recty, 144);
        if (impacts == 1) lastspeed = e->yspeed;
      }
    }
    EXPECT_EQ(deepest, 144);
    EXPECT_EQ(impacts, 4);
    EXPECT_LT(lastspeed, 0.0f) << "bounces back up";
    EXPECT_EQ(e->state, 2);
    EXPECT_FLOAT_EQ(e->xspeed, 100);
    int32_t rest = 0;
    while (e->state == 2) runenemylogic(), ++rest;
    // Entered with xspeed at 100, the rest lasts 101 passes, one more than that number.
    EXPECT_EQ(rest, 101);
    int32_t rise = 0;
    while (e->state == 3) runenemylogic(), ++rise;
    // One pixel per pass, from 144 back to 0.
    EXPECT_EQ(rise, 144);
    EXPECT_EQ(e->recty, 0);
    int32_t wait = 0;
    while (e->state == 4) runenemylogic(), ++wait;
    EXPECT_EQ(wait, 101);
    EXPECT_EQ(e->state, 0);
  });
}

TEST_F(game_Enemies, ALavaBallFallingIntoDeadlyGroundVanishesWithoutEffectsOrScore) {
  herotest::Map map = enemytest::openMap();
  // Row 30 becomes deadly ground across the map; its top edge is y = 30 * 16 = 480.
  map.rows[30] = std::string(130, '^');
  inWorld(
      1,
      [] {
        tplayer->score = 0;
        // Lifetime 0 means no limit here, so the ball falls until the ground ends it.
        spawnnewenemy(15, 300, 400, 0, 0, 0, 0, 0);
        ScriptObject* ball = vxObjLast(vxType(type_tenemyinfo));
        fields(ball)->points = 9;
        int32_t frames = 0;
        while (fields(ball)->dead == 0 && frames < 200) runenemylogic(), ++frames;
        ASSERT_EQ(fields(ball)->dead, 1);
        EXPECT_EQ(fields(ball)->silent, 1);
        // 479.5 is where y starts to round to 480, the first pixel of the deadly row.
        EXPECT_GE(fields(ball)->y, 479.5f);
        // Counted after the death and before the pass that removes the ball, because that pass is
        // where effects and points would appear.
        const int32_t effects = enemytest::countEffects();
        runenemylogic();
        EXPECT_EQ(enemytest::countEnemies(), 0);
        EXPECT_EQ(enemytest::countEffects(), effects);
        EXPECT_EQ(tplayer->score, 0);

        // On solid ground it bursts as any projectile.
        spawnnewenemy(15, 300, 600, 0, 0, 0, 0, 0);
        ball = vxObjLast(vxType(type_tenemyinfo));
        while (fields(ball)->dead == 0) runenemylogic();
        EXPECT_EQ(fields(ball)->silent, 0);
        runenemylogic();
        // The one small explosion of a ball. The count covers the whole test, so it also confirms
        // that the silent ball left none.
        EXPECT_EQ(enemytest::countEffects(6), 1);
      },
      map);
}

TEST_F(game_Enemies, BonesAmmoBouncesOnceThenDiesOnTheSecondHit) {
  inWorld(2, [] {
    spawnnewenemy(2, 300, 600, 2, 0, 0, 0, 0);
    ScriptObject* bone = vxObjLast(vxType(type_tenemyinfo));
    tenemyinfo_rec* b = fields(bone);
    // Frame 32 reaches the floor (y = 600 + 0.075 * 32 * 33 / 2 = 639.6 rounds to 640).
    for (int32_t f = 0; f < 31; ++f) runenemylogic();
    // One pass before the floor: y is 600 + 0.075 * 31 * 32 / 2 = 637.2, and nothing has slowed
    // the bone yet.
    EXPECT_FLOAT_EQ(b->xspeed, 2);
    runenemylogic();
    EXPECT_EQ(b->dead, 0);
    // After 32 passes the falling speed is 0.075 * 32 = 2.4; the bounce turns it round and keeps
    // nine tenths, giving -2.16, and halves xspeed from 2 to 1.
    EXPECT_NEAR(b->yspeed, -0.9f * 0.075f * 32, 1e-4);
    EXPECT_FLOAT_EQ(b->xspeed, 1);
    int32_t frames = 0;
    while (b->dead == 0 && frames < 200) {
      runenemylogic();
      ++frames;
      if (b->dead == 0) {
        // While it lives the bone must not round to the floor at 640, since that contact is what
        // kills it.
        ASSERT_LT(b->y, 639.5f);
      }
    }
    EXPECT_EQ(b->dead, 1);
    // More than one pass shows that it flew again after the bounce and did not die on the same
    // contact.
    EXPECT_GT(frames, 1);
    EXPECT_FLOAT_EQ(b->xspeed, 1) << "no second bounce";
  });
}

TEST_F(game_Enemies, UpspikeRisesAtMost128) {
  inWorld(2, [] {
    // The same place beside the trigger cell (30, 39) as in the stomper's test.
    tplayer->x = 496;
    tplayer->y = 624;
    // The top waypoint 20 rows up would make 320 pixels.
    ScriptObject* s = enemytest::place(7, 0, 0, {{20, 40}, {20, 20}, {30, 39}});
    tenemyinfo_rec* e = fields(s);
    // Starts at the hidden position, so a spike that never moves fails the check below.
    int32_t highest = -128;
    for (int32_t f = 0; f < 200; ++f) {
      runenemylogic();
      highest = std::max(highest, e->recty);
    }
    // From -128 to 0 is the full 128 px; the far waypoint does not take it any higher.
    EXPECT_EQ(highest, 0);
    // Without waypoints it fires on its own after 200 frames.
    ScriptObject* lone = enemytest::place(7, 0, 0, {{40, 40}});
    vxObjStore(&tenemy, lone);
    enemy_logic();
    // A single pass is enough, although the hero is not near: with one cell there is no trigger to
    // wait for.
    EXPECT_EQ(fields(lone)->state, 1);
    EXPECT_EQ(fields(lone)->timer, 200);
  });
}

TEST_F(game_Enemies, SpiderMovesDirectlyAndKeepsBothSpeeds) {
  inWorld(2, [] {
    // 80 pixels right and down at D 1.15: n = 70 steps of 80 / 70.
    ScriptObject* s = enemytest::place(6, 320, 400, {{20, 25}, {25, 30}});
    vxObjStore(&tenemy, s);
    enemy_logic();
    const tenemyinfo_rec* e = fields(s);
    // 80 / 1.15 is 69.6, taken as 70 whole steps, so each step is about 1.143 px. Both axes keep
    // that speed, so the diagonal is not slowed down.
    EXPECT_FLOAT_EQ(e->xspeed, 80.0f / 70.0f);
    EXPECT_FLOAT_EQ(e->yspeed, 80.0f / 70.0f);
    EXPECT_FLOAT_EQ(e->x, 320 + 80.0f / 70.0f);
    EXPECT_FLOAT_EQ(e->y, 400 + 80.0f / 70.0f);
  });
}

TEST_F(game_Enemies, ASnakeHeadSpitsStompersWhenTheHeroHoldsAllKeys) {
  inWorld(3, [] {
    ScriptObject* s = enemytest::place(9, 0, 0, {{20, 40}, {25, 40}});
    tenemyinfo_rec* e = fields(s);
    tplayer->key1 = tplayer->key2 = tplayer->key3 = tplayer->key4 = 1;
    vxObjStore(&tenemy, s);
    e->state = 2;
    // For this kind waypoint is a counter and not an index into the path, which has two cells
    // here. At 47 in state 2 the next pass spits.
    e->waypoint = 47;
    e->rectheight = 0;
    enemy_logic();
    EXPECT_EQ(e->state, 3);
    EXPECT_EQ(fields(vxObjLast(vxType(type_tenemyinfo)))->kind, behaviour::stomper) << "type 2 of level 8 is the stomper";
    tplayer->key4 = 0;
    vxObjStore(&tenemy, s);
    // The first shot moved the head on to state 3, so state and counter are put back to get a
    // second one, now with a key missing.
    e->state = 2;
    e->waypoint = 47;
    enemy_logic();
    EXPECT_EQ(fields(vxObjLast(vxType(type_tenemyinfo)))->kind, behaviour::snakesammo);
  });
}

// ---------------------------------------------------------------- frames ---
TEST_F(game_Enemies, WingedHeadAndBonesStayInsideTheirSixFrames) {
  // (t / 165) mod 4 = 3 and (t / 105) mod 4 = 3, facing left: 3 + 3 = 6.
  inWorld(0, [this] {
    // 607 mod 4 = 3, the last step of the cycle; facing left adds 3, and the sum of 6 is one past
    // the last frame, 5.
    clock.set(165 * 607);
    ScriptObject* head = enemytest::place(6, 200, 200, {{12, 12}});
    fields(head)->xspeed = -1;
    vxObjStore(&tenemy, head);
    enemy_logic();
    EXPECT_EQ(fields(head)->frame, 5);
    drawenemysonscreen();
  });
  inWorld(2, [this] {
    // The same edge for the other period: 955 mod 4 = 3.
    clock.set(105 * 955);
    ScriptObject* bones = enemytest::place(1, 200, 640, {{12, 40}});
    fields(bones)->xspeed = -1;
    vxObjStore(&tenemy, bones);
    enemy_logic();
    EXPECT_EQ(fields(bones)->frame, 5);
    drawenemysonscreen();
  });
}

// Every type of every set, 2,000 frames of random states each: the frame
// chosen stays inside the sheet, and drawing (which refuses a frame outside
// the sheet) runs.
TEST_F(game_Enemies, EveryAnimationDrawsOnlyFramesOfItsSheet) {
  for (int32_t set = 0; set < 4; ++set) {
    const vxdata::LevelSet& ls = vxdata::kLevelSets[set];
    for (int32_t t = 0; t < ls.typeCount; ++t) {
      const int32_t type = ls.types[t].type;
      SCOPED_TRACE("set " + std::to_string(set) + " type " + std::to_string(type));
      int32_t outside = 0;
      inWorld(set, [&] {
        // The seed follows from set and type, such as 207 for set 2 and type 7, so a failing type
        // gets the same values on each run with the same standard library.
        std::mt19937 rng(uint32_t(set * 100 + type));
        auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
        auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        ScriptObject* o = enemytest::place(type, 300, 300, {{18, 18}, {22, 18}, {26, 20}, {20, 16}});
        tenemyinfo_rec* e = fields(o);
        const int32_t frames = enemysheetframes(e->image);
        for (int32_t i = 0; i < 2000; ++i) {
          clock.set(pick(0, 2000000));
          // The frame time is taken from the clock, so that the two time sources agree.
          ttime->thistime = clock.now();
          e->state = pick(-3, 8);
          e->timer = pick(-3, 300);
          // Kept within the path, as is rectheight below, while state, timer and frame are also
          // given values no normal run would reach.
          e->waypoint = pick(0, e->waypointcount);
          e->forward = pick(0, 1);
          e->aux = pick(0, 1);
          e->frame = pick(-5, 25);
          e->phase = pick(0, 100000);
          e->xspeed = real(-8, 8);
          e->yspeed = real(-8, 8);
          e->recty = pick(-300, 200);
          e->rectheight = pick(0, e->waypointcount);
          e->x = real(100, 500);
          e->y = real(100, 400);
          // Logic may have killed the enemy in the round before, so it is revived for this one.
          e->dead = 0;
          vxObjStore(&tenemy, o);
          enemy_logic();
          // Counted and not asserted here, so a bad animation gives one report per type instead of
          // up to 2000.
          if (e->frame < 0 || e->frame >= frames) ++outside;
          // Logic may have moved it far away; a position on the picture makes the drawing pass
          // really draw the frame.
          e->x = real(100, 500);
          e->y = real(100, 400);
          drawenemysonscreen();
          // Removes whatever the enemy shot, or projectiles would pile up over the rounds. The
          // next record is fetched before the delete, and o itself stays because it is used again.
          for (ScriptObject* c = vxObjFirst(vxType(type_tenemyinfo)); c != nullptr;) {
            ScriptObject* next = vxObjNext(c);
            if (c != o) vxObjDelete(c);
            c = next;
          }
        }
      });
      EXPECT_EQ(outside, 0);
    }
  }
}

// ----------------------------------------------------------------- smoke ---
class game_EnemySmoke : public ::testing::TestWithParam<int32_t> {
 protected:
  vxtest::WorkDir here{"vxenemysmoke"};
};

// Every placeable type of the set, copied from the generated level's own
// placements (or given a small path) and moved next to the hero, who stands
// and kicks now and then; 3,000 frames of the enemy passes.
TEST_P(game_EnemySmoke, EveryPlaceableTypeRunsBesideTheHero) {
  const int32_t set = GetParam();
  // The parameter is a set; this level stands for it.
  const int32_t level = enemytest::kSetLevel[set];
  gametest::copyGameData(here.path(), {"Menu", "Sprites", "Level" + std::to_string(level)});
  gametest::FakeClock clock(100000);
  gametest::SoundRecorder sound;
  // Declared outside the run because they are checked after it has ended.
  int32_t placed = 0, kills = 0, peak = 0;
  const auto r = gametest::run(
      [&] {
        leveltest::prepareLevel(level);
        tpreference->soundoff = 0;
        loadlevel();
        levelcellpass();
        // The walk stores each enemy in tenemy, which is the record enemy_init() works on.
        for (int32_t more = vxObjEachFirst(&tenemy, vxType(type_tenemyinfo)); more;
             more = vxObjEachNext(&tenemy))
          enemy_init();
        const float hx = tplayer->x, hy = tplayer->y;
        const int32_t hcx = vx_ftoi(hx) / 16, hcy = vx_ftoi(hy) / 16;
        const vxdata::LevelSet& ls = vxdata::kLevelSets[set];
        int32_t slot = 0;
        for (int32_t t = 0; t < ls.typeCount; ++t) {
          // Types that a level cannot place, such as those that are only shot, are left out; the
          // count at the end leaves them out too.
          if (ls.types[t].placeable() == 0) continue;
          const int32_t type = ls.types[t].type;
          ScriptObject* model = nullptr;
          for (ScriptObject* o = vxObjFirst(vxType(type_tenemyinfo)); o != nullptr; o = vxObjNext(o))
            if (fields(o)->type == type) model = o;
          // Waypoint 0 a few cells beside the hero, the rest kept in place
          // relative to it.
          const int32_t sx = hcx + 4 + 3 * (slot % 6) - 9, sy = hcy - (slot / 6) * 2;
          // Six places to a row, 3 cells apart, from 5 cells left of the hero to 10 right of him;
          // each further row lies 2 cells higher.
          ++slot;
          Cells cells{{sx, sy}, {sx + 6, sy}, {sx - 4, sy - 2}};
          if (model != nullptr) {
            const tenemyinfo_rec* m = fields(model);
            cells.clear();
            // Shifts the whole path so that waypoint 0 lands on the chosen cell: with waypoint 0
            // at 50 and sx at 20, dx is -30 and a waypoint at 56 becomes 26.
            const int32_t dx = sx - vecAt(m->waypointx, kWaypointSlots, 0).i;
            const int32_t dy = sy - vecAt(m->waypointy, kWaypointSlots, 0).i;
            // waypointcount is the index of the last waypoint, one less than their number, hence
            // <=.
            for (int32_t i = 0; i <= m->waypointcount; ++i)
              cells.push_back({vecAt(m->waypointx, kWaypointSlots, i).i + dx, vecAt(m->waypointy, kWaypointSlots, i).i + dy});
          }
          enemytest::place(type, float(sx * 16), float(sy * 16), cells);
          ++placed;
        }
        tplayer->invulnerableuntil = 0;
        for (int32_t f = 0; f < 3000; ++f) {
          clock.advance(16);
          ttime->thistime = clock.now();
          // A kick lasts 6 of 40 frames, 96 ms at 16 ms a frame, and frames 45 and 47 take turns.
          const bool kick = f % 40 < 6;
          tplayer->frame = kick ? (f % 80 < 40 ? 45 : 47) : 14;
          if (kick && f % 40 == 0) tplayer->kickwhen = ttime->thistime;
          // Keeps the hero in the middle of the 640 x 480 picture except near the edges of the
          // level, where the camera stops.
          tgame->camerax = std::max(0.0f, std::min(tgame->cameramaxx, hx - 320));
          tgame->cameray = std::max(0.0f, std::min(tgame->cameramaxy, hy - 240));
          // Going from 10 down to below 0 takes 11 frames, so the respawn list is looked at on
          // every eleventh one.
          tgame->respawncountdown -= 1;
          if (tgame->respawncountdown < 0) {
            tgame->respawncountdown = 10;
            runrespawnenemylogic();
          }
          const int32_t before = enemytest::countRespawns();
          runenemylogic();
          // Counts the passes in which the respawn list grew: two enemies dying in one pass count
          // once, and projectiles, which leave no entry, do not count.
          kills += enemytest::countRespawns() > before ? 1 : 0;
          drawenemysonscreen();
          runautoanims();
          handleredrawtilelist();
          peak = std::max(peak, enemytest::countEnemies());
        }
      },
      leveltest::levelModules());
  EXPECT_EQ(r.error, "");
  int32_t placeable = 0;
  for (int32_t t = 0; t < vxdata::kLevelSets[set].typeCount; ++t) placeable += vxdata::kLevelSets[set].types[t].placeable();
  // Every placeable type must have been set down once, whether or not the level offered a model
  // for it.
  EXPECT_EQ(placed, placeable);
  EXPECT_GT(kills, 0) << "the kicking hero destroys something";
  EXPECT_LT(peak, 400) << "projectiles die away";
}

// Range(0, 4) leaves out its end, giving sets 0 to 3; the test names show the level used instead
// of the set's index.
INSTANTIATE_TEST_SUITE_P(Sets, game_EnemySmoke, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int32_t>& i) {
                           return "Levels" + std::to_string(enemytest::kSetLevel[i.param]);
                         });

// ------------------------------------------------------------ in play ---
class game_EnemiesInPlay : public ::testing::TestWithParam<int32_t> {
 protected:
  vxtest::WorkDir here{"vxenemyplay"};
};

// A generated level set up as the play loop does, its frames run through
// the game's own passes with the camera held still over a moving enemy:
// the picture inside the enemy's box changes between frames 30 apart.
TEST_P(game_EnemiesInPlay, TheFramesShowEnemiesMoving) {
  const int32_t level = GetParam();
  gametest::copyGameData(here.path(), {"Menu", "Sprites", "Level" + std::to_string(level)});
  gametest::FakeClock clock(100000);
  gametest::SoundRecorder sound;
  int32_t kind = -1, changed = 0, drawn = 0;
  float moved = 0;
  const auto r = gametest::run(
      [&] {
        leveltest::prepareLevel(level);
        tpreference->musicoff = 1;
        loadlevel();
        // Must follow loadlevel(), as the target is picked from the enemies of the loaded level
        // and the frames below run the game's own loop.
        initilizegameloop();
        // A flier (skulls on level 1, the plane on level 8) keeps moving.
        ScriptObject* target = nullptr;
        for (ScriptObject* o = vxObjFirst(vxType(type_tenemyinfo)); o != nullptr && target == nullptr; o = vxObjNext(o))
          if (fields(o)->kind == 1 || fields(o)->kind == 2 || fields(o)->kind == 33) target = o;
        // Only leaves the lambda; kind then stays -1 and the checks after the run fail as well.
        ASSERT_NE(target, nullptr);
        tenemyinfo_rec* e = fields(target);
        kind = e->kind;
        // The hero out of play (frozen, not drawn) where the camera frames
        // the enemy.
        tplayer->x = e->x;
        tplayer->y = e->y;
        iplayerdelaycontrols = 1000;
        const float x0 = e->x, y0 = e->y;
        std::vector<int32_t> first;
        int32_t bx = 0, by = 0, bw = 0, bh = 0;
        // Frame 20 gives the reference picture, after the camera has had time to settle, and frame
        // 50 is compared with it.
        for (int32_t f = 0; f <= 50; ++f) {
          clock.advance(16);
          ttime->thistime = clock.now();
          mainloop();
          runenemylogic();
          renderdisplay();
          drawenemysonscreen();
          runautoanims();
          handleredrawtilelist();
          if (f != 20 && f != 50) continue;
          // The box is fixed once, at frame 20, so that both pictures are read from the same part
          // of the screen although the enemy moves on.
          if (f == 20) {
            bx = vx_ftoi(e->x) - vx_ftoi(tgame->camerax) - vx_ImageXHandle(e->image);
            by = vx_ftoi(e->y) - vx_ftoi(tgame->cameray) - vx_ImageYHandle(e->image);
            bw = vx_ImageWidth(e->image);
            bh = vx_ImageHeight(e->image);
            // At least part of the box has to be on the screen, or there would be no pixels to
            // compare.
            drawn = bx + bw > 0 && by + bh > 0 && bx < 640 && by < 480 ? 1 : 0;
          }
          // vx_ReadPixelFast() needs the buffer locked, and it is unlocked again before the next
          // frame is drawn.
          vx_LockBuffer(vx_BackBuffer());
          for (int32_t y = std::max(0, by); y < std::min(480, by + bh); ++y)
            for (int32_t x = std::max(0, bx); x < std::min(640, bx + bw); ++x) {
              const int32_t p = vx_ReadPixelFast(x, y, vx_BackBuffer());
              // Pixels are stored row by row from the part of the box on the screen, and the index
              // below repeats that order. With bx = -10 and bw = 50, 40 columns are visible, so x
              // = 5 in the third row is entry 2 * 40 + 5 = 85.
              if (f == 20)
                first.push_back(p);
              else
                changed += p != first[size_t((y - std::max(0, by)) * (std::min(640, bx + bw) - std::max(0, bx)) +
                                             (x - std::max(0, bx)))]
                               ? 1
                               : 0;
            }
          vx_UnlockBuffer(vx_BackBuffer());
        }
        // The distance between start and end on both axes, not the length of the way flown.
        moved = std::fabs(e->x - x0) + std::fabs(e->y - y0);
      },
      leveltest::levelModules());
  ASSERT_EQ(r.error, "");
  EXPECT_NE(kind, -1);
  EXPECT_EQ(drawn, 1);
  EXPECT_GT(moved, 10.0f);
  EXPECT_GT(changed, 20) << "pixels that changed inside the enemy's box";
}

INSTANTIATE_TEST_SUITE_P(Levels, game_EnemiesInPlay, ::testing::Values(1, 8),
                         [](const ::testing::TestParamInfo<int32_t>& i) { return "Level" + std::to_string(i.param); });

}  // namespace
