// The 3D model formats as the rest of the runtime sees them: one call that
// puts the model readers (.x, .3ds, .v3d) and the key-frame animation
// hooks into the 3D command module's seams.  The readers, the mesh builder
// and the MD2 model are internal to the folder.
#pragma once

namespace vx {

// Fills the slots still empty; the 3D command module calls it when it is
// created.
void installModelFormats();

}  // namespace vx
