// The inside of the software device contexts, shared by the files that draw
// into them (bitmaps, transfers, pens and brushes, paths, regions, text).
// Nothing here is part of the library's interface.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdi_draw.h"

struct PlatBitmap {
  int width = 0, height = 0, bits = 0, stride = 0;
  std::vector<uint8_t> pixels;  // rows top-down
  PlatRgb table[256] = {};
  int entries = 0;
};

struct PlatPalette {
  std::vector<PlatRgb> entries;
};

namespace plat_gdi {

// ---- Pixels ------------------------------------------------------------------
// Pixel values: table indices for depths up to 8, 5-5-5 words for 16 bits,
// 0xRRGGBB for 24 and 32 bits.

inline uint32_t pack(PlatRgb c) { return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue; }
inline PlatRgb unpack(uint32_t v) { return PlatRgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline uint32_t pack555(PlatRgb c) { return uint32_t(c.red >> 3) << 10 | uint32_t(c.green >> 3) << 5 | c.blue >> 3; }
inline PlatRgb unpack555(uint32_t v) {
  auto five = [](uint32_t c) { return uint8_t(c << 3 | c >> 2); };
  return PlatRgb{five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31)};
}

inline uint32_t read_value(const PlatBitmap *b, int x, int y) {
  const uint8_t *row = b->pixels.data() + size_t(y) * size_t(b->stride);
  switch (b->bits) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    case 8:
      return row[x];
    case 16:
      return uint32_t(row[2 * x] | row[2 * x + 1] << 8) & 0x7FFF;
    case 24:
      return uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
    default:
      return uint32_t(row[4 * x + 2]) << 16 | uint32_t(row[4 * x + 1]) << 8 | row[4 * x];
  }
}

inline void write_value(PlatBitmap *b, int x, int y, uint32_t v) {
  uint8_t *row = b->pixels.data() + size_t(y) * size_t(b->stride);
  switch (b->bits) {
    case 1: {
      const uint8_t bit = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = uint8_t((v & 1) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case 4:
      row[x >> 1] = (x & 1) ? uint8_t((row[x >> 1] & 0xF0) | (v & 15)) : uint8_t((row[x >> 1] & 0x0F) | (v & 15) << 4);
      break;
    case 8:
      row[x] = uint8_t(v);
      break;
    case 16:
      row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t((v >> 8) & 0x7F);
      break;
    case 24:
      row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v >> 16);
      break;
    default:
      row[4 * x] = uint8_t(v), row[4 * x + 1] = uint8_t(v >> 8), row[4 * x + 2] = uint8_t(v >> 16);
      row[4 * x + 3] = 0;
  }
}

inline uint32_t value_mask(const PlatBitmap *b) {
  return b->bits >= 24 ? 0xFFFFFFu : b->bits == 16 ? 0x7FFFu : (1u << b->bits) - 1;
}

// A context's colours while no palette is selected.
extern const PlatRgb kDefaultPalette[20];

PlatRgb colour_of(const PlatBitmap *b, uint32_t v);
// The nearest colour of a palette bitmap, or the colour itself.
uint32_t value_of(const PlatBitmap *b, PlatRgb c);

// The colours of a packed DIB, top row first (at most `max_pixels`).
bool dib_colours(const PlatDc *dc, const BitmapHeaderBlock *header, const void *bits, int usage, int max_pixels,
                 std::vector<PlatRgb> *out, int *width, int *height);

// ---- Objects -------------------------------------------------------------------

struct BrushData {
  uint32_t style = PLAT_BS_SOLID;
  PlatColorRef colour = 0;
  int hatch = 0;
  // Pattern brushes: colours top-down, or for a monochrome pattern the
  // bits (1 = background colour, 0 = text colour, as GDI paints them).
  int pattern_width = 0, pattern_height = 0;
  bool monochrome = false;
  std::vector<PlatRgb> pattern;
  std::vector<uint8_t> mono;
};

struct PenData {
  uint32_t style = PLAT_PS_SOLID;  // type, end cap, join and line style bits
  int width = 0;                   // logical units; 0 and cosmetic pens: one pixel
  PlatColorRef colour = 0;
  std::vector<uint32_t> user_style;        // PS_USERSTYLE dash lengths
  std::shared_ptr<const BrushData> brush;  // geometric pens: what the stroke paints with
  uint32_t line_style() const { return style & PLAT_PS_STYLE_MASK; }
  bool geometric() const { return (style & PLAT_PS_TYPE_MASK) == PLAT_PS_GEOMETRIC; }
};

// A region: horizontal bands, each with sorted, disjoint spans [x0, x1).
struct Region {
  struct Band {
    int top, bottom;  // rows [top, bottom)
    uint32_t first;   // index of its first span in `spans`
    uint32_t count;   // spans of the band
  };
  std::vector<Band> bands;
  std::vector<int> spans;  // x0, x1 pairs

  bool empty() const { return bands.empty(); }
  PlatRect box() const;
  int kind() const;  // PLAT_NULLREGION, PLAT_SIMPLEREGION or PLAT_COMPLEXREGION
  static Region rect(int left, int top, int right, int bottom);
  static Region combine(const Region &a, const Region &b, int mode);
  Region offset(int dx, int dy) const;
  // The band holding row y, or null.
  const Band *band_at(int y) const;
};

}  // namespace plat_gdi

