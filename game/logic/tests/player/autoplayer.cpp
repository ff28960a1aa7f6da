#include "autoplayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <queue>
#include <set>
#include <utility>
#include <vector>

#include "support/hero_sim.h"
#include "test_support.h"
#include "records.h"
#include "vexil/clock.h"

namespace autoplay {

namespace {

using herosim::Controls;
using herosim::Hero;
using herosim::heroOfGame;

constexpr int32_t kFrameMs = 17;        // the game's frame period
constexpr int32_t kMaxRunFrames = 400;  // a macro longer than this is given up
constexpr int32_t kWalkFrames[] = {0, 4, 8, 16, 32, 64};
constexpr int32_t kJumpFrames[] = {1, 8, 16, 32, 60};
constexpr int32_t kDropHoldFrames = 16;
constexpr int32_t kBucketShift = 3;  // resting positions closer than 8 px count as one
constexpr int32_t kDoorCost = 90;    // frames for a door to open and the journey
constexpr double kInf = std::numeric_limits<double>::infinity();

// One control macro: `dir` held for `walk` frames, then `jump` frames of
// jump with `air` held (and down for the first `down` frames) until the
// hero is on the ground again, then everything let go until he rests.
struct Macro {
  int32_t dir = 0, walk = 0, jump = 0, air = 0, down = 0;
};

// The things the player goes for: a power-up cell (a map piece or a key).
struct Target {
  int32_t column = 0, row = 0, kind = 0;
  int32_t key = -1;    // 0-3 for a key
  int32_t piece = -1;  // 0-3 for a map piece
};

int32_t keyIndexOfKind(int32_t kind) {
  switch (kind) {
    case kPowerupKey1:
      return 0;
    case kPowerupKey2:
      return 1;
    case kPowerupKey3:
      return 2;
    case kPowerupKey4:
      return 3;
    default:
      return -1;
  }
}

bool pieceHeld(int32_t k) { return vecAt(tplayer->mappiece, kMapPieceSlots, k).i == 1; }

bool allPiecesHeld() {
  for (int32_t k = 0; k < 4; ++k)
    if (!pieceHeld(k)) return false;
  return true;
}


struct Door {
  int32_t pair = 0;
  int32_t ax = 0, ay = 0, bx = 0, by = 0;
};

// The hero stands in front of a door end: his sprite overlaps the door (48 x
// 64 from the cell's corner) and his head is in the door's top row.
bool inDoor(float hx, float hy, int32_t cx, int32_t cy) {
  const int32_t x = vx_ftoi(hx), y = vx_ftoi(hy);
  return x + 40 > cx * 16 && x - 40 < cx * 16 + 48 && (y - 60) >= cy * 16 && (y - 60) < cy * 16 + 16;
}

bool inExit(float x, float y) {
  const int32_t ex = tlvl->exitx, ey = tlvl->exity;
  return float(ex * 16) < x && x < float((ex + 3) * 16) && float(ey * 16 + 2) < y && y < float((ey + 4) * 16);
}

bool atRest(const Hero& h) { return h.onground == 1 && std::fabs(h.xspeed) < 0.005f; }

// Where a macro run ends.
struct Outcome {
  bool alive = false;        // on the map, no deadly ground, at rest in time
  Hero end;                  // at rest
  std::vector<Controls> controls;  // frame by frame, the settling included
  std::vector<std::pair<float, float>> path;  // the hero after each frame
  uint32_t hits = 0;         // targets touched on the way
  int32_t landing = kMaxRunFrames;  // frame of the first landing after take-off
  int32_t frames = 0;
};

// The level as a graph of resting positions joined by macros, searched with
// the game's own hero.
class World {
 public:
  void setUp() {
    width_ = tlvl->width * 16;
    height_ = tlvl->height * 16;
    targets_.clear();
    for (int32_t c = 0; c < tlvl->width; ++c)
      for (int32_t r = 0; r < tlvl->height; ++r) {
        ScriptObject* o = powerupat(c, r);
        if (!o) continue;
        const tpowerupinfo_rec* p = vxFields<tpowerupinfo_rec>(o);
        Target t;
        t.column = c, t.row = r, t.kind = p->kind;
        if (p->kind == kPowerupMapPiece)
          t.piece = p->pieceindex;
        else
          t.key = keyIndexOfKind(p->kind);
        if (t.piece >= 0 || t.key >= 0) targets_.push_back(t);
      }
    doors_.clear();
    for (int32_t pair = 0; pair < kDoorSlots; ++pair) {
      if (vecAt(tlvl->doorpaired, kDoorSlots, pair).i != 1) continue;
      Door d;
      d.pair = pair;
      d.ax = vecAt(tlvl->doorax, kDoorSlots, pair).i, d.ay = vecAt(tlvl->dooray, kDoorSlots, pair).i;
      d.bx = vecAt(tlvl->doorbx, kDoorSlots, pair).i, d.by = vecAt(tlvl->doorby, kDoorSlots, pair).i;
      doors_.push_back(d);
    }
    nodes_.clear();
    edges_.clear();
    index_.clear();
  }

  const std::vector<Target>& targets() const { return targets_; }
  const std::vector<Door>& doors() const { return doors_; }
  size_t nodeCount() const { return nodes_.size(); }
  size_t edgeCount() const { return edges_.size(); }

