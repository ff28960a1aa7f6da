// What the model readers have in common: the loader interface the loading
// commands pick by file extension, the load flags, and the facts a reader
// derives from its conversion transform.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "e3d_math.h"

namespace vx::e3d {

class MeshModel;

namespace loadflags {
constexpr int32_t kCollapse = 1;       // the mesh will be collapsed into one
constexpr int32_t kAnimationOnly = 2;  // keys only, no geometry
}  // namespace loadflags

class MeshLoader {
 public:
  virtual ~MeshLoader() = default;
  // The root of what the file holds, or null when it cannot be opened or is
  // not of this reader's format.
  MeshModel* load(const std::string& file, const Transform& conversion, int32_t flags);
  // The same from bytes in memory; `file` names it for texture look-ups
  // (textures are found beside it).
  virtual MeshModel* loadBytes(std::span<const uint8_t> bytes, const std::string& file,
                               const Transform& conversion, int32_t flags) = 0;
};

// Largest model file read (a bigger one is not loaded).
constexpr size_t kMaxModelFile = size_t(1) << 30;

// The whole file, or false when it cannot be read.
bool readWholeFile(const std::string& file, std::vector<uint8_t>& out);

// Each axis and the position within 1e-6 of the identity.
bool isIdentity(const Transform& t);

}  // namespace vx::e3d
