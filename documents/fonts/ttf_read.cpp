// Reading TrueType and OpenType font files: the table directory, the
// required tables, the Windows character map and the metrics of the PDF
// font objects.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "documents/fonts/ttf_font.h"
#include "documents/fonts/ttf_tables.h"

namespace {

// A font file larger than this is refused: table offsets are 32-bit and no
// real font comes near it.
constexpr long FILE_MAX = 0x7FFFFFFF;

// Needs a nonzero units_per_em, so read_head has to come before any use. The result is cut towards
// zero: 1434 at 2048 units per em gives 700.
int scale_1000(const TtfFont *f, long v) { return int(v * 1000 / f->units_per_em); }

// The table's span, or an empty one.
TtfSpan table_span(const TtfFont *f, const char *tag) {
  uint32_t offset = 0;
  uint32_t length = ttf_table_location(f, tag, &offset);
  return TtfSpan{f->data.data(), f->data.size(), offset, length};
}

// Each field has its own flag, so a short table still supplies what it holds: 64 bytes give the
// weight and the italic bit, while first_char_index keeps its default of 32.
void read_os2(TtfFont *f) {
  TtfSpan os2 = table_span(f, "OS/2");
  bool ok = true;
  uint32_t weight = os2.u16(4, &ok);
  if (ok) f->weight_class = int(weight);
  ok = true;
  uint32_t selection = os2.u16(62, &ok);
  if (ok) f->italic = int(selection & 1);
  ok = true;
  uint32_t first = os2.u16(64, &ok);
  if (ok) f->first_char_index = int(first);
}

bool read_directory(TtfFont *f, bool *ok) {
  const uint8_t *d = f->data.data();
  size_t n = f->data.size();
  uint32_t version = ttf_read_u32(d, n, 0, ok);
  if (!*ok) return false;
  f->is_cff = version == 0x4F54544F;  // "OTTO"
  f->table_count = int(ttf_read_u16(d, n, 4, ok));
  if (!*ok || f->table_count <= 3) return false;
  // The whole directory must fit before anything is allocated for it; ten tables need 12 + 160 =
  // 172 bytes.
  if (12 + 16 * uint64_t(f->table_count) > n) return false;
  f->tables.resize(size_t(f->table_count));
  for (int i = 0; i < f->table_count; ++i) {
    size_t at = 12 + 16 * size_t(i);
    TtfTable &t = f->tables[size_t(i)];
    t.tag = ttf_read_u32(d, n, at, ok);
    t.checksum = ttf_read_u32(d, n, at + 4, ok);
    t.offset = ttf_read_u32(d, n, at + 8, ok);
    t.length = ttf_read_u32(d, n, at + 12, ok);
    // The sum is taken in 64 bits, since offset and length together could wrap in 32 and slip
    // under the file size.
    if (!*ok || uint64_t(t.offset) + t.length > n) return false;
  }
  return true;
}

// OpenType files with CFF outlines need "CFF ", trailing blank included, in place of loca and
// glyf.
bool has_required_tables(const TtfFont *f) {
  for (const char *tag : {"head", "hhea", "maxp", "hmtx"})
    if (ttf_find_table(f, tag) < 0) return false;
  if (f->is_cff) return ttf_find_table(f, "CFF ") >= 0;
  return ttf_find_table(f, "loca") >= 0 && ttf_find_table(f, "glyf") >= 0;
}

void read_cmap(TtfFont *f) {
  TtfSpan cmap = table_span(f, "cmap");
  bool ok = true;
  uint32_t count = cmap.u16(2, &ok);
  for (uint32_t i = 0; ok && i < count; ++i) {
    size_t at = 4 + 8 * size_t(i);
    TtfCmapRecord r;
    r.platform = int(cmap.u16(at, &ok));
    r.encoding = int(cmap.u16(at + 2, &ok));
    uint32_t sub = cmap.u32(at + 4, &ok);
    if (!ok) break;
    // A separate flag keeps one unreadable subtable from ending the loop; its record is still
    // stored, so the records after it are read too.
    bool sub_ok = true;
    r.format = int(cmap.u16(sub, &sub_ok));
    r.length = int(cmap.u16(uint64_t(sub) + 2, &sub_ok));
    r.offset = cmap.offset + sub;
    if (!sub_ok) r.format = -1;  // outside the table: every lookup gives 0
    f->cmaps.push_back(r);
  }
  // This format comes from whichever Windows record stands first, while the chosen map prefers
  // encoding 0. With (3,1) in format 4 followed by (3,0) in format 0, cmap_format is 4 and
  // cmap_chosen is the second record.
  for (const TtfCmapRecord &r : f->cmaps)
    if (r.platform == 3 && (r.encoding == 0 || r.encoding == 1)) {
      f->cmap_format = r.format;
      break;
    }
  f->cmap_chosen = ttf_find_cmap(f, 3, 0);
  if (f->cmap_chosen < 0) f->cmap_chosen = ttf_find_cmap(f, 3, 1);
}

bool read_head(TtfFont *f) {
  TtfSpan head = table_span(f, "head");
  bool ok = true;
  f->units_per_em = int(head.u16(18, &ok));
  // Zero is refused here because later scaling divides by this value.
  if (!ok || f->units_per_em == 0) return false;
  for (int i = 0; i < 4; ++i) f->bbox[i] = scale_1000(f, head.s16(36 + 2 * size_t(i), &ok));
  f->index_to_loc_format = head.s16(50, &ok);
  if (!ok) return false;
  // The loca format is not checked for CFF fonts, which have no loca to read with it.
  return f->is_cff || f->index_to_loc_format == 0 || f->index_to_loc_format == 1;
}

// Every loca entry lies inside glyf; a loca shorter than the glyph count
// lowers the count.
bool check_loca(TtfFont *f) {
  TtfSpan loca = ttf_loca_span(f), glyf = ttf_glyf_span(f);
  size_t entry = f->index_to_loc_format ? 4 : 2;
  size_t entries = loca.length / entry;
  // loca holds one entry more than there are glyphs, the last marking the end of the final
  // outline. With 100 entries and a maxp count of 120 the count drops to 99; with no entries it
  // becomes 0 and the loop is skipped.
  if (entries < size_t(f->glyph_count) + 1) f->glyph_count = entries ? int(entries - 1) : 0;
  bool ok = true;
  for (size_t i = 0; i <= size_t(f->glyph_count) && entries; ++i) {
    // Short entries store half the offset: 0x0100 stands for byte 512.
    uint64_t at = entry == 4 ? loca.u32(i * 4, &ok) : uint64_t(loca.u16(i * 2, &ok)) * 2;
    if (!ok || at > glyf.length) return false;
  }
  return true;
}

// yMax of the outline of a code's glyph in 1000 units per em, or `missing`
// (also for a code without a glyph: not the box of glyph 0).
int glyph_top(const TtfFont *f, int code, int missing) {
  int glyph = ttf_glyph_index(f, code);
  if (glyph == 0) return missing;
  TtfSpan outline = ttf_glyph_outline(f, glyph);
  // An outline opens with ten bytes, the contour count and the box, and yMax is the last of these
  // words. A glyph without an outline, such as a blank, gives the fallback.
  bool ok = outline.length >= 10;
  int y = outline.s16(8, &ok);
  return ok ? scale_1000(f, y) : missing;
}

bool same_box(const TtfFont *f, int glyph_a, int glyph_b) {
  if (glyph_a == 0 || glyph_b == 0) return false;
  TtfSpan a = ttf_glyph_outline(f, glyph_a), b = ttf_glyph_outline(f, glyph_b);
  if (a.length < 10 || b.length < 10) return false;
  bool ok = true;
  // Words 2 to 8 are the box: xMin, yMin, xMax, yMax. They are compared after scaling, so a
  // difference that vanishes at 1000 units per em does not count.
  for (size_t at = 2; at <= 8; at += 2)
    if (scale_1000(f, a.s16(at, &ok)) != scale_1000(f, b.s16(at, &ok))) return false;
  return ok;
}

// Takes the heights from PCLT when both can be read, falls back to fixed values for CFF fonts and
// otherwise measures outlines. Measuring needs the chosen cmap, the em size and the checked loca,
// which is why ttf_parse calls it late.
void read_heights(TtfFont *f) {
  TtfSpan pclt = table_span(f, "PCLT");
  bool ok = pclt.length > 0;
  uint32_t x = pclt.u16(10, &ok), cap = pclt.u16(16, &ok);
  if (ok) {
    f->x_height = scale_1000(f, x);
    f->cap_height = scale_1000(f, cap);
    return;
  }
  if (ttf_find_table(f, "glyf") < 0 || f->is_cff) {
    f->cap_height = 600;
    f->x_height = 400;
    return;
  }
  f->x_height = glyph_top(f, 'x', 500);
  // The fallbacks differ on purpose of the comparison: with both letters missing, -1 against 500
  // leaves the flag false.
  f->h_at_x_height = glyph_top(f, 'h', -1) == f->x_height;
  f->cap_height = glyph_top(f, 'H', 500);
  f->k_boxes_equal = same_box(f, ttf_glyph_index(f, 'k'), ttf_glyph_index(f, 'K'));
}

void read_widths(TtfFont *f) {
  TtfSpan hhea = table_span(f, "hhea"), hmtx = table_span(f, "hmtx");
  bool ok = true;
  f->ascent = hhea.s16(4, &ok);
  f->descent = hhea.s16(6, &ok);
  uint32_t metrics = hhea.u16(34, &ok);
  f->widths.assign(size_t(f->glyph_count), 0);
  uint32_t advance = 0;
  double scale = 1000.0 / f->units_per_em;
  for (size_t i = 0; i < size_t(f->glyph_count); ++i) {
    // Glyphs from the hhea metric count on repeat the last advance, so a fixed-pitch font may
    // store a single entry for all its glyphs.
    if (i < metrics) {
      bool in = true;
      uint32_t a = hmtx.u16(4 * i, &in);
      if (in) advance = a;  // a short hmtx: the last advance read goes on
    }
    // Widths are rounded to the nearest unit, unlike scale_1000: 1366 at 2048 units per em gives
    // 667, where cutting would give 666.
    f->widths[i] = int(std::floor(scale * advance + 0.5));
  }
}

}  // namespace

