/*
 * Holds a 32-bit pixel surface with clipped drawing, and converts it to and from BMP and ICO
 * bytes. Pixels sit in one row-major vector, top row first, so pixel (x, y) is at y * width_ + x.
 * Loading runs from loadPicture through decodeBmp or decodeIco to decodeDib, which checks the
 * sizes and offsets the header claims before it allocates the surface with create and fills it.
 * The encoders walk the rows from the bottom up, the order in which a DIB of positive height is
 * stored.
 */
#include "tessaplot/tk/surface32.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tessaplot::tk {

namespace {

// The limit is inclusive: 67,108,864 pixels, for example 8192 × 8192, which take 256 MiB at four
// bytes each.
constexpr int64_t kMaxPixels = int64_t{1} << 26;

// Assembles the value byte by byte, so neither the alignment of p nor the host's byte order
// matters. Each byte is widened to unsigned first because shifting a promoted int left by 24 could
// reach the sign bit.
uint32_t u32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}

// The DIB part of a BMP or ICO: header at `dib`, pixels at `bits`.  Icons
// store twice the height (the AND mask follows the colour rows).
bool decodeDib(const uint8_t* data, size_t size, size_t dib, size_t bits, bool icon,
               Surface32& out) {
  if (dib + 40 > size) return false;
  const uint32_t hdr = u32(data + dib);
  if (hdr < 40 || dib + hdr > size) return false;
  const int64_t w = int32_t(u32(data + dib + 4));
  int64_t h = int32_t(u32(data + dib + 8));
  const int bpp = u16(data + dib + 14);
  const uint32_t compression = u32(data + dib + 16);
  uint32_t colours = u32(data + dib + 32);
  // An icon of 32 × 32 stores 64 here. Halving it before the checks leaves the mask rows out of
  // both the size test and the decoded picture.
  if (icon) h /= 2;
  // The sign of the height gives the row order, so it has to be read before h is made positive.
  // Both values are 64-bit, so negating the smallest 32-bit height cannot overflow.
  const bool bottomUp = h > 0;
  if (h < 0) h = -h;
  if (w <= 0 || h <= 0 || w * h > kMaxPixels) return false;
  if (compression != 0 && !(compression == 3 && bpp == 32)) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    // Zero means a full palette, 16 entries at 4 bits. A larger count is cut to what an index can
    // reach; a smaller one is kept, which is why the pixel loop tests each index against the
    // palette size.
    if (colours == 0 || colours > (1u << bpp)) colours = 1u << bpp;
    const size_t pal = dib + hdr;
    if (pal + size_t{colours} * 4 > size) return false;
    for (uint32_t i = 0; i < colours; ++i) {
      const uint8_t* p = data + pal + i * 4;
      palette.push_back(rgb(p[2], p[1], p[0]));
    }
    if (bits == 0) bits = pal + size_t{colours} * 4;
  } else if (bits == 0) {
    // With a plain 40-byte header, compression 3 puts three 4-byte masks between header and
    // pixels, so the pixels start at dib + 52.
    bits = dib + hdr + (compression == 3 && hdr == 40 ? 12 : 0);
  }
  // Rows are padded to a multiple of four bytes. Five pixels at 24 bits are 120 bits; (120 + 31) /
  // 32 gives 4 words, so 16 bytes.
  const size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
  // The order matters: once bits <= size is known, the subtraction cannot wrap.
  if (bits > size || size - bits < stride * size_t(h)) return false;
  // The surface is first touched here, after the header, palette and row data have passed, so
  // input refused earlier leaves out as it was.
  if (!out.create(int(w), int(h))) return false;
  for (int64_t row = 0; row < h; ++row) {
    const uint8_t* src = data + bits + stride * size_t(row);
    const int y = int(bottomUp ? h - 1 - row : row);
    for (int x = 0; x < w; ++x) {
      uint32_t c = 0;
      switch (bpp) {
        case 32: c = rgb(src[x * 4 + 2], src[x * 4 + 1], src[x * 4]); break;
        case 24: c = rgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]); break;
        case 8: c = src[x] < palette.size() ? palette[src[x]] : 0; break;
        case 4: {
          // The high half of the byte is the left pixel: 0xA3 gives 10 at even x and 3 at odd x.
          const int i = (src[x / 2] >> (x % 2 ? 0 : 4)) & 15;
          c = size_t(i) < palette.size() ? palette[size_t(i)] : 0;
          break;
        }
        case 1: {
          const int i = (src[x / 8] >> (7 - x % 8)) & 1;
          c = size_t(i) < palette.size() ? palette[size_t(i)] : 0;
          break;
        }
      }
      out.setPixel(x, y, c);
    }
  }
  return true;
}

}  // namespace

