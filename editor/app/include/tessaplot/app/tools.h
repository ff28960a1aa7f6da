#pragma once
// Tessaplot's tools, one row each.  This table is the one place that knows
// how many tools there are, their order, the button that chooses each, what
// choosing it does, what Define means for it, its cursor in the view and what
// it does with the mouse.  The tool panel, the Transparancy Control, the
// status refresh, the main loop and the view's cursor all read it; the drawing
// mode buttons of the tool panel have their own table below.
//
// Adding a tool:
//   1. tools.h (this file): an enumerator in Tool, just before kToolEnd (its
//      value is the tool mode the editor state holds); a free gadget number
//      for its button in gid; a row in kTools, in enumerator order.
//   2. tools.cpp: the function the row names in `use`, run every loop turn
//      while the tool is chosen; declare it below.  A new Mask tool also
//      tells the Global button (controls.cpp) what it does to one tile.
//   3. assets.cpp: its 16 x 16 picture at the row's sheet place on the gadget
//      sheet (the row's image number is cut from there at start-up).
// A forgotten part fails the build where it can: the static_asserts below
// refuse a missing, extra or misplaced row, a row without a use, and two
// buttons or two pictures sharing a number; tools.cpp refuses a button number
// that another named gadget has, startup.cpp a picture number another picture
// has; a switch over ToolKind or ToolCursor that misses a kind does not
// compile (-Wswitch under -Werror).  What the compiler cannot see, the tests
// check row by row on the running program: tools_test.cpp that each button
// exists where its row says and chooses its tool, surface_test.cpp that the
// sheet holds a picture at each row's sheet place.

#include <array>
#include <cstddef>
#include <iterator>

#include "tessaplot/geometry.h"
#include "tessaplot/tk/toolkit.h"

