/*
 * Builds a camera's view volume as corner points, an eye and inward-facing planes, and passes the
 * camera's settings to the current scene. The setters only mark the cached volume stale;
 * getFrustum rebuilds it on the next request, so several changes cost one rebuild. beginCamera
 * first checks that there is something to draw on, then changes the scene.
 */
#include "e3d_camera.h"

#include <algorithm>

#include "e3d_scene.h"

namespace vx::e3d {

Frustum::Frustum(float nr, float fr, float width, float height) {
  const float a = width / 2, b = height / 2;
  points_[0] = {-a, b, nr};
  points_[1] = {a, b, nr};
  points_[2] = {a, -b, nr};
  points_[3] = {-a, -b, nr};
  // Scaling from the eye keeps each far corner in line with its near one: with nr 1 and fr 1000,
  // (-1, 0.75, 1) becomes (-1000, 750, 1000).
  for (int n = 0; n < 4; ++n) points_[4 + n] = points_[n] * (fr / nr);
  points_[8] = {0, 0, 0};
  makePlanes();
}

Frustum::Frustum(const Frustum& f, const Transform& t) {
  for (int n = 0; n < 9; ++n) points_[n] = t * f.points_[n];
  makePlanes();
}

void Frustum::makePlanes() {
  const Vector* p = points_;
  const Vector& eye = p[8];
  planes_[0] = Plane(p[0], p[2], p[1]);  // near
  planes_[1] = Plane(p[4], p[5], p[6]);  // far
  planes_[2] = Plane(eye, p[0], p[3]);   // left
  planes_[3] = Plane(eye, p[2], p[1]);   // right
  planes_[4] = Plane(eye, p[1], p[0]);   // top
  planes_[5] = Plane(eye, p[3], p[2]);   // bottom
  // A reflection turns every plane inside out: then the eye lies in front
  // of the near plane.
  if (planes_[0].distance(eye) > 0)
    for (Plane& pl : planes_) pl = Plane(-pl.n, -pl.d);
}

bool Frustum::testPoints(const Vector* points, int n) const {
  for (const Plane& pl : planes_) {
    int outside = 0;
    for (int k = 0; k < n; ++k)
      if (pl.distance(points[k]) < 0) ++outside;
    // A point on the plane counts as inside. With n 0 the first plane already returns false.
    if (outside == n) return false;
  }
  return true;
}

// True means the box may be visible and is to be kept.
bool Frustum::cull(const Box& box) const {
  Vector corners[8];
  for (int n = 0; n < 8; ++n) corners[n] = box.corner(n);
  return testPoints(corners, 8);
}

void Camera::setZoom(float z) {
  zoom_ = z;
  frustumValid_ = false;
}

void Camera::setRange(float nr, float fr) {
  near_ = nr, far_ = fr;
  frustumValid_ = false;
}

void Camera::setViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  vpX_ = x, vpY_ = y, vpW_ = w, vpH_ = h;
  frustumValid_ = false;
}

const Frustum& Camera::getFrustum() {
  if (!frustumValid_) {
    // Near 1 and zoom 1 give a width of 2, and a 640 × 480 viewport then a height of 1.5. A
    // viewport without width gets height 0 instead of a division by zero.
    frustumW_ = 2 * near_ / zoom_;
    frustumH_ = vpW_ ? frustumW_ * float(vpH_) / float(vpW_) : 0.f;
    frustum_ = Frustum(near_, far_, frustumW_, frustumH_);
    frustumValid_ = true;
    ++builds_;
  }
  return frustum_;
}

float Camera::getFrustumWidth() {
  getFrustum();
  return frustumW_;
}

float Camera::getFrustumHeight() {
  getFrustum();
  return frustumH_;
}

bool Camera::beginCamera() {
  Scene* scene = Scene::current();
  if (projMode_ == 0 || !scene || vpW_ <= 0 || vpH_ <= 0) return false;
  const Canvas& t = scene->target();
  // On a target 640 wide, x 600 with width 100 leaves 600 to 640; x 640 leaves nothing.
  if (std::max(vpX_, 0) >= std::min(vpX_ + vpW_, t.getWidth()) ||
      std::max(vpY_, 0) >= std::min(vpY_ + vpH_, t.getHeight()))
    return false;
  // Brings frustumW_ and frustumH_ up to date, since they are read directly below.
  getFrustum();
  scene->setViewport(vpX_, vpY_, vpW_, vpH_);
  scene->clear(clsR_, clsG_, clsB_, 1, 1, clsColour_, clsZ_);
  if (projMode_ == 2)
    scene->setOrthoProj(near_, far_, frustumW_, frustumH_);
  else
    scene->setPerspProj(near_, far_, frustumW_, frustumH_);
  scene->setFogRange(fogNear_, fogFar_);
  scene->setFogColor(fogR_, fogG_, fogB_);
  scene->setFogMode(fogMode_);
  return true;
}

}  // namespace vx::e3d
