// The module container reader and the linker, on bytes: parse, then place
// the image below 2 GB and bind it against a small runtime symbol table.
// The module's code is never run.  Whatever parses must keep the promises
// of parseContainer: every definition and fix-up field inside the image.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "fuzz_symbols.h"
#include "vexil/loader.h"

using namespace vx::loader;

namespace {

constexpr size_t kArena = size_t(16) << 20;
uint8_t* g_arena = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One placement area for every input (the loader's own never goes back).
  void* p = mmap(nullptr, kArena, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p == MAP_FAILED) std::abort();
  g_arena = static_cast<uint8_t*>(p);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<Container> c = parseContainer({data, size});
  if (!c) return 0;
  const size_t n = c->image.size();
  if (c->image.data() < data || c->image.data() + n > data + size) std::abort();
  for (const auto* table : {&c->definitions, &c->relative, &c->absolute})
    for (const ContainerEntry& e : *table) {
      const size_t need = table == &c->definitions ? 0 : 4;
      if (e.offset > n || n - e.offset < need) std::abort();
      if (e.name.data() < reinterpret_cast<const char*>(data) ||
          e.name.data() + e.name.size() >= reinterpret_cast<const char*>(data) + size)
        std::abort();
    }
  if (n > kArena) return 0;
  std::memcpy(g_arena, c->image.data(), n);
  (void)bindImage(g_arena, *c, vx::fuzz::runtimeSymbols());
  return 0;
}
