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

// A plain PCM WAV file around `data` (interleaved samples of `bits` bits):
// the RIFF header, a 16-byte "fmt " chunk and the "data" chunk.
inline Bytes pcmWav(const Bytes& data, uint32_t channels, uint32_t rate, uint32_t bits) {
  Bytes b;
  putText(b, "RIFF");
  put32le(b, uint32_t(36 + data.size()));
  putText(b, "WAVEfmt ");
  put32le(b, 16);
  put16le(b, 1);
  put16le(b, channels);
  put32le(b, rate);
  put32le(b, rate * channels * bits / 8);
  put16le(b, channels * bits / 8);
  put16le(b, bits);
  putText(b, "data");
  put32le(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The same for signed 16-bit samples.
inline Bytes pcmWav(const std::vector<int16_t>& samples, uint32_t channels, uint32_t rate) {
  Bytes data;
  for (int16_t s : samples) put16le(data, uint16_t(s));
  return pcmWav(data, channels, rate, 16);
}

}  // namespace vxtest
