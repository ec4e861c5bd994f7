// Elliptical arcs as cubic Bezier segments, with as many segments as keep
// each within half a point of the ellipse.
#include <cmath>

#include "documents/pdf/pdf_content.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double TOLERANCE = 0.5;
constexpr int MAX_SEGMENTS = 1024;

const double kRows[16][4] = {
    {3.85268, -21.229, -0.330434, 0.0127842},
    {-1.61486, 0.706564, 0.225945, 0.263682},
    {-0.910164, 0.388383, 0.00551445, 0.00671814},
    {-0.630184, 0.192402, 0.0098871, 0.0102527},
    {-0.162211, 9.94329, 0.13723, 0.0124084},
    {-0.253135, 0.00187735, 0.0230286, 0.01264},
    {-0.0695069, -0.0437594, 0.0120636, 0.0163087},
    {-0.0328856, -0.00926032, -0.00173573, 0.00527385},
    {0.0899116, -19.2349, -4.11711, 0.183362},
    {0.138148, -1.45804, 1.32044, 1.38474},
    {0.230903, -0.450262, 0.219963, 0.414038},
    {0.0590565, -0.101062, 0.0430592, 0.0204699},
    {0.0164649, 9.89394, 0.0919496, 0.00760802},
    {0.0191603, -0.0322058, 0.0134667, -0.0825018},
    {0.0156192, -0.017535, 0.00326508, -0.228157},
    {-0.0236752, 0.0405821, -0.0173086, 0.176187},
};

double row_ratio(double x, int row) {
  const double *c = kRows[row];
  return pdf_arc_error_ratio(x, c[0], c[1], c[2], c[3]);
}

}  // namespace

double pdf_arc_error_ratio(double x, double c0, double c1, double c2, double c3) {
  return ((c0 * x + c1) * x + c2) / (x + c3);
}

double pdf_arc_error_estimate(double e1, double e2, double a, double b) {
  if (a <= 0) return 0;
  double x = b / a, m = (e1 + e2) / 2, d = e2 - e1;
  int base = x < 0.25 ? 0 : 8;
  double c0 = row_ratio(x, base) + row_ratio(x, base + 1) * std::cos(2 * m) +
              row_ratio(x, base + 2) * std::cos(4 * m) + row_ratio(x, base + 3) * std::cos(6 * m);
  double c1 = row_ratio(x, base + 4) + row_ratio(x, base + 5) * std::cos(2 * m) +
              row_ratio(x, base + 6) * std::cos(4 * m) + row_ratio(x, base + 7) * std::cos(6 * m);
  return pdf_arc_error_ratio(x, 0.001, 4.98, 0.207, 0.0067) * a * std::exp(c0 + c1 * d);
}

int pdf_arc_segment_count(double e1, double e2, double a, double b) {
  // the estimate is made for a >= b
  if (b > a) {
    double t = a;
    a = b;
    b = t;
    e1 -= PI / 2;
    e2 -= PI / 2;
  }
  for (int n = 1; n < MAX_SEGMENTS;) {
    double d = (e2 - e1) / n;
    bool fits = std::fabs(d) <= PI / 2;
    for (int i = 0; fits && i < n; ++i)
      fits = pdf_arc_error_estimate(e1 + i * d, e1 + (i + 1) * d, a, b) <= TOLERANCE;
    n *= 2;
    if (fits) return n;
  }
  return MAX_SEGMENTS;
}

void pdf_emit_elliptical_arc(VectorWriterState *s, double cx, double cy, double a, double b,
                             double l1, double l2, bool pie, double ct, double st) {
  if (!(a > 0) || !(b > 0) || !std::isfinite(cx) || !std::isfinite(cy)) {
    // a degenerate ellipse still leaves a path to paint
    pdf_emit(s, "%.3f %.3f m\n", std::isfinite(cx) ? cx : 0.0, std::isfinite(cy) ? cy : 0.0);
    return;
  }
  double e1 = std::atan2(std::sin(l1) / b, std::cos(l1) / a);
  double e2 = std::atan2(std::sin(l2) / b, std::cos(l2) / a);
  e2 = e2 - 2 * PI * std::floor((e2 - e1) / (2 * PI));
  if (l2 - l1 > PI && e2 - e1 < PI) e2 += 2 * PI;
  int n = pdf_arc_segment_count(e1, e2, a, b);
  auto px = [&](double e) { return cx + a * std::cos(e) * ct - b * std::sin(e) * st; };
  auto py = [&](double e) { return cy + a * std::cos(e) * st + b * std::sin(e) * ct; };
  auto dx = [&](double e) { return -a * std::sin(e) * ct - b * std::cos(e) * st; };
  auto dy = [&](double e) { return -a * std::sin(e) * st + b * std::cos(e) * ct; };
  if (pie) {
    pdf_emit(s, "%.3f %.3f m\n", cx, cy);
    pdf_emit(s, "%.3f %.3f l\n", px(e1), py(e1));
  } else {
    pdf_emit(s, "%.3f %.3f m\n", px(e1), py(e1));
  }
  double d = (e2 - e1) / n;
  double t = std::tan(d / 2);
  double alpha = std::sin(d) * (std::sqrt(4 + 3 * t * t) - 1) / 3;
  double e = e1;
  for (int i = 0; i < n; ++i, e += d) {
    double f = e + d;
    pdf_emit(s, "%.4f %.4f %.4f %.4f %.4f %.4f c\n", px(e) + alpha * dx(e), py(e) + alpha * dy(e),
             px(f) - alpha * dx(f), py(f) - alpha * dy(f), px(f), py(f));
  }
  if (pie) pdf_emit(s, " h ");
}
