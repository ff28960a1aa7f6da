// Object: an entity that can be placed in the world.  It adds what the world
// update, the picks and the renderer need: collision type, radius, box and
// pick mode, the collision records of the last update, the transform the
// next sweep starts from, the captured state that rendering tweens from, the
// velocity, the sound channels it emits and its animator.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "e3d_animation.h"
#include "e3d_collision.h"
#include "e3d_entity.h"

namespace vx {
class Sound;
class Channel;
}  // namespace vx

namespace vx::e3d {

// One collision kept after a world update.  The other entity and the
// surface are handles: a record outlives the update and may outlive them,
// and then answers null.  `other` is for the update that made the record.
struct ObjectCollision {
  Entity* other = nullptr;
  int32_t otherId = 0;
  Vector point;  // world space
  float time = 1;
  Vector normal;
  int32_t surface = 0;
  uint16_t triangle = Collision::kNoTriangle;

  Entity* otherEntity() const { return Entity::fromHandle(otherId); }
};


class Object : public Entity {
 public:
  // Collision methods and pick modes.
  enum Method { kNone = 0, kSphere = 1, kPolygons = 2, kBox = 3 };

  Object();
  // Collision type, radius, box, pick mode and obscurer; nothing else.
  Object(const Object& o);
  // Sounds still playing keep the last position with zero velocity.
  ~Object() override;

  Entity* clone() override { return new Object(*this); }
  Object* getObject() override { return this; }

  // The swept sphere against this object's polygons, under `t` (the target's
  // previous-update transform while updating, its world transform for
  // picks); true only for a hit earlier than c's time, written into c.
  virtual bool collide(const Ray& ray, float radius, Collision& c, const Transform& t);
  virtual void capture();
  virtual void animate(float elapsed);
  // Sets the render transform (tweened from the captured state when tween
  // is not 1) and moves the sounds along; false: not drawn.
  virtual bool beginRender(float tween);

  int32_t getCollisionType() const { return collisionType_; }
  void setCollisionType(int32_t t) { collisionType_ = t; }
  float getRadius() const { return radius_; }
  void setRadius(float r) { radius_ = r; }
  const Box& getBox() const { return box_; }
  void setBox(const Box& b) { box_ = b; }
  int32_t getPickMode() const { return pickMode_; }
  void setPickMode(int32_t m) { pickMode_ = m; }
  bool isObscurer() const { return obscurer_; }
  void setObscurer(bool o) { obscurer_ = o; }
  const Vector& getVelocity() const { return velocity_; }
  const std::vector<ObjectCollision*>& getCollisions() const { return collisions_; }
  const Transform& getRenderTform() const { return renderTform_; }
  const Transform& getPrevTform() const { return prevTform_; }
  const std::vector<int32_t>& channels() const;
  Animation& animation() { return animation_; }
  // The copy the last copy() made of this object (a handle: it may be gone).
  int32_t lastCopy() const { return lastCopy_; }

  Animator* getAnimator() const { return animator_.get(); }
  void setAnimator(std::unique_ptr<Animator> a) { animator_ = std::move(a); }
  void addCollision(ObjectCollision* c) { collisions_.push_back(c); }

  // The next update sweeps from where the object is now.
  void reset();
  void beginUpdate(float elapsed);
  // Velocity = move since the last update / elapsed ((0,0,0) for elapsed
  // 0), then the next sweep starts here.
  void endUpdate();
  // Starts the sound at the object; null when there is no sound, no audio
  // service or no channel to give.
  Channel* emitSound(Sound* sound);
  // Clone, children copied in order under it, animator copied.
  Object* copy();

 private:
  void updateChannels();

  // What only some objects ever need, made on first use: the state the
  // last capture took and the sounds emitted.  A loaded hierarchy has
  // objects by the hundred thousand that never capture nor sound.
  struct Extras {
    Vector capturedPosition, capturedScale;
    Quat capturedRotation;
    // Channel handles; 0 is a free slot.  A handle that no longer resolves
    // counts as not playing.
    std::vector<int32_t> channels;
  };
  Extras& extras();

  int32_t collisionType_ = 0;
  float radius_ = 1;
  std::vector<ObjectCollision*> collisions_;
  bool captured_ = false;
  Box box_{{-1, -1, -1}, {1, 1, 1}};
  int32_t pickMode_ = 0;
  bool obscurer_ = false;
  Transform prevTform_;
  Transform renderTform_;
  float elapsed_ = 0;
  Vector velocity_;
  std::unique_ptr<Extras> extras_;
  Animation animation_;
  std::unique_ptr<Animator> animator_;
  int32_t lastCopy_ = 0;
};

// A light's device light is switched with its presence in the world.
class Light : public Object {
 public:
  Light* getLight() override { return this; }
  virtual void enable(bool on) = 0;
};

}  // namespace vx::e3d
