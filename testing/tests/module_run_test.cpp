// runModule on a module built by vx_add_module_test: what it reports after a
// clean end, a runtime error and a failed link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil/loader.h"
#include "vexil/testing/files.h"
#include "vexil/testing/module_run.h"

namespace {

using vxtest::Message;
using vxtest::ModuleRun;
using vxtest::ModuleRunOptions;

// Loads the built probe module through runModule and checks the returned ModuleRun field by field.
// Data flows both ways: the options carry the command line and a host command in, while the log,
// messages, exit status and the module's own globals come back. This variable records the value
// the module passes to the host command, so a test that reads it sets it to 0 before the run.
int32_t g_hook = 0;
void probeHook(int32_t value) { g_hook = value; }

ModuleRunOptions withHook(const std::string& args = "", bool debug = true) {
  ModuleRunOptions o;
  o.args = args;
  o.debug = debug;
  // This entry is what the module's import `_fprobehook` links to. The first failed-link case
  // passes empty options, leaves it out and gets that symbol named in the error.
  o.commands = {{"ProbeHook%value", vx::cmd<&probeHook>()}};
  return o;
}

TEST(testing_ModuleRun, CleanEndGivesTheLogAndNoError) {
  g_hook = 0;
  // The module compares its command line with "fail" alone, so this text takes it to the normal
  // end.
  ModuleRun r = vxtest::runModule(VX_MODULE_CONTAINER, vxtest::modules({"basic"}), withHook("  go  "));
  EXPECT_TRUE(r.linked);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.log, (std::vector<std::string>{"start", "end"}));
  EXPECT_EQ(r.messages, (std::vector<Message>{{"Program has ended", false}}));
  EXPECT_EQ(g_hook, 7) << "the host command was linked";
  const int32_t* results = r.definition<int32_t>("results");
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(results[0], 1);
  EXPECT_EQ(results[1], 1);
  EXPECT_EQ(r.definition<int32_t>("no_such_global"), nullptr);
}

TEST(testing_ModuleRun, RuntimeErrorGivesItsTextAndStatusInBothKindsOfRun) {
  ModuleRun r = vxtest::runModule(VX_MODULE_CONTAINER, vxtest::modules({"basic"}), withHook("fail"));
  EXPECT_TRUE(r.linked);
  EXPECT_EQ(r.error, "Probe failed here");
  EXPECT_EQ(r.exitStatus, vx::loader::kRuntimeErrorStatus);
  EXPECT_EQ(r.log, (std::vector<std::string>{"start"}));
  EXPECT_EQ(r.messages, (std::vector<Message>{{"Probe failed here", true}}));
  // ASSERT leaves the test here on null, before the next line indexes the result.
  ASSERT_NE(r.definition<int32_t>("results"), nullptr);
  // The module sets results[1] as its last step, so 0 shows that the error stopped it midway,
  // while results[0] was set earlier.
  EXPECT_EQ(r.definition<int32_t>("results")[1], 0) << "the module went on after the error";

  // Without a debugger the error still ends the run and is still reported.
  testing::internal::CaptureStderr();
  // With debug off nothing is recorded, so the text must show up in r.error and on the captured
  // stderr instead.
  r = vxtest::runModule(VX_MODULE_CONTAINER, vxtest::modules({"basic"}), withHook("fail", false));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.error, "Probe failed here");
  EXPECT_EQ(r.exitStatus, vx::loader::kRuntimeErrorStatus);
  EXPECT_TRUE(r.log.empty());
  EXPECT_TRUE(r.messages.empty());
  EXPECT_NE(err.find("Probe failed here"), std::string::npos);
}

TEST(testing_ModuleRun, FailedLinkRunsNothingAndSaysWhy) {
  vxtest::TempDir dir;
  std::string cut = vxtest::readFile(VX_MODULE_CONTAINER);
  // One missing byte at the end is enough for the loader to refuse the container.
  cut.pop_back();
  vxtest::writeFile(dir / "cut.vxm", cut);
  struct Case {
    const char* what;
    std::string path;
    const vx::ModuleChain& chain;
    ModuleRunOptions options;
    std::string error;
  } cases[] = {
      {"host command missing", VX_MODULE_CONTAINER, vxtest::modules({"basic"}), {},
       std::string(vx::loader::kMissingSymbolMessage) + "_fprobehook"},
      {"container cut short", dir / "cut.vxm", vxtest::modules({"basic"}), withHook(),
       vx::loader::kBadModuleMessage},
      {"no such file", "/nonexistent/probe.vxm", vxtest::modules({"basic"}), withHook(),
       "cannot read the module container /nonexistent/probe.vxm"},
  };
  for (const Case& c : cases) {
    // Reset for each case, so a 0 afterwards proves the probe never reached its call with 7.
    g_hook = 0;
    ModuleRun r = vxtest::runModule(c.path, c.chain, c.options);
    EXPECT_FALSE(r.linked) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.exitStatus, vx::loader::kLoadFailureStatus) << c.what;
    EXPECT_TRUE(r.log.empty() && r.messages.empty() && r.definitions.empty()) << c.what;
    EXPECT_EQ(g_hook, 0) << c.what;
  }
}

TEST(testing_ModuleRun, ModulesFollowTheProgramsOrderAndRefuseUnknownNames) {
  // The names are given in reverse on purpose: the chain must still list basic before graphics.
  const vx::ModuleChain& chain = vxtest::modules({"graphics", "basic"});
  ASSERT_EQ(chain.count, 2);
  EXPECT_STREQ(chain.modules[0].failMessage, "basic_create failed");
  EXPECT_STREQ(chain.modules[1].failMessage, "graphics_create failed");
  EXPECT_EQ(&vxtest::modules({"basic", "graphics"}), &chain) << "one chain per set";
  EXPECT_EQ(vxtest::modules({}).count, 0);
  // One unknown name refuses the whole set, even beside a known one.
  EXPECT_THROW(vxtest::modules({"basic", "graphic"}), std::invalid_argument);
}

}  // namespace
