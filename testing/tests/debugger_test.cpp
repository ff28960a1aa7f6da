// The recording debugger under real runs: what the runtime reports after a
// normal end and after a runtime error, in its own list or a shared one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil/core.h"
#include "vexil/testing/debugger.h"

namespace {

using vxtest::Message;
using vxtest::RecordingDebugger;

// Runs small entry functions through vx::execute with a recording debugger attached, then compares
// everything it recorded. One test covers a plain return and a runtime error from a table of
// expected lists. The other lets the debugger write into a vector the test also writes to, so the
// order of both sides shows. Neither needs modules, so both pass this empty chain.
const vx::ModuleChain kNoModules{nullptr, 0};

TEST(testing_RecordingDebugger, RecordsWhatARunReports) {
  struct Case {
    void (*entry)();
    std::vector<std::string> events;
    std::vector<Message> messages;
    std::vector<std::string> errors;
  } cases[] = {
      {[] {}, {"stop", "info Program has ended"}, {{"Program has ended", false}}, {}},
      {[] { vx::runtimeError("Boom"); }, {"stop", "error Boom"}, {{"Boom", true}}, {"Boom"}},
  };
  for (const Case& c : cases) {
    RecordingDebugger dbg;
    vx::execute(c.entry, "", &dbg, kNoModules);
    EXPECT_EQ(dbg.events(), c.events);
    EXPECT_EQ(dbg.messages, c.messages);
    EXPECT_EQ(dbg.errors(), c.errors);
    EXPECT_EQ(dbg.stops, 1);
    EXPECT_TRUE(dbg.logs.empty());
  }
}

// At file scope because the entry is a plain function pointer, so its lambda cannot capture a
// local vector.
std::vector<std::string> g_events;

TEST(testing_RecordingDebugger, SharedListInterleavesWithTheTestsOwnEvents) {
  g_events = {"before"};
  RecordingDebugger dbg(g_events);
  vx::execute(
      [] {
        g_events.push_back("entry");
        vx::runtimeError("Boom");
      },
      "", &dbg, kNoModules);
  EXPECT_EQ(g_events, (std::vector<std::string>{"before", "entry", "stop", "error Boom"}));
  EXPECT_EQ(&dbg.events(), &g_events);
  // The debugger holds the test's own vector, not a copy, so clearing it empties g_events too.
  dbg.clear();
  EXPECT_TRUE(g_events.empty());
  EXPECT_TRUE(dbg.messages.empty());
  EXPECT_EQ(dbg.stops, 0);
}

}  // namespace
