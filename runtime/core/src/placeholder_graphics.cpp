// Stands in for the graphics command module until it is built: starts, stops and
// registers nothing.  Delete this file when the module lands.
#include "vexil/modules.h"

namespace vx {
bool graphics_create() { return true; }
bool graphics_destroy() { return true; }
void graphics_link(RegisterFn) {}
}  // namespace vx
