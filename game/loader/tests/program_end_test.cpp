// How a runtime program ends when a library it calls through CallDLL
// misbehaves (its threads hold stdio's or the allocator's lock, fill stderr,
// go on running past the end; it aborts, faults or throws), and how a start
// that cannot open the display ends: one line of the runtime's on stderr,
// the right status, and an end within the watchdog's time whatever the
// library's threads hold.  Each run is the real program in a child process
// with a deadline of its own, so a hang fails the test instead of stalling it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "vexil/loader.h"
#include "vexil/testing/child_run.h"

namespace {

using Ending = vxtest::ChildEnding;

// Generous for a busy machine: the watchdog (five seconds) ends every run
// well before it.
constexpr int kDeadlineSeconds = 30;

// One run of the probe program: its module calls `procedure` of the probe
// library, then ends as `ending` says ("fault", "error", "normal", or
// "runs_on", which never ends by itself).
struct Probe {
  const char* procedure;
  const char* ending;
  // Environment changes for the run: "NAME=value" sets, "NAME" unsets.
  std::vector<std::string> env{};
};

[[noreturn]] void execProbe(const Probe& p) {
  for (const std::string& e : p.env) {
    const size_t eq = e.find('=');
    if (eq == std::string::npos)
      unsetenv(e.c_str());
    else
      setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
  }
  execl(VX_PROBE_PROGRAM, VX_PROBE_PROGRAM, p.procedure, p.ending, VX_PROBE_LIBRARY, static_cast<char*>(nullptr));
  _exit(127);
}

// Runs the probes, a few at a time; their endings in the same order.
std::vector<Ending> runProbes(const std::vector<Probe>& probes) {
  constexpr size_t kAtOnce = 4;
  std::vector<Ending> endings;
  for (size_t first = 0; first < probes.size(); first += kAtOnce) {
    std::vector<std::future<Ending>> runs;
    for (size_t i = first; i < probes.size() && i < first + kAtOnce; ++i)
      runs.push_back(std::async(std::launch::async, [&p = probes[i]] {
        return vxtest::runChild([&p] { execProbe(p); }, kDeadlineSeconds);
      }));
    for (auto& r : runs) endings.push_back(r.get());
  }
  return endings;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string describe(const Probe& p) { return std::string(p.procedure) + ", then " + p.ending; }

// Ended in time with `status` and exactly one "Error! " line, `line`
// (nothing of the runtime's when `line` is empty).
void expectEnd(const Ending& e, const std::string& what, int status, const std::string& line) {
  ASSERT_TRUE(e.ended) << what << ": no end within " << kDeadlineSeconds << " s; stderr: " << e.err;
  EXPECT_EQ(e.status, status) << what << "; stderr: " << e.err;
  EXPECT_EQ(count(e.err, "Error! "), line.empty() ? 0u : 1u) << what << "; stderr: " << e.err;
  if (!line.empty()) {
    EXPECT_EQ(count(e.err, line), 1u) << what << "; stderr: " << e.err;
  }
}

constexpr int kError = vx::loader::kRuntimeErrorStatus;

TEST(loader_ProgramEnd, EachMisbehavingLibraryEndsTheProgramWithItsLine) {
  const struct {
    Probe probe;
    const char* line;
  } cases[] = {
      {{"probe_nothing", "fault"}, "Error! Memory access violation\n"},
      {{"probe_abort", "fault"}, "Error! Program aborted\n"},
      {{"probe_thread_fault", "fault"}, "Error! Memory access violation in another thread\n"},
      {{"probe_throw", "fault"}, "Error! Exception thrown out of a library call\n"},
      {{"probe_thread_throw", "fault"}, "Error! Unhandled exception\n"},
      {{"probe_thread_abort", "fault"}, "Error! Program aborted\n"},
      {{"probe_later_thread_fault", "runs_on"}, "Error! Memory access violation in another thread\n"},
      {{"probe_later_thread_abort", "runs_on"}, "Error! Program aborted\n"},
      {{"probe_later_thread_throw", "runs_on"}, "Error! Unhandled exception\n"},
  };
  std::vector<Probe> probes;
  for (const auto& c : cases) probes.push_back(c.probe);
  const std::vector<Ending> endings = runProbes(probes);
  for (size_t i = 0; i < endings.size(); ++i) {
    expectEnd(endings[i], describe(cases[i].probe), kError, cases[i].line);
    // The watchdog (five seconds) must not be what ends these runs.
    EXPECT_EQ(endings[i].err.find("within 5 seconds"), std::string::npos) << endings[i].err;
  }
}

// The fault's report and the program's end must not wait for stderr's
// lock, at the fault or at the process's exit.
TEST(loader_ProgramEnd, AFaultInModuleCodeEndsWhileALibraryThreadHoldsStderr) {
  const std::vector<Ending> endings = runProbes(std::vector<Probe>(20, Probe{"probe_hold_stderr", "fault"}));
  for (size_t run = 0; run < endings.size(); ++run) {
    SCOPED_TRACE(run);
    expectEnd(endings[run], "stderr held", kError, "Error! Memory access violation\n");
    EXPECT_EQ(endings[run].err.find("within 5 seconds"), std::string::npos) << endings[run].err;
  }
}

// A runtime error and a normal end take the orderly way out (reports,
// tear-down, the process's exit), where stdio's and the allocator's locks
// wait.  The error's line comes first, and the end comes within the
// watchdog's time whatever the library's thread holds.  A library worker
// still running at the end keeps running its code until the process is gone.
TEST(loader_ProgramEnd, EveryEndComesWhateverALibraryThreadHolds) {
  const struct {
    Probe probe;
    int status;
    const char* line;
  } cases[] = {
      {{"probe_hold_stderr", "error"}, kError, "Error! Module raised this error\n"},
      {{"probe_hold_stderr", "normal"}, 0, ""},
      {{"probe_hold_stdout", "error"}, kError, "Error! Module raised this error\n"},
      {{"probe_hold_stdout", "normal"}, 0, ""},
      {{"probe_hold_allocator", "error"}, kError, "Error! Module raised this error\n"},
      {{"probe_worker", "normal"}, 0, ""},
      {{"probe_worker", "error"}, kError, "Error! Module raised this error\n"},
  };
  std::vector<Probe> probes;
  for (const auto& c : cases)
    for (int run = 0; run < 3; ++run) probes.push_back(c.probe);
  const std::vector<Ending> endings = runProbes(probes);
  for (size_t i = 0; i < endings.size(); ++i) {
    const auto& c = cases[i / 3];
    expectEnd(endings[i], describe(c.probe), c.status, c.line);
  }
}

// With the allocator's lock held for good, even a normal end may find that
// the tear-down cannot finish; the watchdog then ends the program and says
// so.  Either way it ends.
TEST(loader_ProgramEnd, ANormalEndWithTheAllocatorHeldEndsWithinTheWatchdogsTime) {
  const std::vector<Ending> endings = runProbes(std::vector<Probe>(3, Probe{"probe_hold_allocator", "normal"}));
  for (const Ending& e : endings) {
    ASSERT_TRUE(e.ended) << "no end within " << kDeadlineSeconds << " s; stderr: " << e.err;
    if (e.status == 0) {
      EXPECT_EQ(count(e.err, "Error! "), 0u) << e.err;
    } else {
      EXPECT_EQ(e.status, kError) << e.err;
      EXPECT_EQ(count(e.err, "Error! The program did not end within 5 seconds\n"), 1u) << e.err;
    }
  }
}

// A child whose stderr is a pipe that nobody reads, full before it starts.
struct Unread {
  bool ended = false;
  int status = -1;
  double seconds = 0;  // from the start to the end (or to the deadline)
};

// Fills the pipe through `fd` until it takes no more, then leaves `fd` as it
// was (the child's stderr shares its flags).
void fillPipe(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  char block[4096];
  std::memset(block, 'x', sizeof block);
  for (size_t n = sizeof block; n > 0; n /= 2)
    while (write(fd, block, n) > 0) {
    }
  fcntl(fd, F_SETFL, flags);
}

double secondsSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

Unread runWithUnreadStderr(const Probe& p) {
  Unread out;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return out;
  fillPipe(fds[1]);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    execProbe(p);
  }
  close(fds[1]);
  int wstatus = 0;
  for (;;) {
    if (pid > 0 && waitpid(pid, &wstatus, WNOHANG) == pid) {
      out.ended = true;
      out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
      break;
    }
    if (pid <= 0 || secondsSince(start) >= kDeadlineSeconds) {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
      }
      break;
    }
    usleep(10000);
  }
  out.seconds = secondsSince(start);
  close(fds[0]);
  return out;
}

