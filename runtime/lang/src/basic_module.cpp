// Placeholder until the language library lands: strings without a pool.
#include "vexil/lang.h"
#include "vexil/modules.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace vx {

namespace {
int32_t g_live = 0;
}

ScriptString* newString(std::string_view text) {
  ++g_live;
  return new ScriptString{std::string(text), nullptr, nullptr};
}
void freeString(ScriptString* s) {
  if (!s) return;
  --g_live;
  delete s;
}
std::string takeString(ScriptString* s) {
  if (!s) return {};
  std::string t = std::move(s->text);
  freeString(s);
  return t;
}
int32_t liveStrings() { return g_live; }
std::string intToString(int32_t v) { return std::to_string(v); }
std::string floatToString(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}
int32_t stringToInt(std::string_view s) { return std::atoi(std::string(s).c_str()); }
float stringToFloat(std::string_view s) { return std::strtof(std::string(s).c_str(), nullptr); }
std::string toLower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool basic_create() { return true; }
bool basic_destroy() { return true; }
void basic_link(RegisterFn) {}

}  // namespace vx
