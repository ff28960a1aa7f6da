// The .3ds reader: a tree of chunks whose editor part gives triangle
// meshes and materials and whose keyframer part gives the hierarchy,
// pivots and animation keys.
#pragma once

#include "mesh_loader.h"

namespace vx::e3d {

class ThreeDSMeshLoader final : public MeshLoader {
 public:
  MeshModel* loadBytes(std::span<const uint8_t> bytes, const std::string& file,
                       const Transform& conversion, int32_t flags) override;
};

}  // namespace vx::e3d
