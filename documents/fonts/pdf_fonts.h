// Fonts of PDF pages: the page's font list, the base-14 names, the font
// dictionaries of the PDF/A writer and the font substitution table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct VectorWriterState;

// Maps a face name in place: "Times..." to "Times-Roman", "Arial..." to
// "Helvetica", "Couri..." to "Courier", "Symbo..." to "Symbol" (0); any
// other name loses its blanks (1).
int pdf_base14_name(char *name);
// The "/FontName" value as a face name: at most 32 characters.
void pdf_font_name_value(const char *value, char *name, size_t size);

// The page's fonts, one record per mapped name and style: 0 or
// IMG_ERR_NO_MEMORY.
int pdf_collect_fonts(VectorWriterState *s);
// The dictionary body of font n into the state's stream: 0, or
// IMG_ERR_NO_MEMORY when the page has no such font.
int pdf_write_font_dict(VectorWriterState *s, int n);

struct PdfFontSubstitution {
  std::string family, font_name, file;
  int style = 1;  // 1 regular, 2 bold, 4 italic, 8 bold italic
};
// The caller's font map block when one is set, else the built-in rows.
std::vector<PdfFontSubstitution> pdf_font_table_load();
std::vector<PdfFontSubstitution> pdf_font_table_default();
std::vector<PdfFontSubstitution> pdf_font_table_parse(const char *block, size_t length);
int pdf_font_substitute_index(const std::vector<PdfFontSubstitution> &table, const char *name,
                              int style);
// The row's font name, "LiberationMono-Regular" past the table.
std::string pdf_font_table_name(const std::vector<PdfFontSubstitution> &table, int row);
int pdf_font_style(int bold, int italic);
