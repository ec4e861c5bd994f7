// Points, 2-D affine transforms and the arbitrary-axis rule that maps an
// entity's own coordinate system onto the world.
#pragma once

#include <cmath>

namespace cadkit {

constexpr double kPi = 3.14159265358979323846;

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

struct Vec2 {
  double x = 0, y = 0;
};

inline Vec3 cross(const Vec3 &a, const Vec3 &b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline Vec3 normalized(const Vec3 &v) {
  const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(n > 1e-300)) return {0, 0, 1};
  return {v.x / n, v.y / n, v.z / n};
}

// x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  Vec2 apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
  Vec2 apply(const Vec2 &p) const { return apply(p.x, p.y); }
  // Applies the linear part only (directions, sizes).
  Vec2 apply_vector(double x, double y) const { return {a * x + c * y, b * x + d * y}; }
  // this after other: p -> this(other(p)).
  Affine then_after(const Affine &o) const {
    Affine r;
    r.a = a * o.a + c * o.b;
    r.b = b * o.a + d * o.b;
    r.c = a * o.c + c * o.d;
    r.d = b * o.c + d * o.d;
    r.e = a * o.e + c * o.f + e;
    r.f = b * o.e + d * o.f + f;
    return r;
  }
  double scale() const { return std::sqrt(std::fabs(a * d - b * c)); }
  bool mirrored() const { return a * d - b * c < 0; }

  static Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Affine scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Affine rotation(double radians) {
    const double cs = std::cos(radians), sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
  }
};

// The entity coordinate system of an extrusion direction, projected onto the
// world's XY plane: an affine map from entity (x, y) to world (x, y).
inline Affine ocs_to_world(const Vec3 &extrusion) {
  if (extrusion.x == 0 && extrusion.y == 0 && extrusion.z > 0) return Affine();
  const Vec3 n = normalized(extrusion);
  if (std::fabs(n.x) < 1e-12 && std::fabs(n.y) < 1e-12) {
    if (n.z >= 0) return Affine();
    return Affine{-1, 0, 0, 1, 0, 0};  // seen from below: x mirrored
  }
  const double limit = 1.0 / 64.0;
  Vec3 ax = (std::fabs(n.x) < limit && std::fabs(n.y) < limit) ? cross({0, 1, 0}, n)
                                                                : cross({0, 0, 1}, n);
  ax = normalized(ax);
  const Vec3 ay = normalized(cross(n, ax));
  return Affine{ax.x, ax.y, ay.x, ay.y, 0, 0};
}

}  // namespace cadkit
