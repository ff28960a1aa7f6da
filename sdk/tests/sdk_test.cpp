// The module SDK's command declarations must match what the command modules
// register: the same link symbols, result types and parameter types, in the
// same order.  A module compiled against a wrong declaration would pass its
// arguments in the wrong registers.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vexil/core.h"
#include "vexil/modules.h"

namespace vx {
namespace {

struct Decl {
  std::string symbol, types;  // types: result tag then parameter tags ('-' none)
};

// The tags of a signature: "$Mid$string%start%count=-1" -> "$$%%".
std::string signatureTypes(const std::string& sig) {
  auto isTag = [](char c) { return c == '%' || c == '#' || c == '$'; };
  std::string types;
  size_t i = 0;
  types += isTag(sig[0]) ? sig[i++] : '-';
  for (; i < sig.size(); ++i) {
    if (sig[i] == '=') {
      while (i + 1 < sig.size() && !isTag(sig[i + 1])) ++i;  // skip the default
    } else if (isTag(sig[i])) {
      types += sig[i];
    }
  }
  return types;
}

std::vector<Decl> g_registered;
std::map<std::string, void*> g_address;

void record(const char* signature, void* address) {
  if (signature[0] == '_') return;  // language support and hooks have no tags
  g_registered.push_back({symbolName(signature), signatureTypes(signature)});
  g_address[symbolName(signature)] = address;
}

char tagOf(const std::string& type) {
  if (type.find("ScriptString") != std::string::npos) return '$';
  if (type.find("float") != std::string::npos) return '#';
  if (type.find("int32_t") != std::string::npos) return '%';
  return '-';
}

// Command declarations of one SDK header, in file order.
std::vector<Decl> sdkDeclarations(const std::string& header) {
  std::ifstream f(std::string(VX_SDK_INCLUDE_DIR) + "/vexil/" + header);
  EXPECT_TRUE(f) << header;
  std::stringstream text;
  text << f.rdbuf();
  const std::string all = std::regex_replace(text.str(), std::regex("/\\*[^*]*\\*/|//[^\n]*"), "");
  const std::regex decl(R"re(([A-Za-z_0-9\*\s]+?)\s*\bvx_\w+\(([^)]*)\)\s*asm\("(_f\w+)"\);)re");
  std::vector<Decl> out;
  for (std::sregex_iterator it(all.begin(), all.end(), decl), end; it != end; ++it) {
    std::string types(1, tagOf((*it)[1]));
    std::stringstream params((*it)[2].str());
    for (std::string p; std::getline(params, p, ',');)
      if (p.find_first_not_of(" \n") != std::string::npos) types += tagOf(p);
    out.push_back({(*it)[3], types});
  }
  return out;
}

// What differs between an area's declarations and its registered commands,
// a line each, naming the command: registered and not declared, declared and
// not registered, declared with other types; and, when the two name the same
// commands, the first place where their orders part.
std::vector<std::string> differences(const std::vector<Decl>& declared,
                                     const std::vector<Decl>& registered) {
  std::vector<std::string> out;
  auto typesOf = [&out](const std::vector<Decl>& list, const char* what) {
    std::map<std::string, std::string> types;
    for (const Decl& d : list)
      if (!types.emplace(d.symbol, d.types).second) out.push_back(d.symbol + " is " + what + " twice");
    return types;
  };
  const auto declaredTypes = typesOf(declared, "declared");
  const auto registeredTypes = typesOf(registered, "registered");
  for (const Decl& r : registered) {
    const auto d = declaredTypes.find(r.symbol);
    if (d == declaredTypes.end())
      out.push_back(r.symbol + " (" + r.types + ") is registered and not declared");
    else if (d->second != r.types)
      out.push_back(r.symbol + " is declared with the types " + d->second + " and registered with " +
                    r.types);
  }
  for (const Decl& d : declared)
    if (!registeredTypes.count(d.symbol))
      out.push_back(d.symbol + " (" + d.types + ") is declared and not registered");
  if (out.empty())
    for (size_t i = 0; i < declared.size(); ++i)
      if (declared[i].symbol != registered[i].symbol) {
        out.push_back("declared in another order than registered: " + declared[i].symbol +
                      " is declared where " + registered[i].symbol + " is registered");
        break;
      }
  return out;
}

TEST(sdk_Declarations, DeclarationsMatchTheRegisteredCommands) {
  struct Area {
    const char* header;
    std::vector<LinkFn> links;
    size_t commands;
  } areas[] = {
      {"system.h", {system_link}, 15},
      {"lang.h", {basic_link}, 1},
      {"math.h", {math_link}, 16},
      {"string.h", {string_link}, 18},
      {"io.h", {stream_link, filesystem_link, bank_link}, 49},
      {"graphics.h", {graphics_link}, 104},
      {"input.h", {input_link}, 40},
      {"sound.h", {audio_link}, 17},
      {"net.h", {sockets_link, multiplay_link}, 34},
      {"graphics3d.h", {graphics3d_link}, 222},
  };
  for (const Area& a : areas) {
    SCOPED_TRACE(a.header);
    g_registered.clear();
    for (LinkFn link : a.links) link(record);
    std::string faults;
    for (const std::string& f : differences(sdkDeclarations(a.header), g_registered))
      faults += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << a.header << " and its modules' commands differ:" << faults;
    // A command gone from both the modules and the header is caught here:
    // a new command raises its area's count.
    EXPECT_EQ(g_registered.size(), a.commands) << "commands registered for " << a.header;
  }
}

TEST(sdk_Declarations, SharedFunctionsStandUnderBothNames) {
  g_address.clear();
  input_link(record);
  ASSERT_NE(g_address["_fwaitmouse"], nullptr);
  EXPECT_EQ(g_address["_fwaitmouse"], g_address["_fmousewait"]);
  EXPECT_EQ(g_address["_fwaitjoy"], g_address["_fjoywait"]);
  EXPECT_NE(g_address["_fwaitmouse"], g_address["_fwaitjoy"]);
}

}  // namespace
}  // namespace vx
