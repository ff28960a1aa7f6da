// libFuzzer entry over the level reader: any bytes load as a level or not
// at all; what loads is walked from inside and collided with.
#include <cstddef>
#include <cstdint>

#include "bsp_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vx::e3d;
  BSPModel level(data, size, 0.3f);
  if (!level.loaded()) return 0;
  for (const BSPLeaf& leaf : level.rep().leaves()) {
    RenderView view;
    view.eye = Transform(Matrix(), leaf.box.centre());
    view.world = Frustum(Frustum(1, 1000, 2, 1.5f), view.eye);
    level.render(view);
    Collision c;
    level.collide(Ray(leaf.box.max, leaf.box.min - leaf.box.max), 1, c, Transform());
  }
  return 0;
}
