// The picture formats the image target feeds the loader, picked by the
// first byte of an input (the file name's extension; the content decides
// where it can).  Fed are the formats whose size the library reads from a
// header alone (BMP, PNG, JPEG, TGA, ICO, PCX, TIFF) and those whose header
// the loader reads itself before the library decodes anything (see
// runtime/gfx2d/src/image_header.h), PSD with its whole structure.  Formats
// whose size the loader can only learn by decoding the whole picture are not
// fed: a header naming a huge size makes the system library build it before
// it can be refused, which ends a fuzzing run on memory, not on a fault of
// ours.  XBM is fed: the loader decodes it itself and never hands it to
// the library, whose reader waits without end on damaged files.
#pragma once

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>

namespace vx::fuzz {

// Width and height as the header gives them, or false.
inline bool headerSize(const uint8_t* data, size_t size, FREE_IMAGE_FORMAT fif, unsigned& w, unsigned& h) {
  FIMEMORY* mem = FreeImage_OpenMemory(const_cast<uint8_t*>(data), DWORD(size));
  FIBITMAP* bm = FreeImage_LoadFromMemory(fif, mem, FIF_LOAD_NOPIXELS);
  const bool ok = bm != nullptr;
  if (bm) {
    w = FreeImage_GetWidth(bm);
    h = FreeImage_GetHeight(bm);
    FreeImage_Unload(bm);
  }
  FreeImage_CloseMemory(mem);
  return ok;
}

struct ImageFormat {
  const char* extension;
  FREE_IMAGE_FORMAT fif;
};

inline constexpr ImageFormat kImageFormats[] = {
    {"bmp", FIF_BMP}, {"png", FIF_PNG}, {"jpg", FIF_JPEG}, {"tga", FIF_TARGA},
    {"ico", FIF_ICO}, {"pcx", FIF_PCX}, {"tif", FIF_TIFF},
    // Size read by the loader itself.
    {"koa", FIF_KOALA}, {"iff", FIF_LBM}, {"mng", FIF_MNG}, {"wbmp", FIF_WBMP},
    {"dds", FIF_DDS}, {"gif", FIF_GIF}, {"sgi", FIF_SGI}, {"j2k", FIF_J2K}, {"jp2", FIF_JP2},
    {"pct", FIF_PICT}, {"pbm", FIF_PBM}, {"pbm", FIF_PBMRAW}, {"pgm", FIF_PGM}, {"pgm", FIF_PGMRAW},
    {"ppm", FIF_PPM}, {"ppm", FIF_PPMRAW}, {"psd", FIF_PSD}, {"xbm", FIF_XBM},
};
inline constexpr size_t kImageFormatCount = sizeof kImageFormats / sizeof kImageFormats[0];

inline bool fedFormat(FREE_IMAGE_FORMAT fif) {
  for (const ImageFormat& f : kImageFormats)
    if (f.fif == fif) return true;
  return false;
}

}  // namespace vx::fuzz