struct PlatObject {
  PlatObjectKind kind = PLAT_OBJ_PEN;
  bool stock = false;    // never deleted
  bool deleted = false;  // deleted while still selected somewhere
  std::shared_ptr<const plat_gdi::PenData> pen;
  std::shared_ptr<const plat_gdi::BrushData> brush;
  std::shared_ptr<const plat_gdi::Region> region;  // device units
  // A font: owned by the text module, released by the pointer's deleter.
  std::shared_ptr<void> font;
};

namespace plat_gdi {

struct Xform {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

// A path in device coordinates, as the figures were added.
struct Path {
  struct Point {
    double x, y;
    uint8_t type;  // PLAT_PT_MOVETO, _LINETO, _BEZIERTO, with PLAT_PT_CLOSEFIGURE
  };
  std::vector<Point> points;
  bool open = false;      // between BeginPath and EndPath
  bool need_move = true;  // the next line starts a figure at the current position
  bool ready = false;     // closed by EndPath, waiting for a fill, stroke or clip
};

struct DcState {
  int map_mode = PLAT_MM_TEXT;
  PlatPoint window_org{0, 0}, window_ext{1, 1}, viewport_org{0, 0}, viewport_ext{1, 1};
  PlatPalette *palette = nullptr;
  PlatBitmap *bitmap = nullptr;

  // What the pen and brush draw with (never null once the context is made).
  std::shared_ptr<const PenData> pen;
  std::shared_ptr<const BrushData> brush;
  // The selected objects, held so that one deleted while selected stays
  // valid until it is replaced (null: none, or a brush set by colour).
  std::shared_ptr<PlatObject> pen_object, brush_object, font_object;
  // The selected font's data, owned by the text module (null: its default).
  std::shared_ptr<void> font;

