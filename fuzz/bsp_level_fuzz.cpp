// The compiled-level reader on outside bytes: any bytes load as a level or
// not at all; what loads is drawn from inside its leaves and collided with.
// A real level has thousands of leaves: up to 32 of them, spread over the
// list, keep each input quick enough for a run to reach thousands.
#include <cstddef>
#include <cstdint>

#include "bsp_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vx::e3d;
  BSPModel level(data, size, 0.3f);
  if (!level.loaded()) return 0;
  const auto& leaves = level.rep().leaves();
  const size_t step = leaves.size() / 32 + 1;
  for (size_t n = 0; n < leaves.size(); n += step) {
    const BSPLeaf& leaf = leaves[n];
    RenderView view;
    view.eye = Transform(Matrix(), leaf.box.centre());
    view.world = Frustum(Frustum(1, 1000, 2, 1.5f), view.eye);
    level.render(view);
    Collision c;
    level.collide(Ray(leaf.box.max, leaf.box.min - leaf.box.max), 1, c, Transform());
  }
  return 0;
}
