// The system commands and debugger hooks that the master link registers first.
#include <cstdlib>
#include <string>

#include "runtime_internal.h"
#include "vexil/clock.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/runtime.h"

namespace vx {

namespace {

Runtime& rt() {
  Runtime* r = currentRuntime();
  if (!r) quietEnd();
  return *r;
}

// Waiting commands end the program quietly once the pump says so.
void pump() {
  if (!rt().idle()) quietEnd();
}

void End() { quietEnd(); }

void Stop() {
  rt().debugStop();
  pump();
}

void AppTitle(ScriptString* title, ScriptString* prompt) {
  std::string t = takeString(title);
  std::string p = takeString(prompt);
  rt().setTitle(t.c_str(), p.c_str());
}

void RuntimeErrorCmd(ScriptString* message) {
  // The error's line goes out before the string is freed: a library thread
  // may hold the allocator, and the line must not wait for it.
  char text[256];
  const size_t n = message ? message->text.copy(text, sizeof text - 1) : 0;
  text[n] = '\0';
  announceError(text);
  takeString(message);
  runtimeError(text);
}

void ExecFile(ScriptString* command) {
  const std::string c = takeString(command);
  const ExecCommand ec = splitExecCommand(c);
  if (!ec.file.empty()) {
    rt().desktopToFront();
    launch(ec.file, ec.params);  // a failed start is silent
  }
  pump();
}

void Delay(int32_t ms) {
  if (!rt().delay(ms)) quietEnd();
}

int32_t MilliSecs() {
  // A run under another host has no suspension to leave out.
  Runtime* r = currentRuntime();
  return r ? r->millisecs() : clock().millisecs();
}

ScriptString* CommandLine() { return newString(rt().args()); }

ScriptString* SystemProperty(ScriptString* property) {
  return newString(systemProperty(toLower(takeString(property))));
}

ScriptString* GetEnv(ScriptString* name) {
  std::string n = takeString(name);
  const char* v = std::getenv(n.c_str());
  return newString(v ? v : "");
}

void SetEnv(ScriptString* name, ScriptString* value) {
  std::string n = takeString(name);
  std::string v = takeString(value);
  // A name with "=" in it (or none) cannot be an entry of the environment.
  if (n.empty() || n.find('=') != std::string::npos) return;
  setenv(n.c_str(), v.c_str(), 1);
}

int32_t CreateTimer(int32_t hertz) { return rt().createTimer(hertz); }

int32_t WaitTimer(int32_t timer) {
  const int32_t n = rt().waitTimer(timer);
  pump();
  return n;
}

void FreeTimer(int32_t timer) { rt().freeTimer(timer); }

void DebugLog(ScriptString* text) {
  std::string t = takeString(text);
  rt().debugLog(t.c_str());
}

void DebugStmt(int32_t a, int32_t b) {
  rt().debugStmt(a, b);
  pump();
}
void DebugEnter(int32_t a, int32_t b, int32_t c) { rt().debugEnter(a, b, c); }
void DebugLeave() { rt().debugLeave(); }

}  // namespace

void system_link(RegisterFn cb) {
  cb("End", cmd<&End>());
  cb("Stop", cmd<&Stop>());
  cb("AppTitle$title$close_prompt=\"\"", cmd<&AppTitle>());
  cb("RuntimeError$message", cmd<&RuntimeErrorCmd>());
  cb("ExecFile$command", cmd<&ExecFile>());
  cb("Delay%millisecs", cmd<&Delay>());
  cb("%MilliSecs", cmd<&MilliSecs>());
  cb("$CommandLine", cmd<&CommandLine>());
  cb("$SystemProperty$property", cmd<&SystemProperty>());
  cb("$GetEnv$env_var", cmd<&GetEnv>());
  cb("SetEnv$env_var$value", cmd<&SetEnv>());
  cb("%CreateTimer%hertz", cmd<&CreateTimer>());
  cb("%WaitTimer%timer", cmd<&WaitTimer>());
  cb("FreeTimer%timer", cmd<&FreeTimer>());
  cb("DebugLog$text", cmd<&DebugLog>());
  cb("_vxDebugStmt", cmd<&DebugStmt>());
  cb("_vxDebugEnter", cmd<&DebugEnter>());
  cb("_vxDebugLeave", cmd<&DebugLeave>());
}

}  // namespace vx
