// Canvas drawing against independent references: a per-pixel model of the
// blit, SDL's blitter on the same bytes, a closed form of the line, and
// clipped drawing against unclipped drawing.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "raster.h"
#include "vexil/canvas.h"

using namespace vx;

namespace {

// A null result means the surface could not be created. The tests dereference the canvas without
// checking, so they use only sizes and layouts that Surface::create accepts.
std::unique_ptr<Canvas> make(int w, int h, const PixelFormat& f, uint32_t flags = 0) {
  auto s = Surface::create(w, h, f);
  return s ? std::make_unique<Canvas>(nullptr, std::move(s), flags) : nullptr;
}

// Random picture with about 40% pixels of `key`.
void randomize(Canvas& c, std::mt19937& rng, uint32_t keyArgb) {
  // Pixels go straight into the surface's memory, past origin, viewport and the canvas's own write
  // methods. The second random number is drawn only for pixels that do not take the key, so the
  // sequence depends on the choices before it.
  Surface* s = c.getSurface();
  for (int y = 0; y < s->height(); ++y)
    for (int x = 0; x < s->width(); ++x)
      s->format().writePixel(s->at(x, y), rng() % 5 < 2 ? keyArgb : rng() | 0xFF000000u);
}

// Copies whole rows including any padding up to the pitch, so comparing two results also catches a
// write that runs past the last pixel of a row.
std::vector<uint8_t> bytes(const Canvas& c) {
  const Surface* s = c.getSurface();
  return {s->pixels(), s->pixels() + size_t(s->pitch()) * s->height()};
}

// Per-pixel model of a blit onto `dst` (whose bytes are `out`).
void modelBlit(std::vector<uint8_t>& out, const Canvas& dst, int64_t x, int64_t y,
               const Canvas& src, int64_t sx, int64_t sy, int64_t w, int64_t h, bool solid) {
  // The model visits each destination pixel in the viewport and asks which source pixel lands
  // there. There is no clipped rectangle to compute and so none to get wrong. Coordinates are
  // 64-bit because the cases use INT_MIN and INT_MAX.
  const Surface& D = *dst.getSurface();
  const Surface& S = *src.getSurface();
  const Rect& v = dst.viewport();
  // The surface position of the source rectangle's corner. With x 5, origin 7 and handle 2 it is
  // 10, so with sx 1 the destination column 10 reads source column 1.
  const int64_t ox = x + dst.originX() - src.handleX(), oy = y + dst.originY() - src.handleY();
  for (int py = v.top; py < v.bottom; ++py)
    for (int px = v.left; px < v.right; ++px) {
      const int64_t u = px - ox + sx, t = py - oy + sy;
      // A zero or negative w or h makes this true for each pixel, so such a blit draws nothing.
      // The next test drops the parts of the rectangle that lie outside the source picture.
      if (u < sx || u >= sx + w || t < sy || t >= sy + h) continue;
      if (u < 0 || t < 0 || u >= S.width() || t >= S.height()) continue;
      const uint8_t* sp = S.at(int(u), int(t));
      const uint32_t n = S.format().loadNative(sp);
      // The exclusive-or leaves the bits that differ from the key, and rgbMask discards alpha and
      // unused bits, so a pixel is transparent when its colour bits alone match.
      if (!solid && ((n ^ src.maskColorNative()) & S.format().rgbMask()) == 0) continue;
      // Writes into the copied bytes, not into the canvas. The offset uses the destination's pitch
      // because the copy keeps the row padding.
      D.format().writePixel(out.data() + size_t(py) * D.pitch() + size_t(px) * D.format().bytesPerPixel,
                            S.format().readPixel(sp));
    }
}

// Fields are in the order the tables list them: blit position, source corner and size, then
// destination origin, source handle, and destination viewport as corner and size.
struct BlitCase {
  int x, y, sx, sy, w, h;
  int ox, oy, hx, hy;
  int vx, vy, vw, vh;
};

// Applies a case's state, blits, and compares with the model.
void checkBlit(Canvas& dst, Canvas& src, const BlitCase& c, bool solid, const char* what) {
  // State goes in before the model runs, since modelBlit reads the origin, the handle and the
  // already clamped viewport back from the canvases.
  dst.setOrigin(c.ox, c.oy);
  dst.setViewport(c.vx, c.vy, c.vw, c.vh);
  src.setHandle(c.hx, c.hy);
  // The bytes are taken before the real blit, as the model needs the untouched destination. The
  // canvas is not reset afterwards, so successive cases draw over each other's results.
  std::vector<uint8_t> want = bytes(dst);
  modelBlit(want, dst, c.x, c.y, src, c.sx, c.sy, c.w, c.h, solid);
  dst.blit(c.x, c.y, src, c.sx, c.sy, c.w, c.h, solid);
  // A failed ASSERT returns from this helper only. A caller that must stop at the first failure
  // has to wrap the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(want, bytes(dst)) << what << (solid ? " solid" : " masked") << " at " << c.x << ","
                              << c.y << " src " << c.sx << "," << c.sy << " " << c.w << "x" << c.h
                              << " origin " << c.ox << "," << c.oy << " handle " << c.hx << ","
                              << c.hy << " viewport " << c.vx << "," << c.vy << " " << c.vw << "x"
                              << c.vh;
}

}  // namespace

TEST(gfx2d_Canvas, Defaults) {
  auto c = make(10, 6, PixelFormat::rgb565());
  EXPECT_EQ(0xFF000000u, c->getMaskColor());
  // Channels are cut to 5, 6 and 5 bits and shifted back without filling the low bits: 31 << 3 is
  // 0xF8 and 63 << 2 is 0xFC. colorArgb, in contrast, keeps the full colour.
  EXPECT_EQ(0xFFF8FCF8u, c->getColor());  // white, quantised
  EXPECT_EQ(0xFFFFFFFFu, c->colorArgb());
  EXPECT_EQ(0xFF000000u, c->getClsColor());
  int x, y, w, h;
  c->getViewport(x, y, w, h);
  EXPECT_EQ((std::vector<int>{0, 0, 10, 6}), (std::vector<int>{x, y, w, h}));
  EXPECT_EQ(16, c->getDepth());
  // The pitch of the collision mask counts 32-bit words, one bit per pixel, so ten pixels fit in
  // one word. The mask itself stays null until a pixel-exact collision test asks for it.
  EXPECT_EQ(1, c->maskPitch());
  EXPECT_EQ(nullptr, c->collisionMask());
  // The alpha passed in is 0, yet the stored colour comes out opaque.
  c->setColor(0x00FF0000);
  EXPECT_EQ(0xFFFF0000u, c->colorArgb());
  EXPECT_EQ(0xFFF80000u, c->getColor());
}

