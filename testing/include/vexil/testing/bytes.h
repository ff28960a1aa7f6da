// Byte strings built by hand: file headers and chunks written field by field
// in either byte order, for fixtures and seed files made in code.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace vxtest {

using Bytes = std::vector<uint8_t>;

inline void put16le(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void put32le(Bytes& b, uint32_t v) {
  put16le(b, v & 0xFFFF);
  put16le(b, v >> 16);
}
inline void put16be(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void put32be(Bytes& b, uint32_t v) {
  put16be(b, v >> 16);
  put16be(b, v & 0xFFFF);
}
// The text's bytes, without its terminating zero.
inline void putText(Bytes& b, const char* s) { b.insert(b.end(), s, s + std::strlen(s)); }

}  // namespace vxtest
