// Stands in for the stream command module until it is built: starts, stops and
// registers nothing.  Delete this file when the module lands.
#include "vexil/modules.h"

namespace vx {
bool stream_create() { return true; }
bool stream_destroy() { return true; }
void stream_link(RegisterFn) {}
}  // namespace vx
