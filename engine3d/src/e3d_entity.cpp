/*
 * Keeps entities in a parent-child tree and works out their world placement on demand. An entity
 * stores local position, scale and rotation, plus cached local and world transforms with stale
 * flags; getWorldTform rebuilds only the stale stretch of the path to the root. This rests on one
 * rule: everything below an entity with a stale world transform is stale too. Children sit in a
 * ChildList, whose count tree finds the nth child across the holes that removals leave, and each
 * child remembers its slot there.
 */
#include "e3d_entity.h"

#include <algorithm>
#include <iterator>

#include "vexil/handles.h"

namespace vx::e3d {

namespace {
uint64_t g_worldRebuilds = 0;
}

uint64_t Entity::worldRebuilds() { return g_worldRebuilds; }

Entity::Entity() : handle_(handles().add(kEntity, this)) {}

// The copy gets its own handle and neither parent nor children. Both caches start stale because
// the transforms themselves are not copied.
Entity::Entity(const Entity& e)
    : name_(e.name_),
      flags_(kLocalStale | kWorldStale),
      localRotation_(e.localRotation_),
      localPosition_(e.localPosition_),
      localScale_(e.localScale_),
      handle_(handles().add(kEntity, this)) {}

namespace {
uint64_t g_removalWork = 0;

// The lowest set bit: 12 gives 4. Tree node i, counted from 1, holds the number of children in the
// lowbit(i) slots ending at slot i.
constexpr size_t lowbit(size_t i) { return i & (~i + 1); }
}  // namespace

uint64_t ChildList::removalWork() { return g_removalWork; }

const ChildList& ChildList::none() {
  static const ChildList empty;
  return empty;
}

ChildList::const_iterator ChildList::begin() const {
  Entity* const* at = slots_.data();
  Entity* const* e = at + slots_.size();
  while (at != e && !*at) ++at;
  return {at, e};
}

// The index must be below the number of live children. For slots A, hole, B, C the counts are 1,
// 1, 1, 3; index 1 looks for the second child, skips the first two slots (one child) and returns
// B.
Entity* ChildList::operator[](size_t index) const {
  // Down the count tree: the last slot with at most `index` children before it.
  size_t pos = 0, rest = index + 1;
  size_t step = 1;
  while (step * 2 <= slots_.size()) step *= 2;
  for (; step; step /= 2)
    if (pos + step <= slots_.size() && counts_[pos + step - 1] < rest) {
      pos += step;
      rest -= counts_[pos - 1];
    }
  return slots_[pos];
}

size_t ChildList::push(Entity* e) {
  slots_.push_back(e);
  // The new node counts itself and the nodes that cover the rest of its run.
  const size_t i = slots_.size();
  uint32_t n = 1;
  // Node 4, for example, adds nodes 3 and 2, which together cover slots 1 to 3.
  for (size_t j = i - 1; j > i - lowbit(i); j -= lowbit(j)) n += counts_[j - 1];
  counts_.push_back(n);
  ++live_;
  return i - 1;
}

void ChildList::erase(size_t slot) {
  --live_;
  // Holes exposed at the end go as well, so a list that is not empty ends in a live child.
  if (slot + 1 == slots_.size()) {
    // A prefix of a count tree is the count tree of that prefix.
    do {
      slots_.pop_back();
      counts_.pop_back();
      ++g_removalWork;
    } while (!slots_.empty() && !slots_.back());
    return;
  }
  slots_[slot] = nullptr;
  for (size_t i = slot + 1; i <= counts_.size(); i += lowbit(i)) {
    --counts_[i - 1];
    ++g_removalWork;
  }
  // Compacts once holes outnumber children, as with 5 holes among 9 slots. Each hole took one
  // erase, so the cost per removal stays constant on average.
  if (slots_.size() - live_ > live_) compact();
}

void ChildList::compact() {
  size_t n = 0;
  for (Entity* e : slots_)
    if (e) {
      // The child moves, so its remembered slot must follow, or a later erase would hit another
      // child.
      e->slot_ = uint32_t(n);
      slots_[n++] = e;
    }
  g_removalWork += slots_.size();
  slots_.resize(n);
  counts_.assign(n, 1);
  // Each node is complete when its turn comes and is added to the next one covering it: four ones
  // become 1, 2, 1, 4.
  for (size_t i = 1; i <= n; ++i)
    if (const size_t up = i + lowbit(i); up <= n) counts_[up - 1] += counts_[i - 1];
}

Entity::~Entity() {
  // Last child first, deepest first, as a recursive delete would go, but
  // each entity deleted here is a leaf by then, so its own destructor does
  // not descend; its destructor unlinks it from its parent.
  std::vector<Entity*> path;
  // Ends because leave() resets children_ when the last child unlinks itself. The explicit path
  // keeps deep trees off the call stack.
  while (children_) {
    Entity* at = path.empty() ? children_->back() : path.back();
    if (path.empty()) path.push_back(at);
    if (at->children_) {
      path.push_back(at->children_->back());
      continue;
    }
    path.pop_back();
    delete at;
  }
  if (parent_) {
    parent_->leave(slot_);
    parent_ = nullptr;
    flags_ |= kWorldStale;
  }
  handles().remove(handle_);
}

Entity* Entity::fromHandle(int32_t id) { return handles().get<Entity>(id, kEntity); }

// The local placement is kept, so the entity moves in the world with its new parent. p must not be
// this entity or one below it: the walks to the root end only at a null parent.
void Entity::setParent(Entity* p) {
  if (p == parent_) return;
  if (parent_) parent_->leave(slot_);
  parent_ = p;
  if (p) {
    if (!p->children_) p->children_ = std::make_unique<ChildList>();
    slot_ = uint32_t(p->children_->push(this));
  }
  invalidateWorld();
}

void Entity::leave(size_t slot) {
  children_->erase(slot);
  // A non-null children_ thus means at least one child.
  if (children_->empty()) children_.reset();
}

void Entity::storeRotation(const Quat& q) {
  const float l = q.length();
  // Written so that NaN fails too. Zero, infinite or NaN input keeps the former rotation.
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
  // The row lengths are the scale: a row (0, 3, 0) gives scale 3 and the unit row (0, 1, 0) for
  // the rotation.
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

namespace {
// This entity and its ancestors, nearest first, up to (not including) the
// first one `stop` accepts.
template <class E, class Stop>
std::vector<E*> pathUp(E* e, Stop stop) {
  std::vector<E*> path;
  for (; e && !stop(e); e = e->getParent()) path.push_back(e);
  return path;
}
}  // namespace

// The stale caches on the path to the root are rebuilt from the top down.
const Transform& Entity::getWorldTform() {
  if (!(flags_ & kWorldStale)) return worldTform_;
  const std::vector<Entity*> path =
      pathUp(this, [](Entity* e) { return !(e->flags_ & kWorldStale); });
  // Parents must come first: each step reads its parent's worldTform_ without checking that it is
  // fresh.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    Entity* e = *it;
    const Transform& local = e->getLocalTform();
    e->worldTform_ = e->parent_ ? e->parent_->worldTform_ * local : local;
    e->flags_ &= ~kWorldStale;
    ++g_worldRebuilds;
  }
  return worldTform_;
}

// Multiplies the local scales component by component, ignoring rotations on the way: 2 under a
// parent of 3 gives 6.
Vector Entity::getWorldScale() const {
  const std::vector<const Entity*> path = pathUp(this, [](const Entity*) { return false; });
  Vector s = path.back()->localScale_;
  for (auto it = path.rbegin() + 1; it != path.rend(); ++it) {
    const Vector& l = (*it)->localScale_;
    s = {l.x * s.x, l.y * s.y, l.z * s.z};
  }
  return s;
}

Quat Entity::getWorldRotation() const {
  const std::vector<const Entity*> path = pathUp(this, [](const Entity*) { return false; });
  Quat q = path.back()->localRotation_;
  for (auto it = path.rbegin() + 1; it != path.rend(); ++it) q = q * (*it)->localRotation_;
  return q;
}

void Entity::setWorldPosition(const Vector& v) {
  setLocalPosition(parent_ ? parent_->getWorldTform().inverse() * v : v);
}

void Entity::setWorldScale(const Vector& v) {
  if (!parent_) return setLocalScale(v);
  const Vector s = parent_->getWorldScale();
  // Undoes the product in getWorldScale: a wanted 6 under a parent of 3 stores 2.
  setLocalScale({v.x / s.x, v.y / s.y, v.z / s.z});
}

void Entity::setWorldRotation(const Quat& q) {
  // The conjugate inverts a unit quaternion; it stands on the left because getWorldRotation
  // multiplies parent by child.
  setLocalRotation(parent_ ? parent_->getWorldRotation().conjugate() * q : q);
}

void Entity::setWorldTform(const Transform& t) {
  setLocalTform(parent_ ? parent_->getWorldTform().inverse() * t : t);
}

void Entity::invalidateWorld() {
  // A stale entity's subtree is stale already.
  std::vector<Entity*> stack{this};
  while (!stack.empty()) {
    Entity* e = stack.back();
    stack.pop_back();
    if (e->flags_ & kWorldStale) continue;
    e->flags_ |= kWorldStale;
    if (e->children_) stack.insert(stack.end(), e->children_->begin(), e->children_->end());
  }
}

std::vector<Entity*> subtreeOf(Entity* root) {
  std::vector<Entity*> out, stack{root};
  while (!stack.empty()) {
    Entity* e = stack.back();
    stack.pop_back();
    out.push_back(e);
    // Pushed last to first, so the first child is popped next: a root with A and B, and C under A,
    // gives root, A, C, B.
    stack.insert(stack.end(), e->children().rbegin(), e->children().rend());
  }
  return out;
}

std::vector<Entity*> subtreeChildrenFirst(Entity* root) {
  // Parents first with the children taken last to first, reversed.
  std::vector<Entity*> out, stack{root};
  while (!stack.empty()) {
    Entity* e = stack.back();
    stack.pop_back();
    out.push_back(e);
    stack.insert(stack.end(), e->children().begin(), e->children().end());
  }
  // The same tree is collected as root, B, A, C and becomes C, A, B, root, with siblings still in
  // order.
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace vx::e3d
