// The module SDK's graphics declarations must match the registrations: the
// same link symbols, result and parameter types, in registration order.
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

// Compares two lists of link symbols with compact type strings: one parsed from the text of the
// SDK header, the other collected as graphics_link reports its registrations to a callback. A type
// string holds the result tag first, then the parameter tags, so a difference in type, count or
// order shows up as unequal lists.
struct Decl {
  std::string symbol, types;  // result tag, then parameter tags
  bool operator==(const Decl&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Decl& d) { return o << d.symbol << ":" << d.types; }

std::vector<Decl> g_registered;

void record(const char* signature, void*) {
  const std::string sig = signature;
  std::string types;
  size_t i = 0;
  // Taking the result tag moves i past it, so %CreateImage%width%height%frames=1 gives %%%%, and a
  // command without a result starts with a dash.
  types += (sig[0] == '%' || sig[0] == '#' || sig[0] == '$') ? sig[i++] : '-';
  bool quoted = false;
  for (; i < sig.size(); ++i) {
    // A tag character inside a quoted default is text, not a parameter.
    if (sig[i] == '"') quoted = !quoted;
    if (!quoted && (sig[i] == '%' || sig[i] == '#' || sig[i] == '$')) types += sig[i];
  }
  g_registered.push_back({symbolName(signature), types});
}

char tagOf(const std::string& type) {
  if (type.find("ScriptString") != std::string::npos) return '$';
  if (type.find("float") != std::string::npos) return '#';
  if (type.find("int32_t") != std::string::npos) return '%';
  return '-';
}

TEST(gfx2dSdk, DeclarationsMatchTheRegistrations) {
  std::ifstream f(VX_SDK_GRAPHICS_HEADER);
  ASSERT_TRUE(f);
  std::stringstream text;
  text << f.rdbuf();
  const std::string all =
      std::regex_replace(text.str(), std::regex("/\\*[^*]*\\*/|//[^\n]*"), "");
  const std::regex decl(R"re(([A-Za-z_0-9\*\s]+?)\s*\bvx_\w+\(([^)]*)\)\s*asm\("(\w+)"\);)re");
  std::vector<Decl> sdk;
  for (std::sregex_iterator it(all.begin(), all.end(), decl), end; it != end; ++it) {
    std::string types(1, tagOf((*it)[1]));
    std::stringstream params((*it)[2].str());
    for (std::string p; std::getline(params, p, ',');)
      if (p.find_first_not_of(" \n") != std::string::npos) types += tagOf(p);
    sdk.push_back({(*it)[3], types});
  }
  g_registered.clear();
  graphics_link(record);
  EXPECT_EQ(sdk, g_registered);
  // The fixed count keeps two empty lists from passing as equal.
  EXPECT_EQ(g_registered.size(), 104u);
}

}  // namespace
}  // namespace vx
