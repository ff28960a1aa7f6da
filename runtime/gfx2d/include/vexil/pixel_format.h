// Pixel layouts of 2D surfaces and the conversions between a layout's native
// values and the 32-bit ARGB that scripts and every canvas interface speak
// (alpha bits 24-31, red 16-23, green 8-15, blue 0-7).
#pragma once

#include <cstdint>
#include <cstring>

namespace vx {

// The layouts with a dedicated fast path; every other layout takes the
// general path for its storage size.  Both give the same bits.
enum class PxKind : uint8_t {
  Invalid,
  RGB565,
  XRGB1555,
  ARGB1555,
  ARGB4444,
  BGR24,
  XRGB8888,
  ARGB8888,
  Gen8,
  Gen16,
  Gen24,
  Gen32,
};

struct PixelFormat {
  uint32_t depth = 0;          // bits per pixel
  uint32_t bytesPerPixel = 0;  // depth / 8
  uint32_t alphaMask = 0, redMask = 0, greenMask = 0, blueMask = 0;
  uint32_t fill = 0;  // ARGB bits of the channels the layout lacks
  // Shift pairs in the order alpha, red, green, blue.
  uint8_t fromArgb[4] = {0, 0, 0, 0};  // (8 - bits) + channel base 24/16/8/0
  uint8_t toNative[4] = {0, 0, 0, 0};  // lowest set bit of the mask
  // Highest set bit of each mask (0 for an empty mask), alpha, red, green,
  // blue; the memory routines shift by these.
  uint8_t top[4] = {0, 0, 0, 0};
  bool stdWrite = false;  // red, green, blue are 0xFF0000, 0xFF00, 0xFF
  bool stdRead = false;   // and alpha is 0 or 0xFF000000
  PxKind kind = PxKind::Invalid;

  static PixelFormat fromMasks(uint32_t depth, uint32_t alpha, uint32_t red, uint32_t green,
                               uint32_t blue);

  // The layouts the runtime makes itself.
  static PixelFormat rgb565() { return fromMasks(16, 0, 0xF800, 0x07E0, 0x001F); }
  static PixelFormat xrgb1555() { return fromMasks(16, 0, 0x7C00, 0x03E0, 0x001F); }
  static PixelFormat argb1555() { return fromMasks(16, 0x8000, 0x7C00, 0x03E0, 0x001F); }
  static PixelFormat argb4444() { return fromMasks(16, 0xF000, 0x0F00, 0x00F0, 0x000F); }
  static PixelFormat bgr24() { return fromMasks(24, 0, 0xFF0000, 0x00FF00, 0x0000FF); }
  static PixelFormat xrgb8888() { return fromMasks(32, 0, 0xFF0000, 0x00FF00, 0x0000FF); }
  static PixelFormat argb8888() {
    return fromMasks(32, 0xFF000000, 0xFF0000, 0x00FF00, 0x0000FF);
  }

  bool valid() const { return kind != PxKind::Invalid; }
  uint32_t rgbMask() const { return redMask | greenMask | blueMask; }
  bool sameLayout(const PixelFormat& o) const {
    return depth == o.depth && alphaMask == o.alphaMask && redMask == o.redMask &&
           greenMask == o.greenMask && blueMask == o.blueMask;
  }

  // Single values.
  uint32_t toNativeValue(uint32_t argb) const;
  uint32_t toArgbValue(uint32_t native) const;

  // One pixel in memory (ARGB in and out).
  inline uint32_t readPixel(const uint8_t* p) const;
  inline void writePixel(uint8_t* p, uint32_t argb) const;

