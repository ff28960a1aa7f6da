// Entity: a node of the 3D scene.  Name, place in the parent/child tree,
// local rotation, position and scale, and two cached transforms (local and
// world) rebuilt lazily: setters only mark caches stale, the first reader
// rebuilds exactly the stale caches on its path to the root.
//
// Every entity is a script handle (kind kEntity) from construction to
// destruction.  Handles increase and are never reused within a run, so
// "ordered by handle" is creation order everywhere in the engine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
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
class Entity;

// An entity's children in the order they came.  A child leaves from any
// place in O(log n): its slot becomes a hole, and a count tree over the
// slots (each node the number of children in a power-of-two run of slots)
// finds the n-th child without a walk.  Holes at the end go at once; the
// others are closed in one pass once they outnumber the children, so a
// list never holds more than twice its children's slots.
class ChildList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Entity*;
    using difference_type = std::ptrdiff_t;
    using pointer = Entity* const*;
    using reference = Entity* const&;

    const_iterator() = default;
    reference operator*() const { return *at_; }
    const_iterator& operator++() {
      do ++at_;
      while (at_ != end_ && !*at_);
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    // Never past the first child: a list's first slot left is a child.
    const_iterator& operator--() {
      do --at_;
      while (!*at_);
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator old = *this;
      --*this;
      return old;
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }

   private:
    friend class ChildList;
    const_iterator(Entity* const* at, Entity* const* end) : at_(at), end_(end) {}
    Entity* const* at_ = nullptr;
    Entity* const* end_ = nullptr;
  };
  using iterator = const_iterator;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using value_type = Entity*;
  using size_type = size_t;

  size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  // The child at `index` (from 0, below size()), in O(log n).
  Entity* operator[](size_t index) const;
  Entity* front() const { return (*this)[0]; }
  // The last slot is never a hole.
  Entity* back() const { return slots_.back(); }
  const_iterator begin() const;
  const_iterator end() const {
    Entity* const* e = slots_.data() + slots_.size();
    return {e, e};
  }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  operator std::vector<Entity*>() const { return {begin(), end()}; }
  friend bool operator==(const ChildList& a, const std::vector<Entity*>& b) {
    return a.size() == b.size() && std::equal(b.begin(), b.end(), a.begin());
  }

  // Test hook: slots and count-tree nodes visited by removals so far in this
  // process (compaction included).
  static uint64_t removalWork();

  // The list of an entity without children.
  static const ChildList& none();

 private:
  friend class Entity;
  // The child's slot.
  size_t push(Entity* e);
  void erase(size_t slot);
  void compact();

  std::vector<Entity*> slots_;
  std::vector<uint32_t> counts_;  // node i counts the slots (i + 1 - lowbit(i + 1), i]
  size_t live_ = 0;
};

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
  const ChildList& children() const { return children_ ? *children_ : ChildList::none(); }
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
  // Recomputed up to the root on every call (not cached).
  Vector getWorldScale() const;
  Quat getWorldRotation() const;

  // Marks this entity's world caches and its subtree's stale.
  void invalidateWorld();

  // Test hook: world transforms rebuilt so far in this process.
  static uint64_t worldRebuilds();

 private:
  friend class ChildList;
  void storeRotation(const Quat& q);
  // The child in `slot` has gone.
  void leave(size_t slot);
  void localChanged() {
    flags_ |= kLocalStale;
    invalidateWorld();
  }

  // Loaded hierarchies make entities by the hundred thousand, most of them
  // leaves: a child list is made by the first child and goes with the last.
  std::string name_;
  Entity* parent_ = nullptr;
  std::unique_ptr<ChildList> children_;
  uint32_t slot_ = 0;  // in the parent's children
  uint32_t flags_ = 0;
  Quat localRotation_;
  Vector localPosition_;
  Vector localScale_{1, 1, 1};
  Transform localTform_;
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
