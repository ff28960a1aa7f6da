// Key sets and the animator: sampling, copy on write, extraction, and the
// play modes, transitions and sequence bookkeeping of the animator.
#include <gtest/gtest.h>

#include <cmath>

#include "e3d_animation.h"
#include "e3d_object.h"
#include "vexil/testing/e3d_values.h"

namespace vx::e3d {
namespace {

using test::near;

TEST(formats3d_Animation, SamplingTable) {
  // Keys set out of order, one overwritten: position keys at 0, 5, 10.
  Animation a;
  a.setPositionKey(10, {10, 0, 0});
  a.setPositionKey(0, {0, 0, 0});
  a.setPositionKey(5, {99, 0, 0});
  a.setPositionKey(5, {4, 0, 0});
  ASSERT_EQ(a.positionKeyCount(), 3);
  struct Case {
    float t;
    float x;
  } cases[] = {{-3, 0}, {0, 0}, {2.5f, 2}, {5, 4}, {7.5f, 7}, {10, 10}, {50, 10}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(a.positionAt(c.t).x, c.x) << "t " << c.t;

  // No keys: the neutral values.
  Animation none;
  EXPECT_EQ(none.scaleAt(3), Vector(1, 1, 1));
  EXPECT_EQ(none.positionAt(3), Vector(0, 0, 0));
  EXPECT_EQ(none.rotationAt(3), Quat());
  // One key holds everywhere.
  Animation one;
  one.setScaleKey(4, {2, 3, 4});
  EXPECT_EQ(one.scaleAt(-10), Vector(2, 3, 4));
  EXPECT_EQ(one.scaleAt(100), Vector(2, 3, 4));
}

TEST(formats3d_Animation, RotationTakesTheShorterArcAndBlendsNearKeysLinearly) {
  const float h = std::sqrt(0.5f);
  struct Case {
    Quat a, b;
    float s;
    Quat want;
  } cases[] = {
      // 0 and 90 degrees about z: halfway is 45 degrees, unit length.
      {Quat(1, 0, 0, 0), Quat(h, 0, 0, h), 0.5f,
       Quat(std::cos(0.3926991f), 0, 0, std::sin(0.3926991f))},
      // The second key stored with the opposite sign: the same short arc.
      {Quat(1, 0, 0, 0), Quat(-h, 0, 0, -h), 0.5f,
       Quat(std::cos(0.3926991f), 0, 0, std::sin(0.3926991f))},
      // Dot product above 1 − 1e-6: a plain linear blend, not renormalised.
      {Quat(1, 0, 0, 0), Quat(1, 0, 0, 4e-4f), 0.25f, Quat(1, 0, 0, 1e-4f)},
  };
  for (const Case& c : cases) {
    Animation a;
    a.setRotationKey(0, c.a);
    a.setRotationKey(4, c.b);
    EXPECT_TRUE(near(a.rotationAt(4 * c.s), c.want, 1e-5f));
  }
  // Opposite halves exactly: no renormalisation happens in the slerp.
  Animation a;
  a.setRotationKey(0, Quat(1, 0, 0, 0));
  a.setRotationKey(2, Quat(0, 0, 0, 1));
  const Quat q = a.rotationAt(1);
  EXPECT_NEAR(q.length(), 1.0f, 1e-6f);
}

TEST(formats3d_Animation, CopyOnWriteAndExtract) {
  Animation a;
  a.setPositionKey(0, {1, 0, 0});
  Animation b = a;
  EXPECT_TRUE(b.sharesWith(a));
  b.setPositionKey(0, {2, 0, 0});
  EXPECT_FALSE(b.sharesWith(a));
  EXPECT_EQ(a.positionAt(0).x, 1);
  EXPECT_EQ(b.positionAt(0).x, 2);
  const Animation& self = b;
  b = self;  // self-assignment keeps the record
  EXPECT_EQ(b.positionAt(0).x, 2);

  // extract(5, 10) of keys at 0, 5, 8, 12 keeps 5 and 8 as 0 and 3, per list.
  Animation k;
  for (int f : {0, 5, 8, 12}) {
    k.setPositionKey(f, {float(f), 0, 0});
    k.setScaleKey(f, {float(f), 1, 1});
    k.setRotationKey(f, Quat(1, 0, 0, 0));
  }
  const Animation e = k.extract(5, 10);
  for (const auto* list : {&e.positionKeys(), &e.scaleKeys(), &e.rotationKeys()}) {
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].frame, 0);
    EXPECT_EQ((*list)[1].frame, 3);
  }
  EXPECT_EQ(e.positionAt(3).x, 8);
  EXPECT_EQ(k.positionKeyCount(), 4);

