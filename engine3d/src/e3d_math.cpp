/*
 * Turns angles into rotation matrices and quaternions, converts between the two forms, inverts
 * matrices, and grows and compares boxes. Angles enter through rotationMatrix or rotationQuat,
 * which describe the same rotation; matrixQuat and rollOf lead back from a finished matrix. No
 * state is kept between calls.
 */
#include "e3d_math.h"

namespace vx::e3d {

float Matrix::determinant() const {
  const Matrix& m = *this;
  return (m[4] * m[8] - m[7] * m[5]) * m[0] - (m[3] * m[8] - m[6] * m[5]) * m[1] +
         (m[7] * m[3] - m[6] * m[4]) * m[2];
}

// Each element is a signed 2x2 minor in transposed position, scaled by r. For axes of length 2, 1,
// 1 the determinant is 2, so o[0] = 1 * 0.5 = 0.5 and o[4] = 2 * 0.5 = 1.
Matrix Matrix::inverse() const {
  const Matrix& m = *this;
  const float r = 1.0f / determinant();
  Matrix o;
  o[0] = (m[4] * m[8] - m[5] * m[7]) * r;
  o[1] = -(m[1] * m[8] - m[2] * m[7]) * r;
  o[2] = (m[1] * m[5] - m[2] * m[4]) * r;
  o[3] = -(m[8] * m[3] - m[5] * m[6]) * r;
  o[4] = (m[8] * m[0] - m[2] * m[6]) * r;
  o[5] = -(m[5] * m[0] - m[2] * m[3]) * r;
  o[6] = (m[7] * m[3] - m[4] * m[6]) * r;
  o[7] = -(m[0] * m[7] - m[1] * m[6]) * r;
  o[8] = (m[4] * m[0] - m[1] * m[3]) * r;
  return o;
}

// The same minors as inverse(), but neither transposed nor divided, so a singular matrix still
// gives finite results. Lengths change: axes 2, 1, 1 give a diagonal of 1, 2, 2.
Matrix Matrix::cofactor() const {
  const Matrix& m = *this;
  Matrix c;
  c[0] = m[4] * m[8] - m[7] * m[5];
  c[1] = -(m[3] * m[8] - m[6] * m[5]);
  c[2] = m[7] * m[3] - m[6] * m[4];
  c[3] = -(m[8] * m[1] - m[7] * m[2]);
  c[4] = m[0] * m[8] - m[6] * m[2];
  c[5] = -(m[7] * m[0] - m[6] * m[1]);
  c[6] = m[5] * m[1] - m[4] * m[2];
  c[7] = -(m[0] * m[5] - m[3] * m[2]);
  c[8] = m[4] * m[0] - m[3] * m[1];
  return c;
}

Matrix pitchMatrix(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {{1, 0, 0}, {0, c, s}, {0, -s, c}};
}

Matrix yawMatrix(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
}

Matrix rollMatrix(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
}

Matrix rotationMatrix(float pitch, float yaw, float roll) {
  return yawMatrix(yaw) * pitchMatrix(pitch) * rollMatrix(roll);
}

// With m = yaw · pitch · roll, multiplying by the opposite turns in reverse order leaves
// rollMatrix(a), whose i row is (cos a, sin a, 0).
float rollOf(const Matrix& m) {
  const float p = m.k.pitch(), y = m.k.yaw();
  const Matrix n = pitchMatrix(-p) * yawMatrix(-y) * m;
  return std::atan2(n.i.y, n.i.x);
}

Vector Quat::iAxis() const {
  const float x = v.x, y = v.y, z = v.z;
  return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)};
}

Vector Quat::jAxis() const {
  const float x = v.x, y = v.y, z = v.z;
  return {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)};
}

Vector Quat::kAxis() const {
  const float x = v.x, y = v.y, z = v.z;
  return {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)};
}

Quat rotationQuat(float pitch, float yaw, float roll) {
  const Quat y(std::cos(yaw / 2), 0, std::sin(yaw / 2), 0);
  const Quat p(std::cos(-pitch / 2), std::sin(-pitch / 2), 0, 0);
  const Quat r(std::cos(-roll / 2), 0, 0, std::sin(-roll / 2));
  return y * p * r;
}

Quat matrixQuat(const Matrix& m) {
  // Element names follow storage order: m1 = i.y, m3 = j.x, ...
  const float t = m[0] + m[4] + m[8];
  // Near a half turn w approaches 0 and dividing by s would blow up, hence the other branches.
  if (1 + t > 0.000001f) {
    const float s = std::sqrt(1 + t) * 2;  // 4w
    return {s / 4, (m[7] - m[5]) / s, (m[2] - m[6]) / s, (m[3] - m[1]) / s};
  }
  if (m[0] >= m[4] && m[0] >= m[8]) {
    const float s = std::sqrt(1 + m[0] - m[4] - m[8]) * 2;  // 4x
    return {(m[7] - m[5]) / s, s / 4, (m[1] + m[3]) / s, (m[2] + m[6]) / s};
  }
  // A half turn about y has the diagonal -1, 1, -1: 1 + t is 0, s = 4, and the result is w = 0, y
  // = 1.
  if (m[4] >= m[8]) {
    const float s = std::sqrt(1 + m[4] - m[0] - m[8]) * 2;  // 4y
    return {(m[2] - m[6]) / s, (m[1] + m[3]) / s, s / 4, (m[5] + m[7]) / s};
  }
  const float s = std::sqrt(1 + m[8] - m[0] - m[4]) * 2;  // 4z
  return {(m[3] - m[1]) / s, (m[2] + m[6]) / s, (m[5] + m[7]) / s, s / 4};
}

// The tests are independent because the first point put into a cleared box must normally set both
// min and max.
void Box::update(const Vector& q) {
  if (q.x < min.x) min.x = q.x;
  if (q.y < min.y) min.y = q.y;
  if (q.z < min.z) min.z = q.z;
  if (q.x > max.x) max.x = q.x;
  if (q.y > max.y) max.y = q.y;
  if (q.z > max.z) max.z = q.z;
}

// A cleared box overlaps nothing, as its max lies below its min.
bool Box::overlaps(const Box& b) const {
  return std::fmin(max.x, b.max.x) >= std::fmax(min.x, b.min.x) &&
         std::fmin(max.y, b.max.y) >= std::fmax(min.y, b.min.y) &&
         std::fmin(max.z, b.max.z) >= std::fmax(min.z, b.min.z);
}

// Choosing d = -n·a puts a on the plane: (0,2,0), (0,2,1), (1,2,0) give n = (0,1,0) and d = -2.
Plane::Plane(const Vector& a, const Vector& b, const Vector& c)
    : n((b - a).cross(c - a).normalized()), d(-n.dot(a)) {}

}  // namespace vx::e3d
