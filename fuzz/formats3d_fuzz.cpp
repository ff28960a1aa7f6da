// The model readers on outside bytes: one target per row of the model
// format table and one for MD2 models, chosen by VX_MODEL_FORMAT.  The answer must be null (an
// empty model) or a well-formed tree; the readers' own checks and the
// sanitizers catch anything else.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "md2_model.h"
#include "mesh_builder.h"
#include "mesh_model.h"
#include "model_formats.h"
#include "model_texture.h"

using namespace vx::e3d;

namespace {

// Every vertex of every surface and every triangle corner touched.
void walk(Entity* e, int depth) {
  if (depth > 256) __builtin_trap();
  if (MeshModel* m = e->getModel() ? e->getModel()->getMeshModel() : nullptr)
    for (const auto& s : m->surfaces())
      for (int32_t i = 0; i < s->triangleCount(); ++i)
        for (uint16_t v : s->triangle(i).verts)
          if (v >= s->vertexCount()) __builtin_trap();
  for (Entity* c : e->children()) {
    if (c->getParent() != e) __builtin_trap();
    walk(c, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setModelTexturesEnabled(false);
  const std::span<const uint8_t> bytes(data, size);
  constexpr std::string_view format = VX_MODEL_FORMAT;
  if constexpr (format == "md2") {
    MD2Model m(bytes);
    if (m.loaded()) {
      m.animate(0, 9999, 2, 1.5f, 2);
      for (int k = 0; k < 3; ++k) m.animate(1.0f);
      std::vector<uint8_t> out(size_t(m.rep().vertexCount()) * 44);
      m.fill(out.data());
    }
    return 0;
  }
  // The build makes a target for each row: no row means a broken build.
  static const ModelFormat* const row = findModelFormat(format);
  if (!row) __builtin_trap();
  // A conversion that swaps axes walks the readers' handedness paths too.
  const Transform swapYZ(Matrix({1, 0, 0}, {0, 0, 1}, {0, 1, 0}), {0, 0, 0});
  std::unique_ptr<MeshModel> m(
      row->reader().loadBytes(bytes, "f." + std::string(format), swapYZ, 0));
  if (meshbuilder::depth() != 0) __builtin_trap();
  if (m) walk(m.get(), 0);
  return 0;
}
