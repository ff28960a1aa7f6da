#pragma once
// A started editor over the scripted toolkit, with a generated tile sheet.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tessaplot/app/editor.h"
#include "tessaplot/files.h"
#include "tessaplot/tk/fake_toolkit.h"

namespace tessaplot::testing {

using namespace tessaplot::app;
using tk::FakeToolkit;

// A sheet of `cols` x `rows` tiles; tile t is filled with colour tileColour(t)
// except its top-left 4 x 4 corner, which is black (the default key).
inline uint32_t tileColour(int t) { return tk::rgb(10 + t * 7 % 200, 40 + t * 13 % 200, 90 + t * 5 % 150); }

inline tk::Surface32 makeSheet(int cols, int rows, int tw = 32, int th = 32) {
  tk::Surface32 s(cols * tw, rows * th);
  for (int y = 0; y < rows * th; ++y)
    for (int x = 0; x < cols * tw; ++x) {
      const int t = (y / th) * cols + x / tw;
      s.setPixel(x, y, (x % tw < 4 && y % th < 4) ? 0 : tileColour(t));
    }
  return s;
}

inline std::string tempDir() {
  static int n = 0;
  auto dir = std::filesystem::temp_directory_path() /
             ("tessaplot_test_" + std::to_string(getpid()) + "_" + std::to_string(n++));
  std::filesystem::create_directories(dir);
  return dir.string();
}

class tessaplot_Editor : public ::testing::Test {
 protected:
  FakeToolkit tk;
  std::string dir = tempDir();
  std::string sheetPath = dir + "/sheet.bmp";
  std::unique_ptr<Editor> ed;

  void TearDown() override { std::filesystem::remove_all(dir); }

  // Starts the editor with an 8 x 2 tile sheet and makes the map buffer
  // w x h x layers, all empty, with the view at its origin.
  void startEditor(int w = 20, int h = 15, int layers = 1, Options o = {}) {
    writeFileReplacing(sheetPath, tk::encodeBmp24(makeSheet(8, 2, o.tileWidth, o.tileHeight)));
    o.resourceDir = TESSAPLOT_ASSET_DIR;
    o.undoRingSize = 4096;
    ed = std::make_unique<Editor>(tk, o);
    tk.fileAnswers.push_back(sheetPath);
    ASSERT_TRUE(ed->start());
    ed->rng.seed(7);
    ed->core.seedRandom(7);
    ASSERT_TRUE(ed->core.allocateCells(kMapBuffer, w, h, layers));
    MapBuffer& m = ed->core.buffers[kMapBuffer];
    std::fill(m.cells.begin(), m.cells.end(), -1);
    m.viewOriginX = m.viewOriginY = 0;
    m.layerViewMode = layers > 1 ? 0 : 1;
    tk.post(0, -1);  // the first turn syncs the display lists
    pump();
  }

  // A fresh empty map buffer of the given size, shown at its origin.
  void resizeMap(int w, int h, int layers) {
    ASSERT_TRUE(ed->core.allocateCells(kMapBuffer, w, h, layers));
    MapBuffer& m = ed->core.buffers[kMapBuffer];
    std::fill(m.cells.begin(), m.cells.end(), -1);
    m.viewOriginX = m.viewOriginY = 0;
    tk.setGadgetText(17, "0");
    tk.setGadgetText(18, "0");
  }

  // Runs loop turns until the queue is empty.
  void pump() {
    while (!tk.queue.empty()) ed->mainLoopTurn();
  }

  int tw() const { return ed->core.state.tileWidth; }
  int th() const { return ed->core.state.tileHeight; }
  // Mouse position in the middle of a view cell.
  int px(int col) const { return 1 + col * tw() + tw() / 2; }
  int py(int row) const { return 1 + row * th() + th() / 2; }

  void move(int col, int row) { tk.mouse(tk::kMsgMouseMove, px(col), py(row)); }
  void down() { tk.mouse(tk::kMsgLButtonDown, 0, 0); }
  void up(int col, int row) { tk.mouse(tk::kMsgLButtonUp, px(col), py(row)); }
  // Right click while the left button is held, at a cell.
  void rightClick(int col, int row) {
    move(col, row);
    tk.postCallback(3, tk::kMsgRButtonDown, 0, 0);
    tk.post(0, -1);  // a turn sees the press
    tk.postCallback(3, tk::kMsgRButtonUp, 0, 0);
    tk.post(0, -1);
  }
  void drag(int c0, int r0, int c1, int r1) {
    move(c0, r0);
    down();
    move(c1, r1);
    up(c1, r1);
    pump();
  }
  void click(int col, int row) { drag(col, row, col, row); }

  void useTool(int toolGadget, int mode) {
    tk.click(toolGadget);
    tk.click(gid::kFirstMode + mode);
    pump();
  }

  int32_t cell(int x, int y, int layer = 0) const {
    return ed->core.getCell(kMapBuffer, x, y, layer);
  }
  int countCells(int32_t v, int layer = 0) const {
    const MapBuffer& m = ed->core.buffers[kMapBuffer];
    int n = 0;
    for (int y = 0; y < m.height; ++y)
      for (int x = 0; x < m.width; ++x) n += cell(x, y, layer) == v;
    return n;
  }
};

}  // namespace tessaplot::testing
