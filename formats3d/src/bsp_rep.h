// A compiled level (IBSP version 46) turned into what the engine draws and
// collides with: a tree of nodes and leaves for visibility, the cluster
// visibility rows, one mesh buffer per (texture, light map) pair holding
// every face that uses the pair, the textures and light maps, and one mesh
// collider.  Shared read-only by every copy of the level's entity.
//
// The file is read into one buffer and decoded field by field; every index
// between records is checked before use, so a damaged file loads less (or
// nothing) but never reads outside itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "e3d_brush.h"
#include "e3d_math.h"
#include "e3d_texture.h"
#include "mesh_collider.h"

namespace vx {
class MeshBuffer;
}

namespace vx::e3d {

struct BSPGroup;

// One drawn file face: a range of its group's mesh buffer.
struct BSPFace {
  BSPGroup* group = nullptr;
  int32_t firstVertex = 0, vertexCount = 0, firstTriangle = 0, triangleCount = 0;
  bool queued = false;  // already queued in the frame being drawn
};

// The faces of one (texture, light map) pair.
struct BSPGroup {
  Brush brush;
  MeshBuffer* mesh = nullptr;
  uint64_t meshScene = 0;  // the scene the buffer was made under
  std::vector<BSPFace*> queued;
  int32_t texture = -1, lightMap = -1;
  int32_t vertexCount = 0, triangleCount = 0;
};

struct BSPLeaf {
  int32_t cluster = -1;  // negative: outside the level
  Box box;
  std::vector<BSPFace*> faces;
};

struct BSPNode {
  Box box;
  Plane plane;
  // ≥ 0: a node; < 0: leaf −1 − k.
  int32_t child[2] = {0, 0};
};

class BSPRep {
 public:
  // Not loaded (loaded() false) when the file cannot be read or used.
  BSPRep(const std::string& file, float gammaAdj);
  BSPRep(const uint8_t* data, size_t size, float gammaAdj);
  ~BSPRep();
  BSPRep(const BSPRep&) = delete;
  BSPRep& operator=(const BSPRep&) = delete;

  bool loaded() const { return !nodes_.empty(); }

  // Light maps on: each group draws its light map under its surface
  // texture; off: the surface texture alone.  The same value again changes
  // nothing.
  void setLighting(bool on);
  bool lighting() const { return lighting_; }

  // trunc(pow(v / 255, 1 − gammaAdj) · 255) for every byte, kept in 0..255.
  static void gammaTable(float gammaAdj, uint8_t table[256]);

  int32_t references = 1;
  float ambient[3] = {0, 0, 0};

  const std::vector<BSPNode>& nodes() const { return nodes_; }
  const std::vector<BSPLeaf>& leaves() const { return leaves_; }
  const std::vector<std::unique_ptr<BSPFace>>& faces() const { return faces_; }
  const std::vector<std::unique_ptr<BSPGroup>>& groups() const { return groups_; }
  const std::vector<Texture>& textures() const { return textures_; }
  const std::vector<Texture>& lightMaps() const { return lightMaps_; }
  // No rows: every leaf is visible from everywhere.
  int32_t clusters() const { return clusters_; }
  int32_t bytesPerCluster() const { return bytesPerCluster_; }
  const std::vector<uint8_t>& visibility() const { return vis_; }
  MeshCollider* collider() const { return collider_.get(); }
  int32_t colliderVertices() const { return colliderVertices_; }
  int32_t colliderTriangles() const { return colliderTriangles_; }

  // The groups with faces queued in the frame being drawn, in the order
  // first reached.
  std::vector<BSPGroup*> drawList;

 private:
  struct Loader;
  void load(const uint8_t* data, size_t size, float gammaAdj);

  std::vector<BSPNode> nodes_;
  std::vector<BSPLeaf> leaves_;
  std::vector<std::unique_ptr<BSPFace>> faces_;
  std::vector<std::unique_ptr<BSPGroup>> groups_;
  std::vector<Texture> textures_;
  std::vector<Texture> lightMaps_;
  int32_t clusters_ = 0, bytesPerCluster_ = 0;
  std::vector<uint8_t> vis_;
  bool lighting_ = false;
  std::unique_ptr<MeshCollider> collider_;
  int32_t colliderVertices_ = 0, colliderTriangles_ = 0;
};

}  // namespace vx::e3d
