// Swept-sphere queries against bumpy grids of 1,000, 20,000 and 100,000
// triangles under a turned, scaled and moved transform: the mesh collider
// against the two ways a capable user would answer the same queries
// without it, both set up once before timing:
//   - a box scan: every triangle's box in the mesh's space kept, coordinate
//     by coordinate, and tested four at a time against the swept box taken
//     into the mesh's space; only the survivors go through the transform
//     and the sweep test;
//   - a plain tree: boxes split at the median of the triangle centres along
//     the longest axis down to four triangles a leaf, walked with the same
//     swept box and with the path: a node, and then a leaf's triangle, is
//     visited only when the swept sphere, taken into the mesh's space,
//     meets its box before the earliest hit so far (slabs per axis); the
//     triangles left are swept.
// Before timing, the three must find the same hit for every query, and a
// naive scan (every triangle through the transform and the sweep test,
// on fewer queries at the larger sizes) the same as well, or the row
// fails: the same time and normal within rounding, and the same triangle
// unless the sphere meets two triangles at once (which one a search names
// then, and the last bits of the time, depend on the order it visits
// them).
//
// One row per size; an iteration is one round that times all three over
// the same 1,000 queries in CPU time (which goes first turns from round to
// round).  "vs_box_scan" and "vs_tree" are the medians over the rounds of
// the anchor's time over the collider's (above 1: the collider is faster);
// "collider_us", "box_scan_us" and "tree_us" the median times of one query.
// The smoke run makes one round; for figures run it with
// --benchmark_min_time=10 or more.
#include <benchmark/benchmark.h>
#include <time.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mesh_collider.h"
#include "vexil/testing/bench_stats.h"

using namespace vx::e3d;

namespace {

constexpr float kRadius = 0.5f;
constexpr size_t kQueries = 1000;

// The swept box of a query taken into the mesh's space.
Box queryBox(const Ray& ray, const Transform& t) {
  Box world;
  world.update(ray.origin);
  world.update(ray.origin + ray.direction);
  world.min -= Vector{kRadius, kRadius, kRadius};
  world.max += Vector{kRadius, kRadius, kRadius};
  const Transform inv = t.inverse();
  Box query;
  for (int n = 0; n < 8; ++n) query.update(inv * world.corner(n));
  return query;
}

Box boxOf(const Vector& a, const Vector& b, const Vector& c) {
  Box box;
  box.update(a);
  box.update(b);
  box.update(c);
  return box;
}

// Boxes that touch overlap, as Box::overlaps.
bool meets(const Box& a, const Box& b) {
  return a.max.x >= b.min.x && b.max.x >= a.min.x && a.max.y >= b.min.y && b.max.y >= a.min.y &&
         a.max.z >= b.min.z && b.max.z >= a.min.z;
}

struct Mesh {
  std::vector<Vector> verts;
  std::vector<ColliderTriangle> tris;
  std::vector<Ray> rays;  // in world space
  Transform t;
  std::unique_ptr<MeshCollider> collider;

  explicit Mesh(int triangles) {
    // Two triangles a cell, as near to square as the count allows.
    const int cells = triangles / 2;
    int across = int(std::sqrt(double(cells)));
    while (cells % across) --across;
    const int down = cells / across;
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> bump(-0.3f, 0.3f), x(0, float(across)),
        z(0, float(down)), step(-2, 2);
    for (int j = 0; j <= down; ++j)
      for (int i = 0; i <= across; ++i) verts.push_back({float(i), bump(gen), float(j)});
    auto at = [&](int i, int j) { return j * (across + 1) + i; };
    for (int j = 0; j < down; ++j)
      for (int i = 0; i < across; ++i) {
        const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
        for (auto [p, q, r] : {std::tuple{a, d, c}, {a, c, b}}) {
          ColliderTriangle tri;
          tri.surface = 1 + int32_t(tris.size() >> 16);
          tri.verts[0] = p, tri.verts[1] = q, tri.verts[2] = r;
          tri.index = uint16_t(tris.size());
          tris.push_back(tri);
        }
      }
    // Turned about y and x, scaled by 1.5 and moved.
    const float cy = std::cos(0.5f), sy = std::sin(0.5f), cx = std::cos(0.3f), sx = std::sin(0.3f);
    const Matrix turnY({cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy});
    const Matrix turnX({1, 0, 0}, {0, cx, sx}, {0, -sx, cx});
    const Matrix scale({1.5f, 0, 0}, {0, 1.5f, 0}, {0, 0, 1.5f});
    t = Transform(turnY * turnX * scale, {10, -4, 25});
    // Rays in the mesh's space, taken into the world.
    for (size_t n = 0; n < kQueries; ++n) {
      const Vector o{x(gen), 1.5f, z(gen)}, d{step(gen), -2, step(gen)};
      rays.emplace_back(t * o, t * (o + d) - t * o);
    }
    collider = std::make_unique<MeshCollider>(verts, tris);
  }

