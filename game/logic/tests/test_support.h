// Support for the game's native tests (library game_test_support): the
// game's routines, compiled into game_native, run inside a real runtime run
// with a chosen module chain; single commands are replaced by fakes through
// the native shim's slots.
//
//   TEST_F(game_Sound, EffectsLoadInSlotOrder) {
//     gametest::SoundRecorder sound;
//     EXPECT_EQ(run([] { initilizesoundengine(); }), "");
//     EXPECT_EQ(sound.calls()[0], "LoadSound(Data\\Sounds\\Tobble\\CollectCoin.wav)=1");
//   }
//
// The fakes replace the shim's slots while they live and put the previous
// routine back when they go; at most one of each kind lives at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game_native.h"  // bindGameNative, swapGameCommand
#include "vexil/core.h"
#include "vexil/testing/debugger.h"
#include "vexil/testing/files.h"
#include "vexil/testing/runtime_run.h"

struct ScriptString;  // the module SDK's opaque string

namespace gametest {

// The text of a script string the game holds (not consumed); "" for null.
// Only valid inside the run that made it.
std::string textOf(const ScriptString* s);

// Inside a run: a 640 x 480 windowed display with the back buffer current,
// and blank stand-ins (CreateImage) for the shared images the game draws
// everywhere (both fonts, 256 frames of 32 x 32; the loading tap), so that
// routines that draw can run without the Data folder.
void openScreen();

// The generated Data tree of the build (a string literal).
inline constexpr const char* kGameDataDir = VX_GAME_DATA_DIR;

// Binds the shim's slots to the runtime's registered routines, once per
// process (later calls do nothing).  Fails the program when the runtime
// lacks a symbol the SDK declares.
void bindOnce();

// The command modules a screen of the game needs: basic, math, string,
// stream, filesystem, graphics, input, audio.  Another chain:
// vxtest::modules({"basic", "graphics"}).
const vx::ModuleChain& allModules();

// The runtime error that ended the run ("" otherwise), DebugLog lines and
// every message the debugger got.
using RunResult = vxtest::ProgramRun;

// Runs `body` as a program's entry (vxtest::runProgram, a debug run) with
// the command modules of `chain`, binding first.  A runtime error raised by
// a command ends the run and lands in the result.
RunResult run(const std::function<void()>& body, const vx::ModuleChain& chain = allModules());

// Copies the build's generated Data folder (or the parts named, relative to
// it: "Menu", "Sounds\\Music" given as "Sounds/Music") into `folder`/Data.
void copyGameData(const std::string& folder, std::initializer_list<std::string_view> parts = {});

// A fixture: a private working folder that is current for the test, the
// shim bound, and run() with every module.
class Game : public ::testing::Test {
 protected:
  void SetUp() override;
  std::string run(const std::function<void()>& body, const vx::ModuleChain& chain = allModules());
  // The last run's full result.
  RunResult last;
  vxtest::WorkDir here{"vxgame"};
};

// MilliSecs: `now()` answers, moving on by `step()` after each read
// (0: only set()/advance() move it).  onRead, when set, is called after each
// read with the time just answered, so a test can script input by time.
// Delay moves the clock on by the time asked for, at once, and is recorded
// in delays().
class FakeClock {
 public:
  explicit FakeClock(int32_t start = 0, int32_t step = 0);
  ~FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  void set(int32_t ms) { now_ = ms; }
  void advance(int32_t ms) { now_ += ms; }
  void setStep(int32_t ms) { step_ = ms; }
  int32_t now() const { return now_; }
  int32_t step() const { return step_; }
  int64_t reads() const { return reads_; }
  const std::vector<int32_t>& delays() const { return delays_; }
  std::function<void(int32_t)> onRead;

 private:
  static int32_t milliSecs();
  static void delay(int32_t ms);
  static FakeClock* current_;
  void* previous_;
  void* previousDelay_;
  std::vector<int32_t> delays_;
  int32_t now_, step_;
  int64_t reads_ = 0;
};

// The keyboard and joystick 0: KeyDown answers the held keys; KeyHit answers
// and clears the count of presses queued by hit(); FlushKeys clears every
// queued press (held keys stay held).  JoyDown/JoyXDir/JoyYDir answer what
// was set (nothing held by default); GetKey answers queued characters.
class FakeKeys {
 public:
  FakeKeys();
  ~FakeKeys();
  FakeKeys(const FakeKeys&) = delete;
  FakeKeys& operator=(const FakeKeys&) = delete;

