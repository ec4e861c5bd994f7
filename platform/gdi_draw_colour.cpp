// Colour references and the page and world transforms of a context.
#include <cmath>

#include "platform/gdi_internal.h"

namespace plat_gdi {

namespace {

// Entries of the palette that a palette-relative reference uses: the
// selected palette, or the default system colours.
PlatRgb palette_entry(const PlatDc *dc, int index) {
  const PlatPalette *p = dc ? dc->state.palette : nullptr;
  if (p && !p->entries.empty()) return p->entries[size_t(index) < p->entries.size() ? size_t(index) : 0];
  return kDefaultPalette[index >= 0 && index < 20 ? index : 0];
}

PlatRgb nearest_in_palette(const PlatDc *dc, PlatRgb c) {
  const PlatPalette *p = dc ? dc->state.palette : nullptr;
  if (!p || p->entries.empty()) return c;
  size_t best = 0;
  long best_distance = LONG_MAX;
  for (size_t i = 0; i < p->entries.size(); ++i) {
    const long dr = long(p->entries[i].red) - c.red, dg = long(p->entries[i].green) - c.green,
               db = long(p->entries[i].blue) - c.blue;
    const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
    if (d < best_distance) best_distance = d, best = i;
  }
  return p->entries[best];
}

}  // namespace

PlatRgb resolve_colour(const PlatDc *dc, PlatColorRef colour) {
  const PlatRgb rgb{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
  switch (colour >> 24) {
    case 1:
      return palette_entry(dc, int(colour & 0xFFFF));
    case 2:
      return nearest_in_palette(dc, rgb);
    default:
      return rgb;
  }
}

uint32_t pixel_value(const PlatDc *dc, PlatColorRef colour) {
  const PlatBitmap *b = dc ? dc->state.bitmap : nullptr;
  if (!b) return 0;
  // A palette index on a surface whose table is the realised palette
  // lands on that very entry.
  if ((colour >> 24) == 1 && b->bits <= 8 && dc->state.palette) {
    const size_t i = colour & 0xFFFF;
    const PlatPalette *p = dc->state.palette;
    if (i < p->entries.size() && int(i) < b->entries) {
      const PlatRgb a = p->entries[i], t = b->table[i];
      if (a.red == t.red && a.green == t.green && a.blue == t.blue) return uint32_t(i);
    }
  }
  return value_of(b, resolve_colour(dc, colour));
}

Xform device_transform(const DcState &s) {
  const double sx = s.window_ext.x ? double(s.viewport_ext.x) / s.window_ext.x : 0;
  const double sy = s.window_ext.y ? double(s.viewport_ext.y) / s.window_ext.y : 0;
  const Xform &w = s.world;
  // page(p) = (p - window_org) * scale + viewport_org, after the world map.
  Xform m;
  m.m11 = w.m11 * sx, m.m21 = w.m21 * sx, m.dx = (w.dx - s.window_org.x) * sx + s.viewport_org.x;
  m.m12 = w.m12 * sy, m.m22 = w.m22 * sy, m.dy = (w.dy - s.window_org.y) * sy + s.viewport_org.y;
  return m;
}

PlatPoint to_device(const DcState &s, double x, double y, double limit) {
  double wx = x, wy = y;
  apply(s.world, x, y, &wx, &wy);
  // Products before quotients, so that whole results come out whole.
  const double dx = s.window_ext.x ? (wx - s.window_org.x) * s.viewport_ext.x / s.window_ext.x + s.viewport_org.x : 0;
  const double dy = s.window_ext.y ? (wy - s.window_org.y) * s.viewport_ext.y / s.window_ext.y + s.viewport_org.y : 0;
  auto clamp = [limit](double v) {
    if (!(v > -limit)) return int(-limit);
    if (!(v < limit)) return int(limit);
    return int(std::lround(v));
  };
  return PlatPoint{clamp(dx), clamp(dy)};
}

}  // namespace plat_gdi

PlatRgb plat_resolve_colour(PlatDc *dc, PlatColorRef colour) { return plat_gdi::resolve_colour(dc, colour); }
