// The entity of a loaded level.  Each frame it finds the camera's cluster,
// walks the tree eye side first, keeps the leaves the camera's cluster can
// see that meet the view volume, and draws their faces group by group
// straight through the scene, each face once.  It collides through the
// level's mesh collider.  Copies share the level, its ambient colour and
// its lighting switch.
#pragma once

#include <string>

#include "bsp_rep.h"
#include "e3d_model.h"

namespace vx::e3d {

class BSPModel final : public Model {
 public:
  BSPModel(const std::string& file, float gammaAdj);
  // Over an image of the file in memory.
  BSPModel(const uint8_t* data, size_t size, float gammaAdj);
  BSPModel(const BSPModel& m);
  ~BSPModel() override;

  Entity* clone() override { return new BSPModel(*this); }
  BSPModel* getBSPModel() override { return this; }
  bool collide(const Ray& ray, float radius, Collision& c, const Transform& t) override;
  void render(const RenderView& view) override;

  bool loaded() const { return rep_->loaded(); }
  // r, g, b in 0..1.
  void ambientLight(float r, float g, float b);
  void lighting(bool on) { rep_->setLighting(on); }
  BSPRep& rep() const { return *rep_; }

  // The camera cluster of the last render (−1: outside every cluster).
  static int32_t lastCameraCluster();

 private:
  BSPRep* rep_;
};

}  // namespace vx::e3d
