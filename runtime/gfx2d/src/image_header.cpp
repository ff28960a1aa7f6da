#include "image_header.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace vx::imageheader {

bool MemorySource::read(uint64_t at, void* out, size_t n) const {
  if (at > bytes_.size() || bytes_.size() - at < n) return false;
  if (n) std::memcpy(out, bytes_.data() + at, n);
  return true;
}

FileSource::FileSource(const char* fileName) : f_(std::fopen(fileName, "rb")) {
  if (!f_) return;
  if (fseeko(f_, 0, SEEK_END) == 0) {
    const off_t end = ftello(f_);
    if (end > 0) size_ = uint64_t(end);
  }
}

FileSource::~FileSource() {
  if (f_) std::fclose(f_);
}

bool FileSource::read(uint64_t at, void* out, size_t n) const {
  if (!f_ || at > size_ || size_ - at < n) return false;
  if (fseeko(f_, off_t(at), SEEK_SET) != 0) return false;
  return std::fread(out, 1, n, f_) == n;
}

namespace {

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
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[i];
    return v;
  }
  std::optional<uint32_t> le(uint64_t at, int bytes) const {
    uint8_t b[4];
    if (!src.read(at, b, size_t(bytes))) return std::nullopt;
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[i];
    return v;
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

// Header text (XBM, PNM) is looked for in this many bytes.
constexpr uint64_t kTextHeaderLimit = 64 * 1024;
// A decimal size with more digits than this is no picture we could load.
constexpr int kMaxDigits = 10;
// Chunks or boxes walked before the picture's size must have turned up.
constexpr int kMaxBlocks = 100000;

// The C64 multicolour picture has one size.
std::optional<Size> koala(const Reader& r) {
  if (r.src.size() < 10001) return std::nullopt;  // bitmap, two colour maps and background
  return Size{320, 200};
}

// "FORM" n "ILBM"/"PBM ", then chunks; BMHD starts with width and height.
std::optional<Size> iff(const Reader& r) {
  if (!r.is(0, "FORM") || !(r.is(8, "ILBM") || r.is(8, "PBM "))) return std::nullopt;
  uint64_t at = 12;
  for (int n = 0; n < kMaxBlocks; ++n) {
    auto len = r.be(at + 4, 4);
    if (!len) return std::nullopt;
    if (r.is(at, "BMHD")) {
      auto w = r.be(at + 8, 2), h = r.be(at + 10, 2);
      if (*len < 20 || !w || !h) return std::nullopt;
      return Size{*w, *h};
    }
    if (r.is(at, "BODY")) return std::nullopt;  // pixels before their size
    at += 8 + uint64_t(*len) + (*len & 1);
  }
  return std::nullopt;
}

// PNG-style chunks after the signature: MHDR (the frame) first, then the
// first embedded picture's IHDR (PNG) or JHDR (JNG).
std::optional<Size> mng(const Reader& r) {
  if (!r.is(0, "\x8AMNG\r\n\x1A\n") || !r.is(12, "MHDR")) return std::nullopt;
  auto mhdrLen = r.be(8, 4), fw = r.be(16, 4), fh = r.be(20, 4);
  if (!mhdrLen || *mhdrLen < 8 || !fw || !fh) return std::nullopt;
  uint64_t at = 8;
  for (int n = 0; n < kMaxBlocks; ++n) {
    auto len = r.be(at, 4);
    if (!len || *len > 0x7FFFFFFFu || r.is(at + 4, "MEND")) return std::nullopt;
    if (r.is(at + 4, "IHDR") || r.is(at + 4, "JHDR")) {
      auto w = r.be(at + 8, 4), h = r.be(at + 12, 4);
      if (*len < 8 || !w || !h) return std::nullopt;
      return Size{std::max(*fw, *w), std::max(*fh, *h)};
    }
    at += 12 + uint64_t(*len);
  }
  return std::nullopt;
}

// Wireless bitmap: multi-byte integers, 7 bits a byte, high bit "more".
std::optional<Size> wbmp(const Reader& r) {
  uint64_t at = 0;
  auto multiByte = [&]() -> std::optional<uint64_t> {
    uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {  // 63 bits at most
      auto b = r.u8(at++);
      if (!b) return std::nullopt;
      v = v << 7 | (*b & 0x7F);
      if (!(*b & 0x80)) return v;
    }
    return std::nullopt;
  };
  auto type = multiByte();
  if (!type || *type != 0) return std::nullopt;  // only type 0 exists
  auto fixed = r.u8(at++);
  if (!fixed) return std::nullopt;
  // Extension headers: octets while the previous one had its high bit set.
  for (bool more = *fixed & 0x80; more;) {
    auto b = r.u8(at++);
    if (!b) return std::nullopt;
    more = *b & 0x80;
  }
  auto w = multiByte();
  if (!w) return std::nullopt;
  auto h = multiByte();
  if (!h) return std::nullopt;
  return Size{*w, *h};
}

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Decimal digits at text[i], at most kMaxDigits of them.
std::optional<uint64_t> decimal(std::string_view text, size_t& i) {
  uint64_t v = 0;
  int digits = 0;
  for (; i < text.size() && isDigit(uint8_t(text[i])); ++i) {
    if (++digits > kMaxDigits) return std::nullopt;
    v = v * 10 + uint64_t(text[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  return v;
}

// X bitmap: C source, "#define <name>_width N" and "_height N" lines before
// the "static ... = {" line that holds the bits.
std::optional<Size> xbm(const Reader& r) {
  const std::vector<uint8_t> bytes = r.prefix(0, kTextHeaderLimit);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::optional<uint64_t> w, h;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("static") || line.find('{') != std::string_view::npos) break;
    if (!line.starts_with("#define")) continue;
    size_t i = 7, nameStart;
    if (i >= line.size() || !isSpace(uint8_t(line[i]))) continue;
    while (i < line.size() && isSpace(uint8_t(line[i]))) ++i;
    nameStart = i;
    while (i < line.size() && !isSpace(uint8_t(line[i]))) ++i;
    std::string_view name = line.substr(nameStart, i - nameStart);
    const size_t underscore = name.rfind('_');
    std::string_view kind = underscore == std::string_view::npos ? name : name.substr(underscore + 1);
    if (kind != "width" && kind != "height") continue;
    while (i < line.size() && isSpace(uint8_t(line[i]))) ++i;
    if (i < line.size() && line[i] == '+') ++i;
    auto v = decimal(line, i);
    if (!v) return std::nullopt;
    (kind == "width" ? w : h) = v;
  }
  if (!w || !h) return std::nullopt;
  return Size{*w, *h};
}

// DirectDraw surface: "DDS ", then the surface description, whose height
// and width follow its size and flags words.
std::optional<Size> dds(const Reader& r) {
  if (!r.is(0, "DDS ") || r.src.size() < 128) return std::nullopt;
  auto h = r.le(12, 4), w = r.le(16, 4);
  if (!w || !h) return std::nullopt;
  return Size{*w, *h};
}

// GIF: the logical screen, then blocks up to the first image descriptor.
std::optional<Size> gif(const Reader& r) {
  if (!r.is(0, "GIF87a") && !r.is(0, "GIF89a")) return std::nullopt;
  auto sw = r.le(6, 2), sh = r.le(8, 2);
  auto flags = r.u8(10);
  if (!sw || !sh || !flags) return std::nullopt;
  uint64_t at = 13;
  if (*flags & 0x80) at += 3u << ((*flags & 7) + 1);  // global colour table
  for (int n = 0; n < kMaxBlocks; ++n) {
    auto kind = r.u8(at);
    if (!kind) return std::nullopt;
    if (*kind == 0x2C) {
      auto w = r.le(at + 5, 2), h = r.le(at + 7, 2);
      if (!w || !h) return std::nullopt;
      return Size{std::max(*sw, *w), std::max(*sh, *h)};
    }
    if (*kind != 0x21) return std::nullopt;  // the trailer or junk: no picture
    at += 2;                                  // introducer and label
    for (;; ++n) {                            // data sub-blocks up to an empty one
      auto len = r.u8(at);
      if (!len || n >= kMaxBlocks) return std::nullopt;
      at += 1 + *len;
      if (*len == 0) break;
    }
  }
  return std::nullopt;
}

// SGI image: magic 474, storage, bytes per channel, dimension, x and y size.
std::optional<Size> sgi(const Reader& r) {
  auto magic = r.be(0, 2), dimension = r.be(4, 2), w = r.be(6, 2), h = r.be(8, 2);
  if (!magic || *magic != 474 || !dimension || !w || !h) return std::nullopt;
  // A one-dimensional picture is a single row; a stray y size only counts
  // when it is larger.
  return Size{*w, *dimension == 1 ? std::max<uint64_t>(*h, 1) : *h};
}

// JPEG 2000 code stream at `at`: SOC, then SIZ with the reference grid and
// the picture's offset on it.
std::optional<Size> codestream(const Reader& r, uint64_t at) {
  auto soc = r.be(at, 2), siz = r.be(at + 2, 2);
  if (!soc || *soc != 0xFF4F || !siz || *siz != 0xFF51) return std::nullopt;
  auto xs = r.be(at + 8, 4), ys = r.be(at + 12, 4), xo = r.be(at + 16, 4), yo = r.be(at + 20, 4);
  if (!xs || !ys || !xo || !yo || *xo >= *xs || *yo >= *ys) return std::nullopt;
  return Size{*xs - *xo, *ys - *yo};
}

std::optional<Size> j2k(const Reader& r) { return codestream(r, 0); }

// JPEG 2000 file: boxes; the header box's ihdr and the code stream's SIZ
// both state the size, and the larger counts.
std::optional<Size> jp2(const Reader& r) {
  struct Box {
    uint64_t content, end;
  };
  auto box = [&](uint64_t at, uint64_t limit) -> std::optional<Box> {
    auto len = r.be(at, 4);
    if (!len) return std::nullopt;
    uint64_t header = 8, total = *len;
    if (*len == 1) {
      auto hi = r.be(at + 8, 4), lo = r.be(at + 12, 4);
      if (!hi || !lo) return std::nullopt;
      header = 16;
      total = uint64_t(*hi) << 32 | *lo;
    } else if (*len == 0) {
      total = limit - at;
    }
    if (total < header || total > limit - at) return std::nullopt;
    return Box{at + header, at + total};
  };
  if (!r.is(4, "jP  ")) return std::nullopt;
  std::optional<Size> header, stream;
  uint64_t at = 0;
  for (int n = 0; n < kMaxBlocks && at < r.src.size() && !(header && stream); ++n) {
    auto b = box(at, r.src.size());
    if (!b) return std::nullopt;
    if (r.is(at + 4, "jp2h")) {
      for (uint64_t in = b->content; in < b->end && !header; ++n) {
        auto c = box(in, b->end);
        if (!c || n >= kMaxBlocks) return std::nullopt;
        if (r.is(in + 4, "ihdr")) {
          auto h = r.be(c->content, 4), w = r.be(c->content + 4, 4);
          if (!w || !h || c->end - c->content < 14) return std::nullopt;
          header = Size{*w, *h};
        }
        in = c->end;
      }
    } else if (r.is(at + 4, "jp2c")) {
      stream = codestream(r, b->content);
      if (!stream) return std::nullopt;
    }
    at = b->end;
  }
  if (!header || !stream) return std::nullopt;
  return Size{std::max(header->width, stream->width), std::max(header->height, stream->height)};
}

// QuickDraw picture: a 512-byte file header, the version 1 size word, then
// the frame (top, left, bottom, right), signed.
std::optional<Size> pict(const Reader& r) {
  auto top = r.be(514, 2), left = r.be(516, 2), bottom = r.be(518, 2), right = r.be(520, 2);
  if (!top || !left || !bottom || !right) return std::nullopt;
  const int w = int(int16_t(*right)) - int(int16_t(*left));
  const int h = int(int16_t(*bottom)) - int(int16_t(*top));
  if (w <= 0 || h <= 0) return std::nullopt;
  return Size{uint64_t(w), uint64_t(h)};
}

// Portable any-map: "P1".."P6", then width and height in decimal, each
// after white space and comments ("#" to the end of the line).
std::optional<Size> pnm(const Reader& r) {
  const std::vector<uint8_t> bytes = r.prefix(0, kTextHeaderLimit);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.size() < 2 || text[0] != 'P' || text[1] < '1' || text[1] > '6') return std::nullopt;
  size_t i = 2;
  auto number = [&]() -> std::optional<uint64_t> {
    const size_t before = i;
    while (i < text.size()) {
      if (isSpace(uint8_t(text[i]))) {
        ++i;
      } else if (text[i] == '#') {
        while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
      } else {
        break;
      }
    }
    if (i == before) return std::nullopt;  // numbers are separated
    auto v = decimal(text, i);
    // A number ends at white space or a comment, not in other characters.
    if (!v || i >= text.size() || !(isSpace(uint8_t(text[i])) || text[i] == '#')) return std::nullopt;
    return v;
  };
  auto w = number();
  if (!w) return std::nullopt;
  auto h = number();
  if (!h) return std::nullopt;
  return Size{*w, *h};
}

}  // namespace

