// Whole-canvas operations of the image commands: BMP and PNG writing and
// affine transforms.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "freeimage_api.h"
#include "vexil/graphics_device.h"

namespace vx {

namespace {

// Stores the low byte first and drops all above bit 15, so put32 can pass its whole value for the
// low half.
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

}  // namespace

// Writes the canvas as an uncompressed 24-bit file: a 54-byte header, then the rows from the
// bottom up, as a positive height requires. An existing file is truncated on opening, so a later
// failure leaves a partial one behind.
bool writeBmp(Canvas& canvas, const std::string& path) {
  if (path.empty()) return false;
  const int32_t w = canvas.getWidth(), h = canvas.getHeight();
  // Three bytes a pixel, rounded up to a multiple of four: a width of 5 gives 18 & ~3 = 16 for 15
  // bytes of pixels.
  const uint32_t rowBytes = (3u * uint32_t(w + 1)) & ~3u;
  uint8_t header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  put32(header + 2, uint32_t(h) * rowBytes + 54);
  put32(header + 10, 54);
  put32(header + 14, 40);
  put32(header + 18, uint32_t(w));
  put32(header + 22, uint32_t(h));
  put16(header + 26, 1);
  put16(header + 28, 24);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  // Zeroed once and reused: the loop writes only the first 3 * w bytes, so the padding stays zero
  // in every row.
  std::vector<uint8_t> row(rowBytes, 0);
  const PixelFormat& fmt = canvas.format();
  const Surface& s = *canvas.getSurface();
  // A failed write ends the loop through ok instead of returning, so the unlock and the close
  // below still run.
  canvas.lock();
  for (int32_t y = h - 1; ok && y >= 0; --y) {
    const uint8_t* src = s.row(y);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t argb = fmt.readPixel(src + size_t(x) * fmt.bytesPerPixel);
      row[size_t(x) * 3] = uint8_t(argb);
      row[size_t(x) * 3 + 1] = uint8_t(argb >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(argb >> 16);
    }
    ok = std::fwrite(row.data(), 1, rowBytes, f) == rowBytes;
  }
  canvas.unlock();
  // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

bool writePng(Canvas& canvas, const std::string& path) {
  if (path.empty() || !freeimageAvailable()) return false;
  const FreeImageApi& fi = freeimage();
  const int32_t w = canvas.getWidth(), h = canvas.getHeight();
  FIBITMAP* bmp = fi.FreeImage_Allocate(w, h, 24, 0, 0, 0);
  if (!bmp) return false;
  const PixelFormat& fmt = canvas.format();
  const Surface& s = *canvas.getSurface();
  canvas.lock();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = s.row(y);
    // The library keeps rows bottom-up.
    uint8_t* dst = fi.FreeImage_GetScanLine(bmp, h - 1 - y);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t argb = fmt.readPixel(src + size_t(x) * fmt.bytesPerPixel);
      // The library's channel offsets depend on the platform's byte order, hence its constants and
      // not fixed positions.
      dst[size_t(x) * 3 + FI_RGBA_BLUE] = uint8_t(argb);
      dst[size_t(x) * 3 + FI_RGBA_GREEN] = uint8_t(argb >> 8);
      dst[size_t(x) * 3 + FI_RGBA_RED] = uint8_t(argb >> 16);
    }
  }
  canvas.unlock();
  const bool ok = fi.FreeImage_Save(FIF_PNG, bmp, path.c_str(), PNG_DEFAULT) != 0;
  fi.FreeImage_Unload(bmp);
  return ok;
}

// ---------------------------------------------------------------------------