  void hold(int32_t scan, bool down = true) { down_[scan] = down; }
  void release(int32_t scan) { down_[scan] = false; }
  void releaseAll() { down_.clear(); }
  // Held for the next `reads` KeyDown reads of `scan`, released after them
  // (for loops that wait on a key inside one routine).
  void holdFor(int32_t scan, int32_t reads) { down_[scan] = true, holdReads_[scan] = reads; }
  // KeyDown reads of `scan` so far.
  int32_t downReads(int32_t scan) const;
  // One press: queued for KeyHit (and held when `hold` is true).
  void hit(int32_t scan, bool hold = false);
  void holdButton(int32_t button, bool down = true) { buttons_[button] = down; }
  void setJoyDir(int32_t x, int32_t y) { joyX_ = x, joyY_ = y; }
  void typeChar(int32_t ascii) { chars_.push_back(ascii); }
  bool held(int32_t scan) const;
  int32_t flushes() const { return flushes_; }

 private:
  static int32_t keyDown(int32_t key);
  static int32_t keyHit(int32_t key);
  static void flushKeys();
  static int32_t getKey();
  static int32_t joyDown(int32_t button, int32_t port);
  static int32_t joyHit(int32_t button, int32_t port);
  static int32_t joyXDir(int32_t port);
  static int32_t joyYDir(int32_t port);
  static void flushJoy();
  static FakeKeys* current_;
  std::map<std::string, void*> previous_;
  std::map<int32_t, bool> down_, buttons_;
  std::map<int32_t, int32_t> hits_, holdReads_, downReads_;
  std::vector<int32_t> chars_;
  int32_t joyX_ = 0, joyY_ = 0, flushes_ = 0;
};

// The sound commands, recorded and answered without the audio service.
// Each call is one line in calls(): "LoadSound(Data\\Sounds\\X.wav)=1",
// "SoundVolume(1,0.85)", "SoundPitch(1,36000)", "PlaySound(1)=1",
// "ChannelPlaying(1)=1", "StopChannel(1)", "FreeSound(1)",
// "PauseChannel(1)", "ResumeChannel(1)", "LoopSound(1)", "SoundPan(1,0.5)",
// "ChannelVolume(1,0.5)", "ChannelPitch(1,22050)", "ChannelPan(1,0.5)".
// Floats print with %g.  LoadSound answers 1, 2, 3 ... (0 for a name in
// failLoads()); PlaySound answers channels 1, 2, 3 ... and marks them
// playing; ChannelPlaying answers that mark (setPlaying changes it,
// StopChannel clears it).  A sound loaded from a file given a length with
// runsOut() stops by itself once that many ms of `now` have passed since its
// PlaySound.
class SoundRecorder {
 public:
  SoundRecorder();
  ~SoundRecorder();
  SoundRecorder(const SoundRecorder&) = delete;
  SoundRecorder& operator=(const SoundRecorder&) = delete;

  const std::vector<std::string>& calls() const { return calls_; }
  // The calls whose text starts with `prefix` (e.g. "PlaySound").
  std::vector<std::string> calls(std::string_view prefix) const;
  void clear() { calls_.clear(); }
  void setPlaying(int32_t channel, bool playing) { playing_[channel] = playing; }
  void runsOut(const std::string& file, int32_t ms, std::function<int32_t()> now) {
    lengths_[file] = ms, now_ = std::move(now);
  }
  // What ChannelPlaying would answer, without recording a call.
  bool playing(int32_t channel);
  std::vector<std::string>& failLoads() { return failLoads_; }
  // The file name a sound handle was loaded from ("" when unknown).
  std::string fileOf(int32_t sound) const;

 private:
  friend struct SoundFakes;
  static SoundRecorder* current_;
  std::map<std::string, void*> previous_;
  std::vector<std::string> calls_, failLoads_;
  std::map<int32_t, std::string> files_;
  std::map<int32_t, bool> playing_;
  std::map<std::string, int32_t> lengths_;
  std::map<int32_t, int32_t> endsAt_;  // by channel
  std::function<int32_t()> now_;
  int32_t nextSound_ = 1, nextChannel_ = 1;
};

}  // namespace gametest
