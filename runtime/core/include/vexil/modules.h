// The command modules' create, destroy and link functions.  Each command
// module defines its three; the core strings them into the module chain.
#pragma once

#include "vexil/core.h"

namespace vx {

#define VX_DECLARE_MODULE(name) \
  bool name##_create();         \
  bool name##_destroy();        \
  void name##_link(RegisterFn cb);

VX_DECLARE_MODULE(basic)       // runtime/lang
VX_DECLARE_MODULE(math)        // runtime/system
VX_DECLARE_MODULE(string)      // runtime/system
VX_DECLARE_MODULE(stream)      // runtime/io
VX_DECLARE_MODULE(sockets)     // net
VX_DECLARE_MODULE(filesystem)  // runtime/io
VX_DECLARE_MODULE(bank)        // runtime/io
VX_DECLARE_MODULE(graphics)    // runtime/gfx2d
VX_DECLARE_MODULE(input)       // runtime/input
VX_DECLARE_MODULE(audio)       // sound/service
VX_DECLARE_MODULE(multiplay)   // net
VX_DECLARE_MODULE(graphics3d)  // engine3d

#undef VX_DECLARE_MODULE

// The system commands and debugger hooks, registered first (runtime/system).
void system_link(RegisterFn cb);

}  // namespace vx
