// The EMF records: 32-bit fields (points of the "16" records 16-bit), byte
// offsets counted from the end of the record's type and size. Every point
// goes through the same mapping; counts and embedded offsets are checked
// against the record's bytes.
#include <cmath>
#include <cstring>

#include "codecs/tone/metafile.h"

namespace metafile {
namespace {

// The record's own offsets count from its type field.
constexpr uint32_t kRecordHead = 8;

// `count` points from byte `at`, 32-bit or 16-bit coordinates, mapped.
bool read_points(const Play &m, const Params &p, uint32_t at, uint32_t count, bool small, ZeroedBlock *out) {
  // A point takes 8 bytes as two 32-bit coordinates or 4 bytes as two 16-bit ones.
  const uint32_t step = small ? 4 : 8;
  // The product is taken in 64 bits so that a huge count cannot wrap past the check: 0x20000000
  // points of 8 bytes would come to 0 in 32 bits. The check stands before the allocation, so the
  // record's own length limits the memory asked for. A count of zero still gets a block of one
  // point, and the caller receives a valid pointer.
  if (!p.has(at, uint64_t(count) * step) || !out->allocate(count ? count : 1, sizeof(PlatPoint)))
    return false;
  auto *pt = reinterpret_cast<PlatPoint *>(out->data());
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t o = at + i * step;
    // The 16-bit coordinates are read signed and widened, so both forms reach map_point as the
    // same kind of value.
    pt[i] = small ? map_point(m, le16s(p.p + o), le16s(p.p + o + 2))
                  : map_point(m, p.i32(o), p.i32(o + 4));
  }
  return true;
}

// bounds, count, points: polygon, polyline, Bézier curves, and the "to"
// forms that start at the current position.
void poly(Play &m, const Params &p, uint32_t type) {
  // Types 85 to 89 mirror 2 to 6 with 16-bit points, so taking 83 off gives the shared kind: 86 -
  // 83 = 3, the polygon.
  const bool small = type >= 85;
  const uint32_t kind = small ? type - 83 : type;  // 2..6 for both forms
  const uint32_t count = p.u32(16);
  ZeroedBlock block;
  // The points start at byte 20, after the 16-byte bounds and the count. The bounds are not used;
  // the cost below comes from the mapped points.
  if (!read_points(m, p, 20, count, small, &block)) return;
  const auto *pt = reinterpret_cast<const PlatPoint *>(block.data());
  const int n = int(count);
  const bool filled = kind == 3;
  // The polygon is charged by the box around its points because it is filled, the other kinds by
  // the length of their stroke. The charge comes before the drawing, and a refused charge skips
  // the drawing altogether.
  if (filled ? !charge_box(m, pt, n) : !charge_stroke(m, pt, n)) return;
  switch (kind) {
    case 2: plat_poly_bezier(m.dc, pt, n); break;
    case 3: plat_polygon(m.dc, pt, n); break;
    case 4: plat_polyline(m.dc, pt, n); break;
    case 5: plat_poly_bezier_to(m.dc, pt, n); break;
    case 6: plat_polyline_to(m.dc, pt, n); break;
    default: break;
  }
}

// bounds, number of figures, point total, counts, points.
void poly_poly(Play &m, const Params &p, bool polygon, bool small) {
  const uint32_t figures = p.u32(16), total = p.u32(20);
  // The table of counts must lie inside the record before anything is allocated for it or read
  // from it.
  if (!p.has(24, uint64_t(figures) * 4)) return;
  ZeroedBlock counts;
  if (!counts.allocate(figures ? figures : 1, sizeof(uint32_t))) return;
  auto *c = reinterpret_cast<uint32_t *>(counts.data());
  uint64_t sum = 0;
  // Copies the counts out of the record and adds them up in 64 bits. In 32 bits, counts of
  // 0xFFFFFFFF and 5 would wrap to 4 and could match a small total.
  for (uint32_t i = 0; i < figures; ++i) sum += (c[i] = p.u32(24 + 4 * i));
  // The platform calls walk the point array by these counts, so they must add up to exactly the
  // points that are read below. It also means that no single count is larger than the total.
  if (sum != total) return;
  ZeroedBlock block;
  // The points follow the table of counts: with 2 figures they start at byte 24 + 8 = 32.
  if (!read_points(m, p, 24 + 4 * figures, total, small, &block)) return;
  const auto *pt = reinterpret_cast<const PlatPoint *>(block.data());
  if (polygon) {
    // One charge covers all figures together, taken over the whole point array.
    if (charge_box(m, pt, int(total)))
      plat_poly_polygon(m.dc, pt, reinterpret_cast<const int *>(c), int(figures));
  } else if (charge_stroke(m, pt, int(total))) {
    plat_poly_polyline(m.dc, pt, c, int(figures));
  }
}

// The box (left, top, right, bottom) at byte `at`, mapped.
void box_at(const Play &m, const Params &p, uint32_t at, PlatPoint box[2]) {
  box[0] = map_point(m, p.i32(at), p.i32(at + 4));
  box[1] = map_point(m, p.i32(at + 8), p.i32(at + 12));
}

// Draws the shapes that are given by a box: ellipse, rectangle, rounded rectangle and the arc
// family. The box is mapped and charged once, before the type picks the call.
void box_shape(Play &m, const Params &p, uint32_t type) {
  // Types 45 and up need 32 bytes, for the box and two more points. Type 44 needs 24, for the box
  // and a corner size. The others need the 16 bytes of the box alone.
  if (!p.has(type >= 45 ? 32 : type == 44 ? 24 : 16)) return;
  PlatPoint b[2];
  box_at(m, p, 0, b);
  if (!charge_box(m, b, 2)) return;
  switch (type) {
    case 42: plat_ellipse(m.dc, b[0].x, b[0].y, b[1].x, b[1].y); break;
    case 43: plat_rectangle(m.dc, b[0].x, b[0].y, b[1].x, b[1].y); break;
    case 44: {
      // Mapping can turn a size negative, and the corner's width and height are wanted as
      // magnitudes.
      const int cw = std::abs(map_width(m, p.i32(16)));
      const int ch = std::abs(map_width(m, p.i32(20)));
      plat_round_rect(m.dc, b[0].x, b[0].y, b[1].x, b[1].y, cw, ch);
      break;
    }
    // Types 45, 46, 47 and 55 share one layout: after the box come the start point and the end
    // point of the arc, both mapped like the corners.
    default: {
      const PlatPoint s = map_point(m, p.i32(16), p.i32(20)), e = map_point(m, p.i32(24), p.i32(28));
      if (type == 45) plat_arc(m.dc, b[0].x, b[0].y, b[1].x, b[1].y, s.x, s.y, e.x, e.y);
      else if (type == 46) plat_chord(m.dc, b[0].x, b[0].y, b[1].x, b[1].y, s.x, s.y, e.x, e.y);
      else if (type == 47) plat_pie(m.dc, b[0].x, b[0].y, b[1].x, b[1].y, s.x, s.y, e.x, e.y);
      else plat_arc_to(m.dc, b[0].x, b[0].y, b[1].x, b[1].y, s.x, s.y, e.x, e.y);
    }
  }
}

// Pens: a width that maps below two pixels is the one-pixel cosmetic pen;
// wider ones keep the record's caps and joins.
void store_pen(Play &m, int index, uint32_t style, int width, PlatColorRef colour) {
  // The width arrives already mapped, so its sign may be flipped; only the magnitude counts.
  width = std::abs(width);
  MetaObject o;
  o.kind = MetaObject::GDI;
  // The object's size is never below 1, also for pens whose width maps to 0.
  o.size = width > 1 ? width : 1;
  colour &= 0x03FFFFFFu;
  // A null pen goes to the plain branch whatever its width, since caps and joins mean nothing for
  // a pen that draws no line.
  if (width > 1 && (style & PLAT_PS_STYLE_MASK) != PLAT_PS_NULL) {
    const PlatLogBrush brush{PLAT_BS_SOLID, colour, 0};
    // The low 16 bits of the style carry the dash, cap and join bits; the pen type above them is
    // replaced by the geometric one. No custom dash array is passed.
    o.handle = plat_ext_create_pen(PLAT_PS_GEOMETRIC | (style & 0xFFFF), uint32_t(width), brush, 0, nullptr);
  } else {
    // Only the dash style survives here, and a width of 0 asks for the one-pixel pen.
    o.handle = plat_create_pen(style & PLAT_PS_STYLE_MASK, 0, colour);
  }
  store_object(m, index, o);
}

// Reads the object index, then style, colour and hatch from bytes 4, 8 and 12.
void create_brush(Play &m, const Params &p) {
  PlatLogBrush brush{p.u32(4), p.u32(8) & 0x03FFFFFFu, p.i32(12)};
  // Only null and hatched brushes keep their style. Any other value becomes a solid brush of the
  // record's colour, so no style that would need a pattern handle reaches the platform.
  if (brush.style != PLAT_BS_NULL && brush.style != PLAT_BS_HATCHED) brush.style = PLAT_BS_SOLID;
  MetaObject o;
  o.kind = MetaObject::GDI;
  o.handle = plat_create_brush_indirect(brush);
  store_object(m, p.i32(0), o);
}

// A piece of the record named by an offset from its type field and a
// length: null when it does not lie inside the record.
const uint8_t *piece(const Params &p, uint32_t offset, uint32_t length) {
  // The test for a small offset must come first: an offset of 4 less 8 would wrap to a huge
  // unsigned number. An offset of 48 names byte 40 of the parameters.
  if (offset < kRecordHead || length == 0 || !p.has(offset - kRecordHead, length)) return nullptr;
  return p.p + (offset - kRecordHead);
}

// index, usage, info offset and size, bits offset and size.
void create_dib_pattern_brush(Play &m, const Params &p) {
  const uint32_t info_bytes = p.u32(12), bits_bytes = p.u32(20);
  const uint8_t *info = piece(p, p.u32(8), info_bytes), *bits = piece(p, p.u32(16), bits_bytes);
  // The info block must hold at least the 40 header bytes that are copied below.
  if (!info || !bits || info_bytes < 40) return;
  ZeroedBlock packed;
  // The info and the bits may lie apart in the record. They are joined here into one block, bits
  // straight after info, because dib_view takes a single run of bytes. The sizes are added in 64
  // bits so that the sum cannot wrap.
  if (!packed.allocate(uint64_t(info_bytes) + bits_bytes)) return;
  std::memcpy(packed.data(), info, info_bytes);
  std::memcpy(packed.data() + info_bytes, bits, bits_bytes);
  DibView dib;
  if (!dib_view(packed.data(), uint64_t(info_bytes) + bits_bytes, &dib)) return;
  ZeroedBlock header;
  // The platform call gets a header block of its own: the 40 header bytes, then the colour table.
  if (!header.allocate(sizeof(BitmapHeaderBlock))) return;
  std::memcpy(header.data(), dib.data, 40);
  // The table copy stops at 1024 bytes, which is 256 entries of 4 bytes. A shorter table leaves
  // the remaining entries zero, as the block starts zeroed.
  std::memcpy(header.data() + 40, dib.data + dib.header_bytes, dib.table_bytes > 1024 ? 1024 : dib.table_bytes);
  MetaObject o;
  o.kind = MetaObject::GDI;
  // The pixel pointer skips the header and the colour table as dib_view measured them, not the
  // info size that the record states.
  o.handle = plat_create_dib_pattern_brush(m.dc, reinterpret_cast<BitmapHeaderBlock *>(header.data()),
                                           dib.data + dib.header_bytes + dib.table_bytes,
                                           p.u32(4) == 1 ? PLAT_DIB_PAL_COLORS : PLAT_DIB_RGB_COLORS);
  store_object(m, p.i32(0), o);
}

void create_palette(Play &m, const Params &p) {
  // The entry count is a 16-bit field at byte 6, and the entries start at byte 8.
  uint32_t count = p.has(8) ? load_le16(p.p + 6) : 0;
  // A count that runs past the record is cut to the whole entries present: 28 bytes of parameters
  // leave (28 - 8) / 4 = 5.
  if (!p.has(8, uint64_t(count) * 4)) count = p.n > 8 ? (p.n - 8) / 4 : 0;
  store_palette(m, p.p + 8, count);
}

// index, then a logical font of 32-bit sizes and a UTF-16 face name.
void create_font(Play &m, const Params &p) {
  // 36 bytes cover the index, the fixed fields up to byte 32 and the first two characters of the
  // name.
  if (!p.has(36)) return;
  PlatLogFont f;
  // Height and width go through the mapping because they are sizes in the record's units; the
  // angles and the weight are taken as they are.
  f.height = map_width(m, p.i32(4));
  f.width = map_width(m, p.i32(8));
  f.escapement = p.i32(12);
  f.orientation = p.i32(16);
  f.weight = p.i32(20);
  const uint8_t *b = p.p + 24;
  f.italic = b[0], f.underline = b[1], f.strike_out = b[2], f.charset = b[3];
  f.out_precision = b[4], f.clip_precision = b[5], f.quality = b[6], f.pitch_and_family = b[7];
  // Stops at a zero character, at the end of the record, or one short of the array, whose last
  // byte is never written here.
  for (uint32_t i = 0; i + 1 < sizeof f.face_name && p.has(32 + 2 * i, 2); ++i) {
    const uint16_t c = load_le16(p.p + 32 + 2 * i);
    if (!c) break;
    // The face name is held in single bytes: U+00E9 stays as byte E9, while anything from U+0100
    // up becomes a question mark.
    f.face_name[i] = c < 256 ? char(c) : '?';
  }
  store_font(m, p.i32(0), f);
}

// EMRTEXT at byte 28: reference point, count, string offset, options,
// rectangle, spacing offset.
void ext_text_out(Play &m, const Params &p, bool wide) {
  // The text block at byte 28 is 40 bytes long, so its last field, the spacing offset, ends at
  // byte 68.
  if (!p.has(68)) return;
  const PlatPoint at = map_point(m, p.i32(28), p.i32(32));
  const uint32_t count = p.u32(36), options = p.u32(44);
  const uint8_t *text = piece(p, p.u32(40), uint32_t(uint64_t(count) * (wide ? 2 : 1)));
  // The length above is cut to 32 bits, so the count needs its own limit: 0x80000001 wide
  // characters would pass as a length of 2. The limit also keeps the spacing size in range, as
  // 0x7FFFFFF entries, doubled and 4 bytes each, still fit in 32 bits.
  if (!text || count > 0x7FFFFFFu) return;
  PlatRect clip{};
  const PlatRect *rect = nullptr;
  // The rectangle is read only when an option makes use of it; otherwise the text call gets a null
  // pointer.
  if (options & (PLAT_ETO_OPAQUE | PLAT_ETO_CLIPPED)) {
    const PlatPoint a = map_point(m, p.i32(48), p.i32(52)), b = map_point(m, p.i32(56), p.i32(60));
    clip = {a.x, a.y, b.x, b.y};
    rect = &clip;
  }
  const bool pairs = (options & PLAT_ETO_PDY) != 0;
  // With the pair option each character has two spacing values, so 3 characters take 6 entries, or
  // 24 bytes.
  const uint32_t entries = count * (pairs ? 2 : 1);
  ZeroedBlock dx;
  const int *spacing = nullptr;
  // An offset of zero means the record has no spacing. Spacing that does not fit the record is
  // dropped, and the text is still drawn without it.
  const uint8_t *d = p.u32(64) ? piece(p, p.u32(64), entries * 4) : nullptr;
  if (d && dx.allocate(entries, sizeof(int))) {
    auto *v = reinterpret_cast<int *>(dx.data());
    for (uint32_t i = 0; i < entries; ++i) v[i] = map_width(m, le32s(d + 4 * i));
    spacing = v;
  }
  // Strings are copied: the record's bytes need not be aligned for UTF-16.
  ZeroedBlock copy;
  // The two extra bytes stay zero and end the string in either character size.
  if (!copy.allocate(uint64_t(count) * (wide ? 2 : 1) + 2)) return;
  std::memcpy(copy.data(), text, size_t(count) * (wide ? 2 : 1));
  if (!charge_text(m, count)) return;
  // Only the two rectangle options pass through. The pair option is kept only when a spacing array
  // was really built, because it describes how that array is laid out.
  const unsigned keep = (options & (PLAT_ETO_OPAQUE | PLAT_ETO_CLIPPED)) | (spacing && pairs ? PLAT_ETO_PDY : 0);
  if (wide)
    plat_ext_text_out_w(m.dc, at.x, at.y, keep, rect, reinterpret_cast<const uint16_t *>(copy.data()),
                        int(count), spacing);
  else
    plat_ext_text_out(m.dc, at.x, at.y, keep, rect, reinterpret_cast<const char *>(copy.data()),
                      int(count), spacing);
}

// The bitmap of a blit record: info offset and size, bits offset and size
// at byte `at`; drawn into the mapped destination rectangle.
void blit_dib(Play &m, const Params &p, uint32_t at, int x, int y, int w, int h) {
  // Four fields in a row: info offset at `at`, info size at +4, bits offset at +8, bits size at
  // +12.
  const uint32_t info_bytes = p.u32(at + 4), bits_bytes = p.u32(at + 12);
  const uint8_t *info = piece(p, p.u32(at), info_bytes), *bits = piece(p, p.u32(at + 8), bits_bytes);
  if (!info || !bits) return;
  // The far corner is added up in 64 bits, as x plus w may not fit an int, and signed overflow is
  // undefined. Both corners are then mapped as points.
  draw_dib(m, info, info_bytes, bits, bits_bytes, map_point(m, x, y),
           map_point(m, int(int64_t(x) + w), int(int64_t(y) + h)));
}

// BITBLT and STRETCHBLT: destination, raster operation, and a source bitmap
// for the operations that read one. Operations of the pattern and the
// destination alone go to the pattern blit as they are.
void blit(Play &m, const Params &p) {
  // The limit is 100 bytes counted from the type field, so 92 here: the four bitmap fields at byte
  // 76 end there.
  if (!p.has(100 - kRecordHead)) return;
  const int x = p.i32(16), y = p.i32(20), w = p.i32(24), h = p.i32(28);
  const uint32_t rop = p.u32(32);
  if (!plat_rop_uses_source(rop)) {
    // Mapping both corners and subtracting gives a width and height in device units, which is what
    // the pattern blit takes.
    const PlatPoint a = map_point(m, x, y), b = map_point(m, int(int64_t(x) + w), int(int64_t(y) + h));
    const PlatPoint box[2] = {a, b};
    if (charge_box(m, box, 2)) plat_pat_blt(m.dc, a.x, a.y, b.x - a.x, b.y - a.y, rop);
    return;
  }
  blit_dib(m, p, 76, x, y, w, h);
}

// Six 32-bit floats, matrix first and shift last, 24 bytes in all. In a modify record the mode
// follows them at byte 24.
void set_transform(Xform *t, const Params &p) {
  t->m11 = p.f32(0), t->m12 = p.f32(4), t->m21 = p.f32(8);
  t->m22 = p.f32(12), t->dx = p.f32(16), t->dy = p.f32(20);
}

// a then b: the point goes through a first.
Xform combine(const Xform &a, const Xform &b) {
  Xform r;
  r.m11 = a.m11 * b.m11 + a.m12 * b.m21;
  r.m12 = a.m11 * b.m12 + a.m12 * b.m22;
  r.m21 = a.m21 * b.m11 + a.m22 * b.m21;
  r.m22 = a.m21 * b.m12 + a.m22 * b.m22;
  // The first shift passes through the second matrix. With a shifting by 10 and b scaling by 2, dx
  // is 10 * 2 = 20; in the opposite order it stays 10.
  r.dx = a.dx * b.m11 + a.dy * b.m21 + b.dx;
  r.dy = a.dx * b.m12 + a.dy * b.m22 + b.dy;
  return r;
}

void modify_transform(Play &m, const Params &p) {
  Xform t;
  set_transform(&t, p);
  // Mode 1 resets the world transform, 2 applies the record's transform before the current one, 3
  // applies it after, and 4 replaces the current one. Modes 2 and 3 differ only in the order of
  // the arguments, which matters as soon as there is a scale or a shift.
  switch (p.u32(24)) {
    case 1: m.world = Xform(); break;
    case 2: m.world = combine(t, m.world); break;
    case 3: m.world = combine(m.world, t); break;
    case 4: m.world = t; break;
    default: break;
  }
}

void line_to(Play &m, const Params &p) {
  const PlatPoint to = map_point(m, p.i32(0), p.i32(4));
  PlatPoint from{};
  // The record holds only the end point, so the start is fetched from the device context to
  // measure the stroke for the charge.
  plat_get_current_position(m.dc, &from);
  const PlatPoint line[2] = {from, to};
  if (charge_stroke(m, line, 2)) plat_line_to(m.dc, to.x, to.y);
}

// One of the path calls, for types 59 to 68.
void path_call(Play &m, uint32_t type) {
  PlatDc *dc = m.dc;
  // Filling or stroking a path can touch any pixel and the path's extent is not known here, so the
  // whole picture is charged. The product is taken in 64 bits.
  if (type >= 62 && type <= 64 && !charge_pixels(m, int64_t(m.width) * m.height)) return;
  switch (type) {
    case 59: plat_begin_path(dc); break;
    case 60: plat_end_path(dc); break;
    case 61: plat_close_figure(dc); break;
    case 62: plat_fill_path(dc); break;
    case 63: plat_stroke_and_fill_path(dc); break;
    case 64: plat_stroke_path(dc); break;
    case 65: plat_flatten_path(dc); break;
    case 66: plat_widen_path(dc); break;
    case 68: plat_abort_path(dc); break;
    default: break;
  }
}

}  // namespace

