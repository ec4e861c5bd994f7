#include "cadplugin/kit/tessellate.h"

#include <algorithm>
#include <cmath>

namespace cadkit {

namespace {

int segments_for(double sweep) {
  int n = static_cast<int>(std::ceil(std::fabs(sweep) / (2 * kPi) * 96.0));
  return std::clamp(n, 2, 96);
}

}  // namespace

void tessellate_arc(std::vector<Vec2> &out, Vec2 center, double radius, double start, double end,
                    bool ccw) {
  if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(radius)) return;
  double sweep;
  if (ccw) {
    sweep = std::fmod(end - start, 2 * kPi);
    if (sweep <= 1e-12) sweep += 2 * kPi;
  } else {
    sweep = -std::fmod(start - end, 2 * kPi);
    if (sweep >= -1e-12) sweep -= 2 * kPi;
  }
  const int n = segments_for(sweep);
  for (int i = 0; i <= n; ++i) {
    const double a = start + sweep * i / n;
    out.push_back({center.x + radius * std::cos(a), center.y + radius * std::sin(a)});
  }
}

void tessellate_ellipse(std::vector<Vec2> &out, Vec2 center, Vec2 major, double ratio, double t0,
                        double t1) {
  if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(ratio)) return;
  double sweep = std::fmod(t1 - t0, 2 * kPi);
  if (sweep <= 1e-12) sweep += 2 * kPi;
  const Vec2 minor{-major.y * ratio, major.x * ratio};
  const int n = segments_for(sweep);
  for (int i = 0; i <= n; ++i) {
    const double t = t0 + sweep * i / n;
    const double c = std::cos(t), s = std::sin(t);
    out.push_back({center.x + major.x * c + minor.x * s, center.y + major.y * c + minor.y * s});
  }
}

void tessellate_bulge(std::vector<Vec2> &out, Vec2 a, Vec2 b, double bulge) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double chord = std::sqrt(dx * dx + dy * dy);
  if (std::fabs(bulge) < 1e-9 || chord < 1e-12 || !std::isfinite(bulge) || std::fabs(bulge) > 1e6) {
    out.push_back(b);
    return;
  }
  const double theta = 4 * std::atan(bulge);  // included angle, signed
  // Centre on the chord's left normal, (1 - b^2) / 4b chords from its middle.
  const double offset = chord * (1 - bulge * bulge) / (4 * bulge);
  const Vec2 c{(a.x + b.x) / 2 - dy / chord * offset, (a.y + b.y) / 2 + dx / chord * offset};
  const double radius = std::sqrt((a.x - c.x) * (a.x - c.x) + (a.y - c.y) * (a.y - c.y));
  const double start = std::atan2(a.y - c.y, a.x - c.x);
  const int n = segments_for(theta);
  for (int i = 1; i <= n; ++i) {
    const double t = start + theta * i / n;
    out.push_back({c.x + radius * std::cos(t), c.y + radius * std::sin(t)});
  }
  out.back() = b;
}

void tessellate_spline(std::vector<Vec2> &out, int degree, const std::vector<Vec2> &controls,
                       const std::vector<double> &knots, const std::vector<double> &weights) {
  const size_t n = controls.size();
  if (n == 0) return;
  const bool fits = degree >= 1 && degree <= 11 && n > size_t(degree) &&
                    knots.size() == n + size_t(degree) + 1;
  bool ascending = fits;
  for (size_t i = 1; ascending && i < knots.size(); ++i)
    if (!(knots[i] >= knots[i - 1]) || !std::isfinite(knots[i])) ascending = false;
  if (!ascending || !(knots[n] > knots[degree])) {
    out.insert(out.end(), controls.begin(), controls.end());
    return;
  }
  const bool rational = weights.size() == n;
  const double u0 = knots[degree], u1 = knots[n];
  const int steps = static_cast<int>(std::min<size_t>(std::max<size_t>(8 * n, 32), 512));
  std::vector<double> px(degree + 1), py(degree + 1), pw(degree + 1);
  for (int s = 0; s <= steps; ++s) {
    double u = u0 + (u1 - u0) * s / steps;
    size_t k = degree;  // knot span: knots[k] <= u < knots[k+1]
    while (k + 1 < n && knots[k + 1] <= u) ++k;
    // de Boor in homogeneous coordinates.
    for (int j = 0; j <= degree; ++j) {
      const size_t idx = k - degree + j;
      const double w = rational && weights[idx] > 0 ? weights[idx] : 1.0;
      px[j] = controls[idx].x * w;
      py[j] = controls[idx].y * w;
      pw[j] = w;
    }
    for (int r = 1; r <= degree; ++r) {
      for (int j = degree; j >= r; --j) {
        const size_t i = k - degree + j;
        const double den = knots[i + degree - r + 1] - knots[i];
        const double alpha = den > 0 ? (u - knots[i]) / den : 0;
        px[j] = (1 - alpha) * px[j - 1] + alpha * px[j];
        py[j] = (1 - alpha) * py[j - 1] + alpha * py[j];
        pw[j] = (1 - alpha) * pw[j - 1] + alpha * pw[j];
      }
    }
    const double w = pw[degree] != 0 ? pw[degree] : 1;
    out.push_back({px[degree] / w, py[degree] / w});
  }
}

