// Power-ups, door pairs, the level exit and the effect animations on a
// small empty level with the generated sprite sheets: what each pick-up
// gives, what is drawn where, door journeys, and when the exit lets the
// hero out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "items_world.h"
#include "records.h"
#include "test_support.h"

namespace {

using itemtest::Draw;
using itemtest::DrawLog;

constexpr int32_t kW = 60, kH = 40;

// Runs body on the item level (hero at (x, y)) with the clock at `now`;
// fails the test on a runtime error.
class Items : public gametest::Game {
 protected:
  void SetUp() override {
    gametest::Game::SetUp();
    itemtest::copyData(here.path());
  }
  void play(const std::function<void()>& body, float x = 400.0f, float y = 300.0f) {
    clock.set(100000);
    ASSERT_EQ(run(
                  [&] {
                    itemtest::buildLevel(kW, kH, x, y);
                    body();
                  },
                  herotest::heroModules()),
              "");
  }
  gametest::FakeClock clock{100000};
  gametest::SoundRecorder sound;
};

using game_Powerups = Items;
using game_Doors = Items;
using game_LevelExit = Items;
using game_AutoAnims = Items;

struct Anim {
  int32_t kind;
  float x, y;
  bool operator==(const Anim&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Anim& a) { return os << "{" << a.kind << " " << a.x << "," << a.y << "}"; }

std::vector<Anim> anims() {
  std::vector<Anim> out;
  for (ScriptObject* o = vxObjFirst(vxType(type_autoaniminfo)); o; o = vxObjNext(o)) {
    const autoaniminfo_rec* a = vxFields<autoaniminfo_rec>(o);
    out.push_back({a->animkind, a->ax, a->ay});
  }
  return out;
}

// ------------------------------------------------------------- pick-ups ---
struct Pickup {
  const char* name;
  int32_t kind, piece, healthBefore;
  // What the hero has afterwards, relative where it says so.
  int32_t points, kicks, health, lives, timeMs;
  int32_t keys;  // bits 0-3: keys 1-4
  int32_t coinsLeftDelta[3];  // special, silver, gold
  int32_t sound, anim, animOffset;
};

const Pickup kPickups[] = {
    {"special coin", kPowerupSpecialCoin, 0, 5, 2, 10, 5, 0, 0, 0, {-1, 0, 0}, 13, kAnimHitPuff, 16},
    {"silver coin", kPowerupSilverCoin, 0, 5, 5, 0, 5, 0, 0, 0, {0, -1, 0}, 0, kAnimCoinPuff, 8},
    {"gold coin", kPowerupGoldCoin, 0, 5, 25, 0, 5, 0, 0, 0, {0, 0, -1}, 0, kAnimCoinPuff, 8},
    {"key 1", kPowerupKey1, 0, 5, 100, 0, 5, 0, 0, 1, {0, 0, 0}, 2, kAnimSmallExplosion, 16},
    {"key 2", kPowerupKey2, 0, 5, 100, 0, 5, 0, 0, 2, {0, 0, 0}, 2, kAnimSmallExplosion, 16},
    {"key 3", kPowerupKey3, 0, 5, 100, 0, 5, 0, 0, 4, {0, 0, 0}, 2, kAnimSmallExplosion, 16},
    {"key 4", kPowerupKey4, 0, 5, 100, 0, 5, 0, 0, 8, {0, 0, 0}, 2, kAnimSmallExplosion, 16},
    {"map piece 2", kPowerupMapPiece, 2, 5, 250, 0, 5, 0, 0, 0, {0, 0, 0}, 1, kAnimSmallExplosion, 16},
    {"health at 3", kPowerupHealth, 0, 3, 25, 0, 4, 0, 0, 0, {0, 0, 0}, 12, kAnimHitPuff, 8},
    {"health at 5", kPowerupHealth, 0, 5, 25, 0, 5, 0, 0, 0, {0, 0, 0}, 12, kAnimHitPuff, 8},
    {"full health at 5", kPowerupFullHealth, 0, 5, 75, 0, 5, 0, 0, 0, {0, 0, 0}, 12, kAnimHitPuff, 8},
    {"full health at 3", kPowerupFullHealth, 0, 3, 0, 0, 5, 0, 0, 0, {0, 0, 0}, 12, kAnimHitPuff, 8},
    {"bomb", kPowerupBomb, 0, 5, 0, 0, 5, 0, 0, 0, {0, 0, 0}, 4, kAnimExplosion, 8},
    {"extra time", kPowerupExtraTime, 0, 5, 0, 0, 5, 0, 60000, 0, {0, 0, 0}, 12, kAnimHitPuff, 8},
    {"extra life", kPowerupExtraLife, 0, 5, 0, 0, 5, 1, 0, 0, {0, 0, 0}, 12, kAnimHitPuff, 8},
};

// Pick-ups lie on cell (25, 16); the hero stands with his body over the
// item's middle.
constexpr int32_t kColumn = 25, kRow = 16;

int32_t itemSize(int32_t kind) {
  const bool big = kind == kPowerupSpecialCoin || kind == kPowerupMapPiece || kind == kPowerupKey1 ||
                   kind == kPowerupKey2 || kind == kPowerupKey3 || kind == kPowerupKey4;
  return big ? 32 : 16;
}

TEST_F(game_Powerups, PickupsGiveTheirScoresAndEffects) {
  for (const Pickup& c : kPickups) {
    SCOPED_TRACE(c.name);
    sound.clear();
    int32_t points = 0, kicks = 0, health = 0, lives = 0, timeMs = 0, keys = 0;
    int32_t piece = 0, hit = 0, protect = -1, left[3] = {}, slots = 0;
    std::vector<Anim> made;
    const int32_t half = itemSize(c.kind) / 2;
    play(
        [&] {
          itemtest::place(kColumn, kRow, c.kind, 0, c.piece);
          tplayer->health = c.healthBefore;
          tplayer->score = 1000;
          tplayer->invulnerableuntil = 99999999;
          tgame->levelendtime = 500000;
          tlvl->powerups1 = tlvl->powerups2 = tlvl->powerups3 = 10;
          renderpowerups();
          points = tplayer->score - 1000;
          kicks = tplayer->kicks - 3;
          health = tplayer->health;
          lives = tplayer->lives - 3;
          timeMs = tgame->levelendtime - 500000;
          keys = tplayer->key1 | tplayer->key2 << 1 | tplayer->key3 << 2 | tplayer->key4 << 3;
          piece = vecAt(tplayer->mappiece, kMapPieceSlots, 2).i;
          hit = bplayertakesahit;
          protect = tplayer->invulnerableuntil;
          left[0] = tlvl->powerups1 - 10, left[1] = tlvl->powerups2 - 10, left[2] = tlvl->powerups3 - 10;
          slots = powerupat(kColumn, kRow) != nullptr ? 1 : 0;
          made = anims();
        },
        float(kColumn * 16 + half), float(kRow * 16 + half + 30));
    EXPECT_EQ(points, c.points);
    EXPECT_EQ(kicks, c.kicks);
    EXPECT_EQ(health, c.health);
    EXPECT_EQ(lives, c.lives);
    EXPECT_EQ(timeMs, c.timeMs);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(piece, c.kind == kPowerupMapPiece ? 1 : 0);
    // The bomb's hit lands whatever protection the hero had.
    EXPECT_EQ(hit, c.kind == kPowerupBomb ? 1 : 0);
    EXPECT_EQ(protect, c.kind == kPowerupBomb ? 0 : 99999999);
    EXPECT_EQ(std::vector<int32_t>(left, left + 3), std::vector<int32_t>(c.coinsLeftDelta, c.coinsLeftDelta + 3));
    EXPECT_EQ(slots, 0) << "the power-up is gone from the grid";
    EXPECT_EQ(itemtest::effectsPlayed(sound), std::vector<int32_t>{c.sound});
    const float ax = float(kColumn * 16 + c.animOffset), ay = float(kRow * 16 + c.animOffset);
    EXPECT_EQ(made, (std::vector<Anim>{{c.anim, ax, ay}}));
  }
}

TEST_F(game_Powerups, SilentWithEffectsOff) {
  int32_t points = 0;
  play([&] {
    tpreference->soundoff = 1;
    itemtest::place(25, 16, kPowerupGoldCoin);
    tplayer->x = 25 * 16 + 8;
    tplayer->y = 16 * 16 + 38;
    renderpowerups();
    points = tplayer->score;
  });
  EXPECT_EQ(points, 25);
  EXPECT_TRUE(sound.calls("PlaySound").empty());
}

// A key also restarts the level tune when it has stopped.
TEST_F(game_Powerups, KeyRestartsAStoppedLevelTune) {
  play(
      [&] {
        pmusictracktune = 55;
        pmusictrackchannel = 0;
        itemtest::place(kColumn, kRow, kPowerupKey3);
        renderpowerups();
      },
      float(kColumn * 16 + 16), float(kRow * 16 + 16 + 30));
  const std::vector<std::string> played = sound.calls("PlaySound");
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].substr(0, 15), "PlaySound(1002)");
  EXPECT_EQ(played[1].substr(0, 13), "PlaySound(55)");
}

