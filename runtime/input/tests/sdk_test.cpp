// The module SDK's declarations must match what the module registers: the
// same link symbols, result types and parameter types, in the same order.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vexil/core.h"
#include "vexil/modules.h"

namespace vx {
namespace {

// Compares two lists of commands entry by entry: one recorded while the module registers itself,
// the other parsed from the SDK header. Both are reduced to a link symbol and a string of type
// tags, so a changed type, name or order shows up as a mismatch at its index.
struct Decl {
  std::string symbol, types;  // types: result tag then parameter tags
};

// Global because the registration callback takes no context argument; the two vectors are filled
// together and share their indexes.
std::vector<Decl> g_registered;
std::vector<void*> g_addresses;

void record(const char* signature, void* address) {
  const std::string sig = signature;
  std::string types;
  size_t i = 0;
  // A signature without a leading tag returns nothing and gets '-': "FlushJoy" becomes "-",
  // "%JoyDown%button%port=0" becomes "%%%".
  types += (sig[0] == '%' || sig[0] == '#' || sig[0] == '$') ? sig[i++] : '-';
  for (; i < sig.size(); ++i) {
    if (sig[i] == '=') {
      while (i + 1 < sig.size() && sig[i + 1] != '%' && sig[i + 1] != '#' && sig[i + 1] != '$') ++i;
    } else if (sig[i] == '%' || sig[i] == '#' || sig[i] == '$') {
      types += sig[i];
    }
  }
  g_registered.push_back({symbolName(signature), types});
  g_addresses.push_back(address);
}

// Anything unknown gives '-', which record uses only for results, so an unknown parameter type
// cannot match.
char tagOf(const std::string& type) {
  if (type.find("ScriptString") != std::string::npos) return '$';
  if (type.find("float") != std::string::npos) return '#';
  if (type.find("int32_t") != std::string::npos) return '%';
  return '-';
}

std::vector<Decl> sdkDeclarations() {
  std::ifstream f(VX_SDK_INPUT_HEADER);
  std::stringstream text;
  text << f.rdbuf();
  // Comments go first, or their words could be captured as part of a result type.
  std::string all = std::regex_replace(text.str(), std::regex("/\\*[^*]*\\*/|//[^\n]*"), "");
  const std::regex decl(R"re(([A-Za-z_0-9\*\s]+?)\s*\bvx_\w+\(([^)]*)\)\s*asm\("(\w+)"\);)re");
  std::vector<Decl> out;
  for (std::sregex_iterator it(all.begin(), all.end(), decl), end; it != end; ++it) {
    std::string types(1, tagOf((*it)[1]));
    std::stringstream params((*it)[2].str());
    // An empty parameter list adds no tag.
    for (std::string p; std::getline(params, p, ',');)
      if (p.find_first_not_of(" \n") != std::string::npos) types += tagOf(p);
    out.push_back({(*it)[3], types});
  }
  return out;
}

TEST(inputSdk, DeclarationsMatchTheRegisteredCommands) {
  g_registered.clear();
  g_addresses.clear();
  input_link(record);
  const std::vector<Decl> sdk = sdkDeclarations();
  // Also guards the fixed indexes used below. A header that cannot be opened yields no
  // declarations and fails the next check.
  ASSERT_EQ(g_registered.size(), 40u);
  ASSERT_EQ(sdk.size(), g_registered.size());
  for (size_t i = 0; i < sdk.size(); ++i) {
    EXPECT_EQ(sdk[i].symbol, g_registered[i].symbol) << i;
    EXPECT_EQ(sdk[i].types, g_registered[i].types) << sdk[i].symbol;
  }
  // WaitMouse/MouseWait and WaitJoy/JoyWait are one function each.
  EXPECT_EQ(g_addresses[8], g_addresses[9]);
  EXPECT_EQ(g_addresses[22], g_addresses[23]);
  EXPECT_NE(g_addresses[8], g_addresses[22]);
}

}  // namespace
}  // namespace vx
