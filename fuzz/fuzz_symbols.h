// The runtime symbols the loader target binds against, and that its seeds
// refer to: two commands and a data word low in memory, where the runtime
// program sits, and one the 32-bit fields cannot reach.
#pragma once

#include <cstdint>

#include "vexil/loader.h"

namespace vx::fuzz {

inline const vx::loader::SymbolTable& runtimeSymbols() {
  static const vx::loader::SymbolTable table{
      {"_fprint", 0x401000},
      {"_fend", 0x401040},
      {"_vglobals", 0x600000},
      {"_ffar", uintptr_t(0x7F0000000000)},
  };
  return table;
}

}  // namespace vx::fuzz
