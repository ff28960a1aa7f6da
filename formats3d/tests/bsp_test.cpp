// Compiled levels: what the loader builds from the synthetic level, what
// a frame draws from each camera place, the lighting switch, collisions
// through the world update, and the two real levels when they are at hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bsp_model.h"
#include "e3d_scene.h"
#include "vexil/testing/e3d_cube.h"
#include "vexil/testing/e3d_render.h"
#include "vexil/testing/e3d_values.h"
#include "vexil/testing/synthetic_level.h"

namespace vx::e3d {
namespace {

using test::Stage;
using test::withDevice;

using test::Recording;

BSPModel* loadSynthetic(float gamma = 0) {
  const std::vector<uint8_t> b = test::syntheticLevel().bytes();
  return new BSPModel(b.data(), b.size(), gamma);
}

// File space (x, y, z) to the engine's.
Vector fromFile(float x, float y, float z) { return {-y, z, x}; }

TEST(formats3d_BSPLoad, SyntheticLevelBuildsGroupsFacesAndCollider) {
  withDevice([] {
    Recording r;
    std::unique_ptr<BSPModel> m(loadSynthetic());
    ASSERT_TRUE(m->loaded());
    const BSPRep& rep = m->rep();
    EXPECT_EQ(rep.nodes().size(), 3u);
    // Leaves in the order the walk meets them: A, D, C, B.
    ASSERT_EQ(rep.leaves().size(), 4u);
    const int32_t clusters[4] = {0, -1, 2, 1};
    for (int n = 0; n < 4; ++n) EXPECT_EQ(rep.leaves()[size_t(n)].cluster, clusters[n]) << n;

    // Groups in creation order with their keys and sizes.
    struct G {
      int32_t texture, lightMap, vertices, triangles;
    };
    const G want[] = {{0, 1, 5, 3}, {0, 0, 29, 34}, {0, -1, 4, 2}, {1, 0, 6, 4}};
    ASSERT_EQ(rep.groups().size(), 4u);
    for (size_t n = 0; n < 4; ++n) {
      const BSPGroup& g = *rep.groups()[n];
      EXPECT_EQ(g.texture, want[n].texture) << n;
      EXPECT_EQ(g.lightMap, want[n].lightMap) << n;
      EXPECT_EQ(g.vertexCount, want[n].vertices) << n;
      EXPECT_EQ(g.triangleCount, want[n].triangles) << n;
      ASSERT_NE(g.mesh, nullptr);
    }
    // One record per accepted file face (1, 0, 6, 9, 2, 3, 7); the shared
    // floor is the same record in A and B; the sky and no-draw faces have
    // records without a group, in no leaf's list.
    struct F {
      size_t group;
      int32_t firstVertex, vertices, firstTriangle, triangles;
    };
    constexpr size_t kNone = 9;
    const F faces[] = {{0, 0, 5, 0, 3},     {1, 0, 4, 0, 2}, {kNone, 0, 0, 0, 0},
                       {2, 0, 4, 0, 2},     {3, 0, 6, 0, 4}, {1, 4, 25, 2, 32},
                       {kNone, 0, 0, 0, 0}};
    ASSERT_EQ(rep.faces().size(), 7u);
    for (size_t n = 0; n < 7; ++n) {
      const BSPFace& f = *rep.faces()[n];
      EXPECT_EQ(f.group, faces[n].group == kNone ? nullptr : rep.groups()[faces[n].group].get())
          << n;
      EXPECT_EQ(f.firstVertex, faces[n].firstVertex) << n;
      EXPECT_EQ(f.vertexCount, faces[n].vertices) << n;
      EXPECT_EQ(f.firstTriangle, faces[n].firstTriangle) << n;
      EXPECT_EQ(f.triangleCount, faces[n].triangles) << n;
    }
    EXPECT_EQ(rep.leaves()[0].faces.size(), 2u);
    EXPECT_EQ(rep.leaves()[0].faces[1], rep.leaves()[3].faces[0]);
    // Collision: every accepted solid face once (the shared floor too), the
    // sky and no-draw faces included, the patch as its 3 × 3 grid.
    EXPECT_EQ(rep.colliderTriangles(), 3 + 2 + 2 + 2 + 4 + 8 + 2);
    EXPECT_EQ(rep.colliderVertices(), int32_t(test::syntheticLevel().vertices.size()) + 9);
    // Textures keep their places without images; two light maps; the rows.
    EXPECT_EQ(rep.textures().size(), 5u);
    EXPECT_EQ(rep.lightMaps().size(), 2u);
    EXPECT_EQ(rep.clusters(), 3);
    EXPECT_EQ(rep.visibility(), (std::vector<uint8_t>{0x03, 0x07, 0x06}));
    EXPECT_EQ(rep.lightMaps()[0].getBlend(), 3);

    // The patch's first row of the 5 × 5 drawing grid: control points at the
    // ends, the middle on the curve (half the control height), the rest
    // halfway along the control polygon; the centre lies on the surface.
    const uint8_t* v = rep.groups()[1]->mesh->vertices() + 4 * MeshBuffer::kVertexBytes;
    auto height = [v](int i) {
      float p[3];
      std::memcpy(p, v + size_t(i) * MeshBuffer::kVertexBytes, 12);
      return p[1];
    };
    const float row0[5] = {0, test::kRidge / 2, test::kRidge / 2, test::kRidge / 2, 0};
    for (int c = 0; c < 5; ++c) EXPECT_FLOAT_EQ(height(c), row0[c]) << c;
    EXPECT_FLOAT_EQ(height(12), test::kRidge / 2);
    // Set 0 holds the light-map coordinates, set 1 the surface ones; the
    // colour is opaque RGB of the file's bytes.
    float uv[4];
    uint32_t argb;
    std::memcpy(&argb, v + 24, 4);
    std::memcpy(uv, v + 28, 16);
    EXPECT_EQ(argb, 0xFFC86432u);
    EXPECT_FLOAT_EQ(uv[0], 150.f / 400);
    EXPECT_FLOAT_EQ(uv[2], 150.f / 64);
  });
}

TEST(formats3d_BSPLoad, GammaTable) {
  uint8_t t[256];
  BSPRep::gammaTable(0, t);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(t[v], v) << v;
  BSPRep::gammaTable(.5f, t);
  for (int v = 0; v < 256; ++v)
    EXPECT_EQ(t[v], uint8_t(std::sqrt(float(v) / 255.f) * 255.f)) << v;
  // Above 1 the exponent is negative: black would be infinite.
  BSPRep::gammaTable(2, t);
  EXPECT_EQ(t[0], 255);
  EXPECT_EQ(t[255], 255);
  EXPECT_EQ(t[128], 255);
}

TEST(formats3d_BSPRender, VisibilityFrustumAndOneDrawPerFace) {
  // Draw calls name (first vertex, vertices, first triangle, triangles):
  // A's floor "0 5 0 3", the shared floor "0 4 0 2", the patch "4 25 2 32",
  // C's floor "0 6 0 4".
  struct Case {
    const char* what;
    float x;
    float yaw;
    int32_t cluster;
    std::vector<std::string> draws;
  };
  const Case cases[] = {
      {"in A looking on: C hidden by visibility", 25, 0, 0,
       {"draw 0 5 0 3", "draw 0 4 0 2", "draw 4 25 2 32"}},
      {"in B looking on: A behind the camera", 175, 0, 1,
       {"draw 0 4 0 2", "draw 4 25 2 32", "draw 0 6 0 4"}},
      {"in C looking back: A hidden by visibility", 250, 180, 2,
       {"draw 0 6 0 4", "draw 0 4 0 2", "draw 4 25 2 32"}},
      {"outside every cluster: all in view", -50, 0, -1,
       {"draw 0 5 0 3", "draw 0 4 0 2", "draw 4 25 2 32", "draw 0 6 0 4"}},
  };
  withDevice([&cases] {
    Recording r;
    Stage s;
    Camera* cam = s.camera(320, 240);
    BSPModel* level = s.add(loadSynthetic());
    for (const Case& c : cases) {
      cam->setLocalPosition(fromFile(c.x, 0, 50));
      cam->setLocalRotation(rotationQuat(0, c.yaw * test::kPi / 180, 0));
      for (int frame = 0; frame < 2; ++frame) {  // markers restored: the same again
        r.dev->log().clear();
        s.world.render(1);
        EXPECT_EQ(r.dev->lines("draw"), c.draws) << c.what << " frame " << frame;
        EXPECT_EQ(BSPModel::lastCameraCluster(), c.cluster) << c.what;
      }
    }
    EXPECT_TRUE(level->rep().drawList.empty());
  });
}

TEST(formats3d_BSPModel, LightingSwitchAndSharedAmbient) {
  withDevice([] {
    Recording r;
    std::unique_ptr<BSPModel> m(loadSynthetic());
    const BSPRep& rep = m->rep();
    const BSPGroup& lit = *rep.groups()[0];    // texture 0, light map 1
    const BSPGroup& plain = *rep.groups()[2];  // texture 0, no light map
    auto expectOn = [&] {
      EXPECT_EQ(lit.brush.getFX(), 0x4000);
      EXPECT_EQ(lit.brush.getTexture(0), rep.lightMaps()[1]);
      EXPECT_EQ(lit.brush.getTexture(1), rep.textures()[0]);
      EXPECT_EQ(plain.brush.getFX(), 0xC000);
      EXPECT_EQ(plain.brush.getTexture(0), rep.textures()[0]);
    };
    expectOn();
    m->lighting(false);
    EXPECT_EQ(lit.brush.getFX(), 0xC000);
    EXPECT_EQ(lit.brush.getTexture(0), rep.textures()[0]);
    EXPECT_TRUE(lit.brush.getTexture(1).isNull());
    m->lighting(false);  // the same value: nothing changes
    EXPECT_EQ(lit.brush.getFX(), 0xC000);
    m->lighting(true);
    expectOn();

    // A copy shares the level: its ambient colour and switch are the same.
    std::unique_ptr<Entity> copy(m->clone());
    BSPModel* c = static_cast<Model*>(copy->getObject())->getBSPModel();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(&c->rep(), &m->rep());
    EXPECT_EQ(m->rep().references, 2);
    c->ambientLight(.25f, .5f, 1);
    EXPECT_EQ(m->rep().ambient[1], .5f);
    c->lighting(false);
    EXPECT_FALSE(m->rep().lighting());
    copy.reset();
    EXPECT_EQ(m->rep().references, 1);
  });
}

TEST(formats3d_BSPCollision, SpheresStopOnTheFloorAndOnThePatch) {
  // A sphere dropped through the level stops resting on what is under it:
  // the flat floor, or the patch's ridge (its curve peaks at half the
  // control height).
  struct Case {
    const char* what;
    float x, rest;
  };
  const Case cases[] = {{"floor", 75, 0}, {"ridge", 175, test::kRidge / 2}};
  withDevice([&cases] {
    Recording r;
    for (const Case& c : cases) {
      Stage s;
      // Types are set before the world indexes the entities by them.
      BSPModel* level = loadSynthetic();
      level->setCollisionType(2);
      s.add(level);
      Pivot* ball = new Pivot;
      ball->setCollisionType(1);
      ball->setRadius(5);
      s.add(ball);
      s.world.addCollisionPair(1, 2, Object::kPolygons, 2);
      ball->setLocalPosition(fromFile(c.x, 0, 80));
      ball->reset();
      ball->setLocalPosition(fromFile(c.x, 0, -5));
      s.world.update(1);
      // The slide response leaves a small contact offset.
      EXPECT_NEAR(ball->getWorldPosition().y, c.rest + 5, 1e-2) << c.what;
      ASSERT_EQ(ball->getCollisions().size(), 1u) << c.what;
      EXPECT_EQ(ball->getCollisions()[0]->otherEntity(), level);
    }
  });
}

// ---- real levels ---------------------------------------------------------------------

std::string realLevel(const char* name) {
  const std::string path = std::string(VX_LEVELS_DIR) + "/maps/" + name;
  return std::ifstream(path).good() ? path : "";
}

TEST(formats3d_BSPReal, KnownAnswers) {
  struct Case {
    const char* file;
    size_t lightMaps, visBytes, leaves, faces, groups;
    int32_t drawnTriangles, collisionTriangles, colliderVertices;
  };
  const Case cases[] = {
      {"ps37ctf.bsp", 10, 12080, 713, 534, 86, 3196, 2672, 3789},
      {"oa_ctf2.bsp", 0, 0, 0, 1332, 18, 19181, 7097, 10937},
  };
  for (const Case& c : cases) {
    const std::string path = realLevel(c.file);
    if (path.empty()) GTEST_SKIP() << c.file << " is not installed";
    withDevice([&c, &path] {
      Recording r;
      std::unique_ptr<BSPModel> m(new BSPModel(path, 0));
      ASSERT_TRUE(m->loaded()) << c.file;
      const BSPRep& rep = m->rep();
      EXPECT_EQ(rep.lightMaps().size(), c.lightMaps) << c.file;
      EXPECT_EQ(rep.visibility().size(), c.visBytes) << c.file;
      if (c.leaves) {
        EXPECT_EQ(rep.leaves().size(), c.leaves) << c.file;
      }
      EXPECT_EQ(rep.faces().size(), c.faces) << c.file;
      EXPECT_EQ(rep.groups().size(), c.groups) << c.file;
      int32_t tris = 0;
      for (const auto& g : rep.groups()) tris += g->triangleCount;
      EXPECT_EQ(tris, c.drawnTriangles) << c.file;
      EXPECT_EQ(rep.colliderTriangles(), c.collisionTriangles) << c.file;
      EXPECT_EQ(rep.colliderVertices(), c.colliderVertices) << c.file;
    });
  }
}

}  // namespace
}  // namespace vx::e3d
