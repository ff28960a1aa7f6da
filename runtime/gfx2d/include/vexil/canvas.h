// A canvas: one 2D drawing surface with the drawing state the script's
// graphics model attaches to it (viewport, origin, handle, mask colour,
// colours, font, change counter, collision mask).  Display buffers, image
// frames, glyph sheets, movie frames and textures are all canvases.
//
// Colours cross this interface as 32-bit ARGB; the canvas keeps them in its
// surface's native layout, so colours read back are quantised to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "vexil/pixel_format.h"
#include "vexil/surface.h"

namespace vx {

class GraphicsDevice;  // owner of canvases (not owned by them)
class Canvas;
namespace raster {
struct KeySpans;
}

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right, bottom exclusive
  bool empty() const { return right <= left || bottom <= top; }
};

// What a canvas needs of a font to draw text; the device's fonts implement it.
class CanvasFont {
 public:
  virtual int32_t height() const = 0;
  virtual int32_t charWidth(uint8_t c) const = 0;
  // Draws `text` on `target` at (x, y) (the target's origin applies) in
  // `argb`, with a transparent background.
  virtual void render(Canvas& target, uint32_t argb, int32_t x, int32_t y,
                      std::string_view text) = 0;
  virtual ~CanvasFont() = default;
};

class Canvas {
 public:
  // Takes the surface.  `font` is the device's default font (may be null).
  // Textures get their mipmap chain built at once.
  Canvas(GraphicsDevice* graphics, std::unique_ptr<Surface> surface, uint32_t flags,
         CanvasFont* font = nullptr);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // --- state -------------------------------------------------------------
  uint32_t flags() const { return flags_; }
  GraphicsDevice* graphics() const { return graphics_; }
  void setFont(CanvasFont* font) { font_ = font; }
  CanvasFont* font() const { return font_; }
  void setMaskColor(uint32_t rgb);   // stored as the native of rgb as given
  void setColor(uint32_t rgb);       // alpha forced to 0xFF
  void setClsColor(uint32_t rgb);    // alpha forced to 0xFF
  void setOrigin(int32_t x, int32_t y) { originX_ = x, originY_ = y; }
  void setHandle(int32_t x, int32_t y) { handleX_ = x, handleY_ = y; }
  void setViewport(int32_t x, int32_t y, int32_t w, int32_t h);

