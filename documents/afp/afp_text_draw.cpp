// Drawing of text and rules on the page, in four orientations, and the
// device fonts of AFP font entries.
#include <cstring>
#include <strings.h>

#include "documents/afp/afp_hooks.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"
#include "platform/gdi_text.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// A position in the text's own axes (inline i, baseline b) on the page.
struct PagePoint {
  double x, y;
};

// Moves a point from the text's axes to page pixels. At 90 degrees on a page 800 wide, i = 100 and
// b = 50 give (750, 100): the text runs down the page and later baselines lie further left.
// Unlisted angles count as unrotated.
PagePoint turn(const AfpReaderState *st, double i, double b, int degrees) {
  switch (degrees) {
    case 90: return {st->width - b, i};
    case 180: return {st->width - i, st->height - b};
    case 270: return {b, st->height - i};
    default: return {i, b};
  }
}

// Clamps first, because converting a double beyond int's range is undefined. Halves round away
// from zero: 2.5 gives 3 and -2.5 gives -3.
int round_px(double v) {
  if (v > 1e7) return 10000000;
  if (v < -1e7) return -10000000;
  return int(v < 0 ? v - 0.5 : v + 0.5);
}

// The colour a page of the state's depth draws `colour` in.
uint32_t page_colour(const AfpReaderState *st, uint32_t colour) {
  if (st->depth == 1 && !st->extracting) return colour == kWhite ? kWhite : 0;
  return colour;
}

}  // namespace

uint32_t afp_named_colour(uint32_t value, bool extended) {
  switch (value) {
    case 0x0001: return plat_rgb(0, 0, 255);
    case 0x0002: return plat_rgb(255, 0, 0);
    case 0x0003: return plat_rgb(255, 0, 255);
    case 0x0004: return plat_rgb(0, 255, 0);
    case 0x0005:
    // Value 10 is orange only in the extended set; otherwise it shares cyan with value 5.
    case 0x000A: return extended && value == 0x000A ? plat_rgb(255, 128, 0) : plat_rgb(0, 255, 255);
    case 0x0006: return plat_rgb(255, 255, 0);
    case 0x000F: return plat_rgb(131, 131, 131);
    case 0xFF08: return kWhite;
    default: break;
  }
  // Values 9 and 11 to 14 exist only in the extended set; everything unknown ends as black.
  if (!extended) return 0;
  switch (value) {
    case 9: return plat_rgb(0, 0, 170);
    case 11: return plat_rgb(170, 0, 170);
    case 12: return plat_rgb(0, 146, 0);
    case 13: return plat_rgb(0, 146, 170);
    case 14: return plat_rgb(196, 160, 32);
    default: return 0;
  }
}

// Makes the font current in the device context and in the state, which owns it until the next
// selection replaces it. Null comes back without a device context or when creation fails, and then
// neither the state nor the settings change.
PlatObject *afp_select_font(AfpReaderState *st, int increment, int height, int italic, int bold,
                            const char *face, int underline, uint32_t orientation) {
  if (!st->dc) return nullptr;
  if (height < 1) height = 1;
  if (height > PLAT_MAX_PIXEL_SIZE) height = PLAT_MAX_PIXEL_SIZE;
  if (!face) face = "";
  PlatLogFont lf;
  lf.height = -height;
  // Escapement counts tenths of a degree counterclockwise, so 90 takes -900 to run down the page,
  // the direction turn() gives the positions.
  switch (afp_orientation_degrees(orientation)) {
    case 90: lf.escapement = -900; break;
    case 180: lf.escapement = 1800; break;
    case 270: lf.escapement = 900; break;
    default: break;
  }
  lf.weight = bold ? 900 : std::strcmp(face, "Courier New") == 0 ? 600 : 400;
  lf.italic = italic ? 1 : 0;
  lf.underline = underline ? 1 : 0;
  // Only the first nine letters are compared, ignoring case, so "Wingdings 2" matches too.
  lf.charset = strncasecmp(face, "Wingdings", 9) == 0 ? 2 : 0;
  lf.out_precision = 7;
  lf.clip_precision = 0x80;
  lf.quality = PLAT_DRAFT_QUALITY;
  std::strncpy(lf.face_name, face, sizeof lf.face_name - 1);
  PlatObject *font = plat_create_font_indirect(&lf);
  if (!font) return nullptr;  // the font in use stays selected
  // The new font is selected before the old one is deleted, since an object still selected in a
  // device context must not be deleted.
  PlatObject *previous = plat_select_object(st->dc, font);
  plat_set_text_align(st->dc, PLAT_TA_BASELINE);
  if (st->font) plat_delete_object(st->font);
  st->font = font;
  st->font_height = height;
  st->font_increment = increment;
  AfpSettings &s = afp_settings();
  // The default font of later text objects takes its size from these shared settings.
  s.last_font_height = height;
  s.last_font_increment = increment;
  if (st->extracting && afp_emit_font_metrics) afp_emit_font_metrics(st, face, height, bold, italic);
  return previous;
}

