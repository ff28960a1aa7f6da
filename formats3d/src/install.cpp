// The model readers and the MD2 model, put into the 3D command module's
// seams.
#include <memory>

#include "g3d_module.h"
#include "md2_model.h"
#include "mesh_model.h"
#include "threeds_loader.h"
#include "v3d_loader.h"
#include "vexil/formats3d.h"
#include "x_loader.h"

namespace vx {

namespace {

// One reader per extension for the whole run; the module's slot calls it.
template <class Reader>
class Slot final : public g3d::MeshLoader {
 public:
  e3d::MeshModel* load(const std::string& file, const e3d::Transform& conversion,
                       int32_t hint) override {
    return reader_.load(file, conversion, hint);
  }

 private:
  Reader reader_;
};

}  // namespace

void installModelFormats() {
  static Slot<e3d::XMeshLoader> x;
  static Slot<e3d::ThreeDSMeshLoader> threeDS;
  static Slot<e3d::V3DMeshLoader> v3d;
  // A reader or hooks put in place by someone else (a test's stand-in) stay.
  if (!g3d::meshLoader("x")) g3d::setMeshLoader("x", &x);
  if (!g3d::meshLoader("3ds")) g3d::setMeshLoader("3ds", &threeDS);
  if (!g3d::meshLoader("v3d")) g3d::setMeshLoader("v3d", &v3d);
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

}  // namespace vx
