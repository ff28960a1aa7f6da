/*
 * Draws points, lines, shapes, text and copies into one surface, and answers collision tests from
 * a mask with one bit per pixel. Calls such as plot(), line() and blit() add the origin, clip to
 * the viewport and then write in plain canvas pixels. A write normally moves the change counter,
 * drops the key runs and refreshes the touched part of the mask, since runs and mask are both
 * derived from the pixels. Single-pixel and row writes inside a lock leave the mask to the
 * outermost unlock. The mask is built at the first pixel-exact collision test, the runs at the
 * second keyed copy.
 */
#include "vexil/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "raster.h"

namespace vx {

namespace {

// Rectangles from script values are built in 64 bits and clamped, so far
// off-canvas co-ordinates and huge sizes cannot wrap around.
Rect makeRect(int64_t l, int64_t t, int64_t r, int64_t b) {
  auto c = [](int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
  };
  return {c(l), c(t), c(r), c(b)};
}

// a * b / c truncated towards zero, without overflow for any 33-bit inputs.
int64_t muldiv(int64_t a, int64_t b, int64_t c) { return int64_t(__int128(a) * b / c); }

// Rectangles that do not meet give an inverted result, not a zero one: 0..10 and 20..30 give left
// 20 and right 10. Callers therefore test empty() before they use it.
Rect intersect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

}  // namespace

// The parameter surface has been moved from by the time the body runs, so the body reads the
// member surface_ instead. The mask is not built here; ensureMask() does that when a collision
// test needs it.
Canvas::Canvas(GraphicsDevice* graphics, std::unique_ptr<Surface> surface, uint32_t flags,
               CanvasFont* font)
    : flags_(flags), graphics_(graphics), surface_(std::move(surface)), font_(font) {
  bounds_ = {0, 0, surface_->width(), surface_->height()};
  // Counted in 32-bit words and rounded up: a width of 32 takes one word per row, a width of 33
  // takes two.
  maskPitch_ = (surface_->width() + 31) / 32;
  format_ = surface_->format();
  viewport_ = bounds_;
  maskColor_ = format_.toNativeValue(0);
  colorArgb_ = 0xFFFFFFFFu;
  color_ = format_.toNativeValue(colorArgb_);
  clsColor_ = format_.toNativeValue(0xFF000000u);
  // The levels are made from the starting pixels. Later drawing does not touch them;
  // getTexSurface() rebuilds them when the change counter has moved.
  if (flags_ & canvasflags::Texture) buildMipmaps(*surface_);
}

Canvas::~Canvas() = default;

// Compared in native form: two colours that land on the same native value select the same pixels,
// so runs made for the old key still hold. A different key invalidates them.
void Canvas::setMaskColor(uint32_t rgb) {
  const uint32_t native = format_.toNativeValue(rgb);
  if (native == maskColor_) return;
  maskColor_ = native;
  dropSpans();
}

// The colour is kept twice because the writers differ: fillRect() takes the native value, while
// line() passes ARGB to writePixelFast(). Both must change together. The alpha byte is forced to
// opaque.
void Canvas::setColor(uint32_t rgb) {
  colorArgb_ = rgb | 0xFF000000u;
  color_ = format_.toNativeValue(colorArgb_);
}

void Canvas::setClsColor(uint32_t rgb) { clsColor_ = format_.toNativeValue(rgb | 0xFF000000u); }

// The stored viewport lies within the canvas, and the drawing code relies on that, since
// fillRect() does no clipping of its own. A viewport that misses the canvas is stored as all
// zeros, so a test such as px >= left && px < right fails for every px.
void Canvas::setViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  Rect r = intersect(makeRect(x, y, int64_t(x) + w, int64_t(y) + h), bounds_);
  viewport_ = r.empty() ? Rect{} : r;
}

void Canvas::getViewport(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
  x = viewport_.left;
  y = viewport_.top;
  w = viewport_.right - viewport_.left;
  h = viewport_.bottom - viewport_.top;
}

// ---------------------------------------------------------------------------

