// The script string pool and the number/text conversions that every command
// shares.
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "lang_internal.h"
#include "vexil/lang_strings.h"

namespace vx {

// ---------------------------------------------------------------------------
// String pool: records come in blocks of 512 and sit on one of two circular
// lists with sentinels, the live list and the free list.  A free record holds
// no text (its std::string is destroyed).
namespace {

constexpr int kStringsPerBlock = 512;

struct StringPool {
  ScriptString live{};
  ScriptString spare{};
  int32_t count = 0;

  void reset() {
    live.next = live.prev = &live;
    spare.next = spare.prev = &spare;
    count = 0;
  }
};

// Made on first use, so that it is usable from any static constructor; the
// sentinels are linked then too.  (Not a constinit global: clang cannot
// constant-initialise the std::string inside a record with this library.)
inline StringPool& pool() {
  static StringPool p;
  if (!p.live.next) [[unlikely]]
    p.reset();
  return p;
}

inline void unlink(ScriptString* s) {
  s->prev->next = s->next;
  s->next->prev = s->prev;
}
inline void append(ScriptString* list, ScriptString* s) {
  s->prev = list->prev;
  s->next = list;
  list->prev->next = s;
  list->prev = s;
}

void refill(StringPool& p) {
  auto* block = static_cast<unsigned char*>(
      lang::allocBlock(sizeof(ScriptString) * kStringsPerBlock, "Out of memory for strings"));
  // Free records keep only their links; the text is constructed on take.
  for (int i = 0; i < kStringsPerBlock; ++i)
    append(&p.spare, reinterpret_cast<ScriptString*>(block + i * sizeof(ScriptString)));
}

}  // namespace

ScriptString* newString(std::string_view text) {
  StringPool& p = pool();
  if (p.spare.next == &p.spare) refill(p);
  ScriptString* s = p.spare.next;
  unlink(s);
  new (&s->text) std::string(text);
  append(&p.live, s);
  ++p.count;
  return s;
}

void freeString(ScriptString* s) {
  if (!s) return;
  StringPool& p = pool();
  unlink(s);
  s->text.~basic_string();
  append(&p.spare, s);
  --p.count;
}

std::string takeString(ScriptString* s) {
  if (!s) return {};
  std::string t = std::move(s->text);
  freeString(s);
  return t;
}

int32_t liveStrings() { return pool().count; }

void lang::resetStringPool() {
  StringPool& p = pool();
  while (p.live.next != &p.live) freeString(p.live.next);
  p.reset();
}

// ---------------------------------------------------------------------------
// Conversions.

std::string intToString(int32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {
// Removes trailing zeros of a digit run but keeps at least `keep` digits.
std::string_view trimZeros(std::string_view d, size_t keep) {
  while (d.size() > keep && d.back() == '0') d.remove_suffix(1);
  return d;
}
}  // namespace

std::string floatToString(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";

  // "%.5e" rounds to six significant digits, carries included (999999.5
  // becomes 1.00000e+06); the layout below follows the decimal exponent.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.5e", std::fabs(static_cast<double>(v)));
  // buf: "d.ddddde+XX"
  std::string digits;
  digits += buf[0];
  digits.append(buf + 2, 5);
  const int e = std::atoi(buf + 8) + 1;  // value = 0.dddddd x 10^e

  std::string out;
  if (v < 0) out += '-';
  if (v == 0) {
    out += "0.0";
  } else if (e >= -2 && e <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-e), '0');
    out += trimZeros(digits, 1);
  } else if (e >= 1 && e <= 5) {
    out.append(digits, 0, static_cast<size_t>(e));
    out += '.';
    out += trimZeros(std::string_view(digits).substr(static_cast<size_t>(e)), 1);
  } else if (e >= 6 && e <= 8) {
    out += digits;
    out.append(static_cast<size_t>(e - 6), '0');
    out += ".0";
  } else {
    const int x = e - 1;
    out += digits[0];
    out += '.';
    out += trimZeros(std::string_view(digits).substr(1), 0);
    char exp[16];
    std::snprintf(exp, sizeof exp, "e%c%03d", x < 0 ? '-' : '+', x < 0 ? -x : x);
    out += exp;
  }
  return out;
}

namespace {

inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t stringToInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int64_t v = 0;
  constexpr int64_t kCap = int64_t(INT32_MAX) + 1;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > kCap) v = kCap;  // saturate; keeps the product in range
  }
  if (neg) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

float stringToFloat(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  const size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0f;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && isDigit(s[j])) {
      while (j < s.size() && isDigit(s[j])) ++j;
      i = j;
    }
  }
  // The prefix is a plain decimal number now, so strtod cannot wander into
  // "inf", "nan" or hexadecimal; the C locale fixes the decimal point.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  std::string prefix(s.substr(start, i - start));
  const double d = strtod_l(prefix.c_str(), nullptr, cLocale);
  return static_cast<float>(d);
}

std::string toLower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// ---------------------------------------------------------------------------
// Paths.

std::string fullPathOf(std::string_view name) {
  std::string p(name);
  for (char& c : p)
    if (c == '\\') c = '/';
  std::error_code ec;
  std::filesystem::path path(p);
  if (path.is_relative()) {
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec) path = cwd / path;
  }
  return path.lexically_normal().string();
}

std::string filePathOf(std::string_view name) {
  std::string full = fullPathOf(name);
  size_t slash = full.rfind('/');
  if (slash == std::string::npos || slash + 1 == full.size()) return {};
  return full.substr(0, slash + 1);
}

std::string fileNameOf(std::string_view name) {
  std::string full = fullPathOf(name);
  size_t slash = full.rfind('/');
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

}  // namespace vx
