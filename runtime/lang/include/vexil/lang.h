// Language support: the script's strings and the conversions every command
// uses.  (Objects, arrays and data statements are reached by modules only,
// through the registered routines.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// The script's string value.  A string passed to a command belongs to the
// command, which frees it; a string returned is new and belongs to the caller.
// A null ScriptString* reads as the empty string.
struct ScriptString {
  std::string text;
  ScriptString* next;
  ScriptString* prev;
};

ScriptString* newString(std::string_view text = {});
void freeString(ScriptString* s);  // null allowed
// The text of a string argument, which is consumed.
std::string takeString(ScriptString* s);

// Live string count ("Active strings :").
int32_t liveStrings();

std::string intToString(int32_t v);
std::string floatToString(float v);
int32_t stringToInt(std::string_view s);
float stringToFloat(std::string_view s);
std::string toLower(std::string_view s);

}  // namespace vx
