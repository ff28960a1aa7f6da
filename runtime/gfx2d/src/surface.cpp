#include "vexil/surface.h"

#include <SDL2/SDL_pixels.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "raster.h"

namespace vx {

std::unique_ptr<Surface> Surface::create(int width, int height, const PixelFormat& format) {
  if (!format.valid() || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
    return nullptr;
  // Rows start on 4-byte boundaries, as device-independent bitmaps do.
  const uint64_t pitch = (uint64_t(width) * format.bytesPerPixel + 3) & ~uint64_t(3);
  const uint64_t bytes = pitch * uint64_t(height);
  if (bytes > kMaxBytes) return nullptr;
  // A little slack past the last row lets 24-bit loads read whole words.
  void* mem = std::calloc(size_t(bytes) + 4, 1);
  if (!mem) return nullptr;
  std::unique_ptr<Surface> s(new (std::nothrow) Surface());
  if (!s) {
    std::free(mem);
    return nullptr;
  }
  s->width_ = width;
  s->height_ = height;
  s->pitch_ = int(pitch);
  s->format_ = format;
  s->pixels_ = static_cast<uint8_t*>(mem);
  s->owned_ = true;
  return s;
}

std::unique_ptr<Surface> Surface::wrap(void* pixels, int width, int height, int pitch,
                                       const PixelFormat& format) {
  if (!format.valid() || !pixels || width <= 0 || height <= 0 ||
      int64_t(pitch) < int64_t(width) * format.bytesPerPixel)
    return nullptr;
  std::unique_ptr<Surface> s(new (std::nothrow) Surface());
  if (!s) return nullptr;
  s->width_ = width;
  s->height_ = height;
  s->pitch_ = pitch;
  s->format_ = format;
  s->pixels_ = static_cast<uint8_t*>(pixels);
  s->owned_ = false;
  return s;
}

Surface::~Surface() {
  if (owned_) std::free(pixels_);
}

uint32_t Surface::sdlPixelFormat() const {
  return SDL_MasksToPixelFormatEnum(int(format_.depth), format_.redMask, format_.greenMask,
                                    format_.blueMask, format_.alphaMask);
}

// ---------------------------------------------------------------------------

void fitTextureSize(const TextureCaps& caps, int& width, int& height) {
  if (!caps.known) {
    width = height = 256;
    return;
  }
  auto pow2 = [](int v) {
    int p = 1;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
  };
  if (caps.powerOfTwo) {
    width = pow2(width);
    height = pow2(height);
  }
  if (caps.square) width = height = std::max(width, height);
  if (caps.maxAspect) {
    const int a = int(std::min<uint32_t>(caps.maxAspect, 1u << 30));
    if (width >= height) {
      if (height > 0 && width / height > a) height = width / a;
    } else if (width > 0 && height / width > a) {
      width = height / a;
    }
  }
  if (caps.minWidth) width = std::max<int64_t>(width, caps.minWidth);
  if (caps.minHeight) height = std::max<int64_t>(height, caps.minHeight);
  if (caps.maxWidth) width = std::min<int64_t>(width, caps.maxWidth);
  if (caps.maxHeight) height = std::min<int64_t>(height, caps.maxHeight);
}

namespace {

const PixelFormat& chooseFormat(uint32_t flags, const SurfaceFormats& f) {
  using namespace canvasflags;
  const int member = (flags & SecondFormat) ? 1 : 0;
  if (flags & Masked) return f.texture[SurfaceFormats::MaskedTex][member];
  if ((flags & Colour) && (flags & Alpha)) return f.texture[SurfaceFormats::ColourAlpha][member];
  if (flags & Colour) return f.texture[SurfaceFormats::Colour][member];
  if (flags & Alpha) return f.texture[SurfaceFormats::AlphaOnly][member];
  return f.display;
}

}  // namespace

std::unique_ptr<Surface> createSurface(int width, int height, uint32_t flags,
                                       const SurfaceFormats& formats) {
  using namespace canvasflags;
  if (width <= 0 || height <= 0) return nullptr;
  PixelFormat format = chooseFormat(flags, formats);
  if (flags & Texture) {
    fitTextureSize(formats.caps, width, height);
  } else if (flags & SystemArgb) {
    format = PixelFormat::argb8888();
  }
  std::unique_ptr<Surface> top = Surface::create(width, height, format);
  if (!top) return nullptr;
  top->setFlags(flags);
  if ((flags & Texture) && (flags & Mipmap)) {
    Surface* level = top.get();
    while (level->width() > 1 || level->height() > 1) {
      auto next = Surface::create(std::max(1, level->width() / 2),
                                  std::max(1, level->height() / 2), format);
      if (!next) return nullptr;
      next->setFlags(flags);
      Surface* raw = next.get();
      level->attachLevel(std::move(next));
      level = raw;
    }
  }
  return top;
}

void copySurfaceRect(Surface& dst, int dx, int dy, int dw, int dh, const Surface& src, int sx,
                     int sy, int sw, int sh) {
  if (dw <= 0 || dh <= 0) return;
  const PixelFormat& sf = src.format();
  const PixelFormat& df = dst.format();
  // Destination columns inside the surface whose source column is inside too.
  std::vector<int> cols;
  std::vector<int> srcCol;
  bool identity = sw == dw;
  for (int c = 0; c < dw; ++c) {
    const int64_t x = int64_t(dx) + c;
    const int64_t u = int64_t(sx) + int64_t(c) * sw / dw;
    if (x < 0 || x >= dst.width() || u < 0 || u >= src.width()) continue;
    cols.push_back(int(x));
    srcCol.push_back(int(u));
  }
  if (cols.empty()) return;
  // Unscaled columns form one contiguous run: convert it as a row.
  identity = identity && cols.back() - cols.front() + 1 == int(cols.size());
  for (int r = 0; r < dh; ++r) {
    const int64_t y = int64_t(dy) + r;
    const int64_t v = int64_t(sy) + int64_t(r) * sh / dh;
    if (y < 0 || y >= dst.height() || v < 0 || v >= src.height()) continue;
    if (identity) {
      raster::convertRow(sf, src.at(srcCol[0], int(v)), df, dst.at(cols[0], int(y)),
                         int(cols.size()));
      continue;
    }
    for (size_t i = 0; i < cols.size(); ++i)
      df.writePixel(dst.at(cols[i], int(y)), sf.readPixel(src.at(srcCol[i], int(v))));
  }
}

namespace {

// Per-channel means rounded down, on whole words.
inline uint32_t mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t lo = (a & 0x03030303u) + (b & 0x03030303u) + (c & 0x03030303u) +
                      (d & 0x03030303u);
  return ((lo >> 2) & 0x03030303u) + ((a >> 2) & 0x3F3F3F3Fu) + ((b >> 2) & 0x3F3F3F3Fu) +
         ((c >> 2) & 0x3F3F3F3Fu) + ((d >> 2) & 0x3F3F3F3Fu);
}
inline uint32_t mean2(uint32_t a, uint32_t b) {
  return ((((a & 0x01010101u) + (b & 0x01010101u)) >> 1) & 0x01010101u) + ((a >> 1) & 0x7F7F7F7Fu) +
         ((b >> 1) & 0x7F7F7F7Fu);
}

// One row of a level from two rows of the level above in the same layout,
// for the columns whose pairs are both there: read, mean and write in one
// pass with the layout fixed at compile time.
template <class F>
void halveRow(const F& f, const uint8_t* upper, const uint8_t* lower, uint8_t* out, int n) {
  const size_t b = f.bytesPerPixel;
  for (int x = 0; x < n; ++x, upper += 2 * b, lower += 2 * b, out += b)
    px::write(f, out,
              mean4(px::read(f, upper), px::read(f, upper + b), px::read(f, lower),
                    px::read(f, lower + b)));
}

}  // namespace

void buildMipmaps(Surface& top) {
  // Row by row through ARGB: the two source rows are read once each, the
  // means taken on the values, the finished row written in one pass.  Where
  // both levels share a layout, the columns whose pairs are both there are
  // done in place first, with the layout fixed at compile time.
  std::vector<uint32_t> buf;
  for (Surface* big = &top; Surface* small = big->nextLevel(); big = small) {
    const PixelFormat& bf = big->format();
    const PixelFormat& sf = small->format();
    const int bw = big->width(), bh = big->height();
    const int sw = small->width(), sh = small->height();
    buf.resize(2 * size_t(bw) + size_t(sw));
    uint32_t* upper = buf.data();
    uint32_t* lower = upper + bw;
    uint32_t* out = lower + bw;
    // Levels of odd size have a last row or column without a partner: its
    // pixel stands in for the missing one.
    auto col = [bw](int x) { return std::min(x, bw - 1); };
    const bool inPlace = bw > 1 && bh > 1 && bf.kind == sf.kind && bf.sameLayout(sf);
    const int done = inPlace ? std::min(sw, bw / 2) : 0;
    const int start = col(2 * done);  // the first source column the rest reads
    const size_t bb = bf.bytesPerPixel;
    for (int y = 0; y < sh; ++y) {
      const uint8_t* up = big->row(std::min(2 * y, bh - 1));
      const uint8_t* lo = big->row(std::min(2 * y + 1, bh - 1));
      uint8_t* const dst = small->row(y);
      if (done > 0)
        px::dispatch(bf, [up, lo, dst, done](const auto& f) { halveRow(f, up, lo, dst, done); });
      if (done == sw) continue;
      raster::readRow(bf, up + size_t(start) * bb, upper + start, bw - start);
      raster::readRow(bf, lo + size_t(start) * bb, lower + start, bw - start);
      for (int x = done; x < sw; ++x) {
        if (bw == 1)
          out[x] = mean2(upper[0], lower[0]);
        else if (bh == 1)
          out[x] = mean2(upper[col(2 * x)], upper[col(2 * x + 1)]);
        else
          out[x] = mean4(upper[col(2 * x)], upper[col(2 * x + 1)], lower[col(2 * x)],
                         lower[col(2 * x + 1)]);
      }
      raster::writeRow(sf, dst + size_t(done) * sf.bytesPerPixel, out + done, sw - done);
    }
  }
}

}  // namespace vx
