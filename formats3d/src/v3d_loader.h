// The runtime's own model format, .v3d: a tree of tagged chunks holding
// textures, brushes and a node hierarchy with meshes, bones with vertex
// weights and animation keys.
#pragma once

#include "mesh_loader.h"

namespace vx::e3d {

class V3DMeshLoader final : public MeshLoader {
 public:
  // The conversion transform and the flags do not apply to this format.
  MeshModel* loadBytes(std::span<const uint8_t> bytes, const std::string& file,
                       const Transform& conversion, int32_t flags) override;
};

}  // namespace vx::e3d
