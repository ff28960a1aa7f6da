// A 3D display for the mesh tests, and reading device vertices back.
#pragma once

#include <cstring>
#include <functional>

#include "e3d_scene.h"
#include "vexil/graphics_device.h"
#include "vexil/testing/e3d_render.h"

namespace vx::e3d::test {

inline void with3DScene(const std::function<void()>& body) {
  withDevice([&] {
    setSceneFactory(&makeScene);
    gfxtest::linked<void (*)(int32_t, int32_t, int32_t, int32_t)>(
        "Graphics3D%width%height%depth=0%mode=0")(320, 240, 0, 2);
    // A failed assertion returns from this lambda only, so the body is skipped while the caller of
    // with3DScene carries on.
    ASSERT_NE(Scene::current(), nullptr);
    body();
  });
}

// Matches one device vertex byte for byte: 24 bytes of position and normal, 4 of colour, 16 of uv,
// 44 in all.
struct DeviceVertex {
  float pos[3], normal[3];
  uint32_t argb;
  float uv[4];
};
static_assert(sizeof(DeviceVertex) == MeshBuffer::kVertexBytes);

// Returns a copy; i is not range-checked. Vertex 2 is read from byte 88.
inline DeviceVertex deviceVertex(MeshBuffer& mb, int i) {
  DeviceVertex v;
  std::memcpy(&v, mb.vertices() + size_t(i) * MeshBuffer::kVertexBytes, sizeof v);
  return v;
}

}  // namespace vx::e3d::test
