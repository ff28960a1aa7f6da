// Execute and run: one compiled module from its first instruction to its end,
// with the command modules created around it and every way out of it
// (return, runtime error, quiet end, machine fault) landing in one place.
#include <SDL.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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
bool g_lastFaulted = false;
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
  // Written with write(2), like the error line: the orderly end after a
  // fault in module code may log while another thread holds stderr's lock.
  void log(const char* text) override {
    if (!text) text = "";
    char newline[] = "\n";
    iovec parts[2] = {{const_cast<char*>(text), std::strlen(text)}, {newline, 1}};
    while (writev(STDERR_FILENO, parts, 2) < 0 && errno == EINTR) {
    }
  }
  void message(const char* text, bool serious) override {
    if (!serious) {
      if (std::getenv("VEXIL_VERBOSE")) std::fprintf(stderr, "%s\n", text ? text : "");
      return;
    }
    showError(text);
  }
  void reserved(void*) override {}

  static void showError(const char* text);
};

// ----------------------------------------------------------------------------
// Machine faults.
//
// A fault may strike anywhere: in module code, in a command, or half-way
// through malloc or printf with their locks held.  From the moment one is
// caught until the program has said so and ended, nothing may take a lock
// that the interrupted code could hold: the texts are fixed and
// preformatted, and reports go out with write(2).
//
// Only module code is known to hold no lock: a module reaches libraries
// through commands alone, and no command calls back into it.  A fault there
// lands in run and the run ends as after any runtime error, debugger events,
// destroy chain and message box included.  Anywhere else the handler writes
// the report and ends the process itself, since even the destroy chain may
// need the allocator the fault interrupted.

// The stderr report of every error is "Error! " and the message.
#define VX_FAULT_TEXT(message) \
  FaultText { message, "Error! " message "\n", sizeof("Error! " message "\n") - 1 }

struct FaultText {
  const char* message;
  const char* report;
  size_t reportSize;
};

constexpr FaultText kAccessViolation = VX_FAULT_TEXT("Memory access violation");
constexpr FaultText kIllegalInstruction = VX_FAULT_TEXT("Illegal instruction");
constexpr FaultText kDivideByZero = VX_FAULT_TEXT("Integer divide by zero");
constexpr FaultText kStackOverflow = VX_FAULT_TEXT("Stack overflow!");
constexpr FaultText kUnknownFault = VX_FAULT_TEXT("Unknown runtime exception");
#undef VX_FAULT_TEXT

// Ends that no run survives: a fault on a thread other than the program's
// (a library's, the mixer's), abort(), and a C++ exception that nothing
// catches.  Each is one fixed line and the runtime error status.
struct ThreadFaultText {
  const FaultText* fault;
  const char* report;
  size_t reportSize;
};
#define VX_THREAD_FAULT_TEXT(text, message) \
  ThreadFaultText { &text, "Error! " message " in another thread\n", sizeof("Error! " message " in another thread\n") - 1 }
constexpr ThreadFaultText kThreadFaults[] = {
    VX_THREAD_FAULT_TEXT(kAccessViolation, "Memory access violation"),
    VX_THREAD_FAULT_TEXT(kIllegalInstruction, "Illegal instruction"),
    VX_THREAD_FAULT_TEXT(kDivideByZero, "Integer divide by zero"),
    VX_THREAD_FAULT_TEXT(kStackOverflow, "Stack overflow!"),
    VX_THREAD_FAULT_TEXT(kUnknownFault, "Unknown runtime exception"),
};
#undef VX_THREAD_FAULT_TEXT
constexpr char kAbortReport[] = "Error! Program aborted\n";
constexpr char kTerminateReport[] = "Error! Unhandled exception\n";

// The watchdog's line is the report with this in place of its line end.
constexpr int kWatchdogSeconds = 5;
constexpr char kStoppedSuffix[] = " (stopped: the program did not end within 5 seconds)\n";

void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

const FaultText& faultText(int sig, const siginfo_t* info) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      return kAccessViolation;
    case SIGILL:
      return kIllegalInstruction;
    case SIGFPE:
      // INT_MIN / -1 also arrives as FPE_INTDIV here.
      return info->si_code == FPE_INTDIV ? kDivideByZero : kUnknownFault;
    default:
      return kUnknownFault;
  }
}

// The fault under way, if any; set by the handler, cleared when execute ends.
std::atomic<const FaultText*> g_fault{nullptr};
static_assert(std::atomic<const FaultText*>::is_always_lock_free);

// Ends the process when the end after a fault does not come: some lock the
// handler cannot see (another thread's, a library's) may hold the report or
// the destroy chain for ever.  One thread per run, waiting on a semaphore,
// because sem_post is all the fault handler may do to wake it.
class FaultWatchdog {
 public:
  enum State : int { kIdle, kArmed, kHeld, kQuit };

