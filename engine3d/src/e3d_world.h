// The world: the lists through which updating, picking and rendering find
// entities, the collision-type index, the table of collision pairs, the
// world update with swept-sphere collision response, and the picks.
//
// The world owns none of the entities in its lists; an entity is removed
// before it is destroyed.  Sets of entities are ordered by handle (creation
// order), which decides ties between equally early hits.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "e3d_object.h"

namespace vx::e3d {

struct RenderView;

struct ByHandle {
  bool operator()(const Entity* a, const Entity* b) const { return a->handle() < b->handle(); }
};

// Entries in the order they came, each leaving in O(1): it leaves a hole,
// and the holes close on the next read of the list, which walks the whole
// list anyway.  Taking a whole scene out is linear.
template <class T>
class EntryList {
 public:
  void add(T* p) {
    at_[p] = slots_.size();
    slots_.push_back(p);
  }
  void remove(T* p) {
    if (!p) return;
    const auto it = at_.find(p);
    if (it == at_.end()) return;
    slots_[it->second] = nullptr;
    at_.erase(it);
    ++holes_;
  }
  const std::vector<T*>& items() const {
    if (holes_) close();
    return slots_;
  }

 private:
  void close() const {
    size_t n = 0;
    for (T* p : slots_)
      if (p) {
        at_[p] = n;
        slots_[n++] = p;
      }
    slots_.resize(n);
    holes_ = 0;
  }
  mutable std::vector<T*> slots_;
  mutable std::unordered_map<T*, size_t> at_;
  mutable size_t holes_ = 0;
};

// What a pick found.  The caller sets the collision time to 1 before a
// pick; the other fields stay from the previous pick until a hit.
struct PickResult {
  int32_t entity = 0;  // handle of the entity picked, 0 for none
  Vector point;        // contact point on the entity's surface
  Collision collision;

  Entity* picked() const { return Entity::fromHandle(entity); }
};

class World {
 public:
  // Responses: 1 stop, 2 slide, 3 slide with the horizontal length limited;
  // any other slides with neither the minimum-length stop nor a limit.
  struct Pair {
    int32_t method = 0;
    int32_t response = 0;
  };
  using DestinationMap = std::map<int32_t, Pair>;

  // The newest world counts the triangles mesh colliders examine.
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // False (and nothing changes) when the entity is already in / not in the
  // world.
  bool insert(Entity* e);
  bool remove(Entity* e);
  bool contains(Entity* e) const { return entities_.count(e) != 0; }

  // Replaces an earlier pair of the same two types.
  void addCollisionPair(int32_t srcType, int32_t dstType, int32_t method, int32_t response);
  void clearCollisions() { collisionPairs_.clear(); }

  // Animates every object and sweeps every object whose type has pairs from
  // its previous-update placement to where the script put it.
  void update(float elapsed);
  // The sphere of radius r swept along the ray against one target with one
  // method (1 sphere, 2 polygons, 3 box), under transform t.
  bool testCollision(const Ray& ray, float radius, Object* target, const Transform& t,
                     int32_t method, Collision& c);
  // The earliest pickable hit, pick mode as method, current transforms.
  void pick(const Ray& ray, float radius, PickResult& res);
  // False when a pickable obscurer other than the two lies between them.
  bool entityVisible(Entity* src, Entity* dst);

  const std::vector<Object*>& objects() const { return objects_.items(); }
  const std::vector<Camera*>& cameras() const { return cameras_.items(); }
  const std::vector<Model*>& models() const { return models_.items(); }
  const std::vector<Mirror*>& mirrors() const { return mirrors_.items(); }
  const std::vector<Listener*>& listeners() const { return listeners_.items(); }
  const std::vector<Object*>& pickables() const { return pickables_.items(); }
  const std::set<Entity*, ByHandle>& entities() const { return entities_; }
  const std::map<int32_t, DestinationMap>& collisionPairs() const { return collisionPairs_; }
  const std::map<int32_t, std::set<Object*, ByHandle>>& typeSets() const { return typeSets_; }

  // Statistics read by the stats command: 0 triangles examined by mesh
  // colliders (reset by each update), 1 triangles and 2 draws that
  // terrains queued (reset by each render).
  float stats[3] = {0, 0, 0};

  // Collision records ever made (they are reused, never freed while the
  // world lives).
  size_t collisionRecords() const { return records_.size(); }

  // Every object's state remembered for tweening.
  void capture();
  // Brings every object to its render state `tween` of the way from the
  // captured one, then renders through every camera (once per mirror, then
  // plainly) into the scene's target; listeners follow last.  Nothing
  // without a scene.
  void render(float tween);

 private:
  void renderCamera(Camera* camera, Mirror* mirror);
  void renderModel(Model* model, const RenderView& view);
  void renderTransparent();

  void collide(Object* obj, const DestinationMap& dsts);
  ObjectCollision* newCollision(Entity* other, const Vector& point, const Collision& c);

  EntryList<Object> objects_;
  EntryList<Camera> cameras_;
  EntryList<Model> models_;
  EntryList<Mirror> mirrors_;
  EntryList<Listener> listeners_;
  EntryList<Object> pickables_;
  std::set<Entity*, ByHandle> entities_;
  std::map<int32_t, DestinationMap> collisionPairs_;
  std::map<int32_t, std::set<Object*, ByHandle>> typeSets_;

  std::vector<std::unique_ptr<ObjectCollision>> records_;
  // Render lists, emptied each frame; only their storage survives.
  std::vector<Model*> ordered_, unordered_, orderHeap_, transparentHeap_;
  Transform eye_;
  bool worldIdentity_ = false;
  std::vector<ObjectCollision*> used_, free_;
};

}  // namespace vx::e3d
