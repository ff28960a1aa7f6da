// Tessaplot driven the way a level designer uses it, over the scripted
// toolkit: every step is a click, a typed field or an answered requester,
// never a write into the editor's data.  Shared by the editor's tests of
// the game's level files and the game's editor-to-game test.
//
//   DesignerSession s(assetDir, 16, 16);
//   s.start(tree + "/LevelTiles/Level1.bmp");
//   s.loadMap(tree + "/Data/Level1/Level.map");
//   s.showAt(100, 20);
//   s.pickTile(1);
//   s.editLayer(3);
//   s.fillRect(110, 30, 113, 30);
//   s.saveMap(tree + "/Data/Level1/Level.map");
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tessaplot/app/editor.h"
#include "tessaplot/gadgets.h"
#include "tessaplot/tk/fake_toolkit.h"

namespace tessaplot::testing {

class DesignerSession {
 public:
  DesignerSession(const std::string& assetDir, int tileWidth, int tileHeight) {
    options_.resourceDir = assetDir;
    options_.tileWidth = tileWidth;
    options_.tileHeight = tileHeight;
    options_.undoRingSize = 4096;
  }

  tk::FakeToolkit tk;
  std::unique_ptr<app::Editor> ed;

  // Starts the program and answers its first requester with the tile sheet.
  bool start(const std::string& sheet) {
    ed = std::make_unique<app::Editor>(tk, options_);
    tk.fileAnswers.push_back(sheet);
    if (!ed->start()) return false;
    tk.post(0, -1);  // the first turn syncs the display lists
    pump();
    return true;
  }

  void pump() {
    while (!tk.queue.empty()) ed->mainLoopTurn();
  }

  // The message boxes shown since the last call, as "caption: text".
  std::vector<std::string> takeBoxes() {
    std::vector<std::string> out;
    for (const auto& b : tk.boxes) out.push_back(b.caption + ": " + b.text);
    tk.boxes.clear();
    return out;
  }

  // Buffer Control: "Map" chosen in the list, then its load or save button.
  // The map buffer always holds data here, so loading asks first (Yes);
  // saving over an existing file asks too (Yes).
  void loadMap(const std::string& path) { bufferFile(app::gid::kLoadBuffer, path); }
  void saveMap(const std::string& path) { bufferFile(app::gid::kSaveBuffer, path); }

  // Transparancy Control: load, or save (Yes to the overwrite question).
  void loadTransparency(const std::string& path) {
    tk.fileAnswers.push_back(path);
    tk.click(app::gid::kLoadTransparency);
    pump();
  }
  void saveTransparency(const std::string& path) {
    tk.boxAnswers.push_back(tk::kAnswerYes);
    tk.fileAnswers.push_back(path);
    tk.click(app::gid::kSaveTransparency);
    pump();
    tk.boxAnswers.clear();
  }

  // Display Control: the view's top-left cell typed into its position fields.
  void showAt(int x, int y) {
    tk.setFocus(0);
    tk.type(gadget::kPositionX, std::to_string(x));
    tk.type(gadget::kPositionY, std::to_string(y));
    pump();
  }

  // A tile picked from the sheet: a right click shows the sheet, a click
  // takes the tile, a second right click shows the map again.
  void pickTile(int tile) {
    const int perRow = ed->core.buffers[kTilesBuffer].width;
    rightClick(5, 5);
    dragCells(tile % perRow, tile / perRow, tile % perRow, tile / perRow);
    rightClick(5, 5);
  }

  // Layer Control: the check box that makes layer n the one mouse edits reach.
  void editLayer(int n) {
    tk.click(gadget::kLayerEdit + n);
    pump();
  }

  // The edit tool with the filled-rectangle mode, dragged over map cells
  // (x0, y0) to (x1, y1); they must be in the view.
  void fillRect(int x0, int y0, int x1, int y1) {
    tk.click(app::gid::kSingleTool);
    tk.click(app::gid::kFirstMode + kFilledRectangleMode);
    pump();
    dragCells(x0, y0, x1, y1);
  }

  // The Solid tool of the Transparancy Control dragged over map cells: the
  // tiles under them on the edit layer are drawn solid.
  void solidRect(int x0, int y0, int x1, int y1) {
    tk.click(app::gid::kSolid);
    pump();
    dragCells(x0, y0, x1, y1);
  }

  // Buffer Control: "Set Buffer Size" with new dimensions, contents kept.
  void resizeMap(int w, int h, int layers) {
    tk.select(app::gid::kBufferList, kMapBuffer - 2);
    tk.click(app::gid::kSizeBuffer);
    tk.typeLater(app::gid::kWidthEdit, app::win::kSizeDialog, std::to_string(w));
    tk.typeLater(app::gid::kHeightEdit, app::win::kSizeDialog, std::to_string(h));
    tk.typeLater(app::gid::kLayersEdit, app::win::kSizeDialog, std::to_string(layers));
    tk.clickLater(app::gid::kSetBuffer, app::win::kSizeDialog);
    pump();
  }

  const MapBuffer& map() const { return ed->core.buffers[kMapBuffer]; }

 private:
  void bufferFile(int button, const std::string& path) {
    tk.select(app::gid::kBufferList, kMapBuffer - 2);  // "Map"
    tk.boxAnswers.push_back(tk::kAnswerYes);
    tk.fileAnswers.push_back(path);
    tk.click(button);
    pump();
    tk.boxAnswers.clear();
  }

  int tw() const { return ed->core.state.tileWidth; }
  int th() const { return ed->core.state.tileHeight; }
  // The middle of view cell (col, row) in view pixels (the view has a
  // one-pixel edge).
  int px(int col) const { return 1 + col * tw() + tw() / 2; }
  int py(int row) const { return 1 + row * th() + th() / 2; }
  void move(int col, int row) { tk.mouse(tk::kMsgMouseMove, px(col), py(row)); }
  void rightClick(int col, int row) {
    move(col, row);
    tk.postCallback(app::win::kView, tk::kMsgRButtonDown, 0, 0);
    tk.post(0, -1);
    tk.postCallback(app::win::kView, tk::kMsgRButtonUp, 0, 0);
    tk.post(0, -1);
    pump();
  }
  void drag(int c0, int r0, int c1, int r1) {
    move(c0, r0);
    tk.mouse(tk::kMsgLButtonDown, 0, 0);
    move(c1, r1);
    tk.mouse(tk::kMsgLButtonUp, px(c1), py(r1));
    pump();
  }
  void click(int col, int row) { drag(col, row, col, row); }
  // Map cells to view cells of the current view place.
  void dragCells(int x0, int y0, int x1, int y1) {
    const MapBuffer& m = ed->core.current();
    drag(x0 - m.viewOriginX, y0 - m.viewOriginY, x1 - m.viewOriginX, y1 - m.viewOriginY);
  }

  app::Options options_;
};

}  // namespace tessaplot::testing
