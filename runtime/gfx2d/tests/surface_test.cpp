// Surfaces: creation by flags, texture fitting, the scaled copy and mipmaps.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

#include "vexil/surface.h"

using namespace vx;

namespace {

// A device offering a different layout for every slot, so the choice shows.
SurfaceFormats distinctFormats() {
  SurfaceFormats f(PixelFormat::rgb565());
  f.texture[SurfaceFormats::Colour][0] = PixelFormat::xrgb1555();
  f.texture[SurfaceFormats::Colour][1] = PixelFormat::xrgb8888();
  f.texture[SurfaceFormats::AlphaOnly][0] = PixelFormat::argb4444();
  f.texture[SurfaceFormats::AlphaOnly][1] = PixelFormat::fromMasks(8, 0xFF, 0, 0, 0);
  f.texture[SurfaceFormats::ColourAlpha][0] = PixelFormat::argb1555();
  f.texture[SurfaceFormats::ColourAlpha][1] = PixelFormat::argb8888();
  f.texture[SurfaceFormats::MaskedTex][0] = PixelFormat::fromMasks(16, 0x8000, 0x7C00, 0x3E0, 0x1F);
  // Red and blue are exchanged compared with argb8888, so a mix-up with the second ColourAlpha
  // layout is noticed.
  f.texture[SurfaceFormats::MaskedTex][1] = PixelFormat::fromMasks(32, 0xFF000000, 0xFF, 0xFF00, 0xFF0000);
  // Unknown caps would make createSurface fit textures to 256x256; known caps without further
  // limits leave the requested size alone.
  f.caps.known = true;
  return f;
}

}  // namespace

// Without Texture the table is not consulted: the surface gets the display layout, or argb8888
// when SystemArgb is set. With Texture, the Colour, Alpha and Masked flags pick the row and
// SecondFormat the column; Masked wins over the other two, and Texture alone falls back to the
// display layout.
TEST(gfx2d_Surface, FlagsChooseTheLayout) {
  using namespace canvasflags;
  const SurfaceFormats F = distinctFormats();
  struct Case {
    uint32_t flags;
    PixelFormat want;
  } cases[] = {
      {0, F.display},
      {Texture, F.display},
      {SystemMemory, F.display},
      {SystemArgb, PixelFormat::argb8888()},
      {Colour | Texture, F.texture[0][0]},
      {Colour | Texture | SecondFormat, F.texture[0][1]},
      {Alpha | Texture, F.texture[1][0]},
      {Alpha | Texture | SecondFormat, F.texture[1][1]},
      {Colour | Alpha | Texture, F.texture[2][0]},
      {Colour | Alpha | Texture | SecondFormat, F.texture[2][1]},
      {Masked | Colour | Alpha | Texture, F.texture[3][0]},
      {Masked | Texture | SecondFormat, F.texture[3][1]},
      // A texture keeps its table layout even with the ARGB memory flag.
      {Colour | Texture | SystemArgb, F.texture[0][0]},
  };
  for (const Case& c : cases) {
    auto s = createSurface(8, 4, c.flags, F);
    ASSERT_TRUE(s) << std::hex << c.flags;
    EXPECT_TRUE(s->format().sameLayout(c.want)) << std::hex << c.flags;
    // The surface keeps the flags exactly as requested, including those that had no influence on
    // its layout.
    EXPECT_EQ(c.flags, s->flags());
  }
}

TEST(gfx2d_Surface, BadSizesAnswerNull) {
  const SurfaceFormats F(PixelFormat::xrgb8888());
  // At 4 bytes a pixel, 30000 x 30000 comes to 3,600,000,000 bytes, more than a signed 32-bit size
  // can hold, so checking that the sides are positive is not enough.
  const int sizes[][2] = {{0, 5}, {5, 0}, {-1, 5}, {5, -100}, {Surface::kMaxSide + 1, 1},
                          {30000, 30000} /* 3.6 GB */, {INT32_MAX, INT32_MAX}};
  for (auto& s : sizes) EXPECT_FALSE(createSurface(s[0], s[1], 0, F)) << s[0] << "x" << s[1];
  // A default-constructed format describes no usable pixel, so even a good size is refused.
  EXPECT_FALSE(Surface::create(4, 4, PixelFormat{}));
  auto s = createSurface(1, 1, 0, F);
  ASSERT_TRUE(s);
  EXPECT_EQ(4, s->pitch());
}

