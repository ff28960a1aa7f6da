// Deterministic runs.  A run becomes repeatable frame for frame when a frame
// hook is set (in process) or an input script is given (VEXIL_INPUT_SCRIPT):
// the runtime then keeps a virtual clock at a 60 Hz refresh, reports no
// joystick, takes no input from the window, renders sound on the offline
// device, and calls the hook at every refresh boundary that a wait crosses.
// Step n is the n-th boundary after the display opened; step 0 is the opening
// itself.  Without hook and script nothing of this happens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx {

using FrameHook = std::function<void(int64_t step)>;

// Sets the hook of the runs that start from now on; an empty function clears
// it.  Set it between runs, never during one.
void setFrameHook(FrameHook hook);
bool frameHookSet();

// ---------------------------------------------------------------------------
// Input scripts.  Text, one instruction a line:
//   <step> <+code|-code>...   keys (1-255) go down (+) or up (-)
//   <step> shot <name>        the front picture is saved as <name>.png
//   <step> end                the program is asked to end
//   # ...                     a comment (also after an instruction)
// Steps never decrease.  After the last line the keys stay as set.
struct ScriptLine {
  int64_t step = 0;
  int32_t line = 0;           // 1-based line number in the file
  std::vector<int32_t> keys;  // +code: down, -code: up
  std::string shot;           // non-empty: a shot of that name
  bool end = false;
};

struct InputScript {
  std::string file;
  std::vector<ScriptLine> lines;
};

// Parses a script's text; false with `error` = "<file>:<line>: <what>" for the
// first malformed line.
bool parseInputScript(const std::string& text, const std::string& file, InputScript& out,
                      std::string& error);
// Reads and parses a script file; a missing or unreadable file is an error.
bool loadInputScript(const std::string& path, InputScript& out, std::string& error);

// A frame hook that plays a script: at each step the lines due are applied to
// the keyboard, shots are written into `shotDir` (empty: the working folder)
// and an end line posts the end request.
FrameHook scriptPlayer(InputScript script, std::string shotDir);

// Start-up of a program: when VEXIL_INPUT_SCRIPT names a file, reads it and
// sets its player as the frame hook (shots into VEXIL_SHOT_DIR).  False with a
// message naming file and line when the script cannot be used; true when it
// was installed or the variable is unset.
bool installInputScriptFromEnvironment(std::string& error);

}  // namespace vx
