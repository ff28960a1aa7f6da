// Tessaplot's buffer-data reader (T2BD).  A refused file leaves the buffer
// exactly as it was; an accepted one saves to bytes that load again and
// save to the same bytes.
#include <cstdlib>

#include "tessaplot/files.h"

using namespace tessaplot;

namespace {

EditorSettings settings() {
  EditorSettings s;
  s.undoRingSize = 64;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EditorCore core(settings());
  core.allocateCells(kMapBuffer, 3, 2, 2);
  core.setCell(kMapBuffer, 1, 1, 1, 7);
  const std::vector<uint8_t> before = saveBufferData(core, kMapBuffer);
  const int result = loadBufferData(core, kMapBuffer, data, size);
  const std::vector<uint8_t> after = saveBufferData(core, kMapBuffer);
  if (result != kLoadOk) {
    if (after != before) std::abort();
    return 0;
  }
  EditorCore again(settings());
  if (loadBufferData(again, kMapBuffer, after.data(), after.size()) != kLoadOk) std::abort();
  if (saveBufferData(again, kMapBuffer) != after) std::abort();
  return 0;
}
