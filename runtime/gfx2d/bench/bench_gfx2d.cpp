// Blits of canvases against SDL's blitter on the same layouts, in one run.
// Arguments: depth (16 or 32), sprite side (0: a full 640 x 480 copy),
// masked (1) or not (0).  Then a whole game frame through the commands
// (headless), and a line of text against SDL_ttf.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "vexil/canvas.h"
#include "vexil/core.h"
#include "vexil/graphics_module.h"
#include "vexil/lang_strings.h"
#include "vexil/modules.h"
#include "vexil/testing/graphics_bench_main.h"
#include "vexil/testing/synthetic_frame.h"

using namespace vx;

namespace {

using benchframe::kH;
using benchframe::kKey;
using benchframe::kW;
using benchframe::picture;

PixelFormat layout(int depth) { return depth == 16 ? PixelFormat::rgb565() : PixelFormat::xrgb8888(); }

// Both blitters build this from the same benchmark arguments and a fixed generator seed, so they
// copy between the same layouts at the same positions.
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
    // 256 positions let the loops wrap their index with & 255. For side 32, x runs from 0 to 607
    // and y from 0 to 447, so the sprite always lies inside the 640 x 480 target and no clipping
    // is measured. Side 0 copies the full picture to (0, 0), which also avoids a random offset
    // there.
    for (int i = 0; i < 256; ++i)
      at.emplace_back(side ? int(rng() % (kW - side)) : 0, side ? int(rng() % (kH - side)) : 0);
  }
};

// Lays an SDL surface over the canvas's own pixels without copying them. The canvas must outlive
// it, and SDL_FreeSurface releases only the wrapper.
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
    // The last parameter of blit means solid, hence the negation.
    s.dst->blit(x, y, *s.src, 0, 0, w, h, !masked);
    // Makes the compiler treat the written pixels as used, so that it cannot drop the work being
    // timed.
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
    // The key is the canvas's native mask colour, so SDL skips the same pixels as the masked blit
    // it is compared with.
    SDL_SetColorKey(src, SDL_TRUE, s.src->maskColorNative());
    if (rle) SDL_SetSurfaceRLE(src, 1);
  }
  SDL_Rect sr{0, 0, src->w, src->h};
  size_t i = 0;
  for (auto _ : st) {
    auto [x, y] = s.at[i++ & 255];
    // SDL reads only x and y from this rectangle and writes the clipped size back into it, so each
    // pass starts with a fresh one.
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

// Two depths, two sizes and masked or not make eight runs for each function this is applied to.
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
  // Argument 0 clears the whole canvas, which uses the cls colour; 1 fills the rectangle, which
  // uses the colour set above.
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
    // SDL_FillRect takes a raw pixel value in the surface's own layout, so nothing is converted; a
    // null rectangle means the whole surface.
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
  // The second frame lies at (37, 30), so the shared area is x 37 to 63 and y 30 to 63, or 27 x 34
  // pixels. The final false asks for the pixel test and not just the rectangles.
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
    // Walks the shared area in the first frame's co-ordinates and subtracts (37, 30) to reach the
    // second's. A hit needs both pixels to differ from their own mask colour, and the first one
    // ends both loops.
    for (int y = 30; y < 64 && !hit; ++y)
      for (int x = 37; x < 64 && !hit; ++x)
        hit = a->getSurface()->format().loadNative(a->getSurface()->at(x, y)) != ka &&
              b->getSurface()->format().loadNative(b->getSurface()->at(x - 37, y - 30)) != kb;
    hits += hit;
  }
  benchmark::DoNotOptimize(hits);
}

// --- Through the commands --------------------------------------------------------

std::map<std::string, void*> g_commands;
// The text must equal the registered signature to the letter, defaults included, or at() throws.
// The cast is unchecked, so F has to match the command's real parameters.
template <class F>
F command(const char* signature) {
  return reinterpret_cast<F>(g_commands.at(signature));
}

using V1 = void (*)(int32_t);
using V4 = void (*)(int32_t, int32_t, int32_t, int32_t);
using I0 = int32_t (*)();

