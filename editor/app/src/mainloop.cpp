// One turn of the event loop, the view's mouse state, the tool panel and
// the edit keys.

#include <cstdlib>

#include "tessaplot/app/editor.h"

namespace tessaplot::app {

namespace {

// Text without a leading number gives 0, and "12a" gives 12.
int toInt(const std::string& s) { return int(std::strtol(s.c_str(), nullptr, 10)); }

}  // namespace

// Waits for one event, routes it to its window, runs the current tool once, then follows the
// buffer lists and redraws if asked. Requests for a redraw gather in redrawPending, so several
// changes in one turn share one redraw at the end.
bool Editor::mainLoopTurn() {
  const int event = tk.waitEvent();
  const int window = tk.eventWindow();
  st.lastEvent = event;
  st.lastWindow = window;
  tk.readKeyboard(keys.data());
  // Presses the lit buttons again while the mouse is outside the view, so the chosen tool and mode
  // keep their pressed look.
  if ((event == tk::kMsgMouseMove || event == tk::kMsgNcMouseMove) && window != win::kView) {
    if (st.litToolGadget != -1) tk.setPressed(st.litToolGadget, true);
    if (st.litModeGadget != -1) tk.setPressed(st.litModeGadget, true);
  }
  // An event taken by the tool chain skips the key and window handlers below, but the tool
  // dispatch and the redraw still run.
  if (handleToolChainEvent(event, window)) {
    layoutToolChain();
  } else {
    if (keys[kKeyReturn] || keys[kKeyPadEnter]) focusMain();
    // Refreshed before the handlers and the tool run, since the tools read their layer from
    // core.state.
    core.state.editLayer = core.current().mouseEditLayer;
    if (event == tk::kMsgKeyDown || event == tk::kMsgKeyUp) handleEditKeys();
    switch (window) {
      case win::kView: viewMouse(event); break;
      case win::kDisplay: handleDisplayControl(event); break;
      case win::kLayer:
      case win::kLayerContent: handleLayerControl(event); break;
      case win::kTransparency: handleTransparencyControl(event); break;
      case win::kBuffer: handleBufferControl(event); break;
      case win::kMain:
        if (event == tk::kEventGadget) toolPanelEvent(tk.eventGadget());
        break;
      default: break;
    }
  }
  // Must follow the window handlers: it consumes the button and movement flags that viewMouse set
  // in this turn, then clears them.
  dispatchMouseEdit();
  EditorState& s = core.state;
  // The flag is cleared first, so a request raised during the sync is kept for the next turn.
  if (s.displayListsChanged == 1) {
    s.displayListsChanged = 0;
    core.syncDisplayBufferLists(*this);
    updateStatus();
  }
  const int a = tk.listSelection(gadget::kPrimaryList) + 1;
  const int b = tk.listSelection(gadget::kSecondaryList) + 1;
  // primaryListEdits decides which list names the current buffer. With rows 0 and 1 chosen, a is 1
  // and b is 2: a value of 1 makes buffer 1 current and 2 second, otherwise they swap. The added 1
  // turns list rows into buffer numbers.
  const int wantCurrent = s.primaryListEdits == 1 ? a : b;
  const int wantSecond = s.primaryListEdits == 1 ? b : a;
  // A list with nothing chosen asks for nothing.
  if (wantCurrent >= 1 && wantSecond >= 1 &&
      (wantCurrent != s.currentBuffer || wantSecond != s.secondBuffer)) {
    s.currentBuffer = wantCurrent;
    s.secondBuffer = wantSecond;
    s.redrawPending = 1;
  }
  if (s.redrawPending == 1) {
    s.redrawPending = 0;
    redrawView();
    updateViewScrollBars();
    if (st.litToolGadget != -1) tk.setPressed(st.litToolGadget, true);
    if (st.litModeGadget != -1) tk.setPressed(st.litModeGadget, true);
  }
  return event != tk::kMsgClose;
}

// Records the mouse state and raises flags; the painting itself is left to dispatchMouseEdit later
// in the same turn.
void Editor::viewMouse(int event) {
  EditorState& s = core.state;
  const uint32_t data = tk.eventData();
  // The low half holds x and the high half y. They are read as signed because a captured mouse can
  // report points left of or above the view: 0xffff becomes -1.
  const int16_t sx = int16_t(data & 0xffff), sy = int16_t(data >> 16);
  st.lastMouseX = sx;
  st.lastMouseY = sy;
  const bool inside = sx >= 0 && sy >= 0 && sx <= st.viewPixelW && sy <= st.viewPixelH;
  auto leaveCells = [&] {
    if (st.mouseInView == 1) {
      st.mouseInView = 0;
      s.redrawPending = 1;
    }
  };
  switch (event) {
    case tk::kMsgMouseMove: {
      bool update = false;
      if (!st.mouseCaptured) {
        // Capturing on the first move keeps later moves coming after the pointer has left the
        // view, so that the exit is noticed.
        st.mouseCaptured = 1;
        tk.setCapture(win::kView);
        update = true;
      } else if (!inside) {
        // A held button keeps the capture, which lets a drag go outside and come back.
        if (st.buttonHeld != 1) {
          tk.releaseCapture();
          st.mouseCaptured = 0;
          st.curvePointSet = 0;
        }
        leaveCells();
      } else {
        update = true;
      }
      if (!update) break;
      MapBuffer& b = core.current();
      // The position fields overrule the buffer's stored origin here, so a number typed there
      // takes effect on the next move over the view.
      const int oy = toInt(tk.gadgetText(gadget::kPositionY));
      const int ox = toInt(tk.gadgetText(gadget::kPositionX));
      if (oy != b.viewOriginY) {
        b.viewOriginY = oy;
        s.redrawPending = 1;
      }
      if (ox != b.viewOriginX) {
        b.viewOriginX = ox;
        s.redrawPending = 1;
      }
      // Read as unsigned this time: -1 becomes 65535, far beyond the last column, and so ends in
      // leaveCells.
      const int ux = int(data & 0xffff), uy = int(data >> 16);
      // The 1 taken off is the border pixel around the tiles. With tiles 32 wide, x 32 is still
      // column 0 and x 33 is column 1.
      const int col = (ux - 1) / s.tileWidth, row = (uy - 1) / s.tileHeight;
      st.mousePixelX = ux - 1;
      st.mousePixelY = uy - 1;
      if (col < s.viewTilesWide && row < s.viewTilesHigh) {
        // mouseMoved means that the cell changed, not just the pixel; freehand drawing uses it to
        // paint once per cell entered.
        if (col != st.mouseCellX || row != st.mouseCellY) {
          s.redrawPending = 1;
          st.mouseMoved = 1;
        }
        st.mouseCellX = col;
        st.mouseCellY = row;
        if (st.mouseInView == 0) {
          st.mouseInView = 1;
          s.redrawPending = 1;
        }
      } else {
        leaveCells();
      }
      break;
    }
    case tk::kMsgNcMouseMove:
      if (st.mouseCaptured && st.mouseInView == 1) {
        st.mouseInView = 0;
        s.redrawPending = 1;
      }
      // Reaching the window's frame ends a held button. mouseInView is 0 by the time the tool sees
      // this release, so an unfinished drag is dropped instead of applied.
      if (st.buttonHeld == 1) {
        st.buttonHeld = 0;
        st.buttonChanged = 1;
        leaveCells();
      }
      break;
    case tk::kMsgLButtonDown:
      // Sets buttonChanged on a real change alone, so a repeated message does not start a second
      // press.
      if (st.buttonHeld != 1) {
        st.buttonHeld = 1;
        st.buttonChanged = 1;
      }
      if (!st.mouseCaptured) {
        st.mouseCaptured = 1;
        tk.setCapture(win::kView);
      }
      break;
    case tk::kMsgLButtonUp:
    case tk::kMsgNcLButtonUp:
      if (st.buttonHeld == 1) {
        st.buttonHeld = 0;
        st.buttonChanged = 1;
        s.redrawPending = 1;
      }
      // Gives up a capture that was kept for a drag which ended outside the view.
      if (st.mouseCaptured && !inside) {
        tk.releaseCapture();
        st.mouseCaptured = 0;
      }
      break;
    default: break;
  }
}

void Editor::toolPanelEvent(int g) {
  focusMain();
  if (const ToolSpec* tool = findToolByGadget(g)) {
    chooseTool(*tool);
  } else if (g == gid::kDefine) {
    // updateToolPanel enables this box for edit tools alone, so toolMode is fit to be stored as
    // the last edit tool.
    st.defineOn = tk.checked(gid::kDefine) ? 1 : 0;
    st.lastEditTool = st.toolMode;
  } else if (g >= modeGadget(0) && g < modeGadget(kDrawModeCount)) {
    // A drawing mode is for the edit tools: it brings the last one back.
    if (!isEditTool(st.toolMode)) st.toolMode = st.lastEditTool;
    st.drawMode = g - modeGadget(0);
    updateStatus();
  }
}

// Edit tools are remembered in lastEditTool; colour picking and masks leave it alone, so there is
// a tool to return to.
void Editor::chooseTool(const ToolSpec& tool) {
  switch (tool.kind) {
    case ToolKind::Edit:
      st.toolMode = tool.tool;
      if (tool.define == DefineUse::None) st.defineOn = 0;
      st.lastEditTool = tool.tool;
      break;
    case ToolKind::ColourPick:
      // A second press on the colour picker switches it off and brings back the last edit tool.
      st.toolMode = st.toolMode == tool.tool ? st.lastEditTool : tool.tool;
      break;
    case ToolKind::Mask:
      if (st.toolMode != tool.tool) {
        st.toolMode = tool.tool;
        core.state.redrawPending = 1;
      }
      break;
  }
  updateStatus();
}

// Runs the current tool on each turn, then drops the one-turn flags. Clearing them earlier would
// hide presses and moves from the tool.
void Editor::dispatchMouseEdit() {
  if (const ToolSpec* tool = findTool(st.toolMode)) tool->use(*this, tool->tool);
  if (st.buttonChanged == 1) {
    // The bend of a curve is forgotten after the tool has run, because editWithTool still needs it
    // on the release.
    if (st.buttonHeld != 1) st.curvePointSet = 0;
    st.buttonChanged = 0;
  }
  st.rightTogglePending = 0;
  st.mouseMoved = 0;
}

// Moves the view by one tile, by 5 with right Shift, by half a view with right Ctrl and by a full
// view with both. At 21 tiles wide, half is 10. Opposite arrows cancel out.
void Editor::handleEditKeys() {
  EditorState& s = core.state;
  int sx = 1, sy = 1;
  if (keys[kKeyRCtrl]) {
    if (keys[kKeyRShift]) {
      sx = s.viewTilesWide;
      sy = s.viewTilesHigh;
    } else {
      sx = int(unsigned(s.viewTilesWide) / 2);
      sy = int(unsigned(s.viewTilesHigh) / 2);
    }
  } else if (keys[kKeyRShift]) {
    sx = sy = 5;
  }
  int dx = 0, dy = 0;
  if (keys[kKeyUp]) dy -= sy;
  if (keys[kKeyDown]) dy += sy;
  if (keys[kKeyLeft]) dx -= sx;
  if (keys[kKeyRight]) dx += sx;
  MapBuffer& b = core.current();
  b.viewOriginX += dx;
  b.viewOriginY += dy;
  if (dx || dy) s.redrawPending = 1;
  // Left Shift limits undo to a cell instead of a step; redo below works the same way.
  if (keys[kKeyU]) {
    if (keys[kKeyLShift])
      core.undoCell();
    else
      core.undoStep();
  }
  if (keys[kKeyR]) {
    if (keys[kKeyLShift])
      core.redoCell();
    else
      core.redoStep();
  }
}

}  // namespace tessaplot::app