uint32_t ttf_read_be(const uint8_t *bytes, size_t length, size_t at, int n, bool *ok) {
  // Testing at against length first keeps the subtraction from wrapping. Failure only clears *ok,
  // so a caller can make several reads and test the flag once at the end.
  if (n < 1 || n > 4 || at > length || length - at < size_t(n)) {
    *ok = false;
    return 0;
  }
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | bytes[at + size_t(i)];
  return v;
}
uint32_t ttf_read_u8(const uint8_t *b, size_t n, size_t at, bool *ok) { return ttf_read_be(b, n, at, 1, ok); }
uint32_t ttf_read_u16(const uint8_t *b, size_t n, size_t at, bool *ok) { return ttf_read_be(b, n, at, 2, ok); }
uint32_t ttf_read_u32(const uint8_t *b, size_t n, size_t at, bool *ok) { return ttf_read_be(b, n, at, 4, ok); }
int32_t ttf_read_s8(const uint8_t *b, size_t n, size_t at, bool *ok) { return int8_t(ttf_read_u8(b, n, at, ok)); }
// The cast reads the top bit as a sign: 0xFF38 becomes -200.
int32_t ttf_read_s16(const uint8_t *b, size_t n, size_t at, bool *ok) { return int16_t(ttf_read_u16(b, n, at, ok)); }
int32_t ttf_read_s32(const uint8_t *b, size_t n, size_t at, bool *ok) { return int32_t(ttf_read_u32(b, n, at, ok)); }

