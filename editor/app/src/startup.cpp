// Start-up chain, shell windows, tool chain and the tile sheet.

#include <algorithm>
#include <chrono>
#include <functional>

#include "tessaplot/app/editor.h"

namespace tessaplot::app {

namespace {

// Given as a colour reference with red in the low byte, so 255 * 256 is full green.
// createGadgetBitmap converts it before comparing pixels.
constexpr uint32_t kGadgetKey = 65280;  // pure green

// The gadget pictures cut from Gadgets.bmp besides the tool and mode buttons'
// (those come with their rows in tools.h), and two blank ones.
struct Cut {
  // The picture number to create, its size, and its top left corner on the sheet: {4, 8, 8, 0, 32}
  // makes picture 4 from the 8 by 8 square at x 0, y 32.
  int image, w, h, x, y;
};
constexpr Cut kOtherCuts[] = {{2, 16, 16, 0, 0},    {3, 16, 16, 0, 16},    {4, 8, 8, 0, 32},
                              {5, 8, 8, 8, 32},     {6, 8, 8, 0, 40},      {7, 8, 8, 8, 40},
                              {10, 16, 16, 16, 0},  {23, 16, 32, 16, 16},  {24, 16, 32, 16, 48},
                              {25, 16, 32, 16, 80}, {26, 16, 16, 16, 112}, {27, 16, 16, 16, 128},
                              {29, 16, 16, 0, 272}, {35, 16, 16, 16, 144}};
// Filled with the gadget background colour by loadAppResources instead of being cut from the
// sheet.
constexpr int kBlankImages[] = {28, 34};

// A tool's picture number must be its own, or one picture would overwrite
// another.
constexpr bool toolPicturesAreTheirOwn() {
  // Runs at compile time and compares the tool pictures with the fixed, cut and blank ones. A new
  // picture number belongs in one of these lists to be covered.
  for (int image : tool_checks::toolImages()) {
    if (image == kImageIcon || image == kImageSheet || image == kImageKeySwatch ||
        image == kImageBgSwatch)
      return false;
    for (const Cut& c : kOtherCuts)
      if (c.image == image) return false;
    for (int blank : kBlankImages)
      if (blank == image) return false;
  }
  return true;
}
static_assert(toolPicturesAreTheirOwn(),
              "a tool or mode button's picture number is taken by another picture");

}  // namespace

// finish() also runs when the start failed, so it has to cope with a program that is only partly
// open.
int Editor::run() {
  if (start())
    while (mainLoopTurn()) {
    }
  finish();
  return 0;
}

// The defaults are loaded first and the options laid over them. Both must be done before
// startEditor, whose steps read the tile size and the window sizes.
bool Editor::start() {
  core.settings = loadDefaultSettings(tk.screenWidth(), tk.screenHeight());
  core.settings.tileWidth = options.tileWidth;
  core.settings.tileHeight = options.tileHeight;
  // Zero or less keeps the ring size of the default settings.
  if (options.undoRingSize > 0) core.settings.undoRingSize = options.undoRingSize;
  // Seeded from the clock, so the size of the starting map and the flood fill's flash colours vary
  // between runs.
  rng.seed(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  st.mouseCaptured = 0;
  st.buttonHeld = 0;
  return startEditor() == 1 && openProgram();
}

// showStartupError closes the windows after a normal run too. The toolkit shuts down last because
// the closing calls and the message box go through it.
void Editor::finish() {
  showStartupError();
  tk.shutdown();
}

// Runs the steps in order and stops at the first failure, leaving its number in startupStep for
// the clean-up and its message for the user. Returns 1 once the steps are done and the tool panel
// has been made.
int Editor::startEditor() {
  // Failure is assumed until the end, so an early return needs no extra marking.
  st.startupFailed = 1;
  st.startupMessage = "Strange beast error, blame the little people!";
  st.startupStep = 0;
  // Must come before the pictures are loaded, since createGadgetBitmap paints their background
  // with these colours.
  loadSystemColours();
  struct Step {
    const char* message;
    std::function<bool()> run;
  };
  const Step steps[] = {
      {"Unable to grab needed window resources", [&] { return tk.prepare(); }},
      {"Unable to load Gadget.bmp", [&] { return loadAppResources() == 1; }},
      {"Unable to create application window", [&] { return createMainWindow() == 1; }},
      {"Unable to create nested window (toolview)", [&] { return createToolViewWindow() == 1; }},
      {"Unable to create nested window (status strip)",
       [&] { return createStatusStripWindow() == 1; }},
      {"Unable to access DirectX 7 or greater", [&] { return tk.createScreenObject(); }},
      {"Unable to open DirectX surface in a window",
       [&] {
         // The buffer table has to exist before the view opens, because openViewSurface reads the
         // current buffer for its scroll bars.
         core.initBufferTable();
         return openViewSurface() == 1;
       }},
      {"Unable to open needed DirectX surface (out of video memory?)",
       [&] { return createSurfaces() == 1; }},
      {"Unable to capture the keyboard", [&] { return tk.openKeyboard(); }},
      {"Unable to capture mouse", [&] { return tk.openMouse(); }},
  };
  // The count must match the table above. The positions also matter to showStartupError, whose
  // cases are step numbers: inserting a step means shifting them.
  for (int n = 0; n < 10; ++n) {
    st.startupStep = n;
    if (!steps[n].run()) {
      st.startupMessage = steps[n].message;
      return 0;
    }
  }
  createToolPanel();
  st.startupFailed = 0;
  return 1;
}

// Walks back from the last step reached, closing in reverse order. A failure at step 7 closes the
// screen and view (6), then the status strip (4), the tool view (3) and the main window (2). After
// a full start the walk begins at 9 and closes the same set.
void Editor::showStartupError() {
  for (int n = st.startupStep; n >= 0; --n) {
    switch (n) {
      case 6:
        tk.closeScreen();
        core.initBufferTable();
        core.workArea.clear();
        core.workArea.shrink_to_fit();
        // Step 6 opens both the window and the screen and can fail at either, so the flag tells
        // whether there is a window to free.
        if (st.viewWindow) tk.freeWindow(win::kView);
        st.viewWindow = 0;
        break;
      case 4: tk.freeWindow(win::kStatusStrip); break;
      case 3: tk.freeWindow(win::kToolView); break;
      case 2: tk.freeWindow(win::kMain); break;
      default: break;
    }
  }
  // A missing tile bitmap is reported by openProgram after startupFailed has become 0, so no
  // second box appears for it.
  if (st.startupFailed == 1)
    tk.messageBox("Tessaplot2d error", st.startupMessage, tk::kBoxOk | tk::kBoxExclamation);
}

// Takes each channel of the button colour one step darker, but not below 0: 240 becomes 239. Red
// is in the low byte.
void Editor::loadSystemColours() {
  const uint32_t face = tk.buttonFaceColour();
  st.gadgetRed = std::max(0, int(face & 255) - 1);
  st.gadgetGreen = std::max(0, int((face >> 8) & 255) - 1);
  st.gadgetBlue = std::max(0, int((face >> 16) & 255) - 1);
}

// Creates picture number image from a w by h cut of the sheet at sx, sy and recolours the key
// pixels to the gadget background. Returns the picture number, or 0 on failure, so 0 cannot serve
// as a picture number here.
int Editor::createGadgetBitmap(int key, int w, int h, int sx, int sy, int image) {
  if (!tk.createImage(image, w, h)) return 0;
  tk::Surface32* dst = tk.image(image);
  const tk::Surface32* sheet = tk.image(kImageSheet);
  if (!dst) return 0;
  if (sheet) dst->blit(*sheet, sx, sy, w, h, 0, 0);
  // A negative key leaves the cut as it is.
  if (key >= 0) {
    // Surface pixels are in another format than colour references, so the key is converted before
    // the comparison.
    const uint32_t k = tk::fromColourRef(uint32_t(key));
    const uint32_t bg = tk::rgb(st.gadgetRed, st.gadgetGreen, st.gadgetBlue);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (dst->pixel(x, y) == k) dst->setPixel(x, y, bg);
  }
  tk.updateImage(image);
  return image;
}

int Editor::loadAppResources() {
  // The icon is a nicety; the gadget pictures are needed.
  tk.loadImage(kImageIcon, options.resourceDir + "/Tessaplot.ico");
  // The sheet must be in place before the loops below, which cut their pictures from it.
  if (!tk.loadImage(kImageSheet, options.resourceDir + "/Gadgets.bmp")) return 0;
  const int key = int(kGadgetKey);
  for (const Cut& c : kOtherCuts)
    if (!createGadgetBitmap(key, c.w, c.h, c.x, c.y, c.image)) return 0;
  for (const ToolSpec& t : kTools)
    if (!createGadgetBitmap(key, 16, 16, t.sheetX, t.sheetY, t.image)) return 0;
  for (const ModeButton& m : kModeButtons)
    if (!createGadgetBitmap(key, 16, 16, m.sheetX, m.sheetY, m.image)) return 0;
  for (int image : kBlankImages) {
    if (!tk.createImage(image, 16, 30)) return 0;
    tk.image(image)->clear(tk::rgb(st.gadgetRed, st.gadgetGreen, st.gadgetBlue));
  }
  return 1;
}

// Keeps the client size, from which the child windows take their sizes, and the outer position of
// the window.
int Editor::createMainWindow() {
  const EditorSettings& s = core.settings;
  if (!tk.openMainWindow(win::kMain, "Tessaplot 2d [alfa 0009]",
                         {s.mainWindowX, s.mainWindowY, s.mainWindowWidth, s.mainWindowHeight},
                         kImageIcon, s.startMaximised == 1, s.alwaysOnTop == 1))
    return 0;
  const tk::Rect c = tk.clientRect(win::kMain), r = tk.windowRect(win::kMain);
  st.mainClientW = c.w;
  st.mainClientH = c.h;
  st.mainLeft = r.x;
  st.mainTop = r.y;
  return 1;
}

// Fills the left column, 200 pixels wide. Its scroll bar stays empty until layoutToolChain knows
// the height of the chain.
int Editor::createToolViewWindow() {
  if (!tk.openChildWindow(win::kToolView, win::kMain, {0, 0, 200, st.mainClientH},
                          tk::kWinEdge | tk::kWinVScroll))
    return 0;
  tk.setScrollBar(win::kToolView, tk::kBarVertical, {0, 0, 1, 0});
  return 1;
}

// Takes the bottom 20 pixels to the right of the tool view: a client area of 800 by 600 gives a
// strip at 200, 580 that is 600 wide.
int Editor::createStatusStripWindow() {
  const int w = std::max(0, st.mainClientW - 200);
  if (!tk.openChildWindow(win::kStatusStrip, win::kMain, {200, st.mainClientH - 20, w, 20}, 0))
    return 0;
  tk.createGadget(gid::kStatusBar, tk::GadgetKind::StatusBar, win::kStatusStrip, {0, 0, w, 20}, "");
  // The first part is 178 wide. The 378 is that plus the 200 of the tool view, so the second part
  // can reach the right edge of the screen.
  tk.setStatusParts(gid::kStatusBar, 178, tk.screenWidth() - 378);
  setStatusText("Setting up", 0);
  setStatusText("Tessaplot map editor", 1);
  return 1;
}

// The view leaves 200 pixels at the left, 30 above for the tool panel and 20 below for the status
// strip. A client area of 800 by 600 gives a view of 600 by 550.
int Editor::openViewSurface() {
  if (!tk.openChildWindow(win::kView, win::kMain,
                          {200, 30, std::max(1, st.mainClientW - 200), std::max(1, st.mainClientH - 50)},
                          tk::kWinEdge | tk::kWinHScroll | tk::kWinVScroll))
    return 0;
  // Set as soon as the window exists, so that it is freed even if opening the screen fails below.
  st.viewWindow = 1;
  const tk::Rect c = tk.clientRect(win::kView);
  // Leaves out one border pixel on each side; viewMouse takes off the same pixel when it turns a
  // point into a cell.
  st.viewPixelW = std::max(0, c.w - 2);
  st.viewPixelH = std::max(0, c.h - 2);
  // Sized from the whole screen instead of the present window, which leaves room for a larger
  // view.
  if (!tk.openScreen(win::kView, std::max(1, tk.screenWidth() - 200), std::max(1, tk.screenHeight() - 50)))
    return 0;
  // The scroll bars read the tile counts and the current buffer that this call sets, so the order
  // matters.
  computeViewTiles();
  updateViewScrollBars();
  core.state.redrawPending = 1;
  return 1;
}

// Counts whole tiles alone: 598 pixels with tiles 32 wide give 18 columns, and the remaining 22
// pixels belong to no cell. The lower limit of 1 protects the divisions here and in viewMouse. It
// also resets the tool and the buffer choices.
void Editor::computeViewTiles() {
  EditorState& s = core.state;
  s.tileWidth = std::max(1, core.settings.tileWidth);
  s.tileHeight = std::max(1, core.settings.tileHeight);
  s.viewTilesWide = st.viewPixelW / s.tileWidth;
  s.viewTilesHigh = st.viewPixelH / s.tileHeight;
  s.currentBuffer = kMapBuffer;
  s.secondBuffer = kTilesBuffer;
  st.toolMode = kToolSingle;
  st.drawMode = 0;
  st.defineOn = 0;
  st.paintValue = 0;
  // Provisional choices; loadTileImage sets both again once the tile and map buffers are filled.
  s.rangeBuffer = kMapBuffer;
  s.brushBuffer = kRangeBuffer;
}

void Editor::createToolPanel() {
  if (!tk.windowExists(win::kMain)) return;
  // The panel runs along the strip above the view, clear of the tool view
  // that fills the left column: the panel's tools, then the drawing modes.
  auto button = [&](int gadget, const tk::Rect& rect, int image, const char* tip) {
    tk.createGadget(gadget, tk::GadgetKind::ImageButton, win::kMain, rect, "");
    tk.setGadgetImage(gadget, image);
    tk.setTip(gadget, tip);
  };
  // Tools placed elsewhere get no button here, though their pictures were cut together with these.
  for (const ToolSpec& t : kTools)
    if (t.place == ToolButtonPlace::Panel) button(t.gadget, t.rect, t.image, t.name);
  for (const ModeButton& m : kModeButtons)
    button(modeGadget(m.mode), m.rect, m.image, drawModeName(m.mode));
  tk.createGadget(gid::kDefine, tk::GadgetKind::PushCheckBox, win::kMain, {236, 5, 56, 22}, "Define");
  tk.setTip(gid::kDefine, "Define data for tools");
  // Comes last because it sets the state of the buttons and the Define box made above.
  updateToolPanel();
}

// Adds a window at the bottom of the chain. A disabled one is 22 high and shows little more than
// its title row, while its full height stays in the entry for when it is enabled. If the window
// cannot be opened, the chain is left unchanged.
int Editor::createToolWindow(int enabled, int height, const std::string& title, int titleG,
                             int enableG, int downG, int upG, int window) {
  const int h = enabled ? height : 22;
  if (!tk.openChildWindow(window, win::kToolView, {1, st.toolChainHeight, 180, h}, tk::kWinFrame))
    return 0;
  ToolWindow t;
  t.window = window;
  t.height = height;
  t.enabled = enabled ? 1 : 0;
  t.up = upG;
  t.down = downG;
  t.title = titleG;
  t.enable = enableG;
  toolChain.push_back(t);
  tk.createGadget(upG, tk::GadgetKind::ImageButton, window, {0, 1, 8, 10}, "");
  tk.setGadgetImage(upG, 4);
  tk.setTip(upG, "Move window up tool chain");
  tk.createGadget(downG, tk::GadgetKind::ImageButton, window, {8, 1, 8, 10}, "");
  tk.setGadgetImage(downG, 5);
  tk.setTip(downG, "Move window down tool chain");
  tk.createGadget(titleG, tk::GadgetKind::Label, window, {16, 1, 136, 16}, title);
  tk.createGadget(enableG, tk::GadgetKind::PushCheckBox, window, {159, 1, 16, 16}, "");
  tk.setChecked(enableG, enabled != 0);
  st.toolChainHeight += h + 2;
  return 1;
}

// Places the windows in the order of toolChain. The first pass finds the total height, which the
// scroll position depends on; the second sets the places. An enabled window of height 100 and a
// disabled one give 102 + 24 + 2 = 128, with tops at 2 and 104 before scrolling.
void Editor::layoutToolChain() {
  int stacked = 0;
  for (const ToolWindow& t : toolChain) stacked += (t.enabled ? t.height : 22) + 2;
  st.toolChainHeight = stacked + 2;
  updateToolViewScroll();
  int y = 2;
  for (const ToolWindow& t : toolChain) {
    const int h = t.enabled ? t.height : 22;
    tk.setWindowPos(t.window, {1, y - st.toolViewScroll, 180, h});
    tk.setTip(t.enable, t.enabled ? "Disable window" : "Enable window");
    tk.setChecked(t.enable, t.enabled != 0);
    tk.setGadgetEnabled(t.title, t.enabled != 0);
    y += h + 2;
  }
  tk.redrawWindow(win::kToolView);
}

// Keeps the scroll position within the part of the chain that does not fit. A chain of 700 in a
// client height of 500 scrolls from 0 to 200; one that fits goes back to 0.
void Editor::updateToolViewScroll() {
  int pos = tk.scrollBar(win::kToolView, tk::kBarVertical).pos;
  if (st.mainClientH >= st.toolChainHeight)
    pos = 0;
  else
    pos = std::clamp(pos, 0, st.toolChainHeight - st.mainClientH);
  st.toolViewScroll = pos;
  tk.setScrollBar(win::kToolView, tk::kBarVertical,
                  {0, st.toolChainHeight, std::max(1, st.mainClientH), pos});
}

// Handles the up, down and enable gadgets of the tool windows. It returns 1 if it took the event,
// and mainLoopTurn then lays the chain out again.
int Editor::handleToolChainEvent(int event, int window) {
  if (event != tk::kEventGadget) return 0;
  const int g = tk.eventGadget();
  for (size_t i = 0; i < toolChain.size(); ++i) {
    ToolWindow& t = toolChain[i];
    if (t.window != window) continue;
    if (g == t.up) {
      // The order in the vector is the order on screen, so a swap is the whole move. After it t
      // refers to the neighbour's entry and must not be used as the old one.
      if (i > 0) std::swap(toolChain[i], toolChain[i - 1]);
    } else if (g == t.down) {
      if (i + 1 < toolChain.size()) std::swap(toolChain[i], toolChain[i + 1]);
    } else if (g == t.enable) {
      t.enabled = t.enabled ? 0 : 1;
    } else {
      // Another gadget in the same window is left to that window's own handler.
      return 0;
    }
    focusMain();
    return 1;
  }
  return 0;
}

// Asks for the tile sheet, then fills the tile buffer from it and makes an empty map. Returns 0
// when the user cancels the requester.
int Editor::loadTileImage() {
  st.showMasks = 1;
  const int tw = core.state.tileWidth, th = core.state.tileHeight;
  // A cancelled requester ends the program; a file that cannot be used is
  // reported and the requester asked again.
  for (;;) {
    const std::string name = tk.requestFile("image", "bitmap image|*.bmp", "", false);
    if (name.empty()) return 0;
    tk::Surface32 sheet;
    if (!tk::loadPicture(name, sheet)) {
      tk.messageBox("Loading error", "Unable to load tile bitmap ...\n" + name,
                    tk::kBoxOk | tk::kBoxStop);
      continue;
    }
    // At least one whole tile must fit, or the tile buffer would have no cells. The divisions hold
    // because computeViewTiles keeps the tile sides at 1 or more.
    if (sheet.width() / tw < 1 || sheet.height() / th < 1) {
      tk.messageBox("Loading error", "Tile bitmap smaller than one tile ...\n" + name,
                    tk::kBoxOk | tk::kBoxStop);
      continue;
    }
    // Stored after the checks have passed, so images[0] does not receive a refused sheet.
    images[0] = std::move(sheet);
    break;
  }
  MapBuffer& tiles = core.buffers[kTilesBuffer];
  // Partial tiles at the right and bottom edges are ignored: a sheet 100 wide with tiles of 32 has
  // 3 columns.
  const int w = images[0].width() / tw, h = images[0].height() / th;
  core.allocateCells(kTilesBuffer, w, h, 1);
  tiles.viewOriginX = tiles.viewOriginY = 0;
  tiles.layerViewMode = 1;
  tiles.singleViewLayer = 0;
  tiles.memBlockNo = 1;
  tiles.bgRed = 0;
  tiles.bgGreen = 32;
  tiles.bgBlue = 128;
  // Numbers the tiles row by row: with 8 columns, x 3 and y 2 give tile 19. colourUnderPixel
  // reverses this with the width of the tile buffer, so the two must agree.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) core.setCell(kTilesBuffer, x, y, 0, y * w + x);
  // One entry per tile, with the tile number as index.
  core.tileTransparency.assign(size_t(tiles.cellCount), TileTransparency{});

  // The map gets 40 to 140 cells on each side and 1 to 4 layers.
  std::uniform_int_distribution<int> size(0, 100), layers(0, 3);
  const int mw = 40 + size(rng), mh = 40 + size(rng), ml = 1 + layers(rng);
  MapBuffer& map = core.buffers[kMapBuffer];
  core.allocateCells(kMapBuffer, mw, mh, ml);
  map.viewOriginX = map.viewOriginY = 0;
  map.layerViewMode = 1;
  map.singleViewLayer = 0;
  map.memBlockNo = 2;
  map.bgRed = map.bgGreen = map.bgBlue = 0;
  // -1 marks an empty cell, the same value that the delete tool paints.
  std::fill(map.cells.begin(), map.cells.end(), -1);

  MapBuffer& range = core.buffers[kRangeBuffer];
  // The range starts out empty and inactive; the range tool fills it through captureRegionToBuffer
  // in Define mode.
  range.active = 0;
  range.cellCount = 0;
  range.hasCellBlock = false;
  range.cells.clear();
  core.state.editLayer = 0;
  core.state.rangeBuffer = kRangeBuffer;
  core.state.brushBuffer = kBrushBuffer;
  core.state.primaryListEdits = 1;
  // Makes the first turn of the main loop bring the buffer lists up to date.
  core.state.displayListsChanged = 1;
  return 1;
}

// Runs after startEditor, when the windows and surfaces are open. Returning false makes run() go
// straight to finish().
bool Editor::openProgram() {
  if (!loadTileImage()) {
    tk.messageBox("Tessaplot2d error", "No tile bitmap loaded, the editor needs one to start",
                  tk::kBoxOk | tk::kBoxExclamation);
    return false;
  }
  createDisplayControl(1);
  createTileControl(1);
  createLayerControl(1);
  createTransparencyControl(1);
  createBufferControl(1);
  // Called after the five controls have been created, so that one pass can place them.
  layoutToolChain();
  tk.setFocus(win::kMain);
  // Registered late, when the buffers that the view's messages may need have been filled.
  tk.setCallback(normalCallback);
  setStatusText("Ready", 0);
  setStatusText("", 1);
  onViewWindowMessage(win::kView, tk::kMsgPaint, 0, 0);
  core.state.redrawPending = 1;
  st.toolMode = kToolSingle;
  st.lastEditTool = kToolSingle;
  st.drawMode = kFreehandMode;
  st.controlledBuffer = kMapBuffer;
  updateStatus();  // lights the tool's and the mode's buttons
  return true;
}

}  // namespace tessaplot::app
