// Line stepping, curve subdivision, and painting of the tools' shapes.

#include "tessaplot/geometry.h"

#include <cmath>

#include "tessaplot/core.h"

namespace tessaplot {

// Sets up an integer error-term walk along the longer axis: next() moves one cell along it per
// call and sometimes one cell along the shorter axis. From (0, 0) to (4, 2), inc1 is 4, inc2 is -4
// and error starts at -4.
void LineStepper::begin(int startX, int startY, int endX, int endY) {
  x1 = startX;
  y1 = startY;
  x2 = endX;
  y2 = endY;
  dx = x2 - x1;
  dy = y2 - y1;
  adx = absInt(dx);
  ady = absInt(dy);
  sx = dx < 0 ? -1 : 1;
  sy = dy < 0 ? -1 : 1;
  xMajor = adx > ady;  // ties step along y
  const int big = xMajor ? adx : ady;
  const int small = xMajor ? ady : adx;
  inc1 = 2 * small;
  inc2 = 2 * small - 2 * big;
  error = -big;
  minor = xMajor ? y1 : x1;
  major = big;
  count = 0;
  x = x1;
  y = y1;
}

// Puts the next point in x and y, then tells whether it is the last, so a caller must use the
// point before it stops on a 1. The line from (0, 0) to (4, 2) gives (0, 0), (1, 1), (2, 1), (3,
// 2) and (4, 2), and the fifth call returns 1.
int LineStepper::next() {
  const int before = count;
  if (error < 0) {
    error += inc1;
  } else {
    error += inc2;
    minor += xMajor ? sy : sx;
  }
  if (xMajor) {
    x = x1 + count * sx;
    y = minor;
  } else {
    x = minor;
    y = y1 + count * sy;
  }
  ++count;
  return before >= major ? 1 : 0;
}

namespace {

// Rounds toward negative infinity where plain division rounds toward zero: -3 gives -((3 + 1) / 2)
// = -2, not -1.
int floorHalf(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// p + (q - p) / 2 rounded half to even, on 16-bit coordinates.
int16_t half(int16_t p, int16_t q) {
  // The offset from p is what gets rounded, so the order of the arguments matters: half(0, 3) is 0
  // + 2 = 2, but half(3, 0) is 3 - 2 = 1.
  const double d = std::nearbyint((static_cast<double>(q) - p) / 2.0);
  return static_cast<int16_t>(static_cast<int>(std::nearbyint(p + d)));
}

}  // namespace

void CurvePointList::curvePoints(int x0, int y0, int x1, int y1, int x2, int y2, int depth) {
  points_.clear();
  // The control point that makes the quadratic curve pass through (x1, y1).
  const int midX = x0 + floorHalf(x2 - x0);
  const int midY = y0 + floorHalf(y2 - y0);
  // The middle of the curve is (start + 2k + end) / 4. With x0 = 0, x1 = 6 and x2 = 8, midX is 4
  // and kx is 8, so the middle is (0 + 16 + 8) / 4 = 6.
  const int kx = 2 * x1 - midX;
  const int ky = 2 * y1 - midY;
  curveSubdivide(depth, x0, y0, kx, ky, x2, y2);
  read_ = 0;
}

// Splits the curve at its middle and stores the points of the first half, the middle, then those
// of the second half, so points_ runs from start to end. The two end points are not stored. Depth
// 0 stores one point and depth 3 stores 1 + 2 + 4 + 8 = 15.
void CurvePointList::curveSubdivide(int depth, int sx, int sy, int kx, int ky, int ex, int ey) {
  if (depth < 0) return;
  --depth;
  // Coordinates have to fit in 16 bits, including the control point, which can lie further out
  // than the points it was derived from.
  const int16_t s16x = static_cast<int16_t>(sx), s16y = static_cast<int16_t>(sy);
  const int16_t k16x = static_cast<int16_t>(kx), k16y = static_cast<int16_t>(ky);
  const int16_t e16x = static_cast<int16_t>(ex), e16y = static_cast<int16_t>(ey);
  const int16_t ax = half(s16x, k16x), ay = half(s16y, k16y);
  const int16_t bx = half(k16x, e16x), by = half(k16y, e16y);
  const int16_t mx = half(ax, bx), my = half(ay, by);
  curveSubdivide(depth, s16x, s16y, ax, ay, mx, my);
  points_.push_back(CurvePoint{static_cast<float>(mx), static_cast<float>(my)});
  curveSubdivide(depth, mx, my, bx, by, e16x, e16y);
}

// Returns 1 once the list is used up and leaves out untouched; unlike LineStepper::next, that 1
// comes without a point.
int CurvePointList::curvePointNext(CurvePoint& out) {
  if (read_ >= points_.size()) return 1;
  out = points_[read_++];
  return 0;
}

const char* drawModeName(int mode) {
  static constexpr const char* kNames[8] = {
      "Freehand mode",        "Line mode",       "Rectangle line mode", "Filled rectange mode",
      "Curve line mode",      "Line circle mode", "Filled circle mode",  "Flood fill mode"};
  return mode >= 0 && mode < 8 ? kNames[mode] : "";
}

// ---- painting through the editor core ------------------------------------------

int EditorCore::isCellVisible(int x, int y) const {
  const MapBuffer& b = current();
  // Both edges count: an origin of 10 and 20 tiles give 10 to 29. The buffer's own bounds are left
  // to isCellInBuffer.
  return x >= b.viewOriginX && x <= b.viewOriginX + state.viewTilesWide - 1 &&
                 y >= b.viewOriginY && y <= b.viewOriginY + state.viewTilesHigh - 1
             ? 1
             : 0;
}

int EditorCore::isCellInBuffer(int x, int y) const {
  const MapBuffer& b = current();
  return x >= 0 && y >= 0 && x < b.width && y < b.height ? 1 : 0;
}

// Sets no undo marker itself, so one undoMark before a shape makes all its cells a single undo
// step.
void EditorCore::paintCell(int x, int y, int32_t value) {
  if (settings.editVisibleOnly == 1 && !isCellVisible(x, y)) return;
  writeCellUndoable(x, y, state.editLayer, value);
}

void EditorCore::paintCellPicked(int x, int y) {
  // Tested before the pick, so a cell filtered out here does not call nextBrushCell.
  if (settings.editVisibleOnly == 1 && !isCellVisible(x, y)) return;
  const int32_t v = nextBrushCell();
  // An empty pick that is not written is not recorded either: a recorded
  // change that never happened would be written by redo.
  if (v < 0 && settings.writeEmptyCells != 1) return;
  writeCellUndoable(x, y, state.editLayer, v);
}

ShapeParams EditorCore::shapeParams() const {
  return ShapeParams{settings.curveDepth, settings.circleStepA, settings.circleStepB};
}

void EditorCore::paintCircleLine(int32_t value, int radius, int cx, int cy) {
  forEachCircleLineCell(cx, cy, radius, settings.circleStepA, settings.circleStepB,
                        [&](int x, int y) { paintCell(x, y, value); });
}

void EditorCore::paintCircleFilled(int32_t value, int radius, int cx, int cy) {
  forEachCircleFilledCell(cx, cy, radius, settings.circleStepA, settings.circleStepB,
                          [&](int x, int y) { paintCell(x, y, value); });
}

void EditorCore::paintCircleLinePicked(int radius, int cx, int cy) {
  forEachCircleLineCell(cx, cy, radius, settings.circleStepA, settings.circleStepB,
                        [&](int x, int y) { paintCellPicked(x, y); });
}

void EditorCore::paintCircleFilledPicked(int radius, int cx, int cy) {
  forEachCircleFilledCell(cx, cy, radius, settings.circleStepA, settings.circleStepB,
                          [&](int x, int y) { paintCellPicked(x, y); });
}

bool EditorCore::paintShape(int mode, const Gesture& g, int32_t value) {
  return forEachModeCell(mode, g, shapeParams(), [&](int x, int y) { paintCell(x, y, value); });
}

bool EditorCore::paintShapePicked(int mode, const Gesture& g) {
  return forEachModeCell(mode, g, shapeParams(), [&](int x, int y) { paintCellPicked(x, y); });
}

}  // namespace tessaplot
