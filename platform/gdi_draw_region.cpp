// Regions as bands of spans, their combinations, and the context's clip
// region.
#include <algorithm>
#include <cmath>

#include "platform/gdi_internal.h"

using plat_gdi::DcState;
using plat_gdi::Region;

namespace plat_gdi {

// Keeps regions as horizontal bands, ordered from top to bottom, that index runs of left and right
// edges in one shared span array; right and bottom edges are exclusive. Combining cuts two regions
// into strips at their band edges and merges the span lists strip by strip, while RegionBuilder
// gathers spans from the polygon and ellipse fillers. Region objects and the context's clip hold
// shared pointers to const regions, so a change swaps in a new Region and other holders keep the
// old one. A context without a clip is treated as clipped to its surface.
PlatRect Region::box() const {
  if (bands.empty()) return PlatRect{0, 0, 0, 0};
  PlatRect r{INT_MAX, bands.front().top, INT_MIN, bands.back().bottom};
  for (const Band &b : bands) {
    // Spans in a band run left to right, so the first edge and the last are its extremes; with
    // first 4 and count 2 they are spans[4] and spans[7].
    r.left = std::min(r.left, spans[b.first]);
    r.right = std::max(r.right, spans[b.first + 2 * b.count - 1]);
  }
  return r;
}

int Region::kind() const {
  if (bands.empty()) return PLAT_NULLREGION;
  // One band with one span is a plain rectangle. This relies on push_band joining equal
  // neighbours, or a rectangle built row by row would count as complex.
  return bands.size() == 1 && bands[0].count == 1 ? PLAT_SIMPLEREGION : PLAT_COMPLEXREGION;
}

Region Region::rect(int left, int top, int right, int bottom) {
  Region r;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // An empty rectangle becomes a region without bands, the form kind() reports as null.
  if (left == right || top == bottom) return r;
  r.bands.push_back(Band{top, bottom, 0, 1});
  r.spans = {left, right};
  return r;
}

const Region::Band *Region::band_at(int y) const {
  // Finds the first band whose bottom lies below y, which may still start further down. With bands
  // 0 to 5 and 10 to 12, y = 7 finds the second, and the test against top then rejects it.
  auto it = std::upper_bound(bands.begin(), bands.end(), y, [](int v, const Band &b) { return v < b.bottom; });
  if (it == bands.end() || y < it->top) return nullptr;
  return &*it;
}

Region Region::offset(int dx, int dy) const {
  Region r = *this;
  // Kept inside the coordinate range so that the bands stay ordered.
  auto move = [](int v, int d) {
    return int(std::max<int64_t>(-(1 << 29), std::min<int64_t>(1 << 29, int64_t(v) + d)));
  };
  for (Band &b : r.bands) b.top = move(b.top, dy), b.bottom = move(b.bottom, dy);
  for (int &x : r.spans) x = move(x, dx);
  // A band pushed wholly against the limit loses its height and is removed. Its spans stay in the
  // array, so the first indexes of the other bands remain right.
  r.bands.erase(std::remove_if(r.bands.begin(), r.bands.end(), [](const Band &b) { return b.top >= b.bottom; }),
                r.bands.end());
  return r;
}

namespace {

// With both inputs false each mode gives false, which is why combine_row has no span left open
// after the last edge.
bool keeps(int mode, bool in_a, bool in_b) {
  switch (mode) {
    case PLAT_RGN_AND:
      return in_a && in_b;
    case PLAT_RGN_OR:
      return in_a || in_b;
    case PLAT_RGN_XOR:
      return in_a != in_b;
    case PLAT_RGN_DIFF:
      return in_a && !in_b;
    default:
      return in_a;
  }
}

// Combines two sorted span lists of one row.
void combine_row(const int *a, uint32_t na, const int *b, uint32_t nb, int mode, std::vector<int> *out) {
  uint32_t i = 0, j = 0;  // span edges consumed: even = outside
  bool open = false;
  int start = 0;
  while (i < 2 * na || j < 2 * nb) {
    // INT_MAX stands for a list that has run out, so the other list supplies the next edge. For
    // XOR of 0 to 10 with 5 to 15, the edges 0, 5, 10 and 15 give the spans 0 to 5 and 10 to 15.
    const int xa = i < 2 * na ? a[i] : INT_MAX, xb = j < 2 * nb ? b[j] : INT_MAX;
    const int x = std::min(xa, xb);
    // When both lists have an edge at x, both advance before the test, so no false change shows
    // between them.
    if (xa == x) ++i;
    if (xb == x) ++j;
    const bool now = keeps(mode, i & 1, j & 1);
    if (now && !open) {
      open = true;
      start = x;
      // A span that starts where the last one ended continues it.
      if (!out->empty() && out->back() == x) start = (*out)[out->size() - 2], out->resize(out->size() - 2);
    } else if (!now && open) {
      if (x > start) out->push_back(start), out->push_back(x);
      open = false;
    }
  }
}

// Bands must arrive from top to bottom. An empty row adds nothing and so leaves a gap, and rows 3
// and 4 with equal spans become one band from 3 to 5.
void push_band(Region *r, int top, int bottom, const std::vector<int> &row) {
  if (row.empty() || top >= bottom) return;
  if (!r->bands.empty()) {
    Region::Band &last = r->bands.back();
    // A band equal to the one just above it grows that one.
    if (last.bottom == top && last.count * 2 == row.size() &&
        std::equal(row.begin(), row.end(), r->spans.begin() + last.first)) {
      last.bottom = bottom;
      return;
    }
  }
  // first is taken before the row is appended, so it points at the row's first edge.
  r->bands.push_back(Region::Band{top, bottom, uint32_t(r->spans.size()), uint32_t(row.size() / 2)});
  r->spans.insert(r->spans.end(), row.begin(), row.end());
}

}  // namespace

Region Region::combine(const Region &a, const Region &b, int mode) {
  if (mode == PLAT_RGN_COPY) return a;
  // Band edges of each region are already in order: merging them keeps the
  // work linear in the band count (a region can have a band per row).
  std::vector<int> ya, yb, ys;
  ya.reserve(2 * a.bands.size());
  yb.reserve(2 * b.bands.size());
  for (const Band &x : a.bands) ya.push_back(x.top), ya.push_back(x.bottom);
  for (const Band &x : b.bands) yb.push_back(x.top), yb.push_back(x.bottom);
  ys.resize(ya.size() + yb.size());
  std::merge(ya.begin(), ya.end(), yb.begin(), yb.end(), ys.begin());
  // Neighbouring values now bound strips that no band edge crosses, so one combined row holds for
  // a whole strip. Bands 0 to 10 and 5 to 15 give strips 0 to 5, 5 to 10 and 10 to 15.
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Region out;
  std::vector<int> row;
  // Both cursors only move forward as y grows, and each stops at the first band that ends below y.
  size_t ia = 0, ib = 0;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    const int y = ys[k];
    while (ia < a.bands.size() && a.bands[ia].bottom <= y) ++ia;
    while (ib < b.bands.size() && b.bands[ib].bottom <= y) ++ib;
    // The band at the cursor may still start below this strip, in which case the region adds
    // nothing here.
    const bool has_a = ia < a.bands.size() && a.bands[ia].top <= y;
    const bool has_b = ib < b.bands.size() && b.bands[ib].top <= y;
    row.clear();
    combine_row(has_a ? &a.spans[a.bands[ia].first] : nullptr, has_a ? a.bands[ia].count : 0,
                has_b ? &b.spans[b.bands[ib].first] : nullptr, has_b ? b.bands[ib].count : 0, mode, &row);
    push_band(&out, y, ys[k + 1], row);
  }
  return out;
}

