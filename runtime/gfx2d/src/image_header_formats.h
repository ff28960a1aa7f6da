// What the per-format header checks behind image_header.h share: the
// field readers over a Source, the limits every walk keeps to, the text
// helpers of the two text formats, and one entry per format for the
// dispatch in image_header.cpp.  Internal to the image loader.
#pragma once

#include "image_header.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "vexil/byte_reader.h"

namespace vx::imageheader::detail {

// Readers of fixed-width fields; each fails past the end of the file.
struct Reader {
  const Source& src;

  std::optional<uint8_t> u8(uint64_t at) const {
    uint8_t b;
    if (!src.read(at, &b, 1)) return std::nullopt;
    return b;
  }
  std::optional<uint32_t> be(uint64_t at, int bytes) const {
    uint8_t b[4];
    if (!src.read(at, b, size_t(bytes))) return std::nullopt;
    return ByteView{{b, size_t(bytes)}}.be(0, size_t(bytes));
  }
  std::optional<uint32_t> le(uint64_t at, int bytes) const {
    uint8_t b[4];
    if (!src.read(at, b, size_t(bytes))) return std::nullopt;
    return ByteView{{b, size_t(bytes)}}.le(0, size_t(bytes));
  }
  bool is(uint64_t at, std::string_view tag) const {
    char b[16];
    if (tag.size() > sizeof b || !src.read(at, b, tag.size())) return false;
    return std::memcmp(b, tag.data(), tag.size()) == 0;
  }
  // Up to `limit` bytes from `at` (fewer at the end of the file).
  std::vector<uint8_t> prefix(uint64_t at, uint64_t limit) const {
    if (at >= src.size()) return {};
    std::vector<uint8_t> b(size_t(std::min(limit, src.size() - at)));
    if (!src.read(at, b.data(), b.size())) return {};
    return b;
  }
};

// File bytes read as text.
inline std::string_view asText(const std::vector<uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Header text (XBM, PNM) is looked for in this many bytes.
constexpr uint64_t kTextHeaderLimit = 64 * 1024;
// A decimal size with more digits than this is no picture we could load.
constexpr int kMaxDigits = 10;
// Chunks or boxes walked before the picture's size must have turned up.
constexpr int kMaxBlocks = 100000;

inline bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
inline bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Decimal digits at text[i], at most kMaxDigits of them.
inline std::optional<uint64_t> decimal(std::string_view text, size_t& i) {
  uint64_t v = 0;
  int digits = 0;
  for (; i < text.size() && isDigit(uint8_t(text[i])); ++i) {
    if (++digits > kMaxDigits) return std::nullopt;
    v = v * 10 + uint64_t(text[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  return v;
}

// The size each format's header states, or nothing (see pictureSize).
std::optional<Size> koala(const Reader& r);
std::optional<Size> iff(const Reader& r);
std::optional<Size> mng(const Reader& r);
std::optional<Size> wbmp(const Reader& r);
std::optional<Size> xbm(const Reader& r);
std::optional<Size> dds(const Reader& r);
std::optional<Size> gif(const Reader& r);
std::optional<Size> sgi(const Reader& r);
std::optional<Size> j2k(const Reader& r);
std::optional<Size> jp2(const Reader& r);
std::optional<Size> pict(const Reader& r);
std::optional<Size> psd(const Reader& r);
std::optional<Size> pnm(const Reader& r);

}  // namespace vx::imageheader::detail
