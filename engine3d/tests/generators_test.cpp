// The built-in shapes' layouts and mesh lighting.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include "generators.h"
#include "vexil/testing/e3d_values.h"

namespace vx::e3d {
namespace {

using test::near;

// The sine of 60 degrees, about 0.866. Paired with -.5 it gives a light direction of length 1.
float s60() { return std::sqrt(3.f) / 2; }

// make returns a new model that the caller owns; the loop below wraps it in a unique_ptr at once.
struct Shape {
  const char* name;
  std::function<MeshModel*()> make;
  std::vector<std::pair<int, int>> counts;  // vertices, triangles per surface
};

// The counts follow from the layouts. A sphere of n segments has 2n columns: 2n vertices at each
// pole and n - 1 rings of 2n + 1, where the extra one closes the texture seam. For n = 8 that is
// 16 + 7 * 17 + 16 = 151 vertices, and 2 * 16 + 6 * 32 = 224 triangles. A solid cone of 10 has 10
// tips and 11 base vertices on its side, and a cap of 10 vertices and 10 - 2 = 8 triangles.
TEST(engine3d_Generators, Counts) {
  const Brush b;
  const Shape shapes[] = {
      {"cube", [&] { return createCube(b); }, {{24, 12}}},
      {"sphere 2", [&] { return createSphere(2, b); }, {{13, 8}}},
      {"sphere 8", [&] { return createSphere(8, b); }, {{151, 224}}},
      {"cylinder 3", [&] { return createCylinder(3, false, b); }, {{8, 6}}},
      {"solid cylinder 3", [&] { return createCylinder(3, true, b); }, {{8, 6}, {6, 2}}},
      {"cone 3", [&] { return createCone(3, false, b); }, {{7, 3}}},
      {"solid cone 3", [&] { return createCone(3, true, b); }, {{7, 3}, {3, 1}}},
      {"solid cone 10", [&] { return createCone(10, true, b); }, {{21, 10}, {10, 8}}},
  };
  for (const Shape& s : shapes) {
    std::unique_ptr<MeshModel> m(s.make());
    ASSERT_EQ(m->surfaces().size(), s.counts.size()) << s.name;
    for (size_t n = 0; n < s.counts.size(); ++n) {
      const Surface& sf = *m->surfaces()[n];
      EXPECT_EQ(sf.vertexCount(), s.counts[n].first) << s.name;
      EXPECT_EQ(sf.triangleCount(), s.counts[n].second) << s.name;
      // An index at or past the vertex count would make drawing read outside the surface's
      // vertices.
      for (int32_t t = 0; t < sf.triangleCount(); ++t)
        for (uint16_t v : sf.triangle(t).verts) EXPECT_LT(v, sf.vertexCount()) << s.name;
    }
    // Unit size around the origin.
    const Box& box = m->getBox();
    // Height is exact for these shapes, but width is only bounded: with three segments the corners
    // do not reach 1 on each side. The small margin allows for rounding in the sines and cosines.
    EXPECT_EQ(box.min.y, -1) << s.name;
    EXPECT_EQ(box.max.y, 1) << s.name;
    for (float e : {box.min.x, box.min.z, box.max.x, box.max.z})
      EXPECT_LE(std::fabs(e), 1 + 1e-6f) << s.name;
  }
}

struct Expect {
  int surface, vertex;
  Vector pos, normal;
  float u, v;
};

// Compares only the listed vertices, and also requires the second texture coordinate set to repeat
// the first.
void check(MeshModel& m, const std::vector<Expect>& want, const char* name) {
  for (const Expect& e : want) {
    const Vertex& v = m.surfaces()[size_t(e.surface)]->vertex(e.vertex);
    EXPECT_TRUE(near(v.position(), e.pos)) << name << " vertex " << e.vertex;
    EXPECT_TRUE(near(v.getNormal(), e.normal)) << name << " vertex " << e.vertex;
    EXPECT_NEAR(v.tex[0][0], e.u, 1e-6) << name << " vertex " << e.vertex;
    EXPECT_NEAR(v.tex[0][1], e.v, 1e-6) << name << " vertex " << e.vertex;
    EXPECT_EQ(v.tex[1][0], v.tex[0][0]);
    EXPECT_EQ(v.tex[1][1], v.tex[0][1]);
  }
}

// The corners come back in stored order, because that order decides which side of the triangle is
// the front.
std::array<int, 3> corners(const MeshModel& m, int surface, int t) {
  const Triangle& tr = m.surfaces()[size_t(surface)]->triangle(t);
  return {tr.verts[0], tr.verts[1], tr.verts[2]};
}

TEST(engine3d_Generators, Layouts) {
  const Brush b;
  const float s3 = std::sqrt(3.f) / 2;
  std::unique_ptr<MeshModel> cube(createCube(b)), sphere(createSphere(2, b)),
      cyl(createCylinder(3, true, b)), cone(createCone(3, true, b));
  check(*cube,
        {{0, 0, {-1, 1, -1}, {0, 0, -1}, 0, 0},
         {0, 1, {1, 1, -1}, {0, 0, -1}, 1, 0},
         {0, 2, {1, -1, -1}, {0, 0, -1}, 1, 1},
         {0, 7, {1, -1, -1}, {1, 0, 0}, 0, 1},
         {0, 23, {-1, -1, 1}, {0, -1, 0}, 0, 1}},
        "cube");
  // Face f owns vertices 4f to 4f + 3 and triangles 2f and 2f + 1, which split it as 0, 1, 2 and
  // 0, 2, 3. Triangle 10 is therefore the first of face 5 and starts at vertex 20.
  EXPECT_EQ(corners(*cube, 0, 1), (std::array<int, 3>{0, 2, 3}));
  EXPECT_EQ(corners(*cube, 0, 10), (std::array<int, 3>{20, 21, 22}));
  // Each pole vertex has its u in the middle of its column: (0 + .5) / 4 = .125 and (3 + .5) / 4 =
  // .875. Vertices 4 and 8 share a position but have u 0 and 1, so the texture can close without
  // running backwards.
  check(*sphere,
        {{0, 0, {0, 1, 0}, {0, 1, 0}, .125f, 0},
         {0, 3, {0, 1, 0}, {0, 1, 0}, .875f, 0},
         {0, 4, {0, 0, 1}, {0, 0, 1}, 0, .5f},
         {0, 5, {-1, 0, 0}, {-1, 0, 0}, .25f, .5f},
         {0, 8, {0, 0, 1}, {0, 0, 1}, 1, .5f},
         {0, 12, {0, -1, 0}, {0, -1, 0}, .875f, 1}},
        "sphere");
  EXPECT_EQ(corners(*sphere, 0, 0), (std::array<int, 3>{0, 5, 4}));
  // Triangle 4 is the first of the lower half. It joins the ring's vertices 4 and 5 to the bottom
  // pole vertex 9.
  EXPECT_EQ(corners(*sphere, 0, 4), (std::array<int, 3>{4, 5, 9}));
  // On the side, even vertices are at the top and odd ones at the bottom, column by column. Vertex
  // 3 is the bottom of column 1, at u 1 / 3, and 7 repeats the first column at u 1. The caps are a
  // separate surface because their normals point straight up or down.
  check(*cyl,
        {{0, 0, {0, 1, 1}, {0, 0, 1}, 0, 0},
         {0, 3, {-s3, -1, -.5f}, {-s3, 0, -.5f}, 1.f / 3, 1},
         {0, 7, {0, -1, 1}, {0, 0, 1}, 1, 1},
         {1, 0, {0, 1, 1}, {0, 1, 0}, .5f, 1},
         {1, 5, {s3, -1, -.5f}, {0, -1, 0}, (s3 + 1) / 2, .25f}},
        "cylinder");
  EXPECT_EQ(corners(*cyl, 0, 1), (std::array<int, 3>{0, 3, 1}));
  // Top and bottom vertices alternate in the caps too: 0, 4, 2 is the top and 1, 3, 5 the bottom.
  // The two run in opposite directions so that both face outwards.
  EXPECT_EQ(corners(*cyl, 1, 0), (std::array<int, 3>{0, 4, 2}));
  EXPECT_EQ(corners(*cyl, 1, 1), (std::array<int, 3>{1, 3, 5}));
  // The side has one tip vertex per segment, 0 to 2, with u in the middle of the segment: (2 + .5)
  // / 3 for the last. Base vertices 3 to 6 follow, where 6 repeats 3 at u 1.
  check(*cone,
        {{0, 2, {0, 1, 0}, {0, 1, 0}, 2.5f / 3, 0},
         {0, 3, {0, -1, 1}, {0, 0, 1}, 0, 1},
         {0, 6, {0, -1, 1}, {0, 0, 1}, 1, 1},
         {1, 1, {-s3, -1, -.5f}, {0, -1, 0}, (1 - s3) / 2, .25f}},
        "cone");
  EXPECT_EQ(corners(*cone, 0, 0), (std::array<int, 3>{0, 4, 3}));
  EXPECT_EQ(corners(*cone, 1, 0), (std::array<int, 3>{0, 1, 2}));
  EXPECT_TRUE(cone->surfaces()[1]->getBrush().sharesWith(cone->surfaces()[0]->getBrush()));
}

TEST(engine3d_Generators, SmoothedCubeAndFlip) {
  std::unique_ptr<MeshModel> cube(createCube(Brush()));
  cube->flip();
  const Surface& s = *cube->surfaces()[0];
  // Vertex 4 belongs to the face whose normal was (1, 0, 0), so flipping has to negate it.
  EXPECT_TRUE(near(s.vertex(4).getNormal(), {-1, 0, 0}));
  // Swapping the last two corners turns 0, 1, 2 into 0, 2, 1, so the front side changes together
  // with the normals.
  EXPECT_EQ(corners(*cube, 0, 0), (std::array<int, 3>{0, 2, 1}));
  cube->flip();
  std::unique_ptr<MeshModel> fresh(createCube(Brush()));
  // Compared exactly and not with near: two negations must restore the same values without
  // rounding.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(s.vertex(i).getNormal(), fresh->surfaces()[0]->vertex(i).getNormal());
  for (int t = 0; t < 12; ++t) EXPECT_EQ(corners(*cube, 0, t), corners(*fresh, 0, t));

  // Each face's unit normal counts once per triangle using the corner, so
  // a corner shared by both triangles of a face leans towards that face.
  cube->updateNormals();
  for (int i = 0; i < 24; ++i) {
    const Vector p = s.vertex(i).position(), n = s.vertex(i).getNormal();
    EXPECT_NEAR(n.length(), 1, 1e-6) << i;
    // The cube is centred on the origin, so a normal that points outwards has the same sign as its
    // corner on each axis.
    EXPECT_GT(n.x * p.x, 0) << i;
    EXPECT_GT(n.y * p.y, 0) << i;
    EXPECT_GT(n.z * p.z, 0) << i;
    for (int j = 0; j < i; ++j)
      if (s.vertex(j).position() == p) {
        // Vertices of different faces at one corner must end up with identical normals, so
        // smoothing goes by position and not by index.
        EXPECT_EQ(s.vertex(j).getNormal(), n) << i << " " << j;
      }
  }
  // Vertex 0 is at (-1, 1, -1). The -z face uses this corner in both its triangles and the -x and
  // +y faces in one each, so the sum is (-1, 1, -2), whose length is the root of 6.
  const float r6 = 1 / std::sqrt(6.f);
  EXPECT_TRUE(near(s.vertex(0).getNormal(), Vector{-1, 1, -2} * r6));
}

TEST(engine3d_Generators, LightMesh) {
  // Builds a mesh of one vertex and no triangles, so the result depends on that vertex's position
  // at the origin and its normal alone.
  auto one = [](const Vector& normal) {
    auto* m = new MeshModel;
    Surface* s = m->createSurface(Brush());
    Vertex v;
    v.normal[0] = normal.x, v.normal[1] = normal.y, v.normal[2] = normal.z;
    // Starting red at .1 shows that light is added to the vertex colour and does not replace it.
    v.color[0] = .1f;
    s->addVertex(v);
    return std::unique_ptr<MeshModel>(m);
  };
  // The gain is the light's colour times the cosine at the vertex times range / distance. At 2.5
  // with range 5 the factor is 2, so .6 becomes 1.2, not cut off at 1. At 60 degrees the cosine
  // halves it. A normal of length 2 gains no more than one of length 1. Range 0 adds the plain
  // colour whatever the direction, and a zero normal or zero distance adds nothing.
  struct Case {
    const char* name;
    Vector normal, light;
    float range;
    Vector gain;  // of a (.2, .4, .6) light
  } cases[] = {
      {"head on at the range", {0, 0, -2}, {0, 0, -5}, 5, {.2f, .4f, .6f}},
      {"half the range away", {0, 0, -1}, {0, 0, -2.5f}, 5, {.4f, .8f, 1.2f}},
      {"at 60 degrees", {0, 0, -1}, {0, s60(), -.5f}, 1, {.1f, .2f, .3f}},
      {"behind", {0, 0, -1}, {0, 0, 5}, 5, {}},
      {"flat, facing away", {0, 0, -1}, {0, 0, 5}, 0, {.2f, .4f, .6f}},
      {"no normal", {0, 0, 0}, {0, 0, -5}, 5, {}},
      {"at the light", {0, 0, -1}, {0, 0, 0}, 5, {}},
  };
  for (const Case& c : cases) {
    auto m = one(c.normal);
    lightMesh(*m, .2f, .4f, .6f, c.range, c.light);
    const Vertex& v = m->surfaces()[0]->vertex(0);
    EXPECT_TRUE(near({v.color[0], v.color[1], v.color[2]}, c.gain + Vector{.1f, 0, 0}, 1e-6f))
        << c.name;
  }
}

}  // namespace
}  // namespace vx::e3d
