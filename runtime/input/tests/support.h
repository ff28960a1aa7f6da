// Runs test bodies as programs with the input module started, and reaches the
// commands through their registered addresses (boundary thunks included).
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "vexil/core.h"
#include "vexil/modules.h"
#include "vexil/runtime.h"
#include "vexil/testing/runtime_run.h"
#include "vexil/testing/wait.h"

namespace vx::test {

template <class F>
F linked(const char* signature) {
  static const vxtest::CommandTable table = vxtest::linkedCommands({input_link});
  return vxtest::linkedCommand<F>(table, signature);
}

using IntFn = int32_t (*)();
using IntIntFn = int32_t (*)(int32_t);
using IntIntIntFn = int32_t (*)(int32_t, int32_t);
using FloatIntFn = float (*)(int32_t);
using VoidFn = void (*)();
using VoidIntFn = void (*)(int32_t);
using VoidIntIntFn = void (*)(int32_t, int32_t);

// Runs `fn` as a program's entry with only the input module started, a
// debug run reporting to `dbg` when it is given; answers the runtime error
// that ended the run, or "".
inline std::string runWithInput(const std::function<void()>& fn, vxtest::RecordingDebugger* dbg) {
  return vxtest::runProgram(vxtest::modules({"input"}), fn, {.debug = dbg != nullptr, .debugger = dbg}).error;
}

// Posts an end request should the run not have ended in good time (long
// enough for a loaded machine), so that a wait that never sees its input
// fails the test instead of hanging.
// Lives outside the run: a quiet end leaves the run's frames without
// unwinding them.
class Watchdog {
 public:
  Watchdog()
      : thread_([this] {
          if (!vxtest::waitUntil([this] { return done_.load(); })) Runtime::postEnd();
        }) {}
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

inline void pushKey(SDL_Scancode sc, bool down, bool repeat = false) {
  SDL_Event ev{};
  ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  ev.key.keysym.scancode = sc;
  ev.key.repeat = repeat ? 1 : 0;
  SDL_PushEvent(&ev);
}

inline void tapKey(SDL_Scancode sc) {
  pushKey(sc, true);
  pushKey(sc, false);
}

inline void pushMotion(int x, int y, int dx = 0, int dy = 0) {
  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.x = x;
  ev.motion.y = y;
  ev.motion.xrel = dx;
  ev.motion.yrel = dy;
  SDL_PushEvent(&ev);
}

inline void pushButton(Uint8 button, bool down) {
  SDL_Event ev{};
  ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  ev.button.button = button;
  ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&ev);
}

inline void pushWheel(int y, bool flipped = false) {
  SDL_Event ev{};
  ev.type = SDL_MOUSEWHEEL;
  ev.wheel.y = y;
  ev.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  SDL_PushEvent(&ev);
}

}  // namespace vx::test
