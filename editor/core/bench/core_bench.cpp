// Flood fill of a large open region; saving and loading a large map.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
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