TEST(gfx2d_Canvas, BlitTableAgainstModel) {
  const BlitCase cases[] = {
      {3, 4, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 32, 24},
      {-3, 2, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 32, 24},        // starts left of the viewport
      {2, 2, 4, 0, 8, 8, 0, 0, 0, 0, 0, 0, 32, 24},         // source past its right edge
      {2, 2, -3, -2, 8, 8, 0, 0, 0, 0, 0, 0, 32, 24},       // source before its corner
      {5, 5, 0, 0, 8, 8, 0, 0, 4, 4, 3, 3, 10, 10},         // handle, small viewport
      {5, 5, 1, 1, 6, 6, 7, -3, 2, 1, 6, 2, 20, 9},         // origin too
      {30, 20, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 32, 24},       // bottom-right corner
      {-100, -100, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 32, 24},   // all off
      {3, 3, 0, 0, -4, 5, 0, 0, 0, 0, 0, 0, 32, 24},        // negative size
      {0, 0, 0, 0, 8, 8, 0, 0, 0, 0, 40, 40, 10, 10},       // viewport outside: nothing
      {INT_MAX - 2, 5, 0, 0, 8, 8, 10, 0, 0, 0, 0, 0, 32, 24},  // far off, no wrap
      {INT_MIN, INT_MIN, 0, 0, INT_MAX, INT_MAX, 0, 0, 0, 0, 0, 0, 32, 24},
      {0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 0, 0, 0, 0, 32, 24},
  };
  // A fixed seed makes each run see the same pictures, so a reported case can be reproduced.
  std::mt19937 rng(5);
  for (const PixelFormat& f : {PixelFormat::rgb565(), PixelFormat::xrgb8888(), PixelFormat::bgr24()}) {
    auto src = make(8, 8, f);
    auto dst = make(32, 24, f);
    // The mask colour belongs to the source canvas, and randomize gets the same value so that
    // roughly two fifths of the sprite is transparent. The destination's own mask colour plays no
    // part in the blit.
    src->setMaskColor(0xFF00FF);
    randomize(*src, rng, 0xFF00FF);
    randomize(*dst, rng, 0);
    for (const BlitCase& c : cases)
      for (bool solid : {true, false}) checkBlit(*dst, *src, c, solid, "table");
  }
}

// Random sprites, positions, handles, origins and viewports: the model, and
// SDL's blitter with a colour key and clip rectangle on the same bytes.
TEST(gfx2d_Canvas, RandomBlitsMatchModelAndSdl) {
  std::mt19937 rng(11);
  // Both bounds are included: r(1, 40) can return 1 and can return 40.
  auto r = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  for (const PixelFormat& f : {PixelFormat::rgb565(), PixelFormat::xrgb8888()}) {
    auto dst = make(48, 40, f);
    for (int iter = 0; iter < 2000; ++iter) {
      auto src = make(r(1, 40), r(1, 40), f);
      const uint32_t key = rng() & 0xFFFFFF;
      src->setMaskColor(key);
      randomize(*src, rng, key);
      randomize(*dst, rng, 0);
      // The ranges reach past both canvases on each side and include negative sizes and viewports.
      // That brings empty, partly clipped and fully clipped blits into the mix.
      const BlitCase c{r(-50, 60), r(-50, 60), r(-10, 30), r(-10, 30), r(-3, 50), r(-3, 50),
                       r(-20, 20), r(-20, 20), r(-10, 10), r(-10, 10),
                       r(-10, 45), r(-10, 40), r(-5, 60), r(-5, 50)};
      const bool solid = rng() & 1;
      // SDL on a copy of the destination.
      std::vector<uint8_t> sdlBytes = bytes(*dst);
      // This must come before the clip rectangle is read below, because setViewport clamps the
      // request to the surface and SDL has to be given the clamped result. checkBlit sets the same
      // state again, which changes nothing.
      dst->setOrigin(c.ox, c.oy);
      dst->setViewport(c.vx, c.vy, c.vw, c.vh);
      src->setHandle(c.hx, c.hy);
      const Surface& S = *src->getSurface();
      // Both SDL surfaces only wrap existing memory: the source wraps the canvas's own pixels, the
      // destination wraps sdlBytes. Freeing them later releases the wrappers and leaves the bytes
      // in place for the comparison.
      SDL_Surface* ss = SDL_CreateRGBSurfaceWithFormatFrom(S.pixels(), S.width(), S.height(),
                                                           int(f.depth), S.pitch(), S.sdlPixelFormat());
      SDL_Surface* ds = SDL_CreateRGBSurfaceWithFormatFrom(sdlBytes.data(), 48, 40, int(f.depth),
                                                           dst->pitch(), S.sdlPixelFormat());
      ASSERT_TRUE(ss && ds);
      if (!solid) SDL_SetColorKey(ss, SDL_TRUE, src->maskColorNative());
      const Rect& v = dst->viewport();
      // Viewport edges are half-open, so right minus left is the width SDL expects.
      SDL_Rect clip{v.left, v.top, v.right - v.left, v.bottom - v.top};
      SDL_SetClipRect(ds, &clip);
      SDL_Rect sr{c.sx, c.sy, c.w, c.h};
      // SDL knows no origin or handle, so both are folded into the position. It ignores the width
      // and height given here and takes the size from the source rectangle.
      SDL_Rect dr{c.x + c.ox - c.hx, c.y + c.oy - c.hy, 0, 0};
      SDL_BlitSurface(ss, &sr, ds, &dr);
      SDL_FreeSurface(ss);
      SDL_FreeSurface(ds);

      checkBlit(*dst, *src, c, solid, "random");
      // By now checkBlit has drawn on the canvas, so this compares SDL's result with the canvas's
      // own blit. The two references thus check the same picture independently.
      ASSERT_EQ(sdlBytes, bytes(*dst)) << "SDL differs, iteration " << iter;
    }
  }
}

// Blits within one canvas behave as if the source were copied first, in
// every direction.
TEST(gfx2d_Canvas, OverlappingSelfBlits) {
  std::mt19937 rng(3);
  for (const PixelFormat& f : {PixelFormat::rgb565(), PixelFormat::xrgb8888(), PixelFormat::bgr24()})
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        for (bool solid : {true, false}) {
          // With no displacement the source and destination rectangles coincide, which tests no
          // direction of copying.
          if (!dx && !dy) continue;
          auto c = make(40, 30, f);
          c->setMaskColor(0x0000FF);
          randomize(*c, rng, 0x0000FF);
          // The snapshot has memory of its own, so a blit from it cannot read pixels it has just
          // written. It needs the mask colour too, since the key is taken from the source canvas.
          auto snap = make(40, 30, f);
          snap->setMaskColor(0x0000FF);
          std::memcpy(snap->pixels(), c->pixels(), size_t(c->pitch()) * 30);
          auto want = make(40, 30, f);
          std::memcpy(want->pixels(), c->pixels(), size_t(c->pitch()) * 30);
          // The shift of 3 columns and 5 rows is smaller than the 20x15 rectangle, so source and
          // target overlap in each direction. For dx 1 and dy 0, 17 of 20 columns overlap, and a
          // plain left-to-right copy would read pixels it had already replaced. The targets stay
          // inside 40x30, so clipping plays no part.
          want->blit(8 + 3 * dx, 6 + 5 * dy, *snap, 8, 6, 20, 15, solid);
          c->blit(8 + 3 * dx, 6 + 5 * dy, *c, 8, 6, 20, 15, solid);
          ASSERT_EQ(bytes(*want), bytes(*c)) << f.depth << " " << dx << "," << dy << " " << solid;
        }
}

