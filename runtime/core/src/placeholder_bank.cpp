// Stands in for the bank command module until it is built: starts, stops and
// registers nothing.  Delete this file when the module lands.
#include "vexil/modules.h"

namespace vx {
bool bank_create() { return true; }
bool bank_destroy() { return true; }
void bank_link(RegisterFn) {}
}  // namespace vx
