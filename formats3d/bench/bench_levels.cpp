// Levels and terrains, each against the plain way of drawing the same
// thing, timed in the same run (scene over the recording device):
//   bench_terrain: one refinement and mesh write of a 512 × 512 fractal
//     height field from an eye moving over it, against writing a regular
//     grid with the same vertex and triangle counts into the same mesh
//     buffer.  Counter "ratio" = refine time / grid time (target ≤ 5).
//   bench_bsp: the visibility walk and draw of a real level from the middle
//     of several leaves, against drawing every group whole.  Counter
//     "ratio" = walk time / whole time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bsp_model.h"
#include "e3d_scene.h"
#include "e3d_terrain.h"
#include "terrain_lod.h"
#include "vexil/core.h"
#include "vexil/formats3d_bsp.h"
#include "vexil/graphics_device.h"
#include "vexil/graphics_module.h"
#include "vexil/modules.h"
#include "vexil/testing/graphics_bench_main.h"

using namespace vx;
using namespace vx::e3d;

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<Scene> makeScene(RecordingDevice*& dev) {
  auto d = std::make_unique<RecordingDevice>();
  dev = d.get();
  return std::make_unique<Scene>(graphicsDevice(), *graphicsDevice()->createCanvas(320, 240, 0),
                                 std::move(d));
}

// Midpoint displacement over a 2^n grid, wrapped, heights 0..1.
std::vector<float> fractal(int n, uint32_t seed) {
  const int s = 1 << n;
  std::vector<float> h(size_t(s) * size_t(s), 0);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-1, 1);
  auto at = [&](int x, int z) -> float& { return h[size_t((z & (s - 1)) * s + (x & (s - 1)))]; };
  float amp = .5f;
  for (int step = s; step > 1; step /= 2, amp *= .55f) {
    const int half = step / 2;
    for (int z = 0; z < s; z += step)
      for (int x = 0; x < s; x += step)
        at(x + half, z + half) = (at(x, z) + at(x + step, z) + at(x, z + step) +
                                  at(x + step, z + step)) / 4 + u(gen) * amp;
    for (int z = 0; z < s; z += half)
      for (int x = (z / half % 2 == 0) ? half : 0; x < s; x += step)
        at(x, z) = (at(x - half, z) + at(x + half, z) + at(x, z - half) + at(x, z + half)) / 4 +
                   u(gen) * amp;
  }
  float lo = 1e9f, hi = -1e9f;
  for (float v : h) lo = std::min(lo, v), hi = std::max(hi, v);
  for (float& v : h) v = (v - lo) / (hi - lo);
  return h;
}

Frustum viewFrom(const Vector& eye, float yaw, float pitch) {
  return Frustum(Frustum(1, 2000, 2, 1.5f), Transform(rotationMatrix(pitch, yaw, 0), eye));
}

void bench_terrain(benchmark::State& state) {
  RecordingDevice* dev;
  auto scene = makeScene(dev);
  installLevelFormats();
  Terrain t(9);
  const std::vector<float> h = fractal(9, 5);
  for (int z = 0; z < 512; ++z)
    for (int x = 0; x < 512; ++x) t.modify(x, z, h[size_t(z * 512 + x)], false);
  t.setDetail(int32_t(state.range(0)), false);
  auto& lod = *static_cast<TerrainLOD*>(t.detailer());
  double lodTime = 0, gridTime = 0;
  int frame = 0;
  for (auto _ : state) {
    const float a = float(frame++) * .01f;
    const Vector eye(256 + 150 * std::cos(a), .6f, 256 + 150 * std::sin(a));
    const auto t0 = Clock::now();
    lod.render(t, viewFrom(eye, -a, .3f));
    const auto t1 = Clock::now();
    // The plain way: a regular grid of the same counts into the same buffer.
    const int32_t verts = TerrainLOD::lastFrame().vertices, tris = TerrainLOD::lastFrame().triangles;
    MeshBuffer* mb = lod.mesh();
    mb->lock();
    const int side = std::max(2, int(std::sqrt(double(verts))));
    uint8_t* out = mb->vertices();
    for (int32_t v = 0; v < verts; ++v, out += MeshBuffer::kVertexBytes) {
      const float x = float(v % side), z = float(v / side);
      const float f[6] = {x, h[size_t(v) % h.size()], z, 0, 1, 0};
      const uint32_t argb = 0xFFFFFFFFu;
      const float uv[4] = {x, 512 - z, x, 512 - z};
      std::memcpy(out, f, 24);
      std::memcpy(out + 24, &argb, 4);
      std::memcpy(out + 28, uv, 16);
    }
    uint16_t* idx = mb->indices();
    for (int32_t k = 0; k < tris; ++k) {
      const int cell = (k / 2) % ((side - 1) * (side - 1));
      const int i = cell / (side - 1) * side + cell % (side - 1);
      if (k % 2 == 0) *idx++ = uint16_t(i), *idx++ = uint16_t(i + side), *idx++ = uint16_t(i + 1);
      else *idx++ = uint16_t(i + side + 1), *idx++ = uint16_t(i + 1), *idx++ = uint16_t(i + side);
    }
    mb->unlock();
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(mb->vertices());
    lodTime += std::chrono::duration<double>(t1 - t0).count();
    gridTime += std::chrono::duration<double>(t2 - t1).count();
    t.drawQueue(0);
    dev->log().clear();
  }
  state.counters["triangles"] = TerrainLOD::lastFrame().triangles;
  state.counters["ratio"] = gridTime > 0 ? lodTime / gridTime : 0;
  // The two times per frame, in microseconds.
  state.counters["refine_us"] = frame > 0 ? lodTime * 1e6 / frame : 0;
  state.counters["grid_us"] = frame > 0 ? gridTime * 1e6 / frame : 0;
}
BENCHMARK(bench_terrain)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void bench_bsp(benchmark::State& state) {
  const std::string path = std::string(VX_LEVELS_DIR) + "/maps/ps37ctf.bsp";
  if (!std::ifstream(path).good()) {
    state.SkipWithError("ps37ctf.bsp is not installed");
    return;
  }
  RecordingDevice* dev;
  auto scene = makeScene(dev);
  BSPModel level(path, 0);
  if (!level.loaded()) {
    state.SkipWithError("the level did not load");
    return;
  }
  level.beginRender(1);
  std::vector<Vector> eyes;
  for (const BSPLeaf& l : level.rep().leaves())
    if (l.cluster >= 0 && !l.faces.empty() && eyes.size() < 16) eyes.push_back(l.box.centre());
  double walk = 0, whole = 0;
  size_t n = 0;
  for (auto _ : state) {
    const Vector& eye = eyes[n++ % eyes.size()];
    RenderView view;
    view.eye = Transform(yawMatrix(float(n) * .7f), eye);
    view.world = Frustum(Frustum(1, 4000, 2, 1.5f), view.eye);
    const auto t0 = Clock::now();
    level.render(view);
    const auto t1 = Clock::now();
    for (const auto& g : level.rep().groups()) {
      scene->setRenderState(g->brush.getRenderState());
      if (g->mesh) scene->render(*g->mesh, 0, g->vertexCount, 0, g->triangleCount);
    }
    const auto t2 = Clock::now();
    walk += std::chrono::duration<double>(t1 - t0).count();
    whole += std::chrono::duration<double>(t2 - t1).count();
    dev->log().clear();
  }
  state.counters["ratio"] = whole > 0 ? walk / whole : 0;
}
BENCHMARK(bench_bsp)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return benchmain::runInGraphicsRun(argc, argv); }
