// Paths: figures recorded in device pixels between the path brackets, then
// filled, stroked, flattened, widened or made into a clip region.
#include <algorithm>
#include <cmath>

#include "platform/gdi_internal.h"

using plat_gdi::DPoint;
using plat_gdi::Figure;
using plat_gdi::Path;

namespace plat_gdi {

namespace {
// A path holds at most this many points; figures beyond are dropped.
constexpr size_t kMaxPathPoints = size_t(1) << 24;

// Appends one point to the context's path, the list that path_line_to, path_bezier_to and
// path_add_figures grow while the bracket is open and figures_of later reads back. At the cap of
// 16,777,216 points the new point is dropped without any sign to the caller.
void push(Path &p, DPoint at, uint8_t type) {
  if (p.points.size() < kMaxPathPoints) p.points.push_back(Path::Point{at.x, at.y, type});
}
}  // namespace

// The first point after need_move becomes a MOVETO, so a caller sends a figure's start through
// here before its line ends. Outside an open bracket nothing is recorded.
void path_line_to(PlatDc *dc, DPoint to) {
  Path &p = dc->state.path;
  if (!p.open) return;
  push(p, to, p.need_move ? PLAT_PT_MOVETO : PLAT_PT_LINETO);
  p.need_move = false;
}

void path_bezier_to(PlatDc *dc, DPoint c1, DPoint c2, DPoint to) {
  Path &p = dc->state.path;
  if (!p.open) return;
  // figures_of takes the point before a curve as its start, so a curve that opens a figure first
  // records c1 as that start.
  if (p.need_move) push(p, c1, PLAT_PT_MOVETO), p.need_move = false;
  push(p, c1, PLAT_PT_BEZIERTO), push(p, c2, PLAT_PT_BEZIERTO), push(p, to, PLAT_PT_BEZIERTO);
}

void path_add_figures(PlatDc *dc, const std::vector<Figure> &figures) {
  Path &p = dc->state.path;
  for (const Figure &f : figures) {
    // Without this skip, an empty closed figure would put its close flag on the last point of the
    // figure before it.
    if (f.points.empty()) continue;
    p.need_move = true;
    // need_move turns the first point into a MOVETO; a closed square becomes MOVETO, LINETO,
    // LINETO and LINETO with the close flag.
    for (const DPoint &q : f.points) path_line_to(dc, q);
    if (f.closed && !p.points.empty()) p.points.back().type |= PLAT_PT_CLOSEFIGURE;
  }
  p.need_move = true;
}

}  // namespace plat_gdi

namespace {

// The path as flattened figures.
std::vector<Figure> figures_of(const Path &path) {
  std::vector<Figure> out;
  const auto &pts = path.points;
  for (size_t i = 0; i < pts.size(); ++i) {
    // The close flag shares the byte with the type, so it is masked off before the comparisons
    // below.
    const uint8_t t = pts[i].type & ~PLAT_PT_CLOSEFIGURE;
    const DPoint p{pts[i].x, pts[i].y};
    if (t == PLAT_PT_MOVETO || out.empty()) {
      out.emplace_back();
      out.back().points.push_back(p);
    } else if (t == PLAT_PT_BEZIERTO && i + 2 < pts.size()) {
      plat_gdi::flatten_bezier(out.back().points.back(), p, DPoint{pts[i + 1].x, pts[i + 1].y},
                               DPoint{pts[i + 2].x, pts[i + 2].y}, &out.back().points);
      // Steps to the curve's end point, whose type byte is the one tested for the close flag
      // below. With a MOVETO at 0 and a curve at 1 to 3, i goes from 1 to 3.
      i += 2;
    } else {
      out.back().points.push_back(p);
    }
    if (pts[i].type & PLAT_PT_CLOSEFIGURE) out.back().closed = true;
  }
  return out;
}

// True only between the end of a bracket and the use of its path; a null context gives false, so
// callers need no check of their own.
bool ready(const PlatDc *dc) { return dc && dc->state.path.ready && !dc->state.path.open; }

void discard(PlatDc *dc) { dc->state.path = Path(); }

// Fill and outline of a closed path; figures still open are closed for
// the fill only.
int use_path(PlatDc *dc, bool fill, bool stroke) {
  if (!ready(dc)) return 0;
  std::vector<Figure> figures = figures_of(dc->state.path);
  // The path is used up even when there is no bitmap to draw on, and that case still reports
  // success. The figures are copied out first because this clears the points.
  discard(dc);
  if (!dc->state.bitmap) return 1;
  // The fill goes first so that the outline lies on top of it.
  if (fill) plat_gdi::fill_figures(dc, figures, dc->state.poly_fill_mode, dc->state.brush.get());
  if (stroke) plat_gdi::stroke_figures(dc, figures);
  return 1;
}

plat_gdi::Region fill_region(const std::vector<Figure> &figures, int mode) {
  std::vector<DPoint> points;
  std::vector<int> counts;
  for (const Figure &f : figures) {
    points.insert(points.end(), f.points.begin(), f.points.end());
    // fill_polygons takes one flat point array, and the counts tell it where each figure ends.
    counts.push_back(int(f.points.size()));
  }
  plat_gdi::RegionBuilder rows;
  plat_gdi::fill_polygons(points.data(), counts.data(), int(counts.size()), mode, -plat_gdi::kRegionLimit,
                          plat_gdi::kRegionLimit, -plat_gdi::kRegionLimit, plat_gdi::kRegionLimit, rows);
  return rows.finish();
}

}  // namespace

