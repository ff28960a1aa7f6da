// Runtime core: the runtime interface, the debugger protocol, the error model,
// the module create/destroy chain and command registration.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace vx {

class Host;  // the host of a run (vexil/host.h)

// The runtime's one exception: a message, or null for a quiet end.
struct vxEx {
  const char* msg;
};

// ---------------------------------------------------------------------------
// Debugger protocol.  Slot order matters to hosts that implement it.
class Debugger {
 public:
  virtual void run() = 0;
  virtual void stop() = 0;
  virtual void statement(int32_t a, int32_t b) = 0;
  virtual void enter(int32_t a, int32_t b, int32_t c) = 0;
  virtual void leave() = 0;
  virtual void log(const char* text) = 0;
  virtual void message(const char* text, bool serious) = 0;
  virtual void reserved(void* arg) = 0;  // never called by the runtime

 protected:
  ~Debugger() = default;
};

// Used when execute is given no debugger.  stop() ends the program quietly;
// serious messages go to a box captioned "Error!" when a display exists, and
// always to stderr (a failure must never pass unseen).
Debugger& defaultDebugger();

// ---------------------------------------------------------------------------
// The interface object handed to hosts.
class RuntimeInterface {
 public:
  virtual int32_t version() = 0;
  virtual const char* nextSymbol() = 0;
  virtual uintptr_t symbolValue(const char* text) = 0;  // all ones when unknown
  virtual void setInstance(void* instance) = 0;
  virtual void shutdown() = 0;
  virtual void requestPause() = 0;
  virtual void requestResume() = 0;
  virtual void requestEnd() = 0;
  virtual void checkMemory(void* streamBuffer) = 0;
  virtual void execute(void (*entry)(), const char* args, Debugger* debugger) = 0;

 protected:
  ~RuntimeInterface() = default;
};

constexpr int32_t kRuntimeVersion = 65714;
constexpr uintptr_t kNoSymbol = ~uintptr_t(0);

// ---------------------------------------------------------------------------
// Registration.
using RegisterFn = void (*)(const char* signature, void* address);
using LinkFn = void (*)(RegisterFn);

// Link symbol of a signature: "_x" -> "__x"; "%KeyDown%key" -> "_fkeydown".
std::string symbolName(const char* signature);

// The master link function: the system commands, then every module's link
// function in create-chain order.  It, defaultModules() and runtimeGetRuntime()
// know every command module, so they are defined in the library that links
// them all (vexil_modules), not in the core.
void masterLink(RegisterFn cb);

// ---------------------------------------------------------------------------
// Command modules and the create/destroy chain.
struct ModuleDef {
  const char* failMessage;  // "basic_create failed", ...
  bool (*create)();
  bool (*destroy)();
  LinkFn link;
};

struct ModuleChain {
  const ModuleDef* modules;
  int count;
};

// basic, math, string, stream, sockets, filesystem, bank, graphics, input,
// audio, multiplay, 3D.
const ModuleChain& defaultModules();

// ---------------------------------------------------------------------------
// Run state shared with every command module.
bool debugRun();  // true when execute was given a debugger

// Raises a runtime error: reports it through the current host (debugger,
// suspension) and throws.  A null message is a quiet end.
[[noreturn]] void runtimeError(const char* message);
[[noreturn]] inline void runtimeError(const std::string& message) { runtimeError(message.c_str()); }
[[noreturn]] void quietEnd();

// In a run without a debugger (a released program's), writes the error's
// line ("Error! " and the message) to stderr at once, once a run, and starts
// the watchdog's time for the run's end, before anything that may take a
// lock another thread holds; elsewhere does nothing.  runtimeError does this
// first; a command that must free or allocate before it raises the error
// calls it before that.
void announceError(const char* message);

// Execute with an explicit module chain (tests); the interface's execute uses
// defaultModules().  The host comes from the registered HostKind.
void execute(void (*entry)(), const char* args, Debugger* debugger, const ModuleChain& chain);

// Run (normally called by execute): create chain, guarded call of entry,
// destroy chain; host may be null.  Returns null after a normal or quiet end,
// else the message.
const char* run(Host* host, void (*entry)(), bool debug, const ModuleChain& chain);

// What the last run ended with: null after a normal or quiet end, else the
// runtime error's message.  The entry point turns this into the exit status.
const char* lastRunResult();
// True when the last run ended after a machine fault in module code.
bool lastRunFaulted();

// The end of a program whose process ends with its run: flushes stdout and
// stderr where no other thread holds them and ends the process with
// `status` at once, within the watchdog's time.  No static destructor or
// exit handler runs: after a run, a library's thread may hold any lock
// (stdio's, the allocator's) for ever.  The run's own state (files the
// script left open, devices) is saved by the run's tear-down before.
[[noreturn]] void finishProgram(int status);

// Exit status of a program whose run ended with a runtime error.  A machine
// fault outside module code ends the process with it straight away, after
// "Error! " and the fault's message on stderr: what follows a fault there
// could wait for ever on a lock the interrupted code holds.
inline constexpr int kRuntimeErrorStatus = 1;

// Ends the process at once with kRuntimeErrorStatus after `line` (a fixed
// text with its line end, kept until the end) on stderr: the one way out for
// ends after which no state of the process can be trusted (an exception out
// of a library call, abort(), an exception nothing catches, a fault on
// another thread or outside module code).  Async-signal-safe: nothing else
// runs, no lock is taken, nothing is allocated.  The watchdog is armed first
// and the line gets only a bounded wait for stderr to take it, so a pipe
// nobody reads cannot hold the end up.  The first thread to end the process
// this way (or through finishProgram) wins; any other waits for its end.
[[noreturn]] void endProcess(std::string_view line);

// ---------------------------------------------------------------------------
// The boundary between module code and runtime commands.
//
// Compiled modules have no unwind tables, so a C++ exception must never travel
// through their frames.  Every function registered for a module is wrapped in
// a thunk that catches vxEx (and allocation and system failures) and jumps straight back
// to run's guarded region; the module's frames hold nothing to destroy.
namespace detail {
// Jumps to run's landing with the message (null: quiet end).  When no run is
// active (a command called directly from C++), throws vxEx instead.
[[noreturn]] void escapeToRun(const char* message);
// Copies a message into storage that outlives the exception.
const char* keepMessage(const char* message);
// The runtime error for a system error out of a command: "Unable to start a
// thread" when std::thread found none to start.
const char* systemErrorMessage(const std::system_error& e);

template <auto F, typename Sig>
struct Thunk;
template <auto F, typename R, typename... A>
struct Thunk<F, R (*)(A...)> {
  static R call(A... a) {
    const char* msg;
    try {
      return F(a...);
    } catch (const vxEx& e) {
      msg = keepMessage(e.msg);
    } catch (const std::bad_alloc&) {
      msg = "Out of memory";
    } catch (const std::system_error& e) {
      msg = systemErrorMessage(e);
    }
    escapeToRun(msg);
  }
};
}  // namespace detail

// Address to register for a command or language-support routine.
template <auto F>
void* cmd() {
  return reinterpret_cast<void*>(&detail::Thunk<F, decltype(F)>::call);
}

}  // namespace vx

extern "C" vx::RuntimeInterface* runtimeGetRuntime();
