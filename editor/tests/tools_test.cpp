// The tools driven by synthetic mouse events through the real loop turn.

#include <cstdlib>
#include <set>

#include "fixture.h"

namespace tessaplot::testing {
namespace {

using Cells = std::set<std::pair<int, int>>;

class tessaplot_Tools : public tessaplot_Editor {
 protected:
  void SetUp() override { startEditor(20, 15, 1); }

  void fillMap(int32_t v) {
    MapBuffer& m = ed->core.buffers[kMapBuffer];
    std::fill(m.cells.begin(), m.cells.end(), v);
  }
  Cells cellsEqual(int32_t v) const {
    Cells out;
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 20; ++x)
        if (cell(x, y) == v) out.insert({x, y});
    return out;
  }
  void key(std::initializer_list<int> down) {
    tk.key(tk::kMsgKeyDown, down);
    tk.key(tk::kMsgKeyUp, {});
    pump();
  }
  // The tile sheet becomes the current buffer (a swap), so drags define.
  void swapBuffers() {
    tk.click(gadget::kPrimaryEnable);
    pump();
  }
};

TEST_F(tessaplot_Tools, EveryEditToolInEveryModePaintsItsShapeAsOneUndoStep) {
  const int tools[] = {gid::kDeleteTool, gid::kSingleTool, gid::kRangeTool};
  for (int tool : tools) {
    for (int mode = 0; mode < 8; ++mode) {
      SCOPED_TRACE("tool " + std::to_string(tool) + " mode " + std::to_string(mode));
      const int32_t before = tool == gid::kDeleteTool ? 9 : -1;
      const int32_t value = tool == gid::kDeleteTool ? -1 : tool == gid::kSingleTool ? 5 : 7;
      fillMap(before);
      ed->st.paintValue = 5;
      ASSERT_TRUE(ed->core.allocateCells(kRangeBuffer, 1, 1, 1));
      ed->core.setCell(kRangeBuffer, 0, 0, 0, 7);
      useTool(tool, mode);
      // Start (2, 3), release (7, 6); the curve's right click at (9, 2).
      move(2, 3);
      down();
      if (mode == kCurveLineMode) rightClick(9, 2);
      move(7, 6);
      up(7, 6);
      pump();
      Cells expected;
      if (mode == kFreehandMode) {
        expected = {{2, 3}, {7, 6}};
      } else if (mode == kFloodFillMode) {
        for (int y = 0; y < 10; ++y)  // bounded by the 12 x 10 view
          for (int x = 0; x < 12; ++x) expected.insert({x, y});
      } else {
        forEachModeCell(mode, Gesture{2, 3, 7, 6, 9, 2}, ed->core.shapeParams(),
                        [&](int x, int y) {
                          if (x >= 0 && y >= 0 && x < 12 && y < 10) expected.insert({x, y});
                        });
      }
      EXPECT_EQ(cellsEqual(value), expected);
      EXPECT_EQ(countCells(before) + countCells(value), 20 * 15);
      key({kKeyU});
      EXPECT_EQ(countCells(before), 20 * 15);
    }
  }
}

// Each row of the tool table on the running program: its button is where the
// row says, with the row's tip and the picture cut from the row's sheet place,
// and a click on it chooses the tool and lights it alone, with Define, the
// drawing modes and Global following the row's kind.
TEST_F(tessaplot_Tools, EachToolsButtonIsWhereItsRowSaysAndChoosesIt) {
  const tk::Surface32 sheet = drawGadgetSheet();
  const uint32_t face = tk::rgb(ed->st.gadgetRed, ed->st.gadgetGreen, ed->st.gadgetBlue);
  for (const ToolSpec& t : kTools) {
    SCOPED_TRACE(t.name);
    const FakeToolkit::Gadget* g = tk.gadget(t.gadget);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->window, t.place == ToolButtonPlace::Panel ? win::kMain : win::kTransparency);
    EXPECT_EQ(g->tip, t.name);
    ASSERT_EQ(g->image, t.image);
    const tk::Surface32* picture = tk.image(t.image);
    ASSERT_NE(picture, nullptr);
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint32_t p = sheet.pixel(t.sheetX + x, t.sheetY + y);
        wrong += picture->pixel(x, y) != (p == tk::rgb(0, 255, 0) ? face : p);
      }
    EXPECT_EQ(wrong, 0);

