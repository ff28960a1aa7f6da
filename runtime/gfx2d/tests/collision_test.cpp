// Pixel-exact collision against a brute-force overlap of the two pictures.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "vexil/canvas.h"

using namespace vx;

namespace {

// Each pixel draws rng() % 100: below density it gets a random value, otherwise the mask colour
// with alpha 0x12. Density 0 therefore leaves the whole frame transparent, and 100 gives every
// pixel a random value.
std::unique_ptr<Canvas> frame(int w, int h, const PixelFormat& f, std::mt19937& rng, int density) {
  auto c = std::make_unique<Canvas>(nullptr, Surface::create(w, h, f), 0);
  c->setMaskColor(0xFF00FF);
  // Sparse pictures, so that boxes overlap often without pixels meeting.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      c->writePixelFast(x, y, int(rng() % 100) < density ? rng() : 0x12FF00FF);
  return c;
}

// XOR leaves only the bits that differ from the mask colour, and the AND drops alpha, so
// 0x12FF00FF against 0xFF00FF gives 0: transparent.
bool solidAt(Canvas& c, int x, int y) {
  return ((c.readPixelFast(x, y) ^ c.getMaskColor()) & 0xFFFFFF) != 0;
}

// The reference answer for collide(): walks every pixel of a and looks up the pixel of b at the
// same place. A handle is subtracted from its position to get the picture's top left corner.
bool bruteCollide(Canvas& a, int x1, int y1, Canvas& b, int x2, int y2) {
  const int ax = x1 - a.handleX(), ay = y1 - a.handleY();
  const int bx = x2 - b.handleX(), by = y2 - b.handleY();
  for (int y = 0; y < a.getHeight(); ++y)
    for (int x = 0; x < a.getWidth(); ++x) {
      // From a's column to the shared plane, then into b: with ax = 0 and bx = 9, column 9 of a
      // meets column 0 of b, and columns 0 to 8 give a negative u and are skipped.
      const int u = ax + x - bx, v = ay + y - by;
      if (u < 0 || v < 0 || u >= b.getWidth() || v >= b.getHeight()) continue;
      if (solidAt(a, x, y) && solidAt(b, u, v)) return true;
    }
  return false;
}

// The rectangle is half-open, so a zero or negative rw or rh contains no pixel and the result is
// false.
bool bruteRect(Canvas& a, int x, int y, int rx, int ry, int rw, int rh) {
  for (int py = 0; py < a.getHeight(); ++py)
    for (int px = 0; px < a.getWidth(); ++px) {
      const int wx = x - a.handleX() + px, wy = y - a.handleY() + py;
      if (wx >= rx && wx < rx + rw && wy >= ry && wy < ry + rh && solidAt(a, px, py)) return true;
    }
  return false;
}

}  // namespace

TEST(gfx2d_Collision, MaskBitsLayout) {
  std::mt19937 rng(1);
  auto c = frame(70, 2, PixelFormat::rgb565(), rng, 0);
  c->writePixelFast(0, 0, 0xFFFFFF);
  c->writePixelFast(33, 0, 0xFFFFFF);
  c->writePixelFast(69, 1, 0xFFFFFF);
  EXPECT_TRUE(c->rectCollide(0, 0, 0, 0, 1, 1, false));  // builds the mask
  // 70 columns at 32 to a word round up to 3 words a row, so row 1 starts at m[3].
  ASSERT_EQ(3, c->maskPitch());
  const uint32_t* m = c->collisionMask();
  EXPECT_EQ(0x80000000u, m[0]);
  // Column 33 is word 1, bit 31 - 1 = 30: the leftmost pixel of a word is its highest bit.
  EXPECT_EQ(0x40000000u, m[1]);
  EXPECT_EQ(0u, m[2]);
  EXPECT_EQ(0u, m[3] | m[4]);
  EXPECT_EQ(0x04000000u, m[5]);  // column 69: bit 31 - 5; bits past the width 0
}

