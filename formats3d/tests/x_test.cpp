// The .x reader over our own parser of the format: the three encodings of
// one cube agree, the format's edge cases as small text files, a binary
// file of 64-bit floats, the real files of the test-model package, and
// damaged copies.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "damage.h"
#include "mesh_builder.h"
#include "mesh_model.h"
#include "model_texture.h"
#include "real_files.h"
#include "vexil/testing/e3d_values.h"
#include "vexil/testing/x_writer.h"
#include "x_loader.h"
#include "xfile/xfile.h"

namespace vx::e3d {
namespace {

using test::near;
using testing3d::xText;

std::unique_ptr<MeshModel> loadX(const std::vector<uint8_t>& bytes, int32_t flags = 0,
                                const Transform& conv = Transform()) {
  std::unique_ptr<MeshModel> m(XMeshLoader().loadBytes(bytes, "t.x", conv, flags));
  EXPECT_EQ(meshbuilder::depth(), 0);
  return m;
}

MeshModel* find(Entity* e, const std::string& name) {
  if (e->getName() == name) return e->getModel()->getMeshModel();
  for (Entity* c : e->children())
    if (MeshModel* m = find(c, name)) return m;
  return nullptr;
}

// The key set the root's animator holds for `o` (sequence 0).
const Animation* animationOf(MeshModel& root, Object* o) {
  Animator* a = root.getAnimator();
  for (size_t n = 0; a && n < a->objectCount(); ++n)
    if (a->object(n) == o) return &a->keys(n, 0);
  return nullptr;
}

// Everything a tree holds, as text: names, transforms, surfaces with their
// vertices and triangles, keys; equal trees give equal text.
void describe(Entity* e, std::string& out, int depth = 0) {
  char buf[256];
  const Transform& t = e->getLocalTform();
  std::snprintf(buf, sizeof buf, "%*s%s [%g %g %g | %g %g %g]\n", depth, "", e->getName().c_str(),
                t.m.i.x, t.m.j.y, t.m.k.z, t.p.x, t.p.y, t.p.z);
  out += buf;
  if (MeshModel* m = e->getModel() ? e->getModel()->getMeshModel() : nullptr) {
    for (const auto& s : m->surfaces()) {
      const Brush& b = s->getBrush();
      std::snprintf(buf, sizeof buf, "%*s surface %g %g %g %g\n", depth, "", b.getRed(),
                    b.getGreen(), b.getBlue(), b.getAlpha());
      out += buf;
      for (int32_t i = 0; i < s->vertexCount(); ++i) {
        const Vertex& v = s->vertex(i);
        std::snprintf(buf, sizeof buf, "%*s  v %g %g %g n %.4f %.4f %.4f uv %g %g\n", depth, "",
                      v.coords[0], v.coords[1], v.coords[2], v.normal[0], v.normal[1], v.normal[2],
                      v.tex[0][0], v.tex[0][1]);
        out += buf;
      }
      for (int32_t i = 0; i < s->triangleCount(); ++i) {
        const Triangle& tr = s->triangle(i);
        std::snprintf(buf, sizeof buf, "%*s  t %d %d %d\n", depth, "", tr.verts[0], tr.verts[1],
                      tr.verts[2]);
        out += buf;
      }
    }
  }
  for (Entity* c : e->children()) describe(c, out, depth + 1);
}

int triangles(Entity* e) {
  int n = 0;
  if (MeshModel* m = e->getModel() ? e->getModel()->getMeshModel() : nullptr)
    for (const auto& s : m->surfaces()) n += s->triangleCount();
  for (Entity* c : e->children()) n += triangles(c);
  return n;
}

TEST(formats3d_X, CubeInThreeEncodingsGivesOneTree) {
  VX_REAL_FILE(text, "X/test_cube_text.x");
  VX_REAL_FILE(binary, "X/test_cube_binary.x");
  VX_REAL_FILE(compressed, "X/test_cube_compressed.x");
  setModelTexturesEnabled(false);
  std::string want;
  for (const std::string& path : {text, binary, compressed}) {
    std::unique_ptr<MeshModel> m(XMeshLoader().load(path, Transform(), 0));
    ASSERT_NE(m, nullptr) << path;
    std::string got;
    describe(m.get(), got);
    if (want.empty()) {
      want = got;
      EXPECT_EQ(triangles(m.get()), 12);
    } else {
      EXPECT_EQ(got, want) << path;
    }
  }
  // The compressed body inflates to the binary file's body.
  std::vector<uint8_t> bin, zip;
  ASSERT_TRUE(readWholeFile(binary, bin));
  ASSERT_TRUE(readWholeFile(compressed, zip));
  xfile::File f;
  ASSERT_TRUE(f.parse(zip));
  EXPECT_EQ(f.body().size(), 2800u);
  EXPECT_EQ(f.body(), std::vector<uint8_t>(bin.begin() + 16, bin.end()));
  setModelTexturesEnabled(true);
}

// A frame "F" holding a mesh of four vertices with a quad and a two-index
// face, and optional extra text inside the mesh and the file.
std::string quadFile(const std::string& inMesh, const std::string& after = "",
                     const std::string& before = "") {
  return before +
         "Frame F {\n"
         " FrameTransformMatrix { 1,0,0,0, 0,2,0,0, 0,0,1,0, 5,6,7,1;; }\n"
         " Mesh m {\n"
         "  4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;\n"
         "  2; 4;0,1,2,3;, 2;0,1;;\n" +
         inMesh + " }\n}\n" + after;
}

// A text body compressed as the format does: after the header, the inflated
// size (header included), then blocks of up to 32 KB, each deflated raw
// with the block before as its dictionary.
std::vector<uint8_t> zippedText(const std::string& body) {
  std::vector<uint8_t> out;
  const char* h = "xof 0302tzip0032";
  out.assign(h, h + 16);
  auto u16 = [&](size_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  const size_t total = body.size() + 16;
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(total >> (8 * i)));
  for (size_t at = 0; at < body.size(); at += 32768) {
    const size_t n = std::min<size_t>(32768, body.size() - at);
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (at > 0)
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(body.data() + at - 32768), 32768);
    std::vector<uint8_t> block(deflateBound(&z, uLong(n)));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + at));
    z.avail_in = uInt(n);
    z.next_out = block.data();
    z.avail_out = uInt(block.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    block.resize(block.size() - z.avail_out);
    deflateEnd(&z);
    u16(n);
    u16(block.size() + 2);
    out.push_back('C');
    out.push_back('K');
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

TEST(formats3d_X, CompressedBodiesAreBoundedByTheirFile) {
  // An ordinary body inflates a few times over and loads.
  const std::string quad = quadFile("");
  auto m = loadX(zippedText(quad));
  ASSERT_NE(m, nullptr);
  EXPECT_NE(find(m.get(), "F"), nullptr);
  // Two megabytes of filler after the same model inflate hundreds of times
  // over: refused before anything is inflated.
  const std::vector<uint8_t> filler = zippedText(quad + std::string(2 << 20, ' '));
  EXPECT_LT(filler.size(), size_t(2 << 20) / 128);
  xfile::File f;
  EXPECT_FALSE(f.parse(filler));
  EXPECT_EQ(f.error(), "compressed body too large for its file");
  EXPECT_EQ(loadX(filler), nullptr);
  // A declared size past the limit is refused however the blocks go.
  std::vector<uint8_t> claim = zippedText(quad);
  const size_t body = claim.size() - 16;
  const uint32_t declared = uint32_t(body * 128 + 17);
  for (int i = 0; i < 4; ++i) claim[16 + size_t(i)] = uint8_t(declared >> (8 * i));
  EXPECT_FALSE(f.parse(claim));
  EXPECT_EQ(f.error(), "compressed body too large for its file");
}

TEST(formats3d_X, EdgeCasesAsTextFiles) {
  const Transform mirrorZ(Matrix({1, 0, 0}, {0, 1, 0}, {0, 0, -1}), {0, 0, 0});
  {  // A quad is two triangles (a0 a1 a2) (a0 a2 a3); a two-index face adds
     // nothing; the matrix is taken as stored with the identity.
    auto m = loadX(xText(quadFile("")));
    MeshModel* f = find(m.get(), "F");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getLocalPosition(), Vector(5, 6, 7));
    EXPECT_EQ(f->getLocalScale(), Vector(1, 2, 1));
    const Surface& s = *f->surfaces()[0];
    ASSERT_EQ(s.triangleCount(), 2);
    EXPECT_EQ(s.vertex(s.triangle(1).verts[2]).position(), Vector(0, 1, 0));
    EXPECT_NE(s.vertex(0).getNormal().length(), 0);  // computed
    // Mirrored: each fan triangle reversed.
    auto r = loadX(xText(quadFile("")), 0, mirrorZ);
    const Surface& q = *find(r.get(), "F")->surfaces()[0];
    EXPECT_EQ(q.vertex(q.triangle(0).verts[1]).position(), Vector(1, 1, 0));
  }
  {  // Lists whose count is not the vertex count are ignored whole; a
     // material number past the Brushes uses the first; a face naming a
     // vertex past the list is dropped; a colour for a vertex past the
     // list is passed over.
    auto m = loadX(
        xText("Frame F { Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 3; 3;0,1,2;, 3;0,1,9;, 3;1,2,0;;\n"
              " MeshTextureCoords { 2; 0.5;0.5;, 0.5;0.5;; }\n"
              " MeshNormals { 2; 0;0;1;, 0;0;1;; 0; }\n"
              " MeshVertexColors { 3; 0;1;0;0;1;, 7;0;1;0;1;, 2;0;0;1;1;; }\n"
              " MeshMaterialList { 1; 3; 0, 0, 5;; Material { 1;0;0;0;; 0; 0;0;0;; 0;0;0;; } }\n"
              "} }\n"));
    const Surface& s = *find(m.get(), "F")->surfaces()[0];
    EXPECT_EQ(s.triangleCount(), 2);
    EXPECT_EQ(s.vertex(0).tex[0][0], 0);
    EXPECT_NE(s.vertex(0).getNormal().length(), 0);
    EXPECT_EQ(s.vertex(0).color[0], 1);
    EXPECT_EQ(s.vertex(0).color[1], 0);
    EXPECT_EQ(s.getBrush().getRed(), 1);
    EXPECT_EQ(s.getBrush().getAlpha(), 1);  // file alpha 0: the default
  }
  {  // Coordinates without a v flip into both sets; stored normals kept;
     // a material by reference with a texture ends white; a later
     // definition of the same name does not win.
    auto m = loadX(
        xText("Material Red { 1;0;0;0.5;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"red.png\"; } }\n"
              "Material Red { 0;1;0;1;; 0; 0;0;0;; 0;0;0;; }\n" +
              quadFile(" MeshTextureCoords { 4; 0;0.25;, 1;0;, 1;1;, 0;1;; }\n"
                       " MeshNormals { 4; 0;0;2;, 0;0;1;, 0;0;1;, 0;0;1;; 0; }\n"
                       " MeshMaterialList { 1; 1; 0;; { Red } }\n")));
    const Surface& s = *find(m.get(), "F")->surfaces()[0];
    EXPECT_EQ(s.vertex(0).tex[0][1], 0.25f);
    EXPECT_EQ(s.vertex(0).tex[1][1], 0.25f);
    EXPECT_EQ(s.vertex(0).getNormal(), Vector(0, 0, 1));
    const Brush& b = s.getBrush();
    EXPECT_EQ(b.getRed(), 1);
    EXPECT_EQ(b.getGreen(), 1);
    EXPECT_EQ(b.getAlpha(), 0.5f);
  }
  const std::string anim =
      "AnimTicksPerSecond { 24; }\n"  // a template nobody declared
      "AnimationSet S { Animation { { F }\n"
      "  AnimationKey { 0; 2; 0;4;2,0,0,0;;, 30;4;0,0,0,1;;; }\n"
      "  AnimationKey { 1; 1; 10;3;-2,3,-4;;; }\n"
      "  AnimationKey { 2; 1; 20;3;1,2,3;;; }\n"
      "  AnimationKey { 4; 1; 40;16;1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;; }\n"
      "} }\n";
  {  // Keys as stored with the identity: rotations not normalised, scales
     // without signs; the Animator's length is the highest key time.
    auto m = loadX(xText(quadFile("", anim)));
    const Animation* k = animationOf(*m, find(m.get(), "F"));
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->rotationKeyCount(), 2);
    EXPECT_EQ(k->rotationKeys()[0].w, 2);
    EXPECT_EQ(k->scaleAt(10), Vector(2, 3, 4));
    EXPECT_EQ(k->positionAt(20), Vector(1, 2, 3));
    EXPECT_EQ(m->getAnimator()->sequenceLength(0), 40);
  }
  {  // Mirrored: the rotation angle changes sign (90 degrees about z).
    const float h = std::sqrt(0.5f);
    auto m =
        loadX(xText(quadFile("",
                            "AnimationSet S { Animation { { F }\n"
                            " AnimationKey { 0; 1; 0;4;" +
                                std::to_string(h) + ",0,0," + std::to_string(h) + ";;; } } }\n")),
             0, mirrorZ);
    const AnimKey& q = animationOf(*m, find(m.get(), "F"))->rotationKeys()[0];
    EXPECT_TRUE(near(Quat(q.w, q.x, q.y, q.z), Quat(h, 0, 0, h), 1e-5f));
    // A rotation about x: the mirrored axis flips too, with the angle.
    auto x =
        loadX(xText(quadFile("",
                            "AnimationSet S { Animation { { F }\n"
                            " AnimationKey { 0; 1; 0;4;" +
                                std::to_string(h) + "," + std::to_string(h) + ",0,0;;; } } }\n")),
             0, mirrorZ);
    const AnimKey& p = animationOf(*x, find(x.get(), "F"))->rotationKeys()[0];
    EXPECT_TRUE(near(Quat(p.w, p.x, p.y, p.z), Quat(h, -h, 0, 0), 1e-5f));
  }
  {  // An animation set before its frames animates nothing.
    auto m = loadX(xText(quadFile("", "", anim)));
    EXPECT_EQ(animationOf(*m, find(m.get(), "F"))->rotationKeyCount(), 0);
    EXPECT_EQ(m->getAnimator()->sequenceLength(0), 0);
  }
  {  // Collapse: no keys, no Animator.  Animation only: frames and
     // transforms, no geometry.
    auto c = loadX(xText(quadFile("", anim)), loadflags::kCollapse);
    EXPECT_EQ(c->getAnimator(), nullptr);
    EXPECT_EQ(find(c.get(), "F")->animation().rotationKeyCount(), 0);
    auto a = loadX(xText(quadFile("", anim)), loadflags::kAnimationOnly);
    MeshModel* f = find(a.get(), "F");
    EXPECT_EQ(f->surfaces().size(), 0u);
    EXPECT_EQ(f->getLocalPosition(), Vector(5, 6, 7));
    EXPECT_EQ(animationOf(*a, f)->rotationKeyCount(), 2);
  }
  {  // Frame names of any length are kept, with their subtrees.
    const std::string name(200, 'n');
    auto m = loadX(xText("Frame " + name + " { Frame inner { } }\n"));
    ASSERT_NE(find(m.get(), name), nullptr);
    EXPECT_NE(find(m.get(), "inner"), nullptr);
  }
  // Not .x files, or broken structure: null.
  for (const char* bad : {"xof 0302txt 0032 Frame F {", "xof 0302txt 0016 Frame F {}",
                          "xof 0302xyz 0032", "xyz 0302txt 0032 Frame F {}", "xof"}) {
    const std::string s = bad;
    EXPECT_EQ(loadX(std::vector<uint8_t>(s.begin(), s.end())), nullptr) << bad;
  }
}