    tk.click(gid::kSingleTool);
    tk.click(t.gadget);
    pump();
    const bool edit = t.kind == ToolKind::Edit;
    EXPECT_EQ(ed->st.toolMode, t.tool);
    EXPECT_EQ(ed->st.lastEditTool, edit ? t.tool : kToolSingle);
    for (const ToolSpec& other : kTools)
      EXPECT_EQ(tk.pressed(other.gadget), &other == &t) << other.name;
    EXPECT_EQ(tk.pressed(modeGadget(kFreehandMode)), edit);
    EXPECT_EQ(tk.gadgetEnabled(gid::kDefine), edit && t.define != DefineUse::None);
    EXPECT_EQ(tk.gadgetEnabled(gid::kGlobal), t.kind == ToolKind::Mask);
  }
}

TEST_F(tessaplot_Tools, CurveReleasedWithoutRightClickDrawsNothing) {
  useTool(gid::kSingleTool, kCurveLineMode);
  drag(2, 3, 7, 6);
  EXPECT_EQ(countCells(-1), 300);
  // The brush curve likewise.
  useTool(gid::kBrushTool, kCurveLineMode);
  drag(2, 3, 7, 6);
  EXPECT_EQ(countCells(-1), 300);
}

TEST_F(tessaplot_Tools, RightClickDuringALineDragMovesItsStart) {
  ed->st.paintValue = 3;
  useTool(gid::kSingleTool, kLineMode);
  move(2, 3);
  down();
  rightClick(4, 8);
  move(10, 8);
  up(10, 8);
  pump();
  Cells expected;
  for (int x = 4; x <= 10; ++x) expected.insert({x, 8});
  EXPECT_EQ(cellsEqual(3), expected);
}

TEST_F(tessaplot_Tools, ReleaseOutsideTheViewAppliesNothing) {
  ed->st.paintValue = 3;
  useTool(gid::kSingleTool, kFilledRectangleMode);
  move(2, 3);
  down();
  move(5, 5);
  tk.mouse(tk::kMsgMouseMove, 900, 30);
  tk.mouse(tk::kMsgLButtonUp, 900, 30);
  pump();
  EXPECT_EQ(countCells(-1), 300);
  EXPECT_EQ(ed->st.mouseCaptured, 0);
}

TEST_F(tessaplot_Tools, UndoAndRedoKeysWorkByStepAndByCell) {
  ed->st.paintValue = 4;
  useTool(gid::kSingleTool, kLineMode);
  drag(0, 0, 3, 0);  // stroke 1: 4 cells
  drag(0, 2, 1, 2);  // stroke 2
  EXPECT_EQ(countCells(4), 6);
  key({kKeyU, kKeyLShift});  // one cell of stroke 2
  EXPECT_EQ(countCells(4), 5);
  key({kKeyU});  // the rest of stroke 2
  EXPECT_EQ(countCells(4), 4);
  key({kKeyR});  // stroke 2 again
  EXPECT_EQ(countCells(4), 6);
  key({kKeyU});
  key({kKeyU});
  EXPECT_EQ(countCells(4), 0);
  key({kKeyR, kKeyLShift});
  EXPECT_GE(countCells(4), 1);
}