namespace tessaplot::app {

class Editor;

// Tool modes, in the order of kTools.
enum Tool : int {
  kToolDelete = 1,
  kToolSingle,
  kToolRange,
  kToolBrush,
  kToolPick,   // colour selecting
  kToolSolid,  // solid mask setting
  kToolKey,    // transparency (colour-key) mask setting
  kToolEnd     // one past the last tool
};
inline constexpr int kFirstTool = kToolDelete;

// Gadget numbers of the tool buttons and the rest of the tool panel.
namespace gid {
// The tool panel along the top of the main window.
inline constexpr int kDeleteTool = 0;
inline constexpr int kDefine = 1;
inline constexpr int kSingleTool = 2;
inline constexpr int kRangeTool = 3;
inline constexpr int kBrushTool = 4;
inline constexpr int kFirstMode = 5;  // 5 + drawing mode
// The Transparancy Control's tool buttons.
inline constexpr int kPick = 249, kSolid = 250, kKey = 251;
}  // namespace gid

// What choosing the tool does and how it takes part in the rest of the panel.
enum class ToolKind {
  Edit,        // paints cells in the drawing modes; becomes the last edit tool
  ColourPick,  // its button toggles it; a release over the view goes back to
               // the last edit tool
  Mask,        // sets tiles' transparency; enables the Global button
};

// What Define (or the tile sheet, which is only ever defined from) makes of
// an edit tool.
enum class DefineUse {
  None,          // nothing: choosing the tool switches Define off, and its
                 // button is greyed while the tile sheet is edited
  PicksCell,     // takes the paint value from under the pointer
  CapturesRect,  // copies the dragged rectangle into the tool's buffer
};

// What the view shows under the pointer besides the cell frame.
enum class ToolCursor {
  Cells,        // the cells the stroke will paint, in the tool's marker
  BrushStamps,  // the brush's footprint, in the tool's marker
  CrossHair,    // lines through the pointer's pixel, no cell frame
  TileRect,     // the dragged rectangle's tiles, inverted
};

// Where a tool's button lives; the main loop routes the gadget events of
// both places to the tool choice.
enum class ToolButtonPlace { Panel, TransparencyControl };

// What the tool does every loop turn while it is chosen.
using ToolUse = void (*)(Editor& editor, Tool self);
void useCellTool(Editor& editor, Tool self);  // delete, single, range
void useBrushTool(Editor& editor, Tool self);
void useColourPick(Editor& editor, Tool self);
void useSolidMask(Editor& editor, Tool self);
void useKeyMask(Editor& editor, Tool self);

struct ToolSpec {
  Tool tool;
  const char* name;  // also its button's tip
  int gadget;
  ToolButtonPlace place;
  tk::Rect rect;  // of the button, in its window
  int image;      // gadget image number of the button's picture ...
  int sheetX, sheetY;  // ... cut 16 x 16 from here on Gadgets.bmp
  ToolKind kind;
  DefineUse define;
  ToolCursor cursor;
  int marker;  // marker image of its cursor and of a Define rectangle (0 none)
  ToolUse use;
};

inline constexpr ToolSpec kTools[] = {
    {kToolDelete, "Delete tool", gid::kDeleteTool, ToolButtonPlace::Panel, {204, 2, 26, 26}, 11, 0,
     80, ToolKind::Edit, DefineUse::None, ToolCursor::Cells, 6, useCellTool},
    {kToolSingle, "Single tool", gid::kSingleTool, ToolButtonPlace::Panel, {292, 2, 26, 26}, 12, 0,
     96, ToolKind::Edit, DefineUse::PicksCell, ToolCursor::Cells, 8, useCellTool},
    {kToolRange, "Range tool", gid::kRangeTool, ToolButtonPlace::Panel, {318, 2, 26, 26}, 13, 0, 112,
     ToolKind::Edit, DefineUse::CapturesRect, ToolCursor::Cells, 9, useCellTool},
    {kToolBrush, "Brush tool", gid::kBrushTool, ToolButtonPlace::Panel, {344, 2, 26, 26}, 14, 0, 128,
     ToolKind::Edit, DefineUse::CapturesRect, ToolCursor::BrushStamps, 10, useBrushTool},
    {kToolPick, "Colour selecting tool", gid::kPick, ToolButtonPlace::TransparencyControl,
     {3, 20, 22, 22}, 30, 16, 224, ToolKind::ColourPick, DefineUse::None, ToolCursor::CrossHair, 0,
     useColourPick},
    {kToolSolid, "Solid mask setting tool", gid::kSolid, ToolButtonPlace::TransparencyControl,
     {37, 20, 22, 22}, 31, 16, 208, ToolKind::Mask, DefineUse::None, ToolCursor::TileRect, 0,
     useSolidMask},
    {kToolKey, "Transparancy mask setting tool", gid::kKey, ToolButtonPlace::TransparencyControl,
     {61, 20, 22, 22}, 32, 16, 240, ToolKind::Mask, DefineUse::None, ToolCursor::TileRect, 0,
     useKeyMask},
};
inline constexpr int kToolCount = int(std::size(kTools));

// The tool panel's drawing mode buttons, one per DrawMode, in its order.
// Their tips are drawModeName's.
struct ModeButton {
  DrawMode mode;
  tk::Rect rect;
  int image;  // cut 16 x 16 from (sheetX, sheetY) of Gadgets.bmp
  int sheetX, sheetY;
};

inline constexpr ModeButton kModeButtons[] = {
    {kFreehandMode, {380, 2, 26, 26}, 15, 0, 144},
    {kLineMode, {406, 2, 26, 26}, 16, 0, 160},
    {kRectangleLineMode, {432, 2, 26, 26}, 17, 0, 176},
    {kFilledRectangleMode, {458, 2, 26, 26}, 18, 0, 192},
    {kCurveLineMode, {484, 2, 26, 26}, 19, 0, 208},
    {kLineCircleMode, {510, 2, 26, 26}, 20, 0, 224},
    {kFilledCircleMode, {536, 2, 26, 26}, 21, 0, 240},
    {kFloodFillMode, {562, 2, 26, 26}, 22, 0, 256},
};
inline constexpr int kDrawModeCount = int(std::size(kModeButtons));

constexpr int modeGadget(int mode) { return gid::kFirstMode + mode; }

// The row of a tool mode; nullptr for a number that is no tool.
constexpr const ToolSpec* findTool(int mode) {
  return mode >= kFirstTool && mode < kToolEnd ? &kTools[mode - kFirstTool] : nullptr;
}
// The row whose button is the gadget; nullptr for any other gadget.
constexpr const ToolSpec* findToolByGadget(int gadget) {
  for (const ToolSpec& t : kTools)
    if (t.gadget == gadget) return &t;
  return nullptr;
}
constexpr bool isEditTool(int mode) {
  const ToolSpec* t = findTool(mode);
  return t && t->kind == ToolKind::Edit;
}

// ---- what the compiler checks ---------------------------------------------------------------------

namespace tool_checks {

template <size_t N>
constexpr bool distinct(const std::array<int, N>& v) {
  for (size_t i = 0; i < N; ++i)
    for (size_t j = 0; j < i; ++j)
      if (v[i] == v[j]) return false;
  return true;
}

constexpr bool rowsFollowTheEnumerators() {
  if (kToolCount != kToolEnd - kFirstTool) return false;
  for (int i = 0; i < kToolCount; ++i)
    if (kTools[i].tool != kFirstTool + i) return false;
  return true;
}

constexpr bool everyRowIsFilledIn() {
  for (const ToolSpec& t : kTools)
    if (!t.name || !t.use || t.rect.w <= 0 || t.rect.h <= 0) return false;
  return true;
}

constexpr bool modeRowsFollowTheDrawModes() {
  if (kDrawModeCount != kFloodFillMode + 1) return false;
  for (int i = 0; i < kDrawModeCount; ++i)
    if (kModeButtons[i].mode != i) return false;
  return true;
}

// Every gadget of the tool panel and every tool button.
constexpr std::array<int, kToolCount + kDrawModeCount + 1> toolGadgets() {
  std::array<int, kToolCount + kDrawModeCount + 1> g{};
  size_t n = 0;
  for (const ToolSpec& t : kTools) g[n++] = t.gadget;
  for (const ModeButton& m : kModeButtons) g[n++] = modeGadget(m.mode);
  g[n++] = gid::kDefine;
  return g;
}

// The picture of every tool button and mode button.
constexpr std::array<int, kToolCount + kDrawModeCount> toolImages() {
  std::array<int, kToolCount + kDrawModeCount> g{};
  size_t n = 0;
  for (const ToolSpec& t : kTools) g[n++] = t.image;
  for (const ModeButton& m : kModeButtons) g[n++] = m.image;
  return g;
}

}  // namespace tool_checks

static_assert(tool_checks::rowsFollowTheEnumerators(),
              "kTools needs one row per Tool enumerator, in enumerator order");
static_assert(tool_checks::everyRowIsFilledIn(), "a kTools row lacks its name, use or button size");
static_assert(tool_checks::modeRowsFollowTheDrawModes(),
              "kModeButtons needs one row per DrawMode, in DrawMode order");
static_assert(tool_checks::distinct(tool_checks::toolGadgets()),
              "two tool panel or tool buttons share a gadget number");
static_assert(tool_checks::distinct(tool_checks::toolImages()),
              "two tool or mode buttons share a picture number");

}  // namespace tessaplot::app
