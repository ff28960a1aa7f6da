// Test models for the rendering tests: a cube of six faces (four vertices
// and two triangles each, clockwise seen from outside) written straight
// into a mesh buffer, and a stage that owns entities and a world.
#pragma once

#include <memory>
#include <vector>

#include "e3d_kinds.h"
#include "e3d_model.h"
#include "e3d_world.h"
#include "vexil/graphics_device.h"
#include "vexil/graphics_module.h"

namespace vx::e3d::test {

class CubeModel final : public Model {
 public:
  explicit CubeModel(uint32_t argb = 0xFFFFFFFFu) {
    mesh_ = graphicsDevice()->createMesh(24, 12, 0);
    // Each face: outward normal n, right u and up v seen from outside.
    const Vector faces[6][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int f = 0; f < 6; ++f) {
      const Vector &n = faces[f][0], &u = faces[f][1], &v = faces[f][2];
      for (int c = 0; c < 4; ++c)
        writeVertex(mesh_->vertices() + size_t(f * 4 + c) * MeshBuffer::kVertexBytes,
                    n + u * corner[c][0] + v * corner[c][1], n, argb, uv[c][0], uv[c][1]);
      uint16_t* t = mesh_->indices() + f * 6;
      const uint16_t b = uint16_t(f * 4);
      t[0] = b, t[1] = uint16_t(b + 1), t[2] = uint16_t(b + 2);
      t[3] = b, t[4] = uint16_t(b + 2), t[5] = uint16_t(b + 3);
    }
  }
  ~CubeModel() override {
    if (GraphicsDevice* gd = graphicsDevice()) gd->freeMesh(mesh_);
  }
  void render(const RenderView&) override { enqueue(mesh_, 0, 24, 0, 12); }
  MeshBuffer* mesh() const { return mesh_; }

 private:
  MeshBuffer* mesh_;
};

// Entities in a world; all removed and destroyed (last first) with the
// stage, before the scene goes.
struct Stage {
  World world;
  std::vector<Entity*> owned;

  template <class T>
  T* add(T* e) {
    owned.push_back(e);
    world.insert(e);
    return e;
  }
  Camera* camera(int32_t w, int32_t h) {
    Camera* c = add(new Camera);
    c->setViewport(0, 0, w, h);
    return c;
  }
  ~Stage() {
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
      world.remove(*it);
      delete *it;
    }
  }
};

}  // namespace vx::e3d::test
