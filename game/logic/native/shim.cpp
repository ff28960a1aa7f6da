// The slot table behind the generated trampolines (game_shim.S).
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

#include "game_native.h"

extern "C" {
// Defined by the generated assembly: one slot per trampoline.
extern void* vxGameNativeSlots[];
// Where an unbound slot leads: a call the test never bound is a fault in
// the test, so it stops the program with the symbol's name.
[[noreturn]] void vxGameNativeUnbound(int index);
}

namespace {

const char* const kNames[] = {
#include "game_shim_names.inc"
};
constexpr size_t kCount = sizeof(kNames) / sizeof(kNames[0]);

const std::unordered_map<std::string, size_t>& slotOf() {
  static const std::unordered_map<std::string, size_t> table = [] {
    std::unordered_map<std::string, size_t> t;
    for (size_t i = 0; i < kCount; ++i) t.emplace(kNames[i], i);
    return t;
  }();
  return table;
}

size_t slotIndex(const std::string& symbol) {
  auto it = slotOf().find(symbol);
  if (it == slotOf().end()) throw std::invalid_argument("the SDK declares no symbol " + symbol);
  return it->second;
}

}  // namespace

extern "C" void vxGameNativeUnbound(int index) {
  std::fprintf(stderr, "game_native: %s was called but never bound\n",
               index >= 0 && size_t(index) < kCount ? kNames[index] : "?");
  std::abort();
}

std::vector<std::string> bindGameNative(const vx::loader::SymbolTable& symbols) {
  std::vector<std::string> missing;
  for (size_t i = 0; i < kCount; ++i) {
    auto it = symbols.find(kNames[i]);
    if (it == symbols.end())
      missing.push_back(kNames[i]);
    else
      vxGameNativeSlots[i] = reinterpret_cast<void*>(it->second);
  }
  return missing;
}

void* swapGameCommand(const std::string& symbol, void* fn) {
  const size_t i = slotIndex(symbol);
  void* old = vxGameNativeSlots[i];
  vxGameNativeSlots[i] = fn;
  return old;
}

void* gameCommand(const std::string& symbol) { return vxGameNativeSlots[slotIndex(symbol)]; }

const std::vector<std::string>& gameNativeSymbols() {
  static const std::vector<std::string> all(kNames, kNames + kCount);
  return all;
}