// Sprite-like picture: runs of 1 to 16 pixels, alternately of the key's RGB
// (with any alpha, which must not matter) and of other colours.
void stripes(Canvas& c, std::mt19937& rng, uint32_t keyRgb) {
  Surface* s = c.getSurface();
  for (int y = 0; y < s->height(); ++y) {
    // Whether a row opens with a key run or an opaque one is random. The outer loop flips the kind
    // after each run, and the inner loop advances x, cutting the last run at the row's end.
    bool key = rng() & 1;
    for (int x = 0; x < s->width(); key = !key)
      for (int n = 1 + int(rng() % 16); n > 0 && x < s->width(); --n, ++x)
        s->format().writePixel(s->at(x, y), key ? (keyRgb & 0xFFFFFFu) | (rng() & 0xFF000000u)
                                                : rng() | 0xFF000000u);
  }
}

// The opaque runs of a picture against the pixel-by-pixel key test, over
// odd sizes and clipped source rectangles.
TEST(gfx2d_Canvas, KeyRunsBlitLikeThePixelTest) {
  // The widths include a single pixel and values just past 16 and 32, and the picture of 100
  // columns still fits the destination below.
  struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {3, 5}, {17, 9}, {33, 7}, {40, 3}, {64, 2}, {100, 4}};
  std::mt19937 rng(17);
  for (const PixelFormat& f : {PixelFormat::rgb565(), PixelFormat::argb4444(), PixelFormat::bgr24(),
                               PixelFormat::xrgb8888(), PixelFormat::argb8888()})
    for (const Size& z : sizes) {
      auto src = make(z.w, z.h, f);
      src->setMaskColor(0x00FF00FF);
      stripes(*src, rng, 0xFF00FF);
      // The spans describe the whole picture for one native key value. They are built once per
      // picture and then used for each cut, so blitSpans has to trim runs that start or end
      // outside the cut.
      raster::KeySpans spans;
      ASSERT_TRUE(raster::makeKeySpans(*src->getSurface(), src->maskColorNative(), spans));
      // Whole, and cut on each side and down to single pixels.
      const int cuts[][4] = {{0, 0, z.w, z.h},           {1, 0, z.w - 1, z.h},
                             {0, 1, z.w, z.h - 1},       {0, 0, z.w - 1, z.h},
                             {z.w / 2, z.h / 2, 1, 1},   {z.w / 3, 0, (z.w + 1) / 2, z.h},
                             {z.w - 1, z.h - 1, 1, 1},   {1, 1, z.w - 2, z.h - 2}};
      for (const auto& c : cuts) {
        // Narrow pictures turn some cuts empty or negative: a width of 1 gives z.w - 1 = 0 and z.w
        // - 2 = -1. Those are skipped instead of being passed to the raster functions.
        if (c[2] <= 0 || c[3] <= 0) continue;
        // At 110x12 the destination holds the largest picture, 100x4, and the tallest, 9 rows,
        // when placed at (3, 2). The raster calls therefore never need clipping on the destination
        // side.
        auto want = make(110, 12, f);
        randomize(*want, rng, 0);
        auto got = make(110, 12, f);
        // Both canvases start from the same random background, so a transparent pixel that gets
        // painted, or an opaque one left out, shows up as a difference.
        std::memcpy(got->pixels(), want->pixels(), size_t(want->pitch()) * 12);
        raster::blit(*want->getSurface(), 3, 2, *src->getSurface(), c[0], c[1], c[2], c[3], true,
                     src->maskColorNative());
        raster::blitSpans(*got->getSurface(), 3, 2, *src->getSurface(), spans, c[0], c[1], c[2],
                          c[3]);
        ASSERT_EQ(bytes(*want), bytes(*got)) << f.depth << " bits, " << z.w << "x" << z.h
                                             << " cut " << c[0] << "," << c[1] << " " << c[2]
                                             << "x" << c[3];
      }
    }
}

