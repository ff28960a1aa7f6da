// Builds .3ds files for the tests: nested chunks whose lengths (header
// included) are filled in when they close, with the offset of every length
// recorded for the hostile-input tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vx::testing3d {

class ThreeDSWriter {
 public:
  std::vector<uint8_t> bytes;
  std::vector<size_t> lengthFields;

  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
  }
  void f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  void floats(std::initializer_list<float> fs) {
    for (float f : fs) f32(f);
  }
  void str(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    u8(0);
  }

  void begin(uint16_t id) {
    open_.push_back(bytes.size());
    u16(id);
    lengthFields.push_back(bytes.size());
    u32(0);
  }
  void end() {
    const size_t at = open_.back();
    open_.pop_back();
    const uint32_t n = uint32_t(bytes.size() - at);
    for (int i = 0; i < 4; ++i) bytes[at + 2 + size_t(i)] = uint8_t(n >> (8 * i));
  }

  // A whole object chunk: one triangle mesh with the given vertices, faces
  // (three indices each) and optional texture coordinates and matrix.
  void object(const std::string& name, const std::vector<float>& xyz,
              const std::vector<uint16_t>& faces, const std::vector<float>& uv = {},
              const std::vector<float>& matrix = {}, const std::string& material = "") {
    begin(0x4000);
    str(name);
    begin(0x4100);
    begin(0x4110);
    u16(uint16_t(xyz.size() / 3));
    for (float f : xyz) f32(f);
    end();
    begin(0x4120);
    u16(uint16_t(faces.size() / 3));
    for (size_t i = 0; i < faces.size(); i += 3) {
      u16(faces[i]);
      u16(faces[i + 1]);
      u16(faces[i + 2]);
      u16(7);
    }
    if (!material.empty()) {
      begin(0x4130);
      str(material);
      u16(uint16_t(faces.size() / 3));
      for (uint16_t i = 0; i < faces.size() / 3; ++i) u16(i);
      end();
    }
    end();
    if (!uv.empty()) {
      begin(0x4140);
      u16(uint16_t(uv.size() / 2));
      for (float f : uv) f32(f);
      end();
    }
    if (!matrix.empty()) {
      begin(0x4160);
      for (float f : matrix) f32(f);
      end();
    }
    end();
    end();
  }

  // A track chunk with keys of (frame, value floats); key flags 0x3 on odd
  // keys, so that spline floats must be skipped.
  void track(uint16_t id, const std::vector<std::pair<int32_t, std::vector<float>>>& keys) {
    begin(id);
    u16(0);
    for (int i = 0; i < 8; ++i) u8(0xCC);
    u32(uint32_t(keys.size()));
    for (size_t k = 0; k < keys.size(); ++k) {
      u32(uint32_t(keys[k].first));
      const uint16_t flags = k % 2 ? 3 : 0;
      u16(flags);
      if (flags) floats({0.5f, 0.25f});
      for (float f : keys[k].second) f32(f);
    }
    end();
  }

  // A node header chunk (0xB010) and the node id chunk (0xB030).
  void nodeHeader(const std::string& object, uint16_t parent) {
    begin(0xB010);
    str(object);
    u16(0);
    u16(0);
    u16(parent);
    end();
  }
  void nodeId(uint16_t id) {
    begin(0xB030);
    u16(id);
    end();
  }

  // The nodes of a keyframer that is one chain: dummy i, named "d<i>", is
  // the child of dummy i - 1 (ids wrap at 16 bits), and the node of object
  // `last` hangs under the last dummy.
  void dummyChain(int n, const std::string& last) {
    for (int i = 0; i < n; ++i) {
      begin(0xB002);
      nodeHeader("$$$DUMMY", i == 0 ? 0xFFFF : uint16_t(i - 1));
      begin(0xB011);
      str("d" + std::to_string(i));
      end();
      nodeId(uint16_t(i));
      end();
    }
    begin(0xB002);
    nodeHeader(last, uint16_t(n - 1));
    end();
  }

 private:
  std::vector<size_t> open_;
};

}  // namespace vx::testing3d