// Returns the inline position after the last character, still in the text's own axes; draw_run()
// subtracts the origin from it to move its position on.
double afp_draw_text(AfpReaderState *st, PlatDc *dc, const uint8_t *text, double x, double y,
                     int increment, int n, int fixed_pitch, uint32_t orientation,
                     double variable_space) {
  if (!text || n <= 0) return x;
  if (st->extracting)
    return afp_emit_text ? afp_emit_text(st, text, x, y, n, fixed_pitch, increment, variable_space,
                                         st->colour, orientation)
                         : x;
  const int step = st->unicode ? 2 : 1;
  const int degrees = afp_orientation_degrees(orientation);
  double i = x;
  // With two-byte text only the second byte of each pair is used: n = 6 visits bytes 1, 3 and 5.
  for (int k = step - 1; k < n; k += step) {
    const uint8_t c = text[k];
    // A zero ends rotated text, while unrotated text passes over it without drawing or advancing
    // unless the pitch is fixed.
    if (c == 0 && degrees != 0) break;
    const PagePoint p = turn(st, i, y, degrees);
    // Characters off the page by more than a font height draw nothing.
    const double margin = st->font_height + 1.0;
    const bool on_page = p.x > -margin && p.y > -margin && p.x < st->width + margin && p.y < st->height + margin;
    if (dc && on_page && c != 0 && !(degrees == 0 && c == ' ')) {
      const char ch = char(c);
      plat_text_out(dc, round_px(p.x), round_px(p.y), &ch, 1);
    }
    // Fixed pitch comes first, then the variable space for blanks, then the measured width.
    // Characters off the page still advance, so later ones keep their place.
    double advance = 0;
    if (fixed_pitch) {
      advance = increment;
    } else if (c == ' ' && variable_space > 0) {
      advance = variable_space;
    } else if (!(degrees == 0 && c <= 0x12)) {
      PlatSize size{};
      const char ch = char(c);
      if (dc && plat_get_text_extent(dc, &ch, 1, &size)) advance = size.cx;
    }
    i += advance;
  }
  return i;
}

void afp_draw_rule(AfpReaderState *st, PlatDc *dc, int x0, int y0, int x1, int y1,
                   uint32_t orientation, int thick, uint32_t colour) {
  if (st->extracting) {
    // The hook gets the unturned coordinates together with the orientation.
    if (afp_emit_line) afp_emit_line(st, x0, y0, x1, y1, colour, orientation, thick ? 2 : 1);
    return;
  }
  if (!dc) return;
  const int degrees = afp_orientation_degrees(orientation);
  const PagePoint a = turn(st, x0, y0, degrees), b = turn(st, x1, y1, degrees);
  const uint32_t c = page_colour(st, colour);
  if (thick) {
    // Turning can swap the corners: at 90 degrees on a page 800 wide, baselines 50 and 60 become x
    // = 750 and 740, so the edges are sorted again.
    const int left = round_px(a.x < b.x ? a.x : b.x), right = round_px(a.x < b.x ? b.x : a.x);
    const int top = round_px(a.y < b.y ? a.y : b.y), bottom = round_px(a.y < b.y ? b.y : a.y);
    PlatObject *brush = plat_create_solid_brush(c);
    if (!brush) return;
    plat_fill_rect(dc, PlatRect{left, top, right, bottom}, brush);
    plat_delete_object(brush);
    return;
  }
  PlatObject *pen = plat_create_pen(PLAT_PS_SOLID, 0, c);
  if (!pen) return;
  PlatObject *old = plat_select_object(dc, pen);
  plat_move_to(dc, round_px(a.x), round_px(a.y), nullptr);
  plat_line_to(dc, round_px(b.x), round_px(b.y));
  // The pen has to leave the device context before it can be deleted.
  if (old) plat_select_object(dc, old);
  plat_delete_object(pen);
}
