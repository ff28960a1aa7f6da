#include <cstring>
#include <string>

#include "vexil/byte_reader.h"
#include "vexil/loader.h"

namespace vx::loader {
namespace {

using Reader = vx::ByteReader;

// One table; `fieldSize` is 0 for definitions (an address inside the image)
// and 4 for fix-ups (a 4-byte field that must lie wholly inside it).
bool readTable(Reader& r, const char* what, uint32_t imageSize, uint32_t fieldSize,
               std::vector<ContainerEntry>& out, std::string& why) {
  uint32_t count;
  if (!r.u32(count)) {
    why = std::string("the ") + what + " table's count is missing";
    return false;
  }
  // Each entry takes at least 5 bytes; a count beyond that is corrupt, and
  // must not make us reserve memory for it.
  if (count > r.remaining() / 5) {
    why = std::string("the ") + what + " table counts more entries than the bytes left";
    return false;
  }
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    ContainerEntry e;
    if (!r.cstr(e.name) || !r.u32(e.offset)) {
      why = std::string("an entry of the ") + what + " table is cut short";
      return false;
    }
    if (e.name.empty()) {
      why = std::string("an entry of the ") + what + " table has an empty name";
      return false;
    }
    if (uint64_t(e.offset) + (fieldSize ? fieldSize : 1) > imageSize) {
      why = std::string("'") + std::string(e.name) + "' in the " + what + " table lies outside the image";
      return false;
    }
    out.push_back(e);
  }
  return true;
}

}  // namespace

std::optional<Container> parseContainer(std::span<const uint8_t> data, std::string* whyNot) {
  std::string why;
  auto refuse = [&](std::string text) -> std::optional<Container> {
    if (whyNot) *whyNot = std::move(text);
    return std::nullopt;
  };
  Reader r(data);
  Container c;
  uint32_t n;
  if (!r.u32(n) || n == 0) return refuse("the image size is missing or zero");
  if (!r.span(n, c.image)) return refuse("the image is shorter than its stated size");
  if (!readTable(r, "definition", n, 0, c.definitions, why) ||
      !readTable(r, "relative fix-up", n, 4, c.relative, why) ||
      !readTable(r, "absolute fix-up", n, 4, c.absolute, why))
    return refuse(why);
  if (r.remaining() != 0) return refuse("bytes follow the last table");
  // The entry is the image start; a container that does not say so was not
  // made for this loader.
  bool mainAtZero = false;
  for (const ContainerEntry& e : c.definitions)
    if (e.name == "__MAIN") mainAtZero = e.offset == 0;  // the last definition counts
  if (!mainAtZero) return refuse("__MAIN is not defined at image offset 0 (its last definition counts)");
  return c;
}

std::optional<std::span<const uint8_t>> findResource(const EmbeddedResource* table, uint32_t type,
                                                     uint32_t id, uint32_t lang) {
  if (!table) return std::nullopt;
  for (const EmbeddedResource* e = table; e->type != 0; ++e)
    if (e->type == type && e->id == id && e->lang == lang && e->data)
      return std::span<const uint8_t>(e->data, static_cast<size_t>(e->size));
  return std::nullopt;
}

}  // namespace vx::loader
