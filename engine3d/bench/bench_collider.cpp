// Swept-sphere queries against a 20,000-triangle mesh (a bumpy 100 × 100
// grid, two triangles a cell) through the mesh collider, and the same
// queries as a plain scan calling triangleCollide on every triangle.  The
// scan is timed in the same run; the counter "speedup" is scan time /
// collider time per query, the figure of interest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <random>
#include <vector>

#include "mesh_collider.h"

using namespace vx::e3d;

namespace {

constexpr int kCells = 100;

struct Mesh {
  std::vector<Vector> verts;
  std::vector<ColliderTriangle> tris;
  std::vector<Ray> rays;
  Mesh() {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> bump(-0.3f, 0.3f), pos(0, float(kCells)),
        step(-2, 2);
    for (int z = 0; z <= kCells; ++z)
      for (int x = 0; x <= kCells; ++x) verts.push_back({float(x), bump(gen), float(z)});
    auto at = [](int x, int z) { return z * (kCells + 1) + x; };
    for (int z = 0; z < kCells; ++z)
      for (int x = 0; x < kCells; ++x) {
        const int a = at(x, z), b = at(x + 1, z), c = at(x + 1, z + 1), d = at(x, z + 1);
        for (auto [p, q, r] : {std::tuple{a, d, c}, {a, c, b}}) {
          ColliderTriangle t;
          t.surface = 1;
          t.verts[0] = p, t.verts[1] = q, t.verts[2] = r;
          t.index = uint16_t(tris.size());
          tris.push_back(t);
        }
      }
    for (int n = 0; n < 1000; ++n)
      rays.emplace_back(Vector{pos(gen), 1.5f, pos(gen)}, Vector{step(gen), -2, step(gen)});
  }
};

const Mesh& mesh() {
  static const Mesh m;
  return m;
}

double scanSecondsPerQuery(const Mesh& m, const Transform& t) {
  const auto start = std::chrono::steady_clock::now();
  int hits = 0;
  for (const Ray& ray : m.rays) {
    Collision c;
    for (const ColliderTriangle& tri : m.tris)
      hits += c.triangleCollide(ray, .5f, t * m.verts[size_t(tri.verts[0])],
                                t * m.verts[size_t(tri.verts[1])],
                                t * m.verts[size_t(tri.verts[2])]);
  }
  benchmark::DoNotOptimize(hits);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         double(m.rays.size());
}

void BM_ColliderSweeps(benchmark::State& state) {
  const Mesh& m = mesh();
  MeshCollider collider(m.verts, m.tris);
  const Transform t;
  size_t n = 0;
  int hits = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Collision c;
    hits += collider.collide(m.rays[n++ % m.rays.size()], .5f, c, t);
    benchmark::DoNotOptimize(c);
  }
  const double perQuery =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      double(std::max<size_t>(n, 1));
  benchmark::DoNotOptimize(hits);
  state.counters["speedup"] = scanSecondsPerQuery(m, t) / perQuery;
}
BENCHMARK(BM_ColliderSweeps);

}  // namespace

BENCHMARK_MAIN();
