#pragma once
// Tessaplot settings record: filled once at start-up, read everywhere.

#include <cstdint>
#include <string>

namespace tessaplot {

struct EditorSettings {
  int32_t startMaximised = 0;
  int32_t alwaysOnTop = 0;
  int32_t mainWindowX = 0;
  int32_t mainWindowY = 0;
  int32_t mainWindowWidth = 600;
  int32_t mainWindowHeight = 400;
  int32_t tileWidth = 32;
  int32_t tileHeight = 32;
  int32_t reservedInt = 0;        // kept in the record, read by nobody
  std::string reservedText;       // kept in the record, read by nobody
  int32_t curveDepth = 3;         // midpoint subdivision depth of curve lines
  int32_t circleStepA = 3;        // negative decision grows by 2 * (x + this)
  int32_t circleStepB = 5;        // otherwise by 2 * (x - y) + this
  int32_t fillProgress = 2;       // 2 marks filled cells per pass, 1 random colour, else nothing
  int32_t randomPick = 1;         // range tool picks source cells at random (1) or in turn
  int32_t restartPicks = 1;       // in-turn picking restarts with every stroke and capture
  int32_t brushPreviewTiles = 1;  // freehand brush preview shows the brush's tiles
  int32_t brushSpacing = 1;       // read by the brush tool
  int32_t editVisibleOnly = 1;    // tools write only visible cells; fill bounded by the view
  int32_t writeEmptyCells = 0;    // copies also write negative (empty) source cells
  int32_t undoRingSize = 0x28000; // undo entries per buffer (163,840)
  int32_t lockOtherList = 1;      // the display list not holding the edited buffer is disabled
};

// The defaults; the main window is centred on a screen of the given size.
EditorSettings loadDefaultSettings(int screenWidth, int screenHeight);

}  // namespace tessaplot
