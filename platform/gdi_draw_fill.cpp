// Filled shapes: the scanline polygon fill, boxes with square and rounded
// corners, ellipses, rectangles of a brush, regions and pattern blits.
#include <algorithm>
#include <cmath>

#include "platform/gdi_internal.h"

using plat_gdi::DPoint;
using plat_gdi::Figure;
using plat_gdi::Painter;

namespace plat_gdi {

namespace {

// A polygon side turned to run towards larger y. x0 and y0 stay the side's true upper end even
// when its rows are clipped, so clipping does not shift x. dir is 1 for a side that already ran
// that way and -1 for one that was swapped.
struct Edge {
  double x0, y0, slope;  // x at row y: x0 + (y - y0) * slope
  int first, end;        // rows [first, end)
  int dir;
};

// Where an active edge meets the centre line of the current row. The order among equal x does not
// matter, because the span between two such crossings is empty.
struct Crossing {
  double x;
  int dir;
  bool operator<(const Crossing &o) const { return x < o.x; }
};

}  // namespace

// Polygons lie one after another in points, counts[p] points each, and each is closed from its
// last point to its first. All of them share one winding count, so they can cut holes in each
// other. Output is limited to rows [y_lo, y_hi) and columns [x_lo, x_hi); the spans of a row come
// left to right and never touch. The scratch lists belong to the thread, so a sink must not call
// back into this function.
void fill_polygons(const DPoint *points, const int *counts, int polygons, int fill_mode, int y_lo, int y_hi, int x_lo,
                   int x_hi, SpanSink &sink) {
  // Scratch lists kept between calls: a wide outline fills many small pieces.
  thread_local std::vector<Edge> edges;
  // Points into edges, which is why edges is completely filled and sorted before the first pointer
  // is taken.
  thread_local std::vector<const Edge *> active;
  thread_local std::vector<Crossing> xs;
  edges.clear(), active.clear();
  // Big lists are not kept.
  struct Trim {
    // Runs on every return, including the early one. Swapping with an empty vector gives the
    // memory back, which clear() would not do.
    ~Trim() {
      if (edges.capacity() > 4096) std::vector<Edge>().swap(edges), std::vector<const Edge *>().swap(active);
      if (xs.capacity() > 4096) std::vector<Crossing>().swap(xs);
    }
  } trim;
  size_t base = 0;
  for (int p = 0; p < polygons; ++p) {
    const int n = counts[p];
    // An empty polygon owns no points, so base stays where it is.
    if (n <= 0) continue;
    for (int i = 0; i < n; ++i) {
      DPoint a = points[base + size_t(i)], b = points[base + size_t((i + 1) % n)];
      // A horizontal side meets no centre line and would divide by zero in the slope. The sum is
      // non-finite as soon as one coordinate is NaN or infinite.
      if (a.y == b.y || !std::isfinite(a.x + a.y + b.x + b.y)) continue;
      int dir = 1;
      if (a.y > b.y) std::swap(a, b), dir = -1;
      // Rows whose centre line y lies in [a.y, b.y).
      const double first = std::ceil(a.y), end = std::ceil(b.y);
      // Half-open rows make a vertex shared by two sides count once: a side from y 2.3 to 5 has
      // rows 3 and 4, and row 5 belongs to the side that goes on below. The tests and the clipping
      // are done in double, so the casts to int only see values within y_lo and y_hi.
      if (end <= y_lo || first >= y_hi || first >= end) continue;
      edges.push_back(Edge{a.x, a.y, (b.x - a.x) / (b.y - a.y), int(std::max<double>(first, y_lo)),
                           int(std::min<double>(end, y_hi)), dir});
    }
    base += size_t(n);
  }
  if (edges.empty()) return;
  // Sorted by first row, so that `next` can walk the list once as y grows.
  std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.first < b.first; });
  int y_end = y_lo;
  for (const Edge &e : edges) y_end = std::max(y_end, e.end);
  size_t next = 0;
  for (int y = edges[0].first; y < y_end; ++y) {
    while (next < edges.size() && edges[next].first <= y) active.push_back(&edges[next++]);
    // end is exclusive, so an edge leaves the list on that very row.
    active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge *e) { return e->end <= y; }),
                 active.end());
    if (active.empty()) {
      if (next >= edges.size()) break;
      // Jumps over rows without edges; the loop's ++y then lands on the next edge's first row.
      y = edges[next].first - 1;
      continue;
    }
    // Crossings left of the columns only count; those right of them do
    // not matter. Only the ones between are sorted.
    xs.clear();
    // Starts as the winding at column x_lo, built from the crossings at or left of it.
    int winding = 0;
    for (const Edge *e : active) {
      const double x = e->x0 + (y - e->y0) * e->slope;
      const double edge = std::ceil(x);
      // The comparison is made on the rounded-up column while it is still a double, so far-off
      // crossings are never cast to int. In the alternate mode each crossing adds 1 and only the
      // parity is looked at.
      if (edge <= x_lo) winding += fill_mode == PLAT_WINDING ? e->dir : 1;
      else if (edge < x_hi) xs.push_back(Crossing{x, e->dir});
    }
    std::sort(xs.begin(), xs.end());
    auto is_inside = [fill_mode](int w) { return fill_mode == PLAT_WINDING ? w != 0 : (w & 1) != 0; };
    // If the row is already inside at the left border, no crossing opens the span, so it has to
    // start at x_lo.
    int open_x = x_lo;
    int pending_a = 0, pending_b = 0;
    bool pending = false;
    // Ends the span begun at open_x. It is held back as pending until a later one proves to be
    // apart from it. Two crossings at 3.2 and 3.9 both round up to column 4, cover no pixel centre
    // and give nothing.
    auto close = [&](int at) {
      if (at <= open_x) return;
      // Spans that touch are sent as one.
      if (pending && pending_b >= open_x) {
        // For example [2, 5) followed by [5, 9) goes out as [2, 9).
        pending_b = std::max(pending_b, at);
      } else {
        if (pending) sink.span(y, pending_a, pending_b);
        pending_a = open_x, pending_b = at, pending = true;
      }
    };
    for (const Crossing &c : xs) {
      const bool was_inside = is_inside(winding);
      winding += fill_mode == PLAT_WINDING ? c.dir : 1;
      const bool inside = is_inside(winding);
      // Pixel x is inside when left <= x < right.
      const int at = int(std::ceil(c.x));
      if (!was_inside && inside) open_x = at;
      else if (was_inside && !inside) close(at);
    }
    // Still inside after the last kept crossing: the closing one lies at or beyond x_hi and was
    // dropped above.
    if (is_inside(winding)) close(x_hi);
    if (pending) sink.span(y, pending_a, pending_b);
  }
}

