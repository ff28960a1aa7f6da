#include "vexil/runtime.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace vx {

namespace {

std::atomic<Runtime*> g_current{nullptr};
// Held while posting and while the Runtime goes away, so that a request from
// another thread never reaches a closed event queue.
std::mutex g_postLock;
Uint32 g_userBase = static_cast<Uint32>(-1);

enum Request { kPause = 0, kResume = 1, kEnd = 2 };

void post(Request r) {
  std::lock_guard<std::mutex> lock(g_postLock);
  if (!g_current.load() || g_userBase == static_cast<Uint32>(-1)) return;
  SDL_Event ev{};
  ev.type = g_userBase + r;
  SDL_PushEvent(&ev);
}

}  // namespace

Runtime* Runtime::create(void* instance, const char* args, Debugger* debugger) {
  if (g_current.load()) return nullptr;
  return new Runtime(instance, args, debugger);
}

Runtime::Runtime(void* instance, const char* args, Debugger* debugger)
    : instance_(instance), args_(args ? args : ""), debugger_(debugger) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER);
  if (g_userBase == static_cast<Uint32>(-1)) g_userBase = SDL_RegisterEvents(3);
  window_ = SDL_CreateWindow(" ", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                             SDL_WINDOW_HIDDEN);
  std::lock_guard<std::mutex> lock(g_postLock);
  g_current.store(this);
}

Runtime::~Runtime() {
  {
    std::lock_guard<std::mutex> lock(g_postLock);
    g_current.store(nullptr);
  }
  if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
  // Drop requests that were posted but never pumped, so that they cannot
  // reach the next run.
  if (g_userBase != static_cast<Uint32>(-1)) SDL_FlushEvents(g_userBase, g_userBase + 2);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER);
}

void Runtime::close(Runtime* rt) {
  if (rt && rt == g_current.load()) delete rt;
}

Runtime* Runtime::current() { return g_current.load(); }

void Runtime::postPause() { post(kPause); }
void Runtime::postResume() { post(kResume); }
void Runtime::postEnd() { post(kEnd); }

bool Runtime::idle() {
  for (;;) {
    SDL_Event ev;
    if (suspended_ && running_) {
      if (!SDL_WaitEvent(&ev)) return running_;
    } else if (!SDL_PollEvent(&ev)) {
      return running_;
    }
    if (ev.type == g_userBase + kPause) {
      if (!suspended_) suspend();
    } else if (ev.type == g_userBase + kResume) {
      if (suspended_) resume();
    } else if (ev.type == g_userBase + kEnd) {
      debugger_ = nullptr;
      running_ = false;
    } else {
      handleEvent(&ev);
    }
  }
}

bool Runtime::delay(int32_t ms) {
  const Uint64 end = SDL_GetTicks64() + static_cast<Uint64>(std::max<int32_t>(ms, 0));
  for (;;) {
    if (!idle()) return false;
    const Uint64 now = SDL_GetTicks64();
    if (now >= end) return true;
    SDL_Delay(static_cast<Uint32>(std::min<Uint64>(end - now, 100)));
  }
}

void Runtime::suspend() {
  suspended_ = true;
  if (debugger_) debugger_->stop();
}

void Runtime::resume() {
  suspended_ = false;
  if (debugger_) debugger_->run();
}

void Runtime::handleEvent(const void* sdlEvent) {
  const auto* ev = static_cast<const SDL_Event*>(sdlEvent);
  if (ev->type == SDL_QUIT) postEnd();
}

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
  if (debugger_) debugger_->log(text);
}

void Runtime::debugError(const char* text) {
  if (!debugger_) return;
  postEnd();
  if (!suspended_) suspend();
  if (debugger_) debugger_->message(text, true);
}

void Runtime::debugInfo(const char* text) {
  if (!debugger_) return;
  postEnd();
  if (!suspended_) suspend();
  if (debugger_) debugger_->message(text, false);
}

void Runtime::debugStop() {
  if (!suspended_) suspend();
}

void Runtime::setTitle(const char* title, const char* closePrompt) {
  title_ = title ? title : "";
  closePrompt_ = closePrompt ? closePrompt : "";
  if (window_) SDL_SetWindowTitle(static_cast<SDL_Window*>(window_), title_.c_str());
}

}  // namespace vx
