/*
 * Collects geometry on a process-wide stack of builds and turns the top one into surfaces of a
 * mesh. Adding and counting act on the top build, and without one they do nothing or give 0. On
 * closing, each Brush's triangles are renumbered from build indices to surface indices through a
 * map that belongs to the surface being filled.
 */
#include "mesh_builder.h"

#include <array>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mesh_model.h"

namespace vx::e3d::meshbuilder {

namespace {

struct Build {
  std::vector<Vertex> vertices;
  std::map<Brush, std::vector<std::array<int32_t, 3>>> triangles;
};

std::vector<std::unique_ptr<Build>>& stack() {
  static std::vector<std::unique_ptr<Build>> s;
  return s;
}

Build& current() { return *stack().back(); }

}  // namespace

void begin() { stack().push_back(std::make_unique<Build>()); }
bool open() { return !stack().empty(); }
int32_t depth() { return int32_t(stack().size()); }
void discardAll() { stack().clear(); }

int32_t vertexCount() { return open() ? int32_t(current().vertices.size()) : 0; }

void addVertex(const Vertex& v) {
  if (open()) current().vertices.push_back(v);
}

// Needs an open build and a valid index, neither checked. The reference may dangle after the next
// addVertex(), which can move the vector.
Vertex& vertex(int32_t i) { return current().vertices[size_t(i)]; }

void addTriangle(int32_t i0, int32_t i1, int32_t i2, const Brush& b) {
  if (open()) current().triangles[b].push_back({i0, i1, i2});
}

void finish(MeshModel* mesh) {
  if (!open()) return;
  std::unique_ptr<Build> build = std::move(stack().back());
  stack().pop_back();
  if (!mesh) return;
  const int32_t n = int32_t(build->vertices.size());
  for (const auto& [brush, tris] : build->triangles) {
    Surface* surf = nullptr;
    std::unordered_map<int32_t, uint16_t> map;
    for (const auto& t : tris) {
      if (t[0] < 0 || t[0] >= n || t[1] < 0 || t[1] >= n || t[2] < 0 || t[2] >= n) continue;
      if (!surf) {
        // An existing surface with this Brush is extended; new vertices are numbered after those
        // it holds.
        surf = mesh->findSurface(brush);
        if (!surf) surf = mesh->createSurface(brush);
      }
      // Counted before anything is added, so a triangle is never split between surfaces. Corners
      // 4, 4, 7, all unmapped, count as 2.
      int32_t fresh = 0;  // distinct corners not yet in the surface
      for (size_t c = 0; c < 3; ++c)
        if (!map.count(t[c]) && (c < 1 || t[c] != t[0]) && (c < 2 || t[c] != t[1])) ++fresh;
      if (surf->vertexCount() + fresh > kSurfaceVertices) {
        // Full: the rest of this Brush's triangles start a surface of their own.
        surf = mesh->createSurface(brush);
        // The old numbers refer to the full surface, so shared vertices are added again.
        map.clear();
      }
      Triangle tri;
      for (int c = 0; c < 3; ++c) {
        const int32_t i = t[size_t(c)];
        auto it = map.find(i);
        if (it == map.end()) {
          it = map.emplace(i, uint16_t(surf->vertexCount())).first;
          surf->addVertex(build->vertices[size_t(i)]);
        }
        tri.verts[c] = it->second;
      }
      surf->addTriangle(tri);
    }
  }
}

}  // namespace vx::e3d::meshbuilder
