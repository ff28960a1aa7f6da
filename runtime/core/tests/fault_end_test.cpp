// A machine fault ends the program with its message and status wherever it
// strikes: inside the allocator with its lock held, in module code while
// another thread holds stderr's lock, and when the tear-down after it never
// finishes.  Every run is a child process with a deadline of its own, so a
// hang fails the test instead of stalling it.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vexil/core.h"
#include "vexil/testing/child_run.h"
#include "vexil/testing/module_run.h"

namespace {

// ---------------------------------------------------------------------------
// What the module's hook does before the module faults.

void* parked(void*) {
  for (;;) pause();
}

void startThread(void* (*body)(void*)) {
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, body, nullptr), 0);
  pthread_detach(t);
}

// Each level allocates and frees a block too big for the per-thread cache,
// so the allocator takes its arena lock every time (once a second thread
// exists).  A level's own frame is small, so the stack runs out in the
// deepest part of a level: inside malloc or free.  The call goes through a
// pointer the compiler cannot see through, or it would become a loop.
unsigned allocateDeeper(unsigned depth);
unsigned (*volatile g_deeper)(unsigned) = allocateDeeper;
unsigned allocateDeeper(unsigned depth) {
  void* p = std::malloc(4000);
  asm volatile("" : : "r"(p) : "memory");
  std::free(p);
  return g_deeper(depth + 1) + 1;
}

void overflowInsideTheAllocator() {
  startThread(parked);
  allocateDeeper(0);
}

std::atomic<bool> g_stderrHeld{false};
void* holdStderr(void*) {
  flockfile(stderr);
  g_stderrHeld = true;
  for (;;) pause();
}

void lockStderrElsewhere() {
  startThread(holdStderr);
  while (!g_stderrHeld) sched_yield();
}

void nothing() {}

// The module's FaultHook command: what the case chose.
void (*g_hook)() = nothing;
void faultHook() { g_hook(); }

// A command module whose tear-down never finishes.
bool createOk() { return true; }
bool destroyNever() {
  for (;;) pause();
}
void linkNothing(vx::RegisterFn) {}

// ---------------------------------------------------------------------------
using Ending = vxtest::ChildEnding;

// Runs the module in a child process, its stderr in a pipe, with `hook` as
// its FaultHook and `chain` as its command modules; released-program run
// (no debugger), so the report goes to stderr.
Ending runInChild(void (*hook)(), const vx::ModuleChain& chain, int deadlineSeconds) {
  return vxtest::runChild(
      [hook, &chain] {
        g_hook = hook;
        vxtest::ModuleRunOptions options;
        options.debug = false;
        options.commands = {{"FaultHook", vx::cmd<&faultHook>()}};
        vxtest::ModuleRun r = vxtest::runModule(VX_MODULE_CONTAINER, chain, options);
        _exit(r.exitStatus);  // as the program's entry does once execute returns
      },
      deadlineSeconds);
}

TEST(core_FaultEnd, EndsWithItsMessageWhereverTheFaultStrikes) {
  struct Case {
    const char* what;
    void (*hook)();
    const char* report;
  } cases[] = {
      {"stack overflow inside malloc or free", &overflowInsideTheAllocator, "Error! Stack overflow!\n"},
      {"fault in module code, stderr locked by another thread", &lockStderrElsewhere,
       "Error! Memory access violation\n"},
  };
  const vx::ModuleChain& chain = vxtest::modules({"basic"});
  for (const Case& c : cases) {
    for (int run = 0; run < 20; ++run) {
      // Reports are written at once; the watchdog (five seconds) must not be
      // what ends these runs.
      Ending e = runInChild(c.hook, chain, 30);
      ASSERT_TRUE(e.ended) << c.what << ", run " << run << ": no end within 30 s; stderr: " << e.err;
      EXPECT_EQ(e.status, vx::kRuntimeErrorStatus) << c.what << ", run " << run << "; stderr: " << e.err;
      EXPECT_NE(e.err.find(c.report), std::string::npos) << c.what << ", run " << run << "; stderr: " << e.err;
      EXPECT_EQ(e.err.find("stopped"), std::string::npos) << c.what << ", run " << run << "; stderr: " << e.err;
      if (HasFailure()) return;
    }
  }
}

TEST(core_FaultEnd, WatchdogEndsARunWhoseTearDownNeverFinishes) {
  std::vector<vx::ModuleDef> defs(vxtest::modules({"basic"}).modules, vxtest::modules({"basic"}).modules + 1);
  defs.push_back({"stuck_create failed", &createOk, &destroyNever, &linkNothing});
  const vx::ModuleChain chain{defs.data(), static_cast<int>(defs.size())};
  Ending e = runInChild(&nothing, chain, 20);
  ASSERT_TRUE(e.ended) << "no end within 20 s; stderr: " << e.err;
  EXPECT_EQ(e.status, vx::kRuntimeErrorStatus) << e.err;
  // The fault's line comes first, before the tear-down; the watchdog's says
  // that it stopped the program.
  EXPECT_EQ(e.err, "Error! Memory access violation\nStopped: the program did not end within 5 seconds\n");
}

}  // namespace
