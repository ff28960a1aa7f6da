// One game and its levels: the level set-up from the item layer (collision
// fill, code table, doors, item placement with bad candidate sets), the
// frame update's damage, dying and time limit, the ninth level, and the
// bonus count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game_native.h"
#include "hero_world.h"
#include "level_support.h"
#include "records.h"
#include "test_support.h"

namespace {

using Cell = std::pair<int32_t, int32_t>;

// ------------------------------------------------------------ set-up ---
// Inside a run: the game's declarations and a bare map of w x h cells,
// every layer -1, with the item codes and layer values given.
struct Layers {
  std::map<Cell, int32_t> items, back, collision;
};

void bareLevel(int32_t w, int32_t h, const Layers& l) {
  declareglobals();
  tlvl->width = w;
  tlvl->height = h;
  tlvl->layerbytes = w * h * 4;
  tlvl->mapbytes = tlvl->layerbytes * 4;
  tlvl->mapbank = vx_CreateBank(tlvl->mapbytes);
  for (int32_t i = 0; i < w * h * 4; ++i) vx_PokeInt(tlvl->mapbank, i * 4, -1);
  auto put = [&](const std::map<Cell, int32_t>& m, int32_t layer) {
    for (const auto& [c, v] : m) vx_PokeInt(tlvl->mapbank, tlvl->layerbytes * layer + (c.second * w + c.first) * 4, v);
  };
  put(l.back, vxdata::kLayerBack);
  put(l.items, vxdata::kLayerItems);
  put(l.collision, vxdata::kLayerCollision);
}

int32_t kindAt(int32_t x, int32_t y) {
  ScriptObject* o = powerupat(x, y);
  return o == nullptr ? -1 : vxFields<tpowerupinfo_rec>(o)->kind;
}

std::vector<std::pair<int32_t, Cell>> candidates() {
  std::vector<std::pair<int32_t, Cell>> out;
  for (ScriptObject* o = vxObjFirst(vxType(type_tpossibleplacementinfo)); o != nullptr; o = vxObjNext(o)) {
    const auto* c = vxFields<tpossibleplacementinfo_rec>(o);
    out.push_back({c->kind, {c->cellx, c->celly}});
  }
  return out;
}

int32_t vec(VxSlot* v, int32_t n, int32_t i) { return vecAt(v, n, i).i; }

const vx::ModuleChain& modules() { return leveltest::levelModules(); }

TEST(game_LevelSetUp, CodeTableCollisionFillAndHeroStart) {
  gametest::FakeClock clock(5000);
  // Code c sits in column c + 1, row 2; code 0 (the hero start) at (3, 5).
  Layers l;
  for (int32_t c = 1; c <= 19; ++c) l.items[{c + 1, 2}] = c;
  l.items[{3, 5}] = 0;
  l.items[{25, 3}] = 99;  // unknown codes place nothing
  l.collision[{0, 0}] = 5;
  l.back[{0, 0}] = 9;
  l.back[{1, 0}] = 7;
  std::map<Cell, int32_t> kinds, fill;
  std::vector<std::pair<int32_t, Cell>> cands;
  int32_t counters[4] = {}, starts = 0;
  float hx = 0, hy = 0;
  int32_t rx = 0, ry = 0;
  const auto r = gametest::run(
      [&] {
        bareLevel(30, 8, l);
        levelcellpass();
        for (int32_t x = 0; x < 30; ++x)
          for (int32_t y = 0; y < 8; ++y) {
            if (kindAt(x, y) >= 0) kinds[{x, y}] = kindAt(x, y);
            if (ScriptObject* o = powerupat(x, y)) {
              const int32_t t = vxFields<tpowerupinfo_rec>(o)->starttime;
              starts += t >= 1 && t <= 5000;
            }
          }
        for (Cell c : {Cell{0, 0}, Cell{1, 0}, Cell{2, 0}, Cell{29, 7}})
          fill[c] = getmapdataslow(c.first, c.second, vxdata::kLayerCollision);
        cands = candidates();
        counters[0] = tlvl->powerups1, counters[1] = tlvl->powerups2;
        counters[2] = tlvl->powerups3, counters[3] = tlvl->powerups4;
        hx = tplayer->x, hy = tplayer->y, rx = tplayer->respawnx, ry = tplayer->respawny;
      },
      modules());
  ASSERT_EQ(r.error, "");
  // Codes 1-4 -> kinds 4, 1, 2, 3; 15-17 keep their number; 18 and 19 swap.
  const std::map<Cell, int32_t> want = {{{2, 2}, 4},   {{3, 2}, 1},   {{4, 2}, 2},   {{5, 2}, 3},  {{16, 2}, 15},
                                        {{17, 2}, 16}, {{18, 2}, 17}, {{19, 2}, 19}, {{20, 2}, 18}};
  EXPECT_EQ(kinds, want);
  EXPECT_EQ(starts, int32_t(want.size()));
  // Codes 5, 6, 7, 8 are candidates of kinds 5, 7, 6, 8; 14 of map pieces.
  const std::vector<std::pair<int32_t, Cell>> wantCands = {
      {5, {6, 2}}, {7, {7, 2}}, {6, {8, 2}}, {8, {9, 2}}, {14, {15, 2}}};
  EXPECT_EQ(cands, wantCands);
  EXPECT_EQ(std::vector<int32_t>(counters, counters + 4), (std::vector<int32_t>{1, 1, 1, 1}));
  // Own collision tile, else the back tile, else tile 0.
  EXPECT_EQ(fill, (std::map<Cell, int32_t>{{{0, 0}, 5}, {{1, 0}, 7}, {{2, 0}, 0}, {{29, 7}, 0}}));
  EXPECT_EQ(hx, 3 * 16 - 8);
  EXPECT_EQ(hy, 5 * 16 - 8);
  EXPECT_EQ(std::make_pair(rx, ry), Cell(3, 5));
}

TEST(game_LevelSetUp, DoorEndsInColumnOrderAndExit) {
  Layers l;
  l.items[{6, 1}] = 9;   // pair 0: (2, 5) comes first, column by column
  l.items[{2, 5}] = 9;
  l.items[{4, 3}] = 10;  // pair 1: same column, the upper first
  l.items[{4, 1}] = 10;
  l.items[{8, 4}] = 11;  // pair 2: one end only
  l.items[{9, 6}] = 13;
  struct Door {
    int32_t paired, ax, ay, bx, by;
    bool operator==(const Door&) const = default;
  };
  std::vector<Door> doors;
  Cell exitCell;
  const auto r = gametest::run(
      [&] {
        bareLevel(12, 8, l);
        // A previous level's pair 3 must not survive the new cell pass.
        vecAt(tlvl->doorpaired, kDoorSlots, 3).i = 1;
        levelcellpass();
        for (int32_t p = 0; p < 4; ++p)
          doors.push_back({vec(tlvl->doorpaired, kDoorSlots, p), vec(tlvl->doorax, kDoorSlots, p),
                           vec(tlvl->dooray, kDoorSlots, p), vec(tlvl->doorbx, kDoorSlots, p),
                           vec(tlvl->doorby, kDoorSlots, p)});
        exitCell = {tlvl->exitx, tlvl->exity};
      },
      modules());
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(doors.size(), 4u);
  EXPECT_EQ(doors[0], (Door{1, 2, 5, 6, 1}));
  EXPECT_EQ(doors[1], (Door{1, 4, 1, 4, 3}));
  EXPECT_EQ(doors[2], (Door{0, 8, 4, 0, 0}));
  EXPECT_EQ(doors[3], (Door{0, 0, 0, 0, 0}));
  EXPECT_EQ(exitCell, Cell(9, 6));
}

// What the placement made: keys by kind, pieces by index, the pieces that
// count as collected.
struct Placed {
  std::map<int32_t, std::vector<Cell>> keys;  // kind -> cells holding it
  std::map<int32_t, Cell> pieces;             // pieceindex -> cell
  std::vector<int32_t> collected;             // mappiece(0..3)
  std::vector<Cell> pieceXY;                  // mappiecex/y of placed pieces, in cells
  std::vector<int32_t> specialplaced;
  size_t candidatesLeft = 0;
};

Placed placeOn(int32_t w, int32_t h, const Layers& l, int32_t seed) {
  Placed out;
  const auto r = gametest::run(
      [&] {
        bareLevel(w, h, l);
        levelcellpass();
        vx_SeedRnd(seed);
        placesingleitems();
        placemappieces();
        for (int32_t x = 0; x < w; ++x)
          for (int32_t y = 0; y < h; ++y) {
            ScriptObject* o = powerupat(x, y);
            if (o == nullptr) continue;
            const auto* p = vxFields<tpowerupinfo_rec>(o);
            if (p->kind >= 5 && p->kind <= 8) out.keys[p->kind].push_back({x, y});
            if (p->kind == 14) out.pieces[p->pieceindex] = {x, y};
          }
        for (int32_t i = 0; i < 4; ++i) {
          out.collected.push_back(vec(tplayer->mappiece, kMapPieceSlots, i));
          out.specialplaced.push_back(vec(tlvl->specialplaced, kSpecialSlots, i));
        }
        for (const auto& [i, c] : out.pieces)
          out.pieceXY.push_back({vec(tplayer->mappiecex, kMapPieceSlots, i) / 16,
                                 vec(tplayer->mappiecey, kMapPieceSlots, i) / 16});
        out.candidatesLeft = candidates().size();
      },
      modules());
  EXPECT_EQ(r.error, "");
  return out;
}

TEST(game_LevelSetUp, EachKeyOnACandidateOfItsKindAndFourDistinctPieces) {
  // Three candidates per key code and seven piece candidates, interleaved
  // along the columns; key 1 has one more in column 1 and key 2 one in
  // row 1 (neither is marked on the world map when chosen).
  Layers l;
  std::map<int32_t, std::set<Cell>> byKind;
  const int32_t kindOfCode[] = {5, 7, 6, 8};
  int32_t x = 2;
  for (int32_t round = 0; round < 3; ++round)
    for (int32_t code = 5; code <= 8; ++code, ++x) {
      const Cell c = {x, 2 + (x % 5)};
      l.items[c] = code;
      byKind[kindOfCode[code - 5]].insert(c);
    }
  l.items[{1, 7}] = 5;
  byKind[5].insert({1, 7});
  l.items[{35, 1}] = 6;  // key 2 in row 1
  byKind[7].insert({35, 1});
  std::set<Cell> pieceCells;
  for (int32_t i = 0; i < 7; ++i) {
    const Cell c = {x + 2 * i, 3 + i};
    l.items[c] = 14;
    pieceCells.insert(c);
  }
  int32_t edgeChosen = 0;
  for (int32_t seed : {1, 2, 3, 17, 1234, 99999}) {
    SCOPED_TRACE(seed);
    const Placed p = placeOn(40, 12, l, seed);
    for (int32_t kind : {5, 6, 7, 8}) {
      ASSERT_EQ(p.keys.count(kind), 1u) << kind;
      ASSERT_EQ(p.keys.at(kind).size(), 1u) << kind;
      EXPECT_TRUE(byKind[kind].count(p.keys.at(kind)[0])) << kind;
    }
    // Key i of the walk order 5, 7, 6, 8 is marked unless in column or row 1.
    for (int32_t i = 0; i < 4; ++i) {
      const Cell c = p.keys.at(kindOfCode[i])[0];
      edgeChosen += c.first == 1 || c.second == 1;
      EXPECT_EQ(p.specialplaced[size_t(i)], c.first != 1 && c.second != 1) << i;
    }
    ASSERT_EQ(p.pieces.size(), 4u);
    std::set<Cell> distinct;
    for (const auto& [i, c] : p.pieces) {
      EXPECT_TRUE(pieceCells.count(c));
      distinct.insert(c);
    }
    EXPECT_EQ(distinct.size(), 4u);
    std::vector<Cell> cells;
    for (const auto& [i, c] : p.pieces) cells.push_back(c);
    EXPECT_EQ(p.pieceXY, cells);
    EXPECT_EQ(p.collected, (std::vector<int32_t>{0, 0, 0, 0}));
    // The chosen piece candidates are gone; key candidates stay.
    EXPECT_EQ(p.candidatesLeft, size_t(14 + 7 - 4));
  }
  EXPECT_GT(edgeChosen, 0) << "no seed chose a cell in column or row 1";
}

TEST(game_LevelSetUp, MissingCandidatesEndAndLeaveAFinishableLevel) {
  struct Case {
    const char* name;
    std::vector<int32_t> codes;  // placed one a column from column 2
    std::set<int32_t> keyKinds;  // keys that must be placed
    size_t pieces;               // pieces placed
  };
  const std::vector<Case> cases = {
      {"no candidates at all", {}, {}, 0},
      {"no key of code 6", {5, 7, 8, 14, 14, 14, 14, 14}, {5, 6, 8}, 4},
      {"only map pieces", {14, 14, 14, 14, 14}, {}, 4},
      {"two map pieces", {5, 6, 7, 8, 14, 14}, {5, 6, 7, 8}, 2},
      {"keys only", {8, 5, 6, 7}, {5, 6, 7, 8}, 0},
      {"one piece, one key", {14, 7}, {6}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layers l;
    for (size_t i = 0; i < c.codes.size(); ++i) l.items[{int32_t(i) + 2, 3}] = c.codes[i];
    l.items[{1, 1}] = 0;
    const Placed p = placeOn(20, 6, l, 7);
    std::set<int32_t> kinds;
    for (const auto& [kind, cells] : p.keys) {
      EXPECT_EQ(cells.size(), 1u);
      kinds.insert(kind);
    }
    EXPECT_EQ(kinds, c.keyKinds);
    EXPECT_EQ(p.pieces.size(), c.pieces);
    // Every piece is either on the map or already held: the exit can open.
    for (int32_t i = 0; i < 4; ++i)
      EXPECT_NE(p.pieces.count(i) == 1, p.collected[size_t(i)] == 1) << "piece " << i;
  }
}

// ------------------------------------------------------ the frame update ---
using herotest::Map;

Map floorMap() {
  Map m;
  m.rows.assign(12, std::string(60, '.'));
  m.rows.push_back(std::string(60, '#'));
  m.rows[11][10] = 'H';
  return m;
}

// Runs body on the floor map inside a run with a fake clock at 100 s and
// sounds recorded; the camera limits and the power-up grid set as the
// level set-up sets them.
void onFloor(const std::function<void(gametest::FakeClock&)>& body, gametest::SoundRecorder& sound) {
  gametest::FakeClock clock(100000);
  (void)sound;
  const auto r = gametest::run(
      [&] {
        herotest::buildWorld(floorMap());
        levelcellpass();
        ttime->thistime = clock.now();
        tgame->levelendtime = clock.now() + 60000;
        body(clock);
      },
      herotest::heroModules());
  ASSERT_EQ(r.error, "");
}

TEST(game_PlayLoop, AHitWhileInvulnerableChangesNothing) {
  gametest::SoundRecorder sound;
  onFloor(
      [&](gametest::FakeClock&) {
        iplayerdelaycontrols = 50;  // frozen: no movement changes xspeed
        tplayer->xspeed = 0.5f;
        tplayer->invulnerableuntil = ttime->thistime + 1;
        for (int32_t hazard = 0; hazard < 2; ++hazard) {
          tplayer->touchingenemy = 1 - hazard;
          bplayertakesahit = hazard;
          tplayer->knockback = 1;
          mainloop();
          EXPECT_EQ(tplayer->health, 5);
          EXPECT_EQ(tplayer->xspeed, 0.5f);
          EXPECT_EQ(tplayer->invulnerableuntil, ttime->thistime + 1);
          EXPECT_EQ(bplayertakesahit, 0);
        }
        EXPECT_TRUE(sound.calls("PlaySound").empty());
      },
      sound);
}

TEST(game_PlayLoop, DamageAndKnockBack) {
  struct Case {
    bool hazard;
    int32_t knockback, enemyleft;
    float xspeed, want;
  };
  // The hazard reverses xspeed whatever the enemy flags say; an enemy
  // pushes away from its side only when it knocks back.
  const std::vector<Case> cases = {
      {true, 0, 0, 0.5f, -0.5f},  {true, 0, 1, -0.5f, 0.5f},  {true, 1, 1, 0.5f, -0.5f},
      {true, 1, 0, -0.5f, 0.5f},  {false, 1, 1, -0.5f, 0.5f}, {false, 1, 1, 0.5f, 0.5f},
      {false, 1, 0, 0.5f, -0.5f}, {false, 1, 0, -0.5f, -0.5f}, {false, 0, 1, -0.5f, -0.5f},
  };
  gametest::SoundRecorder sound;
  onFloor(
      [&](gametest::FakeClock&) {
        for (const Case& c : cases) {
          iplayerdelaycontrols = 50;
          tplayer->health = 5;
          tplayer->invulnerableuntil = ttime->thistime - 1;
          tplayer->xspeed = c.xspeed;
          tplayer->knockback = c.knockback;
          tplayer->enemyleft = c.enemyleft;
          tplayer->touchingenemy = c.hazard ? 0 : 1;
          bplayertakesahit = c.hazard ? 1 : 0;
          sound.clear();
          mainloop();
          EXPECT_EQ(tplayer->xspeed, c.want) << c.hazard << c.knockback << c.enemyleft << c.xspeed;
          EXPECT_EQ(tplayer->health, 4);
          EXPECT_EQ(tplayer->invulnerableuntil, ttime->thistime + 1000);
          ASSERT_EQ(sound.calls("PlaySound").size(), 1u);
          const int32_t played = std::stoi(sound.calls("PlaySound")[0].substr(10));
          EXPECT_TRUE(played == herotest::kSoundBase + 9 ||
                      (played >= herotest::kSoundBase + 16 && played <= herotest::kSoundBase + 18))
              << played;
        }
      },
      sound);
}

// One life lost: the frames from the moment of death until the freeze
// ends, with what changed on which frame.
struct Timeline {
  int32_t freeze = 0;           // iplayerdelaycontrols set at the death
  int32_t frames = 0;           // frames until the freeze was over
  int32_t livesDropFrame = -1;  // frame at which lives went down
  int32_t diedFrame = -1;       // frame at which bgameplay_died was set
  bool movedBeforeDrop = false, movedAtDrop = false;
  int32_t livesAfter = 0, healthAfter = 0, protectAfter = 0;
  int32_t effectsAtDeath = 0;
};

Timeline loseALife(int32_t lives) {
  Timeline t;
  gametest::SoundRecorder sound;
  onFloor(
      [&](gametest::FakeClock& clock) {
        bgameplay_died = 0;
        bplayerlostlife = 0;
        tplayer->lives = lives;
        tplayer->respawnx = 40;
        tplayer->respawny = 3;
        iplayerdelaycontrols = 0;
        bplayertakesahit = 1;
        tplayer->health = 0;
        tplayer->invulnerableuntil = 0;
        mainloop();
        t.freeze = iplayerdelaycontrols;
        int32_t n = 0;
        for (ScriptObject* o = vxObjFirst(vxType(type_autoaniminfo)); o; o = vxObjNext(o)) ++n;
        t.effectsAtDeath = n;
        const float x0 = tplayer->x, y0 = tplayer->y;
        for (int32_t f = 1; f <= 400 && bplayerlostlife == 1; ++f) {
          clock.advance(17);
          ttime->thistime = clock.now();
          const int32_t before = tplayer->lives;
          mainloop();
          const bool moved = tplayer->x != x0 || tplayer->y != y0;
          if (tplayer->lives != before) {
            t.livesDropFrame = f;
            t.movedAtDrop = moved;
          } else if (t.livesDropFrame < 0) {
            t.movedBeforeDrop |= moved;
          }
          if (bgameplay_died == 1 && t.diedFrame < 0) t.diedFrame = f;
          t.frames = f;
        }
        t.livesAfter = tplayer->lives;
        t.healthAfter = tplayer->health;
        t.protectAfter = tplayer->invulnerableuntil - ttime->thistime;
      },
      sound);
  return t;
}

TEST(game_PlayLoop, LastLifeTimeline) {
  const Timeline t = loseALife(0);
  EXPECT_EQ(t.freeze, 200);
  EXPECT_EQ(t.frames, 200);
  EXPECT_EQ(t.livesDropFrame, 100);  // 100 frames of the freeze left
  EXPECT_FALSE(t.movedBeforeDrop);
  EXPECT_FALSE(t.movedAtDrop);  // no life left to come back with
  EXPECT_EQ(t.livesAfter, -1);
  EXPECT_EQ(t.diedFrame, 200);  // when the freeze is over
  EXPECT_EQ(t.healthAfter, 5);
  // Six bursts of four pieces, then five explosions.
  EXPECT_EQ(t.effectsAtDeath, 6 * 4 + 5);
}

TEST(game_PlayLoop, LifeLostAndBack) {
  const Timeline t = loseALife(2);
  EXPECT_EQ(t.freeze, 300);
  EXPECT_EQ(t.frames, 300);
  EXPECT_EQ(t.livesDropFrame, 200);
  EXPECT_FALSE(t.movedBeforeDrop);
  EXPECT_TRUE(t.movedAtDrop);
  EXPECT_EQ(t.livesAfter, 1);
  EXPECT_EQ(t.diedFrame, -1);
  EXPECT_EQ(t.healthAfter, 5);
  EXPECT_EQ(t.protectAfter, 3000);
  EXPECT_EQ(t.effectsAtDeath, 3 * 4 + 1);
}

TEST(game_PlayLoop, RespawnCellCameraAndTimeUp) {
  gametest::SoundRecorder sound;
  onFloor(
      [&](gametest::FakeClock&) {
        tlvl->backwidth = 20;
        tlvl->backheight = 12;
        iplayerdelaycontrols = 50;
        // 60 x 13 cells: limits (60 - 40) * 16 and 0 (no room to scroll).
        EXPECT_EQ(tgame->cameramaxx, 320.0f);
        EXPECT_EQ(tgame->cameramaxy, 0.0f);
        tplayer->x = 100.0f;
        mainloop();
        EXPECT_EQ(tgame->camerax, 0.0f);
        tplayer->x = 500.0f;
        mainloop();
        EXPECT_EQ(tgame->camerax, 180.0f);
        tplayer->x = 900.0f;
        mainloop();
        EXPECT_EQ(tgame->camerax, 320.0f);
        EXPECT_EQ(tgame->cameray, 0.0f);
        EXPECT_EQ(tscroll->parallaxx, float((20 - 11) * 64) / 320.0f);
        EXPECT_EQ(tscroll->parallaxy, 0.0f);  // no division by a zero limit

        tgame->levelendtime = ttime->thistime;
        mainloop();
        EXPECT_EQ(bgameplay_timeup, 0);
        tgame->levelendtime = ttime->thistime - 1;
        mainloop();
        EXPECT_EQ(bgameplay_timeup, 1);
      },
      sound);
}

// ------------------------------------------------------------ a game ---
class game_PlayGame : public gametest::Game {};

TEST_F(game_PlayGame, LevelNineEndsTheGameAsDoneWithoutLoading) {
  gametest::copyGameData(here.path(), {"Menu", "Sprites", "HUD"});
  gametest::SoundRecorder sound;
  EXPECT_EQ(run(
                [&] {
                  leveltest::prepareLevel(1);
                  tpreference->soundoff = 1;
                  istartlevel = 8;
                  tplayer->score = 1234;
                  playthegame();
                  EXPECT_EQ(bgameplay_gamedone, 1);
                  EXPECT_EQ(bgameplay_quit + bgameplay_died + bgameplay_timeup, 0);
                  EXPECT_EQ(tgame->level, 9);
                  EXPECT_EQ(tlvl->mapbank, 0);
                  EXPECT_EQ(tscroll->buffer, 0);
                  EXPECT_EQ(igameplay_totalscore, 0);  // a new game's score
                },
                modules()),
            "");
  for (const std::string& c : sound.calls("LoadSound")) EXPECT_EQ(c.find("Level"), std::string::npos) << c;
}

// A game from level 1: the hero is put into the open exit once he may
// move, the level counts its bonus and the game goes on to level 2, where
// Escape ends it.
TEST_F(game_PlayGame, AFinishedLevelCountsItsBonusAndGoesOnToTheNext) {
  gametest::copyGameData(here.path(), {"Menu", "Sprites", "HUD", "Level1", "Level2"});
  gametest::SoundRecorder sound;
  gametest::FakeKeys keys;
  gametest::FakeClock clock(100000, 1);
  int32_t stage = 0, scoreBeforeBonus = -1, kicksBeforeBonus = -1;
  std::vector<int32_t> levelsPlayed;
  clock.onRead = [&](int32_t) {
    if (tscroll == nullptr || tscroll->buffer == 0 || iplayerdelaycontrols != 0) return;
    if (stage == 0 && tgame->level == 1) {
      levelsPlayed.push_back(1);
      for (int32_t i = 0; i < 4; ++i) vecAt(tplayer->mappiece, kMapPieceSlots, i).i = 1;
      tplayer->x = float(tlvl->exitx * 16 + 24);
      tplayer->y = float(tlvl->exity * 16 + 40);
      keys.hold(tpreference->upkey);
      if (bgameplay_gamedone == 1) {
        stage = 1;
        keys.release(tpreference->upkey);
        scoreBeforeBonus = tplayer->score;
        kicksBeforeBonus = tplayer->kicks;
      }
    } else if (stage == 1 && tgame->level == 2) {
      levelsPlayed.push_back(2);
      stage = 2;
      keys.holdFor(1, 2);
    }
  };
  EXPECT_EQ(run(
                [&] {
                  leveltest::prepareLevel(1);
                  setuppreference();  // the default keys
                  tpreference->soundoff = 1;
                  istartlevel = 0;
                  playthegame();
                  EXPECT_EQ(tscroll->buffer, 0);
                  EXPECT_EQ(tlvl->mapbank, 0);
                },
                modules()),
            "");
  clock.onRead = nullptr;
  EXPECT_EQ(stage, 2);
  ASSERT_FALSE(levelsPlayed.empty());
  EXPECT_EQ(levelsPlayed.front(), 1);
  EXPECT_EQ(levelsPlayed.back(), 2);
  EXPECT_EQ(istartlevel, 1);
  EXPECT_EQ(igameplay_level, 0);
  EXPECT_EQ(bgameplay_quit, 1);
  EXPECT_EQ(bgameplay_gamedone + bgameplay_died + bgameplay_timeup, 0);
  // The bonus: 3 points a kick, and nearly the whole 20 minutes of level 1
  // at a point a second.
  EXPECT_EQ(kicksBeforeBonus, 3);
  EXPECT_GE(igameplay_totalscore - scoreBeforeBonus, 9 + 1150);
  EXPECT_LE(igameplay_totalscore - scoreBeforeBonus, 9 + 1190);
}

// ------------------------------------------------------- the bonus count ---
// Inside a run: level 1 loaded and set up with the HUD, the hero free to
// move.
void levelOne() {
  leveltest::prepareLevel(1);
  istartlevel = 0;
  initilizevaribles();
  loadlevel();
  initilizegameloop();
  loadhudsprites();
  iplayerdelaycontrols = 0;
}

class game_Bonus : public gametest::Game {
 protected:
  void SetUp() override {
    gametest::Game::SetUp();
    gametest::copyGameData(here.path(), {"Menu", "Sprites", "HUD", "Level1"});
  }
  // Runs the add-up with `kicks` left and `leftMs` on the level clock;
  // answers the points it gave.  `during` runs just before it.
  int32_t addUp(int32_t kicks, int32_t leftMs, const std::function<void()>& during = {}) {
    int32_t points = -1;
    EXPECT_EQ(run(
                  [&] {
                    levelOne();
                    tplayer->kicks = kicks;
                    tplayer->score = 500;
                    if (during) during();
                    tgame->levelendtime = clock.now() + leftMs;
                    drawthebonusaddup();
                    points = tplayer->score - 500;
                    EXPECT_EQ(bflashscore, 0);
                  },
                  modules()),
              "");
    return points;
  }
  gametest::FakeClock clock{100000, 1};
  gametest::SoundRecorder sound;
};

TEST_F(game_Bonus, WholeSecondsAboveTheLastTen) {
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {9500, 0}, {9999, 0}, {10000, 1}, {10999, 1}, {25300, 16}, {0, 0}, {-5000, 0}};
  for (const auto& [left, points] : cases) EXPECT_EQ(addUp(0, left), points) << left;
}

gametest::FakeClock* tickClock = nullptr;
std::vector<int32_t>* tickTimes = nullptr;
std::vector<int32_t>* flipScores = nullptr;

int32_t recordTick(int32_t sound) {
  if (sound == herotest::kSoundBase + 22) tickTimes->push_back(tickClock->now());
  return 1;
}
void recordFlip(int32_t) { flipScores->push_back(tplayer->score); }

TEST_F(game_Bonus, ThreeKicksAddNineOverThreeFrames) {
  std::vector<int32_t> scores;
  flipScores = &scores;
  void* old = nullptr;
  EXPECT_EQ(addUp(3, 0, [&] { old = swapGameCommand("_fflip", reinterpret_cast<void*>(&recordFlip)); }), 9);
  swapGameCommand("_fflip", old);
  // The score each frame shows as the frame starts: the fourth frame finds
  // no kick left and ends the count.
  EXPECT_EQ(scores, (std::vector<int32_t>{500, 503, 506, 509}));
}

TEST_F(game_Bonus, TickSpeedsUpFrom72To24Ms) {
  std::vector<int32_t> times;
  tickTimes = &times;
  tickClock = &clock;
  void* old = nullptr;
  // 4000 s left: 400 frames of counting, long enough for the tick to reach
  // its fastest and stay there.
  addUp(0, 4000000, [&] {
    tpreference->soundoff = 0;
    for (int32_t n = 0; n < vxdata::kSoundEffectCount; ++n)
      rec<tsoundinfo_rec>(arr1(soundeffect, n).o)->sound = herotest::kSoundBase + n;
    old = swapGameCommand("_fplaysound", reinterpret_cast<void*>(&recordTick));
  });
  swapGameCommand("_fplaysound", old);
  ASSERT_GE(times.size(), 60u);
  // Tick i + 1 comes on the first frame after max(72 - i, 24) ms have
  // passed since tick i: later than that, and less than a frame late.
  const int32_t frame = 17 + 8;
  for (size_t i = 0; i + 1 < times.size(); ++i) {
    const int32_t delay = std::max(72 - int32_t(i), 24);
    const int32_t gap = times[i + 1] - times[i];
    EXPECT_GT(gap, delay) << i;
    EXPECT_LE(gap, delay + frame) << i;
  }
}

TEST_F(game_Bonus, EscapeKeepsWhatWasCounted) {
  gametest::FakeKeys keys;
  // Escape seen at the end of the first frame, then let go.
  EXPECT_EQ(addUp(3, 600000, [&] { keys.holdFor(1, 2); }), 3 + 10);
  EXPECT_FALSE(keys.held(1));
}

// ------------------------------------------------------------ drawing ---
std::vector<int32_t>* heroDraws = nullptr;
int32_t heroImage = 0;
void recordDraw(int32_t image, int32_t, int32_t, int32_t frame) {
  if (image == heroImage) heroDraws->push_back(frame);
}

TEST_F(game_PlayGame, HeroBlinksAt60MsWhileProtectedAndHidesWhileFrozen) {
  gametest::copyGameData(here.path(), {"Menu", "Sprites", "HUD", "Level1"});
  gametest::SoundRecorder sound;
  struct Case {
    int32_t now, protectedUntil, frozen;
    bool drawn;
  };
  const std::vector<Case> cases = {
      {120000, 0, 0, true},        {120000, 121000, 0, false},  // 120000 / 60 = 2000: even, hidden
      {120060, 121000, 0, true},   {120119, 121000, 0, true},  {120120, 121000, 0, false},
      {121000, 121000, 0, true},   {120000, 0, 5, false},       {120060, 121000, 5, false},
  };
  std::vector<int32_t> draws;
  heroDraws = &draws;
  EXPECT_EQ(run(
                [&] {
                  levelOne();
                  heroImage = tgame->heroimage;
                  void* old = swapGameCommand("_fdrawimage", reinterpret_cast<void*>(&recordDraw));
                  for (const Case& c : cases) {
                    draws.clear();
                    ttime->thistime = c.now;
                    tplayer->invulnerableuntil = c.protectedUntil;
                    iplayerdelaycontrols = c.frozen;
                    tplayer->frame = 14;
                    renderdisplay();
                    EXPECT_EQ(draws, c.drawn ? std::vector<int32_t>{14} : std::vector<int32_t>{}) << c.now;
                    handleredrawtilelist();
                  }
                  swapGameCommand("_fdrawimage", old);
                },
                modules()),
            "");
}

}  // namespace

