// Bounded reads of little-endian (and, where a format wants it, big-endian)
// values from bytes in memory, shared by every reader of outside bytes in
// the runtime's folders.  Header only and free of the rest of the core, so
// that the sound, network and loader libraries may use it on their own
// (target vexil_bytes).
//
// ByteReader is a cursor: every read checks the bytes that remain, and a
// read past the end fails (returns false, reads nothing and leaves the
// position where it was), so a reader can never look outside its buffer.
// ByteView reads at given offsets and answers 0 for bytes past the end, for
// formats that are read by fixed offsets into a file image or a header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace vx {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> b) : data_(b.data()), size_(b.size()) {}
  ByteReader(const uint8_t* p, size_t n) : data_(p), size_(n) {}

  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }
  const uint8_t* here() const { return data_ + pos_; }
  std::span<const uint8_t> rest() const { return {data_ + pos_, size_ - pos_}; }

  bool seek(size_t p) {
    if (p > size_) return false;
    pos_ = p;
    return true;
  }
  bool skip(size_t n) {
    if (n > remaining()) return false;
    pos_ += n;
    return true;
  }

  bool bytes(void* out, size_t n) {
    if (n > remaining()) return false;
    if (n) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  // The next n bytes in place.
  bool span(size_t n, std::span<const uint8_t>& out) {
    if (n > remaining()) return false;
    out = {data_ + pos_, n};
    pos_ += n;
    return true;
  }

  bool u8(uint8_t& v) { return bytes(&v, 1); }
  bool u16(uint16_t& v) {
    if (remaining() < 2) return false;
    v = uint16_t(p(0) | p(1) << 8);
    pos_ += 2;
    return true;
  }
  bool u32(uint32_t& v) {
    if (remaining() < 4) return false;
    v = uint32_t(p(0)) | uint32_t(p(1)) << 8 | uint32_t(p(2)) << 16 | uint32_t(p(3)) << 24;
    pos_ += 4;
    return true;
  }
  bool u16be(uint16_t& v) {
    if (remaining() < 2) return false;
    v = uint16_t(p(0) << 8 | p(1));
    pos_ += 2;
    return true;
  }
  bool u32be(uint32_t& v) {
    if (remaining() < 4) return false;
    v = uint32_t(p(0)) << 24 | uint32_t(p(1)) << 16 | uint32_t(p(2)) << 8 | uint32_t(p(3));
    pos_ += 4;
    return true;
  }
  bool i16(int16_t& v) {
    uint16_t u;
    if (!u16(u)) return false;
    v = int16_t(u);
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
    if (remaining() < 8) return false;
    uint64_t u = 0;
    for (size_t i = 0; i < 8; ++i) u |= uint64_t(p(i)) << (8 * i);
    pos_ += 8;
    std::memcpy(&v, &u, 8);
    return true;
  }

  // Bytes up to a 0 byte (which is passed over) that comes before the end;
  // false when there is none.
  bool cstr(std::string_view& s) {
    const void* nul = remaining() ? std::memchr(data_ + pos_, 0, remaining()) : nullptr;
    if (!nul) return false;
    const size_t len = size_t(static_cast<const uint8_t*>(nul) - (data_ + pos_));
    s = std::string_view(reinterpret_cast<const char*>(data_ + pos_), len);
    pos_ += len + 1;
    return true;
  }
  // The same, with the 0 byte before `end` (an absolute position).
  bool cstr(std::string& s, size_t end) {
    ByteReader upTo(data_, end < size_ ? end : size_);
    upTo.pos_ = pos_;
    std::string_view v;
    if (pos_ > upTo.size_ || !upTo.cstr(v)) return false;
    s.assign(v);
    pos_ = upTo.pos_;
    return true;
  }

 private:
  uint8_t p(size_t i) const { return data_[pos_ + i]; }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
};

// Reads at offsets into bytes; a byte past the end reads as 0, so a value
// that runs over the end keeps only the bytes that are there.
struct ByteView {
  std::span<const uint8_t> b;

  uint32_t u8(size_t at) const { return at < b.size() ? b[at] : 0; }
  uint32_t u16le(size_t at) const { return le(at, 2); }
  uint32_t u16be(size_t at) const { return be(at, 2); }
  uint32_t u32le(size_t at) const { return le(at, 4); }
  uint32_t u32be(size_t at) const { return be(at, 4); }
  // `n` (at most 4) bytes as one value.
  uint32_t le(size_t at, size_t n) const {
    uint32_t v = 0;
    for (size_t i = n; i-- > 0;) v = v << 8 | byte(at, i);
    return v;
  }
  uint32_t be(size_t at, size_t n) const {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | byte(at, i);
    return v;
  }
  // Whether n bytes from `at` are all there.
  bool has(size_t at, size_t n) const { return at <= b.size() && n <= b.size() - at; }
  bool tag(size_t at, std::string_view t) const {
    return has(at, t.size()) && std::memcmp(b.data() + at, t.data(), t.size()) == 0;
  }

 private:
  // Byte i of a value at `at`; an offset near the top of size_t does not
  // wrap round to the start.
  uint32_t byte(size_t at, size_t i) const { return at < b.size() && i < b.size() - at ? b[at + i] : 0; }
};

}  // namespace vx
