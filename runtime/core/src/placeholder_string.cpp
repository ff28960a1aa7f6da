// Stands in for the string command module until it is built: starts, stops and
// registers nothing.  Delete this file when the module lands.
#include "vexil/modules.h"

namespace vx {
bool string_create() { return true; }
bool string_destroy() { return true; }
void string_link(RegisterFn) {}
}  // namespace vx
