/*
 * Checks how commands are named and listed: the link symbol made from a signature text, the order
 * in which the master link registers commands, and the runtime interface's walk over the same
 * table. A signature is an optional type mark, a name, and parameters with marks and defaults of
 * their own.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "vexil/core.h"

namespace vx {
namespace {

// The leading type mark and everything from the first parameter on are dropped, then the name is
// lower-cased behind _f: %KeyDown%key gives _fkeydown. A name that starts with an underscore keeps
// its case and gains one more underscore.
TEST(core_Registration, SymbolNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"%KeyDown%key", "_fkeydown"},
      {"DrawImage%image%x%y%frame=0", "_fdrawimage"},
      {"End", "_fend"},
      {"Stop", "_fstop"},
      {"#Log10#float", "_flog10"},
      {"#ATan#float", "_fatan"},
      {"SeedRnd%seed", "_fseedrnd"},
      {"_vxObjEachFirst", "__vxObjEachFirst"},
      {"_vxStrLoad", "__vxStrLoad"},
      {"AppTitle$title$close_prompt=\"\"", "_fapptitle"},
      {"$Mid$string%start%count=-1", "_fmid"},
  };
  for (auto [sig, sym] : cases) EXPECT_EQ(symbolName(sig), sym) << sig;
}

// collect has no argument for state, so it gathers here; a vector keeps the order of registration.
std::vector<std::pair<std::string, void*>> g_registered;
void collect(const char* sig, void* addr) { g_registered.emplace_back(sig, addr); }

TEST(core_Registration, MasterLinkStartsWithTheSystemCommandsInOrder) {
  g_registered.clear();
  masterLink(collect);
  const char* expected[] = {"End", "Stop", "AppTitle$title$close_prompt=\"\"", "RuntimeError$message",
                            "ExecFile$command", "Delay%millisecs", "%MilliSecs", "$CommandLine",
                            "$SystemProperty$property", "$GetEnv$env_var", "SetEnv$env_var$value",
                            "%CreateTimer%hertz", "%WaitTimer%timer", "FreeTimer%timer", "DebugLog$text",
                            "_vxDebugStmt", "_vxDebugEnter", "_vxDebugLeave"};
  // Must stop the test when it fails, because the loop below indexes 18 entries.
  ASSERT_GE(g_registered.size(), 18u);
  for (size_t i = 0; i < 18; ++i) EXPECT_EQ(g_registered[i].first, expected[i]);
  // Every text maps to one link symbol, and no two texts collide on one.
  std::map<std::string, std::string> bySymbol;
  for (auto& [sig, addr] : g_registered) {
    EXPECT_NE(addr, nullptr) << sig;
    // On a clash emplace keeps the earlier entry, so it->second names the text that took the
    // symbol first.
    auto [it, fresh] = bySymbol.emplace(symbolName(sig.c_str()), sig);
    EXPECT_TRUE(fresh) << sig << " and " << it->second;
  }
}

TEST(core_Registration, EnumerationEmptiesTheTableAfterTheLastTextAndRefills) {
  RuntimeInterface* ri = runtimeGetRuntime();
  EXPECT_EQ(ri->version(), 65714);
  ri->shutdown();
  std::vector<std::string> first;
  // Values are asked for during the walk, since the table is emptied once nextSymbol has answered
  // null.
  while (const char* s = ri->nextSymbol()) {
    EXPECT_NE(ri->symbolValue(s), kNoSymbol) << s;
    first.push_back(s);
  }
  ASSERT_GE(first.size(), 18u);
  EXPECT_EQ(first.front(), "End");
  EXPECT_EQ(ri->symbolValue("End"), kNoSymbol);  // emptied after the null
  EXPECT_EQ(ri->symbolValue("NoSuchCommand"), kNoSymbol);
  std::vector<std::string> second;
  while (const char* s = ri->nextSymbol()) second.push_back(s);
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace vx