namespace {

// A float that an int32 can hold, or false.
bool toInt(float v, int32_t& out) {
  // Both bounds are exact as floats. The upper one is excluded because 2^31 does not fit, and
  // converting an out-of-range float is undefined.
  if (!std::isfinite(v) || v < -2147483648.0f || v >= 2147483648.0f) return false;
  out = int32_t(v);
  return true;
}

// Pixel centres lie at half co-ordinates. For x = 3.25, x - 0.5 = 2.75, so pixel 2 weighs 0.25 and
// pixel 3 weighs 0.75.
uint32_t bilinear(Canvas& s, float x, float y) {
  const float fx0 = std::floor(x - 0.5f), fy0 = std::floor(y - 0.5f);
  const float fx = (x - 0.5f) - fx0, fy = (y - 0.5f) - fy0;
  int32_t x0, y0;
  // A point beyond any co-ordinate lies outside every viewport: all four
  // samples are the mask colour.
  if (!toInt(fx0, x0) || !toInt(fy0, y0)) return s.getMaskColor() & 0xFFFFFFu;
  const uint32_t c[4] = {s.readPixel(x0, y0), s.readPixel(x0 + 1, y0),
                         s.readPixel(x0 + 1, y0 + 1), s.readPixel(x0, y0 + 1)};
  // Same order as the samples in c, clockwise from the top left; the two arrays must change
  // together.
  const float wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), fx * fy, (1 - fx) * fy};
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    float sum = 0;
    for (int k = 0; k < 4; ++k) sum += wt[k] * float((c[k] >> shift) & 0xFF);
    out |= uint32_t(std::clamp(int32_t(sum + 0.5f), 0, 255)) << shift;
  }
  return out;
}

}  // namespace

// Sizes the result from the transformed corners, then maps each of its pixels back through the
// inverse matrix, so no holes appear. A refused matrix or size sets illegal; a failed canvas
// creation returns null with illegal left false.
Canvas* transformCanvas(GraphicsDevice& device, Canvas& src, float a, float b, float c, float d,
                        bool filter, bool* illegal) {
  if (illegal) *illegal = false;
  auto refuse = [&]() -> Canvas* {
    if (illegal) *illegal = true;
    return nullptr;
  };
  const float det = a * d - b * c;
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d) ||
      det == 0.0f || !std::isfinite(det))
    return refuse();
  const float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  // A tiny but nonzero determinant can still overflow the divisions.
  if (!std::isfinite(ia) || !std::isfinite(ib) || !std::isfinite(ic) || !std::isfinite(id))
    return refuse();
  const float hx = float(src.handleX()), hy = float(src.handleY());
  const float w = float(src.getWidth()), h = float(src.getHeight());
  // Corners are taken relative to the handle, which makes it the fixed point of the transform.
  const float cx[4] = {-hx, w - hx, w - hx, -hx}, cy[4] = {-hy, -hy, h - hy, h - hy};
  float lx = INFINITY, ly = INFINITY, gx = -INFINITY, gy = -INFINITY;
  for (int k = 0; k < 4; ++k) {
    const float x = a * cx[k] + b * cy[k], y = c * cx[k] + d * cy[k];
    lx = std::min(lx, x), gx = std::max(gx, x);
    ly = std::min(ly, y), gy = std::max(gy, y);
  }
  int32_t minX, minY, maxX, maxY;
  if (!toInt(std::floor(lx), minX) || !toInt(std::floor(ly), minY) ||
      !toInt(std::ceil(gx), maxX) || !toInt(std::ceil(gy), maxY))
    return refuse();
  // Subtracted in 64 bits, as the difference of two int32 values can overflow.
  const int64_t rw = int64_t(maxX) - minX, rh = int64_t(maxY) - minY;
  if (rw < 1 || rh < 1 || rw > 32767 || rh > 32767 || rw * rh > (int64_t(1) << 28))
    return refuse();
  Canvas* out = device.createCanvas(int32_t(rw), int32_t(rh), 0);
  if (!out) return nullptr;
  // Puts the handle on the transform's origin: with minX = -10 it sits at column 10.
  out->setHandle(-minX, -minY);
  out->setMaskColor(src.getMaskColor());
  out->lock();
  src.lock();
  for (int32_t j = 0; j < int32_t(rh); ++j) {
    // Samples at the pixel's centre, so an identity matrix lands on source centres and copies
    // pixels unchanged.
    const float py = float(minY) + 0.5f + float(j);
    for (int32_t i = 0; i < int32_t(rw); ++i) {
      const float px = float(minX) + 0.5f + float(i);
      const float u = ia * px + ib * py, v = ic * px + id * py;
      uint32_t colour;
      if (filter) {
        colour = bilinear(src, u + hx, v + hy);
      } else {
        int32_t sx, sy;
        if (toInt(std::floor(u + hx), sx) && toInt(std::floor(v + hy), sy))
          colour = src.readPixel(sx, sy);
        else
          colour = src.getMaskColor();
      }
      out->writePixel(i, j, colour);
    }
  }
  src.unlock();
  out->unlock();
  return out;
}

}  // namespace vx
