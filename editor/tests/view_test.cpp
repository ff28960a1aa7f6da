// The view drawn into the software screen, its markers, previews and the
// window callback.

#include "fixture.h"

namespace tessaplot::testing {
namespace {

class tessaplot_View : public tessaplot_Editor {
 protected:
  void SetUp() override { startEditor(20, 15, 2); }
  uint32_t screen(int x, int y) { return tk.backBuffer.pixel(x, y); }
  // Top-left screen pixel of a view cell.
  int sx(int col) const { return 1 + col * tw(); }
  int sy(int row) const { return 1 + row * th(); }
  void redraw() {
    ed->core.state.redrawPending = 1;
    tk.post(0, -1);
    pump();
  }
  uint32_t sys() const { return tk::rgb(ed->st.gadgetRed, ed->st.gadgetGreen, ed->st.gadgetBlue); }
};

TEST_F(tessaplot_View, TilesComeFromTheirSheetPlaceSolidOrKeyed) {
  MapBuffer& m = ed->core.buffers[kMapBuffer];
  m.bgBlue = 200;
  m.layerViewMode = 1;
  ed->core.setCell(kMapBuffer, 2, 1, 0, 10);  // tile 10 of 8 per row: column 2, row 1
  ed->core.tileTransparency[10].solid = 1;
  ed->core.setCell(kMapBuffer, 3, 1, 0, 10 + 1);  // keyed on black
  ed->core.setCell(kMapBuffer, 4, 1, 0, 99);      // past the sheet: nothing
  redraw();
  const tk::Surface32 sheet = makeSheet(8, 2);
  for (int y : {0, 3, 17, 31})
    for (int x : {0, 3, 17, 31}) EXPECT_EQ(screen(sx(2) + x, sy(1) + y), sheet.pixel(64 + x, 32 + y));
  EXPECT_EQ(screen(sx(3), sy(1)), tk::rgb(0, 0, 200));  // the black corner shows the background
  EXPECT_EQ(screen(sx(3) + 10, sy(1) + 10), tileColour(11));
  EXPECT_EQ(screen(sx(4) + 10, sy(1) + 10), tk::rgb(0, 0, 200));
  EXPECT_EQ(screen(sx(0) + 10, sy(0) + 10), tk::rgb(0, 0, 200));  // empty
}

TEST_F(tessaplot_View, KeyedTileShowsTheLayerBelowExceptOnTheEditLayerWithoutMasks) {
  MapBuffer& m = ed->core.buffers[kMapBuffer];
  m.layerViewMode = 0;
  m.mouseEditLayer = 1;
  ed->core.setCell(kMapBuffer, 0, 0, 0, 5);
  ed->core.setCell(kMapBuffer, 0, 0, 1, 3);
  ed->core.tileTransparency[5].solid = 1;
  const uint32_t body3 = tileColour(3);
  ed->core.tileTransparency[3] = {0, int(body3 >> 16), int((body3 >> 8) & 255), int(body3 & 255)};
  redraw();
  EXPECT_EQ(screen(sx(0) + 10, sy(0) + 10), tileColour(5));
  ed->st.showMasks = 0;  // now only the layers under the edit layer are keyed
  redraw();
  EXPECT_EQ(screen(sx(0) + 10, sy(0) + 10), body3);
  m.mouseEditLayer = 0;
  redraw();
  EXPECT_EQ(screen(sx(0) + 10, sy(0) + 10), tileColour(5));
  ed->core.setLayerVisible(kMapBuffer, 0, 0);
  redraw();
  EXPECT_EQ(screen(sx(0) + 10, sy(0) + 10), 0u);
}

TEST_F(tessaplot_View, SmallBufferKeepsOneEmptyColumnAndShowsOutsideCells) {
  ASSERT_TRUE(ed->core.allocateCells(kMapBuffer, 5, 5, 1));
  MapBuffer& m = ed->core.buffers[kMapBuffer];
  m.viewOriginX = 3;
  redraw();
  EXPECT_EQ(m.viewOriginX, -1);  // 5 - 12 + 1 = -6, raised to -1
  EXPECT_EQ(m.viewOriginY, -1);
  EXPECT_EQ(tk.gadgetText(gadget::kPositionX), "-1");
  // View row 0 lies outside: image 3 (black on odd rows, even columns).
  EXPECT_EQ(screen(sx(3), sy(0) + 1), 0u);
  EXPECT_EQ(screen(sx(3) + 1, sy(0) + 1), sys());
  // The closing column is the checkerboard, image 2.
  EXPECT_EQ(screen(sx(12), sy(0)), tk::rgb(255, 255, 255));
  // A pointer past the buffer's last column shows image 5 and no preview.
  move(7, 2);
  pump();
  EXPECT_EQ(screen(sx(7), sy(2) + 1), tk::rgb(255, 255, 255));
  EXPECT_EQ(screen(sx(7) + 1, sy(2) + 1), sys());
}

TEST_F(tessaplot_View, MarkerImagesHaveTheirFramesAndKeys) {
  const uint32_t white = tk::rgb(255, 255, 255), green = tk::rgb(0, 255, 0);
  const auto& im = ed->images;
  EXPECT_EQ(im[1].pixel(0, 0), 0u);
  EXPECT_EQ(im[1].pixel(1, 1), white);
  EXPECT_EQ(im[1].pixel(2, 2), sys());
  EXPECT_EQ(im[4].pixel(0, 0), white);
  EXPECT_EQ(im[4].pixel(1, 1), 0u);
  EXPECT_EQ(im[4].pixel(8, 1), green);  // the band breaking the top side
  EXPECT_EQ(im[4].pixel(15, 15), green);
  EXPECT_EQ(im[6].pixel(0, 0), tk::rgb(255, 255, 0));
  EXPECT_EQ(im[6].pixel(1, 1), tk::rgb(255, 0, 0));
  EXPECT_EQ(im[7].pixel(8, 8), 0u);
  EXPECT_EQ(im[7].pixel(12, 12), white);
  EXPECT_EQ(im[9].pixel(1, 0), green);
  EXPECT_EQ(im[10].pixel(0, 0), 0u);
  EXPECT_EQ(im[10].pixel(15, 14), green);
  EXPECT_EQ(im[10].pixel(15, 15), white);  // image 9's pattern over it
}

TEST_F(tessaplot_View, PreviewsMarkTheShapeUnderTheDrag) {
  ed->st.paintValue = 1;
  useTool(gid::kSingleTool, kLineMode);
  move(1, 1);
  down();
  move(5, 1);
  pump();
  const uint32_t white = tk::rgb(255, 255, 255);
  EXPECT_EQ(screen(sx(3), sy(1)), white);  // image 8 on the line
  EXPECT_EQ(screen(sx(3), sy(3)), 0u);     // off the line: background
  EXPECT_EQ(countCells(1), 0);             // nothing painted yet
  up(5, 1);
  pump();
  // Solid tool: XOR squares inset by two pixels.
  useTool(gid::kSingleTool, kFreehandMode);
  tk.click(gid::kSolid);
  move(2, 2);
  down();
  move(3, 2);
  pump();
  EXPECT_EQ(screen(3 * tw() + 3, 2 * th() + 3), white);  // black background XOR white
  EXPECT_EQ(screen(5 * tw() + 3, 2 * th() + 3), 0u);
}

TEST_F(tessaplot_View, ResizingTheViewShowsItsSizeInTiles) {
  tk.send(3, tk::kMsgSize, 0, 642u | (322u << 16));
  EXPECT_EQ(ed->core.state.viewTilesWide, 20);
  EXPECT_EQ(ed->core.state.viewTilesHigh, 10);
  EXPECT_EQ(tk.gadget(gid::kStatusBar)->partText[0], "Visable 20 x 10");
  EXPECT_EQ(ed->core.state.redrawPending, 1);
  EXPECT_EQ(tk.scrollBar(3, 1).page, 10);
}

TEST_F(tessaplot_View, ScrollBarsMoveTheOriginWithinItsRange) {
  // 10 rows of view over 15 rows: -1 to 15 - 9 = 6; a page is 4 rows.
  MapBuffer& m = ed->core.buffers[kMapBuffer];
  struct Step {
    int code, thumb, want;
  } steps[] = {{tk::kScrollLineUp, 0, -1}, {tk::kScrollLineUp, 0, -1}, {tk::kScrollPageDown, 0, 3},
               {tk::kScrollPageDown, 0, 6}, {tk::kScrollLineDown, 0, 6}, {tk::kScrollThumbTrack, 2, 2},
               {tk::kScrollPageUp, 0, -1}};
  for (const Step& s : steps) {
    tk.send(3, tk::kMsgVScroll, uint32_t(s.code) | uint32_t(s.thumb) << 16, 0);
    EXPECT_EQ(m.viewOriginY, s.want) << s.code;
  }
  const int flips = tk.flips;
  tk.send(3, tk::kMsgHScroll, tk::kScrollThumbTrack, 0);  // the same place: no redraw
  EXPECT_EQ(tk.flips, flips);
}

TEST_F(tessaplot_View, RightClickSwapsUnlessADragIsUnderWay) {
  tk.send(3, tk::kMsgRButtonDown, 0, 0);
  tk.send(3, tk::kMsgRButtonUp, 0, 0);
  tk.post(0, -1);
  pump();
  EXPECT_EQ(ed->core.state.currentBuffer, kTilesBuffer);
  EXPECT_EQ(tk.listSelection(gadget::kPrimaryList), 0);
  tk.send(3, tk::kMsgRButtonUp, 0, 0);
  EXPECT_EQ(ed->core.state.currentBuffer, kMapBuffer);
  move(1, 1);
  down();
  pump();
  tk.send(3, tk::kMsgRButtonDown, 0, 0);
  EXPECT_EQ(ed->st.rightToggle, 1);
  tk.send(3, tk::kMsgRButtonUp, 0, 0);
  EXPECT_EQ(ed->st.rightToggle, 0);
  EXPECT_EQ(ed->core.state.currentBuffer, kMapBuffer);
}

TEST_F(tessaplot_View, MainWindowSizeLaysOutTheWindowsAndLimitsTheSize) {
  tk.send(0, tk::kMsgGetMinMaxInfo, 0, 0);
  EXPECT_EQ(tk.sizeLimits[0].x, 600);
  EXPECT_EQ(tk.sizeLimits[0].y, 400);
  tk.send(0, tk::kMsgSize, 0, 800u | (600u << 16));
  EXPECT_EQ(tk.windows[1].rect.h, 600);
  EXPECT_EQ(tk.windows[2].rect.y, 580);
  EXPECT_EQ(tk.windows[2].rect.w, 600);
  EXPECT_EQ(tk.windows[3].rect.w, 600);
  EXPECT_EQ(tk.windows[3].rect.h, 550);
}

}  // namespace
}  // namespace tessaplot::testing
