// The math command module: angles in degrees, 32-bit floats throughout, and
// the random generator that Rnd and Rand share.
#include <cmath>
#include <cstdint>
#include <utility>

#include "vexil/modules.h"

namespace vx {

namespace {

constexpr float kDegToRad = 0.0174532924f;
constexpr float kRadToDeg = 57.2957802f;

int32_t g_state = 4660;

// Minimal-standard generator modulo 2^31 - 1, multiplier 48271, by Schrage's
// method so that nothing overflows.  Only the low 16 bits of the state reach
// the draw: 65,536 values strictly between 0 and 1.
float nextRandom() {
  g_state = 48271 * (g_state % 44488) - 3399 * (g_state / 44488);
  if (g_state < 0) g_state += 2147483647;
  return static_cast<float>(g_state & 0xFFFF) * (1.0f / 65536.0f) + (1.0f / 131072.0f);
}

// The trigonometric results are rounded to single precision before they are
// scaled, as the 24-bit floating-point setting of a run does.
float Sin(float d) { return static_cast<float>(std::sin(static_cast<double>(d * kDegToRad))); }
float Cos(float d) { return static_cast<float>(std::cos(static_cast<double>(d * kDegToRad))); }
float Tan(float d) { return static_cast<float>(std::tan(static_cast<double>(d * kDegToRad))); }
float ASin(float x) { return static_cast<float>(std::asin(static_cast<double>(x))) * kRadToDeg; }
float ACos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))) * kRadToDeg; }
float ATan(float x) { return static_cast<float>(std::atan(static_cast<double>(x))) * kRadToDeg; }
float ATan2(float a, float b) {
  return static_cast<float>(std::atan2(static_cast<double>(a), static_cast<double>(b))) * kRadToDeg;
}
float Sqr(float x) { return std::sqrt(x); }
float Floor(float x) { return std::floor(x); }
float Ceil(float x) { return std::ceil(x); }
float Exp(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float Log(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }
float Log10(float x) { return static_cast<float>(std::log10(static_cast<double>(x))); }

float Rnd(float from, float to) { return nextRandom() * (to - from) + from; }

int32_t Rand(int32_t from, int32_t to) {
  if (to < from) std::swap(from, to);
  // The span of the whole integer range does not fit 32 bits.
  const int64_t span = static_cast<int64_t>(to) - from + 1;
  const float r = nextRandom() * static_cast<float>(span);
  return static_cast<int32_t>(static_cast<int64_t>(r) + from);
}

void SeedRnd(int32_t seed) {
  g_state = seed & 0xFFFF;
  if (g_state == 0) g_state = 1;
}

}  // namespace

bool math_create() {
  g_state = 4660;
  return true;
}
bool math_destroy() { return true; }

void math_link(RegisterFn cb) {
  cb("#Sin#degrees", cmd<&Sin>());
  cb("#Cos#degrees", cmd<&Cos>());
  cb("#Tan#degrees", cmd<&Tan>());
  cb("#ASin#float", cmd<&ASin>());
  cb("#ACos#float", cmd<&ACos>());
  cb("#ATan#float", cmd<&ATan>());
  cb("#ATan2#floata#floatb", cmd<&ATan2>());
  cb("#Sqr#float", cmd<&Sqr>());
  cb("#Floor#float", cmd<&Floor>());
  cb("#Ceil#float", cmd<&Ceil>());
  cb("#Exp#float", cmd<&Exp>());
  cb("#Log#float", cmd<&Log>());
  cb("#Log10#float", cmd<&Log10>());
  cb("#Rnd#from#to=0", cmd<&Rnd>());
  cb("%Rand%from%to=1", cmd<&Rand>());
  cb("SeedRnd%seed", cmd<&SeedRnd>());
}

}  // namespace vx
