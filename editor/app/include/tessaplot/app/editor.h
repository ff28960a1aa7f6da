#pragma once
// Tessaplot, the program: start-up, the windows and control windows, the
// event loop, the view and the tools, over the numbered toolkit.

#include <array>
#include <random>
#include <cstdint>
#include <string>
#include <vector>

#include "tessaplot/app/tools.h"
#include "tessaplot/core.h"
#include "tessaplot/files.h"
#include "tessaplot/tk/toolkit.h"

namespace tessaplot::app {

// Window numbers.
namespace win {
inline constexpr int kMain = 0;
inline constexpr int kToolView = 1;
inline constexpr int kStatusStrip = 2;
inline constexpr int kView = 3;
inline constexpr int kSizeDialog = 4;
inline constexpr int kDisplay = 5;
inline constexpr int kLayer = 6;
inline constexpr int kLayerList = 7;
inline constexpr int kLayerContent = 8;
inline constexpr int kTransparency = 9;
inline constexpr int kBuffer = 10;
inline constexpr int kTile = 11;
}  // namespace win

// Gadget numbers besides those of gadgets.h and tools.h.
namespace gid {
inline constexpr int kRandomPosition = 19;
inline constexpr int kGlobal = 252;
inline constexpr int kLoadTransparency = 253, kSaveTransparency = 254;
inline constexpr int kSwatch = 242, kRed = 243, kGreen = 244, kBlue = 245;
inline constexpr int kBufferList = 259, kLoadBuffer = 261, kSaveBuffer = 262, kSizeBuffer = 263;
inline constexpr int kBgSwatch = 264, kRandomColour = 266, kSizeText = 267;
inline constexpr int kSetBuffer = 268, kWidthEdit = 270, kHeightEdit = 271, kLayersEdit = 272;
inline constexpr int kEraseCheck = 273;
inline constexpr int kStatusBar = 281;
}  // namespace gid

// Gadget image numbers: 0 the icon, 1 "Gadgets.bmp", 2-35 its cuts, and the
// two colour swatches.
inline constexpr int kImageIcon = 0;
inline constexpr int kImageSheet = 1;
inline constexpr int kImageKeySwatch = 36;
inline constexpr int kImageBgSwatch = 37;

// Scan codes the editor reads.
inline constexpr int kKeyEscape = 0x01, kKeyReturn = 0x1C, kKeyPadEnter = 0x9C;
inline constexpr int kKeyU = 0x16, kKeyR = 0x13, kKeyLShift = 0x2A, kKeyRShift = 0x36;
inline constexpr int kKeyRCtrl = 0x9D;
inline constexpr int kKeyUp = 0xC8, kKeyDown = 0xD0, kKeyLeft = 0xCB, kKeyRight = 0xCD;

struct Options {
  int tileWidth = 32;
  int tileHeight = 32;
  std::string resourceDir = ".";  // where Gadgets.bmp and Tessaplot.ico lie
  int undoRingSize = 0;           // 0: the settings' default (tests use small rings)
};

// "--tile 16x16", "--tile=16x16" or "--tile 16"; false for anything else.
bool parseTileSize(const std::string& text, int& w, int& h);
// Reads the command line into options; false (with a message) when bad.
bool parseCommandLine(int argc, char** argv, Options& options, std::string& error);

// The program's own assets.
tk::Surface32 drawGadgetSheet();
tk::Surface32 drawIcon();

struct ToolWindow {
  int window = 0;
  int height = 0;
  int enabled = 1;
  int up = 0, down = 0, title = 0, enable = 0;
};

// The program's half of the editor state (the core keeps the rest).
struct ProgramState {
  int mainClientW = 0, mainClientH = 0, mainLeft = 0, mainTop = 0;
  int viewPixelW = 0, viewPixelH = 0;
  int toolChainHeight = 0, toolViewScroll = 0;
  int gadgetRed = 0, gadgetGreen = 0, gadgetBlue = 0;
  int showMasks = 0;  // transparency drawing
  int gridShown = 0, gridXor = 0, gridRed = 0, gridGreen = 0, gridBlue = 0;
  int startupFailed = 0, startupStep = 0;
  std::string startupMessage;
  int viewWindow = 0;  // 1 once window 3 is open
  int mouseCaptured = 0, buttonHeld = 0, buttonChanged = 0, mouseInView = 0;
  int mouseCellX = 0, mouseCellY = 0, mousePixelX = 0, mousePixelY = 0, mouseMoved = 0;
  int rightToggle = 0, rightTogglePending = 0;
  int dragStartX = 0, dragStartY = 0, dragStartInBuffer = 0;
  int curvePointX = 0, curvePointY = 0, curvePointSet = 0;
  int toolMode = kToolSingle, lastEditTool = kToolSingle, drawMode = 0, defineOn = 0;
  int litToolGadget = -1, litModeGadget = -1;
  int paintValue = 0;
  int brushAnchorX = 0, brushAnchorY = 0;
  int keyRed = 0, keyGreen = 0, keyBlue = 255;
  int controlledBuffer = 0;
  int lastEvent = 0, lastWindow = -1;
  int16_t lastMouseX = 0, lastMouseY = 0;
};

class Editor : public ControlGadgets, public FileDialogHost {
 public:
  Editor(tk::Toolkit& toolkit, const Options& options = {});

