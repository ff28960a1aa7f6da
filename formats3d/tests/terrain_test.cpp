// Terrains: the stored errors, the refined mesh (conforming, within its
// budget, morphed and shaded on request), editing at the edges, collision
// with spheres and lines, and the entity in the world.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <utility>

#include "e3d_scene.h"
#include "e3d_terrain.h"
#include "terrain_lod.h"
#include "vexil/formats3d_bsp.h"
#include "vexil/testing/e3d_cube.h"
#include "vexil/testing/e3d_render.h"
#include "vexil/testing/e3d_values.h"

namespace vx::e3d {
namespace {

using test::Stage;
using test::withDevice;

const bool kInstalled = (installLevelFormats(), TerrainLOD::setCapture(true), true);

TerrainLOD& lodOf(Terrain& t) { return *static_cast<TerrainLOD*>(t.detailer()); }

using test::Recording;

// Random heights, seeded; `rough` scales the noise.
void randomHeights(Terrain& t, uint32_t seed, float rough) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(0, rough);
  for (int32_t z = 0; z < t.size(); ++z)
    for (int32_t x = 0; x < t.size(); ++x) t.modify(x, z, u(gen), false);
}

// A view volume at `eye` looking along +z (turned by yaw), world space.
Frustum viewAt(const Vector& eye, float yaw = 0) {
  return Frustum(Frustum(1, 1000, 2, 1.5f), Transform(yawMatrix(yaw), eye));
}

TEST(formats3d_TerrainErrors, RealtimeEditsMatchAFullRebuild) {
  ASSERT_TRUE(kInstalled);
  Terrain t(4);
  TerrainLOD& rep = lodOf(t);
  randomHeights(t, 7, .5f);
  rep.rebuildErrors();
  std::mt19937 gen(11);
  for (int edit = 0; edit < 300; ++edit) {
    const int32_t x = int32_t(gen() % 17), z = int32_t(gen() % 17);
    t.modify(x, z, float(gen() % 256) / 255.f, true);
    ASSERT_TRUE(rep.errorsValid());
    if (edit % 30 != 29) continue;
    const std::vector<uint16_t> local = rep.errors();
    rep.rebuildErrors();
    ASSERT_EQ(local, rep.errors()) << "after edit " << edit;
  }
}

TEST(formats3d_TerrainLOD, ConformingWithinBudgetAndCoveringTheSquare) {
  withDevice([] {
    Recording r;
    Terrain t(5);
    TerrainLOD& rep = lodOf(t);
    TerrainLOD::setCulling(false);
    std::mt19937 gen(3);
    for (int trial = 0; trial < 12; ++trial) {
      randomHeights(t, uint32_t(100 + trial), trial % 2 ? 1.f : .2f);
      const int32_t detail = 50 + int32_t(gen() % 400);
      t.setDetail(detail, false);
      const float s = float(rep.size());
      const Vector eye(float(gen() % 64) - 16, 2, float(gen() % 64) - 16);
      rep.render(t, viewAt(eye, float(gen() % 6)));
      const auto& v = TerrainLOD::lastVertices();
      const auto& tri = TerrainLOD::lastTriangles();
      // Within the budget but for the forced splits of one step: the last
      // split may force a chain through every level of the tree (2n levels
      // over a 2^n square), two triangles each.
      EXPECT_LE(TerrainLOD::lastFrame().maxLive, detail + 2 * (2 * 5) + 2) << trial;
      // Every inner edge is used twice, once each way; the area is the
      // square's.
      std::map<std::pair<std::pair<int, int>, std::pair<int, int>>, int> edges;
      double area = 0;
      for (size_t k = 0; k < tri.size(); k += 3) {
        const Vector &a = v[tri[k]], &b = v[tri[k + 1]], &c = v[tri[k + 2]];
        area += std::fabs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z)) / 2;
        const Vector* p[3] = {&a, &b, &c};
        for (int e = 0; e < 3; ++e) {
          const Vector &f = *p[e], &g = *p[(e + 1) % 3];
          ++edges[{{int(f.x), int(f.z)}, {int(g.x), int(g.z)}}];
        }
      }
      EXPECT_DOUBLE_EQ(area, double(s) * s) << trial;
      for (const auto& [e, n] : edges) {
        const auto [f, g] = e;
        const bool border = (f.first == g.first && (f.first == 0 || f.first == int(s))) ||
                            (f.second == g.second && (f.second == 0 || f.second == int(s)));
        EXPECT_EQ(n, 1) << trial;
        if (!border) {
          EXPECT_EQ(edges.count({g, f}), 1u) << trial << ": crack at edge";
        }
      }
      t.drawQueue(0);
    }
    TerrainLOD::setCulling(true);
  });
}