// The cases read as known, power of two, square, largest side ratio, then minimum and maximum
// width and height. A ratio of 2 raises the shorter side, so 100x30 becomes 100x50. In the case
// with limits, 100x3 is rounded to 128x4 and then held between 16 and 64, giving 64x16. A ratio or
// limit of 0 restricts nothing.
TEST(gfx2d_Surface, TextureSizesAreFitted) {
  struct Case {
    TextureCaps caps;
    int w, h, wantW, wantH;
  } cases[] = {
      {{}, 100, 30, 256, 256},  // caps unreadable
      {{true, true, true}, 100, 30, 128, 128},
      {{true, true, false}, 100, 30, 128, 32},
      {{true, true, false}, 1, 3, 1, 4},
      {{true, false, false, 2}, 100, 30, 100, 50},
      {{true, false, false, 2}, 30, 100, 50, 100},
      {{true, true, false, 0, 16, 16, 64, 64}, 100, 3, 64, 16},
      {{true, false, false}, 77, 5, 77, 5},
  };
  for (auto& c : cases) {
    // fitTextureSize changes its arguments in place; the copies keep the requested size for the
    // failure messages.
    int w = c.w, h = c.h;
    fitTextureSize(c.caps, w, h);
    EXPECT_EQ(c.wantW, w) << c.w << "x" << c.h;
    EXPECT_EQ(c.wantH, h) << c.w << "x" << c.h;
  }
  SurfaceFormats F(PixelFormat::xrgb8888());
  F.caps = {true, true, true};
  // The Texture flag makes createSurface apply the same fitting, so the surface can be larger than
  // requested and callers must read its size back.
  auto s = createSurface(100, 30, canvasflags::Texture, F);
  ASSERT_TRUE(s);
  EXPECT_EQ(128, s->width());
  EXPECT_EQ(128, s->height());
}

// Each side is halved on its own and stops at 1, which is why 8x2 goes through 4x1 and 2x1 before
// it ends at 1x1.
TEST(gfx2d_Surface, MipmapChainHalvesDownToOnePixel) {
  SurfaceFormats F(PixelFormat::xrgb8888());
  F.caps.known = true;
  auto s = createSurface(8, 2, canvasflags::Texture | canvasflags::Mipmap, F);
  ASSERT_TRUE(s);
  std::vector<std::pair<int, int>> sizes;
  // The last level answers null from nextLevel, which ends the walk.
  for (Surface* l = s.get(); l; l = l->nextLevel()) sizes.emplace_back(l->width(), l->height());
  EXPECT_EQ((std::vector<std::pair<int, int>>{{8, 2}, {4, 1}, {2, 1}, {1, 1}}), sizes);
  EXPECT_FALSE(createSurface(8, 2, canvasflags::Mipmap, F)->nextLevel());  // not a texture
}

namespace {
// Averages each 8-bit channel separately, so no sum carries into its neighbour. The integer
// division rounds down: 255, 255, 255 and 254 add up to 1019, and 1019 / 4 gives 254.
uint32_t refMean(std::initializer_list<uint32_t> v) {
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    uint32_t sum = 0;
    for (uint32_t x : v) sum += (x >> sh) & 0xFF;
    out |= (sum / uint32_t(v.size())) << sh;
  }
  return out;
}
}  // namespace

TEST(gfx2d_Surface, MipmapLevelsArePerChannelMeansRoundedDown) {
  SurfaceFormats F(PixelFormat::argb8888());
  F.caps.known = true;
  std::mt19937 rng(7);
  // 2x2 blocks, then a 1-pixel-wide level averaging vertically.
  for (auto [w, h] : {std::pair{4, 4}, std::pair{1, 4}, std::pair{4, 1}}) {
    auto s = createSurface(w, h, canvasflags::Texture | canvasflags::Mipmap, F);
    ASSERT_TRUE(s);
    auto px = [](Surface* l, int x, int y) { return l->format().readPixel(l->at(x, y)); };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s->format().writePixel(s->at(x, y), rng());
    // The levels already hang below the surface from createSurface; this call fills them from the
    // top level, so the random pixels have to be written first.
    buildMipmaps(*s);
    for (Surface* big = s.get(); Surface* small = big->nextLevel(); big = small)
      for (int y = 0; y < small->height(); ++y)
        for (int x = 0; x < small->width(); ++x) {
          uint32_t want;
          // A level one pixel wide or high has no neighbour in that direction, so two pixels are
          // averaged instead of four. In the 4x4 case, pixel (1, 0) of the next level is the mean
          // of (2, 0), (3, 0), (2, 1) and (3, 1).
          if (big->width() == 1)
            want = refMean({px(big, 0, 2 * y), px(big, 0, 2 * y + 1)});
          else if (big->height() == 1)
            want = refMean({px(big, 2 * x, 0), px(big, 2 * x + 1, 0)});
          else
            want = refMean({px(big, 2 * x, 2 * y), px(big, 2 * x + 1, 2 * y),
                            px(big, 2 * x, 2 * y + 1), px(big, 2 * x + 1, 2 * y + 1)});
          ASSERT_EQ(want, px(small, x, y)) << w << "x" << h << " level " << big->width() << "x"
                                           << big->height() << " at " << x << "," << y;
        }
  }
}

