// The entity tree: lazy transforms, parenting, world setters and their
// decomposition, copies and destruction; objects' update and tween state.
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>

#include "e3d_animation.h"
#include "e3d_object.h"
#include "e3d_world.h"
#include "vexil/handles.h"
#include "vexil/testing/e3d_values.h"

namespace vx::e3d {
namespace {

using test::kPi;
using test::near;

// Entities are only made by concrete classes; Object is the plainest.
using Node = Object;

TEST(engine3d_Entity, WorldScaleMultipliesDownTheTree) {
  Node parent;
  Node* child = new Node;
  child->setParent(&parent);
  parent.setLocalScale({2, 2, 2});
  child->setLocalScale({1, 3, 1});
  EXPECT_EQ(child->getWorldScale(), Vector(2, 6, 2));
  // The world matrix carries the same scale in its rows.
  const Matrix& m = child->getWorldTform().m;
  EXPECT_TRUE(near({m.i.length(), m.j.length(), m.k.length()}, {2, 6, 2}));
}

TEST(engine3d_Entity, GrandchildComposesAndIsRebuiltOnlyOnce) {
  Node root;
  Node* mid = new Node;
  Node* leaf = new Node;
  mid->setParent(&root);
  leaf->setParent(mid);
  root.setLocalPosition({10, 0, 0});
  root.setLocalRotation(rotationQuat(0, kPi / 2, 0));
  mid->setLocalPosition({0, 0, 5});
  leaf->setLocalPosition({0, 1, 1});
  // Yaw 90° turns +z to −x: (0,1,6) → (−6,1,0), then +10 on x.
  EXPECT_TRUE(near(leaf->getWorldPosition(), {4, 1, 0}));
  const uint64_t before = Entity::worldRebuilds();
  EXPECT_TRUE(near(leaf->getWorldPosition(), {4, 1, 0}));
  EXPECT_EQ(Entity::worldRebuilds(), before);

  // Moving the root twice marks the subtree once and rebuilds each level
  // once at the next read.
  root.setLocalPosition({0, 0, 0});
  root.setLocalPosition({1, 0, 0});
  EXPECT_EQ(leaf->flags() & Entity::kWorldStale, Entity::kWorldStale);
  EXPECT_TRUE(near(leaf->getWorldPosition(), {-5, 1, 0}));
  EXPECT_EQ(Entity::worldRebuilds(), before + 3);
}

// World transform from the locals, from scratch, without any cache.
Transform eagerWorld(Entity* e) {
  const Matrix r = e->getLocalRotation().matrix();
  const Vector& s = e->getLocalScale();
  const Transform local(Matrix(r.i * s.x, r.j * s.y, r.k * s.z), e->getLocalPosition());
  return e->getParent() ? eagerWorld(e->getParent()) * local : local;
}

bool isAncestor(Entity* a, Entity* e) {
  for (; e; e = e->getParent())
    if (e == a) return true;
  return false;
}

TEST(engine3d_Entity, LazyCachesMatchEagerTransformsUnderRandomEdits) {
  test::Rng rng(31337);
  std::vector<std::unique_ptr<Node>> nodes;
  for (int n = 0; n < 12; ++n) nodes.push_back(std::make_unique<Node>());
  auto pick = [&] { return nodes[size_t(rng.uniform(0, 11.99f))].get(); };
  for (int step = 0; step < 400; ++step) {
    Node* e = pick();
    switch (int(rng.uniform(0, 5.99f))) {
      case 0: e->setLocalPosition(rng.vec(-3, 3)); break;
      case 1: e->setLocalRotation(rng.rotation()); break;
      case 2: e->setLocalScale(rng.vec(.5f, 2)); break;
      case 3: {
        Node* p = pick();
        if (!isAncestor(e, p)) e->setParent(p);
        break;
      }
      case 4: e->setParent(nullptr); break;
      default: e->getWorldTform(); break;  // reads leave some caches fresh
    }
    // Read one at random; every fourth step check every node, so several
    // edits pile up between full reads: no stale cache may survive.
    pick()->getWorldTform();
    if (step % 4 != 3) continue;
    for (auto& n : nodes) {
      const Transform want = eagerWorld(n.get());
      const Transform& got = n->getWorldTform();
      ASSERT_TRUE(near(got.m, want.m, 1e-4f)) << "step " << step;
      ASSERT_TRUE(near(got.p, want.p, 1e-3f)) << "step " << step;
    }
  }
  // Children go with their parents' destruction: detach first.
  for (auto& n : nodes) n->setParent(nullptr);
}

TEST(engine3d_Entity, ReparentingKeepsOrderAndAppends) {
  Node a, b;
  Node* c1 = new Node;
  Node* c2 = new Node;
  Node* c3 = new Node;
  for (Node* c : {c1, c2, c3}) c->setParent(&a);
  c1->setParent(&a);  // the same parent: order kept
  EXPECT_EQ(a.children(), (std::vector<Entity*>{c1, c2, c3}));
  c2->setParent(&b);
  c1->setParent(&b);
  EXPECT_EQ(a.children(), (std::vector<Entity*>{c3}));
  EXPECT_EQ(b.children(), (std::vector<Entity*>{c2, c1}));
  c1->setParent(nullptr);
  EXPECT_EQ(c1->getParent(), nullptr);
  delete c1;
  // A parent left without children takes new ones, and moves them.
  c3->setParent(&b);
  EXPECT_TRUE(a.children().empty());
  c3->setParent(&a);
  c2->setParent(&a);
  EXPECT_EQ(a.children(), (std::vector<Entity*>{c3, c2}));
  a.setLocalPosition({1, 2, 3});
  EXPECT_EQ(c2->getWorldPosition(), Vector(1, 2, 3));
}

// A wide level taken apart in any order: what is left keeps its order (by
// walk, by index and in the world's lists), and the work of all the
// unlinks grows as n log n, where a search of the siblings per unlink
// would grow as n squared.
TEST(engine3d_Entity, ChildrenLeaveInAnyOrderWithoutASearch) {
  enum Order { kFirstToLast, kLastToFirst, kEveryOtherThenRest, kShuffled };
  for (size_t n : {size_t(4096), size_t(16384)}) {
    for (Order order : {kFirstToLast, kLastToFirst, kEveryOtherThenRest, kShuffled}) {
      SCOPED_TRACE(testing::Message() << n << " children, order " << int(order));
      Node parent;
      World world;
      std::vector<Entity*> kids(n);
      for (auto& k : kids) {
        k = new Node;
        k->setParent(&parent);
        world.insert(k);
      }
      std::vector<size_t> gone(n);
      std::iota(gone.begin(), gone.end(), 0);
      if (order == kLastToFirst) std::reverse(gone.begin(), gone.end());
      if (order == kEveryOtherThenRest)
        std::stable_partition(gone.begin(), gone.end(), [](size_t i) { return i % 2 == 0; });
      if (order == kShuffled) {
        test::Rng rng(uint32_t(n) + 7);
        for (size_t i = n - 1; i > 0; --i)
          std::swap(gone[i], gone[std::uniform_int_distribution<size_t>(0, i)(rng.gen)]);
      }
      std::vector<bool> left(n, true);
      const uint64_t before = ChildList::removalWork();
      for (size_t step = 0; step < n; ++step) {
        Entity* k = kids[gone[step]];
        world.remove(k);
        delete k;
        left[gone[step]] = false;
        if (step % (n / 8) != n / 16) continue;
        std::vector<Entity*> want;
        for (size_t i = 0; i < n; ++i)
          if (left[i]) want.push_back(kids[i]);
        ASSERT_EQ(parent.children(), want);
        ASSERT_EQ(parent.children().size(), want.size());
        for (size_t i = 0; i < want.size(); i += 97) ASSERT_EQ(parent.children()[i], want[i]) << i;
        ASSERT_EQ(parent.children().back(), want.back());
        std::vector<Entity*> inWorld(world.objects().begin(), world.objects().end());
        ASSERT_EQ(inWorld, want);
        std::vector<Entity*> backwards(parent.children().rbegin(), parent.children().rend());
        std::reverse(backwards.begin(), backwards.end());
        ASSERT_EQ(backwards, want);
      }
      EXPECT_TRUE(parent.children().empty());
      EXPECT_TRUE(world.objects().empty());
      const double logN = std::log2(double(n));
      EXPECT_LE(double(ChildList::removalWork() - before), double(n) * (logN + 6));
    }
  }
}

TEST(engine3d_Entity, GlobalReparentingKeepsTheWorldMatrix) {
  test::Rng rng(125);
  Node a, b;
  a.setLocalPosition(rng.vec(-5, 5));
  a.setLocalRotation(rng.rotation());
  a.setLocalScale({2, 2, 2});
  b.setLocalPosition(rng.vec(-5, 5));
  b.setLocalRotation(rng.rotation());
  // Uniform parent scales: the child's world matrix stays a scaled rotation,
  // which a decomposition can hold exactly.
  b.setLocalScale({1.25f, 1.25f, 1.25f});
  Node* c = new Node;
  c->setParent(&b);
  c->setLocalPosition(rng.vec(-5, 5));
  c->setLocalRotation(rng.rotation());
  c->setLocalScale({1, 2, 3});
  const Transform before = c->getWorldTform();
  // What the command does: keep the world transform across the change.
  c->setParent(&a);
  c->setWorldTform(before);
  const Transform after = c->getWorldTform();
  EXPECT_TRUE(near(after.m, before.m, 1e-4f));
  EXPECT_TRUE(near(after.p, before.p, 1e-4f));
  c->setParent(nullptr);
  c->setWorldTform(before);
  EXPECT_TRUE(near(c->getWorldTform().m, before.m, 1e-4f));
  EXPECT_TRUE(near(c->getLocalScale(), {1.25f, 2.5f, 3.75f}, 1e-4f));
  delete c;
}

TEST(engine3d_Entity, WorldSettersGoThroughTheParent) {
  Node p;
  p.setLocalPosition({1, 2, 3});
  p.setLocalRotation(rotationQuat(.3f, 1.1f, -.4f));
  p.setLocalScale({2, 4, 2});
  Node* c = new Node;
  c->setParent(&p);
  c->setWorldPosition({5, -1, 2});
  EXPECT_TRUE(near(c->getWorldPosition(), {5, -1, 2}, 1e-4f));
  c->setWorldScale({4, 4, 4});
  EXPECT_TRUE(near(c->getLocalScale(), {2, 1, 2}));
  const Quat q = rotationQuat(-.7f, .2f, 1.3f);
  c->setWorldRotation(q);
  EXPECT_TRUE(test::sameRotation(c->getWorldRotation(), q));
  EXPECT_NEAR(c->getLocalRotation().length(), 1.f, 1e-6f);
}

TEST(engine3d_Entity, ZeroLengthRotationsKeepThePreviousOne) {
  Node e;
  const Quat q = rotationQuat(.5f, .25f, 0);
  e.setLocalRotation(q * 3.f);  // normalised on the way in
  EXPECT_TRUE(near(e.getLocalRotation(), q));
  e.setLocalRotation(Quat(0, 0, 0, 0));
  EXPECT_TRUE(near(e.getLocalRotation(), q));
  // A scale of 0 followed by a world transform: rows of length 0.
  e.setLocalScale({0, 1, 1});
  e.setLocalTform(e.getLocalTform());
  EXPECT_TRUE(near(e.getLocalRotation(), q));
  const Matrix& m = e.getWorldTform().m;
  for (int n = 0; n < 9; ++n) EXPECT_TRUE(std::isfinite(m[n])) << n;
}

TEST(engine3d_Entity, TformDecomposesIntoScaleRotationAndPosition) {
  const Quat q = rotationQuat(.9f, -2.f, .3f);
  const Matrix r = q.matrix();
  Node e;
  e.setLocalTform(Transform(Matrix(r.i * 2, r.j * 3, r.k * .5f), {7, 8, 9}));
  EXPECT_TRUE(near(e.getLocalScale(), {2, 3, .5f}));
  EXPECT_TRUE(test::sameRotation(e.getLocalRotation(), q));
  EXPECT_EQ(e.getLocalPosition(), Vector(7, 8, 9));
}

TEST(engine3d_Entity, CopiesTakeTheLocalsAndANewHandle) {
  Node p;
  p.setLocalPosition({10, 0, 0});
  Node* e = new Node;
  e->setParent(&p);
  e->setName("crate");
  e->setLocalPosition({1, 2, 3});
  e->setLocalScale({2, 2, 2});
  e->setRadius(3);
  e->setPickMode(Object::kBox);
  std::unique_ptr<Entity> c(e->clone());
  ASSERT_NE(c, nullptr);
  Object* o = c->getObject();
  ASSERT_EQ(o, c.get());
  EXPECT_EQ(c->getName(), "crate");
  EXPECT_EQ(c->getParent(), nullptr);
  EXPECT_TRUE(c->children().empty());
  // Without the parent the copy's world placement is its local one; the
  // stale caches the copy starts with were rebuilt for its sweep start.
  EXPECT_EQ(e->getWorldPosition(), Vector(11, 2, 3));
  EXPECT_EQ(c->getWorldPosition(), Vector(1, 2, 3));
  EXPECT_EQ(o->getRadius(), 3.f);
  EXPECT_EQ(o->getPickMode(), Object::kBox);
  EXPECT_GT(c->handle(), e->handle());
  EXPECT_EQ(Entity::fromHandle(c->handle()), c.get());
  EXPECT_EQ(o->getPrevTform().p, Vector(1, 2, 3));
  EXPECT_EQ(c->getCamera(), nullptr);
  EXPECT_EQ(c->getLight(), nullptr);
}

TEST(engine3d_Entity, DestroyingAParentDestroysItsSubtreeAndFreesHandles) {
  auto* root = new Node;
  Node* a = new Node;
  Node* b = new Node;
  Node* aa = new Node;
  a->setParent(root);
  b->setParent(root);
  aa->setParent(a);
  const int32_t ids[] = {root->handle(), a->handle(), b->handle(), aa->handle()};
  Node keep;
  Node* leaving = new Node;
  leaving->setParent(&keep);
  delete leaving;
  EXPECT_TRUE(keep.children().empty());
  delete root;
  for (int32_t id : ids) EXPECT_EQ(Entity::fromHandle(id), nullptr) << id;
}

// Runs `f` on a thread with a small stack: a walk that took one call per
// level of a deep tree would overflow it.
void onSmallStack(const std::function<void()>& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t t;
  auto* job = new std::function<void()>(f);
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* p) -> void* {
                  std::unique_ptr<std::function<void()>> j(static_cast<std::function<void()>*>(p));
                  (*j)();
                  return nullptr;
                },
                job),
            0);
  pthread_attr_destroy(&attr);
  pthread_join(t, nullptr);
}

