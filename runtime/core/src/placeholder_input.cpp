// Stands in for the input command module until it is built: starts, stops and
// registers nothing.  Delete this file when the module lands.
#include "vexil/modules.h"

namespace vx {
bool input_create() { return true; }
bool input_destroy() { return true; }
void input_link(RegisterFn) {}
}  // namespace vx
