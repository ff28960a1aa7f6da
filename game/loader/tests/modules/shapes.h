// Shapes with inline virtual functions: every source that uses them emits
// the same vtables and functions.
#pragma once

#include "vexil/freestanding.h"

struct Shape {
  virtual int32_t area() const { return 0; }
};
struct Rect : Shape {
  Rect(int32_t a, int32_t b) : w(a), h(b) {}
  int32_t area() const override { return w * h; }
  int32_t w, h;
};
struct Square : Shape {
  explicit Square(int32_t a) : s(a) {}
  int32_t area() const override { return s * s; }
  int32_t s;
};
