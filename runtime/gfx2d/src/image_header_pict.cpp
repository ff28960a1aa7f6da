// QuickDraw pictures (version 2): the opcode walk and every pixel map drawn.
#include "image_header_formats.h"

#include <algorithm>

namespace vx::imageheader::detail {

namespace {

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

}  // namespace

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

}  // namespace vx::imageheader::detail