// Left Shift went down in the view and came up while a file requester had
// the keyboard, so no key event of the editor carried the release.  The
// keyboard state after the requester is what counts: one U takes back the
// whole stroke drawn afterwards.
TEST_F(tessaplot_Tools, StrokeUndoAfterShiftWasReleasedInARequester) {
  ed->st.paintValue = 4;
  tk.key(tk::kMsgKeyDown, {kKeyLShift});
  pump();
  tk.fileAnswers.push_back(dir + "/Level.map");
  tk.select(gid::kBufferList, kMapBuffer - 2);
  tk.click(gid::kSaveBuffer);
  tk.queue.back().action = [](FakeToolkit& t) { t.injectKey(kKeyLShift, false); };
  pump();
  ASSERT_EQ(tk.fileRequests.size(), 2u) << "the sheet's requester and the save requester";
  ASSERT_TRUE(std::filesystem::exists(dir + "/Level.map"));
  useTool(gid::kSingleTool, kLineMode);
  drag(0, 0, 3, 0);
  ASSERT_EQ(countCells(4), 4);
  for (const bool down : {true, false}) {
    tk.post(down ? tk::kMsgKeyDown : tk::kMsgKeyUp, 0);
    tk.queue.back().action = [down](FakeToolkit& t) { t.injectKey(kKeyU, down); };
  }
  pump();
  EXPECT_EQ(countCells(4), 0);
}

TEST_F(tessaplot_Tools, ArrowKeysScrollByOneFiveHalfOrWholeView) {
  MapBuffer& m = ed->core.buffers[kMapBuffer];
  key({kKeyRight});
  EXPECT_EQ(m.viewOriginX, 1);
  key({kKeyDown, kKeyRShift});
  EXPECT_EQ(m.viewOriginY, 5);
  key({kKeyRight, kKeyRCtrl});
  EXPECT_EQ(m.viewOriginX, 7);
  key({kKeyUp, kKeyRCtrl, kKeyRShift});
  EXPECT_EQ(m.viewOriginY, -1);  // the keys go to -5, the redraw keeps one empty row
}

TEST_F(tessaplot_Tools, DefineOnTheTileSheetPicksTheSingleToolsValue) {
  swapBuffers();
  ASSERT_EQ(ed->core.state.currentBuffer, kTilesBuffer);
  EXPECT_TRUE(tk.checked(gid::kDefine));  // not editable: Define shows on
  // The 8 x 2 sheet in a 12 x 10 view sits at origin (-1, -1).
  click(4, 2);
  EXPECT_EQ(ed->st.paintValue, 11);
  EXPECT_EQ(ed->st.defineOn, 0);
  EXPECT_EQ(ed->core.getCell(kTilesBuffer, 3, 1, 0), 11);  // the sheet is unchanged
  swapBuffers();
  click(4, 4);
  EXPECT_EQ(cell(4, 4), 11);
}

TEST_F(tessaplot_Tools, RangeDefineCapturesAndRangePaintsThePicks) {
  for (int x = 0; x < 3; ++x) ed->core.setCell(kMapBuffer, x, 0, 0, 20 + x);
  ed->core.settings.randomPick = 0;
  useTool(gid::kRangeTool, kLineMode);
  tk.click(gid::kDefine);
  pump();
  ASSERT_EQ(ed->st.defineOn, 1);
  drag(0, 0, 2, 0);
  EXPECT_EQ(ed->st.defineOn, 0);
  const MapBuffer& r = ed->core.buffers[kRangeBuffer];
  ASSERT_EQ(r.width, 3);
  ASSERT_EQ(r.height, 1);
  drag(0, 5, 5, 5);  // picks in turn from the first cell
  // A line paints its start twice, so the start keeps the second pick.
  for (int x = 0; x <= 5; ++x) EXPECT_EQ(cell(x, 5), 20 + (x + 1) % 3) << x;
}

