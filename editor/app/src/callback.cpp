// The window callback: scrolling, sizing, painting and right clicks.

#include <algorithm>

#include "tessaplot/app/editor.h"

namespace tessaplot::app {

// Turns raw window messages into editor state and window positions, and returns 0 on every path.
// Scrolling moves the layer list, the tool chain or the origin of the current map buffer. In the
// view, changes raise redrawPending; scrolling also calls redrawView() at once, while a paint
// message just leaves the flag. Sizing the main window stores its client size in st, which the
// tool chain scrolling reads back, and places the child windows from it.
int Editor::onViewWindowMessage(int window, int message, uint32_t wParam, uint32_t lParam) {
  EditorState& s = core.state;
  const int code = int(wParam & 0xffff);
  // The view can scroll to -1, so the upper half is read as a signed 16 bit number: 0xffff must
  // become -1, not 65535.
  const int thumb = int(int16_t(wParam >> 16));
  const int lo = int(lParam & 0xffff), hi = int(lParam >> 16);

  if (window == win::kLayerList && message == tk::kMsgVScroll) {
    const tk::ScrollInfo bar = tk.scrollBar(win::kLayerList, tk::kBarVertical);
    // createLayerControl() sets the range to 0..2200, so the last position is 2200 - 220 = 1980. A
    // line step of 11 is half a 22 pixel row, a page step of 110 is five rows.
    const int max = bar.max - 220;
    int pos = bar.pos;
    switch (code) {
      case tk::kScrollLineUp: pos -= 11; break;
      case tk::kScrollLineDown: pos += 11; break;
      case tk::kScrollPageUp: pos -= 110; break;
      case tk::kScrollPageDown: pos += 110; break;
      case tk::kScrollThumbTrack: pos = thumb; break;
      default: return 0;
    }
    // std::clamp needs an upper limit that is not below the lower one, hence the inner max. A line
    // down from 1975 gives 1986, which is held at 1980.
    pos = std::clamp(pos, bar.min, std::max(bar.min, max));
    tk.setWindowPos(win::kLayerContent, {0, -pos, 170, 2200});
    tk::ScrollInfo next = bar;
    next.pos = pos;
    tk.setScrollBar(win::kLayerList, tk::kBarVertical, next);
    return 0;
  }

  if (window == win::kToolView && message == tk::kMsgVScroll) {
    const tk::ScrollInfo bar = tk.scrollBar(win::kToolView, tk::kBarVertical);
    const int bound = std::max(0, bar.max - st.mainClientH);
    int pos = bar.pos;
    const int step = code == tk::kScrollPageUp || code == tk::kScrollPageDown ? st.mainClientH / 2 : 10;
    switch (code) {
      case tk::kScrollLineUp:
      case tk::kScrollPageUp:
        if (pos > 0) pos = std::max(0, pos - step);
        break;
      case tk::kScrollLineDown:
      case tk::kScrollPageDown:
        if (pos < bound) pos = std::min(bound, pos + step);
        break;
      case tk::kScrollThumbTrack:
        pos = thumb;
        if (pos == st.toolViewScroll) return 0;
        break;
      default: return 0;
    }
    tk::ScrollInfo next = bar;
    next.pos = pos;
    tk.setScrollBar(win::kToolView, tk::kBarVertical, next);
    layoutToolChain();
    return 0;
  }

  if (window == win::kView) {
    MapBuffer& b = core.current();
    switch (message) {
      case tk::kMsgPaint:
        s.redrawPending = 1;
        break;
      case tk::kMsgSize:
        st.viewPixelW = std::max(0, lo - 2);
        st.viewPixelH = std::max(0, hi - 2);
        // Integer division counts whole tiles: 798 pixels at 32 per tile give 24. The tile sizes
        // must not be zero.
        s.viewTilesWide = st.viewPixelW / s.tileWidth;
        s.viewTilesHigh = st.viewPixelH / s.tileHeight;
        updateViewScrollBars();
        drawViewGrid();
        break;
      case tk::kMsgVScroll:
      case tk::kMsgHScroll: {
        const bool vertical = message == tk::kMsgVScroll;
        int& origin = vertical ? b.viewOriginY : b.viewOriginX;
        const int tiles = vertical ? s.viewTilesHigh : s.viewTilesWide;
        const int size = vertical ? b.height : b.width;
        // Scrolling may go one tile past either edge: with 100 tiles and 25 in view, pos runs from
        // -1 to 76, while 75 is the last full view.
        const int upper = size - (tiles - 1);
        const int page = int(unsigned(tiles - 1) / 2);
        int pos = origin;
        switch (code) {
          case tk::kScrollLineUp: pos = std::max(-1, pos - 1); break;
          case tk::kScrollLineDown: pos = std::min(upper, pos + 1); break;
          case tk::kScrollPageUp: pos = std::max(-1, pos - page); break;
          case tk::kScrollPageDown: pos = std::min(upper, pos + page); break;
          // Dragging takes the origin straight from the thumb and returns before the code that
          // sets the scroll bar; an unchanged thumb causes no redraw.
          case tk::kScrollThumbTrack:
            if (thumb != origin) {
              origin = thumb;
              s.redrawPending = 1;
              redrawView();
            }
            return 0;
          default: return 0;
        }
        if (pos != origin) {
          origin = pos;
          tk::ScrollInfo bar = tk.scrollBar(win::kView, vertical ? tk::kBarVertical : tk::kBarHorizontal);
          bar.pos = pos;
          tk.setScrollBar(win::kView, vertical ? tk::kBarVertical : tk::kBarHorizontal, bar);
          s.redrawPending = 1;
          redrawView();
        }
        break;
      }
      case tk::kMsgRButtonUp:
        // A plain right click swaps the two buffers on release. A release with buttonHeld or
        // rightToggle at 1 belongs to a toggle instead and must not swap.
        if (st.buttonHeld != 1 && st.rightToggle != 1) {
          s.redrawPending = 1;
          s.displayListsChanged = 1;
          std::swap(s.currentBuffer, s.secondBuffer);
          if (core.current().kind == 2) st.defineOn = 0;
        }
        if (st.rightToggle == 1) {
          st.rightToggle = 0;
          st.rightTogglePending = 1;
        }
        break;
      case tk::kMsgRButtonDown:
        if (st.buttonHeld == 1) {
          st.rightToggle = st.rightToggle ? 0 : 1;
          st.rightTogglePending = 1;
        } else if (st.rightToggle == 1) {
          st.rightToggle = 0;
          st.rightTogglePending = 1;
        }
        break;
      case tk::kMsgCancelMode:
        if (st.mouseInView == 1) {
          st.mouseInView = 0;
          s.redrawPending = 1;
        }
        if (st.mouseCaptured == 1) st.mouseCaptured = 0;
        if (st.rightToggle == 1) {
          st.rightToggle = 0;
          st.rightTogglePending = 1;
        }
        break;
      default: break;
    }
    return 0;
  }

  if (window == win::kMain) {
    switch (message) {
      case tk::kMsgGetMinMaxInfo:
        tk.setSizeLimits(win::kMain, 600, 400, tk.screenWidth(), tk.screenHeight());
        break;
      case tk::kMsgMove:
        drawViewGrid();
        break;
      case tk::kMsgActivate:
        if (wParam != 0) {
          s.redrawPending = 1;
          // The nested call ends in the paint case, so it goes no deeper.
          onViewWindowMessage(win::kView, tk::kMsgPaint, 0, 0);
        }
        break;
      case tk::kMsgSize: {
        const int oldW = st.mainClientW, oldH = st.mainClientH;
        st.mainClientW = lo;
        st.mainClientH = hi;
        const tk::Rect r = tk.windowRect(win::kMain);
        st.mainLeft = r.x;
        st.mainTop = r.y;
        if (hi != oldH) {
          tk.setWindowPos(win::kToolView, {0, 0, 200, hi});
          // A taller window can expose space below a scrolled chain: with height 900, scroll 400
          // and hi 600, 900 < 1000, so the chain is laid out again.
          if (st.toolChainHeight < st.toolViewScroll + hi && st.toolViewScroll != 0)
            layoutToolChain();
          else
            updateToolViewScroll();
        }
        tk.setWindowPos(win::kStatusStrip, {200, hi - 20, std::max(0, lo - 200), 20});
        if (lo != oldW) tk.moveGadget(gid::kStatusBar, {0, 0, std::max(0, lo - 200), 20});
        tk.redrawWindow(win::kStatusStrip);
        // The view gets what the 200 pixel tool column, 30 pixels at the top and the 20 pixel
        // strip leave over: a 1000 x 700 client gives 800 x 650.
        tk.setWindowPos(win::kView, {200, 30, std::max(1, lo - 200), std::max(1, hi - 50)});
        break;
      }
      default: break;
    }
  }
  return 0;
}

}  // namespace tessaplot::app
