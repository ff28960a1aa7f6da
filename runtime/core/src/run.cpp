// Execute and run: one compiled module from its first instruction to its end,
// with the command modules created around it and every way out of it
// (return, runtime error, quiet end, machine fault) landing in one place.
#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "vexil/core.h"
#include "vexil/handles.h"
#include "vexil/host.h"

namespace vx {

namespace {

bool g_debug = false;
std::atomic<Host*> g_host{nullptr};
// Registered before main; read by requests from any thread.
constinit std::atomic<const HostKind*> g_hostKind{nullptr};
const char* g_lastResult = nullptr;
// The message of the runtime error under way.  A report can end the program
// quietly before the error itself is thrown (the default debugger's stop),
// and the run's result must still name the error.
const char* g_raised = nullptr;
bool g_errorShown = false;

// Where module code escapes to: a runtime error caught at a command boundary,
// or a machine fault.
struct Landing {
  sigjmp_buf buf;
  const char* message;
  bool fault;
};
Landing* volatile g_landing = nullptr;
pid_t g_mainTid = 0;

// Messages must outlive the exception that carried them.
const char* intern(const char* message) {
  if (!message) return nullptr;
  static std::deque<std::string> kept;
  for (const auto& s : kept)
    if (s == message) return s.c_str();
  kept.emplace_back(message);
  return kept.back().c_str();
}

// ----------------------------------------------------------------------------
// The default debugger.
class DefaultDebuggerImpl final : public Debugger {
 public:
  void run() override {}
  void stop() override { throw vxEx{nullptr}; }
  void statement(int32_t, int32_t) override {}
  void enter(int32_t, int32_t, int32_t) override {}
  void leave() override {}
  // With no debugger attached the log lines (DebugLog, the runtime's own
  // notes) are the player's only word of what went on: standard error.
  void log(const char* text) override {
    std::fprintf(stderr, "%s\n", text ? text : "");
    std::fflush(stderr);
  }
  void message(const char* text, bool serious) override {
    if (!serious) {
      if (std::getenv("VEXIL_VERBOSE")) std::fprintf(stderr, "%s\n", text ? text : "");
      return;
    }
    showError(text);
  }
  void reserved(void*) override {}

  static void showError(const char* text) {
    if (g_errorShown) return;
    g_errorShown = true;
    std::fprintf(stderr, "Error! %s\n", text ? text : "");
    std::fflush(stderr);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0)
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error!", text ? text : "", nullptr);
  }
};

// ----------------------------------------------------------------------------
// Machine faults.
const char* faultMessage(int sig, const siginfo_t* info) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      return "Memory access violation";
    case SIGILL:
      return "Illegal instruction";
    case SIGFPE:
      // INT_MIN / -1 also arrives as FPE_INTDIV here.
      return info->si_code == FPE_INTDIV ? "Integer divide by zero" : "Unknown runtime exception";
    default:
      return "Unknown runtime exception";
  }
}

uintptr_t g_stackLow = 0;  // lowest address of the main thread's stack
constexpr uintptr_t kStackSlack = 64 * 1024;

void onFault(int sig, siginfo_t* info, void*) {
  Landing* landing = g_landing;
  if (!landing || static_cast<pid_t>(syscall(SYS_gettid)) != g_mainTid) {
    // Not ours: let the default action take it when the instruction reruns.
    signal(sig, SIG_DFL);
    return;
  }
  const char* msg = faultMessage(sig, info);
  if (sig == SIGSEGV && g_stackLow) {
    auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
    if (addr + kStackSlack >= g_stackLow && addr < g_stackLow + kStackSlack) msg = "Stack overflow!";
  }
  landing->message = msg;
  landing->fault = true;
  siglongjmp(landing->buf, 1);
}

struct FaultTranslator {
  struct sigaction old[4];
  stack_t oldStack{};
  std::unique_ptr<char[]> altStack;
  static constexpr int kSignals[4] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

  void install() {
    g_mainTid = static_cast<pid_t>(syscall(SYS_gettid));
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr;
      size_t size;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) g_stackLow = reinterpret_cast<uintptr_t>(addr);
      pthread_attr_destroy(&attr);
    }
    constexpr size_t kAltSize = 64 * 1024;
    altStack.reset(new char[kAltSize]);
    stack_t ss{};
    ss.ss_sp = altStack.get();
    ss.ss_size = kAltSize;
    sigaltstack(&ss, &oldStack);
    struct sigaction sa{};
    sa.sa_sigaction = onFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &sa, &old[i]);
  }
  void restore() {
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &old[i], nullptr);
    sigaltstack(&oldStack, nullptr);
    altStack.reset();
  }
};

void destroyChain(const ModuleChain& chain, int created) {
  for (int i = created - 1; i >= 0; --i) {
    try {
      chain.modules[i].destroy();
    } catch (const vxEx&) {
      // A report during tear-down cannot stop the remaining modules going.
    }
  }
}

}  // namespace