// The bucketed split queue refines exactly as a plain binary heap does:
// the same vertices in the same order (morphing depends on it) and the
// same triangles, whatever order the mesh lists them in.
TEST(formats3d_TerrainLOD, BucketedQueueRefinesAsAPlainHeap) {
  withDevice([] {
    Recording r;
    struct Case {
      uint32_t seed;
      float rough;
      int32_t detail;
      Vector eye;
      float yaw;
    };
    for (const Case& c : {Case{21, 1.f, 300, {10.3f, 1.7f, -20.1f}, .3f},
                          Case{22, .3f, 2500, {40.6f, .9f, 33.2f}, 2.1f},
                          Case{23, 1.f, 9000, {-5.2f, 3.1f, 70.4f}, 3.5f},
                          Case{24, .05f, 20000, {64.3f, .5f, 61.9f}, .2f}}) {
      Terrain t(7);
      randomHeights(t, c.seed, c.rough);
      t.setDetail(c.detail, false);
      std::vector<Vector> verts[2];
      std::vector<std::array<uint16_t, 3>> tris[2];
      for (int plain = 0; plain < 2; ++plain) {
        TerrainLOD::setPlainHeap(plain == 1);
        lodOf(t).render(t, viewAt(c.eye, c.yaw));
        t.drawQueue(0);
        verts[plain] = TerrainLOD::lastVertices();
        const auto& tri = TerrainLOD::lastTriangles();
        for (size_t k = 0; k < tri.size(); k += 3) tris[plain].push_back({tri[k], tri[k + 1], tri[k + 2]});
        std::sort(tris[plain].begin(), tris[plain].end());
      }
      TerrainLOD::setPlainHeap(false);
      EXPECT_GT(tris[0].size(), size_t(c.detail) / 4) << c.seed;
      EXPECT_EQ(verts[0], verts[1]) << c.seed;
      EXPECT_EQ(tris[0], tris[1]) << c.seed;
    }
  });
}

TEST(formats3d_TerrainLOD, FlatOrNoDetailDrawsTheTwoRoots) {
  withDevice([] {
    Recording r;
    struct Case {
      const char* what;
      bool rough;
      int32_t detail;
    };
    for (const Case& c : {Case{"flat", false, 5000}, Case{"detail 0", true, 0},
                          Case{"negative detail", true, -5}}) {
      Terrain t(4);
      if (c.rough) randomHeights(t, 1, 1);
      t.setDetail(c.detail, false);
      lodOf(t).render(t, viewAt({8, 1, -5}));
      EXPECT_EQ(TerrainLOD::lastFrame().triangles, 2) << c.what;
      EXPECT_EQ(TerrainLOD::lastFrame().vertices, 4) << c.what;
      t.drawQueue(0);
    }
  });
}

