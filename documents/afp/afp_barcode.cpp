// Bar code objects, drawn as text in a bar-code font: the Bar Code Data
// Descriptor gives the units, the type, the module width and the element
// height; the Bar Code Data gives the offsets and the characters.
#include <cstdio>
#include <cstring>

#include "documents/afp/afp_fonts.h"
#include "documents/afp/afp_objects.h"
#include "documents/afp/afp_state.h"

namespace {

constexpr int kDescriptorBytes = 20;
constexpr int kDataHead = 5;          // flag, X and Y offsets
constexpr int kDefaultHeight = 20;    // pixels, when the element height gives none

struct Descriptor {
  int units;
  int type;
  double module;  // pixels
  double height;  // pixels
};

bool read_descriptor(AfpReaderState *st, int length, Descriptor *d) {
  AfpBlock b;
  if (!b.read(st, length) || b.size() < kDescriptorBytes) return false;
  const uint8_t *p = b.data();
  d->units = int(afp_be16(p + 2));
  if (d->units < 10) return false;
  d->type = p[12];
  d->module = p[17] * st->dpi / 1000.0;
  d->height = afp_units_to_pixels(st, afp_be16(p + 18), d->units);
  if (d->height <= 0) d->height = kDefaultHeight;
  return true;
}

// The face of a bar-code type: "C0BAR" and the type in two hexadecimal
// digits, mapped by the font map when a line fits.
void barcode_face(AfpReaderState *st, int type, const Descriptor &d, AfpFontEntry *entry) {
  std::memset(entry, 0, sizeof *entry);
  char name[9];
  std::snprintf(name, sizeof name, "C0BAR%02X", unsigned(type & 0xFF));
  std::snprintf(entry->face, sizeof entry->face, "%s", name);
  AfpMapText map;
  if (afp_font_map_open(&map)) {
    AfpFontEntry mapped = *entry;
    if (afp_font_map_lookup(&mapped, name, map.text, int(map.length), -1, st))
      std::memcpy(entry->face, mapped.face, sizeof entry->face);
    afp_font_map_close(&map);
  }
  entry->height = int(d.height + 0.5);
  entry->increment = int(d.module + 0.5);
}

}  // namespace

int afp_render_barcode(AfpReaderState *st, const AfpScope *scope, int length) {
  if (st->extracting || !st->dc) return 0;
  Descriptor d;
  if (!read_descriptor(st, length, &d)) return -3;
  uint32_t field = 0;
  int data = 0;
  for (;;) {
    if (!afp_next_field(st, &field, &data)) return 0;
    if (afp_sf_id(field) == AFP_BDA) break;  // any flag byte
    if (afp_is_field(field, AFP_EPG) || afp_is_field(field, AFP_EBC)) return 0;
    if (afp_skip(st, data) < 0) return 0;
  }
  AfpBlock bda;
  if (!bda.read(st, data)) return -1;
  if (bda.size() <= kDataHead) return 0;
  const uint8_t *p = bda.data();
  const double dx = afp_units_to_pixels(st, afp_be16(p + 1), d.units);
  const double dy = afp_units_to_pixels(st, afp_be16(p + 3), d.units);
  const int n = bda.size() - kDataHead;
  uint8_t *text = bda.data() + kDataHead;  // the block has room for the terminator
  afp_translate_text(st, text, n);

  AfpFontEntry font;
  barcode_face(st, d.type, d, &font);
  const double x = afp_object_x(st, scope), y = afp_object_y(st, scope);
  const uint8_t *o = st->object_orientation;
  double i = x + dx, b = y + dy + d.height;
  uint32_t orientation = AFP_ORIENT_0;
  if (o[0] == 0x2D && o[1] == 0x00 && o[2] == 0x5A) {
    // Turned a quarter clockwise: the inline axis runs down the page from
    // the object's top, the bars stand to the left of it.
    orientation = AFP_ORIENT_90;
    i = y + dx;
    b = st->width - (x - dy - d.height);
  } else if (o[0] == 0x87 && o[1] == 0x00 && o[2] == 0x2D) {
    orientation = AFP_ORIENT_270;
    i = st->height - y + dx;
    b = x + dy + d.height;
  }
  afp_select_font(st, font.increment, font.height, 0, 0, font.face, 0, orientation);
  afp_draw_text(st, st->dc, text, i, b, font.increment, n, 0, orientation, 0);
  return 0;
}
