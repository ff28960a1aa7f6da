// Execute and run: one compiled module from its first instruction to its end,
// with the command modules created around it and every way out of it
// (return, runtime error, quiet end, machine fault) landing in one place.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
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
// What a failed start could not open or create: the host's text, or the
// failing module's.
const char* g_startFailure = nullptr;
bool g_startFailedInHost = false;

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
  void stop() override { quietEnd(); }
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
      if (std::getenv("VEXIL_VERBOSE")) log(text);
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

// The watchdog's line is the report with this in place of its line end
// when the report itself has not gone out; once it has, or after a normal
// end, the watchdog says only that it stopped the program.
constexpr int kWatchdogSeconds = 5;
constexpr char kStoppedSuffix[] = " (stopped: the program did not end within 5 seconds)\n";
constexpr char kStoppedAfterReport[] = "Stopped: the program did not end within 5 seconds\n";
constexpr char kStoppedAfterEnd[] = "Error! The program did not end within 5 seconds\n";

// How long a report waits for stderr to take its line before the process
// ends without it: a reader that is merely slow gets the line, a pipe that
// nobody reads does not hold the end up.  Well inside the watchdog's time.
constexpr int kReportWaitMs = 2000;

// Writes `parts` to stderr, waiting at most `waitMs` for the descriptor to
// take them; true when all went out.  Async-signal-safe: every report of an
// end goes through here, from fault handlers too.  A pipe or terminal gets a
// descriptor of its own that never blocks (setting O_NONBLOCK on stderr
// itself would reach every process that shares it); a file never keeps a
// writer waiting anyway.  A pipe whose reader has gone is left alone: a
// write would end the process by SIGPIPE instead of with its status.
bool writeBounded(const iovec* in, int count, int waitMs) {
  constexpr int kMaxParts = 4;
  iovec parts[kMaxParts];
  if (count > kMaxParts) count = kMaxParts;
  for (int i = 0; i < count; ++i) parts[i] = in[i];
  int first = 0;
  auto advance = [&](size_t n) {
    while (first < count && n >= parts[first].iov_len) n -= parts[first++].iov_len;
    if (first < count) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + n;
      parts[first].iov_len -= n;
    }
  };
  advance(0);

  struct stat st;
  if (fstat(STDERR_FILENO, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) {
    while (first < count) {
      const ssize_t n = writev(STDERR_FILENO, parts + first, count - first);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      advance(static_cast<size_t>(n));
    }
    return true;
  }
  const bool socket = S_ISSOCK(st.st_mode);
  const int own = socket ? -1 : open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const int fd = own >= 0 ? own : STDERR_FILENO;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += waitMs / 1000;
  deadline.tv_nsec += static_cast<long>(waitMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (first < count) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000 +
                           (deadline.tv_nsec - now.tv_nsec) / 1000000;
    pollfd p{fd, POLLOUT, 0};
    const int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
    ssize_t n;
    if (socket) {
      msghdr m{};
      m.msg_iov = parts + first;
      m.msg_iovlen = static_cast<size_t>(count - first);
      n = sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      // Without a descriptor of its own (no /proc) the write may block
      // after all; a line fits the room a writable pipe has.
      n = writev(fd, parts + first, count - first);
    }
    if (n > 0) {
      advance(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Room, but not for the whole line: wait for more.
      timespec moment{0, 10 * 1000000L};
      nanosleep(&moment, nullptr);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  if (own >= 0) close(own);
  return first >= count;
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

// The error line of the run ("Error! " and the message), kept where the
// watchdog can read it without allocating: made once a run, before anything
// that may take a lock.
constexpr size_t kReportMax = 320;
char g_report[kReportMax];
size_t g_reportSize = 0;
std::atomic<bool> g_reportKept{false};
std::atomic<bool> g_lineStarted{false};  // the line is being written or is out
std::atomic<bool> g_lineOut{false};      // the line went out whole

// The line of an end that no run survives (endProcess), set by the thread
// that makes it, for the watchdog should even the bounded write stall.
std::atomic<const char*> g_endLine{nullptr};
size_t g_endLineSize = 0;
// The thread that ends the process: the first to report such an end, or the
// program's own end (finishProgram).  0 until one has.
std::atomic<pid_t> g_endingThread{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

pid_t currentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Claims the end of the process for this thread.  When another thread has
// claimed it, this one waits for the process to go: that end has its line
// and its status already, and a second line would only hide it.
void claimTheEnd() {
  pid_t none = 0;
  if (g_endingThread.compare_exchange_strong(none, currentThreadId())) return;
  // The claimer itself faulting while it reports: it ends at once.
  if (none == currentThreadId()) _exit(kRuntimeErrorStatus);
  for (;;) pause();
}

// Ends the process when the end of a run does not come: some lock the runtime
// cannot see (another thread's, a library's) may hold the report, the
// tear-down or the process's exit for ever.  One thread for the process,
// made at the first run and never stopped, waiting on a semaphore, because
// sem_post is all a fault handler may do to wake it.  Armed from the first
// report of a run's end until the process is gone (or, when the run's caller
// goes on, until execute returns); held while a person reads a report.
class Watchdog {
 public:
  enum State : int { kIdle, kArmed, kHeld };

  void start() {
    // A child forked from a process with the thread has no thread.
    const pid_t self = getpid();
    if (owner_ == self) return;
    if (sem_init(&wake_, 0, 0) != 0) return;
    state_.store(kIdle);
    // The thread takes none of the process's signals.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attr, &Watchdog::watch, this) == 0) owner_ = self;
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  // Async-signal-safe: an atomic store and sem_post.
  void set(State s) {
    if (owner_ != getpid()) return;
    state_.store(s);
    sem_post(&wake_);
  }
  // Arms an idle watchdog; one that is armed keeps its deadline.
  void arm() {
    int idle = kIdle;
    if (owner_ == getpid() && state_.compare_exchange_strong(idle, kArmed)) sem_post(&wake_);
  }
  // Arms the watchdog whatever it was doing (held for a message box, idle),
  // keeping the deadline of one already armed.  Async-signal-safe.
  void armNow() {
    if (owner_ == getpid() && state_.exchange(kArmed) != kArmed) sem_post(&wake_);
  }
  State state() const { return static_cast<State>(state_.load()); }

 private:
  static void* watch(void* self) {
    auto* w = static_cast<Watchdog*>(self);
    for (;;) {
      if (w->state_.load() != kArmed) {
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
      if (r != 0 && w->state_.load() == kArmed) stopProgram();
    }
  }

  [[noreturn]] static void stopProgram() {
    iovec parts[2];
    int count = 1;
    const FaultText* fault = g_fault.load();
    const char* endLine = g_endLine.load();
    if (endLine) {
      const size_t size = g_endLineSize;
      parts[0] = {const_cast<char*>(endLine), size > 0 && endLine[size - 1] == '\n' ? size - 1 : size};
      parts[1] = {const_cast<char*>(kStoppedSuffix), sizeof kStoppedSuffix - 1};
      count = 2;
    } else if (g_lineOut.load()) {
      parts[0] = {const_cast<char*>(kStoppedAfterReport), sizeof kStoppedAfterReport - 1};
    } else if (fault) {
      parts[0] = {const_cast<char*>(fault->report), fault->reportSize - 1};
      parts[1] = {const_cast<char*>(kStoppedSuffix), sizeof kStoppedSuffix - 1};
      count = 2;
    } else if (g_reportKept.load()) {
      parts[0] = {g_report, g_reportSize - 1};
      parts[1] = {const_cast<char*>(kStoppedSuffix), sizeof kStoppedSuffix - 1};
      count = 2;
    } else {
      parts[0] = {const_cast<char*>(kStoppedAfterEnd), sizeof kStoppedAfterEnd - 1};
    }
    writeBounded(parts, count, 0);
    _exit(kRuntimeErrorStatus);
  }

  sem_t wake_{};
  std::atomic<int> state_{kIdle};
  pid_t owner_ = 0;  // the process whose thread watches
};

Watchdog g_watchdog;

// True while a run without a host debugger is under way: its process ends
// with it, so its end is watched.
std::atomic<bool> g_watchEnd{false};

void watchdogSet(Watchdog::State state) { g_watchdog.set(state); }

// The run is ending (its last report, an error, a quiet end): from here the
// watchdog gives the process its time.
void endIsUnderWay() {
  if (g_watchEnd.load()) g_watchdog.arm();
}

// Keeps the error's line ("Error! " and the message, cut short if long)
// where the watchdog finds it.  No allocation, no lock.
void keepReport(const char* message) {
  if (g_reportKept.load()) return;
  constexpr char prefix[] = "Error! ";
  size_t n = 0;
  for (const char* p = prefix; *p; ++p) g_report[n++] = *p;
  for (const char* p = message ? message : ""; *p && n < kReportMax - 1; ++p) g_report[n++] = *p;
  g_report[n++] = '\n';
  g_reportSize = n;
  g_reportKept.store(true);
}

// The error line, once a run, through write(2): stdio's lock may be another
// thread's.  The watchdog is armed by then; the write waits no longer than a
// report may, so a pipe nobody reads costs the line, never the end.
void writeErrorLine(const char* message) {
  keepReport(message);
  if (g_lineStarted.exchange(true)) return;
  const iovec line{g_report, g_reportSize};
  if (writeBounded(&line, 1, kReportWaitMs)) g_lineOut.store(true);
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
  if (currentThreadId() != g_mainTid) {
    // Another thread's fault: nothing of the run can be trusted to go on
    // (the thread may hold any lock), and the program, waiting or running
    // on, must not outlive it.
    const ThreadFaultText* report = &kThreadFaults[std::size(kThreadFaults) - 1];
    for (const ThreadFaultText& t : kThreadFaults)
      if (t.fault == text) report = &t;
    endProcess({report->report, report->reportSize});
  }
  Landing* landing = g_landing;
  if (sig == SIGSEGV && g_stackLow) {
    auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
    if (addr + kStackSlack >= g_stackLow && addr < g_stackLow + kStackSlack) text = &kStackOverflow;
  }
  // A second fault while the first is being reported ends the program too,
  // as does one outside the run's guarded region (its start or its close).
  const FaultText* first = g_fault.exchange(text);
  watchdogSet(Watchdog::kArmed);
  if (first || !landing || !inModuleCode(context)) endProcess({text->report, text->reportSize});
  landing->message = text->message;
  landing->fault = true;
  siglongjmp(landing->buf, 1);
}

void onAbort(int) { endProcess({kAbortReport, sizeof kAbortReport - 1}); }

[[noreturn]] void onTerminate() { endProcess({kTerminateReport, sizeof kTerminateReport - 1}); }

// The handlers are installed by the first run and stay until the process
// ends: a library's thread may abort, fault or throw after the run, and its
// end must still be one line and the error status, not a signal's.
void installFaultHandlers() {
  static bool installed = false;
  // The alternate stack of the thread that runs the program (a stack
  // overflow has no stack of its own left to report on).
  static char altStack[64 * 1024];
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
  }
  g_mainTid = currentThreadId();
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr;
    size_t size;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) g_stackLow = reinterpret_cast<uintptr_t>(addr);
    pthread_attr_destroy(&attr);
  }
  if (installed) return;
  installed = true;
  struct sigaction sa{};
  sa.sa_sigaction = onFault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &sa, nullptr);
  struct sigaction ab{};
  ab.sa_handler = onAbort;
  ab.sa_flags = SA_ONSTACK;
  sigemptyset(&ab.sa_mask);
  sigaction(SIGABRT, &ab, nullptr);
  std::set_terminate(onTerminate);
}

// Reports with write(2), not stdio: another thread may hold stderr's lock
// for as long as it likes.  The box is shown only on the way reached after
// errors and faults in module code, where no lock is held; the watchdog
// waits while it is up, since the box waits for the player.
void DefaultDebuggerImpl::showError(const char* text) {
  if (g_errorShown) return;
  g_errorShown = true;
  if (!text) text = "";
  writeErrorLine(text);
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0) {
    const bool watched = g_watchdog.state() == Watchdog::kArmed;
    if (watched) watchdogSet(Watchdog::kHeld);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error!", text, nullptr);
    if (watched) watchdogSet(Watchdog::kArmed);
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

void announceError(const char* message) {
  if (!message || !g_watchEnd.load()) return;
  endIsUnderWay();
  writeErrorLine(message);
}

void runtimeError(const char* message) {
  if (message) {
    // A released program's line goes out before anything here allocates:
    // another thread may hold the allocator.
    announceError(message);
    message = intern(message);
    if (!g_raised) g_raised = message;
    if (Host* host = g_host.load()) host->debugError(message);
  }
  endIsUnderWay();
  throw vxEx{message};
}

void quietEnd() {
  endIsUnderWay();
  throw vxEx{nullptr};
}

// Every end that no run survives comes here, from fault and abort handlers
// too: async-signal-safe, no lock, no allocation.  The watchdog is armed
// before the line is written, and the write waits a bounded time, so the
// process ends with the error status whatever stderr does.
void endProcess(std::string_view line) {
  claimTheEnd();
  g_endLineSize = line.size();
  g_endLine.store(line.data());
  g_watchdog.armNow();
  const iovec part{const_cast<char*>(line.data()), line.size()};
  writeBounded(&part, 1, kReportWaitMs);
  _exit(kRuntimeErrorStatus);
}

void finishProgram(int status) {
  g_watchdog.start();
  g_watchdog.arm();
  // What the program wrote to stdout goes out only when nobody else holds
  // the stream; an orderly exit (static destructors, stdio's flush at exit)
  // would wait for ever on a lock some library thread keeps.
  for (FILE* f : {stdout, stderr}) {
    if (ftrylockfile(f) == 0) {
      fflush_unlocked(f);
      funlockfile(f);
    }
  }
  // A library thread's fault, abort or throw that is being reported ends
  // the process with its own line and status instead.
  claimTheEnd();
  _exit(status);
}

namespace detail {
const char* keepMessage(const char* message) { return intern(message); }

const char* systemErrorMessage(const std::system_error& e) {
  // What std::thread throws when no thread can be had.
  if (e.code() == std::errc::resource_unavailable_try_again) return "Unable to start a thread";
  if (e.code() == std::errc::not_enough_memory) return "Out of memory";
  return intern((std::string("System error: ") + e.what()).c_str());
}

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
  g_startFailure = nullptr;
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
      // A start that fails reports what failed as information and ends the
      // run with its own result.
      auto failStart = [host](const char* failure, bool inHost) {
        g_startFailure = failure;
        g_startFailedInHost = inHost;
        endIsUnderWay();
        std::string info = std::string("Startup Error: ") + failure;
        try {
          if (host) host->debugInfo(info.c_str());
        } catch (const vxEx&) {
          // The report may end the program (the default debugger's stop);
          // the start failed all the same, and the result must say so.
        }
        throw vxEx{"Unable to start program"};
      };
      // A host that could not open what the program needs (the display)
      // fails the start before any module is created.
      if (const char* failure = host ? host->startFailure() : nullptr) failStart(failure, true);
      // The create chain runs inside the guarded region: a report made while
      // a module starts may end the program (the default debugger's stop).
      for (int i = 0; i < chain.count; ++i) {
        partial = 1;
        const bool ok = chain.modules[i].create();
        partial = 0;
        if (!ok) failStart(chain.modules[i].failMessage, false);
        created = i + 1;
      }
      if (host && !host->idle()) quietEnd();
      entry();
      endIsUnderWay();
      if (host) host->debugInfo("Program has ended");
    } catch (const vxEx& e) {
      result = e.msg;
    } catch (const std::bad_alloc&) {
      result = "Out of memory";
      announceError(result);
    }
  } else if (landing.fault) {
    // A machine fault in module code: report it like any runtime error, now
    // that we are off the signal stack.  Its text is static, nothing to keep.
    if (!g_raised) g_raised = landing.message;
    announceError(landing.message);
    // A host's debugger may keep the report until its user has seen it; the
    // watchdog is for locks, not for people.
    if (debug) watchdogSet(Watchdog::kHeld);
    try {
      if (host) host->debugError(landing.message);
    } catch (const vxEx&) {
      // The report ended the program quietly (the default debugger's stop);
      // the result still names the fault.
    }
    if (debug) watchdogSet(Watchdog::kArmed);
    result = landing.message;
  } else {
    // A runtime error has been announced already; an allocation or system
    // failure caught at a command's boundary is announced here.
    result = landing.message;
    announceError(result);
  }
  g_landing = outer;
  endIsUnderWay();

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

  installFaultHandlers();
  g_watchdog.start();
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
  g_reportKept.store(false);
  g_lineStarted.store(false);
  g_lineOut.store(false);
  // A run without a host debugger is a released program's: once its end is
  // under way (its last report, an error, a fault) the watchdog gives it its
  // time, through the tear-down and the host's close, whatever another
  // thread holds; the caller then ends the process (finishProgram).  A
  // host with a debugger goes on after the run, and only a fault is watched.
  g_watchEnd.store(!debug);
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
    // default debugger ends quietly before it can show the message.  A
    // failed start names what could not be started.
    if (result && debugger == &defaultDebugger()) {
      if (g_startFailure && std::strcmp(result, "Unable to start program") == 0)
        DefaultDebuggerImpl::showError(
            g_startFailedInHost ? g_startFailure : intern((std::string(result) + ": " + g_startFailure).c_str()));
      else
        DefaultDebuggerImpl::showError(result);
    }
    kind->close(host);
  }

  _mm_setcsr(savedCsr);
  g_lastFaulted = g_fault.load() != nullptr;
  g_watchEnd.store(false);
  g_watchdog.set(Watchdog::kIdle);
  g_fault.store(nullptr);
  g_moduleCodeCount.store(0);
}

}  // namespace vx
