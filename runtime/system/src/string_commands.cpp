// The string command module.  Every string argument belongs to the command
// and every result is a new string.  The count checks run in every run, not
// only in debug runs.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "vexil/lang_strings.h"
#include "vexil/modules.h"

namespace vx {

namespace {

// Zero passes this check and only a negative count raises. Callers take their strings first, so
// the arguments are already freed when the error leaves the command.
void mustBePositive(int32_t n) {
  if (n < 0) runtimeError("parameter must be positive");
}
void mustBeAboveZero(int32_t n) {
  if (n < 1) runtimeError("parameter must be greater than 0");
}

ScriptString* StringCmd(ScriptString* s, int32_t repeat) {
  const std::string t = takeString(s);
  if (repeat <= 0 || t.empty()) return newString();
  // The product is formed in 64 bits before anything is reserved. Four characters times 0x40000000
  // is 4294967296, which would wrap to 0 in 32 bits and pass.
  if (static_cast<int64_t>(t.size()) * repeat > INT32_MAX) runtimeError("Out of memory");
  std::string out;
  out.reserve(t.size() * static_cast<size_t>(repeat));
  for (int32_t i = 0; i < repeat; ++i) out += t;
  return newString(out);
}

ScriptString* Left(ScriptString* s, int32_t count) {
  const std::string t = takeString(s);
  mustBePositive(count);
  // substr cuts the count to what is there, so 10 of "abc" gives "abc". A negative count would
  // become a huge size_t here, hence the check above.
  return newString(std::string_view(t).substr(0, static_cast<size_t>(count)));
}

ScriptString* Right(ScriptString* s, int32_t count) {
  const std::string t = takeString(s);
  mustBePositive(count);
  // Without the min, t.size() - n would wrap below zero for a long count and substr would throw.
  // For "abcdef" and 2 the start is 4, giving "ef".
  const size_t n = std::min(t.size(), static_cast<size_t>(count));
  return newString(std::string_view(t).substr(t.size() - n));
}

ScriptString* Replace(ScriptString* s, ScriptString* from, ScriptString* to) {
  std::string t = takeString(s);
  const std::string f = takeString(from);
  const std::string r = takeString(to);
  // An empty search text would match everywhere without moving on.
  if (f.empty()) return newString(t);
  size_t pos = 0;
  while ((pos = t.find(f, pos)) != std::string::npos) {
    t.replace(pos, f.size(), r);
    // Stepping over the inserted text keeps a replacement that contains the search text from being
    // found again, which would never end.
    pos += r.size();
  }
  return newString(t);
}

int32_t Instr(ScriptString* s, ScriptString* find, int32_t from) {
  const std::string t = takeString(s);
  const std::string f = takeString(find);
  mustBeAboveZero(from);
  // Script positions start at 1, find's at 0. A start past the end finds nothing and answers 0; an
  // empty search text is found at the start position itself, up to one past the last character.
  const size_t p = t.find(f, static_cast<size_t>(from) - 1);
  return p == std::string::npos ? 0 : static_cast<int32_t>(p + 1);
}

ScriptString* Mid(ScriptString* s, int32_t start, int32_t count) {
  const std::string t = takeString(s);
  mustBeAboveZero(start);
  const size_t b = static_cast<size_t>(start) - 1;
  // substr throws for a start beyond the end, so that case has to return first.
  if (b >= t.size()) return newString();
  // Any negative count means the rest of the string, which is how the registered default of -1
  // works.
  const size_t n = count < 0 ? std::string::npos : static_cast<size_t>(count);
  return newString(std::string_view(t).substr(b, n));
}

ScriptString* Upper(ScriptString* s) {
  std::string t = takeString(s);
  // Only the ASCII letters change, whatever the locale; bytes above 127 stay as they are.
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return newString(t);
}

ScriptString* Lower(ScriptString* s) {
  std::string t = takeString(s);
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return newString(t);
}

// Blanks and control characters; characters above 127 are kept (they may be
// letters of the text's code page).
bool unprintable(char c) {
  // Where char is signed, a byte such as 0xA0 is negative and would pass as a blank without this
  // cast.
  const auto u = static_cast<unsigned char>(c);
  return u <= 32 || u == 127;
}

ScriptString* Trim(ScriptString* s) {
  const std::string t = takeString(s);
  size_t b = 0, e = t.size();
  while (b < e && unprintable(t[b])) ++b;
  while (e > b && unprintable(t[e - 1])) --e;
  // A text of blanks only ends with b equal to e, so this is an empty string.
  return newString(std::string_view(t).substr(b, e - b));
}

ScriptString* LSet(ScriptString* s, int32_t size) {
  std::string t = takeString(s);
  mustBePositive(size);
  // resize does both jobs: it cuts a longer text at the right and pads a shorter one with spaces.
  t.resize(static_cast<size_t>(size), ' ');
  return newString(t);
}

ScriptString* RSet(ScriptString* s, int32_t size) {
  const std::string t = takeString(s);
  mustBePositive(size);
  const size_t n = static_cast<size_t>(size);
  if (n <= t.size()) return newString(std::string_view(t).substr(t.size() - n));
  // The return above leaves only n greater than the length, so the subtraction cannot wrap.
  return newString(std::string(n - t.size(), ' ') + t);
}

ScriptString* Chr(int32_t code) {
  const char c = static_cast<char>(code & 0xFF);
  // The explicit length of 1 lets code 0 give a one-character string; read as a C string it would
  // be empty.
  return newString(std::string_view(&c, 1));
}

int32_t Asc(ScriptString* s) {
  const std::string t = takeString(s);
  // The answer -1 tells an empty string from one that starts with a zero byte, and the unsigned
  // cast gives 200 rather than -56 for 0xC8.
  return t.empty() ? -1 : static_cast<unsigned char>(t[0]);
}

int32_t Len(ScriptString* s) { return static_cast<int32_t>(takeString(s).size()); }

ScriptString* Hex(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<uint32_t>(v));
  return newString(buf);
}

ScriptString* Bin(int32_t v) {
  // Position 0 holds bit 31, so 5 sets positions 29 and 31.
  std::string out(32, '0');
  for (int i = 0; i < 32; ++i)
    if (static_cast<uint32_t>(v) & (1u << (31 - i))) out[static_cast<size_t>(i)] = '1';
  return newString(out);
}

tm localNow() {
  const time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  return t;
}

ScriptString* CurrentDate() {
  // English month names whatever the locale says.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const tm t = localNow();
  char buf[32];
  // tm_mon counts from 0, as the table does, and tm_year from 1900.
  std::snprintf(buf, sizeof buf, "%02d %s %04d", t.tm_mday, kMonths[t.tm_mon % 12],
                t.tm_year + 1900);
  return newString(buf);
}

ScriptString* CurrentTime() {
  const tm t = localNow();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return newString(buf);
}

}  // namespace

