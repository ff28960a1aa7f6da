// One map save or load in a process of its own, so that it runs in memory
// no earlier allocation has touched, as the first save or load after the
// editor starts does.  Prints the operation's wall time, CPU time and the
// kernel's share of that CPU time, in nanoseconds: "<wall> <cpu> <system>".
//
//   tessaplot_file_driver save|load PATH SIDE LAYERS
//
// save fills a SIDE x SIDE x LAYERS map (untimed) and writes it to PATH;
// load reads PATH into an unused buffer.

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tessaplot/core.h"
#include "tessaplot/files.h"

using namespace tessaplot;

namespace {

int64_t nanos(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

int64_t systemNanos() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return int64_t{u.ru_stime.tv_sec} * 1000000000 + int64_t{u.ru_stime.tv_usec} * 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[1], "save") != 0 && std::strcmp(argv[1], "load") != 0)) {
    std::fprintf(stderr, "usage: %s save|load PATH SIDE LAYERS\n", argv[0]);
    return 2;
  }
  const bool save = std::strcmp(argv[1], "save") == 0;
  const std::string path = argv[2];
  const int side = std::atoi(argv[3]), layers = std::atoi(argv[4]);
  EditorCore core(EditorSettings{});
  if (save) {
    if (!core.allocateCells(kMapBuffer, side, side, layers)) return 1;
    std::vector<int32_t>& cells = core.buffers[kMapBuffer].cells;
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<int32_t>(i % 977) - 1;
  }
  const int64_t wall0 = nanos(CLOCK_MONOTONIC), cpu0 = nanos(CLOCK_PROCESS_CPUTIME_ID), sys0 = systemNanos();
  const bool ok = save ? saveBufferDataFile(core, kMapBuffer, path)
                       : loadBufferDataFile(core, kScratchBuffer, path) == kLoadOk;
  const int64_t sys1 = systemNanos(), cpu1 = nanos(CLOCK_PROCESS_CPUTIME_ID), wall1 = nanos(CLOCK_MONOTONIC);
  if (!ok) return 1;
  std::printf("%lld %lld %lld\n", static_cast<long long>(wall1 - wall0), static_cast<long long>(cpu1 - cpu0),
              static_cast<long long>(sys1 - sys0));
  return 0;
}
