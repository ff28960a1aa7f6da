// Pixel layouts: the memory routines against a step-by-step model of the
// register code a pixel writer and reader would run, and the single-value
// conversions against both.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "vexil/pixel_format.h"

using vx::PixelFormat;

namespace {

struct Layout {
  const char* name;
  uint32_t depth, a, r, g, b;
};

const Layout kLayouts[] = {
    {"565", 16, 0, 0xF800, 0x07E0, 0x001F},
    {"555", 16, 0, 0x7C00, 0x03E0, 0x001F},
    {"1555", 16, 0x8000, 0x7C00, 0x03E0, 0x001F},
    {"4444", 16, 0xF000, 0x0F00, 0x00F0, 0x000F},
    {"888", 24, 0, 0xFF0000, 0x00FF00, 0x0000FF},
    {"X888", 32, 0, 0xFF0000, 0x00FF00, 0x0000FF},
    {"A888", 32, 0xFF000000, 0xFF0000, 0x00FF00, 0x0000FF},
    {"332", 8, 0, 0xE0, 0x1C, 0x03},
    {"BGR565", 16, 0, 0x001F, 0x07E0, 0xF800},  // a general 16-bit layout
    {"ABGR8888", 32, 0xFF000000, 0x0000FF, 0x00FF00, 0xFF0000},
};

int top(uint32_t m) {
  int t = 0;
  for (int i = 0; i < 32; ++i)
    if (m >> i & 1) t = i;
  return t;
}
// Positive counts shift left, negative ones right (logical).
uint32_t shf(uint32_t v, int n) { return n > 0 ? v << n : n < 0 ? v >> -n : v; }

// A layout with the top bits of its masks worked out once, not for every
// value the model converts.
struct Model {
  Layout L;
  int ta, tr, tg, tb;
  explicit Model(const Layout& l)
      : L(l), ta(top(l.a)), tr(top(l.r)), tg(top(l.g)), tb(top(l.b)) {}
};

// Model of the generated writer: registers EAX, EBX, ECX, EDX; the steps in
// their order, including the standard-mask shortcut and the store by depth.
void modelWrite(const Model& M, uint8_t* mem, uint32_t value) {
  const Layout& L = M.L;
  uint32_t eax = value, ebx = 0, ecx = 0, edx = 0;
  const bool stdMasks = L.r == 0xFF0000 && L.g == 0xFF00 && L.b == 0xFF;
  if (!stdMasks) {
    ebx = eax;
    eax = shf(eax, M.tb - 7);
    ecx = ebx;
    ebx = shf(ebx, M.tg - 15);
    if (L.a) edx = ecx, edx = shf(edx, M.ta - 31);
    eax &= L.b;
    ecx = shf(ecx, M.tr - 23);
    if (L.a) edx &= L.a;
    ebx &= L.g;
    if (L.a) eax |= edx;
    ecx &= L.r;
    eax |= ebx;
    eax |= ecx;
  } else if (L.a == 0 && L.depth >= 25) {
    eax &= 0x00FFFFFF;
  }
  switch (L.depth) {
    case 16: mem[0] = uint8_t(eax), mem[1] = uint8_t(eax >> 8); break;
    case 24:
      mem[0] = uint8_t(eax);
      eax >>= 8;
      mem[1] = uint8_t(eax), mem[2] = uint8_t(eax >> 8);
      break;
    case 32: for (int i = 0; i < 4; ++i) mem[i] = uint8_t(eax >> (8 * i)); break;
    default: mem[0] = uint8_t(eax); break;
  }
}

// Model of the generated reader.  EAX starts with junk above the loaded
// width; the masks or `fill` must hide it.
uint32_t modelRead(const Model& M, const uint8_t* mem, uint32_t junk) {
  const Layout& L = M.L;
  uint32_t eax = junk, ebx, ecx, edx = 0;
  switch (L.depth) {
    case 16: eax = (eax & 0xFFFF0000u) | mem[0] | (mem[1] << 8); break;
    case 24:
      eax = (eax & 0xFFFF0000u) | mem[1] | (mem[2] << 8);
      eax <<= 8;
      eax = (eax & 0xFFFFFF00u) | mem[0];
      break;
    case 32: eax = mem[0] | (mem[1] << 8) | (mem[2] << 16) | (uint32_t(mem[3]) << 24); break;
    default: eax = (eax & 0xFFFFFF00u) | mem[0]; break;
  }
  const bool stdMasks = (L.a == 0 || L.a == 0xFF000000u) && L.r == 0xFF0000 && L.g == 0xFF00 &&
                        L.b == 0xFF;
  if (!stdMasks) {
    ebx = eax;
    ecx = eax;
    if (L.a) edx = eax;
    eax = shf(eax & L.b, 7 - M.tb);
    ebx = shf(ebx & L.g, 15 - M.tg);
    ecx = shf(ecx & L.r, 23 - M.tr);
    if (L.a) edx &= L.a;
    eax |= ebx;
    if (L.a) edx = shf(edx, 31 - M.ta);
    eax |= ecx;
    if (L.a) eax |= edx;
  }
  const uint32_t fill = (L.a ? 0 : 0xFF000000u) | (L.r ? 0 : 0xFF0000u) | (L.g ? 0 : 0xFF00u) |
                        (L.b ? 0 : 0xFFu);
  return eax | fill;
}

PixelFormat fmt(const Layout& L) { return PixelFormat::fromMasks(L.depth, L.a, L.r, L.g, L.b); }

// One value through both writers and both readers.
void checkValue(const Model& M, const PixelFormat& f, uint32_t argb, uint32_t junk) {
  const Layout& L = M.L;
  uint8_t want[4] = {0x5A, 0x5A, 0x5A, 0x5A}, got[4] = {0x5A, 0x5A, 0x5A, 0x5A};
  modelWrite(M, want, argb);
  f.writePixel(got, argb);
  ASSERT_EQ(0, std::memcmp(want, got, 4)) << L.name << " write " << std::hex << argb;
  // The single-value conversion gives the same native bits.
  uint32_t native = 0;
  std::memcpy(&native, want, f.bytesPerPixel);
  ASSERT_EQ(native, f.toNativeValue(argb)) << L.name << " toNative " << std::hex << argb;
  const uint32_t back = modelRead(M, want, junk);
  ASSERT_EQ(back, f.readPixel(want)) << L.name << " read " << std::hex << native;
  ASSERT_EQ(back, f.toArgbValue(native)) << L.name << " toArgb " << std::hex << native;
}

}  // namespace

