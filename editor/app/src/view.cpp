// The view: marker images, buffer drawing with transparency, previews.

#include <algorithm>

#include "tessaplot/app/editor.h"

namespace tessaplot::app {

namespace {

// Builds the small marker pictures once and then paints the view on the tk screen cell by cell.
// createSurfaces has to fill images 1 to 10 before drawMarker can use them; image 0 holds the tile
// sheet that drawTile cuts from. redrawView settles the view origin, draws the layers with the
// tool preview between them, adds edge markers and grid, and flips. drawToolPreview relies on that
// origin and leaves the flip to redrawView. View cells count from the view's corner, buffer cells
// from the map's, and subtracting the origin converts the second into the first.
const uint32_t kGreen = tk::rgb(0, 255, 0);
const uint32_t kWhite = tk::rgb(255, 255, 255);
const uint32_t kBlack = 0;

// These images have green as their colour key, so the map shows through their green parts; images
// 1, 2, 3 and 5 are copied whole.
bool markerKeyed(int image) { return image == 4 || (image >= 6 && image <= 10); }

}  // namespace

int Editor::createSurfaces() {
  const int w = core.state.tileWidth, h = core.state.tileHeight;
  const int q = w / 4, r = h / 4;
  const uint32_t sys = tk::rgb(st.gadgetRed, st.gadgetGreen, st.gadgetBlue);
  // Touches only every second pixel, as on a chessboard, so what was there before stays between
  // the dots. Colours alternate in pairs of columns: in row 0, x = 0 is black, 2 white, 4 black.
  auto pattern9 = [&](tk::Surface32& s) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((x + y) % 2 == 0) s.setPixel(x, y, (x / 2) % 2 == 0 ? kBlack : kWhite);
  };
  for (int n = 1; n <= 10; ++n) {
    tk::Surface32& s = images[size_t(n)];
    // A failed create ends the loop at once, leaving the later images unmade; 0 tells the caller.
    if (!s.create(w, h)) return 0;
    switch (n) {
      case 1:
        s.clear(kBlack);
        s.fillRect(1, 1, w - 2, h - 2, kWhite);
        s.fillRect(2, 2, w - 3, h - 3, sys);
        break;
      case 2:
        s.clear(sys);
        for (int y = 0; y < h; ++y)
          for (int x = (y % 2); x < w; x += 2) s.setPixel(x, y, kWhite);
        break;
      case 3:
      // Images 3 and 5 share one dot pattern, on odd rows and even columns, and differ only in dot
      // colour.
      case 5:
        s.clear(sys);
        for (int y = 1; y < h; y += 2)
          for (int x = 0; x < w; x += 2) s.setPixel(x, y, n == 3 ? kBlack : kWhite);
        break;
      case 4:
        s.fillRect(0, 0, w, h, kWhite);
        s.fillRect(1, 1, w - 2, h - 2, kBlack);
        s.fillRect(q, 0, 2 * q, h, kGreen);
        s.fillRect(0, r, w, 2 * q, kGreen);
        s.fillRect(2, 2, w - 4, h - 4, kGreen);
        break;
      case 6:
        s.fillRect(0, 0, w, h, tk::rgb(255, 255, 0));
        s.fillRect(1, 1, w - 2, h - 2, tk::rgb(255, 0, 0));
        s.fillRect(2, 2, w - 4, h - 4, kGreen);
        break;
      case 7:
        s.clear(kGreen);
        s.fillRect(q, r, 2 * q, 2 * r, kBlack);
        s.fillRect(q + 1, r + 1, 2 * q - 2, 2 * r - 2, kWhite);
        break;
      case 8:
        s.fillRect(0, 0, w, h, kWhite);
        s.fillRect(1, 1, w - 2, h - 2, kBlack);
        s.fillRect(2, 2, w - 4, h - 4, kGreen);
        break;
      case 9:
        s.clear(kGreen);
        pattern9(s);
        break;
      case 10:
        s.clear(kGreen);
        s.fillRect(0, 0, w, h, kBlack);
        s.fillRect(1, 1, w - 2, h - 2, kWhite);
        s.fillRect(2, 2, w - 4, h - 4, kGreen);
        pattern9(s);
        break;
    }
  }
  if (tk::Surface32* scr = tk.screen()) scr->clear(sys);
  return 1;
}