// A refused size leaves an empty surface rather than the old picture, so width, height and pixels
// always agree.
bool Surface32::create(int w, int h, uint32_t fill) {
  if (w <= 0 || h <= 0 || int64_t{w} * h > kMaxPixels) {
    width_ = height_ = 0;
    pixels_.clear();
    return false;
  }
  width_ = w;
  height_ = h;
  pixels_.assign(size_t(w) * size_t(h), fill);
  return true;
}

void Surface32::clear(uint32_t c) { std::fill(pixels_.begin(), pixels_.end(), c); }

void Surface32::fillRect(int x, int y, int w, int h, uint32_t c) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min<int64_t>(int64_t{x} + w, width_), y1 = std::min<int64_t>(int64_t{y} + h, height_);
  for (int yy = y0; yy < y1; ++yy)
    std::fill(pixels_.begin() + size_t(yy) * width_ + x0, pixels_.begin() + size_t(yy) * width_ + x1, c);
}

void Surface32::xorRect(int x, int y, int w, int h, uint32_t c) {
  // Clips to the surface; the sum is taken in 64 bits so that x + w cannot overflow. With x = -3,
  // w = 10 and a width of 8, columns 0 to 6 change. Applying the same call twice restores the
  // pixels.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min<int64_t>(int64_t{x} + w, width_), y1 = std::min<int64_t>(int64_t{y} + h, height_);
  for (int yy = y0; yy < y1; ++yy)
    for (int xx = x0; xx < x1; ++xx) pixels_[size_t(yy) * width_ + xx] ^= c;
}

// Bresenham's algorithm, both ends included. From (0, 0) to (3, 1), err starts at 2 and the points
// are (0, 0), (1, 0), (2, 1), (3, 1). Points off the surface are stepped over but not drawn, so
// clipping does not change the slope.
void Surface32::line(int x0, int y0, int x1, int y1, uint32_t c, bool useXor) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    if (x0 >= 0 && y0 >= 0 && x0 < width_ && y0 < height_) {
      uint32_t& p = pixels_[size_t(y0) * width_ + x0];
      p = useXor ? p ^ c : c;
    }
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void Surface32::blit(const Surface32& src, int sx, int sy, int w, int h, int dx, int dy, bool keyed,
                     uint32_t key) {
  // Cutting a side moves both origins together. With sx = -2, dx = 5 and w = 10, the copy becomes
  // sx = 0, dx = 7, w = 8, and each remaining pixel still lands where it would have.
  if (sx < 0) { w += sx; dx -= sx; sx = 0; }
  if (sy < 0) { h += sy; dy -= sy; sy = 0; }
  if (dx < 0) { w += dx; sx -= dx; dx = 0; }
  if (dy < 0) { h += dy; sy -= dy; dy = 0; }
  w = std::min({w, src.width_ - sx, width_ - dx});
  h = std::min({h, src.height_ - sy, height_ - dy});
  if (w <= 0 || h <= 0) return;
  for (int y = 0; y < h; ++y) {
    const uint32_t* s = src.pixels_.data() + size_t(sy + y) * src.width_ + sx;
    uint32_t* d = pixels_.data() + size_t(dy + y) * width_ + dx;
    if (!keyed) {
      std::copy(s, s + w, d);
    } else {
      for (int x = 0; x < w; ++x)
        if (s[x] != key) d[x] = s[x];
    }
  }
}