void Canvas::lock() {
  // The holder of a lock may write the pixels directly.
  dropSpans();
  // Just the outermost lock notes the counter. Nested ones leave it alone, so unlock() can tell
  // whether anything changed during the whole nest.
  if (++lockDepth_ == 1) changesAtLock_ = changes_;
}

void Canvas::unlock() {
  if (lockDepth_ <= 0) return;
  // One refresh of the whole canvas replaces the refreshes that writePixelFast() and
  // writeRowFast() skipped while locked. It is left out if the counter stands still or no mask has
  // been built.
  if (lockDepth_ == 1 && changes_ != changesAtLock_ && !mask_.empty()) refreshMask(bounds_);
  --lockDepth_;
}

// Nothing but the surface changes hands. Bounds, format, mask pitch and mask colour stay with
// their canvas, so both must have the same size and pixel layout, as the front and back made by
// GraphicsDevice::open() do. Each mask is then recomputed, because it describes pixels that are
// now in the other canvas.
void Canvas::swapPixels(Canvas& other) {
  if (&other == this) return;
  std::swap(surface_, other.surface_);
  dropSpans();
  other.dropSpans();
  refreshMask(bounds_);
  other.refreshMask(other.bounds_);
}

// For code that has written to the surface behind the canvas's back, as
// GraphicsDevice::copyCanvasRect() does. The rectangle is in canvas pixels without the origin, and
// may stick out, since refreshMask() clips it.
void Canvas::damage(const Rect& r) {
  ++changes_;
  dropSpans();
  refreshMask(r);
}

Surface* Canvas::getTexSurface() {
  // Comparing counters here means that a thousand writes between two uses of the texture cost one
  // rebuild, not a thousand. The surface returned still belongs to the canvas.
  if (changes_ != changesAtMipmap_) {
    buildMipmaps(*surface_);
    changesAtMipmap_ = changes_;
  }
  return surface_.get();
}

bool Canvas::attachZBuffer(const PixelFormat& zFormat) {
  // A buffer that is already attached is kept and reported as success, whatever layout is asked
  // for now.
  if (zBuffer_) return true;
  // Depth values, not colours: a z layout's mask (24 bits of depth in 32,
  // say) is no colour channel, so the memory is made in a layout of the
  // same pixel size without channels.
  if (zFormat.depth != 16 && zFormat.depth != 24 && zFormat.depth != 32) return false;
  zBuffer_ = Surface::create(getWidth(), getHeight(),
                             PixelFormat::fromMasks(zFormat.depth, 0, 0, 0, 0));
  return zBuffer_ != nullptr;
}

void Canvas::detachZBuffer() { zBuffer_.reset(); }

// ---------------------------------------------------------------------------

void Canvas::writePixelFast(int32_t x, int32_t y, uint32_t argb) {
  // Takes canvas pixels: neither origin nor viewport applies, only the edge of the surface.
  // writePixel() does the other two before it calls this.
  if (!surface_->contains(x, y)) return;
  format_.writePixel(surface_->at(x, y), argb);
  ++changes_;
  dropSpans();
  // Inside a lock the outermost unlock refreshes the mask.
  if (lockDepth_ == 0) refreshMask({x, y, x + 1, y + 1});
}

void Canvas::writeRowFast(int32_t x, int32_t y, const uint32_t* argb, int32_t n) {
  if (n <= 0 || y < 0 || y >= surface_->height()) return;
  // The source pointer must move along with a cut left end. For x = -3 and n = 10 on a wide
  // canvas, from is 0, to is 7 and k is 7, and reading starts at argb + 3.
  const int64_t from = std::max<int64_t>(x, 0);
  const int64_t to = std::min<int64_t>(int64_t(x) + n, surface_->width());
  if (from >= to) return;
  const int32_t k = int32_t(to - from);
  raster::writeRow(format_, surface_->at(int32_t(from), y), argb + (from - x), k);
  // Counts the pixels written, so a row moves the counter as far as the same pixels written one by
  // one.
  changes_ += uint32_t(k);
  dropSpans();
  if (lockDepth_ == 0) refreshMask({int32_t(from), y, int32_t(to), y + 1});
}

