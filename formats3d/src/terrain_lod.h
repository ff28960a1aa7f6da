// The level of detail of a terrain's square height field, drawn
// adaptively: a binary tree of right triangles over the square is
// refined every frame, most important split first, until the triangle
// budget (the detail) is reached; forced splits of the neighbour across a
// hypotenuse keep the mesh free of cracks.  Per-node errors are kept up to
// date as heights change.  Collision walks the same tree, descending only
// where a node is not flat.
//
// The per-frame state (vertex pool, triangle nodes, split queue) is
// process-wide and reused: terrains are refined one after the other on the
// script thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "e3d_camera.h"
#include "e3d_collision.h"
#include "e3d_math.h"
#include "e3d_terrain.h"

namespace vx {
class MeshBuffer;
}

namespace vx::e3d {

class Model;

// byte / 255 for every byte: a look-up instead of a division on the
// refinement's hot path, with the very same values.
inline constexpr std::array<float, 256> kByteHeights = [] {
  std::array<float, 256> t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = float(i) / 255.f;
  return t;
}();

class TerrainLOD final : public TerrainDetailer {
 public:
  // Over the store of one terrain, which outlives it.
  explicit TerrainLOD(TerrainRep& store);
  ~TerrainLOD() override;
  TerrainLOD(const TerrainLOD&) = delete;
  TerrainLOD& operator=(const TerrainLOD&) = delete;

  // A new detail in the store makes a new mesh buffer of detail + 32.
  void detailChanged() override;
  // Errors updated around the sample (realtime) or rebuilt before their
  // next use.
  void heightChanged(int32_t x, int32_t z, bool realtime) override;
  void render(Terrain& terrain, const RenderView& view) override { render(terrain, view.world); }
  bool collide(const Ray& ray, float radius, Collision& c, const Transform& t) override;

  int32_t size() const { return size_; }
  int32_t detail() const { return detail_; }
  // byte / 255, wrapping.
  float height(int32_t x, int32_t z) const {
    return kByteHeights[store_.heights[sample(x, z)]];
  }
  // Refines against the world-space view volume, writes the mesh and
  // queues it on `model`.
  void render(Model& model, const Frustum& world);

  // Unit normal at a grid point from its four neighbour triangles.
  Vector normalAt(int32_t x, int32_t z) const;

  // For tests and statistics.
  bool errorsValid() const { return errorsValid_; }
  const std::vector<uint16_t>& errors() const { return errors_; }
  void rebuildErrors();
  MeshBuffer* mesh() const { return mesh_; }
  int32_t meshVertexCapacity() const { return vertexCap_; }
  int32_t meshTriangleCapacity() const { return triangleCap_; }
  // Culling off: every triangle is kept whatever the view (crack tests).
  static void setCulling(bool on);
  // The split queue as a plain binary heap (checking the bucketed one).
  static void setPlainHeap(bool on);
  struct FrameStats {
    int32_t vertices = 0, triangles = 0, live = 0, maxLive = 0, forced = 0;
    int32_t errorRebuilds = 0;
  };
  static const FrameStats& lastFrame();
  // Final triangles tested by collisions so far, and degenerate ones met.
  static int64_t collisionTriangles();
  static int64_t degenerateTriangles();
  // Positions of the last render's vertices (before morphing too) and its
  // triangles as (apex, right, left), kept while capturing is on.
  static void setCapture(bool on);
  static const std::vector<Vector>& lastVertices();
  static const std::vector<Vector>& lastBaseVertices();
  static const std::vector<uint16_t>& lastTriangles();

 private:
  struct Grid {
    int32_t x, z;
  };
  size_t sample(int32_t x, int32_t z) const {
    return size_t((uint32_t(z) & mask_) << n_ | (uint32_t(x) & mask_));
  }
  uint16_t error(int64_t i, Grid a, Grid l, Grid r, const Grid* changed);
  // The box that holds node i's triangle and, when the node is rough (its
  // descendants differ from it), everything below it up to its error bound.
  Box nodeBox(int64_t i, Grid a, Grid l, Grid r, bool& rough) const;
  bool walkLine(int64_t i, Grid a, Grid l, Grid r, const Vector& p0, const Vector& p1,
                const Ray& ray, Collision& c, const Transform& t);
  bool walkSphere(int64_t i, Grid a, Grid l, Grid r, const Box& query, const Ray& ray,
                  float radius, Collision& c, const Transform& t);
  bool finalTriangle(Grid a, Grid l, Grid r, const Box* query, const Ray& ray, float radius,
                     Collision& c, const Transform& t);
  void makeMesh();

  TerrainRep& store_;
  std::vector<uint16_t> errors_;
  MeshBuffer* mesh_ = nullptr;
  uint64_t meshScene_ = 0;
  int32_t size_, n_;
  uint32_t mask_;
  int64_t limit_;
  int32_t detail_ = -1;
  int32_t vertexCap_ = 0, triangleCap_ = 0;
  bool errorsValid_ = true;
};

}  // namespace vx::e3d