// The hero's box is 80 pixels wide around a narrow body: a coin inside the
// box but beside the body stays until the body reaches it.  The probe
// answers as the pick-up decides, and takes nothing.
TEST_F(game_Powerups, TouchIsPixelExact) {
  std::vector<int32_t> probed, kept, taken;
  play(
      [&] {
        itemtest::place(23, 16, kPowerupSilverCoin);
        for (float x : {408.0f, 398.0f, 384.0f}) {
          tplayer->x = x;
          probed.push_back(herotouchespowerup(23, 16));
          kept.push_back(powerupat(23, 16) != nullptr);
          renderpowerups();
          taken.push_back(powerupat(23, 16) == nullptr);
        }
      },
      408.0f, 294.0f);
  EXPECT_EQ(probed, (std::vector<int32_t>{0, 0, 1}));
  EXPECT_EQ(kept, (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(taken, (std::vector<int32_t>{0, 0, 1}));
}

// Only cells from one column and row before the view to one after it are
// drawn, at the cell's place less the camera; items away from the hero stay.
TEST_F(game_Powerups, InViewAreDrawnAtTheirCells) {
  DrawLog log;
  std::vector<Draw> drawn;
  int32_t image = 0, left = 0;
  play(
      [&] {
        tgame->camerax = 165.0f;  // column 10, 5 pixels in
        tgame->cameray = 35.0f;   // row 2, 3 pixels in
        for (int32_t column : {8, 9, 50, 51})
          for (int32_t row : {0, 1, 32, 33}) itemtest::place(column, row, kPowerupSilverCoin, 100000 - 120);
        image = tgame->silvercoinimage;
        renderpowerups();
        for (int32_t column : {8, 9, 50, 51})
          for (int32_t row : {0, 1, 32, 33}) left += powerupat(column, row) != nullptr;
      },
      2000.0f, 2000.0f);
  // (t / 50) mod 32 with t = 120.
  EXPECT_EQ(log.of(image), (std::vector<Draw>{{image, -21, -19, 2},
                                             {image, -21, 477, 2},
                                             {image, 635, -19, 2},
                                             {image, 635, 477, 2}}));
  EXPECT_EQ(left, 16);
}

// The post under the hero becomes his respawn cell; it stays in the grid,
// hums without cutting its own hum short, and protects for 20 ms.
TEST_F(game_Powerups, RespawnPostTakesTheHeroAndStays) {
  DrawLog log;
  std::vector<std::vector<int32_t>> sounds;
  int32_t cellx = 0, celly = 0, kept = 0, image = 0, channel = 0;
  std::vector<int32_t> protect;
  play([&] {
    image = tgame->respawnimage;
    // A post elsewhere: idle frame 7, its foot at +8, +16.
    itemtest::place(40, 10, kPowerupRespawnPost, 100000 - 60);
    // The hero's own post (drawn before the touched one takes its place):
    // frames 4-6.
    tplayer->respawnx = 10;
    tplayer->respawny = 12;
    itemtest::place(10, 12, kPowerupRespawnPost, 100000 - 60);
    tplayer->x = 25 * 16 + 8;
    tplayer->y = 16 * 16 + 16;
    itemtest::place(25, 16, kPowerupRespawnPost);
    tplayer->invulnerableuntil = 0;
    renderpowerups();
    cellx = tplayer->respawnx;
    celly = tplayer->respawny;
    protect.push_back(tplayer->invulnerableuntil);
    channel = rec<tsoundinfo_rec>(arr1(soundeffect, 3).o)->channel;
    sounds.push_back(itemtest::effectsPlayed(sound));
    // Still humming: no new hum; protection still running: unchanged.
    clock.advance(10);
    renderpowerups();
    sounds.push_back(itemtest::effectsPlayed(sound));
    protect.push_back(tplayer->invulnerableuntil);
    sound.setPlaying(channel, false);
    clock.advance(20);
    renderpowerups();
    sounds.push_back(itemtest::effectsPlayed(sound));
    protect.push_back(tplayer->invulnerableuntil);
    kept = powerupat(25, 16) != nullptr;
  });
  EXPECT_EQ(cellx, 25);
  EXPECT_EQ(celly, 16);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(protect, (std::vector<int32_t>{100020, 100020, 100050}));
  EXPECT_EQ(sounds, (std::vector<std::vector<int32_t>>{{3}, {3}, {3, 3}}));
  const std::vector<Draw> posts = log.of(image);
  ASSERT_GE(posts.size(), 3u);
  const std::vector<Draw> first(posts.begin(), posts.begin() + 3);
  // t = 60 for the two others: the hero's post 4 + (60 / 50) mod 3, the
  // other idle; the touched post with t = 100000: (t / 50) mod 2 = 0, so
  // the touch frame 6.
  EXPECT_EQ(first, (std::vector<Draw>{{image, 10 * 16 + 8, 12 * 16 + 16, 5},
                                      {image, 25 * 16 + 8, 16 * 16 + 16, 6},
                                      {image, 40 * 16 + 8, 10 * 16 + 16, 7}}));
}

// ---------------------------------------------------------------- doors ---
struct DoorPair {
  int32_t pair, ax, ay, bx, by;
};

void setDoor(const DoorPair& d) {
  vecAt(tlvl->doorpaired, kDoorSlots, d.pair).i = 1;
  vecAt(tlvl->doorax, kDoorSlots, d.pair).i = d.ax;
  vecAt(tlvl->dooray, kDoorSlots, d.pair).i = d.ay;
  vecAt(tlvl->doorbx, kDoorSlots, d.pair).i = d.bx;
  vecAt(tlvl->doorby, kDoorSlots, d.pair).i = d.by;
}

// Where a journey to the door on cell (x, y) lands.
float landX(int32_t x) { return (float(x) + 1.5f) * 16.0f; }
float landY(int32_t y) { return float((y + 4) * 16 - 1); }

// One frame of the loop's door part: 20 ms, the camera on the hero, then
// the doors (or the journey).
void doorFrame(gametest::FakeClock& clock) {
  clock.advance(20);
  if (tplayer->doortravel == 0) {
    itemtest::followHero();
    handledoortravel();
  } else {
    doortravel();
  }
}

struct Journey {
  const char* name;
  DoorPair door;
  bool fromA;
};

// On a 40-row level the camera shows rows 0-30 at the top and 10-40 at the
// bottom: in "both ends in view" the hero at A sees B too.
const Journey kJourneys[] = {
    {"A to B", {0, 10, 6, 30, 33}, true},
    {"B to A", {0, 10, 6, 30, 33}, false},
    {"both ends in view, A to B", {0, 20, 6, 24, 30}, true},
    {"both ends in view, B to A", {0, 20, 6, 24, 30}, false},
    {"keyless pair", {7, 40, 12, 12, 20}, true},
};

TEST_F(game_Doors, JourneyLandsUnderTheOtherDoor) {
  for (const Journey& j : kJourneys) {
    SCOPED_TRACE(j.name);
    sound.clear();
    DrawLog log;
    int32_t doors = 0, startedAt = -1, endedAt = -1, frames = 0;
    float x = 0, y = 0;
    std::vector<int32_t> heroFrames, opening;
    play([&] {
      doors = tgame->doorsimage;
      setDoor(j.door);
      tplayer->key1 = 1;
      const int32_t fx = j.fromA ? j.door.ax : j.door.bx, fy = j.fromA ? j.door.ay : j.door.by;
      tplayer->x = landX(fx);
      tplayer->y = landY(fy);
      tcontrol->ydir = -1;
      for (frames = 0; frames < 100 && endedAt < 0; ++frames) {
        const int32_t was = tplayer->doortravel;
        doorFrame(clock);
        if (was == 0 && tplayer->doortravel == 1) startedAt = clock.now();
        if (was == 1 && tplayer->doortravel == 0) endedAt = clock.now();
        if (was == 1 && tplayer->doortravel == 1) heroFrames.push_back(tplayer->frame);
      }
      x = tplayer->x;
      y = tplayer->y;
    });
    for (const Draw& d : log.of(doors))
      if (opening.empty() || opening.back() != d.frame) opening.push_back(d.frame);
    // Shut (not drawn) on the first frame, then 100 ms a step to open.
    ASSERT_GE(opening.size(), 3u);
    EXPECT_EQ(std::vector<int32_t>(opening.begin(), opening.begin() + 3), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(startedAt, 100000 + 20 + 400);
    EXPECT_EQ(endedAt - startedAt, 520);
    EXPECT_EQ(x, landX(j.fromA ? j.door.bx : j.door.ax));
    EXPECT_EQ(y, landY(j.fromA ? j.door.by : j.door.ay));
    // 48 for the first 100 ms, then the travel frame facing right.
    ASSERT_FALSE(heroFrames.empty());
    EXPECT_EQ(heroFrames.front(), vxdata::kHeroStart);
    EXPECT_EQ(heroFrames.back(), vxdata::kHeroTravelRight);
    const std::vector<int32_t> played = itemtest::effectsPlayed(sound);
    EXPECT_EQ(std::count(played.begin(), played.end(), 15), 1) << "one warp sound";
  }
}

// The camera glides from the hero to the target over 500 ms.
TEST_F(game_Doors, JourneyGlidesTheCamera) {
  std::vector<float> cx, cy;
  play([&] {
    setDoor({4, 10, 6, 45, 30});
    tplayer->x = landX(10);
    tplayer->y = landY(6);
    tplayer->doorx = landX(45);
    tplayer->doory = landY(30);
    tplayer->doortravel = 1;
    tplayer->doorstart = clock.now();
    for (int32_t d : {0, 250, 500}) {
      clock.set(100000 + d);
      doortravel();
      cx.push_back(tgame->camerax);
      cy.push_back(tgame->cameray);
    }
  });
  // x from 184 to 744: 184 - 320 - Int(-560 / 500 x d), then kept in 0..320.
  EXPECT_EQ(cx, (std::vector<float>{0.0f, 144.0f, 320.0f}));
  // y from 159 to 543: at 500 ms 303, held at the largest camera row 160.
  EXPECT_EQ(cy, (std::vector<float>{0.0f, 111.0f, 160.0f}));
}

struct KeyCase {
  const char* name;
  int32_t pair;
  int32_t keys;  // bits 0-3: keys 1-4
  bool opens;
};
const KeyCase kKeyCases[] = {
    {"pair 0 with key 1", 0, 1, true},     {"pair 0 with key 2 only", 0, 2, false},
    {"pair 2 without key 3", 2, 11, false}, {"pair 2 with key 3", 2, 4, true},
    {"pair 3 with key 4", 3, 8, true},      {"pair 5 without keys", 5, 0, true},
};

TEST_F(game_Doors, PairsOpenWithTheirKey) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    sound.clear();
    DrawLog log;
    int32_t open = -1, doors = 0;
    play([&] {
      doors = tgame->doorsimage;
      tlvl->doorsound = 66;
      setDoor({c.pair, 20, 10, 50, 30});
      tplayer->key1 = c.keys & 1, tplayer->key2 = (c.keys >> 1) & 1;
      tplayer->key3 = (c.keys >> 2) & 1, tplayer->key4 = (c.keys >> 3) & 1;
      tplayer->x = landX(20);
      tplayer->y = landY(10);
      for (int i = 0; i < 30; ++i) doorFrame(clock);
      open = vecAt(tlvl->dooropen, kDoorSlots, c.pair).i;
    });
    EXPECT_EQ(open, c.opens ? 1 : 0);
    EXPECT_EQ(log.of(doors).empty(), !c.opens) << "a shut door is left to the tiles";
    EXPECT_EQ(sound.calls("PlaySound(66)").size(), c.opens ? 1u : 0u) << "the level's door sound as it opens";
  }
}

// Up held through a journey gives one journey; the way back needs a new
// press.
TEST_F(game_Doors, UpMustBePressedAgainForTheWayBack) {
  std::vector<int32_t> where;  // 0 at A, 1 at B, after each phase
  play([&] {
    const DoorPair d{1, 10, 6, 30, 30};
    setDoor(d);
    tplayer->key2 = 1;
    tplayer->x = landX(d.ax);
    tplayer->y = landY(d.ay);
    auto at = [&] { return tplayer->x == landX(d.bx) ? 1 : tplayer->x == landX(d.ax) ? 0 : -1; };
    tcontrol->ydir = -1;
    for (int i = 0; i < 100; ++i) doorFrame(clock);
    where.push_back(at());
    tcontrol->ydir = 0;
    doorFrame(clock);
    tcontrol->ydir = -1;
    for (int i = 0; i < 100; ++i) doorFrame(clock);
    where.push_back(at());
    // Frozen controls start no journey.
    tcontrol->ydir = 0;
    doorFrame(clock);
    tcontrol->ydir = -1;
    iplayerdelaycontrols = 10;
    for (int i = 0; i < 100; ++i) doorFrame(clock);
    where.push_back(at());
  });
  EXPECT_EQ(where, (std::vector<int32_t>{1, 0, 0}));
}

// ----------------------------------------------------------------- exit ---
struct ExitCase {
  const char* name;
  int32_t pieces;
  float dx, dy;  // feet from the exit cell's top left
  int32_t ydir, frozen;
  bool done;
};
// The exit on cell (30, 20): feet inside (480, 528) x (322, 384).
const ExitCase kExitCases[] = {
    {"four pieces, inside, up", 4, 24.0f, 63.0f, -1, 0, true},
    {"three pieces", 3, 24.0f, 63.0f, -1, 0, false},
    {"no up", 4, 24.0f, 63.0f, 0, 0, false},
    {"frozen", 4, 24.0f, 63.0f, -1, 5, false},
    {"left edge", 4, 0.0f, 63.0f, -1, 0, false},
    {"just inside the left edge", 4, 0.5f, 63.0f, -1, 0, true},
    {"right edge", 4, 48.0f, 63.0f, -1, 0, false},
    {"top edge", 4, 24.0f, 2.0f, -1, 0, false},
    {"bottom edge", 4, 24.0f, 64.0f, -1, 0, false},
};

TEST_F(game_LevelExit, OpensWithTheFourPiecesAndTakesTheHeroOnUp) {
  for (const ExitCase& c : kExitCases) {
    SCOPED_TRACE(c.name);
    sound.clear();
    DrawLog log;
    int32_t done = 0, doors = 0;
    play([&] {
      doors = tgame->doorsimage;
      tlvl->exitx = 30;
      tlvl->exity = 20;
      for (int32_t k = 0; k < 4; ++k) vecAt(tplayer->mappiece, kMapPieceSlots, k).i = k < c.pieces ? 1 : 0;
      tplayer->x = 480.0f + c.dx;
      tplayer->y = 320.0f + c.dy;
      itemtest::followHero();
      tcontrol->ydir = c.ydir;
      iplayerdelaycontrols = c.frozen;
      bgameplay_gamedone = 0;
      handlelevelexit();
      done = bgameplay_gamedone;
    });
    EXPECT_EQ(done, c.done ? 1 : 0);
    const std::vector<Draw> exit = log.of(doors);
    ASSERT_EQ(exit.size(), 1u);
    EXPECT_EQ(exit[0].frame, c.pieces == 4 ? 6 : 5);
    EXPECT_EQ(itemtest::effectsPlayed(sound), c.done ? std::vector<int32_t>{6} : std::vector<int32_t>{});
  }
}

// -------------------------------------------------- effect animations ---
struct AnimCase {
  int32_t kind;
  int32_t life;
  // Frame 10 ms after the start, and 10 ms before the end.
  int32_t early, late;
};
const AnimCase kAnimCases[] = {
    {kAnimHitPuff, 200, 0, 7},
    {kAnimFloorPuffLeft, 300, 0, 7},
    {kAnimFloorPuffRight, 300, 8, 15},
    {kAnimCoinPuff, 300, 5, 0},
    {kAnimExplosion, 300, 0, 4},
    {kAnimSmallExplosion, 300, 0, 4},
    {kAnimRubble, 500, 0, 0},
    {kAnimLongRubble, 2000, 0, 0},
};

TEST_F(game_AutoAnims, LiveTheirTimeWithTheirFrames) {
  for (const AnimCase& c : kAnimCases) {
    SCOPED_TRACE(c.kind);
    DrawLog log;
    int32_t image = 0, expected = 0, atEnd = 0, afterEnd = 0;
    play([&] {
      spawnautoanim(c.kind, 200.0f, 200.0f, 0, 0, 0, 0, 0, 0);
      const autoaniminfo_rec* a = vxFields<autoaniminfo_rec>(vxObjFirst(vxType(type_autoaniminfo)));
      image = a->animimage;
      const int32_t images[] = {tgame->hitpuffimage, tgame->floorpuffimage, tgame->floorpuffimage, 0,
                                tgame->coinpuffimage, tgame->explosionimage, tgame->explosion2image,
                                tgame->rubbleimage, tgame->rubbleimage};
      expected = images[c.kind];
      clock.advance(10);
      runautoanims();
      clock.set(100000 + c.life - 10);
      runautoanims();
      clock.set(100000 + c.life);
      runautoanims();
      atEnd = vxObjFirst(vxType(type_autoaniminfo)) != nullptr;
      clock.advance(1);
      runautoanims();
      afterEnd = vxObjFirst(vxType(type_autoaniminfo)) != nullptr;
    });
    EXPECT_EQ(image, expected);
    const std::vector<Draw> d = log.of(image);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].frame, c.early);
    EXPECT_EQ(d[1].frame, c.late);
    EXPECT_EQ(atEnd, 1);
    EXPECT_EQ(afterEnd, 0);
  }
}