  // The triangle's corners in the mesh's space.
  const Vector& corner(const ColliderTriangle& tri, int k) const { return verts[size_t(tri.verts[k])]; }

  // The triangle taken into the world and swept; a hit names it in c.
  bool sweep(const Ray& ray, const ColliderTriangle& tri, Collision& c) const {
    if (!c.triangleCollide(ray, kRadius, t * corner(tri, 0), t * corner(tri, 1), t * corner(tri, 2)))
      return false;
    c.surface = tri.surface;
    c.triangle = tri.index;
    return true;
  }
};

// Every triangle's box in the mesh's space, coordinate by coordinate, in
// groups of four; the places past the last triangle hold a box that meets
// nothing.
struct BoxScan {
  const Mesh& m;
  std::vector<std::array<float, 4>> min[3], max[3];

  explicit BoxScan(const Mesh& mesh) : m(mesh) {
    const size_t groups = (m.tris.size() + 3) / 4;
    for (int a = 0; a < 3; ++a) {
      min[a].assign(groups, {Box::kEmptyMin, Box::kEmptyMin, Box::kEmptyMin, Box::kEmptyMin});
      max[a].assign(groups, {Box::kEmptyMax, Box::kEmptyMax, Box::kEmptyMax, Box::kEmptyMax});
    }
    for (size_t n = 0; n < m.tris.size(); ++n) {
      const Box b = boxOf(m.corner(m.tris[n], 0), m.corner(m.tris[n], 1), m.corner(m.tris[n], 2));
      for (int a = 0; a < 3; ++a) {
        min[a][n / 4][n % 4] = (&b.min.x)[a];
        max[a][n / 4][n % 4] = (&b.max.x)[a];
      }
    }
  }

  bool query(const Ray& ray, Collision& c) const {
    const Box q = queryBox(ray, m.t);
    __m128 qmin[3], qmax[3];
    for (int a = 0; a < 3; ++a) {
      qmin[a] = _mm_set1_ps((&q.min.x)[a]);
      qmax[a] = _mm_set1_ps((&q.max.x)[a]);
    }
    bool hit = false;
    const size_t groups = min[0].size();
    for (size_t g = 0; g < groups; ++g) {
      __m128 in = _mm_and_ps(_mm_cmpge_ps(_mm_loadu_ps(max[0][g].data()), qmin[0]),
                             _mm_cmpge_ps(qmax[0], _mm_loadu_ps(min[0][g].data())));
      for (int a = 1; a < 3; ++a)
        in = _mm_and_ps(in, _mm_and_ps(_mm_cmpge_ps(_mm_loadu_ps(max[a][g].data()), qmin[a]),
                                       _mm_cmpge_ps(qmax[a], _mm_loadu_ps(min[a][g].data()))));
      for (unsigned left = unsigned(_mm_movemask_ps(in)); left; left &= left - 1)
        hit |= m.sweep(ray, m.tris[4 * g + size_t(std::countr_zero(left))], c);
    }
    return hit;
  }
};

// A binary tree of boxes over the triangles, split at the median of their
// centres along the longest axis of the centres' box, up to four triangles
// a leaf; flat, in pre-order (an inner node's left child follows it).
struct Tree {
  static constexpr size_t kLeaf = 4;
  struct Node {
    Box box;
    int32_t right = -1;  // inner nodes: the right child
    int32_t first = 0, count = 0;  // leaves: their triangles in `order`
  };
  const Mesh& m;
  std::vector<Box> boxes;       // by triangle
  std::vector<int32_t> order;   // triangles in leaf order
  std::vector<Node> nodes;

  explicit Tree(const Mesh& mesh) : m(mesh) {
    for (const ColliderTriangle& tri : m.tris) boxes.push_back(boxOf(m.corner(tri, 0), m.corner(tri, 1), m.corner(tri, 2)));
    for (size_t n = 0; n < m.tris.size(); ++n) order.push_back(int32_t(n));
    build(0, order.size());
  }

