// TextOut and ExtTextOut: glyphs placed by the advances and the text
// alignment, painted 1-bit through the ROP2 or as coverage blended in the
// text colour, inside the surface, the clip region and the call's
// rectangle.
#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

#include "platform/gdi_text_internal.h"

using namespace plat_text;
using plat_gdi::DcState;

namespace {

// ---- Where a text call may paint --------------------------------------------------
// The surface, the call's rectangle, and (through the drawing layer) the
// clip region.
class RowClip {
 public:
  // The context must have a bitmap, which draw_run and fill_device_rect check before they build a
  // RowClip. The extra rectangle is in device pixels.
  RowClip(PlatDc *dc, const PlatRect *extra) : dc_(dc) {
    const PlatBitmap *b = dc->state.bitmap;
    box_ = PlatRect{0, 0, b->width, b->height};
    if (extra) box_ = meet(box_, *extra);
  }
  const PlatRect &box() const { return box_; }
  // Calls paint(x0, x1) for the visible parts of [x0, x1) on row y.
  template <class F>
  void each(int y, int x0, int x1, F paint) const {
    if (y < box_.top || y >= box_.bottom) return;
    plat_gdi::for_visible(dc_, y, std::max(x0, box_.left), std::min(x1, box_.right), paint);
  }
  // Paints [x0, x1) of row y in a solid colour.
  void span(plat_gdi::Painter &pen, int y, int x0, int x1) const {
    if (y < box_.top || y >= box_.bottom) return;
    x0 = std::max(x0, box_.left), x1 = std::min(x1, box_.right);
    // The limits cross when the range lies wholly outside the box, and nothing is painted then.
    if (x0 < x1) pen.span(y, x0, x1);
  }

  // Rectangles that do not overlap give crossed edges, such as left 20 and right 10. Users must
  // treat left >= right or top >= bottom as empty.
  static PlatRect meet(const PlatRect &a, const PlatRect &b) {
    return PlatRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
  }

 private:
  PlatDc *dc_;
  PlatRect box_;
};

plat_gdi::Painter solid(PlatDc *dc, PlatColorRef colour, int rop2) {
  plat_gdi::Painter p(dc, colour);
  p.set_rop2(rop2);
  return p;
}

// Fills a convex quadrilateral (device points in order): the pixels whose
// centres lie inside.
void fill_quad(const double (&px)[4], const double (&py)[4], plat_gdi::Painter &pen, const RowClip &clip) {
  double top = py[0], bottom = py[0];
  for (double v : py) top = std::min(top, v), bottom = std::max(bottom, v);
  const PlatRect &box = clip.box();
  // A row belongs to the shape when its centre does: top 2.5 and bottom 5.5 give rows 2, 3 and 4.
  // Shapes that share an edge thus do not paint the same row twice.
  const int y0 = std::max<int>(box.top, int(std::max(-1e9, std::ceil(top - 0.5))));
  const int y1 = std::min<int>(box.bottom, int(std::min(1e9, std::ceil(bottom - 0.5))));
  for (int y = y0; y < y1; ++y) {
    const double cy = y + 0.5;
    double lo = 1e18, hi = -1e18;
    for (int i = 0; i < 4; ++i) {
      const double ax = px[i], ay = py[i], bx = px[(i + 1) & 3], by = py[(i + 1) & 3];
      // Each edge counts at one of its two ends only, so a corner lying exactly on the row's
      // centre is not missed. Horizontal edges fail both tests, which keeps by - ay from being
      // zero in the division.
      if ((ay <= cy && by > cy) || (by <= cy && ay > cy)) {
        const double x = ax + (cy - ay) * (bx - ax) / (by - ay);
        lo = std::min(lo, x), hi = std::max(hi, x);
      }
    }
    // A row that no edge crosses still has lo above hi from the starting values and is skipped.
    if (!(lo < hi)) continue;
    // The limit to the box comes before the conversion to int, because the ends of a long band can
    // lie beyond the range of int.
    auto inside = [&box](double v) { return int(std::max<double>(box.left, std::min<double>(box.right, v))); };
    const int x0 = inside(std::ceil(lo - 0.5)), x1 = inside(std::ceil(hi - 0.5));
    clip.span(pen, y, x0, x1);
  }
}

// A band along the baseline from s0 to s1 (pixels along the text) and
// from d0 to d1 (pixels below the baseline).
void fill_band(double x, double y, double ux, double uy, double s0, double s1, double d0, double d1,
               plat_gdi::Painter &pen, const RowClip &clip) {
  // The normal pointing down the glyphs: (−uy, ux) turned into y-down.
  const double vx = -uy, vy = ux;
  // The corners go round the band in order, as fill_quad joins each point to the next. For level
  // text ux = 1 and uy = 0, so s moves right and d moves down.
  const double px[4] = {x + ux * s0 + vx * d0, x + ux * s1 + vx * d0, x + ux * s1 + vx * d1, x + ux * s0 + vx * d1};
  const double py[4] = {y + uy * s0 + vy * d0, y + uy * s1 + vy * d0, y + uy * s1 + vy * d1, y + uy * s0 + vy * d1};
  fill_quad(px, py, pen, clip);
}

// Blends antialiased coverage in one colour into the surface.
class Blender {
 public:
  // The value must be the same colour in the surface's pixel form: full coverage writes it
  // directly, while partial coverage mixes from the RGB colour.
  Blender(PlatBitmap *b, PlatRgb colour, uint32_t value) : b_(b), colour_(colour), value_(value) {}
  // There is no bounds check here; paint_glyph passes pixels that have already been through
  // RowClip.
  void put(int x, int y, unsigned coverage) {
    if (coverage >= 255) return plat_gdi::write_value(b_, x, y, value_);
    const PlatRgb d = plat_gdi::colour_of(b_, plat_gdi::read_value(b_, x, y));
    auto mix = [coverage](unsigned fg, unsigned bg) {
      // Adding 127 rounds to the nearest value: 200 over 100 at coverage 128 gives (25600 + 12700
      // + 127) / 255 = 150.
      return uint8_t((fg * coverage + bg * (255 - coverage) + 127) / 255);
    };
    const PlatRgb c{mix(colour_.red, d.red), mix(colour_.green, d.green), mix(colour_.blue, d.blue)};
    plat_gdi::write_value(b_, x, y, match(c));
  }

