// Embedded TrueType fonts as composite PDF fonts: a Type0 font with
// Identity-H encoding over a CIDFontType2 descendant whose CIDs are the
// glyph numbers of the program, with its widths, a font descriptor, the
// font program (a subset keeping the glyph numbering, or the whole file), a
// CIDSet for a subset and a ToUnicode map of every character drawn.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "documents/fonts/pdf_embed_fonts.h"

class PdfTail;

// The font's objects from object `first` on, the Type0 font last (its
// number goes to font->object): the next free object number, or a
// negative code when the program cannot be subset.
int pdf_write_type0_font(PdfTail &t, PdfEmbedFont *font, bool subset, int first,
                         std::vector<int64_t> *offsets);

// The name a font goes by in the document: blanks become dashes.
std::string pdf_font_base_name(const std::string &name);
// Six capital letters and '+', taken from the font name and the glyphs
// drawn, so that different subsets of one font carry different names.
std::string pdf_subset_tag(const PdfEmbedFont &font);
// The ToUnicode CMap of the drawn characters: one entry per glyph (the
// lowest code point drawn with it), glyph 0 left out.
std::string pdf_tounicode_cmap(const std::map<uint32_t, int> &glyphs);
// The "/W" array of the glyphs, from the program's advance widths.
std::string pdf_widths_array(const std::vector<int> &widths, const std::vector<int> &glyphs);
// A bit per glyph number, the high bit of the first byte for glyph 0.
std::string pdf_cidset(const std::vector<int> &glyphs);
// The code point to glyph entries of a ToUnicode CMap of ours: the map
// pdf_tounicode_cmap writes, read back.
std::map<uint32_t, int> pdf_parse_tounicode(const std::string &cmap);
