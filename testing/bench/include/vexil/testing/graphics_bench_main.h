// The main of a benchmark program whose benchmarks need the graphics
// module: SDL's dummy drivers unless the environment chooses others, the
// basic and graphics modules started, every benchmark run inside that run.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>

#include "vexil/core.h"
#include "vexil/graphics_module.h"
#include "vexil/modules.h"

namespace benchmain {

// Answers the program's exit status: 1 for unknown arguments or a run that
// ended in a runtime error (printed), else 0.
inline int runInGraphicsRun(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  static const vx::ModuleDef defs[] = {
      {"basic_create failed", vx::basic_create, vx::basic_destroy, vx::basic_link},
      {"graphics_create failed", vx::graphics_create, vx::graphics_destroy, vx::graphics_link}};
  vx::execute([] { benchmark::RunSpecifiedBenchmarks(); }, "", nullptr, vx::ModuleChain{defs, 2});
  benchmark::Shutdown();
  const char* failure = vx::lastRunResult();
  if (failure) std::fprintf(stderr, "%s\n", failure);
  return failure ? 1 : 0;
}

}  // namespace benchmain
