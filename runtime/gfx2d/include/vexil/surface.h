// Software surfaces: the pixel memory behind every canvas, texture and
// display buffer, plus surface creation by canvas flags, texture size
// fitting, the scaled converting copy, mipmap chains and image loading.
//
// A surface is a plain (pixels, pitch, width, height, layout) block that
// never moves while it lives, so SDL can wrap it without a copy:
//   SDL_CreateRGBSurfaceWithFormatFrom(s.pixels(), s.width(), s.height(),
//       s.format().depth, s.pitch(), s.sdlPixelFormat());
#pragma once

#include <cstdint>
#include <memory>

#include "vexil/pixel_format.h"

namespace vx {

// Canvas creation flags.
namespace canvasflags {
constexpr uint32_t Colour = 0x1;
constexpr uint32_t Alpha = 0x2;
constexpr uint32_t Masked = 0x4;
constexpr uint32_t Mipmap = 0x8;
constexpr uint32_t Unmanaged = 0x100;
constexpr uint32_t SecondFormat = 0x200;
constexpr uint32_t Texture = 0x1000;
constexpr uint32_t SystemMemory = 0x2000;
constexpr uint32_t SystemArgb = 0x4000;
}  // namespace canvasflags

class Surface {
 public:
  // Largest side and largest pixel block a surface may have; anything
  // bigger is refused rather than attempted.
  static constexpr int kMaxSide = 32768;
  static constexpr uint64_t kMaxBytes = uint64_t(1) << 30;

  // A zeroed surface of its own memory; null for a bad size or layout, or
  // when the memory cannot be had.
  static std::unique_ptr<Surface> create(int width, int height, const PixelFormat& format);
  // A surface over memory owned by someone else (which must outlive it).
  static std::unique_ptr<Surface> wrap(void* pixels, int width, int height, int pitch,
                                       const PixelFormat& format);

  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int pitch() const { return pitch_; }
  const PixelFormat& format() const { return format_; }
  uint8_t* pixels() const { return pixels_; }
  uint8_t* row(int y) const { return pixels_ + intptr_t(y) * pitch_; }
  uint8_t* at(int x, int y) const { return row(y) + intptr_t(x) * format_.bytesPerPixel; }
  bool contains(int x, int y) const {
    return uint32_t(x) < uint32_t(width_) && uint32_t(y) < uint32_t(height_);
  }

  // The creation flags it was made with (texture, mipmap, memory kind).
  uint32_t flags() const { return flags_; }
  void setFlags(uint32_t f) { flags_ = f; }

  // Mipmap chain: the next smaller level, or null.
  Surface* nextLevel() const { return next_.get(); }
  void attachLevel(std::unique_ptr<Surface> level) { next_ = std::move(level); }

  // SDL_PIXELFORMAT_* value for wrapping this memory in an SDL_Surface
  // (SDL_PIXELFORMAT_UNKNOWN for a layout SDL has no name for).
  uint32_t sdlPixelFormat() const;

 private:
  Surface() = default;
  int width_ = 0, height_ = 0, pitch_ = 0;
  PixelFormat format_;
  uint8_t* pixels_ = nullptr;
  bool owned_ = false;
  uint32_t flags_ = 0;
  std::unique_ptr<Surface> next_;
};

// What the 3D device says about texture sizes.  `known` false means the
// caps could not be read.
struct TextureCaps {
  bool known = false;
  bool powerOfTwo = false;
  bool square = false;
  uint32_t maxAspect = 0;  // 0: no limit
  uint32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;  // 0: none
};

// The layouts a graphics device offers for new surfaces.
struct SurfaceFormats {
  enum Pair { Colour = 0, AlphaOnly = 1, ColourAlpha = 2, MaskedTex = 3 };
  PixelFormat display;
  // Texture layouts, colour / alpha / colour-and-alpha / masked; in each
  // pair the second is used with the SecondFormat flag.  Until the 3D side
  // chooses them, they are the display layout.
  PixelFormat texture[4][2];
  TextureCaps caps;

  SurfaceFormats() = default;
  explicit SurfaceFormats(const PixelFormat& displayFormat) : display(displayFormat) {
    for (auto& p : texture) p[0] = p[1] = displayFormat;
  }
};

// Rounds a texture size to what the device accepts.
void fitTextureSize(const TextureCaps& caps, int& width, int& height);

// A new surface for a canvas with `flags` (layout by the flag table, texture
// sizes fitted, mipmap levels made for textures with the Mipmap flag).
std::unique_ptr<Surface> createSurface(int width, int height, uint32_t flags,
                                       const SurfaceFormats& formats);

// Scaled copy converting through ARGB: destination (dx + c, dy + r) gets
// source (sx + c*sw/dw, sy + r*sh/dh), quotients truncated; a negative sh
// walks the source upwards.  Pixels that would fall outside either surface
// are skipped, never written or read.
void copySurfaceRect(Surface& dst, int dx, int dy, int dw, int dh, const Surface& src, int sx,
                     int sy, int sw, int sh);

// Refills every level below the top from the level above it.
void buildMipmaps(Surface& top);

// Loads an image file through FreeImage into a new surface made for `flags`.
// Null (with nothing left allocated) when the file cannot be used.
std::unique_ptr<Surface> loadImageSurface(const char* fileName, uint32_t flags,
                                          const SurfaceFormats& formats);

}  // namespace vx
