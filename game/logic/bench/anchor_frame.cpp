// The runtime's synthetic game frame, the anchor the game's frame cost is
// read against: a full-screen DrawBlock background, 200 masked 32 x 32
// sprites drawn with DrawImage and Flip without waiting, at 640 x 480 x 16
// on the headless display.  The same frame as the graphics benchmarks'.
#include "anchor_frame.h"

#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vexil/canvas.h"
#include "vexil/core.h"
#include "vexil/graphics_module.h"
#include "vexil/modules.h"

namespace benchanchor {

namespace {

constexpr int kW = 640, kH = 480;
constexpr uint32_t kKey = 0xFF00FF;

std::map<std::string, void*> g_commands;
template <class F>
F command(const char* signature) {
  return reinterpret_cast<F>(g_commands.at(signature));
}
using V1 = void (*)(int32_t);
using V4 = void (*)(int32_t, int32_t, int32_t, int32_t);
using I0 = int32_t (*)();

double threadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

std::unique_ptr<vx::Canvas> picture(int w, int h, const vx::PixelFormat& f, uint32_t seed) {
  auto c = std::make_unique<vx::Canvas>(nullptr, vx::Surface::create(w, h, f), 0);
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

int g_frames = 0;
std::vector<double> g_costs;

void frames() {
  command<V4>("Graphics%width%height%depth=0%mode=0")(kW, kH, 16, 1);
  auto Create = command<int32_t (*)(int32_t, int32_t, int32_t)>("%CreateImage%width%height%frames=1");
  auto Buffer = command<int32_t (*)(int32_t, int32_t)>("%ImageBuffer%image%frame=0");
  auto DrawImage = command<V4>("DrawImage%image%x%y%frame=0");
  auto DrawBlock = command<V4>("DrawBlock%image%x%y%frame=0");
  auto SetBuffer = command<V1>("SetBuffer%buffer");
  auto Flip = command<V1>("Flip%vwait=1");
  const int32_t back = command<I0>("%BackBuffer")();
  auto fill = [&](int32_t img, int w, int h, uint32_t seed) {
    SetBuffer(Buffer(img, 0));
    vx::Canvas* c = vx::currentBuffer();
    auto pic = picture(w, h, c->format(), seed);
    c->blit(0, 0, *pic, 0, 0, w, h, true);
    c->setMaskColor(kKey);
  };
  const int32_t bg = Create(kW, kH, 1), sprite = Create(32, 32, 1);
  fill(bg, kW, kH, 1);
  fill(sprite, 32, 32, 2);
  SetBuffer(back);
  std::mt19937 rng(9);
  std::vector<std::pair<int, int>> at;
  for (int i = 0; i < 200; ++i) at.emplace_back(int(rng() % (kW + 32)) - 16, int(rng() % (kH + 32)) - 16);
  double last = threadCpuMs();
  for (int f = 0; f < g_frames; ++f) {
    DrawBlock(bg, 0, 0, 0);
    for (auto [x, y] : at) DrawImage(sprite, x, y, 0);
    Flip(0);
    const double t = threadCpuMs();
    g_costs.push_back(t - last);
    last = t;
  }
}

}  // namespace

std::vector<double> frameCosts(int count) {
  g_commands.clear();
  vx::graphics_link([](const char* sig, void* addr) { g_commands[sig] = addr; });
  g_frames = count;
  g_costs.clear();
  static const vx::ModuleDef defs[] = {
      {"basic_create failed", vx::basic_create, vx::basic_destroy, vx::basic_link},
      {"graphics_create failed", vx::graphics_create, vx::graphics_destroy, vx::graphics_link}};
  vx::execute(frames, "", nullptr, vx::ModuleChain{defs, 2});
  if (vx::lastRunResult()) return {};
  return g_costs;
}

}  // namespace benchanchor
