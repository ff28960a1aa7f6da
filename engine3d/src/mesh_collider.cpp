#include "mesh_collider.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include <immintrin.h>

namespace vx::e3d {
namespace {

constexpr float kCentreFactor = 0.3333333f;

// Triangle centres of the build under way, and room for the sort keys of
// a node's triangles; kept between builds.
std::vector<Vector> g_centres;
std::vector<std::pair<float, int32_t>> g_keys;
float* g_statistics = nullptr;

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
  g_keys.resize(triangles_.size());
  std::vector<int32_t> all(triangles_.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = int32_t(i);
  root_ = build(all.data(), all.data() + all.size());
  nodes_.reserve(leaves_.size() * 2);
  groups_.reserve(triangles_.size() / 4 + leaves_.size());
  leafTris_.reserve(triangles_.size());
  flatten(*root_);
}

void MeshCollider::flatten(const ColliderNode& node) {
  const size_t at = nodes_.size();
  nodes_.emplace_back();
  FlatNode& f = nodes_.back();
  for (int a = 0; a < 3; ++a) {
    f.min[a] = (&node.box.min.x)[a];
    f.max[a] = (&node.box.max.x)[a];
  }
  if (node.left) {
    flatten(*node.left);
    nodes_[at].right = int32_t(nodes_.size());
    flatten(*node.right);
    return;
  }
  f.first = int32_t(leafTris_.size());
  f.count = int32_t(node.triangles.size());
  f.group = int32_t(groups_.size());
  const float inf = std::numeric_limits<float>::infinity();
  for (size_t k = 0; k < node.triangles.size(); ++k) {
    const ColliderTriangle& tri = triangles_[size_t(node.triangles[k])];
    LeafTriangle lt;
    for (int n = 0; n < 3; ++n) lt.v[n] = vertices_[size_t(tri.verts[n])];
    lt.surface = tri.surface;
    lt.index = tri.index;
    leafTris_.push_back(lt);
    if (k % 4 == 0) {
      BoxGroup g;
      for (int a = 0; a < 3; ++a)
        for (int n = 0; n < 4; ++n) g.min[a][n] = inf, g.max[a][n] = -inf;
      groups_.push_back(g);
    }
    Box b;
    for (const Vector& v : lt.v) b.update(v);
    for (int a = 0; a < 3; ++a) {
      groups_.back().min[a][k % 4] = (&b.min.x)[a];
      groups_.back().max[a][k % 4] = (&b.max.x)[a];
    }
  }
}

Box MeshCollider::boundsOf(const int32_t* first, const int32_t* last) const {
  Box b;
  for (const int32_t* t = first; t != last; ++t)
    for (int32_t v : triangles_[size_t(*t)].verts) b.update(vertices_[size_t(v)]);
  return b;
}

std::unique_ptr<ColliderNode> MeshCollider::build(int32_t* first, int32_t* last) {
  auto node = std::make_unique<ColliderNode>();
  node->box = boundsOf(first, last);
  const size_t n = size_t(last - first);
  if (n <= kMaxLeafTriangles) {
    node->triangles.assign(first, last);
    leaves_.push_back(node.get());
    return node;
  }
  const float w = node->box.width(), h = node->box.height(), d = node->box.depth();
  const float m = std::max(w, std::max(h, d));
  const int axis = m == h ? 1 : m == d ? 2 : 0;
  // Sorted by the centre on the axis with each key beside its triangle, in
  // the order the triangles come (the sort is stable), then split where
  // they lie: each subtree owns its part of the one list.
  std::pair<float, int32_t>* keys = g_keys.data();
  for (size_t i = 0; i < n; ++i) keys[i] = {(&g_centres[size_t(first[i])].x)[axis], first[i]};
  std::stable_sort(keys, keys + n,
                   [](const std::pair<float, int32_t>& a, const std::pair<float, int32_t>& b) {
                     return a.first < b.first;
                   });
  for (size_t i = 0; i < n; ++i) first[i] = keys[i].second;
  int32_t* half = first + n / 2;
  node->left = build(first, half);
  node->right = build(half, last);
  return node;
}

namespace {

// Boxes as the tree keeps them never hold NaN (Box::update passes it over),
// so plain minimum and maximum agree with Box::overlaps.
inline bool overlaps(const float* amin, const float* amax, const Box& b) {
  return std::min(amax[0], b.max.x) >= std::max(amin[0], b.min.x) &&
         std::min(amax[1], b.max.y) >= std::max(amin[1], b.min.y) &&
         std::min(amax[2], b.max.z) >= std::max(amin[2], b.min.z);
}

// The path of the sphere's centre, origin + direction · t, as the sweep
// filters below see it, in world space or in the mesh's own.
struct Path {
  Vector origin, direction;
  Vector reach;  // per axis: how far from the centre the sphere can touch
  // Per axis 1 / direction, kept finite (a huge number for 0) so that no
  // product below is 0 · infinity; a huge one errs on the side of meeting.
  float inverse[3];