// The position is checked against the table here and against the file in ttf_read_u16, so a read
// cannot stray into a neighbouring table.
uint32_t TtfSpan::u16(uint64_t at, bool *ok) const {
  if (at + 2 > length) {
    *ok = false;
    return 0;
  }
  return ttf_read_u16(file, file_length, size_t(offset + at), ok);
}
uint32_t TtfSpan::u32(uint64_t at, bool *ok) const {
  if (at + 4 > length) {
    *ok = false;
    return 0;
  }
  return ttf_read_u32(file, file_length, size_t(offset + at), ok);
}
int32_t TtfSpan::s16(uint64_t at, bool *ok) const { return int16_t(u16(at, ok)); }

// The sum wraps modulo 2^32. The five bytes 00 00 00 01 02 count as 00000001 + 02000000 =
// 02000001.
uint32_t ttf_table_checksum(const uint8_t *bytes, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < length ? bytes[i + k] : 0);
    sum += word;
  }
  return sum;
}

// Parsing no bytes fails at the first read and the result is ignored, so the caller gets a font
// with its default values, to be released with ttf_free.
TtfFont *ttf_new(int header_only) {
  TtfFont *f = new TtfFont;
  ttf_init(f, header_only);
  return f;
}

void ttf_free(TtfFont *font) { delete font; }

