#include "shapes.h"

static int32_t g_calls;

__attribute__((noinline)) int32_t areaOf(const Shape& s) {
  ++g_calls;
  Rect probe(1, g_calls);  // this source's own copy of Rect's vtable
  return s.area() + probe.area() - g_calls;
}
