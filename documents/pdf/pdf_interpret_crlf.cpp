// The embedding writer's walk over a page: the shared walk of the page
// interpreter with its own font blocks, text runs and text rotation.
#include "documents/pdf/pdf_interpret_crlf.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "documents/fonts/ttf_font.h"
#include "documents/pagetext/pagetext_syntax.h"
#include "documents/pdf/pdf_content.h"
#include "documents/pdf/pdf_interpret.h"
#include "korvex.h"

namespace {

constexpr size_t RUN_BYTES = 5000;
constexpr double MAX_SIZE = 10000;
constexpr double DEFAULT_SIZE = 12;

void emit_line(VectorWriterState *s, const std::string &text) {
  pdf_buffer_append(s, text.data(), text.size());
  pdf_buffer_append(s, "\r\n", 2);
}

// The record of a substitution row, added (with its program) on first use:
// its index, or a negative code.
int font_of_row(PdfEmbedPage *p, int row) {
  if (row < 0 || size_t(row) >= p->table.size()) row = 0;  // a caller's table of fewer rows
  const std::string name = pdf_font_table_name(p->table, row);
  for (size_t i = 0; i < p->fonts.size(); ++i)
    if (p->fonts[i].name == name) return int(i);
  PdfEmbedFont f;
  f.name = name;
  f.row = row;
  const int rc = pdf_font_open_program(p->table, &f, &p->programs);
  if (rc < 0) return rc;
  f.resource = "F" + std::to_string(p->s.pages_before * 10000 + int(p->fonts.size()));
  p->fonts.push_back(std::move(f));
  return int(p->fonts.size()) - 1;
}

long long font_block(void *context, size_t pos) {
  auto *p = static_cast<PdfEmbedPage *>(context);
  PdfFontAttributes a;
  const long long after = pdf_read_font_attributes(p->s.text, p->s.page_length, pos, &a);
  if (after < 0) return after;
  const int row = pdf_font_substitute_index(p->table, a.name.c_str(), pdf_font_style(a.bold, a.italic));
  const int font = font_of_row(p, row);
  if (font < 0) return font;
  p->current = font;
  // a height of 0 would make the text matrix singular
  p->size = a.height > MAX_SIZE ? MAX_SIZE : a.height >= 0.01 ? a.height : DEFAULT_SIZE;
  return after > (long long)pos ? after : (long long)pos + 1;
}

void rotate(void *context, double degrees) {
  auto *p = static_cast<PdfEmbedPage *>(context);
  const int r = pagetext_whole(degrees);
  p->rotation = r == 90 || r == 180 || r == 270 ? r : 0;
}

// The glyph of a code point in a font, 0 when it has none.
int glyph_in(const PdfEmbedPage *p, int font, uint32_t cp) {
  const TtfFont *program = p->fonts[size_t(font)].program.get();
  return cp > 0xFFFF ? 0 : ttf_glyph_index(program, ttf_text_code(program, int(cp)));
}

// The font and glyph a code point is drawn with: the current font, else the
// symbol row's font; a character that neither has is drawn as the
// replacement character (or '?'), never as glyph 0, which a PDF/A reader
// takes for a character missing from the font.
int glyph_for(PdfEmbedPage *p, uint32_t cp, int *font) {
  if (const int g = glyph_in(p, *font, cp)) return g;
  const int fallback = font_of_row(p, pdf_font_substitute_index(p->table, "Symbol", 1));
  for (uint32_t c : {cp, uint32_t(0xFFFD), uint32_t('?')}) {
    if (const int g = glyph_in(p, *font, c)) return g;
    if (fallback >= 0 && fallback != *font) {
      if (const int g = glyph_in(p, fallback, c)) {
        *font = fallback;
        return g;
      }
    }
  }
  return 0;
}

// The glyphs of one run, each font's stretch as its own string. A text
// rotation brackets the run in its own graphics state, outside the text
// object: "q" and "cm" are not allowed inside one.
size_t text_run(void *context, size_t pos, bool utf16) {
  auto *p = static_cast<PdfEmbedPage *>(context);
  VectorWriterState *s = &p->s;
  std::vector<char> raw(RUN_BYTES);
  int n = 0;
  const size_t next = pagetext_scan_run(s->text, s->page_length, pos, utf16, false, raw.data(),
                                        raw.size(), &n);
  if (p->current < 0) {
    // runs before any font block are set in the sans-serif row
    const int font = font_of_row(p, pdf_font_substitute_index(p->table, "Arial", 1));
    if (font < 0) {
      p->error = font;
      return s->page_length;
    }
    p->current = font;
  }
  const bool symbol_row = p->fonts[size_t(p->current)].row == 0;
  const std::vector<uint32_t> cps = pdf_run_code_points(raw.data(), size_t(n), utf16, symbol_row);
  if (cps.empty()) return next;

  pdf_emit_text_colour(s);
  const int r = p->rotation;
  int outer = p->in_force;
  if (r != 0) {
    pdf_close_text_object(s, false);
    if (r == 90) pdf_emit(s, "q 0 -1 1 0 0 %d cm\r\n", s->page_height);
    else if (r == 180) pdf_emit(s, "q -1 0 0 -1 %d %d cm\r\n", s->page_width, s->page_height);
    else pdf_emit(s, "q 0 1 -1 0 %d 0 cm\r\n", s->page_width);
  }
  if (!s->text_open) {
    emit_line(s, "BT");
    s->text_open = 1;
  }
  const double H = r == 90 || r == 270 ? s->page_width : s->page_height;
  pdf_emit(s, "%.2f 0 0 %.2f %.2f %.2f Tm\r\n", p->size, p->size, s->x, H - s->y - 1);
  std::string glyphs;
  auto flush = [&]() {
    if (!glyphs.empty()) emit_line(s, "<" + glyphs + "> Tj");
    glyphs.clear();
  };
  for (uint32_t cp : cps) {
    int font = p->current;
    const int glyph = glyph_for(p, cp, &font);
    PdfEmbedFont &f = p->fonts[size_t(font)];
    if (font != p->in_force) {
      flush();
      emit_line(s, "/" + f.resource + " 1 Tf");
      p->in_force = font;
    }
    f.drawn = true;
    if (glyph != 0) f.glyphs.emplace(cp, glyph);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", unsigned(glyph));
    glyphs += hex;
  }
  flush();
  if (r != 0) {
    emit_line(s, "ET");
    emit_line(s, "Q");
    s->text_open = 0;
    p->in_force = outer;  // the font set inside ends with the state
  }
  return next;
}

}  // namespace

PdfEmbedPage::~PdfEmbedPage() {
  mem_free(s.content);
  delete[] s.run;
}

int pdf_page_prepare_crlf(PdfEmbedPage *p) {
  const int rc = pdf_page_prepare(&p->s);
  p->s.fonts.clear();  // the standard fonts of the other writer
  p->current = -1;
  p->rotation = 0;
  p->in_force = -1;
  return rc;
}

int pdf_interpret_page_crlf(PdfEmbedPage *p) {
  PdfWalkHooks hooks;
  hooks.context = p;
  hooks.font = font_block;
  hooks.text_run = text_run;
  hooks.rotate = rotate;
  p->error = 0;
  const int rc = pdf_walk_page(&p->s, &hooks);
  return rc < 0 ? rc : p->error;
}
