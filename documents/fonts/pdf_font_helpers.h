// Small helpers of the PDF font code: the font list, character classes of
// PDF text and page-text keywords, and the glyph-name table of a document.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct PdfFontRecord;
struct VectorWriterState;

// The same mapping as pdf_base14_name.
int pdf_base14_name_copy(char *name);

// Whether the state's font list lacks a font of that name and style.
bool pdf_font_is_new(const VectorWriterState *s, const std::string &name, int bold, int italic);
// Whether the list lacks that name in any style.
bool pdf_font_name_is_new(const VectorWriterState *s, const std::string &name);
// The last font of the list, or null.
const PdfFontRecord *pdf_font_list_last(const VectorWriterState *s);
// The first font of that name, or null.
const PdfFontRecord *pdf_find_font_by_name(const VectorWriterState *s, const std::string &name);
// Empties the font list.
void pdf_font_table_free(VectorWriterState *s);

bool char_is_digit(char c);
// '0'-'9', 'a'-'f' and 'A'-'F' to 0-15; -1 for other characters.
int hex_digit_value(char c);
// Tab, LF, FF, CR, blank and '%'.
bool pdf_char_is_delimiter(char c);
// The first position at or after `at` that holds no delimiter, -1 at the end.
long pdf_skip_blanks(const char *text, size_t length, size_t at);
// The position of the next line that starts with '/' (a page-text keyword)
// at or after `at`, -1 when there is none.
long pagetext_find_keyword(const char *text, size_t length, size_t at);
// Blanks of the text turned into dashes, in place.
void text_blanks_to_dashes(char *text);

// One glyph-name row: a name of up to 64 characters and its text of up to
// 255 (a backslash escapes the next character).
struct PdfGlyphName {
  std::string name, text;
};
// Reads pairs of double-quoted texts from `at` up to a "/End" keyword, one
// row per two lines. The position after the last row read.
size_t pdf_parse_glyph_names(const char *text, size_t length, size_t at,
                             std::vector<PdfGlyphName> *rows);