  void start() {
    if (sem_init(&wake_, 0, 0) != 0) return;
    state_.store(kIdle);
    // The thread takes none of the process's signals.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    running_ = pthread_create(&thread_, &attr, &FaultWatchdog::watch, this) == 0;
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!running_) sem_destroy(&wake_);
  }

  void stop() {
    if (!running_) return;
    set(kQuit);
    pthread_join(thread_, nullptr);
    sem_destroy(&wake_);
    running_ = false;
  }

  // Async-signal-safe: an atomic store and sem_post.
  void set(State s) {
    state_.store(s);
    sem_post(&wake_);
  }

 private:
  static void* watch(void* self) {
    auto* w = static_cast<FaultWatchdog*>(self);
    for (;;) {
      const int state = w->state_.load();
      if (state == kQuit) return nullptr;
      if (state != kArmed) {
        while (sem_wait(&w->wake_) != 0 && errno == EINTR) {
        }
        continue;
      }
      // Every change of state wakes the thread, so a resumed watch gets a
      // fresh deadline.
      timespec deadline;
      clock_gettime(CLOCK_MONOTONIC, &deadline);
      deadline.tv_sec += kWatchdogSeconds;
      int r;
      while ((r = sem_clockwait(&w->wake_, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
      }
      if (r != 0 && w->state_.load() == kArmed) {
        const FaultText* text = g_fault.load();
        if (!text) text = &kUnknownFault;
        writeAll(STDERR_FILENO, text->report, text->reportSize - 1);
        writeAll(STDERR_FILENO, kStoppedSuffix, sizeof kStoppedSuffix - 1);
        _exit(kRuntimeErrorStatus);
      }
    }
  }

  sem_t wake_{};
  std::atomic<int> state_{kIdle};
  pthread_t thread_{};
  bool running_ = false;
};

// The watchdog of the run under way (null outside one).
std::atomic<FaultWatchdog*> g_watchdog{nullptr};

void watchdogSet(FaultWatchdog::State state) {
  if (FaultWatchdog* w = g_watchdog.load()) w->set(state);
}

uintptr_t g_stackLow = 0;  // lowest address of the main thread's stack
constexpr uintptr_t kStackSlack = 64 * 1024;

// The code of the module being run: the mapping that holds its entry, or,
// when the entry lies in a file's image (a program's own code standing in as
// a module, as tests do), that file's executable mappings.
struct CodeRange {
  uintptr_t begin, end;
};
constexpr int kMaxModuleRanges = 8;
CodeRange g_moduleCode[kMaxModuleRanges];
std::atomic<int> g_moduleCodeCount{0};

void findModuleCode(void (*entry)()) {
  g_moduleCodeCount.store(0);
  const auto at = reinterpret_cast<uintptr_t>(entry);
  struct Mapping {
    CodeRange range;
    bool exec;
    std::string path;
  };
  std::vector<Mapping> maps;
  std::ifstream in("/proc/self/maps");
  std::string line;
  while (std::getline(in, line)) {
    unsigned long begin = 0, end = 0;
    char perms[8] = {};
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %*s %n", &begin, &end, perms, &pathAt) < 3) continue;
    maps.push_back({{begin, end}, perms[2] == 'x', pathAt > 0 ? line.substr(static_cast<size_t>(pathAt)) : ""});
  }
  const Mapping* home = nullptr;
  for (const Mapping& m : maps)
    if (m.range.begin <= at && at < m.range.end) home = &m;
  if (!home) return;  // unknown: every fault then ends the process at once
  int n = 0;
  if (home->path.empty() || home->path[0] != '/') {
    g_moduleCode[n++] = home->range;
  } else {
    for (const Mapping& m : maps)
      if (m.exec && m.path == home->path && n < kMaxModuleRanges) g_moduleCode[n++] = m.range;
  }
  g_moduleCodeCount.store(n);
}

bool inModuleCode(const void* context) {
#if defined(__x86_64__)
  const auto pc = static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
  const int n = g_moduleCodeCount.load();
  for (int i = 0; i < n; ++i)
    if (g_moduleCode[i].begin <= pc && pc < g_moduleCode[i].end) return true;
#else
  (void)context;
#endif
  return false;
}

void onFault(int sig, siginfo_t* info, void* context) {
  const FaultText* text = &faultText(sig, info);
  if (static_cast<pid_t>(syscall(SYS_gettid)) != g_mainTid) {
    // Another thread's fault: nothing of the run can be trusted to go on
    // (the thread may hold any lock), and nothing waits for it to end.
    for (const ThreadFaultText& t : kThreadFaults)
      if (t.fault == text) writeAll(STDERR_FILENO, t.report, t.reportSize);
    _exit(kRuntimeErrorStatus);
  }
  Landing* landing = g_landing;
  if (sig == SIGSEGV && g_stackLow) {
    auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
    if (addr + kStackSlack >= g_stackLow && addr < g_stackLow + kStackSlack) text = &kStackOverflow;
  }
  // A second fault while the first is being reported ends the program too,
  // as does one outside the run's guarded region (its start or its close).
  const FaultText* first = g_fault.exchange(text);
  watchdogSet(FaultWatchdog::kArmed);
  if (first || !landing || !inModuleCode(context)) {
    writeAll(STDERR_FILENO, text->report, text->reportSize);
    _exit(kRuntimeErrorStatus);
  }
  landing->message = text->message;
  landing->fault = true;
  siglongjmp(landing->buf, 1);
}

void onAbort(int) {
  writeAll(STDERR_FILENO, kAbortReport, sizeof kAbortReport - 1);
  _exit(kRuntimeErrorStatus);
}

[[noreturn]] void onTerminate() {
  writeAll(STDERR_FILENO, kTerminateReport, sizeof kTerminateReport - 1);
  _exit(kRuntimeErrorStatus);
}

struct FaultTranslator {
  struct sigaction old[4];
  struct sigaction oldAbort{};
  std::terminate_handler oldTerminate = nullptr;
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
    struct sigaction ab{};
    ab.sa_handler = onAbort;
    ab.sa_flags = SA_ONSTACK;
    sigemptyset(&ab.sa_mask);
    sigaction(SIGABRT, &ab, &oldAbort);
    oldTerminate = std::set_terminate(onTerminate);
  }
  void restore() {
    std::set_terminate(oldTerminate);
    sigaction(SIGABRT, &oldAbort, nullptr);
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &old[i], nullptr);
    sigaltstack(&oldStack, nullptr);
    altStack.reset();
  }
};

