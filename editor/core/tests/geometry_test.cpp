/*
 * Checks the cells that lines, curves, circles and draw modes produce, and then what painting them
 * does to the map and its undo ring. The enumerators hand cells to a callback; collect records
 * those calls, so a test can check order and repeats, and distinct drops both where only the
 * covered cells matter. The painting tests go through EditorCore, where the view, the buffer
 * bounds and empty picks decide which cells are written and recorded.
 */
#include <gtest/gtest.h>

#include <set>

#include "tessaplot/core.h"
#include "tessaplot/geometry.h"
#include "test_util.h"

using namespace tessaplot;
using namespace tessaplot::testing;

namespace {

using Cells = std::vector<std::pair<int, int>>;

// Runs e with a callback that appends each cell it is given, keeping order and repeats.
template <class Enum>
Cells collect(Enum&& e) {
  Cells out;
  e([&](int x, int y) { out.emplace_back(x, y); });
  return out;
}

std::set<std::pair<int, int>> distinct(const Cells& c) { return {c.begin(), c.end()}; }

}  // namespace

// The start cell comes twice in each case. Ties go with the direction of travel: at x = 1 the line
// from (0, 0) to (4, 2) is at height 0.5 and takes y = 1, but drawn backwards it takes y = 0, so
// the two directions cover different cells.
TEST(tessaplot_core_Line, PaintOrderOfTheStepper) {
  struct Case {
    int x1, y1, x2, y2;
    Cells want;
  } cases[] = {
      {0, 0, 4, 2, {{0, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {4, 2, 0, 0, {{4, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {0, 0, 1, 3, {{0, 0}, {0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {5, 5, 5, 5, {{5, 5}, {5, 5}}},  // one cell: only that cell
      {0, 0, 0, -2, {{0, 0}, {0, 0}, {0, -1}, {0, -2}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collect([&](auto f) { forEachLineCell(c.x1, c.y1, c.x2, c.y2, f); }), c.want)
        << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
  }
  LineStepper s;
  s.begin(0, 0, 3, 3);
  EXPECT_FALSE(s.xMajor);  // |dx| = |dy| steps along y
  s.begin(0, 0, 4, 3);
  EXPECT_TRUE(s.xMajor);
}

TEST(tessaplot_core_Curve, SubdivisionDepthAndRounding) {
  CurvePointList list;
  list.curvePoints(0, 0, 4, 4, 8, 0, 3);
  // Depth d gives 2^(d + 1) - 1 points: 15 for depth 3, 3 for depth 1, 1 for depth 0 and none for
  // -1. The middle one is therefore at index 7 here.
  ASSERT_EQ(list.points().size(), 15u);
  // The middle point is the one the curve passes through.
  EXPECT_EQ(list.points()[7].x, 4);
  EXPECT_EQ(list.points()[7].y, 4);
  for (size_t i = 1; i < 15; ++i) EXPECT_GE(list.points()[i].x, list.points()[i - 1].x);
  CurvePoint p;
  // curvePointNext returns 0 while it delivers a point and 1 once the list is used up, and it goes
  // on returning 1.
  int n = 0;
  while (list.curvePointNext(p) == 0) ++n;
  EXPECT_EQ(n, 15);
  EXPECT_EQ(list.curvePointNext(p), 1);

  list.curvePoints(0, 0, 4, 4, 8, 0, 0);
  ASSERT_EQ(list.points().size(), 1u);
  list.curvePoints(0, 0, 4, 4, 8, 0, -1);
  EXPECT_TRUE(list.points().empty());

  // Halves round to even: half(0, 1) is 0, half(1, 0) is 1.
  list.curvePoints(0, 0, 1, 1, 3, 0, 1);
  ASSERT_EQ(list.points().size(), 3u);
  const float want[3][2] = {{0, 0}, {1, 1}, {1, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list.points()[static_cast<size_t>(i)].x, want[i][0]) << i;
    EXPECT_EQ(list.points()[static_cast<size_t>(i)].y, want[i][1]) << i;
  }
}

TEST(tessaplot_core_Curve, DepthMinusOneDrawsAStraightLine) {
  // At depth -1 there are no curve points, so the middle point (3, 7) has no effect and a line
  // joins the two ends. The end cell is then given once more, hence the extra (4, 2).
  const Cells curve = collect([](auto f) { forEachCurveCell(0, 0, 3, 7, 4, 2, -1, f); });
  Cells line = collect([](auto f) { forEachLineCell(0, 0, 4, 2, f); });
  line.emplace_back(4, 2);
  EXPECT_EQ(curve, line);
}

TEST(tessaplot_core_Circle, SmallRadii) {
  auto outline = [](int r) {
    return collect([r](auto f) { forEachCircleLineCell(10, 10, r, 3, 5, f); });
  };
  auto filled = [](int r) {
    return collect([r](auto f) { forEachCircleFilledCell(10, 10, r, 3, 5, f); });
  };
  using Set = std::set<std::pair<int, int>>;
  EXPECT_EQ(distinct(outline(0)), (Set{{10, 10}}));
  EXPECT_EQ(distinct(outline(1)), (Set{{10, 9}, {10, 11}, {9, 10}, {11, 10}}));
  EXPECT_EQ(distinct(outline(2)), (Set{{10, 8}, {10, 12}, {8, 10}, {12, 10}, {9, 8}, {11, 8},
                                       {9, 12}, {11, 12}, {8, 9}, {8, 11}, {12, 9}, {12, 11}}));
  // Repeats are expected: these 12 calls cover just 4 different cells.
  EXPECT_EQ(outline(1).size(), 12u);  // axis cells, then the eight of one step
  EXPECT_EQ(distinct(filled(0)), (Set{{10, 10}}));
  EXPECT_EQ(distinct(filled(1)), (Set{{10, 10}, {10, 9}, {10, 11}, {9, 10}, {11, 10}}));
  // The 5 by 5 square without its four corners, where the distances add up to 4, so 21 cells.
  Set disc;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      if (std::abs(dx) + std::abs(dy) < 4) disc.insert({10 + dx, 10 + dy});
  EXPECT_EQ(distinct(filled(2)), disc);
  EXPECT_EQ(filled(2).front(), std::make_pair(10, 10));  // centre first
}

TEST(tessaplot_core_DrawModes, NamesAndShapes) {
  const char* names[8] = {"Freehand mode",   "Line mode",        "Rectangle line mode",
                          "Filled rectange mode", "Curve line mode", "Line circle mode",
                          "Filled circle mode",   "Flood fill mode"};
  for (int m = 0; m < 8; ++m) EXPECT_STREQ(drawModeName(m), names[m]);
  EXPECT_STREQ(drawModeName(8), "");

  Gesture g;
  // The release lies left of and below the anchor, so the rectangle modes must sort the corners to
  // get columns 1..3 and rows 3..5.
  g.anchorX = 3;
  g.anchorY = 3;
  g.releaseX = 1;
  g.releaseY = 5;
  ShapeParams sp;
  auto cells = [&](int mode) { return collect([&](auto f) { forEachModeCell(mode, g, sp, f); }); };
  // Freehand uses just the release cell.
  EXPECT_EQ(cells(kFreehandMode), (Cells{{1, 5}}));
  // Rectangle line: top row, bottom row, then the columns between them.
  EXPECT_EQ(cells(kRectangleLineMode),
            (Cells{{1, 3}, {2, 3}, {3, 3}, {1, 5}, {2, 5}, {3, 5}, {1, 4}, {3, 4}}));
  EXPECT_EQ(distinct(cells(kFilledRectangleMode)).size(), 9u);
  // Both distances are 2, so the circle modes must give the 12 and 21 cells that radius 2 has in
  // the test above.
  EXPECT_EQ(circleRadius(g), 2);
  EXPECT_EQ(distinct(cells(kLineCircleMode)).size(), 12u);
  EXPECT_EQ(distinct(cells(kFilledCircleMode)).size(), 21u);
  EXPECT_TRUE(cells(kFloodFillMode).empty());
  // The false result tells the caller that this mode has no cell list of its own.
  EXPECT_FALSE(forEachModeCell(kFloodFillMode, g, sp, [](int, int) {}));
}

TEST(tessaplot_core_Painting, EditsOutsideTheViewAreSkippedAndNotRecorded) {
  EditorCore core(smallSettings());
  makeMap(core, 6, 6, 2);
  core.state.viewTilesWide = 3;
  core.state.viewTilesHigh = 3;
  core.buffers[kMapBuffer].viewOriginX = 1;
  core.buffers[kMapBuffer].viewOriginY = 1;
  core.state.editLayer = 1;
  core.undoMark();
  // Read after undoMark, so the difference checked below counts only what the painting records.
  const int32_t pos = core.buffers[kMapBuffer].undoPos;
  Gesture g;
  g.anchorX = 0;
  g.anchorY = 0;
  g.releaseX = 5;
  g.releaseY = 5;
  ASSERT_TRUE(core.paintShape(kFilledRectangleMode, g, 8));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool visible = x >= 1 && x <= 3 && y >= 1 && y <= 3;
      EXPECT_EQ(core.getCell(kMapBuffer, x, y, 1), visible ? 8 : 0) << x << "," << y;
      EXPECT_EQ(core.getCell(kMapBuffer, x, y, 0), 0);
    }
  // Of the 36 cells in the rectangle, the 9 in view are written, with one record each.
  EXPECT_EQ(core.buffers[kMapBuffer].undoPos, pos + 9);
  core.undoStep();
  for (int32_t v : layerCells(core, kMapBuffer, 1)) EXPECT_EQ(v, 0);

  // Needed because the view starts at (1, 1) and would otherwise keep out the cells in row 0 and
  // column 0 that are checked next.
  core.settings.editVisibleOnly = 0;
  core.undoMark();
  // Radius 1 around (0, 0) leaves (1, 0) and (0, 1) on the buffer. The centre is not part of the
  // outline and stays 0.
  core.paintCircleLine(4, 1, 0, 0);  // cells off the buffer are dropped
  EXPECT_EQ(core.getCell(kMapBuffer, 1, 0, 1), 4);
  EXPECT_EQ(core.getCell(kMapBuffer, 0, 1, 1), 4);
  EXPECT_EQ(core.getCell(kMapBuffer, 0, 0, 1), 0);
}

TEST(tessaplot_core_Painting, EmptyPicksAreNeitherWrittenNorRecorded) {
  EditorCore core(smallSettings());
  makeMap(core, 4, 1, 1);
  core.allocateCells(kScratchBuffer, 2, 1, 1);
  core.setCell(kScratchBuffer, 0, 0, 0, 6);
  core.setCell(kScratchBuffer, 1, 0, 0, -1);
  core.state.rangeBuffer = kScratchBuffer;
  core.settings.randomPick = 0;
  // A start value other than 0 and -1 shows whether a skipped cell was really left alone.
  for (int x = 0; x < 4; ++x) core.setCell(kMapBuffer, x, 0, 0, 2);
  core.undoMark();
  Gesture g;
  g.anchorX = 0;
  g.releaseX = 3;
  core.state.pickCounter = 0;
  ASSERT_TRUE(core.paintShapePicked(kFilledRectangleMode, g));
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), (std::vector<int32_t>{6, 2, 6, 2}));
  core.undoStep();
  core.redoStep();  // redo must not write the -1 that was never written
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), (std::vector<int32_t>{6, 2, 6, 2}));

  // With this setting the -1 is written like any other value. The counter goes back to 0 so that
  // the picks start with the 6 again.
  core.settings.writeEmptyCells = 1;
  core.state.pickCounter = 0;
  core.undoMark();
  core.paintShapePicked(kFilledRectangleMode, g);
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), (std::vector<int32_t>{6, -1, 6, -1}));
}