void RegionBuilder::flush_row() {
  // INT_MIN in row_ means that no row has been started.
  if (row_ != INT_MIN) push_band(&region_, row_, row_ + 1, pending_);
  pending_.clear();
}

// Rows must come from top to bottom and spans within a row from left to right, since only the last
// pending edge is compared. Touching spans join: 2 to 5 and then 5 to 9 become 2 to 9.
void RegionBuilder::span(int y, int x0, int x1) {
  if (x1 <= x0) return;
  if (y != row_) flush_row(), row_ = y;
  if (!pending_.empty() && pending_.back() >= x0)
    pending_.back() = std::max(pending_.back(), x1);
  else
    pending_.push_back(x0), pending_.push_back(x1);
}

Region RegionBuilder::finish() {
  // The last row is still pending, because span() stores a row only when the next one begins.
  flush_row();
  row_ = INT_MIN;
  return std::move(region_);
}

}  // namespace plat_gdi

// ---- Region objects ------------------------------------------------------------

namespace {

PlatObject *region_object(Region r) {
  auto o = std::make_shared<PlatObject>();
  o->kind = PLAT_OBJ_REGION;
  o->region = std::make_shared<const Region>(std::move(r));
  return plat_gdi::register_object(std::move(o));
}

std::shared_ptr<PlatObject> region_of(const PlatObject *handle) {
  // A handle that is not found and an object of another kind both give null, so callers test once
  // for either.
  auto o = plat_gdi::find_object(handle);
  return o && o->kind == PLAT_OBJ_REGION ? o : nullptr;
}

Region polygons_region(const PlatPoint *points, const int *counts, int polygons, int mode) {
  std::vector<plat_gdi::DPoint> pts;
  int64_t total = 0;
  // Negative counts add no points: counts of 4, -1 and 3 need 7 points. The 64-bit sum cannot
  // overflow on large counts.
  for (int i = 0; i < polygons; ++i) total += counts[i] > 0 ? counts[i] : 0;
  // Above 16,777,216 points the result is an empty region, not a failure.
  if (total > (1 << 24)) return Region();
  pts.reserve(size_t(total));
  for (int64_t i = 0; i < total; ++i) pts.push_back(plat_gdi::DPoint{double(points[i].x), double(points[i].y)});
  plat_gdi::RegionBuilder builder;
  plat_gdi::fill_polygons(pts.data(), counts, polygons, mode, -plat_gdi::kRegionLimit, plat_gdi::kRegionLimit,
                          -plat_gdi::kRegionLimit, plat_gdi::kRegionLimit, builder);
  return builder.finish();
}

}  // namespace

