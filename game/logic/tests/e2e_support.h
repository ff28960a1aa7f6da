// Shared pieces of the end-to-end tests that drive the runtime program on an
// X server with xdotool and read its F12 screenshots back.
#pragma once

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// A picture as 0xRRGGBB values, top row first.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// Any picture file FreeImage reads; an empty picture when it cannot.
inline Picture load(const std::string& path) {
  Picture p;
  const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  FIBITMAP* raw = fif == FIF_UNKNOWN ? nullptr : FreeImage_Load(fif, path.c_str(), 0);
  if (!raw) return p;
  FIBITMAP* bm = FreeImage_ConvertTo24Bits(raw);
  FreeImage_Unload(raw);
  p.w = int(FreeImage_GetWidth(bm));
  p.h = int(FreeImage_GetHeight(bm));
  p.px.resize(size_t(p.w) * p.h);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      RGBQUAD q;
      FreeImage_GetPixelColor(bm, unsigned(x), unsigned(p.h - 1 - y), &q);
      p.px[size_t(y) * p.w + x] = uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
    }
  FreeImage_Unload(bm);
  return p;
}

// The display may hold fewer colour bits than the pictures.
inline bool close(uint32_t a, uint32_t b) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 8) return false;
  return true;
}

inline void xdo(const std::string& args) {
  const std::string cmd = "xdotool " + args;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A key held long enough for a frame to see it down.
inline void tap(const std::string& key, std::chrono::milliseconds hold = std::chrono::milliseconds(150)) {
  xdo("keydown " + key);
  std::this_thread::sleep_for(hold);
  xdo("keyup " + key);
}

}  // namespace e2e
