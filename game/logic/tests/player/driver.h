// The automated player's driver: runs the whole game (__MAIN, from the notice
// screen on) in process in the deterministic mode, hands each step to a
// policy that reads the game's state and sets keys, and records every key
// change, shot and the end as an input script, so that the shipped program
// can replay the same run.
//
//   autoplay::Driver d;
//   std::string error = d.run([](autoplay::Driver& d, int64_t step) {
//     if (step == 10) d.press(45);
//     if (step == 20) d.end();
//   });
//   vxtest::writeFile("run.txt", d.script());
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace autoplay {

// Keyboard codes the player uses.
constexpr int32_t kEscape = 1, kBackspace = 14, kEnter = 28, kX = 45, kSpace = 57, kUp = 200, kLeft = 203, kRight = 205,
                  kDown = 208;

class Driver {
 public:
  using Policy = std::function<void(Driver&, int64_t step)>;

  // Runs the game with the build's Data copied into the working folder (the
  // caller's: a test's WorkDir).  Answers the run's error ("" when it ended
  // normally).  Shots go into `shotDir` ("" : the working folder).
  std::string run(Policy policy, const std::string& shotDir = "");
  // false: the game plays the Data folder already in the working folder (a
  // designer's edited copy) instead of a fresh copy of the build's.
  bool copyData = true;
  // The same run driven by a recorded script instead; `observer` sees each
  // step after the script's lines were applied (it must not set keys).
  std::string replay(const std::string& script, Policy observer, const std::string& shotDir = "");

  // Inside the policy: keys go down or up now (and are recorded); a shot
  // saves the front picture as <name>.png; end asks the game to end.
  void set(int32_t code, bool down);
  void press(int32_t code) { set(code, true); }
  void release(int32_t code) { set(code, false); }
  void releaseAll();
  bool held(int32_t code) const { return code > 0 && code < 256 && down_[code]; }
  void shot(const std::string& name);
  void end();

  int64_t step() const { return step_; }
  // The whole run as an input script (from step 0).
  std::string script() const;
  // Shots that could not be written.
  const std::vector<std::string>& failedShots() const { return failedShots_; }

 private:
  void line(const std::string& text);
  std::string start(const std::string& shotDir);
  Policy policy_;
  std::function<void(int64_t)> script_;
  std::string shotDir_;
  int64_t step_ = -1;
  bool down_[256] = {};
  std::vector<std::string> lines_;
  std::vector<std::string> failedShots_;
  bool ended_ = false;
};

}  // namespace autoplay
