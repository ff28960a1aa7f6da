// Language support: the script's strings and the conversions every command
// uses.  (Objects, arrays and data statements are reached by modules only,
// through the registered routines; see vexil/lang_abi.h.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// The script's string value.  A string passed to a command belongs to the
// command, which frees it; a string returned is new and belongs to the caller.
// A null ScriptString* reads as the empty string.  Records come from a pool
// and are linked into the list of live strings.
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

// Decimal text, "-" in front of a negative value.
std::string intToString(int32_t v);
// Six significant digits: "100.0", "0.001", "1234570.0", "1.23457e+008",
// "1.e-005", "NaN", "Infinity", "-Infinity".
std::string floatToString(float v);
// The leading decimal number after white space ("  -12abc" -> -12); 0 when
// there is none.  Integers saturate at the int32 limits.
int32_t stringToInt(std::string_view s);
// Likewise with a decimal point and an exponent ("1.5e3x" -> 1500.0); never
// reads "inf", "nan" or hexadecimal.
float stringToFloat(std::string_view s);
// Lower-case copy; only the letters A to Z change.
std::string toLower(std::string_view s);

// Paths as scripts write them (backslashes or slashes) made absolute against
// the current folder and normalised, with "/" separators.
std::string fullPathOf(std::string_view name);
// The folder part of the full path with its trailing "/"; empty when the
// full path has no file part.
std::string filePathOf(std::string_view name);
// The file part of the full path; empty when there is none.
std::string fileNameOf(std::string_view name);

}  // namespace vx
