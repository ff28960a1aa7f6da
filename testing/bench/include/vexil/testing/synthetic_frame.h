// The synthetic game frame the graphics benchmarks measure and the game's
// frame cost is read against: a full-screen DrawBlock background, 200
// masked 32 x 32 sprites drawn with DrawImage, and Flip without waiting, at
// 640 x 480.  Set up and drawn through the registered graphics commands.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vexil/canvas.h"
#include "vexil/graphics_module.h"

namespace vx::benchframe {

constexpr int kW = 640, kH = 480;
constexpr uint32_t kKey = 0xFF00FF;

inline std::unique_ptr<Canvas> picture(int w, int h, const PixelFormat& f, uint32_t seed) {
  auto c = std::make_unique<Canvas>(nullptr, Surface::create(w, h, f), 0);
  c->setMaskColor(kKey);
  std::mt19937 rng(seed);
  // About 40% key pixels, in runs as sprites have them.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2;
      const bool key = dx * dx + dy * dy > (w * w) / 5 || rng() % 16 == 0;
      c->writePixelFast(x, y, key ? kKey : rng());
    }
  return c;
}

// The registered graphics commands by signature (fill with graphics_link).
using Commands = std::map<std::string, void*>;

class SyntheticFrame {
 public:
  // Opens full screen at `depth` and draws the pictures into their images.
  SyntheticFrame(const Commands& commands, int32_t depth) : commands_(commands) {
    command<V4>("Graphics%width%height%depth=0%mode=0")(kW, kH, depth, 1);
    auto Create = command<int32_t (*)(int32_t, int32_t, int32_t)>("%CreateImage%width%height%frames=1");
    auto Buffer = command<int32_t (*)(int32_t, int32_t)>("%ImageBuffer%image%frame=0");
    auto SetBuffer = command<V1>("SetBuffer%buffer");
    const int32_t back = command<I0>("%BackBuffer")();
    drawImage_ = command<V4>("DrawImage%image%x%y%frame=0");
    drawBlock_ = command<V4>("DrawBlock%image%x%y%frame=0");
    flip_ = command<V1>("Flip%vwait=1");
    auto fill = [&](int32_t img, int w, int h, uint32_t seed) {
      SetBuffer(Buffer(img, 0));
      Canvas* c = currentBuffer();
      auto pic = picture(w, h, c->format(), seed);
      c->blit(0, 0, *pic, 0, 0, w, h, true);
      c->setMaskColor(kKey);
    };
    bg_ = Create(kW, kH, 1);
    sprite_ = Create(32, 32, 1);
    fill(bg_, kW, kH, 1);
    fill(sprite_, 32, 32, 2);
    SetBuffer(back);
    std::mt19937 rng(9);
    for (int i = 0; i < 200; ++i) at_.emplace_back(int(rng() % (kW + 32)) - 16, int(rng() % (kH + 32)) - 16);
  }

  void draw() const {
    drawBlock_(bg_, 0, 0, 0);
    for (auto [x, y] : at_) drawImage_(sprite_, x, y, 0);
    flip_(0);
  }

 private:
  using V1 = void (*)(int32_t);
  using V4 = void (*)(int32_t, int32_t, int32_t, int32_t);
  using I0 = int32_t (*)();
  template <class F>
  F command(const char* signature) const {
    return reinterpret_cast<F>(commands_.at(signature));
  }

  const Commands& commands_;
  V4 drawImage_ = nullptr, drawBlock_ = nullptr;
  V1 flip_ = nullptr;
  int32_t bg_ = 0, sprite_ = 0;
  std::vector<std::pair<int, int>> at_;
};

}  // namespace vx::benchframe
