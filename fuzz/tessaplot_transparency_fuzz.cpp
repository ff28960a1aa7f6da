// Tessaplot's transparency reader (T2TD), with a tile set of 12 tiles.  A
// refused file changes nothing; an accepted one saves to bytes that load
// again and save to the same bytes.
#include <cstdlib>

#include "tessaplot/files.h"

using namespace tessaplot;

namespace {

constexpr int kTiles = 12;

void makeCore(EditorCore& core) {
  core.allocateCells(kTilesBuffer, kTiles, 1, 1);
  core.tileTransparency.assign(kTiles, TileTransparency{1, 2, 3, 4});
}

EditorSettings settings() {
  EditorSettings s;
  s.undoRingSize = 16;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EditorCore core(settings());
  makeCore(core);
  const std::vector<uint8_t> before = saveTransparencyData(core);
  const int result = loadTransparencyData(core, data, size);
  const std::vector<uint8_t> after = saveTransparencyData(core);
  if (core.tileCount() != kTiles) std::abort();
  if (result != kLoadOk && result != kLoadExcessData && result != kLoadShortData) {
    if (after != before) std::abort();
    return 0;
  }
  EditorCore again(settings());
  makeCore(again);
  if (loadTransparencyData(again, after.data(), after.size()) != kLoadOk) std::abort();
  if (saveTransparencyData(again) != after) std::abort();
  return 0;
}
