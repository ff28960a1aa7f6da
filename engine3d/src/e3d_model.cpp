/*
 * Prepares a model's alpha and brush for a frame and carries its queued mesh ranges to the scene.
 * beginRender sets the tweened alpha, updateAutoFade then fades it for one eye and refreshes the
 * render brush, enqueue files items by transparency, and drawQueue draws them and returns them to
 * the pool. The pool is shared by all models without a lock.
 */
#include "e3d_model.h"

#include <memory>

#include "e3d_scene.h"

namespace vx::e3d {
namespace {

constexpr int kBlock = 256;
// Owns the items; the free list and the queues hold plain pointers. Those stay valid when this
// vector grows, because only the owning pointers move.
std::vector<std::unique_ptr<RenderItem[]>> g_blocks;
RenderItem* g_free = nullptr;
size_t g_freeCount = 0;

// An item comes out with its old range fields, so the caller must set them all. The first call
// adds 256 items and leaves 255 free.
RenderItem* takeItem() {
  if (!g_free) {
    g_blocks.push_back(std::make_unique<RenderItem[]>(kBlock));
    RenderItem* b = g_blocks.back().get();
    for (int n = 0; n < kBlock; ++n) b[n].next = n + 1 < kBlock ? &b[n + 1] : nullptr;
    g_free = b;
    g_freeCount += kBlock;
  }
  RenderItem* it = g_free;
  g_free = it->next;
  --g_freeCount;
  return it;
}

// Resetting the brush here lets go of what it held now, not when the item is next used.
void giveItem(RenderItem* it) {
  it->brush = Brush();
  it->mesh = nullptr;
  it->next = g_free;
  g_free = it;
  ++g_freeCount;
}

}  // namespace

size_t Model::pooledItems() { return g_blocks.size() * kBlock; }
size_t Model::freeItems() { return g_freeCount; }

// alphaCaptured_ stays false in the copy, so the copied alpha is not tweened from until capture()
// runs.
Model::Model(const Model& m)
    : Object(m),
      order_(m.order_),
      worldSpace_(m.worldSpace_),
      brush_(m.brush_),
      capturedAlpha_(m.capturedAlpha_),
      autoFade_(m.autoFade_),
      fadeNear_(m.fadeNear_),
      fadeFar_(m.fadeFar_) {}

// Items queued but never drawn go back to the pool.
Model::~Model() {
  for (auto& q : queues_) {
    for (RenderItem* it : q) giveItem(it);
    q.clear();
  }
}

void Model::capture() {
  Object::capture();
  capturedAlpha_ = brush_.getAlpha();
  alphaCaptured_ = true;
}

// With captured alpha 1, current alpha 0.5 and tween 0.5, the result is 0.75. False means fully
// transparent.
bool Model::beginRender(float tween) {
  Object::beginRender(tween);
  const float alpha = brush_.getAlpha();
  renderAlpha_ = alpha;
  // Only a captured alpha is tweened from: an uncaptured model would be
  // tweened from 1.
  if (tween != 1.0f && alpha != capturedAlpha_ && alphaCaptured_)
    renderAlpha_ = (alpha - capturedAlpha_) * tween + capturedAlpha_;
  return renderAlpha_ > 0;
}

void Model::setBrush(const Brush& b) {
  brush_ = b;
  brushChanged_ = true;
}
void Model::setColor(float r, float g, float b) {
  brush_.setColor(r, g, b);
  brushChanged_ = true;
}
void Model::setAlpha(float a) {
  brush_.setAlpha(a);
  brushChanged_ = true;
}
void Model::setShininess(float s) {
  brush_.setShininess(s);
  brushChanged_ = true;
}
void Model::setTexture(const Texture& t, int32_t frame, int32_t layer) {
  brush_.setTexture(layer, t, frame);
  brushChanged_ = true;
}
void Model::setBlend(int32_t blend) {
  brush_.setBlend(blend);
  brushChanged_ = true;
}
void Model::setFX(int32_t f) {
  brush_.setFX(f);
  brushChanged_ = true;
}

bool Model::updateAutoFade(const Vector& eye) {
  float alpha = renderAlpha_;
  if (autoFade_) {
    const float d = eye.distance(getRenderTform().p);
    // Returning here also protects the division below: a distance from fadeNear_ up to but below
    // fadeFar_ implies that the two differ. With 10 and 20, distance 15 halves the alpha.
    if (d >= fadeFar_) return false;
    if (d >= fadeNear_) {
      alpha = (1 - (d - fadeNear_) / (fadeFar_ - fadeNear_)) * alpha;
      if (alpha <= 0) return false;
    }
  }
  // A model that returned false above keeps brushChanged_ set, so the change is picked up once it
  // is visible again.
  if (brushChanged_) renderBrush_ = brush_;
  if (renderBrush_.getAlpha() != alpha)
    renderBrush_.setAlpha(alpha);
  else if (!brushChanged_)
    return true;
  setRenderBrush(renderBrush_);
  brushChanged_ = false;
  return true;
}

void Model::enqueue(MeshBuffer* mb, int32_t firstVertex, int32_t vertexCount,
                    int32_t firstTriangle, int32_t triangleCount) {
  // Uses the render brush, so updateAutoFade must have run for this eye first.
  enqueue(mb, firstVertex, vertexCount, firstTriangle, triangleCount, renderBrush_);
}

void Model::enqueue(MeshBuffer* mb, int32_t firstVertex, int32_t vertexCount,
                    int32_t firstTriangle, int32_t triangleCount, const Brush& brush) {
  RenderItem* it = takeItem();
  it->mesh = mb;
  it->firstVertex = firstVertex;
  it->vertexCount = vertexCount;
  it->firstTriangle = firstTriangle;
  it->triangleCount = triangleCount;
  it->brush = brush;
  it->transparent = brush.refresh() != 0;
  queues_[it->transparent ? 1 : 0].push_back(it);
}

void Model::drawQueue(int which) {
  auto& q = queues_[which];
  Scene* scene = Scene::current();
  // Without a current scene the items are not drawn, but the queue still empties into the pool.
  while (!q.empty()) {
    RenderItem* it = q.back();
    if (scene) {
      scene->setRenderState(it->brush.getRenderState());
      scene->render(*it->mesh, it->firstVertex, it->vertexCount, it->firstTriangle,
                    it->triangleCount);
    }
    q.pop_back();
    giveItem(it);
  }
}

}  // namespace vx::e3d
