// Presentation text: the descriptor's initial text conditions, text objects
// and the interpreter of Presentation Text Data and its control sequences.
#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "documents/afp/afp_hooks.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"
#include "platform/gdi_text.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// Signed 2-byte values of the control sequences.
int s16(const uint8_t *p) { return int(int16_t(afp_be16(p))); }

// The interpreter state of one text object; distances in pixels, relative to
// the object's origin.
struct TextRun {
  AfpReaderState *st;
  double origin_x, origin_y;
  double scale;  // pixels per text unit
  AfpFontList *fonts;
  double x, y, margin, baseline_increment, variable_space;
  AfpFontEntry *font;
  int increment, fixed_pitch, local_id;
  uint32_t orientation;
  bool suppress;
  uint8_t *scratch;  // translated text: up to 255 x 2 bytes and its terminator
  int scratch_size;
};

double units(const TextRun &r, int value) { return value * r.scale; }

void select_entry(TextRun &r, AfpFontEntry *e) {
  AfpReaderState *st = r.st;
  afp_select_font(st, e->increment, e->height, e->italic, e->bold, e->face, e->underline, r.orientation);
  if (e->code_page_form == AFP_CODE_PAGE_NAME) afp_select_code_page(st, e->code_page, AFP_CODE_PAGE_NAME);
  r.font = e;
  r.increment = e->increment;
  r.fixed_pitch = e->fixed_pitch;
  if (r.baseline_increment == 0) r.baseline_increment = 1.2 * e->height;
}

// Courier New at the size of the font selected last.
void select_default_font(TextRun &r, int underline) {
  const AfpSettings &s = afp_settings();
  afp_select_font(r.st, s.last_font_increment, s.last_font_height, 0, 0, "Courier New", underline,
                  r.orientation);
  r.font = nullptr;
  r.fixed_pitch = 0;
}

void reselect(TextRun &r, int underline) {
  if (r.font) {
    r.font->underline = underline;
    select_entry(r, r.font);
  } else {
    select_default_font(r, underline);
  }
}

void set_coded_font_local(TextRun &r, int id) {
  r.local_id = id;
  const int count = afp_font_list_count(r.fonts);
  if (count == 0) {
    r.increment = afp_settings().last_font_increment;
    return;
  }
  AfpFontEntry *entries = r.fonts->entries;
  for (int i = 0; i < count; ++i)
    if (entries[i].local_id == id) return select_entry(r, &entries[i]);
  int k = id % count;  // the identifier less the count until it is below it
  if (k < 0) k = 0;
  select_entry(r, k - 1 >= 0 ? &entries[k - 1] : &entries[0]);
}

void set_colour(TextRun &r, uint32_t colour) {
  AfpReaderState *st = r.st;
  if (st->depth == 1 && !st->extracting) colour = colour == kWhite ? kWhite : 0;
  st->colour = colour;
  if (st->dc) plat_set_text_color(st->dc, colour);
}

// Set Extended Text Color: reserved byte, colour space, 8 bytes, the colour.
void extended_colour(TextRun &r, const uint8_t *p, int n) {
  if (n < 2) return;
  const int space = p[1];
  if (space == 1 && n >= 13) return set_colour(r, plat_rgb(p[10], p[11], p[12]));
  if (space == 4 && n >= 14) {
    auto part = [](int v, int k) { return std::max(0, 255 - v - k); };
    set_colour(r, plat_rgb(part(p[10], p[13]), part(p[11], p[13]), part(p[12], p[13])));
  }
}

// Translates and draws n bytes at the current position (plus `nudge`).
void draw_run(TextRun &r, const uint8_t *bytes, int n, double nudge) {
  if (n <= 0) return;
  n = std::min(n, r.scratch_size - 1);
  std::memcpy(r.scratch, bytes, size_t(n));
  afp_translate_text(r.st, r.scratch, n);
  const double at_x = double(int(r.origin_x + r.x + nudge));
  const double at_y = double(int(r.origin_y + r.y + nudge));
  const double end = afp_draw_text(r.st, r.st->dc, r.scratch, at_x, at_y, r.increment, n, r.fixed_pitch,
                                   r.orientation, r.variable_space);
  r.x = end - r.origin_x;
}

// A rule along the inline (I) or baseline (B) axis from the current position.
void draw_rule(TextRun &r, const uint8_t *p, int n, bool inline_axis) {
  if (n < 2) return;
  const double length = units(r, s16(p));
  bool line = true;
  double thickness = 0;
  if (n >= 5) {
    const int t = s16(p + 2);
    line = inline_axis ? (t == 0 || t == 1 || t >= 800) : (t == 0 || t == 1 || t > 800);
    thickness = units(r, t);
  }
  const double x = r.origin_x + r.x, y = r.origin_y + r.y;
  double x0 = x, y0 = y, x1, y1;
  if (inline_axis) {
    x0 = std::min(x, x + length);
    x1 = std::max(x, x + length);
    y1 = line ? y : y + thickness;
  } else {
    y0 = std::min(y, y + length);
    y1 = std::max(y, y + length);
    x1 = line ? x : x + thickness;
  }
  afp_draw_rule(r.st, r.st->dc, int(x0 + 0.5), int(y0 + 0.5), int(x1 + 0.5), int(y1 + 0.5), r.orientation,
                line ? 0 : 1, r.st->colour);
}

