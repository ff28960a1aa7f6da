// The runtime window object: the one object that stands for a running
// program.  It owns the window, the message pump that every waiting command
// runs, the pause/resume/end protocol, the debugger hooks and the services.
#pragma once

#include <cstdint>
#include <string>

#include "vexil/core.h"

namespace vx {

class Runtime {
 public:
  // Made by execute; null when a Runtime already exists.
  static Runtime* create(void* instance, const char* args, Debugger* debugger);
  // Closes the current Runtime (services, timers, window).
  static void close(Runtime* rt);
  static Runtime* current();

  // Requests; safe from any thread.  No Runtime: nothing happens.
  static void postPause();
  static void postResume();
  static void postEnd();

  // One pass of the pump; false once the program must end.
  bool idle();
  // Waits, pumping; false when the program must end.
  bool delay(int32_t ms);

  // Debug hooks, forwarded to an attached debugger.
  void debugStmt(int32_t a, int32_t b);
  void debugEnter(int32_t a, int32_t b, int32_t c);
  void debugLeave();
  void debugLog(const char* text);
  // Reports: post the end request, suspend, then the debugger's message.
  void debugError(const char* text);
  void debugInfo(const char* text);
  // Suspends unless suspended (Stop).
  void debugStop();

  const std::string& args() const { return args_; }
  Debugger* debugger() const { return debugger_; }
  bool running() const { return running_; }
  bool suspended() const { return suspended_; }

  void setTitle(const char* title, const char* closePrompt);
  const std::string& title() const { return title_; }
  const std::string& closePrompt() const { return closePrompt_; }

 private:
  Runtime(void* instance, const char* args, Debugger* debugger);
  ~Runtime();
  void suspend();
  void resume();
  void handleEvent(const void* sdlEvent);

  void* instance_;
  std::string args_;
  Debugger* debugger_;
  std::string title_;
  std::string closePrompt_;
  bool running_ = true;
  bool suspended_ = false;
  void* window_ = nullptr;  // SDL_Window*
};

}  // namespace vx
