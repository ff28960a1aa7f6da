// Module containers built by hand: the image, then the definition, the
// relative and the absolute relocation tables, each a count and
// (zero-terminated name, 32-bit offset) entries, all little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexil/testing/bytes.h"

namespace loadertest {

struct Entry {
  std::string name;
  uint32_t offset;
};

inline std::vector<uint8_t> makeContainer(const std::vector<uint8_t>& image, const std::vector<Entry>& defs,
                                          const std::vector<Entry>& rel, const std::vector<Entry>& abs) {
  std::vector<uint8_t> out;
  // (Room for the image at once: growing by it after the size's bytes draws
  // a false overread warning from the compiler.)
  out.reserve(4 + image.size());
  vxtest::put32le(out, uint32_t(image.size()));
  out.insert(out.end(), image.begin(), image.end());
  for (const std::vector<Entry>* t : {&defs, &rel, &abs}) {
    vxtest::put32le(out, uint32_t(t->size()));
    for (const Entry& e : *t) {
      out.insert(out.end(), e.name.begin(), e.name.end());
      out.push_back(0);
      vxtest::put32le(out, e.offset);
    }
  }
  return out;
}

}  // namespace loadertest
