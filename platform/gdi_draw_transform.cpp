// The world transform, the graphics mode, and the extents and origins of
// the page mapping.
#include <cmath>

#include "platform/gdi_internal.h"

using plat_gdi::Xform;

namespace {

Xform from(const PlatXform &x) { return Xform{x.m11, x.m12, x.m21, x.m22, x.dx, x.dy}; }
PlatXform to(const Xform &x) { return PlatXform{x.m11, x.m12, x.m21, x.m22, x.dx, x.dy}; }

// `a` applied first, then `b`.
Xform then(const Xform &a, const Xform &b) {
  // Points are row vectors, so this is the matrix product a * b and the order matters. Doubling
  // and then moving by 10 gives m11 = 2 and dx = 10, which takes x = 3 to 16; moving first gives
  // dx = 10 * 2 = 20 and takes it to 26.
  return Xform{a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22,      a.m21 * b.m11 + a.m22 * b.m21,
               a.m21 * b.m12 + a.m22 * b.m22, a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

bool usable(const Xform &m) {
  // A zero determinant flattens the plane onto a line and has no inverse. A NaN or infinity in any
  // of the four factors also shows up here as a determinant that is not finite.
  const double det = m.m11 * m.m22 - m.m12 * m.m21;
  // Offsets beyond the coordinate range map every point off the surface.
  return std::isfinite(det) && det != 0 && std::isfinite(m.dx) && std::isfinite(m.dy) && std::fabs(m.dx) < 1e12 &&
         std::fabs(m.dy) < 1e12 && std::fabs(m.m11) < 1e9 && std::fabs(m.m12) < 1e9 && std::fabs(m.m21) < 1e9 &&
         std::fabs(m.m22) < 1e9;
}

bool identity(const Xform &m) { return m.m11 == 1 && m.m12 == 0 && m.m21 == 0 && m.m22 == 1 && m.dx == 0 && m.dy == 0; }

bool scalable_mode(const PlatDc *dc) {
  return dc->state.map_mode == PLAT_MM_ISOTROPIC || dc->state.map_mode == PLAT_MM_ANISOTROPIC;
}

int scaled(int v, int num, int den) {
  // The 64-bit product cannot overflow, and multiplying first keeps the precision: 100 * 3 / 4 is
  // 75. The quotient is cut toward zero, so 1 * 1 / 2 is 0, which the callers refuse as an extent.
  // They also rule out a zero `den` beforehand.
  const int64_t r = int64_t(v) * num / den;
  return int(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, r)));
}

// Saturates instead of wrapping: INT_MAX shifted by 1 stays INT_MAX.
int shifted(int v, int d) { return int(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, int64_t(v) + d))); }

}  // namespace

// Returns the previous mode, or 0 on failure. Going back to the compatible mode requires an
// identity world transform, so a caller resets it first, while the advanced mode still allows
// that.
int plat_set_graphics_mode(PlatDc *dc, int mode) {
  if (!dc || (mode != PLAT_GM_COMPATIBLE && mode != PLAT_GM_ADVANCED)) return 0;
  // The compatible mode has no world transform to keep.
  if (mode == PLAT_GM_COMPATIBLE && !identity(dc->state.world)) return 0;
  const int old = dc->state.graphics_mode;
  dc->state.graphics_mode = mode;
  return old;
}
int plat_get_graphics_mode(PlatDc *dc) { return dc ? dc->state.graphics_mode : 0; }

int plat_set_world_transform(PlatDc *dc, const PlatXform &xform) {
  // Checked before the store, so a refused matrix leaves the current transform in place.
  if (!dc || dc->state.graphics_mode != PLAT_GM_ADVANCED || !usable(from(xform))) return 0;
  dc->state.world = from(xform);
  return 1;
}

int plat_get_world_transform(PlatDc *dc, PlatXform *xform) {
  if (!dc || !xform) return 0;
  *xform = to(dc->state.world);
  return 1;
}

int plat_modify_world_transform(PlatDc *dc, const PlatXform *xform, int mode) {
  if (!dc || dc->state.graphics_mode != PLAT_GM_ADVANCED) return 0;
  // Starts as the identity through the member defaults, so PLAT_MWT_IDENTITY needs no work and
  // ignores `xform`.
  Xform result;
  switch (mode) {
    case PLAT_MWT_IDENTITY:
      break;
    // Left: the new matrix acts on points before the current transform. Right: it acts on the
    // current transform's result.
    case PLAT_MWT_LEFTMULTIPLY:
      if (!xform) return 0;
      result = then(from(*xform), dc->state.world);
      break;
    case PLAT_MWT_RIGHTMULTIPLY:
      if (!xform) return 0;
      result = then(dc->state.world, from(*xform));
      break;
    default:
      return 0;
  }
  // Two usable matrices can have an unusable product: scales of 1e5 and 1e5 give 1e10, past the
  // 1e9 bound.
  if (!usable(result)) return 0;
  dc->state.world = result;
  return 1;
}

