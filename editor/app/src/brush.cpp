// The brush tool: stamps, tiled cells, brush shapes and the brush fill.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tessaplot/app/editor.h"

namespace tessaplot::app {

namespace {

// Rounds towards minus infinity, where plain division rounds towards zero: floorDiv(-1, 4) is -1,
// not 0. b must be positive. Cells left of or above the buffer thus still fall on the right brush
// tile.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// The result is in 0 to b - 1 for negative a too: floorMod(-1, 4) is 3.
int floorMod(int a, int b) { return a - floorDiv(a, b) * b; }

}  // namespace

// Places the whole brush with its top left corner at (px, py), which the spacing setting derives
// from the given cell and the anchor. The row comes before the column here, unlike in most core
// calls.
void Editor::stampBrush(int row, int column) {
  const int bb = core.state.brushBuffer;
  const MapBuffer* br = core.buffer(bb);
  if (!br) return;
  // A brush without cells counts as 0 x 0. Spacings 0 and 1 still move the anchor for it before
  // the size check below returns.
  const int bw = br->hasCells() ? br->width : 0, bh = br->hasCells() ? br->height : 0;
  int px = column, py = row;
  switch (core.settings.brushSpacing) {
    case 0:
      st.brushAnchorX = column;
      st.brushAnchorY = row;
      break;
    case 1:
      // The anchor jumps only once the pointer is a full brush away on either axis. With a brush 3
      // wide anchored at column 10, columns 11 and 12 stamp at 10 again and column 13 starts the
      // next stamp.
      if (std::abs(column - st.brushAnchorX) >= bw || std::abs(row - st.brushAnchorY) >= bh) {
        st.brushAnchorX = column;
        st.brushAnchorY = row;
      }
      px = st.brushAnchorX;
      py = st.brushAnchorY;
      break;
    default: {
      if (bw < 1 || bh < 1) return;  // an empty brush has no grid
      const int ax = floorMod(st.brushAnchorX, bw), ay = floorMod(st.brushAnchorY, bh);
      // Snaps down to the grid of brush-sized tiles through the anchor, which stays unchanged.
      // With width 4 and anchor 6, ax is 2: column 9 gives 6 and column 1 gives -2.
      px = bw * floorDiv(column + bw - ax, bw) - bw + ax;
      py = bh * floorDiv(row + bh - ay, bh) - bh + ay;
      break;
    }
  }
  if (bw < 1 || bh < 1) return;
  core.captureBrush(bb, 0, 0, 0, bw, bh, br->layers, core.state.currentBuffer, px, py,
                    core.state.editLayer, true);
}

// Paints one cell as if the brush were tiled endlessly from the anchor, whatever the spacing
// setting. With width 3 and anchor 10, column 12 takes brush column 2 and column 13 takes column 0
// again. Only layer 0 of the brush is read.
void Editor::plotBrushCell(int row, int column) {
  const int bb = core.state.brushBuffer;
  const MapBuffer* br = core.buffer(bb);
  if (!br || !br->hasCells() || br->width < 1 || br->height < 1) return;
  const int bw = br->width, bh = br->height;
  const int ax = floorMod(st.brushAnchorX, bw), ay = floorMod(st.brushAnchorY, bh);
  const int gx = bw * floorDiv(column + bw - ax, bw) - bw + ax;
  const int gy = bh * floorDiv(row + bh - ay, bh) - bh + ay;
  if (core.settings.editVisibleOnly == 1 && !core.isCellVisible(column, row)) return;
  const int32_t v = core.getCell(bb, column - gx, row - gy, 0);
  // Negative values count as empty: unless the setting is 1, they leave the cell beneath as it
  // was.
  if (v < 0 && core.settings.writeEmptyCells != 1) return;
  core.writeCellUndoable(column, row, core.state.editLayer, v);
}

void Editor::brushLineCircle(int r, int cy, int cx) {
  static const int signs[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
  // One quadrant at a time, each from its pole above or below the centre towards the side. The
  // order matters when stampBrush spaces by distance, since each stamp may move the anchor the
  // next one is measured from.
  for (const auto& s : signs) {
    const int sx = s[0], sy = s[1];
    int x = 0, y = r, d = 1 - r;
    while (x < y) {
      stampBrush(cy + sy * y, cx + sx * x);
      if (d < 0) {
        d += 2 * (x + 1);
        ++x;
      } else {
        d += 2 * (x - y) + 5;
        ++x;
        --y;
      }
    }
    // The second half restarts the decision value and steps y down to 0, where the first half
    // stepped x.
    d = 1 - r;
    y = x;
    while (y > 0) {
      stampBrush(cy + sy * y, cx + sx * x);
      if (d < 0) {
        d += 2 * (y + 1);
        --y;
      } else {
        d += 2 * (y - x) + 5;
        --y;
        ++x;
      }
    }
    // The loop above stops at y = 0 without stamping there. For radius 0 neither loop runs, and
    // this call alone stamps the centre.
    stampBrush(cy + sy * y, cx + sx * x);
  }
}

void Editor::brushFilledCircle(int r, int cy, int cx) {
  // These stand where brushLineCircle has the constants 1 and 5, so the settings shape the filled
  // circle only.
  const int a = core.settings.circleStepA, b = core.settings.circleStepB;
  plotBrushCell(cy, cx);
  int x = 0, y = r, d = 1 - r;
  auto row = [&](int ry, int xa, int xb) {
    for (int i = xa; i <= xb; ++i) plotBrushCell(ry, i);
  };
  auto col = [&](int cxx, int ya, int yb) {
    for (int i = ya; i <= yb; ++i) plotBrushCell(i, cxx);
  };
  // Each step moves first, then draws spans through the mirrored points, both as rows and as
  // columns. Many cells are plotted repeatedly, but each time from the same brush cell, as the
  // anchor stays put. Radius 0 skips the loop and leaves just the centre plotted above.
  while (x < y) {
    if (d < 0) {
      d += 2 * (x + a);
      ++x;
    } else {
      d += 2 * (x - y) + b;
      ++x;
      --y;
    }
    row(cy + y, cx - x, cx + x);
    row(cy - y, cx - x, cx + x);
    col(cx - x, cy - y, cy + y);
    col(cx + x, cy - y, cy + y);
    row(cy + x, cx - y, cx + y);
    row(cy - x, cx - y, cx + y);
    col(cx - y, cy - x, cy + x);
    col(cx + y, cy - x, cy + x);
  }
}

int Editor::brushFloodFill(int layer, int row, int column) {
  const MapBuffer& b = core.current();
  const bool inside = b.hasCells() && column >= 0 && row >= 0 && layer >= 0 && column < b.width &&
                      row < b.height && layer < b.layers;
  const int result = core.floodFillRegion(column, row, layer, fillHooks());
  if (!inside) return 0;  // the fill only showed and cleared its status
  const int w = b.width, h = b.height;
  // The work area holds the current buffer row by row, with 2 marking the cells to paint: in a
  // buffer 10 wide, cell (3, 2) is entry 23. Plotting starts only after the region is complete, so
  // new tiles cannot alter its extent.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (core.workArea[size_t(x) + size_t(y) * size_t(w)] == 2) plotBrushCell(y, x);
  core.state.redrawPending = 1;
  return result;
}

void Editor::editWithBrushTool() {
  const MapBuffer& b = core.current();
  const int cb = core.state.currentBuffer;
  const int cx = currentCellX(), cy = currentCellY();
  // Press and release are true only on a turn where the button changed; whatever a stroke must
  // remember between turns lives in st.
  const bool press = st.buttonChanged == 1 && st.buttonHeld == 1;
  const bool release = st.buttonChanged == 1 && st.buttonHeld == 0;
  bool apply = false;

  if (b.kind != 2 || st.defineOn != 0) {
    // Define, or any drag over the tile sheet: the rectangle becomes the brush.
    if (dragProtocol(apply) && apply) {
      st.defineOn = 0;
      core.state.redrawPending = 1;
      updateStatus();
      // A drag may run in any direction and includes both end cells: from column 5 back to 3 gives
      // x0 = 3 and a width of 3.
      const int x0 = std::min(st.dragStartX, cx), x1 = std::max(st.dragStartX, cx);
      const int y0 = std::min(st.dragStartY, cy), y1 = std::max(st.dragStartY, cy);
      core.captureRegionToBuffer(cb, x0, y0, core.state.editLayer, x1 - x0 + 1, y1 - y0 + 1, 1,
                                 core.state.brushBuffer);
    }
    return;
  }
  const MapBuffer* br = core.buffer(core.state.brushBuffer);
  const int bh = br && br->hasCells() ? br->height : 0;
  switch (st.drawMode) {
    case kFreehandMode:
      // Marking undo on the press only makes the whole stroke one undo step, and the anchor set
      // here starts its spacing.
      if (press) {
        core.undoMark();
        st.brushAnchorX = cx;
        st.brushAnchorY = cy;
      }
      // Holding the button still does not stamp again; it takes the press itself or a move.
      if (st.buttonHeld == 1 && st.mouseInView == 1 && (press || st.mouseMoved == 1)) {
        stampBrush(cy, cx);
        core.state.redrawPending = 1;
      }
      break;
    case kCurveLineMode:
      if (press) {
        st.dragStartX = st.curvePointX = cx;
        st.dragStartY = st.curvePointY = cy;
        st.dragStartInBuffer = core.isCellInBuffer(cx, cy);
        core.state.redrawPending = 1;
      }
      if (st.buttonHeld == 1 && st.rightTogglePending == 1 && st.rightToggle == 1) {
        st.curvePointSet = 1;
        st.curvePointX = cx;
        st.curvePointY = cy;
      }
      if (release) {
        core.state.redrawPending = 1;
        // A release outside the view or buffer, a start outside the buffer or a missing curve
        // point drops the stroke before any undo mark is made.
        if (st.mouseInView == 1 && core.isCellInBuffer(cx, cy) && st.dragStartInBuffer == 1 &&
            st.curvePointSet == 1) {
          core.undoMark();
          st.brushAnchorX = st.dragStartX;
          st.brushAnchorY = st.dragStartY;
          CurvePointList list;
          list.curvePoints(st.dragStartX, st.dragStartY, cx, cy, st.curvePointX, st.curvePointY,
                           core.settings.curveDepth);
          int px = st.dragStartX, py = st.dragStartY;
          auto stamp = [&](int x, int y) { stampBrush(y, x); };
          CurvePoint p;
          // The curve arrives as points, rounded to cells and joined by straight runs so that no
          // gaps appear. The stroke ends at the curve point; the release cell is only passed to
          // curvePoints.
          while (list.curvePointNext(p) == 0) {
            const int nx = int(std::lround(p.x)), ny = int(std::lround(p.y));
            forEachLineCell(px, py, nx, ny, stamp);
            px = nx;
            py = ny;
          }
          forEachLineCell(px, py, st.curvePointX, st.curvePointY, stamp);
          stampBrush(st.curvePointY, st.curvePointX);
        }
      }
      break;
    case kFloodFillMode:
      if (release) {
        core.state.redrawPending = 1;
        if (st.mouseInView == 1 && core.isCellInBuffer(cx, cy)) {
          core.undoMark();
          st.brushAnchorX = st.dragStartX;
          st.brushAnchorY = st.dragStartY;
          brushFloodFill(core.state.editLayer, cy, cx);
        }
      }
      break;
    default: {
      // Lines, rectangles and circles paint once, when the drag ends and is accepted; until then
      // no undo mark is made.
      if (!dragProtocol(apply) || !apply) break;
      core.undoMark();
      const int sx = st.dragStartX, sy = st.dragStartY;
      // The line and the rectangles tile from their start; the circles keep
      // the anchor the previous drag left, so their tiling lines up with it.
      if (st.drawMode == kLineMode || st.drawMode == kRectangleLineMode ||
          st.drawMode == kFilledRectangleMode) {
        st.brushAnchorX = sx;
        st.brushAnchorY = sy;
      }
      const int x0 = std::min(sx, cx), x1 = std::max(sx, cx);
      const int y0 = std::min(sy, cy), y1 = std::max(sy, cy);
      switch (st.drawMode) {
        case kLineMode:
          forEachLineCell(sx, sy, cx, cy, [&](int x, int y) { stampBrush(y, x); });
          break;
        case kRectangleLineMode:
          // Walks round the outline: top, right side, bottom, left side. The left side stops bh
          // rows below the top, clear of the stamps hanging from the top row: with y0 = 0, y1 = 9
          // and a brush 3 high it runs from row 8 to row 3.
          for (int x = x0; x <= x1; ++x) stampBrush(y0, x);
          for (int y = y0 + 1; y <= y1 - 1; ++y) stampBrush(y, x1);
          for (int x = x1; x >= x0; --x) stampBrush(y1, x);
          for (int y = y1 - 1; y >= y0 + bh; --y) stampBrush(y, x0);
          break;
        case kFilledRectangleMode:
          for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) plotBrushCell(y, x);
          break;
        case kLineCircleMode:
        case kFilledCircleMode: {
          const int dx = std::abs(cx - sx), dy = std::abs(cy - sy);
          // The circle is centred on the drag's start, and the longer axis sets its radius: 3
          // across and 5 down gives 5.
          const int radius = dx > dy ? dx : dy;
          if (st.drawMode == kLineCircleMode)
            brushLineCircle(radius, sy, sx);
          else
            brushFilledCircle(radius, sy, sx);
          break;
        }
        default: break;
      }
      break;
    }
  }
}

}  // namespace tessaplot::app
