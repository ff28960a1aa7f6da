/*
 * Indexes the entities of a world and moves its objects as swept spheres that stop at or slide
 * along what they hit. An update first takes back the collision records of the previous one, then
 * begins, sweeps and ends each object in turn. Sweeps, picks and visibility tests all go through
 * testCollision, which leaves an accepted hit in the Collision passed in, so one Collision carried
 * over many targets ends up with the nearest. Sweeps test targets at their previous placements,
 * picks at their current ones.
 */
#include "e3d_world.h"

#include <algorithm>

#include "e3d_terrain.h"
#include "mesh_collider.h"

namespace vx::e3d {

namespace {

constexpr float kEpsilon = 0.000001f;
constexpr float kContactOffset = 0.001f;
constexpr float kParallel = 1 - 0.000001f;
constexpr int kMaxHits = 100;

}  // namespace

World::World() {
  MeshCollider::setStatistics(&stats[0]);
  Terrain::setStatistics(&stats[1]);
}

World::~World() {
  // A newer world may have taken the counters over, so only pointers still aimed at this world are
  // cleared; left alone they would dangle.
  if (MeshCollider::statistics() == &stats[0]) MeshCollider::setStatistics(nullptr);
  if (Terrain::statistics() == &stats[1]) Terrain::setStatistics(nullptr);
}

bool World::insert(Entity* e) {
  if (!e || entities_.count(e)) return false;
  if (Object* o = e->getObject()) {
    objects_.add(o);
    if (o->getPickMode() != 0) pickables_.add(o);
    if (o->getCollisionType() != 0) typeSets_[o->getCollisionType()].insert(o);
  }
  if (Light* l = e->getLight()) l->enable(true);
  if (Camera* c = e->getCamera()) cameras_.add(c);
  if (Model* m = e->getModel()) models_.add(m);
  if (Mirror* m = e->getMirror()) mirrors_.add(m);
  if (Listener* l = e->getListener()) listeners_.add(l);
  entities_.insert(e);
  return true;
}

bool World::remove(Entity* e) {
  if (!e || !entities_.erase(e)) return false;
  if (Object* o = e->getObject()) {
    if (o->getCollisionType() != 0) {
      auto it = typeSets_.find(o->getCollisionType());
      if (it != typeSets_.end()) it->second.erase(o);
    }
    pickables_.remove(o);
    objects_.remove(o);
  }
  if (Light* l = e->getLight()) l->enable(false);
  cameras_.remove(e->getCamera());
  models_.remove(e->getModel());
  mirrors_.remove(e->getMirror());
  listeners_.remove(e->getListener());
  return true;
}

void World::addCollisionPair(int32_t srcType, int32_t dstType, int32_t method, int32_t response) {
  collisionPairs_[srcType][dstType] = Pair{method, response};
}

ObjectCollision* World::newCollision(Entity* other, const Vector& point, const Collision& c) {
  ObjectCollision* r;
  // Records are recycled from one update to the next, so a pointer to one describes its collision
  // only until the next update.
  if (free_.empty()) {
    records_.push_back(std::make_unique<ObjectCollision>());
    r = records_.back().get();
  } else {
    r = free_.back();
    free_.pop_back();
  }
  used_.push_back(r);
  r->other = other;
  r->otherId = other ? other->handle() : 0;
  r->point = point;
  r->time = c.time;
  r->normal = c.normal;
  r->surface = c.surface;
  r->triangle = c.triangle;
  return r;
}

void World::update(float elapsed) {
  stats[0] = 0;
  while (!used_.empty()) {
    free_.push_back(used_.back());
    used_.pop_back();
  }
  for (Object* o : objects()) {
    o->beginUpdate(elapsed);
    if (o->getCollisionType() != 0) {
      auto it = collisionPairs_.find(o->getCollisionType());
      if (it != collisionPairs_.end()) collide(o, it->second);
    }
    o->endUpdate();
  }
}

bool World::testCollision(const Ray& ray, float radius, Object* target, const Transform& t,
                          int32_t method, Collision& c) {
  switch (method) {
    case Object::kSphere:
      return c.sphereCollide(ray, radius, t.p, target->getRadius());
    case Object::kPolygons:
      return target->collide(ray, radius, c, t);
    case Object::kBox: {
      // The box lives in the target's rotated but unscaled space.
      const Matrix m(t.m.i / t.m.i.length(), t.m.j / t.m.j.length(), t.m.k / t.m.k.length());
      const Transform inv = Transform(m, t.p).inverse();
      const Vector o = inv * ray.origin;
      // The direction is the difference of two transformed points, so the translation cancels and
      // hit times mean the same in both spaces.
      const Ray local(o, inv * (ray.origin + ray.direction) - o);
      if (!c.boxCollide(local, radius, target->getBox())) return false;
      c.normal = m * c.normal;
      return true;
    }
    default:
      return false;
  }
}

// Each pass finds the earliest hit on the way from src to dst, records it with both objects, moves
// src up to the contact and bends the rest of the move along the tangent plane. It repeats until
// the way is free or a case below stops the object. planes holds the contacts that the next slide
// must still respect.
void World::collide(Object* obj, const DestinationMap& dsts) {
  Vector dst = obj->getWorldPosition();
  Vector src = obj->getPrevTform().p;
  const Vector origSrc = src;
  if (std::fabs(dst.x - src.x) <= kEpsilon && std::fabs(dst.y - src.y) <= kEpsilon &&
      std::fabs(dst.z - src.z) <= kEpsilon) {
    // Moves this small are undone.
    if (dst != src) obj->setWorldPosition(src);
    return;
  }

  const Vector vec = dst - src;
  // What is left of the move: response 2 is limited by its full length, response 3 by its
  // horizontal part.
  float remainLen = vec.length();
  float remainH = std::sqrt(vec.x * vec.x + vec.z * vec.z);
  const float r = obj->getRadius();
  int hits = 0;
  Plane planes[2];
  int stored = 0;
  Ray ray(src, vec);

  for (;;) {
    Collision c;
    Object* target = nullptr;
    int32_t response = 0;
    for (const auto& [type, pair] : dsts) {
      auto set = typeSets_.find(type);
      if (set == typeSets_.end()) continue;
      for (Object* o : set->second) {
        if (o == obj) continue;
        // Spheres need a strictly earlier hit (the first of equals stays),
        // polygons and boxes an equal one (the last of equals wins).
        if (testCollision(ray, r, o, o->getPrevTform(), pair.method, c)) {
          target = o;
          response = pair.response;
        }
      }
    }
    if (!target) break;

    ++hits;
    const Vector centre = ray.origin + ray.direction * c.time;
    // Going back from the sphere's centre by its radius, against the normal, gives the point on
    // the obstacle.
    const Vector point = centre - c.normal * r;
    obj->addCollision(newCollision(target, point, c));
    target->addCollision(newCollision(obj, point, c));

    // The tangent plane, moved off the obstacle by the contact offset.
    const Plane p(c.normal, -c.normal.dot(centre) - kContactOffset);
    // Where the centre meets the offset plane. With radius 1 over a floor at 0, falling from y = 3
    // by 4, the plane is y = 1.001 and tp is 0.49975, just before the contact at 0.5. A tp of 0 or
    // less keeps src and the remaining lengths as they are.
    const float tp = -(p.n.dot(ray.origin) + p.d) / p.n.dot(ray.direction);
    if (tp > 0) {
      src = ray.origin + ray.direction * tp;
      remainLen *= 1 - c.time;
      remainH *= 1 - c.time;
    }
    // Drops the goal straight onto the plane: a goal at y = -1 over that floor becomes y = 1.001,
    // with x and z unchanged.
    const Vector slideDst = dst - p.n * (p.n.dot(dst) + p.d);

    if (response == 1) {
      dst = src;
      break;
    }
    if (stored == 0) {
      dst = slideDst;
    } else if (stored == 1) {
      const Plane& p0 = planes[0];
      // The new slide stays in front of the earlier plane, so that plane no longer matters and is
      // forgotten.
      if (p0.distance(slideDst) >= 0) {
        dst = slideDst;
        stored = 0;
      } else if (std::fabs(p0.n.dot(p.n)) >= kParallel) {
        // Squeezed between opposite walls: back to where the update began.
        obj->setWorldPosition(origSrc);
        return;
      } else {
        // Slide along the crease of the two planes.
        const Vector e = p.n.cross(p0.n).normalized();
        // q lies on both planes: the ray starts on the new plane and runs within it, at right
        // angles to the crease, until it meets the old one.
        const Vector q = p0.intersect(Ray(p.n * -p.d, p.n.cross(e)));
        dst = q + e * ((slideDst - q).dot(e) / e.dot(e));
      }
    } else {
      // A third contact is accepted only if its slide clears both held planes; otherwise the
      // object is in a corner and stops.
      if (planes[0].distance(slideDst) >= 0 && planes[1].distance(slideDst) >= 0) {
        dst = slideDst;
        stored = 0;
      } else {
        dst = src;
        break;
      }
    }

    Vector move = dst - src;
    // A slide that makes no headway along the original move ends here, so obstacles cannot turn
    // the object back.
    if (move.dot(vec) <= 0) {
      dst = src;
      break;
    }
    if (response == 2) {
      const float len = move.length();
      if (len <= kEpsilon) {
        dst = src;
        break;
      }
      // A slide of length 5 with 2 left is scaled by 0.4.
      if (len > remainLen) move *= remainLen / len;
    } else if (response == 3) {
      const float h = std::sqrt(move.x * move.x + move.z * move.z);
      if (h <= kEpsilon) {
        dst = src;
        break;
      }
      if (h > remainH) move *= remainH / h;
    }
    ray = Ray(src, move);
    dst = src + move;
    // stored is 0 or 1 here, because the branch for two planes either resets it or leaves the
    // loop.
    planes[stored++] = p;
    if (hits >= kMaxHits) break;
  }

  if (hits == 0) return;
  // Reaching the hit limit gives up the whole move and returns the object to its start.
  obj->setWorldPosition(hits < kMaxHits ? dst : origSrc);
}

// A later success replaces the earlier one in res.collision, so found and the hit data describe
// the same object.
void World::pick(const Ray& ray, float radius, PickResult& res) {
  Object* found = nullptr;
  for (Object* o : pickables())
    if (testCollision(ray, radius, o, o->getWorldTform(), o->getPickMode(), res.collision))
      found = o;
  res.entity = found ? found->handle() : 0;
  if (found)
    res.point = ray.origin + ray.direction * res.collision.time - res.collision.normal * radius;
}

bool World::entityVisible(Entity* src, Entity* dst) {
  const Vector from = src->getWorldPosition();
  // The direction spans the whole distance and is not normalised, so time 1 falls exactly on dst.
  const Ray ray(from, dst->getWorldPosition() - from);
  Collision c;
  for (Object* o : pickables()) {
    if (o == src || o == dst || !o->isObscurer()) continue;
    if (testCollision(ray, 0, o, o->getWorldTform(), o->getPickMode(), c)) return false;
  }
  return true;
}

}  // namespace vx::e3d
