#include "e3d_entity.h"

#include <algorithm>

#include "vexil/handles.h"

namespace vx::e3d {

namespace {
uint64_t g_worldRebuilds = 0;
}

uint64_t Entity::worldRebuilds() { return g_worldRebuilds; }

Entity::Entity() : handle_(handles().add(kEntity, this)) {}

Entity::Entity(const Entity& e)
    : name_(e.name_),
      flags_(kLocalStale | kWorldStale),
      localRotation_(e.localRotation_),
      localPosition_(e.localPosition_),
      localScale_(e.localScale_),
      handle_(handles().add(kEntity, this)) {}

Entity::~Entity() {
  // Each child's destructor unlinks it from this entity.
  while (!children_.empty()) delete children_.back();
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    parent_ = nullptr;
    flags_ |= kWorldStale;
  }
  handles().remove(handle_);
}

Entity* Entity::fromHandle(int32_t id) { return handles().get<Entity>(id, kEntity); }

void Entity::setParent(Entity* p) {
  if (p == parent_) return;
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
  }
  parent_ = p;
  if (p) p->children_.push_back(this);
  invalidateWorld();
}

void Entity::storeRotation(const Quat& q) {
  const float l = q.length();
  if (!(l > 0) || !std::isfinite(l)) return;
  const Quat n = q / l;
  if (std::isfinite(n.w) && std::isfinite(n.v.x) && std::isfinite(n.v.y) && std::isfinite(n.v.z))
    localRotation_ = n;
}

void Entity::setLocalPosition(const Vector& v) {
  localPosition_ = v;
  localChanged();
}

void Entity::setLocalScale(const Vector& v) {
  localScale_ = v;
  localChanged();
}

void Entity::setLocalRotation(const Quat& q) {
  storeRotation(q);
  localChanged();
}

void Entity::setLocalTform(const Transform& t) {
  localPosition_ = t.p;
  localScale_ = {t.m.i.length(), t.m.j.length(), t.m.k.length()};
  const Matrix rows(t.m.i / localScale_.x, t.m.j / localScale_.y, t.m.k / localScale_.z);
  storeRotation(matrixQuat(rows));
  localChanged();
}

const Transform& Entity::getLocalTform() {
  if (flags_ & kLocalStale) {
    const Matrix r = localRotation_.matrix();
    localTform_ = Transform(Matrix(r.i * localScale_.x, r.j * localScale_.y, r.k * localScale_.z),
                            localPosition_);
    flags_ &= ~kLocalStale;
  }
  return localTform_;
}

const Transform& Entity::getWorldTform() {
  if (!(flags_ & kWorldStale)) return worldTform_;
  const Transform& local = getLocalTform();
  worldTform_ = parent_ ? parent_->getWorldTform() * local : local;
  flags_ &= ~kWorldStale;
  ++g_worldRebuilds;
  return worldTform_;
}

const Vector& Entity::getWorldScale() {
  if (parent_) {
    const Vector& s = parent_->getWorldScale();
    worldScale_ = {localScale_.x * s.x, localScale_.y * s.y, localScale_.z * s.z};
  } else {
    worldScale_ = localScale_;
  }
  return worldScale_;
}

const Quat& Entity::getWorldRotation() {
  worldRotation_ = parent_ ? parent_->getWorldRotation() * localRotation_ : localRotation_;
  return worldRotation_;
}

void Entity::setWorldPosition(const Vector& v) {
  setLocalPosition(parent_ ? parent_->getWorldTform().inverse() * v : v);
}

void Entity::setWorldScale(const Vector& v) {
  if (!parent_) return setLocalScale(v);
  const Vector& s = parent_->getWorldScale();
  setLocalScale({v.x / s.x, v.y / s.y, v.z / s.z});
}

void Entity::setWorldRotation(const Quat& q) {
  setLocalRotation(parent_ ? parent_->getWorldRotation().conjugate() * q : q);
}

void Entity::setWorldTform(const Transform& t) {
  setLocalTform(parent_ ? parent_->getWorldTform().inverse() * t : t);
}

void Entity::invalidateWorld() {
  if (flags_ & kWorldStale) return;
  flags_ |= kWorldStale;
  for (Entity* c : children_) c->invalidateWorld();
}

}  // namespace vx::e3d
