#pragma once
// A 32-bit software picture (0x00RRGGBB per pixel): the view's screen, the
// tile sheet and the marker images.  Both toolkit back ends show the same
// pixels, so everything drawn here can be checked without a display.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaplot::tk {

// Colours cross the toolkit as 0x00BBGGRR words (the order the requesters and
// the editor's records use); pictures store 0x00RRGGBB.
inline uint32_t rgb(int r, int g, int b) {
  return (uint32_t(r & 255) << 16) | (uint32_t(g & 255) << 8) | uint32_t(b & 255);
}
inline uint32_t fromColourRef(uint32_t bgr) {
  return rgb(int(bgr & 255), int((bgr >> 8) & 255), int((bgr >> 16) & 255));
}
inline uint32_t toColourRef(uint32_t px) {
  return ((px >> 16) & 255) | (px & 0xff00) | ((px & 255) << 16);
}

class Surface32 {
 public:
  Surface32() = default;
  Surface32(int w, int h, uint32_t fill = 0) { create(w, h, fill); }

  // False (and an empty picture) for a size that is not positive or too large.
  bool create(int w, int h, uint32_t fill = 0);
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  const uint32_t* data() const { return pixels_.data(); }
  uint32_t* data() { return pixels_.data(); }

  uint32_t pixel(int x, int y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ ? pixels_[size_t(y) * width_ + x] : 0;
  }
  void setPixel(int x, int y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[size_t(y) * width_ + x] = c;
  }
  void clear(uint32_t c);
  void fillRect(int x, int y, int w, int h, uint32_t c);
  void xorRect(int x, int y, int w, int h, uint32_t c);
  void line(int x0, int y0, int x1, int y1, uint32_t c, bool useXor = false);
  // Copies (sx, sy, w, h) of src to (dx, dy), clipped to both pictures; with
  // `keyed`, source pixels equal to `key` are left out.
  void blit(const Surface32& src, int sx, int sy, int w, int h, int dx, int dy, bool keyed = false,
            uint32_t key = 0);

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
};

// Uncompressed BMP files of 1, 4, 8, 24 and 32 bits per pixel.  False for
// anything else, a truncated file or an impossible size.
bool decodeBmp(const uint8_t* data, size_t size, Surface32& out);
std::vector<uint8_t> encodeBmp24(const Surface32& s);
// Icon files holding one 32-bit BMP image (the only kind we write).
bool decodeIco(const uint8_t* data, size_t size, Surface32& out);
std::vector<uint8_t> encodeIco32(const Surface32& s);
// Reads a file and decodes it by its first bytes (BMP or ICO).
bool loadPicture(const std::string& path, Surface32& out);

}  // namespace tessaplot::tk
