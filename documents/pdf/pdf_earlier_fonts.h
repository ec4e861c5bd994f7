// The embedded fonts of the pages the embedding writer wrote earlier into a
// stream, so that a new page draws with them instead of embedding its fonts
// again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct StreamRecord;
struct PdfEarlierDocument;

struct PdfEarlierFont {
  int object = 0;    // the Type0 font
  std::string name;  // its base font without the subset tag
  std::map<uint32_t, int> glyphs;  // code point to glyph, from its ToUnicode map
};

// Our Type0 fonts that the latest 64 earlier pages use, the latest pages
// first, at most `limit` of them; fonts of another form are passed over.
std::vector<PdfEarlierFont> pdf_read_earlier_fonts(StreamRecord *stream, const PdfEarlierDocument &d,
                                                   size_t limit);
