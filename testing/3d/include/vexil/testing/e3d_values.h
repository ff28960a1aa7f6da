// Comparisons of the engine's vectors, matrices and rotations, and seeded
// random values, shared by the engine's tests and the model formats'.
#pragma once

#include <gtest/gtest.h>

#include <random>

#include "e3d_math.h"

namespace vx::e3d::test {

// Comparisons return a gtest result whose failure text shows the differing numbers. The tolerance
// is absolute, inclusive and applied per component, not to a length or angle. Rng draws inputs
// from one generator, so a value depends on the seed and on every draw before it.
constexpr float kTol = 1e-5f;
constexpr float kPi = 3.14159265358979f;

inline ::testing::AssertionResult near(const Vector& a, const Vector& b, float tol = kTol) {
  if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                       << b.x << ", " << b.y << ", " << b.z << ")";
}

inline ::testing::AssertionResult near(const Matrix& a, const Matrix& b, float tol = kTol) {
  // The negated <= makes a NaN element fail, where a plain > would let it pass; the first mismatch
  // ends the loop.
  for (int n = 0; n < 9; ++n)
    if (!(std::fabs(a[n] - b[n]) <= tol))
      return ::testing::AssertionFailure() << "element " << n << ": " << a[n] << " vs " << b[n];
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult near(const Quat& a, const Quat& b, float tol = kTol) {
  // Sign counts here: w = 1 against w = -1 differs by 2 and fails, though both can mean one
  // rotation.
  if (std::fabs(a.w - b.w) <= tol && near(a.v, b.v, tol)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.w << ", " << a.v.x << ", " << a.v.y << ", "
                                       << a.v.z << ") vs (" << b.w << ", " << b.v.x << ", "
                                       << b.v.y << ", " << b.v.z << ")";
}

// Same rotation: q and −q are one.
inline ::testing::AssertionResult sameRotation(const Quat& a, const Quat& b, float tol = kTol) {
  if (near(a, b, tol) || near(a, -b, tol)) return ::testing::AssertionSuccess();
  // Both signs have failed by now; this repeats the first comparison for its message.
  return near(a, b, tol);
}

struct Rng {
  std::mt19937 gen;
  explicit Rng(uint32_t seed) : gen(seed) {}
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
  // Braces evaluate left to right, so x, y and z take successive draws.
  Vector vec(float lo, float hi) { return {uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)}; }
  Quat rotation() {
    // 1.5 stays below pi/2 (about 1.571) and 3.1 below pi.
    return rotationQuat(uniform(-1.5f, 1.5f), uniform(-3.1f, 3.1f), uniform(-3.1f, 3.1f));
  }
};

}  // namespace vx::e3d::test
