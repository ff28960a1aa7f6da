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

// File bytes read as text.
std::string_view asText(const std::vector<uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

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
// The library walks the chunks up to BODY by counting their lengths down
// from the FORM's, without the pad byte of odd ones, and never stops on a
// count that steps past zero: the FORM must lie in the file and every chunk
// up to and with BODY in the FORM, at even lengths before BODY.
std::optional<Size> iff(const Reader& r) {
  if (!r.is(0, "FORM") || !(r.is(8, "ILBM") || r.is(8, "PBM "))) return std::nullopt;
  auto formLen = r.be(4, 4);
  if (!formLen || *formLen < 4 || *formLen > r.src.size() - 8) return std::nullopt;
  const uint64_t formEnd = 8 + uint64_t(*formLen);
  std::optional<Size> size;
  uint64_t at = 12;
  for (int n = 0; n < kMaxBlocks && at < formEnd; ++n) {
    auto len = r.be(at + 4, 4);
    if (!len || formEnd - at < 8 || *len > formEnd - at - 8) return std::nullopt;
    if (r.is(at, "BMHD")) {
      auto w = r.be(at + 8, 2), h = r.be(at + 10, 2);
      if (*len < 20 || !w || !h) return std::nullopt;
      size = Size{*w, *h};
    }
    if (r.is(at, "BODY")) return size;  // nothing when the pixels come before their size
    if (*len & 1) return std::nullopt;
    at += 8 + uint64_t(*len);
  }
  return std::nullopt;  // no pixels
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
  // Type 0 has no extension headers; the library reads them differently
  // from their description (one octet more), so a file with them is not
  // read here.
  auto fixed = r.u8(at++);
  if (!fixed || (*fixed & 0x80)) return std::nullopt;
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

std::optional<Size> xbm(const Reader& r) {
  auto header = xbmHeader(asText(r.prefix(0, kTextHeaderLimit)));
  if (!header) return std::nullopt;
  return header->size;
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

// QuickDraw picture: a 512-byte file header, the version 1 size word, the
// frame (top, left, bottom, right, signed), then the opcodes.  The
// library's decoder trusts the fields of the pixel maps it draws (a colour
// table claiming 0x8788 entries crashes it), so the opcode stream of a
// version 2 picture is walked here up to its end, and every pixel map must
// describe a picture the opcode can hold.  An opcode whose length we do not
// know before the first pixel map refuses the file; after one, the walk
// stops there.
namespace pictops {

// A rectangle of four signed words; its width and height, or nothing when
// it is empty or cut short.
std::optional<Size> rect(const Reader& r, uint64_t at) {
  auto top = r.be(at, 2), left = r.be(at + 2, 2), bottom = r.be(at + 4, 2), right = r.be(at + 6, 2);
  if (!top || !left || !bottom || !right) return std::nullopt;
  const int w = int(int16_t(*right)) - int(int16_t(*left));
  const int h = int(int16_t(*bottom)) - int(int16_t(*top));
  if (w <= 0 || h <= 0) return std::nullopt;
  return Size{uint64_t(w), uint64_t(h)};
}

// Data bytes after the opcode for those of fixed length, or -1.
int fixedLength(uint32_t op) {
  switch (op) {
    case 0x0000: case 0x001C: case 0x001E: return 0;           // no-op, hilite mode and colour
    case 0x0003: case 0x0004: case 0x0005: case 0x0008: case 0x000D: case 0x0011:
    case 0x00A0: return 2;                                      // text font, face, mode; pen mode; ...
    case 0x0006: case 0x0007: case 0x000B: case 0x000C: case 0x000E: case 0x000F: return 4;
    case 0x001A: case 0x001B: case 0x001D: case 0x001F: return 6;  // RGB colours
    case 0x0002: case 0x0009: case 0x000A: case 0x0010: return 8;  // patterns, text ratio
    case 0x0C00: return 24;                                     // version 2 header
    default: return -1;
  }
}

// One packed row of `count` bytes at `at`: its runs (a literal of n + 1
// units after a header n below 128, one unit repeated 257 - n times after
// a header above 128, 128 a no-op) must lie within the count and unpack to
// no more than the row's bytes.  The library's decoder reads literal runs
// straight into a row buffer of that size.  The unit is a 16-bit pixel for
// pictures of such pixels packed a pixel at a time, else a byte.
bool packedRowFits(const Reader& r, uint64_t at, uint64_t count, uint64_t rowBytes, uint64_t unit) {
  std::vector<uint8_t> row(count);
  if (count != 0 && !r.src.read(at, row.data(), count)) return false;
  uint64_t i = 0, out = 0;
  while (i < count) {
    const uint8_t n = row[i++];
    if (n < 128) {
      out += (uint64_t(n) + 1) * unit;
      i += (uint64_t(n) + 1) * unit;
    } else if (n > 128) {
      out += uint64_t(257 - n) * unit;
      i += unit;
    }
    if (i > count || out > rowBytes) return false;
  }
  return true;
}

// A pixel map or bitmap drawn by one of the opcodes 0x90..0x9B at `at`
// (just past the opcode); the offset past its pixel data, or nothing when
// any field is out of range or the data runs past the file.  `drawn` is
// its bounds: the library's decoder sizes the picture by them.
std::optional<uint64_t> pixelMap(const Reader& r, uint32_t op, uint64_t at, Size& drawn) {
  const bool direct = op >= 0x9A, region = op & 1, packed = op >= 0x98;
  if (direct) at += 4;  // base address
  auto rowField = r.be(at, 2);
  if (!rowField) return std::nullopt;
  const uint64_t rowBytes = *rowField & 0x3FFF;
  const bool isPixMap = direct || (*rowField & 0x8000);
  auto bounds = rect(r, at + 2);
  if (!bounds || bounds->width > 0x7FFF || bounds->height > 0x7FFF) return std::nullopt;
  drawn = *bounds;
  at += 10;
  uint32_t pixelSize = 1, packType = 0;
  if (isPixMap) {
    auto pack = r.be(at + 2, 2), type = r.be(at + 16, 2), size = r.be(at + 18, 2), count = r.be(at + 20, 2),
         cmp = r.be(at + 22, 2);
    if (!pack || !type || !size || !count || !cmp) return std::nullopt;
    packType = *pack;
    pixelSize = *size;
    if (packType > 4) return std::nullopt;
    // The library's decoder reads a direct map's rows as packed even when
    // it says they are stored as they are: such a map is refused.
    if (direct && packType == 1) return std::nullopt;
    if (direct) {
      // 16-bit pixels of three 5-bit parts, 32-bit of three or four bytes.
      if (*type != 16) return std::nullopt;
      if (!(pixelSize == 16 && *count == 3 && *cmp == 5) &&
          !(pixelSize == 32 && (*count == 3 || *count == 4) && *cmp == 8))
        return std::nullopt;
    } else {
      if (*type != 0 || *count != 1 || *cmp != pixelSize) return std::nullopt;
      if (pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 8) return std::nullopt;
    }
    at += 36;
    if (!direct) {
      // Colour table: seed, flags, entries less one, then (value, r, g, b).
      auto flags = r.be(at + 4, 2), last = r.be(at + 6, 2);
      if (!flags || !last || *last > 255) return std::nullopt;
      at += 8;
      for (uint32_t i = 0; i <= *last; ++i, at += 8) {
        auto value = r.be(at, 2);
        if (!value || !r.be(at + 6, 2)) return std::nullopt;
        // Unless the table is in device order, the value places the entry.
        if (!(*flags & 0x8000) && *value > 255) return std::nullopt;
      }
    }
  }
  // A row holds the bounds' width, with at most a little padding.
  const uint64_t need = (bounds->width * pixelSize + 7) / 8;
  if (rowBytes < need || rowBytes > need + 32) return std::nullopt;
  // Source and destination rectangles, transfer mode.
  if (!rect(r, at) || !rect(r, at + 8) || !r.be(at + 16, 2)) return std::nullopt;
  at += 18;
  if (region) {
    auto length = r.be(at, 2);
    if (!length || *length < 10 || at + *length > r.src.size()) return std::nullopt;
    at += *length;
  }
  // Pixel data: rows stored as they are when short or not packed, a 32-bit
  // row without its pad byte, else each row's packed byte count (one byte,
  // two for rows over 250 bytes) and the packed bytes.
  const uint64_t rows = bounds->height, size = r.src.size();
  if (!packed || rowBytes < 8 || packType == 1) {
    if (rowBytes * rows > size || at + rowBytes * rows > size) return std::nullopt;
    at += rowBytes * rows;
  } else if (direct && packType == 2) {
    if (pixelSize != 32) return std::nullopt;
    const uint64_t bytes = bounds->width * 3 * rows;
    if (bytes > size || at + bytes > size) return std::nullopt;
    at += bytes;
  } else {
    const int countBytes = rowBytes > 250 ? 2 : 1;
    const uint64_t unit = pixelSize == 16 && packType != 4 ? 2 : 1;
    for (uint64_t y = 0; y < rows; ++y) {
      auto count = r.be(at, countBytes);
      if (!count || *count > rowBytes + rowBytes / 64 + 2) return std::nullopt;
      at += uint64_t(countBytes);
      if (at + *count > size || !packedRowFits(r, at, *count, rowBytes, unit)) return std::nullopt;
      at += *count;
    }
  }
  return at + (at & 1);  // opcodes start on even offsets
}

}  // namespace pictops

std::optional<Size> pict(const Reader& r) {
  auto frame = pictops::rect(r, 514);
  if (!frame) return std::nullopt;
  // Version 2: the version opcode 0x0011 with 0x02FF.
  auto op = r.be(522, 2), version = r.be(524, 2);
  if (!op || !version || *op != 0x0011 || *version != 0x02FF) return std::nullopt;
  uint64_t at = 526;
  bool drawn = false;
  for (int n = 0; n < kMaxBlocks; ++n) {
    auto code = r.be(at, 2);
    if (!code) return std::nullopt;
    at += 2;
    if (*code == 0x00FF) return drawn ? frame : std::nullopt;
    if (*code >= 0x90 && *code <= 0x9B && (*code < 0x92 || *code > 0x97)) {
      Size bounds;
      auto next = pictops::pixelMap(r, *code, at, bounds);
      if (!next) return std::nullopt;
      at = *next;
      drawn = true;
      // A pixel map larger than the frame makes the picture that large.
      frame->width = std::max(frame->width, bounds.width);
      frame->height = std::max(frame->height, bounds.height);
      continue;
    }
    uint64_t length;
    if (int fixed = pictops::fixedLength(*code); fixed >= 0) {
      length = uint64_t(fixed);
    } else if (*code == 0x0001) {  // clip region: its own length word first
      auto l = r.be(at, 2);
      if (!l || *l < 10) return std::nullopt;
      length = *l;
    } else if (*code == 0x00A1) {  // long comment: kind, length, text
      auto l = r.be(at + 2, 2);
      if (!l) return std::nullopt;
      length = 4 + uint64_t(*l);
    } else {
      return drawn ? frame : std::nullopt;
    }
    at += length + (length & 1);
    if (at > r.src.size()) return std::nullopt;
  }
  return std::nullopt;
}

// Portable any-map: "P1".."P6", then width and height in decimal, each
// after white space and comments ("#" to the end of the line).
std::optional<Size> pnm(const Reader& r) {
  const std::vector<uint8_t> bytes = r.prefix(0, kTextHeaderLimit);
  const std::string_view text = asText(bytes);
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

// The frame size of a JPEG stream in [at, end): markers from SOI up to the
// first start-of-frame.
std::optional<Size> jpegFrame(const Reader& r, uint64_t at, uint64_t end) {
  auto soi = r.be(at, 2);
  if (!soi || *soi != 0xFFD8) return std::nullopt;
  at += 2;
  for (int n = 0; n < kMaxBlocks && at + 4 <= end; ++n) {
    auto marker = r.be(at, 2), len = r.be(at + 2, 2);
    if (!marker || !len || (*marker >> 8) != 0xFF || *len < 2) return std::nullopt;
    const uint32_t m = *marker & 0xFF;
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      auto h = r.be(at + 5, 2), w = r.be(at + 7, 2);
      if (*len < 8 || at + 2 + *len > end || !w || !h) return std::nullopt;
      return Size{*w, *h};
    }
    at += 2 + uint64_t(*len);
  }
  return std::nullopt;
}

// Photoshop document.  The library's decoder trusts every length it meets
// (a packed row that runs past its byte count makes it copy a negative
// length), so the whole structure is walked here and must add up: the
// header, the colour-mode data, every image resource block, the layer and
// mask section, and the picture data, whose packed rows must each unpack to
// exactly one row within their stated byte count.
std::optional<Size> psd(const Reader& r) {
  const uint64_t fileSize = r.src.size();
  if (!r.is(0, "8BPS")) return std::nullopt;
  auto version = r.be(4, 2), channels = r.be(12, 2), h = r.be(14, 4), w = r.be(18, 4), depth = r.be(22, 2),
       mode = r.be(24, 2);
  if (!version || !channels || !h || !w || !depth || !mode) return std::nullopt;
  if (*version != 1 && *version != 2) return std::nullopt;
  const bool large = *version == 2;  // the large-document variant
  const uint32_t maxSide = large ? 300000 : 30000;
  if (*channels < 1 || *channels > 56 || *w < 1 || *w > maxSide || *h < 1 || *h > maxSide) return std::nullopt;
  enum : uint32_t { Bitmap = 0, Grey = 1, Indexed = 2, Rgb = 3, Cmyk = 4, Multichannel = 7, Duotone = 8, Lab = 9 };
  uint32_t minChannels = 1;
  switch (*mode) {
    case Bitmap: if (*depth != 1) return std::nullopt; break;
    case Indexed: if (*depth != 8) return std::nullopt; break;
    case Grey: case Rgb: case Cmyk: case Multichannel: case Duotone: case Lab:
      if (*depth != 8 && *depth != 16 && *depth != 32) return std::nullopt;
      minChannels = *mode == Rgb || *mode == Lab ? 3 : *mode == Cmyk ? 4 : 1;
      break;
    default: return std::nullopt;
  }
  if (*channels < minChannels) return std::nullopt;

  // A section: its length, then that many bytes, all within the file.
  uint64_t at = 26;
  auto section = [&](int lengthBytes) -> std::optional<uint64_t> {
    uint64_t len = 0;
    for (int i = 0; i < lengthBytes; i += 4) {
      auto part = r.be(at + uint64_t(i), 4);
      if (!part) return std::nullopt;
      len = len << 32 | *part;
    }
    at += uint64_t(lengthBytes);
    if (at > fileSize || len > fileSize - at) return std::nullopt;
    return len;
  };
  auto colourData = section(4);
  if (!colourData || (*mode == Indexed && *colourData != 768)) return std::nullopt;  // the palette
  at += *colourData;

  auto resources = section(4);
  if (!resources) return std::nullopt;
  const uint64_t resourcesEnd = at + *resources;
  while (at < resourcesEnd) {
    // "8BIM", id, Pascal name padded to even, size, data padded to even.
    auto id = r.be(at + 4, 2);
    auto nameLength = r.u8(at + 6);
    if (!r.is(at, "8BIM") || !id || !nameLength) return std::nullopt;
    const uint64_t sizeAt = at + 6 + ((uint64_t(*nameLength) + 2) & ~uint64_t(1));
    auto size = r.be(sizeAt, 4);
    if (!size || sizeAt + 4 > resourcesEnd) return std::nullopt;
    const uint64_t data = sizeAt + 4, padded = uint64_t(*size) + (*size & 1);
    if (padded > resourcesEnd - data) return std::nullopt;
    // Blocks the library reads as fixed records must hold them.
    switch (*id) {
      case 1005: if (*size < 16) return std::nullopt; break;  // resolution
      case 1007: if (*size < 14) return std::nullopt; break;  // display information
      case 1033: case 1036: {  // thumbnail: a 28-byte record, then a JPEG stream
        auto format = r.be(data, 4), tw = r.be(data + 4, 4), th = r.be(data + 8, 4);
        if (*size < 28 || !format || *format != 1 || !tw || !th) return std::nullopt;
        // The library decodes it; a thumbnail is never larger than its picture.
        auto frame = jpegFrame(r, data + 28, data + *size);
        if (!frame || frame->width > std::min(*tw, *w) || frame->height > std::min(*th, *h)) return std::nullopt;
        break;
      }
      default: break;
    }
    at = data + padded;
  }

  auto layers = section(large ? 8 : 4);
  if (!layers) return std::nullopt;
  at += *layers;

  auto compression = r.be(at, 2);
  if (!compression) return std::nullopt;
  at += 2;
  const uint64_t rows = uint64_t(*channels) * *h;
  const uint64_t rowBytes = *depth == 1 ? (uint64_t(*w) + 7) / 8 : uint64_t(*w) * (*depth / 8);
  if (*compression == 0) {  // raw rows, channel after channel
    if (rows * rowBytes > fileSize - at) return std::nullopt;
    return Size{*w, *h};
  }
  if (*compression != 1) return std::nullopt;
  // Packed rows: a table of each row's byte count, then the rows.
  const int countBytes = large ? 4 : 2;
  if (rows * uint64_t(countBytes) > fileSize - at) return std::nullopt;
  std::vector<uint8_t> counts(size_t(rows) * size_t(countBytes));
  if (!r.src.read(at, counts.data(), counts.size())) return std::nullopt;
  at += counts.size();
  std::vector<uint8_t> row;
  for (uint64_t i = 0; i < rows; ++i) {
    uint64_t count = 0;
    for (int k = 0; k < countBytes; ++k) count = count << 8 | counts[size_t(i) * size_t(countBytes) + size_t(k)];
    // Packing never more than doubles a row.
    if (count > 2 * rowBytes + 2 || count > fileSize - at) return std::nullopt;
    row.resize(size_t(count));
    if (!r.src.read(at, row.data(), row.size())) return std::nullopt;
    at += count;
    // Runs: n < 128 copies n + 1 bytes, n > 128 repeats one byte 257 - n
    // times, 128 is nothing.  Each run lies in the row's bytes and in the
    // unpacked row.
    uint64_t out = 0;
    for (size_t k = 0; k < row.size();) {
      const uint8_t n = row[k++];
      if (n < 128) {
        if (uint64_t(n) + 1 > row.size() - k) return std::nullopt;
        k += size_t(n) + 1;
        out += uint64_t(n) + 1;
      } else if (n > 128) {
        if (k >= row.size()) return std::nullopt;
        ++k;
        out += 257u - n;
      }
      if (out > rowBytes) return std::nullopt;
    }
    if (out != rowBytes) return std::nullopt;
  }
  return Size{*w, *h};
}

}  // namespace

bool readsOwnHeader(FREE_IMAGE_FORMAT fif) {
  switch (fif) {
    case FIF_KOALA: case FIF_LBM: case FIF_MNG: case FIF_WBMP: case FIF_XBM: case FIF_DDS:
    case FIF_GIF: case FIF_SGI: case FIF_J2K: case FIF_JP2: case FIF_PICT: case FIF_PSD:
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
    case FIF_PSD: return psd(r);
    case FIF_PBM: case FIF_PBMRAW: case FIF_PGM: case FIF_PGMRAW: case FIF_PPM: case FIF_PPMRAW:
      return pnm(r);
    default:
      return std::nullopt;
  }
}

std::optional<XbmBits> xbmBits(const Source& src) {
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
