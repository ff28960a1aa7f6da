// The mesh collider against a plain scan of every triangle, its tree
// shape, the triangle statistic and mesh intersection.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "e3d_world.h"
#include "generators.h"
#include "mesh_collider.h"
#include "vexil/testing/e3d_values.h"

namespace vx::e3d {
namespace {

struct Soup {
  std::vector<Vector> verts;
  std::vector<ColliderTriangle> tris;
  void add(const Vector& a, const Vector& b, const Vector& c) {
    ColliderTriangle t;
    t.surface = 100 + int32_t(tris.size() % 7);
    for (int k = 0; k < 3; ++k) t.verts[k] = int32_t(verts.size()) + k;
    t.index = uint16_t(tris.size());
    verts.insert(verts.end(), {a, b, c});
    tris.push_back(t);
  }
};

Soup randomSoup(test::Rng& rng, int n) {
  Soup s;
  for (int i = 0; i < n; ++i) {
    const Vector c = rng.vec(-20, 20);
    s.add(c + rng.vec(-3, 3), c + rng.vec(-3, 3), c + rng.vec(-3, 3));
  }
  return s;
}

TEST(engine3d_MeshCollider, AgreesWithAScanOfEveryTriangle) {
  test::Rng rng(27);
  const Soup soup = randomSoup(rng, 500);
  MeshCollider mc(soup.verts, soup.tris);
  const Transform tforms[] = {Transform(),
                              {rotationMatrix(.3f, 1.1f, -.4f) *
                                   Matrix({1.5f, 0, 0}, {0, .7f, 0}, {0, 0, 1.2f}),
                               {2, -3, 1}}};
  int hits = 0;
  for (const Transform& t : tforms)
    for (int q = 0; q < 200; ++q) {
      const Ray ray(rng.vec(-30, 30), rng.vec(-25, 25));
      const float r = q % 4 == 0 ? 0 : rng.uniform(0.1f, 2);
      Collision tree, scan;
      const bool got = mc.collide(ray, r, tree, t);
      bool want = false;
      for (const ColliderTriangle& tri : soup.tris)
        if (scan.triangleCollide(ray, r, t * soup.verts[size_t(tri.verts[0])],
                                 t * soup.verts[size_t(tri.verts[1])],
                                 t * soup.verts[size_t(tri.verts[2])])) {
          scan.surface = tri.surface;
          scan.triangle = tri.index;
          want = true;
        }
      ASSERT_EQ(got, want) << q;
      EXPECT_EQ(tree.time, scan.time) << q;
      EXPECT_EQ(tree.surface, scan.surface) << q;
      EXPECT_EQ(tree.triangle, scan.triangle) << q;
      hits += got;
    }
  EXPECT_GT(hits, 40);  // the sweeps do hit things
}

// Sweeps that touch a triangle's edge or face at exactly the radius, start
// or end touching, or run along a grid's shared edges, under transforms
// that mirror, squash, move far away or shrink: the collider finds what
// the tree's search, done by hand, finds, bit for bit, ties between
// triangles included.
TEST(engine3d_MeshCollider, TouchingSweepsFindWhatTheLeavesInOrderFind) {
  test::Rng rng(91);
  Soup soup = randomSoup(rng, 300);
  // A bumpy grid of 12 × 12 cells beside it: edges shared by two triangles.
  const int32_t base = int32_t(soup.verts.size());
  for (int z = 0; z <= 12; ++z)
    for (int x = 0; x <= 12; ++x) soup.verts.push_back({40.f + float(x), rng.uniform(-.2f, .2f), float(z)});
  for (int z = 0; z < 12; ++z)
    for (int x = 0; x < 12; ++x) {
      const int32_t a = base + z * 13 + x, b = a + 1, c = a + 14, d = a + 13;
      for (auto [p, q, r] : {std::tuple{a, d, c}, {a, c, b}}) {
        ColliderTriangle t;
        t.surface = 7;
        t.verts[0] = p, t.verts[1] = q, t.verts[2] = r;
        t.index = uint16_t(soup.tris.size());
        soup.tris.push_back(t);
      }
    }
  MeshCollider mc(soup.verts, soup.tris);
  const Matrix turn = rotationMatrix(.4f, -.9f, .2f);
  const Transform tforms[] = {
      Transform(),
      {turn * Matrix({-1.3f, 0, 0}, {0, .6f, 0}, {0, 0, 1}), {3, 1, -2}},  // mirrored, squashed
      {turn, {12000, -8000, 5000}},                                       // far away
      {Matrix({.001f, 0, 0}, {0, .002f, 0}, {0, 0, .001f}), {0, 0, 0}},   // tiny
  };
  int hits = 0;
  for (const Transform& t : tforms) {
    std::vector<Vector> world;
    for (const Vector& v : soup.verts) world.push_back(t * v);
    const float size = (world[1] - world[0]).length() + 1e-6f;  // a triangle's scale
    for (int q = 0; q < 300; ++q) {
      const ColliderTriangle& tri = soup.tris[size_t(rng.uniform(0, float(soup.tris.size()) - 1))];
      const Vector p0 = world[size_t(tri.verts[0])], p1 = world[size_t(tri.verts[1])],
                   p2 = world[size_t(tri.verts[2])];
      const float r = q % 5 == 0 ? 0 : rng.uniform(.05f, .5f) * size;
      // A point of the triangle (on an edge for most queries), the sphere
      // touching it at time `when` from the front or along the edge.
      const float u = rng.uniform(0, 1), v = q % 3 == 0 ? rng.uniform(0, 1 - u) : 1 - u;
      const Vector at = p0 + (p1 - p0) * u + (p2 - p0) * v;
      const Vector n = (p1 - p0).cross(p2 - p0).normalized();
      const Vector side = q % 2 ? n : (n + (p1 - p2).normalized()).normalized();
      const float when = q % 7 == 0 ? 0 : q % 7 == 1 ? 1 : rng.uniform(0, 1);
      const Vector dir = (rng.vec(-1, 1) - n * 2) * size * rng.uniform(.5f, 4);
      const Ray ray(at + side * r - dir * when, dir);
      Collision tree, want;
      const bool got = mc.collide(ray, r, tree, t);
      // The search as the tree defines it: the swept box taken into the
      // mesh's space; the leaves it meets in order, the triangles whose
      // boxes meet it in theirs.
      Box sweep, query;
      sweep.update(ray.origin);
      sweep.update(ray.origin + ray.direction);
      sweep.min -= Vector{r, r, r};
      sweep.max += Vector{r, r, r};
      for (int c = 0; c < 8; ++c) query.update(t.inverse() * sweep.corner(c));
      bool found = false;
      for (const ColliderNode* leaf : mc.leaves())
        for (int32_t k : leaf->triangles) {
          const ColliderTriangle& x = soup.tris[size_t(k)];
          Box own;
          for (int32_t i : x.verts) own.update(soup.verts[size_t(i)]);
          if (!leaf->box.overlaps(query) || !own.overlaps(query)) continue;
          if (want.triangleCollide(ray, r, world[size_t(x.verts[0])], world[size_t(x.verts[1])],
                                   world[size_t(x.verts[2])])) {
            want.surface = x.surface;
            want.triangle = x.index;
            found = true;
          }
        }
      ASSERT_EQ(got, found) << q;
      EXPECT_EQ(tree.time, want.time) << q;
      EXPECT_EQ(tree.normal, want.normal) << q;
      EXPECT_EQ(tree.triangle, want.triangle) << q;
      hits += got;
    }
  }
  EXPECT_GT(hits, 600);
}

TEST(engine3d_MeshCollider, LeavesSplitAtTheMedian) {
  for (auto [n, sizes] : {std::pair{16, std::vector<size_t>{16}}, {17, {8, 9}}, {40, {10, 10, 10, 10}}}) {
    Soup s;
    for (int i = 0; i < n; ++i) s.add({float(i), 0, 0}, {float(i) + 1, 0, 0}, {float(i), 1, 0});
    MeshCollider mc(s.verts, s.tris);
    ASSERT_EQ(mc.leaves().size(), sizes.size()) << n;
    for (size_t k = 0; k < sizes.size(); ++k) EXPECT_EQ(mc.leaves()[k]->triangles.size(), sizes[k]);
    EXPECT_EQ(mc.root()->left == nullptr, n <= 16);
    // Split along x (the longest axis): the left leaf holds the low end.
    if (n == 17) {
      EXPECT_EQ(mc.leaves()[0]->triangles.back(), 7);
    }
  }
}

TEST(engine3d_MeshCollider, CountsTheTrianglesOfVisitedLeaves) {
  test::Rng rng(5);
  const Soup soup = randomSoup(rng, 200);
  MeshCollider mc(soup.verts, soup.tris);
  float counter = 0;
  float* before = MeshCollider::statistics();
  MeshCollider::setStatistics(&counter);
  Collision c;
  mc.collide(Ray({500, 500, 500}, {1, 0, 0}), 1, c, Transform());
  EXPECT_EQ(counter, 0);
  mc.collide(Ray({-40, 0, 0}, {80, 0, 0}), 60, c, Transform());  // its box holds everything
  EXPECT_EQ(counter, 200);
  MeshCollider::setStatistics(before);
}

TEST(engine3d_MeshCollider, ScaledMeshCollidesWithItsScaledGeometry) {
  Soup s;
  s.add({-1, 0, -1}, {-1, 0, 1}, {1, 0, 1});  // facing +y
  MeshCollider mc(s.verts, s.tris);
  const Ray down({2.5f, 5, 0.9f}, {0, -10, 0});
  Collision plain, scaled;
  EXPECT_FALSE(mc.collide(down, 0, plain, Transform()));
  const Transform wide{Matrix({3, 0, 0}, {0, 1, 0}, {0, 0, 1}), {}};
  ASSERT_TRUE(mc.collide(down, 0, scaled, wide));
  EXPECT_FLOAT_EQ(scaled.time, 0.5f);
  EXPECT_EQ(scaled.triangle, 0);
  EXPECT_EQ(scaled.surface, 100);
}

TEST(engine3d_MeshCollider, MeshesIntersect) {
  std::unique_ptr<MeshModel> a(createCube(Brush())), b(createCube(Brush()));
  struct Case {
    Vector at;
    bool meet;
  } cases[] = {{{1.5f, 0.5f, 0}, true}, {{0, 3, 0}, false}, {{0.2f, 0.3f, 0.1f}, true},
               {{2.5f, 0, 0}, false}};
  for (const Case& c : cases) {
    b->setLocalPosition(c.at);
    EXPECT_EQ(a->intersects(*b), c.meet) << c.at.x << " " << c.at.y;
    EXPECT_EQ(b->intersects(*a), c.meet);
  }
  // Nested with no faces crossing: the surfaces never meet.
  b->setLocalPosition({});
  b->setLocalScale({.5f, .5f, .5f});
  EXPECT_FALSE(a->intersects(*b));
}

}  // namespace
}  // namespace vx::e3d

