// Compiled levels and terrains for the 3D commands.
#pragma once

namespace vx {

// LoadBSP, BSPAmbientLight and BSPLighting reach the level reader and its
// entity, and terrains made from now on draw with the level of detail and
// collide as polygons.
void installLevelFormats();

}  // namespace vx
