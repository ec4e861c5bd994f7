// IOCA image objects on a page: the object, from its Begin Image Object to
// its End Image Object, is decoded through the core into a slot, then
// placed by its own Object Area Position and Descriptor and mapped (scaled
// into the area, or repeated across it).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "documents/afp/afp_objects.h"
#include "documents/afp/afp_state.h"
#include "korvex.h"
#include "platform/gdi.h"

namespace {

constexpr int kReplicate = 0x50;
constexpr int kMaxFields = 1 << 20;

// What the object's own fields say about its placement.
struct Placement {
  double x = 0, y = 0;           // pixels, from the scope origin
  double width = 0, height = 0;  // the object area, pixels (0: the image's own size)
  int rotation = 0;
  int mapping = 0;
  uint32_t colour = 0;           // 0x00BBGGRR of a bilevel image
};

// Object Area Position: low 16 bits of the offsets, and the rotation of its
// axes.
void read_position(AfpReaderState *st, const AfpScope *scope, const uint8_t *d, int n, Placement *p) {
  if (n < 12) return;
  p->x = afp_units_to_pixels(st, afp_be24(d + 2) & 0xFFFF, scope->units);
  p->y = afp_units_to_pixels(st, afp_be24(d + 5) & 0xFFFF, scope->units);
  const uint32_t x_axis = afp_be16(d + 8), y_axis = afp_be16(d + 10);
  if (x_axis == 0x2D00 && y_axis == 0x5A00) p->rotation = 90;
  if (x_axis == 0x8700 && y_axis == 0x0000) p->rotation = 270;
}

// Object Area Descriptor: the size triplet X'4C' in the units of the
// measurement triplet X'4B'.
void read_area(AfpReaderState *st, const uint8_t *d, int n, Placement *p) {
  int ux = 0, uy = 0;
  uint32_t w = 0, h = 0;
  for (int i = 0; i + 2 <= n && d[i] >= 2; i += d[i]) {
    const int len = std::min<int>(d[i], n - i);
    if (d[i + 1] == 0x4B && len >= 8) ux = int(afp_be16(d + i + 4)), uy = int(afp_be16(d + i + 6));
    if (d[i + 1] == 0x4C && len >= 9) w = afp_be24(d + i + 3), h = afp_be24(d + i + 6);
  }
  p->width = std::round(afp_units_to_pixels(st, w, ux));
  p->height = std::round(afp_units_to_pixels(st, h, uy));
}

// Map Image Object: a group of one mapping-option triplet gives the option.
void read_mapping(const uint8_t *d, int n, Placement *p) {
  if (n >= 5 && afp_be16(d) == 5 && d[2] == 3 && d[3] == 0x04) p->mapping = d[4];
}

// Image Data Descriptor: a Set Bilevel Image Color field X'F6' after the
// resolution and size.
void read_colour(const uint8_t *d, int n, Placement *p) {
  for (int i = 9; i + 2 <= n; i += 2 + d[i + 1]) {
    if (d[i] == 0xF6 && d[i + 1] >= 4 && i + 6 <= n) {
      const uint32_t v = afp_be32(d + i + 2);
      // 10 is cyan here, as in the text colours.
      p->colour = v <= 0xFFFF ? afp_named_colour(v, false) : 0;
      return;
    }
  }
}

// Reads the fields of the object up to its Image Picture Data (or its end)
// and finds where the object ends: the stream offset after End Image
// Object, or of the last field the data holds.
int64_t read_object(AfpReaderState *st, const AfpScope *scope, Placement *p) {
  uint32_t field = 0;
  int n = 0;
  bool placed = false;
  int64_t end = afp_tell(st);
  for (int count = 0; count < kMaxFields && afp_next_field(st, &field, &n); ++count) {
    const uint32_t id = afp_sf_id(field);
    if (!placed && (id == AFP_OBP || id == AFP_OBD || id == AFP_MIO || id == AFP_IDD)) {
      AfpBlock b;
      if (!b.read(st, n)) break;
      if (id == AFP_OBP) read_position(st, scope, b.data(), b.size(), p);
      if (id == AFP_OBD) read_area(st, b.data(), b.size(), p);
      if (id == AFP_MIO) read_mapping(b.data(), b.size(), p);
      if (id == AFP_IDD) read_colour(b.data(), b.size(), p);
    } else {
      if (id == AFP_IPD) placed = true;
      if (afp_skip(st, n) < 0) break;
    }
    end = afp_tell(st);
    if (id == AFP_EIM || id == AFP_EPG) break;
  }
  return end;
}

// The object's bytes, from its Begin Image Object to `end`, decoded from a
// block of their own: the slot, or the decoder's code.
int decode_object(AfpReaderState *st, int64_t begin, int64_t end) {
  if (end <= begin || end - begin > 0x7FFFFFFF) return IMG_ERR_BAD_DATA;
  const size_t n = size_t(end - begin);
  auto *block = static_cast<uint8_t *>(mem_alloc(n));
  if (!block) return IMG_ERR_NO_MEMORY;
  int rc = IMG_ERR_READ;
  if (afp_seek(st, begin) == 0 && afp_read_bytes(st, block, int(n)) == int(n))
    rc = IMG_decompress_bitmap_mem(block, 0);
  mem_free(block);
  return rc;
}

}  // namespace

int afp_render_image_object(AfpReaderState *st, const AfpScope *scope, int length) {
  // The object starts at its Begin Image Object field (with its 0x5A).
  const int64_t data_at = afp_tell(st);
  const int64_t begin = data_at - AFP_FIELD_HEADER - (st->introducer ? 1 : 0);
  if (begin < 0 || afp_skip(st, length) < 0) return 0;
  Placement p;
  const int64_t end = read_object(st, scope, &p);
  const int slot = decode_object(st, begin, end);
  if (slot < 0) return slot;

  int w = 0, h = 0, bits = 0;
  IMG_bitmap_info(slot, &w, &h, &bits);
  if (!st->extracting && st->depth == 1 && bits != 1) {
    IMG_thresh_mono(slot, 128);
    bits = 1;
  }
  double x = scope->origin_x + p.x, y = scope->origin_y + p.y;
  // A turned area keeps its origin corner: a quarter turn clockwise lays
  // its height out to the left, a quarter turn back its width upwards.
  if (p.rotation && afp_turn_slot(slot, p.rotation) == 0) {
    std::swap(p.width, p.height);
    if (p.rotation == 90) x -= p.width;
    if (p.rotation == 270) y -= p.height;
  }
  double own_w = 0, own_h = 0;
  afp_slot_page_size(st, slot, &own_w, &own_h);
  if (p.width <= 0 || p.height <= 0) p.width = own_w, p.height = own_h;

  if (bits == 1 && (st->extracting || st->depth == 24)) {
    afp_colour_bilevel_slot(slot, p.colour);
    if (st->extracting && p.colour != 0) IMG_promote_24(slot);
  }
  if (st->extracting) {
    if (afp_emit_image) afp_emit_image(st, slot, x, y, p.width, p.height, 0);
  } else {
    AfpPaint paint{x, y, p.width, p.height, st->depth == 1 && bits == 1 ? PLAT_SRCAND : PLAT_SRCCOPY};
    if (p.mapping == kReplicate) {
      paint.width = own_w, paint.height = own_h;
      paint.tile_width = p.width, paint.tile_height = p.height;
    }
    afp_paint_slot(st, slot, paint);
  }
  IMG_delete_bitmap(slot);
  return 0;
}