  double cur_x = 0, cur_y = 0;  // current position, logical units
  int rop2 = PLAT_R2_COPYPEN;
  int bk_mode = PLAT_OPAQUE;
  PlatColorRef bk_colour = 0xFFFFFF, text_colour = 0;
  uint32_t text_align = 0;
  int text_char_extra = 0;  // logical units added to each character's advance
  int poly_fill_mode = PLAT_ALTERNATE;
  int stretch_mode = PLAT_BLACKONWHITE;
  int arc_direction = PLAT_AD_COUNTERCLOCKWISE;
  int graphics_mode = PLAT_GM_COMPATIBLE;
  double miter_limit = 10;
  PlatPoint brush_org{0, 0};
  Xform world;
  // Device units; null: no clipping beyond the surface.
  std::shared_ptr<const Region> clip;
  Path path;
};

}  // namespace plat_gdi

struct PlatDc {
  PlatDcKind kind = PLAT_DC_MEMORY;
  PlatDeviceCaps caps;
  PlatBitmap *own_surface = nullptr;     // screens and printers
  PlatBitmap *default_bitmap = nullptr;  // memory contexts
  plat_gdi::DcState state;
  std::vector<plat_gdi::DcState> saved;
};

namespace plat_gdi {

// Gives a new context its default pen (black, one pixel), brush (white) and
// attributes.
void init_drawing_state(DcState &s);
// Registers an object made outside this module (a font): the handle that
// plat_select_object and plat_delete_object take.
PlatObject *register_object(std::shared_ptr<PlatObject> object);
// The owning pointer of a live handle, or null for one that is not.
std::shared_ptr<PlatObject> find_object(const PlatObject *handle);

// ---- Geometry in device pixels ------------------------------------------------
struct DPoint {
  double x, y;
};

// Receives the spans [x0, x1) of row y that a fill covers, rows in order.
class SpanSink {
 public:
  virtual ~SpanSink() = default;
  virtual void span(int y, int x0, int x1) = 0;
};

// Fills polygons (counts[i] points each, closed implicitly) by the fill
// mode: a pixel is inside when its centre, at whole coordinates, is; left
// edges are inside, right and bottom edges outside. Only rows [y_lo, y_hi)
// and columns [x_lo, x_hi) are visited.
void fill_polygons(const DPoint *points, const int *counts, int polygons, int fill_mode, int y_lo, int y_hi, int x_lo,
                   int x_hi, SpanSink &sink);

// A box of columns left..right and rows top..bottom (inclusive) with
// corners rounded by quarters of a corner_w x corner_h ellipse (the box's
// own size: an ellipse), as the spans of pixels whose centres it holds.
// Symmetric about both axes.
struct RoundedBox {
  int left, top, right, bottom;
  double corner_w, corner_h;
  // Columns [*a, *b] of row y; false for an empty row.
  bool row(int y, int *a, int *b) const;
};
// Fills the ellipse whose extreme pixels are columns left..right and rows
// top..bottom (inclusive), rows [y_lo, y_hi) only.
void ellipse_fill(int left, int top, int right, int bottom, int y_lo, int y_hi, SpanSink &sink);

// A figure of a shape or line: points in device pixels.
struct Figure {
  std::vector<DPoint> points;
  bool closed = false;
};

// The selected pen's width in device pixels (1 for cosmetic pens).
double pen_device_width(const PlatDc *dc);
// Outlines with the current pen: cosmetic pens by exact one-pixel lines
// (each line leaving out its last pixel; closed figures draw every
// vertex), wider pens by filling the widened outline.
void stroke_figures(PlatDc *dc, const std::vector<Figure> &figures);
// Fills figures (closed implicitly) with a brush by the fill mode.
void fill_figures(PlatDc *dc, const std::vector<Figure> &figures, int fill_mode, const BrushData *brush);
// The pieces a wide pen covers along the figures: every one turned the
// same way, so that their winding fill is their union.
// Pieces wholly outside `window` (when given) are left out.
void widen_figures(const std::vector<Figure> &figures, double width, uint32_t pen_style, double miter_limit,
                   std::vector<DPoint> *points, std::vector<int> *counts, const PlatRect *window = nullptr);
// Appends the points of a cubic curve after p0 (p0 itself is not added);
// the number of points grows with the curve's size up to a bound.
void flatten_bezier(DPoint p0, DPoint p1, DPoint p2, DPoint p3, std::vector<DPoint> *out);

// While a path is open, shapes go into it instead of onto the surface.
inline bool recording(const PlatDc *dc) { return dc->state.path.open; }
void path_add_figures(PlatDc *dc, const std::vector<Figure> &figures);
// Lines and curves from the current position (device points).
void path_line_to(PlatDc *dc, DPoint to);
void path_bezier_to(PlatDc *dc, DPoint c1, DPoint c2, DPoint to);
// Starts a figure at the current position unless one is being drawn.
inline void path_start(PlatDc *dc, DPoint current) {
  if (dc->state.path.need_move) path_line_to(dc, current);
}
// Ends the figure being drawn: the next line starts a new one.
inline void path_new_figure(PlatDc *dc) { dc->state.path.need_move = true; }
// A shape: filled with the brush (when `fill`) by the context's fill mode,
// then outlined with the pen; or added to the path.
void draw_shape(PlatDc *dc, const std::vector<Figure> &figures, bool fill);

// Collects spans into a region (rows far outside +/- 2^16 are dropped).
class RegionBuilder : public SpanSink {
 public:
  void span(int y, int x0, int x1) override;
  Region finish();

