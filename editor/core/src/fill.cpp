// Flood fill, picking from the range source, capture and region copy.

#include <algorithm>

#include "tessaplot/core.h"

namespace tessaplot {

void EditorCore::ensureFillWorkArea() {
  int64_t need = int64_t{state.viewTilesWide} * state.viewTilesHigh;
  for (const MapBuffer& b : buffers)
    if (b.hasCells()) need = std::max(need, int64_t{b.width} * b.height);
  if (need > static_cast<int64_t>(workArea.size())) workArea.assign(static_cast<size_t>(need), 0);
}

// The fill grows a square around the seed, one cell per pass on each side;
// each pass scans its square column by column (x outer, y inner) and turns a
// cell equal to the seed (grid 0) into filled (2) when a neighbour is filled
// at the time it is scanned.  Scanning every cell of every square would cost
// the cube of the region's size, so the pass below visits only the cells
// that can change: those next to a cell filled before the pass (the
// frontier), and, within the pass, the cell below and the cell to the right
// of one just filled - exactly the cells the full scan would turn.  The cells
// filled after any pass, and hence after a cancel, are those of the scan.
template <class Value>
int EditorCore::fill(int x, int y, int layer, const FillHooks& hooks, Value&& valueOf) {
  auto status = [&](const char* text, int part) {
    if (hooks.status) hooks.status(text, part);
  };
  status("Flood filling", 0);
  status("Hit Escape to cancel", 1);
  const int cb = currentIndex();
  MapBuffer& b = buffers[cb];
  if (!b.hasCells() || x < 0 || y < 0 || layer < 0 || x >= b.width || y >= b.height ||
      layer >= b.layers) {
    status("", 0);
    status("", 1);
    return 0;
  }
  ensureFillWorkArea();
  const int w = b.width, h = b.height;
  const size_t plane = static_cast<size_t>(w) * static_cast<size_t>(h);
  const int32_t* cells = b.cells.data() + plane * static_cast<size_t>(layer);
  uint8_t* grid = workArea.data();
  const int32_t seed = cells[x + static_cast<size_t>(y) * w];
  for (size_t i = 0; i < plane; ++i) grid[i] = cells[i] != seed ? 1 : 0;
  grid[x + static_cast<size_t>(y) * w] = 2;

  // The box that bounds the fill.
  int bx0, by0, bx1, by1;
  if (settings.editVisibleOnly == 1) {
    bx0 = b.viewOriginX;
    by0 = b.viewOriginY;
    bx1 = b.viewOriginX + state.viewTilesWide - 1;
    by1 = b.viewOriginY + state.viewTilesHigh - 1;
  } else {
    bx0 = w;
    by0 = h;
    bx1 = -1;
    by1 = -1;
    for (int cy = 0; cy < h; ++cy) {
      const uint8_t* row = grid + static_cast<size_t>(cy) * w;
      for (int cx = 0; cx < w; ++cx) {
        if (row[cx] != 0) continue;
        bx0 = std::min(bx0, cx);
        bx1 = std::max(bx1, cx);
        by0 = std::min(by0, cy);
        by1 = std::max(by1, cy);
      }
    }
  }
  bx0 = std::max(bx0, 0);
  by0 = std::max(by0, 0);
  bx1 = std::min(bx1, w - 1);
  by1 = std::min(by1, h - 1);
  auto inBox = [&](int cx, int cy) { return cx >= bx0 && cx <= bx1 && cy >= by0 && cy <= by1; };

  std::vector<uint8_t> queued(plane, 0);
  std::vector<uint64_t> frontier;  // (x << 32) | y: sorts column by column
  auto enqueueAround = [&](int cx, int cy) {
    const int nx[4] = {cx - 1, cx + 1, cx, cx};
    const int ny[4] = {cy, cy, cy - 1, cy + 1};
    for (int k = 0; k < 4; ++k) {
      if (!inBox(nx[k], ny[k])) continue;
      const size_t i = nx[k] + static_cast<size_t>(ny[k]) * w;
      if (grid[i] != 0 || queued[i]) continue;
      queued[i] = 1;
      frontier.push_back((static_cast<uint64_t>(nx[k]) << 32) | static_cast<uint32_t>(ny[k]));
    }
  };
  enqueueAround(x, y);

  int result = 0;
  std::vector<uint64_t> current;
  std::vector<int> cascade, cascadeNext;  // rows filled in the previous column
  std::vector<size_t> filled;
  for (int r = 2;; ++r) {
    const int sx0 = std::max(x - r, bx0), sx1 = std::min(x + r, bx1);
    const int sy0 = std::max(y - r, by0), sy1 = std::min(y + r, by1);
    current.swap(frontier);
    frontier.clear();
    std::sort(current.begin(), current.end());
    filled.clear();
    cascade.clear();
    int cascadeCol = 0;
    size_t fi = 0;
    while (fi < current.size() || !cascade.empty()) {
      const int fcol = fi < current.size() ? static_cast<int>(current[fi] >> 32) : INT32_MAX;
      const int col = cascade.empty() ? fcol : std::min(fcol, cascadeCol);
      // Merge this column's frontier rows with the cascade rows, ascending.
      size_t ci = 0;
      const bool useCascade = !cascade.empty() && cascadeCol == col;
      cascadeNext.clear();
      while (true) {
        const bool haveF = fi < current.size() && static_cast<int>(current[fi] >> 32) == col;
        const bool haveC = useCascade && ci < cascade.size();
        if (!haveF && !haveC) break;
        int row;
        bool fromFrontier;
        if (haveF && (!haveC || static_cast<int>(current[fi] & 0xffffffffu) <= cascade[ci])) {
          row = static_cast<int>(current[fi] & 0xffffffffu);
          fromFrontier = true;
          ++fi;
        } else {
          row = cascade[ci++];
          fromFrontier = false;
        }
        size_t i = col + static_cast<size_t>(row) * w;
        if (col < sx0 || col > sx1 || row < sy0 || row > sy1) {
          if (fromFrontier && grid[i] == 0) frontier.push_back((static_cast<uint64_t>(col) << 32) | static_cast<uint32_t>(row));
          continue;
        }
        if (grid[i] != 0) continue;
        // Fill this cell and the run of seed-valued cells below it.
        for (int yy = row;;) {
          grid[i] = 2;
          filled.push_back(i);
          if (col + 1 <= sx1) cascadeNext.push_back(yy);
          if (yy + 1 > sy1) break;
          const size_t below = i + static_cast<size_t>(w);
          if (grid[below] != 0) break;
          ++yy;
          i = below;
        }
      }
      if (useCascade) cascade.clear();
      if (!cascadeNext.empty()) {
        cascade.swap(cascadeNext);
        cascadeCol = col + 1;
      }
    }
    for (size_t i : filled) enqueueAround(static_cast<int>(i % w), static_cast<int>(i / w));

    const int style = settings.fillProgress;
    if (style == 2 && hooks.markCell) {
      const int vx0 = std::max(sx0, b.viewOriginX);
      const int vx1 = std::min(sx1, b.viewOriginX + state.viewTilesWide - 1);
      const int vy0 = std::max(sy0, b.viewOriginY);
      const int vy1 = std::min(sy1, b.viewOriginY + state.viewTilesHigh - 1);
      for (int cx = vx0; cx <= vx1; ++cx)
        for (int cy = vy0; cy <= vy1; ++cy)
          if (grid[cx + static_cast<size_t>(cy) * w] == 2)
            hooks.markCell((cx - b.viewOriginX) * state.tileWidth + 1,
                           (cy - b.viewOriginY) * state.tileHeight + 1);
    }
    if ((style == 1 || style == 2) && hooks.showPass) hooks.showPass(style);
    if (hooks.cancel && hooks.cancel()) {
      result = 1;
      break;
    }
    if (filled.empty()) break;
  }

  // The whole fill, or what a cancel left, is written as one stroke.
  const int edit = layer;
  for (int cy = 0; cy < h; ++cy) {
    for (int cx = 0; cx < w; ++cx) {
      if (grid[cx + static_cast<size_t>(cy) * w] != 2) continue;
      int32_t v;
      if (!valueOf(v)) continue;
      setCellUndoable(cx, cy, edit, v);
      setCell(cb, cx, cy, edit, v);
    }
  }
  state.redrawPending = 1;
  status("", 0);
  status("", 1);
  return result;
}

int EditorCore::floodFill(int32_t value, int x, int y, int layer, const FillHooks& hooks) {
  return fill(x, y, layer, hooks, [value](int32_t& v) {
    v = value;
    return true;
  });
}

int EditorCore::floodFillPicked(int x, int y, int layer, const FillHooks& hooks) {
  return fill(x, y, layer, hooks, [this](int32_t& v) {
    v = nextBrushCell();
    return v >= 0 || settings.writeEmptyCells == 1;
  });
}

int EditorCore::floodFillRegion(int x, int y, int layer, const FillHooks& hooks) {
  return fill(x, y, layer, hooks, [](int32_t&) { return false; });
}

int32_t EditorCore::nextBrushCell() {
  const MapBuffer* s = buffer(state.rangeBuffer);
  if (!s || s->active != 1 || !s->hasCells() || s->cellCount <= 0) return -1;
  const int n = std::min<int64_t>(s->cellCount, static_cast<int64_t>(s->cells.size()));
  if (n <= 0) return -1;
  int index;
  if (settings.randomPick == 1) {
    std::uniform_int_distribution<int64_t> dist(0, int64_t{3} * n);
    index = static_cast<int>(std::clamp<int64_t>(dist(rng_) / 3, 0, n - 1));
  } else {
    // The counter names the cell to paint next, so a stroke that resets it
    // to 0 starts with the source's first cell.
    index = state.pickCounter >= 0 && state.pickCounter < n ? state.pickCounter : 0;
    state.pickCounter = index + 1 >= n ? 0 : index + 1;
  }
  return s->cells[static_cast<size_t>(index)];
}

void EditorCore::captureRegionToBuffer(int source, int srcX, int srcY, int srcLayer, int width,
                                       int height, int layers, int destination) {
  const MapBuffer* s = buffer(source);
  MapBuffer* d = buffer(destination);
  if (!s || !d || s->active != 1 || !s->hasCells() || s->cellCount <= 0) return;
  if (width <= 0 || height <= 0 || layers <= 0 || layers > kMaxLayers ||
      int64_t{width} * height * layers > kMaxCells)
    return;
  // Read the box first: the source may be the destination itself.
  std::vector<int32_t> box(static_cast<size_t>(width) * height * layers);
  size_t k = 0;
  for (int l = 0; l < layers; ++l)
    for (int yy = 0; yy < height; ++yy)
      for (int xx = 0; xx < width; ++xx)
        box[k++] = getCell(source, srcX + xx, srcY + yy, srcLayer + l);
  if (!adoptCells(destination, width, height, layers, std::move(box))) return;
  d->viewOriginX = 0;
  d->viewOriginY = 0;
  d->layerViewMode = 1;
  d->singleViewLayer = 0;
  d->bgRed = 0;
  d->bgGreen = 32;
  d->bgBlue = 128;
  d->kind = 2;
}

void EditorCore::copyRegion(int source, int srcX, int srcY, int srcLayer, int width, int height,
                            int layers, int destination, int dstX, int dstY, int dstLayer,
                            bool clipToView) {
  const MapBuffer* s = buffer(source);
  const MapBuffer* d = buffer(destination);
  if (!s || !d) return;
  if (s->active != 1 || !s->hasCells() || s->cellCount <= 0) return;
  if (d->active != 1 || !d->hasCells() || d->cellCount <= 0) return;
  int64_t sx = srcX, sy = srcY, sl = srcLayer, dx = dstX, dy = dstY, dl = dstLayer;
  int64_t w = width, h = height, l = layers;
  const bool toCurrent = destination == currentIndex();
  if (clipToView && toCurrent) {
    const int64_t ox = d->viewOriginX, oy = d->viewOriginY;
    if (dx < ox) {
      sx += ox - dx;
      w -= ox - dx;
      dx = ox;
    }
    if (dx + w - 1 > ox + state.viewTilesWide - 1) w = ox + state.viewTilesWide - dx;
    if (dy < oy) {
      sy += oy - dy;
      h -= oy - dy;
      dy = oy;
    }
    if (dy + h - 1 > oy + state.viewTilesHigh - 1) h = oy + state.viewTilesHigh - dy;
  }
  auto clip = [](int64_t& to, int64_t& from, int64_t& len, int64_t toSize, int64_t fromSize) {
    if (to < 0) {
      from -= to;
      len += to;
      to = 0;
    }
    if (to + len > toSize) len = toSize - to;
    if (from < 0) {
      to -= from;
      len += from;
      from = 0;
    }
    if (from + len > fromSize) len = fromSize - from;
  };
  clip(dx, sx, w, d->width, s->width);
  clip(dy, sy, h, d->height, s->height);
  clip(dl, sl, l, d->layers, s->layers);
  if (w <= 0 || h <= 0 || l <= 0) return;

  std::vector<int32_t> box(static_cast<size_t>(w * h * l));
  size_t k = 0;
  for (int64_t li = 0; li < l; ++li)
    for (int64_t yy = 0; yy < h; ++yy)
      for (int64_t xx = 0; xx < w; ++xx)
        box[k++] = getCell(source, static_cast<int>(sx + xx), static_cast<int>(sy + yy),
                           static_cast<int>(sl + li));
  k = 0;
  for (int64_t li = 0; li < l; ++li) {
    for (int64_t yy = 0; yy < h; ++yy) {
      for (int64_t xx = 0; xx < w; ++xx) {
        const int32_t v = box[k++];
        if (v < 0 && settings.writeEmptyCells != 1) continue;
        const int cx = static_cast<int>(dx + xx), cy = static_cast<int>(dy + yy),
                  cl = static_cast<int>(dl + li);
        // Only the current buffer's ring can hold its changes.
        if (toCurrent) setCellUndoable(cx, cy, cl, v);
        setCell(destination, cx, cy, cl, v);
      }
    }
  }
}

}  // namespace tessaplot
