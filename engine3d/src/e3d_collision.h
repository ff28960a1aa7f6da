// Swept-sphere collision geometry.  Every collision and pick is one
// question: a sphere of radius r whose centre moves along a ray (time 0 at
// the origin, 1 at origin + direction) - when does it first touch a shape?
// A radius of 0 makes each test a ray test.  Tests only ever improve the
// answer: each compares its time with the one already in the record, so a
// caller runs many tests on one record and ends with the earliest hit.
#pragma once

#include <cstdint>

#include "e3d_math.h"

namespace vx::e3d {

struct Collision {
  static constexpr uint16_t kNoTriangle = 0xFFFF;

  float time = 1;  // 1: nothing hit yet
  Vector normal;   // from the obstacle towards the centre at contact
  int32_t surface = 0;  // handle of the mesh surface hit, 0 for none
  uint16_t triangle = kNoTriangle;

  // Only a strictly earlier time counts; a sphere already overlapping at the
  // start is never hit.  Surface and triangle are left alone.
  bool sphereCollide(const Ray& ray, float r, const Vector& centre, float r2);
  // One-sided: only a sphere moving against the front face (counter-
  // clockwise p0, p1, p2) can hit it.  Equal times pass.  A triangle without
  // area is never hit.
  bool triangleCollide(const Ray& ray, float r, const Vector& p0, const Vector& p1,
                       const Vector& p2);
  // The capsule of one edge a→b with its start vertex; `side` is the edge's
  // plane through the face normal n, its normal pointing into the face.
  bool edgeCollide(const Vector& a, const Vector& b, const Vector& n, const Plane& side,
                   const Ray& ray, float r);
  // Ray and box in the box's own space.
  bool boxCollide(const Ray& ray, float r, const Box& box);
};

}  // namespace vx::e3d