TEST_F(tessaplot_Tools, BrushShapesWithAOneCellBrushPaintTheModesCells) {
  ed->core.setCell(kMapBuffer, 0, 0, 0, 8);
  useTool(gid::kBrushTool, kFreehandMode);
  tk.click(gid::kDefine);
  pump();
  drag(0, 0, 0, 0);  // the brush: one cell holding 8
  ASSERT_EQ(ed->core.buffers[kBrushBuffer].cellCount, 1);
  for (int mode : {kLineMode, kRectangleLineMode, kFilledRectangleMode, kFilledCircleMode}) {
    SCOPED_TRACE(mode);
    fillMap(-1);
    useTool(gid::kBrushTool, mode);
    drag(3, 3, 7, 5);
    Cells expected;
    forEachModeCell(mode, Gesture{3, 3, 7, 5, 7, 5}, ed->core.shapeParams(), [&](int x, int y) {
      if (x >= 0 && y >= 0 && x < 12 && y < 10) expected.insert({x, y});
    });
    EXPECT_EQ(cellsEqual(8), expected);
    key({kKeyU});
    EXPECT_EQ(countCells(-1), 300);
  }
  // The line circle's quadrant passes: a ring symmetric about both axes
  // through the centre's column, the centre itself left out.
  useTool(gid::kBrushTool, kLineCircleMode);
  drag(5, 5, 7, 5);
  const Cells ring = cellsEqual(8);
  EXPECT_TRUE(ring.count({5, 7}) && ring.count({5, 3}));
  EXPECT_FALSE(ring.count({5, 5}));
  for (auto [x, y] : ring) {
    EXPECT_TRUE(ring.count({10 - x, y})) << x << "," << y;
    EXPECT_TRUE(ring.count({x, 10 - y})) << x << "," << y;
  }
}

TEST_F(tessaplot_Tools, EscapeHeldDuringAFillStopsItAndKeepsWhatWasFound) {
  ed->st.paintValue = 2;
  useTool(gid::kSingleTool, kFloodFillMode);
  tk.onKeyboardRead = [](FakeToolkit& f) { f.keys[kKeyEscape] = f.flips > 0 ? 0x80 : 0; };
  const int flipsBefore = tk.flips;
  drag(5, 5, 5, 5);
  tk.onKeyboardRead = nullptr;
  EXPECT_GT(tk.flips, flipsBefore);  // the progress was shown
  const int filled = countCells(2);
  EXPECT_GT(filled, 1);
  EXPECT_LT(filled, 12 * 10);
  EXPECT_EQ(tk.gadget(gid::kStatusBar)->partText[0], "");
  key({kKeyU});
  EXPECT_EQ(countCells(2), 0);
}

class tessaplot_Brush : public tessaplot_Tools {
 protected:
  // Brush = tiles 1, 2 over 9, 10 taken from the sheet.
  void SetUp() override {
    tessaplot_Tools::SetUp();
    swapBuffers();
    useTool(gid::kBrushTool, kFreehandMode);
    drag(2, 1, 3, 2);  // the sheet's view starts at (-1, -1)
    swapBuffers();
    const MapBuffer& b = ed->core.buffers[kBrushBuffer];
    ASSERT_EQ(b.width, 2);
    ASSERT_EQ(b.height, 2);
  }
  int32_t brushAt(int x, int y) const {
    static const int32_t b[2][2] = {{1, 2}, {9, 10}};
    return b[y][x];
  }
};

TEST_F(tessaplot_Brush, FreehandStampsOnlyOnceABrushWidthAway) {
  EXPECT_EQ(ed->st.defineOn, 0);
  move(5, 5);
  down();
  move(6, 5);  // one cell: still the press stamp
  move(7, 5);  // two cells: a new stamp
  up(7, 5);
  pump();
  EXPECT_EQ(cell(5, 5), 1);
  EXPECT_EQ(cell(6, 5), 2);
  EXPECT_EQ(cell(5, 6), 9);
  EXPECT_EQ(cell(6, 6), 10);
  EXPECT_EQ(cell(7, 5), 1);
  EXPECT_EQ(cell(8, 6), 10);
  EXPECT_EQ(countCells(-1), 300 - 8);
  key({kKeyU});
  EXPECT_EQ(countCells(-1), 300);
}

TEST_F(tessaplot_Brush, FilledRectangleTilesFromTheStartColumn) {
  useTool(gid::kBrushTool, kFilledRectangleMode);
  drag(3, 2, 6, 5);
  for (int y = 2; y <= 5; ++y)
    for (int x = 3; x <= 6; ++x) EXPECT_EQ(cell(x, y), brushAt((x - 3) % 2, (y - 2) % 2)) << x << "," << y;
  EXPECT_EQ(countCells(-1), 300 - 16);
}

