#include "e3d_collision.h"

namespace vx::e3d {

namespace {
// The plane through the edge a→b that contains the face normal n; its normal
// points into a face wound counter-clockwise around n.
Plane sidePlane(const Vector& a, const Vector& b, const Vector& n) { return Plane(a, a + n, b); }
}  // namespace

bool Collision::sphereCollide(const Ray& ray, float r, const Vector& centre, float r2) {
  const Vector& v = ray.direction;
  const float a = v.dot(v);
  if (a == 0) return false;
  const Vector dd = ray.origin - centre;
  const float b = 2 * v.dot(dd);
  const float rr = r + r2;
  const float disc = b * b - 4.0f * a * (dd.dot(dd) - rr * rr);
  if (disc < 0) return false;
  const float t = (-b - std::sqrt(disc)) / (2 * a);
  // Already overlapping at the start: never a hit.
  if (t < 0 || t >= time) return false;
  time = t;
  normal = (dd + v * t).normalized();
  return true;
}

bool Collision::triangleCollide(const Ray& ray, float r, const Vector& p0, const Vector& p1,
                                const Vector& p2) {
  const Vector cr = (p1 - p0).cross(p2 - p0);
  const float area = cr.length();
  // No area, no facing side: a normal from it would be NaN.
  if (!(area > 0) || !std::isfinite(area)) return false;
  const Vector n = cr / area;
  const float d = -n.dot(p0);
  const float nv = n.dot(ray.direction);
  if (nv >= 0) return false;
  // The centre touches the face plane moved r towards it.
  const float t = -(n.dot(ray.origin) + d - r) / nv;
  if (t > time) return false;
  const Plane s01 = sidePlane(p0, p1, n), s12 = sidePlane(p1, p2, n), s20 = sidePlane(p2, p0, n);
  if (t >= 0) {
    const Vector q = ray.at(t);
    if (s01.distance(q) >= 0 && s12.distance(q) >= 0 && s20.distance(q) >= 0) {
      time = t;
      normal = n;
      return true;
    }
  }
  if (r <= 0) return false;
  // Every vertex starts exactly one edge; all three run, each improving c.
  bool hit = edgeCollide(p2, p0, n, s20, ray, r);
  hit |= edgeCollide(p0, p1, n, s01, ray, r);
  hit |= edgeCollide(p1, p2, n, s12, ray, r);
  return hit;
}

bool Collision::edgeCollide(const Vector& a, const Vector& b, const Vector& n, const Plane& side,
                            const Ray& ray, float r) {
  const Vector ab = b - a;
  const float len = ab.length();
  if (!(len > 0)) return false;
  const Vector e = ab / len;
  // Frame: side normal, edge, face normal.
  const Vector o = ray.origin - a;
  const Vector& v = ray.direction;
  const float ox = o.dot(side.n), oy = o.dot(e), oz = o.dot(n);
  const float vx = v.dot(side.n), vy = v.dot(e), vz = v.dot(n);

  // The cylinder of radius r around the edge.
  const float ca = vx * vx + vz * vz;
  if (ca == 0) return false;
  const float cb = 2 * (ox * vx + oz * vz);
  const float cdisc = cb * cb - 4.0f * ca * (ox * ox + oz * oz - r * r);
  if (cdisc < 0) return false;
  const float t = (-cb - std::sqrt(cdisc)) / (2 * ca);
  if (t > time) return false;
  const float y = oy + vy * t;
  if (y > len) return false;  // the end vertex belongs to the next edge
  if (y >= 0) {
    if (t < 0) return false;
    time = t;
    normal = (ray.at(t) - (a + e * y)).normalized();
    return true;
  }

  // Beyond the start: the sphere around vertex a.
  const float sa = v.dot(v);
  if (sa == 0) return false;
  const float sb = 2 * o.dot(v);
  const float sdisc = sb * sb - 4.0f * sa * (o.dot(o) - r * r);
  if (sdisc < 0) return false;
  const float ts = (-sb - std::sqrt(sdisc)) / (2 * sa);
  if (ts < 0 || ts > time) return false;
  time = ts;
  normal = (ray.at(ts) - a).normalized();
  return true;
}

bool Collision::boxCollide(const Ray& ray, float r, const Box& box) {
  static constexpr int kFaces[6][4] = {{2, 3, 1, 0}, {3, 7, 5, 1}, {7, 6, 4, 5},
                                       {6, 2, 0, 4}, {6, 7, 3, 2}, {0, 1, 5, 4}};
  bool hit = false;
  for (const auto& f : kFaces) {
    const Vector c0 = box.corner(f[0]), c1 = box.corner(f[1]), c2 = box.corner(f[2]),
                 c3 = box.corner(f[3]);
    const Vector cr = (c1 - c0).cross(c2 - c0);
    const float area = cr.length();
    if (!(area > 0) || !std::isfinite(area)) continue;  // a flat box has no such face
    const Vector n = cr / area;
    const float nv = n.dot(ray.direction);
    if (!(nv < 0)) continue;
    const float d = -n.dot(c0) - r;
    const float t = -(n.dot(ray.origin) + d) / nv;
    if (!(t <= time)) continue;
    const Plane s01 = sidePlane(c0, c1, n), s12 = sidePlane(c1, c2, n),
                s23 = sidePlane(c2, c3, n), s30 = sidePlane(c3, c0, n);
    if (t >= 0) {
      const Vector q = ray.at(t);
      if (s01.distance(q) >= 0 && s12.distance(q) >= 0 && s23.distance(q) >= 0 &&
          s30.distance(q) >= 0) {
        time = t;
        normal = n;
        hit = true;
        continue;
      }
    }
    if (r > 0) {
      hit |= edgeCollide(c3, c0, n, s30, ray, r);
      hit |= edgeCollide(c2, c3, n, s23, ray, r);
      hit |= edgeCollide(c1, c2, n, s12, ray, r);
      hit |= edgeCollide(c0, c1, n, s01, ray, r);
    }
  }
  return hit;
}

}  // namespace vx::e3d