// A co-ordinate off the surface reads as the mask colour instead of failing.
uint32_t Canvas::readPixelFast(int32_t x, int32_t y) const {
  if (!surface_->contains(x, y)) return getMaskColor();
  return format_.readPixel(surface_->at(x, y));
}

void Canvas::copyPixelFast(int32_t x, int32_t y, const Canvas& src, int32_t sx, int32_t sy) {
  if (!surface_->contains(x, y) || !src.surface_->contains(sx, sy)) return;
  uint8_t* d = surface_->at(x, y);
  const uint8_t* s = src.surface_->at(sx, sy);
  // Equal layouts copy the raw bytes, which keeps the pixel bit for bit. Different layouts have to
  // go through the common ARGB form.
  if (format_.sameLayout(src.format_)) {
    if (format_.depth == 16 || format_.depth == 24 || format_.depth == 32)
      std::memcpy(d, s, format_.bytesPerPixel);
  } else {
    format_.writePixel(d, src.format_.readPixel(s));
  }
  // Not a change by the counter, but the collision mask and the runs must
  // not go stale.
  dropSpans();
  // Refreshed even while locked, unlike in writePixelFast(): unlock() goes by the counter, which
  // this copy does not move, so it might skip the refresh.
  refreshMask({x, y, x + 1, y + 1});
}

void Canvas::writePixel(int32_t x, int32_t y, uint32_t argb) {
  // The sum is made in 64 bits and narrowed only after the viewport test, so a large origin plus a
  // large x cannot wrap round into the visible part.
  const int64_t px = int64_t(x) + originX_, py = int64_t(y) + originY_;
  if (px < viewport_.left || px >= viewport_.right || py < viewport_.top ||
      py >= viewport_.bottom)
    return;
  lock();
  writePixelFast(int32_t(px), int32_t(py), argb);
  unlock();
}

// The viewport limits reading too: a pixel that exists on the surface but lies outside the
// viewport reads as the mask colour.
uint32_t Canvas::readPixel(int32_t x, int32_t y) {
  const int64_t px = int64_t(x) + originX_, py = int64_t(y) + originY_;
  if (px < viewport_.left || px >= viewport_.right || py < viewport_.top ||
      py >= viewport_.bottom)
    return getMaskColor();
  return readPixelFast(int32_t(px), int32_t(py));
}

void Canvas::copyPixel(int32_t x, int32_t y, Canvas& src, int32_t sx, int32_t sy) {
  const int64_t dx = int64_t(x) + originX_, dy = int64_t(y) + originY_;
  const int64_t px = int64_t(sx) + src.originX_, py = int64_t(sy) + src.originY_;
  if (dx < viewport_.left || dx >= viewport_.right || dy < viewport_.top ||
      dy >= viewport_.bottom)
    return;
  // The source has its own origin and viewport, and a pixel outside that viewport is not copied at
  // all. The target keeps its old value.
  const Rect& sv = src.viewport_;
  if (px < sv.left || px >= sv.right || py < sv.top || py >= sv.bottom) return;
  // Source and target may be the same canvas. The locks then simply nest to depth two and unwind
  // again.
  lock();
  src.lock();
  copyPixelFast(int32_t(dx), int32_t(dy), src, int32_t(px), int32_t(py));
  src.unlock();
  unlock();
}

// ---------------------------------------------------------------------------

void Canvas::fillRect(const Rect& r, uint32_t native) {
  // Expects a rectangle already clipped to the canvas and a native colour. It leaves counter, runs
  // and mask alone, so each caller updates them once after its last fill.
  raster::fill(*surface_, r.left, r.top, r.right - r.left, r.bottom - r.top, native);
}

