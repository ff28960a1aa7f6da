// Formats whose size sits in a few fields at the start of the file: the C64
// multicolour picture, the wireless bitmap, the DirectDraw surface and the
// SGI image.
#include "image_header_formats.h"

namespace vx::imageheader::detail {

// The C64 multicolour picture has one size.
std::optional<Size> koala(const Reader& r) {
  if (r.src.size() < 10001) return std::nullopt;  // bitmap, two colour maps and background
  return Size{320, 200};
}

// Wireless bitmap: multi-byte integers, 7 bits a byte, high bit "more".
std::optional<Size> wbmp(const Reader& r) {
  uint64_t at = 0;
  auto multiByte = [&]() -> std::optional<uint64_t> {
    uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {  // 63 bits at most
      auto b = r.u8(at++);
      if (!b) return std::nullopt;
      v = v << 7 | (*b & 0x7F);
      if (!(*b & 0x80)) return v;
    }
    return std::nullopt;
  };
  auto type = multiByte();
  if (!type || *type != 0) return std::nullopt;  // only type 0 exists
  // Type 0 has no extension headers; the library reads them differently
  // from their description (one octet more), so a file with them is not
  // read here.
  auto fixed = r.u8(at++);
  if (!fixed || (*fixed & 0x80)) return std::nullopt;
  auto w = multiByte();
  if (!w) return std::nullopt;
  auto h = multiByte();
  if (!h) return std::nullopt;
  return Size{*w, *h};
}

// DirectDraw surface: "DDS ", then the surface description, whose height
// and width follow its size and flags words.
std::optional<Size> dds(const Reader& r) {
  if (!r.is(0, "DDS ") || r.src.size() < 128) return std::nullopt;
  auto h = r.le(12, 4), w = r.le(16, 4);
  if (!w || !h) return std::nullopt;
  return Size{*w, *h};
}

// SGI image: magic 474, storage, bytes per channel, dimension, x and y size.
std::optional<Size> sgi(const Reader& r) {
  auto magic = r.be(0, 2), dimension = r.be(4, 2), w = r.be(6, 2), h = r.be(8, 2);
  if (!magic || *magic != 474 || !dimension || !w || !h) return std::nullopt;
  // A one-dimensional picture is a single row; a stray y size only counts
  // when it is larger.
  return Size{*w, *dimension == 1 ? std::max<uint64_t>(*h, 1) : *h};
}

}  // namespace vx::imageheader::detail
