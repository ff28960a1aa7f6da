// How a runtime program ends when a library it calls through CallDLL
// misbehaves, or when module code faults while a library thread holds
// stderr's lock: one line of the runtime's on stderr, the runtime error
// status, and an end well within the fault watchdog's five seconds.  Each
// run is the real program in a child process with a deadline of its own,
// so a hang fails the test instead of stalling it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "vexil/loader.h"

namespace {

struct Ending {
  bool ended = false;  // before the deadline
  int status = -1;     // exit status, or 128 + signal when killed by one
  std::string err;
};

long msSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Runs the probe program, whose module calls `procedure` of the probe
// library and then faults, and collects its stderr until it ends.
Ending runProbe(const char* procedure, int deadlineSeconds) {
  Ending out;
  int fds[2];
  // Close-on-exec: children started at the same time by other threads must
  // not keep this one's pipe open.
  if (pipe2(fds, O_CLOEXEC) != 0) return out;
  const pid_t pid = fork();
  if (pid < 0) return out;
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(VX_PROBE_PROGRAM, VX_PROBE_PROGRAM, procedure, VX_PROBE_LIBRARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const long deadline = deadlineSeconds * 1000L;
  // Until the child closes stderr (its end) or the deadline.
  for (;;) {
    const long left = deadline - msSince(start);
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[512];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.err.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int wstatus = 0;
  while (msSince(start) < deadline) {
    if (waitpid(pid, &wstatus, WNOHANG) == pid) {
      out.ended = true;
      out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
      return out;
    }
    usleep(2000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &wstatus, 0);
  return out;
}

// Runs the probes, a few at a time; their endings in the same order.
std::vector<Ending> runProbes(const std::vector<const char*>& procedures, int deadlineSeconds) {
  constexpr size_t kAtOnce = 4;
  std::vector<Ending> endings;
  for (size_t first = 0; first < procedures.size(); first += kAtOnce) {
    std::vector<std::future<Ending>> runs;
    for (size_t i = first; i < procedures.size() && i < first + kAtOnce; ++i)
      runs.push_back(std::async(std::launch::async, runProbe, procedures[i], deadlineSeconds));
    for (auto& r : runs) endings.push_back(r.get());
  }
  return endings;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Generous for a busy machine; the watchdog (five seconds) must not be what
// ends these runs, and its line says when it was.
constexpr int kDeadlineSeconds = 30;

void expectEnd(const Ending& e, const char* what, const std::string& line) {
  ASSERT_TRUE(e.ended) << what << ": no end within " << kDeadlineSeconds << " s; stderr: " << e.err;
  EXPECT_EQ(e.status, vx::loader::kRuntimeErrorStatus) << what << "; stderr: " << e.err;
  EXPECT_EQ(count(e.err, "Error! "), 1u) << what << "; stderr: " << e.err;
  EXPECT_EQ(count(e.err, line), 1u) << what << "; stderr: " << e.err;
  EXPECT_EQ(e.err.find("stopped"), std::string::npos) << what << "; stderr: " << e.err;
}

TEST(loader_ProgramEnd, EachMisbehavingLibraryEndsTheProgramWithItsLine) {
  const struct {
    const char* procedure;
    const char* line;
  } cases[] = {
      {"probe_nothing", "Error! Memory access violation\n"},
      {"probe_abort", "Error! Program aborted\n"},
      {"probe_thread_fault", "Error! Memory access violation in another thread\n"},
      {"probe_throw", "Error! Exception thrown out of a library call\n"},
      {"probe_thread_throw", "Error! Unhandled exception\n"},
  };
  std::vector<const char*> procedures;
  for (const auto& c : cases) procedures.push_back(c.procedure);
  const std::vector<Ending> endings = runProbes(procedures, kDeadlineSeconds);
  for (size_t i = 0; i < endings.size(); ++i) expectEnd(endings[i], cases[i].procedure, cases[i].line);
}

// The fault's report and the program's end must not wait for stderr's
// lock, at the fault or at the process's exit.
TEST(loader_ProgramEnd, AFaultInModuleCodeEndsWhileALibraryThreadHoldsStderr) {
  const std::vector<Ending> endings =
      runProbes(std::vector<const char*>(20, "probe_hold_stderr"), kDeadlineSeconds);
  for (size_t run = 0; run < endings.size(); ++run) {
    SCOPED_TRACE(run);
    expectEnd(endings[run], "stderr held", "Error! Memory access violation\n");
  }
}

}  // namespace
