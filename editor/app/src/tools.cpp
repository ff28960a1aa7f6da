// The delete, single and range tools, the transparency tools, the functions
// the tool table runs for each tool, and the flood fill's hooks into the view.

#include <algorithm>

#include "tessaplot/app/editor.h"

namespace tessaplot::app {

namespace {

// Rounds towards minus infinity for a positive b, where plain division rounds towards zero. For -1
// and 32 it gives -((1 + 31) / 32) = -1, and for -32 it also gives -1.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A tool button must not share its number with any other named gadget.
constexpr int kOtherGadgets[] = {
    gid::kRandomPosition,     gid::kGlobal,          gid::kLoadTransparency, gid::kSaveTransparency,
    gid::kSwatch,             gid::kRed,             gid::kGreen,            gid::kBlue,
    gid::kBufferList,         gid::kLoadBuffer,      gid::kSaveBuffer,       gid::kSizeBuffer,
    gid::kBgSwatch,           gid::kRandomColour,    gid::kSizeText,         gid::kSetBuffer,
    gid::kWidthEdit,          gid::kHeightEdit,      gid::kLayersEdit,       gid::kEraseCheck,
    gid::kStatusBar,          gadget::kPositionX,    gadget::kPositionY,     gadget::kPrimaryEnable,
    gadget::kSecondaryEnable, gadget::kPrimaryList,  gadget::kSecondaryList, gadget::kUnlockMouse,
    gadget::kLockGround,      gadget::kLockRoof,     gadget::kSingleView,    gadget::kMultiView};

// Checked at compile time. Per-layer gadgets take kMaxLayers numbers in a row, so they are tested
// as ranges instead of being listed above.
constexpr bool toolGadgetsAreTheirOwn() {
  for (int g : tool_checks::toolGadgets()) {
    for (int other : kOtherGadgets)
      if (g == other) return false;
    // The layer control's two columns of per-layer gadgets.
    if (g >= gadget::kLayerToggle && g < gadget::kLayerToggle + kMaxLayers) return false;
    if (g >= gadget::kLayerEdit && g < gadget::kLayerEdit + kMaxLayers) return false;
  }
  return true;
}
static_assert(toolGadgetsAreTheirOwn(), "a tool panel or tool button's gadget number is taken");

}  // namespace

// These functions share one signature so that a row of the tool table can hold any of them;
// dispatchMouseEdit calls the current one on each turn. The tool's own number lets several tools
// share editWithTool.
void useCellTool(Editor& editor, Tool self) { editor.editWithTool(self); }
void useBrushTool(Editor& editor, Tool) { editor.editWithBrushTool(); }
void useColourPick(Editor& editor, Tool) { editor.pickTransparencyColour(); }
void useSolidMask(Editor& editor, Tool) { editor.setTransparencyRect(true); }
void useKeyMask(Editor& editor, Tool) { editor.setTransparencyRect(false); }

// Gives the core's flood fill a way to report, draw and be cancelled without knowing the toolkit.
// The hooks hold this, so they must not outlive the editor.
FillHooks Editor::fillHooks() {
  FillHooks h;
  h.status = [this](const std::string& text, int part) { setStatusText(text, part); };
  h.markCell = [this](int px, int py) {
    if (tk::Surface32* scr = tk.screen())
      scr->blit(images[3], 0, 0, images[3].width(), images[3].height(), px, py);
  };
  h.showPass = [this](int style) {
    tk::Surface32* scr = tk.screen();
    if (!scr) return;
    // Style 1 flashes the screen in a random colour. Other styles show what has been drawn so far
    // and then clear the surface to black for the next pass.
    if (style == 1) {
      std::uniform_int_distribution<int> c(0, 255);
      scr->clear(tk::rgb(c(rng), c(rng), c(rng)));
      tk.flip();
    } else {
      tk.flip();
      scr->clear(0);
    }
  };
  // Reads the keyboard afresh, because the main loop does not run during a fill and keys would
  // otherwise still hold the state from the start of the turn.
  h.cancel = [this] {
    tk.readKeyboard(keys.data());
    return keys[kKeyEscape] != 0;
  };
  return h;
}

// Follows a drag over several turns. It returns true on the turn of the release, and apply then
// tells whether the drag counts, so callers must test both. It depends on the one-turn flags that
// dispatchMouseEdit clears afterwards.
bool Editor::dragProtocol(bool& apply) {
  const int cx = currentCellX(), cy = currentCellY();
  auto start = [&] {
    st.dragStartX = cx;
    st.dragStartY = cy;
    st.dragStartInBuffer = core.isCellInBuffer(cx, cy);
    core.state.redrawPending = 1;
  };
  apply = false;
  if (st.buttonChanged == 1 && st.buttonHeld == 1) start();
  // A right toggle that has just gone to 0 during a drag moves the start to the present cell.
  if (st.buttonHeld == 1 && st.mouseInView == 1 && st.rightToggle == 0 && st.rightTogglePending == 1)
    start();
  if (st.buttonChanged == 1 && st.buttonHeld == 0) {
    core.state.redrawPending = 1;
    // Both ends must lie in the buffer and the pointer must still be in the view; otherwise the
    // drag ends without effect.
    apply = st.mouseInView == 1 && core.isCellInBuffer(cx, cy) && st.dragStartInBuffer == 1;
    return true;
  }
  return false;
}

// Serves the delete, single and range tools. With Define on, or in a buffer that cannot be
// painted, it picks a value or a range; otherwise it paints in the current drawing mode. It runs
// on each turn, so each branch tests the button flags itself.
void Editor::editWithTool(int tool) {
  MapBuffer& b = core.current();
  const int cb = core.state.currentBuffer;
  const int cx = currentCellX(), cy = currentCellY();
  const int layer = core.state.editLayer;
  const bool press = st.buttonChanged == 1 && st.buttonHeld == 1;
  // Delete ignores the Define state, as it has nothing to pick up.
  const bool editable = b.kind == 2 && (tool == kToolDelete || st.defineOn == 0);
  // With this setting the range tool starts its picks from 0 for each gesture instead of carrying
  // on from the last one.
  const bool restart = tool == kToolRange && core.settings.restartPicks == 1;

  if (!editable) {
    if (tool == kToolDelete) return;
    if (tool == kToolSingle) {
      // Define: the paint value is picked from under the pointer.
      if (st.buttonHeld == 1 && st.mouseInView == 1 && core.isCellInBuffer(cx, cy))
        st.paintValue = core.getCell(cb, cx, cy, layer);
      // Define lasts for one pick and goes off on release, wherever the pointer is. For the range
      // tool below, a drag that does not count leaves it on for another try.
      if (st.buttonChanged == 1 && st.buttonHeld == 0) {
        st.defineOn = 0;
        updateStatus();
      }
      return;
    }
    bool apply;
    if (dragProtocol(apply) && apply) {
      st.defineOn = 0;
      updateStatus();
      // The drag may run in any direction, so the corners are sorted first. From column 7 to
      // column 4, x0 is 4, x1 is 7 and the width is 4.
      const int x0 = std::min(st.dragStartX, cx), x1 = std::max(st.dragStartX, cx);
      const int y0 = std::min(st.dragStartY, cy), y1 = std::max(st.dragStartY, cy);
      core.captureRegionToBuffer(cb, x0, y0, layer, x1 - x0 + 1, y1 - y0 + 1, 1,
                                 core.state.rangeBuffer);
      if (restart) core.state.pickCounter = 0;
    }
    return;
  }

  // The range tool does not use this value; its cells come from the picked variants of the paint
  // calls.
  const int32_t value = tool == kToolDelete ? -1 : st.paintValue;
  auto paint = [&](int x, int y) {
    if (tool == kToolRange)
      core.paintCellPicked(x, y);
    else
      core.paintCell(x, y, value);
  };
  switch (st.drawMode) {
    case kFreehandMode:
      // Marked once at the press, so the cells of a whole stroke belong to the same undo step.
      if (press) {
        core.undoMark();
        if (restart) core.state.pickCounter = 0;
      }
      // Paints at the press and then on entering another cell, so holding the mouse still does not
      // paint the cell again.
      if (st.buttonHeld == 1 && st.mouseInView == 1 && (press || st.mouseMoved == 1)) {
        paint(cx, cy);
        core.state.redrawPending = 1;
      }
      break;
    case kFloodFillMode:
      // The fill starts on release, so leaving the view before letting go avoids it.
      if (st.buttonChanged == 1 && st.buttonHeld == 0) {
        core.state.redrawPending = 1;
        if (st.mouseInView == 1 && core.isCellInBuffer(cx, cy)) {
          core.undoMark();
          if (restart) core.state.pickCounter = 0;
          if (tool == kToolRange)
            core.floodFillPicked(cx, cy, layer, fillHooks());
          else
            core.floodFill(value, cx, cy, layer, fillHooks());
        }
      }
      break;
    case kCurveLineMode: {
      if (press) {
        // Until a bend is set, the curve point lies on the start cell.
        st.dragStartX = st.curvePointX = cx;
        st.dragStartY = st.curvePointY = cy;
        st.dragStartInBuffer = core.isCellInBuffer(cx, cy);
        core.state.redrawPending = 1;
      }
      // The right toggle going to 1 while the left button is held puts the bend at the present
      // cell.
      if (st.buttonHeld == 1 && st.rightTogglePending == 1 && st.rightToggle == 1) {
        st.curvePointSet = 1;
        st.curvePointX = cx;
        st.curvePointY = cy;
        core.state.redrawPending = 1;
      }
      if (st.buttonChanged == 1 && st.buttonHeld == 0) {
        core.state.redrawPending = 1;
        // Without a bend nothing is painted. dispatchMouseEdit clears curvePointSet after this
        // release, so the next curve needs its own.
        if (st.mouseInView == 1 && core.isCellInBuffer(cx, cy) && st.dragStartInBuffer == 1 &&
            st.curvePointSet == 1) {
          core.undoMark();
          if (restart) core.state.pickCounter = 0;
          const Gesture g{st.dragStartX, st.dragStartY, cx, cy, st.curvePointX, st.curvePointY};
          if (tool == kToolRange)
            core.paintShapePicked(kCurveLineMode, g);
          else
            core.paintShape(kCurveLineMode, g, value);
        }
      }
      break;
    }
    default: {
      bool apply;
      if (dragProtocol(apply) && apply) {
        core.undoMark();
        if (restart) core.state.pickCounter = 0;
        // The other modes have no bend, so the end cell fills the curve point.
        const Gesture g{st.dragStartX, st.dragStartY, cx, cy, cx, cy};
        if (tool == kToolRange)
          core.paintShapePicked(st.drawMode, g);
        else
          core.paintShape(st.drawMode, g, value);
      }
      break;
    }
  }
}

// Finds the colour seen at a pixel of the map by going from layer down to 0 until a pixel is not
// transparent. If none is found the result is the buffer's background, and an unknown buffer gives
// 0. Note that y comes before x.
int Editor::colourUnderPixel(int layer, int y, int x, int buffer) const {
  const int tw = core.state.tileWidth, th = core.state.tileHeight;
  // floorDiv keeps pixels left of or above the map out of cell 0: with tiles of 32, x -1 is column
  // -1 and ox 31.
  const int col = floorDiv(x, tw), row = floorDiv(y, th);
  const int ox = x - col * tw, oy = y - row * th;
  const MapBuffer* b = core.buffer(buffer);
  if (!b) return 0;
  uint32_t colour = tk::rgb(b->bgRed, b->bgGreen, b->bgBlue);
  const int n = core.buffers[kTilesBuffer].width;
  for (int l = layer; l >= 0; --l) {
    const int32_t tile = core.getCell(buffer, col, row, l);
    const TileTransparency* t = core.transparencyOf(tile);
    // Skips a cell whose value has no transparency entry, and guards the divisions by n below.
    if (!t || n <= 0) continue;
    // Turns the tile number back into a place on the sheet: tile 19 with 8 columns and tiles of 32
    // starts at x 96, y 64.
    const int sx = (tile % n) * tw + ox, sy = (tile / n) * th + oy;
    if (sx >= images[0].width() || sy >= images[0].height()) continue;
    const uint32_t p = images[0].pixel(sx, sy);
    // A solid tile shows even the pixels that match its key colour.
    if (t->solid != 0 || p != tk::rgb(t->red, t->green, t->blue)) {
      colour = p;
      break;
    }
  }
  return int(tk::toColourRef(colour));
}

// While the button is held, the key colour follows the pixel under the pointer. Releasing it in
// the view ends the picking and returns to the last edit tool.
void Editor::pickTransparencyColour() {
  if (st.mouseInView != 1) return;
  core.state.redrawPending = 1;
  const MapBuffer& b = core.current();
  if (st.buttonHeld == 1) {
    // The arguments are pixels of the whole map: origin 10, tiles of 32 and a mouse pixel of 5
    // give 325.
    const int colour = colourUnderPixel(core.state.editLayer,
                                        b.viewOriginY * core.state.tileHeight + st.mousePixelY,
                                        b.viewOriginX * core.state.tileWidth + st.mousePixelX,
                                        core.state.currentBuffer);
    const int r = colour & 0xff, g = (colour >> 8) & 0xff, bl = (colour >> 16) & 0xff;
    // An unchanged colour causes no work, and among the text fields just those that differ are
    // rewritten.
    if (r != st.keyRed || g != st.keyGreen || bl != st.keyBlue) {
      if (r != st.keyRed) tk.setGadgetText(gid::kRed, std::to_string(r));
      if (g != st.keyGreen) tk.setGadgetText(gid::kGreen, std::to_string(g));
      if (bl != st.keyBlue) tk.setGadgetText(gid::kBlue, std::to_string(bl));
      st.keyRed = r;
      st.keyGreen = g;
      st.keyBlue = bl;
      fillSwatch(kImageKeySwatch, r, g, bl);
      showSwatch(gid::kSwatch, kImageKeySwatch);
    }
  }
  if (st.buttonChanged == 1 && st.buttonHeld == 0) {
    st.toolMode = st.lastEditTool;
    updateStatus();
    core.state.redrawPending = 1;
  }
}

// Changes the entries of the tiles found in the dragged rectangle, not the cells. A tile's other
// cells change with it, also outside the rectangle.
void Editor::setTransparencyRect(bool solid) {
  bool apply;
  if (!dragProtocol(apply) || !apply) return;
  const int cx = currentCellX(), cy = currentCellY();
  const int x0 = std::min(st.dragStartX, cx), x1 = std::max(st.dragStartX, cx);
  const int y0 = std::min(st.dragStartY, cy), y1 = std::max(st.dragStartY, cy);
  const int layer = core.current().mouseEditLayer;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      // With this setting, hidden cells in the rectangle do not pass the change on to their tiles.
      if (core.settings.editVisibleOnly == 1 && !core.isCellVisible(x, y)) continue;
      const int32_t tile = core.getCell(core.state.currentBuffer, x, y, layer);
      // Must come before the lookup below, since a cell value without an entry is no valid index.
      if (!core.transparencyOf(tile)) continue;
      TileTransparency& t = core.tileTransparency[size_t(tile)];
      if (solid) {
        t.solid = 1;
      } else {
        // Solid has to be cleared as well, because it overrides the key colour in
        // colourUnderPixel. Making a tile solid leaves its stored key colour alone.
        t.solid = 0;
        t.red = st.keyRed;
        t.green = st.keyGreen;
        t.blue = st.keyBlue;
      }
    }
}

}  // namespace tessaplot::app
