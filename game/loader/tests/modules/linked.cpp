// A module exercising what real module code needs of the converter and the
// linker: runtime calls and data, internal calls, switch tables, virtual
// calls, pointers in data, zero-filled data and the freestanding routines,
// from two sources joined into one object (inline code and vtables that
// both emit are kept once).
#include "vexil/freestanding.h"
#include "vexil/system.h"

extern "C" int32_t vxIntTypeWord asm("__vxIntType");

#include "shapes.h"

struct Big {
  int32_t v[40];
};

int32_t results[10];
int32_t zeroFilled;
volatile int32_t key = 4;
int32_t primes[] = {2, 3, 5, 7, 11};
int32_t* fifthPrime = &primes[4];
const int32_t* typeWord = &vxIntTypeWord;

__attribute__((noinline)) int32_t pickValue(int32_t k) {
  switch (k) {
    case 0: return vx_MilliSecs();
    case 1: return 23;
    case 2: return vx_MilliSecs() + 1;
    case 3: return 41;
    case 4: return 59;
    case 5: return vx_MilliSecs() * 2;
    case 6: return 73;
    default: return -1;
  }
}

int32_t areaOf(const Shape& s);  // in linked_shapes.cpp

__attribute__((noinline)) int32_t sumOf(Big b) {
  int32_t t = 0;
  for (int32_t x : b.v) t += x;
  return t;
}

extern "C" const int32_t vxData[] asm("__DATA");
extern "C" const int32_t vxData[] = {1, 42, 0, 0};

extern "C" void vxMain() asm("__MAIN");
extern "C" void vxMain() {
  results[0] = vx_MilliSecs();
  results[1] = vxIntTypeWord + *typeWord * 10;
  results[2] = pickValue(key);
  Rect r(3, 4);
  Square q(5);
  results[3] = areaOf(r) + areaOf(q);
  results[4] = vx_ftoi(2.5f) * 10 + vx_ftoi(3.5f);
  Big b{};
  for (int32_t i = 0; i < 40; ++i) b.v[i] = i;
  results[5] = sumOf(b);
  char buf[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0};
  memmove(buf + 1, buf, 5);
  results[6] = memcmp(buf, "aabcdeg", 8) == 0 ? 1 : 0;
  results[7] = *fifthPrime;
  results[8] = zeroFilled;
  vx_Delay(77);
}
