// Surface: the part of a mesh drawn with one brush.  It holds the vertices,
// the triangles indexing them and the device copy (a mesh buffer), and
// remembers how much of each array the device copy already holds, so that a
// frame uploads only what changed.  Every change of shape bumps the owning
// mesh's geometry counter, from which the mesh refreshes its box, normals
// and collider.
#pragma once

#include <cstdint>
#include <vector>

#include "e3d_brush.h"
#include "e3d_math.h"

namespace vx {
class MeshBuffer;
}

namespace vx::e3d {

class MeshRep;

struct Vertex {
  float coords[3] = {0, 0, 0};
  float normal[3] = {0, 0, 0};
  float color[3] = {0, 0, 0};
  float tex[2][2] = {{0, 0}, {0, 0}};
  int32_t bone = 0;

  Vector position() const { return {coords[0], coords[1], coords[2]}; }
  Vector getNormal() const { return {normal[0], normal[1], normal[2]}; }
};
static_assert(sizeof(Vertex) == 56);

struct Triangle {
  uint16_t verts[3] = {0, 0, 0};
};
static_assert(sizeof(Triangle) == 6);

// A bone of a skinned mesh: the transform deforming its vertices and the
// matrix carrying their normals (the cofactor of the transform's matrix).
struct Bone {
  Transform tform;
  Matrix normalMatrix;
};

class Surface {
 public:
  // A 16-bit index addresses this many vertices.
  static constexpr int32_t kMaxVertices = 65536;

  explicit Surface(MeshRep* owner);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int32_t handle() const { return handle_; }
  static Surface* fromHandle(int32_t id);
  MeshRep* owner() const { return owner_; }

  const Brush& getBrush() const { return brush_; }
  void paint(const Brush& b);
  void clear(bool vertices, bool triangles);

  int32_t vertexCount() const { return int32_t(vertices_.size()); }
  int32_t triangleCount() const { return int32_t(triangles_.size()); }
  const Vertex& vertex(int32_t i) const { return vertices_[size_t(i)]; }
  const Triangle& triangle(int32_t i) const { return triangles_[size_t(i)]; }

  void addVertex(const Vertex& v);
  void addTriangle(const Triangle& t);
  void setTriangle(int32_t i, const Triangle& t);
  void setVertexCoords(int32_t i, const Vector& p);
  // Normal, colour and uv writes change nothing the mesh derives from its
  // geometry: they only make the vertex go to the device again.
  void setVertexNormal(int32_t i, const Vector& n);
  void setVertexColor(int32_t i, float r, float g, float b);
  void setVertexTexCoords(int32_t i, float u, float v, int32_t set);

  // Smooth normals: vertices at one position (within 1e-6 per axis) share
  // the sum of the unit normals of the faces using it.
  void updateNormals();

  // The device copy brought up to date; null when there is nothing to draw
  // or no buffer can be had (then the next call tries again).
  MeshBuffer* meshBuffer();
  // Every vertex rewritten through its bone; null as above.
  MeshBuffer* skinnedMeshBuffer(const std::vector<Bone>& bones);

  // For tests: what the device copy holds and was made for.
  int32_t uploadedVertices() const { return vertMark_; }
  int32_t uploadedTriangles() const { return triMark_; }
  int32_t vertexCapacity() const { return vertCap_; }
  int32_t triangleCapacity() const { return triCap_; }

  // A colour component 0..1 as a byte (clamped, truncated).
  static uint32_t colorByte(float q);

 private:
  bool ensureBuffer(bool exact);
  void writeTriangles();
  void dropBuffer();

  int32_t handle_;
  MeshRep* owner_;
  Brush brush_;
  MeshBuffer* mesh_ = nullptr;
  uint64_t serial_ = 0;  // the scene the buffer belongs to
  std::vector<Vertex> vertices_;
  std::vector<Triangle> triangles_;
  int32_t vertCap_ = 0, triCap_ = 0;
  int32_t vertMark_ = 0, triMark_ = 0;
};

}  // namespace vx::e3d