// Plays one record by changing the mapping, the object table or the device context. It returns
// false to stop playback: on type 0, on the end record, or once the budget is exhausted. Unknown
// types are skipped and playback goes on.
bool play_emf_record(Play &m, uint32_t type, const Params &p) {
  PlatDc *dc = m.dc;
  switch (type) {
    case 0:
    case 14:  // EOF
      return false;
    case 2: case 3: case 4: case 5: case 6:
    case 85: case 86: case 87: case 88: case 89:
      poly(m, p, type);
      break;
    case 7: case 8: case 90: case 91:
      poly_poly(m, p, type == 8 || type == 91, type >= 90);
      break;
    case 9:
      // A pair with a zero in it is ignored and the previous extents stay in force.
      if (p.i32(0) && p.i32(4)) m.window_ext_x = p.i32(0), m.window_ext_y = p.i32(4);
      break;
    case 10:
      m.window_org_x = p.i32(0), m.window_org_y = p.i32(4);
      break;
    case 11:
      if (p.i32(0) && p.i32(4)) m.viewport_ext_x = p.i32(0), m.viewport_ext_y = p.i32(4);
      break;
    case 12:
      m.viewport_org_x = p.i32(0), m.viewport_org_y = p.i32(4);
      break;
    case 15: {
      const PlatPoint at = map_point(m, p.i32(0), p.i32(4));
      plat_set_pixel(dc, at.x, at.y, p.u32(8) & 0x03FFFFFFu);
      break;
    }
    case 17:
      // Modes outside the known range leave the current one unchanged.
      if (p.i32(0) >= PLAT_MM_TEXT && p.i32(0) <= PLAT_MM_ANISOTROPIC) m.map_mode = p.i32(0);
      break;
    case 18: plat_set_bk_mode(dc, p.i32(0)); break;
    case 19: plat_set_poly_fill_mode(dc, p.i32(0)); break;
    case 20: plat_set_rop2(dc, p.i32(0)); break;
    case 22: plat_set_text_align(dc, p.u32(0)); break;
    case 24: plat_set_text_color(dc, p.u32(0) & 0x03FFFFFFu); break;
    case 25: plat_set_bk_color(dc, p.u32(0) & 0x03FFFFFFu); break;
    case 27: {
      const PlatPoint to = map_point(m, p.i32(0), p.i32(4));
      plat_move_to(dc, to.x, to.y, nullptr);
      break;
    }
    case 35: set_transform(&m.world, p); break;
    case 36: modify_transform(m, p); break;
    case 37:
      // The top bit marks a stock object; any other value is an index into the picture's own
      // objects.
      if (p.u32(0) & 0x80000000u) select_stock(m, p.u32(0));
      else select_object(m, p.i32(0));
      break;
    case 38:
      // The width is the x part of a point at byte 8; its y part at byte 12 is not used, and the
      // colour follows at 16.
      store_pen(m, p.i32(0), p.u32(4), map_width(m, p.i32(8)), p.u32(16));
      break;
    case 39: create_brush(m, p); break;
    case 40: delete_object(m, p.i32(0)); break;
    case 42: case 43: case 44: case 45: case 46: case 47: case 55:
      box_shape(m, p, type);
      break;
    case 48:
      // The index is tested before the object array is read, and an object of another kind is not
      // selected.
      if (p.i32(0) >= 0 && p.i32(0) <= m.object_count && m.objects[p.i32(0)].kind == MetaObject::PALETTE)
        select_object(m, p.i32(0));
      break;
    case 49: create_palette(m, p); break;
    case 52: plat_realize_palette(dc); break;
    case 53: {
      const PlatPoint at = map_point(m, p.i32(0), p.i32(4));
      // A flood can spread over the whole picture, so the whole picture is charged before it
      // starts.
      if (charge_pixels(m, int64_t(m.width) * m.height))
        plat_ext_flood_fill(dc, at.x, at.y, p.u32(8) & 0x03FFFFFFu,
                            p.u32(12) == 1 ? PLAT_FLOODFILLSURFACE : PLAT_FLOODFILLBORDER);
      break;
    }
    case 54: line_to(m, p); break;
    case 58: plat_set_miter_limit(dc, double(p.u32(0)), nullptr); break;
    case 59: case 60: case 61: case 62: case 63: case 64: case 65: case 66: case 68:
      path_call(m, type);
      break;
    case 76: case 77: blit(m, p); break;
    case 80:
      // bounds, destination, source corner and size, then the bitmap.
      if (p.has(68)) blit_dib(m, p, 40, p.i32(16), p.i32(20), p.i32(32), p.i32(36));
      break;
    case 81:
      // A record whose operation adds to what is there draws nothing.
      if (p.has(72) && p.u32(60) != PLAT_SRCPAINT) blit_dib(m, p, 40, p.i32(16), p.i32(20), p.i32(64), p.i32(68));
      break;
    case 82: create_font(m, p); break;
    case 83: case 84: ext_text_out(m, p, type == 84); break;
    case 94: create_dib_pattern_brush(m, p); break;
    case 95:
      // In this longer pen record the style is at byte 20, the width at 24 and the colour at 32,
      // hence the need for 36 bytes.
      if (p.has(36)) store_pen(m, p.i32(0), p.u32(20), map_width(m, p.i32(24)), p.u32(32));
      break;
    case 114:
      if (p.has(100)) blit_dib(m, p, 76, p.i32(16), p.i32(20), p.i32(24), p.i32(28));
      break;
    default:
      break;
  }
  // A charge refused while drawing this record shows up here and ends playback.
  return !m.exhausted;
}

}  // namespace metafile