// ----------------------------------------------------------------------------
Debugger& defaultDebugger() {
  static DefaultDebuggerImpl instance;
  return instance;
}

bool debugRun() { return g_debug; }
Host* currentHost() { return g_host.load(); }
const HostKind* hostKind() { return g_hostKind.load(); }
const HostKind* setHostKind(const HostKind* kind) { return g_hostKind.exchange(kind); }
const char* lastRunResult() { return g_lastResult; }

void runtimeError(const char* message) {
  if (message) {
    message = intern(message);
    if (!g_raised) g_raised = message;
    if (Host* host = g_host.load()) host->debugError(message);
  }
  throw vxEx{message};
}

void quietEnd() { throw vxEx{nullptr}; }

namespace detail {
const char* keepMessage(const char* message) { return intern(message); }

void escapeToRun(const char* message) {
  Landing* landing = g_landing;
  if (!landing) throw vxEx{message};
  landing->message = message;
  landing->fault = false;
  siglongjmp(landing->buf, 1);
}
}  // namespace detail

const char* run(Host* host, void (*entry)(), bool debug, const ModuleChain& chain) {
  g_debug = debug;
  g_host.store(host);
  g_raised = nullptr;

  Landing landing{};
  Landing* const outer = g_landing;
  volatile int created = 0;     // creates that completed
  volatile int partial = 0;     // 1 while a create is under way
  const char* volatile result = nullptr;

  if (sigsetjmp(landing.buf, 1) == 0) {
    g_landing = &landing;
    try {
      // The create chain runs inside the guarded region: a report made while
      // a module starts may end the program (the default debugger's stop).
      for (int i = 0; i < chain.count; ++i) {
        partial = 1;
        const bool ok = chain.modules[i].create();
        partial = 0;
        if (!ok) {
          std::string info = std::string("Startup Error: ") + chain.modules[i].failMessage;
          try {
            if (host) host->debugInfo(info.c_str());
          } catch (const vxEx&) {
            // The report may end the program (the default debugger's stop);
            // the start failed all the same, and the result must say so.
          }
          throw vxEx{"Unable to start program"};
        }
        created = i + 1;
      }
      if (host && !host->idle()) throw vxEx{nullptr};
      entry();
      if (host) host->debugInfo("Program has ended");
    } catch (const vxEx& e) {
      result = e.msg;
    } catch (const std::bad_alloc&) {
      result = "Out of memory";
    }
  } else if (landing.fault) {
    // A machine fault: report it like any runtime error, now that we are off
    // the signal stack.
    try {
      runtimeError(landing.message);
    } catch (const vxEx& e) {
      result = e.msg;
    }
  } else {
    result = landing.message;
  }
  g_landing = outer;

  // A create that was cut short by a report may have left part of itself
  // behind, so it is destroyed too; one that returned false is not.
  destroyChain(chain, created + partial);

  if (!result && g_raised) result = g_raised;
  g_host.store(nullptr);
  return result;
}

void execute(void (*entry)(), const char* args, Debugger* debugger, const ModuleChain& chain) {
  const bool debug = debugger != nullptr;
  if (!debugger) debugger = &defaultDebugger();

  FaultTranslator translator;
  translator.install();
  const unsigned int savedCsr = _mm_getcsr();
  // Round to nearest, every exception masked, no flush-to-zero: scripts
  // compute in single precision, which SSE gives without touching x87.
  _mm_setcsr(0x1F80);

  std::string trimmed = args ? args : "";
  size_t b = trimmed.find_first_not_of(' ');
  trimmed = b == std::string::npos ? std::string() : trimmed.substr(b);
  size_t e = trimmed.find_last_not_of(' ');
  trimmed = e == std::string::npos ? std::string() : trimmed.substr(0, e + 1);

  g_lastResult = nullptr;
  g_errorShown = false;
  const HostKind* kind = g_hostKind.load();
  if (!kind) {
    // A program built without the runtime window has nothing to run in;
    // that is said, never passed over in silence.
    g_lastResult = "No host to run the program in";
    debugger->message(g_lastResult, true);
  } else if (Host* host = kind->create(trimmed.c_str(), debugger)) {
    const char* result = run(host, entry, debug, chain);
    g_lastResult = result;
    // Without a host debugger a failure must not pass unseen: the windowed
    // default debugger ends quietly before it can show the message.
    if (result && debugger == &defaultDebugger()) {
      if (std::strcmp(result, "Unable to start program") == 0)
        std::fprintf(stderr, "%s\n", result);
      else
        DefaultDebuggerImpl::showError(result);
    }
    kind->close(host);
  }

  _mm_setcsr(savedCsr);
  translator.restore();
}

}  // namespace vx