void Editor::drawMarker(int image, int col, int row) {
  tk::Surface32* scr = tk.screen();
  if (!scr || image < 1 || image > 10) return;
  const tk::Surface32& m = images[size_t(image)];
  // Cells start one pixel in from the screen's corner: with 32-pixel tiles, column 1 begins at
  // pixel 33, just right of the grid line at 32.
  scr->blit(m, 0, 0, m.width(), m.height(), 1 + col * core.state.tileWidth,
            1 + row * core.state.tileHeight, markerKeyed(image), kGreen);
}

void Editor::drawTile(int32_t tile, int col, int row, bool keyed) {
  tk::Surface32* scr = tk.screen();
  // The tiles buffer's width is the number of tiles in one row of the sheet. With 10 per row, tile
  // 23 is column 3, row 2, or pixel (96, 64) for 32-pixel tiles. The check below also keeps this
  // from dividing by zero.
  const int n = core.buffers[kTilesBuffer].width;
  const TileTransparency* t = core.transparencyOf(tile);
  if (!scr || n <= 0 || !t) return;  // tile numbers past the sheet draw nothing
  const int tw = core.state.tileWidth, th = core.state.tileHeight;
  scr->blit(images[0], (tile % n) * tw, (tile / n) * th, tw, th, 1 + col * tw, 1 + row * th, keyed,
            tk::rgb(t->red, t->green, t->blue));
}

void Editor::redrawView() {
  tk::Surface32* scr = tk.screen();
  if (!scr) return;
  MapBuffer& b = core.current();
  const int vw = core.state.viewTilesWide, vh = core.state.viewTilesHigh;
  scr->clear(tk::rgb(b.bgRed, b.bgGreen, b.bgBlue));
  if (b.active != 1) {
    for (int c = 0; c <= vw; ++c)
      for (int r = 0; r <= vh; ++r) drawMarker(c == vw || r == vh ? 2 : 3, c, r);
  } else {
    // The origin may go one cell past the map on each side. A map 100 wide in a view of 20 stops
    // at 81, so the last column shown is 100, just outside. The lower limit comes second so that
    // it wins for small maps: width 10 gives -9 first, then -1.
    if (b.viewOriginX + vw > b.width + 1) b.viewOriginX = b.width - vw + 1;
    if (b.viewOriginY + vh > b.height + 1) b.viewOriginY = b.height - vh + 1;
    b.viewOriginX = std::max(b.viewOriginX, -1);
    b.viewOriginY = std::max(b.viewOriginY, -1);
    const int cb = core.state.currentBuffer;
    auto drawLayer = [&](int layer, bool keyedAlways, bool keyedHere) {
      for (int j = 0; j < vh; ++j)
        for (int i = 0; i < vw; ++i) {
          const int32_t v = core.getCell(cb, b.viewOriginX + i, b.viewOriginY + j, layer);
          // -2 is a cell outside the buffer and gets the outside pattern. -1 draws nothing, so the
          // background or the layers below stay visible.
          if (v == -2) {
            drawMarker(3, i, j);
          } else if (v >= 0) {
            const TileTransparency* t = core.transparencyOf(v);
            if (t) drawTile(v, i, j, t->solid == 0 && (keyedAlways || keyedHere));
          }
        }
    };
    const bool masks = st.showMasks == 1;
    if (b.layerViewMode == 1) {
      drawLayer(b.singleViewLayer, masks, false);
      drawToolPreview();
    } else {
      bool previewed = false;
      for (int l = 0; l < b.layers && l < kMaxLayers; ++l) {
        // Without masks, the edit layer is drawn opaque and hides what lies under it, while the
        // other layers keep their colour keys.
        if (core.layerVisible(cb, l) == 1) drawLayer(l, masks, l != b.mouseEditLayer);
        if (l == b.mouseEditLayer) {
          // Drawn right after the edit layer, even a hidden one, so that higher layers cover the
          // preview as they would cover the painted tiles.
          drawToolPreview();
          previewed = true;
        }
      }
      // Reached without a preview when mouseEditLayer is not among the layers the loop visits, for
      // instance when the buffer has fewer layers.
      if (!previewed) drawToolPreview();
    }
    // The extra column and row come after the layers and the preview, so they cover any preview
    // marker that falls on them. The corner cell belongs to this loop, hence the shorter one
    // below.
    for (int c = 0; c <= vw; ++c) drawMarker(2, c, vh);
    for (int r = 0; r < vh; ++r) drawMarker(2, vw, r);
    if (st.gridShown == 1) {
      const uint32_t gc = tk::rgb(st.gridRed, st.gridGreen, st.gridBlue);
      const int tw = core.state.tileWidth, th = core.state.tileHeight;
      for (int i = 0; i <= vw; ++i) scr->line(i * tw, 0, i * tw, vh * th, gc, st.gridXor == 1);
      for (int j = 0; j <= vh; ++j) scr->line(0, j * th, vw * tw, j * th, gc, st.gridXor == 1);
    }
  }
  // Read after the clamping, so the fields show the origin really used. Comparing first avoids
  // setting a text that has not changed.
  const std::string x = std::to_string(b.viewOriginX), y = std::to_string(b.viewOriginY);
  // A field being typed in keeps the typed text until it loses the focus.
  if (!tk.hasFocus(gadget::kPositionX) && tk.gadgetText(gadget::kPositionX) != x)
    tk.setGadgetText(gadget::kPositionX, x);
  if (!tk.hasFocus(gadget::kPositionY) && tk.gadgetText(gadget::kPositionY) != y)
    tk.setGadgetText(gadget::kPositionY, y);
  tk.flip();
}

