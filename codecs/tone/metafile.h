// Playing Windows metafiles (WMF) and enhanced metafiles (EMF) into a
// bitmap: the play state both record tables share, the coordinate mapping,
// bounded views of record parameters, and the drawing calls with their work
// allowance.
#pragma once

#include <cstdint>

#include "codecs/codec_bytes.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"
#include "platform/gdi_text.h"

struct StreamRecord;

extern "C" {
#pragma GCC visibility push(hidden)
// trunc(size / extent x (value - origin) + 0.5), value taken as its low 16
// bits, signed; the quotient and product in single precision. A zero
// extent maps as one unit per pixel.
int wmf_map_coord(int value, int size, int extent, int origin);
// The five records that set up a one-to-one mapping: 0 or IMG_ERR_WRITE.
int wmf_write_mapping_records(StreamRecord *stream, const BitmapHeaderBlock *header);
#pragma GCC visibility pop
}

namespace metafile {

inline int16_t le16s(const uint8_t *p) { return int16_t(load_le16(p)); }
inline int32_t le32s(const uint8_t *p) { return int32_t(load_le32(p)); }

// The parameter bytes of one record. Reads past the end give 0; handlers
// check the counts they rely on with has().
struct Params {
  const uint8_t *p = nullptr;
  uint32_t n = 0;
  bool has(uint64_t bytes) const { return bytes <= n; }
  bool has(uint64_t at, uint64_t bytes) const { return at <= n && bytes <= n - at; }
  int16_t word(uint32_t i) const { return has(2 * uint64_t(i), 2) ? le16s(p + 2 * i) : 0; }
  uint16_t uword(uint32_t i) const { return uint16_t(word(i)); }
  int32_t i32(uint32_t at) const { return has(at, 4) ? le32s(p + at) : 0; }
  uint32_t u32(uint32_t at) const { return uint32_t(i32(at)); }
  float f32(uint32_t at) const;
};

// A packed DIB inside a record: a 40-byte (or larger) information header,
// its colour table and rows, all within the bytes given.
struct DibView {
  const uint8_t *data = nullptr;  // the information header
  uint32_t length = 0;            // header, table and pixels
  int32_t width = 0, height = 0, bits = 0;
  uint32_t compression = 0, table_bytes = 0, header_bytes = 0;
};
// true when `bytes` start with a whole DIB: the header's claims of table and
// pixel bytes must fit in `n` (BI_BITFIELDS masks counted).
bool dib_view(const uint8_t *bytes, uint64_t n, DibView *out);

// One entry of the object table.
struct MetaObject {
  enum Kind : uint8_t { EMPTY, GDI, FONT, PALETTE } kind = EMPTY;
  void *handle = nullptr;
  int size = 0;  // pens: width; fonts: height; device pixels, for the work allowance
};

struct Xform {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

// What one play keeps: frame, surface, mapping, objects and positions.
struct Play {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  uint16_t units_per_inch = 0;
  int width = 0, height = 0;  // the surface
  int frame_width = 0, frame_height = 0;
  float reduction = 1.0f;
  int origin_x = 0, origin_y = 0;
  int extent_x = 0, extent_y = 0;
  Xform world;
  bool emf = false;
  // The EMF device mapping, as the GDI keeps it: map mode, window and
  // viewport, and the reference device's pixels per millimetre.
  int map_mode = 1;
  int window_org_x = 0, window_org_y = 0, window_ext_x = 1, window_ext_y = 1;
  int viewport_org_x = 0, viewport_org_y = 0, viewport_ext_x = 1, viewport_ext_y = 1;
  double device_per_mm_x = 0, device_per_mm_y = 0;

  MetaObject *objects = nullptr;
  int object_count = 0;  // entries 0 .. object_count - 1 hold objects; one spare after
  int current_object = 0;
  int pen_width = 1, font_height = 16;
  PlatPalette *palette = nullptr;  // the one a record selected

  int last_result = 0;
  // Pixels the drawing calls may still touch; the play ends when it runs out.
  int64_t allowance = 0;
  bool exhausted = false;

  PlatDc *dc = nullptr;
  PlatBitmap *bitmap = nullptr, *first_bitmap = nullptr;
  PlatPalette *first_palette = nullptr;
  PlatFont *first_font = nullptr;
  ZeroedBlock table_block;
};

// ---- Mapping ----------------------------------------------------------------
// A logical point to the surface: WMF through the window origin and extent
// onto the surface; EMF through the world transform and the map mode to
// the reference device, less the frame's top left, at the surface's scale.
PlatPoint map_point(const Play &m, int x, int y);
// A size along x (pen widths, spacing): scaled as the x axis, no origin.
int map_width(const Play &m, int w);

// ---- Objects ----------------------------------------------------------------
// Stores an object at `index` (the free entry, or a record's own index);
// an index outside the table deletes the object.
void store_object(Play &m, int index, MetaObject object);
// The first empty entry, else the spare entry after the objects.
int free_slot(const Play &m);
// A palette object of `count` entries of red, green, blue and flags (at
// most 256 are kept), stored at the first free entry.
void store_palette(Play &m, const uint8_t *entries, uint32_t count);
void select_object(Play &m, int index);
void delete_object(Play &m, int index);
// Stock objects of the EMF records (index with the high bit set).
void select_stock(Play &m, uint32_t index);
void release_objects(Play &m);

// ---- Drawing ----------------------------------------------------------------
// Charges the work of drawing over the box of `points` (pen margin added,
// clipped to the surface); false when the allowance is spent, and the
// play then ends.
bool charge_box(Play &m, const PlatPoint *points, int count);
bool charge_pixels(Play &m, int64_t pixels);
// Charges the stroke of a polyline: its length times the pen width.
bool charge_stroke(Play &m, const PlatPoint *points, int count);
// Charges drawing `count` characters of the selected font.
bool charge_text(Play &m, int64_t count);
// Decodes the DIB made of `info` and `bits` (the bits may follow the info
// directly, `bits` null) and draws it into the rectangle of the surface from
// `near` to `far` (a far corner above or left of the near one mirrors).
// 32-bit DIBs are read as blue, green, red. Nothing is drawn for a DIB that
// does not fit its record or does not decode.
void draw_dib(Play &m, const uint8_t *info, uint64_t info_bytes, const uint8_t *bits,
              uint64_t bits_bytes, PlatPoint near, PlatPoint far);
void store_font(Play &m, int index, const PlatLogFont &font);

// ---- Record tables ----------------------------------------------------------
// Plays one record; false ends the play.
bool play_wmf_record(Play &m, uint16_t function, const Params &p);
bool play_emf_record(Play &m, uint32_t type, const Params &p);

}  // namespace metafile
