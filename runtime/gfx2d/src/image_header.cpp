// The byte sources and the table of formats whose header check
// (image_header_<format>.cpp) runs before anything decodes them.
#include "image_header.h"

#include "image_header_formats.h"

#include <cstring>
#include <iterator>

namespace vx::imageheader {

// Serves exact-length reads from memory or a file and maps each listed format to the check that
// finds its size. pictureSize looks up the row through formatOf, then runs its check on a Reader
// over the source. Both sources test ranges by subtraction, so a huge offset cannot wrap: with 10
// bytes, 4 wanted at 8 fail because only 2 remain.
bool MemorySource::read(uint64_t at, void* out, size_t n) const {
  if (at > bytes_.size() || bytes_.size() - at < n) return false;
  // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
  if (n) std::memcpy(out, bytes_.data() + at, n);
  return true;
}

// If opening or measuring fails, size_ stays 0 and read refuses any non-empty range.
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
  // Each read moves the shared file position, const or not, so concurrent reads on one source
  // would disturb each other.
  if (fseeko(f_, off_t(at), SEEK_SET) != 0) return false;
  return std::fread(out, 1, n, f_) == n;
}

namespace {

using namespace detail;

constexpr Format kFormats[] = {
    {FIF_KOALA, koala, nullptr},
    {FIF_LBM, iff, nullptr},
    {FIF_MNG, mng, nullptr},
    {FIF_WBMP, wbmp, nullptr},
    // The library's reader waits without end on damaged files.
    {FIF_XBM, xbm, xbmBits},
    {FIF_DDS, dds, nullptr},
    {FIF_GIF, gif, nullptr},
    {FIF_SGI, sgi, nullptr},
    {FIF_J2K, j2k, nullptr},
    {FIF_JP2, jp2, nullptr},
    {FIF_PICT, pict, nullptr},
    {FIF_PSD, psd, nullptr},
    {FIF_PBM, pnm, nullptr},
    {FIF_PBMRAW, pnm, nullptr},
    {FIF_PGM, pnm, nullptr},
    {FIF_PGMRAW, pnm, nullptr},
    {FIF_PPM, pnm, nullptr},
    {FIF_PPMRAW, pnm, nullptr},
};

constexpr bool everyRowChecksOneFormat() {
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    if (!kFormats[i].size || kFormats[i].fif == FIF_UNKNOWN) return false;
    // formatOf returns the first match, so a second row for the same format would never be
    // reached.
    for (size_t j = 0; j < i; ++j) {
      if (kFormats[j].fif == kFormats[i].fif) return false;
    }
  }
  return true;
}
static_assert(everyRowChecksOneFormat(), "each row names a header check and a format of its own");

}  // namespace

std::span<const Format> formats() { return kFormats; }

const Format* formatOf(FREE_IMAGE_FORMAT fif) {
  for (const Format& f : kFormats) {
    if (f.fif == fif) return &f;
  }
  return nullptr;
}

bool readsOwnHeader(FREE_IMAGE_FORMAT fif) { return formatOf(fif) != nullptr; }

std::optional<Size> pictureSize(FREE_IMAGE_FORMAT fif, const Source& src) {
  const Format* f = formatOf(fif);
  if (!f) return std::nullopt;
  return f->size(Reader{src});
}

}  // namespace vx::imageheader
