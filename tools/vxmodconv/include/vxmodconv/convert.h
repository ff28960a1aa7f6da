// Converts a game module, compiled freestanding into one ELF64 relocatable
// object, into the module container the runtime loads:
//
//   u32 N, N image bytes,
//   u32 S, S x (name NUL, u32 offset)   definitions
//   u32 R, R x (name NUL, u32 offset)   relative fix-ups
//   u32 A, A x (name NUL, u32 offset)   absolute fix-ups
//
// all little-endian.  Anything the container cannot express is an error,
// never a silently broken module.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vxmodconv {

// The largest module image converted (code, data and zero-filled data).
inline constexpr uint64_t kMaxImageBytes = uint64_t(64) << 20;
// How far a zero-filled section may extend past the last byte that the
// object's own symbols and relocations reach into it.  Such a section costs
// the object nothing, whatever size it declares, but its zeros are written
// into the container; past this, its size is a lie.
inline constexpr uint64_t kMaxUnreachedZeroFill = uint64_t(64) << 10;

struct Result {
  bool ok = false;
  std::vector<uint8_t> container;  // when ok
  std::string error;               // when not ok
};

Result convertObject(std::span<const uint8_t> elf);

}  // namespace vxmodconv
