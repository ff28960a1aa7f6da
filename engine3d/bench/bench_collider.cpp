// Swept-sphere queries against bumpy grids of 1,000, 20,000 and 100,000
// triangles under a turned, scaled and moved transform, three ways in one
// run:
//   - the mesh collider;
//   - a box-culled scan, what one would write without a tree: the swept
//     box taken into the mesh's space once, then for every triangle its own
//     box against it and only the survivors through the transform and the
//     sweep test;
//   - a naive scan: every triangle through the transform and the sweep test.
// Before timing, all three must find the same hit for every query (the
// naive scan on fewer queries at the larger sizes), or the benchmark fails:
// the same time, normal and triangle, unless the sphere meets two
// triangles at once (which one a search names then depends on the order it
// visits them).  Each reports the
// time of one query; the collider's counters "vs_box_scan" and
// "vs_naive_scan" are the scans' times per query divided by its own, timed
// in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mesh_collider.h"

using namespace vx::e3d;

namespace {

constexpr float kRadius = 0.5f;
constexpr size_t kQueries = 1000;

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
};

const Mesh& mesh(int triangles) {
  static std::map<int, std::unique_ptr<Mesh>> made;
  auto& m = made[triangles];
  if (!m) m = std::make_unique<Mesh>(triangles);
  return *m;
}

bool naiveScan(const Mesh& m, const Ray& ray, Collision& c) {
  bool hit = false;
  for (const ColliderTriangle& tri : m.tris)
    if (c.triangleCollide(ray, kRadius, m.t * m.verts[size_t(tri.verts[0])],
                          m.t * m.verts[size_t(tri.verts[1])],
                          m.t * m.verts[size_t(tri.verts[2])])) {
      c.surface = tri.surface;
      c.triangle = tri.index;
      hit = true;
    }
  return hit;
}

bool boxScan(const Mesh& m, const Ray& ray, Collision& c) {
  Box world;
  world.update(ray.origin);
  world.update(ray.origin + ray.direction);
  world.min -= Vector{kRadius, kRadius, kRadius};
  world.max += Vector{kRadius, kRadius, kRadius};
  const Transform inv = m.t.inverse();
  Box query;
  for (int n = 0; n < 8; ++n) query.update(inv * world.corner(n));
  bool hit = false;
  for (const ColliderTriangle& tri : m.tris) {
    const Vector& a = m.verts[size_t(tri.verts[0])];
    const Vector& b = m.verts[size_t(tri.verts[1])];
    const Vector& d = m.verts[size_t(tri.verts[2])];
    if (std::max({a.x, b.x, d.x}) < query.min.x || std::min({a.x, b.x, d.x}) > query.max.x ||
        std::max({a.z, b.z, d.z}) < query.min.z || std::min({a.z, b.z, d.z}) > query.max.z ||
        std::max({a.y, b.y, d.y}) < query.min.y || std::min({a.y, b.y, d.y}) > query.max.y)
      continue;
    if (c.triangleCollide(ray, kRadius, m.t * a, m.t * b, m.t * d)) {
      c.surface = tri.surface;
      c.triangle = tri.index;
      hit = true;
    }
  }
  return hit;
}

bool colliderQuery(const Mesh& m, const Ray& ray, Collision& c) {
  return m.collider->collide(ray, kRadius, c, m.t);
}

using Query = bool (*)(const Mesh&, const Ray&, Collision&);

// The naive scan is run over about two million sweep tests.
size_t naiveCount(const Mesh& m) { return std::max<size_t>(10, 2000000 / m.tris.size()); }

// The triangle a hit names, swept alone.
Collision alone(const Mesh& m, const Ray& ray, const Collision& hit) {
  const ColliderTriangle& tri = m.tris[size_t(hit.surface - 1) << 16 | hit.triangle];
  Collision c;
  c.triangleCollide(ray, kRadius, m.t * m.verts[size_t(tri.verts[0])],
                    m.t * m.verts[size_t(tri.verts[1])], m.t * m.verts[size_t(tri.verts[2])]);
  return c;
}

// The same time, normal and triangle; or, where the sphere meets two
// triangles at once (a shared edge or corner), each of them met at that
// time when swept alone, and normals that differ only by rounding (a
// shared edge runs the other way in the other triangle).
bool same(const Mesh& m, const Ray& ray, const Collision& a, const Collision& b) {
  if (a.time != b.time) return false;
  if (a.surface == b.surface && a.triangle == b.triangle) return a.normal == b.normal;
  if (a.surface == 0 || b.surface == 0 || (a.normal - b.normal).length() > 1e-5f) return false;
  return alone(m, ray, a).time == a.time && alone(m, ray, b).time == b.time;
}

// The three agree on every query (the naive scan on its share of them); the
// first difference otherwise.
std::string disagreement(const Mesh& m) {
  size_t hits = 0;
  for (size_t n = 0; n < m.rays.size(); ++n) {
    Collision box, tree;
    const bool got = boxScan(m, m.rays[n], box);
    hits += got;
    if (colliderQuery(m, m.rays[n], tree) != got || !same(m, m.rays[n], tree, box))
      return "the collider differs from the box scan at query " + std::to_string(n);
    Collision naive;
    if (n < naiveCount(m) &&
        (naiveScan(m, m.rays[n], naive) != got || !same(m, m.rays[n], naive, box)))
      return "the naive scan differs from the box scan at query " + std::to_string(n);
  }
  if (hits < m.rays.size() / 2) return "too few hits to compare";
  return "";
}

double secondsPerQuery(const Mesh& m, Query q, size_t count) {
  count = std::min(count, m.rays.size());
  int hits = 0;
  const auto start = std::chrono::steady_clock::now();
  for (size_t n = 0; n < count; ++n) {
    Collision c;
    hits += q(m, m.rays[n], c);
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(hits);
  return s / double(count);
}

void run(benchmark::State& state, Query q) {
  const Mesh& m = mesh(int(state.range(0)));
  static std::map<int64_t, std::string> checked;
  if (!checked.count(state.range(0))) checked[state.range(0)] = disagreement(m);
  if (!checked[state.range(0)].empty()) {
    state.SkipWithError(checked[state.range(0)].c_str());
    return;
  }
  size_t n = 0;
  int hits = 0;
  for (auto _ : state) {
    Collision c;
    hits += q(m, m.rays[n++ % m.rays.size()], c);
    benchmark::DoNotOptimize(c);
  }
  benchmark::DoNotOptimize(hits);
}

void BM_NaiveScan(benchmark::State& state) { run(state, naiveScan); }
void BM_BoxScan(benchmark::State& state) { run(state, boxScan); }
void BM_Collider(benchmark::State& state) {
  run(state, colliderQuery);
  const Mesh& m = mesh(int(state.range(0)));
  const double own = secondsPerQuery(m, colliderQuery, kQueries);
  state.counters["vs_box_scan"] = secondsPerQuery(m, boxScan, kQueries) / own;
  state.counters["vs_naive_scan"] = secondsPerQuery(m, naiveScan, naiveCount(m)) / own;
}

}  // namespace

int main(int argc, char** argv) {
  // Size by size, the three side by side.
  for (int triangles : {1000, 20000, 100000}) {
    benchmark::RegisterBenchmark("BM_NaiveScan", BM_NaiveScan)->Arg(triangles);
    benchmark::RegisterBenchmark("BM_BoxScan", BM_BoxScan)->Arg(triangles);
    benchmark::RegisterBenchmark("BM_Collider", BM_Collider)->Arg(triangles);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