PlatObject *plat_create_rect_rgn(int left, int top, int right, int bottom) {
  return region_object(Region::rect(left, top, right, bottom));
}

PlatObject *plat_create_polygon_rgn(const PlatPoint *points, int count, int fill_mode) {
  if (!points || count < 0 || (fill_mode != PLAT_ALTERNATE && fill_mode != PLAT_WINDING)) return nullptr;
  // A single polygon is passed as a list of one, with count itself as the counts array.
  return region_object(polygons_region(points, &count, 1, fill_mode));
}

PlatObject *plat_create_poly_polygon_rgn(const PlatPoint *points, const int *counts, int polygons, int fill_mode) {
  if (!points || !counts || polygons < 0 || (fill_mode != PLAT_ALTERNATE && fill_mode != PLAT_WINDING)) return nullptr;
  return region_object(polygons_region(points, counts, polygons, fill_mode));
}

PlatObject *plat_create_elliptic_rgn(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (left == right || top == bottom) return region_object(Region());
  plat_gdi::RegionBuilder builder;
  // The box excludes its right and bottom edges, so the last column and row inside are passed: 0
  // to 10 becomes 0 to 9. The row range is cut to the region limits so that a huge box does not
  // walk rows beyond them.
  plat_gdi::ellipse_fill(left, top, right - 1, bottom - 1, std::max(top, -plat_gdi::kRegionLimit),
                         std::min(bottom, plat_gdi::kRegionLimit), builder);
  return region_object(builder.finish());
}