// Gives the first and last pixel of row y, both included, so callers add 1 to b for a span. It
// returns false, with a and b untouched, for rows outside the box and for a box with no columns.
bool RoundedBox::row(int y, int *a, int *b) const {
  if (y < top || y > bottom || left > right) return false;
  // The shape spans [left, right + 1) x [top, bottom + 1); pixels are
  // sampled at their centres.
  const double w = double(right) + 1 - left, h = double(bottom) + 1 - top;
  // corner_w and corner_h are full diameters. Limiting them to the box turns oversized corners
  // into half or whole ellipses.
  const double rx = std::min(corner_w, w) / 2, ry = std::min(corner_h, h) / 2;
  const double yc = y + 0.5;
  double inset = 0;
  // With either radius at zero the corners are square and inset stays 0. Otherwise dy is how far
  // the row's centre reaches into the corner zone.
  if (rx > 0 && ry > 0) {
    double dy = 0;
    if (yc < top + ry)
      dy = top + ry - yc;
    else if (yc > bottom + 1.0 - ry)
      dy = yc - (bottom + 1.0 - ry);
    // The ellipse equation solved for x. In a box of pixels 0 to 3 both ways with corners of 4,
    // row 0 has dy 1.5 and radius 2, so inset is about 0.68 and the row keeps pixels 1 and 2. Row
    // 1 has an inset of about 0.06 and keeps 0 to 3.
    if (dy > 0) inset = rx - rx * std::sqrt(std::max(0.0, 1 - (dy / ry) * (dy / ry)));
  }
  // Keeps a pixel whose centre lies exactly on the curve, whichever way the square root was
  // rounded.
  const double eps = 1e-9;
  *a = int(std::ceil(left + inset - 0.5 - eps));
  *b = int(std::floor(right + 0.5 - inset + eps));
  // A row the curve narrows to nothing keeps its middle pixel (two for an
  // even width), so that the shape touches all four sides of its box.
  if (*a > *b) *a = int(left + (int64_t(right) - left) / 2), *b = int(left + (int64_t(right) - left + 1) / 2);
  return true;
}