TEST(formats3d_X, BinaryWithDoubleFloats) {
  for (bool doubles : {false, true}) {
    testing3d::XBinaryWriter w(doubles);
    w.token(31);  // a template declaration, skipped
    w.name("Extra");
    w.token(10);
    w.token(5);
    for (int i = 0; i < 16; ++i) w.bytes.push_back(uint8_t(i));
    w.token(41);
    w.name("x");
    w.token(20);
    w.close();
    w.open("Frame", "F");
    w.open("FrameTransformMatrix");
    w.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1, 0.2, 0.3, 1});
    w.close();
    w.open("Mesh");
    w.ints({3});
    w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
    w.ints({1, 3, 0, 1, 2});
    w.open("MeshMaterialList");
    w.ints({1, 1, 0});
    w.open("Material");
    w.floats({0.25, 0.5, 0.75, 1, 0, 0, 0, 0, 0, 0, 0});
    w.open("TextureFilename");
    w.string("none.png");
    w.close();
    w.close();
    w.close();
    w.close();
    w.close();
    auto m = loadX(w.bytes);
    ASSERT_NE(m, nullptr) << doubles;
    MeshModel* f = find(m.get(), "F");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(near(f->getLocalPosition(), Vector(0.1f, 0.2f, 0.3f)));
    ASSERT_EQ(f->surfaces().size(), 1u);
    EXPECT_EQ(f->surfaces()[0]->triangleCount(), 1);
    EXPECT_EQ(f->surfaces()[0]->getBrush().getRed(), 1);  // a texture: white
  }
}

