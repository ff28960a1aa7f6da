// The polygon-collision form of a mesh: a copy of its positions and
// triangles under a binary tree of boxes, split at the median of the
// triangle centres along the longest axis.  It answers the earliest hit of
// a swept sphere (or ray) under a transform, and whether two meshes meet.
// Sweeps walk a flat copy of the tree whose leaves hold their triangles'
// boxes and vertices in place, in the tree's order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "e3d_collision.h"
#include "e3d_math.h"

namespace vx::e3d {

struct ColliderTriangle {
  int32_t surface = 0;  // handed through to hits
  int32_t verts[3] = {0, 0, 0};
  uint16_t index = 0;  // within its surface
};

struct ColliderNode {
  Box box;
  std::unique_ptr<ColliderNode> left, right;
  std::vector<int32_t> triangles;  // leaves only
};

class MeshCollider {
 public:
  static constexpr size_t kMaxLeafTriangles = 16;

  MeshCollider(const std::vector<Vector>& vertices, const std::vector<ColliderTriangle>& triangles);

  // The sphere of radius r swept along the world-space ray against the
  // triangles taken through t; the earliest hit goes into c with its
  // surface and triangle.
  bool collide(const Ray& ray, float r, Collision& c, const Transform& t) const;
  // This mesh taken through t against the other as it is.
  bool intersects(const MeshCollider& other, const Transform& t) const;
  // An edge of b crosses a inside it.
  static bool trianglesIntersect(const Vector* a, const Vector* b);

  const ColliderNode* root() const { return root_.get(); }
  const std::vector<const ColliderNode*>& leaves() const { return leaves_; }

  // Where leaf visits are counted (the world's triangle statistic); null
  // counts nothing.
  static void setStatistics(float* counter);
  static float* statistics();

 private:
  // A node of the flat tree, in the tree's pre-order: an inner node's left
  // child follows it, `right` names its right child; a leaf has its
  // triangles at first .. first + count − 1 of leafTris_ and their boxes
  // in the box groups from `group` on, four to a group.
  struct FlatNode {
    float min[3], max[3];
    int32_t right = -1;
    int32_t first = 0, count = -1;  // count −1: inner node
    int32_t group = 0;
  };
  // The boxes of four triangles of a leaf, coordinate by coordinate;
  // unused places hold a box that meets nothing.
  struct alignas(16) BoxGroup {
    float min[3][4], max[3][4];
  };
  struct LeafTriangle {
    Vector v[3];
    int32_t surface;
    uint16_t index;
  };

  // The subtree of the triangles in [first, last), which it reorders.
  std::unique_ptr<ColliderNode> build(int32_t* first, int32_t* last);
  Box boundsOf(const int32_t* first, const int32_t* last) const;
  void flatten(const ColliderNode& node);

  std::vector<Vector> vertices_;
  std::vector<ColliderTriangle> triangles_;
  std::unique_ptr<ColliderNode> root_;
  std::vector<const ColliderNode*> leaves_;
  std::vector<FlatNode> nodes_;
  std::vector<BoxGroup> groups_;           // leaf order
  std::vector<LeafTriangle> leafTris_;     // leaf order
};

}  // namespace vx::e3d