// A picture drawn masked again and again keeps its runs; every way of
// changing its pixels or its mask colour must show in the next blits.
TEST(gfx2d_Canvas, MaskedBlitsFollowPictureChanges) {
  constexpr uint32_t kKey = 0xFF00FF, kRed = 0xFF0000, kBlue = 0x0000FF;
  struct Change {
    const char* what;
    // A plain function pointer suffices because the lambdas below capture nothing; the colours
    // they use are constants.
    void (*apply)(Canvas& pic, Canvas& other);
  };
  const Change changes[] = {
      {"WritePixel", [](Canvas& p, Canvas&) {
         // Even columns only: 0, 4, 8 and so on turn red, while 2, 6, 10 and so on become
         // transparent. The edit thus creates new opaque pixels and new gaps.
         for (int x = 0; x < 21; x += 2) p.writePixel(x, 3, x % 4 ? kKey : kRed);
       }},
      {"fast writes in a lock, blits between", [](Canvas& p, Canvas& o) {
         // The two blits give the canvas a chance to make runs while the lock is still held.
         // Writes that follow in the same lock must not be hidden by those runs.
         p.lock();
         p.writePixelFast(4, 4, kKey);
         o.blit(0, 0, p, 0, 0, 21, 13, false);
         o.blit(0, 0, p, 0, 0, 21, 13, false);
         p.writePixelFast(5, 4, kRed);
         p.writePixelFast(6, 4, kKey);
         p.unlock();
       }},
      {"WriteRowFast", [](Canvas& p, Canvas&) {
         const uint32_t row[5] = {kKey, kRed, kKey, kKey, kBlue};
         p.writeRowFast(7, 6, row, 5);
       }},
      {"raw writes under a lock", [](Canvas& p, Canvas&) {
         // These writes go through the format into memory, so no canvas method sees them. Only the
         // lock and unlock around them can tell the canvas that its pixels may have changed.
         p.lock();
         p.format().writePixel(p.getSurface()->at(1, 1), kRed);
         p.format().writePixel(p.getSurface()->at(2, 1), kKey);
         p.unlock();
       }},
      {"raw writes then damage", [](Canvas& p, Canvas&) {
         // No lock is held here, so the damage call is the only notice the canvas gets. Its
         // rectangle is left, top, right, bottom with the far edges excluded, which covers exactly
         // row 12.
         for (int x = 0; x < 21; ++x) p.format().writePixel(p.getSurface()->at(x, 12), x & 1 ? kKey : kBlue);
         p.damage({0, 12, 21, 13});
       }},
      {"Plot", [](Canvas& p, Canvas&) {
         p.setColor(kKey);
         p.plot(10, 10);
         p.setColor(kRed);
         p.plot(11, 10);
       }},
      {"Rect", [](Canvas& p, Canvas&) {
         p.setColor(kKey);
         p.rect(2, 2, 9, 5, true);
         p.setColor(kBlue);
         p.rect(8, 5, 9, 5, false);
       }},
      {"Cls", [](Canvas& p, Canvas&) {
         // cls fills only the viewport, so the change is confined to a 10x4 area; the viewport is
         // then set back to the whole picture.
         p.setViewport(3, 3, 10, 4);
         p.setClsColor(kBlue);
         p.cls();
         p.setViewport(0, 0, 21, 13);
       }},
      {"Line", [](Canvas& p, Canvas&) {
         p.setColor(kKey);
         p.line(0, 0, 20, 12);
       }},
      {"Oval", [](Canvas& p, Canvas&) {
         p.setColor(kRed);
         p.oval(3, 2, 12, 9, true);
         p.setColor(kKey);
         p.oval(6, 4, 6, 5, true);
       }},
      {"blitted into", [](Canvas& p, Canvas& o) { p.blit(-5, 4, o, 0, 0, 20, 5, true); }},
      {"CopyPixelFast in a lock, blits between", [](Canvas& p, Canvas& o) {
         // Row 0 of the other canvas is prepared first, one red pixel and then two of the key.
         // copyPixelFast does not advance the change counter, so the counter alone cannot reveal
         // these copies; the surrounding lock has to.
         for (int x = 0; x < 21; ++x) o.writePixel(x, 0, x % 3 ? kKey : kRed);
         p.lock();
         o.blit(0, 0, p, 0, 0, 21, 13, false);
         o.blit(0, 0, p, 0, 0, 21, 13, false);
         for (int x = 0; x < 21; ++x) p.copyPixelFast(x, 5, o, x, 0);
         p.unlock();
       }},
      {"mask colour", [](Canvas& p, Canvas&) {
         // The colour of the first pixel not of the key becomes the key.
         const uint32_t key = p.getMaskColor() & 0xFFFFFF;
         uint32_t c = key;
         // Walks the picture row by row: step 25 reads column 4 of row 1. It stops only on a
         // colour other than the key, so the picture must contain one. The pixels stay as they are
         // and only their transparency changes, which makes runs built for the old key wrong.
         for (int x = 0; c == key; ++x) c = p.readPixel(x % 21, x / 21) & 0xFFFFFF;
         p.setMaskColor(c);
       }},
      {"swapped pixels", [](Canvas& p, Canvas& o) { p.swapPixels(o); }},
      {"swapped pixels, other way", [](Canvas& p, Canvas& o) { o.swapPixels(p); }},
  };
  std::mt19937 rng(23);
  for (const PixelFormat& f : {PixelFormat::rgb565(), PixelFormat::xrgb8888()})
    for (const Change& c : changes) {
      // Each change gets fresh canvases, so leftovers of an earlier change cannot cause or hide a
      // failure.
      auto pic = make(21, 13, f);
      pic->setMaskColor(kKey);
      stripes(*pic, rng, kKey);
      auto other = make(21, 13, f);
      randomize(*other, rng, kKey);
      auto dst = make(48, 40, f);
      randomize(*dst, rng, 0);
      // Enough unchanged blits for the runs to be made and used, partly off
      // the destination's edges too.
      auto draw = [&](const char* when) {
        // One blit lies fully inside; one starts at source (2, 1) and is cut on the left and at
        // the bottom; one is cut at the top and on the right, where only 8 of 21 columns remain.
        const BlitCase cases[] = {{5, 7, 0, 0, 21, 13, 0, 0, 0, 0, 0, 0, 48, 40},
                                  {-4, 30, 2, 1, 19, 12, 0, 0, 0, 0, 0, 0, 48, 40},
                                  {40, -3, 0, 0, 21, 13, 0, 0, 0, 0, 0, 0, 48, 40}};
        for (const BlitCase& b : cases) checkBlit(*dst, *pic, b, false, when);
      };
      // The wrapper is needed because checkBlit's ASSERT leaves only the helper. After the change
      // the drawing runs twice: once where outdated runs would show, and again when runs may have
      // been rebuilt.
      ASSERT_NO_FATAL_FAILURE(draw("before"));
      c.apply(*pic, *other);
      ASSERT_NO_FATAL_FAILURE(draw(c.what));
      ASSERT_NO_FATAL_FAILURE(draw(c.what));
    }
}

TEST(gfx2d_Canvas, BlitsBetweenLayoutsConvert) {
  auto src = make(4, 1, PixelFormat::argb8888());
  auto dst = make(4, 1, PixelFormat::rgb565());
  // The first pixel has alpha 0 but is red, so it must be drawn. The third loses its low bits in
  // 5-6-5: 0x12, 0x34 and 0x56 become 0x10, 0x34 and 0x50. The black pixel equals the default mask
  // colour and leaves the blue background.
  const uint32_t px[4] = {0x00FF0000, 0xFF000000, 0x7F123456, 0xFFFFFFFF};
  for (int x = 0; x < 4; ++x) src->writePixelFast(x, 0, px[x]);
  dst->setClsColor(0x0000FF);
  dst->cls();
  dst->blit(0, 0, *src, 0, 0, 4, 1, false);  // black with any alpha is the key
  EXPECT_EQ(0xFFF80000u, dst->readPixel(0, 0));
  EXPECT_EQ(0xFF0000F8u, dst->readPixel(1, 0));
  EXPECT_EQ(0xFF103450u, dst->readPixel(2, 0));
  EXPECT_EQ(0xFFF8FCF8u, dst->readPixel(3, 0));
}

