// Entity: a node of the 3D scene.  Name, place in the parent/child tree,
// local rotation, position and scale, and two cached transforms (local and
// world) rebuilt lazily: setters only mark caches stale, the first reader
// rebuilds exactly the stale caches on its path to the root.
//
// Every entity is a script handle (kind kEntity) from construction to
// destruction.  Handles increase and are never reused within a run, so
// "ordered by handle" is creation order everywhere in the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "e3d_math.h"

namespace vx::e3d {

class Object;
class Camera;
class Light;
class Model;
class Mirror;
class Listener;

class Entity {
 public:
  // Stale-cache bits.  A node with kWorldStale implies a subtree with it.
  static constexpr uint32_t kLocalStale = 1, kWorldStale = 2;

  Entity();
  // Name, rotation, position and scale; no parent, no children, both caches
  // stale.  A new handle.
  Entity(const Entity& e);
  Entity& operator=(const Entity&) = delete;
  // Destroys the subtree, last child first and each child's subtree before
  // the child (every entity goes while still under its parent), then
  // leaves the parent.
  virtual ~Entity();

  // Type questions answer the entity itself or null; no RTTI.
  virtual Entity* clone() { return nullptr; }
  virtual Object* getObject() { return nullptr; }
  virtual Camera* getCamera() { return nullptr; }
  virtual Light* getLight() { return nullptr; }
  virtual Model* getModel() { return nullptr; }
  virtual Mirror* getMirror() { return nullptr; }
  virtual Listener* getListener() { return nullptr; }

  int32_t handle() const { return handle_; }
  // The live entity under a script handle, or null.
  static Entity* fromHandle(int32_t id);

  Entity* getParent() const { return parent_; }
  const std::vector<Entity*>& children() const { return children_; }
  // Keeps the local values (so the world placement changes); the same
  // parent again changes nothing, not even the child order.
  void setParent(Entity* p);

  const std::string& getName() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  uint32_t flags() const { return flags_; }

  void setLocalPosition(const Vector& v);
  void setLocalScale(const Vector& v);
  // Normalised (all four components) before it is stored.  A rotation of
  // zero or non-finite length keeps the previous one.
  void setLocalRotation(const Quat& q);
  // Decomposed: scale = row lengths, rotation from the normalised rows.
  void setLocalTform(const Transform& t);
  const Vector& getLocalPosition() const { return localPosition_; }
  const Vector& getLocalScale() const { return localScale_; }
  const Quat& getLocalRotation() const { return localRotation_; }
  const Transform& getLocalTform();

  void setWorldPosition(const Vector& v);
  void setWorldScale(const Vector& v);
  void setWorldRotation(const Quat& q);
  void setWorldTform(const Transform& t);
  const Transform& getWorldTform();
  const Vector& getWorldPosition() { return getWorldTform().p; }
  // Recomputed up to the root on every call (not cached by the flags).
  const Vector& getWorldScale();
  const Quat& getWorldRotation();

  // Marks this entity's world caches and its subtree's stale.
  void invalidateWorld();

  // Test hook: world transforms rebuilt so far in this process.
  static uint64_t worldRebuilds();

 private:
  void storeRotation(const Quat& q);
  void localChanged() {
    flags_ |= kLocalStale;
    invalidateWorld();
  }

  std::string name_;
  Entity* parent_ = nullptr;
  std::vector<Entity*> children_;
  uint32_t flags_ = 0;
  Quat localRotation_;
  Vector localPosition_;
  Vector localScale_{1, 1, 1};
  Transform localTform_;
  Quat worldRotation_;
  Vector worldScale_{1, 1, 1};
  Transform worldTform_;
  int32_t handle_ = 0;
};

// Tree walks keep a stack of their own: how deep a tree goes is up to the
// files and scripts that build it, never to the call stack.
// The subtree under `root` (root included), parents before children and
// children in order.
std::vector<Entity*> subtreeOf(Entity* root);
// The same entities with each parent after its subtree (children in order):
// the order for taking a tree apart.
std::vector<Entity*> subtreeChildrenFirst(Entity* root);

}  // namespace vx::e3d
