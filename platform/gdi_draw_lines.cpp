// Lines: exact one-pixel lines of cosmetic pens with their dash styles,
// the outlines wide pens cover (caps and joins), and the line calls.
#include <algorithm>
#include <cmath>

#include "platform/gdi_internal.h"

using plat_gdi::DPoint;
using plat_gdi::Figure;
using plat_gdi::Painter;

namespace plat_gdi {

namespace {

const double kPi = 3.14159265358979323846;

// On and off lengths of the cosmetic line styles, in pixels.
struct Dashes {
  // Even entries are drawn, odd ones are gaps.
  uint32_t lengths[16];
  // 0 means an unbroken line; the other fields are then not used.
  int count = 0;
  // The sum of the lengths in use. DashWalk divides by it, and it cannot be 0 when count is not,
  // as each length is at least 1.
  uint64_t period = 0;
};

// Cosmetic styles are in pixels; a geometric pen's are in pen widths (its
// user styles in logical units, `unit` pixels each).
Dashes dashes_of(const PenData &pen, double width, double unit) {
  static const uint32_t kDash[] = {18, 6}, kDot[] = {3, 3}, kDashDot[] = {9, 6, 3, 6},
                        kDashDotDot[] = {9, 3, 3, 3, 3, 3}, kAlternate[] = {1, 1};
  static const uint32_t kWideDash[] = {3, 1}, kWideDot[] = {1, 1}, kWideDashDot[] = {3, 1, 1, 1},
                        kWideDashDotDot[] = {3, 1, 1, 1, 1, 1};
  const bool wide = pen.geometric();
  Dashes d;
  const uint32_t *src = nullptr;
  int n = 0;
  double scale = wide ? width : 1;
  switch (pen.line_style()) {
    case PLAT_PS_DASH: src = wide ? kWideDash : kDash, n = 2; break;
    case PLAT_PS_DOT: src = wide ? kWideDot : kDot, n = 2; break;
    case PLAT_PS_DASHDOT: src = wide ? kWideDashDot : kDashDot, n = 4; break;
    case PLAT_PS_DASHDOTDOT: src = wide ? kWideDashDotDot : kDashDotDot, n = 6; break;
    case PLAT_PS_ALTERNATE: src = kAlternate, n = 2; break;
    case PLAT_PS_USERSTYLE:
      // Only the first 16 entries are used. An empty user style leaves count at 0 and draws an
      // unbroken line.
      src = pen.user_style.data(), n = int(std::min<size_t>(16, pen.user_style.size()));
      scale = wide ? unit : 1;
      break;
    default: return d;
  }
  for (int i = 0; i < n; ++i) {
    // A length of 0 would make DashWalk's countdown wrap, hence the minimum of 1. A geometric dash
    // pen 5 pixels wide turns {3, 1} into 15 on and 5 off.
    d.lengths[i] = uint32_t(std::max(1.0, std::min(double(1 << 24), std::round(src[i] * scale))));
    d.period += d.lengths[i];
  }
  d.count = n;
  // An odd count repeats with on and off swapped: twice as long.
  if (n & 1) {
    // {4, 2, 3} becomes 4 on, 2 off, 3 on, 4 off, 2 on, 3 off: count 6, period 18. When twice the
    // count does not fit in 16 entries, count goes back to n and each pass starts with a drawn
    // entry. The period is summed again in both cases.
    for (int i = 0; i < n && d.count < 16; ++i) d.lengths[d.count++] = d.lengths[i];
    if (d.count != 2 * n) d.count = n;
    d.period = 0;
    for (int i = 0; i < d.count; ++i) d.period += d.lengths[i];
  }
  return d;
}

// Walks a dash pattern pixel by pixel.
class DashWalk {
 public:
  // Starts in the middle of the pattern. With {18, 6} and position 20, the first 18 pixels are
  // skipped, which leaves the gap with 4 of its 6 pixels to go. The loop ends because p is below
  // the period.
  DashWalk(const Dashes &d, uint64_t position) : d_(d) {
    if (!d_.count) return;
    uint64_t p = position % d_.period;
    while (p >= d_.lengths[seg_]) p -= d_.lengths[seg_++];
    left_ = d_.lengths[seg_] - uint32_t(p);
  }
  bool on() const { return !d_.count || (seg_ & 1) == 0; }
  // Called once after each pixel; left_ counts down and the next entry begins when it reaches 0.
  void step() {
    if (!d_.count || --left_) return;
    seg_ = (seg_ + 1) % d_.count;
    left_ = d_.lengths[seg_];
  }

