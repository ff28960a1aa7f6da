#include "freeimage_api.h"

#include "lazy_library.h"

namespace vx {

namespace {

FreeImageApi gFreeImage;
LazyLibrary gLibrary;

// VX_FREEIMAGE_SONAME comes from the library the build found.  The library
// stays loaded, and initialised, until the process ends.
bool load() {
  void* lib = openLibrary(VX_FREEIMAGE_SONAME);
  if (!lib) return false;
  FreeImageApi t;
#define VX_FREEIMAGE_RESOLVE(fn) \
  if (!resolve(lib, #fn, t.fn)) return false;
  VX_FREEIMAGE_FUNCTIONS(VX_FREEIMAGE_RESOLVE)
#undef VX_FREEIMAGE_RESOLVE
  // Reference counted inside the library; kept for the life of the process.
  t.FreeImage_Initialise(FALSE);
  gFreeImage = t;
  return true;
}

}  // namespace

bool freeimageAvailable() { return gLibrary.available(load); }

const FreeImageApi& freeimage() { return gFreeImage; }

void freeimageHideForTesting(bool hidden) { gLibrary.hide(hidden); }

}  // namespace vx
