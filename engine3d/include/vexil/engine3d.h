// The 3D scene engine as the rest of the runtime sees it: the command
// module's life functions live in the module chain (vexil/modules.h); what
// other folders may ask of the engine itself is declared here.
#pragma once

#include <cstdint>

namespace vx::e3d {

// Texture frame records alive (a shared cached load counts once).
int32_t activeTextureRecords();

}  // namespace vx::e3d