int plat_combine_rgn(PlatObject *dest, const PlatObject *a, const PlatObject *b, int mode) {
  auto d = region_of(dest), ra = region_of(a), rb = region_of(b);
  // Copy mode needs only the first source, so b may be missing there and nowhere else.
  if (!d || !ra || mode < PLAT_RGN_AND || mode > PLAT_RGN_COPY || (!rb && mode != PLAT_RGN_COPY)) return PLAT_RGN_ERROR;
  Region r = Region::combine(*ra->region, rb ? *rb->region : Region(), mode);
  const int kind = r.kind();
  // The result is complete before dest changes, so dest may also be one of the sources.
  d->region = std::make_shared<const Region>(std::move(r));
  return kind;
}

int plat_offset_rgn(PlatObject *region, int dx, int dy) {
  auto o = region_of(region);
  if (!o) return PLAT_RGN_ERROR;
  // A new Region is stored instead of moving the old one, because a clip can share the old one
  // through plat_get_clip_rgn.
  o->region = std::make_shared<const Region>(o->region->offset(dx, dy));
  return o->region->kind();
}

int plat_get_rgn_box(const PlatObject *region, PlatRect *box) {
  auto o = region_of(region);
  if (!o || !box) return PLAT_RGN_ERROR;
  *box = o->region->box();
  return o->region->kind();
}

bool plat_pt_in_region(const PlatObject *region, int x, int y) {
  auto o = region_of(region);
  if (!o) return false;
  const Region::Band *b = o->region->band_at(y);
  if (!b) return false;
  const int *s = &o->region->spans[b->first];
  for (uint32_t i = 0; i < b->count; ++i)
    if (x >= s[2 * i] && x < s[2 * i + 1]) return true;
  return false;
}

int plat_get_region_rects(const PlatObject *region, PlatRect *out, int max) {
  auto o = region_of(region);
  if (!o) return 0;
  // n counts rectangles past max too, so a call with a null out returns the size needed.
  int n = 0;
  for (const Region::Band &b : o->region->bands)
    for (uint32_t i = 0; i < b.count; ++i, ++n)
      if (out && n < max)
        out[n] = PlatRect{o->region->spans[b.first + 2 * i], b.top, o->region->spans[b.first + 2 * i + 1], b.bottom};
  return n;
}

// ---- The clip region -------------------------------------------------------------

namespace {

Region surface_region(const PlatDc *dc) {
  const PlatBitmap *b = dc->state.bitmap;
  return b ? Region::rect(0, 0, b->width, b->height) : Region();
}

// The region clipping starts from when none is set: the whole surface.
const Region &current_clip(const PlatDc *dc, Region *scratch) {
  // The result refers either to the live clip or to scratch, so scratch must outlive it, and the
  // clip must not be replaced while it is in use.
  if (dc->state.clip) return *dc->state.clip;
  *scratch = surface_region(dc);
  return *scratch;
}

int set_clip(PlatDc *dc, Region r) {
  // The kind is read before the region is moved away.
  const int kind = r.kind();
  dc->state.clip = std::make_shared<const Region>(std::move(r));
  return kind;
}

// A logical rectangle in device pixels (the box around its corners when
// the transform turns it).
Region device_rect(const DcState &s, int left, int top, int right, int bottom) {
  const plat_gdi::Xform m = plat_gdi::device_transform(s);
  // Without a turn, two opposite corners are enough, and Region::rect puts them in order if an
  // axis is flipped.
  if (plat_gdi::axis_aligned(m)) {
    const PlatPoint a = plat_gdi::to_device(s, left, top), b = plat_gdi::to_device(s, right, bottom);
    return Region::rect(a.x, a.y, b.x, b.y);
  }
  const PlatPoint p[4] = {plat_gdi::to_device(s, left, top), plat_gdi::to_device(s, right, top),
                          plat_gdi::to_device(s, right, bottom), plat_gdi::to_device(s, left, bottom)};
  int l = p[0].x, r = p[0].x, t = p[0].y, b = p[0].y;
  for (const PlatPoint &q : p) l = std::min(l, q.x), r = std::max(r, q.x), t = std::min(t, q.y), b = std::max(b, q.y);
  return Region::rect(l, t, r, b);
}

}  // namespace

