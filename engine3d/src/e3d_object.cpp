/*
 * Gives an entity its per-frame life: velocity, a tweened render transform, 3D sound and deep
 * copying. beginUpdate and endUpdate bracket an update, and the movement between two endUpdate
 * calls gives the velocity. capture stores the pose that beginRender blends from, and beginRender
 * also passes position and velocity on to playing channels.
 */
#include "e3d_object.h"

#include "vexil/audio.h"

namespace vx::e3d {

Object::Object() : prevTform_(getWorldTform()) {}

// The copy starts with its own previous transform and without the source's animator or sound
// channels; copy() adds the animators later.
Object::Object(const Object& o)
    : Entity(o),
      collisionType_(o.collisionType_),
      radius_(o.radius_),
      box_(o.box_),
      pickMode_(o.pickMode_),
      obscurer_(o.obscurer_),
      prevTform_(getWorldTform()) {}

// The velocity is cleared before the last channel update, so sounds that outlive the object stay
// at its final position without a lasting Doppler shift.
Object::~Object() {
  animator_.reset();
  velocity_ = Vector();
  updateChannels();
}

Object::Extras& Object::extras() {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
}

// The shared empty list lets a reader get a reference without creating the extras.
const std::vector<int32_t>& Object::channels() const {
  static const std::vector<int32_t> none;
  return extras_ ? extras_->channels : none;
}

bool Object::collide(const Ray&, float, Collision&, const Transform&) { return false; }

// captured_ is set only here after extras() has made the storage, which beginRender relies on when
// it dereferences extras_.
void Object::capture() {
  Extras& x = extras();
  x.capturedPosition = getWorldPosition();
  x.capturedScale = getWorldScale();
  x.capturedRotation = getWorldRotation();
  captured_ = true;
}

void Object::animate(float elapsed) {
  if (animator_) animator_->advance(elapsed);
}

void Object::updateChannels() {
  if (!extras_ || !audioService()) return;
  for (int32_t& id : extras_->channels) {
    if (!id) continue;
    Channel* ch = channelFromHandle(id);
    if (ch && ch->isPlaying()) {
      const Vector& p = getWorldPosition();
      ch->set3DAttributes(&p.x, &velocity_.x);
    } else {
      // Zero marks a free slot, which emitSound can fill again.
      id = 0;
    }
  }
}

bool Object::beginRender(float tween) {
  updateChannels();
  if (tween != 1.0f && captured_) {
    const Extras& c = *extras_;  // made by the capture
    const Vector pos = c.capturedPosition + (getWorldPosition() - c.capturedPosition) * tween;
    const Vector scl = c.capturedScale + (getWorldScale() - c.capturedScale) * tween;
    Quat cur = getWorldRotation();
    float d = c.capturedRotation.dot(cur);
    // A quaternion and its negative are the same rotation; flipping the sign makes the blend take
    // the shorter way.
    if (d < 0) {
      cur = -cur;
      d = -d;
    }
    float wa, wb;
    // Nearly equal rotations would divide by a sine close to 0. For a 90 degree turn at tween 0.5,
    // d is about 0.707 and both weights are about 0.541.
    if (d < 1 - 0.000001f) {
      const float th = std::acos(d), s = std::sin(th);
      wa = std::sin((1 - tween) * th) / s;
      wb = std::sin(tween * th) / s;
    } else {
      wa = 1 - tween;
      wb = tween;
    }
    // Not renormalised: the weights of the slerp keep it unit length, and
    // the linear case is close enough for the angles it is used for.
    const Quat q = c.capturedRotation * wa + cur * wb;
    const Matrix r = q.matrix();
    renderTform_ = Transform(Matrix(r.i * scl.x, r.j * scl.y, r.k * scl.z), pos);
  } else {
    renderTform_ = getWorldTform();
  }
  return true;
}

// Call after placing an object by hand: taking the current transform as the previous one keeps the
// jump out of the next velocity.
void Object::reset() {
  collisions_.clear();
  velocity_ = Vector();
  prevTform_ = getWorldTform();
}

void Object::beginUpdate(float elapsed) {
  // Kept for endUpdate, which divides the movement by it: 2 units in 0.5 gives a velocity of 4.
  elapsed_ = elapsed;
  collisions_.clear();
  animate(elapsed);
}

void Object::endUpdate() {
  if (elapsed_ != 0) {
    const Vector move = getWorldPosition() - prevTform_.p;
    velocity_ = {move.x / elapsed_, move.y / elapsed_, move.z / elapsed_};
  } else {
    // An infinite velocity would reach the 3D sound of the object.
    velocity_ = Vector();
  }
  prevTform_ = getWorldTform();
}

Channel* Object::emitSound(Sound* sound) {
  if (!sound || !audioService()) return nullptr;
  const Vector& p = getWorldPosition();
  Channel* ch = sound->play3D(&p.x, &velocity_.x);
  if (!ch) return nullptr;
  const int32_t id = ch->handle();
  std::vector<int32_t>& channels = extras().channels;
  // The scan stops at the first slot that is free or already holds this handle; the list grows
  // only when there is neither.
  for (int32_t& slot : channels) {
    if (slot == id) return ch;
    if (!slot) {
      slot = id;
      return ch;
    }
  }
  channels.push_back(id);
  return ch;
}

namespace {
Object* cloneObject(Object& from) {
  Entity* e = from.clone();
  Object* o = e ? e->getObject() : nullptr;
  // A clone that is not an Object is deleted here, since the caller gets only null.
  if (!o) delete e;
  return o;
}
}  // namespace

// Parents are copied before their children, with a stack of our own (a
// loaded tree may be deep).  Animators are cloned once the whole tree is
// copied, children first, since each looks its objects' copies up.
Object* Object::copy() {
  Object* top = cloneObject(*this);
  if (!top) return nullptr;
  // Recorded as a handle so that cloned animators can find the copy of each object.
  lastCopy_ = top->handle();
  std::vector<std::pair<Object*, Object*>> made{{this, top}};
  struct Step {
    Object* source;
    Object* copyParent;
  };
  std::vector<Step> stack;
  // Children are pushed in reverse so that they are popped, and attached to the new parent, in
  // their original order.
  auto pushChildren = [&](Object* source, Object* into) {
    const ChildList& kids = source->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (Object* c = (*it)->getObject()) stack.push_back({c, into});
  };
  pushChildren(this, top);
  while (!stack.empty()) {
    // Taken by value, because pushChildren may reallocate the stack.
    const Step s = stack.back();
    stack.pop_back();
    Object* o = cloneObject(*s.source);
    // Skipping a failed clone leaves out its whole subtree, as its children are never pushed.
    if (!o) continue;
    s.source->lastCopy_ = o->handle();
    o->setParent(s.copyParent);
    made.emplace_back(s.source, o);
    pushChildren(s.source, o);
  }
  for (auto it = made.rbegin(); it != made.rend(); ++it)
    if (it->first->animator_) it->second->setAnimator(it->first->animator_->clone(*it->second));
  return top;
}

}  // namespace vx::e3d