void Canvas::blit(int32_t x, int32_t y, const Canvas& src, int32_t sx, int32_t sy, int32_t w,
                  int32_t h, bool solid) {
  // The target's origin is added and the source's handle subtracted. With origin 100, x = 20 and a
  // source handle of 16, the left edge lands at 104.
  const int64_t ox = int64_t(originX_) - src.handleX_, oy = int64_t(originY_) - src.handleY_;
  int64_t d[4] = {x + ox, y + oy, x + ox + w, y + oy + h};
  int64_t s[4] = {sx, sy, int64_t(sx) + w, int64_t(sy) + h};
  // Clips rectangle a against c, moving b by the same amounts.
  auto clip = [](int64_t* a, int64_t* b, const Rect& c) {
    // Both arrays hold left, top, right, bottom. If a spans 90..110 and c ends at 100, k is -10
    // and the right edges of a and b both move in by 10, so the two rectangles keep equal sizes.
    if (a[2] <= a[0] || a[3] <= a[1]) return false;
    if (a[0] >= c.right || a[2] <= c.left || a[1] >= c.bottom || a[3] <= c.top) return false;
    if (int64_t k = c.left - a[0]; k > 0) a[0] += k, b[0] += k;
    if (int64_t k = c.right - a[2]; k < 0) a[2] += k, b[2] += k;
    if (int64_t k = c.top - a[1]; k > 0) a[1] += k, b[1] += k;
    if (int64_t k = c.bottom - a[3]; k < 0) a[3] += k, b[3] += k;
    return true;
  };
  // The second call swaps the roles: the source is cut to its canvas and the target shrinks with
  // it. The first cut stays valid, because clipping only makes rectangles smaller.
  if (!clip(d, s, viewport_) || !clip(s, d, src.bounds_)) return;
  const int32_t cw = int32_t(d[2] - d[0]), ch = int32_t(d[3] - d[1]);
  if (cw <= 0 || ch <= 0) return;
  const raster::KeySpans* spans = nullptr;
  // Runs serve keyed copies between equal layouts. A copy within the same pixels goes the general
  // way, since the runs would describe pixels that this very copy overwrites. keySpans() may also
  // answer null, which leads to the general way as well.
  if (!solid && src.surface_->pixels() != surface_->pixels() && src.format_.sameLayout(format_))
    spans = src.keySpans();
  if (spans)
    raster::blitSpans(*surface_, int32_t(d[0]), int32_t(d[1]), *src.surface_, *spans,
                      int32_t(s[0]), int32_t(s[1]), cw, ch);
  else
    raster::blit(*surface_, int32_t(d[0]), int32_t(d[1]), *src.surface_, int32_t(s[0]),
                 int32_t(s[1]), cw, ch, !solid, src.maskColor_);
  ++changes_;
  dropSpans();
  refreshMask({int32_t(d[0]), int32_t(d[1]), int32_t(d[2]), int32_t(d[3])});
}

// Clears the viewport, not the whole canvas, and ignores the origin. An empty viewport fills
// nothing but still counts as a change.
void Canvas::cls() {
  if (!viewport_.empty()) fillRect(viewport_, clsColor_);
  ++changes_;
  dropSpans();
  refreshMask(viewport_);
}

void Canvas::plot(int32_t x, int32_t y) {
  const int64_t px = int64_t(x) + originX_, py = int64_t(y) + originY_;
  if (px < viewport_.left || px >= viewport_.right || py < viewport_.top ||
      py >= viewport_.bottom)
    return;
  const Rect r{int32_t(px), int32_t(py), int32_t(px) + 1, int32_t(py) + 1};
  fillRect(r, color_);
  ++changes_;
  dropSpans();
  refreshMask(r);
}

