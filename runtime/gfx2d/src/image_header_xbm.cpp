// X bitmaps: the size from the defines, and the whole picture decoded here.
#include "image_header_formats.h"

namespace vx::imageheader::detail {

namespace {

// X bitmap: C source laid out one way only.
//   #define <name>_width N
//   #define <name>_height N
//   (more "#define <name> N" lines, such as the hot spot, in any order)
//   static [unsigned] char|short <name>_bits[] = {
//   0xHH, 0xHH, ... on the lines after it, then "};"
// Blank lines may come between the definitions.  The image library's reader
// waits without end on files with fewer values than the picture needs or
// with values on the declaration line, so it never reads XBM: the bits are
// decoded here, and anything else is refused.
struct XbmText {
  size_t at = 0;  // where the line after the declaration starts
  Size size;
  bool shorts = false;  // 16-bit values (the older layout), else 8-bit
};

bool isIdent(uint8_t c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r'; }

// Tokens of one line: blanks skipped between them.
struct LineScan {
  std::string_view line;
  size_t i = 0;
  void blanks() {
    while (i < line.size() && isBlank(uint8_t(line[i]))) ++i;
  }
  bool word(std::string_view w) {
    blanks();
    if (!line.substr(i).starts_with(w)) return false;
    const size_t after = i + w.size();
    if (after < line.size() && isIdent(uint8_t(w.back())) && isIdent(uint8_t(line[after]))) return false;
    i = after;
    return true;
  }
  std::string_view ident() {
    blanks();
    const size_t from = i;
    if (i < line.size() && isDigit(uint8_t(line[i]))) return {};
    while (i < line.size() && isIdent(uint8_t(line[i]))) ++i;
    return line.substr(from, i - from);
  }
  bool atEnd() {
    blanks();
    return i == line.size();
  }
};

std::optional<XbmText> xbmHeader(std::string_view text) {
  std::optional<uint64_t> w, h;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;  // no declaration line
    LineScan s{text.substr(start, end - start)};
    start = end + 1;
    if (s.atEnd()) continue;
    s.i = 0;
    if (s.word("#define")) {
      if (s.i < s.line.size() && !isBlank(uint8_t(s.line[s.i]))) return std::nullopt;
      const std::string_view name = s.ident();
      s.blanks();
      const bool negative = s.i < s.line.size() && s.line[s.i] == '-';
      if (negative) ++s.i;
      auto v = decimal(s.line, s.i);
      if (name.empty() || !v || !s.atEnd()) return std::nullopt;
      std::optional<uint64_t>* dim = name.ends_with("_width") ? &w : name.ends_with("_height") ? &h : nullptr;
      if (dim) {
        if (*dim || negative) return std::nullopt;  // stated twice, or less than nothing
        *dim = v;
      }
      continue;
    }
    // The declaration: it ends its line with the opening brace.
    s.i = 0;
    if (!s.word("static")) return std::nullopt;
    s.word("unsigned");
    const bool shorts = s.word("short");
    if (!shorts && !s.word("char")) return std::nullopt;
    const std::string_view name = s.ident();
    if (name.empty() || !s.word("[") || !s.word("]") || !s.word("=") || !s.word("{") || !s.atEnd())
      return std::nullopt;
    if (!w || !h) return std::nullopt;
    return XbmText{start, Size{*w, *h}, shorts};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Size> xbm(const Reader& r) {
  auto header = xbmHeader(asText(r.prefix(0, kTextHeaderLimit)));
  if (!header) return std::nullopt;
  return header->size;
}

}  // namespace vx::imageheader::detail

namespace vx::imageheader {

std::optional<XbmBits> xbmBits(const Source& src) {
  using namespace detail;
  const Reader r{src};
  const std::vector<uint8_t> head = r.prefix(0, kTextHeaderLimit);
  auto header = xbmHeader(asText(head));
  if (!header) return std::nullopt;
  const Size size = header->size;
  if (size.width == 0 || size.height == 0 || size.width > kMaxXbmSide || size.height > kMaxXbmSide)
    return std::nullopt;
  const int valueBytes = header->shorts ? 2 : 1;
  const uint64_t rowBytes = (size.width + 7) / 8;
  // Values in a row: a row of shorts is padded to whole shorts.
  const uint64_t rowValues = (rowBytes + uint64_t(valueBytes) - 1) / uint64_t(valueBytes);
  const uint64_t values = rowValues * size.height;
  // Every value takes three characters at least, so no more bits are kept
  // than the file could hold; nor is a file read that has more text around
  // the values than a few characters a byte.
  if (values > src.size() / 3 || src.size() > kTextHeaderLimit + 16 * values * uint64_t(valueBytes))
    return std::nullopt;
  const std::vector<uint8_t> bytes = r.prefix(0, src.size());
  if (bytes.size() != src.size()) return std::nullopt;
  const std::string_view t = asText(bytes);
  size_t i = header->at;
  auto space = [&] {
    while (i < t.size() && isSpace(uint8_t(t[i]))) ++i;
  };
  auto hexDigit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  XbmBits out{size, std::vector<uint8_t>(size_t(rowBytes * size.height))};
  for (uint64_t n = 0; n < values; ++n) {
    space();
    if (n > 0) {
      if (i >= t.size() || t[i] != ',') return std::nullopt;
      ++i;
      space();
    }
    if (t.size() - i < 3 || t[i] != '0' || t[i + 1] != 'x') return std::nullopt;
    i += 2;
    uint32_t v = 0;
    int digits = 0;
    for (int d; i < t.size() && (d = hexDigit(t[i])) >= 0; ++i, ++digits) v = v << 4 | uint32_t(d);
    if (digits < 1 || digits > 2 * valueBytes) return std::nullopt;
    const uint64_t row = n / rowValues, first = (n % rowValues) * uint64_t(valueBytes);
    for (int k = 0; k < valueBytes && first + uint64_t(k) < rowBytes; ++k)
      out.rows[size_t(row * rowBytes + first + uint64_t(k))] = uint8_t(v >> (8 * k));
  }
  // An optional comma after the last value, the closing "};", then only
  // white space.
  space();
  if (i < t.size() && t[i] == ',') {
    ++i;
    space();
  }
  if (i >= t.size() || t[i] != '}') return std::nullopt;
  ++i;
  space();
  if (i >= t.size() || t[i] != ';') return std::nullopt;
  ++i;
  space();
  if (i != t.size()) return std::nullopt;
  return out;
}

}  // namespace vx::imageheader
