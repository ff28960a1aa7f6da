// Reach check of the generated levels with the game's own hero: each level
// is loaded by the game, set up by the cell pass, and searched from the
// hero start over resting positions.  From each resting position a set of
// control macros (walk, then jump or drop with air control) runs through
// the real handleplayermovement; where a run comes to rest is a new
// position.  Every key candidate, map-piece candidate and respawn post must
// be touched by the game's pick-up test and the exit entered; a door pair
// counts as a passage only once every candidate of its key is reached
// without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hero_world.h"
#include "level_support.h"
#include "records.h"
#include "support/cell_pass.h"
#include "support/hero_sim.h"
#include "test_support.h"

namespace {

using herosim::Cell;
using herosim::Controls;
using herosim::Hero;

constexpr int32_t kMaxRunFrames = 400;
constexpr int32_t kWalkFrames[] = {0, 4, 8, 16, 32, 64};
constexpr int32_t kJumpFrames[] = {1, 8, 16, 32, 60};
constexpr int32_t kDropHoldFrames = 16;
constexpr int32_t kBucketShift = 3;  // resting positions closer than 8 px count as one

// A thing to reach: an item sprite the hero's sprite must collide with, or
// the exit box.
struct Target {
  std::string name;
  int32_t image = 0, frame = 0;
  int32_t x = 0, y = 0;              // where the sprite is drawn (its handle)
  int32_t left, top, right, bottom;  // its box in map pixels
  bool exit = false;
};

class Search {
 public:
  Search(herosim::Simulator& sim, const herosim::LevelCells& cells) : sim_(sim), cells_(cells) {
    width_ = tlvl->width * 16;
    height_ = tlvl->height * 16;
    const int32_t hx = vx_ImageXHandle(tgame->heroimage), hy = vx_ImageYHandle(tgame->heroimage);
    heroLeft_ = -hx, heroTop_ = -hy;
    heroRight_ = heroLeft_ + vx_ImageWidth(tgame->heroimage);
    heroBottom_ = heroTop_ + vx_ImageHeight(tgame->heroimage);
    for (int k = 0; k < 4; ++k)
      for (const Cell& c : cells.keys[k]) {
        keyTargets_[k].push_back(int32_t(targets_.size()));
        addSprite("key " + std::to_string(k + 1), tgame->keysimage, 32 * k, c.x * 16, c.y * 16);
      }
    for (const Cell& c : cells.pieces) addSprite("map piece", tgame->mapobjectimage, 0, c.x * 16, c.y * 16);
    // Respawn posts are drawn 8 and 16 pixels into their cell and touched
    // with frame 6.
    for (const Cell& c : cells.posts) addSprite("respawn post", tgame->respawnimage, 6, c.x * 16 + 8, c.y * 16 + 16);
    if (cells.exit.x >= 0) {
      Target t;
      t.name = "exit";
      t.exit = true;
      t.left = cells.exit.x * 16, t.right = (cells.exit.x + 3) * 16;
      t.top = cells.exit.y * 16 + 2, t.bottom = (cells.exit.y + 4) * 16;
      targets_.push_back(t);
    }
    reached_.assign(targets_.size(), false);
  }

  void run() {
    Hero start;
    start.x = float(cells_.start.x * 16 - 8);
    start.y = float(cells_.start.y * 16 - 8);
    start.frame = 48;
    start.kicks = 3;
    start.health = 5;
    addRest(start);
    bool opened[4] = {};
    for (;;) {
      while (!queue_.empty()) {
        const Hero h = queue_.front();
        queue_.pop_front();
        expand(h);
      }
      bool more = false;
      for (int p = 0; p < 4; ++p) {
        const herosim::DoorPair& d = cells_.doors[p];
        if (opened[p] || d.a.x < 0 || d.b.x < 0 || !keyReached(p)) continue;
        opened[p] = true;
        more = true;
        const size_t known = nodes_.size();
        for (size_t i = 0; i < known; ++i) {
          if (inDoor(nodes_[i], d.a)) travel(nodes_[i], d.b);
          if (inDoor(nodes_[i], d.b)) travel(nodes_[i], d.a);
        }
      }
      if (!more) break;
    }
  }

