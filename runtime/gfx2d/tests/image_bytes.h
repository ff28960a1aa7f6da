// Picture files built byte by byte for the header and structure tests, and
// pictures written by the image library into memory.
#pragma once

#include <FreeImage.h>

#include <string_view>

#include "vexil/testing/bytes.h"

namespace vx::imagetest {

using vxtest::Bytes;
using vxtest::put16be;
using vxtest::put16le;
using vxtest::put32be;
using vxtest::put32le;

inline void put(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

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

}  // namespace vx::imagetest