// Chains of any sizes and layouts (levels attached by hand, odd sides, all
// in one layout or each in another layout than the one above it) against the per-pixel
// definition: an odd last row or column stands in for its missing partner.
TEST(gfx2d_Surface, MipmapChainsOfAnyShapeMatchThePixelDefinition) {
  std::mt19937 rng(19);
  const PixelFormat fmts[] = {PixelFormat::rgb565(), PixelFormat::argb4444(), PixelFormat::bgr24(),
                              PixelFormat::xrgb8888(), PixelFormat::argb8888(),
                              PixelFormat::fromMasks(16, 0x000F, 0xF000, 0x0F00, 0x00F0),
                              PixelFormat::fromMasks(8, 0, 0xE0, 0x1C, 0x03)};
  // Some steps are not halvings. From 5x5 to 4x4, target pixel (3, 3) asks for source column and
  // row 6 and 7, all of which are clamped to 4. From 33x17 to 16x8 the last source column and row
  // are never read.
  const std::vector<std::pair<int, int>> chains[] = {
      {{7, 5}, {3, 2}, {1, 1}},  {{9, 1}, {4, 1}, {2, 1}, {1, 1}}, {{1, 7}, {1, 3}, {1, 1}},
      {{5, 5}, {4, 4}},          {{6, 3}, {5, 3}, {2, 2}},         {{33, 17}, {16, 8}, {8, 4}}};
  auto px = [](Surface* l, int x, int y) { return l->format().readPixel(l->at(x, y)); };
  for (const auto& chain : chains)
    for (size_t k = 0; k < std::size(fmts); ++k)
      for (bool mixed : {false, true}) {
        // Surface::create is used directly because createSurface could fit the size and would
        // choose the level sizes itself.
        auto top = Surface::create(chain[0].first, chain[0].second, fmts[k]);
        Surface* last = top.get();
        for (size_t i = 1; i < chain.size(); ++i) {
          // With seven layouts and at most four levels, stepping the index by one gives
          // neighbouring levels different layouts; from the last entry it wraps to the first.
          const PixelFormat& f = fmts[mixed ? (k + i) % std::size(fmts) : k];
          last->attachLevel(Surface::create(chain[i].first, chain[i].second, f));
          last = last->nextLevel();
        }
        for (int y = 0; y < top->height(); ++y)
          for (int x = 0; x < top->width(); ++x) top->format().writePixel(top->at(x, y), rng());
        buildMipmaps(*top);
        // Each level is checked against the built level above it, read back through that level's
        // layout, so precision lost there is part of the expected input.
        for (Surface* big = top.get(); Surface* small = big->nextLevel(); big = small) {
          auto rd = [&](int x, int y) {
            // Clamping makes the last column or row stand in for a partner beyond the edge: in a
            // 7-wide level, x = 7 reads column 6.
            return px(big, std::min(x, big->width() - 1), std::min(y, big->height() - 1));
          };
          for (int y = 0; y < small->height(); ++y)
            for (int x = 0; x < small->width(); ++x) {
              uint32_t want;
              if (big->width() == 1)
                want = refMean({rd(0, 2 * y), rd(0, 2 * y + 1)});
              else if (big->height() == 1)
                want = refMean({rd(2 * x, 0), rd(2 * x + 1, 0)});
              else
                want = refMean({rd(2 * x, 2 * y), rd(2 * x + 1, 2 * y), rd(2 * x, 2 * y + 1),
                                rd(2 * x + 1, 2 * y + 1)});
              // Through the level's own layout, as a write would store it.
              uint8_t stored[4] = {};
              // Four bytes are enough for the widest layout. The round trip drops the bits the
              // level cannot hold, such as the low three of red in 5-6-5, which a direct
              // comparison with the mean would report as errors.
              small->format().writePixel(stored, want);
              ASSERT_EQ(small->format().readPixel(stored), px(small, x, y))
                  << big->width() << "x" << big->height() << " to " << small->width() << "x"
                  << small->height() << " at " << x << "," << y;
            }
        }
      }
}