// Reports with write(2), not stdio: after a fault another thread may hold
// stderr's lock for as long as it likes.  The box is shown only on the way
// reached after errors and faults in module code, where no lock is held; the
// watchdog waits while it is up, since the box waits for the player.
void DefaultDebuggerImpl::showError(const char* text) {
  if (g_errorShown) return;
  g_errorShown = true;
  if (!text) text = "";
  char prefix[] = "Error! ";
  char newline[] = "\n";
  iovec parts[3] = {{prefix, sizeof prefix - 1}, {const_cast<char*>(text), std::strlen(text)}, {newline, 1}};
  while (writev(STDERR_FILENO, parts, 3) < 0 && errno == EINTR) {
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0) {
    const bool watched = g_fault.load() != nullptr;
    if (watched) watchdogSet(FaultWatchdog::kHeld);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error!", text, nullptr);
    if (watched) watchdogSet(FaultWatchdog::kArmed);
  }
}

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
bool lastRunFaulted() { return g_lastFaulted; }

void runtimeError(const char* message) {
  if (message) {
    message = intern(message);
    if (!g_raised) g_raised = message;
    if (Host* host = g_host.load()) host->debugError(message);
  }
  throw vxEx{message};
}

void quietEnd() { throw vxEx{nullptr}; }

void endProcess(std::string_view line) {
  writeAll(STDERR_FILENO, line.data(), line.size());
  _exit(kRuntimeErrorStatus);
}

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
  g_fault.store(nullptr);
  findModuleCode(entry);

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
    // A machine fault in module code: report it like any runtime error, now
    // that we are off the signal stack.  Its text is static, nothing to keep.
    if (!g_raised) g_raised = landing.message;
    // A host's debugger may keep the report until its user has seen it; the
    // watchdog is for locks, not for people.
    if (debug) watchdogSet(FaultWatchdog::kHeld);
    try {
      if (host) host->debugError(landing.message);
    } catch (const vxEx&) {
      // The report ended the program quietly (the default debugger's stop);
      // the result still names the fault.
    }
    if (debug) watchdogSet(FaultWatchdog::kArmed);
    result = landing.message;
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
  g_lastFaulted = false;
  g_errorShown = false;
  // After a fault the watchdog stays armed until execute returns, through
  // the report, the host's close and the translator's removal: whatever
  // another thread holds, the program ends within its time.  The caller
  // then ends the process at once (lastRunFaulted).
  FaultWatchdog watchdog;
  const HostKind* kind = g_hostKind.load();
  if (!kind) {
    // A program built without the runtime window has nothing to run in;
    // that is said, never passed over in silence.
    g_lastResult = "No host to run the program in";
    debugger->message(g_lastResult, true);
  } else if (Host* host = kind->create(trimmed.c_str(), debugger)) {
    watchdog.start();
    g_watchdog.store(&watchdog);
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
  g_lastFaulted = g_fault.load() != nullptr;
  g_watchdog.store(nullptr);
  watchdog.stop();
  g_fault.store(nullptr);
  g_moduleCodeCount.store(0);
}

}  // namespace vx