  // The whole program; the exit code (0).
  int run();
  // run() in parts: settings, start-up chain and openProgram (true when the
  // loop may run); then undoing and the toolkit's shutdown.
  bool start();
  void finish();
  // Start-up chain (1 when every step succeeded) and its undoing.
  int startEditor();
  void showStartupError();
  // After a good start: tile sheet, control windows, layout, callback, initial
  // tool state.  False when no tile sheet was loaded (the program ends).
  bool openProgram();
  // One turn of the event loop; false once the close event went through.
  bool mainLoopTurn();

  tk::Toolkit& tk;
  Options options;
  EditorCore core;
  FileDialogs dialogs;
  ProgramState st;
  std::vector<ToolWindow> toolChain;
  std::array<tk::Surface32, 11> images;  // view images: 0 the tile sheet, 1-10 markers
  std::vector<uint8_t> previewMask;
  std::array<uint8_t, 256> keys{};
  tk::WindowCallback normalCallback;
  std::mt19937 rng;

  // ---- shell (Part of the start-up) -------------------------------------------------------------
  void loadSystemColours();
  int loadAppResources();
  int createGadgetBitmap(int key, int w, int h, int sx, int sy, int image);
  int createMainWindow();
  int createToolViewWindow();
  int createStatusStripWindow();
  int openViewSurface();
  void computeViewTiles();
  void createToolPanel();
  int createToolWindow(int enabled, int height, const std::string& title, int titleG, int enableG,
                       int downG, int upG, int window);
  void layoutToolChain();
  void updateToolViewScroll();
  int handleToolChainEvent(int event, int window);
  void setStatusText(const std::string& text, int part);
  void updateStatus();
  void updateToolPanel();
  void updateViewScrollBars();
  void focusMain();

  // ---- view -------------------------------------------------------------------------------------
  int createSurfaces();
  void redrawView();
  void drawViewGrid();
  void drawMarker(int image, int viewCol, int viewRow);
  void drawTile(int32_t tile, int viewCol, int viewRow, bool keyed);
  void drawToolPreview();

  // ---- loop, keys, tools --------------------------------------------------------------------------
  void viewMouse(int event);
  void toolPanelEvent(int gadget);
  void chooseTool(const ToolSpec& tool);  // its button was clicked
  void dispatchMouseEdit();
  void handleEditKeys();
  void editWithTool(int tool);  // delete, single, range
  void editWithBrushTool();
  void pickTransparencyColour();
  void setTransparencyRect(bool solid);
  int colourUnderPixel(int layer, int y, int x, int buffer) const;
  void stampBrush(int row, int column);
  void plotBrushCell(int row, int column);
  void brushLineCircle(int radius, int cy, int cx);
  void brushFilledCircle(int radius, int cy, int cx);
  int brushFloodFill(int layer, int row, int column);
  FillHooks fillHooks();

  // ---- control windows -------------------------------------------------------------------------
  void createDisplayControl(int state);
  void createLayerControl(int state);
  void createTransparencyControl(int state);
  void createBufferControl(int state);
  void createTileControl(int state);
  void handleDisplayControl(int event);
  void handleLayerControl(int event);
  void handleTransparencyControl(int event);
  void handleBufferControl(int event);
  void createBufferSizeDialog();
  void fillSwatch(int image, int r, int g, int b);
  void showSwatch(int gadget, int image);
  std::string sizeText() const;
  int loadTileImage();

  // ---- window callback ---------------------------------------------------------------------------
  int onViewWindowMessage(int window, int message, uint32_t wParam, uint32_t lParam);

  // The cell under the mouse in the current buffer.
  int currentCellX() const { return core.current().viewOriginX + st.mouseCellX; }
  int currentCellY() const { return core.current().viewOriginY + st.mouseCellY; }

  // ControlGadgets
  void setGadgetState(int gadget, bool on) override;
  void setGadgetEnabled(int gadget, bool enabled) override { tk.setGadgetEnabled(gadget, enabled); }
  int listSelection(int gadget) const override { return tk.listSelection(gadget); }
  void setListSelection(int gadget, int item) override { tk.setListSelection(gadget, item); }

  // FileDialogHost
  std::string requestFile(const std::string& title, const char* filter, const std::string& initialName,
                          bool save) override;
  bool askYesNo(const Message& question) override;
  void showMessage(const Message& message) override;

 private:
  bool dragProtocol(bool& apply);  // shared press / re-anchor / release; true on release
};

}  // namespace tessaplot::app
