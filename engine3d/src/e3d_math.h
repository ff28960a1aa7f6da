// The value types of all 3D code: vectors, 3x3 matrices stored as three axis
// rows, transforms, quaternions, boxes, planes and rays.  Plain single
// precision values, copied by value.  Results are returned by value, so a
// caller may keep as many as it likes; nothing here allocates.
//
// The formulas are written out in the order the engine has always evaluated
// them: collision answers and decomposed rotations depend on the exact float
// rounding, so do not "simplify" an expression here.
#pragma once

#include <cmath>
#include <cstdint>

namespace vx::e3d {

struct Vector {
  float x = 0, y = 0, z = 0;

  constexpr Vector() = default;
  constexpr Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  Vector operator-() const { return {-x, -y, -z}; }
  Vector operator+(const Vector& q) const { return {x + q.x, y + q.y, z + q.z}; }
  Vector operator-(const Vector& q) const { return {x - q.x, y - q.y, z - q.z}; }
  Vector operator*(float s) const { return {x * s, y * s, z * s}; }
  Vector operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector& operator+=(const Vector& q) { return *this = *this + q; }
  Vector& operator-=(const Vector& q) { return *this = *this - q; }
  Vector& operator*=(float s) { return *this = *this * s; }
  Vector& operator/=(float s) { return *this = *this / s; }
  bool operator==(const Vector& q) const { return x == q.x && y == q.y && z == q.z; }
  bool operator!=(const Vector& q) const { return !(*this == q); }

  float dot(const Vector& q) const { return x * q.x + y * q.y + z * q.z; }
  Vector cross(const Vector& q) const {
    return {y * q.z - q.y * z, z * q.x - x * q.z, q.y * x - y * q.x};
  }
  float length() const { return std::sqrt(x * x + y * y + z * z); }
  float distance(const Vector& q) const { return (*this - q).length(); }
  // No test for a zero length: callers that can meet one test first.
  Vector normalized() const {
    const float l = length();
    return {x / l, y / l, z / l};
  }
  void normalize() { *this = normalized(); }
  // Yaw 0 and pitch 0 look along +z; a direction towards +y has a negative
  // pitch.  Radians.
  float yaw() const { return -std::atan2(x, z); }
  float pitch() const { return -std::atan2(y, std::sqrt(x * x + z * z)); }
};

inline float dot(const Vector& a, const Vector& b) { return a.dot(b); }
inline Vector cross(const Vector& a, const Vector& b) { return a.cross(b); }

// Three axis rows: i (local x), j (local y), k (local z).  m·v weighs the
// axes by the vector's components.  Elements 0..8 are i.x, i.y, i.z, j.x ...
struct Matrix {
  Vector i{1, 0, 0}, j{0, 1, 0}, k{0, 0, 1};

  constexpr Matrix() = default;
  constexpr Matrix(const Vector& i_, const Vector& j_, const Vector& k_) : i(i_), j(j_), k(k_) {}

  float& operator[](int n) { return (&i.x)[n]; }
  float operator[](int n) const { return (&i.x)[n]; }
  Vector& row(int n) { return n == 0 ? i : n == 1 ? j : k; }
  const Vector& row(int n) const { return n == 0 ? i : n == 1 ? j : k; }
  bool operator==(const Matrix& q) const { return i == q.i && j == q.j && k == q.k; }

  Vector operator*(const Vector& v) const { return i * v.x + j * v.y + k * v.z; }
  // (a·b)·v = a·(b·v).
  Matrix operator*(const Matrix& b) const { return {*this * b.i, *this * b.j, *this * b.k}; }

  float determinant() const;
  // Adjugate over the determinant; a singular matrix gives infinities or
  // NaNs, nothing reports it.
  Matrix inverse() const;
  // Carries normals through the matrix: determinant × inverse-transpose.
  Matrix cofactor() const;
  Matrix transpose() const { return {{i.x, j.x, k.x}, {i.y, j.y, k.y}, {i.z, j.z, k.z}}; }
};

Matrix pitchMatrix(float a);  // about x
Matrix yawMatrix(float a);    // about y
Matrix rollMatrix(float a);   // about z
// yaw · pitch · roll: roll applied first.
Matrix rotationMatrix(float pitch, float yaw, float roll);
// The roll left in a rotation matrix once the pitch and yaw of its k axis are
// taken out.
float rollOf(const Matrix& m);

// w, then the vector part.
struct Quat {
  float w = 1;
  Vector v;

  constexpr Quat() = default;
  constexpr Quat(float w_, const Vector& v_) : w(w_), v(v_) {}
  constexpr Quat(float w_, float x, float y, float z) : w(w_), v(x, y, z) {}

