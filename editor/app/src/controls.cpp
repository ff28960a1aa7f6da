// The control windows of the tool chain and the buffer size dialog.

#include <algorithm>
#include <cstdlib>

#include "tessaplot/app/editor.h"

namespace tessaplot::app {

namespace {

// Builds the tool windows for display, layers, transparency, buffers and tiles, and applies their
// gadget events to the editor. A create method opens its window and fills it; the handle methods
// then read one event, write to core.state, st or a map buffer, and raise redrawPending or
// displayListsChanged instead of drawing the map themselves. Parts of the handlers run on events
// of any kind, to bring gadgets and state back in line. The buffer size dialog differs: it runs
// its own event loop and resizes the buffer before it returns. Typed numbers pass through toInt(),
// which turns unreadable text into 0.
int toInt(const std::string& s) {
  const long v = std::strtol(s.c_str(), nullptr, 10);
  // The clamp comes before the narrowing to int, so a very long number ends at 1000000000 instead
  // of wrapping. "12abc" gives 12 and an empty field gives 0.
  return int(std::clamp<long>(v, -1000000000L, 1000000000L));
}

using tk::GadgetKind;

}  // namespace

// The 32 x 16 image is created on first use and then repainted under the same number, so gadgets
// can keep referring to it. It is looked up again after creation, so a failed creation skips the
// drawing.
void Editor::fillSwatch(int image, int r, int g, int b) {
  if (!tk.image(image)) tk.createImage(image, 32, 16);
  if (tk::Surface32* s = tk.image(image)) s->clear(tk::rgb(r, g, b));
  tk.updateImage(image);
}

// Assigns the image again after fillSwatch() has changed its pixels, then presses and releases the
// button, which leaves it up.
void Editor::showSwatch(int gadget, int image) {
  tk.setGadgetImage(gadget, image);
  tk.setPressed(gadget, true);
  tk.setPressed(gadget, false);
}

// Describes the buffer chosen by st.controlledBuffer, for example "100 x 50 x 4 = 20000". The
// total is the stored cellCount, not a product worked out here. A missing or inactive buffer gives
// "not valid".
std::string Editor::sizeText() const {
  const MapBuffer* b = core.buffer(st.controlledBuffer);
  if (!b || b->active != 1) return "not valid";
  return std::to_string(b->width) + " x " + std::to_string(b->height) + " x " +
         std::to_string(b->layers) + " = " + std::to_string(b->cellCount);
}

// ---- Display Control --------------------------------------------------------------------------

void Editor::createDisplayControl(int state) {
  const int w = win::kDisplay;
  // Without a window there is no parent for the gadgets, so nothing more is built.
  if (!createToolWindow(state, 74, "Display Control", 15, 16, 14, 13, w)) return;
  auto make = [&](int g, GadgetKind k, tk::Rect r, const std::string& text, const std::string& tip) {
    tk.createGadget(g, k, w, r, text);
    if (!tip.empty()) tk.setTip(g, tip);
  };
  make(22, GadgetKind::CheckBox, {2, 20, 16, 20}, "", "Enable display");
  make(23, GadgetKind::CheckBox, {88, 20, 16, 20}, "", "Enable display");
  make(24, GadgetKind::DropList, {18, 18, 66, 200}, "", "Primary display buffer");
  make(25, GadgetKind::DropList, {104, 18, 66, 200}, "", "Secondary display buffer");
  for (int g : {24, 25})
    for (const char* item : kDisplayListItems) tk.addListItem(g, item);
  // Buffers are numbered from 1 and list rows from 0: buffer 1 is row 0. handleDisplayControl()
  // adds the 1 back, so the item order must follow the buffer numbers.
  tk.setListSelection(24, core.state.currentBuffer - 1);
  tk.setListSelection(25, core.state.secondBuffer - 1);
  make(20, GadgetKind::Label, {6, 48, 12, 22}, "X", "");
  make(17, GadgetKind::Edit, {18, 44, 56, 22}, "0", "X display postion");
  make(21, GadgetKind::Label, {79, 48, 12, 22}, "Y", "");
  make(18, GadgetKind::Edit, {91, 44, 56, 22}, "0", "Y display postion");
  make(19, GadgetKind::ImageButton, {150, 44, 22, 22}, "", "Goto random screen postion");
  tk.setGadgetImage(19, 10);
}

// Applies the event first and then, whatever the event was, compares the two position fields with
// the origin of the current buffer. That is how a typed position takes effect: on the first call
// after its field has lost the focus.
void Editor::handleDisplayControl(int event) {
  EditorState& s = core.state;
  const int shownBefore = s.currentBuffer;
  if (event == tk::kEventGadget) {
    const int g = tk.eventGadget();
    if (g == gid::kRandomPosition) {
      MapBuffer& b = core.current();
      // The upper bound is the last origin that still fills the view: width 100 with 25 tiles in
      // view allows 0 to 75. A buffer smaller than the view would give a negative bound, which the
      // distribution does not accept, so it becomes 0.
      std::uniform_int_distribution<int> rx(0, std::max(0, b.width - s.viewTilesWide));
      std::uniform_int_distribution<int> ry(0, std::max(0, b.height - s.viewTilesHigh));
      b.viewOriginX = rx(rng);
      b.viewOriginY = ry(rng);
      s.redrawPending = 1;
      focusMain();
      // The fields must take the new origin here. The checks at the end of this method read them
      // back, and old text would undo the jump.
      tk.setGadgetText(gadget::kPositionX, std::to_string(b.viewOriginX));
      tk.setGadgetText(gadget::kPositionY, std::to_string(b.viewOriginY));
    } else if (g == gadget::kPrimaryEnable || g == gadget::kSecondaryEnable) {
      s.displayListsChanged = 1;
      s.redrawPending = 1;
      // Both check boxes do the same thing, a swap of the two buffers, with the same follow-up as
      // a right click in the view.
      std::swap(s.currentBuffer, s.secondBuffer);
      if (core.current().kind == 2) st.defineOn = 0;
      focusMain();
    } else if (g == gadget::kPrimaryList || g == gadget::kSecondaryList) {
      const int chosen = tk.listSelection(g) + 1;
      const bool primary = g == gadget::kPrimaryList;
      // primaryListEdits tells which list names the edited buffer: at 1 the primary list sets
      // currentBuffer and the secondary one secondBuffer, at 0 the roles are reversed.
      const bool setsCurrent = primary ? s.primaryListEdits == 1 : s.primaryListEdits == 0;
      // A list with no selection reports -1, which becomes 0 here and is ignored.
      if (chosen >= 1) {
        if (setsCurrent) {
          s.currentBuffer = chosen;
          s.redrawPending = 1;
          updateStatus();
        } else {
          s.secondBuffer = chosen;
        }
      }
    }
  }
  // Fetched after the event has been handled, because a swap or a list choice above may have made
  // another buffer current.
  MapBuffer& b = core.current();
  if (s.currentBuffer != shownBefore) {
    // Another buffer is edited: the Layer Control and the list lock must
    // follow it, as after a swap.
    s.displayListsChanged = 1;
    // The fields still show the previous buffer's place: show this one's, or
    // reading them below would move the newly shown buffer's view.
    tk.setGadgetText(gadget::kPositionX, std::to_string(b.viewOriginX));
    tk.setGadgetText(gadget::kPositionY, std::to_string(b.viewOriginY));
  }
  // A field being typed in is left alone, so a half-written number does not move the view. The
  // value is not limited to the size of the buffer.
  if (!tk.hasFocus(gadget::kPositionX)) {
    const int v = toInt(tk.gadgetText(gadget::kPositionX));
    if (v != b.viewOriginX) {
      b.viewOriginX = v;
      s.redrawPending = 1;
    }
  }
  if (!tk.hasFocus(gadget::kPositionY)) {
    const int v = toInt(tk.gadgetText(gadget::kPositionY));
    if (v != b.viewOriginY) {
      b.viewOriginY = v;
      s.redrawPending = 1;
    }
  }
}

// ---- Layer Control ----------------------------------------------------------------------------

void Editor::createLayerControl(int state) {
  const int w = win::kLayer;
  if (!createToolWindow(state, 295, "Layer Control", 28, 29, 27, 26, w)) return;
  auto make = [&](int g, GadgetKind k, tk::Rect r, const std::string& text, const std::string& tip,
                  int image = -1) {
    tk.createGadget(g, k, w, r, text);
    if (!tip.empty()) tk.setTip(g, tip);
    if (image >= 0) tk.setGadgetImage(g, image);
  };
  make(234, GadgetKind::Label, {6, 22, 40, 22}, "Mouse", "");
  make(231, GadgetKind::ImageButton, {48, 18, 40, 22}, "", "Unlock mouse", 23);
  make(233, GadgetKind::ImageButton, {90, 18, 40, 22}, "", "Lock mouse to roof", 24);
  make(232, GadgetKind::ImageButton, {132, 18, 40, 22}, "", "Lock mouse to ground", 25);
  make(235, GadgetKind::Label, {6, 44, 50, 22}, "Display", "");
  make(236, GadgetKind::PushButton, {48, 44, 61, 22}, "Single", "Single layer view");
  make(237, GadgetKind::PushButton, {111, 44, 61, 22}, "Multi", "Multi layer view");
  // The scrolling list of the layer gadgets.
  tk.openChildWindow(win::kLayerList, w, {0, 68, 175, 221}, tk::kWinEdge | tk::kWinVScroll);
  // The range equals the height of the content window: 2200 pixels, or 100 rows of 22.
  // onViewWindowMessage() uses the same 2200 and a visible part of 220, so these numbers have to
  // change together.
  tk.setScrollBar(win::kLayerList, tk::kBarVertical, {0, 2200, 220, 0});
  // The rows sit in this inner window rather than in the list itself, so scrolling moves one
  // window instead of every gadget.
  tk.openChildWindow(win::kLayerContent, win::kLayerList, {0, 0, 170, 2200}, 0);
  // Gadgets are made for every possible layer, whatever the current buffer holds, and all start
  // disabled. Layer n uses the base number plus n and sits at y = 22 * n, so layer 3 is at 66.
  for (int n = 0; n < kMaxLayers; ++n) {
    const std::string num = std::to_string(n);
    tk.createGadget(gadget::kLayerToggle + n, GadgetKind::PushButton, win::kLayerContent,
                    {0, 22 * n, 120, 21}, "Layer " + num);
    tk.setTip(gadget::kLayerToggle + n, "Toggle layer " + num + " visability");
    tk.setGadgetEnabled(gadget::kLayerToggle + n, false);
    tk.createGadget(gadget::kLayerEdit + n, GadgetKind::CheckBox, win::kLayerContent,
                    {130, 22 * n, 22, 22}, "");
    tk.setTip(gadget::kLayerEdit + n, "Set mouse edits layer " + num);
    tk.setGadgetEnabled(gadget::kLayerEdit + n, false);
  }
  // The stored layer is limited first, since a value outside the range would address a gadget that
  // belongs to something else or does not exist.
  tk.setChecked(gadget::kLayerEdit + std::clamp(core.state.editLayer, 0, kMaxLayers - 1), true);
}

// Works on the current buffer in one of two modes. In multi view, layers are shown and hidden one
// by one and a separate layer is edited; in single view, one layer is both shown and edited. The
// last part runs for every event and presses the buttons that match the state, so the branches
// above just have to release the others.
void Editor::handleLayerControl(int event) {
  EditorState& s = core.state;
  MapBuffer& b = core.current();
  const int cb = s.currentBuffer;
  if (event == tk::kEventGadget) {
    focusMain();
    const int g = tk.eventGadget();
    // One range test covers both columns, so the toggle numbers must come directly before the edit
    // numbers, with kMaxLayers of each. The layer is then the distance from the base of its
    // column.
    if (g >= gadget::kLayerToggle && g < gadget::kLayerEdit + kMaxLayers) {
      const bool edit = g >= gadget::kLayerEdit;
      const int n = g - (edit ? gadget::kLayerEdit : gadget::kLayerToggle);
      if (b.layerViewMode != 1) {
        if (!edit) {
          core.setLayerVisible(cb, n, core.layerVisible(cb, n) == 1 ? 0 : 1);
          tk.setPressed(gadget::kLayerToggle + n, core.layerVisible(cb, n) == 1);
          s.redrawPending = 1;
          if (s.mouseLock != 0) core.updateLayerGadgets(*this);
        } else {
          // The order matters: the old edit layer is freed first and the new one locked after it.
          // If both are the same layer, the later calls win and it stays checked and disabled.
          const int old = b.mouseEditLayer;
          s.mouseLock = 0;
          tk.setPressed(gadget::kLockRoof, false);
          tk.setPressed(gadget::kLockGround, false);
          tk.setChecked(gadget::kLayerEdit + old, false);
          tk.setGadgetEnabled(gadget::kLayerEdit + old, true);
          tk.setPressed(gadget::kLayerToggle + old, true);
          tk.setGadgetEnabled(gadget::kLayerToggle + old, true);
          // The old layer stays visible after the switch, and the new one is made visible if it
          // was hidden. Disabling its toggle below keeps the edited layer from being hidden by a
          // click.
          core.setLayerVisible(cb, old, 1);
          if (core.layerVisible(cb, n) != 1) core.setLayerVisible(cb, n, 1);
          s.redrawPending = 1;
          b.mouseEditLayer = n;
          tk.setChecked(gadget::kLayerEdit + n, true);
          tk.setGadgetEnabled(gadget::kLayerEdit + n, false);
          tk.setPressed(gadget::kLayerToggle + n, true);
          tk.setGadgetEnabled(gadget::kLayerToggle + n, false);
        }
      } else if (n != b.singleViewLayer) {
        // In single view either column picks the layer. The old gadgets must be released before
        // the two fields are overwritten, because their numbers are worked out from the old
        // values.
        tk.setChecked(gadget::kLayerEdit + b.mouseEditLayer, false);
        tk.setGadgetEnabled(gadget::kLayerEdit + b.mouseEditLayer, true);
        tk.setPressed(gadget::kLayerToggle + b.singleViewLayer, false);
        tk.setGadgetEnabled(gadget::kLayerToggle + b.singleViewLayer, true);
        b.singleViewLayer = n;
        b.mouseEditLayer = n;
        tk.setChecked(gadget::kLayerEdit + n, true);
        tk.setGadgetEnabled(gadget::kLayerEdit + n, false);
        tk.setPressed(gadget::kLayerToggle + n, true);
        tk.setGadgetEnabled(gadget::kLayerToggle + n, false);
        s.redrawPending = 1;
      }
    } else if (g == gadget::kUnlockMouse) {
      s.mouseLock = 0;
      tk.setPressed(gadget::kLockRoof, false);
      tk.setPressed(gadget::kLockGround, false);
      core.updateLayerGadgets(*this);
    } else if (g == gadget::kLockRoof || g == gadget::kLockGround) {
      // 0 is unlocked, 1 is roof and 2 is ground. The three buttons act as one group: the two not
      // chosen are released here and the chosen one is pressed at the end of the method.
      s.mouseLock = g == gadget::kLockRoof ? 1 : 2;
      tk.setPressed(g == gadget::kLockRoof ? gadget::kLockGround : gadget::kLockRoof, false);
      tk.setPressed(gadget::kUnlockMouse, false);
      s.redrawPending = 1;
      core.updateLayerGadgets(*this);
    } else if (g == gadget::kSingleView || g == gadget::kMultiView) {
      b.layerViewMode = g == gadget::kSingleView ? 1 : 0;
      tk.setPressed(g == gadget::kSingleView ? gadget::kMultiView : gadget::kSingleView, false);
      s.redrawPending = 1;
      core.updateLayerGadgets(*this);
    }
  }
  tk.setPressed(s.mouseLock == 1 ? gadget::kLockRoof
                : s.mouseLock == 2 ? gadget::kLockGround
                                   : gadget::kUnlockMouse,
                true);
  if (b.layerViewMode == 1) {
    tk.setPressed(gadget::kSingleView, true);
  } else {
    // The loop stops at the layers the buffer has and also at kMaxLayers, the number of gadgets
    // made. It presses visible layers but does not release hidden ones.
    for (int n = 0; n < b.layers && n < kMaxLayers; ++n)
      if (core.layerVisible(cb, n) == 1) tk.setPressed(gadget::kLayerToggle + n, true);
    tk.setPressed(gadget::kMultiView, true);
  }
}

// ---- Transparancy Control -----------------------------------------------------------------------

void Editor::createTransparencyControl(int state) {
  // The key colour goes back to blue whenever this is called, and the swatch is painted before the
  // window is tried, so both are set even if no window opens.
  st.keyRed = 0;
  st.keyGreen = 0;
  st.keyBlue = 255;
  fillSwatch(kImageKeySwatch, st.keyRed, st.keyGreen, st.keyBlue);
  const int w = win::kTransparency;
  if (!createToolWindow(state, 74, "Transparancy Control", 240, 241, 239, 238, w)) return;
  auto make = [&](int g, GadgetKind k, tk::Rect r, const std::string& text, const std::string& tip,
                  int image = -1) {
    tk.createGadget(g, k, w, r, text);
    if (!tip.empty()) tk.setTip(g, tip);
    if (image >= 0) tk.setGadgetImage(g, image);
  };
  // The tool buttons come from kTools, so a new entry placed in this window needs no code here.
  // handleTransparencyControl() finds the tool again by its gadget number.
  for (const ToolSpec& t : kTools)
    if (t.place == ToolButtonPlace::TransparencyControl)
      make(t.gadget, GadgetKind::ImageButton, t.rect, "", t.name, t.image);
  make(252, GadgetKind::ImageButton, {93, 20, 22, 22}, "", "Set global to transparancy type", 35);
  make(253, GadgetKind::ImageButton, {125, 20, 22, 22}, "", "Load transparancy settings", 26);
  make(254, GadgetKind::ImageButton, {149, 20, 22, 22}, "", "Save transparancy settings", 27);
  make(242, GadgetKind::ImageButton, {3, 44, 36, 22}, "", "Select transparancy colour",
       kImageKeySwatch);
  make(246, GadgetKind::Label, {43, 48, 9, 22}, "R", "");
  make(243, GadgetKind::DigitEdit, {54, 44, 28, 22}, std::to_string(st.keyRed), "Red colour value");
  make(247, GadgetKind::Label, {87, 48, 9, 22}, "G", "");
  make(244, GadgetKind::DigitEdit, {98, 44, 28, 22}, std::to_string(st.keyGreen),
       "Green colour value");
  make(248, GadgetKind::Label, {131, 48, 9, 22}, "B", "");
  make(245, GadgetKind::DigitEdit, {142, 44, 28, 22}, std::to_string(st.keyBlue),
       "Blue colour value");
}

// Tool buttons are looked up first and leave at once. Of the remaining gadgets, the ones that
// alter the key colour set changed, and the shared end of the method repaints the swatch for them.
void Editor::handleTransparencyControl(int event) {
  if (event != tk::kEventGadget) return;
  EditorState& s = core.state;
  bool changed = false;
  const int g = tk.eventGadget();
  if (const ToolSpec* tool = findToolByGadget(g)) {
    focusMain();
    chooseTool(*tool);
    return;
  }
  switch (g) {
    case gid::kSwatch: {
      focusMain();
      // Red is the lowest byte and blue the third, so the initial 0, 0, 255 is passed as 0xff0000.
      // The answer is unpacked in the same order, and -1 means that no colour was chosen.
      const int c = tk.requestColour(uint32_t(st.keyRed | st.keyGreen << 8 | st.keyBlue << 16));
      if (c != -1) {
        st.keyRed = c & 0xff;
        st.keyGreen = (c >> 8) & 0xff;
        st.keyBlue = (c >> 16) & 0xff;
        changed = true;
      }
      break;
    }
    case gid::kRed:
    case gid::kGreen:
    case gid::kBlue: {
      const int v = std::clamp(toInt(tk.gadgetText(g)), 0, 255);
      (g == gid::kRed ? st.keyRed : g == gid::kGreen ? st.keyGreen : st.keyBlue) = v;
      // The text is rewritten just when it differs from the accepted value: "300" becomes "255"
      // and an empty field "0", while "128" is left as typed.
      if (tk.gadgetText(g) != std::to_string(v)) tk.setGadgetText(g, std::to_string(v));
      changed = true;
      break;
    }
    case gid::kGlobal:
      // The other tool modes have no setting to spread, so they skip the question. The box starts
      // on its second button, so confirming without a choice does not start a change that has no
      // undo.
      if (st.toolMode == kToolSolid || st.toolMode == kToolKey) {
        const int answer = tk.messageBox(
            "Global transparancy alter",
            "Are you sure you want to effect all tiles in the\ncurrent buffer, transparancy settings? "
            "(no undo)",
            tk::kBoxYesNo | tk::kBoxQuestion | tk::kBoxDefaultSecond);
        const MapBuffer& b = core.current();
        if (answer == tk::kAnswerYes && b.active == 1) {
          // The setting belongs to the tile, not to the cell, so a changed tile changes wherever
          // it is used, in other buffers too. A tile found in several cells just gets the same
          // values again.
          for (int x = 0; x < b.width; ++x)
            for (int y = 0; y < b.height; ++y)
              for (int l = 0; l < b.layers; ++l) {
                const int32_t tile = core.getCell(s.currentBuffer, x, y, l);
                // This test must come before the index: an empty cell holds -1, which size_t would
                // turn into a huge number.
                if (!core.transparencyOf(tile)) continue;
                TileTransparency& t = core.tileTransparency[size_t(tile)];
                if (st.toolMode == kToolSolid) {
                  // The key colour of the tile is left as it was; the other branch sets flag and
                  // colour together.
                  t.solid = 1;
                } else {
                  t.solid = 0;
                  t.red = st.keyRed;
                  t.green = st.keyGreen;
                  t.blue = st.keyBlue;
                }
              }
        }
      }
      s.redrawPending = 1;
      updateStatus();
      break;
    case gid::kLoadTransparency:
      dialogs.loadTransparencyDataDialog(core, *this);
      s.redrawPending = 1;
      updateStatus();
      break;
    case gid::kSaveTransparency:
      dialogs.saveTransparencyDataDialog(core, *this);
      s.redrawPending = 1;
      updateStatus();
      break;
    default: break;
  }
  if (changed) {
    fillSwatch(kImageKeySwatch, st.keyRed, st.keyGreen, st.keyBlue);
    showSwatch(gid::kSwatch, kImageKeySwatch);
    s.redrawPending = 1;
  }
}

// ---- Buffer Control ------------------------------------------------------------------------------

void Editor::createBufferControl(int state) {
  const int w = win::kBuffer;
  if (!createToolWindow(state, 98, "Buffer Control", 257, 258, 256, 255, w)) return;
  auto make = [&](int g, GadgetKind k, tk::Rect r, const std::string& text, const std::string& tip,
                  int image = -1) {
    tk.createGadget(g, k, w, r, text);
    if (!tip.empty()) tk.setTip(g, tip);
    if (image >= 0) tk.setGadgetImage(g, image);
  };
  make(260, GadgetKind::Label, {3, 24, 40, 22}, "Buffer", "");
  make(259, GadgetKind::DropList, {34, 20, 66, 200}, "", "Select buffer");
  for (const char* item : {"Map", "Range", "Brush", "Scratch"}) tk.addListItem(259, item);
  tk.setListSelection(259, st.controlledBuffer);
  make(261, GadgetKind::ImageButton, {102, 20, 22, 22}, "", "Load buffer contence", 26);
  make(262, GadgetKind::ImageButton, {126, 20, 22, 22}, "", "Save buffer contence", 27);
  make(263, GadgetKind::ImageButton, {150, 20, 22, 22}, "", "Initilize buffer contence", 29);
  make(265, GadgetKind::Label, {3, 48, 100, 22}, "Background colour", "");
  const MapBuffer* b = core.buffer(st.controlledBuffer);
  // With no buffer to read, the swatch starts out black.
  fillSwatch(kImageBgSwatch, b ? b->bgRed : 0, b ? b->bgGreen : 0, b ? b->bgBlue : 0);
  make(264, GadgetKind::ImageButton, {112, 44, 36, 22}, "", "Buffer background colour selector",
       kImageBgSwatch);
  make(266, GadgetKind::ImageButton, {150, 44, 22, 22}, "", "Randomize colour", 10);
  make(267, GadgetKind::Label, {3, 68, 168, 22}, sizeText(), "");
}

// Handles the clicked gadget first, then compares the list selection and the size text with the
// state on every event. The buffer may be missing, so each case that touches it checks for null
// and leaves the switch, after which the comparisons still run.
void Editor::handleBufferControl(int event) {
  EditorState& s = core.state;
  // Looks the buffer up at each call instead of keeping a pointer, so it shows the right colour
  // even after st.controlledBuffer has changed further down.
  auto refreshSwatch = [&] {
    const MapBuffer* b = core.buffer(st.controlledBuffer);
    if (!b) return;
    fillSwatch(kImageBgSwatch, b->bgRed, b->bgGreen, b->bgBlue);
    showSwatch(gid::kBgSwatch, kImageBgSwatch);
  };
  if (event == tk::kEventGadget) {
    MapBuffer* b = core.buffer(st.controlledBuffer);
    switch (tk.eventGadget()) {
      case gid::kLoadBuffer:
        if (!b) break;
        dialogs.loadBufferDataDialog(core, st.controlledBuffer, *this);
        s.redrawPending = 1;
        // Loading may have replaced colours and layers, so both the swatch and the layer gadgets
        // are read from the buffer again.
        refreshSwatch();
        core.updateLayerGadgets(*this);
        break;
      case gid::kSaveBuffer:
        if (!b) break;
        dialogs.saveBufferDataDialog(core, st.controlledBuffer, *this);
        s.redrawPending = 1;
        break;
      case gid::kSizeBuffer:
        // No null check is needed here, as the dialog does not open without a buffer.
        createBufferSizeDialog();
        break;
      case gid::kBgSwatch: {
        if (!b) break;
        const int c = tk.requestColour(uint32_t(b->bgRed | b->bgGreen << 8 | b->bgBlue << 16));
        if (c != -1) {
          b->bgRed = c & 0xff;
          b->bgGreen = (c >> 8) & 0xff;
          b->bgBlue = (c >> 16) & 0xff;
          refreshSwatch();
          s.redrawPending = 1;
        }
        focusMain();
        break;
      }
      case gid::kRandomColour: {
        if (!b) break;
        std::uniform_int_distribution<int> c(0, 255);
        b->bgRed = c(rng);
        b->bgGreen = c(rng);
        b->bgBlue = c(rng);
        refreshSwatch();
        s.redrawPending = 1;
        focusMain();
        break;
      }
      default: break;
    }
  }
  const int sel = tk.listSelection(gid::kBufferList);
  if (sel >= 0 && st.controlledBuffer != sel + 2) {
    st.controlledBuffer = sel + 2;
    refreshSwatch();
  }
  // Compared on every event, so a load or a resize shows up without a call of its own, and the
  // text is not set again while it is unchanged.
  const std::string text = sizeText();
  if (tk.gadgetText(gid::kSizeText) != text) tk.setGadgetText(gid::kSizeText, text);
}

// Runs in three steps: a dialog with its own event loop, then the resize with its choice of
// keeping or erasing the cells, then the return to normal message handling. It blocks until the
// dialog is closed, and closing it without "Set buffer" leaves the buffer alone.
void Editor::createBufferSizeDialog() {
  EditorState& s = core.state;
  // While the dialog is open, window messages are answered with 0 and change no editor state. The
  // normal callback has to be put back at the end, also when no dialog could be opened.
  tk.setCallback([](int, int, uint32_t, uint32_t) { return 0; });
  const int d = win::kSizeDialog;
  const int controlled = st.controlledBuffer;
  MapBuffer* b = core.buffer(controlled);
  bool accepted = false;
  int w = 1, h = 1, l = 1;
  bool erase = false;
  if (b && tk.openDialog(d, "Set Buffer Size", {0, 0, 280, 88})) {
    auto make = [&](int g, GadgetKind k, tk::Rect r, const std::string& text, const std::string& tip) {
      tk.createGadget(g, k, d, r, text);
      if (!tip.empty()) tk.setTip(g, tip);
    };
    const bool active = b->active == 1;
    make(274, GadgetKind::Label, {4, 12, 30, 20}, "X Size", "");
    make(270, GadgetKind::DigitEdit, {40, 8, 48, 22}, active ? std::to_string(b->width) : "1",
         "Width of buffer");
    make(275, GadgetKind::Label, {94, 12, 30, 20}, "Y Size", "");
    make(271, GadgetKind::DigitEdit, {130, 8, 48, 22}, active ? std::to_string(b->height) : "1",
         "Height of buffer");
    make(276, GadgetKind::Label, {188, 12, 40, 20}, "Layers", "");
    make(272, GadgetKind::DigitEdit, {230, 8, 38, 22}, active ? std::to_string(b->layers) : "1",
         "Layers of buffer");
    make(273, GadgetKind::CheckBox, {40, 38, 150, 22}, "Erase buffer contence",
         "Will erase contence of new buffer");
    make(268, GadgetKind::PushButton, {190, 36, 80, 22}, "Set buffer", "Go and size the buffer");
    tk.setChecked(273, false);
    // An inactive buffer has no contents to keep or erase, so the choice is disabled and the size
    // fields start at 1.
    if (!active) tk.setGadgetEnabled(273, false);
    for (;;) {
      const int ev = tk.waitEvent();
      if (tk.isActivePopup(d)) {
        if (ev == tk::kMsgClose) break;
        if (ev != tk::kEventGadget) continue;
        const int g = tk.eventGadget();
        if (g == gid::kSetBuffer) {
          accepted = true;
          break;
        }
        // Fields are corrected while typing: 0 or empty text becomes 1, and too many layers become
        // kMaxLayers. Text already in range is not touched, so typing is not disturbed.
        if (g == gid::kWidthEdit || g == gid::kHeightEdit || g == gid::kLayersEdit) {
          const int v = toInt(tk.gadgetText(g));
          const int c = std::clamp(v, 1, g == gid::kLayersEdit ? kMaxLayers : 1000000000);
          if (c != v) tk.setGadgetText(g, std::to_string(c));
        }
      } else {
        // The event came while another window was active. A close message still ends the dialog;
        // otherwise the focus is taken back to it.
        if (ev == tk::kEventGadget) updateStatus();
        if (ev == tk::kMsgClose) break;
        tk.setFocus(d);
      }
    }
    // The gadgets must be read before they are freed below. The limits are applied once more, so
    // the sizes used do not depend on an edit event having arrived.
    erase = tk.checked(273);
    w = std::max(1, toInt(tk.gadgetText(270)));
    h = std::max(1, toInt(tk.gadgetText(271)));
    l = std::clamp(toInt(tk.gadgetText(272)), 1, kMaxLayers);
    for (int g : {274, 270, 275, 271, 276, 272, 273, 268}) tk.freeGadget(g);
    tk.freeWindow(d);
  }
  if (accepted && b) {
    const int64_t n = int64_t{w} * h * l;
    bool ok = n <= kMaxCells;
    if (ok) {
      // With an unchanged size nothing is allocated, and the view mode and undo data stay. Erasing
      // still works in that case.
      const bool same = b->active == 1 && b->cellCount == n && b->width == w && b->height == h &&
                        b->layers == l;
      if (b->active == 1 && !same && !erase) {
        // Preserving resize: the old cells keep their places, new ones are empty.
        std::vector<int32_t> temp;
        try {
          temp.resize(size_t(n));
          size_t k = 0;
          for (int layer = 0; layer < l; ++layer)
            for (int y = 0; y < h; ++y)
              for (int x = 0; x < w; ++x) {
                // A place outside the old buffer reads as -2 and is stored as -1, the empty cell:
                // growing from 2 to 3 columns makes x = 2 empty. The copy runs x fastest, then y,
                // then layer, so at 3 x 2 the cell x 1, y 1, layer 1 has index 6 + 3 + 1 = 10.
                const int32_t v = core.getCell(controlled, x, y, layer);
                temp[k++] = v == -2 ? -1 : v;
              }
          // The old cells are just read up to this point, so running out of memory for the copy
          // leaves the buffer as it was.
          ok = core.adoptCells(controlled, w, h, l, std::move(temp));
        } catch (const std::bad_alloc&) {
          ok = false;
        }
      } else if (!same) {
        ok = core.allocateCells(controlled, w, h, l);
      }
      // After a real change of size the old view layer may no longer exist, so the view goes back
      // to multi mode and layer 0, and the undo data of the old size is dropped.
      if (ok && !same) {
        b->layerViewMode = 0;
        b->singleViewLayer = 0;
        core.undoClear(controlled);
      }
      // Uses the sizes now stored in the buffer, so it covers both a new size and an unchanged
      // one.
      if (ok && erase)
        for (int layer = 0; layer < b->layers; ++layer)
          for (int y = 0; y < b->height; ++y)
            for (int x = 0; x < b->width; ++x) core.setCell(controlled, x, y, layer, -1);
    }
    // Reached for a count above kMaxCells and for a failed allocation alike.
    if (!ok)
      tk.messageBox("Buffer size",
                    "Buffer not sized, " + std::to_string(w) + " x " + std::to_string(h) + " x " +
                        std::to_string(l) + " cells is more than the editor can hold",
                    tk::kBoxOk | tk::kBoxStop);
    s.displayListsChanged = 1;
  }
  tk.setCallback(normalCallback);
  s.redrawPending = 1;
}

// ---- Tile Control -----------------------------------------------------------------------------------

void Editor::createTileControl(int state) {
  const int w = win::kTile;
  if (!createToolWindow(state, 98, "Tile Control", 279, 280, 278, 277, w)) return;
  // Images 26 and 29 are the ones the Buffer Control uses on its load and initialise buttons.
  tk.createGadget(282, GadgetKind::ImageButton, w, {126, 18, 22, 22}, "");
  tk.setGadgetImage(282, 26);
  tk.createGadget(283, GadgetKind::ImageButton, w, {150, 18, 22, 22}, "");
  tk.setGadgetImage(283, 29);
}

}  // namespace tessaplot::app