 private:
  void flush_row();
  Region region_;
  int row_ = INT_MIN;
  std::vector<int> pending_;
};

// ---- Coordinates -------------------------------------------------------------
// World, then page (window to viewport) transform, as one affine map.
Xform device_transform(const DcState &s);
inline void apply(const Xform &m, double x, double y, double *ox, double *oy) {
  *ox = x * m.m11 + y * m.m21 + m.dx;
  *oy = x * m.m12 + y * m.m22 + m.dy;
}
// Logical to device pixels, rounded as points are (halves away from zero)
// and held inside +/- limit (2^28 for drawing, so that later sums cannot
// overflow).
PlatPoint to_device(const DcState &s, double x, double y, double limit = double(1 << 28));
inline DPoint device_point(const PlatDc *dc, double x, double y) {
  const PlatPoint p = to_device(dc->state, x, y);
  return DPoint{double(p.x), double(p.y)};
}
// The most points one drawing call takes.
constexpr int64_t kMaxPoints = 1 << 24;
// Regions made from shapes and paths keep to +/- this many rows and columns.
constexpr int kRegionLimit = 1 << 16;
// Whether the map keeps the axes (no rotation or shear).
inline bool axis_aligned(const Xform &m) { return m.m12 == 0 && m.m21 == 0; }

// ---- Colours -------------------------------------------------------------------
// The colour a COLORREF draws as on this context (palette indices and
// palette-relative colours through the selected palette).
PlatRgb resolve_colour(const PlatDc *dc, PlatColorRef colour);
// The surface's pixel value for a COLORREF.
uint32_t pixel_value(const PlatDc *dc, PlatColorRef colour);

// ---- Painting spans ----------------------------------------------------------
// What a span is painted with: one pixel value, or a brush's pattern
// converted to the surface, through the ROP2, inside the clip.
class Painter : public SpanSink {
 public:
  // A solid colour with the context's ROP2.
  Painter(PlatDc *dc, PlatColorRef colour);
  // A brush (solid, hatched or pattern) with the context's ROP2; a null
  // brush paints nothing.
  Painter(PlatDc *dc, const BrushData *brush);
  // Overrides the ROP2 (1..16).
  void set_rop2(int rop2) { rop2_ = rop2; }
  // Device pixels [x0, x1) of row y, clipped to the surface and clip region.
  void span(int y, int x0, int x1) override;
  bool paints() const { return kind_ != NOTHING; }

 private:
  enum Kind { NOTHING, SOLID, HATCH, PATTERN };
  void raw_span(int y, int x0, int x1);
  PlatDc *dc_;
  PlatBitmap *surface_;
  Kind kind_ = NOTHING;
  int rop2_;
  uint32_t value_ = 0, back_ = 0;
  bool opaque_ = false;
  uint8_t hatch_[8] = {};
  int pw_ = 0, ph_ = 0;
  std::vector<uint32_t> pattern_;  // surface values, pw_ x ph_
  PlatPoint org_{0, 0};
};

// Calls f(a, b) for each run [a, b) of columns x0..x1-1 of row y that is on
// the surface and inside the clip region, left to right.
template <typename F>
void for_visible(const PlatDc *dc, int y, int64_t x0, int64_t x1, F f) {
  const PlatBitmap *b = dc->state.bitmap;
  if (!b || y < 0 || y >= b->height) return;
  const int a = int(std::max<int64_t>(x0, 0)), e = int(std::min<int64_t>(x1, b->width));
  if (a >= e) return;
  const Region *clip = dc->state.clip.get();
  if (!clip) return f(a, e);
  const Region::Band *band = clip->band_at(y);
  if (!band) return;
  const int *s = &clip->spans[band->first];
  for (uint32_t i = 0; i < band->count; ++i) {
    if (s[2 * i] >= e) break;
    const int l = std::max(a, s[2 * i]), r = std::min(e, s[2 * i + 1]);
    if (l < r) f(l, r);
  }
}

// Applies a ROP2 (1..16) to pixel values.
inline uint32_t rop2(int code, uint32_t pen, uint32_t dst) {
  const uint32_t t = uint32_t(code - 1) & 15;
  uint32_t out = 0;
  if (t & 1) out |= ~pen & ~dst;
  if (t & 2) out |= ~pen & dst;
  if (t & 4) out |= pen & ~dst;
  if (t & 8) out |= pen & dst;
  return out;
}

}  // namespace plat_gdi
