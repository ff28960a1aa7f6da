// Photoshop documents: the whole file structure, down to the packed rows.
#include "image_header_formats.h"

#include <algorithm>

namespace vx::imageheader::detail {

namespace {

// The frame size of a JPEG stream in [at, end): markers from SOI up to the
// first start-of-frame.
std::optional<Size> jpegFrame(const Reader& r, uint64_t at, uint64_t end) {
  auto soi = r.be(at, 2);
  if (!soi || *soi != 0xFFD8) return std::nullopt;
  at += 2;
  for (int n = 0; n < kMaxBlocks && at + 4 <= end; ++n) {
    auto marker = r.be(at, 2), len = r.be(at + 2, 2);
    if (!marker || !len || (*marker >> 8) != 0xFF || *len < 2) return std::nullopt;
    const uint32_t m = *marker & 0xFF;
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      auto h = r.be(at + 5, 2), w = r.be(at + 7, 2);
      if (*len < 8 || at + 2 + *len > end || !w || !h) return std::nullopt;
      return Size{*w, *h};
    }
    at += 2 + uint64_t(*len);
  }
  return std::nullopt;
}

}  // namespace

// Photoshop document.  The library's decoder trusts every length it meets
// (a packed row that runs past its byte count makes it copy a negative
// length), so the whole structure is walked here and must add up: the
// header, the colour-mode data, every image resource block, the layer and
// mask section, and the picture data, whose packed rows must each unpack to
// exactly one row within their stated byte count.
std::optional<Size> psd(const Reader& r) {
  const uint64_t fileSize = r.src.size();
  if (!r.is(0, "8BPS")) return std::nullopt;
  auto version = r.be(4, 2), channels = r.be(12, 2), h = r.be(14, 4), w = r.be(18, 4), depth = r.be(22, 2),
       mode = r.be(24, 2);
  if (!version || !channels || !h || !w || !depth || !mode) return std::nullopt;
  if (*version != 1 && *version != 2) return std::nullopt;
  const bool large = *version == 2;  // the large-document variant
  const uint32_t maxSide = large ? 300000 : 30000;
  if (*channels < 1 || *channels > 56 || *w < 1 || *w > maxSide || *h < 1 || *h > maxSide) return std::nullopt;
  enum : uint32_t { Bitmap = 0, Grey = 1, Indexed = 2, Rgb = 3, Cmyk = 4, Multichannel = 7, Duotone = 8, Lab = 9 };
  uint32_t minChannels = 1;
  switch (*mode) {
    case Bitmap: if (*depth != 1) return std::nullopt; break;
    case Indexed: if (*depth != 8) return std::nullopt; break;
    case Grey: case Rgb: case Cmyk: case Multichannel: case Duotone: case Lab:
      if (*depth != 8 && *depth != 16 && *depth != 32) return std::nullopt;
      minChannels = *mode == Rgb || *mode == Lab ? 3 : *mode == Cmyk ? 4 : 1;
      break;
    default: return std::nullopt;
  }
  if (*channels < minChannels) return std::nullopt;

  // A section: its length, then that many bytes, all within the file.
  uint64_t at = 26;
  auto section = [&](int lengthBytes) -> std::optional<uint64_t> {
    uint64_t len = 0;
    for (int i = 0; i < lengthBytes; i += 4) {
      auto part = r.be(at + uint64_t(i), 4);
      if (!part) return std::nullopt;
      len = len << 32 | *part;
    }
    at += uint64_t(lengthBytes);
    if (at > fileSize || len > fileSize - at) return std::nullopt;
    return len;
  };
  auto colourData = section(4);
  if (!colourData || (*mode == Indexed && *colourData != 768)) return std::nullopt;  // the palette
  at += *colourData;

  auto resources = section(4);
  if (!resources) return std::nullopt;
  const uint64_t resourcesEnd = at + *resources;
  while (at < resourcesEnd) {
    // "8BIM", id, Pascal name padded to even, size, data padded to even.
    auto id = r.be(at + 4, 2);
    auto nameLength = r.u8(at + 6);
    if (!r.is(at, "8BIM") || !id || !nameLength) return std::nullopt;
    const uint64_t sizeAt = at + 6 + ((uint64_t(*nameLength) + 2) & ~uint64_t(1));
    auto size = r.be(sizeAt, 4);
    if (!size || sizeAt + 4 > resourcesEnd) return std::nullopt;
    const uint64_t data = sizeAt + 4, padded = uint64_t(*size) + (*size & 1);
    if (padded > resourcesEnd - data) return std::nullopt;
    // Blocks the library reads as fixed records must hold them.
    switch (*id) {
      case 1005: if (*size < 16) return std::nullopt; break;  // resolution
      case 1007: if (*size < 14) return std::nullopt; break;  // display information
      case 1033: case 1036: {  // thumbnail: a 28-byte record, then a JPEG stream
        auto format = r.be(data, 4), tw = r.be(data + 4, 4), th = r.be(data + 8, 4);
        if (*size < 28 || !format || *format != 1 || !tw || !th) return std::nullopt;
        // The library decodes it; a thumbnail is never larger than its picture.
        auto frame = jpegFrame(r, data + 28, data + *size);
        if (!frame || frame->width > std::min(*tw, *w) || frame->height > std::min(*th, *h)) return std::nullopt;
        break;
      }
      default: break;
    }
    at = data + padded;
  }

  auto layers = section(large ? 8 : 4);
  if (!layers) return std::nullopt;
  at += *layers;

  auto compression = r.be(at, 2);
  if (!compression) return std::nullopt;
  at += 2;
  const uint64_t rows = uint64_t(*channels) * *h;
  const uint64_t rowBytes = *depth == 1 ? (uint64_t(*w) + 7) / 8 : uint64_t(*w) * (*depth / 8);
  if (*compression == 0) {  // raw rows, channel after channel
    if (rows * rowBytes > fileSize - at) return std::nullopt;
    return Size{*w, *h};
  }
  if (*compression != 1) return std::nullopt;
  // Packed rows: a table of each row's byte count, then the rows.
  const int countBytes = large ? 4 : 2;
  if (rows * uint64_t(countBytes) > fileSize - at) return std::nullopt;
  std::vector<uint8_t> counts(size_t(rows) * size_t(countBytes));
  if (!r.src.read(at, counts.data(), counts.size())) return std::nullopt;
  at += counts.size();
  std::vector<uint8_t> row;
  for (uint64_t i = 0; i < rows; ++i) {
    uint64_t count = 0;
    for (int k = 0; k < countBytes; ++k) count = count << 8 | counts[size_t(i) * size_t(countBytes) + size_t(k)];
    // Packing never more than doubles a row.
    if (count > 2 * rowBytes + 2 || count > fileSize - at) return std::nullopt;
    row.resize(size_t(count));
    if (!r.src.read(at, row.data(), row.size())) return std::nullopt;
    at += count;
    // Runs: n < 128 copies n + 1 bytes, n > 128 repeats one byte 257 - n
    // times, 128 is nothing.  Each run lies in the row's bytes and in the
    // unpacked row.
    uint64_t out = 0;
    for (size_t k = 0; k < row.size();) {
      const uint8_t n = row[k++];
      if (n < 128) {
        if (uint64_t(n) + 1 > row.size() - k) return std::nullopt;
        k += size_t(n) + 1;
        out += uint64_t(n) + 1;
      } else if (n > 128) {
        if (k >= row.size()) return std::nullopt;
        ++k;
        out += 257u - n;
      }
      if (out > rowBytes) return std::nullopt;
    }
    if (out != rowBytes) return std::nullopt;
  }
  return Size{*w, *h};
}

}  // namespace vx::imageheader::detail
