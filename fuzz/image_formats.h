// The picture formats the image target feeds the loader, picked by the
// first byte of an input (the file name's extension; the content decides
// where it can).  Formats whose size the loader can only learn by decoding
// the whole picture are not fed: a header naming a huge size makes the
// system library build it before it can be refused, which ends a fuzzing run
// on memory, not on a fault of ours.  PSD is not fed either: the system
// library's reader of its resource blocks copies a negative length (a
// 296-byte file is enough), which no check of ours before the decode can
// see without reading the format ourselves.
#pragma once

#include <FreeImage.h>

#include <cstddef>

namespace vx::fuzz {

struct ImageFormat {
  const char* extension;
  FREE_IMAGE_FORMAT fif;
};

inline constexpr ImageFormat kImageFormats[] = {
    {"bmp", FIF_BMP}, {"png", FIF_PNG}, {"jpg", FIF_JPEG}, {"tga", FIF_TARGA},
    {"ico", FIF_ICO}, {"pcx", FIF_PCX}, {"tif", FIF_TIFF},
};
inline constexpr size_t kImageFormatCount = sizeof kImageFormats / sizeof kImageFormats[0];

inline bool fedFormat(FREE_IMAGE_FORMAT fif) {
  for (const ImageFormat& f : kImageFormats)
    if (f.fif == fif) return true;
  return false;
}

}  // namespace vx::fuzz
