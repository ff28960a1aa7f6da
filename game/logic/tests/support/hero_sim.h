// The game's own hero, run frame by frame outside the play loop: the search
// of the reach check (and an automated player) moves the hero with scripted
// controls through the real handleplayermovement and reads where he ends.
//
//   herosim::Simulator sim;          // before the run: fakes the clock and sound
//   ... inside the run, level loaded:
//   sim.save();
//   sim.place(start);
//   herosim::Hero h = sim.frame({.xdir = 1, .jump = 1});
//   sim.restore();
//
// While a Simulator lives MilliSecs answers its clock (moved on by one
// frame period per frame) and PlaySound does nothing; so it cannot live
// beside a FakeClock or a SoundRecorder.
#pragma once

#include <cstdint>

// Standard headers before the game's, which declare the memory routines.
#include "test_support.h"
#include "records.h"

namespace herosim {

struct Controls {
  int32_t xdir = 0;  // -1 left, 1 right
  int32_t ydir = 0;  // -1 up, 1 down
  int32_t jump = 0;
  int32_t attack = 0;
};

// What movement reads and changes of the hero.
struct Hero {
  float x = 0, y = 0, xspeed = 0, yspeed = 0;
  int32_t onground = 0, inplatform = 0, steptime = 0, frame = 0;
  int32_t kicks = 0, kickwhen = 0, health = 0, invulnerableuntil = 0;
  int32_t facing = 0, pushing = 0;
  bool hazard = false;  // deadly ground under the feet in the last frame
};

// The game's hero as it stands (inside a run); hazard left false.
Hero heroOfGame();

class Simulator {
 public:
  explicit Simulator(int32_t startMs = 100000, int32_t frameMs = 16);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Inside a run.  save() keeps the game's hero record, facing, pushing,
  // the controls, the hazard flag, the out-of-kicks time, the frame time
  // and the sound switch (off while simulating, so that no effect channel
  // is touched); restore() puts them back.  Effect animations the
  // simulated frames spawn are dropped; those that were there stay.
  void save();
  void restore();

  // heroOfGame() with the hazard flag of the last frame.
  Hero hero() const;
  // The hero takes `h`'s movement state (hazard ignored).
  void place(const Hero& h);
  // One frame: the controls set, handleplayermovement, the clock moved on.
  Hero frame(const Controls& c);

  int32_t now() const { return clock_.now(); }
  int64_t frames() const { return frames_; }

 private:
  static int32_t silentPlaySound(int32_t sound);
  gametest::FakeClock clock_;
  int32_t frameMs_;
  void* oldPlaySound_;
  int64_t frames_ = 0;
  bool saved_ = false;
  tplayerinfo_rec player_{};
  tcontrolinfo_rec control_{};
  int32_t facing_ = 0, pushing_ = 0, takesahit_ = 0, outofkicks_ = 0;
  int32_t thistime_ = 0, soundoff_ = 0;
  ScriptObject* lastAnim_ = nullptr;
};

}  // namespace herosim
