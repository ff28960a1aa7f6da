// The portable any-map family, plain and raw: P1 to P6.
#include "image_header_formats.h"

namespace vx::imageheader::detail {

// Portable any-map: "P1".."P6", then width and height in decimal, each
// after white space and comments ("#" to the end of the line).
std::optional<Size> pnm(const Reader& r) {
  const std::vector<uint8_t> bytes = r.prefix(0, kTextHeaderLimit);
  const std::string_view text = asText(bytes);
  if (text.size() < 2 || text[0] != 'P' || text[1] < '1' || text[1] > '6') return std::nullopt;
  size_t i = 2;
  auto number = [&]() -> std::optional<uint64_t> {
    const size_t before = i;
    while (i < text.size()) {
      if (isSpace(uint8_t(text[i]))) {
        ++i;
      } else if (text[i] == '#') {
        while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
      } else {
        break;
      }
    }
    if (i == before) return std::nullopt;  // numbers are separated
    auto v = decimal(text, i);
    // A number ends at white space or a comment, not in other characters.
    if (!v || i >= text.size() || !(isSpace(uint8_t(text[i])) || text[i] == '#')) return std::nullopt;
    return v;
  };
  auto w = number();
  if (!w) return std::nullopt;
  auto h = number();
  if (!h) return std::nullopt;
  return Size{*w, *h};
}

}  // namespace vx::imageheader::detail