// right and bottom are included in the ellipse. Corners as large as the box make both radii half
// its size. Rows are clipped here, columns are passed on as they are.
void ellipse_fill(int left, int top, int right, int bottom, int y_lo, int y_hi, SpanSink &sink) {
  const RoundedBox box{left, top, right, bottom, double(right) + 1 - left, double(bottom) + 1 - top};
  // The end is computed in 64 bits because bottom + 1 would overflow for the largest int.
  for (int y = std::max(top, y_lo); y < std::min<int64_t>(int64_t(bottom) + 1, y_hi); ++y) {
    int a, b;
    if (box.row(y, &a, &b)) sink.span(y, a, b + 1);
  }
}

// Takes device points and puts all figures into one fill, so that the fill mode decides about
// holes and overlaps between them. The painter itself is the span sink. The dc must have a bitmap
// selected, since its size is read without a check.
void fill_figures(PlatDc *dc, const std::vector<Figure> &figures, int fill_mode, const BrushData *brush) {
  Painter paint(dc, brush);
  if (!paint.paints()) return;
  std::vector<DPoint> points;
  std::vector<int> counts;
  for (const Figure &f : figures) {
    points.insert(points.end(), f.points.begin(), f.points.end());
    counts.push_back(int(f.points.size()));
  }
  const PlatBitmap *b = dc->state.bitmap;
  fill_polygons(points.data(), counts.data(), int(counts.size()), fill_mode, 0, b->height, 0, b->width, paint);
}

// While a path is recorded the figures are only added to it, and that needs no bitmap. Otherwise
// the fill goes first, so that the pen's pixels end up on top of it.
void draw_shape(PlatDc *dc, const std::vector<Figure> &figures, bool fill) {
  if (recording(dc)) return path_add_figures(dc, figures);
  if (!dc->state.bitmap) return;
  if (fill) fill_figures(dc, figures, dc->state.poly_fill_mode, dc->state.brush.get());
  stroke_figures(dc, figures);
}

}  // namespace plat_gdi

namespace {

bool has_pen(const PlatDc *dc) { return dc->state.pen->line_style() != PLAT_PS_NULL; }

// Logical points as device points.
std::vector<DPoint> device_points(const PlatDc *dc, const PlatPoint *p, int n) {
  // n must not be negative; the callers check their counts first. The vertices come out on whole
  // pixels.
  std::vector<DPoint> out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const PlatPoint d = plat_gdi::to_device(dc->state, p[i].x, p[i].y);
    out[size_t(i)] = DPoint{double(d.x), double(d.y)};
  }
  return out;
}

// A span sink painting rows of a box: the interior with the brush and the
// rest with the pen (the pen's pixels: not 4-connected to the inside).
void paint_box(PlatDc *dc, const plat_gdi::RoundedBox &box) {
  const PlatBitmap *surface = dc->state.bitmap;
  Painter brush(dc, dc->state.brush.get());
  Painter pen(dc, dc->state.pen->colour);
  const bool outline = has_pen(dc);
  // box.bottom is included, hence height - 1 and the <= in the loop.
  const int y0 = std::max(box.top, 0), y1 = std::min(box.bottom, surface->height - 1);
  for (int y = y0; y <= y1; ++y) {
    int a, b;
    if (!box.row(y, &a, &b)) continue;
    if (!outline) {
      brush.span(y, a, b + 1);
      continue;
    }
    int ua, ub, da, db;
    // Asks the box and not the surface, so a shape cut off by the surface's edge gets no outline
    // along the cut.
    const bool up = box.row(y - 1, &ua, &ub), down = box.row(y + 1, &da, &db);
    // A pixel is interior when its left, right, upper and lower neighbours are all in the shape.
    // For the 4 by 4 ellipse with rows 1..2, 0..3, 0..3 and 1..2, the second row has interior 1..2
    // and pen pixels 0 and 3. The first and last rows lack a neighbour row; the empty range 1..0
    // makes them all pen.
    int ia = a + 1, ib = b - 1;
    if (up && down)
      ia = std::max({ia, ua, da}), ib = std::min({ib, ub, db});
    else
      ia = 1, ib = 0;
    if (ia > ib) {
      pen.span(y, a, b + 1);
      continue;
    }
    // The three spans do not overlap. With a raster operation that mixes with the surface, a pixel
    // painted twice could come out differently.
    brush.span(y, ia, ib + 1);
    pen.span(y, a, ia);
    pen.span(y, ib + 1, b + 1);
  }
}

