// The built-in shapes, unit sized around the origin, and baking a light
// into a mesh's vertex colours.  Their vertex and triangle layouts are
// visible to scripts through the vertex commands and are fixed.
#pragma once

#include <cstdint>

#include "mesh_model.h"

namespace vx::e3d {

MeshModel* createCube(const Brush& b);
// 2..100 segments (larger counts overflow 16-bit indices).
MeshModel* createSphere(int32_t segments, const Brush& b);
// 3..100 segments; solid adds the caps (or base) as a second surface.
MeshModel* createCylinder(int32_t segments, bool solid, const Brush& b);
MeshModel* createCone(int32_t segments, bool solid, const Brush& b);

// Range 0 adds the colour to every vertex; otherwise vertices facing the
// light gain colour · cos · (range / distance).  No clamping.
void lightMesh(MeshModel& mesh, float r, float g, float b, float range, const Vector& pos);

}  // namespace vx::e3d
