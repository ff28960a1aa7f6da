// Picture files built byte by byte (for image tests and fuzz seeds), and
// pictures written by the image library into memory.  Users link the image
// library themselves.
#pragma once

#include <FreeImage.h>

#include <string_view>

#include "vexil/testing/bytes.h"

namespace vxtest {

inline void put(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A PNG-style chunk: length, type, data and the CRC of type and data (PNG,
// MNG).
inline void pngChunk(Bytes& b, std::string_view type, const Bytes& data) {
  put32be(b, uint32_t(data.size()));
  const size_t from = b.size();
  put(b, type);
  append(b, data);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = from; i < b.size(); ++i) {
    crc ^= b[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  put32be(b, ~crc);
}

// The picture `bm` as the image library writes it in format `fif`; empty when
// the library cannot write it.
inline Bytes encoded(FREE_IMAGE_FORMAT fif, FIBITMAP* bm, int flags = 0) {
  FIMEMORY* mem = FreeImage_OpenMemory();
  Bytes out;
  if (FreeImage_SaveToMemory(fif, bm, mem, flags)) {
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(mem, &data, &size);
    out.assign(data, data + size);
  }
  FreeImage_CloseMemory(mem);
  return out;
}

}  // namespace vxtest