int plat_intersect_clip_rect(PlatDc *dc, int left, int top, int right, int bottom) {
  if (!dc) return PLAT_RGN_ERROR;
  const Region r = device_rect(dc->state, left, top, right, bottom);
  // With no clip set the rectangle becomes the clip as it is, even where it reaches past the
  // surface.
  if (!dc->state.clip) return set_clip(dc, r);
  return set_clip(dc, Region::combine(*dc->state.clip, r, PLAT_RGN_AND));
}

int plat_exclude_clip_rect(PlatDc *dc, int left, int top, int right, int bottom) {
  if (!dc) return PLAT_RGN_ERROR;
  Region scratch;
  const Region &base = current_clip(dc, &scratch);
  // The new region is fully built before set_clip releases the old clip that base may refer to.
  return set_clip(dc, Region::combine(base, device_rect(dc->state, left, top, right, bottom), PLAT_RGN_DIFF));
}

int plat_offset_clip_rgn(PlatDc *dc, int dx, int dy) {
  if (!dc) return PLAT_RGN_ERROR;
  // With no clip there is nothing to move: the surface stays the limit and only its kind is
  // reported.
  if (!dc->state.clip) return surface_region(dc).kind();
  // Logical units scaled by the page mapping.
  const DcState &s = dc->state;
  // A zero window extent gives no movement instead of a division by zero. With a viewport of 200
  // over a window of 100, dx 3 moves the clip by 6 pixels.
  const double sx = s.window_ext.x ? double(s.viewport_ext.x) / s.window_ext.x : 0;
  const double sy = s.window_ext.y ? double(s.viewport_ext.y) / s.window_ext.y : 0;
  // The limit is applied while the value is still a double, since converting an out-of-range
  // double to int is undefined.
  auto clamp = [](double v) { return int(std::max(-double(1 << 29), std::min(double(1 << 29), std::round(v)))); };
  return set_clip(dc, dc->state.clip->offset(clamp(dx * sx), clamp(dy * sy)));
}

int plat_select_clip_rgn(PlatDc *dc, const PlatObject *region) {
  return plat_ext_select_clip_rgn(dc, region, PLAT_RGN_COPY);
}

int plat_ext_select_clip_rgn(PlatDc *dc, const PlatObject *region, int mode) {
  if (!dc || mode < PLAT_RGN_AND || mode > PLAT_RGN_COPY) return PLAT_RGN_ERROR;
  if (!region) {
    // No region means removing the clip, which makes sense only for a copy; the other modes need a
    // second operand.
    if (mode != PLAT_RGN_COPY) return PLAT_RGN_ERROR;
    dc->state.clip.reset();
    return surface_region(dc).kind();
  }
  auto o = region_of(region);
  if (!o) return PLAT_RGN_ERROR;
  if (mode == PLAT_RGN_COPY) return set_clip(dc, *o->region);
  Region scratch;
  const Region &base = current_clip(dc, &scratch);
  return set_clip(dc, Region::combine(base, *o->region, mode));
}

int plat_get_clip_box(PlatDc *dc, PlatRect *box) {
  if (!dc || !box) return PLAT_RGN_ERROR;
  Region scratch;
  // The stored clip may reach past the surface, so the part outside is cut away before the box is
  // taken.
  const Region visible = Region::combine(current_clip(dc, &scratch), surface_region(dc), PLAT_RGN_AND);
  const PlatRect r = visible.box();
  // The conversion to logical units can flip an axis, so the corners are sorted again afterwards.
  PlatPoint corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  plat_dp_to_lp(dc, corners, 2);
  *box = PlatRect{std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                  std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
  return visible.kind();
}

int plat_get_clip_rgn(PlatDc *dc, PlatObject *region) {
  auto o = region_of(region);
  if (!dc || !o) return -1;
  // Zero means that no clip is set, and the caller's region keeps its old contents; -1 marks a bad
  // argument.
  if (!dc->state.clip) return 0;
  o->region = dc->state.clip;
  return 1;
}