// Repeat String: the string repeated until `count` bytes are drawn. Copies
// that would not move the position on, or that start past the page, add
// nothing to it, and the repeat ends there.
void repeat_string(TextRun &r, const uint8_t *p, int n) {
  if (n < 3) return;
  const int count = int(afp_be16(p));
  const uint8_t *s = p + 2;
  const int len = n - 2;
  const int degrees = afp_orientation_degrees(r.orientation);
  const double extent = (degrees == 90 || degrees == 270 ? r.st->height : r.st->width) + r.st->font_height;
  for (int done = 0; done < count;) {
    const double before = r.x;
    const int take = std::min(len, count - done);
    draw_run(r, s, take, 0);
    done += take;
    if (r.x <= before || r.origin_x + r.x > extent) break;
  }
}

// One control sequence of type `type` with its parameters p[0..n).
void control(TextRun &r, int type, const uint8_t *p, int n) {
  switch (type | 1) {
    case 0x75:  // Set Text Color
      if (n >= 2) set_colour(r, afp_named_colour(afp_be16(p), false));
      break;
    case 0x77:  // Underscore
      if (n >= 1) reselect(r, p[0] != 0);
      break;
    case 0x81: extended_colour(r, p, n); break;
    case 0xC1: if (n >= 2) r.margin = units(r, s16(p)); break;
    case 0xC5: if (n >= 2) r.variable_space = units(r, s16(p)); break;
    case 0xC7: if (n >= 2) r.x = units(r, s16(p)); break;
    case 0xC9: if (n >= 2) r.x += units(r, s16(p)); break;
    case 0xD1: if (n >= 2) r.baseline_increment = units(r, s16(p)); break;
    case 0xD3: if (n >= 2) r.y = units(r, s16(p)); break;
    case 0xD5: if (n >= 2) r.y += units(r, s16(p)); break;
    case 0xD9:  // Begin Line
      r.x = r.margin;
      r.y += r.baseline_increment;
      break;
    case 0xDB:  // Transparent Data
      if (n > 0 && p[n - 1] == 0x20) --n;
      if (!r.suppress) draw_run(r, p, n, 0.4);
      break;
    case 0xE5: draw_rule(r, p, n, true); break;
    case 0xE7: draw_rule(r, p, n, false); break;
    case 0xEF: repeat_string(r, p, n); break;
    case 0xF1: if (n >= 1) set_coded_font_local(r, p[0]); break;
    case 0xF3:  // Begin Suppression
      if (n >= 1 && p[0] == r.local_id && r.font && r.font->code_page_form == AFP_CODE_PAGE_NAME)
        r.suppress = true;
      break;
    case 0xF5: r.suppress = false; break;
    case 0xF7:  // Set Text Orientation
      if (n >= 4) {
        r.orientation = afp_be32(p);
        reselect(r, r.font ? r.font->underline : 0);
      }
      break;
    default: break;  // Set Intercharacter Adjustment, No Operation and others
  }
}

// Interprets one field's data d[0..n).
void interpret(TextRun &r, const uint8_t *d, int n) {
  int i = 0;
  bool chained = false;
  while (i < n) {
    if (!chained) {
      if (d[i] != 0x2B) {
        int j = i;
        while (j < n && d[j] != 0x2B) ++j;
        draw_run(r, d + i, j - i, 0);
        i = j;
        continue;
      }
      if (i + 1 >= n) return;
      if (d[i + 1] != 0xD3) {  // a lone escape byte
        ++i;
        continue;
      }
      i += 2;
    }
    if (i + 2 > n) return;
    int len = d[i];
    const int type = d[i + 1];
    // Transparent Data of length 0 or 1 carries 255 bytes; nothing runs past
    // the field, and every sequence moves on by at least its two bytes.
    if ((type | 1) == 0xDB && len < 2) len = 257;
    if (len < 2) len = 2;
    const int params = std::min(len - 2, n - i - 2);
    control(r, type, d + i + 2, params);
    i += 2 + params;
    chained = (type & 1) != 0;
  }
}

}  // namespace

// Initial text conditions: after XpBase, YpBase, XpUnits and 10 more bytes
// come control sequences, chained or each after its own 0x2B 0xD3.
static void text_conditions(AfpTextState *text, const uint8_t *d, int n, double scale) {
  int i = 14;
  bool chained = false;
  while (i + 2 <= n) {
    if (!chained && d[i] == 0x2B && i + 1 < n && d[i + 1] == 0xD3) i += 2;
    if (i + 2 > n) break;
    const int len = std::max(2, int(d[i]));
    const int type = d[i + 1] | 1;
    const uint8_t *p = d + i + 2;
    const int params = std::min(len - 2, n - i - 2);
    const double v = params >= 2 ? s16(p) * scale : 0;
    if (params >= 2) {
      if (type == 0xC1) text->inline_margin = v;
      if (type == 0xC3) text->intercharacter = v;
      if (type == 0xC7) text->initial_inline = v;
      if (type == 0xD1) text->baseline_increment = v;
      if (type == 0xD3) text->initial_baseline = v;
    }
    if (type == 0xF1 && params >= 1) text->local_id = p[0];
    if (type == 0xF7 && params >= 4) text->orientation = afp_be32(p);
    chained = (d[i + 1] & 1) != 0;
    i += 2 + params;
  }
}

