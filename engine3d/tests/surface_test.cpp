// Surfaces: what reaches the device copy and when.
#include <gtest/gtest.h>

#include "e3d_mesh_test_util.h"
#include "mesh_model.h"
#include "vexil/testing/e3d_values.h"

namespace vx::e3d {
namespace {

using test::deviceVertex;
using test::near;

Vertex at(float x, float y, float z) {
  Vertex v;
  v.coords[0] = x, v.coords[1] = y, v.coords[2] = z;
  return v;
}

Triangle tri(int a, int b, int c) {
  Triangle t;
  t.verts[0] = uint16_t(a), t.verts[1] = uint16_t(b), t.verts[2] = uint16_t(c);
  return t;
}

TEST(engine3d_Surface, ColourPacking) {
  const struct {
    float q;
    uint32_t byte;
  } cases[] = {{1.f, 255}, {0.5f, 127}, {-0.2f, 0}, {0.f, 0}, {2.f, 255}, {0.999f, 254}};
  for (auto c : cases) EXPECT_EQ(Surface::colorByte(c.q), c.byte) << c.q;
}

TEST(engine3d_Surface, CountersAndMarks) {
  MeshModel m;
  Surface* s = m.createSurface(Brush());
  EXPECT_EQ(m.rep().brushCounter, 1);
  EXPECT_EQ(Surface::fromHandle(s->handle()), s);
  const int32_t g0 = m.rep().geometryCounter;
  s->addVertex(at(0, 0, 0));
  s->addVertex(at(1, 0, 0));
  s->addTriangle(tri(0, 1, 0));
  EXPECT_EQ(m.rep().geometryCounter, g0 + 3);
  // Colour, normal and uv writes leave the derived caches valid.
  s->setVertexColor(0, 1, 1, 1);
  s->setVertexNormal(0, {0, 1, 0});
  s->setVertexTexCoords(1, .5f, .5f, 1);
  EXPECT_EQ(m.rep().geometryCounter, g0 + 3);
  s->setVertexCoords(1, {2, 0, 0});
  s->setTriangle(0, tri(1, 0, 1));
  s->clear(false, false);
  EXPECT_EQ(m.rep().geometryCounter, g0 + 6);
  const int32_t id = s->handle();
  { MeshModel copy(m); }  // a shared rep outlives its copies
  EXPECT_EQ(Surface::fromHandle(id), s);
}

TEST(engine3d_Surface, UploadGrowsAndRewritesOnlyWhatChanged) {
  test::with3DScene([] {
    MeshModel m;
    Surface* s = m.createSurface(Brush());
    for (int i = 0; i < 10; ++i) {
      s->addVertex(at(float(i), 0, 0));
      s->addTriangle(tri(i, (i + 1) % 10, (i + 2) % 10));
    }
    MeshBuffer* mb = s->meshBuffer();
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(s->vertexCapacity(), 10);
    EXPECT_EQ(s->meshBuffer(), mb);  // nothing changed: the same buffer

    // Scribble over the device copy: only what the marks say gets rewritten.
    std::memset(mb->vertices(), 0xAB, size_t(10) * MeshBuffer::kVertexBytes);
    s->setVertexColor(7, 1, .5f, -.2f);
    EXPECT_EQ(s->uploadedVertices(), 7);
    s->meshBuffer();
    EXPECT_EQ(deviceVertex(*mb, 0).argb, 0xABABABABu);
    EXPECT_EQ(deviceVertex(*mb, 7).argb, 0xFFFF7F00u);
    EXPECT_EQ(deviceVertex(*mb, 9).pos[0], 9.f);

    // One more vertex: a new buffer of 10/2 + 11 and a full rewrite.
    s->addVertex(at(10, 0, 0));
    MeshBuffer* grown = s->meshBuffer();
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(s->vertexCapacity(), 16);
    EXPECT_EQ(s->triangleCapacity(), 15);
    EXPECT_EQ(grown->maxVertices(), 16);
    EXPECT_EQ(deviceVertex(*grown, 0).argb, 0xFF000000u);
    EXPECT_EQ(deviceVertex(*grown, 10).pos[0], 10.f);
    EXPECT_EQ(grown->indices()[27], 9);
  });
}

TEST(engine3d_Surface, DanglingTrianglesUploadDegenerateUntilTheirVerticesArrive) {
  test::with3DScene([] {
    MeshModel m;
    Surface* s = m.createSurface(Brush());
    s->addTriangle(tri(0, 1, 2));  // before its vertices
    s->addVertex(at(0, 0, 0));
    MeshBuffer* mb = s->meshBuffer();
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(mb->indices()[1], 0);
    EXPECT_EQ(s->uploadedTriangles(), 0);
    s->addVertex(at(1, 0, 0));
    s->addVertex(at(0, 1, 0));
    mb = s->meshBuffer();
    EXPECT_EQ(mb->indices()[1], 1);
    EXPECT_EQ(mb->indices()[2], 2);
    EXPECT_EQ(s->uploadedTriangles(), 1);

    // clear(1, 0) keeps the triangle, which dangles until new vertices come.
    s->clear(true, false);
    EXPECT_EQ(s->triangleCount(), 1);
    s->addVertex(at(5, 0, 0));
    mb = s->meshBuffer();
    EXPECT_EQ(deviceVertex(*mb, 0).pos[0], 5.f);
    EXPECT_EQ(mb->indices()[2], 0);
    s->addVertex(at(6, 0, 0));
    s->addVertex(at(5, 1, 0));
    mb = s->meshBuffer();
    EXPECT_EQ(mb->indices()[2], 2);
  });
}

TEST(engine3d_Surface, NoDeviceNoBufferAndNothingLost) {
  MeshModel m;
  Surface* s = m.createSurface(Brush());
  EXPECT_EQ(s->meshBuffer(), nullptr);  // empty
  s->addVertex(at(1, 2, 3));
  EXPECT_EQ(s->meshBuffer(), nullptr);  // no scene: tried again next time
  EXPECT_EQ(s->uploadedVertices(), 0);
}

TEST(engine3d_Surface, UpdateNormalsSmoothsSharedPositions) {
  test::with3DScene([] {
    MeshModel m;
    Surface* s = m.createSurface(Brush());
    // Two faces meeting at a right angle along the z axis; the corner
    // vertices appear twice (as at a texture seam).
    for (auto p : {Vector{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}})
      s->addVertex(at(p.x, p.y, p.z));
    s->addVertex(at(9, 9, 9));  // used by nothing
    s->addVertex(at(7, 7, 7));  // only in a degenerate triangle
    s->addTriangle(tri(0, 1, 2));
    s->addTriangle(tri(3, 4, 5));
    s->addTriangle(tri(7, 7, 7));
    s->meshBuffer();
    s->updateNormals();
    const float r = 1 / std::sqrt(2.f);
    EXPECT_TRUE(near(s->vertex(0).getNormal(), {r, r, 0}));
    EXPECT_TRUE(near(s->vertex(3).getNormal(), {r, r, 0}));
    EXPECT_TRUE(near(s->vertex(2).getNormal(), {0, 1, 0}));
    EXPECT_TRUE(near(s->vertex(4).getNormal(), {1, 0, 0}));
    EXPECT_EQ(s->vertex(6).getNormal(), Vector());
    EXPECT_EQ(s->vertex(7).getNormal(), Vector());
    // The new normals reach the device.
    EXPECT_EQ(s->uploadedVertices(), 0);
    EXPECT_NEAR(test::deviceVertex(*s->meshBuffer(), 0).normal[0], r, 1e-6);
  });
}

}  // namespace
}  // namespace vx::e3d