TEST_F(tessaplot_Brush, FloodFillTilesTheRegionPhasedAtTheLastDragStart) {
  for (int y = 0; y < 15; ++y) ed->core.setCell(kMapBuffer, 6, y, 0, 0);  // a wall
  useTool(gid::kBrushTool, kLineMode);
  drag(1, 1, 1, 1);  // a one-cell line: the drag start is (1, 1)
  useTool(gid::kBrushTool, kFloodFillMode);
  drag(3, 3, 3, 3);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 6; ++x) {
      const int32_t want = brushAt((x + 1) % 2, (y + 1) % 2);
      EXPECT_EQ(cell(x, y), want) << x << "," << y;
    }
  EXPECT_EQ(cell(7, 3), -1);  // beyond the wall
  EXPECT_EQ(cell(3, 12), -1);  // outside the view
  EXPECT_EQ(tk.gadget(gid::kStatusBar)->partText[1], "");
}

TEST_F(tessaplot_Brush, CircleOfRadiusZeroStampsOnlyAtTheCentre) {
  useTool(gid::kBrushTool, kLineCircleMode);
  drag(4, 4, 4, 4);
  EXPECT_EQ(cell(4, 4), 1);
  EXPECT_EQ(cell(5, 5), 10);
  EXPECT_EQ(countCells(-1), 300 - 4);
}

// A line moves the anchor to its start; the circles after it tile from
// that anchor, wherever their centre lies.
TEST_F(tessaplot_Brush, CirclesTileFromTheAnchorThePreviousDragLeft) {
  static const int32_t kBrush[2][3] = {{20, 21, 22}, {23, 24, 25}};
  ASSERT_TRUE(ed->core.allocateCells(kBrushBuffer, 3, 2, 1));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) ed->core.setCell(kBrushBuffer, x, y, 0, kBrush[y][x]);
  ed->core.settings.brushSpacing = 2;
  const int cx = 5, cy = 5, r = 3;
  struct Case {
    int ax, ay;  // the line's start, which becomes the anchor
  };
  for (const Case c : {Case{5, 5}, Case{1, 0}, Case{10, 8}}) {
    auto want = [&](int x, int y) {
      const int px = ((x - c.ax) % 3 + 3) % 3, py = ((y - c.ay) % 2 + 2) % 2;
      return kBrush[py][px];
    };
    for (int mode : {kFilledCircleMode, kLineCircleMode}) {
      SCOPED_TRACE(::testing::Message() << "anchor " << c.ax << "," << c.ay << " mode " << mode);
      useTool(gid::kBrushTool, kLineMode);
      drag(c.ax, c.ay, c.ax > 6 ? c.ax - 4 : c.ax + 4, c.ay > 5 ? c.ay - 1 : c.ay + 1);
      ASSERT_EQ(ed->st.brushAnchorX, c.ax);
      ASSERT_EQ(ed->st.brushAnchorY, c.ay);
      fillMap(-1);
      useTool(gid::kBrushTool, mode);
      drag(cx, cy, cx + r, cy);
      EXPECT_EQ(ed->st.brushAnchorX, c.ax);
      EXPECT_EQ(ed->st.brushAnchorY, c.ay);
      Cells painted;
      for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x)
          if (cell(x, y) != -1) {
            painted.insert({x, y});
            EXPECT_EQ(cell(x, y), want(x, y)) << x << "," << y;
          }
      if (mode == kFilledCircleMode) {
        Cells shape;
        forEachModeCell(mode, Gesture{cx, cy, cx + r, cy, cx + r, cy}, ed->core.shapeParams(),
                        [&](int x, int y) { shape.insert({x, y}); });
        EXPECT_EQ(painted, shape);
        continue;
      }
      // The outline stamps the whole brush at the anchored grid block around
      // each of its points: whole blocks (within the view), the first
      // points of its passes straight above and below the centre among them.
      EXPECT_TRUE(painted.count({cx, cy - r}));
      EXPECT_TRUE(painted.count({cx, cy + r}));
      for (auto [x, y] : painted) {
        const int gx = x - ((x - c.ax) % 3 + 3) % 3, gy = y - ((y - c.ay) % 2 + 2) % 2;
        for (int by = 0; by < 2; ++by)
          for (int bx = 0; bx < 3; ++bx)
            if (gx + bx < 12 && gy + by < 10) {
              EXPECT_TRUE(painted.count({gx + bx, gy + by})) << gx + bx << "," << gy + by;
            }
      }
    }
  }
}

