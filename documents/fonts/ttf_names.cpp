// The Windows strings of a font's name table.
#include "documents/fonts/ttf_font.h"
#include "documents/fonts/ttf_tables.h"

// Searches the name table in record order for the first Windows string with the wanted name ID and
// returns a pointer into the font's own bytes, which is good only as long as font->data is
// unchanged. The short functions below pick the ID through the flags, where compatible outranks
// family and family outranks postscript. A font without a name table, a record list that is cut
// short or a search without a match gives null and a length of 0.
const uint8_t *ttf_name_lookup(const TtfFont *font, size_t *length, int compatible, int family,
                               int postscript, int *found) {
  *length = 0;
  if (found) *found = 0;
  uint32_t at = 0;
  uint32_t size = ttf_table_location(font, "name", &at);
  TtfSpan name{font->data.data(), font->data.size(), at, size};
  uint32_t want = compatible ? 18 : family ? 1 : postscript ? 6 : 4;
  bool ok = true;
  uint32_t count = name.u16(2, &ok), strings = name.u16(4, &ok);
  for (uint32_t i = 0; ok && i < count; ++i) {
    uint64_t r = 6 + 12 * uint64_t(i);
    uint32_t platform = name.u16(r, &ok), encoding = name.u16(r + 2, &ok);
    uint32_t language = name.u16(r + 4, &ok), id = name.u16(r + 6, &ok);
    uint32_t bytes = name.u16(r + 8, &ok), offset = name.u16(r + 10, &ok);
    if (!ok || platform != 3 || id != want || (language != 0 && language != 0x409) ||
        (encoding != 0 && encoding != 1 && encoding != 256))
      continue;
    uint64_t from = uint64_t(strings) + offset;
    // A string that would run past the table is passed over, and a later matching record can still
    // be used.
    if (from + bytes > size) continue;
    *length = bytes;
    if (found) *found = 1;
    return name.bytes() + from;
  }
  return nullptr;
}

const uint8_t *ttf_family_name(const TtfFont *font, size_t *length) {
  return ttf_name_lookup(font, length, 0, 1, 0, nullptr);
}
const uint8_t *ttf_postscript_name(const TtfFont *font, size_t *length) {
  return ttf_name_lookup(font, length, 0, 0, 1, nullptr);
}
const uint8_t *ttf_full_name(const TtfFont *font, size_t *length) {
  return ttf_name_lookup(font, length, 0, 0, 0, nullptr);
}
const uint8_t *ttf_compatible_full_name(const TtfFont *font, size_t *length) {
  return ttf_name_lookup(font, length, 1, 0, 0, nullptr);
}