bool string_create() { return true; }
bool string_destroy() { return true; }

void string_link(RegisterFn cb) {
  // The first mark gives the result and the later ones the parameters in order, $ for a string and
  // % for an int32_t, so text and C++ signature must change together.
  cb("$String$string%repeat", cmd<&StringCmd>());
  cb("$Left$string%count", cmd<&Left>());
  cb("$Right$string%count", cmd<&Right>());
  cb("$Replace$string$from$to", cmd<&Replace>());
  cb("%Instr$string$find%from=1", cmd<&Instr>());
  cb("$Mid$string%start%count=-1", cmd<&Mid>());
  cb("$Upper$string", cmd<&Upper>());
  cb("$Lower$string", cmd<&Lower>());
  cb("$Trim$string", cmd<&Trim>());
  cb("$LSet$string%size", cmd<&LSet>());
  cb("$RSet$string%size", cmd<&RSet>());
  cb("$Chr%ascii", cmd<&Chr>());
  cb("%Asc$string", cmd<&Asc>());
  cb("%Len$string", cmd<&Len>());
  cb("$Hex%value", cmd<&Hex>());
  cb("$Bin%value", cmd<&Bin>());
  cb("$CurrentDate", cmd<&CurrentDate>());
  cb("$CurrentTime", cmd<&CurrentTime>());
}

}  // namespace vx
