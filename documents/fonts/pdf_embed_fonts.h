// Fonts of the embedding PDF writer: the page's font records, each with its
// TrueType program found through the font substitution table and the font
// folder, the attributes of a "/Font" block, and the characters of text
// runs as Unicode code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "documents/fonts/pdf_fonts.h"

struct TtfFont;

// One font file the page draws with.
struct PdfEmbedFont {
  std::string resource;  // "F<n>", without the '/'
  std::string name;      // the substitution row's font name
  int row = 0;
  std::string path;                  // the font file
  std::shared_ptr<TtfFont> program;  // never null once the record stands
  // What the page draws with it: each code point with the glyph it is drawn
  // as (glyph numbers are the CIDs of the embedded font).
  std::map<uint32_t, int> glyphs;
  bool drawn = false;  // a glyph was drawn, perhaps only glyph 0
  int object = 0;      // the Type0 font object, once written or found
};

// The attribute lines of a "/Font" block.
struct PdfFontAttributes {
  std::string name;
  double height = 0;
  int bold = 0, italic = 0, underline = 0;
};

// The attributes of the block whose "Font" keyword is at pos; a block ends
// at the next block, the next text run or the page end. The position after
// its last attribute line, or IMG_ERR_NO_MEMORY when the block has no
// "/FontName" or no "/FontHeight".
long long pdf_read_font_attributes(const char *text, size_t end, size_t pos, PdfFontAttributes *out);

// The font file of a substitution row: the file name (".ttf" added unless
// it has an extension of its own) in the font folder when one is set, else
// in the folders the system installs its TrueType fonts in. Empty when no
// such file exists.
std::string pdf_font_file_path(const PdfFontSubstitution &row);

// Opens the record's program from its row (programs already open are
// shared through `open`, keyed by path): 0, IMG_ERR_OPEN when the file is
// missing or unreadable, IMG_ERR_UNKNOWN for a font with CFF outlines,
// which this writer does not embed.
int pdf_font_open_program(const std::vector<PdfFontSubstitution> &table, PdfEmbedFont *font,
                          std::map<std::string, std::shared_ptr<TtfFont>> *open);

// The code points of a run: UTF-16LE units (surrogate pairs joined), or
// bytes read as Windows-1252; codes below 32 become blanks. In the symbol
// row's font the byte 0xB7 is the bullet U+2022.
std::vector<uint32_t> pdf_run_code_points(const char *run, size_t n, bool utf16, bool symbol_row);

// Whether the embedding writer embeds subsets (the default) or whole font
// files; for the tests of both forms.
void pdf_set_font_subsetting(bool on);
bool pdf_font_subsetting();
