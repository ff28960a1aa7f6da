// Swept-sphere geometry against an independent brute-force reference, the
// world's lists and pairs, the update's collision response in closed-form
// scenes, and the picks.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "e3d_world.h"
#include "vexil/testing/e3d_values.h"

namespace vx::e3d {
namespace {

using test::near;

// ---- an independent reference ---------------------------------------------------------

// Closest point of a triangle to p, by regions (written apart from the
// engine's plane-and-edge tests).
Vector closestOnTriangle(const Vector& p, const Vector& a, const Vector& b, const Vector& c) {
  const Vector ab = b - a, ac = c - a, ap = p - a;
  const float d1 = ab.dot(ap), d2 = ac.dot(ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const Vector bp = p - b;
  const float d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const Vector cp = p - c;
  const float d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const float denom = 1 / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

float boxDistance(const Vector& p, const Box& b) {
  const Vector q(std::clamp(p.x, b.min.x, b.max.x), std::clamp(p.y, b.min.y, b.max.y),
                 std::clamp(p.z, b.min.z, b.max.z));
  return (p - q).length();
}

// The first time in [0, 1] at which dist(centre(t)) ≤ r: a scan for the
// bracket, then bisection.  -1 for none; -2 when the closest approach lies
// within 1e-3 of r (a graze, which a scan cannot judge) or the start is
// already in contact.
template <class Dist>
double firstContact(const Ray& ray, float r, Dist dist) {
  constexpr int kSteps = 4000;
  std::vector<double> d(kSteps + 1);
  double minD = 1e30;
  for (int s = 0; s <= kSteps; ++s) {
    d[s] = dist(ray.at(float(double(s) / kSteps)));
    minD = std::min(minD, d[s]);
  }
  if (std::fabs(minD - r) < 1e-3 || d[0] <= r) return -2;
  for (int s = 1; s <= kSteps; ++s) {
    if (d[s] > r) continue;
    double lo = double(s - 1) / kSteps, hi = double(s) / kSteps;
    for (int k = 0; k < 40; ++k) {
      const double mid = (lo + hi) / 2;
      (dist(ray.at(float(mid))) <= r ? hi : lo) = mid;
    }
    return hi;
  }
  return -1;
}

TEST(engine3d_SweptSphere, TrianglesAgreeWithABruteForceReference) {
  test::Rng rng(4242);
  int hits = 0, misses = 0;
  for (int n = 0; n < 200; ++n) {
    const Vector a = rng.vec(-2, 2), b = rng.vec(-2, 2), c = rng.vec(-2, 2);
    const Vector nrm = (b - a).cross(c - a).normalized();
    const float r = rng.uniform(0.05f, 0.8f);
    // Start in front of the face, clear of it, and move towards its area.
    const Vector centroid = (a + b + c) / 3;
    const Vector o = centroid + nrm * rng.uniform(r + 0.5f, 4) + rng.vec(-1.5f, 1.5f);
    const Vector aim = centroid + rng.vec(-2, 2) - nrm * rng.uniform(0, 1);
    const Ray ray(o, (aim - o) * rng.uniform(.5f, 1.5f));
    if (nrm.dot(ray.direction) >= 0) continue;
    const double want = firstContact(ray, r, [&](const Vector& p) {
      return double((p - closestOnTriangle(p, a, b, c)).length());
    });
    if (want == -2) continue;
    Collision col;
    const bool got = col.triangleCollide(ray, r, a, b, c);
    if (want < 0) {
      EXPECT_FALSE(got) << "case " << n << " time " << col.time;
      ++misses;
    } else {
      ASSERT_TRUE(got) << "case " << n << " reference " << want;
      EXPECT_NEAR(col.time, want, 1e-4) << "case " << n;
      // The normal points from the contact towards the centre.
      const Vector centre = ray.at(col.time);
      const Vector touch = closestOnTriangle(centre, a, b, c);
      EXPECT_TRUE(near(col.normal, (centre - touch).normalized(), 2e-3f)) << "case " << n;
      ++hits;
    }
  }
  // Both outcomes were exercised in earnest.
  EXPECT_GT(hits, 40);
  EXPECT_GT(misses, 10);
}

TEST(engine3d_SweptSphere, BoxesAgreeWithABruteForceReference) {
  test::Rng rng(99);
  int hits = 0, misses = 0;
  for (int n = 0; n < 200; ++n) {
    const Vector lo = rng.vec(-2, 0), hi = lo + rng.vec(.2f, 2);
    const Box box(lo, hi);
    const float r = n % 10 == 0 ? 0 : rng.uniform(0.05f, 0.8f);
    Vector o;
    do o = rng.vec(-5, 5);
    while (boxDistance(o, box) <= r + .1f);
    const Vector aim = box.centre() + rng.vec(-1.5f, 1.5f);
    const Ray ray(o, (aim - o) * rng.uniform(.5f, 1.5f));
    const double want = firstContact(ray, r, [&](const Vector& p) { return boxDistance(p, box); });
    if (want == -2) continue;
    Collision col;
    const bool got = col.boxCollide(ray, r, box);
    if (want < 0) {
      EXPECT_FALSE(got) << "case " << n;
      ++misses;
    } else {
      ASSERT_TRUE(got) << "case " << n << " reference " << want;
      EXPECT_NEAR(col.time, want, 1e-4) << "case " << n;
      ++hits;
    }
  }
  EXPECT_GT(hits, 40);
  EXPECT_GT(misses, 10);
}

TEST(engine3d_SweptSphere, ClosedFormCases) {
  const Vector p0(0, 0, 0), p1(0, 0, 1), p2(1, 0, 0);  // normal +y
  {
    // A ray through the middle from the front hits at the plane time; from
    // the back it misses.
    Collision c;
    EXPECT_TRUE(c.triangleCollide(Ray({.25f, 2, .25f}, {0, -4, 0}), 0, p0, p1, p2));
    EXPECT_FLOAT_EQ(c.time, .5f);
    EXPECT_EQ(c.normal, Vector(0, 1, 0));
    Collision back;
    EXPECT_FALSE(back.triangleCollide(Ray({.25f, -2, .25f}, {0, 4, 0}), 0, p0, p1, p2));
    EXPECT_EQ(back.time, 1.f);
  }
  {
    // Skimming past the corner at the origin: the vertex normal.
    Collision c;
    ASSERT_TRUE(c.triangleCollide(Ray({-1, 2, -1}, {0, -4, 0}), 1.5f, p0, p1, p2));
    const Vector centre = Ray({-1, 2, -1}, {0, -4, 0}).at(c.time);
    EXPECT_NEAR(centre.length(), 1.5f, 1e-5);
    EXPECT_TRUE(near(c.normal, centre.normalized()));
    EXPECT_EQ(c.triangle, Collision::kNoTriangle);
  }
  {
    // Moving parallel to an edge gives no hit from that edge's cylinder.
    Collision c;
    EXPECT_FALSE(c.edgeCollide({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, Plane({1, 0, 0}, 0),
                               Ray({0, .5f, -3}, {0, 0, 6}), .25f));
    // Zero-length edges and degenerate triangles: no hit and no NaN.
    EXPECT_FALSE(c.edgeCollide(p0, p0, {0, 1, 0}, Plane({1, 0, 0}, 0),
                               Ray({0, 2, 0}, {0, -4, 0}), .5f));
    EXPECT_FALSE(c.triangleCollide(Ray({0, 2, 0}, {0, -4, 0}), .5f, p0, p1, p1 * 2.f));
    EXPECT_EQ(c.time, 1.f);
    EXPECT_EQ(c.normal, Vector());
  }
  {
    // Spheres: a strictly earlier time only; overlapping at the start never.
    Collision c;
    EXPECT_TRUE(c.sphereCollide(Ray({-5, 0, 0}, {10, 0, 0}), 1, {0, 0, 0}, 1));
    EXPECT_FLOAT_EQ(c.time, .3f);
    EXPECT_TRUE(near(c.normal, {-1, 0, 0}));
    EXPECT_FALSE(c.sphereCollide(Ray({-5, 0, 0}, {10, 0, 0}), 1, {0, 0, 0}, 1));
    Collision inside;
    EXPECT_FALSE(inside.sphereCollide(Ray({.5f, 0, 0}, {10, 0, 0}), 1, {0, 0, 0}, 1));
    // Two triangles at the same time: the later one supplies the normal.
    Collision twice;
    EXPECT_TRUE(twice.triangleCollide(Ray({.25f, 2, .25f}, {0, -4, 0}), 0, p0, p1, p2));
    EXPECT_TRUE(twice.triangleCollide(Ray({.25f, 2, .25f}, {0, -4, 0}), 0, {0, 0, 0},
                                      {-.1f, .1f, 1}, {1, 0, 0}));
    EXPECT_NE(twice.normal, Vector(0, 1, 0));
  }
  {
    // From inside a box nothing is hit: every face it leaves faces away.
    Collision c;
    EXPECT_FALSE(c.boxCollide(Ray({0, 0, 0}, {5, 1, 0}), 0, Box({-1, -1, -1}, {1, 1, 1})));
    // A flat box is a plate: its edge-on faces have no normal and are
    // skipped, the broad faces still stop a sphere.
    const Box plate({-1, 0, -1}, {1, 0, 1});
    Collision top;
    EXPECT_TRUE(top.boxCollide(Ray({.5f, 3, 0}, {0, -6, 0}), .5f, plate));
    EXPECT_FLOAT_EQ(top.time, 2.5f / 6);
    EXPECT_EQ(top.normal, Vector(0, 1, 0));
    // Exactly edge-on no face is met (no face is turned towards the move);
    // a little downwards, the top face's rim is.
    Collision edgeOn;
    EXPECT_FALSE(edgeOn.boxCollide(Ray({-3, .25f, 0}, {6, 0, 0}), .5f, plate));
    Collision side;
    const Ray sideways({-3, .25f, 0}, {6, -.1f, 0});
    EXPECT_TRUE(side.boxCollide(sideways, .5f, plate));
    const Vector centre = sideways.at(side.time);
    EXPECT_NEAR((centre - Vector(-1, 0, 0)).length(), .5f, 1e-5);
    EXPECT_TRUE(near(side.normal, (centre - Vector(-1, 0, 0)).normalized()));
  }
}

// ---- test objects ----------------------------------------------------------------------

// A polygon target: its collide slot runs the triangle test over a list.
class Soup : public Object {
 public:
  std::vector<std::array<Vector, 3>> triangles;
  int32_t surfaceId = 77;

  bool collide(const Ray& ray, float radius, Collision& c, const Transform& t) override {
    bool hit = false;
    for (size_t n = 0; n < triangles.size(); ++n) {
      const auto& tri = triangles[n];
      if (c.triangleCollide(ray, radius, t * tri[0], t * tri[1], t * tri[2])) {
        c.surface = surfaceId;
        c.triangle = uint16_t(n);
        hit = true;
      }
    }
    return hit;
  }
};

// The generated cube's 12 triangles: faces −z, +x, +z, −x, +y, −y, each of
// corners in that order, triangles (b, b+1, b+2) and (b, b+2, b+3).
void addCube(Soup& s) {
  static constexpr int kFaces[6][4] = {{2, 3, 1, 0}, {3, 7, 5, 1}, {7, 6, 4, 5},
                                       {6, 2, 0, 4}, {6, 7, 3, 2}, {0, 1, 5, 4}};
  const Box unit({-1, -1, -1}, {1, 1, 1});
  for (const auto& f : kFaces) {
    s.triangles.push_back({unit.corner(f[0]), unit.corner(f[1]), unit.corner(f[2])});
    s.triangles.push_back({unit.corner(f[0]), unit.corner(f[2]), unit.corner(f[3])});
  }
}

// A wall: one quad facing `n` through the point `at`, ±size across.
void addQuad(Soup& s, const Vector& at, const Vector& n, float size) {
  const Vector u = std::fabs(n.y) > .9f ? Vector(1, 0, 0) : Vector(0, 1, 0);
  const Vector a = u.cross(n).normalized() * size, b = n.cross(a).normalized() * size;
  const Vector c0 = at - a - b, c1 = at + a - b, c2 = at + a + b, c3 = at - a + b;
  s.triangles.push_back({c0, c1, c2});
  s.triangles.push_back({c0, c2, c3});
}

struct TestLight : Light {
  int* enabled;
  explicit TestLight(int* e) : enabled(e) {}
  void enable(bool on) override { *enabled += on ? 1 : -1; }
};

// ---- world lists ---------------------------------------------------------------------

TEST(engine3d_World, InsertAndRemoveKeepTheListsAndSets) {
  World w;
  Object a, b;
  a.setCollisionType(3);
  b.setPickMode(Object::kSphere);
  int lights = 0;
  TestLight light(&lights);
  EXPECT_TRUE(w.insert(&b));
  EXPECT_TRUE(w.insert(&a));
  EXPECT_FALSE(w.insert(&a));
  EXPECT_TRUE(w.insert(&light));
  EXPECT_EQ(lights, 1);
  EXPECT_EQ(w.objects(), (std::vector<Object*>{&b, &a, &light}));
  EXPECT_EQ(w.pickables(), (std::vector<Object*>{&b}));
  ASSERT_EQ(w.typeSets().count(3), 1u);
  EXPECT_EQ(w.typeSets().at(3).size(), 1u);
  // Entities iterate by handle (creation order), not by insertion.
  EXPECT_EQ(*w.entities().begin(), &a);
  EXPECT_TRUE(w.remove(&a));
  EXPECT_FALSE(w.remove(&a));
  EXPECT_TRUE(w.remove(&light));
  EXPECT_EQ(lights, 0);
  EXPECT_EQ(w.objects(), (std::vector<Object*>{&b}));
  EXPECT_TRUE(w.typeSets().at(3).empty());
  EXPECT_FALSE(w.contains(&a));

  w.addCollisionPair(1, 2, 2, 2);
  w.addCollisionPair(1, 2, 1, 1);
  ASSERT_EQ(w.collisionPairs().at(1).size(), 1u);
  EXPECT_EQ(w.collisionPairs().at(1).at(2).method, 1);
  EXPECT_EQ(w.collisionPairs().at(1).at(2).response, 1);
  w.clearCollisions();
  EXPECT_TRUE(w.collisionPairs().empty());
}

// ---- the update ----------------------------------------------------------------------

// A mover of type 1 placed at `from` for the start of the sweep, then put
// at `to` by the script.
struct CollisionScene {
  World world;
  Object mover;
  std::vector<std::unique_ptr<Object>> targets;

  CollisionScene(const Vector& from, float radius) {
    mover.setCollisionType(1);
    mover.setRadius(radius);
    mover.setLocalPosition(from);
    mover.reset();
  }
  ~CollisionScene() {
    world.remove(&mover);
    for (auto& t : targets) world.remove(t.get());
  }
  template <class T = Object>
  T& add(int32_t type, const Vector& at) {
    auto* t = new T;
    t->setCollisionType(type);
    t->setLocalPosition(at);
    t->reset();
    targets.emplace_back(t);
    return *t;
  }
  void run(const Vector& to, int32_t method, int32_t response) {
    for (auto& t : targets) world.insert(t.get());
    world.insert(&mover);  // last: targets have ended their update
    world.addCollisionPair(1, 2, method, response);
    mover.setWorldPosition(to);
    world.update(1);
  }
};

TEST(engine3d_Update, ClosedFormScenes) {
  struct Case {
    const char* what;
    int32_t method, response;
    float radius;
    Vector from, to, want;
    Vector firstNormal;
    float firstTime;
  } cases[] = {
      {"sphere stops", 1, 1, 1, {-5, 0, 0}, {5, 0, 0}, {-2.001f, 0, 0}, {-1, 0, 0}, .3f},
      {"cube slides", 2, 2, .5f, {0, 3, 0}, {.5f, -3, 0}, {.5f, 1.501f, 0}, {0, 1, 0}, 1.5f / 6},
      {"box slides", 3, 2, .5f, {0, 3, 0}, {.5f, -3, 0}, {.5f, 1.501f, 0}, {0, 1, 0}, 1.5f / 6},
      {"cube stops", 2, 1, .5f, {0, 3, 0}, {0, -3, 0}, {0, 1.501f, 0}, {0, 1, 0}, 1.5f / 6},
      {"box, unknown response slides", 3, 7, .5f, {-3, 0, 0}, {3, 0, 2}, {-1.501f, 0, 2},
       {-1, 0, 0}, 1.5f / 6},
  };
  for (const Case& c : cases) {
    CollisionScene s(c.from, c.radius);
    Object* target;
    if (c.method == 2) {
      Soup& soup = s.add<Soup>(2, {0, 0, 0});
      addCube(soup);
      target = &soup;
    } else {
      target = &s.add(2, {0, 0, 0});
    }
    s.run(c.to, c.method, c.response);
    EXPECT_TRUE(near(s.mover.getWorldPosition(), c.want, 1e-4f)) << c.what;
    ASSERT_GE(s.mover.getCollisions().size(), 1u) << c.what;
    const ObjectCollision& mine = *s.mover.getCollisions()[0];
    ASSERT_EQ(target->getCollisions().size(), s.mover.getCollisions().size()) << c.what;
    const ObjectCollision& theirs = *target->getCollisions()[0];
    EXPECT_EQ(mine.otherEntity(), target) << c.what;
    EXPECT_EQ(theirs.otherEntity(), &s.mover) << c.what;
    EXPECT_TRUE(near(mine.normal, c.firstNormal)) << c.what;
    EXPECT_NEAR(mine.time, c.firstTime, 1e-5) << c.what;
    EXPECT_EQ(mine.point, theirs.point) << c.what;
    EXPECT_EQ(mine.time, theirs.time) << c.what;
    EXPECT_EQ(mine.normal, theirs.normal) << c.what;
    // The contact point lies on the obstacle's surface.
    const Vector centre = c.from + (c.to - c.from) * mine.time;
    EXPECT_TRUE(near(mine.point, centre - c.firstNormal * c.radius, 1e-4f)) << c.what;
    if (c.method == 2) {
      EXPECT_EQ(mine.surface, 77) << c.what;
      EXPECT_TRUE(mine.triangle == 8 || mine.triangle == 9) << c.what << " " << mine.triangle;
    } else {
      EXPECT_EQ(mine.triangle, Collision::kNoTriangle) << c.what;
    }
  }
}

TEST(engine3d_Update, SlopeFallStopsWithHorizontalLimitAndSlidesWithout) {
  // A 45° slope through the origin facing up and towards −x.
  const Vector n = Vector(-1, 1, 0).normalized();
  for (int32_t response : {2, 3}) {
    CollisionScene s({0, 3, 0}, .5f);
    addQuad(s.add<Soup>(2, {0, 0, 0}), {0, 0, 0}, n, 20);
    s.run({0, -3, 0}, 2, response);
    const Vector p = s.mover.getWorldPosition();
    ASSERT_EQ(s.mover.getCollisions().size(), 1u) << response;
    // Resting 0.5 + 0.001 off the slope either way.
    EXPECT_NEAR(n.dot(p), .501f, 1e-4) << response;
    if (response == 3) {
      EXPECT_NEAR(p.x, 0, 1e-6) << "a vertical fall has no horizontal length to slide";
    } else {
      EXPECT_LT(p.x, -1) << "slides down the slope";
    }
  }
}

TEST(engine3d_Update, HorizontalLimitIsWhatWasLeftOfTheFirstHorizontalMove) {
  // Falling onto the slope while drifting 0.5 downhill: response 3 lets the
  // slide go only as far sideways as the drift had left, so the sphere ends
  // 0.5 from where it started horizontally; response 2 slides on.
  const Vector n = Vector(-1, 1, 0).normalized();
  for (int32_t response : {3, 2}) {
    CollisionScene s({0, 3, 0}, .5f);
    addQuad(s.add<Soup>(2, {0, 0, 0}), {0, 0, 0}, n, 20);
    s.run({-.5f, -3, 0}, 2, response);
    const Vector p = s.mover.getWorldPosition();
    EXPECT_NEAR(n.dot(p), .501f, 1e-4) << response;
    if (response == 3) {
      EXPECT_NEAR(p.x, -.5f, 1e-3);
    } else {
      EXPECT_LT(p.x, -2);
    }
  }
}

TEST(engine3d_Update, CreaseSlidesAndParallelWallsRestoreTheStart) {
  {
    // An acute corner: sliding along one wall runs into the other, and the
    // sphere follows the crease, 0.5 + 0.001 off both walls.
    const Vector na(-1, 0, 0), nb(.6f, 0, -.8f);
    const Vector at(2, 0, 0), bt(0, 0, 2);
    CollisionScene s({0, 0, 0}, .5f);
    Soup& walls = s.add<Soup>(2, {0, 0, 0});
    addQuad(walls, at, na, 10);
    addQuad(walls, bt, nb, 10);
    s.run({2, 1, 6}, 2, 9);  // no length limit
    const Vector p = s.mover.getWorldPosition();
    EXPECT_NEAR(na.dot(p - at), .501f, 1e-4);
    EXPECT_NEAR(nb.dot(p - bt), .501f, 1e-4);
    EXPECT_NEAR(p.y, 1, 1e-4);
    EXPECT_GE(s.mover.getCollisions().size(), 2u);
  }
  {
    // Walls closing in at a hair's angle (normals parallel within 1e-6):
    // squeezed between them, the sphere goes back to where it started.
    CollisionScene s({0, 5, 0}, .5f);
    Soup& walls = s.add<Soup>(2, {0, 0, 0});
    addQuad(walls, {.5005f, 0, 0}, {-1, 0, 0}, 10);
    addQuad(walls, {-.5005f, 0, 0}, Vector(1, 1e-3f, 0).normalized(), 10);
    s.run({.01f, -5, 0}, 2, 2);
    EXPECT_EQ(s.mover.getWorldPosition(), Vector(0, 5, 0));
    EXPECT_EQ(s.mover.getCollisions().size(), 2u);
  }
}

TEST(engine3d_Update, TinyMovesAreUndoneAndOverlapsIgnored) {
  {
    CollisionScene s({1, 1, 1}, .5f);
    s.add(2, {9, 9, 9});
    s.run({1.0000005f, 1.0000005f, 1.0000005f}, 1, 2);
    EXPECT_EQ(s.mover.getWorldPosition(), Vector(1, 1, 1));
  }
  {
    // A move just past the limit on one axis is swept.
    CollisionScene s({1, 1, 1}, .5f);
    s.add(2, {9, 9, 9});
    s.run({1.00001f, 1, 1}, 1, 2);
    EXPECT_EQ(s.mover.getWorldPosition(), Vector(1.00001f, 1, 1));
  }
  {
    // Starting inside a sphere target: no collision with it.
    CollisionScene s({.5f, 0, 0}, 1);
    s.add(2, {0, 0, 0});
    s.run({5, 0, 0}, 1, 1);
    EXPECT_EQ(s.mover.getWorldPosition(), Vector(5, 0, 0));
    EXPECT_TRUE(s.mover.getCollisions().empty());
  }
}

TEST(engine3d_Update, TiesKeepTheFirstSphereAndTheLastPolygonTarget) {
  {
    CollisionScene s({0, 5, 0}, .5f);
    Object& first = s.add(2, {0, 0, 0});
    Object& second = s.add(2, {0, 0, 0});
    s.run({0, -5, 0}, 1, 1);
    ASSERT_EQ(s.mover.getCollisions().size(), 1u);
    EXPECT_EQ(s.mover.getCollisions()[0]->otherEntity(), &first);
    EXPECT_TRUE(second.getCollisions().empty());
  }
  {
    CollisionScene s({0, 5, 0}, .5f);
    Soup& first = s.add<Soup>(2, {0, 0, 0});
    Soup& second = s.add<Soup>(2, {0, 0, 0});
    addCube(first);
    addCube(second);
    s.run({0, -5, 0}, 2, 1);
    ASSERT_EQ(s.mover.getCollisions().size(), 1u);
    EXPECT_EQ(s.mover.getCollisions()[0]->otherEntity(), &second);
    EXPECT_TRUE(first.getCollisions().empty());
  }
}

TEST(engine3d_Update, LaterObjectsSweepAgainstEarlierObjectsNewPlaces) {
  World w;
  Object a, b;
  for (Object* o : {&a, &b}) o->setCollisionType(1);
  b.setLocalPosition({-5, 0, 10});
  a.reset();
  b.reset();
  w.insert(&a);
  w.insert(&b);
  // Objects of one type meet only through a pair (type, same type).
  a.setWorldPosition({0, 0, 10});
  b.setWorldPosition({5, 0, 10});
  w.update(1);
  EXPECT_TRUE(a.getCollisions().empty());
  EXPECT_EQ(b.getWorldPosition(), Vector(5, 0, 10));

  a.setWorldPosition({0, 0, 0});
  b.setWorldPosition({-5, 0, 10});
  a.reset();
  b.reset();
  w.addCollisionPair(1, 1, 1, 1);
  a.setWorldPosition({0, 0, 10});
  b.setWorldPosition({5, 0, 10});
  w.update(1);
  // a swept first, against b's old place, and moved freely (never against
  // itself); b then met a where a had arrived.
  EXPECT_EQ(a.getWorldPosition(), Vector(0, 0, 10));
  EXPECT_TRUE(near(b.getWorldPosition(), {-2.001f, 0, 10}, 1e-5f));
  ASSERT_EQ(b.getCollisions().size(), 1u);
  ASSERT_EQ(a.getCollisions().size(), 1u);
  EXPECT_EQ(b.getCollisions()[0]->otherEntity(), &a);
  EXPECT_EQ(a.getCollisions()[0]->otherEntity(), &b);
  w.remove(&a);
  w.remove(&b);
}

TEST(engine3d_Update, RecordsArePooledAndNameGoneEntitiesAsNull) {
  World w;
  Object mover;
  mover.setCollisionType(1);
  mover.reset();
  auto target = std::make_unique<Object>();
  target->setCollisionType(2);
  target->setLocalPosition({0, 0, 5});
  target->reset();
  w.insert(target.get());
  w.insert(&mover);
  w.addCollisionPair(1, 2, 1, 1);
  mover.setWorldPosition({0, 0, 10});
  w.update(1);
  ASSERT_EQ(mover.getCollisions().size(), 1u);
  const size_t made = w.collisionRecords();
  EXPECT_EQ(made, 2u);
  // The target goes; the mover's record outlives it and names no one.
  w.remove(target.get());
  target.reset();
  EXPECT_EQ(mover.getCollisions()[0]->otherEntity(), nullptr);
  // Each update reuses the records.
  for (int n = 0; n < 3; ++n) {
    mover.setWorldPosition({0, 0, float(n)});
    w.update(1);
  }
  EXPECT_EQ(w.collisionRecords(), made);
  w.remove(&mover);
}

// ---- picks ---------------------------------------------------------------------------

TEST(engine3d_Pick, FrontFacesSpheresBoxesAndVisibility) {
  World w;
  Soup cube;
  addCube(cube);
  cube.setPickMode(Object::kPolygons);
  w.insert(&cube);

  PickResult res;
  w.pick(Ray({.5f, .5f, -10}, {0, 0, 20}), 0, res);
  EXPECT_EQ(res.picked(), &cube);
  EXPECT_FLOAT_EQ(res.collision.time, .45f);
  EXPECT_EQ(res.collision.normal, Vector(0, 0, -1));
  EXPECT_TRUE(near(res.point, {.5f, .5f, -1}));
  EXPECT_EQ(res.collision.triangle, 0);
  res.collision.time = 1;
  w.pick(Ray({-.5f, -.5f, -10}, {0, 0, 20}), 0, res);
  EXPECT_EQ(res.collision.triangle, 1);

  // From inside no face is met; a miss keeps the old point and time 1.
  const Vector before = res.point;
  res.collision.time = 1;
  w.pick(Ray({0, 0, 0}, {0, 0, 20}), 0, res);
  EXPECT_EQ(res.entity, 0);
  EXPECT_EQ(res.collision.time, 1.f);
  EXPECT_EQ(res.point, before);

  // A radius moves the contact point back onto the surface.
  res.collision.time = 1;
  w.pick(Ray({0, 0, -10}, {0, 0, 20}), .5f, res);
  EXPECT_FLOAT_EQ(res.collision.time, .425f);
  EXPECT_TRUE(near(res.point, {0, 0, -1}));

  // Sphere mode, moved with the entity; a sphere around the origin of the
  // ray is not picked.
  Object ball;
  ball.setPickMode(Object::kSphere);
  ball.setRadius(2);
  ball.setLocalPosition({0, 10, 0});
  w.insert(&ball);
  res.collision.time = 1;
  w.pick(Ray({0, 20, 0}, {0, -20, 0}), 0, res);
  EXPECT_EQ(res.picked(), &ball);
  EXPECT_TRUE(near(res.point, {0, 12, 0}));
  res.collision.time = 1;
  w.pick(Ray({0, 11, 0}, {0, 20, 0}), 0, res);
  EXPECT_EQ(res.entity, 0);

  // Box mode: scale is ignored, rotation is not.
  Object crate;
  crate.setPickMode(Object::kBox);
  crate.setLocalPosition({10, 0, 0});
  crate.setLocalScale({5, 5, 5});
  crate.setLocalRotation(rotationQuat(0, test::kPi / 6, 0));
  w.insert(&crate);
  res.collision.time = 1;
  w.pick(Ray({10, 0, -10}, {0, 0, 20}), 0, res);
  EXPECT_EQ(res.picked(), &crate);
  // The turned −z face: normal (sin 30°, 0, −cos 30°), 1 from the centre.
  const Vector faceN(.5f, 0, -std::sqrt(3.f) / 2);
  EXPECT_TRUE(near(res.collision.normal, faceN, 1e-5f));
  EXPECT_TRUE(near(res.point, {10, 0, 1 / faceN.z}, 1e-4f));

  // A wall between two entities hides them only as an obscurer.
  Object eye, target;
  eye.setLocalPosition({0, 0, -10});
  target.setLocalPosition({0, 0, 10});
  EXPECT_TRUE(w.entityVisible(&eye, &target));
  cube.setObscurer(true);
  EXPECT_FALSE(w.entityVisible(&eye, &target));
  EXPECT_FALSE(w.entityVisible(&target, &eye));  // the +z face from this side
  // The ends themselves never obscure.
  EXPECT_TRUE(w.entityVisible(&cube, &target));
  // An obscurer must be pickable.
  w.remove(&cube);
  EXPECT_TRUE(w.entityVisible(&eye, &target));
  w.remove(&ball);
  w.remove(&crate);
}

}  // namespace
}  // namespace vx::e3d