  const std::vector<Target>& targets() const { return targets_; }
  bool reached(size_t i) const { return reached_[i]; }
  size_t nodes() const { return nodes_.size(); }
  // Door journeys that were taken (an end the hero could rest in).
  int32_t journeys() const { return journeys_; }
  int64_t runs() const { return runs_; }

 private:
  void addSprite(const std::string& name, int32_t image, int32_t frame, int32_t x, int32_t y) {
    Target t;
    t.name = name;
    t.image = image, t.frame = frame, t.x = x, t.y = y;
    t.left = x - vx_ImageXHandle(image), t.top = y - vx_ImageYHandle(image);
    t.right = t.left + vx_ImageWidth(image), t.bottom = t.top + vx_ImageHeight(image);
    targets_.push_back(t);
  }

  // A key without candidates is never placed, so its doors stay shut.
  bool keyReached(int p) const {
    if (keyTargets_[p].empty()) return false;
    for (int32_t i : keyTargets_[p])
      if (!reached_[size_t(i)]) return false;
    return true;
  }

  // The hero stands in front of a door end: his sprite overlaps the door
  // (48 x 64 from the cell's corner) and his feet are in the door's row.
  static bool inDoor(const Hero& h, const Cell& door) {
    const int32_t x = vx_ftoi(h.x), y = vx_ftoi(h.y);
    return x + 40 > door.x * 16 && x - 40 < door.x * 16 + 48 && (y - 60) >= door.y * 16 && (y - 60) < door.y * 16 + 16;
  }

  void travel(const Hero& from, const Cell& to) {
    ++journeys_;
    Hero h = from;
    h.x = (float(to.x) + 1.5f) * 16.0f;
    h.y = float((to.y + 4) * 16 - 1);
    h.xspeed = h.yspeed = 0;
    addRest(h);
  }

  // Settles `h` with the controls released and records where it rests.
  void addRest(const Hero& h) {
    sim_.place(h);
    std::vector<int32_t> hits;
    Hero end;
    if (settle(&hits, &end)) {
      commit(hits);
      addNode(end);
    }
  }

  void addNode(const Hero& h) {
    const std::pair<int32_t, int32_t> key{vx_ftoi(h.x) >> kBucketShift, vx_ftoi(h.y)};
    if (!seen_.insert(key).second) return;
    Hero rest = h;
    rest.xspeed = 0;
    rest.pushing = 0;
    nodes_.push_back(rest);
    queue_.push_back(rest);
  }

  void commit(const std::vector<int32_t>& hits) {
    for (int32_t i : hits) reached_[size_t(i)] = true;
  }

  // The frame the hero is in now touches targets (appended to hits); false
  // when it left the map or touched deadly ground.
  bool look(const Hero& h, std::vector<int32_t>* hits) {
    if (h.hazard || h.x < 0 || h.y < 0 || h.x >= float(width_) || h.y >= float(height_)) return false;
    const int32_t x = vx_ftoi(h.x), y = vx_ftoi(h.y);
    for (size_t i = 0; i < targets_.size(); ++i) {
      if (reached_[i]) continue;
      const Target& t = targets_[i];
      if (t.exit) {
        if (t.left < x && x < t.right && t.top < y && y < t.bottom) hits->push_back(int32_t(i));
        continue;
      }
      if (x + heroRight_ <= t.left || x + heroLeft_ >= t.right || y + heroBottom_ <= t.top || y + heroTop_ >= t.bottom)
        continue;
      if (vx_ImagesCollide(tgame->heroimage, x, y, h.frame, t.image, t.x, t.y, t.frame)) hits->push_back(int32_t(i));
    }
    return true;
  }

