// The 3D model formats as the rest of the runtime sees them: one call that
// puts the model readers of the format table (.x, .3ds, .v3d) and the MD2
// model maker into the 3D command module's seams.  The readers, the mesh builder and the MD2
// model are internal to the folder.
#pragma once

namespace vx {

// Fills the slots still empty; the module chain's composition root calls it
// before the 3D command module is created.
void installModelFormats();

}  // namespace vx