TEST(engine3d_Entity, DeepTreesAreWalkedWithoutTheCallStack) {
  static constexpr int kDepth = 20000;
  onSmallStack([] {
    auto* root = new Object;
    Object* leaf = root;
    for (int i = 0; i < kDepth; ++i) {
      auto* c = new Object;
      c->setName(std::to_string(i));
      c->setParent(leaf);
      c->setLocalPosition({1, 0, 0});
      leaf = c;
    }
    EXPECT_EQ(leaf->getWorldPosition(), Vector(kDepth, 0, 0));
    // A change at the top makes the whole chain stale and is seen below.
    root->setLocalScale({2, 2, 2});
    EXPECT_EQ(leaf->getWorldPosition(), Vector(2 * kDepth, 0, 0));
    EXPECT_EQ(leaf->getWorldScale(), Vector(2, 2, 2));
    root->setLocalRotation(rotationQuat(0, kPi / 2, 0));
    EXPECT_TRUE(near(leaf->getWorldRotation(), root->getLocalRotation()));

    const std::vector<Entity*> down = subtreeOf(root), up = subtreeChildrenFirst(root);
    ASSERT_EQ(down.size(), size_t(kDepth) + 1);
    ASSERT_EQ(up.size(), down.size());
    EXPECT_EQ(down.front(), root);
    EXPECT_EQ(down.back(), leaf);
    EXPECT_EQ(up.front(), leaf);
    EXPECT_EQ(up.back(), root);

    root->setAnimator(std::make_unique<Animator>(root, 10));
    EXPECT_EQ(root->getAnimator()->objectCount(), size_t(kDepth) + 1);
    EXPECT_EQ(root->getAnimator()->object(kDepth), leaf);

    std::unique_ptr<Object> copy(root->copy());
    ASSERT_NE(copy, nullptr);
    Entity* copied = copy.get();
    int depth = 0;
    while (!copied->children().empty()) {
      ASSERT_EQ(copied->children().size(), 1u);
      copied = copied->children()[0];
      ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(copied->getName(), std::to_string(kDepth - 1));
    EXPECT_EQ(leaf->lastCopy(), copied->handle());
    // The copy's animator runs the copies, not the originals.
    ASSERT_NE(copy->getAnimator(), nullptr);
    EXPECT_EQ(copy->getAnimator()->objectCount(), size_t(kDepth) + 1);
    EXPECT_EQ(copy->getAnimator()->object(kDepth), copied);

    const int32_t leafId = leaf->handle(), copiedId = copied->handle();
    delete root;
    EXPECT_EQ(Entity::fromHandle(leafId), nullptr);
    EXPECT_EQ(Entity::fromHandle(copiedId), copied);
  });
}

// Each entity of a destroyed tree goes while still under its parent (its
// world placement still holds), children before their parent.
TEST(engine3d_Entity, DestroyingATreeGoesLastChildFirstAndDeepestFirst) {
  std::vector<std::string> order;
  struct Noted : Object {
    std::vector<std::string>* out;
    explicit Noted(std::vector<std::string>* o, const char* n, Entity* parent) : out(o) {
      setName(n);
      setParent(parent);
    }
    ~Noted() override {
      out->push_back(getName() + "<" + (getParent() ? getParent()->getName() : ""));
    }
  };
  auto* root = new Noted(&order, "root", nullptr);
  auto* a = new Noted(&order, "a", root);
  new Noted(&order, "a1", a);
  new Noted(&order, "a2", a);
  auto* b = new Noted(&order, "b", root);
  new Noted(&order, "b1", b);
  delete root;
  EXPECT_EQ(order,
            (std::vector<std::string>{"root<", "b1<b", "b<root", "a2<a", "a1<a", "a<root"}));
}

// ---- objects -------------------------------------------------------------------------

TEST(engine3d_Object, UpdateComputesVelocityAndMovesTheSweepStart) {
  Object o;
  o.setLocalPosition({0, 0, 0});
  o.beginUpdate(2);
  o.endUpdate();
  o.setWorldPosition({4, 2, 0});
  o.beginUpdate(2);
  o.endUpdate();
  EXPECT_EQ(o.getVelocity(), Vector(2, 1, 0));
  EXPECT_EQ(o.getPrevTform().p, Vector(4, 2, 0));
  // Elapsed 0 must not hand an infinite velocity to 3D sound.
  o.setWorldPosition({5, 2, 0});
  o.beginUpdate(0);
  o.endUpdate();
  EXPECT_EQ(o.getVelocity(), Vector());
  // Reset after a teleport: the next sweep starts at the new place.
  o.setWorldPosition({100, 0, 0});
  o.reset();
  EXPECT_EQ(o.getPrevTform().p, Vector(100, 0, 0));
  EXPECT_EQ(o.getVelocity(), Vector());
}

struct CountingAnimator : Animator {
  float* total;
  explicit CountingAnimator(float* t) : total(t) {}
  void advance(float elapsed) override { *total += elapsed; }
  std::unique_ptr<Animator> clone(Object&) const override {
    return std::make_unique<CountingAnimator>(total);
  }
};

TEST(engine3d_Object, CopyClonesTheTreeInOrderWithItsAnimator) {
  float total = 0;
  Object root;
  root.setAnimator(std::make_unique<CountingAnimator>(&total));
  for (const char* n : {"a", "b", "c"}) {
    auto* c = new Object;
    c->setName(n);
    c->setParent(&root);
  }
  std::unique_ptr<Object> copy(root.copy());
  ASSERT_EQ(copy->children().size(), 3u);
  EXPECT_EQ(copy->children()[0]->getName(), "a");
  EXPECT_EQ(copy->children()[2]->getName(), "c");
  ASSERT_NE(copy->getAnimator(), nullptr);
  EXPECT_NE(copy->getAnimator(), root.getAnimator());
  copy->beginUpdate(.5f);
  root.beginUpdate(.25f);
  EXPECT_FLOAT_EQ(total, .75f);
}

TEST(engine3d_Object, TweenIsTheWorldTransformAtOneOrUncaptured) {
  Object o;
  o.setLocalPosition({1, 2, 3});
  o.setLocalRotation(rotationQuat(.4f, .5f, .6f));
  o.setLocalScale({2, 1, 1});
  EXPECT_TRUE(o.beginRender(.5f));  // never captured
  EXPECT_EQ(o.getRenderTform(), o.getWorldTform());
  o.capture();
  o.setLocalPosition({3, 2, 3});
  EXPECT_TRUE(o.beginRender(1));
  EXPECT_EQ(o.getRenderTform(), o.getWorldTform());
  o.beginRender(.5f);
  EXPECT_TRUE(near(o.getRenderTform().p, {2, 2, 3}));
  EXPECT_TRUE(near(o.getRenderTform().m, o.getWorldTform().m));  // same rotation: linear weights
}

TEST(engine3d_Object, SlerpTakesTheShortArcAfterTheSignFlip) {
  Object o;
  o.setLocalRotation(rotationQuat(0, 0, 0));
  o.capture();
  // 350° of yaw is stored as the quaternion of the long way; the short way
  // round is −10°, whose half is −5°.
  o.setLocalRotation(rotationQuat(0, 350 * kPi / 180, 0));
  o.beginRender(.5f);
  EXPECT_TRUE(near(o.getRenderTform().m, yawMatrix(-5 * kPi / 180), 1e-5f));
  // Half-way between 0 and 90° of yaw.
  o.setLocalRotation(rotationQuat(0, kPi / 2, 0));
  o.beginRender(.5f);
  EXPECT_TRUE(near(o.getRenderTform().m, yawMatrix(kPi / 4), 1e-5f));
}

}  // namespace
}  // namespace vx::e3d
