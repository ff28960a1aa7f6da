/*
 * Stores key frames in copy-on-write records and plays them back onto the objects' local position,
 * scale and rotation. An animator takes the key sets out of its objects when a sequence is added,
 * so seqs_[s][n], objects_[n] and ids_[n] must stay parallel. animate() picks the sequence and
 * start time; update() then moves the time on and writes the sampled pose, or first blends from
 * the poses capture() took. A freed object keeps its slot, and object() gives null for it.
 */
#include "e3d_animation.h"

#include <cmath>
#include <unordered_set>

#include "e3d_object.h"

namespace vx::e3d {

// The count starts at 1 for the handle that makes the record. own() fills the fields by position,
// so their order here matters.
struct Animation::Record {
  int32_t references = 1;
  std::vector<AnimKey> scale, rotation, position;
};

namespace {
// What a key set without a record reads: no keys.
const Animation::Record& emptyRecord() {
  static const Animation::Record empty;
  return empty;
}
}  // namespace

Animation::Animation() : rec_(nullptr) {}

Animation::Animation(const Animation& o) : rec_(o.rec_) {
  if (rec_) ++rec_->references;
}

Animation& Animation::operator=(const Animation& o) {
  if (o.rec_) ++o.rec_->references;  // first: a self-assignment must not free the record
  release();
  rec_ = o.rec_;
  return *this;
}

Animation::~Animation() { release(); }

// Leaves rec_ as it was, so a caller must overwrite it or be ending.
void Animation::release() {
  if (rec_ && --rec_->references == 0) delete rec_;
}

const Animation::Record& Animation::record() const { return rec_ ? *rec_ : emptyRecord(); }

// Afterwards rec_ is non-null and held by this handle alone, which the setters need before they
// write. With three sharers the old record drops to 2 and the writer gets a copy counted 1.
void Animation::own() {
  if (!rec_) {
    rec_ = new Record;
    return;
  }
  if (rec_->references < 2) return;
  --rec_->references;
  rec_ = new Record{1, rec_->scale, rec_->rotation, rec_->position};
}

namespace {

// Keeps the list sorted with one key per frame, which bracket() relies on: into frames 0 and 10, a
// key at 5 goes between, and another at 10 replaces the old one.
void insertKey(std::vector<AnimKey>& list, const AnimKey& k) {
  auto it = list.begin();
  while (it != list.end() && it->frame < k.frame) ++it;
  if (it != list.end() && it->frame == k.frame)
    *it = k;
  else
    list.insert(it, k);
}

// The key pair around `time`, or the one key that holds: returns the index
// of the later key and writes the weight of it; n == 0 never reaches here.
size_t bracket(const std::vector<AnimKey>& list, float time, float& s, bool& hold) {
  hold = true;
  if (list.size() == 1) return 0;
  if (time >= float(list.back().frame)) return list.size() - 1;
  if (time <= float(list.front().frame)) return 0;
  size_t k = 1;
  while (float(list[k].frame) <= time) ++k;
  const AnimKey& p = list[k - 1];
  // Keys at 10 and 20 with time 12.5 give k = 1 and s = 0.25; the divisor can't be 0 as no two
  // keys share a frame.
  s = (time - float(p.frame)) / float(list[k].frame - p.frame);
  hold = false;
  return k;
}

Vector sampleVector(const std::vector<AnimKey>& list, float time, const Vector& none) {
  if (list.empty()) return none;
  float s = 0;
  bool hold = false;
  const size_t k = bracket(list, time, s, hold);
  const Vector b(list[k].x, list[k].y, list[k].z);
  if (hold) return b;
  const Vector a(list[k - 1].x, list[k - 1].y, list[k - 1].z);
  return a + (b - a) * s;
}

}  // namespace

Quat slerpKeys(const Quat& from, Quat to, float t) {
  float d = from.dot(to);
  // q and -q are the same rotation; flipping one takes the shorter arc and makes d non-negative.
  if (d < 0) {
    to = -to;
    d = -d;
  }
  float a, b;
  // Near d = 1 sin(theta) goes to 0 and can't be divided by, so linear weights step in. For d =
  // 0.5 and t = 0.5, theta is 60 degrees and both weights are about 0.577.
  if (1.0f - 1e-6f > d) {
    const float theta = std::acos(d);
    const float sn = std::sin(theta);
    a = std::sin(theta * (1 - t)) / sn;
    b = std::sin(theta * t) / sn;
  } else {
    a = 1 - t;
    b = t;
  }
  return from * a + to * b;
}

void Animation::setScaleKey(int32_t frame, const Vector& v) {
  own();
  insertKey(rec_->scale, {frame, 0, v.x, v.y, v.z});
}

void Animation::setPositionKey(int32_t frame, const Vector& v) {
  own();
  insertKey(rec_->position, {frame, 0, v.x, v.y, v.z});
}

void Animation::setRotationKey(int32_t frame, const Quat& q) {
  own();
  insertKey(rec_->rotation, {frame, q.w, q.v.x, q.v.y, q.v.z});
}

int32_t Animation::scaleKeyCount() const { return int32_t(record().scale.size()); }
int32_t Animation::rotationKeyCount() const { return int32_t(record().rotation.size()); }
int32_t Animation::positionKeyCount() const { return int32_t(record().position.size()); }
const std::vector<AnimKey>& Animation::scaleKeys() const { return record().scale; }
const std::vector<AnimKey>& Animation::rotationKeys() const { return record().rotation; }
const std::vector<AnimKey>& Animation::positionKeys() const { return record().position; }

Vector Animation::scaleAt(float time) const { return sampleVector(record().scale, time, {1, 1, 1}); }

Vector Animation::positionAt(float time) const {
  return sampleVector(record().position, time, {0, 0, 0});
}

Quat Animation::rotationAt(float time) const {
  const std::vector<AnimKey>& list = record().rotation;
  if (list.empty()) return Quat();
  float s = 0;
  bool hold = false;
  const size_t k = bracket(list, time, s, hold);
  const Quat b(list[k].w, list[k].x, list[k].y, list[k].z);
  if (hold) return b;
  const Quat a(list[k - 1].w, list[k - 1].x, list[k - 1].y, list[k - 1].z);
  return slerpKeys(a, b, s);
}

// Both bounds are inclusive: 10..20 takes keys at 10, 15 and 20 to 0, 5 and 10.
Animation Animation::extract(int32_t first, int32_t last) const {
  Animation out;
  auto copy = [&](const std::vector<AnimKey>& from, std::vector<AnimKey> Record::*to) {
    for (AnimKey k : from) {
      if (k.frame < first || k.frame > last) continue;
      k.frame -= first;
      // Called per kept key, so a range without keys leaves `out` with no record.
      out.own();
      insertKey(out.rec_->*to, k);
    }
  };
  copy(record().position, &Record::position);
  copy(record().scale, &Record::scale);
  copy(record().rotation, &Record::rotation);
  return out;
}

// ---------------------------------------------------------------------------

namespace {
// The objects under `root` in tree order; a child that is no object hides
// its subtree.
void collectTree(Object* root, std::vector<Object*>& out) {
  std::vector<Object*> stack{root};
  while (!stack.empty()) {
    Object* o = stack.back();
    stack.pop_back();
    out.push_back(o);
    const ChildList& kids = o->children();
    // Pushed last to first so the first child is popped next, and its whole subtree comes out
    // before its sibling.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (Object* co = (*it)->getObject()) stack.push_back(co);
  }
}

}  // namespace

Animator::Animator(Object* root, int32_t frames) {
  if (root) collectTree(root, objects_);
  init(frames);
}

Animator::Animator(const std::vector<Object*>& objects, int32_t frames) : objects_(objects) {
  init(frames);
}

// The handles go in before addSeq(), since object() trusts ids_ only when it is as long as the
// object list.
void Animator::init(int32_t frames) {
  ids_.reserve(objects_.size());
  for (Object* o : objects_) ids_.push_back(o->handle());
  addSeq(frames);
}

// An object freed since the animator was made is passed over.  A player
// made elsewhere answers for its own objects.
Object* Animator::object(size_t n) const {
  if (ids_.size() != objects().size()) return objects()[n];
  // The stored pointer is compared, not followed: it counts only if its handle still leads to the
  // same entity.
  Entity* e = Entity::fromHandle(ids_[n]);
  return e == objects_[n] ? objects_[n] : nullptr;
}

std::unique_ptr<Animator> Animator::clone(Object& root) const {
  auto a = std::make_unique<Animator>();
  a->lengths_ = lengths_;
  a->seqs_.resize(seqs_.size());
  // The copies that count are those in the new tree: one look-up each, not
  // a walk up from every copy.
  const std::vector<Entity*> tree = subtreeOf(&root);
  const std::unordered_set<const Entity*> inTree(tree.begin(), tree.end());
  for (size_t n = 0; n < objects_.size(); ++n) {
    Object* src = object(n);
    Entity* copy = src ? Entity::fromHandle(src->lastCopy()) : nullptr;
    Object* o = copy ? copy->getObject() : nullptr;
    // lastCopy() may name a copy outside this tree, which the set look-up rejects.
    if (!o || !inTree.count(o)) continue;
    a->objects_.push_back(o);
    a->ids_.push_back(o->handle());
    for (size_t s = 0; s < seqs_.size(); ++s) a->seqs_[s].push_back(seqs_[s][n]);
  }
  return a;
}

// Takes the keys away from the objects: each one's set becomes its entry here and the object
// starts empty again, ready for the keys of a later sequence. A freed object gets an empty set to
// keep its slot.
void Animator::addSeq(int32_t length) {
  lengths_.push_back(length);
  std::vector<Animation>& keys = seqs_.emplace_back();
  keys.reserve(objects_.size());
  for (size_t n = 0; n < objects_.size(); ++n) {
    Object* o = object(n);
    keys.push_back(o ? o->animation() : Animation());
    if (o) o->animation() = Animation();
  }
}

void Animator::addSeqs(const Animator& other) {
  for (size_t s = 0; s < other.lengths_.size(); ++s) {
    lengths_.push_back(other.lengths_[s]);
    std::vector<Animation> keys;
    keys.reserve(objects_.size());
    for (size_t n = 0; n < objects_.size(); ++n) {
      Object* o = object(n);
      const Animation* found = nullptr;
      // The first live object of that name wins when names repeat.
      for (size_t m = 0; m < other.seqs_[s].size() && o && !found; ++m) {
        Object* om = other.object(m);
        if (om && om->getName() == o->getName()) found = &other.seqs_[s][m];
      }
      keys.push_back(found ? *found : Animation());
    }
    seqs_.push_back(std::move(keys));
  }
}

void Animator::extractSeq(int32_t first, int32_t last, int32_t seq) {
  if (seq < 0 || size_t(seq) >= lengths_.size()) return;
  std::vector<Animation> keys;
  keys.reserve(seqs_[size_t(seq)].size());
  for (const Animation& k : seqs_[size_t(seq)]) keys.push_back(k.extract(first, last));
  lengths_.push_back(last - first);
  seqs_.push_back(std::move(keys));
}

// Mode 0 with speed 0 stops playing and leaves the objects where they stand; otherwise a sequence
// out of range changes nothing.
void Animator::animate(int32_t mode, float speed, int32_t seq, float transition) {
  if (mode == 0 && speed == 0) {
    mode_ = kStop;
    return;
  }
  if (seq < 0 || size_t(seq) >= lengths_.size()) return;
  seq_ = seq;
  mode_ = mode;
  speed_ = speed;
  length_ = lengths_[size_t(seq)];
  time_ = speed >= 0 ? 0.0f : float(length_);
  if (transition <= 0) {
    applyKeys();
    if (speed == 0) mode_ = kStop;
    return;
  }
  // The flag sits beside the play mode (1 becomes 0x8001), and update() clears it to resume that
  // mode.
  mode_ |= kTransition;
  transTime_ = 0;
  transStep_ = 1 / transition;
  capture();
}

void Animator::capture() {
  blends_.resize(objects_.size());
  for (size_t n = 0; n < objects_.size(); ++n) {
    Blend& t = blends_[n];
    const Animation& k = seqs_[size_t(seq_)][n];
    Object* o = object(n);
    if (!o) {
      // blends_ is reused by later transitions, so old flags must be cleared.
      t.position = t.scale = t.rotation = false;
      continue;
    }
    // Channels without keys are not blended, so the object keeps its own value there.
    t.position = k.positionKeyCount() > 0;
    t.scale = k.scaleKeyCount() > 0;
    t.rotation = k.rotationKeyCount() > 0;
    if (t.position) {
      t.fromPosition = o->getLocalPosition();
      t.toPosition = k.positionAt(time_);
    }
    if (t.scale) {
      t.fromScale = o->getLocalScale();
      t.toScale = k.scaleAt(time_);
    }
    if (t.rotation) {
      t.fromRotation = o->getLocalRotation();
      t.toRotation = k.rotationAt(time_);
    }
  }
}

void Animator::blend(float t) {
  for (size_t n = 0; n < objects_.size(); ++n) {
    const Blend& k = blends_[n];
    Object* o = object(n);
    if (!o) continue;
    if (k.position) o->setLocalPosition(k.fromPosition + (k.toPosition - k.fromPosition) * t);
    if (k.scale) o->setLocalScale(k.fromScale + (k.toScale - k.fromScale) * t);
    if (k.rotation) o->setLocalRotation(slerpKeys(k.fromRotation, k.toRotation, t));
  }
}

void Animator::applyKeys() {
  for (size_t n = 0; n < objects_.size(); ++n) {
    const Animation& k = seqs_[size_t(seq_)][n];
    Object* o = object(n);
    if (!o) continue;
    if (k.positionKeyCount()) o->setLocalPosition(k.positionAt(time_));
    if (k.scaleKeyCount()) o->setLocalScale(k.scaleAt(time_));
    if (k.rotationKeyCount()) o->setLocalRotation(k.rotationAt(time_));
  }
}

void Animator::update(float elapsed) {
  if (mode_ == kStop) return;
  if (mode_ & kTransition) {
    transTime_ += elapsed * transStep_;
    if (transTime_ < 1) {
      blend(transTime_);
      return;
    }
    // The transition is over; with a play mode and a speed left, this same update goes on to
    // advance the sequence by the full `elapsed`.
    mode_ &= ~kTransition;
    // Nothing to play: the exact target pose replaces the last blend, and the animator stops.
    if (mode_ == kStop || speed_ == 0) {
      applyKeys();
      mode_ = kStop;
      return;
    }
  }
  time_ += elapsed * speed_;
  const float len = float(length_);
  if (time_ >= len) {
    // With length 30 and time 32, looping goes on at 2, ping-pong at 28 with the speed reversed,
    // and one-shot stays at 30 and stops.
    const float over = time_ - len;
    if (mode_ == kLoop) {
      time_ = over;
    } else if (mode_ == kPingPong) {
      time_ = len - over;
      speed_ = -speed_;
    } else {
      time_ = len;
      mode_ = kStop;
    }
  } else if (time_ < 0) {
    // The same at the start for backward play: -2 becomes 28 when looping and 2 in ping-pong.
    if (mode_ == kLoop) {
      time_ = len + time_;
    } else if (mode_ == kPingPong) {
      time_ = -time_;
      speed_ = -speed_;
    } else {
      time_ = 0;
      mode_ = kStop;
    }
  }
  applyKeys();
}

}  // namespace vx::e3d