namespace vx::e3d {
namespace {

TEST(engine3d_MeshWorld, SphereDroppedOntoACubeMeshAndPicks) {
  World w;
  std::unique_ptr<MeshModel> cube(createCube(Brush()));
  cube->setCollisionType(2);
  cube->setPickMode(Object::kPolygons);
  cube->reset();
  const int32_t surface = cube->surfaces()[0]->handle();
  Object ball;
  ball.setCollisionType(1);
  ball.setLocalPosition({0.2f, 5, 0.1f});
  ball.reset();
  w.insert(cube.get());
  w.insert(&ball);
  w.addCollisionPair(1, 2, Object::kPolygons, 2);
  ball.setWorldPosition({0.2f, -5, 0.1f});
  w.update(1);
  EXPECT_NEAR(ball.getWorldPosition().y, 2.001f, 1e-5);
  ASSERT_EQ(ball.getCollisions().size(), 1u);
  const ObjectCollision& hit = *ball.getCollisions()[0];
  EXPECT_NEAR(hit.point.y, 1, 1e-5);
  EXPECT_EQ(hit.surface, surface);
  EXPECT_TRUE(hit.triangle == 8 || hit.triangle == 9) << hit.triangle;
  EXPECT_EQ(w.stats[0], 12);  // one leaf of the whole cube, visited once

  struct Pick {
    Vector from;
    float time;
    uint16_t triangle;
  } picks[] = {{{.5f, .5f, -10}, .45f, 0}, {{-.5f, -.5f, -10}, .45f, 1}};
  for (const Pick& p : picks) {
    PickResult res;
    w.pick(Ray(p.from, {0, 0, 20}), 0, res);
    EXPECT_EQ(res.picked(), cube.get());
    EXPECT_FLOAT_EQ(res.collision.time, p.time);
    EXPECT_EQ(res.collision.normal, Vector(0, 0, -1));
    EXPECT_EQ(res.collision.surface, surface);
    EXPECT_EQ(res.collision.triangle, p.triangle);
  }
  // Picks see the mesh as scaled now, with no rebuild of its collider.
  MeshCollider* before = cube->collider();
  cube->setLocalScale({3, 1, 1});
  PickResult res;
  w.pick(Ray({2.5f, 0, -10}, {0, 0, 20}), 0, res);
  EXPECT_EQ(res.picked(), cube.get());
  EXPECT_EQ(cube->collider(), before);
  // An edit of the geometry rebuilds it.
  cube->surfaces()[0]->setVertexCoords(0, {-1, 1.5f, -1});
  EXPECT_NE(cube->collider(), nullptr);
  EXPECT_EQ(cube->rep().colliderStamp, cube->rep().geometryCounter);
  w.remove(&ball);
  w.remove(cube.get());
}

}  // namespace
}  // namespace vx::e3d
