/*
 * Derives from a pixel layout's channel masks the shifts that move colours between 32-bit ARGB and
 * native pixel values. fromMasks works them out once and picks a kind, a named one for common
 * layouts or a general one by depth; the two conversions then just apply them. Channel arrays run
 * alpha, red, green, blue throughout, so index i must mean the same channel in each.
 */
#include "vexil/pixel_format.h"

#include <bit>

namespace vx {

namespace {
// An empty mask gives 0 here, not the 32 that countr_zero would return.
int lowBit(uint32_t m) { return m ? std::countr_zero(m) : 0; }
int highBit(uint32_t m) { return m ? 31 - std::countl_zero(m) : 0; }
}  // namespace

PixelFormat PixelFormat::fromMasks(uint32_t depth, uint32_t alpha, uint32_t red, uint32_t green,
                                   uint32_t blue) {
  PixelFormat f;
  f.depth = depth;
  f.bytesPerPixel = depth / 8;
  f.alphaMask = alpha;
  f.redMask = red;
  f.greenMask = green;
  f.blueMask = blue;
  // Channels without a mask read back as 255, so a layout without alpha is opaque.
  f.fill = (alpha ? 0 : 0xFF000000u) | (red ? 0 : 0x00FF0000u) | (green ? 0 : 0x0000FF00u) |
           (blue ? 0 : 0x000000FFu);
  const uint32_t masks[4] = {alpha, red, green, blue};
  bool ok = depth == 8 || depth == 16 || depth == 24 || depth == 32;
  for (int i = 0; i < 4; ++i) {
    int bits = std::popcount(masks[i]);
    // A channel wider than a byte cannot come from an ARGB value; a mask
    // outside the pixel's bits cannot be stored.
    if (bits > 8) ok = false;
    // Depth 32 is left out because shifting a 32-bit value by 32 is undefined.
    if (depth < 32 && (masks[i] >> depth) != 0) ok = false;
    // Drops a channel's low bits: 5-bit red gets 3 + 16 = 19. An absent alpha gets 32, so the
    // conversions must skip empty masks.
    f.fromArgb[i] = uint8_t((8 - bits) + (24 - 8 * i));
    f.toNative[i] = uint8_t(lowBit(masks[i]));
    f.top[i] = uint8_t(highBit(masks[i]));
  }
  f.stdWrite = red == 0x00FF0000u && green == 0x0000FF00u && blue == 0x000000FFu;
  f.stdRead = f.stdWrite && (alpha == 0 || alpha == 0xFF000000u);
  if (!ok) {
    f.kind = PxKind::Invalid;
    return f;
  }
  if (depth == 16 && alpha == 0 && red == 0xF800 && green == 0x07E0 && blue == 0x001F)
    f.kind = PxKind::RGB565;
  else if (depth == 16 && alpha == 0 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F)
    f.kind = PxKind::XRGB1555;
  else if (depth == 16 && alpha == 0x8000 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F)
    f.kind = PxKind::ARGB1555;
  else if (depth == 16 && alpha == 0xF000 && red == 0x0F00 && green == 0x00F0 && blue == 0x000F)
    f.kind = PxKind::ARGB4444;
  else if (depth == 24 && alpha == 0 && f.stdWrite)
    f.kind = PxKind::BGR24;
  else if (depth == 32 && alpha == 0 && f.stdWrite)
    f.kind = PxKind::XRGB8888;
  else if (depth == 32 && alpha == 0xFF000000u && f.stdWrite)
    f.kind = PxKind::ARGB8888;
  else
    f.kind = depth == 8 ? PxKind::Gen8 : depth == 16 ? PxKind::Gen16 : depth == 24 ? PxKind::Gen24
                                                                                   : PxKind::Gen32;
  return f;
}

uint32_t PixelFormat::toNativeValue(uint32_t argb) const {
  const uint32_t masks[4] = {alphaMask, redMask, greenMask, blueMask};
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i)
    if (masks[i]) n |= ((argb >> fromArgb[i]) << toNative[i]) & masks[i];
  return n;
}

// Low bits lost in a narrow channel stay zero: RGB565 white 0xFFFF becomes 0xFFF8FCF8.
uint32_t PixelFormat::toArgbValue(uint32_t native) const {
  const uint32_t masks[4] = {alphaMask, redMask, greenMask, blueMask};
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    if (masks[i]) v |= ((native & masks[i]) >> toNative[i]) << fromArgb[i];
  return v | fill;
}

}  // namespace vx