TEST(formats3d_X, RealFilesLoad) {
  setModelTexturesEnabled(false);
  struct Case {
    const char* file;
    int triangles;
    int32_t animLength;
  } cases[] = {
      {"X/anim_test.x", 840, 24},           {"X/test.x", 12, 0},
      {"X/fromtruespace_bin32.x", 6656, 0}, {"X/kwxport_test_cubewithvcolors.x", 12, 0},
      {"X/BCN_Epileptic.X", 5126, 15840},   {"X/Testwuson.X", 3732, 17280},
  };
  for (const Case& c : cases) {
    VX_REAL_FILE(path, c.file);
    std::unique_ptr<MeshModel> m(XMeshLoader().load(path, Transform(), 0));
    ASSERT_NE(m, nullptr) << c.file;
    EXPECT_EQ(triangles(m.get()), c.triangles) << c.file;
    ASSERT_NE(m->getAnimator(), nullptr) << c.file;
    EXPECT_EQ(m->getAnimator()->sequenceLength(0), c.animLength) << c.file;
  }
  {
    VX_REAL_FILE(path, "invalid/empty.x");
    EXPECT_EQ(XMeshLoader().load(path, Transform(), 0), nullptr);
  }
  setModelTexturesEnabled(true);
}

TEST(formats3d_X, HostileCopiesGiveNullOrATree) {
  setModelTexturesEnabled(false);
  testing3d::XBinaryWriter w(false);
  w.open("Frame", "F");
  w.open("Mesh");
  w.ints({4});
  w.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
  w.ints({2, 4, 0, 1, 2, 3, 3, 0, 2, 1});
  w.open("MeshNormals");
  w.ints({4});
  w.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
  w.ints({0});
  w.close();
  w.open("MeshMaterialList");
  w.ints({1, 2, 0, 0});
  w.reference("M");
  w.close();
  w.close();
  w.close();
  w.open("AnimationSet");
  w.open("Animation");
  w.reference("F");
  w.open("AnimationKey");
  w.ints({2, 1, 5, 3});
  w.floats({1, 2, 3});
  w.close();
  w.close();
  w.close();
  std::vector<std::pair<std::vector<uint8_t>, std::vector<testing3d::DamageField>>> seeds;
  {
    std::vector<testing3d::DamageField> fields;
    for (size_t at : w.countFields) fields.push_back({at, 4});
    seeds.emplace_back(w.bytes, fields);
  }
  for (const char* f : {"X/test_cube_binary.x", "X/test_cube_text.x"}) {
    const std::string real = testing3d::realFile(f);
    if (real.empty()) continue;
    std::vector<uint8_t> b;
    ASSERT_TRUE(readWholeFile(real, b));
    seeds.emplace_back(b, std::vector<testing3d::DamageField>{});
  }
  for (const auto& [seed, fields] : seeds) {
    size_t trees = 0;
    testing3d::damageAll(seed, fields, [&](std::span<const uint8_t> b) {
      std::unique_ptr<MeshModel> m(XMeshLoader().loadBytes(b, "x.x", Transform(), 0));
      ASSERT_EQ(meshbuilder::depth(), 0);
      if (!m) return;
      ++trees;
      std::string d;
      describe(m.get(), d);  // touches every vertex and triangle
    });
    EXPECT_GT(trees, 0u);
  }
  setModelTexturesEnabled(true);
}

}  // namespace
}  // namespace vx::e3d
