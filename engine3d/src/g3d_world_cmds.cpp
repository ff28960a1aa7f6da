#include "g3d_module.h"

namespace vx::g3d {

void registerG3DWorld(RegisterFn) {}

}  // namespace vx::g3d
