// The entity kinds of the renderer: lights, pivots, mirrors and listeners
// (placed, not drawn), sprites (camera-facing squares sharing one mesh
// buffer) and infinite planes (the plane y = 0 of their own space,
// tessellated every frame inside the camera's far rectangle).
#pragma once

#include <cstdint>
#include <vector>

#include "e3d_model.h"

namespace vx::e3d {

class SceneLight;

// A light drives one device light of the scene it was made in.
class LightObject final : public Light {
 public:
  // Types 1 directional, 2 point, 3 spot, others directional.
  explicit LightObject(int32_t type);
  ~LightObject() override;
  // A copy is a plain object that lights nothing.
  Entity* clone() override { return new Object(*this); }
  bool beginRender(float tween) override;
  void enable(bool on) override;

  void setRange(float range);
  void setColor(float r, float g, float b);
  void setConeAngles(float inner, float outer);
  // Null once its scene is gone (or when there was none).
  SceneLight* sceneLight() const;

 private:
  SceneLight* light_ = nullptr;
  uint64_t scene_ = 0;
};

class Pivot final : public Object {
 public:
  Pivot() = default;
  Entity* clone() override { return new Pivot(*this); }
};

// Reflects the world in its local x-z plane.
class Mirror final : public Object {
 public:
  Mirror() = default;
  Entity* clone() override { return new Mirror(*this); }
  Mirror* getMirror() override { return this; }
};

// Moves the audio service's 3D listener with the entity.
class Listener final : public Object {
 public:
  Listener(float rolloff, float doppler, float distance);
  Listener(const Listener& l) : Object(l) {}
  // The audio listener returns to the origin facing +z.
  ~Listener() override;
  Entity* clone() override { return new Listener(*this); }
  Listener* getListener() override { return this; }
  void update();
};

// Writes one device vertex: position, normal, ARGB colour, the same uv in
// both sets.
void writeVertex(uint8_t* v, const Vector& pos, const Vector& normal, uint32_t argb, float u,
                 float t);

class Sprite final : public Model {
 public:
  Sprite();
  Sprite(const Sprite& s);
  ~Sprite() override;
  Entity* clone() override { return new Sprite(*this); }
  Sprite* getSprite() override { return this; }
  bool collide(const Ray&, float, Collision&, const Transform&) override { return false; }
  void capture() override;
  bool beginRender(float tween) override;
  void render(const RenderView& view) override;

  void setRotation(float a) { rotation_ = a; }
  void setScale(float x, float y) { scaleX_ = x, scaleY_ = y; }
  void setHandle(float x, float y) { handleX_ = x, handleY_ = y; }
  void setViewMode(int32_t m) { viewMode_ = m; }
  int32_t slot() const { return slot_; }
  float renderRotation() const { return renderRotation_; }
  float renderScaleX() const { return renderScaleX_; }
  // The four corners of step 3 in sprite space.
  void corners(Vector out[4]) const;

  // The shared buffer (null without live sprites) and the slots it has.
  static MeshBuffer* sharedMesh();
  static int32_t slotCount();

 private:
  void takeSlot();
  float handleX_ = 0, handleY_ = 0;
  float rotation_ = 0, scaleX_ = 1, scaleY_ = 1;
  float renderRotation_ = 0, renderScaleX_ = 1, renderScaleY_ = 1;
  int32_t viewMode_ = 1;
  int32_t slot_ = -1;
  bool spriteCaptured_ = false;
};

class PlaneModel final : public Model {
 public:
  // 1..20 segments; at most 16 are drawn (the grid holds 17 × 17 points).
  explicit PlaneModel(int32_t segments);
  PlaneModel(const PlaneModel& p);
  ~PlaneModel() override;
  Entity* clone() override { return new PlaneModel(*this); }
  PlaneModel* getPlaneModel() override { return this; }
  bool collide(const Ray& ray, float radius, Collision& c, const Transform& t) override;
  void render(const RenderView& view) override;

  int32_t segments() const;
  MeshBuffer* mesh() const;
  // Vertices and triangles written by the last render.
  int32_t vertexCount() const { return lastVertices_; }
  int32_t triangleCount() const { return lastTriangles_; }

  struct Shared;

 private:
  Shared* shared_;
  int32_t lastVertices_ = 0, lastTriangles_ = 0;
};

}  // namespace vx::e3d