// The mask colour is quantised to the layout: a loaded (0, 253, 0) equals
// the key (0, 255, 0) in 5-6-5, and alpha never takes part.
TEST(gfx2d_Canvas, MaskColourComparesQuantisedRgb) {
  // Examples in 5-6-5 green: 0xFD >> 2 and 0xFF >> 2 are both 63, so they match, whereas 0xF7 >> 2
  // is 61 and does not. In 8-bit channels nothing is dropped, so 0xFD and 0xFF stay different.
  struct Case {
    PixelFormat f;
    uint32_t pixel, key;
    bool transparent;
  } cases[] = {
      {PixelFormat::rgb565(), 0xFF00FD00, 0x00FF00, true},
      {PixelFormat::rgb565(), 0xFF00F700, 0x00FF00, false},
      {PixelFormat::rgb565(), 0xFF070307, 0x000000, true},
      {PixelFormat::xrgb1555(), 0xFF07F807, 0x00FF00, true},
      {PixelFormat::xrgb8888(), 0xFF00FD00, 0x00FF00, false},
      {PixelFormat::argb8888(), 0xFF000000, 0x000000, true},
      {PixelFormat::argb8888(), 0x12FF00FF, 0xFF00FF, true},
      {PixelFormat::argb4444(), 0xF0F0F0F0, 0xFFFFFF, true},
  };
  for (const Case& c : cases) {
    auto src = make(1, 1, c.f);
    auto dst = make(1, 1, c.f);
    src->writePixelFast(0, 0, c.pixel);
    src->setMaskColor(c.key);
    // Transparency is judged by the destination pixel staying the same, so the background must
    // differ from each test pixel even after rounding to the layout.
    dst->setClsColor(0x123456);
    dst->cls();
    const uint32_t before = dst->readPixel(0, 0);
    dst->blit(0, 0, *src, 0, 0, 1, 1, false);
    EXPECT_EQ(c.transparent, dst->readPixel(0, 0) == before) << std::hex << c.pixel << " " << c.key;
    // The collision mask agrees with the blit.
    EXPECT_EQ(!c.transparent, src->rectCollide(0, 0, 0, 0, 1, 1, false)) << std::hex << c.pixel;
  }
}

TEST(gfx2d_Canvas, ViewportAndPixelAccess) {
  auto c = make(20, 10, PixelFormat::rgb565());
  c->setMaskColor(0x00FF00);
  // The request is clamped to the surface: from (2, 3) on a 20x10 canvas there remain 18 columns
  // and 7 rows.
  c->setViewport(2, 3, 100, 100);
  int x, y, w, h;
  c->getViewport(x, y, w, h);
  EXPECT_EQ((std::vector<int>{2, 3, 18, 7}), (std::vector<int>{x, y, w, h}));
  c->setViewport(25, 0, 5, 5);  // wholly outside
  c->getViewport(x, y, w, h);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), (std::vector<int>{x, y, w, h}));
  // With an empty viewport even (0, 0) counts as outside, so the read returns the mask colour,
  // quantised to 0xFC in green.
  EXPECT_EQ(0xFF00FC00u, c->readPixel(0, 0));
  c->setColor(0xFFFFFF);
  c->rect(0, 0, 20, 10, true);
  c->cls();
  c->plot(1, 1);
  c->writePixel(1, 1, 0xFFFFFF);
  // The surface was never drawn on, so all bytes must still be zero after fill, cls and both pixel
  // writes met the empty viewport.
  EXPECT_EQ(std::vector<uint8_t>(size_t(c->pitch()) * 10, 0), bytes(*c));

  c->setViewport(0, 0, 20, 10);
  c->setOrigin(5, 2);
  // writePixel adds the origin: (1, 1) becomes (6, 3) on the surface. readPixelFast takes surface
  // coordinates and ignores origin and viewport, which is why it finds the pixel there.
  c->writePixel(1, 1, 0x00FF0000);
  EXPECT_EQ(0xFFF80000u, c->readPixelFast(6, 3));
  EXPECT_EQ(0xFFF80000u, c->readPixel(1, 1));
  EXPECT_EQ(0xFF00FC00u, c->readPixel(-6, 0));  // outside: the mask colour
  // Fast forms outside the surface: dropped, and the mask colour.
  const uint32_t changes = c->getChangeCounter();
  for (auto [px, py] : {std::pair{-1, 0}, {20, 0}, {0, 10}, {INT_MIN, INT_MAX}}) {
    c->writePixelFast(px, py, 0xFFFFFFFF);
    EXPECT_EQ(0xFF00FC00u, c->readPixelFast(px, py));
  }
  // A dropped write must not count as a change.
  EXPECT_EQ(changes, c->getChangeCounter());
}

// A row written at once against the same pixels written one by one: bytes,
// change counter and collision mask agree, runs partly or wholly outside
// the surface included.
TEST(gfx2d_Canvas, WriteRowFastIsPixelWritesInARow) {
  std::mt19937 rng(41);
  const PixelFormat fmts[] = {PixelFormat::rgb565(), PixelFormat::argb4444(), PixelFormat::bgr24(),
                              PixelFormat::argb8888(),
                              PixelFormat::fromMasks(16, 0x000F, 0xF000, 0x0F00, 0x00F0)};
  struct Run {
    int x, y, n;
  };
  // The surface is 37 wide, so its mask rows span two words. Of the run {30, 4, 20} only columns
  // 30 to 36 land, and {-5, 1, 12} lands on 0 to 6. {-8, 0, 8} ends just before column 0. The last
  // two test positions at the ends of the int range.
  const Run runs[] = {{0, 0, 37},  {3, 2, 10},  {-5, 1, 12},  {30, 4, 20}, {-10, 3, 60},
                      {36, 0, 1},  {37, 0, 4},  {-8, 0, 8},   {0, -1, 37}, {0, 5, 37},
                      {5, 2, 0},   {5, 2, -3},  {INT_MIN, 1, 40}, {INT_MAX - 2, 1, 2}};
  for (const PixelFormat& f : fmts)
    for (bool locked : {false, true})
      for (const Run& r : runs) {
        auto a = make(37, 5, f);
        auto b = make(37, 5, f);
        randomize(*a, rng, 0xFF000000u);
        std::memcpy(b->pixels(), a->pixels(), size_t(a->pitch()) * 5);
        // A pixel-exact test builds the masks.
        EXPECT_EQ(b->rectCollide(0, 0, 0, 0, 1, 1, false), a->rectCollide(0, 0, 0, 0, 1, 1, false));
        ASSERT_NE(nullptr, a->collisionMask());
        // The length is held at 0 for negative counts, since converting -3 to size_t would ask for
        // an enormous vector.
        std::vector<uint32_t> argb(size_t(std::max(r.n, 0)));
        // About a third of the pixels are the default key colour, so the row has to clear mask
        // bits as well as set them.
        for (uint32_t& v : argb) v = rng() % 3 ? rng() : 0xFF000000u;
        if (locked) a->lock(), b->lock();
        a->writeRowFast(r.x, r.y, argb.data(), r.n);
        // The sum is formed in 64 bits so that columns near the ends of the int range cannot
        // overflow before the conversion back.
        for (int i = 0; i < r.n; ++i)
          b->writePixelFast(int32_t(int64_t(r.x) + i), r.y, argb[size_t(i)]);
        if (locked) a->unlock(), b->unlock();
        const std::string what = std::to_string(f.depth) + " bits, run at " + std::to_string(r.x) +
                                 "," + std::to_string(r.y) + " of " + std::to_string(r.n);
        EXPECT_EQ(bytes(*b), bytes(*a)) << what;
        // Equal counters mean that the row call counts what the single writes count, with pixels
        // outside the surface adding nothing.
        EXPECT_EQ(b->getChangeCounter(), a->getChangeCounter()) << what;
        // The mask pitch is in 32-bit words, hence 5 rows times 4 bytes.
        EXPECT_EQ(0, std::memcmp(b->collisionMask(), a->collisionMask(),
                                 size_t(a->maskPitch()) * 5 * 4))
            << what;
      }
}

