// The synthetic level most level tests read, built by code: four leaves
// along the file's x axis (D | A | B | C, x from −100 to 300, 100 each),
// a floor face shared by A and B, a 3 × 3 patch ridge in B, faces that are
// ignored (a 4-corner mesh, a billboard), dropped (non-solid texture) or
// collision only (sky and no-draw flags), two light maps, visibility rows in
// which A sees B but not C, and D outside every cluster (−1).
//
// File faces: 0 shared floor (x 50..150, texture 0, light map 0), 1 floor
// of A (x 0..50, 5 corners, texture 0, light map 1), 2 floor of C (x
// 200..300, 6 corners, texture 1, light map 0), 3 patch (x 150..200,
// ridge of control height 40 at x 175), 4 mesh of 4 corners, 5 water
// wall, 6 sky ceiling, 7 no-draw wall, 8 billboard, 9 floor of D (texture
// 0, no light map).
#pragma once

#include "vexil/testing/ibsp_writer.h"

namespace vx::e3d::test {

constexpr float kRidge = 40;  // control height: the curve peaks at half

inline IbspWriter syntheticLevel() {
  IbspWriter w;
  w.textures = {{"textures/floor", 0, 1},
                {"textures/other", 0, 1},
                {"textures/water", 0, 32},
                {"textures/sky", 0x4, 1},
                {"textures/nodraw", 0x80, 1}};
  // Node 0 splits at x = 100 (front: x < 100), node 1 at x = 0 (front:
  // x > 0), node 2 at x = 200 (front: x > 200).
  w.planes = {{{-1, 0, 0}, -100}, {{1, 0, 0}, 0}, {{1, 0, 0}, 200}};
  w.nodes = {{0, {1, 2}, {-100, -100, -10}, {300, 100, 100}},
             {1, {-1, -4}, {-100, -100, -10}, {100, 100, 100}},
             {2, {-3, -2}, {100, -100, -10}, {300, 100, 100}}};
  auto vert = [&w](float x, float y, float z) {
    IbspWriter::Vertex v{{x, y, z}, {x / 64, y / 64}, {x / 400, y / 400}, {0, 0, 1},
                         {200, 100, 50, 255}};
    w.vertices.push_back(v);
  };
  // A fan over n corners from the first: clockwise seen from above.
  auto fan = [&w](int32_t texture, int32_t lightMap, std::initializer_list<float> xy, float z,
                  int type = 1) {
    IbspWriter::Face f;
    f.texture = texture, f.lightMap = lightMap, f.type = type;
    f.firstVertex = int32_t(w.vertices.size());
    f.firstMesh = int32_t(w.meshVerts.size());
    const float* p = xy.begin();
    const int32_t n = int32_t(xy.size() / 2);
    for (int32_t k = 0; k < n; ++k) {
      IbspWriter::Vertex v{{p[2 * k], p[2 * k + 1], z}, {p[2 * k] / 64, p[2 * k + 1] / 64},
                           {p[2 * k] / 400, p[2 * k + 1] / 400}, {0, 0, 1}, {200, 100, 50, 255}};
      w.vertices.push_back(v);
    }
    for (int32_t k = 1; k + 1 < n; ++k) w.meshVerts.insert(w.meshVerts.end(), {0, k, k + 1});
    f.vertexCount = n;
    f.meshCount = int32_t(w.meshVerts.size()) - f.firstMesh;
    w.faces.push_back(f);
  };
  fan(0, 0, {50, -100, 50, 100, 150, 100, 150, -100}, 0);                // 0
  fan(0, 1, {0, -100, 0, 100, 50, 100, 50, 0, 50, -100}, 0);             // 1
  fan(1, 0, {200, -100, 200, 100, 250, 100, 300, 100, 300, -100, 250, -100}, 0);  // 2
  {                                                                      // 3
    IbspWriter::Face f;
    f.texture = 0, f.lightMap = 0, f.type = 2;
    f.firstVertex = int32_t(w.vertices.size());
    f.vertexCount = 9;
    f.size[0] = 3, f.size[1] = 3;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) vert(150.f + 25.f * float(c), -100.f + 100.f * float(r),
                                       c == 1 ? kRidge : 0.f);
    w.faces.push_back(f);
  }
  {                                                                      // 4
    IbspWriter::Face f = w.faces[0];
    f.type = 3;
    f.firstMesh = int32_t(w.meshVerts.size());
    f.meshCount = 4;
    w.meshVerts.insert(w.meshVerts.end(), {0, 1, 2, 3});
    w.faces.push_back(f);
  }
  fan(2, -1, {-50, -100, -50, 100, -50, 100}, 10);                       // 5 (water)
  fan(3, -1, {0, -100, 100, -100, 100, 100, 0, 100}, 100);               // 6 (sky)
  fan(4, -1, {100, 100, 200, 100, 200, 90, 100, 90}, 50);                // 7 (no-draw)
  {                                                                      // 8
    IbspWriter::Face f = w.faces[0];
    f.type = 4;
    w.faces.push_back(f);
  }
  fan(0, -1, {-100, -100, -100, 100, 0, 100, 0, -100}, 0);               // 9
  // Leaves A, B, C, D with their faces.
  w.leafFaces = {1, 0, 6, 4, /*B*/ 0, 3, 7, /*C*/ 2, 8, /*D*/ 9, 5};
  w.leaves = {{0, 0, {0, -100, -10}, {100, 100, 100}, 0, 4, 0, 0},
              {1, 0, {100, -100, -10}, {200, 100, 100}, 4, 3, 0, 0},
              {2, 0, {200, -100, -10}, {300, 100, 100}, 7, 2, 0, 0},
              {-1, 0, {-100, -100, -10}, {0, 100, 100}, 9, 2, 0, 0}};
  // Two light maps: a ramp and its inverse.
  w.lightMaps.resize(2 * 128 * 128 * 3);
  for (size_t n = 0; n < 128 * 128 * 3; ++n) {
    w.lightMaps[n] = uint8_t(n % 251);
    w.lightMaps[128 * 128 * 3 + n] = uint8_t(255 - n % 251);
  }
  // Row of a leaf's cluster, bit of the camera's: A and C do not see each
  // other.
  w.clusters = 3, w.bytesPerCluster = 1;
  w.visRows = {0x03, 0x07, 0x06};
  return w;
}

}  // namespace vx::e3d::test
