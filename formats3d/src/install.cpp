// The model readers and the MD2 model, put into the 3D command module's
// seams.
#include <list>
#include <memory>

#include "g3d_module.h"
#include "md2_model.h"
#include "mesh_model.h"
#include "model_formats.h"
#include "vexil/formats3d.h"

namespace vx {

namespace {

// A table row's reader in the module's slot for its extension.
class FormatSlot final : public g3d::MeshLoader {
 public:
  explicit FormatSlot(const e3d::ModelFormat& format) : format_(format) {}
  const e3d::ModelFormat& format() const { return format_; }
  e3d::MeshModel* load(const std::string& file, const e3d::Transform& conversion,
                       int32_t hint) override {
    return format_.reader().load(file, conversion, hint);
  }

 private:
  const e3d::ModelFormat& format_;
};

void installMD2() {
  if (g3d::md2Hooks().load) return;
  g3d::MD2Hooks md2;
  md2.load = [](const std::string& file) -> e3d::Model* {
    auto model = std::make_unique<e3d::MD2Model>(file);
    return model->loaded() ? model.release() : nullptr;
  };
  md2.animate = [](e3d::MD2Model& m, int32_t first, int32_t last, int32_t mode, float speed,
                   float transition) { m.animate(first, last, mode, speed, transition); };
  md2.animTime = [](const e3d::MD2Model& m) { return m.animTime(); };
  md2.animLength = [](const e3d::MD2Model& m) { return m.animLength(); };
  md2.animating = [](const e3d::MD2Model& m) { return m.animating(); };
  g3d::setMD2Hooks(md2);
}

}  // namespace

void e3d::installModelFormats(std::span<const ModelFormat> formats) {
  // The module keeps pointers to the slots for the whole run.
  static std::list<FormatSlot> slots;
  for (const ModelFormat& f : formats) {
    // A reader put in place by someone else (a test's stand-in) stays.
    if (g3d::meshLoader(f.ext)) continue;
    FormatSlot* slot = nullptr;
    for (FormatSlot& s : slots)
      if (&s.format() == &f) slot = &s;
    if (!slot) slot = &slots.emplace_back(f);
    g3d::setMeshLoader(f.ext, slot, f.conversion);
  }
}

void installModelFormats() {
  e3d::installModelFormats(e3d::modelFormats());
  installMD2();
}

}  // namespace vx
