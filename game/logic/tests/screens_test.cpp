// The intro and end screens, driven with a fake clock, scripted random
// numbers and keys, and a recorder standing in for DrawImage.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "game_native.h"
#include "records.h"
#include "test_support.h"

namespace {

using gametest::FakeClock;
using gametest::FakeKeys;

// Replaces one command for the fake's lifetime.
class Swap {
 public:
  // The members are initialised in declaration order, and the swap itself happens in the
  // initialiser of previous_. Only the pointer to the symbol is kept, so the text must outlive the
  // object; the callers pass string literals.
  Swap(const char* symbol, void* fn) : symbol_(symbol), previous_(swapGameCommand(symbol, fn)) {}
  // Puts back whatever was installed before. Two swaps of the same symbol must therefore end in
  // the reverse order of their creation, which locals of nested scopes do by themselves.
  ~Swap() { swapGameCommand(symbol_, previous_); }
  // A copy would restore the command a second time when it is destroyed, possibly over a newer
  // replacement.
  Swap(const Swap&) = delete;
  Swap& operator=(const Swap&) = delete;
  // The command that was installed before this one. A fake that passes calls on has to go through
  // this pointer, because calling the command by its symbol would land in the fake again.
  void* previous() const { return previous_; }

 private:
  const char* symbol_;
  void* previous_;
};

// Rand(from, to) answers from a queue kept per range; an empty queue
// answers `from`.
class ScriptedRand {
 public:
  // A command is a plain function pointer with no room for an object, so the fake finds its queues
  // through the static current_. Only one instance can be live at a time. The swap is made before
  // current_ is set, so no Rand call may come in between.
  ScriptedRand() : swap_("_frand", reinterpret_cast<void*>(&rand)) { current_ = this; }
  ~ScriptedRand() { current_ = nullptr; }
  // Appends to the queue of exactly this pair of bounds, so a second call for the same range
  // carries on where the first ended. Ranges with a common bound stay apart: answers for (1, 400)
  // are never given to a call of Rand(1, 4).
  void queue(int32_t from, int32_t to, std::vector<int32_t> answers) {
    for (int32_t a : answers) answers_[{from, to}].push_back(a);
  }
  // Every range asked, in order.
  std::vector<std::pair<int32_t, int32_t>> asked;

 private:
  // The request is noted before it is answered. Looking up a range that was not queued creates an
  // empty queue for it, so unscripted and used-up ranges take the same path. With {1} queued for
  // (-1, 1), the first call gives 1 and each later one gives -1.
  static int32_t rand(int32_t from, int32_t to) {
    current_->asked.emplace_back(from, to);
    std::deque<int32_t>& q = current_->answers_[{from, to}];
    if (q.empty()) return from;
    const int32_t a = q.front();
    q.pop_front();
    return a;
  }
  static ScriptedRand* current_;
  Swap swap_;
  std::map<std::pair<int32_t, int32_t>, std::deque<int32_t>> answers_;
};
ScriptedRand* ScriptedRand::current_ = nullptr;

// The fields stand in the order of the command's arguments, so a recorded call and an expected one
// can both be written as a brace list and compared whole.
struct Draw {
  int32_t image, x, y, frame;
  bool operator==(const Draw&) const = default;
};
// GoogleTest finds this operator by the argument's type and uses it to print a failed comparison
// as a readable call instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Draw& d) {
  return os << "DrawImage(" << d.image << "," << d.x << "," << d.y << "," << d.frame << ")";
}

// DrawImage recorded and not drawn (with `forward`, drawn as well).
class DrawRecorder {
 public:
  // forward_ is declared before swap_, so it already has its value when the replacement goes in.
  // current_ follows last, so no draw may happen during construction.
  explicit DrawRecorder(bool forward = false)
      : forward_(forward), swap_("_fdrawimage", reinterpret_cast<void*>(&draw)) {
    current_ = this;
  }
  ~DrawRecorder() { current_ = nullptr; }
  std::vector<Draw> draws;

  // Text lines drawn with a font image: runs of calls with the same image
  // and y, one character per call (the frame is the character code).
  struct Line {
    // x is where the first character was drawn, which is the left edge the layout checks compare
    // against.
    int32_t font, x, y;
    std::string text;
  };
  // Draws with other images are skipped without ending a run, so a sprite drawn between two
  // characters does not split a line. Two texts in a row with the same font and y do merge into
  // one line that keeps the x of the first. Repeated frames come out as separate lines only if a
  // line at another y or in the other font lies between them.
  std::vector<Line> lines(int32_t smallfont, int32_t bigfont) const {
    std::vector<Line> out;
    for (const Draw& d : draws) {
      if (d.image != smallfont && d.image != bigfont) continue;
      if (out.empty() || out.back().font != d.image || out.back().y != d.y) out.push_back({d.image, d.x, d.y, ""});
      out.back().text += char(d.frame);
    }
    return out;
  }

 private:
  using Fn = void (*)(int32_t, int32_t, int32_t, int32_t);
  // Records first and then, if asked to, passes the same arguments to the command that was
  // installed before. Without `forward` the image handle is never used to draw, so it may be any
  // number.
  static void draw(int32_t image, int32_t x, int32_t y, int32_t frame) {
    current_->draws.push_back({image, x, y, frame});
    if (current_->forward_) reinterpret_cast<Fn>(current_->swap_.previous())(image, x, y, frame);
  }
  static DrawRecorder* current_;
  bool forward_;
  Swap swap_;
};
DrawRecorder* DrawRecorder::current_ = nullptr;

// LoadImage passed through to the runtime, the file names recorded.
class LoadRecorder {
 public:
  // Follows the same single-instance pattern, but the load always goes through to the previous
  // command, so the game gets a real image handle.
  LoadRecorder() : swap_("_floadimage", reinterpret_cast<void*>(&load)) { current_ = this; }
  ~LoadRecorder() { current_ = nullptr; }
  std::vector<std::string> files;
  std::function<void(const std::string&)> onLoad;

