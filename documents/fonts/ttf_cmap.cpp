// Character codes to glyph numbers on the font's Windows character map
// (subtable formats 0, 4 and 6).
#include "documents/fonts/ttf_font.h"
#include "documents/fonts/ttf_tables.h"

namespace {

// The subtable from its start to the end of the cmap table.
TtfSpan subtable(const TtfFont *f, const TtfCmapRecord &r) {
  // A record that starts at or past the end of cmap gets an empty span, so reads through it fail
  // and the lookup ends at glyph 0.
  uint64_t end = uint64_t(f->cmap_offset) + f->cmap_length;
  uint64_t length = r.offset < end ? end - r.offset : 0;
  return TtfSpan{f->data.data(), f->data.size(), r.offset, length};
}

// Segments lie in four parallel arrays, with two spare bytes after the first. With three segments,
// seg_x2 is 6 and the arrays start at 14, 22, 28 and 34.
uint32_t format4(const TtfSpan &t, uint32_t code, bool *ok) {
  uint32_t seg_x2 = t.u16(6, ok);
  uint32_t segs = seg_x2 / 2;
  if (!*ok || segs == 0) return 0;
  const uint64_t ends = 14, starts = 16 + uint64_t(seg_x2), deltas = starts + seg_x2,
                 ranges = deltas + seg_x2;
  // Past the last segment's end there is no glyph; ruling this out first guarantees that the
  // search below has a segment to find.
  if (code > t.u16(ends + 2 * uint64_t(segs - 1), ok)) return 0;
  uint32_t lo = 0, hi = segs - 1;  // the first segment whose end is not below the code
  while (lo < hi && *ok) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (t.u16(ends + 2 * uint64_t(mid), ok) < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  uint32_t start = t.u16(starts + 2 * uint64_t(lo), ok);
  uint32_t delta = t.u16(deltas + 2 * uint64_t(lo), ok);
  uint64_t range_at = ranges + 2 * uint64_t(lo);
  uint32_t range = t.u16(range_at, ok);
  if (!*ok || code < start) return 0;
  // The delta wraps at 16 bits: code 0x41 with delta 0xFFE3 gives glyph 0x24.
  if (range == 0) return (code + delta) & 0xFFFF;
  // The range value counts bytes from its own position in the array, hence range_at in the sum. A
  // stored 0 means no glyph and takes no delta.
  uint32_t glyph = t.u16(range_at + range + 2 * uint64_t(code - start), ok);
  return glyph ? (glyph + delta) & 0xFFFF : 0;
}

uint32_t format6(const TtfSpan &t, uint32_t code, bool *ok) {
  uint32_t first = t.u16(6, ok), count = t.u16(8, ok);
  if (code < first || code - first >= count) return 0;
  return t.u16(10 + 2 * uint64_t(code - first), ok);
}

uint32_t format0(const TtfSpan &t, uint32_t code, int length, bool *ok) {
  // Six header bytes precede the glyph bytes, so a length of 262 allows codes up to 255. The
  // signed comparison also turns away lengths below 7.
  if (int64_t(code) > int64_t(length) - 7) return 0;
  uint64_t at = 6 + uint64_t(code);
  if (at >= t.length) {
    *ok = false;
    return 0;
  }
  return t.file[t.offset + at];
}

}  // namespace

int ttf_glyph_index(const TtfFont *font, int code) {
  if (!font || font->cmap_chosen < 0 || size_t(font->cmap_chosen) >= font->cmaps.size() || code < 0 ||
      code > 0xFFFF)
    return 0;
  const TtfCmapRecord &r = font->cmaps[size_t(font->cmap_chosen)];
  TtfSpan t = subtable(font, r);
  bool ok = true;
  uint32_t glyph = 0;
  if (r.format == 4)
    glyph = format4(t, uint32_t(code), &ok);
  else if (r.format == 6)
    glyph = format6(t, uint32_t(code), &ok);
  else if (r.format == 0)
    glyph = format0(t, uint32_t(code), r.length, &ok);
  if (!ok || (font->glyph_count > 0 && glyph >= uint32_t(font->glyph_count))) return 0;
  return int(glyph);
}

void ttf_glyph_indices(const TtfFont *font, int count, const int *codes, int *glyphs) {
  for (int i = 0; i < count; ++i) glyphs[i] = ttf_glyph_index(font, codes[i]);
}

// With a first character index of 0xF020, 'A' (65) is looked up as 0xF041.
int ttf_text_code(const TtfFont *font, int code) {
  return font->first_char_index > 61000 ? code + font->first_char_index - 32 : code;
}