// ------------------------------------------------------------ music ---
std::vector<std::pair<int32_t, bool>>* frameMusic = nullptr;  // (time, tune playing) at each frame's Flip
gametest::SoundRecorder* musicRecorder = nullptr;
gametest::FakeClock* musicClock = nullptr;
void noWait(int32_t) {}
void recordMusicAtFlip(int32_t wait) {
  // The loading screen flips with a wait; the frames of play without.
  if (wait != 0) return;
  frameMusic->push_back({musicClock->now(), musicRecorder->playing(pmusictracktune ? pmusictrackchannel : 0)});
}

// Level 1 played for 200 virtual seconds with a tune that lasts 44.6 s: with
// music on the tune is restarted within a frame of each time it runs out, so
// every frame shows it playing save at most one frame at each pass's end;
// with music off it never plays.
TEST_F(game_PlayGame, LevelTunePlaysThroughEveryFrameWithMusicOn) {
  gametest::copyGameData(here.path(), {"Menu", "Sprites", "HUD", "Level1"});
  constexpr int32_t kTune = 44600, kStart = 100000, kPlayMs = 200000;
  const std::string tune = "Data\\Sounds\\Music\\Level1.ogg";
  for (const bool musicOn : {true, false}) {
    SCOPED_TRACE(musicOn ? "music on" : "music off");
    gametest::SoundRecorder sound;
    gametest::FakeKeys keys;
    gametest::FakeClock clock(kStart, 1);
    std::vector<std::pair<int32_t, bool>> frames;
    frameMusic = &frames;
    musicRecorder = &sound;
    musicClock = &clock;
    bool quitting = false;
    clock.onRead = [&](int32_t now) {
      if (tscroll == nullptr || tscroll->buffer == 0) return;
      tplayer->invulnerableuntil = now + 10000;  // the hero stands his ground all along
      if (!quitting && now > kStart + kPlayMs) quitting = true, keys.holdFor(1, 2);
    };
    // The frames go as fast as the fake clock lets them.
    void* oldFlip = swapGameCommand("_fflip", reinterpret_cast<void*>(&recordMusicAtFlip));
    void* oldVWait = swapGameCommand("_fvwait", reinterpret_cast<void*>(&noWait));
    int32_t tuneSound = -1;
    EXPECT_EQ(run(
                  [&] {
                    leveltest::prepareLevel(1);
                    tpreference->soundoff = 0;
                    tpreference->musicoff = musicOn ? 0 : 1;
                    sound.runsOut(tune, kTune, [&] { return clock.now(); });
                    istartlevel = 0;
                    playthegame();
                  },
                  modules()),
              "");
    swapGameCommand("_fflip", oldFlip);
    swapGameCommand("_fvwait", oldVWait);
    clock.onRead = nullptr;
    EXPECT_EQ(bgameplay_quit, 1);
    ASSERT_GT(frames.size(), 5000u);
    for (const std::string& c : sound.calls("LoadSound(" + tune + ")="))
      tuneSound = std::stoi(c.substr(c.find('=') + 1));
    const std::vector<std::string> tunePlays = sound.calls("PlaySound(" + std::to_string(tuneSound) + ")");
    if (!musicOn) {
      EXPECT_TRUE(tunePlays.empty());
      EXPECT_TRUE(sound.calls("LoadSound(Data\\Sounds\\Music").empty());
      for (const auto& [t, playing] : frames) ASSERT_FALSE(playing) << t;
      continue;
    }
    EXPECT_EQ(sound.fileOf(tuneSound), tune);
    // One start at the level's start and one restart per pass run out.
    const int32_t played = frames.back().first - frames.front().first;
    EXPECT_EQ(tunePlays.size(), size_t(1 + played / kTune));
    int32_t silent = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].second) continue;
      ++silent;
      ASSERT_GT(i, 0u) << "the tune starts before the first frame";
      EXPECT_TRUE(frames[i - 1].second) << "silent for two frames at " << frames[i].first;
      ASSERT_LT(i + 1, frames.size());
      EXPECT_TRUE(frames[i + 1].second) << "not restarted in the frame after " << frames[i].first;
    }
    EXPECT_LE(silent, played / kTune);
  }
  frameMusic = nullptr;
}
