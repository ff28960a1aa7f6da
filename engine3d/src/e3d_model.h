// Model: the base of everything drawn.  It holds the entity's brush and a
// per-frame render brush carrying the tweened and faded alpha, the draw
// order, the auto-fade distances, and two render queues (opaque and
// transparent) into which its render operation puts ranges of mesh buffers
// for the renderer to draw.  Queue items come from one pool shared by all
// models, grown 256 at a time and never released.
#pragma once

#include <cstdint>
#include <vector>

#include "e3d_brush.h"
#include "e3d_camera.h"
#include "e3d_object.h"

namespace vx {
class MeshBuffer;
}

namespace vx::e3d {

class Sprite;
class PlaneModel;
class Terrain;
class MeshModel;
class MD2Model;
class BSPModel;

// What a model's render operation is given for one camera (or mirror) pass.
struct RenderView {
  Transform eye;
  Frustum world;   // the camera's volume in world space
  Frustum camera;  // in the camera's own space
  bool mirrored = false;
};

struct RenderItem {
  MeshBuffer* mesh = nullptr;
  int32_t firstVertex = 0, vertexCount = 0, firstTriangle = 0, triangleCount = 0;
  Brush brush;
  bool transparent = false;
  RenderItem* next = nullptr;  // free list
};

class Model : public Object {
 public:
  Model() = default;
  // Order, world space, captured alpha and auto-fade copied; the brush
  // shared; a fresh render brush; queues empty.
  Model(const Model& m);
  ~Model() override;

  Model* getModel() override { return this; }
  void capture() override;
  bool beginRender(float tween) override;

  virtual void setRenderBrush(const Brush&) {}
  virtual void render(const RenderView&) {}
  virtual Sprite* getSprite() { return nullptr; }
  virtual Terrain* getTerrain() { return nullptr; }
  virtual PlaneModel* getPlaneModel() { return nullptr; }
  virtual MeshModel* getMeshModel() { return nullptr; }
  virtual MD2Model* getMD2Model() { return nullptr; }
  virtual BSPModel* getBSPModel() { return nullptr; }
  virtual void setBrush(const Brush& b);
  virtual void setColor(float r, float g, float b);
  virtual void setAlpha(float a);
  virtual void setShininess(float s);
  virtual void setTexture(const Texture& t, int32_t frame, int32_t layer);
  virtual void setBlend(int32_t blend);
  virtual void setFX(int32_t fx);

  // False: not drawn for this eye (faded out); otherwise the render brush
  // is brought up to date.
  bool updateAutoFade(const Vector& eye);
  void enqueue(MeshBuffer* mb, int32_t firstVertex, int32_t vertexCount, int32_t firstTriangle,
               int32_t triangleCount);
  void enqueue(MeshBuffer* mb, int32_t firstVertex, int32_t vertexCount, int32_t firstTriangle,
               int32_t triangleCount, const Brush& brush);
  // Draws and empties queue 0 (opaque) or 1 (transparent), last item first.
  void drawQueue(int which);
  bool queued(int which) const { return !queues_[which].empty(); }
  const std::vector<RenderItem*>& queue(int which) const { return queues_[which]; }

  int32_t getOrder() const { return order_; }
  void setOrder(int32_t o) { order_ = o; }
  bool isWorldSpace() const { return worldSpace_; }
  void setWorldSpace(bool w) { worldSpace_ = w; }
  void setAutoFade(float nr, float fr) {
    autoFade_ = true;
    fadeNear_ = nr, fadeFar_ = fr;
  }
  const Brush& getBrush() const { return brush_; }
  const Brush& getRenderBrush() const { return renderBrush_; }
  float getRenderAlpha() const { return renderAlpha_; }

  // Items ever made (the pool never shrinks) and items free: for tests.
  static size_t pooledItems();
  static size_t freeItems();

 private:
  int32_t order_ = 0;
  bool worldSpace_ = false;
  Brush brush_;
  Brush renderBrush_;
  bool brushChanged_ = true;
  float capturedAlpha_ = 1;
  bool alphaCaptured_ = false;
  float renderAlpha_ = 1;
  bool autoFade_ = false;
  float fadeNear_ = 0, fadeFar_ = 0;
  std::vector<RenderItem*> queues_[2];
};

}  // namespace vx::e3d
