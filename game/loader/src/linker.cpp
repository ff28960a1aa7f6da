/*
 * Turns container bytes into runnable code. linkModule parses them, copies the image into
 * executable memory below 2 GB and has bindImage patch its 32-bit fields, resolving names against
 * the module's own definitions first and the runtime's table second. The copy must already sit at
 * its final address, because the patched values depend on it. A failure is returned as a
 * LinkFailure with the entry left null, and showing it is up to the caller.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "vexil/core.h"
#include "vexil/loader.h"

namespace vx::loader {

std::optional<uint32_t> relativeFixup(uint32_t field, uint64_t target, uint64_t fieldAddress) {
  // Addresses here are below 2^47, so the 64-bit signed sum cannot wrap.
  int64_t v = static_cast<int64_t>(target) + static_cast<int32_t>(field) - static_cast<int64_t>(fieldAddress);
  // With field -4, target 0x1000 and field address 0x2000 the sum is -0x1004, stored as
  // 0xFFFFEFFC. A sum outside the signed 32-bit range is refused, not cut short.
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(static_cast<int32_t>(v));
}

std::optional<uint32_t> absoluteFixup(uint32_t field, uint64_t target) {
  int64_t v = static_cast<int64_t>(target) + static_cast<int32_t>(field);
  // The field is signed, so 0xFFFFFFFF counts as -1: target 0x400000 gives 0x3FFFFF, while target
  // 0 is refused.
  if (v < 0 || v > INT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

SymbolTable runtimeSymbols(RuntimeInterface& rt) {
  SymbolTable table;
  // Each value is read before the next text is asked for: the text after
  // the last one empties the runtime's table.
  while (const char* text = rt.nextSymbol()) table[symbolName(text)] = rt.symbolValue(text);
  return table;
}

std::optional<LinkFailure> bindImage(uint8_t* image, const Container& c, const SymbolTable& runtime) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(image);
  SymbolTable module;
  // A name defined twice keeps its last address, matching the parser's rule for __MAIN.
  for (const ContainerEntry& d : c.definitions) module[std::string(d.name)] = base + d.offset;

  auto lookup = [&](std::string_view name) -> std::optional<uintptr_t> {
    std::string key(name);
    if (auto it = module.find(key); it != module.end()) return it->second;
    if (auto it = runtime.find(key); it != runtime.end()) return it->second;
    return std::nullopt;
  };
  auto patch = [&](const ContainerEntry& f, bool relative) -> std::optional<LinkFailure> {
    std::optional<uintptr_t> target = lookup(f.name);
    if (!target) return LinkFailure{true, std::string(f.name)};
    uint8_t* p = image + f.offset;
    uint32_t field;
    // A field may start at any byte offset, hence memcpy. Its old content is the addend, so a
    // field must be patched only once: a second pass would add the target again.
    std::memcpy(&field, p, 4);
    std::optional<uint32_t> v = relative ? relativeFixup(field, *target, reinterpret_cast<uintptr_t>(p))
                                         : absoluteFixup(field, *target);
    if (!v) return LinkFailure{false, std::string(f.name)};
    std::memcpy(p, &*v, 4);
    return std::nullopt;
  };

  for (const ContainerEntry& f : c.relative)
    if (auto fail = patch(f, true)) return fail;
  for (const ContainerEntry& f : c.absolute)
    if (auto fail = patch(f, false)) return fail;
  return std::nullopt;
}

uint8_t* allocateImage(size_t n) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: 5000 bytes with 4096-byte pages give 8192.
  size_t len = (n + page - 1) / page * page;
  // MAP_32BIT keeps the image in the low 2 GB, next to the (non-PIE)
  // runtime, so 32-bit fields reach both.
  void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Tests the end of the mapping, not just its start; ending exactly at 2^31 is allowed.
  if (reinterpret_cast<uintptr_t>(p) + len > (uintptr_t(1) << 31)) {
    munmap(p, len);
    return nullptr;
  }
  return static_cast<uint8_t*>(p);
}

LinkResult linkModule(std::span<const uint8_t> data, const SymbolTable& runtime) {
  LinkResult r;
  std::optional<Container> c = parseContainer(data);
  if (!c) {
    r.failure = LinkFailure{false, {}};
    return r;
  }
  uint8_t* image = allocateImage(c->image.size());
  if (!image) {
    r.failure = LinkFailure{false, {}};
    return r;
  }
  std::memcpy(image, c->image.data(), c->image.size());
  r.failure = bindImage(image, *c, runtime);
  if (!r.failure) r.entry = reinterpret_cast<void (*)()>(image);
  return r;
}

LinkedModule linkModuleFile(const std::string& path, const SymbolTable& runtime) {
  LinkedModule m;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::optional<Container> c = parseContainer(data);
  if (!in.good() && !in.eof()) c.reset();
  if (!c) {
    m.failure = LinkFailure{false, {}};
    return m;
  }
  // The same bytes are parsed again in here. The names in c point into data, so data must stay
  // alive and unchanged until the loop below is done.
  LinkResult r = linkModule(data, runtime);
  m.failure = r.failure;
  m.entry = r.entry;
  if (m.entry)
    for (const auto& d : c->definitions)
      m.definitions[std::string(d.name)] = reinterpret_cast<uint8_t*>(m.entry) + d.offset;
  return m;
}

}  // namespace vx::loader