bool readsOwnHeader(FREE_IMAGE_FORMAT fif) {
  switch (fif) {
    case FIF_KOALA: case FIF_LBM: case FIF_MNG: case FIF_WBMP: case FIF_XBM: case FIF_DDS:
    case FIF_GIF: case FIF_SGI: case FIF_J2K: case FIF_JP2: case FIF_PICT:
    case FIF_PBM: case FIF_PBMRAW: case FIF_PGM: case FIF_PGMRAW: case FIF_PPM: case FIF_PPMRAW:
      return true;
    default:
      return false;
  }
}

std::optional<Size> pictureSize(FREE_IMAGE_FORMAT fif, const Source& src) {
  const Reader r{src};
  switch (fif) {
    case FIF_KOALA: return koala(r);
    case FIF_LBM: return iff(r);
    case FIF_MNG: return mng(r);
    case FIF_WBMP: return wbmp(r);
    case FIF_XBM: return xbm(r);
    case FIF_DDS: return dds(r);
    case FIF_GIF: return gif(r);
    case FIF_SGI: return sgi(r);
    case FIF_J2K: return j2k(r);
    case FIF_JP2: return jp2(r);
    case FIF_PICT: return pict(r);
    case FIF_PBM: case FIF_PBMRAW: case FIF_PGM: case FIF_PGMRAW: case FIF_PPM: case FIF_PPMRAW:
      return pnm(r);
    default:
      return std::nullopt;
  }
}

}  // namespace vx::imageheader