TEST(gfx2d_PixelFormat, FieldsFollowTheMasks) {
  const PixelFormat f = PixelFormat::rgb565();
  EXPECT_EQ(16u, f.depth);
  EXPECT_EQ(2u, f.bytesPerPixel);
  EXPECT_EQ(0xFF000000u, f.fill);
  // alpha, red, green, blue: (8 - bits) + base, lowest set bit.
  const uint8_t from[4] = {32, 19, 10, 3}, to[4] = {0, 11, 5, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(from[i], f.fromArgb[i]) << i;
    EXPECT_EQ(to[i], f.toNative[i]) << i;
  }
  EXPECT_EQ(0xFFFFFF00u, PixelFormat::fromMasks(16, 0, 0, 0, 0x1F).fill);
  EXPECT_EQ(vx::PxKind::Gen16, PixelFormat::fromMasks(16, 0, 0x1F, 0x7E0, 0xF800).kind);
  // Layouts a pixel cannot hold are refused.
  EXPECT_FALSE(PixelFormat::fromMasks(12, 0, 0xF00, 0xF0, 0xF).valid());
  EXPECT_FALSE(PixelFormat::fromMasks(16, 0, 0xFF0000, 0xFF00, 0xFF).valid());
  EXPECT_FALSE(PixelFormat::fromMasks(32, 0, 0x3FF00000, 0xFFC00, 0x3FF).valid());
}

