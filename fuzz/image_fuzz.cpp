// The image loader on a file of fuzzed bytes: the first byte picks the
// extension and the canvas flags, the rest is the file.  A picture that
// loads has the size its header gives; for the formats whose header the
// loader reads itself, the size is taken from that reading (the library is
// never handed bytes the loader would refuse), a file it cannot read never
// loads, and a picture that loads is no larger than it said.  BMP files with
// the larger information headers are sized from their rewritten form.
#include <FreeImage.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image_bmp.h"
#include "image_formats.h"
#include "image_header.h"
#include "vexil/surface.h"
#include "vexil/testing/files.h"

using namespace vx;

namespace {

// The folder the fuzzed file is written to, removed at exit.
const vxtest::TempDir& scratch() {
  static const vxtest::TempDir dir("vexil_fuzz_image");
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch();
  FreeImage_Initialise(FALSE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const fuzz::ImageFormat& named = fuzz::kImageFormats[data[0] % fuzz::kImageFormatCount];
  const uint32_t flags = (data[0] / fuzz::kImageFormatCount) & 7;  // colour, alpha, masked
  ++data, --size;

  FIMEMORY* mem = FreeImage_OpenMemory(const_cast<uint8_t*>(data), DWORD(size));
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(mem, int(size));
  FreeImage_CloseMemory(mem);
  if (fif == FIF_UNKNOWN) fif = named.fif;
  if (!fuzz::fedFormat(fif)) return 0;
  // Pictures the loader accepts may be large; a fuzzing run has no use for
  // the time and memory of big ones.
  const bool own = imageheader::readsOwnHeader(fif);
  bool readable = true;
  uint64_t w = 0, h = 0;
  // A BMP with one of the larger information headers reaches the library
  // rewritten with a 40-byte one; its size is that file's.
  imagebmp::Rewritten bmp;
  if (fif == FIF_BMP) bmp = imagebmp::rewriteInfoHeader(imageheader::MemorySource({data, size}));
  if (own) {
    auto s = imageheader::pictureSize(fif, imageheader::MemorySource({data, size}));
    readable = s.has_value();
    if (s) w = s->width, h = s->height;
  } else if (bmp.status == imagebmp::Rewrite::Refused) {
    readable = false;
  } else {
    const bool rewritten = bmp.status == imagebmp::Rewrite::Done;
    unsigned hw = 0, hh = 0;
    if (!fuzz::headerSize(rewritten ? bmp.bytes.data() : data, rewritten ? bmp.bytes.size() : size, fif, hw, hh)) return 0;
    w = hw, h = hh;
  }
  if (w > 512 * 512 || h > 512 * 512 || w * h > 512 * 512) return 0;

  const std::string path = scratch() / ("in." + std::string(named.extension));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) abort();
  auto surface = loadImageSurface(path.c_str(), flags, SurfaceFormats(PixelFormat::argb8888()));
  if (!surface) return 0;
  if (!readable) abort();  // refused from its header, yet loaded
  const uint64_t sw = uint64_t(surface->width()), sh = uint64_t(surface->height());
  if (own ? sw > w || sh > h : sw != w || sh != h) abort();
  return 0;
}
