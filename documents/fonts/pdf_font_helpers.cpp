// Small helpers of the PDF font code.
#include "documents/fonts/pdf_font_helpers.h"

#include <cstring>

#include "documents/fonts/pdf_fonts.h"
#include "documents/pagetext/writer_state.h"

int pdf_base14_name_copy(char *name) { return pdf_base14_name(name); }

bool pdf_font_is_new(const VectorWriterState *s, const std::string &name, int bold, int italic) {
  for (const PdfFontRecord &f : s->fonts)
    if (f.name == name && f.bold == bold && f.italic == italic) return false;
  return true;
}

bool pdf_font_name_is_new(const VectorWriterState *s, const std::string &name) {
  return pdf_find_font_by_name(s, name) == nullptr;
}

const PdfFontRecord *pdf_font_list_last(const VectorWriterState *s) {
  return s->fonts.empty() ? nullptr : &s->fonts.back();
}

const PdfFontRecord *pdf_find_font_by_name(const VectorWriterState *s, const std::string &name) {
  for (const PdfFontRecord &f : s->fonts)
    if (f.name == name) return &f;
  return nullptr;
}

void pdf_font_table_free(VectorWriterState *s) { s->fonts.clear(); }

bool char_is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool pdf_char_is_delimiter(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '%';
}

long pdf_skip_blanks(const char *text, size_t length, size_t at) {
  while (at < length && pdf_char_is_delimiter(text[at])) ++at;
  return at < length ? long(at) : -1;
}

long pagetext_find_keyword(const char *text, size_t length, size_t at) {
  for (size_t i = at; i < length; ++i)
    if (text[i] == '/' && (i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r')) return long(i);
  return -1;
}

void text_blanks_to_dashes(char *text) {
  for (; text && *text; ++text)
    if (*text == ' ') *text = '-';
}

namespace {

// A double-quoted text from `at` on its line, at most `limit` characters;
// the position after its closing quote, or `length` when there is none.
size_t quoted(const char *text, size_t length, size_t at, size_t limit, std::string *out) {
  while (at < length && text[at] != '"' && text[at] != '\n') ++at;
  if (at >= length || text[at] != '"') return length;
  out->clear();
  for (++at; at < length && text[at] != '"'; ++at) {
    if (text[at] == '\\' && at + 1 < length) ++at;
    if (out->size() < limit) out->push_back(text[at]);
  }
  return at < length ? at + 1 : length;
}

size_t next_line(const char *text, size_t length, size_t at) {
  while (at < length && text[at] != '\n') ++at;
  return at < length ? at + 1 : length;
}

}  // namespace

size_t pdf_parse_glyph_names(const char *text, size_t length, size_t at,
                             std::vector<PdfGlyphName> *rows) {
  while (at < length) {
    if (length - at >= 4 && std::strncmp(text + at, "/End", 4) == 0) break;
    PdfGlyphName row;
    size_t p = quoted(text, length, at, 64, &row.name);
    if (p >= length) break;
    p = next_line(text, length, p);
    p = quoted(text, length, p, 255, &row.text);
    if (p >= length && row.text.empty()) break;
    rows->push_back(row);
    at = next_line(text, length, p);
  }
  return at;
}
