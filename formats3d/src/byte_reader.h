// A bounded little-endian reader over bytes in memory.  Every read checks
// the bytes that remain; a read past the end fails (returns false and reads
// nothing), so a reader can never look outside its buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace vx::e3d {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> b) : data_(b.data()), size_(b.size()) {}

  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }
  bool seek(size_t p) {
    if (p > size_) return false;
    pos_ = p;
    return true;
  }
  bool skip(size_t n) { return n <= remaining() ? (pos_ += n, true) : false; }
  const uint8_t* here() const { return data_ + pos_; }

  bool bytes(void* out, size_t n) {
    if (n > remaining()) return false;
    if (n) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool u8(uint8_t& v) { return bytes(&v, 1); }
  bool u16(uint16_t& v) {
    uint8_t b[2];
    if (!bytes(b, 2)) return false;
    v = uint16_t(b[0] | b[1] << 8);
    return true;
  }
  bool i16(int16_t& v) {
    uint16_t u;
    if (!u16(u)) return false;
    v = int16_t(u);
    return true;
  }
  bool u32(uint32_t& v) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }
  bool i32(int32_t& v) {
    uint32_t u;
    if (!u32(u)) return false;
    v = int32_t(u);
    return true;
  }
  bool f32(float& v) {
    uint32_t u;
    if (!u32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
  }
  bool f64(double& v) {
    uint32_t lo, hi;
    if (!u32(lo) || !u32(hi)) return false;
    const uint64_t u = uint64_t(hi) << 32 | lo;
    std::memcpy(&v, &u, 8);
    return true;
  }
  // Bytes up to a 0 byte, which must come before `end` (an absolute
  // position); false when it does not.
  bool cstr(std::string& s, size_t end) {
    if (end > size_) end = size_;
    for (size_t p = pos_; p < end; ++p) {
      if (data_[p] == 0) {
        s.assign(reinterpret_cast<const char*>(data_ + pos_), p - pos_);
        pos_ = p + 1;
        return true;
      }
    }
    return false;
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
};

}  // namespace vx::e3d