TEST_F(game_AutoAnims, UnknownKindsAreNotMade) {
  int32_t made = -1;
  play([&] {
    for (int32_t kind : {-1, 3, 10, 99}) spawnautoanim(kind, 200.0f, 200.0f, 0, 0, 0, 0, 0, 0);
    made = vxObjFirst(vxType(type_autoaniminfo)) != nullptr;
  });
  EXPECT_EQ(made, 0);
}

// Bolts and nuts keep the frame they were made with and last 2 s.
TEST_F(game_AutoAnims, DeadBitsKeepTheirFrame) {
  std::vector<int32_t> frames, images;
  int32_t bolt = 0, nut = 0;
  play([&] {
    bolt = pdeadbolt;
    nut = pdeadnut;
    vx_SeedRnd(7);
    for (int i = 0; i < 40; ++i) spawnautoanim(kAnimDeadBits, 300.0f, 200.0f, 0, 0, 0, 0, 0, 0);
    for (ScriptObject* o = vxObjFirst(vxType(type_autoaniminfo)); o; o = vxObjNext(o)) {
      const autoaniminfo_rec* a = vxFields<autoaniminfo_rec>(o);
      frames.push_back(a->animframe);
      images.push_back(a->animimage);
      EXPECT_EQ(a->endtime, 102000);
    }
    clock.advance(500);
    runautoanims();
    int32_t i = 0;
    for (ScriptObject* o = vxObjFirst(vxType(type_autoaniminfo)); o; o = vxObjNext(o), ++i)
      EXPECT_EQ(vxFields<autoaniminfo_rec>(o)->animframe, frames[size_t(i)]);
  });
  ASSERT_EQ(frames.size(), 40u);
  for (int32_t f : frames) EXPECT_TRUE(f >= 1 && f <= 3) << f;
  EXPECT_NE(std::count(images.begin(), images.end(), bolt), 0);
  EXPECT_NE(std::count(images.begin(), images.end(), nut), 0);
  EXPECT_EQ(std::count(images.begin(), images.end(), bolt) + std::count(images.begin(), images.end(), nut), 40);
}

