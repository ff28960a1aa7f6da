// The world renderer: RenderWorld's frame through every camera and mirror,
// in four passes of fixed depth modes, transparent geometry last and
// farthest first.
#include <algorithm>

#include "e3d_camera.h"
#include "e3d_kinds.h"
#include "e3d_model.h"
#include "e3d_scene.h"
#include "e3d_world.h"

namespace vx::e3d {
namespace {

// Works as less-than for the std heap functions, so the model with the highest order sits on top
// and is popped first.
bool byOrder(const Model* a, const Model* b) { return a->getOrder() < b->getOrder(); }

}  // namespace

void World::capture() {
  for (Object* o : objects()) o->capture();
}

// Every object gets its beginRender call once, before a camera is looked at, so all cameras and
// mirrors of the frame share the same tweened transforms. This also runs with no scene open.
void World::render(float tween) {
  Scene* scene = Scene::current();
  stats[1] = stats[2] = 0;
  ordered_.clear();
  unordered_.clear();
  orderHeap_.clear();
  for (Object* o : objects()) {
    if (!o->beginRender(tween)) continue;
    Model* m = o->getModel();
    if (!m) continue;
    if (m->getOrder() != 0) {
      orderHeap_.push_back(m);
      std::push_heap(orderHeap_.begin(), orderHeap_.end(), byOrder);
    } else {
      unordered_.push_back(m);
    }
  }
  // Emptying the heap leaves ordered_ in descending order: orders 2, -1 and 5 come out as 5, 2,
  // -1. As order 0 went to unordered_, renderCamera can split positive from negative with a single
  // index.
  while (!orderHeap_.empty()) {
    std::pop_heap(orderHeap_.begin(), orderHeap_.end(), byOrder);
    ordered_.push_back(orderHeap_.back());
    orderHeap_.pop_back();
  }
  if (scene) {
    scene->begin();
    for (Camera* c : cameras()) {
      if (!c->beginCamera()) continue;
      for (Mirror* m : mirrors()) renderCamera(c, m);
      renderCamera(c, nullptr);
    }
    scene->end();
  }
  for (Listener* l : listeners()) l->update();
}

void World::renderCamera(Camera* camera, Mirror* mirror) {
  Scene& scene = *Scene::current();
  if (mirror) {
    const Transform& m = mirror->getRenderTform();
    const Transform flip(Matrix({1, 0, 0}, {0, -1, 0}, {0, 0, 1}), Vector());
    // Reads right to left: the eye goes into the mirror's space, has its y negated and comes back.
    // For an unrotated, unscaled mirror at height 2, an eye at height 5 lands at -1. The
    // reflection reverses triangle winding, hence the flipped culling.
    eye_ = m * flip * m.inverse() * camera->getRenderTform();
    scene.setFlippedCull(true);
  } else {
    eye_ = camera->getRenderTform();
    scene.setFlippedCull(false);
  }
  const Transform view = eye_.inverse();
  scene.setViewMatrix(&view);
  RenderView rv;
  rv.eye = eye_;
  rv.camera = camera->getFrustum();
  rv.world = Frustum(rv.camera, eye_);
  rv.mirrored = mirror != nullptr;

  // 1: positive orders, no depth test, transparent parts drawn at once.
  scene.setZMode(1);
  // Shared by passes 1 and 4: it stops at the first order below 1, and pass 4 goes on from there.
  size_t n = 0;
  for (; n < ordered_.size() && ordered_[n]->getOrder() >= 1; ++n) {
    Model* m = ordered_[n];
    if (!m->updateAutoFade(eye_.p)) continue;
    m->render(rv);
    if (m->queued(0)) {
      scene.setWorldMatrix(m->isWorldSpace() ? nullptr : &m->getRenderTform());
      m->drawQueue(0);
    }
    // The heap is empty here, so this draws just the one model and its transparent parts stay
    // ahead of the next order.
    if (m->queued(1)) {
      transparentHeap_.push_back(m);
      renderTransparent();
    }
  }
  // 2: the unordered models.
  scene.setZMode(0);
  for (Model* m : unordered_)
    if (m->updateAutoFade(eye_.p)) renderModel(m, rv);
  // 3: their transparent parts.
  scene.setZMode(2);
  renderTransparent();
  // 4: negative orders over everything.
  scene.setZMode(1);
  for (; n < ordered_.size(); ++n) {
    Model* m = ordered_[n];
    if (!m->updateAutoFade(eye_.p)) continue;
    renderModel(m, rv);
    renderTransparent();
  }
}

void World::renderModel(Model* m, const RenderView& view) {
  m->render(view);
  if (m->queued(0)) {
    Scene::current()->setWorldMatrix(m->isWorldSpace() ? nullptr : &m->getRenderTform());
    m->drawQueue(0);
  }
  if (m->queued(1)) transparentHeap_.push_back(m);
}

void World::renderTransparent() {
  Scene& scene = *Scene::current();
  // eye_ is the reflected eye during a mirror view, so the sorting fits what is being drawn.
  const Vector eye = eye_.p;
  auto nearer = [&eye](const Model* a, const Model* b) {
    return eye.distance(a->getRenderTform().p) < eye.distance(b->getRenderTform().p);
  };
  std::make_heap(transparentHeap_.begin(), transparentHeap_.end(), nearer);
  // Solid drawing has set other world matrices since, so the flag must not carry over; within the
  // loop it spares resending identity between neighbouring world-space models.
  worldIdentity_ = false;
  while (!transparentHeap_.empty()) {
    Model* m = transparentHeap_.front();
    if (!m->isWorldSpace()) {
      scene.setWorldMatrix(&m->getRenderTform());
      worldIdentity_ = false;
    } else if (!worldIdentity_) {
      scene.setWorldMatrix(nullptr);
      worldIdentity_ = true;
    }
    m->drawQueue(1);
    std::pop_heap(transparentHeap_.begin(), transparentHeap_.end(), nearer);
    transparentHeap_.pop_back();
  }
}

}  // namespace vx::e3d