TEST(formats3d_TerrainLOD, MorphingMovesOnlyTheNewestVerticesTowardTheirBase) {
  withDevice([] {
    Recording r;
    Terrain t(5);
    randomHeights(t, 9, 1);
    t.setDetail(300, true);
    lodOf(t).render(t, viewAt({16, 2, -10}));
    t.drawQueue(0);
    const auto& got = TerrainLOD::lastVertices();
    const auto& before = TerrainLOD::lastBaseVertices();
    ASSERT_EQ(got.size(), before.size());
    size_t moved = 0, firstMoved = got.size();
    for (size_t v = 0; v < got.size(); ++v)
      if (got[v].y != before[v].y) {
        ++moved;
        firstMoved = std::min(firstMoved, v);
      }
    EXPECT_GT(moved, 0u);
    // Only a tail of the vertices (a quarter of the triangles' count at
    // most) moves, each between its height and its base height.
    EXPECT_LE(got.size() - firstMoved, size_t(TerrainLOD::lastFrame().triangles / 4));
    for (size_t v = firstMoved; v < got.size(); ++v) EXPECT_EQ(got[v].x, before[v].x);
  });
}

TEST(formats3d_TerrainLOD, ShadingNormalsOfATiltedPlane) {
  Terrain t(4);
  TerrainLOD& rep = lodOf(t);
  const float s = 12.f / 255.f;  // rise per sample along x
  for (int32_t z = 0; z < 16; ++z)
    for (int32_t x = 0; x < 16; ++x) t.modify(x, z, float(x * 12) / 255.f + .001f, false);
  const Vector want = Vector(-s, 1, 0).normalized();
  for (int32_t x = 1; x < 15; ++x)
    EXPECT_TRUE(test::near(rep.normalAt(x, 7), want, 1e-5f)) << x;
  (void)t;
}

TEST(formats3d_TerrainLOD, DeferredRebuildAndDetailMesh) {
  withDevice([] {
    Recording r;
    Terrain t(4);
    for (int32_t k = 0; k < 40; ++k) t.modify(k % 16, k / 3, .5f, false);
    EXPECT_FALSE(lodOf(t).errorsValid());
    const int32_t before = TerrainLOD::lastFrame().errorRebuilds;
    lodOf(t).render(t, viewAt({8, 1, -5}));
    t.drawQueue(0);
    EXPECT_EQ(TerrainLOD::lastFrame().errorRebuilds, before + 1);
    EXPECT_TRUE(lodOf(t).errorsValid());
    // A new detail makes a mesh of detail + 32; the cap keeps vertex
    // numbers 16-bit.
    t.setDetail(100, false);
    EXPECT_EQ(lodOf(t).meshVertexCapacity(), 132);
    EXPECT_EQ(lodOf(t).meshTriangleCapacity(), 132);
    t.setDetail(1 << 20, false);
    EXPECT_EQ(lodOf(t).detail(), Terrain::kMaxDetail);
    t.setDetail(-3, false);
    EXPECT_EQ(lodOf(t).detail(), 0);
  });
}

TEST(formats3d_Terrain, EditingAtTheEdgesAndHeightBytes) {
  Terrain t(3);
  const int32_t s = t.size();
  EXPECT_EQ(s, 8);
  t.modify(s, 2, .5f, true);  // x = size wraps to 0
  EXPECT_EQ(t.height(0, 2), float(uint8_t(.5f * 255)) / 255.f);
  EXPECT_EQ(t.height(s, 2), t.height(0, 2));
  t.modify(-1, 0, 1, true);
  t.modify(s + 1, 0, 1, true);
  for (auto [x, z] : {std::pair{-1, 0}, {s + 1, 0}, {0, -1}, {0, s + 1}})
    EXPECT_EQ(t.height(x, z), 0) << x << "," << z;
  // A script's byte scaled by 1/255 comes back as that byte.
  for (int v = 0; v < 256; ++v) {
    t.modify(3, 3, float(v) * 0.003921569f, false);
    EXPECT_EQ(t.height(3, 3), float(v) / 255.f) << v;
  }
  // Outside 0..1: the low eight bits.
  t.modify(4, 4, 2.f, false);
  EXPECT_EQ(t.height(4, 4), float(510 & 255) / 255.f);
  // A copy is a plain object: no terrain, nothing drawn.
  std::unique_ptr<Entity> copy(t.clone());
  EXPECT_EQ(copy->getModel(), nullptr);
  EXPECT_NE(copy->getObject(), nullptr);
}