// The flattened outline of a rounded box (an ellipse for full corners),
// through pixel centres, clockwise from the top.
Figure box_outline(const plat_gdi::RoundedBox &box) {
  Figure f;
  f.closed = true;
  const double l = box.left, t = box.top, r = box.right, b = box.bottom;
  const double rx = std::min(box.corner_w, r - l + 1) / 2, ry = std::min(box.corner_h, b - t + 1) / 2;
  // The outline runs through pixel centres, half a pixel inside the box's border, so a radius of 5
  // becomes 4.5. Square corners get radius 0: their arc points coincide, which both the filler and
  // the widener tolerate.
  const double qx = std::max(0.0, rx - 0.5), qy = std::max(0.0, ry - 0.5);
  // About one step for every two pixels of radius in each quarter, so a radius of 20 gives 10,
  // kept within 2 and 512.
  const int steps = int(std::min(512.0, std::max(2.0, std::ceil(std::max(qx, qy) / 2))));
  // Corner centres in the order top right, bottom right, bottom left, top left. It must match the
  // angle below, which starts at the top and turns a quarter per corner with y pointing down.
  const double cx[4] = {r - qx, r - qx, l + qx, l + qx}, cy[4] = {t + qy, b - qy, b - qy, t + qy};
  const double pi = 3.14159265358979323846;
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k <= steps; ++k) {
      const double angle = -pi / 2 + (c + double(k) / steps) * pi / 2;
      f.points.push_back(DPoint{cx[c] + qx * std::cos(angle), cy[c] + qy * std::sin(angle)});
    }
  return f;
}