  // Raw native value in memory (bytesPerPixel bytes, no conversion).
  inline uint32_t loadNative(const uint8_t* p) const;
  inline void storeNative(uint8_t* p, uint32_t native) const;
};

// ---------------------------------------------------------------------------
// Memory routines.  Every layout shares one definition, specialised at
// compile time for the fixed kinds: shift each channel by (its top bit minus
// the top bit of its ARGB byte), mask, and OR; values read get `fill`.
namespace px {

constexpr uint32_t shiftBy(uint32_t v, int n) { return n >= 0 ? v << n : v >> -n; }

constexpr int topBit(uint32_t m) {
  int t = 0;
  for (int i = 0; i < 32; ++i)
    if (m & (1u << i)) t = i;
  return t;
}

// Compile-time description of a fixed layout.
template <uint32_t Depth, uint32_t A, uint32_t R, uint32_t G, uint32_t B>
struct Fixed {
  static constexpr uint32_t depth = Depth;
  static constexpr uint32_t bytesPerPixel = Depth / 8;
  static constexpr uint32_t alphaMask = A, redMask = R, greenMask = G, blueMask = B;
  static constexpr uint32_t fill = (A ? 0 : 0xFF000000u) | (R ? 0 : 0xFF0000u) |
                                   (G ? 0 : 0xFF00u) | (B ? 0 : 0xFFu);
  static constexpr int aTop = topBit(A), rTop = topBit(R), gTop = topBit(G), bTop = topBit(B);
  static constexpr bool stdWrite = R == 0xFF0000u && G == 0xFF00u && B == 0xFFu;
  static constexpr bool stdRead = stdWrite && (A == 0 || A == 0xFF000000u);
};

using F565 = Fixed<16, 0, 0xF800, 0x07E0, 0x001F>;
using FX1555 = Fixed<16, 0, 0x7C00, 0x03E0, 0x001F>;
using FA1555 = Fixed<16, 0x8000, 0x7C00, 0x03E0, 0x001F>;
using FA4444 = Fixed<16, 0xF000, 0x0F00, 0x00F0, 0x000F>;
using FBGR24 = Fixed<24, 0, 0xFF0000, 0xFF00, 0xFF>;
using FX8888 = Fixed<32, 0, 0xFF0000, 0xFF00, 0xFF>;
using FA8888 = Fixed<32, 0xFF000000u, 0xFF0000, 0xFF00, 0xFF>;

// Run-time description with the same member names.
struct Dyn {
  uint32_t depth, bytesPerPixel, alphaMask, redMask, greenMask, blueMask, fill;
  int aTop, rTop, gTop, bTop;
  bool stdWrite, stdRead;
  explicit Dyn(const PixelFormat& f)
      : depth(f.depth), bytesPerPixel(f.bytesPerPixel), alphaMask(f.alphaMask),
        redMask(f.redMask), greenMask(f.greenMask), blueMask(f.blueMask), fill(f.fill),
        aTop(f.top[0]), rTop(f.top[1]), gTop(f.top[2]), bTop(f.top[3]),
        stdWrite(f.stdWrite), stdRead(f.stdRead) {}
};

template <class F>
inline uint32_t encode(const F& f, uint32_t v) {
  if (f.stdWrite) {
    // 32 bits without alpha store the top byte as 0.
    if (f.alphaMask == 0 && f.depth >= 25) v &= 0x00FFFFFFu;
    return v;
  }
  uint32_t n = (shiftBy(v, f.bTop - 7) & f.blueMask) | (shiftBy(v, f.gTop - 15) & f.greenMask) |
               (shiftBy(v, f.rTop - 23) & f.redMask);
  if (f.alphaMask) n |= shiftBy(v, f.aTop - 31) & f.alphaMask;
  return n;
}

template <class F>
inline uint32_t decode(const F& f, uint32_t n) {
  if (!f.stdRead) {
    uint32_t v = shiftBy(n & f.blueMask, 7 - f.bTop) | shiftBy(n & f.greenMask, 15 - f.gTop) |
                 shiftBy(n & f.redMask, 23 - f.rTop);
    if (f.alphaMask) v |= shiftBy(n & f.alphaMask, 31 - f.aTop);
    n = v;
  }
  return n | f.fill;
}

inline uint32_t load(const uint8_t* p, uint32_t depth) {
  switch (depth) {
    case 16: {
      uint16_t w;
      std::memcpy(&w, p, 2);
      return w;
    }
    case 24: {
      uint16_t w;
      std::memcpy(&w, p + 1, 2);
      return (uint32_t(w) << 8) | p[0];
    }
    case 32: {
      uint32_t w;
      std::memcpy(&w, p, 4);
      return w;
    }
    default:
      return p[0];
  }
}

inline void store(uint8_t* p, uint32_t v, uint32_t depth) {
  switch (depth) {
    case 16: {
      uint16_t w = uint16_t(v);
      std::memcpy(p, &w, 2);
      break;
    }
    case 24: {
      p[0] = uint8_t(v);
      uint16_t w = uint16_t(v >> 8);
      std::memcpy(p + 1, &w, 2);
      break;
    }
    case 32:
      std::memcpy(p, &v, 4);
      break;
    default:
      p[0] = uint8_t(v);
      break;
  }
}

template <class F>
inline uint32_t read(const F& f, const uint8_t* p) {
  return decode(f, load(p, f.depth));
}
template <class F>
inline void write(const F& f, uint8_t* p, uint32_t argb) {
  store(p, encode(f, argb), f.depth);
}

// Calls fn(layout) with the fixed layout of `f.kind`, or a Dyn for the
// general kinds.  One switch per operation, outside the pixel loops.
template <class Fn>
inline decltype(auto) dispatch(const PixelFormat& f, Fn&& fn) {
  switch (f.kind) {
    case PxKind::RGB565: return fn(F565{});
    case PxKind::XRGB1555: return fn(FX1555{});
    case PxKind::ARGB1555: return fn(FA1555{});
    case PxKind::ARGB4444: return fn(FA4444{});
    case PxKind::BGR24: return fn(FBGR24{});
    case PxKind::XRGB8888: return fn(FX8888{});
    case PxKind::ARGB8888: return fn(FA8888{});
    default: return fn(Dyn(f));
  }
}

}  // namespace px

inline uint32_t PixelFormat::loadNative(const uint8_t* p) const {
  uint32_t v = px::load(p, depth);
  return depth == 24 ? v & 0xFFFFFFu : v;
}
inline void PixelFormat::storeNative(uint8_t* p, uint32_t native) const {
  px::store(p, native, depth);
}
inline uint32_t PixelFormat::readPixel(const uint8_t* p) const {
  return px::dispatch(*this, [&](const auto& f) { return px::read(f, p); });
}
inline void PixelFormat::writePixel(uint8_t* p, uint32_t argb) const {
  px::dispatch(*this, [&](const auto& f) { px::write(f, p, argb); });
}

}  // namespace vx