// Needs no context and accepts singular matrices too. The product is complete before it is
// written, so `out` may be one of the inputs.
int plat_combine_transform(PlatXform *out, const PlatXform &first, const PlatXform &second) {
  if (!out) return 0;
  *out = to(then(from(first), from(second)));
  return 1;
}

int plat_get_window_ext(PlatDc *dc, PlatPoint *ext) { return dc && ext ? (*ext = dc->state.window_ext, 1) : 0; }
int plat_get_viewport_ext(PlatDc *dc, PlatPoint *ext) { return dc && ext ? (*ext = dc->state.viewport_ext, 1) : 0; }
int plat_get_window_org(PlatDc *dc, PlatPoint *org) { return dc && org ? (*org = dc->state.window_org, 1) : 0; }
int plat_get_viewport_org(PlatDc *dc, PlatPoint *org) { return dc && org ? (*org = dc->state.viewport_org, 1) : 0; }

int plat_scale_viewport_ext(PlatDc *dc, int x_num, int x_den, int y_num, int y_den, PlatPoint *old) {
  if (!dc || x_den == 0 || y_den == 0) return 0;
  const PlatPoint e = dc->state.viewport_ext;
  // Filled in before the checks below, so the caller gets the old extent even when the call then
  // changes nothing or fails.
  if (old) *old = e;
  // Mapping modes with fixed extents count as success without a change.
  if (!scalable_mode(dc)) return 1;
  const int x = scaled(e.x, x_num, x_den), y = scaled(e.y, y_num, y_den);
  if (x == 0 || y == 0) return 0;
  plat_set_viewport_ext(dc, x, y);
  return 1;
}

int plat_scale_window_ext(PlatDc *dc, int x_num, int x_den, int y_num, int y_den, PlatPoint *old) {
  if (!dc || x_den == 0 || y_den == 0) return 0;
  const PlatPoint e = dc->state.window_ext;
  if (old) *old = e;
  if (!scalable_mode(dc)) return 1;
  const int x = scaled(e.x, x_num, x_den), y = scaled(e.y, y_num, y_den);
  // A zero extent would leave the page mapping without a scale, so the old one stays.
  if (x == 0 || y == 0) return 0;
  plat_set_window_ext(dc, x, y);
  return 1;
}

int plat_offset_viewport_org(PlatDc *dc, int dx, int dy, PlatPoint *old) {
  if (!dc) return 0;
  const PlatPoint o = dc->state.viewport_org;
  if (old) *old = o;
  // Origins, unlike extents, move in every mapping mode.
  dc->state.viewport_org = PlatPoint{shifted(o.x, dx), shifted(o.y, dy)};
  return 1;
}

int plat_offset_window_org(PlatDc *dc, int dx, int dy, PlatPoint *old) {
  if (!dc) return 0;
  const PlatPoint o = dc->state.window_org;
  if (old) *old = o;
  dc->state.window_org = PlatPoint{shifted(o.x, dx), shifted(o.y, dy)};
  return 1;
}

// Converts in place through the inverse of the whole device transform. A null `points` is accepted
// only with a count of 0, and a transform without an inverse fails before any point is touched.
int plat_dp_to_lp(PlatDc *dc, PlatPoint *points, int count) {
  if (!dc || (!points && count > 0) || count < 0) return 0;
  const Xform m = plat_gdi::device_transform(dc->state);
  const double det = m.m11 * m.m22 - m.m12 * m.m21;
  if (det == 0 || !std::isfinite(det)) return 0;
  for (int i = 0; i < count; ++i) {
    const double x = points[i].x - m.dx, y = points[i].y - m.dy;
    // Solves the two equations of the affine map. With a scale of 2 and dx = 10, device (16, 4)
    // becomes (6, 4) after the offset, det is 4, and the result is (12 / 4, 8 / 4) = (3, 2).
    const double lx = (x * m.m22 - y * m.m21) / det, ly = (y * m.m11 - x * m.m12) / det;
    // Clamping comes before rounding so that the conversion to int stays in range. Halves round
    // away from zero.
    auto clamp = [](double v) { return int(std::lround(std::max(double(INT_MIN), std::min(double(INT_MAX), v)))); };
    points[i] = PlatPoint{clamp(lx), clamp(ly)};
  }
  return 1;
}