 private:
  // A reference, so the Dashes must outlive the walk.
  const Dashes &d_;
  int seg_ = 0;
  uint32_t left_ = 0;
};

// The first i in [lo, hi) with f(i) true, f turning true once; hi if none.
template <typename F>
int64_t first_true(int64_t lo, int64_t hi, F f) {
  // Halves the range, keeping f false below lo and true from hi on. It gives a wrong answer if f
  // can turn back to false.
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (f(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Pixels of one cosmetic line from a to b (b left out), clipped to the
// surface, painted in runs; `position` is the style's pixel count so far.
void cosmetic_line(PlatDc *dc, PlatPoint a, PlatPoint b, Painter &pen, Painter *gap, const Dashes &dashes,
                   uint64_t position) {
  const PlatBitmap *s = dc->state.bitmap;
  const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
  // The line advances one pixel per step along its longer axis, the major one; equal lengths go to
  // x.
  const bool x_major = std::llabs(dx) >= std::llabs(dy);
  const int64_t dm = std::llabs(x_major ? dx : dy), dn = std::llabs(x_major ? dy : dx);
  // A line that starts and ends on the same pixel draws nothing, as its end is left out.
  if (dm == 0) return;
  // Wholly beyond one side of the surface.
  if ((a.x < 0 && b.x < 0) || (a.y < 0 && b.y < 0) || (a.x >= s->width && b.x >= s->width) ||
      (a.y >= s->height && b.y >= s->height))
    return;
  const int sm = (x_major ? dx : dy) < 0 ? -1 : 1, sn = (x_major ? dy : dx) < 0 ? -1 : 1;
  const int64_t m0 = x_major ? a.x : a.y, n0 = x_major ? a.y : a.x;
  const int64_t m_size = x_major ? s->width : s->height, n_size = x_major ? s->height : s->width;
  // Minor offset at step i: i * dn / dm rounded, halves toward the start.
  auto q = [&](int64_t i) { return (2 * i * dn + dm - 1) / (2 * dm); };
  // With dm = 4 and dn = 2 the exact offsets 0, 0.5, 1 and 1.5 become 0, 0, 1 and 1. Adding dm - 1
  // instead of dm before the division is what rounds the halves down.
  auto minor = [&](int64_t i) { return n0 + sn * q(i); };
  // Steps whose major coordinate is on the surface.
  int64_t lo = 0, hi = dm;
  // Solves 0 <= m0 + sm * i < m_size for i, so that steps off the surface are never walked.
  if (sm > 0)
    lo = std::max<int64_t>(lo, -m0), hi = std::min<int64_t>(hi, m_size - m0);
  else
    lo = std::max<int64_t>(lo, m0 - (m_size - 1)), hi = std::min<int64_t>(hi, m0 + 1);
  if (lo >= hi) return;
  // And whose minor coordinate is (it moves one way only).
  if (sn > 0) {
    // Clipping by step number keeps the pixels of the whole line; moving the end points to the
    // border would change the slope and with it the pixels.
    lo = first_true(lo, hi, [&](int64_t i) { return minor(i) >= 0; });
    hi = first_true(lo, hi, [&](int64_t i) { return minor(i) >= n_size; });
  } else {
    lo = first_true(lo, hi, [&](int64_t i) { return minor(i) <= n_size - 1; });
    hi = first_true(lo, hi, [&](int64_t i) { return minor(i) < 0; });
  }
  if (lo >= hi) return;
  // Counts the clipped steps as well, so the dashes stay in place when a line is partly off the
  // surface.
  DashWalk walk(dashes, position + uint64_t(lo));
  // The same division as in q, split into quotient and remainder. Each step adds 2 * dn, and since
  // dn <= dm, at most one carry is needed per step.
  int64_t num = 2 * lo * dn + dm - 1, qi = num / (2 * dm), rem = num % (2 * dm);
  // A run: pixels of one row (x-major) and one dash state.
  int run_y = 0, run_a = 0, run_b = 0;
  bool run_on = true, have = false;
  // Sends the collected run to the pen or, in a gap, to the gap painter; without one the surface
  // shows through.
  auto flush = [&]() {
    if (!have) return;
    if (run_on)
      pen.span(run_y, run_a, run_b);
    else if (gap)
      gap->span(run_y, run_a, run_b);
    have = false;
  };
  for (int64_t i = lo; i < hi; ++i) {
    const int m = int(m0 + sm * i), n = int(n0 + sn * qi);
    const int x = x_major ? m : n, y = x_major ? n : m;
    const bool on = walk.on();
    // The run can grow at either end, because lines may go left. In a steep line every pixel is on
    // a new row and becomes a run of its own.
    if (have && y == run_y && on == run_on && (x == run_b || x + 1 == run_a)) {
      if (x == run_b)
        ++run_b;
      else
        --run_a;
    } else {
      flush();
      run_y = y, run_a = x, run_b = x + 1, run_on = on, have = true;
    }
    walk.step();
    rem += 2 * dn;
    if (rem >= 2 * dm) rem -= 2 * dm, ++qi;
  }
  // The last run has no following pixel to push it out.
  flush();
}

// Limits coordinates to 2^28 either way and turns non-finite ones into 0. The distances in
// cosmetic_line are then at most 2^29, and its largest product, 2 * i * dn, stays within 2^59 and
// fits 64 bits.
PlatPoint rounded(DPoint p) {
  auto r = [](double v) {
    const double limit = double(1 << 28);
    return int(std::lround(std::max(-limit, std::min(limit, std::isfinite(v) ? v : 0.0))));
  };
  return PlatPoint{r(p.x), r(p.y)};
}

void stroke_cosmetic(PlatDc *dc, const std::vector<Figure> &figures) {
  const PenData &pen = *dc->state.pen;
  Painter paint(dc, pen.colour);
  Painter gap_paint(dc, dc->state.bk_colour);
  const Dashes dashes = dashes_of(pen, 1, 1);
  // Gaps are painted only for a dashed pen on an opaque background; otherwise they are left alone.
  Painter *gap = dashes.count && dc->state.bk_mode == PLAT_OPAQUE ? &gap_paint : nullptr;
  for (const Figure &f : figures) {
    const size_t n = f.points.size();
    // Starts again for each figure but runs on through its segments, so dashes continue round the
    // corners.
    uint64_t position = 0;
    const size_t segments = f.closed ? n : (n ? n - 1 : 0);
    for (size_t i = 0; i < segments; ++i) {
      // The modulo leads the last segment of a closed figure back to the first point.
      const PlatPoint a = rounded(f.points[i]), b = rounded(f.points[(i + 1) % n]);
      cosmetic_line(dc, a, b, paint, gap, dashes, position);
      // As many pixels as cosmetic_line steps through: (0, 0) to (5, 2) is 5. The end pixel is
      // left out there, so a shared vertex is drawn once, by the segment that starts on it.
      position += uint64_t(std::max(std::llabs(int64_t(b.x) - a.x), std::llabs(int64_t(b.y) - a.y)));
    }
  }
}

// Pieces of the widened outline.
class Pieces {
 public:
  Pieces(std::vector<DPoint> *points, std::vector<int> *counts, const PlatRect *window)
      : points_(points), counts_(counts), window_(window) {}
  void add(std::initializer_list<DPoint> p) { add(std::vector<DPoint>(p)); }
  // p must have at least one point. The piece is dropped if it misses the window or has no area.
  void add(std::vector<DPoint> p) {
    if (window_) {
      double l = p[0].x, r = p[0].x, t = p[0].y, b = p[0].y;
      for (const DPoint &q : p) l = std::min(l, q.x), r = std::max(r, q.x), t = std::min(t, q.y), b = std::max(b, q.y);
      if (!overlaps(l, t, r, b)) return;
    }
    // Twice the signed area. Pieces that turn the other way are reversed, so all turn alike and
    // overlapping ones add up under the winding rule instead of cancelling.
    double area = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      const DPoint &a = p[i], &b = p[(i + 1) % p.size()];
      area += a.x * b.y - b.x * a.y;
    }
    if (area == 0) return;
    if (area < 0) std::reverse(p.begin(), p.end());
    points_->insert(points_->end(), p.begin(), p.end());
    counts_->push_back(int(p.size()));
  }
  void circle(DPoint c, double r) {
    // Tested here as well, which saves computing the points of circles that are off the surface.
    if (window_ && !overlaps(c.x - r, c.y - r, c.x + r, c.y + r)) return;
    // About one side per pixel of circumference: radius 5 gives 32. The limits are 12 and 720.
    const int n = int(std::min(720.0, std::max(12.0, std::ceil(2 * kPi * r))));
    std::vector<DPoint> p(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      p[size_t(i)] = DPoint{c.x + r * std::cos(2 * kPi * i / n), c.y + r * std::sin(2 * kPi * i / n)};
    add(std::move(p));
  }

 private:
  bool overlaps(double l, double t, double r, double b) const {
    // One pixel of margin, so that rounding at the border does not lose a piece.
    return r >= window_->left - 1 && l <= window_->right + 1 && b >= window_->top - 1 && t <= window_->bottom + 1;
  }
  std::vector<DPoint> *points_;
  std::vector<int> *counts_;
  // Null keeps every piece.
  const PlatRect *window_;  // pieces wholly outside are left out
};

}  // namespace

// Covers the stroke with overlapping pieces: a quadrilateral per segment, a piece per join and per
// cap. They are appended to points and counts, which are not cleared first. The caller has to fill
// them with the winding rule.
void widen_figures(const std::vector<Figure> &figures, double width, uint32_t style, double miter_limit,
                   std::vector<DPoint> *points, std::vector<int> *counts, const PlatRect *window) {
  Pieces out(points, counts, window);
  const double hw = width / 2;
  const uint32_t cap = style & PLAT_PS_ENDCAP_MASK, join = style & PLAT_PS_JOIN_MASK;
  for (const Figure &f : figures) {
    std::vector<DPoint> p;
    for (const DPoint &q : f.points)
      if (p.empty() || q.x != p.back().x || q.y != p.back().y) p.push_back(q);
    // With two points or fewer left, a closed figure is treated as an open line and gets caps.
    const bool closed = f.closed && p.size() > 2;
    // The first point repeated at the end would be another zero-length segment once the figure
    // wraps round.
    if (closed && p.front().x == p.back().x && p.front().y == p.back().y) p.pop_back();
    if (p.empty()) continue;
    // A single point shows as a disc or an upright square according to the cap, and as nothing
    // with a flat one.
    if (p.size() == 1) {
      if (cap == PLAT_PS_ENDCAP_ROUND)
        out.circle(p[0], hw);
      else if (cap == PLAT_PS_ENDCAP_SQUARE)
        out.add({{p[0].x - hw, p[0].y - hw},
                 {p[0].x + hw, p[0].y - hw},
                 {p[0].x + hw, p[0].y + hw},
                 {p[0].x - hw, p[0].y + hw}});
      continue;
    }
    const size_t n = p.size(), segments = closed ? n : n - 1;
    auto dir = [&](size_t i) {
      const DPoint &a = p[i % n], &b = p[(i + 1) % n];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      return DPoint{(b.x - a.x) / len, (b.y - a.y) / len};
    };
    for (size_t i = 0; i < segments; ++i) {
      // nv is the normal, half a width long. From (0, 0) to (10, 0) with hw = 2 the corners are
      // (0, 2), (10, 2), (10, -2) and (0, -2).
      const DPoint a = p[i], b = p[(i + 1) % n], d = dir(i), nv{-d.y * hw, d.x * hw};
      out.add({{a.x + nv.x, a.y + nv.y}, {b.x + nv.x, b.y + nv.y}, {b.x - nv.x, b.y - nv.y}, {a.x - nv.x, a.y - nv.y}});
    }
    // Joins where two segments meet.
    for (size_t v = closed ? 0 : 1; v < (closed ? n : n - 1); ++v) {
      // d1 arrives at the vertex and d2 leaves it. The two ends of an open line are not visited;
      // they get caps.
      const DPoint c = p[v], d1 = dir((v + n - 1) % n), d2 = dir(v);
      const double cross = d1.x * d2.y - d1.y * d2.x, dot = d1.x * d2.x + d1.y * d2.y;
      // Going straight on leaves no wedge to fill. A full reversal has no cross product either,
      // but its dot is negative, so it still gets a join.
      if (std::fabs(cross) < 1e-12 && dot > 0) continue;
      if (join == PLAT_PS_JOIN_ROUND) {
        out.circle(c, hw);
        continue;
      }
      const double side = cross > 0 ? -1 : 1;  // the outer side's normal sign
      // The outer corners of the two segments at this vertex. Together with c they bound the wedge
      // left open between them.
      const DPoint o1{c.x + side * -d1.y * hw, c.y + side * d1.x * hw},
          o2{c.x + side * -d2.y * hw, c.y + side * d2.x * hw};
      // The cosine of half the turning angle. A right angle has dot 0 and half_cos 0.707, so the
      // tip lies 1.414 half widths from the vertex; that ratio is compared with miter_limit. Near
      // a reversal the tip would run off to infinity, hence the lower bound.
      const double half_cos = std::sqrt(std::max(0.0, (1 + dot) / 2));
      if (join == PLAT_PS_JOIN_MITER && half_cos > 1e-9 && 1 / half_cos <= miter_limit) {
        DPoint m{(o1.x - c.x) + (o2.x - c.x), (o1.y - c.y) + (o2.y - c.y)};
        const double len = std::hypot(m.x, m.y);
        if (len > 0) {
          const double reach = hw / half_cos;
          const DPoint tip{c.x + m.x / len * reach, c.y + m.y / len * reach};
          out.add({c, o1, tip, o2});
          continue;
        }
      }
      // The bevel, also used where a miter would exceed its limit.
      out.add({c, o1, o2});
    }
    if (closed) continue;
    // Caps at the two ends.
    const DPoint ends[2] = {p.front(), p.back()};
    // Both directions point away from the line: the first segment's reversed, the last one's as it
    // is.
    const DPoint outward[2] = {DPoint{-dir(0).x, -dir(0).y}, dir(n - 2)};
    for (int e = 0; e < 2; ++e) {
      if (cap == PLAT_PS_ENDCAP_ROUND) {
        out.circle(ends[e], hw);
      } else if (cap == PLAT_PS_ENDCAP_SQUARE) {
        const DPoint c = ends[e], d = outward[e], nv{-d.y * hw, d.x * hw};
        const DPoint far{c.x + d.x * hw, c.y + d.y * hw};
        out.add({{c.x + nv.x, c.y + nv.y},
                 {far.x + nv.x, far.y + nv.y},
                 {far.x - nv.x, far.y - nv.y},
                 {c.x - nv.x, c.y - nv.y}});
      }
    }
  }
}

// Pen width in device pixels, at least 1 and at most 2^20. Styled pens that are not geometric and
// have width 1 or less stay one pixel wide under any scale. Others grow with the mapped length of
// a horizontal unit: width 3 at scale 2 gives 6.
double pen_device_width(const PlatDc *dc) {
  const PenData &pen = *dc->state.pen;
  if (pen.width <= 0 || (!pen.geometric() && pen.style != PLAT_PS_SOLID && pen.width <= 1)) return 1;
  const Xform m = device_transform(dc->state);
  const double w = std::round(pen.width * std::hypot(m.m11, m.m12));
  return std::max(1.0, std::min(w, double(1 << 20)));
}

namespace {

// Splits figures into their dashes (lengths in pixels) for a wide pen.
std::vector<Figure> dashed(const std::vector<Figure> &figures, const Dashes &d) {
  // d.count must not be 0. Each dash becomes a figure of its own that is never marked closed, so
  // it gets caps at both ends. With 15 on and 5 off, a 40-pixel line gives 0 to 15 and 20 to 35.
  std::vector<Figure> out;
  for (const Figure &f : figures) {
    const size_t n = f.points.size();
    if (n < 2) continue;
    int seg = 0;
    // Each figure begins with a full drawn dash.
    double left = d.lengths[0];
    bool on = true;
    Figure cur;
    cur.points.push_back(f.points[0]);
    const size_t segments = f.closed ? n : n - 1;
    // Pieces are bounded: dashes shorter than the surface allows stop.
    for (size_t i = 0; i < segments && out.size() < (1u << 16); ++i) {
      DPoint a = f.points[i];
      const DPoint b = f.points[(i + 1) % n];
      double len = std::hypot(b.x - a.x, b.y - a.y);
      while (len > 0 && out.size() < (1u << 16)) {
        // Goes to the end of the dash or of the segment, whichever is nearer.
        const double step = std::min(left, len);
        const DPoint m{a.x + (b.x - a.x) * step / len, a.y + (b.y - a.y) * step / len};
        // The end of a segment is added too, so a dash that crosses a corner bends there and gets
        // a join.
        if (on) cur.points.push_back(m);
        a = m, len -= step, left -= step;
        if (left <= 0) {
          if (on && cur.points.size() > 1) out.push_back(cur);
          // The next piece starts here. During a gap it stays a single point and is replaced when
          // the gap ends.
          cur.points.assign(1, a);
          seg = (seg + 1) % d.count, left = d.lengths[seg], on = !(seg & 1);
        }
      }
    }
    // The figure can end in the middle of a dash.
    if (on && cur.points.size() > 1) out.push_back(cur);
  }
  return out;
}

}  // namespace

void stroke_figures(PlatDc *dc, const std::vector<Figure> &figures) {
  if (!dc->state.bitmap) return;
  const PenData &pen = *dc->state.pen;
  if (pen.line_style() == PLAT_PS_NULL) return;
  const double width = pen_device_width(dc);
  // Lines of one pixel are stepped exactly; wider ones are filled as polygons below.
  if (width <= 1) return stroke_cosmetic(dc, figures);
  std::vector<DPoint> points;
  std::vector<int> counts;
  const Xform m = device_transform(dc->state);
  // A wide pen that is not geometric is drawn unbroken, whatever its style.
  const Dashes d = pen.geometric() ? dashes_of(pen, width, std::hypot(m.m11, m.m12)) : Dashes();
  const PlatBitmap *s = dc->state.bitmap;
  const PlatRect window{0, 0, s->width, s->height};
  widen_figures(d.count ? dashed(figures, d) : figures, width, pen.style, dc->state.miter_limit, &points, &counts,
                &window);
  Painter paint(dc, pen.brush.get());
  // When painting a pixel twice is painting it once, each piece is filled
  // by itself: a piece spans only its own rows.
  const int mix = dc->state.rop2;
  // Tries the operation twice on each pair of pen and surface bits. Copying passes. XOR fails:
  // with pen 1 and surface 0 the first pass gives 1 and the second 0.
  bool idempotent = true;
  for (uint32_t p = 0; p < 2; ++p)
    for (uint32_t d = 0; d < 2; ++d) idempotent &= (rop2(mix, p, rop2(mix, p, d)) & 1) == (rop2(mix, p, d) & 1);
  if (!idempotent) {
    // One fill of all pieces paints each covered pixel once, so overlaps at joins and caps do not
    // show.
    fill_polygons(points.data(), counts.data(), int(counts.size()), PLAT_WINDING, 0, s->height, 0, s->width, paint);
    return;
  }
  size_t at = 0;
  for (const int n : counts) {
    fill_polygons(points.data() + at, &n, 1, PLAT_WINDING, 0, s->height, 0, s->width, paint);
    at += size_t(n);
  }
}

}  // namespace plat_gdi

// ---- Line calls --------------------------------------------------------------------

namespace {

Figure figure_of(const PlatDc *dc, const PlatPoint *points, size_t count) {
  Figure f;
  f.points.reserve(count);
  for (size_t i = 0; i < count; ++i) f.points.push_back(plat_gdi::device_point(dc, points[i].x, points[i].y));
  return f;
}

}  // namespace

int plat_move_to(PlatDc *dc, int x, int y, PlatPoint *old) {
  if (!dc) return 0;
  // Read before the position is overwritten below.
  if (old) plat_get_current_position(dc, old);
  dc->state.cur_x = x, dc->state.cur_y = y;
  plat_gdi::path_new_figure(dc);
  return 1;
}

int plat_line_to(PlatDc *dc, int x, int y) {
  if (!dc) return 0;
  // Has to be taken before the current position moves. That position is kept in logical units and
  // moves even if there is no bitmap to draw on.
  const DPoint from = plat_gdi::device_point(dc, dc->state.cur_x, dc->state.cur_y),
               to = plat_gdi::device_point(dc, x, y);
  dc->state.cur_x = x, dc->state.cur_y = y;
  if (plat_gdi::recording(dc)) {
    // The current position starts the figure, so it must reach the path before the line's end.
    plat_gdi::path_start(dc, from);
    plat_gdi::path_line_to(dc, to);
    return 1;
  }
  Figure f;
  f.points = {from, to};
  plat_gdi::stroke_figures(dc, {f});
  return 1;
}

// Neither uses nor moves the current position, hence at least two points.
int plat_polyline(PlatDc *dc, const PlatPoint *points, int count) {
  if (!dc || !points || count < 2 || count > plat_gdi::kMaxPoints) return 0;
  const Figure f = figure_of(dc, points, size_t(count));
  if (plat_gdi::recording(dc)) {
    plat_gdi::path_add_figures(dc, {f});
    return 1;
  }
  plat_gdi::stroke_figures(dc, {f});
  return 1;
}

// One point is enough, because the line starts at the current position. That moves to the last
// point given.
int plat_polyline_to(PlatDc *dc, const PlatPoint *points, int count) {
  if (!dc || !points || count < 1 || count > plat_gdi::kMaxPoints) return 0;
  Figure f = figure_of(dc, points, size_t(count));
  const DPoint from = plat_gdi::device_point(dc, dc->state.cur_x, dc->state.cur_y);
  dc->state.cur_x = points[count - 1].x, dc->state.cur_y = points[count - 1].y;
  if (plat_gdi::recording(dc)) {
    plat_gdi::path_start(dc, from);
    for (const DPoint &p : f.points) plat_gdi::path_line_to(dc, p);
    return 1;
  }
  f.points.insert(f.points.begin(), from);
  plat_gdi::stroke_figures(dc, {f});
  return 1;
}

int plat_poly_polyline(PlatDc *dc, const PlatPoint *points, const uint32_t *counts, int polylines) {
  if (!dc || !points || !counts || polylines <= 0 || polylines > plat_gdi::kMaxPoints) return 0;
  int64_t total = 0;
  for (int i = 0; i < polylines; ++i) {
    // Every count is checked before any point is read, and the 64-bit total cannot wrap.
    if (counts[i] < 2) return 0;
    total += counts[i];
  }
  if (total > plat_gdi::kMaxPoints) return 0;
  std::vector<Figure> figures;
  size_t at = 0;
  for (int i = 0; i < polylines; ++i) {
    // Each polyline is a figure of its own, so no line joins it to the next and its dashes start
    // afresh.
    figures.push_back(figure_of(dc, points + at, counts[i]));
    at += counts[i];
  }
  if (plat_gdi::recording(dc))
    plat_gdi::path_add_figures(dc, figures);
  else
    plat_gdi::stroke_figures(dc, figures);
  return 1;
}
