// The .v3d reader: writer → reader round trips over a table of trees, a
// hand-assembled file checked against the format's table, and damaged files.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "damage.h"
#include "e3d_kinds.h"
#include "mesh_builder.h"
#include "mesh_model.h"
#include "model_texture.h"
#include "v3d_loader.h"
#include "vexil/testing/v3d_writer.h"

namespace vx::e3d {
namespace {

using testing3d::V3DWriter;

// Feeds .v3d bytes held in memory to the loader and gives the tests the resulting tree, or null
// when the file is refused. The tests build those bytes chunk by chunk with V3DWriter or by hand,
// load them here and then inspect names, surfaces, keys and bones. The builder depth must be back
// at 0 after each load, a refused one included, so a load that leaves builder state open is caught
// in the test that caused it.
std::unique_ptr<MeshModel> load(const std::vector<uint8_t>& bytes) {
  V3DMeshLoader loader;
  std::unique_ptr<MeshModel> m(loader.loadBytes(bytes, "test.v3d", Transform(), 0));
  EXPECT_EQ(meshbuilder::depth(), 0);
  return m;
}

// A triangle 0-1-2 in the z = 0 plane, counter-clockwise from +z.
const std::vector<float> kTri = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// Whether every entity of the tree is sound (parent links agree).
bool wellFormed(Entity* e, int depth = 0) {
  // Bounds the recursion: the root is depth 0 and 300 is the deepest level accepted, so a cyclic
  // or runaway tree gives false instead of exhausting the stack.
  if (depth > 300) return false;
  for (Entity* c : e->children())
    if (c->getParent() != e || !wellFormed(c, depth + 1)) return false;
  return true;
}

TEST(formats3d_V3D, RoundTripTable) {
  struct Case {
    // Shown through SCOPED_TRACE when the case fails.
    const char* what;
    // Runs with the root chunk already open and must close just the chunks it opens itself; the
    // loop closes the root.
    std::function<void(V3DWriter&)> write;
    std::function<void(MeshModel&)> check;
  };
  const Case cases[] = {
      {"a huge count of texture-coordinate sets of no values each reads as no sets",
       [](V3DWriter& w) {
         w.nodeStart("n");
         w.begin("MESH");
         w.i32(-1);
         w.begin("VRTS");
         // The three counts are flags, number of sets and floats per set. 0x7FFFFFFF sets of 0
         // floats add no bytes per vertex, so the size still fits the chunk, while a reader that
         // looped over the sets would make two billion passes.
         w.i32(0);
         w.i32(0x7FFFFFFF);
         w.i32(0);
         w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
         w.end();
         w.tris(-1, {0, 1, 2});
         w.end();
         w.end();
       },
       [](MeshModel& m) {
         ASSERT_EQ(m.surfaces().size(), 1u);
         const Surface& s = *m.surfaces()[0];
         // Comparing the sum of the positions leaves the vertex order open: (0,0,0) + (1,0,0) +
         // (0,1,0) = (1,1,0).
         ASSERT_EQ(s.vertexCount(), 3);
         // The positions are read where they stand, right after the counts.
         EXPECT_EQ(s.vertex(0).position() + s.vertex(1).position() + s.vertex(2).position(),
                   Vector(1, 1, 0));
       }},
      {"normals computed when absent",
       [](V3DWriter& w) {
         w.nodeStart("n", 1, 2, 3, 2, 2, 2);
         w.begin("MESH");
         w.i32(-1);
         // Flags 0 store neither normals nor colours; one set of two floats follows each position.
         w.vrts(0, 1, 2, kTri);
         w.tris(-1, {0, 1, 2});
         w.end();
         w.end();
       },
       [](MeshModel& m) {
         EXPECT_EQ(m.getName(), "n");
         EXPECT_EQ(m.getLocalPosition(), Vector(1, 2, 3));
         EXPECT_EQ(m.getLocalScale(), Vector(2, 2, 2));
         ASSERT_EQ(m.surfaces().size(), 1u);
         const Surface& s = *m.surfaces()[0];
         ASSERT_EQ(s.vertexCount(), 3);
         EXPECT_NE(s.vertex(0).getNormal().length(), 0);
         EXPECT_EQ(s.vertex(2).tex[0][0], 2);
         EXPECT_EQ(s.vertex(2).tex[0][1], 4);
         EXPECT_EQ(s.vertex(2).tex[1][0], 0);  // one set: set 1 stays 0
       }},
      {"stored normals and colours, three sets of three floats",
       [](V3DWriter& w) {
         w.nodeStart("n");
         w.begin("MESH");
         w.i32(-1);
         w.vrts(3, 3, 3, kTri);
         w.tris(-1, {0, 2, 1});
         w.end();
         w.end();
       },
       [](MeshModel& m) {
         const Surface& s = *m.surfaces()[0];
         // Surface vertices are numbered as the triangles first use them, so with {0, 2, 1}
         // surface vertex 1 is file vertex 2, at (0, 1, 0).
         const Vertex& v = s.vertex(1);  // first use order: 0, 2, 1
         EXPECT_EQ(v.coords[1], 1);
         EXPECT_EQ(v.getNormal(), Vector(0, 0, 1));
         EXPECT_EQ(v.color[0], 0.5f);
         EXPECT_EQ(v.color[2], 1);
         EXPECT_EQ(v.tex[1][0], 3);  // set 1 of vertex 2
         EXPECT_EQ(v.tex[1][1], 5);
       }},
      {"keys of each kind and the animator over the tree",
       [](V3DWriter& w) {
         w.nodeStart("root");
         w.anim(20);
         w.keys(1, {{0, {0, 0, 0}, {}, {}}, {20, {20, 0, 0}, {}, {}}});
         w.nodeStart("child");
         // The first argument is a bit mask of what each key holds: 1 is position, and 6 gives
         // scale and rotation together, hence the empty position.
         w.keys(6, {{10, {}, {2, 2, 2}, {0, 1, 0, 0}}});
         w.end();
         w.end();
       },
       [](MeshModel& m) {
         Animator* a = m.getAnimator();
         ASSERT_NE(a, nullptr);
         ASSERT_EQ(a->objectCount(), 2u);
         EXPECT_EQ(a->sequenceLength(0), 20);
         EXPECT_EQ(a->keys(0, 0).positionKeyCount(), 2);
         EXPECT_EQ(a->keys(1, 0).scaleKeyCount(), 1);
         EXPECT_EQ(a->keys(1, 0).rotationKeyCount(), 1);
         a->animate(1, 1, 0, 0);
         a->update(5);
         // Position keys run from x = 0 at frame 0 to x = 20 at frame 20, so frame 5 gives 20 * 5
         // / 20 = 5.
         EXPECT_EQ(m.getLocalPosition().x, 5);
         // The child's one key is at frame 10, yet its scale already holds at frame 5.
         EXPECT_EQ(a->object(1)->getLocalScale(), Vector(2, 2, 2));
       }},
      {"bones with competing weights",
       [](V3DWriter& w) {
         w.nodeStart("skin");
         w.begin("MESH");
         w.i32(-1);
         w.vrts(0, 0, 0, kTri);
         w.tris(-1, {0, 1, 2});
         w.end();
         w.anim(4);
         w.nodeStart("b1", 1, 0, 0);
         // Pairs of vertex number and weight. A vertex ends with one bone, the one of greatest
         // weight: vertex 1 compares 0.9 with 0.1 and stays with b1, vertex 2 compares 0.5 with
         // 0.6 and goes to b2.
         w.bone({{0, 0.5f}, {1, 0.9f}, {2, 0.5f}, {7, 1}});  // 7: no such vertex
         w.end();
         w.nodeStart("b2");
         w.bone({{0, 0.5f}, {1, 0.1f}, {2, 0.6f}});
         w.end();
         w.end();
       },
       [](MeshModel& m) {
         const Surface& s = *m.surfaces()[0];
         EXPECT_EQ(s.vertex(0).bone, 1);  // equal weights: the first bone keeps it
         EXPECT_EQ(s.vertex(1).bone, 1);
         EXPECT_EQ(s.vertex(2).bone, 2);
         ASSERT_NE(m.getAnimator(), nullptr);
         EXPECT_EQ(m.getAnimator()->objectCount(), 3u);
         // Slot 0 belongs to the skinned mesh itself, so b1 and b2 are numbers 1 and 2, the same
         // numbers the vertices carry.
         ASSERT_EQ(m.rep().bones.size(), 3u);
         EXPECT_EQ(m.rep().bones[1].p, Vector(-1, 0, 0));  // inverse of b1's place
         EXPECT_EQ(m.children().size(), 2u);
       }},
      {"brushes and textures by id, ids out of range unset",
       [](V3DWriter& w) {
         w.begin("TEXS");
         w.texture("none.png", 1, 2);
         w.end();
         w.begin("BRUS");
         w.i32(9);  // nine ids: the ninth is skipped
         // Only texture id 0 exists, so -1 and 5 both leave their slot unset without failing the
         // load.
         w.brush({0, -1, 5, -1, -1, -1, -1, -1, 0}, 1, 0, 0);
         w.brush({-1, -1, -1, -1, -1, -1, -1, -1, -1}, 0, 1, 0);
         w.end();
         w.nodeStart("n");
         w.begin("MESH");
         // This id sets the Brush of the mesh as a whole; each triangle list names its own, which
         // gives two surfaces here.
         w.i32(0);
         w.vrts(0, 0, 0, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
         w.tris(1, {0, 1, 2});
         w.tris(42, {1, 3, 2});
         w.end();
         w.end();
       },
       [](MeshModel& m) {
         EXPECT_EQ(m.getBrush().getRed(), 1);
         ASSERT_EQ(m.surfaces().size(), 2u);
         const Surface* green = nullptr;
         // Searched by colour, so no surface order is assumed. Brush 1 is (0, 1, 0) and fails the
         // blue test; only the white default passes.
         for (const auto& s : m.surfaces())
           if (s->getBrush().getGreen() == 1 && s->getBrush().getBlue() == 1) green = s.get();
         EXPECT_NE(green, nullptr);  // id 42: the default (white) Brush
       }},
      {"nested nodes, the last root kept, root bone wrapped",
       [](V3DWriter& w) {
         w.nodeStart("first");
         w.end();
         w.nodeStart("pivot");
         w.bone({});
         w.nodeStart("inner");
         w.nodeStart("leaf");
         w.end();
         w.end();
         w.end();
       },
       [](MeshModel& m) {
         // The root carries a bone, so the loader returns an unnamed node with "pivot" as its
         // child; "first" is gone.
         EXPECT_EQ(m.getName(), "");
         ASSERT_EQ(m.children().size(), 1u);
         Entity* pivot = m.children()[0];
         EXPECT_EQ(pivot->getName(), "pivot");
         ASSERT_EQ(pivot->children().size(), 1u);
         EXPECT_EQ(pivot->children()[0]->children()[0]->getName(), "leaf");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    V3DWriter w;
    w.header();
    c.write(w);
    w.end();
    auto m = load(w.bytes);
    // ASSERT here leaves the whole test, as check dereferences the model; an ASSERT inside a check
    // leaves only that lambda.
    ASSERT_NE(m, nullptr);
    c.check(*m);
  }
}

// Written out by hand from the format's table, byte by byte, so that the
// writer and the reader cannot share one misreading: a root node "A" at
// (1, 2, 3) with a mesh of one triangle and one position key at frame 7.
TEST(formats3d_V3D, HandAssembledFile) {
  // Numbers are little-endian, and a chunk's length leaves out its own 8 bytes of tag and length:
  // 182 bytes in all give 174 for the root, and less 4 for the version and 8 for the next header,
  // 162 for the node.
  const char* hex =
      "56583344"
      "ae000000"
      "01000000"  // VX3D, 174 bytes, version 1
      "4e4f4445"
      "a2000000"
      "4100"  // NODE, 162, "A"
      "0000803f"
      "00000040"
      "00004040"  // position 1 2 3
      "0000803f"
      "0000803f"
      "0000803f"  // scale 1 1 1
      "0000803f"
      "00000000"
      "00000000"
      "00000000"  // rotation w x y z
      "4d455348"
      "54000000"
      "ffffffff"  // MESH, 84, brush -1
      "56525453"
      "30000000"
      "00000000"
      "00000000"
      "00000000"  // VRTS, 48, no flags, no sets
      "00000000"
      "00000000"
      "00000000"
      "0000803f"
      "00000000"
      "00000000"
      "00000000"
      "0000803f"
      "00000000"
      "54524953"
      "10000000"
      "ffffffff"
      "00000000"
      "01000000"
      "02000000"  // TRIS
      "4b455953"
      "14000000"
      "01000000"
      "07000000"  // KEYS, 20, position, frame 7
      "00000000"
      "00004040"
      "00000000";  // (0, 3, 0)
  std::vector<uint8_t> bytes;
  for (const char* p = hex; *p; p += 2)
    bytes.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
  // Catches a dropped or doubled digit in the literal before the loader sees it.
  ASSERT_EQ(bytes.size(), 182u);
  auto m = load(bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->getName(), "A");
  EXPECT_EQ(m->getLocalPosition(), Vector(1, 2, 3));
  ASSERT_EQ(m->surfaces().size(), 1u);
  EXPECT_EQ(m->surfaces()[0]->triangleCount(), 1);
  EXPECT_EQ(m->surfaces()[0]->vertex(1).coords[0], 1);
  EXPECT_EQ(m->animation().positionKeyCount(), 1);
  EXPECT_EQ(m->animation().positionAt(7).y, 3);

  // The same file from the writer.
  V3DWriter w;
  w.header();
  w.nodeStart("A", 1, 2, 3);
  w.begin("MESH");
  w.i32(-1);
  w.vrts(0, 0, 0, kTri);
  w.tris(-1, {0, 1, 2});
  w.end();
  w.keys(1, {{7, {0, 3, 0}, {}, {}}});
  w.end();
  w.end();
  // Ties the writer to the hand-made bytes, which the other tests rely on when they build their
  // input with it.
  EXPECT_EQ(w.bytes, bytes);
}

TEST(formats3d_V3D, RejectedAndDamagedFiles) {
  {  // Another root tag, version 2, no NODE: null.
    V3DWriter a, b, c;
    a.begin("VX3E");
    a.i32(1);
    a.end();
    b.header(2);
    b.end();
    c.header();
    c.end();
    for (auto* w : {&a, &b, &c}) EXPECT_EQ(load(w->bytes), nullptr);
  }
  {  // A name without its terminator fails the load.
    V3DWriter w;
    w.header();
    w.begin("NODE");
    // The chunk ends right after "abc", so the search for the terminator must stop at the chunk's
    // end.
    w.str("abc", false);
    w.end();
    w.end();
    EXPECT_EQ(load(w.bytes), nullptr);
  }
  {  // A child chunk that claims more than its parent holds ends that level:
     // the node keeps what came before it.
    V3DWriter w;
    w.header();
    w.nodeStart("n");
    w.keys(1, {{3, {1, 1, 1}, {}, {}}});
    w.begin("KEYS");
    w.i32(1);
    // Stores 100000 as the length in place of the true one; the enclosing chunks still get correct
    // lengths.
    w.endWith(100000);
    w.end();
    w.end();
    auto m = load(w.bytes);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->animation().positionKeyCount(), 1);
  }
}

TEST(formats3d_V3D, HostileCopiesGiveNullOrATree) {
  // A shared switch, set back at the end of the test. The ASSERTs below return only from the
  // callback, so that last line is still reached.
  setModelTexturesEnabled(false);
  const V3DWriter w = testing3d::skinnedModel();
  std::vector<testing3d::DamageField> fields;
  // Marks each 4-byte chunk length as a field for the damage to aim at.
  for (size_t at : w.lengthFields) fields.push_back({at, 4});
  size_t trees = 0;
  testing3d::damageAll(w.bytes, fields, [&](std::span<const uint8_t> b) {
    V3DMeshLoader loader;
    std::unique_ptr<MeshModel> m(loader.loadBytes(b, "x.v3d", Transform(), 0));
    ASSERT_EQ(meshbuilder::depth(), 0);
    // Null is a valid answer to a damaged copy; whatever does load must pass the checks below.
    if (!m) return;
    ++trees;
    ASSERT_TRUE(wellFormed(m.get()));
    for (const auto& s : m->surfaces())
      for (int32_t i = 0; i < s->triangleCount(); ++i)
        for (uint16_t v : s->triangle(i).verts) ASSERT_LT(v, s->vertexCount());
  });
  // Without one copy that loads, the tree checks would pass without having run.
  EXPECT_GT(trees, 0u);
  setModelTexturesEnabled(true);
}

}  // namespace
}  // namespace vx::e3d
