// Writes .v3d files for the tests: a chunk builder (nested chunks, lengths
// filled in when a chunk closes) with a helper per chunk of the format, and
// deliberate damage (a chunk closed with a wrong length, a string left
// without its terminator).  Every length field written is recorded, so the
// hostile-input tests can damage exactly those.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vx::testing3d {

class V3DWriter {
 public:
  std::vector<uint8_t> bytes;
  std::vector<size_t> lengthFields;  // offsets of every chunk length written

  void i32(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  }
  void f32(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    i32(v);
  }
  void floats(std::initializer_list<float> fs) {
    for (float f : fs) f32(f);
  }
  void str(const std::string& s, bool terminated = true) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    if (terminated) bytes.push_back(0);
  }

  void begin(const char* tag) {
    bytes.insert(bytes.end(), tag, tag + 4);
    lengthFields.push_back(bytes.size());
    open_.push_back(bytes.size());
    i32(0);
  }
  // Closes the innermost chunk with its true length.
  void end() { endWith(int32_t(bytes.size() - open_.back() - 4)); }
  // Closes it with a length of choice (damage).
  void endWith(int32_t n) {
    const size_t at = open_.back();
    open_.pop_back();
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(uint32_t(n) >> (8 * i));
  }

  // The chunks of the format.
  void header(int32_t version = 1) {
    begin("VX3D");
    i32(version);
  }
  void texture(const std::string& file, int32_t flags, int32_t blend, float px = 0, float py = 0,
               float sx = 1, float sy = 1, float rot = 0) {
    str(file);
    i32(flags);
    i32(blend);
    floats({px, py, sx, sy, rot});
  }
  void brush(const std::vector<int32_t>& texIds, float r, float g, float b, float a = 1,
             float shine = 0, int32_t blend = 1, int32_t fx = 0) {
    str("brush");
    floats({r, g, b, a, shine});
    i32(blend);
    i32(fx);
    for (int32_t id : texIds) i32(id);
  }
  void nodeStart(const std::string& name, float x = 0, float y = 0, float z = 0, float sx = 1,
                 float sy = 1, float sz = 1, float qw = 1, float qx = 0, float qy = 0,
                 float qz = 0) {
    begin("NODE");
    str(name);
    floats({x, y, z, sx, sy, sz, qw, qx, qy, qz});
  }
  // VRTS with vertices at the given positions; normals (0, 0, 1) with bit
  // 0, colour (0.5, 0.25, 1) with bit 1, set s of vertex n = (n + s, n·2 + s,
  // extra floats 9).
  void vrts(int32_t flags, int32_t sets, int32_t per, const std::vector<float>& xyz) {
    begin("VRTS");
    i32(flags);
    i32(sets);
    i32(per);
    for (size_t n = 0; n * 3 < xyz.size(); ++n) {
      floats({xyz[n * 3], xyz[n * 3 + 1], xyz[n * 3 + 2]});
      if (flags & 1) floats({0, 0, 1});
      if (flags & 2) {
        floats({0.5f, 0.25f, 1});
        f32(0.75f);
      }
      for (int32_t s = 0; s < sets; ++s)
        for (int32_t k = 0; k < per; ++k)
          f32(k == 0 ? float(n) + float(s) : k == 1 ? float(n) * 2 + float(s) : 9.0f);
    }
    end();
  }
  void tris(int32_t brush, const std::vector<int32_t>& idx) {
    begin("TRIS");
    i32(brush);
    for (int32_t i : idx) i32(i);
    end();
  }
  struct Key {
    int32_t frame;
    float p[3], s[3], q[4];
  };
  void keys(int32_t flags, const std::vector<Key>& ks) {
    begin("KEYS");
    i32(flags);
    for (const Key& k : ks) {
      i32(k.frame);
      if (flags & 1) floats({k.p[0], k.p[1], k.p[2]});
      if (flags & 2) floats({k.s[0], k.s[1], k.s[2]});
      if (flags & 4) floats({k.q[0], k.q[1], k.q[2], k.q[3]});
    }
    end();
  }
  void anim(int32_t frames, float fps = 30) {
    begin("ANIM");
    i32(0);
    i32(frames);
    f32(fps);
    end();
  }
  void bone(const std::vector<std::pair<int32_t, float>>& weights) {
    begin("BONE");
    for (auto [v, w] : weights) {
      i32(v);
      f32(w);
    }
    end();
  }

 private:
  std::vector<size_t> open_;
};

// A small skinned model that has a chunk of every kind: a brush, a mesh
// with vertices and triangles, animation, keys and a bone with weights.
inline V3DWriter skinnedModel() {
  V3DWriter w;
  w.header();
  w.begin("BRUS");
  w.i32(1);
  w.brush({0}, 1, 1, 1);
  w.end();
  w.nodeStart("skin");
  w.begin("MESH");
  w.i32(0);
  w.vrts(3, 2, 2, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
  w.tris(0, {0, 1, 2, 1, 3, 2});
  w.end();
  w.anim(10);
  w.keys(7, {{0, {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 0}}, {10, {1, 0, 0}, {1, 1, 1}, {0, 1, 0, 0}}});
  w.nodeStart("bone");
  w.bone({{0, 1}, {3, 0.5f}});
  w.end();
  w.end();
  w.end();
  return w;
}

// A root with a one-triangle mesh and a child "arm" whose position keys run
// from the origin to (x, y, z) over frames 0-10.
inline V3DWriter armModel(float x, float y, float z) {
  V3DWriter w;
  w.header();
  w.nodeStart("root");
  w.begin("MESH");
  w.i32(-1);
  w.vrts(0, 1, 2, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  w.tris(-1, {0, 1, 2});
  w.end();
  w.anim(10);
  w.nodeStart("arm");
  w.keys(1, {{0, {0, 0, 0}, {}, {}}, {10, {x, y, z}, {}, {}}});
  w.end();
  w.end();
  w.end();
  return w;
}

}  // namespace vx::testing3d
