// Flood fill of a large open region; saving and loading a large map.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <string>

#include "tessaplot/core.h"
#include "tessaplot/files.h"

using namespace tessaplot;

namespace {

void BM_FloodFillOpenRegion(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  EditorCore core;
  core.settings.editVisibleOnly = 0;
  core.allocateCells(kMapBuffer, n, n, 1);
  core.state.currentBuffer = kMapBuffer;
  int32_t value = 1;
  for (auto _ : st) {
    core.undoMark();
    benchmark::DoNotOptimize(core.floodFill(value++, n / 2, n / 2, 0));
  }
  st.counters["cells"] = static_cast<double>(n) * n;
}
BENCHMARK(BM_FloodFillOpenRegion)->Arg(1000)->Unit(benchmark::kMillisecond);

// Seeded in a corner, the square grows the whole width of the map.
void BM_FloodFillFromCorner(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  EditorCore core;
  core.settings.editVisibleOnly = 0;
  core.allocateCells(kMapBuffer, n, n, 1);
  core.state.currentBuffer = kMapBuffer;
  int32_t value = 1;
  for (auto _ : st) {
    core.undoMark();
    benchmark::DoNotOptimize(core.floodFill(value++, n - 1, n - 1, 0));
  }
}
BENCHMARK(BM_FloodFillFromCorner)->Arg(1000)->Unit(benchmark::kMillisecond);

// Baseline: the same passes scanning every cell of every square, the way
// the fill spreads when nothing is skipped.  Same cells, same pass count.
int literalScanFill(std::vector<uint8_t>& g, int w, int h, int sx, int sy) {
  int passes = 0;
  for (int r = 2;; ++r) {
    bool changed = false;
    for (int x = std::max(sx - r, 0); x <= std::min(sx + r, w - 1); ++x)
      for (int y = std::max(sy - r, 0); y <= std::min(sy + r, h - 1); ++y) {
        uint8_t& c = g[static_cast<size_t>(x) + static_cast<size_t>(y) * w];
        if (c != 0) continue;
        if ((x > 0 && (&c)[-1] == 2) || (x < w - 1 && (&c)[1] == 2) || (y > 0 && (&c)[-w] == 2) ||
            (y < h - 1 && (&c)[w] == 2)) {
          c = 2;
          changed = true;
        }
      }
    ++passes;
    if (!changed) return passes;
  }
}

void BM_FullScanBaseline(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  for (auto _ : st) {
    std::vector<uint8_t> g(static_cast<size_t>(n) * n, 0);
    g[static_cast<size_t>(n / 2) * n + n / 2] = 2;
    benchmark::DoNotOptimize(literalScanFill(g, n, n, n / 2, n / 2));
  }
}
BENCHMARK(BM_FullScanBaseline)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string benchFile() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/tessaplot-bench-" + std::to_string(getpid()) + ".map";
}

void fillMap(EditorCore& core, int n, int layers) {
  core.allocateCells(kMapBuffer, n, n, layers);
  for (size_t i = 0; i < core.buffers[kMapBuffer].cells.size(); ++i)
    core.buffers[kMapBuffer].cells[i] = static_cast<int32_t>(i % 977) - 1;
}

void BM_SaveMap(benchmark::State& st) {
  EditorCore core(EditorSettings{});
  fillMap(core, static_cast<int>(st.range(0)), 4);
  const std::string path = benchFile();
  for (auto _ : st) {
    if (!writeFileReplacing(path, saveBufferData(core, kMapBuffer))) st.SkipWithError("save failed");
  }
  unlink(path.c_str());
}
BENCHMARK(BM_SaveMap)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_LoadMap(benchmark::State& st) {
  EditorCore core(EditorSettings{});
  fillMap(core, static_cast<int>(st.range(0)), 4);
  const std::string path = benchFile();
  writeFileReplacing(path, saveBufferData(core, kMapBuffer));
  std::vector<uint8_t> bytes;
  for (auto _ : st) {
    if (!readFileBytes(path, SIZE_MAX, bytes) ||
        loadBufferData(core, kScratchBuffer, bytes.data(), bytes.size()) != kLoadOk)
      st.SkipWithError("load failed");
  }
  unlink(path.c_str());
}
BENCHMARK(BM_LoadMap)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