// Clips both ends to the viewport first (Cohen-Sutherland), then steps from end to end with an
// integer error term (Bresenham). Both end points are drawn.
void Canvas::line(int32_t x1_, int32_t y1_, int32_t x2_, int32_t y2_) {
  // All clipping arithmetic in 64 bits: 32-bit products overflow for long
  // lines and give wrong intersections.
  int64_t x1 = int64_t(x1_) + originX_, y1 = int64_t(y1_) + originY_;
  int64_t x2 = int64_t(x2_) + originX_, y2 = int64_t(y2_) + originY_;
  const int64_t left = viewport_.left, top = viewport_.top;
  // The last visible column and row, inclusive, unlike the exclusive edges of the viewport. In an
  // empty viewport bottom is -1 and top is 0, so no point gets code 0 and nothing is drawn.
  const int64_t right = int64_t(viewport_.right) - 1, bottom = int64_t(viewport_.bottom) - 1;
  auto code = [&](int64_t x, int64_t y) {
    int c = 0;
    if (y > bottom)
      c |= 1;
    else if (y < top)
      c |= 2;
    if (x > right)
      c |= 4;
    else if (x < left)
      c |= 8;
    return c;
  };
  int c1 = code(x1, y1), c2 = code(x2, y2);
  // Each pass puts one end on a boundary; a handful of passes always ends.
  for (int pass = 0;; ++pass) {
    if ((c1 | c2) == 0) break;
    // A shared bit means that both ends lie beyond the same side, so no part can be visible. The
    // pass limit ends the loop when the ends keep jumping between sides, as can happen with an
    // empty viewport.
    if ((c1 & c2) != 0 || pass > 16) return;
    const bool first = c1 != 0;
    int64_t& x = first ? x1 : x2;
    int64_t& y = first ? y1 : y2;
    const int c = first ? c1 : c2;
    // The ends share no code bit here, so they differ in the co-ordinate being clipped and the
    // divisor below is not zero.
    const int64_t ddx = x2 - x1, ddy = y2 - y1;
    if (c & 1) {
      // x must move before y is set, as the formula needs the old y. With bottom at 99, a line
      // from (0,0) to (50,200) moves its second end by -101 * 50 / 200, truncated to -25, which
      // gives (25,99).
      x += muldiv(bottom - y, ddx, ddy);
      y = bottom;
    } else if (c & 2) {
      x += muldiv(top - y, ddx, ddy);
      y = top;
    } else if (c & 4) {
      y += muldiv(right - x, ddy, ddx);
      x = right;
    } else {
      y += muldiv(left - x, ddy, ddx);
      x = left;
    }
    (first ? c1 : c2) = code(x, y);
  }
  const uint32_t argb = colorArgb_;
  // Under the lock writePixelFast() leaves the mask alone, so it is refreshed once for the line
  // and not once per pixel.
  lock();
  if (x1 == x2 && y1 == y2) {
    writePixelFast(int32_t(x1), int32_t(y1), argb);
  } else {
    const int64_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int64_t sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
    int64_t x = x1, y = y1;
    // The longer axis advances on each step and the error term decides when the other one follows;
    // exact diagonals go this way too. For dx = 2 and dy = 4 from (0,0), err starts at -4 and the
    // pixels are (0,0), (1,1), (1,2), (2,3), (2,4).
    if (dx <= dy) {
      int64_t err = -dy;
      for (int64_t i = 0; i <= dy; ++i) {
        writePixelFast(int32_t(x), int32_t(y), argb);
        err += 2 * dx;
        y += sy;
        if (err >= 0) x += sx, err -= 2 * dy;
      }
    } else {
      int64_t err = -dx;
      for (int64_t i = 0; i <= dx; ++i) {
        writePixelFast(int32_t(x), int32_t(y), argb);
        err += 2 * dy;
        x += sx;
        if (err >= 0) y += sy, err -= 2 * dx;
      }
    }
  }
  unlock();
}

void Canvas::rect(int32_t x, int32_t y, int32_t w, int32_t h, bool solid) {
  const int64_t px = int64_t(x) + originX_, py = int64_t(y) + originY_;
  const Rect r = intersect(makeRect(px, py, px + w, py + h), viewport_);
  if (r.empty()) return;
  if (solid) {
    fillRect(r, color_);
  } else {
    // The edges come from the full rectangle and are clipped one by one. Outlining the clipped
    // rectangle instead would draw a false edge along the border of the viewport.
    const Rect edges[4] = {makeRect(px, py, px + w, py + 1), makeRect(px, py, px + 1, py + h),
                           makeRect(px + w - 1, py, px + w, py + h),
                           makeRect(px, py + h - 1, px + w, py + h)};
    for (const Rect& e : edges) {
      const Rect c = intersect(e, viewport_);
      if (!c.empty()) fillRect(c, color_);
    }
  }
  ++changes_;
  dropSpans();
  refreshMask(r);
}

