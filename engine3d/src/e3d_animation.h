// Key-frame animation: the key set of one object (Animation) and the player
// that runs key sets over a tree of objects (Animator).
//
// An Animation is a handle to a shared, reference-counted record of three
// key lists (scale, rotation, position), each sorted by frame with at most
// one key per frame.  Copies share the record until one of them sets a key,
// which gives the writer a deep copy first; copies of an entity and the
// sequences of copied animators share keys that way.  A key set that never
// had a key holds no record at all: every object carries one, and most
// never get keys.
//
// An Animator holds sequences (a length in frames and one key set per
// object), plays one of them in a mode (0 stopped, 1 loop, 2 ping-pong,
// 3 one-shot) at a signed speed, and can blend every object from where it
// stands into the sequence's first pose over a timed transition.  Times and
// transition accumulators stay single precision: a transition of 10 steps
// of 0.1 must end at exactly the tenth update.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "e3d_math.h"

namespace vx::e3d {

class Object;

struct AnimKey {
  int32_t frame = 0;
  float w = 0, x = 0, y = 0, z = 0;
};

class Animation {
 public:
  Animation();
  Animation(const Animation& o);
  Animation& operator=(const Animation& o);
  ~Animation();

  void setScaleKey(int32_t frame, const Vector& v);
  void setPositionKey(int32_t frame, const Vector& v);
  void setRotationKey(int32_t frame, const Quat& q);

  int32_t scaleKeyCount() const;
  int32_t rotationKeyCount() const;
  int32_t positionKeyCount() const;
  const std::vector<AnimKey>& scaleKeys() const;
  const std::vector<AnimKey>& rotationKeys() const;
  const std::vector<AnimKey>& positionKeys() const;

  // Held at the end keys, interpolated between: scale and position
  // linearly, rotation spherically along the shorter arc (linearly when
  // the two are within 1e-6 of equal), never renormalised.  Without keys:
  // scale (1,1,1), position (0,0,0), the identity rotation.
  Vector scaleAt(float time) const;
  Vector positionAt(float time) const;
  Quat rotationAt(float time) const;

  // The keys of frames first..last, moved to start at frame 0.
  Animation extract(int32_t first, int32_t last) const;

  // Whether two handles share one record (two empty sets do): for tests.
  bool sharesWith(const Animation& o) const { return rec_ == o.rec_; }

  struct Record;

 private:
  // A record of this handle's own, made on the first key.
  void own();
  void release();
  const Record& record() const;
  Record* rec_;  // null: no keys
};

// Spherical interpolation of two rotations by t as the key sets and the
// transitions do it.
Quat slerpKeys(const Quat& from, Quat to, float t);

class Animator {
 public:
  enum Mode : int32_t { kStop = 0, kLoop = 1, kPingPong = 2, kOneShot = 3, kTransition = 0x8000 };

  // No objects and no sequences (a player made elsewhere may derive).
  Animator() = default;
  // Over `root` and its descendants, depth first, children in order: each
  // object's key set becomes its sequence 0 (of `frames` frames) and the
  // object gets a fresh empty key set.
  Animator(Object* root, int32_t frames);
  // The same over the given objects (a skinned mesh and its bones).
  Animator(const std::vector<Object*>& objects, int32_t frames);
  virtual ~Animator() = default;

  // The object owning this animator calls it every world update.
  virtual void advance(float elapsed) { update(elapsed); }

  // The same sequences (key sets shared) for the copy of a tree rooted at
  // `root`: each object is replaced by the copy the entity copy recorded in
  // it, when that copy lies in root's tree, and dropped otherwise.  The
  // copy is stopped.
  virtual std::unique_ptr<Animator> clone(Object& root) const;

  void addSeq(int32_t length);
  // Every sequence of `other`; objects are matched by exact name, and those
  // without a match get empty key sets.
  void addSeqs(const Animator& other);
  void extractSeq(int32_t first, int32_t last, int32_t seq);
  virtual void animate(int32_t mode, float speed, int32_t seq, float transition);
  void update(float elapsed);

  // What the animation commands ask (a player made elsewhere may answer
  // them itself).
  virtual int32_t sequenceCount() const { return int32_t(lengths_.size()); }
  virtual int32_t currentSequence() const { return seq_; }
  virtual float currentTime() const { return time_; }
  virtual int32_t currentLength() const { return length_; }
  virtual bool animating() const { return mode_ != 0; }
  virtual void extractSequence(int32_t first, int32_t last, int32_t seq) {
    extractSeq(first, last, seq);
  }

  int32_t sequence() const { return seq_; }
  int32_t mode() const { return mode_; }
  int32_t length() const { return length_; }
  float time() const { return time_; }
  float speed() const { return speed_; }
  int32_t sequenceLength(int32_t seq) const { return lengths_[size_t(seq)]; }
  // The objects it moves, in a fixed order (a skinned mesh's bone i
  // follows object i).  The pointers may name freed objects: use object().
  virtual const std::vector<Object*>& objects() const { return objects_; }
  size_t objectCount() const { return objects().size(); }
  // Object n, or null when it has been freed.
  Object* object(size_t n) const;
  // The key set of object `n` for sequence `seq`.
  const Animation& keys(size_t n, int32_t seq) const { return seqs_[size_t(seq)][n]; }

 private:
  // Where a transition blends one object from and to.
  struct Blend {
    bool position = false, scale = false, rotation = false;
    Vector fromPosition, toPosition, fromScale, toScale;
    Quat fromRotation, toRotation;
  };
  void init(int32_t frames);
  void capture();
  void blend(float t);
  void applyKeys();

  std::vector<int32_t> lengths_;
  // Per sequence, one key set per object in the order of objects_: one
  // block per sequence, not one per object.
  std::vector<std::vector<Animation>> seqs_;
  // Per object, made by the first transition: most animators never blend.
  std::vector<Blend> blends_;
  std::vector<Object*> objects_;
  std::vector<int32_t> ids_;  // their handles: a freed object is never touched
  int32_t seq_ = 0, mode_ = 0, length_ = 0;
  float time_ = 0, speed_ = 0, transTime_ = 0, transStep_ = 0;
};

}  // namespace vx::e3d
