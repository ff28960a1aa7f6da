// Stands in for the filesystem command module until it is built: starts, stops and
// registers nothing.  Delete this file when the module lands.
#include "vexil/modules.h"

namespace vx {
bool filesystem_create() { return true; }
bool filesystem_destroy() { return true; }
void filesystem_link(RegisterFn) {}
}  // namespace vx