TEST(gfx2d_Canvas, CopyPixelFastKeepsAlphaAndCountsNoChange) {
  auto a = make(4, 4, PixelFormat::argb8888());
  auto b = make(4, 4, PixelFormat::argb8888());
  a->lock();
  b->lock();
  a->writePixelFast(1, 2, 0x7F102030);
  const uint32_t changes = b->getChangeCounter();
  b->copyPixelFast(3, 0, *a, 1, 2);
  b->copyPixelFast(4, 0, *a, 1, 2);  // outside: nothing
  EXPECT_EQ(changes, b->getChangeCounter());
  EXPECT_EQ(0x7F102030u, b->readPixelFast(3, 0));
  b->unlock();
  a->unlock();
  // The checked form applies both origins and viewports.
  b->setOrigin(1, 1);
  a->setOrigin(-1, 0);
  // The target (1, -1) plus origin (1, 1) is (2, 0); the source (2, 2) plus origin (-1, 0) is (1,
  // 2), the pixel written above.
  b->copyPixel(1, -1, *a, 2, 2);
  EXPECT_EQ(0x7F102030u, b->readPixelFast(2, 0));
}

TEST(gfx2d_Canvas, LocksNestAndRefreshTheMaskOnTheOutermostUnlock) {
  auto c = make(40, 2, PixelFormat::xrgb8888());
  // The untouched canvas is black, which is the default mask colour, so nothing collides, but the
  // call still creates the mask.
  EXPECT_FALSE(c->rectCollide(0, 0, 0, 0, 40, 2, false));  // builds the mask
  c->unlock();  // below depth 0: ignored
  EXPECT_EQ(0, c->lockDepth());
  c->lock();
  c->lock();
  c->writePixelFast(35, 1, 0xFFFFFF);
  c->unlock();
  // A row of 40 pixels takes two words, so row 1 starts at index 2. Column 35 falls in that row's
  // second word at bit 3 counted from the top, which gives 0x80000000 >> 3 once the mask is
  // refreshed.
  EXPECT_EQ(0u, c->collisionMask()[2 + 1]);  // still inside a lock
  c->unlock();
  EXPECT_EQ(0x80000000u >> 3, c->collisionMask()[2 + 1]);
  EXPECT_EQ(0, c->lockDepth());
  // Unlocked fast writes keep it current at once.
  c->writePixelFast(0, 0, 0xFFFFFF);
  EXPECT_EQ(0x80000000u, c->collisionMask()[0]);
  c->damage({0, 0, 40, 2});
  EXPECT_TRUE(c->rectCollide(0, 0, 35, 1, 1, 1, false));
}

TEST(gfx2d_Canvas, ChangeCounter) {
  auto c = make(16, 16, PixelFormat::rgb565());
  auto s = make(4, 4, PixelFormat::rgb565());
  // The count is compared relative to its starting value. Each of the five calls below adds one,
  // whatever number of pixels it touches, whereas line adds one per pixel drawn.
  uint32_t n = c->getChangeCounter();
  c->cls();
  c->plot(1, 1);
  c->rect(0, 0, 3, 3, false);
  c->oval(0, 0, 5, 5, true);
  c->blit(0, 0, *s, 0, 0, 4, 4, true);
  EXPECT_EQ(n + 5, c->getChangeCounter());
  c->line(0, 0, 4, 0);  // five pixels
  EXPECT_EQ(n + 10, c->getChangeCounter());
  c->setChangeCounter(77);
  EXPECT_EQ(77u, c->getChangeCounter());
}

TEST(gfx2d_Canvas, TextureMipmapsFollowChanges) {
  auto surface = Surface::create(4, 4, PixelFormat::xrgb8888());
  surface->attachLevel(Surface::create(2, 2, PixelFormat::xrgb8888()));
  Canvas c(nullptr, std::move(surface), canvasflags::Texture | canvasflags::Mipmap);
  c.setColor(0xFFFFFF);
  c.rect(0, 0, 2, 2, true);
  Surface* level = c.getSurface()->nextLevel();
  // The smaller level still holds its old content after the drawing. It is brought up to date only
  // when getTexSurface is called, so code reading a level directly must make that call first.
  EXPECT_EQ(0xFF000000u, level->format().readPixel(level->at(0, 0)));
  c.getTexSurface();
  // Texel (0, 0) covers the 2x2 block that was filled white; texel (1, 0) covers the untouched
  // block beside it and stays black.
  EXPECT_EQ(0xFFFFFFFFu, level->format().readPixel(level->at(0, 0)));
  EXPECT_EQ(0xFF000000u, level->format().readPixel(level->at(1, 0)));
}

TEST(gfx2d_Canvas, ZBuffer) {
  auto c = make(8, 8, PixelFormat::rgb565());
  const PixelFormat z = PixelFormat::fromMasks(16, 0, 0, 0, 0);
  EXPECT_TRUE(c->attachZBuffer(z));
  Surface* first = c->zBuffer();
  EXPECT_TRUE(c->attachZBuffer(z));
  // Attaching the same layout again keeps the existing surface, so a pointer taken earlier remains
  // the current one.
  EXPECT_EQ(first, c->zBuffer());
  EXPECT_EQ(8, first->width());
  c->detachZBuffer();
  EXPECT_EQ(nullptr, c->zBuffer());
}

// The display's z layout describes 24 bits of depth in 32: no colour
// layout, yet the z-buffer must attach (every 3D scene needs it).
TEST(gfx2d_Canvas, ZBufferOfADepthMaskLayout) {
  auto c = make(8, 8, PixelFormat::xrgb8888());
  ASSERT_TRUE(c->attachZBuffer(PixelFormat::fromMasks(32, 0, 0, 0, 0x00FFFFFF)));
  EXPECT_EQ(8 * 4, c->zBuffer()->pitch());
  c->detachZBuffer();
  // A depth of 12 bits is refused with a false result instead of being rounded up to a usable
  // size.
  EXPECT_FALSE(c->attachZBuffer(PixelFormat::fromMasks(12, 0, 0, 0, 0xFFF)));
}

// --- primitives ---------------------------------------------------------------

namespace {
// Lists pixels with any colour in surface coordinates, ignoring origin and viewport. The order is
// by row, then by column, and expected lists must be built or sorted the same way. It relies on
// the canvas starting out black and the default drawing colour being white.
std::vector<std::pair<int, int>> lit(Canvas& c) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < c.getHeight(); ++y)
    for (int x = 0; x < c.getWidth(); ++x)
      if (c.readPixelFast(x, y) & 0xFFFFFF) out.emplace_back(x, y);
  return out;
}
}  // namespace

