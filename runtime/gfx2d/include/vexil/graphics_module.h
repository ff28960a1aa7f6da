// The graphics command module as other modules reach it: the open device,
// the current buffer, the 3D engine's open and close hooks, and the keyboard
// seam of the text console.
#pragma once

#include <cstdint>

#include "vexil/graphics_device.h"

namespace vx {

// The open display's device (null when none is open).
GraphicsDevice* graphicsDevice();
// The canvas drawing commands use (SetBuffer).
Canvas* currentBuffer();
// SetBuffer as the command does it: origin and viewport reset, the current
// colours and font applied.
void setCurrentBuffer(Canvas* canvas);

// The 3D engine's hooks.  `open` runs right after Graphics3D opened the
// display and raises "Unable to create 3D Scene" when it cannot make its
// scene; `close` runs first whenever a display's contents are closed.
// Without hooks, open asks the device for a scene and close frees it.
void setGraphics3DHooks(void (*open)(), void (*close)());

// What the console's Input needs of the keyboard.  By default it is the input
// module's keyboard (no keys while input is closed); tests may put their own
// in place (null goes back to the default).
class ConsoleKeys {
 public:
  virtual ~ConsoleKeys() = default;
  // The next queued key code, 0 when none.
  virtual int32_t getKey() = 0;
  virtual bool keyDown(int32_t code) = 0;
  // The character of a key code (0 when it has none): 1 Home, 2 End,
  // 4 Delete, 8 Backspace, 13 Enter, 27 Escape, 28-31 arrows.
  virtual int32_t keyToAscii(int32_t code) = 0;
};
void setConsoleKeys(ConsoleKeys* keys);

}  // namespace vx
