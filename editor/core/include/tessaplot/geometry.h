#pragma once
// Integer geometry that turns a mouse gesture into cells: the stepped line,
// the three-point curve, the circle painters and the shapes of the eight
// drawing modes.  Everything here only enumerates cells in paint order; what
// a painted cell receives is the caller's business (EditorCore::paintCell).

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tessaplot {

inline int absInt(int v) { return v < 0 ? -v : v; }

// Bresenham-style stepper.  The current point starts at the line's start;
// each next() moves it one cell and answers 1 once the point it produced lies
// past the end (that point is not painted: the end is painted by itself).
struct LineStepper {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int dx = 0, dy = 0, adx = 0, ady = 0;
  int sx = 1, sy = 1;
  int inc1 = 0, inc2 = 0, error = 0;
  int minor = 0;
  int major = 0;  // number of steps
  int count = 0;
  bool xMajor = false;
  int x = 0, y = 0;  // current point

  void begin(int startX, int startY, int endX, int endY);
  int next();
};

// Curve through three points by de Casteljau halving.  The list holds the
// interior points in order along the curve; the ends are not in it.
struct CurvePoint {
  float x;
  float y;
};

class CurvePointList {
 public:
  // Curve from (x0, y0) through (x1, y1) to (x2, y2), subdivided `depth`
  // times (depth d gives 2^(d+1) - 1 points, depth < 0 none).
  void curvePoints(int x0, int y0, int x1, int y1, int x2, int y2, int depth);
  // 0 and the next point in `out`, or 1 when the list is exhausted.
  int curvePointNext(CurvePoint& out);
  const std::vector<CurvePoint>& points() const { return points_; }

 private:
  void curveSubdivide(int depth, int sx, int sy, int kx, int ky, int ex, int ey);
  std::vector<CurvePoint> points_;
  size_t read_ = 0;
};

// Paint order of a line: the start, every step but the last, then the end
// (so the start cell comes twice).
template <class F>
void forEachLineCell(int x1, int y1, int x2, int y2, F&& paint) {
  LineStepper s;
  s.begin(x1, y1, x2, y2);
  paint(s.x, s.y);
  while (s.next() == 0) paint(s.x, s.y);
  paint(x2, y2);
}

// Outline: top and bottom rows over the full width, then the left and right
// columns between them.
template <class F>
void forEachRectLineCell(int x1, int y1, int x2, int y2, F&& paint) {
  int xa = x1 < x2 ? x1 : x2, xb = x1 < x2 ? x2 : x1;
  int ya = y1 < y2 ? y1 : y2, yb = y1 < y2 ? y2 : y1;
  for (int x = xa; x <= xb; ++x) paint(x, ya);
  for (int x = xa; x <= xb; ++x) paint(x, yb);
  for (int y = ya + 1; y < yb; ++y) paint(xa, y);
  for (int y = ya + 1; y < yb; ++y) paint(xb, y);
}

template <class F>
void forEachRectFilledCell(int x1, int y1, int x2, int y2, F&& paint) {
  int xa = x1 < x2 ? x1 : x2, xb = x1 < x2 ? x2 : x1;
  int ya = y1 < y2 ? y1 : y2, yb = y1 < y2 ? y2 : y1;
  for (int y = ya; y <= yb; ++y)
    for (int x = xa; x <= xb; ++x) paint(x, y);
}

// Curve mode: a line from the start to the first list point, from each point
// to the next, from the last point to the end, then the end cell.
template <class F>
void forEachCurveCell(int x0, int y0, int x1, int y1, int x2, int y2, int depth, F&& paint) {
  CurvePointList list;
  list.curvePoints(x0, y0, x1, y1, x2, y2, depth);
  int px = x0, py = y0;
  CurvePoint p;
  while (list.curvePointNext(p) == 0) {
    int nx = static_cast<int>(p.x), ny = static_cast<int>(p.y);
    forEachLineCell(px, py, nx, ny, paint);
    px = nx;
    py = ny;
  }
  forEachLineCell(px, py, x2, y2, paint);
  paint(x2, y2);
}

// Midpoint circle outline with the two decision constants.
template <class F>
void forEachCircleLineCell(int cx, int cy, int radius, int c1, int c2, F&& paint) {
  int x = 0, y = radius, p = 1 - radius;
  paint(cx, cy + radius);
  paint(cx, cy - radius);
  paint(cx + radius, cy);
  paint(cx - radius, cy);
  while (y > x) {
    if (p < 0) {
      p += 2 * (x + c1);
    } else {
      p += 2 * (x - y) + c2;
      --y;
    }
    ++x;
    paint(cx + x, cy + y);
    paint(cx - x, cy + y);
    paint(cx + x, cy - y);
    paint(cx - x, cy - y);
    paint(cx + y, cy + x);
    paint(cx - y, cy + x);
    paint(cx + y, cy - x);
    paint(cx - y, cy - x);
  }
}

// Filled circle: the centre, then after each step four row spans and four
// column spans (cells come more than once).
template <class F>
void forEachCircleFilledCell(int cx, int cy, int radius, int c1, int c2, F&& paint) {
  int x = 0, y = radius, p = 1 - radius;
  paint(cx, cy);
  auto row = [&](int ry, int xa, int xb) {
    for (int i = xa; i <= xb; ++i) paint(i, ry);
  };
  auto col = [&](int cxx, int ya, int yb) {
    for (int i = ya; i <= yb; ++i) paint(cxx, i);
  };
  while (y > x) {
    if (p < 0) {
      p += 2 * (x + c1);
    } else {
      p += 2 * (x - y) + c2;
      --y;
    }
    ++x;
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

enum DrawMode : int {
  kFreehandMode = 0,
  kLineMode = 1,
  kRectangleLineMode = 2,
  kFilledRectangleMode = 3,
  kCurveLineMode = 4,
  kLineCircleMode = 5,
  kFilledCircleMode = 6,
  kFloodFillMode = 7,
};

// Gadget text of a drawing mode ("" outside 0-7).
const char* drawModeName(int mode);

// Cells of one applied gesture.  Freehand: the release (pointer) cell.
// Line, rectangles: anchor to release.  Curve: anchor through release to the
// curve end.  Circles: centred on the anchor, radius the larger axis distance
// to the release cell.
struct Gesture {
  int anchorX = 0, anchorY = 0;
  int releaseX = 0, releaseY = 0;
  int curveEndX = 0, curveEndY = 0;
};

struct ShapeParams {
  int curveDepth = 3;
  int circleStepA = 3;
  int circleStepB = 5;
};

inline int circleRadius(const Gesture& g) {
  int rx = absInt(g.releaseX - g.anchorX), ry = absInt(g.releaseY - g.anchorY);
  return rx > ry ? rx : ry;
}

// Enumerates the cells of modes 0-6; answers false (nothing enumerated) for
// the flood fill and unknown modes, which are not shapes.
template <class F>
bool forEachModeCell(int mode, const Gesture& g, const ShapeParams& sp, F&& paint) {
  switch (mode) {
    case kFreehandMode:
      paint(g.releaseX, g.releaseY);
      return true;
    case kLineMode:
      forEachLineCell(g.anchorX, g.anchorY, g.releaseX, g.releaseY, paint);
      return true;
    case kRectangleLineMode:
      forEachRectLineCell(g.anchorX, g.anchorY, g.releaseX, g.releaseY, paint);
      return true;
    case kFilledRectangleMode:
      forEachRectFilledCell(g.anchorX, g.anchorY, g.releaseX, g.releaseY, paint);
      return true;
    case kCurveLineMode:
      forEachCurveCell(g.anchorX, g.anchorY, g.releaseX, g.releaseY, g.curveEndX, g.curveEndY,
                       sp.curveDepth, paint);
      return true;
    case kLineCircleMode:
      forEachCircleLineCell(g.anchorX, g.anchorY, circleRadius(g), sp.circleStepA, sp.circleStepB,
                            paint);
      return true;
    case kFilledCircleMode:
      forEachCircleFilledCell(g.anchorX, g.anchorY, circleRadius(g), sp.circleStepA,
                              sp.circleStepB, paint);
      return true;
    default:
      return false;
  }
}

}  // namespace tessaplot