TEST(formats3d_TerrainCollision, FlatGroundRidgeAndLine) {
  // Flat ground collides as its two roots; a ridge reaches fine triangles.
  {
    Terrain t(5);
    Collision c;
    const int64_t before = TerrainLOD::collisionTriangles();
    EXPECT_TRUE(t.collide(Ray({10, 2, 10}, {0, -3, 0}), .5f, c, Transform()));
    EXPECT_EQ(TerrainLOD::collisionTriangles() - before, 2);
    EXPECT_NEAR(c.time, 1.5f / 3, 1e-5);
  }
  {
    Terrain t(5);
    for (int32_t z = 0; z < 32; ++z) t.modify(16, z, .8f, true);
    Collision c;
    const int64_t before = TerrainLOD::collisionTriangles();
    EXPECT_TRUE(t.collide(Ray({16, 3, 10}, {0, -3, 0}), .5f, c, Transform()));
    EXPECT_GT(TerrainLOD::collisionTriangles() - before, 2);
    EXPECT_NEAR(c.time, (3 - .8f - .5f) / 3, 1e-3);
  }
  // A vertical line through a grid vertex of a hill hits at its height,
  // also with the terrain placed and scaled.
  Terrain hill(4);
  for (int32_t z = 0; z < 16; ++z)
    for (int32_t x = 0; x < 16; ++x) {
      const float dx = float(x - 8), dz = float(z - 8);
      hill.modify(x, z, std::max(0.f, 1 - (dx * dx + dz * dz) / 64), true);
    }
  const Transform place(Matrix({2, 0, 0}, {0, 10, 0}, {0, 0, 2}), Vector(5, 1, 7));
  for (auto [x, z] : {std::pair{8, 8}, {5, 9}, {11, 4}}) {
    Collision c;
    const Vector top = place * Vector(float(x), 2, float(z));
    const Vector bottom = place * Vector(float(x), -1, float(z));
    ASSERT_TRUE(hill.collide(Ray(top, bottom - top), 0, c, place)) << x << "," << z;
    const float y = top.y + (bottom.y - top.y) * c.time;
    EXPECT_NEAR(y, place.p.y + 10 * hill.height(x, z), 1e-3) << x << "," << z;
  }
}

TEST(formats3d_Terrain, DrawsAndCollidesThroughTheWorld) {
  withDevice([] {
    Recording r;
    Stage s;
    Camera* cam = s.camera(320, 240);
    cam->setLocalPosition({16, 5, -10});
    Terrain* t = new Terrain(5);
    t->setCollisionType(2);
    s.add(t);
    randomHeights(*t, 5, .3f);
    t->setDetail(200, false);
    t->setShading(true);
    s.world.render(1);
    const auto draws = r.dev->lines("draw");
    ASSERT_EQ(draws.size(), 1u) << ::testing::PrintToString(draws);
    EXPECT_EQ(draws[0], "draw 0 " + std::to_string(TerrainLOD::lastFrame().vertices) + " 0 " +
                            std::to_string(TerrainLOD::lastFrame().triangles));
    EXPECT_GT(TerrainLOD::lastFrame().triangles, 100);

    Pivot* ball = new Pivot;
    ball->setCollisionType(1);
    ball->setRadius(.5f);
    s.add(ball);
    s.world.addCollisionPair(1, 2, Object::kPolygons, 2);
    ball->setLocalPosition({10.5f, 3, 10.5f});
    ball->reset();
    ball->setLocalPosition({10.5f, -3, 10.5f});
    s.world.update(1);
    // It slides over the rough ground and rests on it.
    ASSERT_GE(ball->getCollisions().size(), 1u);
    EXPECT_GT(ball->getWorldPosition().y, .5f);
    EXPECT_LT(ball->getWorldPosition().y, .5f + .3f + .01f);
  });
}

}  // namespace
}  // namespace vx::e3d