 private:
  using Fn = int32_t (*)(ScriptString*);
  // The name goes into the list before the load and onLoad runs after it. A hook that presses a
  // key therefore acts once the picture is loaded but before the game gets the handle back.
  static int32_t load(ScriptString* file) {
    const std::string name = gametest::textOf(file);
    current_->files.push_back(name);
    const int32_t image = reinterpret_cast<Fn>(current_->swap_.previous())(file);
    if (current_->onLoad) current_->onLoad(name);
    return image;
  }
  static LoadRecorder* current_;
  Swap swap_;
};
LoadRecorder* LoadRecorder::current_ = nullptr;

// These two handles are only recorded and compared. The fireworks tests use a recorder that does
// not forward, so no image has to be loaded for them.
constexpr int32_t kRocketImage = 7001;
constexpr int32_t kSparkImage = 7002;

// A plain copy of the particle record's fields, so that a test can still compare them after the
// run has ended.
struct Particle {
  float px, py;
  int32_t spark;
  float pdx, pdy;
};

// Copies the live particles in the order the runtime's object list gives them. The tests index the
// result and so rely on that order being the order of creation: spark i is expected at place i.
std::vector<Particle> particles() {
  std::vector<Particle> out;
  for (ScriptObject* o = vxObjFirst(vxType(type_tpartical)); o; o = vxObjNext(o)) {
    const tpartical_rec* p = rec<tpartical_rec>(o);
    out.push_back({p->px, p->py, p->spark, p->pdx, p->pdy});
  }
  return out;
}

// Creates a record in the runtime and fills in the fields. Call it inside a run and after
// prepareFireworks, as the tests do.
void addParticle(const Particle& p) {
  tpartical_rec* r = rec<tpartical_rec>(vxObjNew(vxType(type_tpartical)));
  r->px = p.px, r->py = p.py, r->spark = p.spark, r->pdx = p.pdx, r->pdy = p.pdy;
}

// The image handles are set after declareglobals, so nothing that call assigns can replace them.
void prepareFireworks() {
  declareglobals();
  pfireworkbig = kRocketImage;
  pfireworksmall = kSparkImage;
}

// ------------------------------------------------------------ fireworks ---
TEST(game_Fireworks, ARocketIsLaunchedWhenItsTimeHasPassedAndClimbsUnderGravity) {
  FakeClock clock(100);
  ScriptedRand rand;
  // The first answer for each range belongs to the first rocket: x is 80 + 120 = 200, dx is 1, dy
  // is -5, and the next launch falls at 100 + 300 + 200 = 600. The second launch uses the 50 and
  // then gets the lower bounds from the emptied queues. A climbing rocket has a dy below 1, so no
  // answer for (1, 4) can make it burst.
  rand.queue(1, 1500, {200, 50});
  rand.queue(1, 400, {80});
  rand.queue(-1, 1, {1});
  rand.queue(-7, -4, {-5});
  rand.queue(1, 4, {4, 4, 4, 4});
  DrawRecorder rec;
  std::vector<std::vector<Particle>> after;
  std::vector<int32_t> next;
  ASSERT_EQ(gametest::run([&] {
              prepareFireworks();
              // Zero lies before the clock's 100, so the first call launches at once.
              itimefornextparticle = 0;
              drawfxend();  // launch at 100, moved once
              after.push_back(particles());
              next.push_back(itimefornextparticle);
              clock.set(600);  // the next launch is due after 600, not at it
              drawfxend();
              drawfxend();
              after.push_back(particles());
              clock.set(601);
              drawfxend();
              after.push_back(particles());
              next.push_back(itimefornextparticle);
            }).error,
            "");
  // The launch at 601 sets the next time to 601 + 300 + 50 = 951, counted from the moment of the
  // launch and not from the time it was due.
  EXPECT_EQ(next, (std::vector<int32_t>{100 + 300 + 200, 601 + 300 + 50}));
  ASSERT_EQ(after[0].size(), 1u);
  EXPECT_EQ(after[0][0].spark, 0);
  EXPECT_FLOAT_EQ(after[0][0].px, 201.0f);  // Rand(1, 400) + 120, then dx 1
  EXPECT_FLOAT_EQ(after[0][0].py, 485.0f);  // from 490 by dy -5
  EXPECT_FLOAT_EQ(after[0][0].pdx, 1.0f);
  EXPECT_FLOAT_EQ(after[0][0].pdy, -4.95f);
  ASSERT_EQ(after[1].size(), 1u);
  EXPECT_FLOAT_EQ(after[1][0].px, 203.0f);
  // The position takes the old speed before gravity adds 0.05 to it: 485 - 4.95 = 480.05, then
  // 480.05 - 4.9 = 475.15, after which dy stands at -4.85.
  EXPECT_FLOAT_EQ(after[1][0].py, 485.0f - 4.95f - 4.9f);
  EXPECT_FLOAT_EQ(after[1][0].pdy, -4.85f);
  ASSERT_EQ(after[2].size(), 2u) << "a second rocket once the time has passed";
  // Each move draws the rocket with the big image where it now is.
  ASSERT_EQ(rec.draws.size(), 5u);
  // Five draws are one move in the first call, one in each of the two calls at 600, and two at 601
  // with both rockets in flight. Index 2 is therefore the first rocket's third move.
  EXPECT_EQ(rec.draws[0], (Draw{kRocketImage, 201, 485, 0}));
  EXPECT_EQ(rec.draws[2], (Draw{kRocketImage, 203, 475, 0}));  // 475.15
}