// Speeds step towards their targets; what leaves the screen by more than
// the margins is dropped.
TEST_F(game_AutoAnims, SteerAndLeaveTheScreen) {
  std::vector<float> xs, dxs, dys;
  int32_t leftRight = -1, leftBottom = -1, stayed = -1;
  play([&] {
    tgame->camerax = 100.0f;
    // Rubble thrown right from screen x 700: 0.5 more each frame up to 3.
    spawnautoanim(kAnimLongRubble, 800.0f, 200.0f, 3.0f, 16.0f, 0.5f, 0.25f, 2.0f, -1.0f);
    for (int i = 0; i < 5; ++i) {
      clock.advance(16);
      runautoanims();
      ScriptObject* o = vxObjFirst(vxType(type_autoaniminfo));
      if (o == nullptr) break;
      const autoaniminfo_rec* a = vxFields<autoaniminfo_rec>(o);
      xs.push_back(a->ax - 100.0f);
      dxs.push_back(a->dx);
      dys.push_back(a->dy);
    }
    leftRight = vxObjFirst(vxType(type_autoaniminfo)) != nullptr;
    // Falling out at the bottom: screen y 512 stays, beyond it goes.
    spawnautoanim(kAnimLongRubble, 300.0f, 511.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    runautoanims();
    stayed = vxObjFirst(vxType(type_autoaniminfo)) != nullptr;
    runautoanims();
    leftBottom = vxObjFirst(vxType(type_autoaniminfo)) != nullptr;
  });
  EXPECT_EQ(dxs, (std::vector<float>{2.5f, 3.0f, 3.0f, 3.0f}));
  EXPECT_EQ(dys, (std::vector<float>{-0.75f, -0.5f, -0.25f, 0.0f}));
  EXPECT_EQ(xs, (std::vector<float>{702.5f, 705.5f, 708.5f, 711.5f}));
  EXPECT_EQ(leftRight, 0) << "dropped once past screen x 712";
  EXPECT_EQ(stayed, 1) << "screen y 512 is still in";
  EXPECT_EQ(leftBottom, 0);
}

}  // namespace