// A box shape (rectangle, rounded rectangle, ellipse) from its logical
// box: exact spans when the transform keeps the axes and the pen is thin,
// else a polygon.
int box_shape(PlatDc *dc, int left, int top, int right, int bottom, double corner_w, double corner_h, bool rounded) {
  // Returns 0 only when there is no dc or bitmap. A box that turns out empty counts as drawn and
  // returns 1.
  if (!dc || !dc->state.bitmap) return 0;
  const plat_gdi::DcState &s = dc->state;
  const plat_gdi::Xform m = plat_gdi::device_transform(s);
  const double width = plat_gdi::pen_device_width(dc);
  const bool pen = has_pen(dc);
  if (plat_gdi::axis_aligned(m)) {
    PlatPoint a = plat_gdi::to_device(s, left, top), b = plat_gdi::to_device(s, right, bottom);
    // A mirroring transform or swapped arguments can put the corners in the wrong order.
    if (a.x > b.x) std::swap(a.x, b.x);
    if (a.y > b.y) std::swap(a.y, b.y);
    // The box covers [a, b) with a pen, one pixel less without.
    b.x -= 1, b.y -= 1;
    // From here b is the last pixel included: a box from 0 to 10 without scaling covers pixels 0
    // to 9 with a pen and 0 to 8 without.
    if (!pen) b.x -= 1, b.y -= 1;
    if (b.x < a.x || b.y < a.y) return 1;
    const double cw = rounded ? std::fabs(corner_w * m.m11) : 0, ch = rounded ? std::fabs(corner_h * m.m22) : 0;
    plat_gdi::RoundedBox box{a.x, a.y, b.x, b.y, cw, ch};
    // A stroke is centred on its outline, so the outline moves inwards to keep the pen within the
    // box. Width 5 gives in = 2: for pixels 0 to 9 the outline runs at 2 and 7, and the stroke
    // covers 0 to 4 and 5 to 9. The corner diameters shrink by 2 * in to keep the same centres.
    if (pen && (s.pen->line_style() == PLAT_PS_INSIDEFRAME) && width > 1) {
      const int in = int(std::floor((width - 1) / 2));
      box = plat_gdi::RoundedBox{
          a.x + in, a.y + in, b.x - in, b.y - in, std::max(0.0, cw - 2 * in), std::max(0.0, ch - 2 * in)};
      if (box.right < box.left || box.bottom < box.top) return 1;
    }
    if (plat_gdi::recording(dc)) {
      plat_gdi::path_add_figures(dc, {box_outline(box)});
      return 1;
    }
    // paint_box draws an unbroken one-pixel outline, so dashed styles have to take the stroking
    // way below.
    if (width <= 1 && s.pen->line_style() <= PLAT_PS_NULL && s.pen->line_style() != PLAT_PS_DASH &&
        s.pen->line_style() != PLAT_PS_DOT && s.pen->line_style() != PLAT_PS_DASHDOT &&
        s.pen->line_style() != PLAT_PS_DASHDOTDOT) {
      paint_box(dc, box);
      return 1;
    }
    // A wide or dashed pen: the fill, then the outline's stroke.
    const Figure outline = box_outline(box);
    // The fill leaves out the outline's last column and row, since its spans and rows are
    // half-open; the stroke drawn afterwards covers them.
    plat_gdi::fill_figures(dc, {outline}, PLAT_WINDING, s.brush.get());
    plat_gdi::stroke_figures(dc, {outline});
    return 1;
  }
  // A turned box: its corners (and rounded corners) through the transform.
  const double l = std::min(left, right), r = std::max(left, right), t = std::min(top, bottom),
               b = std::max(top, bottom);
  // Carries only the corner sizes. They stay in logical units, so that the arcs are turned and
  // sheared together with the box.
  plat_gdi::RoundedBox logical_box{0, 0, 0, 0, rounded ? corner_w : 0, rounded ? corner_h : 0};
  Figure f;
  f.closed = true;
  const double rx = std::min(logical_box.corner_w, r - l) / 2, ry = std::min(logical_box.corner_h, b - t) / 2;
  const double cx[4] = {r - rx, r - rx, l + rx, l + rx}, cy[4] = {t + ry, b - ry, b - ry, t + ry};
  // Square corners need one point each, 4 in all; rounded ones get 33 each, 132 in all. The angle
  // below avoids dividing by zero steps.
  const int steps = rx > 0 && ry > 0 ? 32 : 0;
  const double pi = 3.14159265358979323846;
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k <= steps; ++k) {
      const double angle = -pi / 2 + (c + (steps ? double(k) / steps : 0)) * pi / 2;
      double x, y;
      plat_gdi::apply(m, cx[c] + rx * std::cos(angle), cy[c] + ry * std::sin(angle), &x, &y);
      f.points.push_back(DPoint{x, y});
    }
  plat_gdi::draw_shape(dc, {f}, true);
  return 1;
}

}  // namespace

// Two points are enough: they enclose no area, but the outline is still stroked. Rejected
// arguments return 0 before anything is drawn.
int plat_polygon(PlatDc *dc, const PlatPoint *points, int count) {
  if (!dc || !points || count < 2 || count > plat_gdi::kMaxPoints) return 0;
  Figure f;
  f.points = device_points(dc, points, count);
  f.closed = true;
  plat_gdi::draw_shape(dc, {f}, true);
  return 1;
}

