// Cameras and view volumes.  A camera owns a viewport on the render target,
// a zoom, a depth range, clear, projection and fog settings; the renderer
// renders the world once per camera.  Its frustum describes the visible
// volume in the camera's own space; carried into world space it culls
// models, sprites and planes.
#pragma once

#include <cstdint>

#include "e3d_object.h"

namespace vx::e3d {

class Frustum {
 public:
  // Planes and points all zero.
  Frustum() = default;
  // Near rectangle width × height at distance `nr`, far one scaled to `fr`,
  // eye at the origin.
  Frustum(float nr, float fr, float width, float height);
  // Every point carried by `t`, planes rebuilt.
  Frustum(const Frustum& f, const Transform& t);

  // False when every point lies outside one plane (conservative: objects
  // near an edge of the volume may pass).
  bool testPoints(const Vector* points, int n) const;
  bool cull(const Box& box) const;

  // 0..3 near corners (top left, top right, bottom right, bottom left), 4..7
  // the far ones, 8 the eye.
  const Vector& point(int n) const { return points_[n]; }
  // 0 near, 1 far, 2 left, 3 right, 4 top, 5 bottom; inside positive.
  const Plane& plane(int n) const { return planes_[n]; }

 private:
  void makePlanes();
  Plane planes_[6];
  Vector points_[9];
};

class Camera : public Object {
 public:
  Camera() = default;
  // A camera's copy is a plain object.
  Entity* clone() override { return new Object(*this); }
  Camera* getCamera() override { return this; }

  void setZoom(float z);
  void setRange(float nr, float fr);
  void setViewport(int32_t x, int32_t y, int32_t w, int32_t h);
  void setClsColor(float r, float g, float b) { clsR_ = r, clsG_ = g, clsB_ = b; }
  void setClsMode(bool colour, bool z) { clsColour_ = colour, clsZ_ = z; }
  // 0 none, 1 perspective, 2 orthographic.
  void setProjMode(int32_t mode) { projMode_ = mode; }
  void setFogColor(float r, float g, float b) { fogR_ = r, fogG_ = g, fogB_ = b; }
  void setFogRange(float nr, float fr) { fogNear_ = nr, fogFar_ = fr; }
  void setFogMode(int32_t mode) { fogMode_ = mode; }

  float getZoom() const { return zoom_; }
  float getNear() const { return near_; }
  float getFar() const { return far_; }
  int32_t getProjMode() const { return projMode_; }
  float getFrustumWidth();
  float getFrustumHeight();
  void getViewport(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
    x = vpX_, y = vpY_, w = vpW_, h = vpH_;
  }
  const Frustum& getFrustum();
  // Rebuilds since construction: for tests.
  int32_t frustumBuilds() const { return builds_; }

  // Sets the scene's viewport, clear, projection and fog; false (touching
  // nothing) for projection mode 0, no scene, or a viewport that leaves
  // nothing of the target.
  bool beginCamera();

 private:
  float zoom_ = 1;
  int32_t vpX_ = 0, vpY_ = 0, vpW_ = 0, vpH_ = 0;
  float clsR_ = 0, clsG_ = 0, clsB_ = 0;
  bool clsColour_ = true, clsZ_ = true;
  int32_t projMode_ = 1;
  float fogR_ = 0, fogG_ = 0, fogB_ = 0;
  float fogNear_ = 1, fogFar_ = 1000;
  int32_t fogMode_ = 0;
  float near_ = 1, far_ = 1000;
  float frustumW_ = 0, frustumH_ = 0;
  Frustum frustum_;
  bool frustumValid_ = false;
  int32_t builds_ = 0;
};

}  // namespace vx::e3d
