// JPEG 2000, as a bare code stream (J2K) and as a boxed file (JP2).
#include "image_header_formats.h"

#include <algorithm>

namespace vx::imageheader::detail {

namespace {

// JPEG 2000 code stream at `at`: SOC, then SIZ with the reference grid and
// the picture's offset on it.
std::optional<Size> codestream(const Reader& r, uint64_t at) {
  auto soc = r.be(at, 2), siz = r.be(at + 2, 2);
  if (!soc || *soc != 0xFF4F || !siz || *siz != 0xFF51) return std::nullopt;
  auto xs = r.be(at + 8, 4), ys = r.be(at + 12, 4), xo = r.be(at + 16, 4), yo = r.be(at + 20, 4);
  if (!xs || !ys || !xo || !yo || *xo >= *xs || *yo >= *ys) return std::nullopt;
  return Size{*xs - *xo, *ys - *yo};
}

}  // namespace

std::optional<Size> j2k(const Reader& r) { return codestream(r, 0); }

// JPEG 2000 file: boxes; the header box's ihdr and the code stream's SIZ
// both state the size, and the larger counts.
std::optional<Size> jp2(const Reader& r) {
  struct Box {
    uint64_t content, end;
  };
  auto box = [&](uint64_t at, uint64_t limit) -> std::optional<Box> {
    auto len = r.be(at, 4);
    if (!len) return std::nullopt;
    uint64_t header = 8, total = *len;
    if (*len == 1) {
      auto hi = r.be(at + 8, 4), lo = r.be(at + 12, 4);
      if (!hi || !lo) return std::nullopt;
      header = 16;
      total = uint64_t(*hi) << 32 | *lo;
    } else if (*len == 0) {
      total = limit - at;
    }
    if (total < header || total > limit - at) return std::nullopt;
    return Box{at + header, at + total};
  };
  if (!r.is(4, "jP  ")) return std::nullopt;
  std::optional<Size> header, stream;
  uint64_t at = 0;
  for (int n = 0; n < kMaxBlocks && at < r.src.size() && !(header && stream); ++n) {
    auto b = box(at, r.src.size());
    if (!b) return std::nullopt;
    if (r.is(at + 4, "jp2h")) {
      for (uint64_t in = b->content; in < b->end && !header; ++n) {
        auto c = box(in, b->end);
        if (!c || n >= kMaxBlocks) return std::nullopt;
        if (r.is(in + 4, "ihdr")) {
          auto h = r.be(c->content, 4), w = r.be(c->content + 4, 4);
          if (!w || !h || c->end - c->content < 14) return std::nullopt;
          header = Size{*w, *h};
        }
        in = c->end;
      }
    } else if (r.is(at + 4, "jp2c")) {
      stream = codestream(r, b->content);
      if (!stream) return std::nullopt;
    }
    at = b->end;
  }
  if (!header || !stream) return std::nullopt;
  return Size{std::max(header->width, stream->width), std::max(header->height, stream->height)};
}

}  // namespace vx::imageheader::detail
