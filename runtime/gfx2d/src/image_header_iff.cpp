// Interchange file format pictures (ILBM and PBM): the chunk walk up to BODY.
#include "image_header_formats.h"

namespace vx::imageheader::detail {

// "FORM" n "ILBM"/"PBM ", then chunks; BMHD starts with width and height.
// The library walks the chunks up to BODY by counting their lengths down
// from the FORM's, without the pad byte of odd ones, and never stops on a
// count that steps past zero: the FORM must lie in the file and every chunk
// up to and with BODY in the FORM, at even lengths before BODY.
std::optional<Size> iff(const Reader& r) {
  if (!r.is(0, "FORM") || !(r.is(8, "ILBM") || r.is(8, "PBM "))) return std::nullopt;
  auto formLen = r.be(4, 4);
  if (!formLen || *formLen < 4 || *formLen > r.src.size() - 8) return std::nullopt;
  const uint64_t formEnd = 8 + uint64_t(*formLen);
  std::optional<Size> size;
  uint64_t at = 12;
  for (int n = 0; n < kMaxBlocks && at < formEnd; ++n) {
    auto len = r.be(at + 4, 4);
    if (!len || formEnd - at < 8 || *len > formEnd - at - 8) return std::nullopt;
    if (r.is(at, "BMHD")) {
      auto w = r.be(at + 8, 2), h = r.be(at + 10, 2);
      if (*len < 20 || !w || !h) return std::nullopt;
      size = Size{*w, *h};
    }
    if (r.is(at, "BODY")) return size;  // nothing when the pixels come before their size
    if (*len & 1) return std::nullopt;
    at += 8 + uint64_t(*len);
  }
  return std::nullopt;  // no pixels
}

}  // namespace vx::imageheader::detail
