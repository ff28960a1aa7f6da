// Model reading and MD2 drawing speed, each beside a yardstick in the same
// run:
//   - XMeshLoader on a large .x file (textures off) and an independent
//     reader's import of the same file without post-processing; the ratio
//     ours / theirs is the figure of interest (target: at most 2).
//   - MD2Model's render fill of one interpolated frame of a real model and
//     a plain memcpy of the same number of vertex bytes.
// The real files come from the test-model package; a benchmark whose file
// is absent reports an error and times nothing.
#include <assimp/cimport.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "md2_model.h"
#include "mesh_loader.h"
#include "mesh_model.h"
#include "model_texture.h"
#include "vexil/graphics_device.h"
#include "x_loader.h"

using namespace vx::e3d;

namespace {

std::string model(const char* rel) {
  const std::string path = std::string(VX_TEST_MODELS_DIR) + "/" + rel;
  struct stat st;
  return VX_TEST_MODELS_DIR[0] && stat(path.c_str(), &st) == 0 ? path : "";
}

void BM_XMeshLoader(benchmark::State& state) {
  const std::string path = model("X/Testwuson.X");
  if (path.empty()) return state.SkipWithError("test model not installed");
  setModelTexturesEnabled(false);
  for (auto _ : state) {
    std::unique_ptr<MeshModel> m(XMeshLoader().load(path, Transform(), 0));
    benchmark::DoNotOptimize(m.get());
  }
  setModelTexturesEnabled(true);
}
BENCHMARK(BM_XMeshLoader)->Unit(benchmark::kMillisecond);

void BM_ReferenceImport(benchmark::State& state) {
  const std::string path = model("X/Testwuson.X");
  if (path.empty()) return state.SkipWithError("test model not installed");
  for (auto _ : state) {
    const aiScene* s = aiImportFile(path.c_str(), 0);
    benchmark::DoNotOptimize(s);
    aiReleaseImport(s);
  }
}
BENCHMARK(BM_ReferenceImport)->Unit(benchmark::kMillisecond);

struct MD2Fixture {
  std::unique_ptr<MD2Model> md2;
  std::vector<uint8_t> out, src;
  bool ok = false;
  MD2Fixture() {
    const std::string path = model("MD2/faerie.md2");
    if (path.empty()) return;
    md2 = std::make_unique<MD2Model>(path);
    if (!md2->loaded()) return;
    md2->animate(0, 9999, 1, 1, 0);
    md2->animate(0.5f);  // between frames 0 and 1
    const size_t bytes = size_t(md2->rep().vertexCount()) * vx::MeshBuffer::kVertexBytes;
    out.resize(bytes);
    src.assign(bytes, 1);
    ok = true;
  }
};

void BM_MD2Fill(benchmark::State& state) {
  static MD2Fixture f;
  if (!f.ok) return state.SkipWithError("test model not installed");
  for (auto _ : state) {
    f.md2->fill(f.out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.out.size()));
}
BENCHMARK(BM_MD2Fill);

void BM_MD2Memcpy(benchmark::State& state) {
  static MD2Fixture f;
  if (!f.ok) return state.SkipWithError("test model not installed");
  for (auto _ : state) {
    std::memcpy(f.out.data(), f.src.data(), f.out.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.out.size()));
}
BENCHMARK(BM_MD2Memcpy);

}  // namespace

BENCHMARK_MAIN();
