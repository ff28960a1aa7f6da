// GIF: the logical screen and the first image descriptor.
#include "image_header_formats.h"

#include <algorithm>

namespace vx::imageheader::detail {

// GIF: the logical screen, then blocks up to the first image descriptor.
std::optional<Size> gif(const Reader& r) {
  if (!r.is(0, "GIF87a") && !r.is(0, "GIF89a")) return std::nullopt;
  auto sw = r.le(6, 2), sh = r.le(8, 2);
  auto flags = r.u8(10);
  if (!sw || !sh || !flags) return std::nullopt;
  uint64_t at = 13;
  if (*flags & 0x80) at += 3u << ((*flags & 7) + 1);  // global colour table
  for (int n = 0; n < kMaxBlocks; ++n) {
    auto kind = r.u8(at);
    if (!kind) return std::nullopt;
    if (*kind == 0x2C) {
      auto w = r.le(at + 5, 2), h = r.le(at + 7, 2);
      if (!w || !h) return std::nullopt;
      return Size{std::max(*sw, *w), std::max(*sh, *h)};
    }
    if (*kind != 0x21) return std::nullopt;  // the trailer or junk: no picture
    at += 2;                                  // introducer and label
    for (;; ++n) {                            // data sub-blocks up to an empty one
      auto len = r.u8(at);
      if (!len || n >= kMaxBlocks) return std::nullopt;
      at += 1 + *len;
      if (*len == 0) break;
    }
  }
  return std::nullopt;
}

}  // namespace vx::imageheader::detail
