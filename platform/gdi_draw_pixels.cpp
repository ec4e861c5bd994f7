// Single pixels and flood fills.
#include <algorithm>
#include <vector>

#include "platform/gdi_internal.h"

namespace {

// Reads and writes single pixels and fills connected areas, turning logical coordinates into
// device pixels and colours into the surface's own pixel values. Each operation first checks that
// its point is visible through the clip. The flood fill works in two passes: it collects spans of
// matching pixels, then paints them with the current brush, so painting never disturbs the search.
PlatColorRef colour_ref(PlatRgb c) { return plat_rgb(c.red, c.green, c.blue); }

// A device point on the surface and inside the clip region.
bool visible(const PlatDc *dc, int x, int y) {
  bool seen = false;
  // Asks for a run one pixel wide; the 64-bit end keeps x + 1 from overflowing at INT_MAX.
  plat_gdi::for_visible(dc, y, x, int64_t(x) + 1, [&seen](int, int) { seen = true; });
  return seen;
}

}  // namespace

PlatColorRef plat_set_pixel(PlatDc *dc, int x, int y, PlatColorRef colour) {
  if (!dc || (colour >> 24) > 2) return PLAT_CLR_INVALID;
  const PlatPoint p = plat_gdi::to_device(dc->state, x, y);
  if (!visible(dc, p.x, p.y)) return PLAT_CLR_INVALID;
  PlatBitmap *b = dc->state.bitmap;
  const uint32_t v = plat_gdi::pixel_value(dc, colour);
  plat_gdi::write_value(b, p.x, p.y, v);
  // Returns the colour read back from the stored value, which can differ from the one asked for
  // when the surface holds fewer colours.
  return colour_ref(plat_gdi::colour_of(b, v));
}

PlatColorRef plat_get_pixel(PlatDc *dc, int x, int y) {
  if (!dc) return PLAT_CLR_INVALID;
  const PlatPoint p = plat_gdi::to_device(dc->state, x, y);
  if (!visible(dc, p.x, p.y)) return PLAT_CLR_INVALID;
  const PlatBitmap *b = dc->state.bitmap;
  return colour_ref(plat_gdi::colour_of(b, plat_gdi::read_value(b, p.x, p.y)));
}

int plat_flood_fill(PlatDc *dc, int x, int y, PlatColorRef border) {
  return plat_ext_flood_fill(dc, x, y, border, PLAT_FLOODFILLBORDER);
}

int plat_ext_flood_fill(PlatDc *dc, int x, int y, PlatColorRef colour, int type) {
  if (!dc || (type != PLAT_FLOODFILLBORDER && type != PLAT_FLOODFILLSURFACE)) return 0;
  const PlatPoint start = plat_gdi::to_device(dc->state, x, y);
  if (!visible(dc, start.x, start.y)) return 0;
  PlatBitmap *b = dc->state.bitmap;
  // The colour is converted once to a stored pixel value, so the search compares raw values.
  const uint32_t key = plat_gdi::pixel_value(dc, colour);
  const bool border = type == PLAT_FLOODFILLBORDER;
  const int w = b->width, h = b->height;
  // One bit a pixel marks what is taken; the work is bounded by the surface.
  std::vector<uint8_t> taken((size_t(w) * size_t(h) + 7) / 8, 0);
  auto is_taken = [&](int px, int py) {
    const size_t i = size_t(py) * size_t(w) + size_t(px);
    // On a surface 10 wide, pixel (3, 2) has index 23, which is bit 7 of byte 2.
    return (taken[i >> 3] >> (i & 7)) & 1;
  };
  auto fills = [&](int px, int py) {
    if (is_taken(px, py)) return false;
    const uint32_t v = plat_gdi::read_value(b, px, py);
    // Border mode spreads through everything except the key colour; surface mode spreads only
    // through the key colour.
    return border ? v != key : v == key;
  };
  if (!fills(start.x, start.y)) return 0;
  struct Span {
    int y, x0, x1;
  };
  std::vector<Span> spans;
  std::vector<PlatPoint> seeds{start};
  while (!seeds.empty()) {
    const PlatPoint s = seeds.back();
    seeds.pop_back();
    // Another span may have taken this pixel after the seed was pushed.
    if (!fills(s.x, s.y)) continue;
    int a = s.x, e = s.x;
    while (a > 0 && fills(a - 1, s.y)) --a;
    while (e + 1 < w && fills(e + 1, s.y)) ++e;
    for (int i = a; i <= e; ++i) {
      const size_t k = size_t(s.y) * size_t(w) + size_t(i);
      taken[k >> 3] = uint8_t(taken[k >> 3] | 1 << (k & 7));
    }
    // The stored end is one past the last pixel, as Painter::span is given it below.
    spans.push_back(Span{s.y, a, e + 1});
    // One seed for each run of fillable pixels above and below.
    for (int ny : {s.y - 1, s.y + 1}) {
      if (ny < 0 || ny >= h) continue;
      bool in_run = false;
      // Only columns a to e are looked at, so the fill does not leak through diagonal gaps.
      for (int i = a; i <= e; ++i) {
        const bool f = fills(i, ny);
        if (f && !in_run) seeds.push_back(PlatPoint{i, ny});
        in_run = f;
      }
    }
  }
  plat_gdi::Painter paint(dc, dc->state.brush.get());
  // The brush is copied straight to the surface, whatever raster operation the context has set.
  paint.set_rop2(PLAT_R2_COPYPEN);
  for (const Span &s : spans) paint.span(s.y, s.x0, s.x1);
  return 1;
}
