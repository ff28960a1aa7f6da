// Collision properties and the collisions of the last world update, picking
// rays, projection of world points to viewport pixels, and visibility.
#include "e3d_camera.h"
#include "e3d_model.h"
#include "e3d_world.h"
#include "g3d_module.h"
#include "mesh_model.h"
#include "vexil/core.h"

namespace vx::g3d {

using namespace e3d;

namespace {

// --- collision properties and records ---------------------------------------------

void ResetEntity(int32_t entity) { requireObject(entity)->reset(); }

// Taken out of the world and put back, so that the world files the object
// under its new type.  A hidden object stays out.
void setType(Object* o, int32_t type) {
  World& w = *state().world;
  // The result of remove is the only record of whether the object was in the world, and it decides
  // below whether to put it back.
  const bool in = w.remove(o);
  o->setCollisionType(type);
  if (in) {
    w.insert(o);
    o->reset();
  }
}

void setTypeTree(Entity* root, int32_t type) {
  // Entities in the tree that are not Objects, for which getObject gives null, have no collision
  // type and are passed over.
  for (Entity* e : e3d::subtreeOf(root))
    if (Object* o = e->getObject()) setType(o, type);
}

void EntityType(int32_t entity, int32_t type, int32_t recursive) {
  Object* o = requireObject(entity);
  if (recursive)
    setTypeTree(o, type);
  else
    setType(o, type);
}

int32_t GetEntityType(int32_t entity) { return requireObject(entity)->getCollisionType(); }

void EntityPickMode(int32_t entity, int32_t mode, int32_t obscurer) {
  Object* o = requireObject(entity);
  World& w = *state().world;
  // Taken out and put back as in setType, so the world does not hold the object while its pick
  // settings change. There is no reset here, and an object that was not in the world is not
  // inserted.
  const bool in = w.remove(o);
  o->setPickMode(mode);
  o->setObscurer(obscurer != 0);
  if (in) w.insert(o);
}

void EntityRadius(int32_t entity, float r) { requireObject(entity)->setRadius(r); }

void EntityBox(int32_t entity, float x, float y, float z, float w, float h, float d) {
  Object* o = requireObject(entity);
  // Starts as a single point and is then extended to the opposite corner: position (1, 1, 1) with
  // size (2, 3, 4) is extended to (3, 4, 5).
  Box b(Vector(x, y, z), Vector(x, y, z));
  b.update({x + w, y + h, z + d});
  o->setBox(b);
}

// Returns the handle of the first collision partner whose type matches, or 0. The type compared is
// the one the partner has now, not the one it had when the collision was recorded.
int32_t EntityCollided(int32_t entity, int32_t type) {
  for (const ObjectCollision* c : requireObject(entity)->getCollisions()) {
    Entity* other = c->otherEntity();
    // A record can outlast the entity it names, in which case there is no type left to compare.
    if (!other) continue;
    Object* o = other->getObject();
    if (o && o->getCollisionType() == type) return c->otherId;
  }
  return 0;
}

int32_t CountCollisions(int32_t entity) {
  return int32_t(requireObject(entity)->getCollisions().size());
}

// These accessors look the record up afresh on each call, and requireCollision deals with a bad
// entity or index.
float CollisionX(int32_t e, int32_t i) { return requireCollision(e, i).point.x; }
float CollisionY(int32_t e, int32_t i) { return requireCollision(e, i).point.y; }
float CollisionZ(int32_t e, int32_t i) { return requireCollision(e, i).point.z; }
float CollisionNX(int32_t e, int32_t i) { return requireCollision(e, i).normal.x; }
float CollisionNY(int32_t e, int32_t i) { return requireCollision(e, i).normal.y; }
float CollisionNZ(int32_t e, int32_t i) { return requireCollision(e, i).normal.z; }
float CollisionTime(int32_t e, int32_t i) { return requireCollision(e, i).time; }
int32_t CollisionEntity(int32_t e, int32_t i) {
  const ObjectCollision& c = requireCollision(e, i);
  // The stored id is handed out only while the entity can still be found, so a script does not
  // receive a handle to something that is gone.
  return c.otherEntity() ? c.otherId : 0;
}
int32_t CollisionSurface(int32_t e, int32_t i) { return requireCollision(e, i).surface; }
int32_t CollisionTriangle(int32_t e, int32_t i) { return requireCollision(e, i).triangle; }

// --- projection and picks -------------------------------------------------------------

struct CameraView {
  // Viewport size in pixels.
  int32_t w, h;
  // Near and far distances, then the width and height of the visible rectangle at the near
  // distance, in camera units.
  float nr, fr, sx, sy;
  // Mode 2 is handled as a parallel projection, without a divide by depth; other values take the
  // perspective path.
  int32_t mode;
};

CameraView viewOf(Camera* c) {
  CameraView v{};
  int32_t x, y;
  c->getViewport(x, y, v.w, v.h);
  v.nr = c->getNear();
  v.fr = c->getFar();
  // The rectangle narrows as zoom grows: with near 1, zoom 1 gives a width of 2 and zoom 2 gives
  // 1.
  v.sx = 2 * v.nr / c->getZoom();
  // The height follows the viewport's shape, so a width of 2 on 640 by 480 gives 1.5. A viewport
  // of zero width would divide by zero, so the height then equals the width.
  v.sy = v.w ? v.sx * float(v.h) / float(v.w) : v.sx;
  v.mode = c->getProjMode();
  return v;
}

// Stores the result in state().projected, where ProjectedX, ProjectedY and ProjectedZ read it
// until the next call replaces it.
void CameraProject(int32_t camera, float x, float y, float z) {
  Camera* c = requireCamera(camera);
  const CameraView v = viewOf(c);
  const Vector p = c->getWorldTform().inverse() * Vector(x, y, z);
  Vector& out = state().projected;
  // A parallel projection ignores depth, so points behind the camera or past the far distance are
  // projected as well.
  if (v.mode == 2) {
    out = {(p.x / v.sx + 0.5f) * float(v.w), (0.5f - p.y / v.sy) * float(v.h), v.nr};
    return;
  }
  // Points level with or behind the camera, or beyond the far distance, give all zeros, which also
  // keeps the divide below from meeting zero. Points nearer than the near distance are still
  // projected.
  if (p.z <= 0 || p.z > v.fr) {
    out = {0, 0, 0};
    return;
  }
  // Scales the point onto the near rectangle, then to pixels, with y flipped because pixels count
  // downwards. With near 1, zoom 1 and a 640 by 480 viewport, camera point (1, 0, 2) lands at 0.5
  // of a width of 2, so x is 0.75 * 640 = 480 and y is 240.
  out = {((v.nr * p.x / p.z) / v.sx + 0.5f) * float(v.w),
         (0.5f - (v.nr * p.y / p.z) / v.sy) * float(v.h), v.nr};
}

float ProjectedX() { return state().projected.x; }
float ProjectedY() { return state().projected.y; }
float ProjectedZ() { return state().projected.z; }

int32_t pick(const Ray& ray, float radius) {
  PickResult& r = state().pickResult;
  // The shared result still holds the last pick, so its time is set back to 1, the far end of the
  // ray, before the world searches. Otherwise an earlier, nearer hit could carry over.
  r.collision.time = 1;
  state().world->pick(ray, radius, r);
  return r.picked() ? r.entity : 0;
}

int32_t CameraPick(int32_t camera, float vx, float vy) {
  Camera* c = requireCamera(camera);
  const CameraView v = viewOf(c);
  // Undoes the pixel step of CameraProject: pixel 480 of 640 with a width of 2 gives X = 0.5.
  const float X = (vx / float(v.w) - 0.5f) * v.sx;
  const float Y = (0.5f - vy / float(v.h)) * v.sy;
  Vector origin, dir;
  // In parallel mode the ray starts at the pixel's own point and runs straight ahead.
  if (v.mode == 2) {
    origin = {X, Y, 0};
    dir = {0, 0, v.fr};
  } else {
    // In perspective the ray starts from the camera and passes through the pixel, stretched to end
    // at the far distance. X = 0.5 with near 1 and far 1000 gives an x of 500 at z = 1000.
    dir = {(X / v.nr) * v.fr, (Y / v.nr) * v.fr, v.fr};
  }
  const Transform& t = c->getWorldTform();
  const Vector o = t * origin;
  // Both ends are transformed and then subtracted, which cancels the camera's position out of the
  // direction.
  return pick(Ray(o, t * (origin + dir) - o), 0);
}

int32_t LinePick(float x, float y, float z, float dx, float dy, float dz, float radius) {
  // No handle is looked up here that would do the checking, so the 3D state is checked directly
  // before pick uses the world.
  require3D();
  return pick(Ray({x, y, z}, {dx, dy, dz}), radius);
}

int32_t EntityPick(int32_t entity, float range) {
  Entity* e = requireEntity(entity);
  const Transform& t = e->getWorldTform();
  // The ray runs from the entity's position along its own z axis, and range multiplies that axis
  // vector to set the length.
  return pick(Ray(t.p, t.m.k * range), 0);
}

// These read the last pick as it stands, with no test for a hit; PickedEntity is the one that
// returns 0 after a miss.
float PickedX() { return state().pickResult.point.x; }
float PickedY() { return state().pickResult.point.y; }
float PickedZ() { return state().pickResult.point.z; }
float PickedNX() { return state().pickResult.collision.normal.x; }
float PickedNY() { return state().pickResult.collision.normal.y; }
float PickedNZ() { return state().pickResult.collision.normal.z; }
float PickedTime() { return state().pickResult.collision.time; }
int32_t PickedEntity() {
  const PickResult& r = state().pickResult;
  return r.picked() ? r.entity : 0;
}
int32_t PickedSurface() { return state().pickResult.collision.surface; }
int32_t PickedTriangle() { return state().pickResult.collision.triangle; }

int32_t EntityVisible(int32_t src, int32_t dst) {
  Object* s = requireObject(src);
  Object* d = requireObject(dst);
  return state().world->entityVisible(s, d) ? 1 : 0;
}

int32_t EntityInView(int32_t entity, int32_t camera) {
  Entity* e = requireEntity(entity);
  Camera* c = requireCamera(camera);
  const Frustum& f = c->getFrustum();
  // Takes points from the entity's space through world space into camera space, where the frustum
  // test is made.
  const Transform toCamera = c->getWorldTform().inverse() * e->getWorldTform();
  // A mesh is tested by the eight corners of its box, so it can count as in view while its origin
  // is outside.
  if (Model* m = e->getModel()) {
    if (MeshModel* mesh = m->getMeshModel()) {
      const Box& b = mesh->getBox();
      Vector corners[8];
      for (int i = 0; i < 8; ++i) corners[i] = toCamera * b.corner(i);
      return f.testPoints(corners, 8) ? 1 : 0;
    }
  }
  // Anything without a mesh is judged by its position alone, whatever its size.
  const Vector p = toCamera.p;
  return f.testPoints(&p, 1) ? 1 : 0;
}

}  // namespace

// The strings follow the same form as in registerG3DCameras. Picks and projections leave their
// results in shared state, so the Picked and Projected commands take no parameters.
void registerG3DCollisions(RegisterFn cb) {
  cb("ResetEntity%entity", cmd<&ResetEntity>());
  cb("EntityType%entity%collision_type%recursive=0", cmd<&EntityType>());
  cb("%GetEntityType%entity", cmd<&GetEntityType>());
  cb("EntityPickMode%entity%pick_geometry%obscurer=1", cmd<&EntityPickMode>());
  cb("EntityRadius%entity#radius", cmd<&EntityRadius>());
  cb("EntityBox%entity#x#y#z#width#height#depth", cmd<&EntityBox>());
  cb("%EntityCollided%entity%type", cmd<&EntityCollided>());
  cb("%CountCollisions%entity", cmd<&CountCollisions>());
  cb("#CollisionX%entity%collision_index", cmd<&CollisionX>());
  cb("#CollisionY%entity%collision_index", cmd<&CollisionY>());
  cb("#CollisionZ%entity%collision_index", cmd<&CollisionZ>());
  cb("#CollisionNX%entity%collision_index", cmd<&CollisionNX>());
  cb("#CollisionNY%entity%collision_index", cmd<&CollisionNY>());
  cb("#CollisionNZ%entity%collision_index", cmd<&CollisionNZ>());
  cb("#CollisionTime%entity%collision_index", cmd<&CollisionTime>());
  cb("%CollisionEntity%entity%collision_index", cmd<&CollisionEntity>());
  cb("%CollisionSurface%entity%collision_index", cmd<&CollisionSurface>());
  cb("%CollisionTriangle%entity%collision_index", cmd<&CollisionTriangle>());
  cb("CameraProject%camera#x#y#z", cmd<&CameraProject>());
  cb("#ProjectedX", cmd<&ProjectedX>());
  cb("#ProjectedY", cmd<&ProjectedY>());
  cb("#ProjectedZ", cmd<&ProjectedZ>());
  cb("%CameraPick%camera#viewport_x#viewport_y", cmd<&CameraPick>());
  cb("%LinePick#x#y#z#dx#dy#dz#radius=0", cmd<&LinePick>());
  cb("%EntityPick%entity#range", cmd<&EntityPick>());
  cb("#PickedX", cmd<&PickedX>());
  cb("#PickedY", cmd<&PickedY>());
  cb("#PickedZ", cmd<&PickedZ>());
  cb("#PickedNX", cmd<&PickedNX>());
  cb("#PickedNY", cmd<&PickedNY>());
  cb("#PickedNZ", cmd<&PickedNZ>());
  cb("#PickedTime", cmd<&PickedTime>());
  cb("%PickedEntity", cmd<&PickedEntity>());
  cb("%PickedSurface", cmd<&PickedSurface>());
  cb("%PickedTriangle", cmd<&PickedTriangle>());
  cb("%EntityVisible%src_entity%dest_entity", cmd<&EntityVisible>());
  cb("%EntityInView%entity%camera", cmd<&EntityInView>());
}

}  // namespace vx::g3d
