// FreeImage, loaded on the first picture loaded or saved instead of being
// linked: it pulls about twenty-five libraries in with it, which would cost
// every process start of the runtime three hundredths of a second of CPU, and
// many processes never read a picture file.  The loader and the PNG writer
// compile against the library's header as before and call through the table.
#pragma once

#include <FreeImage.h>

// Every function called through the table.
#define VX_FREEIMAGE_FUNCTIONS(X) \
  X(FreeImage_Initialise) \
  X(FreeImage_GetFileType) \
  X(FreeImage_GetFIFFromFilename) \
  X(FreeImage_FIFSupportsReading) \
  X(FreeImage_FIFSupportsNoPixels) \
  X(FreeImage_OpenMemory) \
  X(FreeImage_CloseMemory) \
  X(FreeImage_SeekMemory) \
  X(FreeImage_Load) \
  X(FreeImage_LoadFromMemory) \
  X(FreeImage_Save) \
  X(FreeImage_Allocate) \
  X(FreeImage_Unload) \
  X(FreeImage_ConvertTo32Bits) \
  X(FreeImage_HasPixels) \
  X(FreeImage_GetImageType) \
  X(FreeImage_GetBPP) \
  X(FreeImage_IsTransparent) \
  X(FreeImage_GetWidth) \
  X(FreeImage_GetHeight) \
  X(FreeImage_GetPitch) \
  X(FreeImage_GetBits) \
  X(FreeImage_GetScanLine) \
  X(FreeImage_GetPalette)

namespace vx {

struct FreeImageApi {
#define VX_FREEIMAGE_MEMBER(fn) decltype(&::fn) fn = nullptr;
  VX_FREEIMAGE_FUNCTIONS(VX_FREEIMAGE_MEMBER)
#undef VX_FREEIMAGE_MEMBER
};

// Loads the library on the first call (once, whichever thread calls) and
// initialises it; false when it or one of the functions is missing, and then
// no picture loads, as for an unreadable file, and none is saved.
bool freeimageAvailable();

// The functions; only once freeimageAvailable() has answered true.
const FreeImageApi& freeimage();

// Tests: while hidden, freeimageAvailable() answers false as if the library
// were missing.
void freeimageHideForTesting(bool hidden);

}  // namespace vx