namespace {
// float -> int for span ends, safe for any value (the spans are clipped to
// the viewport afterwards, so clamping far values changes nothing visible).
int32_t spanEnd(float v) {
  if (std::isnan(v)) return 0;
  const float f = std::floor(v);
  // The limits are plus and minus 2 to the power of 30, which leaves room for the l + 1 and rr - 1
  // that oval() computes in 32 bits.
  if (f <= -1073741824.0f) return -1073741824;
  if (f >= 1073741824.0f) return 1073741824;
  return int32_t(f);
}
}  // namespace

void Canvas::oval(int32_t x, int32_t y, int32_t w, int32_t h, bool solid) {
  const int64_t px = int64_t(x) + originX_, py = int64_t(y) + originY_;
  const Rect r = intersect(makeRect(px, py, px + w, py + h), viewport_);
  if (r.empty()) return;
  const Rect& v = viewport_;
  const float ry = float(h) / 2.0f;
  const float ratio = float(w) / float(h);
  // The half added to cx makes the floor in spanEnd() round to the nearest column, and the half
  // taken from cy measures each row at its middle. For a 10 by 10 oval at 0,0, cx is 5.5 and cy
  // 4.5; row 0 has a half width of about 2.18 and covers columns 3 to 6.
  const float cx = float(px) + float(w) / 2.0f + 0.5f;
  const float cy = float(py) + float(h) / 2.0f - 0.5f;
  auto ends = [&](int32_t row, int32_t& l, int32_t& rr) {
    const float d = float(row) - cy;
    const float half = std::sqrt(ry * ry - d * d) * ratio;
    l = spanEnd(cx - half);
    rr = spanEnd(cx + half);
  };
  auto span = [&](int32_t l, int32_t row, int32_t rr) {
    const Rect c = intersect({l, row, rr, row + 1}, v);
    if (!c.empty()) fillRect(c, color_);
  };
  if (solid) {
    for (int32_t row = r.top; row < r.bottom; ++row) {
      int32_t l, rr;
      ends(row, l, rr);
      if (l < rr) span(l, row, rr);
    }
  } else {
    // Splits the rows: the upper half runs down to m, the lower half runs up to m + 1. Both work
    // from the tip towards the widest row, so the previous row is the narrower one.
    const int32_t m = spanEnd(cy);
    const int32_t c0 = spanEnd(std::trunc(cx));
    // Upper half, downwards; rows past the visible part change nothing.
    int32_t prevL = c0, prevR = c0;
    // If the viewport cuts off the top, the loop starts one row early. That row is clipped away,
    // but its ends are needed to join up the first visible row.
    for (int32_t row = r.top > py ? r.top - 1 : r.top; row <= m && row < r.bottom; ++row) {
      int32_t l, rr;
      ends(row, l, rr);
      // Each side is drawn from its own end to the previous row's end, at least one pixel, so that
      // flat parts have no gaps. In the 10 by 10 oval row 0 ends at 3 and 7 and row 1 at 1 and 9,
      // so row 1 gets columns 1, 2 and 7, 8.
      span(l, row, std::max(prevL, l + 1));
      span(std::min(prevR, rr - 1), row, rr);
      prevL = l, prevR = rr;
    }
    // Lower half, upwards.
    prevL = prevR = c0;
    for (int32_t row = r.bottom < py + h ? r.bottom : r.bottom - 1; row > m && row >= r.top;
         --row) {
      int32_t l, rr;
      ends(row, l, rr);
      span(l, row, std::max(prevL, l + 1));
      span(std::min(prevR, rr - 1), row, rr);
      prevL = l, prevR = rr;
    }
  }
  ++changes_;
  dropSpans();
  refreshMask(r);
}