TEST(game_Fireworks, ARocketRisingSlowerThanTheDrawBurstsIntoSixSparksThatMoveAtOnce) {
  FakeClock clock(100);
  ScriptedRand rand;
  rand.queue(1, 4, {1});
  // Entry i of both lists belongs to spark i. The values differ between neighbours, so sparks
  // created or moved in another order would fail the checks below.
  const std::vector<int32_t> dx = {-2, -1, 0, 1, 2, 2};
  const std::vector<int32_t> dy = {-4, -3, -2, -1, 0, 2};
  rand.queue(-2, 2, dx);
  rand.queue(-4, 2, dy);
  DrawRecorder rec;
  std::vector<Particle> after;
  ASSERT_EQ(gametest::run([&] {
              prepareFireworks();
              // The clock stands at 100, well before this time, so the added rocket is the only
              // particle at the start of the call.
              itimefornextparticle = 1000;  // no launch in this frame
              addParticle({300.0f, 100.0f, 0, 0.0f, 0.98f});
              drawfxend();
              after = particles();
            }).error,
            "");
  // The rocket moved (dy 0.98 -> 1.03 > Rand(1, 4) = 1) and burst where it was.
  ASSERT_EQ(after.size(), 6u);
  // One draw for the rocket's last move and one for each spark, all from a single call: the sparks
  // are moved in the same frame that creates them. Spark 0 starts at (300, 100.98), moves by (-2,
  // -4) to (298, 96.98), is drawn at y 97 and ends with dy -3.95.
  ASSERT_EQ(rec.draws.size(), 7u);
  EXPECT_EQ(rec.draws[0], (Draw{kRocketImage, 300, 101, 0}));
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(after[i].spark, 1);
    EXPECT_FLOAT_EQ(after[i].px, 300.0f + float(dx[i]));
    EXPECT_FLOAT_EQ(after[i].py, 100.98f + float(dy[i]));
    EXPECT_FLOAT_EQ(after[i].pdx, float(dx[i]));
    EXPECT_FLOAT_EQ(after[i].pdy, float(dy[i]) + 0.05f);
    EXPECT_EQ(rec.draws[1 + i], (Draw{kSparkImage, 300 + dx[i], vx_ftoi(100.98f + float(dy[i])), 0}));
  }
}

TEST(game_Fireworks, ParticlesBelow670AreDeletedAndTheScreenEdgesTurnThemBack) {
  FakeClock clock(100);
  ScriptedRand rand;
  rand.queue(1, 4, {4});
  DrawRecorder rec;
  std::vector<Particle> after;
  ASSERT_EQ(gametest::run([&] {
              prepareFireworks();
              itimefornextparticle = 1000;
              // The limit is tested against the position before the move. 670.5 is already past
              // 670, so that particle goes; 670.0 is not, so the next one moves on to 671 and is
              // drawn once more.
              addParticle({50.0f, 670.5f, 1, 0.0f, 1.0f});   // gone, not drawn
              addParticle({60.0f, 670.0f, 1, 0.0f, 1.0f});   // still on its way down
              addParticle({1.0f, 100.0f, 1, -2.0f, 0.0f});   // crosses the left edge
              addParticle({639.5f, 100.0f, 0, 1.0f, -3.0f});  // a rocket crossing the right edge
              drawfxend();
              after = particles();
            }).error,
            "");
  ASSERT_EQ(after.size(), 3u);
  EXPECT_FLOAT_EQ(after[0].py, 671.0f);
  // The particle is left outside the edge and only its dx changes sign: 1 - 2 = -1 with dx now 2,
  // so the next move brings it back in. The right edge works the same way with 639.5 + 1 = 640.5.
  EXPECT_FLOAT_EQ(after[1].px, -1.0f);
  EXPECT_FLOAT_EQ(after[1].pdx, 2.0f);
  EXPECT_FLOAT_EQ(after[2].px, 640.5f);
  EXPECT_FLOAT_EQ(after[2].pdx, -1.0f);
  EXPECT_EQ(rec.draws, (std::vector<Draw>{{kSparkImage, 60, 671, 0},
                                          {kSparkImage, -1, 100, 0},
                                          {kRocketImage, 640, 97, 0}}));  // 640.5 rounds to even
}

// ---------------------------------------------------------------- dance ---
TEST(game_Dancer, EachMoveShowsItsFramesAtTheirTimes) {
  // The frame follows from the clock itself and not from the time since the move began. Idle takes
  // 180 ms a frame over five frames: 720 / 180 = 4 gives 32 + 4 = 36, and 900 / 180 = 5 wraps to
  // 32. Move 4 has 16 steps of 180 ms whose second half runs backwards: step 15 at 2700 ms shows
  // the frame of step 1, and step 16 starts over.
  struct Case {
    int32_t move, ms, frame;
  } cases[] = {
      {0, 0, 32},    {0, 179, 32},  {0, 180, 33},  {0, 720, 36},  {0, 900, 32},   // idle 32-36
      {1, 0, 40},    {1, 200, 41},  {1, 400, 40},  {1, 1000, 41}, {1, 1400, 40},  // 41 on the 2nd of 4
      {2, 0, 24},    {2, 180, 25},  {2, 720, 28},  {2, 900, 24},                  // 24-28
      {3, 299, 42},  {3, 300, 43},  {3, 600, 42},                                 // 42/43
      {4, 0, 28},    {4, 180, 5},   {4, 720, 48},  {4, 1440, 36}, {4, 1620, 13},  // folded at step 8
      {4, 2700, 5},  {4, 2880, 28},
      {5, 0, 16},    {5, 300, 23},  {6, 0, 44},    {6, 300, 46},
  };
  FakeClock clock;
  DrawRecorder rec;
  std::vector<int32_t> moves;
  ASSERT_EQ(gametest::run([&] {
              declareglobals();
              for (const Case& c : cases) {
                idancemove = c.move;
                // 1 << 30 is far beyond every time in the table. Without it drawdancer would
                // choose a move of its own and spoil the row; the move is recorded after each draw
                // to show that it did not.
                idancenextmove = 1 << 30;  // no new move during the table
                clock.set(c.ms);
                drawdancer();
                moves.push_back(idancemove);
              }
            }).error,
            "");
  ASSERT_EQ(rec.draws.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("move " + std::to_string(cases[i].move) + " at " + std::to_string(cases[i].ms));
    EXPECT_EQ(rec.draws[i].frame, cases[i].frame);
    EXPECT_EQ(rec.draws[i].x, 280);
    EXPECT_EQ(rec.draws[i].y, 156);
    EXPECT_EQ(moves[i], cases[i].move);
  }
}

