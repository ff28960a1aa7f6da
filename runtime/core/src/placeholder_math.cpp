// Stands in for the math command module until it is built: starts, stops and
// registers nothing.  Delete this file when the module lands.
#include "vexil/modules.h"

namespace vx {
bool math_create() { return true; }
bool math_destroy() { return true; }
void math_link(RegisterFn) {}
}  // namespace vx
