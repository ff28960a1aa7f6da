// How a runtime program ends when a library it calls through CallDLL
// misbehaves, or when module code faults while a library thread holds
// stderr's lock: one line of the runtime's on stderr, the runtime error
// status, and an end well within the fault watchdog's five seconds.  Each
// run is the real program in a child process with a deadline of its own,
// so a hang fails the test instead of stalling it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "vexil/loader.h"
#include "vexil/testing/child_run.h"

namespace {

using Ending = vxtest::ChildEnding;

// Runs the probe program, whose module calls `procedure` of the probe
// library and then faults, and collects its stderr until it ends.
Ending runProbe(const char* procedure, int deadlineSeconds) {
  return vxtest::runChild(
      [procedure] {
        execl(VX_PROBE_PROGRAM, VX_PROBE_PROGRAM, procedure, VX_PROBE_LIBRARY, static_cast<char*>(nullptr));
      },
      deadlineSeconds);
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
