// A module built by the module toolchain (compiled freestanding, converted,
// linked against the library's registrations) run under the runtime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil/lang_strings.h"
#include "vexil/testing/module_run.h"

namespace vx {
namespace {

// Several results pack independent checks as bits or decimal digits, so a wrong number shows which
// part failed.
TEST(lang_Module, ConvertedModuleUsesStringsRecordsArraysAndData) {
  vxtest::ModuleRun r = vxtest::runModule(VX_MODULE_CONTAINER, vxtest::modules({"basic"}));
  ASSERT_TRUE(r.linked) << r.error;
  const int32_t* results = r.definition<const int32_t>("results");
  ASSERT_NE(results, nullptr);

  // 1 for the equal path plus 2 for sorting before "Level4".
  EXPECT_EQ(results[0], 3) << "path built and compared";
  EXPECT_EQ(results[1], 42);
  EXPECT_EQ(results[2], 3) << "float format";
  EXPECT_EQ(results[3], 12349) << "For Each with delete and append";
  // Handle 1 * 10, plus 1 for the same handle twice, plus 2 for finding the record again.
  EXPECT_EQ(results[4], 13) << "handle 1, stable, found again";
  EXPECT_EQ(results[5], 1) << "ObjToStr";
  EXPECT_EQ(results[6], 3) << "handle and comparison after delete";
  EXPECT_EQ(results[7], 20) << "dimensioned (3, 4)";
  EXPECT_EQ(results[8], 1);
  EXPECT_EQ(results[9], 15) << "data reads";
  EXPECT_EQ(results[10], 1);
  // -7 mod 3 is -1, so -1 * 10 + 4 = -6.
  EXPECT_EQ(results[11], -6);
  EXPECT_EQ(results[12], -50);
  EXPECT_EQ(results[13], 1);
  EXPECT_EQ(results[14], 0) << "the module went on after Out of data";
  // The one active string is the module's `kept`; its teardown brings liveStrings to 0 below.
  EXPECT_EQ(r.log, (std::vector<std::string>{"Active strings :1", "Active objects :0", "Unreleased objs:0"}));
  EXPECT_EQ(r.messages, (std::vector<vxtest::Message>{{"Out of data", true}}));
  EXPECT_EQ(r.error, "Out of data");
  EXPECT_EQ(liveStrings(), 0);
}

}  // namespace
}  // namespace vx