  // Runs with the controls released until the hero rests.
  bool settle(std::vector<int32_t>* hits, Hero* end) {
    for (int32_t f = 0; f < kMaxRunFrames; ++f) {
      const Hero h = sim_.frame(Controls{});
      if (!look(h, hits)) return false;
      if (h.onground == 1 && std::fabs(h.xspeed) < 0.005f) {
        *end = h;
        return true;
      }
    }
    return false;
  }

  // From the state now: `jump` frames of jump, horizontal `air` while the
  // controls are held, down held for the first `down` frames; the controls
  // are released once the jump frames are over and the hero is on the
  // ground.  Returns the frame of the first landing after take-off (or
  // kMaxRunFrames).
  int32_t macro(const Hero& from, int32_t jump, int32_t air, int32_t down) {
    ++runs_;
    sim_.place(from);
    std::vector<int32_t> hits;
    int32_t landing = kMaxRunFrames;
    bool left = false;
    Hero h = from;
    for (int32_t f = 0; f < kMaxRunFrames; ++f) {
      if (f >= jump && h.onground == 1) break;
      Controls c;
      c.jump = f < jump ? 1 : 0;
      c.xdir = air;
      c.ydir = f < down ? 1 : 0;
      h = sim_.frame(c);
      if (!look(h, &hits)) return landing;
      if (h.onground == 0) left = true;
      if (left && h.onground == 1 && landing == kMaxRunFrames) landing = f + 1;
    }
    Hero end;
    if (settle(&hits, &end)) {
      commit(hits);
      addNode(end);
    } else {
      commit(hits);  // still on the map and alive, only not at rest
    }
    return landing;
  }

  void expand(const Hero& node) {
    for (int32_t dir : {-1, 1}) {
      sim_.place(node);
      Hero h = node;
      std::vector<int32_t> hits;
      bool alive = true;
      int32_t walked = 0;
      for (int32_t r : kWalkFrames) {
        while (alive && walked < r) {
          Controls c;
          c.xdir = dir;
          h = sim_.frame(c);
          ++walked;
          alive = look(h, &hits);
        }
        if (!alive) break;
        commit(hits);
        const Hero checkpoint = h;
        // Let go.
        if (r > 0) {
          sim_.place(checkpoint);
          Hero end;
          std::vector<int32_t> rest;
          if (settle(&rest, &end)) {
            commit(rest);
            addNode(end);
          }
        }
        // Jump with air control the same way, none, or back.
        for (int32_t air : {dir, 0, -dir}) {
          int32_t landing = macro(checkpoint, kJumpFrames[0], air, 0);
          for (size_t j = 1; j < std::size(kJumpFrames); ++j)
            if (kJumpFrames[j] >= landing) landing = std::min(landing, macro(checkpoint, kJumpFrames[j], air, 0));
          // Drop through one-way ground.
          if (checkpoint.onground == 1 &&
              getgroundtype(vx_ftoi(checkpoint.x), vx_ftoi(checkpoint.y + 1.0f)) == vxdata::kGroundOneWay)
            macro(checkpoint, 1, air, kDropHoldFrames);
        }
        sim_.place(checkpoint);
      }
    }
  }

