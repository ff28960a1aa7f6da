// Registration of the command families not written yet: each registers
// nothing until its own file replaces it here.
#include "g3d_module.h"

namespace vx::g3d {

void registerG3DCameras(RegisterFn) {}
void registerG3DEntities(RegisterFn) {}
void registerG3DTransforms(RegisterFn) {}
void registerG3DCollisions(RegisterFn) {}

}  // namespace vx::g3d