// Cuts the string down to the characters that can show before rendering. px follows the position
// in canvas pixels for the tests, while drawX follows it without the origin for render().
void Canvas::text(int32_t x, int32_t y, std::string_view s) {
  if (!font_ || s.empty()) return;
  const int64_t py = int64_t(y) + originY_;
  if (py >= viewport_.bottom || py + font_->height() <= viewport_.top) return;
  int64_t px = int64_t(x) + originX_;
  if (px >= viewport_.right) return;
  int64_t drawX = x;
  size_t first = 0;
  // Skips characters that end at or before the left edge. With characters 8 wide, px = -20 and the
  // edge at 0, two are skipped and the third starts at -4, partly visible.
  while (first < s.size()) {
    const int32_t cw = font_->charWidth(uint8_t(s[first]));
    if (px + cw > viewport_.left) break;
    px += cw;
    drawX += cw;
    ++first;
  }
  if (first == s.size()) return;
  size_t last = first;
  while (last < s.size() && px < viewport_.right) {
    px += font_->charWidth(uint8_t(s[last]));
    ++last;
  }
  font_->render(*this, getColor(), int32_t(std::clamp<int64_t>(drawX, INT32_MIN, INT32_MAX)), y,
                s.substr(first, last - first));
}

// ---------------------------------------------------------------------------

const raster::KeySpans* Canvas::keySpans() const {
  // The first request just notes the use and answers null, the second builds the runs, and later
  // ones reuse them. A canvas copied once between changes thus does not pay for runs that nobody
  // uses again.
  switch (spanState_) {
    case SpansUnused:
      spanState_ = SpansUsedOnce;
      return nullptr;
    case SpansUsedOnce:
      if (!spans_) spans_ = std::make_unique<raster::KeySpans>();
      if (raster::makeKeySpans(*surface_, maskColor_, *spans_)) {
        spanState_ = SpansMade;
        return spans_.get();
      }
      // A refusal is remembered, so further requests answer null without scanning the surface
      // again.
      spans_.reset();
      spanState_ = SpansDontPay;
      return nullptr;
    case SpansMade:
      return spans_.get();
    case SpansDontPay:
      break;
  }
  return nullptr;
}

// Widens the range to whole words, since the mask is rebuilt word by word. On a canvas 100 wide,
// columns 40 to 69 start at word 1 and cover pixels 32 to 95, two words. The last word stops at
// the canvas edge.
void Canvas::refreshMask(Rect r) {
  if (mask_.empty()) return;
  r = intersect(r, bounds_);
  if (r.empty()) return;
  const int32_t firstWord = r.left / 32;
  const int32_t startX = firstWord * 32;
  const int32_t endX = std::min(bounds_.right, (r.right + 31) / 32 * 32);
  const uint32_t key = maskColor_;
  for (int32_t row = r.top; row < r.bottom; ++row)
    raster::maskBits(format_, surface_->at(startX, row), endX - startX, key,
                     mask_.data() + size_t(row) * maskPitch_ + firstWord);
}

void Canvas::ensureMask() {
  if (!mask_.empty() || maskPitch_ == 0) return;
  // The mask must have its size before the refresh, because refreshMask() takes an empty mask to
  // mean that none is wanted.
  mask_.assign(size_t(maskPitch_) * size_t(bounds_.bottom), 0);
  refreshMask(bounds_);
}

