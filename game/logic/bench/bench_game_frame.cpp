// CPU cost of one frame of level-1 play in the shipped module.  The
// automated player first plays level 1 natively and records its keys (it
// stays in the level past the measured stretch); the module container is then
// linked as the program links it and replays that script in the
// deterministic mode on SDL's dummy video driver at 640 x 480 x 16.  The
// thread CPU time from one Flip to the next is taken over 1,000 frames of
// play after the level-start freeze; the median and the 95th percentile are
// reported (manual time: the median).  The anchor, measured in the same
// run, is the runtime's synthetic game frame: a full-screen DrawBlock, 200
// masked 32 x 32 sprites and Flip 0 at 640 x 480 x 16.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "anchor_frame.h"
#include "autoplayer.h"
#include "driver.h"
#include "records.h"
#include "test_support.h"
#include "vexil/frames.h"
#include "vexil/modules.h"
#include "vexil/testing/files.h"
#include "vexil/testing/module_run.h"

namespace {

constexpr int kFrames = 1000;

double threadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

// The real Flip, and every Flip of the replay: (step, thread CPU ms).
void (*g_realFlip)(int32_t) = nullptr;
int64_t g_step = 0;
std::vector<std::pair<int64_t, double>> g_flips;

void TimedFlip(int32_t vwait) {
  g_flips.emplace_back(g_step, threadCpuMs());
  g_realFlip(vwait);
}

struct Recording {
  std::string script;
  int64_t playFrom = -1;
};

// The automated player's level-1 run, held in the level for the frozen
// frames, the measured ones and a margin.
Recording record() {
  autoplay::PlayOptions options;
  options.exitNotBefore = 40 + kFrames + 100;
  const autoplay::LevelResult r = autoplay::playLevel(1, options);
  if (!r.error.empty() || !r.finished || r.freeFrom < 0) return {};
  return Recording{r.script, r.freeFrom};
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_GameFrame(benchmark::State& state) {
  vxtest::WorkDir here("vxbench_frame");
  const Recording rec = record();
  if (rec.script.empty()) {
    state.SkipWithError("the automated player did not reach level 1");
    return;
  }
  vx::InputScript script;
  std::string error;
  if (!vx::parseInputScript(rec.script, "recorded", script, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  static std::map<std::string, void*> graphics;
  graphics.clear();
  vx::graphics_link([](const char* sig, void* addr) { graphics[sig] = addr; });
  g_realFlip = reinterpret_cast<void (*)(int32_t)>(graphics["Flip%vwait=1"]);
  vxtest::ModuleRunOptions options;
  options.debug = false;
  options.commands = {{"Flip%vwait=1", vx::cmd<&TimedFlip>()}};

  std::vector<double> frame;
  for (auto _ : state) {
    g_flips.clear();
    const vx::FrameHook player = vx::scriptPlayer(script, "");
    vx::setFrameHook([&](int64_t s) {
      g_step = s;
      player(s);
    });
    const vxtest::ModuleRun r = vxtest::runModule(VX_GAME_CONTAINER, vx::defaultModules(), options);
    vx::setFrameHook({});
    if (!r.linked || !r.error.empty()) {
      state.SkipWithError(("the module run failed: " + r.error).c_str());
      return;
    }
    frame.clear();
    for (size_t i = 1; i < g_flips.size() && frame.size() < size_t(kFrames); ++i)
      if (g_flips[i - 1].first > rec.playFrom) frame.push_back(g_flips[i].second - g_flips[i - 1].second);
    if (frame.size() < size_t(kFrames)) {
      const std::string why = "fewer than 1,000 frames of play: " + std::to_string(frame.size()) + " of " + std::to_string(g_flips.size()) + " flips, play from step " + std::to_string(rec.playFrom) + ", last step " + std::to_string(g_step);
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(percentile(frame, 0.5) * 1e-3);
  }
  // The anchor in the same run, over as many frames.
  const std::vector<double> anchor = benchanchor::frameCosts(kFrames);
  if (anchor.empty()) {
    state.SkipWithError("the anchor frame did not run");
    return;
  }
  state.counters["median_ms"] = percentile(frame, 0.5);
  state.counters["p95_ms"] = percentile(frame, 0.95);
  state.counters["frames"] = double(frame.size());
  state.counters["anchor_median_ms"] = percentile(anchor, 0.5);
  state.counters["ratio"] = percentile(frame, 0.5) / percentile(anchor, 0.5);
}

BENCHMARK(BM_GameFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
