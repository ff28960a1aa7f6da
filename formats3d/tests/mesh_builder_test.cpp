// The mesh builder: one surface per Brush, vertices in order of first use,
// nested builds, and the mending of bad indices and oversized surfaces.
#include "mesh_builder.h"

#include <gtest/gtest.h>

#include <memory>

#include "mesh_model.h"

namespace vx::e3d {
namespace {

Brush colored(float r, float g, float b) {
  Brush br;
  br.setColor(r, g, b);
  return br;
}

Vertex at(float x, float y, float z) {
  Vertex v;
  v.coords[0] = x, v.coords[1] = y, v.coords[2] = z;
  return v;
}

void addVertices(int n) {
  for (int i = 0; i < n; ++i) meshbuilder::addVertex(at(float(i), 0, 0));
}

TEST(formats3d_MeshBuilder, OneSurfacePerBrushVerticesInOrderOfFirstUse) {
  const Brush red = colored(1, 0, 0), red2 = colored(1, 0, 0), blue = colored(0, 0, 1);
  MeshModel m;
  meshbuilder::begin();
  addVertices(6);
  meshbuilder::addTriangle(5, 3, 1, red);
  meshbuilder::addTriangle(0, 1, 2, blue);
  meshbuilder::addTriangle(1, 3, 4, red2);  // an equal but different Brush value
  {
    // A nested build leaves the outer one untouched.
    meshbuilder::begin();
    addVertices(3);
    meshbuilder::addTriangle(0, 1, 2, blue);
    MeshModel inner;
    meshbuilder::finish(&inner);
    EXPECT_EQ(inner.surfaces().size(), 1u);
  }
  EXPECT_EQ(meshbuilder::vertexCount(), 6);
  meshbuilder::finish(&m);
  ASSERT_EQ(m.surfaces().size(), 2u);
  const Surface* r = m.findSurface(red);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->vertexCount(), 4);  // vertex 0, 2 unused by red; 1 shared with blue
  const float order[] = {5, 3, 1, 4};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r->vertex(i).coords[0], order[i]);
  EXPECT_EQ(r->triangle(1).verts[0], 2);
  EXPECT_EQ(r->triangle(1).verts[2], 3);
  EXPECT_EQ(m.findSurface(blue)->vertexCount(), 3);

  // Finishing into a mesh that has the Brush appends to that surface; a
  // build with vertices and no triangles adds nothing.
  meshbuilder::begin();
  addVertices(3);
  meshbuilder::addTriangle(0, 1, 2, blue);
  meshbuilder::finish(&m);
  meshbuilder::begin();
  addVertices(3);
  meshbuilder::finish(&m);
  ASSERT_EQ(m.surfaces().size(), 2u);
  EXPECT_EQ(m.findSurface(blue)->vertexCount(), 6);
  EXPECT_EQ(m.findSurface(blue)->triangleCount(), 2);
  EXPECT_EQ(meshbuilder::depth(), 0);
}

TEST(formats3d_MeshBuilder, BadIndicesAreDroppedAndBigBrushesSplit) {
  MeshModel m;
  meshbuilder::begin();
  addVertices(3);
  for (auto t : {std::array<int, 3>{0, 1, 3}, {-1, 0, 1}, {0, 1, 2}, {2, 1, 70000}})
    meshbuilder::addTriangle(t[0], t[1], t[2], Brush());
  meshbuilder::finish(&m);
  ASSERT_EQ(m.surfaces().size(), 1u);
  EXPECT_EQ(m.surfaces()[0]->triangleCount(), 1);

  // 70,000 vertices of one Brush, each used once: two surfaces, none with
  // an index past 16 bits.
  MeshModel big;
  meshbuilder::begin();
  const int n = 70002;
  addVertices(n);
  for (int i = 0; i < n; i += 3) meshbuilder::addTriangle(i, i + 1, i + 2, Brush());
  meshbuilder::finish(&big);
  ASSERT_EQ(big.surfaces().size(), 2u);
  int total = 0;
  for (const auto& s : big.surfaces()) {
    EXPECT_LE(s->vertexCount(), meshbuilder::kSurfaceVertices);
    total += s->vertexCount();
    // Every corner still names the vertex it named in the build.
    const Triangle& last = s->triangle(s->triangleCount() - 1);
    EXPECT_EQ(s->vertex(last.verts[2]).coords[0], s->vertex(last.verts[0]).coords[0] + 2);
  }
  EXPECT_EQ(total, n);
  EXPECT_EQ(big.surfaces()[0]->vertexCount(), 65535);

  // Finishing without a mesh discards.
  meshbuilder::begin();
  addVertices(3);
  meshbuilder::addTriangle(0, 1, 2, Brush());
  meshbuilder::finish(nullptr);
  EXPECT_EQ(meshbuilder::depth(), 0);
}

}  // namespace
}  // namespace vx::e3d
