// Flood fill of a large open region; saving and loading maps of 500², 1000²
// and 2000² cells by 4 layers, warm (memory reused) and each in a fresh
// process.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// Warm: the allocator hands back the memory of the iteration before.  Each
// save goes through the temporary file, fsync and rename.
void BM_SaveMap(benchmark::State& st) {
  EditorCore core(EditorSettings{});
  fillMap(core, static_cast<int>(st.range(0)), 4);
  const std::string path = benchFile();
  for (auto _ : st) {
    if (!saveBufferDataFile(core, kMapBuffer, path)) st.SkipWithError("save failed");
  }
  unlink(path.c_str());
  st.counters["cells"] = static_cast<double>(st.range(0)) * st.range(0) * 4;
}
BENCHMARK(BM_SaveMap)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_LoadMap(benchmark::State& st) {
  EditorCore core(EditorSettings{});
  fillMap(core, static_cast<int>(st.range(0)), 4);
  const std::string path = benchFile();
  saveBufferDataFile(core, kMapBuffer, path);
  for (auto _ : st) {
    if (loadBufferDataFile(core, kScratchBuffer, path) != kLoadOk) st.SkipWithError("load failed");
  }
  unlink(path.c_str());
  st.counters["cells"] = static_cast<double>(st.range(0)) * st.range(0) * 4;
}
BENCHMARK(BM_LoadMap)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// Fresh: one save or load per process (the driver), timed inside it; the
// iteration time is the operation's wall time (fsync included), "cpu_ms"
// its CPU time and "sys_ms" the kernel's part of that (mostly copying into
// the page cache).
struct DriverTimes {
  long long wall = 0, cpu = 0, system = 0;  // ns
};

bool runDriver(const char* what, const std::string& path, int side, DriverTimes& t) {
  const std::string cmd = std::string(TESSAPLOT_FILE_DRIVER) + " " + what + " " + path + " " +
                          std::to_string(side) + " 4";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  const bool read = std::fscanf(p, "%lld %lld %lld", &t.wall, &t.cpu, &t.system) == 3;
  return pclose(p) == 0 && read;
}

void freshProcess(benchmark::State& st, const char* what) {
  const int side = static_cast<int>(st.range(0));
  const std::string path = benchFile();
  if (std::strcmp(what, "load") == 0) {
    EditorCore core(EditorSettings{});
    fillMap(core, side, 4);
    saveBufferDataFile(core, kMapBuffer, path);
  }
  double cpu = 0, system = 0;
  for (auto _ : st) {
    DriverTimes t;
    if (!runDriver(what, path, side, t)) {
      st.SkipWithError("the driver failed");
      break;
    }
    st.SetIterationTime(static_cast<double>(t.wall) * 1e-9);
    cpu += static_cast<double>(t.cpu) * 1e-6;
    system += static_cast<double>(t.system) * 1e-6;
  }
  unlink(path.c_str());
  st.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  st.counters["sys_ms"] = benchmark::Counter(system, benchmark::Counter::kAvgIterations);
  st.counters["cells"] = static_cast<double>(side) * side * 4;
}

void BM_SaveMapFreshProcess(benchmark::State& st) { freshProcess(st, "save"); }
void BM_LoadMapFreshProcess(benchmark::State& st) { freshProcess(st, "load"); }
BENCHMARK(BM_SaveMapFreshProcess)->Arg(500)->Arg(1000)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMapFreshProcess)->Arg(500)->Arg(1000)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