// Positions are corrected by the handles; origin and viewport play no part. Canvases that merely
// touch do not collide. The pixel test shifts the right canvas's mask rows into line with the left
// one's and looks for a common set bit.
bool Canvas::collide(int32_t x1, int32_t y1, Canvas& other, int32_t x2, int32_t y2,
                     bool rectOnly) {
  const int64_t ax = int64_t(x1) - handleX_, bx = int64_t(x2) - other.handleX_;
  const int64_t ay = int64_t(y1) - handleY_, by = int64_t(y2) - other.handleY_;
  const int64_t w1 = getWidth(), h1 = getHeight(), w2 = other.getWidth(), h2 = other.getHeight();
  if (ax + w1 <= bx || ax >= bx + w2 || ay + h1 <= by || ay >= by + h2) return false;
  if (rectOnly) return true;
  ensureMask();
  other.ensureMask();

  // A is the canvas further left (this one on a tie).
  const bool thisLeft = ax <= bx;
  const Canvas& A = thisLeft ? *this : other;
  const Canvas& B = thisLeft ? other : *this;
  const int64_t leftA = thisLeft ? ax : bx, leftB = thisLeft ? bx : ax;
  const int64_t topA = thisLeft ? ay : by, topB = thisLeft ? by : ay;
  const int64_t rightA = leftA + A.getWidth(), rightB = leftB + B.getWidth();
  const int64_t rowFrom = std::max(topA, topB);
  const int64_t rowTo = std::min(topA + A.getHeight(), topB + B.getHeight());
  // First and last shared column, counted in A. With A at 0 and 64 wide, and B at 40 and 20 wide,
  // first is 40 and last 59, so s is 8, both word numbers are 1 and endMask is 0xFFFFFFF0: the
  // leftmost pixel is the top bit.
  const int32_t first = int32_t(leftB - leftA);
  const int32_t last = int32_t(std::min(rightA, rightB) - leftA - 1);
  const int s = first % 32;
  const int32_t w0 = first / 32, wl = last / 32;
  const uint32_t endMask = 0xFFFFFFFFu << (31 - last % 32);
  for (int64_t y = rowFrom; y < rowTo; ++y) {
    const uint32_t* a = A.mask_.data() + size_t(y - topA) * A.maskPitch_;
    const uint32_t* b = B.mask_.data() + size_t(y - topB) * B.maskPitch_;
    uint32_t carry = 0;
    for (int32_t k = w0, j = 0; k <= wl; ++k, ++j) {
      // The shift can spill into one word more than B has per row; that word reads as zero instead
      // of running into the next row.
      const uint32_t bw = j < B.maskPitch_ ? b[j] : 0;
      // The bits pushed out of one word enter the next from the left. A shift of zero is handled
      // apart, since shifting 32 bits by 32 is undefined.
      const uint32_t shifted = s ? (bw >> s) | carry : bw;
      carry = s ? bw << (32 - s) : 0;
      uint32_t hit = a[k] & shifted;
      if (k == wl) hit &= endMask;
      if (hit) return true;
    }
  }
  return false;
}

bool Canvas::rectCollide(int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw, int32_t rh,
                         bool rectOnly) {
  const int64_t a = int64_t(x) - handleX_, b = int64_t(y) - handleY_;
  const int64_t w = getWidth(), h = getHeight();
  if (a + w <= rx || a >= int64_t(rx) + rw || b + h <= ry || b >= int64_t(ry) + rh) return false;
  if (rectOnly) return true;
  ensureMask();
  const int32_t first = int32_t(std::max<int64_t>(rx, a) - a);
  const int32_t last = int32_t(std::min<int64_t>(int64_t(rx) + rw, a + w) - a - 1);
  if (first > last) return false;  // a rectangle of negative size
  // Masks off the columns before first and after last. For columns 5 to 40 the start mask is
  // 0x07FFFFFF in word 0 and the end mask 0xFF800000 in word 1.
  uint32_t startMask = 0xFFFFFFFFu >> (first % 32);
  const uint32_t endMask = 0xFFFFFFFFu << (31 - last % 32);
  const int32_t w0 = first / 32, wl = last / 32;
  // If the range fits in one word, both limits apply to it, and the separate test of the last word
  // below is skipped.
  if (w0 == wl) startMask &= endMask;
  const int64_t rowFrom = std::max<int64_t>(ry, b) - b;
  const int64_t rowTo = std::min<int64_t>(b + h, int64_t(ry) + rh) - b;
  for (int64_t row = rowFrom; row < rowTo; ++row) {
    const uint32_t* m = mask_.data() + size_t(row) * maskPitch_;
    if (m[w0] & startMask) return true;
    for (int32_t k = w0 + 1; k < wl; ++k)
      if (m[k]) return true;
    if (wl > w0 && (m[wl] & endMask)) return true;
  }
  return false;
}

}  // namespace vx
