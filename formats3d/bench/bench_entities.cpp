// Building and taking apart big entity trees, as the loading and freeing
// commands do it: every entity enters the world, and freeing takes each one
// out of the world and off its parent.
//   - A .3ds file of 200,000 keyframer nodes in one chain: past the depth
//     cap every node hangs beside its siblings on one wide level.  Loaded
//     collapsed (as LoadMesh) and as a tree (as LoadAnimMesh), then freed.
//   - 50,000 to 200,000 pivots under one parent, created and freed in
//     creation order: the time per pivot should not grow with the count.
// The file is written by the benchmark itself.
//
// Memory: every allocation of the process goes through a counting
// operator new, so the loads report the heap they hold once done (per
// entity, and in MB), the highest the heap stood while they ran, and the
// resident set they added.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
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

// --- heap accounting ---------------------------------------------------
namespace {
// Bytes the allocator handed out, as it counts them (usable size).
std::atomic<int64_t> g_heapLive{0}, g_heapPeak{0};

void* counted(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const int64_t live = g_heapLive.fetch_add(int64_t(malloc_usable_size(p)),
                                            std::memory_order_relaxed) +
                       int64_t(malloc_usable_size(p));
  int64_t peak = g_heapPeak.load(std::memory_order_relaxed);
  while (live > peak && !g_heapPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p;
}
void uncounted(void* p) {
  if (!p) return;
  g_heapLive.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return counted(n); }
void* operator new[](size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

namespace {

// Resident bytes of the process now.
int64_t residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return int64_t(resident) * 4096;
}

// What a load held and touched, from the moment it is made.
class HeapMark {
 public:
  HeapMark() {
    malloc_trim(0);
    heap_ = g_heapLive.load();
    rss_ = residentBytes();
    g_heapPeak.store(heap_);
  }
  // heap_MB: held now; heap_peak_MB: the most held meanwhile; rss_MB: the
  // resident set added; bytes_per_entity: held now per entity.
  void report(benchmark::State& state, size_t entities) const {
    const double mb = 1024.0 * 1024.0;
    const int64_t held = g_heapLive.load() - heap_;
    state.counters["heap_MB"] = double(held) / mb;
    state.counters["heap_peak_MB"] = double(g_heapPeak.load() - heap_) / mb;
    state.counters["rss_MB"] = double(residentBytes() - rss_) / mb;
    if (entities) state.counters["bytes_per_entity"] = double(held) / double(entities);
  }

 private:
  int64_t heap_, rss_;
};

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

// The load alone, the free outside the timing; the memory the tree holds.
void BM_WideFileLoadOnly(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = wideFile();
  for (auto _ : state) {
    state.PauseTiming();
    World world;
    const HeapMark mark;
    state.ResumeTiming();
    MeshModel* m = loadTree(world, bytes);
    if (!m) return state.SkipWithError("the file did not load");
    state.PauseTiming();
    mark.report(state, world.entities().size());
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
