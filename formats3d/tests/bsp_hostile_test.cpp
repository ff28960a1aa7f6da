// Damaged and hostile level files: each loads as a level (less of it) or
// not at all, never reading outside the file, and what loads draws and
// collides.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bsp_model.h"
#include "damage.h"
#include "e3d_scene.h"
#include "vexil/testing/e3d_cube.h"
#include "vexil/testing/e3d_render.h"
#include "vexil/testing/synthetic_level.h"

namespace vx::e3d {
namespace {

using Bytes = std::vector<uint8_t>;
using test::IbspWriter;
using test::withDevice;

int32_t field(const Bytes& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Offsets of the directory fields and of the 32-bit fields of every node,
// leaf, face, leaf face, mesh vertex and the visibility header.
std::vector<testing3d::DamageField> hostileFields(const Bytes& b, bool directoryOnly) {
  std::vector<testing3d::DamageField> out;
  for (size_t at = 8; at < 8 + 17 * 8; at += 4) out.push_back({at, 4});
  if (directoryOnly) return out;
  struct L {
    int lump;
    size_t record;
    std::vector<size_t> fields;
  };
  const L lumps[] = {{3, 36, {0, 4, 8, 12, 24}},
                     {4, 48, {0, 32, 36}},
                     {5, 4, {0}},
                     {11, 4, {0}},
                     {13, 104, {0, 8, 12, 16, 20, 24, 28, 96, 100}},
                     {16, 1u << 30, {0, 4}}};
  for (const L& l : lumps) {
    const size_t off = size_t(field(b, IbspWriter::dirField(l.lump)));
    const size_t len = size_t(field(b, IbspWriter::dirField(l.lump) + 4));
    for (size_t r = 0; off && r * l.record < len; ++r)
      for (size_t f : l.fields)
        if (r * l.record + f + 4 <= len) out.push_back({off + r * l.record + f, 4});
  }
  return out;
}

// Loads every variant; a level that loads is drawn from inside once and
// collided with.  Counts the ones that loaded.
struct Prober {
  test::Stage stage;
  Camera* cam;
  int loaded = 0, tried = 0;
  Prober() {
    cam = stage.camera(64, 48);
    cam->setLocalPosition({0, 50, 25});
  }
  void operator()(std::span<const uint8_t> b) {
    ++tried;
    const std::string what = "damage " + std::to_string(tried);
    std::unique_ptr<BSPModel> m(new BSPModel(b.data(), b.size(), .3f));
    if (!m->loaded()) return;
    ++loaded;
    stage.world.insert(m.get());
    stage.world.render(1);
    stage.world.remove(m.get());
    Collision c;
    m->collide(Ray({0, 80, 60}, {0, -100, 0}), 1, c, Transform());
    EXPECT_LE(c.time, 1) << what;
    EXPECT_TRUE(m->rep().drawList.empty()) << what;
  }
};

TEST(formats3d_BSPHostile, DamagedSyntheticLevel) {
  withDevice([] {
    test::Recording r(64, 48);
    Prober probe;
    const Bytes good = test::syntheticLevel().bytes();
    testing3d::DamageOptions prefixesOnly;
    prefixesOnly.randomDamages = 0;
    testing3d::damageAll(good, {}, std::ref(probe), prefixesOnly);
    // A lump that does not lie wholly inside the file rejects it, and the
    // writer's last lump ends the file: no prefix loads.
    EXPECT_EQ(probe.loaded, 0);
    testing3d::DamageOptions o;
    o.seed = 29;
    testing3d::damageAll(good, hostileFields(good, false), std::ref(probe), o);
    EXPECT_GT(probe.loaded, 100);
  });
}

TEST(formats3d_BSPHostile, MendedCases) {
  // Each damage and what still loads: whether the level loads, the face
  // records and collision triangles left.
  struct Case {
    const char* what;
    void (*damage)(IbspWriter&);
    bool loads;
    size_t faces;
    int32_t collision;
  };
  const Case cases[] = {
      {"node cycle", [](IbspWriter& w) { w.nodes[2].child[1] = 0; }, false, 0, 0},
      {"shared subtree", [](IbspWriter& w) { w.nodes[2].child[0] = 1; }, false, 0, 0},
      {"plane out of range", [](IbspWriter& w) { w.nodes[1].plane = 3; }, false, 0, 0},
      {"leaf out of range", [](IbspWriter& w) { w.nodes[1].child[1] = -5; }, false, 0, 0},
      {"no nodes", [](IbspWriter& w) { w.nodes.clear(); }, false, 0, 0},
      {"2 x 2 patch", [](IbspWriter& w) { w.faces[3].size[0] = w.faces[3].size[1] = 2; }, true,
       6, 15},
      {"101 x 3 patch", [](IbspWriter& w) { w.faces[3].size[0] = 101; }, true, 6, 15},
      {"patch past its vertices", [](IbspWriter& w) { w.faces[3].vertexCount = 8; }, true, 6,
       15},
      {"mesh vertex past the face", [](IbspWriter& w) { w.meshVerts[w.faces[0].firstMesh] = 4; },
       true, 6, 21},
      {"texture out of range", [](IbspWriter& w) { w.faces[2].texture = 5; }, true, 6, 19},
      {"light map out of range", [](IbspWriter& w) { w.faces[1].lightMap = 2; }, true, 7, 23},
      {"leaf faces out of range", [](IbspWriter& w) { w.leaves[2].faceCount = 100; }, true, 6,
       19},
      {"no faces", [](IbspWriter& w) { w.faces.clear(); }, true, 0, 0},
  };
  withDevice([&cases] {
    test::Recording r(64, 48);
    for (const Case& c : cases) {
      IbspWriter w = test::syntheticLevel();
      c.damage(w);
      const Bytes b = w.bytes();
      BSPModel m(b.data(), b.size(), 0);
      EXPECT_EQ(m.loaded(), c.loads) << c.what;
      if (!m.loaded()) continue;
      EXPECT_EQ(m.rep().faces().size(), c.faces) << c.what;
      EXPECT_EQ(m.rep().colliderTriangles(), c.collision) << c.what;
    }
  });
}

TEST(formats3d_BSPHostile, FacesSharingOneHugeRangeStopAtTheWorkBudget) {
  // 2,000 faces listed by one leaf, each claiming the same 30,000 mesh
  // vertices: without a bound 20 million triangles.
  IbspWriter w = test::syntheticLevel();
  w.meshVerts.assign(30000, 0);
  IbspWriter::Face f;
  f.vertexCount = 1;
  f.meshCount = 30000;
  w.faces.assign(2000, f);
  w.leafFaces.resize(2000);
  for (int32_t k = 0; k < 2000; ++k) w.leafFaces[size_t(k)] = k;
  w.leaves[0].firstFace = 0, w.leaves[0].faceCount = 2000;
  for (size_t l = 1; l < w.leaves.size(); ++l) w.leaves[l].faceCount = 0;
  const Bytes b = w.bytes();
  withDevice([&b] {
    test::Recording r(64, 48);
    BSPModel m(b.data(), b.size(), 0);
    ASSERT_TRUE(m.loaded());
    EXPECT_GT(m.rep().faces().size(), 0u);
    EXPECT_LT(m.rep().faces().size(), 2000u);
    EXPECT_LE(m.rep().colliderTriangles(), (1 << 22) / 3);
  });
}

TEST(formats3d_BSPHostile, VisibilityThatDoesNotFitCountsAsMissing) {
  struct Case {
    const char* what;
    void (*damage)(IbspWriter&);
    int32_t clusters;
  };
  const Case cases[] = {
      {"missing", [](IbspWriter& w) { w.withVisibility = false; }, 0},
      {"rows too short", [](IbspWriter& w) { w.clusters = 9; }, 0},
      {"rows past the lump", [](IbspWriter& w) { w.bytesPerCluster = 2; }, 0},
      {"negative count", [](IbspWriter& w) { w.clusters = -1; }, 0},
      {"fits", [](IbspWriter&) {}, 3},
  };
  withDevice([&cases] {
    test::Recording r(64, 48);
    test::Stage s;
    Camera* cam = s.camera(64, 48);
    cam->setLocalPosition({0, 50, 25});  // in A, looking towards C
    RecordingDevice& dev = *r.dev;
    for (const Case& c : cases) {
      IbspWriter w = test::syntheticLevel();
      c.damage(w);
      const Bytes b = w.bytes();
      BSPModel* m = s.add(new BSPModel(b.data(), b.size(), 0));
      ASSERT_TRUE(m->loaded()) << c.what;
      EXPECT_EQ(m->rep().clusters(), c.clusters) << c.what;
      dev.log().clear();
      s.world.render(1);
      // Without rows C's floor is seen from A too.
      EXPECT_EQ(dev.lines("draw").size(), c.clusters ? 3u : 4u) << c.what;
      s.world.remove(m);
    }
  });
}

TEST(formats3d_BSPHostile, DamagedRealLevel) {
  const std::string path = std::string(VX_LEVELS_DIR) + "/maps/ps37ctf.bsp";
  std::ifstream in(path, std::ios::binary);
  if (!in) GTEST_SKIP() << "ps37ctf.bsp is not installed";
  const Bytes good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  withDevice([&good] {
    test::Recording r(64, 48);
    Prober probe;
    testing3d::DamageOptions o;
    o.seed = 31;
    testing3d::damageAll(good, hostileFields(good, true), std::ref(probe), o);
    EXPECT_GT(probe.loaded, 1000);
  });
}

}  // namespace
}  // namespace vx::e3d