  bool operator==(const Quat& q) const { return w == q.w && v == q.v; }
  Quat operator-() const { return {-w, -v}; }
  Quat operator+(const Quat& q) const { return {w + q.w, v + q.v}; }
  Quat operator-(const Quat& q) const { return {w - q.w, v - q.v}; }
  Quat operator*(float s) const { return {w * s, v * s}; }
  Quat operator/(float s) const { return {w / s, v / s}; }
  // The vector part's cross product is b.v × a.v: q · b turns the rotation b
  // by q in world space in this engine's axis convention.
  Quat operator*(const Quat& b) const {
    return {w * b.w - v.dot(b.v), b.v * w + v * b.w + b.v.cross(v)};
  }
  float dot(const Quat& q) const { return w * q.w + v.dot(q.v); }
  float length() const { return std::sqrt(dot(*this)); }
  Quat conjugate() const { return {w, -v}; }

  Vector iAxis() const;
  Vector jAxis() const;
  Vector kAxis() const;
  Matrix matrix() const { return {iAxis(), jAxis(), kAxis()}; }
  Vector rotate(const Vector& p) const { return ((*this * Quat(0, p)) * conjugate()).v; }
};

// Y · P · R of half-angle quaternions; pitch and roll turn the other way
// from yaw, which is what makes the matrix equal yaw · pitch · roll.
Quat rotationQuat(float pitch, float yaw, float roll);
// Rotation of an orthonormal matrix: the trace branch while 1 + trace is
// above 1e-6, else the branch of the largest diagonal element.
Quat matrixQuat(const Matrix& m);

struct Transform {
  Matrix m;
  Vector p;

  constexpr Transform() = default;
  constexpr Transform(const Matrix& m_, const Vector& p_) : m(m_), p(p_) {}
  bool operator==(const Transform& q) const { return m == q.m && p == q.p; }

  Vector operator*(const Vector& v) const { return m * v + p; }
  Transform operator*(const Transform& b) const { return {m * b.m, m * b.p + p}; }
  Transform inverse() const {
    const Matrix inv = m.inverse();
    return {inv, inv * -p};
  }
};

struct Box {
  static constexpr float kEmptyMin = 10000000.f, kEmptyMax = -10000000.f;
  Vector min{kEmptyMin, kEmptyMin, kEmptyMin}, max{kEmptyMax, kEmptyMax, kEmptyMax};

  constexpr Box() = default;
  constexpr Box(const Vector& mn, const Vector& mx) : min(mn), max(mx) {}
  bool operator==(const Box& q) const { return min == q.min && max == q.max; }

  void clear() { *this = Box(); }
  void update(const Vector& q);
  Vector centre() const { return (min + max) * .5f; }
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  float depth() const { return max.z - min.z; }
  // x from max when bit 0 of n is set, y by bit 1, z by bit 2.
  Vector corner(int n) const {
    return {(n & 1) ? max.x : min.x, (n & 2) ? max.y : min.y, (n & 4) ? max.z : min.z};
  }
  // Boxes that only touch overlap.
  bool overlaps(const Box& b) const;
};

// Times along a ray run from 0 at the origin to 1 at origin + direction.
struct Ray {
  Vector origin, direction;

  constexpr Ray() = default;
  constexpr Ray(const Vector& o, const Vector& d) : origin(o), direction(d) {}
  Vector at(float t) const { return origin + direction * t; }
};

// The points p with n·p + d = 0.
struct Plane {
  Vector n;
  float d = 0;

  constexpr Plane() = default;
  constexpr Plane(const Vector& n_, float d_) : n(n_), d(d_) {}
  // Normal (b − a) × (c − a), normalised; counter-clockwise seen from the
  // front.
  Plane(const Vector& a, const Vector& b, const Vector& c);
  // Signed; ≥ 0 is the front (or inner) side.
  float distance(const Vector& q) const { return n.dot(q) + d; }
  Vector nearest(const Vector& q) const { return q - n * distance(q); }
  // The caller avoids a direction parallel to the plane.
  Vector intersect(const Ray& r) const {
    const float t = -(n.dot(r.origin) + d) / n.dot(r.direction);
    return r.origin + r.direction * t;
  }
};

static_assert(sizeof(Vector) == 12);
static_assert(sizeof(Matrix) == 36);
static_assert(sizeof(Transform) == 48);
static_assert(sizeof(Quat) == 16);
static_assert(sizeof(Box) == 24);
static_assert(sizeof(Plane) == 16);
static_assert(sizeof(Ray) == 24);

}  // namespace vx::e3d