int plat_poly_polygon(PlatDc *dc, const PlatPoint *points, const int *counts, int polygons) {
  if (!dc || !points || !counts || polygons <= 0 || polygons > plat_gdi::kMaxPoints) return 0;
  // A 64-bit sum, as the counts may add up to more than an int holds. All counts are checked
  // before any point is read.
  int64_t total = 0;
  for (int i = 0; i < polygons; ++i) {
    if (counts[i] < 2) return 0;
    total += counts[i];
  }
  if (total > plat_gdi::kMaxPoints) return 0;
  std::vector<Figure> figures(static_cast<size_t>(polygons));
  size_t at = 0;
  for (int i = 0; i < polygons; ++i) {
    figures[size_t(i)].points = device_points(dc, points + at, counts[i]);
    figures[size_t(i)].closed = true;
    at += size_t(counts[i]);
  }
  // All polygons go in one call, so that an inner one can cut a hole in an outer one according to
  // the fill mode.
  plat_gdi::draw_shape(dc, figures, true);
  return 1;
}

int plat_rectangle(PlatDc *dc, int left, int top, int right, int bottom) {
  return box_shape(dc, left, top, right, bottom, 0, 0, false);
}

int plat_round_rect(PlatDc *dc, int left, int top, int right, int bottom, int corner_width, int corner_height) {
  // Converting to double before fabs gives even the smallest int a valid magnitude.
  return box_shape(dc, left, top, right, bottom, std::fabs(double(corner_width)), std::fabs(double(corner_height)),
                   true);
}

int plat_ellipse(PlatDc *dc, int left, int top, int right, int bottom) {
  // Corner diameters equal to the box's sides leave no straight parts, which makes the rounded box
  // an ellipse.
  return box_shape(dc, left, top, right, bottom, std::fabs(double(right) - left), std::fabs(double(bottom) - top),
                   true);
}

// ---- Brush rectangles and regions -------------------------------------------------

namespace {

// Null for an unknown handle or an object of another kind. The caller must hold the returned
// pointer as long as a Painter uses the raw brush.
std::shared_ptr<const plat_gdi::BrushData> brush_of(PlatObject *brush) {
  auto o = plat_gdi::find_object(brush);
  return o && o->kind == PLAT_OBJ_BRUSH ? o->brush : nullptr;
}

// A logical rectangle [left, right) x [top, bottom) in device pixels.
void device_box(const PlatDc *dc, const PlatRect &r, PlatPoint *a, PlatPoint *b) {
  *a = plat_gdi::to_device(dc->state, r.left, r.top);
  *b = plat_gdi::to_device(dc->state, r.right, r.bottom);
  // Only two opposite corners are mapped, and the result is the upright box between them.
  if (a->x > b->x) std::swap(a->x, b->x);
  if (a->y > b->y) std::swap(a->y, b->y);
}

// a is included and b is not. Rows are clipped to the surface here; columns go to the painter
// unclipped.
void paint_rect(Painter &paint, const PlatBitmap *surface, PlatPoint a, PlatPoint b) {
  for (int y = std::max(a.y, 0); y < std::min(b.y, surface->height); ++y) paint.span(y, a.x, b.x);
}

// The device region of a logical region: rectangles mapped one by one.
plat_gdi::Region device_region(const PlatDc *dc, const plat_gdi::Region &r) {
  const plat_gdi::Xform m = plat_gdi::device_transform(dc->state);
  // A pure shift by whole pixels moves the region exactly and needs no polygon fill. The limits
  // keep the casts within the range of int.
  if (m.m11 == 1 && m.m22 == 1 && m.m12 == 0 && m.m21 == 0 && m.dx == std::floor(m.dx) && m.dy == std::floor(m.dy))
    return r.offset(int(std::max(-1e9, std::min(1e9, m.dx))), int(std::max(-1e9, std::min(1e9, m.dy))));
  plat_gdi::RegionBuilder rows;
  std::vector<DPoint> points;
  std::vector<int> counts;
  for (const auto &band : r.bands)
    for (uint32_t i = 0; i < band.count; ++i) {
      const double l = r.spans[band.first + 2 * i], rt = r.spans[band.first + 2 * i + 1];
      const double xs[4] = {l, rt, rt, l},
                   ys[4] = {double(band.top), double(band.top), double(band.bottom), double(band.bottom)};
      for (int k = 0; k < 4; ++k) {
        double x, y;
        plat_gdi::apply(m, xs[k], ys[k], &x, &y);
        // Rectangles that share a corner get the same rounded point, so no gap opens there.
        points.push_back(DPoint{std::round(x), std::round(y)});
      }
      counts.push_back(4);
    }
  const PlatBitmap *s = dc->state.bitmap;
  // With the winding rule, rectangles that overlap after rounding merge; the alternate rule would
  // cancel them. The result is clipped to the surface, so a bitmap must be selected.
  plat_gdi::fill_polygons(points.data(), counts.data(), int(counts.size()), PLAT_WINDING, 0, s->height, 0, s->width,
                          rows);
  return rows.finish();
}

// The rows of the region on the surface (of `height` rows).
void paint_region(Painter &paint, const plat_gdi::Region &r, int height) {
  for (const auto &band : r.bands)
    for (int y = std::max(band.top, 0); y < std::min(band.bottom, height); ++y)
      for (uint32_t i = 0; i < band.count; ++i)
        paint.span(y, r.spans[band.first + 2 * i], r.spans[band.first + 2 * i + 1]);
}

std::shared_ptr<const plat_gdi::Region> region_of(const PlatObject *handle) {
  auto o = plat_gdi::find_object(handle);
  return o && o->kind == PLAT_OBJ_REGION ? o->region : nullptr;
}

int paint_logical_region(PlatDc *dc, const PlatObject *region, const plat_gdi::BrushData *brush, int rop2) {
  auto r = region_of(region);
  if (!dc || !dc->state.bitmap || !r || !brush) return 0;
  Painter paint(dc, brush);
  // An rop2 of 0 leaves the painter with the operation it was constructed with.
  if (rop2) paint.set_rop2(rop2);
  paint_region(paint, device_region(dc, *r), dc->state.bitmap->height);
  return 1;
}

}  // namespace