void Editor::drawViewGrid() {
  const int vw = core.state.viewTilesWide, vh = core.state.viewTilesHigh;
  for (int c = 0; c <= vw; ++c)
    for (int r = 0; r <= vh; ++r) drawMarker(c == vw || r == vh ? 2 : 1, c, r);
  tk.flip();
  setStatusText("Visable " + std::to_string(vw) + " x " + std::to_string(vh), 0);
  // The pattern has replaced the map picture on the screen, so a redraw is left pending.
  core.state.redrawPending = 1;
}

void Editor::drawToolPreview() {
  if (st.mouseInView != 1) return;
  tk::Surface32* scr = tk.screen();
  if (!scr) return;
  const MapBuffer& b = core.current();
  const int ox = b.viewOriginX, oy = b.viewOriginY;
  const int cx = currentCellX(), cy = currentCellY();
  const int tw = core.state.tileWidth, th = core.state.tileHeight;
  const int vw = core.state.viewTilesWide, vh = core.state.viewTilesHigh;
  // Takes buffer cells: with the origin at 10, cell 12 lands in view column 2. The cursor below
  // uses mouseCellX and mouseCellY, which are view cells already.
  auto mark = [&](int image, int x, int y) { drawMarker(image, x - ox, y - oy); };
  auto cursor = [&] { drawMarker(4, st.mouseCellX, st.mouseCellY); };
  if (!core.isCellInBuffer(cx, cy)) {
    drawMarker(5, st.mouseCellX, st.mouseCellY);
    return;
  }
  // A drag that began outside the buffer previews no shape.
  const bool held = st.buttonHeld == 1 && st.dragStartInBuffer == 1;
  // Sorting the two ends lets a drag run in any direction.
  const int x0 = std::min(st.dragStartX, cx), x1 = std::max(st.dragStartX, cx);
  const int y0 = std::min(st.dragStartY, cy), y1 = std::max(st.dragStartY, cy);
  // The rectangle a Define drag would capture.
  auto captureRect = [&](int corner) {
    if (!held) return;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (core.isCellVisible(x, y)) mark(4, x, y);
    // The corners go on after the image 4 cells so that they lie on top. In a drag of one cell all
    // four fall on the same place.
    mark(corner, x0, y0);
    mark(corner, x1, y0);
    mark(corner, x0, y1);
    mark(corner, x1, y1);
  };
  const Gesture g{st.dragStartX, st.dragStartY, cx, cy, st.curvePointX, st.curvePointY};
  const ToolSpec* tool = findTool(st.toolMode);
  if (!tool) {
    cursor();
    return;
  }
  switch (tool->cursor) {
    case ToolCursor::Cells: {
      const int image = tool->marker;
      // When this is false, a tool with a define use shows what it would pick or capture instead
      // of what it would paint.
      const bool editable = b.kind == 2 && (tool->define == DefineUse::None || st.defineOn == 0);
      if (!editable) {
        if (tool->define == DefineUse::PicksCell && st.buttonHeld == 1) mark(image, cx, cy);
        if (tool->define == DefineUse::CapturesRect) captureRect(image);
      } else if (st.drawMode == kFreehandMode) {
        mark(image, cx, cy);
      } else if (st.drawMode == kFloodFillMode) {
        // The target cell is marked only until the button goes down.
        if (st.buttonHeld != 1) mark(image, cx, cy);
      } else if (held) {
        const bool circle = st.drawMode == kLineCircleMode || st.drawMode == kFilledCircleMode;
        forEachModeCell(st.drawMode, g, core.shapeParams(), [&](int x, int y) {
          // Circle cells outside the view or the buffer are left out; the other modes are marked
          // without this test.
          if (circle && !(core.isCellVisible(x, y) && core.isCellInBuffer(x, y))) return;
          mark(image, x, y);
        });
      }
      cursor();
      break;
    }
    case ToolCursor::BrushStamps: {
      if (b.kind != 2 || st.defineOn != 0) {
        captureRect(tool->marker);
        cursor();
        break;
      }
      const int bb = core.state.brushBuffer;
      const MapBuffer* br = core.buffer(bb);
      const bool brushCells = br && br->hasCells() && br->width > 0 && br->height > 0;
      // Shows the brush's real tiles from its layer 0, with its top left cell at the pointer.
      // Empty brush cells are skipped, and tiles are drawn without their colour key.
      if (st.drawMode == kFreehandMode && core.settings.brushPreviewTiles == 1) {
        if (brushCells)
          for (int by = 0; by < br->height; ++by)
            for (int bx = 0; bx < br->width; ++bx) {
              const int32_t v = core.getCell(bb, bx, by, 0);
              const int x = cx + bx, y = cy + by;
              if (v < 0 || !core.isCellVisible(x, y) || !core.isCellInBuffer(x, y)) continue;
              drawTile(v, x - ox, y - oy, false);
            }
      } else if (vw > 0 && vh > 0) {
        // One byte per view cell, row by row: 5 is covered by the brush, 6 is not. Stamps along a
        // shape overlap, and the mask lets each cell be marked once: a 3 x 2 brush on a horizontal
        // line of 4 cells sets 24 bytes but marks 12 cells.
        previewMask.assign(size_t(vw) * size_t(vh), 6);
        auto set = [&](int x, int y) {
          const int i = x - ox, j = y - oy;
          // Stamps may reach past the view, so both indices are tested; otherwise a column too far
          // right would wrap into the next row.
          if (i >= 0 && j >= 0 && i < vw && j < vh) previewMask[size_t(i + j * vw)] = 5;
        };
        auto stamp = [&](int x, int y) {
          if (!brushCells) return;
          for (int by = 0; by < br->height; ++by)
            for (int bx = 0; bx < br->width; ++bx) set(x + bx, y + by);
        };
        const int m = st.drawMode;
        if (held && m >= kLineMode && m <= kFilledCircleMode) {
          // Filled shapes mark just their own cells, while lines and outlines put a whole brush on
          // each cell, widening the shape.
          const bool filled = m == kFilledRectangleMode || m == kFilledCircleMode;
          forEachModeCell(m, g, core.shapeParams(), [&](int x, int y) {
            if (filled) {
              if (brushCells) set(x, y);
            } else {
              stamp(x, y);
            }
          });
        } else {
          // With no drag, or in a mode outside the shape range, a single brush is shown at the
          // pointer.
          stamp(cx, cy);
        }
        for (int j = 0; j < vh; ++j)
          for (int i = 0; i < vw; ++i)
            if (previewMask[size_t(i + j * vw)] == 5) drawMarker(tool->marker, i, j);
      }
      cursor();
      break;
    }
    case ToolCursor::CrossHair: {
      // The added 1 matches the one-pixel offset of the cells. Both lines are XORed, so the pixel
      // where they cross is inverted twice and keeps its colour.
      const int px = st.mousePixelX + 1, py = st.mousePixelY + 1;
      scr->line(px, 0, px, st.viewPixelH, kWhite, true);
      scr->line(0, py, st.viewPixelW, py, kWhite, true);
      break;
    }
    case ToolCursor::TileRect:
      if (held)
        for (int y = y0; y <= y1; ++y)
          for (int x = x0; x <= x1; ++x)
            if (core.isCellVisible(x, y))
              scr->xorRect((x - ox) * tw + 2, (y - oy) * th + 2, tw - 2, th - 2, kWhite);
      cursor();
      break;
  }
}

}  // namespace tessaplot::app
