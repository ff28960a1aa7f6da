// The .x model reader: frames become MeshModel nodes with their local
// transforms, meshes are built with one Brush per material, and animation
// sets give key sets to the frames they name, played by an Animator on the
// root.
#pragma once

#include "mesh_loader.h"

namespace vx::e3d {

class XMeshLoader final : public MeshLoader {
 public:
  MeshModel* loadBytes(std::span<const uint8_t> bytes, const std::string& file,
                       const Transform& conversion, int32_t flags) override;
};

}  // namespace vx::e3d
