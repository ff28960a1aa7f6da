// The heads-up display with the generated HUD pictures: where each counter
// is drawn, the clock's digits, blinking and ticking, the arrows towards
// missing map pieces, the pause and the map view's charge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "items_world.h"
#include "records.h"
#include "test_support.h"

namespace {

using itemtest::Draw;
using itemtest::DrawLog;

// play() stores this code in tpreference->pausekey and PauseScript presses and releases the same
// one, so both sides have to use the constant.
constexpr int32_t kPauseKey = 25;

// Every test goes through this fixture: a test enters a run, lets drawhud draw and copies out
// image handles and results. Once the run is over it compares them with what DrawLog and the sound
// recorder captured. The clock, keys and recorder outlive a single play(), so a test that loops
// over cases clears the recorder itself.
class Hud : public gametest::Game {
 protected:
  void SetUp() override {
    gametest::Game::SetUp();
    // The pictures are copied into this test's own directory, which is why a test may delete one
    // of them without touching the others' data.
    itemtest::copyData(here.path());
  }
  // Runs body on the item level with the HUD pictures loaded, the clock at
  // `now`, the hero at (400, 300) with score 0, 3 kicks, 3 lives, 5 health,
  // no keys or pieces, 10 minutes left.
  void play(const std::function<void()>& body, int32_t now = 100000) {
    // The clock is set before the level is built because building it already reads the time, for
    // instance for ioutofkickswhen.
    clock.set(now);
    // A failed ASSERT leaves only play(), not the test that called it, so the caller's later
    // checks and clean-up still run.
    ASSERT_EQ(run(
                  [&] {
                    itemtest::buildLevel(60, 40, 400.0f, 300.0f);
                    loadhudsprites();
                    tpreference->pausekey = kPauseKey;
                    tplayer->score = 0;
                    // The end is an absolute time, so a test that wants another time left
                    // overwrites it with its own now plus the milliseconds left.
                    tgame->levelendtime = now + 600000;
                    body();
                  },
                  herotest::heroModules()),
              "");
  }
  // Call it inside a run, after loadhudsprites has filled the slots. Tests keep the handle in a
  // local so that they can filter the draw log by picture after the run.
  int32_t hud(int32_t slot) { return vecAt(tgame->hudimages, kHudImageSlots, slot).i; }