  // Copies of a set that has no keys yet part on the first key, too.
  Animation none;
  Animation some = none;
  some.setScaleKey(2, {2, 2, 2});
  EXPECT_EQ(none.scaleKeyCount(), 0);
  EXPECT_EQ(none.scaleAt(2), Vector(1, 1, 1));
  EXPECT_EQ(some.scaleKeyCount(), 1);
  EXPECT_EQ(none.extract(0, 10).scaleKeyCount(), 0);
}

// A root with one child; the root moves along x by one unit a frame over
// frames 0..10, the child has no keys.
struct Rig {
  Object root, child;
  std::unique_ptr<Animator> anim;
  Rig() {
    child.setParent(&root);
    root.setName("root");
    child.setName("child");
    root.animation().setPositionKey(0, {0, 0, 0});
    root.animation().setPositionKey(10, {10, 0, 0});
    anim = std::make_unique<Animator>(&root, 10);
  }
};

TEST(formats3d_Animator, ModesTable) {
  struct Case {
    const char* what;
    int mode;
    float speed, start, elapsed;
    float time, speedAfter;
    int modeAfter;
  } cases[] = {
      {"loop wraps", 1, 1, 9.5f, 1, 0.5f, 1, 1},
      {"loop backwards wraps", 1, -1, 0.5f, 1, 9.5f, -1, 1},
      {"ping-pong turns at the end", 2, 1, 9.5f, 1, 9.5f, -1, 2},
      {"ping-pong turns at the start", 2, -1, 0.5f, 1, 0.5f, 1, 2},
      {"one-shot stops on the end", 3, 1, 9.5f, 1, 10, 1, 0},
      {"one-shot backwards stops on 0", 3, -1, 0.5f, 1, 0, -1, 0},
  };
  for (const Case& c : cases) {
    Rig r;
    r.anim->animate(c.mode, c.speed, 0, 0);
    // Reach the start time in one step from the sequence's start or end.
    r.anim->update(c.speed > 0 ? c.start / c.speed : (c.start - 10) / c.speed);
    ASSERT_FLOAT_EQ(r.anim->time(), c.start) << c.what;
    r.anim->update(c.elapsed);
    EXPECT_FLOAT_EQ(r.anim->time(), c.time) << c.what;
    EXPECT_EQ(r.anim->speed(), c.speedAfter) << c.what;
    EXPECT_EQ(r.anim->mode(), c.modeAfter) << c.what;
    EXPECT_FLOAT_EQ(r.root.getLocalPosition().x, c.time) << c.what;
    EXPECT_EQ(r.child.getLocalPosition(), Vector()) << c.what;  // no keys: untouched
  }
}

TEST(formats3d_Animator, AnimateEdgeCases) {
  {  // Mode 0 with a speed poses the sequence's start or end and stays stopped.
    Rig r;
    r.anim->animate(0, 1, 0, 0);
    EXPECT_EQ(r.anim->mode(), 0);
    EXPECT_EQ(r.root.getLocalPosition().x, 0);
    r.anim->animate(0, -1, 0, 0);
    EXPECT_EQ(r.root.getLocalPosition().x, 10);
    r.anim->animate(1, 0, 0, 0);  // speed 0 poses and stops too
    EXPECT_EQ(r.anim->mode(), 0);
    EXPECT_EQ(r.root.getLocalPosition().x, 0);
  }
  {  // A sequence out of range changes nothing; mode 0 speed 0 still stops.
    Rig r;
    r.anim->animate(1, 1, 0, 0);
    r.anim->update(3);
    for (int seq : {-1, 1, 7}) {
      r.anim->animate(2, 5, seq, 0);
      EXPECT_EQ(r.anim->mode(), 1);
      EXPECT_EQ(r.anim->time(), 3);
    }
    r.anim->animate(0, 0, 99, 0);
    EXPECT_EQ(r.anim->mode(), 0);
  }
}

TEST(formats3d_Animator, TransitionOfTenEndsInTheTenthUpdateAndAdvancesInIt) {
  Rig r;
  r.root.setLocalPosition({-10, 0, 0});
  r.anim->animate(1, 1, 0, 10);
  EXPECT_EQ(r.anim->mode(), 1 | Animator::kTransition);
  for (int n = 1; n <= 9; ++n) {
    r.anim->update(1);
    ASSERT_TRUE(r.anim->mode() & Animator::kTransition) << "update " << n;
    // Blending from -10 towards the first pose (0).
    EXPECT_NEAR(r.root.getLocalPosition().x, -10 + n, 1e-4f) << "update " << n;
    EXPECT_EQ(r.anim->time(), 0);
  }
  r.anim->update(1);
  EXPECT_EQ(r.anim->mode(), 1);
  EXPECT_EQ(r.anim->time(), 1);
  EXPECT_EQ(r.root.getLocalPosition().x, 1);
  // A stopping transition ends posed and stopped.
  Rig s;
  s.root.setLocalPosition({-10, 0, 0});
  s.anim->animate(1, 0, 0, 2);
  s.anim->update(1);
  EXPECT_EQ(s.root.getLocalPosition().x, -5);
  s.anim->update(1);
  EXPECT_EQ(s.anim->mode(), 0);
  EXPECT_EQ(s.root.getLocalPosition().x, 0);
}

TEST(formats3d_Animator, SequencesAddExtractAndMatchByExactName) {
  Rig r;
  // A second sequence set through the objects' key sets.
  r.child.animation().setScaleKey(0, {2, 2, 2});
  r.anim->addSeq(4);
  EXPECT_EQ(r.child.animation().scaleKeyCount(), 0);  // fresh key set
  r.anim->extractSeq(5, 10, 0);
  ASSERT_EQ(r.anim->sequenceCount(), 3);
  EXPECT_EQ(r.anim->sequenceLength(2), 5);
  r.anim->animate(3, 1, 2, 0);
  // Only the key of frame 10 falls in 5..10: it holds from the start.
  EXPECT_EQ(r.anim->keys(0, 2).positionKeys()[0].frame, 5);
  EXPECT_EQ(r.root.getLocalPosition().x, 10);
  r.anim->animate(3, 1, 1, 0);
  EXPECT_EQ(r.child.getLocalScale(), Vector(2, 2, 2));

  // Another tree: "child" matches, "Root" does not (case-sensitive).
  Object other, otherChild;
  otherChild.setParent(&other);
  other.setName("Root");
  otherChild.setName("child");
  other.animation().setPositionKey(0, {7, 7, 7});
  otherChild.animation().setPositionKey(0, {3, 3, 3});
  Animator src(&other, 6);
  r.anim->addSeqs(src);
  ASSERT_EQ(r.anim->sequenceCount(), 4);
  EXPECT_EQ(r.anim->sequenceLength(3), 6);
  EXPECT_EQ(r.anim->keys(0, 3).positionKeyCount(), 0);
  EXPECT_TRUE(r.anim->keys(1, 3).sharesWith(src.keys(1, 0)));
}

TEST(formats3d_Animator, CopiedTreeSharesKeysUntilOneSideWrites) {
  Object* root = new Object;
  Object* child = new Object;
  child->setParent(root);
  child->animation().setPositionKey(0, {0, 0, 0});
  child->animation().setPositionKey(10, {0, 10, 0});
  root->setAnimator(std::make_unique<Animator>(root, 10));
  root->getAnimator()->animate(1, 1, 0, 0);
  root->getAnimator()->update(4);

  Object* copy = root->copy();
  Animator* ca = copy->getAnimator();
  ASSERT_NE(ca, nullptr);
  EXPECT_EQ(ca->mode(), 0);  // stopped
  ASSERT_EQ(ca->objectCount(), 2u);
  Object* copyChild = copy->children()[0]->getObject();
  EXPECT_EQ(ca->object(1), copyChild);
  EXPECT_TRUE(ca->keys(1, 0).sharesWith(root->getAnimator()->keys(1, 0)));
  ca->animate(1, 1, 0, 0);
  ca->update(7);
  EXPECT_FLOAT_EQ(copyChild->getLocalPosition().y, 7);
  EXPECT_FLOAT_EQ(child->getLocalPosition().y, 4);  // the original is untouched

  // A freed object is passed over, not touched.
  delete copyChild;
  EXPECT_EQ(ca->object(1), nullptr);
  ca->update(1);
  delete copy;
  delete root;
}

}  // namespace
}  // namespace vx::e3d
