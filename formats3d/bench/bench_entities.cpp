// Building and taking apart big entity trees, as the loading and freeing
// commands do it: every entity enters the world, and freeing takes each one
// out of the world and off its parent.
//   - A .3ds file of 200,000 keyframer nodes in one chain: past the depth
//     cap every node hangs beside its siblings on one wide level.  Loaded
//     collapsed (as LoadMesh) and as a tree (as LoadAnimMesh), then freed.
//   - 50,000 to 200,000 pivots under one parent, created and freed in
//     creation order: the time per pivot should not grow with the count.
// The file is written by the benchmark itself.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "e3d_kinds.h"
#include "e3d_world.h"
#include "mesh_loader.h"
#include "mesh_model.h"
#include "threeds_loader.h"
#include "vexil/testing/threeds_writer.h"

using namespace vx::e3d;
using vx::testing3d::ThreeDSWriter;

namespace {

constexpr int kWideNodes = 200000;

// One chain of dummies in the keyframer, the object under the last one.
const std::vector<uint8_t>& wideFile() {
  static const std::vector<uint8_t> bytes = [] {
    ThreeDSWriter w;
    w.begin(0x4D4D);
    w.begin(0x3D3D);
    w.object("a", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    w.end();
    w.begin(0xB000);
    w.dummyChain(kWideNodes, "a");
    w.end();
    w.end();
    return w.bytes;
  }();
  return bytes;
}

// The world entries and the deletion FreeEntity makes: children first.
void freeTree(World& world, Entity* root) {
  for (Entity* e : subtreeChildrenFirst(root)) world.remove(e);
  delete root;
}

void enter(World& world, Entity* root) {
  for (Entity* e : subtreeOf(root)) world.insert(e);
}

// The file loaded as a tree (as LoadAnimMesh), every entity entered into
// `world`; null when it did not load.
MeshModel* loadTree(World& world, const std::vector<uint8_t>& bytes) {
  MeshModel* m = ThreeDSMeshLoader().loadBytes(bytes, "wide.3ds", Transform(), 0);
  if (m) enter(world, m);
  return m;
}

void BM_WideFileLoadCollapsed(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = wideFile();
  for (auto _ : state) {
    MeshModel* root = ThreeDSMeshLoader().loadBytes(bytes, "wide.3ds", Transform(),
                                                    loadflags::kCollapse);
    if (!root) return state.SkipWithError("the file did not load");
    // LoadMesh's collapse: every mesh into one, each entity deleted once
    // its children are gone.
    MeshModel into;
    for (Entity* e : subtreeChildrenFirst(root)) {
      if (Model* model = e->getModel())
        if (MeshModel* mesh = model->getMeshModel()) {
          mesh->transform(e->getWorldTform());
          into.add(*mesh);
        }
      delete e;
    }
    benchmark::DoNotOptimize(into.surfaces().size());
  }
}
BENCHMARK(BM_WideFileLoadCollapsed)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WideFileLoadTree(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = wideFile();
  for (auto _ : state) {
    World world;
    MeshModel* m = loadTree(world, bytes);
    if (!m) return state.SkipWithError("the file did not load");
    state.counters["entities"] = double(world.entities().size());
    freeTree(world, m);
  }
}
BENCHMARK(BM_WideFileLoadTree)->Unit(benchmark::kMillisecond)->Iterations(1);

// The load alone, the free outside the timing.
void BM_WideFileLoadOnly(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = wideFile();
  for (auto _ : state) {
    World world;
    MeshModel* m = loadTree(world, bytes);
    if (!m) return state.SkipWithError("the file did not load");
    state.PauseTiming();
    freeTree(world, m);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WideFileLoadOnly)->Unit(benchmark::kMillisecond)->Iterations(1);

// The free alone, the tree loaded outside the timing.
void BM_WideFileFreeTree(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = wideFile();
  for (auto _ : state) {
    state.PauseTiming();
    World world;
    MeshModel* m = loadTree(world, bytes);
    if (!m) return state.SkipWithError("the file did not load");
    state.ResumeTiming();
    freeTree(world, m);
  }
}
BENCHMARK(BM_WideFileFreeTree)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PivotsCreateAndFree(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    World world;
    auto* parent = new Pivot;
    world.insert(parent);
    std::vector<Pivot*> pivots;
    pivots.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
      auto* p = new Pivot;
      p->setParent(parent);
      world.insert(p);
      pivots.push_back(p);
    }
    for (Pivot* p : pivots) freeTree(world, p);
    freeTree(world, parent);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PivotsCreateAndFree)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