TEST(gfx2d_PixelFormat, KnownValues) {
  uint8_t m[4] = {};
  // 5-6-5 white reads back with the low bits 0 and alpha from `fill`.
  const PixelFormat p565 = PixelFormat::rgb565();
  p565.writePixel(m, 0xFFFFFFFF);
  EXPECT_EQ(0xFFFFu, p565.loadNative(m));
  EXPECT_EQ(0xFFF8FCF8u, p565.readPixel(m));
  // 32 bits without alpha: top byte stored as 0, read back as 255.
  const PixelFormat x888 = PixelFormat::xrgb8888();
  x888.writePixel(m, 0x12345678);
  EXPECT_EQ(0x00345678u, x888.loadNative(m));
  EXPECT_EQ(0xFF345678u, x888.readPixel(m));
  // 32 bits with alpha keep it.
  PixelFormat::argb8888().writePixel(m, 0x12345678);
  EXPECT_EQ(0x12345678u, PixelFormat::argb8888().readPixel(m));
  // 24 bits: blue, green, red in consecutive bytes; the next byte untouched.
  uint8_t b[5] = {0, 0, 0, 0xEE, 0xEE};
  PixelFormat::bgr24().writePixel(b + 1, 0x80112233);
  EXPECT_EQ(0x33, b[1]);
  EXPECT_EQ(0x22, b[2]);
  EXPECT_EQ(0x11, b[3]);
  EXPECT_EQ(0xEE, b[4]);
  EXPECT_EQ(0xFF112233u, PixelFormat::bgr24().readPixel(b + 1));
  // 1-5-5-5: alpha keeps its top bit only.
  const PixelFormat a1555 = PixelFormat::argb1555();
  a1555.writePixel(m, 0x7FFFFFFF);
  EXPECT_EQ(0x7FFFu, a1555.loadNative(m));
  EXPECT_EQ(0x00F8F8F8u, a1555.readPixel(m));
}

// Every native value of the 16- and 8-bit layouts reads as the model reads it.
TEST(gfx2d_PixelFormat, AllNativeValuesReadLikeTheModel) {
  for (const Layout& L : kLayouts) {
    if (L.depth > 16) continue;
    const PixelFormat f = fmt(L);
    ASSERT_TRUE(f.valid()) << L.name;
    const uint32_t count = 1u << L.depth;
    const Model M(L);
    for (uint32_t n = 0; n < count; ++n) {
      uint8_t mem[4] = {uint8_t(n), uint8_t(n >> 8), 0, 0};
      const uint32_t want = modelRead(M, mem, 0xA5C3E1F7u ^ (n * 2654435761u));
      ASSERT_EQ(want, f.readPixel(mem)) << L.name << " " << n;
      ASSERT_EQ(want, f.toArgbValue(n)) << L.name << " " << n;
    }
  }
}

// Writes of every RGB value with three alphas on the 16-bit layouts; a
// million random values on the others.
TEST(gfx2d_PixelFormat, WritesMatchTheModel) {
  std::mt19937 rng(1234);
  const uint32_t alphas[3] = {0x00, 0x7F, 0xFF};
  for (const Layout& L : kLayouts) {
    const PixelFormat f = fmt(L);
    const Model M(L);
    ASSERT_TRUE(f.valid()) << L.name;
    if (L.depth == 16) {
      for (uint32_t rgb = 0; rgb < (1u << 24); ++rgb) {
        const uint32_t argb = (alphas[rgb % 3] << 24) | rgb;
        uint8_t want[2], got[2];
        modelWrite(M, want, argb);
        f.writePixel(got, argb);
        ASSERT_TRUE(want[0] == got[0] && want[1] == got[1]) << L.name << " " << std::hex << argb;
      }
      for (int i = 0; i < 100000; ++i) checkValue(M, f, rng(), rng());
    } else {
      for (int i = 0; i < 1000000; ++i) checkValue(M, f, rng(), rng());
    }
  }
}