int plat_fill_rect(PlatDc *dc, const PlatRect &rect, PlatObject *brush) {
  auto b = brush_of(brush);
  if (!dc || !dc->state.bitmap || !b) return 0;
  PlatPoint p, q;
  device_box(dc, rect, &p, &q);
  Painter paint(dc, b.get());
  // Set explicitly so that the dc's current raster operation has no influence; the frame below
  // does the same.
  paint.set_rop2(PLAT_R2_COPYPEN);
  paint_rect(paint, dc->state.bitmap, p, q);
  return 1;
}

int plat_frame_rect(PlatDc *dc, const PlatRect &rect, PlatObject *brush) {
  auto b = brush_of(brush);
  if (!dc || !dc->state.bitmap || !b) return 0;
  PlatPoint p, q;
  device_box(dc, rect, &p, &q);
  if (p.x >= q.x || p.y >= q.y) return 1;
  Painter paint(dc, b.get());
  paint.set_rop2(PLAT_R2_COPYPEN);
  const PlatBitmap *s = dc->state.bitmap;
  // Four strips, one pixel thick whatever the scale, that never overlap. From (0, 0) to (4, 3)
  // they are row 0, row 2, and pixels 0 and 3 of row 1. The two tests skip the bottom or right
  // strip when the box is one pixel high or wide and it would repeat the first.
  paint_rect(paint, s, p, PlatPoint{q.x, p.y + 1});
  if (q.y - 1 > p.y) paint_rect(paint, s, PlatPoint{p.x, q.y - 1}, q);
  paint_rect(paint, s, PlatPoint{p.x, p.y + 1}, PlatPoint{p.x + 1, q.y - 1});
  if (q.x - 1 > p.x) paint_rect(paint, s, PlatPoint{q.x - 1, p.y + 1}, PlatPoint{q.x, q.y - 1});
  return 1;
}

int plat_invert_rect(PlatDc *dc, const PlatRect &rect) {
  if (!dc || !dc->state.bitmap) return 0;
  PlatPoint p, q;
  device_box(dc, rect, &p, &q);
  // The colour has no effect, because PLAT_R2_NOT depends on the surface alone. Inverting the same
  // rectangle twice restores it.
  Painter paint(dc, PlatColorRef(0));
  paint.set_rop2(PLAT_R2_NOT);
  paint_rect(paint, dc->state.bitmap, p, q);
  return 1;
}

