// Stands in for the audio command module until it is built: starts, stops and
// registers nothing.  Delete this file when the module lands.
#include "vexil/modules.h"

namespace vx {
bool audio_create() { return true; }
bool audio_destroy() { return true; }
void audio_link(RegisterFn) {}
}  // namespace vx