bool ttf_init(TtfFont *font, int header_only) {
  std::vector<uint8_t> data;
  // The bytes are moved aside before the reset, which would otherwise wipe them, and moved back
  // without a copy.
  data.swap(font->data);
  *font = TtfFont();
  font->data.swap(data);
  return ttf_parse(font, header_only);
}

// The order matters: the directory serves all table lookups, head gives the scale and loca format,
// and check_loca may lower glyph_count before heights and widths rely on it. On failure the fields
// read so far stay filled in, so callers should discard the font.
bool ttf_parse(TtfFont *f, int header_only) {
  bool ok = true;
  if (!read_directory(f, &ok)) return false;
  uint32_t at = 0;
  f->loca_length = ttf_table_location(f, "loca", &at);
  f->loca_offset = at;
  f->name_offset = ttf_find_table(f, "name") >= 0 ? long(f->tables[size_t(ttf_find_table(f, "name"))].offset) : -1;
  f->glyf_length = ttf_table_location(f, "glyf", &f->glyf_offset);
  f->cmap_length = ttf_table_location(f, "cmap", &f->cmap_offset);
  read_os2(f);
  if (header_only) return true;
  if (!has_required_tables(f) || !read_head(f)) return false;
  read_cmap(f);
  TtfSpan maxp = table_span(f, "maxp");
  f->glyph_count = int(maxp.u16(4, &ok));
  if (!ok) return false;
  f->maxp_glyph_count = f->glyph_count;
  TtfSpan post = table_span(f, "post");
  // post is optional, so a failed read here leaves the angle at 0 and does not fail the parse.
  bool post_ok = true;
  // This is the upper half of a 16.16 number, which rounds down: -12.5 degrees is read as -13.
  int angle = post.s16(4, &post_ok);
  if (post_ok) f->italic_angle = angle;
  if (f->is_cff) {
    f->cff_length = ttf_table_location(f, "CFF ", &f->cff_offset);
  } else if (!check_loca(f)) {
    return false;
  }
  read_heights(f);
  read_widths(f);
  return true;
}

TtfFont *ttf_open_bytes(const uint8_t *bytes, size_t length, int header_only) {
  TtfFont *f = new TtfFont;
  if (length) f->data.assign(bytes, bytes + length);
  // Empty input skips the parse, which would refuse it, and returns a font with default values.
  if (length && !ttf_init(f, header_only)) {
    delete f;
    return nullptr;
  }
  return f;
}