int plat_fill_rgn(PlatDc *dc, const PlatObject *region, PlatObject *brush) {
  auto b = brush_of(brush);
  return b ? paint_logical_region(dc, region, b.get(), 0) : 0;
}

int plat_paint_rgn(PlatDc *dc, const PlatObject *region) {
  return dc ? paint_logical_region(dc, region, dc->state.brush.get(), 0) : 0;
}

int plat_invert_rgn(PlatDc *dc, const PlatObject *region) {
  // Serves only to pass the null check; PLAT_R2_NOT ignores the brush.
  static const plat_gdi::BrushData kAny;
  return paint_logical_region(dc, region, &kAny, PLAT_R2_NOT);
}

int plat_frame_rgn(PlatDc *dc, const PlatObject *region, PlatObject *brush, int width, int height) {
  auto b = brush_of(brush);
  auto r = region_of(region);
  if (!dc || !dc->state.bitmap || !b || !r || width <= 0 || height <= 0) return 0;
  const plat_gdi::Region whole = device_region(dc, *r);
  const plat_gdi::DcState &s = dc->state;
  // The frame's thickness follows the scale of the extents; a zero window extent counts as no
  // scaling.
  const double sx = s.window_ext.x ? std::fabs(double(s.viewport_ext.x) / s.window_ext.x) : 1;
  const double sy = s.window_ext.y ? std::fabs(double(s.viewport_ext.y) / s.window_ext.y) : 1;
  // At least one pixel, so a width of 1 at scale 0.25 does not vanish. The upper limit keeps the
  // offsets below far from overflow.
  const int w = std::max(1, int(std::lround(std::min(width * sx, 65536.0))));
  const int h = std::max(1, int(std::lround(std::min(height * sy, 65536.0))));
  // The frame: what the region loses when shrunk by w and h. Whether a
  // surface pixel is on the frame depends only on the region within w and h
  // of it, so the region is first cut to the surface grown by that much.
  using plat_gdi::Region;
  const PlatBitmap *surface = dc->state.bitmap;
  const Region device = Region::combine(
      whole, Region::rect(-w - 1, -h - 1, surface->width + w + 1, surface->height + h + 1), PLAT_RGN_AND);
  // A pixel stays in inner when the pixels w to its left and right and h above and below are in
  // the region too. For a row [0, 10) and w = 2, the shifted copies [2, 12) and [-2, 8) leave [2,
  // 8), so the frame is pixels 0, 1, 8 and 9.
  Region inner = Region::combine(device, device.offset(w, 0), PLAT_RGN_AND);
  inner = Region::combine(inner, device.offset(-w, 0), PLAT_RGN_AND);
  inner = Region::combine(inner, device.offset(0, h), PLAT_RGN_AND);
  inner = Region::combine(inner, device.offset(0, -h), PLAT_RGN_AND);
  Painter paint(dc, b.get());
  paint_region(paint, Region::combine(device, inner, PLAT_RGN_DIFF), dc->state.bitmap->height);
  return 1;
}

int plat_pat_blt(PlatDc *dc, int x, int y, int width, int height, uint32_t rop) {
  if (!dc || !dc->state.bitmap || plat_rop_uses_source(rop)) return 0;
  // A raster operation without a source is a ROP2 of the brush.
  const uint32_t t = (rop >> 16) & 0xFF;
  int table = 0;
  for (int p = 0; p < 2; ++p)
    for (int d = 0; d < 2; ++d)
      if ((t >> (p * 4 + d)) & 1) table |= 1 << (p * 2 + d);
  PlatPoint a, b;
  // The far edges are summed in 64 bits and limited to int, so a huge width cannot wrap. A
  // negative width or height works too, as device_box sorts the corners.
  device_box(dc,
             PlatRect{x, y, int(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, int64_t(x) + width))),
                      int(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, int64_t(y) + height)))},
             &a, &b);
  static const plat_gdi::BrushData kBlack;
  const bool needs_brush = plat_rop_uses_pattern(rop);
  Painter paint(dc, needs_brush ? dc->state.brush.get() : &kBlack);
  // ROP2 codes count from 1, the table from 0.
  paint.set_rop2(table + 1);
  paint_rect(paint, dc->state.bitmap, a, b);
  return 1;
}
