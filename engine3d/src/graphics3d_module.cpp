// The 3D command module's life.  The scene, world and loader exist only
// while a 3D display is open.
#include "e3d_scene.h"
#include "vexil/graphics_device.h"
#include "vexil/modules.h"

namespace vx {

namespace {
struct Graphics3dState {
  void* scene = nullptr;
  void* world = nullptr;
  void* loader = nullptr;
};
Graphics3dState g_3d;
}  // namespace

void graphics3d_close() {
  // Nothing to release until a scene can be made.
  g_3d = Graphics3dState{};
}

bool graphics3d_create() {
  g_3d = Graphics3dState{};
  setSceneFactory(&e3d::makeScene);
  return true;
}

bool graphics3d_destroy() {
  graphics3d_close();
  setSceneFactory(nullptr);
  return true;
}

void graphics3d_link(RegisterFn) {}

}  // namespace vx