TEST(gfx2d_Collision, RandomFramesMatchBruteForce) {
  std::mt19937 rng(77);
  // Both ends are included: r(-5, 5) takes rng() % 11 and adds -5.
  auto r = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  int hits = 0, misses = 0;
  for (int iter = 0; iter < 1500; ++iter) {
    const PixelFormat f = iter % 2 ? PixelFormat::rgb565() : PixelFormat::argb8888();
    auto a = frame(r(1, 100), r(1, 12), f, rng, r(1, 25));
    auto b = frame(r(1, 100), r(1, 12), f, rng, r(1, 10));
    a->setHandle(r(-5, 5), r(-3, 3));
    b->setHandle(r(-5, 5), r(-3, 3));
    const int x1 = r(-20, 20), y1 = r(-6, 6), x2 = r(-90, 90), y2 = r(-10, 10);
    const bool want = bruteCollide(*a, x1, y1, *b, x2, y2);
    ASSERT_EQ(want, a->collide(x1, y1, *b, x2, y2, false)) << iter;
    // Swapping the two canvases must not change the answer.
    ASSERT_EQ(want, b->collide(x2, y2, *a, x1, y1, false)) << iter;
    (want ? hits : misses)++;
    // Drawing on a canvas keeps its mask current.
    if (iter % 5 == 0) {
      a->setColor(rng());
      a->rect(r(0, 50), r(0, 6), r(1, 30), r(1, 4), rng() & 1);
      // The end points may lie outside the canvas, so clipped drawing must keep the mask right
      // too.
      a->line(r(-5, 60), r(-2, 12), r(-5, 60), r(-2, 12));
      ASSERT_EQ(bruteCollide(*a, x1, y1, *b, x2, y2), a->collide(x1, y1, *b, x2, y2, false));
    }
    // Sizes start at -2 so that empty and negative rectangles are compared as well.
    const int rx = r(-30, 110), ry = r(-8, 14), rw = r(-2, 60), rh = r(-2, 10);
    ASSERT_EQ(bruteRect(*a, x1, y1, rx, ry, rw, rh), a->rectCollide(x1, y1, rx, ry, rw, rh, false))
        << iter << " rect " << rx << "," << ry << " " << rw << "x" << rh;
  }
  // Guards against a run in which nearly all cases go one way and the comparisons prove little.
  EXPECT_GT(hits, 100);
  EXPECT_GT(misses, 100);
}

TEST(gfx2d_Collision, BoxesAndEdges) {
  std::mt19937 rng(5);
  auto a = frame(10, 10, PixelFormat::xrgb8888(), rng, 100);
  auto b = frame(10, 10, PixelFormat::xrgb8888(), rng, 100);
  // A handle of 5,5 drawn at 5,5 puts the box at 0 to 9 on both axes.
  a->setHandle(5, 5);
  // Touching edges do not collide; one pixel of overlap does.
  EXPECT_FALSE(a->collide(5, 5, *b, 10, 0, true));
  EXPECT_FALSE(a->collide(5, 5, *b, 10, 0, false));
  EXPECT_TRUE(a->collide(5, 5, *b, 9, 0, true));
  EXPECT_TRUE(a->collide(5, 5, *b, 9, 9, false));
  EXPECT_FALSE(a->collide(5, 5, *b, 0, 10, false));
  EXPECT_FALSE(a->rectCollide(5, 5, 10, 0, 5, 5, true));
  EXPECT_TRUE(a->rectCollide(5, 5, 9, 9, 5, 5, false));
  // rectOnly ignores pixels: an empty frame's box still overlaps.
  auto empty = frame(10, 10, PixelFormat::xrgb8888(), rng, 0);
  EXPECT_TRUE(empty->collide(0, 0, *b, 3, 3, true));
  EXPECT_FALSE(empty->collide(0, 0, *b, 3, 3, false));
}

// The mask colour compares RGB only: other alphas are still transparent.
TEST(gfx2d_Collision, AlphaIsIgnored) {
  auto a = std::make_unique<Canvas>(nullptr, Surface::create(4, 4, PixelFormat::argb8888()), 0);
  auto b = std::make_unique<Canvas>(nullptr, Surface::create(4, 4, PixelFormat::argb8888()), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) a->writePixelFast(x, y, 0xFF000000), b->writePixelFast(x, y, 0xFFFFFFFF);
  EXPECT_FALSE(a->collide(0, 0, *b, 1, 1, false));
  // Alpha is 0 but blue is 1, so this pixel differs from black and counts as solid; with b at 1,1
  // it lies over b's white pixel 2,2.
  a->writePixelFast(3, 3, 0x00000001);
  EXPECT_TRUE(a->collide(0, 0, *b, 1, 1, false));
}
