#include "mesh_collider.h"

#include <algorithm>

namespace vx::e3d {
namespace {

constexpr float kCentreFactor = 0.3333333f;

// Triangle centres of the build under way; kept between builds.
std::vector<Vector> g_centres;
float* g_statistics = nullptr;

Box boxAround(const Vector* p, int n) {
  Box b;
  for (int i = 0; i < n; ++i) b.update(p[i]);
  return b;
}

}  // namespace

void MeshCollider::setStatistics(float* counter) { g_statistics = counter; }
float* MeshCollider::statistics() { return g_statistics; }

MeshCollider::MeshCollider(const std::vector<Vector>& vertices,
                           const std::vector<ColliderTriangle>& triangles)
    : vertices_(vertices), triangles_(triangles) {
  g_centres.clear();
  for (const ColliderTriangle& t : triangles_)
    g_centres.push_back((vertices_[size_t(t.verts[0])] + vertices_[size_t(t.verts[1])] +
                         vertices_[size_t(t.verts[2])]) *
                        kCentreFactor);
  if (triangles_.empty()) return;
  std::vector<int32_t> all(triangles_.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = int32_t(i);
  root_ = build(all);
}

Box MeshCollider::boundsOf(const std::vector<int32_t>& list) const {
  Box b;
  for (int32_t t : list)
    for (int32_t v : triangles_[size_t(t)].verts) b.update(vertices_[size_t(v)]);
  return b;
}

std::unique_ptr<ColliderNode> MeshCollider::build(std::vector<int32_t>& list) {
  auto node = std::make_unique<ColliderNode>();
  node->box = boundsOf(list);
  if (list.size() <= kMaxLeafTriangles) {
    node->triangles = std::move(list);
    leaves_.push_back(node.get());
    return node;
  }
  const float w = node->box.width(), h = node->box.height(), d = node->box.depth();
  const float m = std::max(w, std::max(h, d));
  const int axis = m == h ? 1 : m == d ? 2 : 0;
  std::stable_sort(list.begin(), list.end(), [axis](int32_t a, int32_t b) {
    return (&g_centres[size_t(a)].x)[axis] < (&g_centres[size_t(b)].x)[axis];
  });
  const size_t half = list.size() / 2;
  std::vector<int32_t> left(list.begin(), list.begin() + long(half));
  std::vector<int32_t> right(list.begin() + long(half), list.end());
  node->left = build(left);
  node->right = build(right);
  return node;
}

bool MeshCollider::collide(const Ray& ray, float r, Collision& c, const Transform& t) const {
  if (!root_) return false;
  Box world;
  world.update(ray.origin);
  world.update(ray.origin + ray.direction);
  world.min -= Vector{r, r, r};
  world.max += Vector{r, r, r};
  const Transform inv = t.inverse();
  Box query;
  for (int n = 0; n < 8; ++n) query.update(inv * world.corner(n));
  return nodeCollide(query, ray, r, t, c, *root_);
}

bool MeshCollider::nodeCollide(const Box& query, const Ray& ray, float r, const Transform& t,
                               Collision& c, const ColliderNode& node) const {
  if (!node.box.overlaps(query)) return false;
  if (!node.left) {
    if (g_statistics) *g_statistics += float(node.triangles.size());
    bool hit = false;
    for (int32_t n : node.triangles) {
      const ColliderTriangle& tri = triangles_[size_t(n)];
      const Vector local[3] = {vertices_[size_t(tri.verts[0])], vertices_[size_t(tri.verts[1])],
                               vertices_[size_t(tri.verts[2])]};
      if (!boxAround(local, 3).overlaps(query)) continue;
      if (c.triangleCollide(ray, r, t * local[0], t * local[1], t * local[2])) {
        c.surface = tri.surface;
        c.triangle = tri.index;
        hit = true;
      }
    }
    return hit;
  }
  bool hit = nodeCollide(query, ray, r, t, c, *node.left);
  if (nodeCollide(query, ray, r, t, c, *node.right)) hit = true;
  return hit;
}

bool MeshCollider::trianglesIntersect(const Vector* a, const Vector* b) {
  const Vector n = (a[1] - a[0]).cross(a[2] - a[0]);
  if (n.length() <= 0) return false;
  const Plane plane(a[0], a[1], a[2]);
  Plane sides[3];
  for (int e = 0; e < 3; ++e) {
    const Vector& p = a[e];
    const Vector& q = a[(e + 1) % 3];
    sides[e] = Plane(p, q, q + plane.n);
  }
  for (int e = 0; e < 3; ++e) {
    const Vector& p = b[e];
    const Vector& q = b[(e + 1) % 3];
    const float dp = plane.distance(p), dq = plane.distance(q);
    if ((dp > 0 && dq > 0) || (dp < 0 && dq < 0) || dp == dq) continue;
    const Vector x = p + (q - p) * (dp / (dp - dq));
    // Inside: on the inner side of every side plane.  The sides' normals
    // point inwards for a counter-clockwise triangle; accept either winding.
    const float s0 = sides[0].distance(x), s1 = sides[1].distance(x), s2 = sides[2].distance(x);
    if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) return true;
  }
  return false;
}

bool MeshCollider::intersects(const MeshCollider& other, const Transform& t) const {
  if (!root_ || !other.root_) return false;
  Box mine;
  for (int n = 0; n < 8; ++n) mine.update(t * root_->box.corner(n));
  if (!mine.overlaps(other.root_->box)) return false;
  std::vector<Vector> moved;
  for (const ColliderNode* leaf : leaves_) {
    Box lb;
    for (int n = 0; n < 8; ++n) lb.update(t * leaf->box.corner(n));
    bool transformed = false;
    for (const ColliderNode* ol : other.leaves_) {
      if (!ol->box.overlaps(lb)) continue;
      if (!transformed) {
        moved.clear();
        for (int32_t n : leaf->triangles)
          for (int32_t v : triangles_[size_t(n)].verts) moved.push_back(t * vertices_[size_t(v)]);
        transformed = true;
      }
      for (int32_t on : ol->triangles) {
        const ColliderTriangle& ot = other.triangles_[size_t(on)];
        const Vector b[3] = {other.vertices_[size_t(ot.verts[0])],
                             other.vertices_[size_t(ot.verts[1])],
                             other.vertices_[size_t(ot.verts[2])]};
        for (size_t k = 0; k + 2 < moved.size(); k += 3)
          if (trianglesIntersect(&moved[k], b) || trianglesIntersect(b, &moved[k])) return true;
      }
    }
  }
  return false;
}

}  // namespace vx::e3d
