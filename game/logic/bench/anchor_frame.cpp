// The anchor the game's frame cost is read against: the graphics
// benchmarks' synthetic game frame at 640 x 480 x 16 on the headless
// display, timed frame by frame in thread CPU time.
#include "anchor_frame.h"

#include <time.h>

#include <vector>

#include "vexil/core.h"
#include "vexil/graphics_module.h"
#include "vexil/modules.h"
#include "vexil/testing/synthetic_frame.h"

namespace benchanchor {

namespace {

double threadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

vx::benchframe::Commands g_commands;
int g_frames = 0;
std::vector<double> g_costs;

void frames() {
  const vx::benchframe::SyntheticFrame frame(g_commands, 16);
  double last = threadCpuMs();
  for (int f = 0; f < g_frames; ++f) {
    frame.draw();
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
