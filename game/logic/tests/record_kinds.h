// The field kinds of the game's record descriptors as a string, one letter
// a field: 'I', 'F', 'S' for the simple types, 'O' for a record type, 'V'
// for a fixed array ('?' for anything else).
#pragma once

#include <cstdint>
#include <string>

#include "records.h"

namespace gametest {

inline char fieldKind(const void* type) {
  switch (*static_cast<const int32_t*>(type)) {
    case VX_INT: return 'I';
    case VX_FLOAT: return 'F';
    case VX_STRING: return 'S';
    case VX_OBJECT: return 'O';
    case VX_VECTOR: return 'V';
    default: return '?';
  }
}

template <int N>
std::string kinds(const ObjectTypeOf<N>& t) {
  std::string out;
  for (int i = 0; i < t.nfields; ++i) out += fieldKind(t.fieldTypes[i]);
  return out;
}

}  // namespace gametest
