/*
 * Builds cube, sphere, cylinder and cone meshes out of computed vertices and index triples, and
 * adds a light's colour to the vertices of an existing mesh. Each shape adds its vertices to a
 * surface first, in a fixed order, and the triangle loops then work out indices from that order,
 * so the two halves of a shape must be changed together. Vertices are repeated wherever a normal
 * or texture coordinate has to differ at one position. The meshes are made with new and handed
 * back as plain pointers.
 */
#include "generators.h"

#include <cmath>

namespace vx::e3d {
namespace {

constexpr float kPi = 3.14159265358979f;

Vertex makeVertex(const Vector& p, const Vector& n, float u, float v) {
  Vertex vx;
  vx.coords[0] = p.x, vx.coords[1] = p.y, vx.coords[2] = p.z;
  vx.normal[0] = n.x, vx.normal[1] = n.y, vx.normal[2] = n.z;
  // Both texture coordinate sets start out the same.
  vx.tex[0][0] = vx.tex[1][0] = u;
  vx.tex[0][1] = vx.tex[1][1] = v;
  return vx;
}

// Indices are cut to 16 bits, so one above 65535 would name a different vertex. A sphere of 100
// segments has 20299 vertices and fits.
void tri(Surface* s, int32_t a, int32_t b, int32_t c) {
  Triangle t;
  t.verts[0] = uint16_t(a), t.verts[1] = uint16_t(b), t.verts[2] = uint16_t(c);
  s->addTriangle(t);
}

// The point at yaw a: (0, 0, 1) turned about y.
void pointAt(float a, float& x, float& z) {
  x = -std::sin(a);
  z = std::cos(a);
}

}  // namespace

MeshModel* createCube(const Brush& b) {
  static const int kFaces[6][4] = {{2, 3, 1, 0}, {3, 7, 5, 1}, {7, 6, 4, 5},
                                   {6, 2, 0, 4}, {6, 7, 3, 2}, {0, 1, 5, 4}};
  static const Vector kNormals[6] = {{0, 0, -1}, {1, 0, 0},  {0, 0, 1},
                                     {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  static const float kUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  auto* m = new MeshModel;
  Surface* s = m->createSurface(b);
  for (int f = 0; f < 6; ++f) {
    for (int c = 0; c < 4; ++c) {
      const int k = kFaces[f][c];
      // The corner number's bits choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5
      // (binary 101) is (1, -1, 1).
      const Vector p{(k & 1) ? 1.f : -1.f, (k & 2) ? 1.f : -1.f, (k & 4) ? 1.f : -1.f};
      s->addVertex(makeVertex(p, kNormals[f], kUV[c][0], kUV[c][1]));
    }
    // Faces share no vertices, as each needs its own normal: face 2 owns 8..11 and gives triangles
    // 8 9 10 and 8 10 11.
    const int32_t base = f * 4;
    tri(s, base, base + 1, base + 2);
    tri(s, base, base + 2, base + 3);
  }
  return m;
}

MeshModel* createSphere(int32_t n, const Brush& b) {
  auto* m = new MeshModel;
  Surface* s = m->createSurface(b);
  const int32_t h = n * 2;
  // One pole vertex per slice, so that each can carry the u of its slice's middle: with h = 4
  // these are .125, .375, .625 and .875.
  for (int32_t j = 0; j < h; ++j)
    s->addVertex(makeVertex({0, 1, 0}, {0, 1, 0}, (float(j) + .5f) / float(h), 0));
  for (int32_t r = 1; r < n; ++r) {
    // The angle rises from just above -pi/2, and y is -sin(p), so rings run from top to bottom.
    // With n = 4 the first ring has p = -pi/4 and y about .707.
    const float p = float(r) * kPi / float(n) - kPi / 2;
    // A ring has h + 1 vertices: the last repeats the first position with u = 1. Taking j % h
    // makes the two positions exactly equal, so the seam has no gap.
    for (int32_t j = 0; j <= h; ++j) {
      const float a = float(j % h) * kPi * 2 / float(h);
      const Vector q{-std::sin(a) * std::cos(p), -std::sin(p), std::cos(a) * std::cos(p)};
      s->addVertex(makeVertex(q, q, float(j) / float(h), float(r) / float(n)));
    }
  }
  for (int32_t j = 0; j < h; ++j)
    s->addVertex(makeVertex({0, -1, 0}, {0, -1, 0}, (float(j) + .5f) / float(h), 1));
  for (int32_t j = 0; j < h; ++j) tri(s, j, h + j + 1, h + j);
  for (int32_t r = 1; r < n - 1; ++r)
    for (int32_t j = 0; j < h; ++j) {
      // Ring r starts at (h + 1) * r - 1, after the h pole vertices: with h = 4, ring 1 starts at
      // 4 and ring 2 at 9. Adding h + 1 gives the same column one ring down.
      const int32_t a = (h + 1) * r + j - 1;
      tri(s, a, a + 1, a + h + 2);
      tri(s, a, a + h + 2, a + h + 1);
    }
  for (int32_t j = 0; j < h; ++j) {
    // Here a is in the last ring, and a + h + 1 is the lower pole vertex of the same slice.
    const int32_t a = (h + 1) * (n - 1) + j - 1;
    tri(s, a, a + 1, a + h + 1);
  }
  return m;
}

MeshModel* createCylinder(int32_t n, bool solid, const Brush& b) {
  auto* m = new MeshModel;
  Surface* s = m->createSurface(b);
  for (int32_t i = 0; i <= n; ++i) {
    float x, z;
    pointAt(float(i % n) * kPi * 2 / float(n), x, z);
    const float u = float(i) / float(n);
    s->addVertex(makeVertex({x, 1, z}, {x, 0, z}, u, 0));
    s->addVertex(makeVertex({x, -1, z}, {x, 0, z}, u, 1));
  }
  for (int32_t i = 0; i < n; ++i) {
    // Side vertices come in pairs, top even and bottom odd: the first quad is 0 2 3 and 0 3 1.
    tri(s, 2 * i, 2 * i + 2, 2 * i + 3);
    tri(s, 2 * i, 2 * i + 3, 2 * i + 1);
  }
  if (solid) {
    Surface* c = m->createSurface(b);
    for (int32_t i = 0; i < n; ++i) {
      float x, z;
      pointAt(float(i) * kPi * 2 / float(n), x, z);
      const float u = (x + 1) * .5f, v = (z + 1) * .5f;
      c->addVertex(makeVertex({x, 1, z}, {0, 1, 0}, u, v));
      c->addVertex(makeVertex({x, -1, z}, {0, -1, 0}, u, v));
    }
    // Each cap is a fan of n - 2 triangles, from vertex 0 on top and 1 below. The windings are
    // opposite so that the caps face away from each other: i = 2 gives 0 4 2 and 1 3 5.
    for (int32_t i = 2; i < n; ++i) {
      tri(c, 0, 2 * i, 2 * i - 2);
      tri(c, 1, 2 * i - 1, 2 * i + 1);
    }
  }
  return m;
}

MeshModel* createCone(int32_t n, bool solid, const Brush& b) {
  auto* m = new MeshModel;
  Surface* s = m->createSurface(b);
  for (int32_t i = 0; i < n; ++i)
    s->addVertex(makeVertex({0, 1, 0}, {0, 1, 0}, (float(i) + .5f) / float(n), 0));
  for (int32_t i = 0; i <= n; ++i) {
    float x, z;
    pointAt(float(i % n) * kPi * 2 / float(n), x, z);
    s->addVertex(makeVertex({x, -1, z}, {x, 0, z}, float(i) / float(n), 1));
  }
  // The n apex vertices come first, so the base ring starts at index n.
  for (int32_t i = 0; i < n; ++i) tri(s, i, n + i + 1, n + i);
  if (solid) {
    Surface* c = m->createSurface(b);
    for (int32_t i = 0; i < n; ++i) {
      float x, z;
      pointAt(float(i) * kPi * 2 / float(n), x, z);
      c->addVertex(makeVertex({x, -1, z}, {0, -1, 0}, (x + 1) * .5f, (z + 1) * .5f));
    }
    for (int32_t i = 2; i < n; ++i) tri(c, 0, i - 1, i);
  }
  return m;
}

// The position is compared with the vertices as stored, so it must be in the mesh's own space.
// Colours are added to what is there, so repeated calls build up.
void lightMesh(MeshModel& mesh, float r, float g, float b, float range, const Vector& pos) {
  for (const auto& s : mesh.surfaces())
    for (int32_t i = 0; i < s->vertexCount(); ++i) {
      const Vertex& v = s->vertex(i);
      float k = 1;
      if (range != 0) {
        const Vector d = pos - v.position();
        const Vector nn = v.getNormal();
        const float nl = nn.length(), dist = d.length();
        // No direction at the light itself, nor without a normal.
        if (nl <= 0 || dist <= 0) continue;
        const float nd = (nn / nl).dot(d);
        if (nd <= 0) continue;
        // The cosine times range over distance: a light 5 units straight in front of a vertex,
        // with range 10, gives 1 * 2 = 2.
        k = (nd / dist) * (range / dist);
      }
      s->setVertexColor(i, v.color[0] + r * k, v.color[1] + g * k, v.color[2] + b * k);
    }
}

}  // namespace vx::e3d
