// A command that cannot start the thread it needs raises the runtime's own
// error, which ends the program with its line, instead of letting the
// library's exception out through module code ("Unhandled exception").  Each
// case runs in a child process whose address space is cut down to what it
// uses plus a little, so that no thread stack fits.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "linked.h"
#include "vexil/lang_strings.h"
#include "vexil/testing/child_run.h"
#include "vexil/testing/runtime_run.h"

namespace vx {
namespace {

using test::linked;

// Room for small allocations, not for an 8 MB thread stack.
void leaveLittleAddressSpace() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long kb = 0;
  while (status >> key)
    if (key == "VmSize:" && status >> kb) break;
  ASSERT_GT(kb, 0);
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = static_cast<rlim_t>(kb + 2048) * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
}

void createTimerWithoutRoom() {
  auto create = linked<int32_t (*)(int32_t)>("%CreateTimer%hertz");
  leaveLittleAddressSpace();
  create(60);
}

void execFileWithoutRoom() {
  auto exec = linked<void (*)(ScriptString*)>("ExecFile$command");
  ScriptString* command = newString("/bin/true");
  leaveLittleAddressSpace();
  exec(command);
}

TEST(system_ThreadStart, ACommandThatCannotStartItsThreadRaisesTheRuntimesError) {
  const struct {
    const char* command;
    void (*body)();
  } cases[] = {{"CreateTimer", &createTimerWithoutRoom}, {"ExecFile", &execFileWithoutRoom}};
  for (const auto& c : cases) {
    const vxtest::ChildEnding e = vxtest::runChild(
        [&c] {
          // A released program's run: the report goes to stderr.
          try {
            const vxtest::ProgramRun r = vxtest::runProgram(vxtest::modules({"basic"}), c.body, {.debug = false});
            std::fflush(nullptr);
            _exit(r.error.empty() ? 0 : 1);
          } catch (const std::exception& e) {
            // In module code, which has no unwind tables, this is the end
            // of the process as an unhandled exception.
            std::fprintf(stderr, "escaped the run: %s\n", e.what());
            _exit(3);
          }
        },
        60);
    ASSERT_TRUE(e.ended) << c.command << ": no end within 60 s; stderr: " << e.err;
    EXPECT_EQ(e.status, 1) << c.command << "; stderr: " << e.err;
    EXPECT_NE(e.err.find("Error! Unable to start a thread\n"), std::string::npos) << c.command << "; stderr: " << e.err;
  }
}

}  // namespace
}  // namespace vx
