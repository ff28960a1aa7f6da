#include "image_bmp.h"

#include <bit>
#include <cstring>

#include "vexil/byte_reader.h"

namespace vx::imagebmp {

namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
constexpr size_t kFileHeader = 14, kInfo40 = 40;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// One colour mask: where its bits sit and the largest value they hold.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  // False for a mask whose bits are not in one run.
  bool set(uint32_t m) {
    mask = m;
    if (!m) return true;
    shift = std::countr_zero(m);
    max = m >> shift;
    return (max & (max + 1)) == 0;
  }
  // The value widened to 8 bits, as the library widens 5- and 6-bit fields.
  uint8_t widen(uint32_t px) const { return uint8_t(uint64_t((px & mask) >> shift) * 255 / max); }
};

Rewritten refused() { return {Rewrite::Refused, {}, false, false}; }

// The file and info headers of the rewritten file, its gap (colour table)
// and pixels appended by the caller.
std::vector<uint8_t> headers(const uint8_t* info, size_t extra, size_t gap, uint32_t compression, uint16_t bpp) {
  std::vector<uint8_t> out(kFileHeader + kInfo40 + extra);
  out[0] = 'B', out[1] = 'M';
  std::memcpy(out.data() + kFileHeader, info, kInfo40);
  put32(&out[kFileHeader], uint32_t(kInfo40));
  put32(&out[kFileHeader + 16], compression);
  out[kFileHeader + 14] = uint8_t(bpp), out[kFileHeader + 15] = uint8_t(bpp >> 8);
  put32(&out[10], uint32_t(out.size() + gap));
  return out;
}

}  // namespace

Rewritten rewriteInfoHeader(const imageheader::Source& src) {
  uint8_t head[kFileHeader + 4];
  if (!src.read(0, head, sizeof head) || head[0] != 'B' || head[1] != 'M') return {};
  const uint32_t infoSize = vx::ByteView{head}.u32le(kFileHeader);
  if (infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124) return {};

  const uint64_t size = src.size();
  const uint32_t offBits = vx::ByteView{head}.u32le(10);
  if (offBits < kFileHeader + infoSize || offBits > size) return refused();
  std::vector<uint8_t> file(size);
  if (!src.read(0, file.data(), file.size())) return refused();
  const uint8_t* info = file.data() + kFileHeader;
  const vx::ByteView iv{std::span(file).subspan(kFileHeader)};
  const int32_t width = int32_t(iv.u32le(4)), height = int32_t(iv.u32le(8));
  const uint16_t bpp = uint16_t(iv.u16le(14));
  const uint32_t compression = iv.u32le(16);
  if (width <= 0 || height == 0 || height == INT32_MIN) return refused();
  const uint8_t* gap = info + infoSize;
  const size_t gapBytes = offBits - kFileHeader - infoSize;
  const uint8_t* pixels = file.data() + offBits;
  const size_t pixelBytes = size - offBits;

  auto withGapAndPixels = [&](std::vector<uint8_t> out) {
    out.insert(out.end(), gap, gap + gapBytes);
    out.insert(out.end(), pixels, pixels + pixelBytes);
    put32(&out[2], uint32_t(out.size()));
    return out;
  };

  if (compression == kRgb || compression == kRle8 || compression == kRle4) {
    Rewritten r;
    r.status = Rewrite::Done;
    r.bytes = withGapAndPixels(headers(info, 0, gapBytes, compression, bpp));
    return r;
  }
  if ((compression != kBitFields && compression != kAlphaBitFields) || (bpp != 16 && bpp != 32)) return refused();

  Channel red, green, blue, alpha;
  if (!red.set(iv.u32le(40)) || !green.set(iv.u32le(44)) || !blue.set(iv.u32le(48)) ||
      !alpha.set(infoSize >= 56 ? iv.u32le(52) : 0))
    return refused();
  if (!red.mask || !green.mask || !blue.mask) return refused();
  Rewritten r;
  r.status = Rewrite::Done;
  r.alphaKnown = true;
  r.ownAlpha = alpha.mask != 0;

  // Masks the library applies itself: the three colour masks after a 40-byte
  // header (its 32-bit reading takes the fourth byte as alpha; without an
  // alpha mask the alpha rules replace it).
  const bool standard32 = bpp == 32 && red.mask == 0xFF0000u && green.mask == 0xFF00u && blue.mask == 0xFFu &&
                          (alpha.mask == 0 || alpha.mask == 0xFF000000u);
  const bool standard16 = bpp == 16 && alpha.mask == 0 && blue.mask == 0x1Fu &&
                          ((red.mask == 0xF800u && green.mask == 0x7E0u) || (red.mask == 0x7C00u && green.mask == 0x3E0u));
  if (standard32 || standard16) {
    std::vector<uint8_t> out = headers(info, 12, gapBytes, kBitFields, bpp);
    put32(&out[kFileHeader + kInfo40], red.mask);
    put32(&out[kFileHeader + kInfo40 + 4], green.mask);
    put32(&out[kFileHeader + kInfo40 + 8], blue.mask);
    r.bytes = withGapAndPixels(std::move(out));
    return r;
  }

  // Any other masks: unpacked here to 32-bit BGRA rows in the file's order.
  const uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : height);
  const uint64_t inRow = (uint64_t(width) * bpp + 31) / 32 * 4;
  if (rows * inRow > pixelBytes) return refused();  // also bounds what is made below
  std::vector<uint8_t> out = headers(info, 0, 0, kRgb, 32);
  const size_t at = out.size();
  out.resize(at + size_t(rows * uint64_t(width) * 4));
  uint8_t* dst = out.data() + at;
  for (uint64_t y = 0; y < rows; ++y) {
    const vx::ByteView row{{pixels + y * inRow, size_t(inRow)}};
    for (int32_t x = 0; x < width; ++x, dst += 4) {
      const uint32_t px = bpp == 16 ? row.u16le(size_t(x) * 2) : row.u32le(size_t(x) * 4);
      dst[0] = blue.widen(px);
      dst[1] = green.widen(px);
      dst[2] = red.widen(px);
      dst[3] = alpha.mask ? alpha.widen(px) : 0xFF;
    }
  }
  put32(&out[2], uint32_t(out.size()));
  // Image size and colour counts: the plain rows need none.
  put32(&out[kFileHeader + 20], 0);
  put32(&out[kFileHeader + 32], 0);
  put32(&out[kFileHeader + 36], 0);
  r.bytes = std::move(out);
  return r;
}

}  // namespace vx::imagebmp