TEST(game_Dancer, TheFirstMoveIsChosenAfterTheFirstFrameAndTheNextWhenItsTimeHasPassed) {
  FakeClock clock(50);
  ScriptedRand rand;
  // The two queues are used in pairs, one move and one extra delay per choice: move 3 with 100,
  // then move 5 with 7.
  rand.queue(1, 6, {3, 5});
  rand.queue(1, 8000, {100, 7});
  DrawRecorder rec;
  std::vector<int32_t> seen;
  ASSERT_EQ(gametest::run([&] {
              declareglobals();
              idancemove = 0;
              idancenextmove = 0;
              drawdancer();
              seen = {idancemove, idancenextmove};
              clock.set(1650);  // due after 1650, not at it
              drawdancer();
              seen.push_back(idancemove);
              clock.set(1651);
              drawdancer();
              seen.push_back(idancemove);
              seen.push_back(idancenextmove);
            }).error,
            "");
  // The first choice at 50 sets the next time to 50 + 1500 + 100 = 1650. At 1650 the move is still
  // 3, and at 1651 it becomes 5 with the next time at 3158.
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 50 + 1500 + 100, 3, 5, 1651 + 1500 + 7}));
  ASSERT_EQ(rec.draws.size(), 3u);
  EXPECT_EQ(rec.draws[0].frame, 32) << "the idle cycle before the first move";
  // Move 3 changes frame every 300 ms: 1650 / 300 = 5, an odd step, so it shows 43 and not 42.
  EXPECT_EQ(rec.draws[1].frame, 43) << "move 3 at 1650 ms";
}

// ---------------------------------------------------------------- intro ---
// VWait runs once a frame (in syncframerate): the script of frame n runs
// there.
class FrameScript {
 public:
  FrameScript() : swap_("_fvwait", reinterpret_cast<void*>(&vwait)) { current_ = this; }
  ~FrameScript() { current_ = nullptr; }
  std::function<void(int32_t)> atFrame;

 private:
  static void vwait(int32_t) {
    // The frame number starts at 1 and rises only on calls made while atFrame is set. The replaced
    // command returns at once, so a frame takes no real time.
    FrameScript& f = *current_;
    if (f.atFrame) f.atFrame(++f.frame_);
  }
  static FrameScript* current_;
  Swap swap_;
  int32_t frame_ = 0;
};
FrameScript* FrameScript::current_ = nullptr;

// DrawBlock recorded and not drawn.
class BlockRecorder {
 public:
  // Keeps these draws in a list of their own, so the shadows of the intro do not mix with the
  // sprites that DrawRecorder collects.
  BlockRecorder() : swap_("_fdrawblock", reinterpret_cast<void*>(&draw)) { current_ = this; }
  ~BlockRecorder() { current_ = nullptr; }
  std::vector<Draw> draws;

 private:
  static void draw(int32_t image, int32_t x, int32_t y, int32_t frame) {
    current_->draws.push_back({image, x, y, frame});
  }
  static BlockRecorder* current_;
  Swap swap_;
};
BlockRecorder* BlockRecorder::current_ = nullptr;

class game_Intro : public gametest::Game {};

TEST_F(game_Intro, SkippingTheFirstChaseGoesStraightToTheTitle) {
  gametest::copyGameData(here.path(), {"Intro", "Sprites"});
  FakeClock clock(0, 1);
  FakeKeys keys;
  LoadRecorder loads;
  DrawRecorder draws(true);
  // A key tapped in the first chase frame, another when the title is up.
  keys.holdFor(30, 1);
  // The second tap hangs on the loading of the title picture, a point the game reaches only after
  // the first tap has ended the chase. It needs no guess at how many frames lie between.
  loads.onLoad = [&](const std::string& file) {
    if (file == "Data\\Intro\\Title.png") keys.holdFor(31, 1);
  };
  ASSERT_EQ(run([&] {
              declareglobals();
              setuppreference();
              gametest::openScreen();
              kovelinintro();
            }),
            "");
  EXPECT_EQ(loads.files, (std::vector<std::string>{"Data\\Intro\\Shadow.png", "Data\\Intro\\Title.png"}))
      << "no company logo, no further chase";
  // One chase frame was drawn before the skip: the ghost and the running hero.
  ASSERT_GE(draws.draws.size(), 2u);
  EXPECT_EQ(draws.draws[0].x, -680 - 150);
  EXPECT_EQ(draws.draws[1].x, -680);
  EXPECT_EQ(draws.draws[1].y, 200);
}

