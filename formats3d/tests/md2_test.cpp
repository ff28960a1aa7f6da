// MD2 models: decoding, the shared rep, the frame animation's modes and
// transitions, rejected and damaged files, and the normal table.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "damage.h"
#include "md2_model.h"
#include "mesh_loader.h"
#include "real_files.h"
#include "vexil/graphics_device.h"
#include "vexil/testing/md2_writer.h"

namespace vx::e3d {
namespace {

using testing3d::MD2Spec;
using testing3d::writeMD2;

std::unique_ptr<MD2Model> make(const MD2Spec& s = {}) {
  return std::make_unique<MD2Model>(writeMD2(s).bytes);
}

TEST(formats3d_MD2, DecodesRepVerticesFramesAndWinding) {
  auto m = make();
  ASSERT_TRUE(m->loaded());
  const MD2Rep& r = m->rep();
  EXPECT_EQ(r.frameCount(), 4);
  // Keys (st << 16 | xyz): 0, 1, 2, then (3, 0) and (1, 3) are new.
  ASSERT_EQ(r.vertexCount(), 5);
  EXPECT_EQ(r.indices(), (std::vector<uint16_t>{0, 2, 1, 3, 4, 2}));
  const float uv[5][2] = {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {1, 1}, {0.5f, 0}};
  for (int v = 0; v < 5; ++v) {
    EXPECT_EQ(r.texCoords(v)[0], uv[v][0]) << v;
    EXPECT_EQ(r.texCoords(v)[1], uv[v][1]) << v;
  }
  // Rep vertex 4 is file vertex 3: file (10f + 3, 3, 6) in engine axes.
  Vector p, n;
  r.decode(2, 4, p, n);
  EXPECT_EQ(p, Vector(3, 6, 23));
  EXPECT_EQ(n, md2Normals()[3]);
  EXPECT_EQ(r.box(), Box(Vector(0, 0, 0), Vector(3, 6, 33)));
}

// Many texture coordinates over few positions: the bounds cost one decode
// per position a frame, not one per vertex/coordinate pair.
TEST(formats3d_MD2, BoundsWorkFollowsTheFramesPositions) {
  MD2Spec s;
  s.frames = 25;
  s.numXyz = 3;
  s.st.clear();
  s.tris.clear();
  for (uint16_t t = 0; t < 333; ++t) {
    for (int c = 0; c < 3; ++c) s.st.push_back({int16_t(t), int16_t(c)});
    s.tris.push_back({0, 1, 2, uint16_t(3 * t), uint16_t(3 * t + 1), uint16_t(3 * t + 2)});
  }
  const uint64_t before = MD2Rep::boundsDecodes();
  auto m = make(s);
  ASSERT_TRUE(m->loaded());
  EXPECT_EQ(m->rep().vertexCount(), 999);
  EXPECT_EQ(MD2Rep::boundsDecodes() - before, uint64_t(s.frames * s.numXyz));
  // Frame f puts file vertex n at (10f + n, n, 2n): engine (n, 2n, 10f + n).
  EXPECT_EQ(m->rep().box(), Box(Vector(0, 0, 0), Vector(2, 4, 242)));
}

TEST(formats3d_MD2, NormalTableIsUnitAndInEngineAxes) {
  const Vector* t = md2Normals();
  for (int n = 0; n < 162; ++n) EXPECT_NEAR(t[n].length(), 1.0f, 2e-6f) << n;
  EXPECT_EQ(t[0], Vector(0, 0.850651f, -0.525731f));
  EXPECT_EQ(t[161], Vector(-0.587785f, -0.425325f, -0.688191f));
  // Every entry differs from every other.
  for (int a = 0; a < 162; ++a)
    for (int b = a + 1; b < 162; ++b) ASSERT_GT(t[a].distance(t[b]), 0.1f) << a << " " << b;
}

TEST(formats3d_MD2, AnimationModesTable) {
  struct Case {
    const char* what;
    int first, last, mode;
    float speed;
    std::vector<float> times;  // after each update of 1
    std::vector<int> a, b;
    bool animatingAtEnd;
  } cases[] = {
      {"loop never shows the last frame as A",
       0,
       3,
       1,
       1,
       {1, 2, 0, 1},
       {1, 2, 0, 1},
       {2, 0, 1, 2},
       true},
      {"ping-pong reflects the overshoot",
       0,
       3,
       2,
       1.25f,
       {1.25f, 2.5f, 2.25f, 1, 0.25f},
       {1, 2, 2, 1, 0},
       {2, 3, 3, 2, 1},
       true},
      {"one-shot stops on the bound",
       0,
       3,
       3,
       1.25f,
       {1.25f, 2.5f, 3},
       {1, 2, 3},
       {2, 3, 3},
       false},
      {"one-shot backwards", 0, 3, 3, -2, {1, 0}, {1, 0}, {2, 1}, false},
      {"first > last and 9999 clamp", 9999, 1, 3, 1, {2, 3}, {2, 3}, {3, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = make();
    m->animate(c.first, c.last, c.mode, c.speed, 0);
    for (size_t i = 0; i < c.times.size(); ++i) {
      m->animate(1.0f);
      EXPECT_FLOAT_EQ(m->animTime(), c.times[i]) << "update " << i;
      EXPECT_EQ(m->frameA(), c.a[i]) << "update " << i;
      EXPECT_EQ(m->frameB(), c.b[i]) << "update " << i;
    }
    EXPECT_EQ(m->animating(), c.animatingAtEnd);
  }
}

TEST(formats3d_MD2, StillFramesAndTransitions) {
  {  // One frame, or speed 0: that frame, not animating.
    auto m = make();
    m->animate(2, 2, 1, 1, 0);
    EXPECT_FALSE(m->animating());
    EXPECT_EQ(m->frameA(), 2);
    EXPECT_EQ(m->frameB(), 2);
    m->animate(0, 3, 1, 0, 0);
    EXPECT_FALSE(m->animating());
    EXPECT_EQ(m->frameA(), 0);
  }
  {  // A transition of 10 runs ten updates whatever the elapsed times, then
     // advances time in the tenth.
    auto m = make();
    m->animate(3, 3, 1, 0, 0);  // frame 3 on screen
    m->animate(0, 3, 1, 1, 10);
    EXPECT_TRUE(m->mode() & MD2Model::kTransition);
    std::vector<uint8_t> buf(size_t(m->rep().vertexCount()) * MeshBuffer::kVertexBytes);
    for (int n = 1; n <= 9; ++n) {
      m->animate(n * 0.37f);
      ASSERT_TRUE(m->mode() & MD2Model::kTransition) << n;
      EXPECT_EQ(m->animTime(), 0);
      // Vertex 0 blends from frame 3 (z 30) to frame 0 (z 0).
      m->fill(buf.data());
      float z;
      std::memcpy(&z, buf.data() + 8, 4);
      EXPECT_NEAR(z, 30 - 3 * n, 1e-4f) << n;
    }
    m->animate(1.0f);
    EXPECT_EQ(m->mode(), 1);
    EXPECT_EQ(m->animTime(), 1);
    // A transition into a still frame ends stopped.
    m->animate(2, 2, 1, 1, 2);
    EXPECT_TRUE(m->animating());
    m->animate(1.0f);
    m->animate(1.0f);
    EXPECT_FALSE(m->animating());
  }
  {  // Two entities share the rep; freeing one leaves the other whole.
    auto m = make();
    std::unique_ptr<MD2Model> copy(static_cast<MD2Model*>(m->clone()));
    EXPECT_EQ(&copy->rep(), &m->rep());
    EXPECT_EQ(m->rep().references, 2);
    m.reset();
    EXPECT_EQ(copy->rep().references, 1);
    copy->animate(0, 3, 1, 1, 0);
    copy->animate(0.5f);
    std::vector<uint8_t> buf(size_t(copy->rep().vertexCount()) * MeshBuffer::kVertexBytes);
    copy->fill(buf.data());
    float z;
    std::memcpy(&z, buf.data() + 8, 4);
    EXPECT_EQ(z, 5);  // halfway from frame 0 to frame 1
  }
}

TEST(formats3d_MD2, RejectedFilesLoadNothing) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    const char* what;
    std::function<void(MD2Spec&)> spec;  // damage in what is written
    std::function<void(Bytes&)> bytes;   // or in the bytes afterwards
  } cases[] = {
      {"vertex index outside num_xyz", [](MD2Spec& s) { s.tris[1][2] = 4; }, nullptr},
      {"texture index outside num_st", [](MD2Spec& s) { s.tris[0][4] = 9; }, nullptr},
      {"frame size below its vertices", [](MD2Spec& s) { s.frameSizeExtra = -4; }, nullptr},
      {"frames past the end of the file", nullptr, [](Bytes& b) { b.resize(b.size() - 1); }},
      {"another ident", nullptr, [](Bytes& b) { b[0] = 'X'; }},
      {"another version", nullptr, [](Bytes& b) { b[4] = 7; }},
      {"header cut short", nullptr, [](Bytes& b) { b.resize(67); }},
      {"negative triangle count", nullptr, [](Bytes& b) { b[32 + 3] = 0x80; }},
  };
  for (const Case& c : cases) {
    MD2Spec s;
    if (c.spec) c.spec(s);
    Bytes bytes = writeMD2(s).bytes;
    if (c.bytes) c.bytes(bytes);
    MD2Model m(bytes);
    EXPECT_FALSE(m.loaded()) << c.what;
    m.animate(0, 3, 1, 1, 5);  // harmless on an empty model
    m.animate(1.0f);
  }
  // Mended, not rejected: a normal index past the table, a zero skin size.
  MD2Spec s;
  s.skinWidth = 0;
  auto f = writeMD2(s);
  f.bytes[68 + 16 + 24 + 40 + 3] = 200;  // frame 0, vertex 0, normal byte
  MD2Model m(f.bytes);
  ASSERT_TRUE(m.loaded());
  Vector p, n;
  m.rep().decode(0, 0, p, n);
  EXPECT_EQ(n, md2Normals()[161]);
  EXPECT_EQ(m.rep().texCoords(1)[0], 0);
  EXPECT_EQ(m.rep().texCoords(1)[1], 0);
}

TEST(formats3d_MD2, HostileCopiesLoadOrAreEmpty) {
  std::vector<testing3d::DamageField> fields;
  for (size_t at = 8; at < 68; at += 4) fields.push_back({at, 4});
  std::vector<std::vector<uint8_t>> seeds{writeMD2({}).bytes};
  const std::string real = testing3d::realFile("MD2/faerie.md2");
  if (!real.empty()) {
    seeds.emplace_back();
    ASSERT_TRUE(readWholeFile(real, seeds.back()));
  }
  for (const auto& seed : seeds) {
    size_t loaded = 0;
    testing3d::damageAll(seed, fields, [&](std::span<const uint8_t> b) {
      MD2Model m(b);
      if (!m.loaded()) return;
      ++loaded;
      const MD2Rep& r = m.rep();
      ASSERT_LE(r.vertexCount(), 65535);
      for (uint16_t i : r.indices()) ASSERT_LT(i, r.vertexCount());
      m.animate(0, 9999, 2, 1.5f, 2);
      for (int k = 0; k < 4; ++k) m.animate(1.0f);
      std::vector<uint8_t> buf(size_t(r.vertexCount()) * MeshBuffer::kVertexBytes);
      m.fill(buf.data());
    });
    EXPECT_GT(loaded, 0u);
  }
}

}  // namespace
}  // namespace vx::e3d