bool decodeBmp(const uint8_t* data, size_t size, Surface32& out) {
  if (size < 54 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t bits = u32(data + 10);
  // Zero must be refused here because decodeDib takes it as a request to work out the pixel offset
  // itself.
  if (bits == 0 || bits >= size) return false;
  return decodeDib(data, size, 14, bits, false, out);
}

std::vector<uint8_t> encodeBmp24(const Surface32& s) {
  const size_t stride = ((size_t(s.width()) * 3 + 3) / 4) * 4;
  const size_t imageSize = stride * size_t(s.height());
  std::vector<uint8_t> v;
  v.reserve(54 + imageSize);
  v.push_back('B');
  v.push_back('M');
  put32(v, uint32_t(54 + imageSize));
  put32(v, 0);
  put32(v, 54);
  put32(v, 40);
  put32(v, uint32_t(s.width()));
  put32(v, uint32_t(s.height()));
  put16(v, 1);
  put16(v, 24);
  put32(v, 0);
  put32(v, uint32_t(imageSize));
  put32(v, 2835);
  put32(v, 2835);
  put32(v, 0);
  put32(v, 0);
  for (int y = s.height() - 1; y >= 0; --y) {
    size_t n = 0;
    for (int x = 0; x < s.width(); ++x, n += 3) {
      const uint32_t c = s.pixel(x, y);
      v.push_back(uint8_t(c));
      v.push_back(uint8_t(c >> 8));
      v.push_back(uint8_t(c >> 16));
    }
    // n counts the bytes written in this row, so this fills up to the stride: a width of 5 gives
    // 15 bytes and one of padding.
    for (; n < stride; ++n) v.push_back(0);
  }
  return v;
}

bool decodeIco(const uint8_t* data, size_t size, Surface32& out) {
  if (size < 22 || u16(data) != 0 || u16(data + 2) != 1 || u16(data + 4) < 1) return false;
  const uint32_t bytes = u32(data + 6 + 8), offset = u32(data + 6 + 12);
  // Comparing with size - offset avoids the wrap that offset + bytes could have in 32 bits.
  if (offset >= size || bytes > size - offset) return false;
  // Decodes the first directory entry. The slice starts at its DIB, so the header is at 0 and the
  // pixel offset is derived from the header and palette.
  return decodeDib(data + offset, bytes, 0, 0, true, out);
}

std::vector<uint8_t> encodeIco32(const Surface32& s) {
  const size_t maskStride = ((size_t(s.width()) + 31) / 32) * 4;
  const size_t dibSize = 40 + size_t(s.width()) * s.height() * 4 + maskStride * s.height();
  std::vector<uint8_t> v;
  put16(v, 0);
  put16(v, 1);
  put16(v, 1);
  // The directory has one byte per dimension, and 0 stands for 256; the full width and height go
  // into the DIB header below.
  v.push_back(uint8_t(s.width() >= 256 ? 0 : s.width()));
  v.push_back(uint8_t(s.height() >= 256 ? 0 : s.height()));
  v.push_back(0);
  v.push_back(0);
  put16(v, 1);
  put16(v, 32);
  put32(v, uint32_t(dibSize));
  put32(v, 22);
  put32(v, 40);
  put32(v, uint32_t(s.width()));
  // Counts the colour rows and the mask rows, matching the halving in decodeDib.
  put32(v, uint32_t(s.height() * 2));
  put16(v, 1);
  put16(v, 32);
  for (int i = 0; i < 6; ++i) put32(v, 0);
  for (int y = s.height() - 1; y >= 0; --y)
    for (int x = 0; x < s.width(); ++x) put32(v, s.pixel(x, y) | 0xff000000u);
  // Clear mask bits mark the pixels as opaque, in agreement with the 0xff alpha above.
  v.insert(v.end(), maskStride * s.height(), 0);
  return v;
}

bool loadPicture(const std::string& path, Surface32& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > (size_t{1} << 30)) break;
  }
  // Has to be asked before fclose, after which the stream may no longer be used.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok || bytes.size() < 4) return false;
  if (bytes[0] == 'B' && bytes[1] == 'M') return decodeBmp(bytes.data(), bytes.size(), out);
  return decodeIco(bytes.data(), bytes.size(), out);
}

}  // namespace tessaplot::tk
