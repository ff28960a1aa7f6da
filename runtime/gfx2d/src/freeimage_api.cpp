#include "freeimage_api.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace vx {

namespace {

FreeImageApi gFreeImage;
bool gLoaded = false;
std::once_flag gOnce;
std::atomic<bool> gHidden{false};

// VX_FREEIMAGE_SONAME comes from the library the build found.  The library
// stays loaded, and initialised, until the process ends.
bool load() {
  void* lib = ::dlopen(VX_FREEIMAGE_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  FreeImageApi t;
#define VX_FREEIMAGE_RESOLVE(fn)                                     \
  t.fn = reinterpret_cast<decltype(&::fn)>(::dlsym(lib, #fn));       \
  if (!t.fn) return false;
  VX_FREEIMAGE_FUNCTIONS(VX_FREEIMAGE_RESOLVE)
#undef VX_FREEIMAGE_RESOLVE
  // Reference counted inside the library; kept for the life of the process.
  t.FreeImage_Initialise(FALSE);
  gFreeImage = t;
  return true;
}

}  // namespace

bool freeimageAvailable() {
  std::call_once(gOnce, [] { gLoaded = load(); });
  return gLoaded && !gHidden.load(std::memory_order_relaxed);
}

const FreeImageApi& freeimage() { return gFreeImage; }

void freeimageHideForTesting(bool hidden) { gHidden.store(hidden, std::memory_order_relaxed); }

}  // namespace vx
