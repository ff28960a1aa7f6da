// The runtime window: life, the pump, the pause/resume/end protocol,
// suspension, the reports and the window's events.
#include "vexil/runtime.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime_internal.h"
#include "vexil/clock.h"
#include "vexil/frames.h"

namespace vx {

namespace {

std::atomic<Runtime*> g_current{nullptr};
// Held while posting and while the Runtime goes away, so that a request from
// another thread never reaches a closed event queue.
std::mutex g_postLock;
Uint32 g_userBase = static_cast<Uint32>(-1);

enum Request { kPause = 0, kResume = 1, kEnd = 2, kCall = 3 };
constexpr int kRequests = 4;

// Virtual time one pump takes in a deterministic run.
constexpr int64_t kPumpNs = 10000;

bool post(Request r, void* data1 = nullptr, void* data2 = nullptr) {
  std::lock_guard<std::mutex> lock(g_postLock);
  if (!g_current.load() || g_userBase == static_cast<Uint32>(-1)) return false;
  SDL_Event ev{};
  ev.type = g_userBase + r;
  ev.user.data1 = data1;
  ev.user.data2 = data2;
  return SDL_PushEvent(&ev) == 1;
}

// Why the display cannot be had, or "" when it can.  SDL falls back on its
// offscreen driver when the display named in the environment does not
// answer; a program nobody can see or steer is a failed start unless that
// driver (or the dummy one) was asked for.
std::string displayFailure(bool videoOpen) {
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);  // the environment, or a hint set before
  const bool driverAsked = asked && *asked;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x = std::getenv("DISPLAY");
  const std::string display = wayland && *wayland ? wayland : x && *x ? x : "";
  const std::string named = display.empty() ? std::string("the display (neither DISPLAY nor WAYLAND_DISPLAY is set)")
                                            : "the display " + display;
  if (!videoOpen) {
    const std::string why = SDL_GetError();
    if (driverAsked) return std::string("Unable to open the display with the video driver ") + asked + ": " + why;
    return "Unable to open " + named + (why.empty() ? "" : ": " + why);
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool standIn = driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"));
  if (standIn && !driverAsked) return "Unable to open " + named;
  return "";
}

// The window as the host kind of execute.
Host* createHost(const char* args, Debugger* debugger) { return Runtime::create(nullptr, args, debugger); }
void closeHost(Host* host) { Runtime::close(static_cast<Runtime*>(host)); }
constexpr HostKind kWindowHost = {createHost, closeHost, Runtime::postPause, Runtime::postResume,
                                  Runtime::postEnd};

}  // namespace

Runtime* Runtime::create(void* instance, const char* args, Debugger* debugger) {
  if (g_current.load()) return nullptr;
  return new Runtime(instance, args, debugger);
}

Runtime::Runtime(void* instance, const char* args, Debugger* debugger)
    : instance_(instance), args_(args ? args : ""), debugger_(debugger) {
  // A frame hook makes the run deterministic: virtual time (unless a virtual
  // clock is in use already) at a fixed 60 Hz refresh.
  deterministic_ = frameHookSet();
  period_ = deterministic_ ? 1000000000LL / 60 : refreshPeriod();
  if (deterministic_ && !clock().isVirtual()) {
    ownClock_ = std::make_unique<VirtualClock>();
    setClock(ownClock_.get());
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Closing the window is one event (WINDOWEVENT_CLOSE), not two; our own
  // close handling decides whether the program ends.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Our frames are finished in memory: the window shows them through the X
  // server's shared memory, not as a GL texture drawn each frame, which on a
  // display without a GPU (virtual or remote) costs several times the frame
  // itself.  A user's SDL_FRAMEBUFFER_ACCELERATION still decides: SDL lets
  // the environment win over a hint set here.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  videoOpen_ = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  startFailure_ = displayFailure(videoOpen_);
  if (videoOpen_) {
    if (g_userBase == static_cast<Uint32>(-1)) g_userBase = SDL_RegisterEvents(kRequests);
    window_ = SDL_CreateWindow(" ", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                               SDL_WINDOW_HIDDEN);
    if (!window_ && startFailure_.empty())
      startFailure_ = std::string("Unable to open the runtime window: ") + SDL_GetError();
    enumerateDrivers(false);
  }
  std::lock_guard<std::mutex> lock(g_postLock);
  g_current.store(this);
}

Runtime::~Runtime() {
  {
    std::lock_guard<std::mutex> lock(g_postLock);
    g_current.store(nullptr);
  }
  freeTimers();
  closeAudio();
  closeGraphics();
  closeInput();
  closeFileSystem();
  SDL_ShowCursor(SDL_ENABLE);
  if (window_) SDL_DestroyWindow(window_);
  // Drop requests that were posted but never pumped, so that they cannot
  // reach the next run; posted calls still run (they free what they carry).
  if (g_userBase != static_cast<Uint32>(-1)) {
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, g_userBase + kCall, g_userBase + kCall) > 0)
      reinterpret_cast<void (*)(void*)>(ev.user.data1)(ev.user.data2);
    SDL_FlushEvents(g_userBase, g_userBase + kRequests - 1);
  }
  if (videoOpen_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  if (ownClock_) setClock(nullptr);
}

void Runtime::close(Runtime* rt) {
  if (rt && rt == g_current.load()) delete rt;
}

Runtime* Runtime::current() { return g_current.load(); }

Runtime* currentRuntime() {
  Runtime* rt = g_current.load();
  return rt && currentHost() == rt ? rt : nullptr;
}

void Runtime::postPause() { post(kPause); }
void Runtime::postResume() { post(kResume); }
void Runtime::postEnd() { post(kEnd); }
bool Runtime::postCall(void (*fn)(void*), void* arg) {
  return fn && post(kCall, reinterpret_cast<void*>(fn), arg);
}

// ---------------------------------------------------------------------------
// The pump.

bool Runtime::idle() {
  if (deterministic_ && graphics_ && lastStep_ >= 0) {
    // Every pump of a deterministic run takes a little virtual time, so that
    // a loop that polls the keys without ever waiting (until they are all
    // up, say) still reaches the step whose script lets them go.
    Clock& c = clock();
    c.sleepUntil(c.now() + kPumpNs);
    crossBoundaries(c.now());
  }
  for (;;) {
    SDL_Event ev;
    if (suspended_ && running_) {
      // Blocks for the next event; the timeout only keeps repainting going.
      if (!SDL_WaitEventTimeout(&ev, 100)) {
        checkRepaint();
        continue;
      }
    } else if (!SDL_PollEvent(&ev)) {
      // SDL ends a polling round at the events that were queued when it
      // began; a request posted since (by the close handling, say) still
      // belongs to this pass.
      SDL_Event req;
      if (SDL_PeepEvents(&req, 1, SDL_PEEKEVENT, g_userBase, g_userBase + kRequests - 1) > 0) continue;
      checkRepaint();
      return running_;
    }
    dispatch(ev);
  }
}

void Runtime::dispatch(const SDL_Event& ev) {
  if (ev.type == g_userBase + kPause) {
    if (!suspended_) requestSuspend();
  } else if (ev.type == g_userBase + kResume) {
    if (suspended_) requestResume();
  } else if (ev.type == g_userBase + kEnd) {
    debugger_ = nullptr;
    running_ = false;
  } else if (ev.type == g_userBase + kCall) {
    reinterpret_cast<void (*)(void*)>(ev.user.data1)(ev.user.data2);
  } else {
    handleEvent(ev);
  }
}

bool Runtime::delay(int32_t ms) {
  Clock& c = clock();
  const int64_t awayBefore = awayMs_;
  const int64_t due = c.now() + static_cast<int64_t>(std::max<int32_t>(ms, 0)) * kNsPerMs;
  for (;;) {
    if (!idle()) return false;
    // Time spent suspended is not the program's.
    const int64_t end = due + (awayMs_ - awayBefore) * kNsPerMs;
    const int64_t now = c.now();
    if (now >= end) return true;
    c.sleepUntil(std::min(end, now + 100 * kNsPerMs));
    // A deterministic run's script goes on while the program sleeps.
    if (deterministic_ && graphics_ && lastStep_ >= 0) crossBoundaries(c.now());
  }
}

// ---------------------------------------------------------------------------
// Suspension.

void Runtime::requestSuspend() {
  if (mode_ == kFullScreen) {
    // The desktop comes to the front; the suspension proper follows when the
    // window loses the focus.
    suspendAsked_ = true;
    SDL_MinimizeWindow(window_);
    return;
  }
  suspend(true);
}

void Runtime::desktopToFront() {
  if (mode_ == kFullScreen) SDL_MinimizeWindow(window_);
}

void Runtime::requestResume() {
  suspendAsked_ = false;
  if (mode_ == kFullScreen) {
    // Resumption follows when the window is active again.
    SDL_RestoreWindow(window_);
    SDL_RaiseWindow(window_);
    return;
  }
  resume();
}

// `asked`: a pause request, a report or Stop suspends the program, and the
// debugger's stop follows (the default debugger's ends the program).  A
// suspension that only the window's deactivation caused (the focus went
// elsewhere, the window was minimised, Alt+Tab) waits in the pump until the
// window is active again: it is told to a host's debugger, which shows the
// program as stopped until its run follows, but never to the default one.
void Runtime::suspend(bool asked) {
  inTransition_ = true;
  if (mode_ == kFullScreen && graphics_) graphics_->backup();
  deactivateInput();
  holdTimers(true);
  if (audio_) audio_->holdOutput(true);
  suspendedAt_ = clock().now();
  inTransition_ = false;
  suspended_ = true;
  suspendAsked_ = false;
  stopTold_ = debugger_ && (asked || debugger_ != &defaultDebugger());
  if (stopTold_) debugger_->stop();
}

void Runtime::resume() {
  inTransition_ = true;
  activateInput();
  if (mode_ == kFullScreen && graphics_) graphics_->restore();
  // Whole milliseconds, so that MilliSecs never steps back.
  awayMs_ += (clock().now() - suspendedAt_) / kNsPerMs;
  holdTimers(false);
  if (audio_) audio_->holdOutput(false);
  suspended_ = false;
  inTransition_ = false;
  const bool told = stopTold_;
  stopTold_ = false;
  if (told && debugger_) debugger_->run();
}

int32_t Runtime::millisecs() {
  int64_t away = awayMs_;
  if (suspended_) away += (clock().now() - suspendedAt_) / kNsPerMs;
  return static_cast<int32_t>(static_cast<uint32_t>(clock().millisecs()) - static_cast<uint32_t>(away));
}

// ---------------------------------------------------------------------------
// Debug hooks and reports.

void Runtime::debugStmt(int32_t a, int32_t b) {
  if (debugger_) debugger_->statement(a, b);
}
void Runtime::debugEnter(int32_t a, int32_t b, int32_t c) {
  if (debugger_) debugger_->enter(a, b, c);
}
void Runtime::debugLeave() {
  if (debugger_) debugger_->leave();
}
void Runtime::debugLog(const char* text) {
  if (debugger_) debugger_->log(text ? text : "");
}

void Runtime::debugError(const char* text) {
  if (!debugger_) return;
  postEnd();
  report(text, true);
}

void Runtime::debugInfo(const char* text) {
  if (!debugger_) return;
  postEnd();
  report(text, false);
}

void Runtime::report(const char* text, bool serious) {
  try {
    if (!suspended_) requestSuspend();
  } catch (const vxEx&) {
    // The suspension ended the program (the default debugger's stop); what
    // the debugger was about to be told still reaches it.
    if (debugger_) debugger_->message(text ? text : "", serious);
    throw;
  }
  if (debugger_) debugger_->message(text ? text : "", serious);
}

void Runtime::debugStop() {
  if (!suspended_) requestSuspend();
}

void Runtime::setTitle(const char* title, const char* closePrompt) {
  title_ = title ? title : "";
  closePrompt_ = closePrompt ? closePrompt : "";
  if (window_) SDL_SetWindowTitle(window_, title_.c_str());
}

// ---------------------------------------------------------------------------
// Input.

void Runtime::openInput(InputSink* sink) {
  input_ = sink;
  if (deterministic_) {
    // Only the frame hook moves the devices from here on.
    if (input_) input_->resetAll();
    return;
  }
  activateInput();
}

void Runtime::closeInput() {
  if (!input_) return;
  deactivateInput();
  input_ = nullptr;
}

void Runtime::activateInput() {
  if (!input_ || deterministic_) return;
  if (mode_ == kFullScreen && directInput_) directInput_ = input_->acquire() ? directInput_ + 1 : 0;
  input_->resetAll();
}

void Runtime::deactivateInput() {
  if (!input_ || deterministic_) return;
  if (mode_ == kFullScreen && directInput_) input_->unacquire();
  input_->resetAll();
}

void Runtime::setDirectInput(bool enable) {
  if (deterministic_) {
    // The flag as the program set it; the devices are never taken.
    directInput_ = enable ? 1 : 0;
    return;
  }
  if (enable) {
    directInput_ = 1;
    activateInput();
    return;
  }
  // The devices must be let go even though the flag that says they are held
  // is already clear.
  const bool held = directInput_ != 0 && mode_ == kFullScreen;
  directInput_ = 0;
  if (!input_) return;
  if (held) input_->unacquire();
  input_->resetAll();
}

bool Runtime::takesInput() {
  if (!input_ || suspended_ || deterministic_) return false;
  if (mode_ == kFullScreen && directInput_) {
    // The devices read themselves; a window message means they were lost.
    directInput_ = input_->acquire() ? directInput_ + 1 : 0;
    return false;
  }
  return true;
}

void Runtime::setPointerVisible(bool visible) {
  pointerVisible_ = visible;
  applyCursor();
}

// ---------------------------------------------------------------------------
// The window's events.

void Runtime::handleEvent(const SDL_Event& ev) {
  // During a display change, suspension or resumption everything is left to
  // the platform.
  if (inTransition_) return;
  const Uint32 ourId = window_ ? SDL_GetWindowID(window_) : 0;
  switch (ev.type) {
    case SDL_WINDOWEVENT:
      if (ev.window.windowID != ourId) return;
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
          // A deterministic run neither suspends nor loses its keys.
          if (deterministic_) break;
          if (mode_ == kFullScreen) {
            if (!suspended_) suspend(suspendAsked_);
          } else {
            deactivateInput();
          }
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
          if (deterministic_) break;
          if (mode_ == kFullScreen) {
            if (suspended_) resume();
          } else {
            activateInput();
          }
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          repaint();
          break;
        case SDL_WINDOWEVENT_CLOSE:
          onClose();
          break;
        default:
          break;
      }
      break;
    case SDL_QUIT:  // a close that did not come through the window (the session ends)
      onClose();
      break;
    case SDL_KEYDOWN:
      onKey(ev, true);
      break;
    case SDL_KEYUP:
      onKey(ev, false);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int button = 0;
      if (ev.button.button == SDL_BUTTON_LEFT) button = 1;
      if (ev.button.button == SDL_BUTTON_RIGHT) button = 2;
      if (ev.button.button == SDL_BUTTON_MIDDLE) button = 3;
      if (!button) break;
      const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
      if (down) {
        buttonsDown_ |= 1 << button;
        SDL_CaptureMouse(SDL_TRUE);
      } else {
        buttonsDown_ &= ~(1 << button);
        if (!buttonsDown_) SDL_CaptureMouse(SDL_FALSE);
      }
      if (!takesInput()) break;
      if (down)
        input_->mousePress(button);
      else
        input_->mouseRelease(button);
      break;
    }
    case SDL_MOUSEWHEEL: {
      if (!takesInput()) break;
      int delta = ev.wheel.y * 120;
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
      input_->mouseWheel(delta);
      break;
    }
    case SDL_MOUSEMOTION: {
      if (!takesInput()) break;
      int32_t x, y;
      mouseToGraphics(ev.motion.x, ev.motion.y, x, y);
      input_->mouseMove(x, y);
      break;
    }
    default:
      break;
  }
}

