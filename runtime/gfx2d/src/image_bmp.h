// BMP files with the larger information headers (52, 56, 108 or 124 bytes)
// that image editors write by default.  The image library reads only the
// 40-byte header, so such a file is rewritten in memory as one: the header
// cut to 40 bytes with its colour masks moved behind it, or, for masks the
// library cannot apply itself, the pixels unpacked to 32-bit BGRA.
#pragma once

#include <cstdint>
#include <vector>

#include "image_header.h"

namespace vx::imagebmp {

enum class Rewrite : uint8_t {
  NotNeeded,  // not a BMP with one of the larger headers: read it as it is
  Refused,    // such a BMP, but damaged or of a kind not read (embedded JPEG or PNG)
  Done,
};

struct Rewritten {
  Rewrite status = Rewrite::NotNeeded;
  std::vector<uint8_t> bytes;  // the file with a 40-byte header (when Done)
  // Whether the picture carries alpha of its own, where the header says so
  // (bit fields with or without an alpha mask); otherwise the library's
  // reading of the rewritten file decides, as for any 40-byte BMP.
  bool alphaKnown = false;
  bool ownAlpha = false;
};

Rewritten rewriteInfoHeader(const imageheader::Source& src);

}  // namespace vx::imagebmp
