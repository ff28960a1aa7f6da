// Freestanding support for game modules.  A module is linked into the
// runtime at start-up with no C library and no C++ runtime behind it, so
// everything it needs from those is here: fixed-width integers, the four
// memory routines the compiler may call on its own, and float-to-int
// rounding.
#pragma once

// With -ffreestanding these two headers come from the compiler, not libc.
#include <stddef.h>
#include <stdint.h>

#if __STDC_HOSTED__
// Module sources compiled for the host (the game's native test build) take
// the C library's own declarations, so that this header and the C++
// library's may come in either order.
#include <string.h>
#else
extern "C" {
// Defined in sdk/src/freestanding.cpp, which is compiled into every module.
// GCC emits calls to these for struct copies and zeroing even when the source
// never names them.
void* memcpy(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
void* memmove(void* dst, const void* src, size_t n);
int memcmp(const void* a, const void* b, size_t n);
}
#endif

// Float to int as script code converts: round to nearest, ties to even
// (the run keeps the SSE rounding mode at nearest).  A plain cast would
// truncate, and lrintf would need libm.
inline int32_t vx_ftoi(float f) {
  int32_t r;
  __asm__("cvtss2si %1, %0" : "=r"(r) : "x"(f));
  return r;
}