// The scaled copy against its definition, with rectangles partly outside
// both surfaces; the destination lies inside guard memory that must not move.
TEST(gfx2d_Surface, ScaledCopyMatchesDefinitionAndStaysInside) {
  const int W = 13, H = 9, G = 8;
  std::mt19937 rng(99);
  const PixelFormat fmts[] = {PixelFormat::rgb565(), PixelFormat::xrgb8888(), PixelFormat::bgr24()};
  for (const PixelFormat& df : fmts) {
    // The buffer has G guard pixels on each side of a row and G guard rows above and below. For
    // 5-6-5 a row takes (13 + 16) * 2 = 58 bytes.
    const int pitch = (W + 2 * G) * int(df.bytesPerPixel);
    std::vector<uint8_t> mem(size_t(pitch) * (H + 2 * G));
    auto src = Surface::create(11, 7, PixelFormat::argb8888());
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 11; ++x) src->format().writePixel(src->at(x, y), rng());
    for (int iter = 0; iter < 300; ++iter) {
      for (auto& b : mem) b = 0xCD;
      // The wrapped surface starts 8 rows down and 8 pixels in, and uses the full buffer pitch, so
      // stepping to its next row passes over the guards.
      auto dst = Surface::wrap(mem.data() + G * pitch + G * df.bytesPerPixel, W, H, pitch, df);
      const int dx = int(rng() % 30) - 10, dy = int(rng() % 24) - 8;
      // Zero sizes occur and must copy nothing; the loops below then never reach the divisions by
      // dw and dh.
      const int dw = int(rng() % 20), dh = int(rng() % 16);
      const int sx = int(rng() % 20) - 5, sy = int(rng() % 14) - 4;
      // Source sizes can be negative, which walks the source backwards from sx or sy.
      const int sw = int(rng() % 20) - 4, sh = int(rng() % 16) - 8;
      std::vector<uint8_t> want = mem;
      for (int r = 0; r < dh; ++r)
        for (int c = 0; c < dw; ++c) {
          // The offset is scaled by integer division, which truncates toward zero: 2 source pixels
          // spread over 4 give offsets 0, 0, 1, 1.
          const int x = dx + c, y = dy + r, u = sx + c * sw / dw, v = sy + r * sh / dh;
          // A pixel outside either surface is skipped without changing the scale, so clipping must
          // not shift the pixels that remain.
          if (x < 0 || x >= W || y < 0 || y >= H || u < 0 || u >= 11 || v < 0 || v >= 7) continue;
          df.writePixel(want.data() + (G + y) * pitch + (G + x) * df.bytesPerPixel,
                        src->format().readPixel(src->at(u, v)));
        }
      copySurfaceRect(*dst, dx, dy, dw, dh, *src, sx, sy, sw, sh);
      // Comparing the whole buffer checks the copied pixels, the untouched ones and the guards
      // together.
      ASSERT_EQ(want, mem) << "dst " << dx << "," << dy << " " << dw << "x" << dh << " src " << sx
                           << "," << sy << " " << sw << "x" << sh;
    }
  }
}

TEST(gfx2d_Surface, UpsideDownCopy) {
  auto src = Surface::create(2, 3, PixelFormat::xrgb8888());
  auto dst = Surface::create(2, 3, PixelFormat::rgb565());
  for (int y = 0; y < 3; ++y) src->format().writePixel(src->at(0, y), 0x100000u * (y + 1) * 8);
  // Starting at source row 2 with a height of -3, destination rows 0, 1 and 2 take source rows 2,
  // 1 and 0.
  copySurfaceRect(*dst, 0, 0, 2, 3, *src, 0, 2, 2, -3);
  for (int y = 0; y < 3; ++y)
    EXPECT_EQ(0xFF000000u | 0x100000u * (3 - y) * 8, dst->format().readPixel(dst->at(0, y)));
}

TEST(gfx2d_Surface, SdlCanWrapTheMemory) {
  auto s = Surface::create(5, 3, PixelFormat::rgb565());
  ASSERT_EQ(uint32_t(SDL_PIXELFORMAT_RGB565), s->sdlPixelFormat());
  // SDL's RGB888 is a 32-bit format with an unused top byte, so it matches xrgb8888 and not the
  // 24-bit layout.
  EXPECT_EQ(uint32_t(SDL_PIXELFORMAT_RGB888), Surface::create(1, 1, PixelFormat::xrgb8888())->sdlPixelFormat());
  EXPECT_EQ(uint32_t(SDL_PIXELFORMAT_BGR24), Surface::create(1, 1, PixelFormat::bgr24())->sdlPixelFormat());
  // SDL draws straight into the surface's pixels here, so the surface must outlive the wrapper;
  // SDL_FreeSurface releases the wrapper and leaves memory it was given alone.
  SDL_Surface* w = SDL_CreateRGBSurfaceWithFormatFrom(s->pixels(), s->width(), s->height(), 16,
                                                      s->pitch(), s->sdlPixelFormat());
  ASSERT_TRUE(w);
  SDL_Rect r{1, 1, 2, 1};
  SDL_FillRect(w, &r, 0xF800);
  SDL_FreeSurface(w);
  // The filled rectangle covers (1, 1) and (2, 1). Full red 0xF800 reads back as 0xF8 with alpha
  // supplied by the format, and (3, 1), just outside, must still be the black of a new surface.
  EXPECT_EQ(0xFFF80000u, s->format().readPixel(s->at(2, 1)));
  EXPECT_EQ(0xFF000000u, s->format().readPixel(s->at(3, 1)));
}