void afp_read_text_descriptor(AfpReaderState *st, AfpTextState *text, int length) {
  if (length < 14) return;
  uint8_t *d = static_cast<uint8_t *>(afp_alloc(size_t(length)));
  if (!d) return;
  const int n = afp_read_bytes(st, d, length);
  const int per_inch = n >= 14 ? int(afp_be16(d + 2)) / 10 : 0;
  if (per_inch > 0) text_conditions(text, d, n, double(st->dpi) / per_inch);
  afp_free(d);
}

int afp_begin_text_object(AfpReaderState *st, double origin_x, double origin_y, AfpFontList *fonts,
                          uint32_t identifier, int units, AfpTextState *text) {
  (void)identifier;
  int length = 0;
  uint32_t field = 0;
  for (;;) {
    const int64_t at = afp_tell(st);
    if (afp_read_introducer(st, &length, &field) != AFP_FIELD_HEADER || length < AFP_FIELD_HEADER)
      return IMG_ERR_BAD_DATA;
    const uint32_t id = afp_sf_id(field);
    if (id == AFP_PTX) {
      if (units < 10) return IMG_ERR_BAD_DATA;
      return afp_render_text(st, origin_x, origin_y, afp_field_data(st, length), units / 10.0, fonts, text);
    }
    if (afp_is_field(field, AFP_EPT) || afp_is_field(field, AFP_EPG)) {
      afp_seek(st, at);
      return 0;
    }
    return IMG_ERR_BAD_DATA;
  }
}

int afp_render_text(AfpReaderState *st, double origin_x, double origin_y, int length,
                    double units_per_inch, AfpFontList *fonts, AfpTextState *text) {
  if (units_per_inch <= 0 || length < 0) return IMG_ERR_BAD_DATA;
  // A field holds at most 0xFFFF - 8 bytes; translated runs take their own
  // scratch block with room for the terminator.
  constexpr int kFieldMax = 0xFFFF;
  uint8_t *data = static_cast<uint8_t *>(afp_alloc(size_t(kFieldMax) + 2500));
  uint8_t *scratch = static_cast<uint8_t *>(afp_alloc(kFieldMax + 1));
  if (!data || !scratch) {
    afp_free(data);
    afp_free(scratch);
    return IMG_ERR_NO_MEMORY;
  }
  TextRun r{};
  r.st = st;
  r.origin_x = origin_x;
  r.origin_y = origin_y;
  r.scale = st->dpi / units_per_inch;
  r.fonts = fonts;
  r.x = text->initial_inline;
  r.y = text->initial_baseline;
  r.margin = text->inline_margin;
  r.baseline_increment = text->baseline_increment;
  r.orientation = text->orientation;
  r.local_id = text->local_id;
  r.scratch = scratch;
  r.scratch_size = kFieldMax + 1;
  if (st->dc) plat_set_bk_mode(st->dc, PLAT_TRANSPARENT);
  set_colour(r, 0);

  const int count = afp_font_list_count(fonts);
  if (count > 0 && text->local_id >= 0) {
    AfpFontEntry *e = &fonts->entries[0];
    for (int i = 0; i < count; ++i)
      if (fonts->entries[i].local_id == text->local_id) e = &fonts->entries[i];
    select_entry(r, e);
    if (fonts->entries[0].face[0]) r.baseline_increment = fonts->entries[0].height;
  } else {
    select_default_font(r, 0);
    r.increment = afp_settings().last_font_increment;
    r.baseline_increment = afp_settings().last_font_height;
  }

  int n = afp_read_bytes(st, data, std::min(length, kFieldMax));
  for (;;) {
    interpret(r, data, n);
    // The next field: more text data goes on in the same state.
    int field_length = 0;
    uint32_t field = 0;
    const int64_t at = afp_tell(st);
    if (afp_read_introducer(st, &field_length, &field) != AFP_FIELD_HEADER ||
        field_length < AFP_FIELD_HEADER)
      break;
    const uint32_t id = afp_sf_id(field);
    const int data_length = afp_field_data(st, field_length);
    if (id == AFP_PTX) {
      n = afp_read_bytes(st, data, data_length);
      continue;
    }
    if (afp_is_field(field, AFP_EPT)) {
      afp_skip(st, data_length);
      break;
    }
    if ((field >> 24) != 0xD3 || id == AFP_EPG || id == AFP_BPG || id == AFP_EDT) {
      afp_seek(st, at);  // a text object left open: the page goes on
      break;
    }
    if (afp_skip(st, data_length) < 0) break;
  }
  if (st->dc) plat_select_object(st->dc, plat_text_stock_font(13));
  if (st->font) plat_delete_object(st->font);
  st->font = nullptr;
  afp_free(data);
  afp_free(scratch);
  return 0;
}
