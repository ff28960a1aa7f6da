// Vectors, matrices, quaternions, transforms, boxes and planes: known answers
// and identities over seeded random values.
#include "vexil/testing/e3d_values.h"

namespace vx::e3d {
namespace {

using test::kPi;
using test::near;

TEST(engine3d_Math, VectorKnownAnswers) {
  EXPECT_EQ(Vector(1, 0, 0).cross({0, 1, 0}), Vector(0, 0, 1));
  EXPECT_EQ(Vector(0, 1, 0).cross({0, 0, 1}), Vector(1, 0, 0));
  EXPECT_EQ(Vector(1, 2, 3).dot({4, -5, 6}), 12.f);
  EXPECT_EQ(Vector(3, 4, 12).length(), 13.f);
  EXPECT_TRUE(near(Vector(0, 3, 4).normalized(), {0, .6f, .8f}));
  struct Case {
    Vector v;
    float yaw, pitch;
  } cases[] = {
      {{0, 0, 1}, 0, 0},
      {{1, 0, 0}, -kPi / 2, 0},
      {{-1, 0, 0}, kPi / 2, 0},
      {{0, 1, 0}, 0, -kPi / 2},
      {{0, -1, 0}, 0, kPi / 2},
      {{0, 1, 1}, 0, -kPi / 4},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.v.yaw(), c.yaw, 1e-6) << c.v.x << " " << c.v.y << " " << c.v.z;
    EXPECT_NEAR(c.v.pitch(), c.pitch, 1e-6) << c.v.x << " " << c.v.y << " " << c.v.z;
  }
  // A zero vector normalises to NaNs; nothing guards it.
  EXPECT_TRUE(std::isnan(Vector().normalized().x));
}

TEST(engine3d_Math, RotationMatricesTurnTheAxesTheEngineWay) {
  // Yaw turns +z towards −x, pitch turns +z towards −y, roll turns +x
  // towards +y (the k axis of the matrix is where +z goes).
  EXPECT_TRUE(near(yawMatrix(kPi / 2) * Vector(0, 0, 1), {-1, 0, 0}));
  EXPECT_TRUE(near(pitchMatrix(kPi / 2) * Vector(0, 0, 1), {0, -1, 0}));
  EXPECT_TRUE(near(rollMatrix(kPi / 2) * Vector(1, 0, 0), {0, 1, 0}));
  // yaw · pitch · roll: roll first.
  const Matrix m = rotationMatrix(kPi / 2, kPi / 2, 0);
  EXPECT_TRUE(near(m * Vector(0, 0, 1), {0, -1, 0}));
  EXPECT_TRUE(near(m * Vector(1, 0, 0), {0, 0, 1}));
}

TEST(engine3d_Math, QuaternionProductUsesTheReversedCross) {
  // With the usual product x·y would be +z; this engine's is −z.
  const Quat x(0, 1, 0, 0), y(0, 0, 1, 0);
  EXPECT_EQ(x * y, Quat(0, 0, 0, -1));
  EXPECT_EQ(y * x, Quat(0, 0, 0, 1));
  EXPECT_EQ(Quat(2, 1, 0, 0) * Quat(), Quat(2, 1, 0, 0));
}

TEST(engine3d_Math, QuaternionsAgreeWithMatrices) {
  test::Rng rng(2501);
  for (int n = 0; n < 200; ++n) {
    const float p = rng.uniform(-1.5f, 1.5f), yw = rng.uniform(-3.1f, 3.1f),
                r = rng.uniform(-3.1f, 3.1f);
    const Quat q = rotationQuat(p, yw, r);
    const Matrix m = rotationMatrix(p, yw, r);
    ASSERT_TRUE(near(q.matrix(), m)) << "angles " << p << " " << yw << " " << r;
    // The k axis gives back pitch and yaw, and the roll is what remains.
    ASSERT_NEAR(m.k.pitch(), p, 1e-4);
    ASSERT_NEAR(m.k.yaw(), yw, 1e-4);
    ASSERT_NEAR(rollOf(m), r, 1e-4);

    const Vector v = rng.vec(-5, 5);
    ASSERT_TRUE(near(q.rotate(v), m * v, 1e-4f));

    const Quat b = rng.rotation();
    ASSERT_TRUE(near((q * b).matrix(), q.matrix() * b.matrix()));

    // Back from the matrix.  Just short of a half turn the trace branch
    // divides by a tiny w, which costs precision by design; exact half turns
    // are the next test's.
    if (1 + m[0] + m[4] + m[8] > 0.01f) {
      ASSERT_TRUE(test::sameRotation(matrixQuat(m), q));
    }
  }
}

TEST(engine3d_Math, MatrixToQuaternionTakesEveryBranch) {
  // Half turns have 1 + trace = 0, so the largest diagonal decides.
  const Quat cases[] = {Quat(0, 1, 0, 0), Quat(0, 0, 1, 0), Quat(0, 0, 0, 1),
                        Quat(0, .6f, .8f, 0), Quat(0, 0, .6f, .8f), Quat(1, 0, 0, 0)};
  for (const Quat& q : cases)
    EXPECT_TRUE(test::sameRotation(matrixQuat(q.matrix()), q)) << q.v.x << q.v.y << q.v.z;
}

TEST(engine3d_Math, InverseDeterminantAndCofactor) {
  test::Rng rng(77);
  for (int n = 0; n < 200; ++n) {
    const Matrix m(rng.vec(-2, 2), rng.vec(-2, 2), rng.vec(-2, 2));
    const float det = m.determinant();
    if (std::fabs(det) < 0.1f) continue;
    const Matrix inv = m.inverse();
    ASSERT_TRUE(near(m * inv, Matrix(), 1e-4f));
    ASSERT_TRUE(near(inv * m, Matrix(), 1e-4f));
    const Matrix it = inv.transpose();
    Matrix scaled;
    for (int e = 0; e < 9; ++e) scaled[e] = it[e] * det;
    ASSERT_TRUE(near(m.cofactor(), scaled, 1e-4f));

    const Transform t(m, rng.vec(-10, 10));
    const Vector v = rng.vec(-10, 10);
    ASSERT_TRUE(near(t.inverse() * (t * v), v, 1e-3f));
    ASSERT_TRUE(near((t.inverse() * t) * v, v, 1e-3f));
  }
  // Known answer: a scale and a shear.
  const Matrix m({2, 0, 0}, {1, 1, 0}, {0, 0, 4});
  EXPECT_EQ(m.determinant(), 8.f);
  EXPECT_TRUE(near(m.inverse(), Matrix({.5f, 0, 0}, {-.5f, 1, 0}, {0, 0, .25f})));
  // m·v weighs the rows: (1,1,1) → i + j + k.
  EXPECT_EQ(m * Vector(1, 1, 1), Vector(3, 1, 4));
}

TEST(engine3d_Math, SingularInverseIsNotFinite) {
  const Matrix flat({1, 0, 0}, {0, 1, 0}, {0, 0, 0});
  EXPECT_EQ(flat.determinant(), 0.f);
  const Matrix inv = flat.inverse();
  bool nonFinite = false;
  for (int n = 0; n < 9; ++n) nonFinite |= !std::isfinite(inv[n]);
  EXPECT_TRUE(nonFinite);
}

TEST(engine3d_Math, TransformProductComposes) {
  const Transform a(rotationMatrix(0, kPi / 2, 0), {1, 2, 3});
  const Transform b(Matrix({2, 0, 0}, {0, 2, 0}, {0, 0, 2}), {0, 0, 1});
  // b first: (0,0,1) → (0,0,3) → yaw 90° gives (−3,0,0), then + (1,2,3).
  EXPECT_TRUE(near((a * b) * Vector(0, 0, 1), {-2, 2, 3}));
  EXPECT_TRUE(near((a * b) * Vector(0, 0, 1), a * (b * Vector(0, 0, 1))));
}

TEST(engine3d_Math, BoxCornersGrowthAndOverlap) {
  const Box b({-1, -2, -3}, {1, 2, 3});
  EXPECT_EQ(b.corner(0), Vector(-1, -2, -3));
  EXPECT_EQ(b.corner(1), Vector(1, -2, -3));
  EXPECT_EQ(b.corner(2), Vector(-1, 2, -3));
  EXPECT_EQ(b.corner(4), Vector(-1, -2, 3));
  EXPECT_EQ(b.corner(7), Vector(1, 2, 3));
  EXPECT_EQ(b.centre(), Vector());
  EXPECT_EQ(b.width(), 2.f);
  EXPECT_EQ(b.depth(), 6.f);

  Box e;
  EXPECT_EQ(e.min, Vector(1e7f, 1e7f, 1e7f));
  EXPECT_EQ(e.max, Vector(-1e7f, -1e7f, -1e7f));
  EXPECT_FALSE(e.overlaps(b));
  e.update({5, 5, 5});
  EXPECT_EQ(e, Box({5, 5, 5}, {5, 5, 5}));
  e.update({0, 6, 2});
  EXPECT_EQ(e, Box({0, 5, 2}, {5, 6, 5}));
  e.clear();
  EXPECT_EQ(e, Box());

  struct Case {
    Box other;
    bool overlaps;
  } cases[] = {
      {Box({1, 2, 3}, {4, 4, 4}), true},      // one corner touches
      {Box({1.01f, 0, 0}, {4, 1, 1}), false},  // a gap on x
      {Box({-.5f, -.5f, -.5f}, {.5f, .5f, .5f}), true},
      {Box({-9, -9, 3}, {9, 9, 9}), true},  // a face touches
      {Box({-9, -9, 3.5f}, {9, 9, 9}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(b.overlaps(c.other), c.overlaps);
    EXPECT_EQ(c.other.overlaps(b), c.overlaps);
  }
}

TEST(engine3d_Math, PlaneFromPointsDistanceNearestAndIntersect) {
  const Plane p({0, 2, 0}, {0, 2, 1}, {1, 2, 0});  // counter-clockwise from above
  EXPECT_TRUE(near(p.n, {0, 1, 0}));
  EXPECT_FLOAT_EQ(p.d, -2);
  EXPECT_FLOAT_EQ(p.distance({5, 5, 5}), 3);
  EXPECT_FLOAT_EQ(p.distance({0, 0, 0}), -2);
  EXPECT_TRUE(near(p.nearest({3, 7, -1}), {3, 2, -1}));
  EXPECT_TRUE(near(p.intersect(Ray({1, 6, 1}, {2, -8, 0})), {2, 2, 1}));
  EXPECT_TRUE(near(Ray({1, 1, 1}, {2, 0, -2}).at(.25f), {1.5f, 1, .5f}));
}

}  // namespace
}  // namespace vx::e3d
