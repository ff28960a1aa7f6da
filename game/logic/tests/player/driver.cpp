/*
 * Hooks a policy into the game's frame loop and records what it does. run and replay set policy_
 * and script_, then enter start, which clears the previous recording, installs the frame hook and
 * returns when the game does. Key changes, shots and the end pass through line, which stamps them
 * with step_, so the collected lines form a script that replay can parse.
 */
#include "driver.h"

#include <algorithm>
#include <iterator>

#include "test_support.h"
#include "vexil/frames.h"
#include "vexil/input_devices.h"
#include "vexil/runtime.h"

extern "C" void vxMain() asm("__MAIN");

namespace autoplay {

std::string Driver::run(Policy policy, const std::string& shotDir) {
  policy_ = std::move(policy);
  script_ = nullptr;
  return start(shotDir);
}

std::string Driver::replay(const std::string& script, Policy observer, const std::string& shotDir) {
  vx::InputScript parsed;
  std::string error;
  // A parse error is returned before the game starts, leaving the previous recording as it was.
  if (!vx::parseInputScript(script, "recorded", parsed, error)) return error;
  policy_ = std::move(observer);
  script_ = vx::scriptPlayer(std::move(parsed), shotDir);
  return start(shotDir);
}

std::string Driver::start(const std::string& shotDir) {
  shotDir_ = shotDir;
  step_ = -1;
  std::fill(std::begin(down_), std::end(down_), false);
  lines_.clear();
  failedShots_.clear();
  ended_ = false;
  if (copyData) gametest::copyGameData(".");
  vx::setFrameHook([this](int64_t s) {
    // Set first, because line stamps each recorded action with it.
    step_ = s;
    if (script_) script_(s);
    if (!ended_) policy_(*this, s);
  });
  const gametest::RunResult r = gametest::run([] { vxMain(); });
  // The hook captures this, so it must not outlast the run.
  vx::setFrameHook({});
  return r.error;
}

void Driver::line(const std::string& text) { lines_.push_back(std::to_string(step_) + " " + text); }

void Driver::set(int32_t code, bool down) {
  // Setting a key to the state it already has records nothing, so a policy may repeat the call on
  // every step.
  if (code < 1 || code > 255 || down_[code] == down) return;
  down_[code] = down;
  if (vx::InputDevice* kb = vx::inputKeyboard()) kb->setState(code, down);
  line((down ? "+" : "-") + std::to_string(code));
}

void Driver::releaseAll() {
  for (int32_t c = 1; c < 256; ++c) set(c, false);
}

void Driver::shot(const std::string& name) {
  line("shot " + name);
  const std::string path = (shotDir_.empty() ? std::string() : shotDir_ + "/") + name + ".png";
  vx::Runtime* rt = vx::Runtime::current();
  vx::DisplayDevice* dev = rt ? rt->graphics() : nullptr;
  if (!dev || !dev->savePicture(path)) failedShots_.push_back(path);
}

void Driver::end() {
  if (ended_) return;
  line("end");
  ended_ = true;
  vx::Runtime::postEnd();
}

std::string Driver::script() const {
  std::string out = "# recorded by the automated player\n";
  for (const std::string& l : lines_) out += l + "\n";
  return out;
}

}  // namespace autoplay
