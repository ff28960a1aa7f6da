// Blits of canvases against SDL's blitter on the same layouts, in one run.
// Arguments: depth (16 or 32), sprite side (0: a full 640 x 480 copy),
// masked (1) or not (0).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <memory>
#include <random>
#include <vector>

#include "vexil/canvas.h"

using namespace vx;

namespace {

constexpr int kW = 640, kH = 480;
constexpr uint32_t kKey = 0xFF00FF;

PixelFormat layout(int depth) { return depth == 16 ? PixelFormat::rgb565() : PixelFormat::xrgb8888(); }

std::unique_ptr<Canvas> picture(int w, int h, const PixelFormat& f, uint32_t seed) {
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

struct Setup {
  std::unique_ptr<Canvas> dst, src;
  std::vector<std::pair<int, int>> at;
  int side;
  Setup(const benchmark::State& st) {
    const PixelFormat f = layout(int(st.range(0)));
    side = int(st.range(1));
    dst = picture(kW, kH, f, 1);
    src = side ? picture(side, side, f, 2) : picture(kW, kH, f, 2);
    std::mt19937 rng(3);
    for (int i = 0; i < 256; ++i)
      at.emplace_back(side ? int(rng() % (kW - side)) : 0, side ? int(rng() % (kH - side)) : 0);
  }
};

SDL_Surface* wrap(Canvas& c) {
  Surface& s = *c.getSurface();
  return SDL_CreateRGBSurfaceWithFormatFrom(s.pixels(), s.width(), s.height(),
                                            int(s.format().depth), s.pitch(), s.sdlPixelFormat());
}

void BM_Ours(benchmark::State& st) {
  Setup s(st);
  const bool masked = st.range(2);
  const int w = s.src->getWidth(), h = s.src->getHeight();
  size_t i = 0;
  for (auto _ : st) {
    auto [x, y] = s.at[i++ & 255];
    s.dst->blit(x, y, *s.src, 0, 0, w, h, !masked);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()));
}

void BM_Sdl(benchmark::State& st, bool rle) {
  Setup s(st);
  const bool masked = st.range(2);
  SDL_Surface* src = wrap(*s.src);
  SDL_Surface* dst = wrap(*s.dst);
  if (masked) {
    SDL_SetColorKey(src, SDL_TRUE, s.src->maskColorNative());
    if (rle) SDL_SetSurfaceRLE(src, 1);
  }
  SDL_Rect sr{0, 0, src->w, src->h};
  size_t i = 0;
  for (auto _ : st) {
    auto [x, y] = s.at[i++ & 255];
    SDL_Rect dr{x, y, 0, 0};
    SDL_BlitSurface(src, &sr, dst, &dr);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()));
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
}
void BM_SdlPlain(benchmark::State& st) { BM_Sdl(st, false); }
void BM_SdlRle(benchmark::State& st) { BM_Sdl(st, true); }

void args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"depth", "side", "masked"});
  for (int depth : {16, 32})
    for (int side : {32, 0})
      for (int masked : {1, 0}) b->Args({depth, side, masked});
}

// Cls of the whole canvas and a 100 x 60 Rect against SDL_FillRect.
void BM_OursFill(benchmark::State& st) {
  auto c = picture(kW, kH, layout(int(st.range(0))), 1);
  c->setColor(0x336699);
  const bool whole = st.range(1) == 0;
  for (auto _ : st) {
    if (whole)
      c->cls();
    else
      c->rect(270, 210, 100, 60, true);
    benchmark::ClobberMemory();
  }
}
void BM_SdlFill(benchmark::State& st) {
  auto c = picture(kW, kH, layout(int(st.range(0))), 1);
  SDL_Surface* s = wrap(*c);
  const bool whole = st.range(1) == 0;
  SDL_Rect r{270, 210, 100, 60};
  for (auto _ : st) {
    SDL_FillRect(s, whole ? nullptr : &r, 0x1234);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(s);
}
void fillArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"depth", "rect"});
  for (int depth : {16, 32})
    for (int rect : {0, 1}) b->Args({depth, rect});
}

// Pixel-exact collision of two 64 x 64 frames overlapping by half, against
// a per-pixel overlap test.
void BM_OursCollide(benchmark::State& st) {
  auto a = picture(64, 64, PixelFormat::rgb565(), 4), b = picture(64, 64, PixelFormat::rgb565(), 5);
  int hits = 0;
  for (auto _ : st) hits += a->collide(0, 0, *b, 37, 30, false);
  benchmark::DoNotOptimize(hits);
}
void BM_NaiveCollide(benchmark::State& st) {
  auto a = picture(64, 64, PixelFormat::rgb565(), 4), b = picture(64, 64, PixelFormat::rgb565(), 5);
  const uint32_t ka = a->maskColorNative(), kb = b->maskColorNative();
  int hits = 0;
  for (auto _ : st) {
    bool hit = false;
    for (int y = 30; y < 64 && !hit; ++y)
      for (int x = 37; x < 64 && !hit; ++x)
        hit = a->getSurface()->format().loadNative(a->getSurface()->at(x, y)) != ka &&
              b->getSurface()->format().loadNative(b->getSurface()->at(x - 37, y - 30)) != kb;
    hits += hit;
  }
  benchmark::DoNotOptimize(hits);
}

}  // namespace

BENCHMARK(BM_OursFill)->Apply(fillArgs);
BENCHMARK(BM_SdlFill)->Apply(fillArgs);
BENCHMARK(BM_OursCollide);
BENCHMARK(BM_NaiveCollide);
BENCHMARK(BM_Ours)->Apply(args);
BENCHMARK(BM_SdlPlain)->Apply(args);
BENCHMARK(BM_SdlRle)->Apply([](benchmark::internal::Benchmark* b) {
  b->ArgNames({"depth", "side", "masked"});
  for (int depth : {16, 32})
    for (int side : {32, 0}) b->Args({depth, side, 1});
});

BENCHMARK_MAIN();
