// The terrain entity: one height field of its own (never shared), drawn
// with the level of detail and collided with as polygons.  Copying it
// makes a plain object that draws nothing and has no terrain operations.
#pragma once

#include <cstdint>

#include "e3d_model.h"
#include "terrain_rep.h"

namespace vx::e3d {

class Terrain final : public Model {
 public:
  // 2^n samples a side; the commands refuse n above kMaxLog.
  static constexpr int32_t kMaxLog = 12;
  explicit Terrain(int32_t n) : rep_(n) {}

  Entity* clone() override { return new Object(*this); }
  Terrain* getTerrain() override { return this; }
  bool collide(const Ray& ray, float radius, Collision& c, const Transform& t) override {
    return rep_.collide(ray, radius, c, t);
  }
  void render(const RenderView& view) override { rep_.render(*this, view.world); }

  void setDetail(int32_t detail, bool morph) { rep_.setDetail(detail, morph); }
  void setShading(bool on) { rep_.setShading(on); }
  // Nothing outside 0..size on either axis.
  void modify(int32_t x, int32_t z, float h, bool realtime) {
    if (x < 0 || z < 0 || x > size() || z > size()) return;
    rep_.setHeight(x, z, h, realtime);
  }
  int32_t size() const { return rep_.size(); }
  // 0 outside 0..size on either axis.
  float height(int32_t x, int32_t z) const {
    if (x < 0 || z < 0 || x > size() || z > size()) return 0;
    return rep_.height(x, z);
  }
  TerrainRep& rep() { return rep_; }

 private:
  TerrainRep rep_;
};

}  // namespace vx::e3d