  void build(size_t from, size_t to) {
    const size_t at = nodes.size();
    nodes.emplace_back();
    Box box, centres;
    for (size_t n = from; n < to; ++n) {
      const Box& b = boxes[size_t(order[n])];
      box.update(b.min);
      box.update(b.max);
      centres.update(b.centre());
    }
    nodes[at].box = box;
    if (to - from <= kLeaf) {
      nodes[at].first = int32_t(from);
      nodes[at].count = int32_t(to - from);
      return;
    }
    const Vector size = centres.max - centres.min;
    const int axis = size.x >= size.y && size.x >= size.z ? 0 : size.y >= size.z ? 1 : 2;
    const size_t mid = (from + to) / 2;
    std::nth_element(order.begin() + std::ptrdiff_t(from), order.begin() + std::ptrdiff_t(mid),
                     order.begin() + std::ptrdiff_t(to), [&](int32_t a, int32_t b) {
                       const Vector ca = boxes[size_t(a)].centre(), cb = boxes[size_t(b)].centre();
                       return (&ca.x)[axis] < (&cb.x)[axis];
                     });
    build(from, mid);
    nodes[at].right = int32_t(nodes.size());
    build(mid, to);
  }

  // The sphere's centre in the mesh's space, o + t d for 0 <= t <= 1,
  // within `reach` of the centre on each axis: the radius times the length
  // of the inverse's row, widened a little for the sweep test's rounding.
  struct Path {
    Vector o, d, inv, reach;
    Path(const Ray& ray, const Transform& t) {
      const Transform back = t.inverse();
      o = back * ray.origin;
      d = back.m * ray.direction;
      const Matrix& a = back.m;
      for (int k = 0; k < 3; ++k) {
        const float v = (&d.x)[k];
        (&inv.x)[k] = v == 0 ? 1e30f : std::clamp(1 / v, -1e30f, 1e30f);
        const Vector row{(&a.i.x)[k], (&a.j.x)[k], (&a.k.x)[k]};
        (&reach.x)[k] = row.length() * kRadius * 1.001f + 1e-4f;
      }
    }
    // Some point of the path up to t1 lies within reach of the box.
    bool meets(const Box& b, float t1) const {
      float lo = 0, hi = t1;
      for (int k = 0; k < 3; ++k) {
        const float ta = ((&b.min.x)[k] - (&reach.x)[k] - (&o.x)[k]) * (&inv.x)[k];
        const float tb = ((&b.max.x)[k] + (&reach.x)[k] - (&o.x)[k]) * (&inv.x)[k];
        lo = std::max(lo, std::min(ta, tb));
        hi = std::min(hi, std::max(ta, tb));
      }
      return lo <= hi;
    }
  };