TEST(gfx2d_Canvas, RectOutlineAndClipping) {
  std::mt19937 rng(17);
  auto r = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  // The four layouts take 2, 3, 4 and 1 bytes per pixel and are used in turn.
  const PixelFormat fmts[] = {PixelFormat::rgb565(), PixelFormat::bgr24(), PixelFormat::xrgb8888(),
                              PixelFormat::fromMasks(8, 0, 0xE0, 0x1C, 0x03)};
  for (int iter = 0; iter < 2000; ++iter) {
    const int W = 70, H = 20;
    auto c = make(W, H, fmts[iter % 4]);
    const int x = r(-10, 75), y = r(-10, 25), w = r(-2, 75), h = r(-2, 25);
    const int ox = r(-5, 5), oy = r(-5, 5), vx = r(-5, 65), vy = r(-5, 15), vw = r(0, 75),
              vh = r(0, 25);
    const bool solid = rng() & 1;
    c->setOrigin(ox, oy);
    c->setViewport(vx, vy, vw, vh);
    c->rect(x, y, w, h, solid);
    const Rect& v = c->viewport();
    std::vector<std::pair<int, int>> want;
    for (int py = 0; py < H; ++py)
      for (int px = 0; px < W; ++px) {
        // Undoes the origin and the rectangle's corner, so the pixel is tested in the rectangle's
        // own coordinates. A width or height of zero or less makes inside false everywhere.
        const int rx = px - ox - x, ry = py - oy - y;
        const bool inside = rx >= 0 && rx < w && ry >= 0 && ry < h;
        const bool edge = rx == 0 || ry == 0 || rx == w - 1 || ry == h - 1;
        if (inside && (solid || edge) && px >= v.left && px < v.right && py >= v.top && py < v.bottom)
          want.emplace_back(px, py);
      }
    ASSERT_EQ(want, lit(*c)) << x << "," << y << " " << w << "x" << h << " " << solid;
  }
  // One pixel wide or high: the outline is the solid rectangle.
  for (auto [w, h] : {std::pair{1, 7}, std::pair{9, 1}, std::pair{1, 1}}) {
    auto a = make(12, 12, PixelFormat::xrgb8888());
    auto b = make(12, 12, PixelFormat::xrgb8888());
    a->rect(2, 3, w, h, true);
    b->rect(2, 3, w, h, false);
    EXPECT_EQ(bytes(*a), bytes(*b));
  }
  auto c = make(8, 8, PixelFormat::xrgb8888());
  // INT_MIN plus INT_MAX is -1, so the first rectangle ends left of and above the canvas. For the
  // second, corner plus size does not fit in an int; neither may draw a pixel.
  c->rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, false);
  c->rect(INT_MAX, INT_MAX, INT_MAX, INT_MAX, true);
  EXPECT_TRUE(lit(*c).empty());
}

namespace {
// The line's pixels in closed form: step k along the major axis moves
// round-half-up(k * dminor / dmajor) along the minor one.
std::vector<std::pair<int, int>> closedLine(int x1, int y1, int x2, int y2) {
  std::vector<std::pair<int, int>> out;
  const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  const int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
  // Equal distances count as vertical: dy is the major axis unless dx is strictly larger, the same
  // choice as in the branch below.
  const int major = std::max(dx, dy), minor = dx <= dy ? dx : dy;
  for (int k = 0; k <= major; ++k) {
    // For dx 1 and dy 2 the step k = 1 gives (2 + 2) / 4 = 1, so the half is rounded away from the
    // start. The sign is applied afterwards, which makes lines in opposite directions mirror each
    // other. A major distance of 0 would divide by zero, so it yields the single starting point.
    const int m = major ? (2 * k * minor + major) / (2 * major) : 0;
    if (dx <= dy)
      out.emplace_back(x1 + sx * m, y1 + sy * k);
    else
      out.emplace_back(x1 + sx * k, y1 + sy * m);
  }
  // Sorted by row and then column to match the order in which lit lists its pixels.
  std::sort(out.begin(), out.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}
}  // namespace

TEST(gfx2d_Canvas, LinesFromTheCentreMatchTheClosedForm) {
  // The end points cover a 41x41 square around (20, 20), so each octant and the exact diagonals
  // occur. With the origin added the largest coordinate is 43, which fits the 45x45 canvas, so no
  // line is clipped.
  for (int ey = 0; ey < 41; ++ey)
    for (int ex = 0; ex < 41; ++ex) {
      auto c = make(45, 45, PixelFormat::rgb565());
      c->setOrigin(2, 3);
      c->line(20, 20, ex, ey);
      auto want = closedLine(22, 23, ex + 2, ey + 3);
      ASSERT_EQ(want, lit(*c)) << ex << "," << ey;
    }
  // A zero-length line is the first pixel of any line from that point.
  auto c = make(10, 10, PixelFormat::rgb565());
  c->setOrigin(3, 4);
  c->line(0, 0, 0, 0);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{3, 4}}), lit(*c));
}

TEST(gfx2d_Canvas, ClippedLinesStayInsideAndKeepInteriorLines) {
  std::mt19937 rng(23);
  auto r = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  for (int iter = 0; iter < 3000; ++iter) {
    auto c = make(40, 30, PixelFormat::xrgb8888());
    const int vx = r(0, 30), vy = r(0, 20), vw = r(1, 15), vh = r(1, 15);
    c->setViewport(vx, vy, vw, vh);
    // A copy of the viewport as the canvas clamped it; the requested values may reach past the
    // surface.
    const Rect v = c->viewport();
    int x1 = r(-60, 100), y1 = r(-60, 100), x2 = r(-60, 100), y2 = r(-60, 100);
    if (iter % 3 == 0) x1 = INT_MIN + r(0, 5), y2 = INT_MAX - r(0, 5);  // enormous lines
    c->line(x1, y1, x2, y2);
    auto got = lit(*c);
    for (auto [px, py] : got)
      ASSERT_TRUE(px >= v.left && px < v.right && py >= v.top && py < v.bottom);
    // The exact pixels are demanded only when both ends lie inside. For a line cut by the viewport
    // the test requires just that nothing is drawn outside, which also keeps closedLine's int
    // products small.
    const bool interior = x1 >= v.left && x1 < v.right && y1 >= v.top && y1 < v.bottom &&
                          x2 >= v.left && x2 < v.right && y2 >= v.top && y2 < v.bottom;
    if (interior) {
      ASSERT_EQ(closedLine(x1, y1, x2, y2), got);
    }
  }
  // A line crossing the viewport draws inside it.
  auto c = make(20, 20, PixelFormat::xrgb8888());
  c->setViewport(5, 5, 10, 10);
  c->line(-1000, 10, 1000, 10);
  // The viewport covers columns 5 to 14 and the line lies on row 10 inside it, so exactly ten
  // pixels must appear.
  EXPECT_EQ(10u, lit(*c).size());
}