  int32_t getWidth() const { return bounds_.right; }
  int32_t getHeight() const { return bounds_.bottom; }
  int32_t getDepth() const { return int32_t(format_.depth); }
  int32_t originX() const { return originX_; }
  int32_t originY() const { return originY_; }
  int32_t handleX() const { return handleX_; }
  int32_t handleY() const { return handleY_; }
  // x, y, width, height.
  void getViewport(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;
  const Rect& viewport() const { return viewport_; }
  const Rect& bounds() const { return bounds_; }
  uint32_t getMaskColor() const { return format_.toArgbValue(maskColor_); }
  uint32_t getColor() const { return format_.toArgbValue(color_); }
  uint32_t getClsColor() const { return format_.toArgbValue(clsColor_); }
  uint32_t maskColorNative() const { return maskColor_; }
  uint32_t colorArgb() const { return colorArgb_; }
  const PixelFormat& format() const { return format_; }
  Surface* getSurface() const { return surface_.get(); }
  void setChangeCounter(uint32_t n) { changes_ = n; }
  uint32_t getChangeCounter() const { return changes_; }
  // Script handle of the canvas (0 while it has none).
  int32_t id() const { return id_; }
  void setId(int32_t id) { id_ = id; }
  // Page flipping: the two canvases exchange their pixels (same size and
  // layout); everything else stays with each canvas.  Collision masks are
  // rebuilt; change counters are untouched.
  void swapPixels(Canvas& other);

  // --- locking -------------------------------------------------------------
  // Surfaces never move, so the pointer stays valid after unlock; locking
  // keeps the collision mask up to date once the outermost unlock comes.
  // Whoever writes the pixels other than through the drawing calls below
  // does so under a lock, or calls damage() afterwards: what the canvas
  // keeps about its pixels (collision mask, the runs of a masked picture)
  // is renewed then.
  void lock();
  void unlock();  // below depth 0: ignored
  int32_t lockDepth() const { return lockDepth_; }
  uint8_t* pixels() const { return surface_->pixels(); }
  int32_t pitch() const { return surface_->pitch(); }

  // Counts a change made behind the canvas's back (e.g. the 3D side wrote
  // into the surface) and refreshes the mask over `r`.
  void damage(const Rect& r);
  // The surface, with its mipmap chain rebuilt when the canvas changed.
  Surface* getTexSurface();
  // The z-buffer for 3D drawing; made on first request in `zFormat`.
  bool attachZBuffer(const PixelFormat& zFormat);
  void detachZBuffer();
  Surface* zBuffer() const { return zBuffer_.get(); }
  // Display loss: software surfaces are never lost, so there is nothing to
  // keep aside.
  void backup() {}
  void restore() {}

  // --- pixels (x, y before the origin unless marked fast) -------------------
  // Fast forms: surface co-ordinates, no viewport.  Out of the surface a
  // write is dropped and a read answers the mask colour.
  void writePixelFast(int32_t x, int32_t y, uint32_t argb);
  // argb[0 .. n) to (x .. x + n - 1, y): the same as n writePixelFast calls.
  void writeRowFast(int32_t x, int32_t y, const uint32_t* argb, int32_t n);
  uint32_t readPixelFast(int32_t x, int32_t y) const;
  void copyPixelFast(int32_t x, int32_t y, const Canvas& src, int32_t sx, int32_t sy);
  void writePixel(int32_t x, int32_t y, uint32_t argb);
  uint32_t readPixel(int32_t x, int32_t y);
  void copyPixel(int32_t x, int32_t y, Canvas& src, int32_t sx, int32_t sy);

  // --- drawing -------------------------------------------------------------
  // `src`'s (sx, sy, w, h) at (x, y); the source handle is subtracted and
  // this origin added.  Masked blits skip source pixels of its mask colour.
  void blit(int32_t x, int32_t y, const Canvas& src, int32_t sx, int32_t sy, int32_t w,
            int32_t h, bool solid);
  void cls();
  void plot(int32_t x, int32_t y);
  void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void rect(int32_t x, int32_t y, int32_t w, int32_t h, bool solid);
  void oval(int32_t x, int32_t y, int32_t w, int32_t h, bool solid);
  void text(int32_t x, int32_t y, std::string_view s);

  // --- collision -------------------------------------------------------------
  // This canvas drawn at (x1, y1) against `other` at (x2, y2), handles
  // applied.  Touching edges do not collide.
  bool collide(int32_t x1, int32_t y1, Canvas& other, int32_t x2, int32_t y2, bool rectOnly);
  bool rectCollide(int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw, int32_t rh,
                   bool rectOnly);
  // The collision mask rows (null until a pixel-exact test needed one).
  const uint32_t* collisionMask() const { return mask_.empty() ? nullptr : mask_.data(); }
  int32_t maskPitch() const { return maskPitch_; }

 private:
  void fillRect(const Rect& r, uint32_t native);  // r already clipped
  void refreshMask(Rect r);
  void ensureMask();
  // The pixels or the mask colour changed: the opaque runs are out of date.
  void dropSpans() { spanState_ = SpansUnused; }
  // The opaque runs for a masked blit of this canvas, or null when they are
  // not worth having (yet): they are made on the second masked blit since
  // the last change, so a picture drawn once per change never pays for them.
  const raster::KeySpans* keySpans() const;

  uint32_t flags_;
  GraphicsDevice* graphics_;
  std::unique_ptr<Surface> surface_;
  std::unique_ptr<Surface> zBuffer_;
  uint32_t changes_ = 0;
  int32_t lockDepth_ = 0;
  uint32_t changesAtLock_ = 0;
  uint32_t changesAtMipmap_ = 0;
  int32_t maskPitch_;
  std::vector<uint32_t> mask_;
  Rect bounds_;
  PixelFormat format_;
  CanvasFont* font_;
  Rect viewport_;
  int32_t originX_ = 0, originY_ = 0;
  int32_t handleX_ = 0, handleY_ = 0;
  uint32_t maskColor_ = 0;
  uint32_t color_ = 0;
  uint32_t colorArgb_ = 0xFFFFFFFFu;
  uint32_t clsColor_ = 0;
  int32_t id_ = 0;
  enum SpanState : uint8_t { SpansUnused, SpansUsedOnce, SpansMade, SpansDontPay };
  mutable SpanState spanState_ = SpansUnused;
  mutable std::unique_ptr<raster::KeySpans> spans_;
};

}  // namespace vx
