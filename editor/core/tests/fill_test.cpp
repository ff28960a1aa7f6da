/*
 * Checks flood fill, picking of brush cells, region capture and copy, and the fill work area by
 * driving a small EditorCore and comparing whole layers with the expected cells. Fills are held
 * against two independent references: a breadth-first search for the final region, and literalFill
 * for the state after a given pass. Both must read the cells before the fill overwrites them. For
 * the comparison, twos and filledMask bring the reference grid and the core's layer to one form, 2
 * for filled and 0 for the rest. Hooks handed to the fill count its polls, cancel it, or collect
 * its progress and status calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <queue>
#include <random>

#include "tessaplot/core.h"
#include "test_util.h"

using namespace tessaplot;
using namespace tessaplot::testing;

namespace {

// The fill as the passes are described, scanning every cell of every
// square; `maxPasses` stops it like a cancel after that many passes.
// Answers the grid (2 = filled).
std::vector<uint8_t> literalFill(const std::vector<int32_t>& cells, int w, int h, int sx, int sy,
                                 int bx0, int by0, int bx1, int by1, int maxPasses, int* passes) {
  // Grid codes: 0 is a cell equal to the seed and still to fill, 1 a cell with another value,
  // which blocks the fill, 2 a filled cell. The seed starts as 2, so the first pass has something
  // to spread from even if the box leaves the seed out.
  std::vector<uint8_t> g(cells.size());
  const int32_t seed = cells[static_cast<size_t>(sx + sy * w)];
  for (size_t i = 0; i < cells.size(); ++i) g[i] = cells[i] != seed ? 1 : 0;
  g[static_cast<size_t>(sx + sy * w)] = 2;
  // Clipping to the buffer lets callers pass a box that reaches past it, such as -1000..1000 or a
  // view hanging over the edge. An inverted box stays empty, and the fill then ends after one pass
  // without a change.
  bx0 = std::max(bx0, 0);
  by0 = std::max(by0, 0);
  bx1 = std::min(bx1, w - 1);
  by1 = std::min(by1, h - 1);
  // No bounds check here: the neighbour tests below compare x and y with the buffer edges before
  // they call this.
  auto at = [&](int x, int y) { return g[static_cast<size_t>(x + y * w)]; };
  int n = 0;
  // The square around the seed grows by one cell a pass. Cells filled in earlier passes lie at
  // most r - 1 away, so their neighbours are inside the current square, and a pass without a
  // change proves that the fill is complete.
  for (int r = 2;; ++r) {
    bool changed = false;
    // The scan goes column by column and writes in place, so the order is part of the result: a
    // cell filled now counts as filled for the cells below and to the right in the same pass,
    // while one above or to the left may have to wait for the next pass.
    for (int x = std::max(sx - r, bx0); x <= std::min(sx + r, bx1); ++x)
      for (int y = std::max(sy - r, by0); y <= std::min(sy + r, by1); ++y) {
        if (at(x, y) != 0) continue;
        if ((x > 0 && at(x - 1, y) == 2) || (x < w - 1 && at(x + 1, y) == 2) ||
            (y > 0 && at(x, y - 1) == 2) || (y < h - 1 && at(x, y + 1) == 2)) {
          g[static_cast<size_t>(x + y * w)] = 2;
          changed = true;
        }
      }
    // The pass that finds nothing is counted too. As n is at least 1 here, a maxPasses of -1 never
    // matches and the fill runs to its end.
    ++n;
    if (n == maxPasses || !changed) break;
  }
  if (passes) *passes = n;
  return g;
}

// A buffer of random walls (value 1) over open cells (value 0).
void randomMap(EditorCore& core, int w, int h, double wallShare, uint32_t seed) {
  // The fixed generator seed makes the map repeatable, so a seed number printed by a failing check
  // leads back to the same map.
  makeMap(core, w, h, 1);
  std::mt19937 rng(seed);
  std::bernoulli_distribution wall(wallShare);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) core.setCell(kMapBuffer, x, y, 0, wall(rng) ? 1 : 0);
}

// Only tells filled cells from others if value did not occur on layer 0 before the fill; the
// callers use 5 and -7 on maps of 0 and 1.
std::vector<uint8_t> filledMask(const EditorCore& core, int32_t value) {
  std::vector<uint8_t> out;
  for (int32_t v : layerCells(core, kMapBuffer, 0)) out.push_back(v == value ? 2 : 0);
  return out;
}

// Drops the 1 of blocked cells, which filledMask cannot tell from open ones.
std::vector<uint8_t> twos(std::vector<uint8_t> g) {
  for (auto& v : g) v = v == 2 ? 2 : 0;
  return g;
}

}  // namespace

// Looks at the finished region only, not at the passes: with the view limit off, the fill must
// reach exactly the open cells joined to the seed by their sides, and a single undo must take all
// of it back.
TEST(tessaplot_core_FloodFill, FillsExactlyTheConnectedRegion) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    EditorCore core(smallSettings(1 << 12));
    core.settings.editVisibleOnly = 0;
    const int w = 23 + static_cast<int>(seed % 5), h = 17 + static_cast<int>(seed % 3);
    randomMap(core, w, h, 0.35, seed);
    std::mt19937 rng(seed * 7);
    int sx = static_cast<int>(rng() % static_cast<uint32_t>(w));
    int sy = static_cast<int>(rng() % static_cast<uint32_t>(h));
    // The random map may have put a wall here; opening the cell makes the seed part of the open
    // region that the search below follows.
    core.setCell(kMapBuffer, sx, sy, 0, 0);
    // Reference: 4-connected component of open cells.
    std::vector<uint8_t> want(static_cast<size_t>(w * h), 0);
    std::queue<std::pair<int, int>> q;
    q.push({sx, sy});
    want[static_cast<size_t>(sx + sy * w)] = 2;
    while (!q.empty()) {
      auto [x, y] = q.front();
      q.pop();
      const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
        const size_t i = static_cast<size_t>(nx[k] + ny[k] * w);
        // Cells are marked when queued, not when taken out, so no cell enters the queue twice. The
        // test reads the live map, so the search has to finish before floodFill changes it.
        if (want[i] || core.getCell(kMapBuffer, nx[k], ny[k], 0) != 0) continue;
        want[i] = 2;
        q.push({nx[k], ny[k]});
      }
    }
    // The mark opens the undo step, so the one undoStep below reverts the whole fill.
    core.undoMark();
    // A fill that runs to its end returns 0; a cancelled one returns 1.
    EXPECT_EQ(core.floodFill(5, sx, sy, 0), 0);
    EXPECT_EQ(filledMask(core, 5), want) << "seed " << seed;
    core.undoStep();
    EXPECT_TRUE(std::ranges::none_of(layerCells(core, kMapBuffer, 0), [](int32_t v) { return v == 5; }));
  }
}

TEST(tessaplot_core_FloodFill, EveryPassMatchesTheFullScan) {
  // Cancelling after pass k leaves exactly the cells the scan of the passes
  // has filled by then; checked for every k on varied maps, seeds and boxes.
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    EditorCore core(smallSettings(1 << 12));
    const int w = 12 + static_cast<int>(seed % 9), h = 9 + static_cast<int>(seed % 7);
    // Every third map has no walls, which gives wide open areas. On the others the seed may land
    // on a wall, and the fill then spreads over the connected walls instead.
    randomMap(core, w, h, seed % 3 == 0 ? 0.0 : 0.3, seed);
    std::mt19937 rng(seed);
    const int sx = static_cast<int>(rng() % static_cast<uint32_t>(w));
    const int sy = static_cast<int>(rng() % static_cast<uint32_t>(h));
    const std::vector<int32_t> cells = layerCells(core, kMapBuffer, 0);
    // Odd seeds: bounded by a view part-way over the buffer.
    int bx0 = -1000, by0 = -1000, bx1 = 1000, by1 = 1000;
    if (seed % 2) {
      core.settings.editVisibleOnly = 1;
      // Starting the view at most 4 columns and 3 rows before the seed keeps the seed inside the 8
      // by 6 window. For sx = 2 the origin is 0 and the box covers columns 0..7.
      core.buffers[kMapBuffer].viewOriginX = std::max(0, sx - 4);
      core.buffers[kMapBuffer].viewOriginY = std::max(0, sy - 3);
      core.state.viewTilesWide = 8;
      core.state.viewTilesHigh = 6;
      bx0 = core.buffers[kMapBuffer].viewOriginX;
      by0 = core.buffers[kMapBuffer].viewOriginY;
      bx1 = bx0 + 7;
      by1 = by0 + 5;
    } else {
      // Cells outside this box differ from the seed value, so leaving them out changes neither the
      // filled cells nor the number of passes. If no other cell has the seed's value, the box
      // stays inverted and one empty pass is expected.
      core.settings.editVisibleOnly = 0;
      // The box of the cells equal to the seed.
      bx0 = w, by0 = h, bx1 = -1, by1 = -1;
      const int32_t sv = cells[static_cast<size_t>(sx + sy * w)];
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (cells[static_cast<size_t>(x + y * w)] == sv && !(x == sx && y == sy)) {
            bx0 = std::min(bx0, x), bx1 = std::max(bx1, x);
            by0 = std::min(by0, y), by1 = std::max(by1, y);
          }
    }
    int total = 0;
    // The unlimited run yields the final grid and the number of passes, which bounds the cancel
    // points tried below.
    const auto full = literalFill(cells, w, h, sx, sy, bx0, by0, bx1, by1, -1, &total);
    for (int k = 1; k <= total; ++k) {
      // Each cancel point starts from a fresh copy, so one partial fill cannot affect the next.
      EditorCore c = core;
      int polls = 0;
      FillHooks hooks;
      // Cancel is polled once a pass, so answering true on poll k stops the fill after pass k.
      hooks.cancel = [&] { return ++polls == k; };
      c.undoMark();
      // This holds for k == total as well: a cancel after the last pass, the one without a change,
      // still returns 1 although the region is already complete.
      EXPECT_EQ(c.floodFill(-7, sx, sy, 0, hooks), 1);
      EXPECT_EQ(polls, k);
      EXPECT_EQ(filledMask(c, -7), twos(literalFill(cells, w, h, sx, sy, bx0, by0, bx1, by1, k, nullptr)))
          << "seed " << seed << " pass " << k;
      // The partial fill is one undo step.
      c.undoStep();
      EXPECT_EQ(layerCells(c, kMapBuffer, 0), cells);
    }
    EditorCore c = core;
    int polls = 0;
    FillHooks hooks;
    // The limit is far above the passes these small maps need, so the hook only counts. The count
    // must equal total, which shows that the closing pass without a change is polled too.
    hooks.cancel = [&] { return ++polls > 1000; };
    EXPECT_EQ(c.floodFill(-7, sx, sy, 0, hooks), 0);
    EXPECT_EQ(polls, total) << "seed " << seed;
    EXPECT_EQ(filledMask(c, -7), twos(full)) << "seed " << seed;
  }
}

TEST(tessaplot_core_FloodFill, StopsAtTheEdgeOfTheView) {
  EditorCore core(smallSettings(1 << 12));
  makeMap(core, 20, 10, 2);
  core.state.viewTilesWide = 5;
  core.state.viewTilesHigh = 4;
  core.buffers[kMapBuffer].viewOriginX = 3;
  core.buffers[kMapBuffer].viewOriginY = 2;
  core.undoMark();
  core.floodFill(9, 4, 3, 1);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      // Origin (3, 2) with 5 by 4 visible tiles gives columns 3..7 and rows 2..5. The whole layer
      // is 0, so only the view can stop the fill here.
      const bool inView = x >= 3 && x <= 7 && y >= 2 && y <= 5;
      ASSERT_EQ(core.getCell(kMapBuffer, x, y, 1), inView ? 9 : 0) << x << "," << y;
      // The fill runs on layer 1 and must leave layer 0 alone.
      ASSERT_EQ(core.getCell(kMapBuffer, x, y, 0), 0);
    }
  EXPECT_EQ(core.state.redrawPending, 1);
}

TEST(tessaplot_core_FloodFill, SingleCellRegionAndSeedsOutsideTheBuffer) {
  EditorCore core(smallSettings());
  makeMap(core, 3, 3, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) core.setCell(kMapBuffer, x, y, 0, 1);
  core.setCell(kMapBuffer, 1, 1, 0, 0);
  int polls = 0;
  FillHooks hooks;
  // Never true, since polls only counts up from 0; it serves as a pass counter.
  hooks.cancel = [&] { return ++polls < 0; };
  core.undoMark();
  EXPECT_EQ(core.floodFill(4, 1, 1, 0, hooks), 0);
  EXPECT_EQ(polls, 1);  // one pass, no change
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), (std::vector<int32_t>{1, 1, 1, 1, 4, 1, 1, 1, 1}));

  // A seed off the buffer does nothing, and the status strip is cleared.
  std::vector<std::pair<int, std::string>> status;
  hooks.status = [&](const std::string& t, int part) { status.emplace_back(part, t); };
  const auto before = layerCells(core, kMapBuffer, 0);
  // Column 3 is one past the 3 columns, and in the next call layer 1 is one past the single layer.
  EXPECT_EQ(core.floodFill(4, 3, 0, 0, hooks), 0);
  EXPECT_EQ(core.floodFill(4, 0, 0, 1, hooks), 0);
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), before);
  // Four reports from each of the two calls: the two texts at the start, then an empty text for
  // either part at the end.
  ASSERT_EQ(status.size(), 8u);
  EXPECT_EQ(status[0], std::make_pair(0, std::string("Flood filling")));
  EXPECT_EQ(status[1], std::make_pair(1, std::string("Hit Escape to cancel")));
  EXPECT_EQ(status[2], std::make_pair(0, std::string()));
  EXPECT_EQ(status[3], std::make_pair(1, std::string()));
}

TEST(tessaplot_core_FloodFill, ProgressMarksVisibleFilledCells) {
  EditorCore core(smallSettings());
  makeMap(core, 6, 1, 1);
  core.state.viewTilesWide = 3;
  core.state.viewTilesHigh = 1;
  core.state.tileWidth = 16;
  core.state.tileHeight = 8;
  core.buffers[kMapBuffer].viewOriginX = 2;
  core.settings.editVisibleOnly = 0;
  std::vector<std::pair<int, int>> marks;
  std::vector<int> shown;
  int polls = 0;
  FillHooks hooks;
  // Marks arrive in view pixels, one pixel in from the tile corner: cell 3 with origin 2 and tiles
  // 16 wide gives (3 - 2) * 16 + 1 = 17. That is the seed itself, which is marked along with the
  // cells around it.
  hooks.markCell = [&](int px, int py) { marks.emplace_back(px, py); };
  hooks.showPass = [&](int style) { shown.push_back(style); };
  hooks.cancel = [&] { return ++polls == 1; };
  core.undoMark();
  EXPECT_EQ(core.floodFill(1, 3, 0, 0, hooks), 1);
  // Pass 1 scans cells 1..5 left to right: cell 1 comes before its
  // neighbour is filled, so 2..5 are filled; the visible ones are 2..4.
  EXPECT_EQ(marks, (std::vector<std::pair<int, int>>{{1, 1}, {17, 1}, {33, 1}}));
  EXPECT_EQ(shown, (std::vector<int>{2}));
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), (std::vector<int32_t>{0, 0, 1, 1, 1, 1}));

  // With progress off the fill still runs but makes no mark or show calls. The cancel hook stays
  // quiet as well, since polls has already passed 1.
  core.settings.fillProgress = 0;
  marks.clear();
  shown.clear();
  core.floodFill(2, 0, 0, 0, hooks);
  EXPECT_TRUE(marks.empty());
  EXPECT_TRUE(shown.empty());
}

TEST(tessaplot_core_FloodFill, PickedFillPaintsSourceCellsInTurn) {
  EditorCore core(smallSettings());
  makeMap(core, 4, 2, 1);
  core.setCell(kMapBuffer, 3, 1, 0, 8);  // not part of the region
  core.allocateCells(kScratchBuffer, 3, 1, 1);
  core.setCell(kScratchBuffer, 0, 0, 0, 10);
  core.setCell(kScratchBuffer, 1, 0, 0, -1);
  core.setCell(kScratchBuffer, 2, 0, 0, 12);
  // Picks come from the range buffer, so the three scratch cells become the source; resetting
  // pickCounter makes the first pick the 10.
  core.state.rangeBuffer = kScratchBuffer;
  core.settings.randomPick = 0;
  core.state.pickCounter = 0;
  core.undoMark();
  EXPECT_EQ(core.floodFillPicked(0, 0, 0), 0);
  // Row by row: picks 10, -1 (skipped), 12, 10 | -1, 12, 10.
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), (std::vector<int32_t>{10, 0, 12, 10, 0, 12, 10, 8}));
}

TEST(tessaplot_core_Picking, InTurnWrapsAndRandomStaysInRange) {
  EditorCore core(smallSettings());
  EXPECT_EQ(core.nextBrushCell(), -1);  // range source has no cells
  core.allocateCells(kMapBuffer, 2, 1, 2);
  // Values rise along x and then by layer: 100 and 101 on layer 0, 102 and 103 on layer 1.
  for (int i = 0; i < 4; ++i) core.setCell(kMapBuffer, i % 2, 0, i / 2, 100 + i);
  core.settings.randomPick = 0;
  core.state.pickCounter = 0;
  std::vector<int32_t> got;
  for (int i = 0; i < 6; ++i) got.push_back(core.nextBrushCell());
  EXPECT_EQ(got, (std::vector<int32_t>{100, 101, 102, 103, 100, 101}));  // all layers take part

  core.settings.randomPick = 1;
  // A fixed seed keeps the counts below repeatable.
  core.seedRandom(5);
  std::vector<int> seen(4, 0);
  for (int i = 0; i < 4000; ++i) {
    const int32_t v = core.nextBrushCell();
    ASSERT_GE(v, 100);
    ASSERT_LE(v, 103);
    ++seen[static_cast<size_t>(v - 100)];
  }
  // 4000 picks over 4 cells average 1000 each, so 700 leaves wide room for chance and still
  // catches a cell that is rarely chosen.
  for (int n : seen) EXPECT_GT(n, 700);

  // The cells are still allocated; the cleared active flag alone makes the pick return -1.
  core.buffers[kMapBuffer].active = 0;
  EXPECT_EQ(core.nextBrushCell(), -1);
}

TEST(tessaplot_core_Capture, ThreeByTwoIntoTheRangeBuffer) {
  EditorCore core(smallSettings());
  makeMap(core, 5, 4, 2);
  // The value spells out its position, so 23 is column 3 of row 2 and a wrong offset shows at
  // once.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) core.setCell(kMapBuffer, x, y, 1, 10 * y + x);
  MapBuffer& r = core.buffers[kRangeBuffer];
  // These two values are set so the checks can see that the capture resets the origin to 0 and the
  // kind to 2.
  r.viewOriginX = 4;
  r.kind = 1;
  core.captureRegionToBuffer(kMapBuffer, 1, 2, 1, 3, 2, 1, kRangeBuffer);
  EXPECT_EQ(r.active, 1);
  EXPECT_EQ(r.width, 3);
  EXPECT_EQ(r.height, 2);
  EXPECT_EQ(r.layers, 1);
  EXPECT_EQ(r.cellCount, 6);
  EXPECT_EQ(r.layerViewMode, 1);
  EXPECT_EQ(r.singleViewLayer, 0);
  EXPECT_EQ(r.viewOriginX, 0);
  EXPECT_EQ(r.kind, 2);
  EXPECT_EQ(r.bgRed, 0);
  EXPECT_EQ(r.bgGreen, 32);
  EXPECT_EQ(r.bgBlue, 128);
  EXPECT_EQ(layerCells(core, kRangeBuffer, 0), (std::vector<int32_t>{21, 22, 23, 31, 32, 33}));

  // Cells past the source come back as out of range.
  core.captureRegionToBuffer(kMapBuffer, 4, 3, 1, 2, 1, 1, kRangeBuffer);
  EXPECT_EQ(layerCells(core, kRangeBuffer, 0), (std::vector<int32_t>{34, -2}));

  // An inactive source captures nothing.
  core.captureRegionToBuffer(kScratchBuffer, 0, 0, 0, 2, 2, 1, kRangeBuffer);
  EXPECT_EQ(r.width, 2);
}

TEST(tessaplot_core_Capture, IntoItselfCopiesThroughATemporary) {
  EditorCore core(smallSettings());
  makeMap(core, 4, 3, 1);
  for (int i = 0; i < 12; ++i) core.setCell(kMapBuffer, i % 4, i / 4, 0, i);
  core.undoMark();
  // Leaves one record for cell (0, 0). If it survived the capture, the undo below would put the
  // old 0 over the 5 now in that place.
  core.writeCellUndoable(0, 0, 0, 50);
  core.captureRegionToBuffer(kMapBuffer, 1, 1, 0, 2, 2, 1, kMapBuffer);
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), (std::vector<int32_t>{5, 6, 9, 10}));
  core.undoStep();  // the old layout's history is gone
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), (std::vector<int32_t>{5, 6, 9, 10}));
}

TEST(tessaplot_core_CopyRegion, ClipsToTheViewAndBothBuffers) {
  EditorCore core(smallSettings());
  makeMap(core, 8, 6, 1);
  core.state.viewTilesWide = 4;
  core.state.viewTilesHigh = 3;
  core.buffers[kMapBuffer].viewOriginX = 2;
  core.buffers[kMapBuffer].viewOriginY = 1;
  core.allocateCells(kBrushBuffer, 3, 2, 1);
  // The brush reads 1 2 3 over 4 5 6, so each value names its brush cell in the results below.
  for (int i = 0; i < 6; ++i) core.setCell(kBrushBuffer, i % 3, i / 3, 0, 1 + i);

  // Starting one column left of the view: all but that column, shifted.
  core.undoMark();
  // The view covers columns 2..5 and rows 1..3. Column 1 falls outside, taking 1 and 4 with it;
  // the rest keep their places relative to the start.
  core.captureBrush(kBrushBuffer, 0, 0, 0, 3, 2, 1, kMapBuffer, 1, 1, 0, true);
  std::vector<int32_t> want(48, 0);
  want[2 + 1 * 8] = 2;
  want[3 + 1 * 8] = 3;
  want[2 + 2 * 8] = 5;
  want[3 + 2 * 8] = 6;
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), want);
  core.undoStep();
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), std::vector<int32_t>(48, 0));

  // Past the view's bottom-right corner.
  core.copyRegion(kBrushBuffer, 0, 0, 0, 3, 2, 1, kMapBuffer, 4, 3, 0, true);
  want.assign(48, 0);
  want[4 + 3 * 8] = 1;
  want[5 + 3 * 8] = 2;
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), want);

  // Without the view: clipped to the destination and to the source; a
  // negative destination start advances the source start.
  core.copyRegion(kBrushBuffer, 0, 0, 0, 5, 5, 3, kMapBuffer, -1, 5, 0, false);
  want[0 + 5 * 8] = 2;
  want[1 + 5 * 8] = 3;
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), want);
  // Cut to the destination first (4 -> 3 wide), then to the source (the
  // column before it drops): brush (0, 1) and (1, 1) land at 6 and 7.
  core.copyRegion(kBrushBuffer, -1, 1, 0, 4, 1, 1, kMapBuffer, 5, 0, 0, false);
  want[6 + 0 * 8] = 4;
  want[7 + 0 * 8] = 5;
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), want);
  // A layer box that misses the source copies nothing.
  core.copyRegion(kBrushBuffer, 0, 0, 0, 3, 2, 1, kMapBuffer, 0, 0, -1, false);
  EXPECT_EQ(layerCells(core, kMapBuffer, 0), want);
}

TEST(tessaplot_core_CopyRegion, SkipsEmptyCellsAndRecordsOnlyForTheCurrentBuffer) {
  EditorCore core(smallSettings());
  makeMap(core, 3, 1, 1);
  core.allocateCells(kScratchBuffer, 3, 1, 1);
  core.allocateCells(kBrushBuffer, 3, 1, 1);
  core.setCell(kBrushBuffer, 0, 0, 0, 4);
  core.setCell(kBrushBuffer, 1, 0, 0, -1);
  core.setCell(kBrushBuffer, 2, 0, 0, 6);
  core.setCell(kScratchBuffer, 1, 0, 0, 9);
  const int32_t pos = core.buffers[kMapBuffer].undoPos;
  core.copyRegion(kBrushBuffer, 0, 0, 0, 3, 1, 1, kScratchBuffer, 0, 0, 0, true);
  // The brush's -1 leaves the 9 beneath it in place.
  EXPECT_EQ(layerCells(core, kScratchBuffer, 0), (std::vector<int32_t>{4, 9, 6}));
  EXPECT_EQ(core.buffers[kMapBuffer].undoPos, pos);  // nothing for the map's ring
  core.copyRegion(kBrushBuffer, 0, 0, 0, 3, 1, 1, kMapBuffer, 0, 0, 0, true);
  // Two records for three cells: the skipped -1 is not recorded.
  EXPECT_EQ(core.buffers[kMapBuffer].undoPos, pos + 2);

  // Overlapping copy within one buffer reads the source as it was.
  core.copyRegion(kScratchBuffer, 0, 0, 0, 2, 1, 1, kScratchBuffer, 1, 0, 0, false);
  EXPECT_EQ(layerCells(core, kScratchBuffer, 0), (std::vector<int32_t>{4, 4, 9}));

  // An inactive destination takes nothing.
  core.buffers[kScratchBuffer].active = 0;
  core.copyRegion(kBrushBuffer, 0, 0, 0, 3, 1, 1, kScratchBuffer, 0, 0, 0, false);
  EXPECT_EQ(layerCells(core, kScratchBuffer, 0), (std::vector<int32_t>{4, 4, 9}));
}

// The area must hold the larger of the view and the biggest single layer of a buffer: 10 * 5 = 50
// at first, then 12 * 7 = 84. Shrinking that buffer to 2 by 2 leaves the size at 84.
TEST(tessaplot_core_FillWorkArea, GrowsToTheLargestPlaneAndNeverShrinks) {
  EditorCore core(smallSettings());
  core.state.viewTilesWide = 10;
  core.state.viewTilesHigh = 5;
  core.ensureFillWorkArea();
  EXPECT_EQ(core.workArea.size(), 50u);  // the previews' view cells
  core.allocateCells(kScratchBuffer, 12, 7, 3);  // layers do not count
  core.allocateCells(kMapBuffer, 4, 4, 1);
  core.ensureFillWorkArea();
  EXPECT_EQ(core.workArea.size(), 84u);
  core.allocateCells(kScratchBuffer, 2, 2, 1);
  core.ensureFillWorkArea();
  EXPECT_EQ(core.workArea.size(), 84u);
}
