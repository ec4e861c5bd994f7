// The WMF records: 16-bit words, points as (x, y) pairs unless the record
// stores them y first. Counts are checked against the record's words; a
// record that claims more than it holds draws nothing.
#include <cstring>

#include "codecs/tone/metafile.h"

namespace metafile {
namespace {

// The low word comes first: words 0x8040 and 0x0010 give 0x00108040. The caller masks the result
// where it needs a plain colour; pat_blt passes on all 32 bits as the raster operation.
uint32_t colour_at(const Params &p, uint32_t word) {
  return uint32_t(p.uword(word)) | uint32_t(p.uword(word + 1)) << 16;
}

// Up to `count` mapped points from word `at` on; false when the record does
// not hold them.
bool read_points(const Play &m, const Params &p, uint32_t at, uint32_t count, ZeroedBlock *out) {
  // Offset and length are in bytes, so a word index counts twice and a point four times. The
  // 64-bit products cannot wrap, whatever total poly_polygon passes in. An empty list still
  // allocates one element and succeeds.
  if (!p.has(2 * uint64_t(at), 4 * uint64_t(count)) || !out->allocate(count ? count : 1, sizeof(PlatPoint)))
    return false;
  auto *pt = reinterpret_cast<PlatPoint *>(out->data());
  // Point i lies at words at + 2i and at + 2i + 1, x first; with at = 1, point 2 is words 5 and 6.
  for (uint32_t i = 0; i < count; ++i)
    pt[i] = map_point(m, p.word(at + 2 * i), p.word(at + 2 * i + 1));
  return true;
}

// The box (left, top, right, bottom) stored bottom first from word `at`.
void reversed_box(const Play &m, const Params &p, uint32_t at, PlatPoint box[2]) {
  // The stored order is bottom, right, top, left, while map_point takes x first, so left and top
  // come from the last two words.
  box[0] = map_point(m, p.word(at + 3), p.word(at + 2));
  box[1] = map_point(m, p.word(at + 1), p.word(at));
}

// Word 0 holds the count and the points follow from word 1. The charge comes before the drawing
// call, and a refused charge leaves the shape undrawn; a polygon is charged by its box, a line by
// its stroke.
void polygon_or_line(Play &m, const Params &p, bool polygon) {
  const uint32_t count = p.uword(0);
  ZeroedBlock block;
  if (!read_points(m, p, 1, count, &block)) return;
  auto *pt = reinterpret_cast<const PlatPoint *>(block.data());
  if (polygon ? !charge_box(m, pt, int(count)) : !charge_stroke(m, pt, int(count))) return;
  if (polygon) plat_polygon(m.dc, pt, int(count));
  else plat_polyline(m.dc, pt, int(count));
}

// The layout is the number of polygons, one point count for each, then all points in one run. Two
// polygons of 3 and 4 points have counts in words 1 and 2, and 7 points from word 3 on.
void poly_polygon(Play &m, const Params &p) {
  const uint32_t polygons = p.uword(0);
  if (!p.has(2 + 2 * uint64_t(polygons))) return;
  ZeroedBlock counts;
  if (!counts.allocate(polygons ? polygons : 1, sizeof(int))) return;
  auto *c = reinterpret_cast<int *>(counts.data());
  uint64_t total = 0;
  for (uint32_t i = 0; i < polygons; ++i) total += (c[i] = p.uword(1 + i));
  ZeroedBlock points;
  if (total > 0xFFFFFFFFu || !read_points(m, p, 1 + polygons, uint32_t(total), &points)) return;
  auto *pt = reinterpret_cast<const PlatPoint *>(points.data());
  // One charge covers all polygons together, over the box of the whole point run.
  if (charge_box(m, pt, int(total))) plat_poly_polygon(m.dc, pt, c, int(polygons));
}

// Pen: style, width x, width y, colour. A width that maps below one pixel
// is the one-pixel cosmetic pen.
void create_pen(Play &m, const Params &p) {
  const uint32_t style = p.uword(0);
  // Only the x width is used. The sign is dropped after mapping, so a mapped width of -3 gives a
  // 3-pixel pen.
  int width = map_width(m, p.word(1));
  if (width < 0) width = -width;
  MetaObject o;
  o.kind = MetaObject::GDI;
  o.size = width > 1 ? width : 1;
  const PlatColorRef colour = colour_at(p, 3) & 0x03FFFFFFu;
  // Wide pens keep all 16 style bits; thin and null pens take the plain call, which gets the base
  // style only and width 0.
  if (width > 1 && (style & PLAT_PS_STYLE_MASK) != PLAT_PS_NULL) {
    const PlatLogBrush brush{PLAT_BS_SOLID, colour, 0};
    o.handle = plat_ext_create_pen(PLAT_PS_GEOMETRIC | (style & 0xFFFF), uint32_t(width), brush, 0,
                                   nullptr);
  } else {
    o.handle = plat_create_pen(style & PLAT_PS_STYLE_MASK, 0, colour);
  }
  // The slot number is what later select and delete records name, so the order in which create
  // records are played decides which object they reach.
  store_object(m, free_slot(m), o);
}

void create_brush(Play &m, const Params &p) {
  const PlatLogBrush brush{p.uword(0), colour_at(p, 1) & 0x03FFFFFFu, p.word(3)};
  MetaObject o;
  o.kind = MetaObject::GDI;
  PlatLogBrush plain = brush;
  // Any style other than null or hatched is drawn as a solid brush in the record's colour, as this
  // record carries no bitmap.
  if (plain.style != PLAT_BS_NULL && plain.style != PLAT_BS_HATCHED) plain.style = PLAT_BS_SOLID;
  o.handle = plat_create_brush_indirect(plain);
  store_object(m, free_slot(m), o);
}

// Style and usage words, then a packed DIB.
void create_pattern_brush(Play &m, const Params &p) {
  DibView dib;
  // The length test has to come first, or p.n - 4 could wrap for a record shorter than its two
  // leading words.
  if (!p.has(4) || !dib_view(p.p + 4, p.n - 4, &dib)) return;
  ZeroedBlock header;
  if (!header.allocate(sizeof(BitmapHeaderBlock))) return;
  // The header and colour table are gathered into one block. The table is read from behind the
  // DIB's own header, whose length may differ from 40, and is cut at 1024 bytes, which is 256
  // entries of 4. The pixel address below still uses the full table length.
  std::memcpy(header.data(), dib.data, 40);
  std::memcpy(header.data() + 40, dib.data + dib.header_bytes,
              dib.table_bytes > 1024 ? 1024 : dib.table_bytes);
  MetaObject o;
  o.kind = MetaObject::GDI;
  o.handle = plat_create_dib_pattern_brush(m.dc, reinterpret_cast<BitmapHeaderBlock *>(header.data()),
                                           dib.data + dib.header_bytes + dib.table_bytes,
                                           p.uword(1) == 1 ? PLAT_DIB_PAL_COLORS : PLAT_DIB_RGB_COLORS);
  store_object(m, free_slot(m), o);
}

// Version, count, then red, green, blue, flags per entry.
void create_palette(Play &m, const Params &p) {
  uint32_t count = p.uword(1);
  // An overstated count is cut to the whole entries present instead of dropping the record: 14
  // bytes hold 4 of header and 10 of entries, so 2 entries remain.
  if (!p.has(4 + 4 * uint64_t(count))) count = (p.n >= 4 ? p.n - 4 : 0) / 4;
  store_palette(m, p.p + 4, count);
}

// Five words come first, then eight single-byte fields from byte 10, then the face name from byte
// 18. Height and width both go through map_width; angles and weight are taken as stored.
void create_font(Play &m, const Params &p) {
  PlatLogFont f;
  f.height = map_width(m, p.word(0));
  f.width = map_width(m, p.word(1));
  f.escapement = p.word(2);
  f.orientation = p.word(3);
  f.weight = p.word(4);
  if (p.has(18)) {
    const uint8_t *b = p.p + 10;
    f.italic = b[0], f.underline = b[1], f.strike_out = b[2], f.charset = b[3];
    f.out_precision = b[4], f.clip_precision = b[5], f.quality = b[6], f.pitch_and_family = b[7];
  }
  // The name ends at a zero byte, at the end of the record or one short of the field, whose last
  // byte is never written here.
  for (uint32_t i = 0; i + 1 < sizeof f.face_name && 18 + i < p.n && p.p[18 + i]; ++i)
    f.face_name[i] = char(p.p[18 + i]);
  store_font(m, free_slot(m), f);
}

// Count, string (padded to whole words), y, x.
void text_out(Play &m, const Params &p) {
  // The position follows the padded string, so its place depends on the count: 5 characters take 3
  // words, y is word 4, x is word 5, and the record needs 12 bytes.
  const uint32_t count = p.uword(0);
  const uint32_t words = (count + 1) / 2;
  if (!p.has(2 + 2 * uint64_t(words) + 4)) return;
  const PlatPoint at = map_point(m, p.word(2 + words), p.word(1 + words));
  if (charge_text(m, count))
    plat_text_out(m.dc, at.x, at.y, reinterpret_cast<const char *>(p.p + 2), int(count));
}

// y, x, count, options, [rectangle], string, [spacing].
void ext_text_out(Play &m, const Params &p) {
  const PlatPoint at = map_point(m, p.word(1), p.word(0));
  const uint32_t count = p.uword(2), options = p.uword(3);
  uint32_t word = 4;
  PlatRect clip{};
  const PlatRect *rect = nullptr;
  // The rectangle is present only with one of these options, and it moves the text from word 4 to
  // word 8. Its corners are stored x first, unlike the text position.
  if (options & (PLAT_ETO_OPAQUE | PLAT_ETO_CLIPPED)) {
    if (!p.has(16)) return;
    const PlatPoint a = map_point(m, p.word(4), p.word(5)), b = map_point(m, p.word(6), p.word(7));
    clip = {a.x, a.y, b.x, b.y};
    rect = &clip;
    word = 8;
  }
  const uint32_t words = (count + 1) / 2;
  if (!p.has(2 * uint64_t(word) + 2 * uint64_t(words))) return;
  const char *text = reinterpret_cast<const char *>(p.p + 2 * word);
  ZeroedBlock dx;
  const int *spacing = nullptr;
  // Spacing is optional: if the record ends before one word per character, the text is drawn
  // without it. With 3 characters and no rectangle, text fills words 4 and 5, spacing starts at
  // word 6, and 18 bytes are needed.
  if (p.has(2 * uint64_t(word + words) + 2 * uint64_t(count)) && count && dx.allocate(count, sizeof(int))) {
    auto *d = reinterpret_cast<int *>(dx.data());
    for (uint32_t i = 0; i < count; ++i) d[i] = map_width(m, p.word(word + words + i));
    spacing = d;
  }
  if (charge_text(m, count))
    plat_ext_text_out(m.dc, at.x, at.y, options & (PLAT_ETO_OPAQUE | PLAT_ETO_CLIPPED), rect, text,
                      int(count), spacing);
}

// Format, left, top, right, bottom, count, text.
void draw_text(Play &m, const Params &p) {
  // The text starts at byte 12, after six words, and is measured in bytes without padding. The
  // rectangle is stored x first.
  const uint32_t count = p.uword(5);
  if (!p.has(12 + uint64_t(count))) return;
  const PlatPoint a = map_point(m, p.word(1), p.word(2)), b = map_point(m, p.word(3), p.word(4));
  PlatRect r{a.x, a.y, b.x, b.y};
  if (charge_text(m, count))
    plat_draw_text(m.dc, reinterpret_cast<const char *>(p.p + 12), int(count), &r, p.uword(0));
}

// Rectangle-based shapes: (bottom, right, top, left) at word `at`, and for
// arcs the end and start points before it.
void box_shape(Play &m, const Params &p, uint16_t function) {
  // Word `at` skips what precedes the box: two corner words for the rounded rectangle, four words
  // of end and start points for the 0x08xx shapes, nothing for the others. The records thus need
  // 12, 16 and 8 bytes.
  const uint32_t at = function == 0x061C ? 2 : (function & 0x0F00) == 0x0800 ? 4 : 0;
  if (!p.has(2 * uint64_t(at) + 8)) return;
  PlatPoint box[2];
  reversed_box(m, p, at, box);
  // Arcs, pies and chords are charged for their full box, however little of it they cover.
  if (!charge_box(m, box, 2)) return;
  const int l = box[0].x, t = box[0].y, r = box[1].x, b = box[1].y;
  if (function == 0x0418) plat_ellipse(m.dc, l, t, r, b);
  else if (function == 0x041B) plat_rectangle(m.dc, l, t, r, b);
  else if (function == 0x061C) {
    // Corner sizes go through the mapping as coordinates.
    const PlatPoint corner = map_point(m, p.word(1), p.word(0));
    plat_round_rect(m.dc, l, t, r, b, corner.x, corner.y);
  } else {
    // The record holds the end point before the start point, each y first; the drawing calls take
    // the start first.
    const PlatPoint end = map_point(m, p.word(1), p.word(0));
    const PlatPoint start = map_point(m, p.word(3), p.word(2));
    if (function == 0x0817) plat_arc(m.dc, l, t, r, b, start.x, start.y, end.x, end.y);
    else if (function == 0x081A) plat_pie(m.dc, l, t, r, b, start.x, start.y, end.x, end.y);
    else plat_chord(m.dc, l, t, r, b, start.x, start.y, end.x, end.y);
  }
}

// The destination (x, y, width, height) stored as height, width, y, x from
// word `at` on, mapped corner to corner.
void destination(const Play &m, const Params &p, uint32_t at, PlatPoint *near, PlatPoint *far) {
  // The far corner is summed in int before mapping, so x = 30000 with width 10000 gives 40000
  // rather than wrapping as a 16-bit word.
  const int h = p.word(at), w = p.word(at + 1), y = p.word(at + 2), x = p.word(at + 3);
  *near = map_point(m, x, y);
  *far = map_point(m, x + w, y + h);
}

// A DIB record: the destination at word `at`, the DIB from byte `dib` on.
void dib_record(Play &m, const Params &p, uint32_t at, uint32_t dib) {
  // This keeps p.n - dib from wrapping. In the calls below the four destination words end exactly
  // where the DIB begins, so the same test covers them: word 4 with byte 16, word 6 with byte 20,
  // word 7 with byte 22.
  if (!p.has(dib)) return;
  PlatPoint near, far;
  destination(m, p, at, &near, &far);
  draw_dib(m, p.p + dib, p.n - dib, nullptr, 0, near, far);
}

// The raster operation is in words 0 and 1. The size is the difference of the mapped corners, so
// it is negative where the mapping or the record turns the box round.
void pat_blt(Play &m, const Params &p, uint32_t at) {
  PlatPoint near, far;
  destination(m, p, at, &near, &far);
  const PlatPoint box[2] = {near, far};
  if (charge_box(m, box, 2))
    plat_pat_blt(m.dc, near.x, near.y, far.x - near.x, far.y - near.y, colour_at(p, 0));
}

}  // namespace

// A false result stops the playing: function 0 is the end record, and otherwise the exhausted flag
// decides. Unknown functions are skipped and playing goes on.
bool play_wmf_record(Play &m, uint16_t function, const Params &p) {
  PlatDc *dc = m.dc;
  switch (function) {
    case 0x0000:
      return false;
    case 0x0035:
      plat_realize_palette(dc);
      break;
    case 0x00F7:
      create_palette(m, p);
      break;
    case 0x0102:
      plat_set_bk_mode(dc, p.word(0));
      break;
    case 0x0104:
      plat_set_rop2(dc, p.word(0));
      break;
    case 0x0106:
      plat_set_poly_fill_mode(dc, p.word(0));
      break;
    case 0x012E:
      plat_set_text_align(dc, p.uword(0));
      break;
    case 0x012D:
      select_object(m, p.uword(0));
      break;
    case 0x0142:
      create_pattern_brush(m, p);
      break;
    case 0x01F0:
      delete_object(m, p.uword(0));
      break;
    case 0x0201:
      plat_set_bk_color(dc, colour_at(p, 0) & 0x03FFFFFFu);
      break;
    case 0x0209:
      plat_set_text_color(dc, colour_at(p, 0) & 0x03FFFFFFu);
      break;
    case 0x020B:
      // Origin and extent are kept in Play, not set on the device context, and the words are y
      // first.
      m.origin_y = p.word(0), m.origin_x = p.word(1);
      break;
    case 0x020C:
      // A zero extent leaves the mapping as it was.
      if (p.word(0) && p.word(1)) m.extent_y = p.word(0), m.extent_x = p.word(1);
      break;
    case 0x0213: {
      const PlatPoint to = map_point(m, p.word(1), p.word(0));
      PlatPoint from;
      // The line record names only its end, so the start is fetched from the device context to
      // charge the stroke. If the charge is refused, plat_line_to is not called.
      plat_get_current_position(dc, &from);
      const PlatPoint line[2] = {from, to};
      if (charge_stroke(m, line, 2)) plat_line_to(dc, to.x, to.y);
      break;
    }
    case 0x0214: {
      const PlatPoint to = map_point(m, p.word(1), p.word(0));
      plat_move_to(dc, to.x, to.y, nullptr);
      break;
    }
    case 0x0234: {
      const int index = p.uword(0);
      if (index <= m.object_count && m.objects[index].kind == MetaObject::PALETTE) select_object(m, index);
      break;
    }
    case 0x02FA:
      create_pen(m, p);
      break;
    case 0x02FB:
      create_font(m, p);
      break;
    case 0x02FC:
      create_brush(m, p);
      break;
    case 0x0324:
    case 0x0325:
      polygon_or_line(m, p, function == 0x0324);
      break;
    case 0x0538:
      poly_polygon(m, p);
      break;
    case 0x0418:
    case 0x041B:
    case 0x061C:
    case 0x0817:
    case 0x081A:
    case 0x0830:
      box_shape(m, p, function);
      break;
    case 0x0419:
    case 0x041F: {
      if (!p.has(8)) break;
      const PlatPoint at = map_point(m, p.word(3), p.word(2));
      // A single pixel is not charged, but a flood fill may spread over the whole picture, so it
      // is charged for width times height, multiplied in 64 bits.
      if (function == 0x041F) {
        plat_set_pixel(dc, at.x, at.y, colour_at(p, 0) & 0x03FFFFFFu);
      } else if (charge_pixels(m, int64_t(m.width) * m.height)) {
        plat_flood_fill(dc, at.x, at.y, colour_at(p, 0) & 0x03FFFFFFu);
      }
      break;
    }
    case 0x0521:
      text_out(m, p);
      break;
    case 0x0A32:
      ext_text_out(m, p);
      break;
    case 0x062F:
      draw_text(m, p);
      break;
    case 0x061D:
      if (p.has(12)) pat_blt(m, p, 2);
      break;
    case 0x0940:
      // Without a bitmap the record is a pattern blit over its rectangle.
      if (p.n == 18) pat_blt(m, p, 5);
      else if (p.has(16)) dib_record(m, p, 4, 16);
      break;
    // Two words of raster operation and four of source box come before the destination at word 6.
    // The source box is not read.
    case 0x0B41:
      if (p.has(20)) dib_record(m, p, 6, 20);
      break;
    case 0x0D33: {
      if (!p.has(18)) break;
      // The size is in pixels, not logical units, so only the origin goes through the mapping;
      // width and height are scaled by the reduction alone.
      const int h = p.word(5), w = p.word(6);
      const PlatPoint near = map_point(m, p.word(8), p.word(7));
      const PlatPoint far = {near.x + int(w * m.reduction), near.y + int(h * m.reduction)};
      draw_dib(m, p.p + 18, p.n - 18, nullptr, 0, near, far);
      break;
    }
    // One more word than 0x0B41, the colour usage after the raster operation, moves the
    // destination to word 7 and the DIB to byte 22. This is the layout wmf_write produces.
    case 0x0F43:
      if (p.has(22)) dib_record(m, p, 7, 22);
      break;
    default:
      break;
  }
  return !m.exhausted;
}

}  // namespace metafile
