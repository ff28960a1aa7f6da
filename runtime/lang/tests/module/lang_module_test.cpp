// A module built by the module toolchain (compiled freestanding, converted,
// linked against the library's registrations) run under the runtime.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vexil/core.h"
#include "vexil/lang_strings.h"
#include "vexil/loader.h"
#include "vexil/modules.h"

namespace vx {
namespace {

std::vector<std::string> g_log;
struct LogDebugger final : Debugger {
  void run() override {}
  void stop() override {}
  void statement(int32_t, int32_t) override {}
  void enter(int32_t, int32_t, int32_t) override {}
  void leave() override {}
  void log(const char* t) override { g_log.push_back(t); }
  void message(const char* t, bool serious) override {
    if (serious) g_log.push_back(std::string("error ") + t);
  }
  void reserved(void*) override {}
};

loader::SymbolTable g_symbols;
void collect(const char* sig, void* addr) { g_symbols[symbolName(sig)] = reinterpret_cast<uintptr_t>(addr); }

TEST(langModule, ConvertedModuleUsesStringsRecordsArraysAndData) {
  g_symbols.clear();
  basic_link(collect);
  loader::LinkedModule r = loader::linkModuleFile(VX_LANG_MODULE, g_symbols);
  ASSERT_FALSE(r.failure) << r.failure->symbol;
  const int32_t* results = r.definition<const int32_t>("results");
  ASSERT_NE(results, nullptr);

  static const ModuleDef defs[] = {{"basic_create failed", basic_create, basic_destroy, basic_link}};
  static const ModuleChain chain{defs, 1};
  g_log.clear();
  LogDebugger dbg;
  execute(r.entry, "", &dbg, chain);

  EXPECT_EQ(results[0], 3) << "path built and compared";
  EXPECT_EQ(results[1], 42);
  EXPECT_EQ(results[2], 3) << "float format";
  EXPECT_EQ(results[3], 12349) << "For Each with delete and append";
  EXPECT_EQ(results[4], 13) << "handle 1, stable, found again";
  EXPECT_EQ(results[5], 1) << "ObjToStr";
  EXPECT_EQ(results[6], 3) << "handle and comparison after delete";
  EXPECT_EQ(results[7], 20) << "dimensioned (3, 4)";
  EXPECT_EQ(results[8], 1);
  EXPECT_EQ(results[9], 15) << "data reads";
  EXPECT_EQ(results[10], 1);
  EXPECT_EQ(results[11], -6);
  EXPECT_EQ(results[12], -50);
  EXPECT_EQ(results[13], 1);
  EXPECT_EQ(results[14], 0) << "the module went on after Out of data";
  EXPECT_EQ(g_log, (std::vector<std::string>{"Active strings :1", "Active objects :0", "Unreleased objs:0",
                                              "error Out of data"}));
  ASSERT_NE(lastRunResult(), nullptr);
  EXPECT_STREQ(lastRunResult(), "Out of data");
  EXPECT_EQ(liveStrings(), 0);
}

}  // namespace
}  // namespace vx
