// Writes small MD2 files for the tests.  Frame f puts file vertex n at
// (f·10 + n, n, 2n) with scale 1 and translate 0, normal index n; so the
// engine position of a vertex (axes (y, z, x)) tells its frame and vertex.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vx::testing3d {

struct MD2Spec {
  int32_t frames = 4;
  int32_t numXyz = 4;
  int32_t skinWidth = 64, skinHeight = 32;
  // Triangles: three vertex indices, three texture-coordinate indices.
  std::vector<std::array<uint16_t, 6>> tris = {{0, 1, 2, 0, 1, 2}, {0, 2, 3, 3, 2, 1}};
  std::vector<std::array<int16_t, 2>> st = {{0, 0}, {32, 0}, {32, 16}, {64, 32}};
  int32_t frameSizeExtra = 0;  // bytes added after each frame's vertices
  float shift = 0;             // frame f translated by f·shift along file y
};

struct MD2File {
  std::vector<uint8_t> bytes;
  std::vector<size_t> countFields;  // header offsets of every count and offset
};

inline MD2File writeMD2(const MD2Spec& s) {
  MD2File out;
  auto& b = out.bytes;
  auto i32 = [&](int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  };
  auto f32 = [&](float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    i32(v);
  };
  auto u16 = [&](uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  const int32_t frameSize = 40 + 4 * s.numXyz + s.frameSizeExtra;
  const int32_t ofsSt = 68, ofsTris = ofsSt + int32_t(s.st.size()) * 4,
                ofsFrames = ofsTris + int32_t(s.tris.size()) * 12,
                ofsEnd = ofsFrames + s.frames * frameSize;
  i32(0x32504449);
  i32(8);
  i32(s.skinWidth);
  i32(s.skinHeight);
  i32(frameSize);
  i32(0);  // skins
  i32(s.numXyz);
  i32(int32_t(s.st.size()));
  i32(int32_t(s.tris.size()));
  i32(0);  // gl commands
  i32(s.frames);
  i32(ofsEnd);  // skins (none)
  i32(ofsSt);
  i32(ofsTris);
  i32(ofsFrames);
  i32(ofsEnd);  // gl commands (none)
  i32(ofsEnd);
  for (size_t at = 8; at < 68; at += 4) out.countFields.push_back(at);
  for (auto& t : s.st) {
    u16(uint16_t(t[0]));
    u16(uint16_t(t[1]));
  }
  for (auto& t : s.tris)
    for (uint16_t v : t) u16(v);
  for (int32_t f = 0; f < s.frames; ++f) {
    for (float v : {1.f, 1.f, 1.f, 0.f, float(f) * s.shift, 0.f}) f32(v);
    const std::string name = "frame" + std::to_string(f);
    for (size_t i = 0; i < 16; ++i) b.push_back(i < name.size() ? uint8_t(name[i]) : 0);
    for (int32_t n = 0; n < s.numXyz; ++n) {
      b.push_back(uint8_t(f * 10 + n));
      b.push_back(uint8_t(n));
      b.push_back(uint8_t(2 * n));
      b.push_back(uint8_t(n));
    }
    for (int32_t k = 0; k < s.frameSizeExtra; ++k) b.push_back(0xEE);
  }
  return out;
}

}  // namespace vx::testing3d