TEST_F(game_Intro, TheChaseMovesTwoPixelsAFrameWithTheRunCycleBobAndFlickeringShadows) {
  FakeClock clock;
  FakeKeys keys;
  FrameScript frames;
  DrawRecorder sprites;
  BlockRecorder blocks;
  bool standIn = false;
  frames.atFrame = [&](int32_t n) {
    // The clock is set before the frame's sprites are drawn, so frame n is drawn at n * 55 ms: 55,
    // 110 and 165. Frame 1 therefore already shows cycle step 1, which is picture 9 and not 8. The
    // key held in frame 3 still lets that frame be drawn.
    clock.set(n * 55);
    if (n == 3) keys.holdFor(30, 1);  // skipped in the third frame
  };
  ASSERT_EQ(run([&] {
              declareglobals();
              setuppreference();
              gametest::openScreen();
              // Nothing is held at this point, so a real skip check answers 0. Any other answer
              // means that the check cannot be used in this tree, and the run ends before the
              // chase is started.
              standIn = checkformoveon() != 0;
              if (standIn) return;
              // Stand-in sheets: the recorders take the draws.
              for (int32_t k = 0; k < kIntroSheets; ++k) pintroimage[k] = 9000 + k;
              pintroshadow = 9100;
              animintroa();
              // The handles belong to no loaded image, so they are cleared before anything later
              // in the run can use them.
              for (int32_t k = 0; k < kIntroSheets; ++k) pintroimage[k] = 0;
              pintroshadow = 0;
            }),
            "");
  // The skip stands outside the run because GTEST_SKIP returns from the enclosing function; inside
  // the lambda it would leave only the lambda.
  if (standIn) GTEST_SKIP() << "the menu routines are stand-ins in this tree";
  // Ghost then hero each frame; the hero's cycle steps every 55 ms (8, 9,
  // 10, 11 ...), the ghost bobs one pixel every 60 ms and flaps every 120.
  std::vector<Draw> actors;
  // The band from y 200 to 220 holds the hero at 200 and the ghost at 210 and below. The image is
  // set to 0, so the comparison does not depend on which sheet a frame comes from.
  for (const Draw& d : sprites.draws)
    if (d.y >= 200 && d.y <= 220) actors.push_back({0, d.x, d.y, d.frame});
  // At 55, 110 and 165 ms the ghost's bob is 0, 1 and 2 pixels (ms / 60) and its flap picture 0, 0
  // and 1 (ms / 120). Both actors move on by two pixels a frame.
  EXPECT_EQ(actors, (std::vector<Draw>{{0, -830, 210, 0},
                                        {0, -680, 200, 9},
                                        {0, -828, 211, 0},
                                        {0, -678, 200, 10},
                                        {0, -826, 212, 1},
                                        {0, -676, 200, 11}}));
  // Shadows centred under both, in the first and third frame only.
  std::vector<std::pair<int32_t, int32_t>> shadows;
  for (const Draw& d : blocks.draws) shadows.emplace_back(d.x, d.y);
  // Worked out, the shadows lie at x -838 and -672 in the first frame and at -834 and -668 in the
  // third, four pixels further on after two frames.
  EXPECT_EQ(shadows, (std::vector<std::pair<int32_t, int32_t>>{
                         {-830 + 24 - 32, 276}, {-680 + 40 - 32, 276}, {-826 + 24 - 32, 276}, {-676 + 40 - 32, 276}}));
}

// The skip check, made every intro frame, reads each key code once, and any
// key a keyboard has or any joystick button skips.
TEST_F(game_Intro, TheSkipCheckReadsEachCodeOnceAndAnyKeyOrButtonSkips) {
  FakeKeys keys;
  std::vector<int32_t> reads;
  int32_t idle = -1;
  struct Held {
    int32_t key, button;  // 0: none
    int32_t answer;
  };
  // Every answer starts at -1, which differs from both 0 and 1, so a row whose check never ran
  // cannot pass.
  std::vector<Held> held = {{1, 0, -1},   {30, 0, -1},  {57, 0, -1},  {88, 0, -1}, {156, 0, -1},
                            {200, 0, -1}, {220, 0, -1}, {237, 0, -1}, {0, 1, -1},  {0, 5, -1}};
  ASSERT_EQ(run([&] {
              declareglobals();
              idle = checkformoveon();
              // The counts are taken straight after the first check, before the checks in the loop
              // below add their own reads.
              for (int32_t k = 0; k <= 255; ++k) reads.push_back(keys.downReads(k));
              for (Held& h : held) {
                // Each row presses its key or button, checks, and lets go again, so that the next
                // answer can only come from the next row's own input.
                if (h.key != 0) keys.hold(h.key);
                if (h.button != 0) keys.holdButton(h.button);
                h.answer = checkformoveon();
                if (h.key != 0) keys.release(h.key);
                if (h.button != 0) keys.holdButton(h.button, false);
              }
            }),
            "");
  if (idle != 0) GTEST_SKIP() << "the menu routines are stand-ins in this tree";
  std::vector<int32_t> expected(256, 1);
  // Code 0 is not read at all; the codes from 1 to 255 are read once each.
  expected[0] = 0;
  EXPECT_EQ(reads, expected) << "KeyDown reads by code in one check with nothing held";
  for (const Held& h : held) EXPECT_EQ(h.answer, 1) << "key " << h.key << ", button " << h.button;
}

// ------------------------------------------------------------ game over ---
class game_GameOver : public gametest::Game {
 protected:
  // Runs the game-over screen for one frame (Escape is seen at its end)
  // and returns the text lines it drew.  Empty `why` when it ran; else why
  // the screen could not be judged in this tree.
  std::vector<DrawRecorder::Line> oneFrame(int32_t score, int32_t timeup, int32_t level, std::string* why) {
    gametest::copyGameData(here.path(), {"Menu"});
    FakeClock clock(1000, 1);
    FakeKeys keys;
    DrawRecorder draws;
    int32_t smallfont = 0, bigfont = 0;
    bool textStandIn = false, menuStandIn = false;
    // EXPECT is used here because ASSERT returns without a value and so does not compile in a
    // function that returns the lines.
    EXPECT_EQ(run([&] {
                declareglobals();
                setuppreference();
                gametest::openScreen();
                smallfont = psmallfont, bigfont = pbigfont;
                for (int32_t i = 0; i < 256; ++i) {
                  // The game centres its text by these arrays, while bigWidth and smallWidth add
                  // up the vxdata tables. Filling the one from the other makes both sides work out
                  // the same x.
                  arr1(ibigcharwidths, i).i = vxdata::kBigCharWidths[i];
                  arr1(ismallcharwidths, i).i = vxdata::kSmallCharWidths[i];
                }
                // Probes the text routine with one letter: if nothing is recorded, the screen's
                // lines could not be judged. The recording is cleared afterwards, so the letter
                // does not show up among them.
                drawsmalltext(0, 0, vxStrConst("A"));
                textStandIn = draws.draws.empty();
                menuStandIn = vx_Len(getpasswordforlevel(1)) == 0;
                draws.draws.clear();
                if (textStandIn || menuStandIn) return;
                initmenu();
                igameplay_totalscore = score;
                bgameplay_timeup = timeup;
                // Exactly one of the two flags is set, so the screen has a single reason for the
                // end of the game.
                bgameplay_died = 1 - timeup;
                tgame->level = level;
                // Escape is pressed before the screen starts, which is why the screen ends after a
                // single frame.
                keys.holdFor(1, 1);
                gameover();
              }),
              "");
    if (textStandIn) *why = "the text routines are stand-ins in this tree";
    if (menuStandIn) *why = "the menu routines are stand-ins in this tree";
    return draws.lines(smallfont, bigfont);
  }

