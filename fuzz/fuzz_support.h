// Shared by the fuzz targets and the seed writer: building little-endian
// and big-endian byte images, and taking values off a fuzz input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vexil/testing/bytes.h"

namespace vx::fuzz {

using vxtest::Bytes;
using vxtest::put16be;
using vxtest::put16le;
using vxtest::put32be;
using vxtest::put32le;
using vxtest::putText;

// Values taken from the front of an input; zero once it is used up.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint8_t u8() { return n_ ? (--n_, *p_++) : 0; }
  uint16_t u16() { return uint16_t(u8() | u8() << 8); }
  uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
  bool empty() const { return n_ == 0; }
  const uint8_t* data() const { return p_; }
  size_t size() const { return n_; }

 private:
  const uint8_t* p_;
  size_t n_;
};

}  // namespace vx::fuzz