  // A target is still there (not picked up).
  bool present(size_t t) const { return powerupat(targets_[t].column, targets_[t].row) != nullptr; }

  // Runs `m` from `from` (the simulator's hero is placed there first).
  // With `stopAt` >= 0 the run stops after that many frames, the hero as he
  // is then in `end`.
  Outcome run(herosim::Simulator& sim, const Hero& from, const Macro& m, bool keepControls, int32_t stopAt = -1) {
    sim.place(from);
    Outcome o;
    Hero h = from;
    auto frame = [&](const Controls& c) {
      if (o.frames == stopAt) {
        o.alive = true;
        o.end = h;
        return false;
      }
      h = sim.frame(c);
      ++o.frames;
      if (keepControls) {
        o.controls.push_back(c);
        o.path.emplace_back(h.x, h.y);
      }
      return look(h, &o.hits);
    };
    for (int32_t f = 0; f < m.walk; ++f)
      if (!frame(Controls{.xdir = m.dir})) return o;
    bool left = false;
    for (int32_t f = 0; f < kMaxRunFrames; ++f) {
      if (f >= m.jump && h.onground == 1) break;
      Controls c;
      c.jump = f < m.jump ? 1 : 0;
      c.xdir = m.air;
      c.ydir = f < m.down ? 1 : 0;
      if (!frame(c)) return o;
      if (h.onground == 0) left = true;
      if (left && h.onground == 1 && o.landing == kMaxRunFrames) o.landing = f + 1;
    }
    for (int32_t f = 0; f < kMaxRunFrames; ++f) {
      if (atRest(h)) {
        o.alive = true;
        o.end = h;
        return o;
      }
      if (!frame(Controls{})) return o;
    }
    return o;
  }

  // Every macro from `from`, as the search tries them; `each` sees each
  // macro and its outcome.  Jumps longer than the first landing add
  // nothing and are skipped, as is a drop where the ground is not one-way.
  void expand(herosim::Simulator& sim, const Hero& from, bool keepControls,
              const std::function<void(const Macro&, const Outcome&)>& each) {
    for (int32_t dir : {-1, 1}) {
      for (int32_t walk : kWalkFrames) {
        // Where the walk ends, for the drop test.
        Macro letGo{dir, walk, 0, 0, 0};
        if (walk > 0 || dir == 1) {
          const Outcome o = run(sim, from, letGo, keepControls);
          each(letGo, o);
        }
        sim.place(from);
        Hero w = from;
        bool alive = true;
        for (int32_t f = 0; f < walk && alive; ++f) {
          w = sim.frame(Controls{.xdir = dir});
          alive = !w.hazard && w.x >= 0 && w.y >= 0 && w.x < float(width_) && w.y < float(height_);
        }
        if (!alive) break;
        for (int32_t air : {dir, 0, -dir}) {
          int32_t landing = kMaxRunFrames;
          for (size_t j = 0; j < std::size(kJumpFrames); ++j) {
            if (j > 0 && kJumpFrames[j] >= landing) continue;
            const Macro m{dir, walk, kJumpFrames[j], air, 0};
            const Outcome o = run(sim, from, m, keepControls);
            landing = std::min(landing, o.landing);
            each(m, o);
          }
          if (w.onground == 1 && getgroundtype(vx_ftoi(w.x), vx_ftoi(w.y + 1.0f)) == vxdata::kGroundOneWay) {
            const Macro m{dir, walk, 1, air, kDropHoldFrames};
            each(m, run(sim, from, m, keepControls));
          }
        }
      }
    }
  }

  // The graph from the hero's resting place: every resting position a
  // macro reaches, and door journeys from door ends (taken only when the
  // pair may be passed at planning time).
  void build(herosim::Simulator& sim, const Hero& start) {
    std::vector<size_t> queue;
    Hero s = start;
    const Outcome o = run(sim, start, Macro{}, false);
    if (o.alive) s = o.end;
    queue.push_back(addNode(s));
    for (size_t qi = 0; qi < queue.size(); ++qi) {
      const size_t from = queue[qi];
      const Hero h = nodes_[from].hero;
      expand(sim, h, false, [&](const Macro& m, const Outcome& out) {
        if (!out.alive) return;
        const size_t before = nodes_.size();
        const size_t to = addNode(out.end);
        if (to != from || out.hits != 0) addEdge(from, to, cost(m, out), out.hits, -1);
        if (nodes_.size() > before) queue.push_back(to);
      });
      for (const Door& d : doors_) {
        for (int end = 0; end < 2; ++end) {
          const int32_t cx = end ? d.bx : d.ax, cy = end ? d.by : d.ay;
          const int32_t tx = end ? d.ax : d.bx, ty = end ? d.ay : d.by;
          if (!inDoor(h.x, h.y, cx, cy)) continue;
          Hero arrive = h;
          arrive.x = (float(tx) + 1.5f) * 16.0f;
          arrive.y = float((ty + 4) * 16 - 1);
          arrive.xspeed = arrive.yspeed = 0;
          arrive.onground = 0;
          const Outcome a = run(sim, arrive, Macro{}, false);
          if (!a.alive) continue;
          const size_t before = nodes_.size();
          const size_t to = addNode(a.end);
          addEdge(from, to, kDoorCost, a.hits, d.pair);
          if (nodes_.size() > before) queue.push_back(to);
        }
      }
    }
  }