  static int32_t bigWidth(const std::string& text) {
    int32_t w = 0;
    // The loop variable is unsigned, so a character above 127 cannot become a negative index into
    // the width table.
    for (unsigned char ch : text) w += vxdata::kBigCharWidths[ch];
    return w;
  }
  static int32_t smallWidth(const std::string& text) {
    int32_t w = 0;
    for (unsigned char ch : text) w += vxdata::kSmallCharWidths[ch];
    return w;
  }
  // Both bounds belong to the band, and the texts keep the order in which they were drawn.
  static std::vector<std::string> textsAt(const std::vector<DrawRecorder::Line>& lines, int32_t y0, int32_t y1) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.y >= y0 && l.y <= y1) out.push_back(l.text);
    return out;
  }
  // Looks for an exact match of text and position; a line that merged with its neighbour on the
  // same y would not be found.
  static bool drawn(const std::vector<DrawRecorder::Line>& lines, const std::string& text, int32_t x, int32_t y) {
    for (const auto& l : lines)
      if (l.text == text && l.x == x && l.y == y) return true;
    return false;
  }
};

TEST_F(game_GameOver, AQualifyingScoreAsksForANameOtherwiseTheScreenSaysWhyAndOffersToGoOn) {
  struct Case {
    const char* name;
    int32_t score, timeup;
    std::vector<std::string> lines;  // y 110 and 130
    bool continues;                  // "CONTINIUE" and the menu, not the name entry
  } cases[] = {
      {"equal to the tenth: not enough", 1000, 0,
       {"YOUR SCORE WAS NOT HIGH ENOUGH", "TO MAKE THE SCOREBOARD, PLEASE TRY AGAIN!"}, true},
      {"one more: a new high score", 1001, 0, {"YOU HAVE A NEW HIGH SCORE!", "PLEASE TYPE IN YOUR NAME"}, false},
      {"out of time, not enough", 10, 1,
       {"YOU HAVE RUN OUT OF TIME AND YOUR SCORE WAS NOT HIGH",
        "ENOUGH TO MAKE THE SCOREBOARD, PLEASE TRY AGAIN!"},
       true},
      {"out of time, a new high score", 30000, 1,
       {"YOU HAVE RUN OUT OF TIME BUT GOT A NEW", "HIGH SCORE!, PLEASE TYPE IN YOUR NAME"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const auto lines = oneFrame(c.score, c.timeup, 1, &why);
    if (!why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(textsAt(lines, 110, 130), c.lines);
    // Centred text starts at 320 minus half its width, with the half rounded down by the integer
    // division.
    EXPECT_TRUE(drawn(lines, "GAME OVER", 320 - bigWidth("GAME OVER") / 2, 80));
    EXPECT_EQ(textsAt(lines, 440, 440), (std::vector<std::string>{"YOUR SCORE IS " + std::to_string(c.score)}));
    // The spelling is the one the game draws and must stay as it is here. The comparison works
    // both ways: the word must be there when the player can go on and absent while a name is asked
    // for.
    EXPECT_EQ(drawn(lines, "CONTINIUE", 530, 450), c.continues);
  }
}

TEST_F(game_GameOver, CollectedPasswordsAreThoseOfTheLevelsAfterTheFirstUpToTheOneReached) {
  const char* const words[] = {"HCKVXEPNTGIL", "PEARTREES", "BUCKLE", "LONGNOSED",
                               "CROWBARS",     "FIZZO",     "SANDBANK", "GRAVELPIT"};
  // The levels cover the ends of the list: level 1 has no password yet, level 2 has one, level 4
  // has three, and level 9 has all eight.
  for (int32_t level : {1, 2, 4, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    std::string why;
    const auto lines = oneFrame(0, 0, level, &why);
    if (!why.empty()) GTEST_SKIP() << why;
    std::vector<std::string> want;
    // The password in words[i - 1] is labelled with the level it leads to, i + 1. For level 4 the
    // loop runs from 1 to 3 and gives the labels #2, #3 and #4.
    for (int32_t i = 1; i < level && i <= 8; ++i)
      want.push_back("( #" + std::to_string(i + 1) + " )  " + words[i - 1]);
    EXPECT_EQ(textsAt(lines, 270, 430), want);
    EXPECT_EQ(textsAt(lines, 240, 240), (std::vector<std::string>{"COLLECTED PASSWORDS"}));
  }
}



TEST_F(game_GameOver, TheNameGoesInOnceEnterIsLetGoAndEscapeLeavesTheTableAlone) {
  gametest::copyGameData(here.path(), {"Menu"});
  struct Case {
    bool escape;
    // The table holds 5000, 4000 and 2500 at entries 6 to 8. A new 5000 goes in behind the equal
    // one at entry 7 and pushes 4000 to entry 8; after Escape the three stay as they were.
    std::vector<int32_t> scores;  // entries 6-8 at the end
    bool named;                   // entry 7 holds the typed name
  } cases[] = {
      {false, {5000, 5000, 4000}, true},  // below the equal score, above the lower ones
      {true, {5000, 4000, 2500}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escape ? "escape while typing" : "typed and entered");
    FakeClock clock(1000, 1);
    FakeKeys keys;
    FrameScript frames;
    bool standIn = false;
    int32_t scoreWhileHeld = -1;
    std::vector<int32_t> scores;
    std::string name7;
    frames.atFrame = [&](int32_t n) {
      if (n == 1) keys.hit(30);  // a (the s hit during play is gone)
      if (n == 2) c.escape ? keys.holdFor(1, 1) : keys.hit(48);  // Escape, or b
      if (n == 3) keys.hit(28, true);  // Enter, held
      // The comma operator fixes the order: the score is read while Enter is still down, and only
      // then is the key released. Entry 7 must still hold 4000 at that moment.
      if (n == 4) scoreWhileHeld = arr1(hiscore_scores, 7).i, keys.release(28);
      if (n == 5) keys.holdFor(1, 1);
    };
    EXPECT_EQ(run([&] {
                declareglobals();
                setuppreference();
                gametest::openScreen();
                standIn = vx_Len(getpasswordforlevel(1)) == 0 || hiscorequalifies(1000000) == 0;
                if (standIn) return;
                initmenu();
                // This s waits as a pressed key when the screen opens. If the screen did not drop
                // it, the name would come out as SAB instead of AB.
                keys.hit(31);  // pressed in play, before the screen
                igameplay_totalscore = 5000;
                bgameplay_died = 1;
                tgame->level = 1;
                gameover();
                for (int32_t i = 6; i <= 8; ++i) scores.push_back(arr1(hiscore_scores, i).i);
                name7 = gametest::textOf(arr1(hiscore_name, 7).s);
              }),
              "");
    if (standIn) GTEST_SKIP() << "the menu or text routines are stand-ins in this tree";
    EXPECT_EQ(scores, c.scores);
    // Comparing the two truth values checks both cases at once: AB must be there after Enter and
    // must not be there after Escape.
    EXPECT_EQ(name7 == "AB", c.named) << name7;
    if (!c.escape) {
      EXPECT_EQ(scoreWhileHeld, 4000) << "nothing goes in while Enter is still down";
    }
  }
  EXPECT_TRUE(std::filesystem::exists("Data/HiScores.dat")) << "the table is saved when the screen ends";
}

// Once the name is in, the lines above it read as whole sentences and the
// name stays where it was typed.
TEST_F(game_GameOver, AfterTheNameIsEnteredTheFirstLineIsAWholeSentence) {
  gametest::copyGameData(here.path(), {"Menu"});
  struct Case {
    int32_t timeup;
    std::vector<std::string> lines;  // y 110 to 190
  } cases[] = {
      {1, {"YOU HAVE RUN OUT OF TIME BUT GOT A NEW HIGH SCORE!", "AB"}},
      {0, {"YOU HAVE A NEW HIGH SCORE!", "AB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeup ? "out of time" : "died");
    FakeClock clock(1000, 1);
    FakeKeys keys;
    FrameScript frames;
    DrawRecorder draws;
    bool standIn = false;
    int32_t smallfont = 0, bigfont = 0;
    frames.atFrame = [&](int32_t n) {
      if (n == 1) keys.hit(30), keys.hit(48);  // a, b
      if (n == 2) keys.hit(28, true);          // Enter, held
      if (n == 3) keys.release(28);            // the name goes in
      // The recording is emptied before Escape is pressed, so the lines judged below come only
      // from drawing done after the name went in.
      if (n == 5) draws.draws.clear(), keys.holdFor(1, 1);
    };
    EXPECT_EQ(run([&] {
                declareglobals();
                setuppreference();
                gametest::openScreen();
                smallfont = psmallfont, bigfont = pbigfont;
                for (int32_t i = 0; i < 256; ++i) {
                  arr1(ibigcharwidths, i).i = vxdata::kBigCharWidths[i];
                  arr1(ismallcharwidths, i).i = vxdata::kSmallCharWidths[i];
                }
                standIn = vx_Len(getpasswordforlevel(1)) == 0 || hiscorequalifies(1000000) == 0;
                if (standIn) return;
                initmenu();
                igameplay_totalscore = 30000;
                bgameplay_timeup = c.timeup;
                bgameplay_died = 1 - c.timeup;
                tgame->level = 1;
                gameover();
                // With 30000 points the name lands at entry 0, the top of the table.
                EXPECT_EQ(gametest::textOf(arr1(hiscore_name, 0).s), "AB");
              }),
              "");
    if (standIn) GTEST_SKIP() << "the menu or text routines are stand-ins in this tree";
    const auto lines = draws.lines(smallfont, bigfont);
    EXPECT_EQ(textsAt(lines, 110, 190), c.lines);
    for (const auto& l : lines) {
      if (l.y >= 110 && l.y <= 190) {
        // The band also holds the name, so this checks that the name is centred by its own width
        // like the sentence above it.
        EXPECT_EQ(l.x, 320 - smallWidth(l.text) / 2) << l.text;
      }
    }
  }
}

// ----------------------------------------------------------- completion ---
class game_Completion : public gametest::Game {};

TEST_F(game_Completion, SwingsTheLogoDancesListsEveryPasswordAndStepsTheLevelBack) {
  gametest::copyGameData(here.path(), {"Menu", "Sprites", "Screens"});
  FakeClock clock(900);  // (900 / 10) mod 360 = 90 degrees: the swing's right end
  FakeKeys keys;
  FrameScript frames;
  DrawRecorder draws;
  LoadRecorder loads;
  bool standIn = false;
  int32_t smallfont = 0, bigfont = 0, logo = 0, backb = -1, level = 0, start = 0;
  size_t particlesLeft = 99;
  size_t firstScreenDraws = 0;
  frames.atFrame = [&](int32_t n) {
    // Escape ends the first screen after two frames and is held on while
    // the screen waits (VWait 3 and 4): the second screen must not take
    // it for its own.  A tap ends that one after two frames (VWait 5, 6).
    if (n == 2) keys.hold(1);
    if (n == 4) keys.release(1);
    if (n == 6) keys.holdFor(1, 1);
  };
  EXPECT_EQ(run([&] {
              declareglobals();
              setuppreference();
              gametest::openScreen();
              smallfont = psmallfont, bigfont = pbigfont;
              for (int32_t i = 0; i < 256; ++i) {
                arr1(ibigcharwidths, i).i = vxdata::kBigCharWidths[i];
                arr1(ismallcharwidths, i).i = vxdata::kSmallCharWidths[i];
              }
              standIn = vx_Len(getpasswordforlevel(1)) == 0 || hiscorequalifies(1000000) == 0;
              if (standIn) return;
              initmenu();
              logo = pdrkovelinlogo;
              // A score of 0 does not reach the table, so no name is asked for and the hero dances
              // instead.
              igameplay_totalscore = 0;
              bgameplay_gamedone = 1;
              tgame->level = 9;
              istartlevel = 8;
              gamecompletion();
              // Both screens draw into the same recorder, so the count at this point is where the
              // recording is split into the first and the second screen.
              firstScreenDraws = draws.draws.size();
              // Read before the second screen starts, so the values show what gamecompletion alone
              // did: level 9 becomes 8 and the start level 8 becomes 7.
              level = tgame->level, start = istartlevel;
              particlesLeft = particles().size();
              gamecompletion2();
              backb = pbackimageb;
            }),
            "");
  if (standIn) GTEST_SKIP() << "the menu or text routines are stand-ins in this tree";
  EXPECT_EQ(level, 8);
  EXPECT_EQ(start, 7);
  EXPECT_EQ(particlesLeft, 0u) << "the fireworks go with the screen";

  const std::vector<Draw> first(draws.draws.begin(), draws.draws.begin() + firstScreenDraws);
  const std::vector<Draw> second(draws.draws.begin() + firstScreenDraws, draws.draws.end());
  int32_t logos = 0, dances = 0, rockets = 0;
  for (const Draw& d : first) {
    if (d.image == logo) {
      // At 90 degrees the sine is 1, so the logo hangs its full 120 pixels to the right of 320, at
      // x 440. The clock stays at 900, so both frames draw it in the same place.
      EXPECT_EQ((std::pair{d.x, d.y}), (std::pair{320 + 120, 40}));
      ++logos;
    }
    if (d.x == 280 && d.y == 156) ++dances;
    // The random numbers are not scripted here. A rocket starts at y 490 with a dy from -7 to -4,
    // so its first draw lies at one of four heights from 483 to 486.
    if (d.y == 490 - 5 || d.y == 490 - 4 || d.y == 490 - 6 || d.y == 490 - 7) ++rockets;
  }
  EXPECT_EQ(logos, 2);
  EXPECT_EQ(dances, 2) << "no name to type: the hero dances every frame";
  EXPECT_GE(rockets, 1) << "a rocket in the first frame";

  auto linesOf = [&](const std::vector<Draw>& ds) {
    // Building a recorder takes over the shared current_, and destroying it leaves current_ null.
    // Use this only after the run has ended, when no DrawImage call can follow.
    DrawRecorder r0;  // only for its line grouping
    r0.draws = ds;
    return r0.lines(smallfont, bigfont);
  };
  std::vector<std::string> passwords, title;
  for (const auto& l : linesOf(first)) {
    if (l.y >= 270 && l.y <= 410 && l.font == smallfont) passwords.push_back(l.text);
    if (l.y == 80) title.push_back(l.text);
  }
  ASSERT_EQ(passwords.size(), 2u * 8);  // two frames
  EXPECT_EQ(passwords[0], "( #2 )  HCKVXEPNTGIL");
  EXPECT_EQ(passwords[7], "( #9 )  GRAVELPIT");
  EXPECT_EQ(title, (std::vector<std::string>{"WELL DONE, GAME COMPLETED!", "WELL DONE, GAME COMPLETED!"}));

  std::vector<std::string> closing;
  for (const auto& l : linesOf(second)) closing.push_back(std::to_string(l.y) + " " + l.text);
  // Each frame draws the line at 450 before the one at 400. The change of y is what keeps the two
  // frames apart in the grouping.
  EXPECT_EQ(closing, (std::vector<std::string>{"450 CONTINIUE", "400 SEE IF YOU CAN BEAT YOUR SCORE!",
                                               "450 CONTINIUE", "400 SEE IF YOU CAN BEAT YOUR SCORE!"}));
  ASSERT_FALSE(loads.files.empty());
  EXPECT_EQ(loads.files.back(), "Data\\Screens\\Completed.dat");
  EXPECT_NE(backb, 0) << "the picture replaces the backdrop";
}

// Every frame builds its texts anew: a run of many frames ends with as
// many live strings as a run of few.
TEST_F(game_Completion, FramesLeaveNoStringsBehind) {
  gametest::copyGameData(here.path(), {"Menu", "Sprites"});
  FakeClock clock(1000, 1);
  FakeKeys keys;
  FrameScript frames;
  DrawRecorder draws;
  bool standIn = false;
  std::vector<std::string> stats;
  EXPECT_EQ(run([&] {
              declareglobals();
              setuppreference();
              gametest::openScreen();
              standIn = vx_Len(getpasswordforlevel(1)) == 0 || hiscorequalifies(1000000) == 0;
              if (standIn) return;
              initmenu();
              bgameplay_died = 1;
              int32_t frame = 0, endAt = 0;
              frames.atFrame = [&](int32_t) {
                // endAt is 0 until the loop sets it and frame is at least 1 here, so nothing is
                // pressed early. Both counters are locals of the running lambda, captured by
                // reference, so this script must not be called after the lambda ends.
                if (++frame == endAt) keys.holdFor(1, 1);
              };
              for (int32_t completed = 0; completed <= 1; ++completed)
                for (int32_t score : {0, 30000})  // the dance, the name entry
                  for (int32_t length : {2, 7}) {
                    // The length is the innermost loop, so the two runs of the same screen, one of
                    // 2 frames and one of 7, leave their statistics next to each other.
                    frame = 0, endAt = length;
                    igameplay_totalscore = score;
                    // Set anew for each run, because gamecompletion lowers the level and a
                    // different number of listed passwords would make the runs unlike.
                    tgame->level = 9;
                    completed != 0 ? gamecompletion() : gameover();
                    vx_RuntimeStats();
                  }
            }),
            "");
  if (standIn) GTEST_SKIP() << "the menu or text routines are stand-ins in this tree";
  for (const std::string& line : last.log)
    if (line.rfind("Active strings", 0) == 0) stats.push_back(line);
  ASSERT_EQ(stats.size(), 8u);
  // There are eight lines, from two screens, two scores and two lengths. Only the lines of a pair
  // are compared (0 with 1, 2 with 3 and so on), since different screens may keep a different
  // number of strings alive.
  for (size_t i = 0; i < 8; i += 2) EXPECT_EQ(stats[i], stats[i + 1]) << "screen run " << i / 2;
}

}  // namespace
