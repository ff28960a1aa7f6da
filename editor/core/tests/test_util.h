#pragma once
// Helpers shared by the core's tests.

#include <map>
#include <utility>
#include <vector>

#include "tessaplot/core.h"

namespace tessaplot::testing {

// A core with a small undo ring and `w` x `h` x `layers` map buffer, current,
// its view covering the whole buffer.
inline EditorSettings smallSettings(int ring = 64) {
  EditorSettings s;
  s.undoRingSize = ring;
  return s;
}

inline void makeMap(EditorCore& core, int w, int h, int layers, int buffer = kMapBuffer) {
  core.allocateCells(buffer, w, h, layers);
  core.state.currentBuffer = buffer;
  core.state.viewTilesWide = w;
  core.state.viewTilesHigh = h;
}

// Rows of a layer as text lines are hard to diff; a plain vector is enough.
inline std::vector<int32_t> layerCells(const EditorCore& core, int buffer, int layer) {
  std::vector<int32_t> out;
  const MapBuffer& b = core.buffers[buffer];
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) out.push_back(core.getCell(buffer, x, y, layer));
  return out;
}

// Records what the core does to the gadgets.
class FakeGadgets : public ControlGadgets {
 public:
  std::map<int, bool> state;
  std::map<int, bool> enabled;
  std::map<int, int> selection;
  int selectionWrites = 0;

  void setGadgetState(int g, bool on) override { state[g] = on; }
  void setGadgetEnabled(int g, bool on) override { enabled[g] = on; }
  int listSelection(int g) const override {
    auto it = selection.find(g);
    return it == selection.end() ? -1 : it->second;
  }
  void setListSelection(int g, int item) override {
    selection[g] = item;
    ++selectionWrites;
  }
};

}  // namespace tessaplot::testing