  // The node a resting hero is at, or -1.
  int64_t nodeOf(const Hero& h) const {
    const int32_t bx = vx_ftoi(h.x) >> kBucketShift, y = vx_ftoi(h.y);
    for (int32_t dx : {0, -1, 1}) {
      auto it = index_.find({bx + dx, y});
      if (it != index_.end()) return int64_t(it->second);
    }
    return -1;
  }

  // Frames from every node to the goal: a node that is a goal itself, or an
  // edge that touches target `target` (-1: the goal is being in the exit).
  std::vector<double> distances(int32_t target) const {
    std::vector<double> dist(nodes_.size(), kInf);
    using Item = std::pair<double, size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> pq;
    for (size_t n = 0; n < nodes_.size(); ++n)
      if (target < 0 && inExit(nodes_[n].hero.x, nodes_[n].hero.y)) dist[n] = 0;
    if (target >= 0)
      for (const Edge& e : edges_)
        if ((e.hits >> target) & 1u) dist[e.from] = std::min(dist[e.from], double(e.cost));
    for (size_t n = 0; n < nodes_.size(); ++n)
      if (dist[n] < kInf) pq.push({dist[n], n});
    while (!pq.empty()) {
      const auto [d, n] = pq.top();
      pq.pop();
      if (d > dist[n]) continue;
      for (size_t ei : nodes_[n].in) {
        const Edge& e = edges_[ei];
        if (e.door >= 0 && !maypass(e.door)) continue;
        const double nd = d + double(e.cost);
        if (nd < dist[e.from]) {
          dist[e.from] = nd;
          pq.push({nd, e.from});
        }
      }
    }
    return dist;
  }

  // A door journey from where the hero rests: the pair and the arrival's
  // node, or pair -1.
  std::pair<int32_t, int64_t> doorHere(const Hero& h) const {
    const int64_t n = nodeOf(h);
    if (n < 0) return {-1, -1};
    for (size_t ei : nodes_[size_t(n)].out) {
      const Edge& e = edges_[ei];
      if (e.door >= 0) return {e.door, int64_t(e.to)};
    }
    return {-1, -1};
  }

  std::vector<std::pair<int32_t, int64_t>> doorsFrom(int64_t n) const {
    std::vector<std::pair<int32_t, int64_t>> out;
    if (n < 0) return out;
    for (size_t ei : nodes_[size_t(n)].out)
      if (edges_[ei].door >= 0) out.push_back({edges_[ei].door, int64_t(edges_[ei].to)});
    return out;
  }

 private:
  struct Node {
    Hero hero;
    std::vector<size_t> out, in;
  };
  struct Edge {
    size_t from, to;
    int32_t cost;
    uint32_t hits;
    int32_t door;
  };

  static int32_t cost(const Macro&, const Outcome& o) { return o.frames; }

  size_t addNode(const Hero& h) {
    const std::pair<int32_t, int32_t> key{vx_ftoi(h.x) >> kBucketShift, vx_ftoi(h.y)};
    auto it = index_.find(key);
    if (it != index_.end()) return it->second;
    Hero rest = h;
    rest.xspeed = 0;
    rest.pushing = 0;
    nodes_.push_back(Node{rest, {}, {}});
    index_[key] = nodes_.size() - 1;
    return nodes_.size() - 1;
  }

  void addEdge(size_t from, size_t to, int32_t c, uint32_t hits, int32_t door) {
    edges_.push_back(Edge{from, to, std::max(c, 1), hits, door});
    nodes_[from].out.push_back(edges_.size() - 1);
    nodes_[to].in.push_back(edges_.size() - 1);
  }

  // The hero now touches targets (added to hits); false when he left the
  // map or stands on deadly ground.
  bool look(const Hero& h, uint32_t* hits) const {
    if (h.hazard || h.x < 0 || h.y < 0 || h.x >= float(width_) || h.y >= float(height_)) return false;
    for (size_t i = 0; i < targets_.size() && i < 32; ++i) {
      const Target& t = targets_[i];
      if (std::fabs(h.x - float(t.column * 16)) > 96.0f || std::fabs(h.y - float(t.row * 16)) > 128.0f) continue;
      if (herotouchespowerup(t.column, t.row)) *hits |= 1u << i;
    }
    return true;
  }