// Where each mode leaves the anchor: the line, the rectangles and the curve
// at their start, freehand at its press, the circles where it was.
TEST_F(tessaplot_Brush, EachModeLeavesTheAnchorWhereItsRuleSays) {
  for (int spacing : {1, 2}) {
    ed->core.settings.brushSpacing = spacing;
    for (int mode : {kFreehandMode, kLineMode, kRectangleLineMode, kFilledRectangleMode,
                     kCurveLineMode, kLineCircleMode, kFilledCircleMode}) {
      SCOPED_TRACE(::testing::Message() << "spacing " << spacing << " mode " << mode);
      ed->st.brushAnchorX = 11;
      ed->st.brushAnchorY = 9;
      useTool(gid::kBrushTool, mode);
      move(2, 3);
      down();
      if (mode == kCurveLineMode) rightClick(3, 4);
      move(3, 4);
      up(3, 4);
      pump();
      const bool atStart = mode != kLineCircleMode && mode != kFilledCircleMode;
      if (spacing == 1 && mode == kLineCircleMode) {
        // Its stamps lie a brush size from (11, 9): spacing 1 moves the
        // anchor to them, so it ends on a stamp of the ring around (2, 3),
        // which reaches two cells out at radius 1.
        EXPECT_LE(std::abs(ed->st.brushAnchorX - 2), 2);
        EXPECT_LE(std::abs(ed->st.brushAnchorY - 3), 2);
        EXPECT_FALSE(ed->st.brushAnchorX == 2 && ed->st.brushAnchorY == 3);
      } else {
        // The other stamps lie within a brush size of the start.
        EXPECT_EQ(ed->st.brushAnchorX, atStart ? 2 : 11);
        EXPECT_EQ(ed->st.brushAnchorY, atStart ? 3 : 9);
      }
    }
  }
}

TEST_F(tessaplot_Brush, EmptyBrushPaintsNothing) {
  ed->core.buffers[kBrushBuffer] = MapBuffer{};
  useTool(gid::kBrushTool, kFilledRectangleMode);
  drag(2, 2, 5, 5);
  useTool(gid::kBrushTool, kFloodFillMode);
  drag(2, 2, 2, 2);
  EXPECT_EQ(countCells(-1), 300);
}

class tessaplot_Transparency : public tessaplot_Editor {
 protected:
  void SetUp() override { startEditor(20, 15, 2); }
};

