#include "libav_api.h"

#include "lazy_library.h"

namespace vx {

namespace {

LibAv gLibAv;
LazyLibrary gLibrary;

#define VX_STR2(x) #x
#define VX_STR(x) VX_STR2(x)

// By the major versions of the headers compiled against, so the table's
// types match the library's.  The libraries stay loaded until the process
// ends.
struct Libraries {
  void* avutil = nullptr;
  void* swresample = nullptr;
  void* swscale = nullptr;
  void* avcodec = nullptr;
  void* avformat = nullptr;
};

bool load() {
  Libraries lib;
  const struct {
    void** handle;
    const char* soname;
  } names[] = {
      {&lib.avutil, "libavutil.so." VX_STR(LIBAVUTIL_VERSION_MAJOR)},
      {&lib.swresample, "libswresample.so." VX_STR(LIBSWRESAMPLE_VERSION_MAJOR)},
      {&lib.swscale, "libswscale.so." VX_STR(LIBSWSCALE_VERSION_MAJOR)},
      {&lib.avcodec, "libavcodec.so." VX_STR(LIBAVCODEC_VERSION_MAJOR)},
      {&lib.avformat, "libavformat.so." VX_STR(LIBAVFORMAT_VERSION_MAJOR)},
  };
  for (const auto& n : names) {
    *n.handle = openLibrary(n.soname);
    if (!*n.handle) return false;
  }
  LibAv t;
#define VX_LIBAV_RESOLVE(lib_, fn) \
  if (!resolve(lib.lib_, #fn, t.fn)) return false;
  VX_LIBAV_FUNCTIONS(VX_LIBAV_RESOLVE)
#undef VX_LIBAV_RESOLVE
  gLibAv = t;
  return true;
}

}  // namespace

bool libavAvailable() { return gLibrary.available(load); }

const LibAv& libav() { return gLibAv; }

void libavHideForTesting(bool hidden) { gLibrary.hide(hidden); }

}  // namespace vx
