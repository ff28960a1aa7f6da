// The .3ds reader and its keyframer: the format's edge cases as synthetic
// files, the real files of the test-model package, and damaged copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "damage.h"
#include "mesh_builder.h"
#include "mesh_model.h"
#include "model_texture.h"
#include "real_files.h"
#include "threeds_loader.h"
#include "vexil/testing/e3d_render.h"
#include "vexil/testing/e3d_values.h"
#include "vexil/testing/threeds_writer.h"

namespace vx::e3d {
namespace {

using test::near;
using testing3d::ThreeDSWriter;

std::unique_ptr<MeshModel> load3ds(const std::vector<uint8_t>& bytes, int32_t flags = 0,
                                const Transform& conv = Transform()) {
  ThreeDSMeshLoader loader;
  std::unique_ptr<MeshModel> m(loader.loadBytes(bytes, "t.3ds", conv, flags));
  EXPECT_EQ(meshbuilder::depth(), 0);
  return m;
}

std::unique_ptr<MeshModel> loadFile(const std::string& path, int32_t flags = 0,
                                    const Transform& conv = Transform()) {
  ThreeDSMeshLoader loader;
  return std::unique_ptr<MeshModel>(loader.load(path, conv, flags));
}

MeshModel* child(MeshModel& m, const std::string& name) {
  for (Entity* e : m.children())
    if (e->getName() == name) return e->getModel()->getMeshModel();
  return nullptr;
}

// The key set an object's tree animator holds for it (sequence 0), or the
// object's own when no animator has taken it over.
const Animation& keysOf(MeshModel& root, Object* o) {
  if (Animator* a = root.getAnimator())
    for (size_t n = 0; n < a->objectCount(); ++n)
      if (a->object(n) == o) return a->keys(n, 0);
  return o->animation();
}

int triangles(const MeshModel& m) {
  int n = 0;
  for (const auto& s : m.surfaces()) n += s->triangleCount();
  return n;
}

int treeTriangles(MeshModel& m) {
  int n = triangles(m);
  for (Entity* e : m.children())
    if (Model* c = e->getModel())
      if (MeshModel* mm = c->getMeshModel()) n += treeTriangles(*mm);
  return n;
}

const std::vector<float> kTriMesh3ds = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const Transform kSwapYZ(Matrix({1, 0, 0}, {0, 0, 1}, {0, 1, 0}), {0, 0, 0});

// A file with an editor part written by `editor` and a keyframer part
// written by `keys` (none when null).
std::vector<uint8_t> file(const std::function<void(ThreeDSWriter&)>& editor,
                          const std::function<void(ThreeDSWriter&)>& keys = nullptr,
                          ThreeDSWriter* out = nullptr) {
  ThreeDSWriter w;
  w.begin(0x4D4D);
  w.begin(0x0002);  // a version chunk: skipped
  w.u32(3);
  w.end();
  w.begin(0x3D3D);
  editor(w);
  w.end();
  if (keys) {
    w.begin(0xB000);
    keys(w);
    w.end();
  }
  w.end();
  if (out) *out = w;
  return w.bytes;
}

void material(ThreeDSWriter& w, const std::string& name, const std::function<void()>& body) {
  w.begin(0xAFFF);
  w.begin(0xA000);
  w.str(name);
  w.end();
  body();
  w.end();
}

TEST(formats3d_3DS, EditorEdgeCases) {
  // Not a .3ds file.
  EXPECT_EQ(load3ds({0x4D, 0x4C, 6, 0, 0, 0}), nullptr);

  {  // Mirrored conversion: face (0, 1, 2) is added as (0, 2, 1); a mesh
     // without a matrix stays at the origin with converted vertices.
    auto plain = load3ds(file([](ThreeDSWriter& w) { w.object("a", kTriMesh3ds, {0, 1, 2}); }));
    auto mirrored = load3ds(file([](ThreeDSWriter& w) {
                           w.object("a", kTriMesh3ds, {0, 1, 2});
                         }),
                         0, kSwapYZ);
    const Surface& p = *child(*plain, "a")->surfaces()[0];
    const Surface& q = *child(*mirrored, "a")->surfaces()[0];
    EXPECT_EQ(p.vertex(p.triangle(0).verts[1]).position(), Vector(1, 0, 0));
    EXPECT_EQ(q.vertex(q.triangle(0).verts[1]).position(), Vector(0, 0, 1));
    EXPECT_EQ(q.vertex(q.triangle(0).verts[2]).position(), Vector(1, 0, 0));
    EXPECT_EQ(child(*mirrored, "a")->getLocalPosition(), Vector());
  }
  {  // Two meshes in one object: two nodes of that name.
    auto m = load3ds(file([](ThreeDSWriter& w) {
      w.begin(0x4000);
      w.str("twice");
      for (int k = 0; k < 2; ++k) {
        w.begin(0x4100);
        w.begin(0x4110);
        w.u16(3);
        for (float f : kTriMesh3ds) w.f32(f);
        w.end();
        w.end();
      }
      w.end();
    }));
    ASSERT_EQ(m->children().size(), 2u);
    EXPECT_EQ(m->children()[1]->getName(), "twice");
  }
  {  // Texture coordinates flip v into both sets; the matrix places the
     // node and its vertices end in its own space; a group names a material.
    auto m = load3ds(file([](ThreeDSWriter& w) {
      material(w, "bytes", [&] {
        w.begin(0xA020);
        w.begin(0x0011);
        w.u8(255), w.u8(128), w.u8(0);
        w.end();
        w.end();
      });
      w.object("a", {5, 0, 0, 6, 0, 0, 5, 1, 0}, {0, 1, 2}, {0, 0.25f, 1, 0, 0, 1},
               {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 0}, "bytes");
    }));
    MeshModel* a = child(*m, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getLocalPosition(), Vector(5, 0, 0));
    const Surface& s = *a->surfaces()[0];
    EXPECT_EQ(s.vertex(0).position(), Vector(0, 0, 0));
    EXPECT_EQ(s.vertex(0).tex[0][1], 0.75f);
    EXPECT_EQ(s.vertex(0).tex[1][1], 0.75f);
    EXPECT_NEAR(s.getBrush().getRed(), 1, 1e-6);
    EXPECT_NEAR(s.getBrush().getGreen(), 0.50196f, 1e-5);
    EXPECT_EQ(s.getBrush().getBlue(), 0);
  }
  {  // Material colours: a map ends white, no colour chunk keeps the
     // default, an empty colour chunk sets black.
    auto m = load3ds(file([](ThreeDSWriter& w) {
      material(w, "mapped", [&] {
        w.begin(0xA020);
        w.begin(0x0010);
        w.floats({0.2f, 0.3f, 0.4f});
        w.end();
        w.end();
        w.begin(0xA200);
        w.begin(0xA300);
        w.str("none.png");
        w.end();
        w.end();
      });
      material(w, "plain", [] {});
      material(w, "black", [&] {
        w.begin(0xA020);
        w.end();
      });
      w.object("m", kTriMesh3ds, {0, 1, 2}, {}, {}, "mapped");
      w.object("p", kTriMesh3ds, {0, 1, 2}, {}, {}, "plain");
      w.object("b", kTriMesh3ds, {0, 1, 2}, {}, {}, "black");
      w.object("u", kTriMesh3ds, {0, 1, 2}, {}, {}, "unknown");
    }));
    const float want[4][3] = {{1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}};
    const char* names[4] = {"m", "p", "b", "u"};
    for (int i = 0; i < 4; ++i) {
      const Brush& b = child(*m, names[i])->surfaces()[0]->getBrush();
      EXPECT_EQ(b.getRed(), want[i][0]) << names[i];
      EXPECT_EQ(b.getBlue(), want[i][2]) << names[i];
    }
  }
  {  // Damaged geometry is passed over: a face index past the vertices, a
     // group face number past the faces, more coordinates than vertices.
    auto m = load3ds(file([](ThreeDSWriter& w) {
      w.begin(0x4000);
      w.str("bad");
      w.begin(0x4100);
      w.begin(0x4110);
      w.u16(3);
      for (float f : kTriMesh3ds) w.f32(f);
      w.end();
      w.begin(0x4120);
      w.u16(2);
      for (uint16_t v : {0, 1, 2, 0, 0, 1, 9, 0}) w.u16(v);
      w.begin(0x4130);
      w.str("x");
      w.u16(2);
      w.u16(0);
      w.u16(500);
      w.end();
      w.end();
      w.begin(0x4140);
      w.u16(5);
      for (int k = 0; k < 10; ++k) w.f32(0.5f);
      w.end();
      w.end();
      w.end();
    }));
    EXPECT_EQ(triangles(*child(*m, "bad")), 1);
  }
}

TEST(formats3d_3DS, KeyframerEdgeCases) {
  const auto editor = [](ThreeDSWriter& w) {
    w.object("box", kTriMesh3ds, {0, 1, 2}, {}, {1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 0});
    w.object("arm", kTriMesh3ds, {0, 1, 2});
    w.object("loose", kTriMesh3ds, {0, 1, 2});
  };
  const auto keys = [](ThreeDSWriter& w) {
    w.begin(0xB00A);
    w.u16(5);
    w.str("scene");
    w.u32(65636);  // low 16 bits: 100
    w.end();
    w.begin(0xB002);
    w.nodeHeader("box", 0xFFFF);
    w.nodeId(0);
    w.begin(0xB013);
    w.floats({1, 2, 3});
    w.end();
    const float h = 1.5707964f;
    w.track(0xB021, {{0, {0, 0, 0, 1}}, {10, {h, 0, 0, 1}}, {20, {h, 0, 0, 1}}});
    w.track(0xB020, {{-5, {1, 1, 1}}, {100, {2, 2, 2}}, {101, {3, 3, 3}}});
    w.end();
    w.begin(0xB002);
    w.nodeHeader("$$$DUMMY", 0);
    w.begin(0xB011);
    w.str("hand");
    w.end();
    w.nodeId(1);
    w.end();
    w.begin(0xB002);
    w.nodeHeader("arm", 1);
    w.nodeId(2);
    w.end();
    w.begin(0xB002);
    w.nodeHeader("loose", 77);  // no such parent: dropped
    w.track(0xB020, {{0, {9, 9, 9}}});
    w.end();
  };
  const auto bytes = file(editor, keys);
  auto m = load3ds(bytes);
  ASSERT_NE(m, nullptr);
  MeshModel* box = child(*m, "box");
  ASSERT_NE(box, nullptr);
  // Pivot: vertices move by −pivot, the node keeps its place.
  EXPECT_EQ(box->getWorldTform().p, Vector(4, 0, 0));
  EXPECT_EQ(box->surfaces()[0]->vertex(1).position(), Vector(-4, -2, -3));
  const Animation& k = keysOf(*m, box);
  ASSERT_EQ(k.rotationKeyCount(), 3);
  const Quat want[3] = {Quat(1, 0, 0, 0), Quat(0.70711f, 0, 0, 0.70711f), Quat(0, 0, 0, 1)};
  for (int i = 0; i < 3; ++i) {
    const AnimKey& q = k.rotationKeys()[size_t(i)];
    EXPECT_TRUE(near(Quat(q.w, q.x, q.y, q.z), want[i], 1e-5f)) << i;
  }
  ASSERT_EQ(k.positionKeyCount(), 2);  // frame 101 dropped, −5 kept
  EXPECT_EQ(k.positionKeys()[0].frame, -5);
  EXPECT_EQ(k.positionKeys()[1].frame, 100);
  // The dummy hangs under box, arm under the dummy; loose stays a root
  // child without keys.
  ASSERT_EQ(box->children().size(), 1u);
  Entity* hand = box->children()[0];
  EXPECT_EQ(hand->getName(), "hand");
  ASSERT_EQ(hand->children().size(), 1u);
  EXPECT_EQ(hand->children()[0]->getName(), "arm");
  MeshModel* loose = child(*m, "loose");
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(keysOf(*m, loose).positionKeyCount(), 0);
  ASSERT_NE(m->getAnimator(), nullptr);
  EXPECT_EQ(m->getAnimator()->sequenceLength(0), 100);

  // Collapse: hierarchy and pivots, no tracks, no animator.
  auto c = load3ds(bytes, loadflags::kCollapse);
  EXPECT_EQ(c->getAnimator(), nullptr);
  EXPECT_EQ(child(*c, "box")->animation().rotationKeyCount(), 0);
  EXPECT_EQ(child(*c, "box")->children().size(), 1u);
  // Animation only: names, matrices and keys, no geometry.
  auto a = load3ds(bytes, loadflags::kAnimationOnly);
  EXPECT_EQ(child(*a, "box")->surfaces().size(), 0u);
  EXPECT_EQ(child(*a, "box")->getWorldTform().p, Vector(4, 0, 0));
  EXPECT_EQ(a->getAnimator()->keys(1, 0).rotationKeyCount(), 3);
  // Mirrored: each angle changes sign before it turns the orientation
  // (the axis converted too: z becomes y).
  auto mir = load3ds(bytes, 0, kSwapYZ);
  const AnimKey& q = keysOf(*mir, child(*mir, "box")).rotationKeys()[1];
  EXPECT_TRUE(near(Quat(q.w, q.x, q.y, q.z), Quat(0.70711f, 0, -0.70711f, 0), 1e-5f));
  // A keyframer without a length keeps only keys up to frame 0.
  auto nolen = load3ds(file(editor, [](ThreeDSWriter& w) {
    w.begin(0xB002);
    w.nodeHeader("box", 0xFFFF);
    w.track(0xB020, {{0, {1, 1, 1}}, {5, {2, 2, 2}}});
    w.end();
  }));
  EXPECT_EQ(keysOf(*nolen, child(*nolen, "box")).positionKeyCount(), 1);
}

TEST(formats3d_3DS, RealFiles) {
  {
    VX_REAL_FILE(path, "3DS/test1.3ds");
    // Textures named "IMAGE1.JPG" are found as IMAGE1.jpg beside the file.
    test::withDevice([&] {
      auto m = loadFile(path);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(m->children().size(), 9u);
      int textured = 0;
      for (Entity* e : m->children()) {
        MeshModel* c = e->getModel()->getMeshModel();
        EXPECT_EQ(triangles(*c), 12) << c->getName();
        for (const auto& s : c->surfaces())
          textured += s->getBrush().getTexture(0).frameCount() > 0;
      }
      EXPECT_GT(textured, 0);
    });
  }
  {
    VX_REAL_FILE(path, "3DS/RotatingCube.3DS");
    auto m = loadFile(path);
    ASSERT_NE(m, nullptr);
    Animator* a = m->getAnimator();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->sequenceLength(0), 300);
    int keys = 0;
    for (size_t n = 0; n < a->objectCount(); ++n) keys += a->keys(n, 0).rotationKeyCount();
    EXPECT_EQ(keys, 182);
    a->animate(1, 1, 0, 0);
    const Quat before = a->object(1)->getLocalRotation();
    a->update(40);
    EXPECT_FALSE(a->object(1)->getLocalRotation() == before);
  }
  {
    VX_REAL_FILE(path, "3DS/CameraRollAnimWithChildObject.3ds");
    auto m = loadFile(path);
    ASSERT_NE(m, nullptr);
    MeshModel* box = child(*m, "Box02");
    ASSERT_NE(box, nullptr);  // its parent is a camera node: it stays a root child
    EXPECT_EQ(keysOf(*m, box).positionKeyCount(), 0);
    EXPECT_EQ(box->getParent(), m.get());
  }
  {
    VX_REAL_FILE(path, "3DS/fels.3ds");
    auto m = loadFile(path);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(treeTriangles(*m), 768);
  }
  {
    VX_REAL_FILE(path, "invalid/empty.3ds");
    EXPECT_EQ(loadFile(path), nullptr);
  }
}

TEST(formats3d_3DS, SurfaceOrderIsStableAcrossLoads) {
  for (const char* f : {"3DS/test1.3ds", "3DS/cubes_with_alpha.3DS"}) {
    VX_REAL_FILE(path, f);
    auto order = [&] {
      auto m = loadFile(path);
      std::vector<std::vector<float>> colours;
      for (Entity* e : m->children())
        for (const auto& s : e->getModel()->getMeshModel()->surfaces())
          colours.push_back({s->getBrush().getRed(), s->getBrush().getGreen(),
                             s->getBrush().getBlue(), float(s->triangleCount())});
      return colours;
    };
    const auto first = order();
    EXPECT_GT(first.size(), 1u) << f;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(order(), first) << f;
  }
}

// A keyframer of one chain: dummy i, named "d<i>", is the child of dummy
// i - 1, and object "a" hangs under the last dummy.
std::vector<uint8_t> chainFile(int n) {
  return file([](ThreeDSWriter& w) { w.object("a", kTriMesh3ds, {0, 1, 2}); },
              [n](ThreeDSWriter& w) { w.dummyChain(n, "a"); });
}

TEST(formats3d_3DS, DeepHierarchiesStopAtTheCapWithEveryNodeKept) {
  for (int n : {300, 5000}) {
    SCOPED_TRACE(n);
    auto m = load3ds(chainFile(n));
    ASSERT_NE(m, nullptr);
    const std::vector<Entity*> all = subtreeOf(m.get());
    EXPECT_EQ(all.size(), size_t(n) + 2);  // the root, the dummies, the object
    int deepest = 0;
    Entity* capParent = nullptr;
    for (Entity* e : all) {
      int depth = 0;
      for (Entity* p = e->getParent(); p; p = p->getParent()) ++depth;
      deepest = std::max(deepest, depth);
      if (e->getName() == "d255") capParent = e->getParent();
    }
    EXPECT_EQ(deepest, 256);
    // The chain is whole down to the cap; every deeper node, the object
    // too, hangs at the cap beside the last dummy that fits.
    ASSERT_NE(capParent, nullptr);
    EXPECT_EQ(capParent->getName(), "d254");
    EXPECT_EQ(capParent->children().size(), size_t(n) - 254);
    EXPECT_EQ(capParent->children().back()->getName(), "a");
    ASSERT_NE(m->getAnimator(), nullptr);
    EXPECT_EQ(m->getAnimator()->objectCount(), all.size());
  }
}

TEST(formats3d_3DS, HostileCopiesGiveNullOrATree) {
  setModelTexturesEnabled(false);
  ThreeDSWriter w;
  file(
      [](ThreeDSWriter& w) {
        material(w, "m", [&] {
          w.begin(0xA020);
          w.begin(0x0010);
          w.floats({1, 0, 0});
          w.end();
          w.end();
        });
        w.object("a", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 1, 3, 2},
                 {0, 0, 1, 0, 0, 1, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}, "m");
      },
      [](ThreeDSWriter& w) {
        w.begin(0xB00A);
        w.u16(5);
        w.str("s");
        w.u32(10);
        w.end();
        w.begin(0xB002);
        w.nodeHeader("a", 0xFFFF);
        w.nodeId(0);
        w.track(0xB021, {{0, {1, 0, 0, 1}}, {5, {1, 1, 0, 0}}});
        w.track(0xB022, {{0, {1, 1, 1}}});
        w.end();
      },
      &w);
  std::vector<std::pair<std::vector<uint8_t>, std::vector<testing3d::DamageField>>> seeds;
  {
    std::vector<testing3d::DamageField> fields;
    for (size_t at : w.lengthFields) fields.push_back({at, 4});
    seeds.emplace_back(w.bytes, fields);
  }
  const std::string real = testing3d::realFile("3DS/test1.3ds");
  if (!real.empty()) {
    std::vector<uint8_t> b;
    ASSERT_TRUE(readWholeFile(real, b));
    seeds.emplace_back(b, std::vector<testing3d::DamageField>{{2, 4}});
  }
  for (const auto& [seed, fields] : seeds) {
    size_t trees = 0;
    testing3d::damageAll(seed, fields, [&](std::span<const uint8_t> b) {
      std::unique_ptr<MeshModel> m(ThreeDSMeshLoader().loadBytes(b, "x.3ds", kSwapYZ, 0));
      ASSERT_EQ(meshbuilder::depth(), 0);
      if (!m) return;
      ++trees;
      for (Entity* e : m->children()) {
        MeshModel* c = e->getModel() ? e->getModel()->getMeshModel() : nullptr;
        if (!c) continue;
        for (const auto& s : c->surfaces())
          for (int32_t i = 0; i < s->triangleCount(); ++i)
            for (uint16_t v : s->triangle(i).verts) ASSERT_LT(v, s->vertexCount());
      }
    });
    EXPECT_GT(trees, 0u);
  }
  setModelTexturesEnabled(true);
}

}  // namespace
}  // namespace vx::e3d