// A frame of the game's kind (synthetic_frame.h) at the given depth,
// presented into the (headless) window.  Reported as frames per second of
// process CPU time.
void BM_GameFrame(benchmark::State& st) {
  // Built before the loop, so the set-up is not part of the frame time.
  const benchframe::SyntheticFrame frame(g_commands, int32_t(st.range(0)));
  for (auto _ : st) frame.draw();
  st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}

constexpr const char* kLine = "The quick brown fox jumps over the lazy d";  // 40 characters + 1
constexpr const char* kMonoFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Text of a 40-character line on a 640 x 480 32-bit buffer, in a 16-pixel
// monospaced face: the Text command against SDL_ttf's solid render and blit.
void BM_OursText(benchmark::State& st) {
  command<V4>("Graphics%width%height%depth=0%mode=0")(kW, kH, 32, 2);
  const int32_t font = command<int32_t (*)(ScriptString*, int32_t, int32_t, int32_t, int32_t)>(
      "%LoadFont$fontname%height=12%bold=0%italic=0%underline=0")(newString(kMonoFile), -16, 0, 0, 0);
  command<V1>("SetFont%font")(font);
  auto Text = command<void (*)(int32_t, int32_t, ScriptString*, int32_t, int32_t)>(
      "Text%x%y$text%centre_x=0%centre_y=0");
  // Takes 40 of the 41 characters, so the line drawn ends with the blank before the d.
  const std::string line(kLine, 40);
  int i = 0;
  for (auto _ : st) {
    // y steps by 16 and wraps at 440: after 432 comes 448 % 440 = 8. It never exceeds 432, so a
    // 16-pixel line stays within the 480 rows. Making the string is part of the measured time.
    Text(10, (i++ * 16) % 440, newString(line), 0, 0);
    benchmark::ClobberMemory();
  }
}

void BM_SdlTtfText(benchmark::State& st) {
  TTF_Init();
  TTF_Font* font = TTF_OpenFont(kMonoFile, 16);
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGB888);
  const std::string line(kLine, 40);
  int i = 0;
  for (auto _ : st) {
    // SDL_ttf returns a new surface for each call, so rendering, blitting and freeing are all
    // timed.
    SDL_Surface* s = TTF_RenderText_Solid(font, line.c_str(), SDL_Color{255, 255, 255, 255});
    SDL_Rect r{10, (i++ * 16) % 440, 0, 0};
    SDL_BlitSurface(s, nullptr, dst, &r);
    SDL_FreeSurface(s);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(dst);
  // The font has to be closed while SDL_ttf is still initialised, so this comes before TTF_Quit.
  TTF_CloseFont(font);
  TTF_Quit();
}

}  // namespace

BENCHMARK(BM_GameFrame)->ArgName("depth")->Arg(16)->Arg(32)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursText);
BENCHMARK(BM_SdlTtfText);
BENCHMARK(BM_OursFill)->Apply(fillArgs);
BENCHMARK(BM_SdlFill)->Apply(fillArgs);
BENCHMARK(BM_OursCollide);
BENCHMARK(BM_NaiveCollide);
BENCHMARK(BM_Ours)->Apply(args);
BENCHMARK(BM_SdlPlain)->Apply(args);
// Run-length encoding is switched on only together with the colour key, so unmasked runs would
// merely repeat BM_SdlPlain.
BENCHMARK(BM_SdlRle)->Apply([](benchmark::internal::Benchmark* b) {
  b->ArgNames({"depth", "side", "masked"});
  for (int depth : {16, 32})
    for (int side : {32, 0}) b->Args({depth, side, 1});
});

// The benchmarks run inside a program run with the graphics module started,
// as commands are only ever called there.
int main(int argc, char** argv) {
  // Fills the table that command() and the synthetic frame read, so it has to come before any
  // benchmark runs.
  graphics_link([](const char* sig, void* addr) { g_commands[sig] = addr; });
  return benchmain::runInGraphicsRun(argc, argv);
}