  bool query(const Ray& ray, Collision& c) const {
    const Box q = queryBox(ray, m.t);
    const Path path(ray, m.t);
    int32_t stack[64];
    int32_t top = 0, at = 0;
    bool hit = false;
    for (;;) {
      const Node& node = nodes[size_t(at)];
      if (meets(node.box, q) && path.meets(node.box, std::clamp(c.time, 0.f, 1.f))) {
        if (node.right >= 0) {
          stack[top++] = node.right;
          ++at;
          continue;
        }
        for (int32_t n = node.first; n < node.first + node.count; ++n) {
          const size_t tri = size_t(order[size_t(n)]);
          if (meets(boxes[tri], q) && path.meets(boxes[tri], std::clamp(c.time, 0.f, 1.f)))
            hit |= m.sweep(ray, m.tris[tri], c);
        }
      }
      if (top == 0) break;
      at = stack[--top];
    }
    return hit;
  }
};

struct Setup {
  Mesh mesh;
  BoxScan scan{mesh};
  Tree tree{mesh};
  explicit Setup(int triangles) : mesh(triangles) {}
};

const Setup& setup(int triangles) {
  static std::map<int, std::unique_ptr<Setup>> made;
  auto& s = made[triangles];
  if (!s) s = std::make_unique<Setup>(triangles);
  return *s;
}

bool naiveScan(const Mesh& m, const Ray& ray, Collision& c) {
  bool hit = false;
  for (const ColliderTriangle& tri : m.tris) hit |= m.sweep(ray, tri, c);
  return hit;
}

// The naive scan is run over about two million sweep tests.
size_t naiveCount(const Mesh& m) { return std::max<size_t>(10, 2000000 / m.tris.size()); }

// The triangle a hit names, swept alone.
Collision alone(const Mesh& m, const Ray& ray, const Collision& hit) {
  Collision c;
  m.sweep(ray, m.tris[size_t(hit.surface - 1) << 16 | hit.triangle], c);
  return c;
}

// Hit times that differ only by rounding, relative.  The triangles around
// one edge or corner, each swept alone, meet the sphere up to 2e-6 of the
// time apart on these grids, and a search that visits them in another
// order names another of them; 1e-5 leaves room for that.
constexpr float kTimeTolerance = 1e-5f;
// The normals of one contact differ by under 4e-5 here; a triangle met at
// another point, even within the time tolerance, by 5e-4 or more.  A wrong
// triangle whose time comes close fails on its normal.
constexpr float kNormalTolerance = 1e-4f;

bool closeTimes(float a, float b) { return std::abs(a - b) <= kTimeTolerance * std::max(std::abs(a), std::abs(b)); }

// The same time and normal, within rounding, and the same triangle; or,
// where the sphere meets two triangles at once (a shared edge or corner),
// each of them met at that time when swept alone: a triangle met later, or
// not at all, fails the row.
bool same(const Mesh& m, const Ray& ray, const Collision& a, const Collision& b) {
  if (!closeTimes(a.time, b.time) || (a.normal - b.normal).length() > kNormalTolerance) return false;
  if (a.surface == b.surface && a.triangle == b.triangle) return true;
  if (a.surface == 0 || b.surface == 0) return false;
  return closeTimes(alone(m, ray, a).time, a.time) && closeTimes(alone(m, ray, b).time, b.time);
}

// All four agree on every query (the naive scan on its share of them); the
// first difference otherwise.
std::string disagreement(const Setup& s) {
  const Mesh& m = s.mesh;
  size_t hits = 0;
  for (size_t n = 0; n < m.rays.size(); ++n) {
    const Ray& ray = m.rays[n];
    Collision box, tree, collider, naive;
    const bool got = s.scan.query(ray, box);
    hits += got;
    if (s.tree.query(ray, tree) != got || !same(m, ray, tree, box))
      return "the tree differs from the box scan at query " + std::to_string(n);
    if (m.collider->collide(ray, kRadius, collider, m.t) != got || !same(m, ray, collider, box))
      return "the collider differs from the box scan at query " + std::to_string(n);
    if (n < naiveCount(m) && (naiveScan(m, ray, naive) != got || !same(m, ray, naive, box)))
      return "the naive scan differs from the box scan at query " + std::to_string(n);
  }
  if (hits < m.rays.size() / 2) return "too few hits to compare";
  return "";
}

using vxtest::cpuSeconds;
using vxtest::median;

// The CPU time of one query, over all of them.
template <typename Query>
double secondsPerQuery(const Mesh& m, const Query& q) {
  int hits = 0;
  const double start = cpuSeconds();
  for (const Ray& ray : m.rays) {
    Collision c;
    hits += q(ray, c);
    benchmark::DoNotOptimize(c);
  }
  const double s = cpuSeconds() - start;
  benchmark::DoNotOptimize(hits);
  return s / double(m.rays.size());
}

void BM_Collider(benchmark::State& state) {
  const Setup& s = setup(int(state.range(0)));
  static std::map<int64_t, std::string> checked;
  if (!checked.count(state.range(0))) checked[state.range(0)] = disagreement(s);
  if (!checked[state.range(0)].empty()) {
    state.SkipWithError(checked[state.range(0)].c_str());
    return;
  }
  const Mesh& m = s.mesh;
  std::vector<double> own, scan, tree, vsScan, vsTree;
  for (auto _ : state) {
    double t[3] = {0, 0, 0};
    const size_t round = own.size();
    for (size_t k = 0; k < 3; ++k) {
      const size_t which = (k + round) % 3;
      if (which == 0)
        t[0] = secondsPerQuery(m, [&](const Ray& ray, Collision& c) { return m.collider->collide(ray, kRadius, c, m.t); });
      else if (which == 1)
        t[1] = secondsPerQuery(m, [&](const Ray& ray, Collision& c) { return s.scan.query(ray, c); });
      else
        t[2] = secondsPerQuery(m, [&](const Ray& ray, Collision& c) { return s.tree.query(ray, c); });
    }
    own.push_back(t[0]);
    scan.push_back(t[1]);
    tree.push_back(t[2]);
    vsScan.push_back(t[1] / t[0]);
    vsTree.push_back(t[2] / t[0]);
  }
  state.counters["vs_box_scan"] = median(vsScan);
  state.counters["vs_tree"] = median(vsTree);
  state.counters["collider_us"] = median(own) * 1e6;
  state.counters["box_scan_us"] = median(scan) * 1e6;
  state.counters["tree_us"] = median(tree) * 1e6;
  state.counters["rounds"] = double(own.size());
}

}  // namespace

int main(int argc, char** argv) {
  for (int triangles : {1000, 20000, 100000})
    benchmark::RegisterBenchmark("BM_Collider", BM_Collider)->Arg(triangles)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
