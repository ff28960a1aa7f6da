// Multiple-image network graphics: the frame and the first embedded picture.
#include "image_header_formats.h"

#include <algorithm>

namespace vx::imageheader::detail {

// PNG-style chunks after the signature: MHDR (the frame) first, then the
// first embedded picture's IHDR (PNG) or JHDR (JNG).
std::optional<Size> mng(const Reader& r) {
  if (!r.is(0, "\x8AMNG\r\n\x1A\n") || !r.is(12, "MHDR")) return std::nullopt;
  auto mhdrLen = r.be(8, 4), fw = r.be(16, 4), fh = r.be(20, 4);
  if (!mhdrLen || *mhdrLen < 8 || !fw || !fh) return std::nullopt;
  uint64_t at = 8;
  for (int n = 0; n < kMaxBlocks; ++n) {
    auto len = r.be(at, 4);
    if (!len || *len > 0x7FFFFFFFu || r.is(at + 4, "MEND")) return std::nullopt;
    if (r.is(at + 4, "IHDR") || r.is(at + 4, "JHDR")) {
      auto w = r.be(at + 8, 4), h = r.be(at + 12, 4);
      if (*len < 8 || !w || !h) return std::nullopt;
      return Size{std::max(*fw, *w), std::max(*fh, *h)};
    }
    at += 12 + uint64_t(*len);
  }
  return std::nullopt;
}

}  // namespace vx::imageheader::detail
