// The automated player: plays the game in process through its keys only.
// It reads the game's state at every step (the hero, the level, the
// power-ups, the enemies) and sets keys through the driver, which records
// them as an input script the shipped program can replay.
//
// Whole level, from boot to the exit:
//
//   autoplay::LevelResult r = autoplay::playLevel(3);
//   // r.finished, r.stepsUsed against r.stepLimit, r.script
//
// Composed into a longer run (a policy of one's own):
//
//   autoplay::MenuPrefix menu(1);   // intro skipped, START GAME, START
//   autoplay::LevelPlayer hero;     // plays whatever level is in play
//   driver.run([&](autoplay::Driver& d, int64_t s) {
//     if (!menu.done()) { menu.step(d, s); return; }
//     if (hero.step(d, s) == autoplay::LevelPlayer::Status::ExitEntered) ...
//   });
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver.h"

namespace autoplay {

// From the notice screen (or the main menu) to the start of level `level`
// (1-8; 9 is the completion, by the last password): fire pulsed through the intro and the main menu's START GAME; for
// a level past the first the password is typed in the play menu; then
// START.  done() once the game has started (the level is loading).
class MenuPrefix {
 public:
  explicit MenuPrefix(int32_t level);
  void step(Driver& d, int64_t step);
  bool done() const { return phase_ == Phase::Done; }

 private:
  enum class Phase { ToPlayMenu, Settle, ToPassword, OpenEntry, Type, Confirm, ToStart, Start, Done };
  int32_t level_;
  Phase phase_ = Phase::ToPlayMenu;
  bool erasing_ = false;
  int32_t lastLength_ = 0;
  int64_t since_ = 0;
  bool seenMain_ = false;
};

// Plays the level in play from the level-start freeze to its exit.  Call at
// every step; keys are set only on the steps a game frame reads them.
class LevelPlayer {
 public:
  enum class Status {
    Idle,         // no level in play yet
    Playing,      // frozen or moving
    ExitEntered,  // the exit took the hero (the bonus count follows)
    TimeUp,       // the level's time ran out
    Dead,         // the last life was lost
  };
  LevelPlayer();
  ~LevelPlayer();
  LevelPlayer(const LevelPlayer&) = delete;
  LevelPlayer& operator=(const LevelPlayer&) = delete;

  Status step(Driver& d, int64_t step);
  Status status() const { return status_; }
  // Holds the hero at the open exit until `frames` game frames of the level
  // have passed (for runs that need a long stretch of play).
  void exitNotBefore(int64_t frames) { exitNotBefore_ = frames; }
  // Holds the hero at the open exit while effect animations (puffs,
  // explosions, rubble) still play, for up to five seconds: the game keeps
  // those alive past the level's end until the next level runs them out,
  // and a run that counts what is left afterwards wants none.
  void exitOnceEffectsEnd(bool on) { exitOnceEffectsEnd_ = on; }
  // Ready for the next level (after ExitEntered).
  void reset();

  int32_t level() const { return level_; }
  int64_t playStart() const { return playStart_; }  // step of the level's first frame
  int64_t freeFrom() const { return freeFrom_; }    // step of the first frame after the freeze
  int64_t endStep() const { return endStep_; }      // step the status left Playing
  int64_t stepLimit() const { return stepLimit_; }  // the level's time in steps
  int32_t deaths() const { return deaths_; }
  // Highest and lowest map row the hero stood in (-1 before he stood).
  int32_t topRow() const { return topRow_; }
  int32_t bottomRow() const { return bottomRow_; }
  // One line per plan, hit, death and door, for a failing test's message.
  const std::string& log() const { return log_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Status status_ = Status::Idle;
  int32_t level_ = 0;
  int64_t playStart_ = -1, freeFrom_ = -1, endStep_ = -1, stepLimit_ = 0;
  int64_t exitNotBefore_ = 0;
  bool exitOnceEffectsEnd_ = false;
  int32_t exitHeld_ = 0;
  int32_t deaths_ = 0;
  int32_t topRow_ = -1, bottomRow_ = -1;
  std::string log_;
};

struct LevelResult {
  std::string error;        // the run's error ("" : it ended normally)
  bool finished = false;    // the exit was entered before the level's end time
  int64_t playStart = -1;   // step of the level's first frame
  int64_t freeFrom = -1;    // step of the first frame after the level-start freeze
  int64_t exitStep = -1;    // step the exit was entered
  int64_t stepsUsed = 0;    // exitStep - playStart
  int64_t stepLimit = 0;    // the level's time in steps
  int32_t deaths = 0;
  int32_t topRow = -1, bottomRow = -1;  // rows the hero stood in, highest and lowest
  std::string script;       // the whole run as an input script (ends with "end")
  std::string log;          // the player's notes
};

struct PlayOptions {
  int64_t exitNotBefore = 0;  // frames of play before the exit is entered
};

// Runs the game natively from boot in the working folder (the build's Data
// is copied there), plays level `level` (1-8) to its exit and ends the run
// a few steps into the bonus count.  Shots: none.
LevelResult playLevel(int32_t level, const PlayOptions& options = {});

}  // namespace autoplay
