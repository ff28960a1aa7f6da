// Writes small .x files for the tests: text files from a body, and binary
// files token by token (with 32- or 64-bit floats).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vx::testing3d {

inline std::vector<uint8_t> xText(const std::string& body) {
  const std::string s = "xof 0302txt 0032\n" + body;
  return std::vector<uint8_t>(s.begin(), s.end());
}

class XBinaryWriter {
 public:
  // Both headers are 16 characters long, so copying 16 leaves out the terminating zero.
  explicit XBinaryWriter(bool doubles) : doubles_(doubles) {
    const char* h = doubles ? "xof 0302bin 0064" : "xof 0302bin 0032";
    bytes.assign(h, h + 16);
  }
  std::vector<uint8_t> bytes;
  // Filled by string(), ints() and floats(); name() writes its length without recording it here.
  std::vector<size_t> countFields;  // offsets of every list count written

  void token(uint16_t t) { u16(t); }
  void name(const std::string& n) {
    token(1);
    u32(uint32_t(n.size()));
    bytes.insert(bytes.end(), n.begin(), n.end());
  }
  void string(const std::string& s) {
    token(2);
    countFields.push_back(bytes.size());
    u32(uint32_t(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    token(20);  // ';'
  }
  void ints(const std::vector<uint32_t>& v) {
    token(6);
    countFields.push_back(bytes.size());
    u32(uint32_t(v.size()));
    for (uint32_t x : v) u32(x);
  }
  // The count is the number of values, not bytes: two values write 2, then 8 bytes as 32-bit
  // floats or 16 bytes as 64-bit ones.
  void floats(const std::vector<double>& v) {
    token(7);
    countFields.push_back(bytes.size());
    u32(uint32_t(v.size()));
    for (double d : v) {
      if (doubles_) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        // Low half first, to match the little-endian order of u32().
        u32(uint32_t(u));
        u32(uint32_t(u >> 32));
      } else {
        const float f = float(d);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        u32(u);
      }
    }
  }
  // An empty n writes no second name token at all. Each open() needs its own close(), as nothing
  // here tracks nesting.
  void open(const std::string& type, const std::string& n = "") {
    name(type);
    if (!n.empty()) name(n);
    token(10);
  }
  void close() { token(11); }
  void reference(const std::string& n) {
    token(10);
    name(n);
    token(11);
  }

 private:
  void u16(uint16_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
  }
  // Least significant byte first: 0x01020304 becomes 04 03 02 01.
  void u32(uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
  }
  bool doubles_;
};

}  // namespace vx::testing3d