// An oval drawn through a small viewport equals the whole oval restricted to
// that viewport, filled and outlined.
TEST(gfx2d_Canvas, ClippedOvalsEqualTheWholeOval) {
  std::mt19937 rng(29);
  auto r = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  for (int iter = 0; iter < 2000; ++iter) {
    const int x = r(-10, 40), y = r(-10, 30), w = r(-1, 40), h = r(-1, 30);
    const bool solid = rng() & 1;
    auto whole = make(50, 40, PixelFormat::rgb565());
    auto part = make(50, 40, PixelFormat::rgb565());
    whole->setOrigin(2, 1);
    part->setOrigin(2, 1);
    whole->oval(x, y, w, h, solid);
    // Only the second canvas gets a small viewport; the first is clipped by its surface alone and
    // so serves as the reference.
    part->setViewport(r(0, 45), r(0, 35), r(1, 20), r(1, 20));
    part->oval(x, y, w, h, solid);
    const Rect v = part->viewport();
    std::vector<std::pair<int, int>> want;
    for (auto [px, py] : lit(*whole)) {
      // Every pixel lies in the oval's box.
      ASSERT_TRUE(px >= x + 2 && px < x + 2 + w && py >= y + 1 && py < y + 1 + h)
          << x << "," << y << " " << w << "x" << h;
      if (px >= v.left && px < v.right && py >= v.top && py < v.bottom) want.emplace_back(px, py);
    }
    ASSERT_EQ(want, lit(*part)) << x << "," << y << " " << w << "x" << h << " " << solid;
  }
  // Far off and enormous ovals: nothing outside the canvas, no hang.
  auto c = make(8, 8, PixelFormat::rgb565());
  // The box runs from -2^30 to 2^30 - 2, so the canvas sits near its centre and the outline passes
  // far outside.
  c->oval(INT_MIN / 2, INT_MIN / 2, INT_MAX, INT_MAX, false);  // the canvas is inside it
  EXPECT_TRUE(lit(*c).empty());
  // This one ends at -1 and draws nothing. The count of 16 after the next call depends on that,
  // since both share the canvas: rows 3 and 4 with eight pixels each.
  c->oval(INT_MIN, INT_MIN, INT_MAX, INT_MAX, true);
  c->oval(-1000000, 3, 2000000, 2, true);
  EXPECT_EQ(16u, lit(*c).size());  // two full rows of the flat oval
}

TEST(gfx2d_Canvas, SmallOvals) {
  auto c = make(10, 10, PixelFormat::rgb565());
  c->oval(4, 4, 1, 1, true);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{4, 4}}), lit(*c));
  // A filled oval's outline is part of it, and its middle row spans the width.
  auto a = make(30, 30, PixelFormat::rgb565());
  auto b = make(30, 30, PixelFormat::rgb565());
  a->oval(3, 5, 21, 13, true);
  b->oval(3, 5, 21, 13, false);
  auto filled = lit(*a), outline = lit(*b);
  // The search needs the same row-then-column order that lit produces. The default order of pairs
  // compares x first and would not suit this list.
  for (auto p : outline) EXPECT_TRUE(std::binary_search(filled.begin(), filled.end(), p,
      [](auto l, auto r) { return l.second != r.second ? l.second < r.second : l.first < r.first; }));
  int middle = 0;
  // The oval starts at row 5 and is 13 high, so its middle row is 5 + 6 = 11.
  for (auto [px, py] : filled) middle += py == 11;
  EXPECT_EQ(21, middle);
}

// --- text ---------------------------------------------------------------------

namespace {
// Records what the canvas asks for and draws nothing. The text is copied into the record because a
// string_view does not own its characters.
struct FakeFont : CanvasFont {
  struct Call {
    uint32_t argb;
    int32_t x, y;
    std::string text;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  int32_t height() const override { return 8; }
  // Differing widths make a clipping bug visible that assumes a fixed advance. The parameter is
  // unsigned, so bytes from 0x80 up compare as large values and not as negative ones.
  int32_t charWidth(uint8_t c) const override { return c == 'i' ? 2 : c >= 0x80 ? 9 : 6; }
  void render(Canvas&, uint32_t argb, int32_t x, int32_t y, std::string_view s) override {
    calls.push_back({argb, x, y, std::string(s)});
  }
};
}  // namespace

TEST(gfx2d_Canvas, TextIsClippedByWholeCharacters) {
  FakeFont font;
  auto c = make(100, 40, PixelFormat::rgb565());
  c->setFont(&font);
  // In 5-6-5 the blue value 7 is rounded to 0, so the expected 0xFF000000 shows that the font
  // receives the quantised colour.
  c->setColor(0x000007);
  c->setViewport(10, 10, 50, 20);  // 10..60 x 10..30
  c->setOrigin(1, 0);
  // The expected x is the one before the origin is added. For "abcd" at 2, the surface position is
  // 3: "a" covers 3 to 9 and is dropped, "b" covers 9 to 15 and reaches into the viewport. The
  // text therefore starts at 2 + 6 = 8. Vertically, a line stays as long as part of its 8 rows
  // overlaps the viewport.
  struct Case {
    int x, y;
    const char* s;
    bool drawn;
    FakeFont::Call want;
  } cases[] = {
      {20, 12, "abc", true, {0xFF000000, 20, 12, "abc"}},
      // "a" (3..9) and "b" (9..15 with the origin) lie left of 10; "c" starts at 15... no: 9 <= 10.
      {2, 12, "abcd", true, {0xFF000000, 8, 12, "bcd"}},
      {-20, 12, "aii", false, {}},
      {40, 12, "abcdefgh", true, {0xFF000000, 40, 12, "abcd"}},  // 41, 47, 53, 59 start left of 60
      {20, 2, "x", false, {}},                                   // 2 + 8 <= 10
      {20, 3, "x", true, {0xFF000000, 20, 3, "x"}},
      {20, 30, "x", false, {}},
      {59, 20, "x", false, {}},  // 60 >= right
      {4, 20, "\xC8z", true, {0xFF000000, 4, 20, "\xC8z"}},  // bytes above 127 are characters
  };
  for (const Case& t : cases) {
    font.calls.clear();
    c->text(t.x, t.y, t.s);
    if (!t.drawn) {
      EXPECT_TRUE(font.calls.empty()) << t.s << " at " << t.x << "," << t.y;
      continue;
    }
    // The visible characters must arrive in a single call, not one call per character.
    ASSERT_EQ(1u, font.calls.size()) << t.s;
    EXPECT_EQ(t.want, font.calls[0]) << t.s << " got " << font.calls[0].text << " at "
                                     << font.calls[0].x;
  }
}