// Whatever ends the program (a fault or an error of its own, an exception or
// abort() out of a library call, a fault, abort or throw on a library's
// thread while the module waits for it or runs on), its line cannot go out
// into a full pipe, and the watchdog's cannot either.  Nothing may wait for
// them: the program still ends, with the error status.  How long each end
// took is reported.
TEST(loader_ProgramEnd, AFullStderrPipeNobodyReadsDoesNotHoldTheEndUp) {
  const Probe probes[] = {
      {"probe_fill_stderr", "fault"},  // (the library fills it and holds stderr's lock)
      {"probe_fill_stderr", "error"},
      {"probe_throw", "fault"},
      {"probe_abort", "fault"},
      {"probe_thread_fault", "fault"},  // the module waits for the thread
      {"probe_thread_abort", "fault"},
      {"probe_thread_throw", "fault"},
      {"probe_later_thread_fault", "runs_on"},  // the module runs on
      {"probe_later_thread_abort", "runs_on"},
      {"probe_later_thread_throw", "runs_on"},
  };
  std::vector<std::future<Unread>> runs;
  for (const Probe& p : probes) runs.push_back(std::async(std::launch::async, runWithUnreadStderr, p));
  for (size_t i = 0; i < runs.size(); ++i) {
    const Unread u = runs[i].get();
    std::printf("[ ending   ] %s: %s after %.2f s\n", describe(probes[i]).c_str(),
                u.ended ? ("status " + std::to_string(u.status)).c_str() : "no end", u.seconds);
    RecordProperty(probes[i].procedure + std::string("_") + probes[i].ending, std::to_string(u.seconds));
    EXPECT_TRUE(u.ended) << describe(probes[i]) << ": no end within " << kDeadlineSeconds << " s";
    if (u.ended) {
      EXPECT_EQ(u.status, kError) << describe(probes[i]);
    }
  }
}