TtfFont *ttf_open(const char *path, int header_only) {
  if (!path) return nullptr;
  FILE *file = std::fopen(path, "rb");
  if (!file) return nullptr;
  std::vector<uint8_t> bytes;
  bool read_ok = std::fseek(file, 0, SEEK_END) == 0;
  long size = read_ok ? std::ftell(file) : -1;
  // The size is checked before the buffer is allocated; a failed ftell gives -1 and is refused
  // here as well.
  read_ok = read_ok && size >= 0 && size <= FILE_MAX && std::fseek(file, 0, SEEK_SET) == 0;
  if (read_ok && size > 0) {
    bytes.resize(size_t(size));
    read_ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  std::fclose(file);
  if (!read_ok) return nullptr;
  TtfFont *f = new TtfFont;
  f->data.swap(bytes);
  if (!f->data.empty() && !ttf_init(f, header_only)) {
    delete f;
    return nullptr;
  }
  return f;
}

int ttf_find_table(const TtfFont *font, const char *tag) {
  // Tags are four bytes, so shorter names need their padding blank, as in "cvt ". When a tag
  // occurs twice, the first entry is used.
  if (!font || !tag || std::strlen(tag) != 4) return -1;
  uint32_t want = uint32_t(uint8_t(tag[0])) << 24 | uint32_t(uint8_t(tag[1])) << 16 |
                  uint32_t(uint8_t(tag[2])) << 8 | uint8_t(tag[3]);
  for (size_t i = 0; i < font->tables.size(); ++i)
    if (font->tables[i].tag == want) return int(i);
  return -1;
}

// A missing table and an empty one both give length 0; callers that must tell them apart use
// ttf_find_table.
uint32_t ttf_table_location(const TtfFont *font, const char *tag, uint32_t *offset) {
  int i = ttf_find_table(font, tag);
  if (i < 0) {
    if (offset) *offset = 0;
    return 0;
  }
  if (offset) *offset = font->tables[size_t(i)].offset;
  return font->tables[size_t(i)].length;
}

int ttf_find_cmap(const TtfFont *font, int platform, int encoding) {
  for (size_t i = 0; i < font->cmaps.size(); ++i)
    if (font->cmaps[i].platform == platform && font->cmaps[i].encoding == encoding) return int(i);
  return -1;
}

int ttf_cmap_platform(const TtfFont *font, int index) {
  return index >= 0 && size_t(index) < font->cmaps.size() ? font->cmaps[size_t(index)].platform : -1;
}

int ttf_cmap_encoding(const TtfFont *font, int index) {
  return index >= 0 && size_t(index) < font->cmaps.size() ? font->cmaps[size_t(index)].encoding : -1;
}

bool ttf_is_bold(const TtfFont *font) { return font->weight_class >= 550; }
bool ttf_is_italic(const TtfFont *font) { return font->italic != 0; }

TtfSpan ttf_glyph_outline(const TtfFont *f, int glyph) {
  TtfSpan none{f->data.data(), f->data.size(), 0, 0};
  if (f->is_cff || glyph < 0 || glyph >= f->glyph_count) return none;
  TtfSpan loca = ttf_loca_span(f), glyf = ttf_glyf_span(f);
  bool ok = true;
  uint64_t from, to;
  // An outline runs from its own loca entry to the next glyph's, so the last glyph relies on the
  // extra entry that check_loca accounts for.
  if (f->index_to_loc_format) {
    from = loca.u32(4 * uint64_t(glyph), &ok);
    to = loca.u32(4 * uint64_t(glyph) + 4, &ok);
  } else {
    from = uint64_t(loca.u16(2 * uint64_t(glyph), &ok)) * 2;
    to = uint64_t(loca.u16(2 * uint64_t(glyph) + 2, &ok)) * 2;
  }
  // Equal offsets mean a glyph without an outline. The span is then empty but keeps its place in
  // glyf, so ttf_glyph_location can still subtract the table's start.
  if (!ok || to <= from || to > glyf.length) return TtfSpan{none.file, none.file_length, glyf.offset + from, 0};
  return TtfSpan{none.file, none.file_length, glyf.offset + from, to - from};
}

long ttf_glyph_location(const TtfFont *font, int code, uint32_t *offset, int *glyph) {
  if (font->cmap_format != 4 || (!font->glyf_offset && !font->glyf_length)) return -1;
  // A code without a glyph resolves to 0, so the result then describes glyph 0. A return of 0
  // means an empty outline, as opposed to -1 for no usable glyph.
  if (*glyph == -1) *glyph = ttf_glyph_index(font, ttf_text_code(font, code));
  if (*glyph < 0 || *glyph >= font->glyph_count) return -1;
  TtfSpan outline = ttf_glyph_outline(font, *glyph);
  *offset = uint32_t(outline.offset - font->glyf_offset);
  return long(outline.length);
}