 private:
  uint32_t match(PlatRgb c) {
    if (b_->bits >= 24) return plat_gdi::pack(c);
    if (b_->bits == 16) return plat_gdi::pack555(c);
    const uint32_t key = plat_gdi::pack(c);
    // Below 16 bits the value depends on the surface's colours, so each mixed colour is looked up
    // once and kept. The cache lasts as long as the Blender, which is one draw_run call.
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    const uint32_t v = plat_gdi::value_of(b_, c);
    cache_.emplace(key, v);
    return v;
  }
  PlatBitmap *b_;
  PlatRgb colour_;
  uint32_t value_;
  std::unordered_map<uint32_t, uint32_t> cache_;
};

void paint_glyph(const GlyphImage &g, int ox, int oy, bool mono, plat_gdi::Painter &pen, Blender &blend,
                 const RowClip &clip) {
  const PlatRect &box = clip.box();
  // 64-bit sums, as the pen position plus the image's offset could pass the range of int.
  const int64_t left = int64_t(ox) + g.left, top = int64_t(oy) + g.top;
  if (left >= box.right || top >= box.bottom || left + g.width <= box.left || top + g.height <= box.top) return;
  // Only the part of the image inside the box is read.
  const int j0 = int(std::max<int64_t>(0, box.top - top)), j1 = int(std::min<int64_t>(g.height, box.bottom - top));
  // An image that starts at -3 in a box starting at 0 is read from column 3.
  const int i0 = int(std::max<int64_t>(0, box.left - left)), i1 = int(std::min<int64_t>(g.width, box.right - left));
  for (int j = j0; j < j1; ++j) {
    const int y = int(top + j);
    // The rows of the image follow one another without padding, g.width bytes each.
    const uint8_t *row = g.coverage.data() + size_t(j) * size_t(g.width);
    int i = i0;
    while (i < i1) {
      // Runs of covered pixels: 1-bit ones at half coverage and above.
      while (i < i1 && (mono ? row[i] < 128 : row[i] == 0)) ++i;
      const int start = i;
      while (i < i1 && (mono ? row[i] >= 128 : row[i] != 0)) ++i;
      // No covered pixel was left in the row.
      if (start == i) break;
      if (mono) {
        // A 1-bit run goes through the pen and so through its ROP2, which the blended path below
        // does not use.
        clip.span(pen, y, int(left + start), int(left + i));
        continue;
      }
      clip.each(y, int(left + start), int(left + i), [&](int a, int b) {
        // The callback gets surface columns, so left is taken off again to index the image row.
        for (int x = a; x < b; ++x) blend.put(x, y, row[x - left]);
      });
    }
  }
}

double clamp_coordinate(double v) { return std::max(-1e9, std::min(1e9, v)); }

PlatRect device_rect(const DcState &s, const PlatRect &r) {
  // A mapping with y upwards swaps top and bottom, so the edges are put back in order: device rows
  // 90 and 70 become top 70 and bottom 90.
  const PlatPoint a = plat_gdi::to_device(s, r.left, r.top), b = plat_gdi::to_device(s, r.right, r.bottom);
  return PlatRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

namespace plat_text {

void fill_device_rect(PlatDc *dc, const PlatRect &rect, PlatColorRef colour, const PlatRect *clip) {
  PlatBitmap *b = dc->state.bitmap;
  if (!b) return;
  const RowClip rows(dc, clip);
  // Cutting the rectangle to the box first keeps the row loop within the surface's height, however
  // large the rectangle is.
  const PlatRect r = RowClip::meet(rect, rows.box());
  plat_gdi::Painter pen = solid(dc, colour, PLAT_R2_COPYPEN);
  for (int y = r.top; y < r.bottom; ++y) rows.span(pen, y, r.left, r.right);
}

// The point is the start of the baseline in device pixels. The run's advances must be set and hold
// one entry for each code, as must its rises when present.
void draw_run(PlatDc *dc, FontUse &use, double x, double y, const Run &run, bool opaque_cell,
              const PlatRect *clip_rect) {
  PlatBitmap *b = dc->state.bitmap;
  if (!b || !run.codes) return;
  Realization *r = use.get();
  const DeviceMetrics &m = r->metrics();
  const PlatLogFont &lf = use.font()->logfont;
  const RowClip clip(dc, clip_rect);
  if (clip.box().left >= clip.box().right || clip.box().top >= clip.box().bottom) return;
  const double angle = r->request().escapement * 3.14159265358979323846 / 1800.0;
  // The surface's y runs down, so the sine is negated: an escapement of 900 gives ux = 0, uy = -1,
  // and the text climbs.
  const double ux = std::cos(angle), uy = -std::sin(angle);
  const std::vector<uint32_t> &codes = run.codes->code;
  const std::vector<int> &adv = *run.advances;
  int64_t total = 0;
  for (int a : adv) total += a;
  const double width = double(total);
  // The cell is painted before the glyphs, or it would cover them. Negative spacing can make the
  // total negative, hence the ordered ends of the band.
  if (opaque_cell && total != 0 && !run.underline_only) {
    plat_gdi::Painter back = solid(dc, dc->state.bk_colour, PLAT_R2_COPYPEN);
    fill_band(x, y, ux, uy, std::min(0.0, width), std::max(0.0, width), -m.ascent, m.descent, back, clip);
  }
  const int rop2 = dc->state.rop2 >= 1 && dc->state.rop2 <= 16 ? dc->state.rop2 : PLAT_R2_COPYPEN;
  plat_gdi::Painter pen = solid(dc, dc->state.text_colour, rop2);
  Blender blend(b, plat_gdi::resolve_colour(dc, dc->state.text_colour), plat_gdi::pixel_value(dc, dc->state.text_colour));
  // Coverage is blended for a plain copy alone; another ROP2 works on whole pixel values, and a
  // 1-bit surface has no shades to hold a blend.
  const bool mono = b->bits == 1 || lf.quality == PLAT_NONANTIALIASED_QUALITY || rop2 != PLAT_R2_COPYPEN;
  // Glyphs reach at most a few ems from their pen position.
  const double reach = 4.0 * std::max(r->request().ppem_x, r->request().ppem_y) + 4;
  const PlatRect &box = clip.box();
  // Glyphs drawn over one another (a spacing array of zeros, a huge size)
  // could cost without bound: one call paints at most a few dozen times
  // the surface's area in glyph boxes.
  int64_t budget = std::max<int64_t>(int64_t(1) << 22, 32 * int64_t(b->width) * b->height);
  double s = 0, down = 0;
  double underline_from = 0, underline_to = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    // The offset down runs along the text's normal (-uy, ux), so raised or lowered glyphs follow
    // the text when it is turned.
    const double pen_x = x + ux * s - uy * down, pen_y = y + uy * s + ux * down;
    // A glyph too far from the box is skipped, yet the pen still moves by its advance below, so
    // later glyphs keep their places.
    if (!run.underline_only && budget > 0 && pen_x > box.left - reach && pen_x < box.right + reach &&
        pen_y > box.top - reach && pen_y < box.bottom + reach) {
      const unsigned g = run.glyph_indices ? codes[i] : r->glyph_index(codes[i]);
      // The pen is rounded for each glyph from the exact sum, so rounding errors do not add up
      // along a turned line.
      const int gx = int(std::floor(pen_x + 0.5)), gy = int(std::floor(pen_y + 0.5));
      // The box as seen from the glyph's origin: with the box at 0 and the pen at 50, its left
      // edge is -50.
      const PlatRect visible{box.left - gx, box.top - gy, box.right - gx, box.bottom - gy};
      if (const GlyphImage *img = r->image(g, mono, visible)) {
        // The fixed 16 charges even an empty image. A 640 by 480 surface allows 9830400, and a 20
        // by 30 glyph costs 616 of it.
        budget -= int64_t(img->width) * img->height + 16;
        paint_glyph(*img, gx, gy, mono, pen, blend, clip);
      }
    }
    // The index counts decoded codes, not UTF-16 units. The start must be taken before s moves on.
    if (int(i) == run.underline_index) underline_from = s, underline_to = s + adv[i];
    s += adv[i];
    // The rise applies after the glyph is drawn, so it shifts the next one.
    if (run.rises) down += (*run.rises)[i];
  }
  // An underlined font replaces the single character's underline with one over the whole run.
  if (lf.underline && !run.underline_only) underline_from = 0, underline_to = width;
  if (underline_to != underline_from) {
    // The line is centred on its position, and its top edge is rounded before the thickness is
    // added, so the thickness stays the same: position 2 and thickness 1 give the band from 2 to
    // 3.
    const double d0 = m.underline_position - m.underline_thickness / 2.0;
    fill_band(x, y, ux, uy, std::min(underline_from, underline_to), std::max(underline_from, underline_to),
              std::floor(d0 + 0.5), std::floor(d0 + 0.5) + m.underline_thickness, pen, clip);
  }
  if (lf.strike_out && !run.underline_only && total != 0)
    fill_band(x, y, ux, uy, std::min(0.0, width), std::max(0.0, width), -m.strikeout_position,
              -m.strikeout_position + m.strikeout_size, pen, clip);
}

}  // namespace plat_text

namespace {

// Sums the spacing array's entries of each code (two units of a surrogate
// pair give one advance), scaled to device pixels.
void spaced_advances(const Codes &codes, size_t units, const int *dx, bool pairs, const TextMap &map,
                     std::vector<int> *advances, std::vector<int> *rises) {
  advances->assign(codes.code.size(), 0);
  if (pairs) rises->assign(codes.code.size(), 0);
  const double down = map.m.m22 < 0 ? -map.sy : map.sy;
  for (size_t i = 0; i < codes.code.size(); ++i) {
    // A code's units end where the next code starts. A pair in units 0 and 1 therefore sums dx[0]
    // and dx[1].
    const size_t end = i + 1 < codes.code.size() ? codes.first_unit[i + 1] : units;
    double along = 0, across = 0;
    for (size_t u = codes.first_unit[i]; u < end; ++u) {
      // With pairs the array must hold two entries for each unit.
      along += pairs ? dx[2 * u] : dx[u];
      if (pairs) across += dx[2 * u + 1];
    }
    (*advances)[i] = int(std::lround(std::max(-1e8, std::min(1e8, along * map.sx))));
    // A positive vertical entry moves up the page, as logical y does in
    // the y-up mapping modes.
    if (pairs) (*rises)[i] = int(std::lround(std::max(-1e8, std::min(1e8, -across * down))));
  }
}

int text_call(PlatDc *dc, int x, int y, unsigned options, const PlatRect *rect, const uint16_t *text,
              int count, const int *dx) {
  // A null text is accepted with a count of 0, so a call can fill just its rectangle.
  if (!dc || !dc->state.bitmap || count < 0 || (!text && count > 0)) return 0;
  DcState &s = dc->state;
  PlatRect device{0, 0, 0, 0};
  if (rect) device = device_rect(s, *rect);
  // The rectangle is filled even when there is no text to draw.
  if (rect && (options & PLAT_ETO_OPAQUE)) fill_device_rect(dc, device, s.bk_colour, nullptr);
  FontUse use(dc);
  // When the font cannot be realised the call fails, but an opaque rectangle has been filled by
  // then.
  if (!use.ok()) return 0;
  const TextMap &map = use.map();
  const bool glyphs = (options & PLAT_ETO_GLYPH_INDEX) != 0;
  Codes codes;
  decode(text, size_t(count), glyphs, &codes);
  std::vector<int> advances, rises;
  // A spacing array replaces the face's advances, and the character extra is not added to it.
  if (dx) spaced_advances(codes, size_t(count), dx, (options & PLAT_ETO_PDY) != 0, map, &advances, &rises);
  else measure(use.get(), codes, glyphs, device_extra(dc, map), &advances);
  int64_t total = 0;
  for (int a : advances) total += a;
  const double width = double(std::max<int64_t>(-(int64_t(1) << 40), std::min<int64_t>(int64_t(1) << 40, total)));

  const uint32_t align = s.text_align;
  const bool update = (align & PLAT_TA_UPDATECP) != 0;
  double ox, oy;
  // With the update flag the x and y arguments are ignored and the current position is the
  // reference point.
  plat_gdi::apply(map.m, update ? s.cur_x : double(x), update ? s.cur_y : double(y), &ox, &oy);
  ox = clamp_coordinate(ox), oy = clamp_coordinate(oy);
  const double angle = use->request().escapement * 3.14159265358979323846 / 1800.0;
  const double ux = std::cos(angle), uy = -std::sin(angle);
  const double vx = -uy, vy = ux;  // down the glyphs
  // The field is compared as a whole, because centre (6) contains the bit of right (2), just as
  // baseline (24) contains that of bottom (8).
  const uint32_t horizontal = align & 6u;
  const double along = horizontal == PLAT_TA_RIGHT ? -width : horizontal == PLAT_TA_CENTER ? -std::floor(width / 2) : 0;
  const uint32_t vertical = align & 24u;
  const DeviceMetrics &m = use->metrics();
  // The way from the reference point down to the baseline: with ascent 12, descent 4 and the point
  // at row 100, top alignment puts the baseline at 112 and bottom alignment at 96.
  const double across = vertical == PLAT_TA_BASELINE ? 0 : vertical == PLAT_TA_BOTTOM ? -m.descent : m.ascent;
  const double bx = ox + ux * along + vx * across, by = oy + uy * along + vy * across;

  // The run points at locals of this call, so it must not outlive it.
  Run run;
  run.codes = &codes;
  run.glyph_indices = glyphs;
  run.advances = &advances;
  run.rises = rises.empty() ? nullptr : &rises;
  const bool clipped = rect && (options & PLAT_ETO_CLIPPED);
  draw_run(dc, use, bx, by, run, s.bk_mode == PLAT_OPAQUE, clipped ? &device : nullptr);

  // Centred text leaves the current position where it was.
  if (update && horizontal != PLAT_TA_CENTER) {
    // The current position moves to the far end of the text.
    const double sign = horizontal == PLAT_TA_RIGHT ? -1 : 1;
    const double ex = ox + ux * width * sign, ey = oy + uy * width * sign;
    const plat_gdi::Xform &t = map.m;
    // The new position is kept in logical units, so the device point goes back through the inverse
    // transform. A transform that cannot be inverted leaves the position unchanged.
    const double det = t.m11 * t.m22 - t.m12 * t.m21;
    if (det != 0 && std::isfinite(det)) {
      const double px = ex - t.dx, py = ey - t.dy;
      // With a scale of 2 on both axes, dx = 10 and ex = 110, px is 100 and the result is 100 * 2
      // / 4 = 50.
      s.cur_x = (px * t.m22 - py * t.m21) / det;
      s.cur_y = (py * t.m11 - px * t.m12) / det;
    }
  }
  return 1;
}

}  // namespace

int plat_ext_text_out_w(PlatDc *dc, int x, int y, unsigned options, const PlatRect *rect,
                        const uint16_t *text, int count, const int *dx) {
  return text_call(dc, x, y, options, rect, text, count, dx);
}

int plat_ext_text_out(PlatDc *dc, int x, int y, unsigned options, const PlatRect *rect,
                      const char *text, int count, const int *dx) {
  if (count < 0 || (!text && count > 0)) return 0;
  std::vector<uint16_t> wide;
  // Glyph indices are widened byte by byte without the Windows-1252 table, which would turn index
  // 0x80 into 0x20AC. Reading them as unsigned keeps them in 0..255.
  if (options & PLAT_ETO_GLYPH_INDEX) wide.assign(reinterpret_cast<const uint8_t *>(text),
                                                  reinterpret_cast<const uint8_t *>(text) + count);
  else widen(text, count, &wide);
  return text_call(dc, x, y, options, rect, wide.data(), count, dx);
}

int plat_text_out_w(PlatDc *dc, int x, int y, const uint16_t *text, int count) {
  return text_call(dc, x, y, 0, nullptr, text, count, nullptr);
}

int plat_text_out(PlatDc *dc, int x, int y, const char *text, int count) {
  return plat_ext_text_out(dc, x, y, 0, nullptr, text, count, nullptr);
}