void tessellate_through(std::vector<Vec2> &out, const std::vector<Vec2> &points) {
  const size_t n = points.size();
  if (n < 3) {
    out.insert(out.end(), points.begin(), points.end());
    return;
  }
  const int steps = n > 256 ? 2 : 12;
  out.push_back(points[0]);
  for (size_t i = 0; i + 1 < n; ++i) {
    const Vec2 p0 = points[i == 0 ? 0 : i - 1], p1 = points[i], p2 = points[i + 1];
    const Vec2 p3 = points[i + 2 < n ? i + 2 : n - 1];
    for (int s = 1; s <= steps; ++s) {
      const double t = double(s) / steps, t2 = t * t, t3 = t2 * t;
      auto blend = [&](double a, double b, double c, double d) {
        return 0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (-a + 3 * b - 3 * c + d) * t3);
      };
      out.push_back({blend(p0.x, p1.x, p2.x, p3.x), blend(p0.y, p1.y, p2.y, p3.y)});
    }
  }
}

void ring_add(std::vector<Vec2> &ring, Vec2 v) {
  if (ring.empty() || std::fabs(ring.back().x - v.x) > 1e-12 || std::fabs(ring.back().y - v.y) > 1e-12)
    ring.push_back(v);
}

void ring_add_arc(std::vector<Vec2> &ring, Vec2 center, double radius, double a0, double a1, bool ccw) {
  std::vector<Vec2> pts;
  if (!ccw) {
    a0 = -a0;
    a1 = -a1;
  }
  tessellate_arc(pts, center, radius, a0, a1, ccw);
  for (const Vec2 &v : pts) ring_add(ring, v);
}

void ring_add_ellipse(std::vector<Vec2> &ring, Vec2 center, Vec2 major, double ratio, double t0,
                      double t1, bool ccw) {
  std::vector<Vec2> pts;
  if (ccw) {
    tessellate_ellipse(pts, center, major, ratio, t0, t1);
  } else {
    // Clockwise from -t0 to -t1: the counter-clockwise walk reversed.
    tessellate_ellipse(pts, center, major, ratio, -t1, -t0);
    std::reverse(pts.begin(), pts.end());
  }
  for (const Vec2 &v : pts) ring_add(ring, v);
}

void ring_add_spline(std::vector<Vec2> &ring, int degree, const std::vector<Vec2> &controls,
                     const std::vector<double> &knots, const std::vector<double> &weights,
                     const std::vector<Vec2> &fits) {
  std::vector<Vec2> pts;
  if (!controls.empty()) tessellate_spline(pts, degree, controls, knots, weights);
  else tessellate_through(pts, fits);
  for (const Vec2 &v : pts) ring_add(ring, v);
}

void ring_add_polyline(std::vector<Vec2> &ring, const std::vector<Vec2> &points,
                       const std::vector<double> &bulges) {
  for (size_t i = 0; i < points.size(); ++i) {
    if (i == 0) ring.push_back(points[0]);
    const size_t j = (i + 1) % points.size();
    tessellate_bulge(ring, points[i], points[j], i < bulges.size() ? bulges[i] : 0);
  }
}

}  // namespace cadkit