  int32_t width_ = 0, height_ = 0;
  std::vector<Target> targets_;
  std::vector<Door> doors_;
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  std::map<std::pair<int32_t, int32_t>, size_t> index_;
};

}  // namespace

// ------------------------------------------------------------ the player ---
// An enemy as it was seen in a frame: where, and how far down it had moved
// since the frame before (known once it was seen twice).
struct Sighting {
  float x = 0, y = 0, dy = 0;
  bool seenTwice = false;
};

struct LevelPlayer::Impl {
  enum class Mode { None, Macro, Door, Exit };
  World world;
  bool built = false;
  int32_t lastTime = -1;
  Mode mode = Mode::None;
  std::vector<Controls> plan;
  std::vector<std::pair<float, float>> path;
  size_t next = 0;
  int32_t modeFrames = 0;
  bool travelled = false;
  int64_t frames = 0;
  int32_t waits = 0;     // waits in a row
  // Moves that were to pick something up and did not, from where they
  // started: not counted on to pick it up again.
  std::set<std::vector<int32_t>> failedHits;
  std::vector<int32_t> planKey;
  // Plans made from each resting place for each goal, and the move taken
  // from there last: a place planned from again and again is a loop the
  // graph does not see (its moves do not do from here what they did where
  // it was built), and the move that keeps the loop going is not counted
  // on any more.
  std::map<std::pair<int64_t, int32_t>, int32_t> plannedAt;
  std::map<int64_t, std::vector<int32_t>> lastMoveFrom;
  std::set<std::vector<int32_t>> looping;
  // Door journeys started from each resting place: a journey taken there
  // again and again goes back and forth between the two ends (what the
  // graph promises on the far side is not what the moves there do), and is
  // not counted on any more.
  std::map<int64_t, int32_t> doorsTaken;
  uint32_t planHits = 0;
  std::map<const ScriptObject*, Sighting> seen;
  bool foesNear = false;  // when the plan began
  bool wasDying = false;
  int32_t stuck = 0;
};

LevelPlayer::LevelPlayer() : impl_(std::make_unique<Impl>()) {}
LevelPlayer::~LevelPlayer() = default;

void LevelPlayer::reset() {
  impl_ = std::make_unique<Impl>();
  status_ = Status::Idle;
  level_ = 0;
  playStart_ = freeFrom_ = endStep_ = -1;
  stepLimit_ = 0;
  exitNotBefore_ = 0;
  exitOnceEffectsEnd_ = false;
  exitHeld_ = 0;
  deaths_ = 0;
  topRow_ = bottomRow_ = -1;
  log_.clear();
}

namespace {

void setControls(Driver& d, const Controls& c) {
  const tpreferencesinfo_rec& p = *tpreference;
  d.set(p.leftkey, c.xdir == -1);
  d.set(p.rightkey, c.xdir == 1);
  d.set(p.upkey, c.ydir == -1);
  d.set(p.downkey, c.ydir == 1);
  d.set(p.jumpkey, c.jump == 1);
  d.set(p.attackkey, c.attack == 1);
}

// What MilliSecs will answer in the frame about to run, without reading it
// (a reading moves the virtual clock on): the simulated frames keep the
// game's animation phases, which decide what a touch picks up.
int32_t simulatedNow() { return int32_t(1 + vx::clock().now() / 1000000 + 1); }

std::vector<int32_t> moveKey(const Hero& from, const Macro& m) {
  return {vx_ftoi(from.x) >> 2, vx_ftoi(from.y) >> 2, m.dir, m.walk, m.jump, m.air, m.down};
}

std::string where() {
  char b[64];
  std::snprintf(b, sizeof b, "(%.1f, %.1f)", double(tplayer->x), double(tplayer->y));
  return b;
}


// A harmful enemy near the hero, moved on at its present speed to guess
// where it will be; a shot thrown up or dropped (it dies on a touch) keeps
// gaining speed downwards as it has since the last frame.
struct Foe {
  float x, y, dx, dy;
  float fall = 0;  // the shot's gain in downward speed per frame
  float left, top, right, bottom;  // its picture's box around (x, y), trimmed
  bool kickable;
};

// Where each enemy was in the last frame: its motion is what it did since,
// whatever its speed fields say.
using Sightings = std::map<const ScriptObject*, Sighting>;

void sight(Sightings& now) {
  const Sightings before = now;
  now.clear();
  for (ScriptObject* o = vxObjFirst(vxType(type_tenemyinfo)); o; o = vxObjNext(o)) {
    const tenemyinfo_rec* e = vxFields<tenemyinfo_rec>(o);
    Sighting& s = now[o];
    s.x = e->x, s.y = e->y;
    const auto seen = before.find(o);
    if (seen != before.end()) s.dy = e->y - seen->second.y, s.seenTwice = true;
  }
}

std::vector<Foe> foesNear(const Hero& h, const Sightings& before) {
  std::vector<Foe> out;
  for (ScriptObject* o = vxObjFirst(vxType(type_tenemyinfo)); o; o = vxObjNext(o)) {
    const tenemyinfo_rec* e = vxFields<tenemyinfo_rec>(o);
    if (e->harms != 1 || e->dead != 0) continue;
    if (std::fabs(e->x - h.x) > 480.0f || std::fabs(e->y - h.y) > 360.0f) continue;
    Foe f;
    f.x = e->x, f.y = e->y, f.dx = 0, f.dy = 0;
    const auto seen = before.find(o);
    if (seen != before.end()) {
      f.dx = e->x - seen->second.x, f.dy = e->y - seen->second.y;
      // (a bounce or a wall turns it: no gain counted from that frame)
      if (e->dieontouch == 1 && seen->second.seenTwice) f.fall = std::clamp(f.dy - seen->second.dy, 0.0f, 0.5f);
    }
    const float w = float(vx_ImageWidth(e->image)), ht = float(vx_ImageHeight(e->image));
    const float l = -float(vx_ImageXHandle(e->image)), t = -float(vx_ImageYHandle(e->image));
    f.left = l + w * 0.15f, f.right = l + w * 0.85f, f.top = t + ht * 0.15f, f.bottom = t + ht * 0.9f;
    f.kickable = e->kickable == 1;
    out.push_back(f);
  }
  return out;
}

// The hero's body: a box above his feet.
constexpr float kBodyHalf = 14.0f, kBodyHeight = 60.0f;

// Frames into `path` at which a foe would touch him (-1: none), counting
// only frames he is not protected in.
int32_t firstTouch(const std::vector<Foe>& foes, const std::vector<std::pair<float, float>>& path, int32_t protectedFrames,
                   float* foeX = nullptr) {
  const size_t horizon = std::min<size_t>(path.size(), 45);
  for (size_t f = size_t(std::max(protectedFrames, 0)); f < horizon; ++f) {
    const auto [hx, hy] = path[f];
    for (const Foe& e : foes) {
      const float k = float(f + 1);
      const float ex = e.x + e.dx * k, ey = e.y + e.dy * k + e.fall * k * (k + 1.0f) * 0.5f;
      if (hx + kBodyHalf > ex + e.left && hx - kBodyHalf < ex + e.right && hy > ey + e.top &&
          hy - kBodyHeight < ey + e.bottom) {
        if (foeX) *foeX = ex;
        return int32_t(f);
      }
    }
  }
  return -1;
}

}  // namespace

LevelPlayer::Status LevelPlayer::step(Driver& d, int64_t s) {
  Impl& m = *impl_;
  if (status_ != Status::Idle && status_ != Status::Playing) return status_;
  // A level is in play once its loop has run a frame: the freeze counts down
  // from 40 (and the set-up is complete).
  if (status_ == Status::Idle) {
    if (bstartmaingame != 1 || iplayerdelaycontrols <= 0 || iplayerdelaycontrols >= 40 || tplayer->doortravel != 0 ||
        bgameplay_gamedone != 0 || vxObjFirst(vxType(type_tmenuiteminfo)) != nullptr)
      return status_;
    status_ = Status::Playing;
    level_ = tgame->level;
    playStart_ = s;
    stepLimit_ = int64_t(tgame->levelendtime - ttime->thistime) * 60 / 1000;
    d.releaseAll();
  }
  if (bgameplay_gamedone == 1 && bgameplay_timeup == 0) {
    status_ = Status::ExitEntered;
    endStep_ = s;
    d.releaseAll();
    return status_;
  }
  if (bgameplay_timeup == 1 || bgameplay_died == 1 || bgameplay_quit == 1) {
    status_ = bgameplay_died == 1 ? Status::Dead : Status::TimeUp;
    endStep_ = s;
    d.releaseAll();
    log_ += "level over at step " + std::to_string(s) + "\n";
    return status_;
  }
  // Keys are read once per game frame, right after the wait this step
  // ends; a frame that spans two steps keeps what the first one set.
  if (ttime->thistime == m.lastTime) return status_;
  m.lastTime = ttime->thistime;
  ++m.frames;
  // Enemies as they were last frame, and as they are now for the next.
  const Sightings before = m.seen;
  sight(m.seen);

  if (!m.built) {
    herosim::Simulator sim(simulatedNow(), kFrameMs);
    sim.save();
    m.world.setUp();
    m.world.build(sim, heroOfGame());
    sim.restore();
    m.built = true;
    log_ += "level " + std::to_string(level_) + ": " + std::to_string(m.world.targets().size()) + " targets, " +
            std::to_string(m.world.nodeCount()) + " resting positions, " + std::to_string(m.world.edgeCount()) +
            " moves, " + std::to_string(m.world.doors().size()) + " doors, limit " + std::to_string(stepLimit_) +
            " steps\n";
  }

  const bool dying = bplayerlostlife == 1;
  if (dying && !m.wasDying) {
    ++deaths_;
    log_ += "death at step " + std::to_string(s) + " " + where() + "\n";
  }
  m.wasDying = dying;
  if (iplayerdelaycontrols == 0 && freeFrom_ < 0) freeFrom_ = s;
  if (iplayerdelaycontrols > 0 || tplayer->doortravel != 0) {
    d.releaseAll();
    if (m.mode == Impl::Mode::Door && tplayer->doortravel != 0) m.travelled = true;
    if (m.mode != Impl::Mode::Door) m.mode = Impl::Mode::None;
    return status_;
  }

  if (tplayer->onground == 1 && !dying) {
    const int32_t row = vx_ftoi(tplayer->y) / 16;
    topRow_ = topRow_ < 0 ? row : std::min(topRow_, row);
    bottomRow_ = std::max(bottomRow_, row);
  }

  // Keep to the plan while the hero is where it said.
  if (m.mode == Impl::Mode::Macro) {
    bool onTrack = m.next < m.plan.size();
    if (onTrack && m.next > 0) {
      const auto [ex, ey] = m.path[m.next - 1];
      if (std::fabs(ex - tplayer->x) > 0.5f || std::fabs(ey - tplayer->y) > 0.5f) {
        log_ += "off the plan at step " + std::to_string(s) + " " + where() + "\n";
        onTrack = false;
      }
    }
    // With enemies about, a long move is looked at again once he stands.
    if (onTrack && m.foesNear && m.next >= 20 && tplayer->onground == 1) onTrack = false;
    if (onTrack) {
      setControls(d, m.plan[m.next++]);
      return status_;
    }
    if (m.next >= m.plan.size())
      for (size_t t = 0; t < m.world.targets().size() && t < 32; ++t)
        if (((m.planHits >> t) & 1u) && m.world.present(t)) {
          log_ += "missed a pick-up at step " + std::to_string(s) + " " + where() + "\n";
          m.failedHits.insert(m.planKey);
          break;
        }
    m.mode = Impl::Mode::None;
  }
  if (m.mode == Impl::Mode::Door) {
    // Up held until the door has opened and taken him; back from the
    // journey, he plans anew.
    if (m.travelled || ++m.modeFrames > 120) {
      if (!m.travelled) log_ += "door did not open at step " + std::to_string(s) + " " + where() + "\n";
      m.mode = Impl::Mode::None;
    } else {
      setControls(d, Controls{.ydir = -1});
      return status_;
    }
  }
  if (m.mode == Impl::Mode::Exit) {
    if (++m.modeFrames <= 60) {
      setControls(d, Controls{.ydir = -1});
      return status_;
    }
    log_ += "exit did not take him at step " + std::to_string(s) + " " + where() + "\n";
    m.mode = Impl::Mode::None;
  }

  // Falling or sliding: let go until he stands.
  const Hero now = heroOfGame();
  if (now.onground != 1) {
    setControls(d, Controls{});
    return status_;
  }

  // A kickable enemy right in front is kicked while kicks are left.
  const std::vector<Foe> foes = foesNear(now, before);
  const int32_t protectedFrames = (tplayer->invulnerableuntil - ttime->thistime) / kFrameMs;
  if (tplayer->kicks > 0 && ttime->thistime > tplayer->kickwhen + 600 && protectedFrames < 10)
    for (const Foe& e : foes) {
      const float dx = e.x - now.x;
      const bool ahead = facing == 1 ? (dx < 0 && dx > -64.0f) : (dx > 0 && dx < 64.0f);
      if (e.kickable && ahead && std::fabs(e.y - now.y) < 40.0f) {
        log_ += "kick at step " + std::to_string(s) + " " + where() + "\n";
        setControls(d, Controls{.attack = 1});
        return status_;
      }
    }

  // Re-plan: the goal is the nearest map piece still out, else a key of a
  // door, else (all pieces held) the exit.
  const auto& targets = m.world.targets();
  std::vector<int32_t> goals;
  if (allPiecesHeld()) {
    goals.push_back(-1);
  } else {
    for (size_t t = 0; t < targets.size(); ++t)
      if (targets[t].piece >= 0 && m.world.present(t)) goals.push_back(int32_t(t));
  }
  std::vector<int32_t> keyGoals;
  for (size_t t = 0; t < targets.size(); ++t)
    if (targets[t].key >= 0 && m.world.present(t)) keyGoals.push_back(int32_t(t));

  herosim::Simulator sim(simulatedNow(), kFrameMs);
  sim.save();
  struct Option {
    Macro macro;
    Outcome outcome;
    int64_t node = -1;
    int32_t touch = -1;  // frame an enemy would touch him
  };
  std::vector<Option> options;
  m.world.expand(sim, now, true, [&](const Macro& mac, const Outcome& o) {
    if (!o.alive || o.frames == 0) return;
    float foeX = 0;
    Option opt{mac, o, m.world.nodeOf(o.end), firstTouch(foes, o.path, protectedFrames, &foeX)};
    if (opt.outcome.hits != 0 && m.failedHits.count(moveKey(now, mac))) opt.outcome.hits = 0;
    if (opt.touch >= 0) {
      // The touch knocks him back: a move whose knock ends in deadly
      // ground or off the map is not taken.
      const Outcome part = m.world.run(sim, now, mac, false, opt.touch + 1);
      if (!part.alive) return;
      Hero knocked = part.end;
      knocked.xspeed = std::fabs(knocked.xspeed) * (foeX < knocked.x ? 1.0f : -1.0f);
      if (!m.world.run(sim, knocked, Macro{}, false).alive) return;
    }
    options.push_back(std::move(opt));
  });
  const int64_t here = m.world.nodeOf(now);
  // Standing still a moment lets a patrolling enemy pass.
  if (here >= 0 && atRest(now) && !foes.empty() && m.waits < 6) {
    Option wait;
    wait.outcome.alive = true;
    wait.outcome.end = now;
    wait.outcome.frames = 12;
    wait.outcome.controls.assign(12, Controls{});
    wait.outcome.path.assign(12, {now.x, now.y});
    wait.node = here;
    wait.touch = firstTouch(foes, wait.outcome.path, protectedFrames);
    options.push_back(wait);
  }

  // The best option for one goal: (value, option index; -2 door here, -3 in
  // the exit already).
  auto bestFor = [&](int32_t goal) -> std::pair<double, int64_t> {
    const std::vector<double> dist = m.world.distances(goal);
    double best = kInf;
    int64_t pick = -1;
    if (goal < 0 && inExit(now.x, now.y)) return {0, -3};
    for (size_t i = 0; i < options.size(); ++i) {
      const Option& o = options[i];
      double v = kInf;
      if (goal >= 0 && ((o.outcome.hits >> goal) & 1u))
        v = double(o.outcome.controls.size());
      else if (goal < 0 && inExit(o.outcome.end.x, o.outcome.end.y))
        v = double(o.outcome.controls.size());
      else if (o.node >= 0 && (o.node != here || o.macro.dir == 0))
        // A move that ends where it began is no step on the way (only the
        // wait, for an enemy to pass, stays).
        v = double(o.outcome.controls.size()) + std::max(dist[size_t(o.node)], goal < 0 ? 30.0 : 0.0);
      // A move into an enemy's way costs a wait's worth and more.
      if (v < kInf && o.touch >= 0) v += 600.0;
      if (v < kInf && m.looping.count(moveKey(now, o.macro))) v += 600.0;
      if (v < best) best = v, pick = int64_t(i);
    }
    if (atRest(now))
      for (const auto& [pair, to] : m.world.doorsFrom(here)) {
        if (!maypass(pair)) continue;
        double v = kDoorCost + dist[size_t(to)];
        if (m.doorsTaken[here] >= 3) v += 600.0;
        if (v < best) best = v, pick = -2;
      }
    return {best, pick};
  };
  std::pair<double, int64_t> choice{kInf, -1};
  int32_t chosenGoal = -100;
  for (int32_t g : goals) {
    const auto c = bestFor(g);
    if (c.first < choice.first) choice = c, chosenGoal = g;
  }
  if (choice.second == -1 && choice.first == kInf)
    for (int32_t g : keyGoals) {
      const auto c = bestFor(g);
      if (c.first < choice.first) choice = c, chosenGoal = g;
    }
  sim.restore();

  if (choice.first == kInf) {
    // Nothing reachable from here: a step towards the start of the graph
    // may help after a knock; walk a little the way he faces.
    ++m.stuck;
    if (m.stuck % 60 == 1) log_ += "no way on at step " + std::to_string(s) + " " + where() + "\n";
    setControls(d, Controls{.xdir = (m.stuck / 120) % 2 == 0 ? 1 : -1});
    return status_;
  }
  m.stuck = 0;
  const bool effectsPlay = exitOnceEffectsEnd_ && vxObjFirst(vxType(type_autoaniminfo)) != nullptr;
  if (choice.second == -3 && (m.frames < exitNotBefore_ || (effectsPlay && ++exitHeld_ <= 300))) {
    setControls(d, Controls{});
    return status_;
  }
  if (choice.second == -3) {
    log_ += "exit at step " + std::to_string(s) + "\n";
    m.mode = Impl::Mode::Exit;
    m.modeFrames = 0;
    setControls(d, Controls{.ydir = -1});
    return status_;
  }
  if (choice.second == -2) {
    log_ += "door at step " + std::to_string(s) + " " + where() + "\n";
    ++m.doorsTaken[here];
    m.mode = Impl::Mode::Door;
    m.modeFrames = 0;
    m.travelled = false;
    m.plan.assign(1, Controls{.ydir = -1});
    setControls(d, Controls{.ydir = -1});
    return status_;
  }
  const Option& o = options[size_t(choice.second)];
  if (here >= 0) {
    if (++m.plannedAt[{here, chosenGoal}] > 3 && m.lastMoveFrom.count(here)) {
      if (m.looping.insert(m.lastMoveFrom[here]).second) log_ += "a loop at step " + std::to_string(s) + " " + where() + "\n";
    }
    m.lastMoveFrom[here] = moveKey(now, o.macro);
  }
  if (getenv("VX_AUTOPLAY_TRACE")) {
    char b[200];
    std::snprintf(b, sizeof b, "step %lld frame %lld health %d at %s goal %d value %.0f: walk %+d x%d jump %d air %+d down %d, %zu frames\n",
                  (long long)s, (long long)m.frames, tplayer->health, where().c_str(), chosenGoal, choice.first, o.macro.dir, o.macro.walk, o.macro.jump,
                  o.macro.air, o.macro.down, o.outcome.controls.size());
    std::fputs(b, stderr);
    for (const Foe& e : foes)
      std::fprintf(stderr, "   foe at (%.0f, %.0f) speed (%.2f, %.2f) fall %.3f box %.0f..%.0f x %.0f..%.0f%s\n", double(e.x), double(e.y),
                   double(e.dx), double(e.dy), double(e.fall), double(e.left), double(e.right), double(e.top), double(e.bottom),
                   e.kickable ? " kickable" : "");
    if (o.touch >= 0) std::fprintf(stderr, "   touches at frame %d\n", o.touch);
  }
  m.mode = Impl::Mode::Macro;
  m.planKey = moveKey(now, o.macro);
  m.planHits = o.outcome.hits;
  m.waits = o.macro.dir == 0 && o.macro.walk == 0 ? m.waits + 1 : 0;
  m.foesNear = !foes.empty();
  m.plan = o.outcome.controls;
  m.path = o.outcome.path;
  m.next = 0;
  (void)chosenGoal;
  if (m.plan.empty()) {
    m.mode = Impl::Mode::None;
    setControls(d, Controls{});
    return status_;
  }
  setControls(d, m.plan[m.next++]);
  return status_;
}

// ------------------------------------------------------------- the menus ---
namespace {

// Keyboard codes of the letters.
int32_t letterCode(char c) {
  static const char* const rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static const int32_t first[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r)
    for (int32_t i = 0; rows[r][i]; ++i)
      if (rows[r][i] == c) return first[r] + i;
  return 0;
}

int32_t menuEvent() {
  return tmenupointer_item ? vxFields<tmenuiteminfo_rec>(tmenupointer_item)->eventid : -1;
}

const char* const kPasswords[9] = {"", "HCKVXEPNTGIL", "PEARTREES", "BUCKLE", "LONGNOSED", "CROWBARS",
                                   "FIZZO", "SANDBANK", "GRAVELPIT"};

int32_t passwordLength() { return spassword ? vx_Len(vxStrLoad(&spassword)) : 0; }

}  // namespace

MenuPrefix::MenuPrefix(int32_t level) : level_(level) {}

void MenuPrefix::step(Driver& d, int64_t s) {
  // The main menu sets the backdrop 0, the play menu 3; the menus' items
  // exist only while a menu runs (bstartmaingame keeps the last game's value
  // until the play menu closes).
  const bool menuUp = vxObjFirst(vxType(type_tmenuiteminfo)) != nullptr;
  if (imenubgset == 0 && menuUp) seenMain_ = true;
  const bool inPlayMenu = seenMain_ && imenubgset == 3 && menuUp;
  const bool still = bmenupointer_moving == 0 && bmenupointer_down == 0;
  switch (phase_) {
    case Phase::ToPlayMenu:
      // Fire pulsed: skips the intro, takes the main menu's START GAME.
      if (inPlayMenu) {
        d.releaseAll();
        // START plays the level the menu shows; another needs its password
        // (an empty one brings back the first).
        phase_ = istartlevel == level_ - 1 ? Phase::ToStart : Phase::Settle;
        since_ = s;
        break;
      }
      d.set(kX, s % 20 < 10);
      break;
    case Phase::Settle:
      if (s - since_ > 20 && still) phase_ = Phase::ToPassword, since_ = s;
      break;
    case Phase::ToPassword:
      if (menuEvent() == 1 && still) {
        d.release(kDown);
        if (s - since_ > 6) phase_ = Phase::OpenEntry, since_ = s;
        break;
      }
      since_ = s;
      d.set(kDown, s % 12 < 4);
      break;
    case Phase::OpenEntry:
      // Fire on PASSWORD; the entry opens once the keys are let go.
      if (ilastvalidmenuevent == 1) {
        d.releaseAll();
        phase_ = Phase::Type;
        erasing_ = true;
        lastLength_ = passwordLength();
        since_ = s;
        break;
      }
      d.set(kX, (s - since_) % 20 < 6);
      break;
    case Phase::Type: {
      // The entry starts with the text it had: erased first, then the
      // word typed a letter at a time, each key let go before the next.
      const char* word = level_ >= 1 && level_ <= 9 ? kPasswords[level_ - 1] : "";
      const int32_t len = passwordLength();
      if (len != lastLength_) {
        lastLength_ = len;
        since_ = s;
        d.releaseAll();
        break;
      }
      const bool press = (s - since_) % 12 < 4 && (s - since_) > 2;
      if (erasing_) {
        if (len > 0) {
          d.set(kBackspace, press);
          break;
        }
        erasing_ = false;
      }
      if (size_t(len) >= std::char_traits<char>::length(word)) {
        d.releaseAll();
        phase_ = Phase::Confirm;
        since_ = s;
        break;
      }
      d.set(letterCode(word[len]), press);
      break;
    }
    case Phase::Confirm:
      if (ilastvalidmenuevent == -1 && istartlevel == level_ - 1) {
        d.releaseAll();
        phase_ = Phase::ToStart;
        since_ = s;
        break;
      }
      d.set(kEnter, (s - since_) % 20 < 6);
      break;
    case Phase::ToStart:
      if (menuEvent() == 0 && still) {
        d.release(kUp);
        if (s - since_ > 6) phase_ = Phase::Start, since_ = s;
        break;
      }
      since_ = s;
      if (menuEvent() != 0) d.set(kUp, s % 12 < 4);
      break;
    case Phase::Start:
      if (bstartmaingame == 1 && !menuUp) {
        d.releaseAll();
        phase_ = Phase::Done;
        break;
      }
      d.set(kX, (s - since_) % 20 < 10);
      break;
    case Phase::Done:
      break;
  }
}

// ------------------------------------------------------------- one level ---
LevelResult playLevel(int32_t level, const PlayOptions& options) {
  LevelResult out;
  Driver driver;
  MenuPrefix menu(level);
  LevelPlayer player;
  player.exitNotBefore(options.exitNotBefore);
  int64_t after = -1;
  out.error = driver.run([&](Driver& d, int64_t s) {
    if (!menu.done()) {
      menu.step(d, s);
      // A run that never reaches the level ends on its own.
      if (s > 20000) d.end();
      return;
    }
    const LevelPlayer::Status st = player.step(d, s);
    if (st == LevelPlayer::Status::Idle || st == LevelPlayer::Status::Playing) {
      if (player.playStart() >= 0 && s - player.playStart() > player.stepLimit() + 600) d.end();
      return;
    }
    if (after < 0) after = s;
    if (s - after >= 30) d.end();
  });
  out.finished = player.status() == LevelPlayer::Status::ExitEntered && player.level() == level;
  out.playStart = player.playStart();
  out.freeFrom = player.freeFrom();
  out.exitStep = player.endStep();
  out.stepsUsed = out.exitStep >= 0 ? out.exitStep - out.playStart : 0;
  out.stepLimit = player.stepLimit();
  out.deaths = player.deaths();
  out.topRow = player.topRow();
  out.bottomRow = player.bottomRow();
  out.script = driver.script();
  out.log = player.log();
  return out;
}

}  // namespace autoplay