// A display number no X server answers on here.
std::string deadDisplay() {
  for (int n = 77;; ++n) {
    struct stat st;
    if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0) return ":" + std::to_string(n);
  }
}

// A start that cannot open what the program needs says so and fails.
TEST(loader_ProgramEnd, AStartWithoutADisplayFailsWithALineSayingSo) {
  const std::string display = deadDisplay();
  const std::vector<Probe> probes = {
      {"probe_nothing", "normal", {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "DISPLAY=" + display}},
      {"probe_nothing", "normal", {"SDL_VIDEODRIVER=nosuchdriver"}},
  };
  const std::vector<Ending> endings = runProbes(probes);
  const char* what[] = {"no X server", "no such video driver"};
  for (size_t i = 0; i < endings.size(); ++i) expectEnd(endings[i], what[i], kError, "Error! Unable to open the display");
  EXPECT_NE(endings[0].err.find(display), std::string::npos) << endings[0].err;
}

// The information reports go to stderr when asked for.
TEST(loader_ProgramEnd, VerboseRunsReportTheProgramsEnd) {
  const std::vector<Ending> endings = runProbes({{"probe_nothing", "normal", {"VEXIL_VERBOSE=1"}}});
  expectEnd(endings[0], "verbose", 0, "");
  EXPECT_EQ(count(endings[0].err, "Program has ended\n"), 1u) << endings[0].err;
}

}  // namespace