TEST_F(tessaplot_Transparency, PickFallsThroughAKeyedPixelToTheLayerBelow) {
  MapBuffer& m = ed->core.buffers[kMapBuffer];
  ed->core.setCell(kMapBuffer, 0, 0, 0, 5);
  ed->core.setCell(kMapBuffer, 0, 0, 1, 3);
  m.mouseEditLayer = 1;
  const uint32_t body3 = tileColour(3), body5 = tileColour(5);
  TileTransparency& t3 = ed->core.tileTransparency[3];
  t3.red = int(body3 >> 16);
  t3.green = int((body3 >> 8) & 255);
  t3.blue = int(body3 & 255);
  tk.click(gid::kPick);
  pump();
  ASSERT_EQ(ed->st.toolMode, kToolPick);
  tk.mouse(tk::kMsgMouseMove, 11, 11);  // buffer pixel (10, 10): the body of tile 3, its key
  tk.mouse(tk::kMsgLButtonDown, 11, 11);
  tk.mouse(tk::kMsgLButtonUp, 11, 11);
  pump();
  EXPECT_EQ(tk::rgb(ed->st.keyRed, ed->st.keyGreen, ed->st.keyBlue), body5);
  EXPECT_EQ(tk.gadgetText(gid::kRed), std::to_string(body5 >> 16));
  EXPECT_EQ(ed->st.toolMode, kToolSingle);  // back to the edit tool
  EXPECT_EQ(tk.image(kImageKeySwatch)->pixel(0, 0), body5);
  tk.click(gid::kPick);
  tk.mouse(tk::kMsgMouseMove, 2, 2);  // the black corner of tile 3: not its key
  tk.mouse(tk::kMsgLButtonDown, 2, 2);
  tk.mouse(tk::kMsgLButtonUp, 2, 2);
  pump();
  EXPECT_EQ(tk::rgb(ed->st.keyRed, ed->st.keyGreen, ed->st.keyBlue), 0u);
}

TEST_F(tessaplot_Transparency, SolidAndKeyToolsMarkTheTilesUnderTheRectangle) {
  ed->core.setCell(kMapBuffer, 1, 1, 0, 1);
  ed->core.setCell(kMapBuffer, 2, 2, 0, 2);
  ed->core.setCell(kMapBuffer, 15, 2, 0, 4);  // outside the view
  ed->core.setCell(kMapBuffer, 3, 3, 0, 99);  // past the tile count
  tk.click(gid::kSolid);
  pump();
  EXPECT_TRUE(tk.gadgetEnabled(gid::kGlobal));
  EXPECT_FALSE(tk.pressed(gid::kFirstMode));
  drag(0, 0, 3, 3);
  EXPECT_EQ(ed->core.tileTransparency[1].solid, 1);
  EXPECT_EQ(ed->core.tileTransparency[2].solid, 1);
  tk.type(gid::kRed, "300");
  tk.type(gid::kGreen, "20");
  pump();
  EXPECT_EQ(tk.gadgetText(gid::kRed), "255");
  EXPECT_EQ(ed->st.keyRed, 255);
  tk.click(gid::kKey);
  pump();
  drag(2, 2, 2, 2);
  const TileTransparency& t2 = ed->core.tileTransparency[2];
  EXPECT_EQ(t2.solid, 0);
  EXPECT_EQ(std::tuple(t2.red, t2.green, t2.blue), std::tuple(255, 20, 255));
  EXPECT_EQ(ed->core.tileTransparency[1].solid, 1);
}

TEST_F(tessaplot_Transparency, GlobalAlterAsksAndChangesOnlyUsedTiles) {
  ed->core.setCell(kMapBuffer, 15, 12, 1, 6);
  ed->core.setCell(kMapBuffer, 3, 3, 0, 99);
  tk.click(gid::kGlobal);  // an edit tool is chosen: no question
  pump();
  EXPECT_TRUE(tk.boxes.empty());
  tk.click(gid::kSolid);
  tk.click(gid::kGlobal);
  pump();  // answered No
  ASSERT_EQ(tk.boxes.size(), 1u);
  EXPECT_EQ(tk.boxes[0].caption, "Global transparancy alter");
  EXPECT_EQ(tk.boxes[0].text,
            "Are you sure you want to effect all tiles in the\ncurrent buffer, transparancy "
            "settings? (no undo)");
  EXPECT_EQ(tk.boxes[0].style, tk::kBoxYesNo | tk::kBoxQuestion | tk::kBoxDefaultSecond);
  EXPECT_EQ(ed->core.tileTransparency[6].solid, 0);
  tk.boxAnswers.push_back(tk::kAnswerYes);
  tk.click(gid::kGlobal);
  pump();
  EXPECT_EQ(ed->core.tileTransparency[6].solid, 1);
  EXPECT_EQ(ed->core.tileTransparency[5].solid, 0);
}

}  // namespace
}  // namespace tessaplot::testing