int plat_begin_path(PlatDc *dc) {
  if (!dc) return 0;
  // Starting again throws away both a half-recorded path and a finished one.
  discard(dc);
  dc->state.path.open = true;
  return 1;
}

int plat_end_path(PlatDc *dc) {
  if (!dc || !dc->state.path.open) return 0;
  dc->state.path.open = false;
  dc->state.path.ready = true;
  return 1;
}

int plat_close_figure(PlatDc *dc) {
  // need_move is set when no figure has begun since the last close, so closing twice in a row
  // fails the second time.
  if (!dc || !dc->state.path.open || dc->state.path.points.empty() || dc->state.path.need_move) return 0;
  dc->state.path.points.back().type |= PLAT_PT_CLOSEFIGURE;
  dc->state.path.need_move = true;
  return 1;
}

int plat_abort_path(PlatDc *dc) {
  if (!dc) return 0;
  discard(dc);
  return 1;
}

int plat_fill_path(PlatDc *dc) { return use_path(dc, true, false); }
int plat_stroke_path(PlatDc *dc) { return use_path(dc, false, true); }
int plat_stroke_and_fill_path(PlatDc *dc) { return use_path(dc, true, true); }

int plat_flatten_path(PlatDc *dc) {
  if (!ready(dc)) return 0;
  const std::vector<Figure> figures = figures_of(dc->state.path);
  Path &p = dc->state.path;
  p.points.clear();
  // path_line_to records only while the path is open, so it is opened for the rewrite. ready stays
  // set throughout, and the flattened path can still be filled, stroked or read afterwards.
  p.open = true;
  plat_gdi::path_add_figures(dc, figures);
  p.open = false;
  return 1;
}

int plat_widen_path(PlatDc *dc) {
  if (!ready(dc)) return 0;
  const std::vector<Figure> figures = figures_of(dc->state.path);
  std::vector<DPoint> points;
  std::vector<int> counts;
  const plat_gdi::PenData &pen = *dc->state.pen;
  // Pens thinner than one device pixel are widened as if one pixel wide.
  const double width = std::max(1.0, plat_gdi::pen_device_width(dc));
  plat_gdi::widen_figures(figures, width, pen.style, dc->state.miter_limit, &points, &counts);
  // The outline's pixels as rectangles, which fill the same in either mode.
  plat_gdi::RegionBuilder rows;
  // Winding mode is used because alternate mode would leave holes where two pieces of the outline
  // overlap.
  plat_gdi::fill_polygons(points.data(), counts.data(), int(counts.size()), PLAT_WINDING, -plat_gdi::kRegionLimit,
                          plat_gdi::kRegionLimit, -plat_gdi::kRegionLimit, plat_gdi::kRegionLimit, rows);
  const plat_gdi::Region r = rows.finish();
  std::vector<Figure> boxes;
  for (const auto &band : r.bands)
    for (uint32_t i = 0; i < band.count; ++i) {
      // Spans are left and right pairs: with band.first 4 and i 1 the edges are spans[6] and
      // spans[7].
      const double l = r.spans[band.first + 2 * i], rt = r.spans[band.first + 2 * i + 1];
      Figure f;
      f.closed = true;
      f.points = {{l, double(band.top)}, {rt, double(band.top)}, {rt, double(band.bottom)}, {l, double(band.bottom)}};
      boxes.push_back(std::move(f));
    }
  Path &p = dc->state.path;
  p.points.clear();
  p.open = true;
  plat_gdi::path_add_figures(dc, boxes);
  p.open = false;
  return 1;
}

PlatObject *plat_path_to_region(PlatDc *dc) {
  if (!ready(dc)) return nullptr;
  const std::vector<Figure> figures = figures_of(dc->state.path);
  // Turning the path into a region uses it up; a context that was not ready returned above with
  // nothing changed.
  discard(dc);
  auto o = std::make_shared<PlatObject>();
  o->kind = PLAT_OBJ_REGION;
  o->region = std::make_shared<const plat_gdi::Region>(fill_region(figures, dc->state.poly_fill_mode));
  return plat_gdi::register_object(std::move(o));
}

int plat_select_clip_path(PlatDc *dc, int mode) {
  // The mode is checked before the conversion, so a bad mode leaves the path in place.
  if (!ready(dc) || mode < PLAT_RGN_AND || mode > PLAT_RGN_COPY) return 0;
  PlatObject *region = plat_path_to_region(dc);
  const int kind = plat_ext_select_clip_rgn(dc, region, mode);
  // The region object was only a carrier: the clip holds its own Region by now.
  plat_delete_object(region);
  return kind != PLAT_RGN_ERROR;
}

int plat_get_path(PlatDc *dc, PlatPoint *points, uint8_t *types, int max) {
  if (!ready(dc)) return -1;
  const auto &pts = dc->state.path.points;
  const int n = int(pts.size());
  // max limits what is written, not the result, which is the full point count. A call with max 0
  // therefore asks for the size, and the path is kept for later use.
  for (int i = 0; i < n && i < max; ++i) {
    PlatPoint p{int(std::lround(pts[size_t(i)].x)), int(std::lround(pts[size_t(i)].y))};
    plat_dp_to_lp(dc, &p, 1);
    if (points) points[i] = p;
    if (types) types[i] = pts[size_t(i)].type;
  }
  return n;
}
