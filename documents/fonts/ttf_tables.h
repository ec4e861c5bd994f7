// Inside the font code: bounds-checked views of a font's tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "documents/fonts/ttf_font.h"

// A range of the file bytes (a table or an outline). Reads past the range
// or the file give 0 and clear *ok.
struct TtfSpan {
  const uint8_t *file = nullptr;
  size_t file_length = 0;
  uint64_t offset = 0;  // in the file
  uint64_t length = 0;

  uint32_t u16(uint64_t at, bool *ok) const;
  uint32_t u32(uint64_t at, bool *ok) const;
  int32_t s16(uint64_t at, bool *ok) const;
  const uint8_t *bytes() const { return file + offset; }
};

inline TtfSpan ttf_glyf_span(const TtfFont *f) {
  return TtfSpan{f->data.data(), f->data.size(), f->glyf_offset, f->glyf_length};
}
inline TtfSpan ttf_loca_span(const TtfFont *f) {
  return TtfSpan{f->data.data(), f->data.size(), uint64_t(f->loca_offset >= 0 ? f->loca_offset : 0), f->loca_length};
}

// The outline of a glyph in glyf (length 0 for an empty glyph, a glyph
// number outside the count or a font without glyf).
TtfSpan ttf_glyph_outline(const TtfFont *font, int glyph);