  gametest::FakeClock clock{100000};
  gametest::FakeKeys keys;
  gametest::SoundRecorder sound;
};

using game_HudLayout = Hud;
using game_HudClock = Hud;
using game_HudPause = Hud;
using game_HudMapView = Hud;

// (MilliSecs / 90) mod 3 is 1 at 100000 (blinking parts left out) and 2 at
// 100080 (drawn).
constexpr int32_t kBlinkedOut = 100000, kBlinkShown = 100080;

TEST_F(game_HudLayout, CountersKeysAndPiecesSitInTheirPlaces) {
  DrawLog log;
  int32_t numbers = 0, icons = 0, bar = 0, keyslots = 0, pieces = 0, gotoexit = 0;
  play(
      [&] {
        numbers = hud(0), icons = hud(1), bar = hud(2), keyslots = hud(3), gotoexit = hud(5);
        pieces = tgame->mapobjectimage;
        tplayer->key1 = 1;
        tplayer->key3 = 1;
        tplayer->score = 1234;
        tplayer->kicks = 7;
        tplayer->lives = 2;
        tplayer->health = 3;
        // All four pieces are held, which brings up the go-to-exit sign and leaves no arrow to
        // draw.
        for (int32_t k : {0, 1, 2, 3}) vecAt(tplayer->mappiece, kMapPieceSlots, k).i = 1;
        drawhud();
      },
      kBlinkShown);
  // A held key k shows frame k in its own place and an empty place shows frame 0: keys 1 and 3
  // give frames 1, 0, 3, 0, left to right and then down.
  EXPECT_EQ(log.of(keyslots), (std::vector<Draw>{{keyslots, 16, 16, 1},
                                                {keyslots, 38, 16, 0},
                                                {keyslots, 16, 32, 3},
                                                {keyslots, 38, 32, 0}}));
  std::vector<Draw> counters;
  // Lives and clock share the row y = 448 and the same digit sheet, so only x tells them apart:
  // lives start at 56, the clock at 280.
  for (const Draw& d : log.of(numbers))
    if (!(d.y == 448 && d.x >= 280)) counters.push_back(d);  // all but the clock
  // Score centred at y 16 ((640 - 4 x 11) / 2 + 11 = 309), kicks from 568,
  // lives from 56.
  EXPECT_EQ(counters, (std::vector<Draw>{{numbers, 309, 16, 1},
                                         {numbers, 320, 16, 2},
                                         {numbers, 331, 16, 3},
                                         {numbers, 342, 16, 4},
                                         {numbers, 568, 24, 7},
                                         {numbers, 56, 448, 2}}));
  EXPECT_EQ(log.of(icons), (std::vector<Draw>{{icons, 524, 16, 2}, {icons, 16, 440, 0}, {icons, 252, 440, 1}}));
  // The bar's frame counts lost health: 5 - 3 = 2.
  EXPECT_EQ(log.of(bar), (std::vector<Draw>{{bar, 22, 426, 2}}));
  EXPECT_EQ(log.of(pieces), (std::vector<Draw>{{pieces, 560, 410, 0},
                                               {pieces, 585, 410, 1},
                                               {pieces, 560, 432, 2},
                                               {pieces, 584, 432, 3}}));
  // With all four pieces: the go-to-exit sign, blinking at 60 ms
  // ((100080 / 60) mod 3 = 0).
  EXPECT_EQ(log.of(gotoexit), (std::vector<Draw>{{gotoexit, 572, 422, 0}}));
}

// A missing piece shows its grey frame and an arrow from the hero (less 32
// each way) towards it, one of 16 directions.
TEST_F(game_HudLayout, ArrowsPointAtMissingPieces) {
  struct Case {
    int32_t dx, dy, frame;
  };
  // Angles 0, 45, 90, 180, 270 and 315 degrees; 16 - 0 / 22.5 = 16 is
  // outside the sheet and shows frame 0.
  const Case cases[] = {{100, 0, 0}, {100, -100, 14}, {0, -100, 12}, {-100, 0, 8}, {0, 100, 4}, {100, 100, 2}};
  DrawLog log;
  int32_t arrows = 0, pieces = 0;
  play([&] {
    arrows = hud(4);
    pieces = tgame->mapobjectimage;
    // Pieces 0 and 2 are held, so each draw yields exactly two arrows, for pieces 1 and 3.
    vecAt(tplayer->mappiece, kMapPieceSlots, 0).i = 1;
    vecAt(tplayer->mappiece, kMapPieceSlots, 2).i = 1;
    for (const Case& c : cases) {
      for (int32_t k : {1, 3}) {
        // The arrow starts from the hero less 32, here (368, 268). Taking 32 off the piece too
        // makes the offset exactly (dx, dy): for (100, -100) the piece lies at (468, 168), the
        // angle is 45 degrees and the frame 16 - 45 / 22.5 = 14.
        vecAt(tplayer->mappiecex, kMapPieceSlots, k).i = 400 - 32 + c.dx;
        vecAt(tplayer->mappiecey, kMapPieceSlots, k).i = 300 - 32 + c.dy;
      }
      drawhud();
    }
  });
  // Six cases with two arrows each make twelve draws, in the order the cases were drawn. Each
  // arrow sits 15 pixels right of and below its piece's corner.
  std::vector<Draw> expected;
  for (const Case& c : cases) {
    expected.push_back({arrows, 600, 425, c.frame});
    expected.push_back({arrows, 599, 447, c.frame});
  }
  EXPECT_EQ(log.of(arrows), expected);
  EXPECT_EQ(log.of(pieces).size(), 4u * std::size(cases));
  // Entries 1 and 3 belong to the first draw. A missing piece k uses frame 4 + k, so pieces 1 and
  // 3 show frames 5 and 7.
  EXPECT_EQ(log.of(pieces)[1], (Draw{pieces, 585, 410, 5}));
  EXPECT_EQ(log.of(pieces)[3], (Draw{pieces, 584, 432, 7}));
}

// One HUD draw: the time picks the blink phase, and the rest is the hero's state and what should
// be seen of it.
struct BlinkCase {
  const char* name;
  int32_t now, health, lives, flash;
  int32_t bar;  // frame drawn, -1 none
  bool score;   // score digits drawn
};
// Only an empty bar blinks; a full one is drawn in the blinked-out phase as well. Health below 0
// stays on frame 5 rather than running on to 6, and lives of -1 show the empty bar even with
// health 5.
const BlinkCase kBlinks[] = {
    {"full health", kBlinkedOut, 5, 3, 0, 0, true},
    {"empty bar, out", kBlinkedOut, 0, 3, 0, -1, true},
    {"empty bar, shown", kBlinkShown, 0, 3, 0, 5, true},
    {"health below 0", kBlinkShown, -1, 3, 0, 5, true},
    {"no lives left", kBlinkShown, 5, -1, 0, 5, true},
    {"flashing score, out", kBlinkedOut, 5, 3, 1, 0, false},
    {"flashing score, shown", kBlinkShown, 5, 3, 1, 0, true},
};

TEST_F(game_HudLayout, EmptyHealthBarAndFlashingScoreBlink) {
  for (const BlinkCase& c : kBlinks) {
    SCOPED_TRACE(c.name);
    DrawLog log;
    int32_t bar = 0, icons = 0, numbers = 0, flashAfter = -1;
    play(
        [&] {
          bar = hud(2), icons = hud(1), numbers = hud(0);
          tplayer->health = c.health;
          tplayer->lives = c.lives;
          // A score of 50 has two digits, so the count below is 2 when it is shown and 0 when it
          // is blinked out.
          tplayer->score = 50;
          bflashscore = c.flash;
          drawhud();
          // Without the map view, a draw uses up the flash request: bflashscore is back at 0
          // afterwards, in both blink phases.
          flashAfter = bflashscore;
        },
        c.now);
    const std::vector<Draw> bars = log.of(bar);
    EXPECT_EQ(bars.empty() ? -1 : bars[0].frame, c.bar);
    const std::vector<Draw> ic = log.of(icons);
    const bool lifeIcon = std::count(ic.begin(), ic.end(), Draw{icons, 16, 440, 0}) == 1;
    EXPECT_EQ(lifeIcon, c.bar != -1) << "the lives icon blinks with the bar";
    const std::vector<Draw> nums = log.of(numbers);
    // The row y = 16 holds only score digits on this sheet; kicks are drawn at y 24, lives and
    // clock at 448.
    EXPECT_EQ(std::count_if(nums.begin(), nums.end(), [](const Draw& d) { return d.y == 16; }), c.score ? 2 : 0);
    EXPECT_EQ(flashAfter, 0);
  }
}

// -------------------------------------------------------------- clock ---
struct ClockCase {
  const char* name;
  // Milliseconds until the level's end, negative once it has passed, and the clock time of the
  // draw.
  int32_t left, now;
  std::vector<int32_t> frames;  // empty: blinked out
};
// Frame 10 is the separator between minutes and seconds. 307000 ms is 307 s, or 5 x 60 + 7, giving
// 0 5 : 0 7. Part seconds are dropped, so 500 ms reads 0:00. Past the end the clock counts up
// again, -61000 reading 1:01. 5:07 is drawn even in the blinked-out phase, while 0:29 is not.
const ClockCase kClocks[] = {
    {"5:07", 307000, kBlinkedOut, {0, 5, 10, 0, 7}},
    {"20:00", 1200000, kBlinkShown, {2, 0, 10, 0, 0}},
    {"0:29 shown", 29000, kBlinkShown, {0, 0, 10, 2, 9}},
    {"0:29 blinked out", 29000, kBlinkedOut, {}},
    {"half a second", 500, kBlinkShown, {0, 0, 10, 0, 0}},
    {"5 s over time", -5000, kBlinkShown, {0, 0, 10, 0, 5}},
    {"1:01 over time", -61000, kBlinkShown, {0, 1, 10, 0, 1}},
};

TEST_F(game_HudClock, DigitsOfTheTimeLeft) {
  for (const ClockCase& c : kClocks) {
    SCOPED_TRACE(c.name);
    DrawLog log;
    int32_t numbers = 0, icons = 0;
    play(
        [&] {
          numbers = hud(0), icons = hud(1);
          // For a negative time left this puts the level's end before now: 100080 - 5000 = 95080.
          tgame->levelendtime = c.now + c.left;
          drawhud();
        },
        c.now);
    std::vector<Draw> clock;
    for (const Draw& d : log.of(numbers))
      if (d.y == 448 && d.x >= 280) clock.push_back(d);
    std::vector<Draw> expected;
    // Digits 11 apart, the gap 8.
    const int32_t xs[5] = {280, 291, 302, 310, 321};
    // With no frames listed nothing is expected, and the clock's icon has to vanish together with
    // its digits.
    for (size_t i = 0; i < c.frames.size(); ++i) expected.push_back({numbers, xs[i], 448, c.frames[i]});
    EXPECT_EQ(clock, expected);
    const std::vector<Draw> ic = log.of(icons);
    EXPECT_EQ(std::count(ic.begin(), ic.end(), Draw{icons, 252, 440, 1}), c.frames.empty() ? 0 : 1);
  }
}

// Draws 36 frames 100 ms apart and notes in which of them a new effect was played, which checks
// both the spacing and the alternation of the two sounds.
TEST_F(game_HudClock, TicksAndTocksOnceASecondBelowThirtySeconds) {
  std::vector<int32_t> frames, effects;
  play([&] {
    // Starting with 31 s left, frame 10 has exactly 30000 ms and stays silent; frame 11 has 29900
    // and is the first to sound. The next follow 1000 ms apart.
    tgame->levelendtime = 100000 + 31000;
    for (int32_t k = 0; k <= 35; ++k) {
      clock.set(100000 + 100 * k);
      const size_t before = itemtest::effectsPlayed(sound).size();
      drawhud();
      const std::vector<int32_t> now = itemtest::effectsPlayed(sound);
      // The recorder keeps growing over the frames, so a longer list than before the draw means
      // that this very frame made a sound.
      if (now.size() > before) frames.push_back(k), effects.push_back(now.back());
    }
  });
  // Below 30 s from the frame at 1.1 s on.
  EXPECT_EQ(frames, (std::vector<int32_t>{11, 21, 31}));
  EXPECT_EQ(effects, (std::vector<int32_t>{19, 20, 19}));
}

// -------------------------------------------------------------- pause ---
// VWait of the pause: each wait is a second; the pause key comes up after
// 3 waits, down again at the 60th and up at the 62nd.
struct PauseScript {
  // The game calls the wait through a plain function pointer, which cannot carry a fixture along.
  // The clock and keys are therefore reached through static members, set anew for each case.
  static inline gametest::FakeClock* clock = nullptr;
  static inline gametest::FakeKeys* keys = nullptr;
  static inline int32_t waits = 0;
  // The pause loops inside a single drawhud call, so time and keys can only change from within its
  // waits. Letting go of the first press at wait 3 does not end the pause; it ends after the
  // second press is released, at wait 62.
  static void vwait(int32_t) {
    ++waits;
    clock->advance(1000);
    if (waits == 3 || waits == 62) keys->release(kPauseKey);
    if (waits == 60) keys->hold(kPauseKey);
  }
};

// The settings and channel state before the pause; paused tells whether the music channel should
// be paused and later resumed.
struct PauseCase {
  const char* name;
  int32_t musicoff, soundoff;
  bool playing, paused;
};
// The channel is touched only if it is playing and neither music nor effects are switched off.
const PauseCase kPauses[] = {
    {"music playing", 0, 0, true, true},
    {"music stopped", 0, 0, false, false},
    {"music off", 1, 0, true, false},
    {"effects off", 0, 1, true, false},
};

TEST_F(game_HudPause, KeepsTheTimeLeftAndPausesTheMusic) {
  for (const PauseCase& c : kPauses) {
    SCOPED_TRACE(c.name);
    // The recorder is shared by the cases; without clearing it, the first case's PauseChannel call
    // would be counted again in the later ones.
    sound.clear();
    DrawLog log;
    PauseScript::clock = &clock;
    PauseScript::keys = &keys;
    PauseScript::waits = 0;
    // The swap returns the previous command, which is put back after play(). Left in place, the
    // scripted wait would go on moving this fixture's clock in later tests.
    void* vwait = swapGameCommand("_fvwait", reinterpret_cast<void*>(&PauseScript::vwait));
    int32_t leftBefore = 0, leftAfter = 0, protect = 0, back = 0, paused = 0, channel = 0;
    play([&] {
      paused = hud(7);
      tpreference->musicoff = c.musicoff;
      tpreference->soundoff = c.soundoff;
      // Any played sound will do here: the pause needs a real channel number, whose playing state
      // the recorder then reports as the case asks.
      pmusictrackchannel = vx_PlaySound(77);
      channel = pmusictrackchannel;
      sound.setPlaying(channel, c.playing);
      tplayer->invulnerableuntil = 101000;
      leftBefore = tgame->levelendtime - vx_MilliSecs();
      // The key has to be down before the draw, since drawhud looks for it there and everything
      // after that happens in the scripted waits.
      keys.hold(kPauseKey);
      drawhud();
      leftAfter = tgame->levelendtime - vx_MilliSecs();
      protect = tplayer->invulnerableuntil;
      // Drawing must be directed at the back buffer again when the pause ends, as the game's next
      // draws go there.
      back = vx_GraphicsBuffer() == vx_BackBuffer();
    });
    swapGameCommand("_fvwait", vwait);
    EXPECT_EQ(PauseScript::waits, 62);
    EXPECT_EQ(leftAfter, leftBefore);
    // Protection is an absolute time like the level's end, so it moves by the length of the pause,
    // 62 waits of 1000 ms: 101000 becomes 163000.
    EXPECT_EQ(protect, 101000 + 62000);
    EXPECT_EQ(back, 1);
    // The picture is drawn once for the whole pause, not once per wait.
    EXPECT_EQ(log.of(paused), (std::vector<Draw>{{paused, 320, 220, 0}}));
    const std::string ch = std::to_string(channel);
    EXPECT_EQ(sound.calls("PauseChannel"),
              c.paused ? std::vector<std::string>{"PauseChannel(" + ch + ")"} : std::vector<std::string>{});
    EXPECT_EQ(sound.calls("ResumeChannel"),
              c.paused ? std::vector<std::string>{"ResumeChannel(" + ch + ")"} : std::vector<std::string>{});
  }
}

// ----------------------------------------------------------- map view ---
struct ChargeCase {
  int32_t score, after, sounds;
};
// The frames cover 1500 ms, ten periods of 150 ms, so 100 points become 90 with ten sounds. A
// score of 5 runs out after five charges with only four sounds, and a score of 0 stays at 0 in
// silence.
const ChargeCase kCharges[] = {{100, 90, 10}, {5, 0, 4}, {0, 0, 0}};

TEST_F(game_HudMapView, ChargesAPointEvery150Milliseconds) {
  for (const ChargeCase& c : kCharges) {
    SCOPED_TRACE(c.score);
    sound.clear();
    int32_t after = -1, flash = -1;
    play(
        [&] {
          tplayer->score = c.score;
          tcontrol->showmap = 1;
          // Each case begins from the same phase, so that the charges do not depend on where an
          // earlier case left off.
          imapviewphase = 0;
          // 1.5 s of 10 ms frames from a 150 ms boundary.
          for (int32_t t = 150000; t < 151500; t += 10) {
            clock.set(t);
            drawhud();
          }
          after = tplayer->score;
          flash = bflashscore;
        },
        150000);
    EXPECT_EQ(after, c.after);
    const std::vector<int32_t> played = itemtest::effectsPlayed(sound);
    EXPECT_EQ(std::count(played.begin(), played.end(), 21), c.sounds);
    EXPECT_EQ(flash, c.after != 0 ? 1 : 0) << "the score blinks while some is left";
  }
}

TEST_F(game_HudMapView, MarksDoorsKeysPiecesExitAndHero) {
  DrawLog log;
  int32_t bits = 0, world = 0, x0 = 0, y0 = 0;
  play([&] {
    bits = hud(6);
    world = tlvl->worldimage;
    // The world picture is centred on the 640 x 480 screen, and each mark below is given relative
    // to its top left corner, one pixel per map cell.
    x0 = (640 - vx_ImageWidth(world)) / 2;
    y0 = (480 - vx_ImageHeight(world)) / 2;
    // A pair is marked at both of its ends, and only if doorpaired is set.
    vecAt(tlvl->doorpaired, kDoorSlots, 1).i = 1;
    vecAt(tlvl->doorax, kDoorSlots, 1).i = 10;
    vecAt(tlvl->dooray, kDoorSlots, 1).i = 6;
    vecAt(tlvl->doorbx, kDoorSlots, 1).i = 30;
    vecAt(tlvl->doorby, kDoorSlots, 1).i = 33;
    // Pairs past the fourth are not marked.
    vecAt(tlvl->doorpaired, kDoorSlots, 5).i = 1;
    // Key 1 placed and not held; key 2 placed and held; key 3 not placed.
    for (int32_t k : {0, 1}) {
      vecAt(tlvl->specialplaced, kSpecialSlots, k).i = 1;
      vecAt(tlvl->specialx, kSpecialSlots, k).i = 12 + k;
      vecAt(tlvl->specialy, kSpecialSlots, k).i = 20;
    }
    tplayer->key2 = 1;
    for (int32_t k : {0, 1, 2, 3}) {
      // Piece positions are in pixels, unlike the cells used for doors and keys: 320 / 16 = 20 and
      // 160 / 16 = 10 give the mark at (20, 10). Pieces 1 and 3 are held below and get no mark.
      vecAt(tplayer->mappiecex, kMapPieceSlots, k).i = 320 + 16 * k;
      vecAt(tplayer->mappiecey, kMapPieceSlots, k).i = 160;
    }
    vecAt(tplayer->mappiece, kMapPieceSlots, 1).i = 1;
    vecAt(tplayer->mappiece, kMapPieceSlots, 3).i = 1;
    tlvl->exitx = 50;
    tlvl->exity = 30;
    tcontrol->showmap = 1;
    drawhud();
  });
  EXPECT_EQ(log.of(world), (std::vector<Draw>{{world, x0, y0, 0}}));
  // The order counts, as later marks cover earlier ones: doors, keys, pieces, exit and the hero
  // last. Some marks are shifted from their cell: the key in row 20 is drawn at 26, the exit (50,
  // 30) at (51, 31), and the hero, in cell (25, 18), at (25, 13).
  EXPECT_EQ(log.of(bits), (std::vector<Draw>{{bits, x0 + 10, y0 + 6, 7},
                                             {bits, x0 + 30, y0 + 33, 7},
                                             {bits, x0 + 12, y0 + 26, 0},
                                             {bits, x0 + 20, y0 + 10, 5},
                                             {bits, x0 + 22, y0 + 10, 5},
                                             {bits, x0 + 51, y0 + 31, 10},
                                             {bits, x0 + 25, y0 + 13, 4}}));
}

// ------------------------------------------------------------ pictures ---
TEST_F(game_HudLayout, PicturesLoadInSlotOrderWithTheirHandles) {
  std::vector<int32_t> loaded, sizes, handles;
  std::vector<int32_t> freed;
  ASSERT_EQ(run(
                [&] {
                  declareglobals();
                  // This test does without play() and its level, so it declares the globals and
                  // opens the display itself.
                  vx_Graphics(640, 480, 0, 2);
                  loadhudsprites();
                  for (int32_t slot = 0; slot < kHudImageSlots; ++slot) {
                    const int32_t image = hud(slot);
                    loaded.push_back(image != 0);
                    // An empty slot adds no size or handle, which keeps both lists in step with
                    // the sheets compared below.
                    if (image == 0) continue;
                    sizes.push_back(vx_ImageWidth(image));
                    sizes.push_back(vx_ImageHeight(image));
                    handles.push_back(vx_ImageXHandle(image));
                    handles.push_back(vx_ImageYHandle(image));
                  }
                  freehudsprites();
                  // Freeing must also zero the slots, so that no stale handle is left in them.
                  for (int32_t slot = 0; slot < kHudImageSlots; ++slot) freed.push_back(hud(slot));
                },
                herotest::heroModules()),
            "");
  EXPECT_EQ(loaded, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1, 0}));
  std::vector<int32_t> wantSizes, wantHandles;
  // The slots follow the sheet ids from kSheetHudNumbers to kSheetHudPaused, both included; a
  // sheet added between them needs its slot at the same place.
  for (int32_t id = vxdata::kSheetHudNumbers; id <= vxdata::kSheetHudPaused; ++id) {
    const vxdata::Sheet& s = vxdata::kSheets[id];
    wantSizes.insert(wantSizes.end(), {s.cellW, s.cellH});
    wantHandles.insert(wantHandles.end(), {s.handleX, s.handleY});
  }
  EXPECT_EQ(sizes, wantSizes);
  // Top left but for the arrows (8, 8), the map symbols (16, 16) and the
  // pause picture (its centre).
  EXPECT_EQ(handles, wantHandles);
  // Each picture adds an x and a y, so entry 8 is the x handle of slot 4, the arrows, and entry 14
  // that of slot 7, the pause picture. These fixed numbers hold even if the sheet table itself
  // changes.
  EXPECT_EQ(handles[8], 8);
  EXPECT_EQ(handles[14], 128);
  EXPECT_EQ(freed, std::vector<int32_t>(kHudImageSlots, 0));
}

// A HUD picture that is missing is not checked at load; the first draw that
// needs it ends the run.
TEST_F(game_HudLayout, MissingPictureFailsAtItsFirstDraw) {
  std::filesystem::remove(here / "Data/HUD/Arrows.png");
  bool loadedAll = false;
  // Calls run directly because play() would fail the test on the very error expected here.
  const std::string error = run(
      [&] {
        itemtest::buildLevel(60, 40, 400.0f, 300.0f);
        loadhudsprites();
        loadedAll = true;
        // With every piece held no arrow is needed, so the first draw gets by without the picture.
        // Taking piece 2 away makes the second draw ask for it.
        for (int32_t k : {0, 1, 2, 3}) vecAt(tplayer->mappiece, kMapPieceSlots, k).i = 1;
        drawhud();
        vecAt(tplayer->mappiece, kMapPieceSlots, 2).i = 0;
        drawhud();
      },
      herotest::heroModules());
  EXPECT_TRUE(loadedAll);
  EXPECT_EQ(error, "Image does not exist (Data\\HUD\\Arrows.png did not load)");
}

}  // namespace