  Path(const Vector& o, const Vector& d, const Vector& w) : origin(o), direction(d), reach(w) {
    for (int a = 0; a < 3; ++a) {
      const float v = (&d.x)[a];
      inverse[a] = v == 0 ? 1e30f : std::clamp(1 / v, -1e30f, 1e30f);
    }
  }

  // Some point of the path for 0 <= t <= t1 lies in the box widened by the
  // reach (slabs per axis, without branches: most boxes tested are missed
  // or met at random).
  bool meets(float t1, const float* bmin, const float* bmax) const {
    float lo = 0, hi = t1;
    for (int a = 0; a < 3; ++a) {
      const float o = (&origin.x)[a], w = (&reach.x)[a];
      const float ta = (bmin[a] - w - o) * inverse[a], tb = (bmax[a] + w - o) * inverse[a];
      lo = std::max(lo, std::min(ta, tb));
      hi = std::min(hi, std::max(ta, tb));
    }
    return lo <= hi;
  }

  // The same for the triangle p0 p1 p2 in the path's space (the reach the
  // same on every axis), then against the triangle's plane: the centre
  // stays more than the reach in front of it or behind it, or moves away
  // from its front.
  bool misses(float t1, const Vector& p0, const Vector& p1, const Vector& p2) const {
    const float bmin[3] = {std::min({p0.x, p1.x, p2.x}), std::min({p0.y, p1.y, p2.y}),
                           std::min({p0.z, p1.z, p2.z})};
    const float bmax[3] = {std::max({p0.x, p1.x, p2.x}), std::max({p0.y, p1.y, p2.y}),
                           std::max({p0.z, p1.z, p2.z})};
    if (!meets(t1, bmin, bmax)) return true;
    const Vector cr = (p1 - p0).cross(p2 - p0);
    const float len = cr.length();
    if (!(len > 0) || !std::isfinite(len)) return false;  // the sweep test's to refuse
    const float facing = cr.dot(direction);
    const float slack = 1e-5f * len *
                        (std::abs(direction.x) + std::abs(direction.y) + std::abs(direction.z));
    if (facing > slack) return true;
    const float at0 = cr.dot(origin - p0), at1 = at0 + facing * t1;
    const float w = reach.x * len;
    return (at0 > w && at1 > w) || (at0 < -w && at1 < -w);
  }
};

inline float largest(const Vector& v) {
  return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
}

}  // namespace

bool MeshCollider::collide(const Ray& ray, float r, Collision& c, const Transform& t) const {
  if (!root_) return false;
  Box sweep;
  sweep.update(ray.origin);
  sweep.update(ray.origin + ray.direction);
  sweep.min -= Vector{r, r, r};
  sweep.max += Vector{r, r, r};
  const Transform inv = t.inverse();
  Box query;
  for (int n = 0; n < 8; ++n) query.update(inv * sweep.corner(n));

  // The tree is searched as the query box alone decides: every leaf it
  // meets is visited and counted.  Within a leaf a triangle goes to the
  // sweep test only when the sphere can touch it before the earliest hit
  // so far: its box in the mesh's space must meet the path taken into that
  // space (the sphere there within a box of the inverse's row lengths
  // times the radius), then its vertices, taken into the world, must be
  // within reach of the path (box and plane).  The triangles passed over
  // cannot be touched that early, so the hits are the sweep test's alone.
  // Both filters are widened for the sweep test's rounding (tangent
  // contacts come from square roots of small differences).
  const float margin = 1e-3f * std::max({largest(ray.origin), largest(ray.direction), r}) + 1e-6f;
  const Path world(ray.origin, ray.direction, {r + margin, r + margin, r + margin});
  const Matrix& a = inv.m;
  const Vector rows{std::sqrt(a.i.x * a.i.x + a.j.x * a.j.x + a.k.x * a.k.x),
                    std::sqrt(a.i.y * a.i.y + a.j.y * a.j.y + a.k.y * a.k.y),
                    std::sqrt(a.i.z * a.i.z + a.j.z * a.j.z + a.k.z * a.k.z)};
  const Vector localOrigin = inv * ray.origin, localDirection = a * ray.direction;
  const float localMargin =
      1e-3f * std::max({largest(localOrigin), largest(localDirection), largest(rows) * r}) +
      1e-6f;
  const Path local(localOrigin, localDirection, rows * (r + margin) + Vector{1, 1, 1} * localMargin);
  // With anything not finite the sweep test's own comparisons decide.
  const bool filter =
      std::isfinite(world.origin.x + world.origin.y + world.origin.z + world.direction.x +
                    world.direction.y + world.direction.z + r + c.time + margin +
                    local.origin.x + local.origin.y + local.origin.z + local.direction.x +
                    local.direction.y + local.direction.z + local.reach.x + local.reach.y +
                    local.reach.z);
  __m128 queryMin[3], queryMax[3], localLow[3], localHigh[3], localInverse[3];
  for (int n = 0; n < 3; ++n) {
    queryMin[n] = _mm_set1_ps((&query.min.x)[n]);
    queryMax[n] = _mm_set1_ps((&query.max.x)[n]);
    // Box minimum less reach less origin, maximum plus reach less origin.
    localLow[n] = _mm_set1_ps((&local.reach.x)[n] + (&local.origin.x)[n]);
    localHigh[n] = _mm_set1_ps((&local.reach.x)[n] - (&local.origin.x)[n]);
    localInverse[n] = _mm_set1_ps(local.inverse[n]);
  }

  // A median split halves the list at every level: 64 levels hold more
  // triangles than 32-bit indices can name.
  int32_t stack[64];
  int32_t top = 0, at = 0;
  bool hit = false;
  for (;;) {
    const FlatNode& node = nodes_[size_t(at)];
    if (overlaps(node.min, node.max, query)) {
      if (node.count < 0) {
        stack[top++] = node.right;
        ++at;
        continue;
      }
      if (g_statistics) *g_statistics += float(node.count);
      // The leaf's boxes four at a time, against the query box and the
      // path up to the earliest hit so far (a later hit in this leaf only
      // makes that pass wider than needed), then the triangles left in
      // order.  No NaN reaches the comparisons: boxes never hold one, and
      // the path is used only when everything in it is finite.
      const BoxGroup* groups = groups_.data() + node.group;
      const __m128 t1 = _mm_set1_ps(std::clamp(c.time, 0.f, 1.f)), zero = _mm_setzero_ps();
      uint32_t left = 0;
      for (int32_t g = 0; g * 4 < node.count; ++g) {
        const BoxGroup& b = groups[g];
        __m128 in = _mm_castsi128_ps(_mm_set1_epi32(-1)), lo = zero, hi = t1;
        for (int a = 0; a < 3; ++a) {
          const __m128 mn = _mm_load_ps(b.min[a]), mx = _mm_load_ps(b.max[a]);
          // Box::overlaps: max(mins) <= min(maxes); the query box is not
          // empty, or no leaf would be reached.
          in = _mm_and_ps(in, _mm_cmpge_ps(mx, mn));
          in = _mm_and_ps(in, _mm_cmpge_ps(mx, queryMin[a]));
          in = _mm_and_ps(in, _mm_cmpge_ps(queryMax[a], mn));
          if (filter) {
            const __m128 ta = _mm_mul_ps(_mm_sub_ps(mn, localLow[a]), localInverse[a]);
            const __m128 tb = _mm_mul_ps(_mm_add_ps(mx, localHigh[a]), localInverse[a]);
            lo = _mm_max_ps(lo, _mm_min_ps(ta, tb));
            hi = _mm_min_ps(hi, _mm_max_ps(ta, tb));
          }
        }
        if (filter) in = _mm_and_ps(in, _mm_cmple_ps(lo, hi));
        left |= uint32_t(_mm_movemask_ps(in)) << (4 * g);
      }
      for (; left; left &= left - 1) {
        const LeafTriangle& tri = leafTris_[size_t(node.first + std::countr_zero(left))];
        const Vector p0 = t * tri.v[0], p1 = t * tri.v[1], p2 = t * tri.v[2];
        if (filter && world.misses(std::clamp(c.time, 0.f, 1.f), p0, p1, p2)) continue;
        if (c.triangleCollide(ray, r, p0, p1, p2)) {
          c.surface = tri.surface;
          c.triangle = tri.index;
          hit = true;
        }
      }
    }
    if (top == 0) break;
    at = stack[--top];
  }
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
