// Curves: Bézier curves, elliptic arcs, chords and pies, circular arcs,
// and lines and curves by point types.
#include <algorithm>
#include <cmath>

#include "platform/gdi_internal.h"

using plat_gdi::DPoint;
using plat_gdi::Figure;

namespace {

// Turns curves given in logical units into device points and either strokes them or, while a path
// is being recorded, adds them to the path. Bézier calls flatten their segments for stroking but
// record the control points unflattened, whereas elliptic and circular arcs are recorded as short
// lines. Chords and pies become one closed figure for draw_shape. The calls that continue from the
// current position convert it to device units before they store the new one, which stays in
// logical units.
const double kPi = 3.14159265358979323846;

double distance(DPoint a, DPoint b) {
  const double d = std::hypot(b.x - a.x, b.y - a.y);
  // A huge or undefined distance becomes a large finite number, so the segment count worked out
  // from it stays a valid integer.
  return std::isfinite(d) ? d : 1e18;
}

}  // namespace

// Appends the points after p0 up to and including p3; the caller must already have p0 in the list,
// which lets consecutive segments share their joint without a duplicate. A control polygon 10
// pixels long gives 5 segments, at t = 0.2, 0.4 and so on to 1.
void plat_gdi::flatten_bezier(DPoint p0, DPoint p1, DPoint p2, DPoint p3, std::vector<DPoint> *out) {
  const double length = distance(p0, p1) + distance(p1, p2) + distance(p2, p3);
  // About one segment per two pixels, at most 1024.
  const int n = int(std::max(1.0, std::min(1024.0, std::ceil(length / 2))));
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out->push_back(DPoint{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
}

// ---- Bézier curves and point types -----------------------------------------------

int plat_poly_bezier(PlatDc *dc, const PlatPoint *points, int count) {
  // Valid counts are 1, 4, 7 and so on: a start and three points for each segment.
  if (!dc || !points || count < 1 || count > plat_gdi::kMaxPoints || (count - 1) % 3) return 0;
  std::vector<DPoint> p;
  for (int i = 0; i < count; ++i) p.push_back(plat_gdi::device_point(dc, points[i].x, points[i].y));
  if (plat_gdi::recording(dc)) {
    // A new figure is begun before and after, so the curve joins neither what the path held nor
    // what follows. The current position is neither read nor changed.
    plat_gdi::path_new_figure(dc);
    plat_gdi::path_line_to(dc, p[0]);
    for (int i = 1; i + 2 < count; i += 3)
      plat_gdi::path_bezier_to(dc, p[size_t(i)], p[size_t(i) + 1], p[size_t(i) + 2]);
    plat_gdi::path_new_figure(dc);
    return 1;
  }
  Figure f;
  f.points.push_back(p[0]);
  for (int i = 1; i + 2 < count; i += 3)
    plat_gdi::flatten_bezier(p[size_t(i) - 1], p[size_t(i)], p[size_t(i) + 1], p[size_t(i) + 2], &f.points);
  plat_gdi::stroke_figures(dc, {f});
  return 1;
}

int plat_poly_bezier_to(PlatDc *dc, const PlatPoint *points, int count) {
  // The start is the current position, so the count must be a whole number of triples and at least
  // one.
  if (!dc || !points || count < 3 || count > plat_gdi::kMaxPoints || count % 3) return 0;
  std::vector<DPoint> p;
  // This must come before the position is overwritten below, since it is the first segment's
  // start.
  p.push_back(plat_gdi::device_point(dc, dc->state.cur_x, dc->state.cur_y));
  for (int i = 0; i < count; ++i) p.push_back(plat_gdi::device_point(dc, points[i].x, points[i].y));
  dc->state.cur_x = points[count - 1].x, dc->state.cur_y = points[count - 1].y;
  if (plat_gdi::recording(dc)) {
    plat_gdi::path_start(dc, p[0]);
    for (size_t i = 1; i + 2 < p.size(); i += 3) plat_gdi::path_bezier_to(dc, p[i], p[i + 1], p[i + 2]);
    return 1;
  }
  Figure f;
  f.points.push_back(p[0]);
  for (size_t i = 1; i + 2 < p.size(); i += 3) plat_gdi::flatten_bezier(p[i - 1], p[i], p[i + 1], p[i + 2], &f.points);
  plat_gdi::stroke_figures(dc, {f});
  return 1;
}

int plat_poly_draw(PlatDc *dc, const PlatPoint *points, const uint8_t *types, int count) {
  if (!dc || !points || !types || count < 0 || count > plat_gdi::kMaxPoints) return 0;
  // The types are checked before anything is drawn.
  for (int i = 0; i < count; ++i) {
    // The close flag is the lowest bit and is masked off to get the type: 5 is a Bézier point (4)
    // that also closes the figure.
    const uint8_t t = types[i] & ~PLAT_PT_CLOSEFIGURE;
    if (t == PLAT_PT_BEZIERTO) {
      // A Bézier type must come in threes, two controls and an end, so the drawing loop can read i
      // + 1 and i + 2 without checking again.
      if (i + 2 >= count || (types[i + 1] & ~PLAT_PT_CLOSEFIGURE) != PLAT_PT_BEZIERTO ||
          (types[i + 2] & ~PLAT_PT_CLOSEFIGURE) != PLAT_PT_BEZIERTO)
        return 0;
      i += 2;
    } else if (t != PLAT_PT_MOVETO && t != PLAT_PT_LINETO) {
      return 0;
    }
  }
  const bool path = plat_gdi::recording(dc);
  std::vector<Figure> figures(1);
  // Until a move sets another start, closing a figure returns to the position held on entry.
  DPoint cur = plat_gdi::device_point(dc, dc->state.cur_x, dc->state.cur_y), start = cur;
  // A leading move opens its own figure, so the current position goes into the path only when the
  // first point is a line or curve.
  if (path && count > 0 && (types[0] & ~PLAT_PT_CLOSEFIGURE) != PLAT_PT_MOVETO) plat_gdi::path_start(dc, cur);
  figures.back().points.push_back(cur);
  for (int i = 0; i < count; ++i) {
    const uint8_t t = types[i] & ~PLAT_PT_CLOSEFIGURE;
    const DPoint p = plat_gdi::device_point(dc, points[i].x, points[i].y);
    int last = i;
    if (t == PLAT_PT_MOVETO) {
      if (path) plat_gdi::path_new_figure(dc), plat_gdi::path_line_to(dc, p);
      figures.emplace_back();
      figures.back().points.push_back(p);
      start = p;
    } else if (t == PLAT_PT_LINETO) {
      if (path) plat_gdi::path_line_to(dc, p);
      figures.back().points.push_back(p);
    } else {
      const DPoint c2 = plat_gdi::device_point(dc, points[i + 1].x, points[i + 1].y),
                   e = plat_gdi::device_point(dc, points[i + 2].x, points[i + 2].y);
      if (path) plat_gdi::path_bezier_to(dc, p, c2, e);
      // The curve starts at cur, the last point of the open figure, which is already in the list.
      plat_gdi::flatten_bezier(cur, p, c2, e, &figures.back().points);
      last = i + 2;
    }
    cur = figures.back().points.back();
    dc->state.cur_x = points[last].x, dc->state.cur_y = points[last].y;
    // For a Bézier segment only the flag on its end point counts; one on a control point is
    // ignored. What follows a close goes into a new figure that begins at the same start.
    if (types[last] & PLAT_PT_CLOSEFIGURE) {
      if (path) plat_close_figure(dc);
      figures.back().points.push_back(start);
      figures.emplace_back();
      figures.back().points.push_back(start);
      cur = start;
    }
    i = last;
  }
  if (!path) plat_gdi::stroke_figures(dc, figures);
  return 1;
}

// ---- Elliptic arcs ------------------------------------------------------------------

namespace {

// Filled by arc_of only when it returns true. The centre is in device pixels too, for plat_pie.
struct Arc {
  std::vector<DPoint> points;  // device pixels, start to end
  DPoint centre;
};

// The arc of the box from the start radial to the end radial, in the
// context's direction (counter-clockwise as drawn unless the mapping
// mirrors it). A start equal to the end gives the whole ellipse.
bool arc_of(PlatDc *dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye, Arc *arc) {
  const plat_gdi::Xform m = plat_gdi::device_transform(dc->state);
  const bool aligned = plat_gdi::axis_aligned(m);
  double cx, cy, rx, ry;
  DPoint s, e;
  if (aligned) {
    // In device pixels, through the pixel centres of the box as an ellipse.
    PlatPoint a = plat_gdi::to_device(dc->state, left, top), b = plat_gdi::to_device(dc->state, right, bottom);
    if (a.x > b.x) std::swap(a.x, b.x);
    if (a.y > b.y) std::swap(a.y, b.y);
    // The right and bottom edges are exclusive: a box from 0 to 11 covers pixels 0 to 10, giving
    // centre 5 and radius 5. The maximum stops an empty box from turning inside out.
    b.x = std::max(a.x, b.x - 1), b.y = std::max(a.y, b.y - 1);
    cx = (double(a.x) + b.x) / 2, cy = (double(a.y) + b.y) / 2, rx = (double(b.x) - a.x) / 2,
    ry = (double(b.y) - a.y) / 2;
    s = plat_gdi::device_point(dc, xs, ys), e = plat_gdi::device_point(dc, xe, ye);
  } else {
    // Under rotation or shear the box is no longer upright on the device, so the ellipse is worked
    // out in logical units and each point is mapped afterwards.
    cx = (double(left) + right) / 2, cy = (double(top) + bottom) / 2;
    rx = std::fabs(double(right) - left) / 2, ry = std::fabs(double(bottom) - top) / 2;
    s = DPoint{double(xs), double(ys)}, e = DPoint{double(xe), double(ye)};
  }
  // A box without width or height, or only one device pixel across in the aligned case, has no
  // arc. The callers treat that as success with nothing drawn.
  if (rx <= 0 || ry <= 0 || !std::isfinite(cx + cy + rx + ry)) return false;
  // Dividing by the radii turns the ellipse into a unit circle, so the angles are parameters for
  // the cosine and sine below. The given points need not lie on the ellipse, as only their
  // direction from the centre matters.
  const double start = std::atan2((s.y - cy) / ry, (s.x - cx) / rx), end = std::atan2((e.y - cy) / ry, (e.x - cx) / rx);
  const double det = m.m11 * m.m22 - m.m12 * m.m21;
  // Angles grow clockwise on a y-down surface; counter-clockwise arcs go down.
  bool down = dc->state.arc_direction == PLAT_AD_COUNTERCLOCKWISE;
  if (!aligned && det < 0) down = !down;
  if (aligned && det < 0) down = !down;
  // The sweep is a positive size, with the direction kept in down. For start 0 and end -90
  // degrees, going down gives 90; going up gives -90, which a full turn raises to 270.
  double sweep = down ? start - end : end - start;
  while (sweep <= 1e-12) sweep += 2 * kPi;
  if (sweep > 2 * kPi) sweep -= 2 * kPi;
  // In the logical case the radius is scaled by the longer image of the two unit axes, so the step
  // count follows the size in pixels.
  const double reach =
      aligned ? std::max(rx, ry) : std::max(rx, ry) * std::max(std::hypot(m.m11, m.m12), std::hypot(m.m21, m.m22));
  // About one segment per 1.5 pixels: a reach of 30 over a quarter turn is 47.1 pixels, hence 32
  // segments and 33 points.
  const int n = int(std::max(2.0, std::min(4096.0, std::ceil(reach * sweep / 1.5))));
  arc->points.clear();
  for (int i = 0; i <= n; ++i) {
    const double t = start + (down ? -1 : 1) * sweep * i / n;
    DPoint p{cx + rx * std::cos(t), cy + ry * std::sin(t)};
    if (!aligned) plat_gdi::apply(m, p.x, p.y, &p.x, &p.y);
    arc->points.push_back(p);
  }
  arc->centre = DPoint{cx, cy};
  if (!aligned) plat_gdi::apply(m, cx, cy, &arc->centre.x, &arc->centre.y);
  return true;
}

// With join_current, the first point of the figure must be the current position, as the path is
// continued from it. Without it, the figure is kept apart from its neighbours in the path.
void stroke_or_record(PlatDc *dc, const Figure &f, bool join_current) {
  if (plat_gdi::recording(dc)) {
    if (!join_current)
      plat_gdi::path_new_figure(dc);
    else
      plat_gdi::path_start(dc, f.points[0]);
    // When joining, point 0 has already gone to path_start and is skipped here.
    for (size_t i = join_current ? 1 : 0; i < f.points.size(); ++i) plat_gdi::path_line_to(dc, f.points[i]);
    if (!join_current) plat_gdi::path_new_figure(dc);
    return;
  }
  plat_gdi::stroke_figures(dc, {f});
}

}  // namespace

int plat_arc(PlatDc *dc, int left, int top, int right, int bottom, int x_start, int y_start, int x_end, int y_end) {
  if (!dc) return 0;
  Arc arc;
  if (!arc_of(dc, left, top, right, bottom, x_start, y_start, x_end, y_end, &arc)) return 1;
  Figure f;
  f.points = std::move(arc.points);
  stroke_or_record(dc, f, false);
  return 1;
}

int plat_arc_to(PlatDc *dc, int left, int top, int right, int bottom, int x_start, int y_start, int x_end, int y_end) {
  if (!dc) return 0;
  Arc arc;
  if (!arc_of(dc, left, top, right, bottom, x_start, y_start, x_end, y_end, &arc)) return 1;
  Figure f;
  f.points.push_back(plat_gdi::device_point(dc, dc->state.cur_x, dc->state.cur_y));
  // Putting the arc straight after the current position makes the joining line part of the same
  // figure.
  f.points.insert(f.points.end(), arc.points.begin(), arc.points.end());
  // The arc's end, back in logical units, is the new position.
  PlatPoint end{int(std::lround(arc.points.back().x)), int(std::lround(arc.points.back().y))};
  // The end was rounded to a whole pixel first, so under scaling the stored position can differ
  // slightly from the exact end.
  plat_dp_to_lp(dc, &end, 1);
  dc->state.cur_x = end.x, dc->state.cur_y = end.y;
  stroke_or_record(dc, f, true);
  return 1;
}

int plat_chord(PlatDc *dc, int left, int top, int right, int bottom, int x_start, int y_start, int x_end, int y_end) {
  if (!dc) return 0;
  Arc arc;
  if (!arc_of(dc, left, top, right, bottom, x_start, y_start, x_end, y_end, &arc)) return 1;
  Figure f;
  f.points = std::move(arc.points);
  // Closing the figure supplies the straight edge from the arc's end to its start.
  f.closed = true;
  plat_gdi::draw_shape(dc, {f}, true);
  return 1;
}

int plat_pie(PlatDc *dc, int left, int top, int right, int bottom, int x_start, int y_start, int x_end, int y_end) {
  if (!dc) return 0;
  Arc arc;
  if (!arc_of(dc, left, top, right, bottom, x_start, y_start, x_end, y_end, &arc)) return 1;
  Figure f;
  f.points = std::move(arc.points);
  // The centre follows the arc's end, so this edge and the closing one form the two radii.
  f.points.push_back(arc.centre);
  f.closed = true;
  plat_gdi::draw_shape(dc, {f}, true);
  return 1;
}

int plat_angle_arc(PlatDc *dc, int x, int y, uint32_t radius, double start, double sweep) {
  if (!dc || !std::isfinite(start) || !std::isfinite(sweep) || radius > (1u << 28)) return 0;
  // More than a few turns draw nothing new.
  sweep = std::max(-1440.0, std::min(1440.0, sweep));
  const plat_gdi::Xform m = plat_gdi::device_transform(dc->state);
  const double reach = radius * std::max(std::hypot(m.m11, m.m12), std::hypot(m.m21, m.m22));
  const double a0 = start * kPi / 180, span = sweep * kPi / 180;
  // The sweep may be negative, for a clockwise arc, so its size alone sets the step count.
  const int n = int(std::max(2.0, std::min(8192.0, std::ceil(reach * std::fabs(span) / 1.5))));
  Figure f;
  f.points.push_back(plat_gdi::device_point(dc, dc->state.cur_x, dc->state.cur_y));
  double lx = x, ly = y;
  for (int i = 0; i <= n; ++i) {
    const double t = a0 + span * i / n;
    // Subtracting the sine makes positive angles go up where y grows downwards: centre (100, 100),
    // radius 50, start 0 and sweep 90 run from (150, 100) to (100, 50).
    lx = x + radius * std::cos(t), ly = y - radius * std::sin(t);
    DPoint p;
    plat_gdi::apply(m, lx, ly, &p.x, &p.y);
    f.points.push_back(p);
  }
  // The last pass left the arc's end in lx and ly, already in logical units, so no conversion back
  // from pixels is needed.
  dc->state.cur_x = lx, dc->state.cur_y = ly;
  stroke_or_record(dc, f, true);
  return 1;
}
