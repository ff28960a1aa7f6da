// The byte sources and the dispatch to each format's header check
// (image_header_<format>.cpp).
#include "image_header.h"

#include "image_header_formats.h"

#include <cstring>

namespace vx::imageheader {

bool MemorySource::read(uint64_t at, void* out, size_t n) const {
  if (at > bytes_.size() || bytes_.size() - at < n) return false;
  if (n) std::memcpy(out, bytes_.data() + at, n);
  return true;
}

FileSource::FileSource(const char* fileName) : f_(std::fopen(fileName, "rb")) {
  if (!f_) return;
  if (fseeko(f_, 0, SEEK_END) == 0) {
    const off_t end = ftello(f_);
    if (end > 0) size_ = uint64_t(end);
  }
}

FileSource::~FileSource() {
  if (f_) std::fclose(f_);
}

bool FileSource::read(uint64_t at, void* out, size_t n) const {
  if (!f_ || at > size_ || size_ - at < n) return false;
  if (fseeko(f_, off_t(at), SEEK_SET) != 0) return false;
  return std::fread(out, 1, n, f_) == n;
}

bool readsOwnHeader(FREE_IMAGE_FORMAT fif) {
  switch (fif) {
    case FIF_KOALA: case FIF_LBM: case FIF_MNG: case FIF_WBMP: case FIF_XBM: case FIF_DDS:
    case FIF_GIF: case FIF_SGI: case FIF_J2K: case FIF_JP2: case FIF_PICT: case FIF_PSD:
    case FIF_PBM: case FIF_PBMRAW: case FIF_PGM: case FIF_PGMRAW: case FIF_PPM: case FIF_PPMRAW:
      return true;
    default:
      return false;
  }
}

std::optional<Size> pictureSize(FREE_IMAGE_FORMAT fif, const Source& src) {
  using namespace detail;
  const Reader r{src};
  switch (fif) {
    case FIF_KOALA: return koala(r);
    case FIF_LBM: return iff(r);
    case FIF_MNG: return mng(r);
    case FIF_WBMP: return wbmp(r);
    case FIF_XBM: return xbm(r);
    case FIF_DDS: return dds(r);
    case FIF_GIF: return gif(r);
    case FIF_SGI: return sgi(r);
    case FIF_J2K: return j2k(r);
    case FIF_JP2: return jp2(r);
    case FIF_PICT: return pict(r);
    case FIF_PSD: return psd(r);
    case FIF_PBM: case FIF_PBMRAW: case FIF_PGM: case FIF_PGMRAW: case FIF_PPM: case FIF_PPMRAW:
      return pnm(r);
    default:
      return std::nullopt;
  }
}

}  // namespace vx::imageheader