namespace vx::e3d {
namespace {

TEST(formats3d_MD2, RealFilesLoadWithTheirCounts) {
  struct Case {
    const char* file;
    int frames, repVertices, triangles;
  } cases[] = {{"MD2/faerie.md2", 198, 503, 654}, {"MD2/sydney.md2", 198, 482, 679}};
  for (const Case& c : cases) {
    VX_REAL_FILE(path, c.file);
    MD2Model m(path);
    ASSERT_TRUE(m.loaded()) << c.file;
    EXPECT_EQ(m.animLength(), c.frames) << c.file;
    EXPECT_EQ(m.rep().vertexCount(), c.repVertices) << c.file;
    EXPECT_EQ(m.rep().triangleCount(), c.triangles) << c.file;
  }
}

// The stored normal index of each vertex against the geometry: averaging
// the face normals of the vertices that carry an index, over both files and
// every frame, must land closest to that index's own table entry for
// nearly every index.  A wrong or mis-permuted table fails this.
TEST(formats3d_MD2, StoredNormalsMatchTheGeometry) {
  std::vector<Vector> sum(162);
  for (const char* file : {"MD2/faerie.md2", "MD2/sydney.md2"}) {
    VX_REAL_FILE(path, file);
    MD2Model m(path);
    ASSERT_TRUE(m.loaded());
    const MD2Rep& r = m.rep();
    const auto& idx = r.indices();
    for (int32_t f = 0; f < r.frameCount(); ++f) {
      std::vector<Vector> pos(size_t(r.vertexCount())), vn(size_t(r.vertexCount()));
      std::vector<int> code(size_t(r.vertexCount()));
      for (int32_t v = 0; v < r.vertexCount(); ++v) {
        Vector n;
        r.decode(f, v, pos[size_t(v)], n);
        uint8_t b[4];
        r.packed(f, v, b);
        code[size_t(v)] = b[3];
      }
      for (size_t t = 0; t < idx.size(); t += 3) {
        const Vector &a = pos[idx[t]], &b = pos[idx[t + 1]], &c = pos[idx[t + 2]];
        const Vector fn = (b - a).cross(c - a);
        for (int k = 0; k < 3; ++k) vn[idx[t + size_t(k)]] += fn;
      }
      for (size_t v = 0; v < vn.size(); ++v)
        if (vn[v].length() > 0 && code[v] < 162) sum[size_t(code[v])] += vn[v].normalized();
    }
  }
  const Vector* table = md2Normals();
  int used = 0, good = 0;
  for (int i = 0; i < 162; ++i) {
    if (sum[size_t(i)].length() == 0) continue;
    ++used;
    const Vector d = sum[size_t(i)].normalized();
    int best = 0;
    for (int k = 1; k < 162; ++k)
      if (table[k].dot(d) > table[best].dot(d)) best = k;
    good += best == i;
  }
  EXPECT_GE(used, 155);
  EXPECT_GE(good, 155) << "of " << used;
}

}  // namespace
}  // namespace vx::e3d
