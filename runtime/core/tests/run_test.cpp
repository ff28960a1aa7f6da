/*
 * Runs execute over a chain of twelve small modules and checks what happens in which order:
 * creates, the entry, the debugger's reports, then the destroys in reverse. The modules and the
 * recording debugger write to one shared list, which shows their order relative to each other. The
 * outcome is read afterwards from lastRunResult, which is null after a normal or quiet end and
 * holds the message after a failure. Errors from commands, machine faults, stack overflow and end
 * requests all go through this same path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil/core.h"
#include "vexil/host.h"
#include "vexil/testing/debugger.h"

namespace vx {
namespace {

// What happened, in order: the chain's calls and the debugger's reports.
std::vector<std::string> g_events;

// Makes the module with index 4 refuse to start, after the four before it have been created.
bool failFifth = false;

// The chain's functions take no argument, so the index is a template parameter and each
// instantiation logs its own number.
template <int I>
bool create() {
  g_events.push_back("create " + std::to_string(I));
  return I != 4 || !failFifth;
}
template <int I>
bool destroy() {
  g_events.push_back("destroy " + std::to_string(I));
  return true;
}
void noLink(RegisterFn) {}

// The pack expands in order, so entry i holds create<i> and destroy<i>. The table is static
// because the chain returned only points to it.
template <int... I>
ModuleChain makeChain(std::integer_sequence<int, I...>) {
  static const ModuleDef defs[] = {{"m_create failed", create<I>, destroy<I>, noLink}...};
  return ModuleChain{defs, sizeof...(I)};
}
const ModuleChain& testChain() {
  static ModuleChain c = makeChain(std::make_integer_sequence<int, 12>{});
  return c;
}

// Drops the strings that begin with prefix. A search by rfind from position 0 can match only at
// the very start, so a prefix further inside a string does not count.
std::vector<std::string> without(const std::vector<std::string>& v, const std::string& prefix) {
  std::vector<std::string> out;
  for (auto& s : v)
    if (s.rfind(prefix, 0) != 0) out.push_back(s);
  return out;
}

class core_Run : public ::testing::Test {
 protected:
  // Both are globals that outlive a test; a failFifth left set would break the start of the next
  // one.
  void SetUp() override {
    g_events.clear();
    failFifth = false;
  }
  vxtest::RecordingDebugger dbg{g_events};  // its stop does not end the program
};

void normalEntry() { g_events.push_back("entry"); }

TEST_F(core_Run, NormalEndCreatesRunsAndDestroysInOrder) {
  execute(normalEntry, "", &dbg, testChain());
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) expected.push_back("create " + std::to_string(i));
  expected.push_back("entry");
  expected.push_back("stop");  // the information report suspends
  expected.push_back("info Program has ended");
  for (int i = 11; i >= 0; --i) expected.push_back("destroy " + std::to_string(i));
  EXPECT_EQ(g_events, expected);
  EXPECT_EQ(lastRunResult(), nullptr);
}

TEST_F(core_Run, FailingFifthCreateReportsAndDestroysTheFourBefore) {
  failFifth = true;
  execute(normalEntry, "", &dbg, testChain());
  // Module 4 ran its create but failed it, so it is not destroyed and the tear-down begins at 3.
  // The entry does not appear at all.
  std::vector<std::string> expected = {"create 0", "create 1", "create 2", "create 3", "create 4",
                                       "stop", "info Startup Error: m_create failed",
                                       "destroy 3", "destroy 2", "destroy 1", "destroy 0"};
  EXPECT_EQ(g_events, expected);
  ASSERT_NE(lastRunResult(), nullptr);
  EXPECT_STREQ(lastRunResult(), "Unable to start program");
}

TEST_F(core_Run, FailingCreateUnderTheDefaultDebuggerIsStillAFailure) {
  // The default debugger's stop ends the program during the start-up report;
  // that must not turn the failed start into a normal end.
  failFifth = true;
  // A null debugger selects the default one, which writes to standard error instead of g_events,
  // so the message has to be caught there.
  testing::internal::CaptureStderr();
  execute(normalEntry, "", nullptr, testChain());
  std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> expected = {"create 0", "create 1", "create 2", "create 3", "create 4",
                                       "destroy 3", "destroy 2", "destroy 1", "destroy 0"};
  EXPECT_EQ(g_events, expected);
  ASSERT_NE(lastRunResult(), nullptr);
  EXPECT_STREQ(lastRunResult(), "Unable to start program");
  EXPECT_NE(err.find("Unable to start program"), std::string::npos);
}

TEST_F(core_Run, ArgumentsAreTrimmedOfBlanksOnly) {
  // Only the space character counts as a blank: in the last case the trailing space goes but the
  // leading tab stays.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"  a b  ", "a b"}, {"   ", ""}, {"", ""}, {"\tx ", "\tx"}};
  for (auto c : cases) {
    static std::string seen;
    execute([] { seen = currentHost()->args(); }, c.in, &dbg, testChain());
    EXPECT_EQ(seen, c.out) << '"' << c.in << '"';
  }
}

// Commands reach module code through their registered thunks; a runtime
// error raised inside one must land in run without unwinding the caller.
void failingCommand() { runtimeError("Image does not exist"); }
void entryCallingThunk() {
  // cmd yields an untyped address, so the cast must restate the command's exact signature. Should
  // the error return to its caller, the line after the call would add an entry that the expected
  // list does not have.
  auto* f = reinterpret_cast<void (*)()>(cmd<&failingCommand>());
  f();
  g_events.push_back("not reached");
}

TEST_F(core_Run, RuntimeErrorFromACommandEndsTheRunWithItsMessage) {
  execute(entryCallingThunk, "", &dbg, testChain());
  auto ev = without(g_events, "create");
  std::vector<std::string> expected = {"stop", "error Image does not exist"};
  for (int i = 11; i >= 0; --i) expected.push_back("destroy " + std::to_string(i));
  EXPECT_EQ(ev, expected);
  ASSERT_NE(lastRunResult(), nullptr);
  EXPECT_STREQ(lastRunResult(), "Image does not exist");
}

TEST_F(core_Run, DefaultDebuggerEndsQuietlyButTheResultNamesTheError) {
  testing::internal::CaptureStderr();
  execute(entryCallingThunk, "", nullptr, testChain());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(without(g_events, "create").size(), 12u);  // only the destroys
  ASSERT_NE(lastRunResult(), nullptr);
  EXPECT_STREQ(lastRunResult(), "Image does not exist");
  EXPECT_NE(err.find("Image does not exist"), std::string::npos);
}

TEST_F(core_Run, DefaultDebuggerWritesLogLinesToStandardError) {
  testing::internal::CaptureStderr();
  defaultDebugger().log("Data\\HiScores.dat kept");
  // A null text is written as an empty line, which is the second line end expected below.
  defaultDebugger().log(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Data\\HiScores.dat kept\n\n");
}

// The compiler must not know these values: it could otherwise fold the division or drop the store
// as undefined, and no fault would occur. For g_null both the pointer and what it points to are
// volatile, so the load and the write both stay.
volatile int g_zero = 0;
volatile int* volatile g_null = nullptr;

// The machine's own divide fault is what the runtime turns into an error,
// so a sanitizer build must not stop the division first.
__attribute__((no_sanitize("integer-divide-by-zero"))) int divide(int a, int b) { return a / b; }

TEST_F(core_Run, MachineFaultsBecomeRuntimeErrors) {
  struct Case {
    void (*entry)();
    const char* message;
  } cases[] = {
      {[] { g_events.push_back(std::to_string(divide(10, g_zero))); }, "Integer divide by zero"},
      {[] { *g_null = 1; }, "Memory access violation"},
      {[] { __builtin_trap(); }, "Illegal instruction"},
  };
  for (auto c : cases) {
    g_events.clear();
    execute(c.entry, "", &dbg, testChain());
    ASSERT_NE(lastRunResult(), nullptr) << c.message;
    EXPECT_STREQ(lastRunResult(), c.message);
    EXPECT_EQ(without(g_events, "create").size(), 14u);  // stop, error, 12 destroys
  }
}

// Each level holds 4096 bytes, so the 1 << 30 levels asked for would need about 4 TiB and the
// stack runs out long before. Reading pad[0] after the call keeps the compiler from turning the
// recursion into a loop.
int recurse(int n) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(n);
  return n == 0 ? pad[0] : recurse(n - 1) + pad[0];
}

TEST_F(core_Run, StackOverflowIsReportedAsSuch) {
  execute([] { g_events.push_back(std::to_string(recurse(1 << 30))); }, "", &dbg, testChain());
  ASSERT_NE(lastRunResult(), nullptr);
  EXPECT_STREQ(lastRunResult(), "Stack overflow!");
}

TEST_F(core_Run, EndRequestBeforeStartEndsQuietlyAndSecondExecuteDoesNothing) {
  // A request posted during the run reaches the pump on its next pass.
  execute(
      [] {
        // Posting does not end the run by itself. The idle call on the next line is the pump pass
        // that finds the request, so it answers false and the entry logs "ended" while still
        // running.
        hostKind()->postEnd();
        g_events.push_back(currentHost()->idle() ? "running" : "ended");
        // A nested execute while a runtime window exists runs nothing.
        execute([] { g_events.push_back("nested"); }, "", nullptr, testChain());
      },
      "", &dbg, testChain());
  auto ev = without(without(g_events, "create"), "destroy");
  // No "nested" here: the inner execute returned without calling its entry. No report of a normal
  // end either, as a requested end is quiet.
  std::vector<std::string> expected = {"ended"};
  EXPECT_EQ(ev, expected);
  EXPECT_EQ(lastRunResult(), nullptr);
}

}  // namespace
}  // namespace vx