  herosim::Simulator& sim_;
  const herosim::LevelCells& cells_;
  int32_t width_ = 0, height_ = 0;
  int32_t heroLeft_ = 0, heroTop_ = 0, heroRight_ = 0, heroBottom_ = 0;
  std::vector<Target> targets_;
  std::vector<int32_t> keyTargets_[4];
  std::vector<bool> reached_;
  std::set<std::pair<int32_t, int32_t>> seen_;
  std::vector<Hero> nodes_;
  std::deque<Hero> queue_;
  int64_t runs_ = 0;
  int32_t journeys_ = 0;
};

// The simulator runs the game's hero silently on its own clock and puts
// the game's state back afterwards.
TEST(game_HeroSim, RunsTheHeroSilentlyAndRestoresTheGamesState) {
  herotest::Map m;
  m.rows.assign(12, std::string(30, '.'));
  m.rows.push_back(std::string(30, '#'));
  m.rows[11][3] = 'H';
  float x0 = 0, x1 = 0, apexY = 1e9f, yStart = 0;
  int32_t clockMoved = 0, controlAfter = -1, facingAfter = -1;
  // Planning inside a running game: the effect the game shows stays, the
  // frame time and the sound switch come back.
  bool effectKept = false, timeKept = false, soundKept = false;
  const auto r = gametest::run(
      [&] {
        herotest::buildWorld(m);
        facing = 1;
        tcontrol->xdir = -1;
        x0 = tplayer->x;
        yStart = tplayer->y;
        ScriptObject* effect = vxObjNew(vxType(type_autoaniminfo));
        ttime->thistime = 777;
        const int32_t soundoff = tpreference->soundoff;
        herosim::Simulator sim(5000, 16);
        sim.save();
        // The take-off sound would play handle 1005, which does not exist.
        Hero h = sim.frame(Controls{.xdir = 1, .ydir = 0, .jump = 1, .attack = 0});
        for (int f = 0; f < 60; ++f) {
          h = sim.frame(Controls{.xdir = 1});
          apexY = std::min(apexY, h.y);
        }
        x1 = h.x;
        clockMoved = sim.now() - 5000;
        sim.restore();
        controlAfter = tcontrol->xdir;
        facingAfter = facing;
        x0 -= tplayer->x;
        effectKept = vxObjFirst(vxType(type_autoaniminfo)) == effect && vxObjNext(effect) == nullptr;
        timeKept = ttime->thistime == 777;
        soundKept = tpreference->soundoff == soundoff;
      },
      herotest::heroModules());
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(effectKept);
  EXPECT_TRUE(timeKept);
  EXPECT_TRUE(soundKept);
  EXPECT_EQ(clockMoved, 61 * 16);
  EXPECT_GT(x1, 100.0f);
  EXPECT_LT(apexY, yStart - 70.0f);
  EXPECT_EQ(x0, 0.0f);
  EXPECT_EQ(controlAfter, -1);
  EXPECT_EQ(facingAfter, 1);
}

// An image of `frames` frames of w x h, transparent but for a filled box,
// with its handle at (hx, hy).
int32_t boxImage(int32_t w, int32_t h, int32_t frames, int32_t hx, int32_t hy, int32_t bx, int32_t by, int32_t bw,
                 int32_t bh) {
  const int32_t image = vx_CreateImage(w, h, frames);
  for (int32_t f = 0; f < frames; ++f) {
    vx_SetBuffer(vx_ImageBuffer(image, f));
    vx_Color(255, 255, 255);
    vx_Rect(bx, by, bw, bh, 1);
  }
  vx_SetBuffer(vx_BackBuffer());
  vx_HandleImage(image, hx, hy);
  return image;
}

// The search itself on a small level: a key on a one-way platform four
// cells up is reached, a map piece on a tower nine cells high is not,
// unless a door pair opened by that key leads up there.
TEST(game_ReachSearch, FindsWhatAJumpReachesAndDoorsOnlyWithTheirKey) {
  constexpr int32_t F = 20;  // floor row
  auto level = [] {
    herotest::Map m;
    m.rows.assign(F, std::string(50, '.'));
    m.rows.push_back(std::string(50, '#'));
    for (int32_t c = 5; c <= 9; ++c) m.rows[F - 4][size_t(c)] = '=';
    for (int32_t r = F - 9; r < F; ++r)
      for (int32_t c = 35; c <= 37; ++c) m.rows[size_t(r)][size_t(c)] = '#';
    return m;
  };
  struct Case {
    const char* name;
    bool door;
    bool keyOnPlatform;  // else the key's only candidate is on the tower
    bool pieceReached;
  };
  const std::vector<Case> cases = {
      {"no door", false, true, false},
      {"door, key reached", true, true, true},
      {"door, key out of reach", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> reached;
    std::vector<std::string> names;
    const auto r = gametest::run(
        [&] {
          herotest::buildWorld(level());
          vx_Graphics(640, 480, 0, 2);
          // The hero: a 20 x 60 body above the feet.
          tgame->heroimage = boxImage(80, 80, 64, 40, 79, 30, 20, 20, 60);
          tgame->keysimage = boxImage(32, 32, 128, 0, 0, 0, 0, 32, 32);
          tgame->mapobjectimage = boxImage(32, 32, 8, 0, 0, 0, 0, 32, 32);
          tgame->respawnimage = boxImage(40, 40, 8, 20, 40, 0, 0, 40, 40);
          herosim::LevelCells cells;
          cells.start = {3, F - 1};
          if (c.keyOnPlatform)
            cells.keys[0] = {{7, F - 6}};
          else
            cells.keys[0] = {{36, F - 12}};
          cells.pieces = {{36, F - 11}};
          cells.exit = {20, F - 4};
          if (c.door) cells.doors[0] = {{12, F - 4}, {35, F - 13}};
          herosim::Simulator sim;
          sim.save();
          Search search(sim, cells);
          search.run();
          sim.restore();
          for (size_t i = 0; i < search.targets().size(); ++i) {
            reached.push_back(search.reached(i));
            names.push_back(search.targets()[i].name);
          }
        },
        herotest::heroModules());
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(names, (std::vector<std::string>{"key 1", "map piece", "exit"}));
    EXPECT_EQ(reached[0], c.keyOnPlatform);
    EXPECT_EQ(reached[1], c.pieceReached);
    EXPECT_TRUE(reached[2]);
  }
}

// Every key candidate, map-piece candidate, respawn post and the exit of
// generated level `level` is reached by the game's hero.
void checkLevel(int level) {
  vxtest::WorkDir here{"vxreach"};
  gametest::copyGameData(here.path(), {"Menu", "Sprites", "Level" + std::to_string(level)});
  std::vector<std::string> missed;
  size_t nodes = 0, targets = 0;
  int64_t runs = 0, frames = 0;
  int32_t journeys = 0;
  const auto t0 = std::chrono::steady_clock::now();
  herosim::Simulator sim;
  const auto r = gametest::run(
      [&] {
        leveltest::prepareLevel(level);
        loadlevel();
        const herosim::LevelCells cells = herosim::cellpass();
        ASSERT_GE(cells.start.x, 0);
        ASSERT_GE(cells.exit.x, 0);
        sim.save();
        Search search(sim, cells);
        search.run();
        sim.restore();
        nodes = search.nodes();
        runs = search.runs();
        journeys = search.journeys();
        targets = search.targets().size();
        for (size_t i = 0; i < search.targets().size(); ++i)
          if (!search.reached(i)) {
            const Target& t = search.targets()[i];
            missed.push_back(t.name + " at cell " + std::to_string(t.left / 16) + "," + std::to_string(t.top / 16));
          }
      },
      leveltest::levelModules());
  ASSERT_EQ(r.error, "");
  frames = sim.frames();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("level %d: %zu targets, %zu resting positions, %d door journeys, %lld runs, %lld frames, %.1f s\n", level,
              targets, nodes, journeys, static_cast<long long>(runs), static_cast<long long>(frames), secs);
  EXPECT_TRUE(missed.empty()) << [&] {
    std::string s;
    for (const std::string& m : missed) s += "\n  " + m;
    return s;
  }();
}

static_assert(vxdata::kLevelCount == 8, "one reach test per generated level");
TEST(game_Reach, Level1) { checkLevel(1); }
TEST(game_Reach, Level2) { checkLevel(2); }
TEST(game_Reach, Level3) { checkLevel(3); }
TEST(game_Reach, Level4) { checkLevel(4); }
TEST(game_Reach, Level5) { checkLevel(5); }
TEST(game_Reach, Level6) { checkLevel(6); }
TEST(game_Reach, Level7) { checkLevel(7); }
TEST(game_Reach, Level8) { checkLevel(8); }

}  // namespace