void Runtime::onKey(const SDL_Event& ev, bool down) {
  if (deterministic_) return;
  const SDL_Scancode sc = ev.key.keysym.scancode;
  if (!down && (ev.key.keysym.mod & KMOD_ALT) &&
      (sc == SDL_SCANCODE_TAB || sc == SDL_SCANCODE_ESCAPE)) {
    // Alt+Tab and Alt+Escape belong to the desktop; in full screen Alt+Tab
    // leaves the program.
    if (sc == SDL_SCANCODE_TAB && mode_ == kFullScreen && !suspended_) suspend(suspendAsked_);
    return;
  }
  if (down && ev.key.repeat) return;
  const int code = keyCodeOf(sc);
  if (!code || !takesInput()) return;
  if (down)
    input_->keyPress(code);
  else
    input_->keyRelease(code);
}

void Runtime::onClose() {
  if (!closePrompt_.empty() && !messageBoxes().confirm(title_.c_str(), closePrompt_.c_str()))
    return;
  postEnd();
}

// ---------------------------------------------------------------------------
// Services.

bool Runtime::openAudio(std::unique_ptr<AudioService> audio) {
  if (audio_) return false;
  audio_ = std::move(audio);
  return audio_ != nullptr;
}
void Runtime::closeAudio() { audio_.reset(); }

int32_t Runtime::addStepListener(std::function<void(int64_t ns)> listener) {
  const int32_t id = nextListener_++;
  stepListeners_.emplace_back(id, std::move(listener));
  return id;
}

void Runtime::removeStepListener(int32_t id) {
  std::erase_if(stepListeners_, [id](const auto& l) { return l.first == id; });
}

bool Runtime::openFileSystem(std::unique_ptr<Service> fs) {
  if (fileSystem_) return false;
  fileSystem_ = std::move(fs);
  return fileSystem_ != nullptr;
}
void Runtime::closeFileSystem() { fileSystem_.reset(); }

}  // namespace vx

// Registers the window as the host of every run before main starts.  A
// program may refer to nothing else in this file (one that runs only the
// language module), so vexilrt names this symbol to the linker in its link
// options: whatever runs modules has its window.
extern "C" const bool vxWindowIsHost;
const bool vxWindowIsHost = (vx::setHostKind(&vx::kWindowHost), true);
