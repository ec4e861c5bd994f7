// Page font lists, base-14 names and font dictionaries of the PDF/A writer;
// the font substitution table of the embedding writer.
#include "documents/fonts/pdf_fonts.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "core/stream.h"
#include "documents/pagetext/pagetext_syntax.h"
#include "documents/pagetext/writer_state.h"
#include "documents/pdf/pdf_tail.h"
#include "korvex.h"

namespace {

constexpr size_t FACE_NAME_MAX = 32;

void put(VectorWriterState *s, const std::string &text) { vector_put(s, text.data(), text.size()); }

void put_line(VectorWriterState *s, const std::string &text) {
  put(s, text);
  put(s, s->line_end);
}

bool begins(const std::string &text, const char *prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Only digits and blanks are kept from the "/FontBBox" and "/FontWidths"
// texts, in their brackets, so that nothing else can enter the dictionary.
std::string number_array(const char *value) {
  std::string out = "[";
  for (const char *p = value; *p; ++p)
    if ((*p >= '0' && *p <= '9') || *p == ' ' || *p == '-') out += *p;
  out += "]";
  return out;
}

}  // namespace

int pdf_base14_name(char *name) {
  static const struct { const char *prefix, *base; } kMap[] = {
      {"Times", "Times-Roman"}, {"Arial", "Helvetica"}, {"Couri", "Courier"}, {"Symbo", "Symbol"}};
  for (const auto &m : kMap) {
    if (std::strncmp(name, m.prefix, 5) == 0) {
      std::strcpy(name, m.base);  // every caller's buffer holds 12 bytes
      return 0;
    }
  }
  char *out = name;
  for (char *p = name; *p; ++p)
    if (*p != ' ') *out++ = *p;
  *out = 0;
  // names that already are standard fonts stay standard
  for (const char *standard : {"Helvetica", "Courier", "Times-Roman", "Symbol", "ZapfDingbats"})
    if (std::strcmp(name, standard) == 0) return 0;
  return 1;
}

void pdf_font_name_value(const char *value, char *name, size_t size) {
  size_t n = 0;
  size_t limit = size - 1 < FACE_NAME_MAX ? size - 1 : FACE_NAME_MAX;
  for (const char *p = value; *p && n < limit; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // a PDF name: no delimiters, no controls
    if (c <= ' ' && c != ' ') continue;
    if (c > 126 || std::strchr("()<>[]{}/%#", c)) continue;
    name[n++] = char(c);
  }
  name[n] = 0;
  if (n == 0) std::snprintf(name, size, "Helvetica");
}

int pdf_collect_fonts(VectorWriterState *s) {
  char value[2048];
  int found;
  size_t pos = 0;
  while (pos < s->page_length) {
    size_t at = pagetext_find_state_value(s, "/FontName", pos, value, sizeof value, &found);
    if (found != 0) break;
    char name[64];
    pdf_font_name_value(value, name, sizeof name);
    int truetype = pdf_base14_name(name);
    auto int_of = [&](const char *key) {
      char v[64];
      int f;
      pagetext_find_state_value(s, key, at, v, sizeof v, &f);
      return f == 0 ? pdf_parse_uint(v) : 0;
    };
    int bold = int_of("/FontBold"), italic = int_of("/FontItalic");
    bool known = false;
    for (const PdfFontRecord &f : s->fonts)
      known = known || (f.name == name && f.bold == bold && f.italic == italic);
    if (!known) {
      PdfFontRecord f;
      f.name = name;
      f.bold = bold;
      f.italic = italic;
      char v[64];
      int fh;
      pagetext_find_state_value(s, "/FontHeight", at, v, sizeof v, &fh);
      double height = fh == 0 ? pagetext_parse_real(v) : 0;
      f.height = pagetext_whole(std::fmin(std::fabs(height), 1e6));
      f.underline = int_of("/FontUnderline");
      f.ascent = int_of("/FontAscent");
      f.descent = int_of("/FontDescent");
      int fb, fw;
      pagetext_find_state_value(s, "/FontBBox", at, value, sizeof value, &fb);
      if (fb == 0) f.bbox = number_array(value);
      static char widths[4096];
      pagetext_find_state_value(s, "/FontWidths", at, widths, sizeof widths, &fw);
      if (fw == 0) f.widths = number_array(widths);
      f.number = int(s->fonts.size());
      f.resource = "F" + std::to_string(s->pages_before * 10000 + f.number);
      f.truetype = truetype || (begins(f.name, "Symbo") && (bold || italic));
      s->fonts.push_back(std::move(f));
    }
    pos = at + 1;
  }
  // text runs before any font block are set in Helvetica
  if (s->fonts.empty() && pagetext_find(s->text, s->page_length, 0, "%%SOT") < s->page_length) {
    PdfFontRecord f;
    f.name = "Helvetica";
    f.height = 12;
    f.resource = "F" + std::to_string(s->pages_before * 10000);
    s->fonts.push_back(std::move(f));
  }
  return 0;
}

int pdf_write_font_dict(VectorWriterState *s, int n) {
  if (n < 0 || size_t(n) >= s->fonts.size()) return IMG_ERR_NO_MEMORY;
  const PdfFontRecord &f = s->fonts[size_t(n)];
  put_line(s, "/Type /Font");
  put_line(s, f.truetype ? "/Subtype /TrueType" : "/Subtype /Type1");
  put_line(s, "/Encoding /WinAnsiEncoding");
  bool times = begins(f.name, "Times");
  bool styled = f.bold || f.italic;
  std::string base;
  if (times) base = styled ? "/BaseFont /Times" : "/BaseFont /" + f.name;
  else if (f.name.size() > 6 && f.name[6] == '+') base = "/BaseFont /Times";
  else base = "/BaseFont /" + f.name;
  if (f.bold && f.italic) base += times ? "-BoldItalic" : "-BoldOblique";
  else if (f.bold) base += "-Bold";
  else if (f.italic) base += times ? "-Italic" : "-Oblique";
  put_line(s, base);
  if (f.truetype) {
    // a font without a program still needs its widths and descriptor; each
    // run holds one character placed on its own, so the default width
    // changes no position
    std::string widths = f.widths;
    if (widths.size() < 3) {
      widths = "[";
      for (int c = 0; c < 256; ++c) widths += c ? " 600" : "600";
      widths += "]";
    }
    char line[512];
    std::snprintf(line, sizeof line, "/FontDescriptor <</Type/FontDescriptor/FontBBox%s/FontName/%s"
                  "/Flags 32/StemV 88/CapHeight 718/Ascent %d/Descent %d/ItalicAngle 0>>",
                  f.bbox.empty() ? "[0 0 1000 1000]" : f.bbox.c_str(), f.name.c_str(), f.ascent ? f.ascent : 718,
                  f.descent ? -(f.descent < 0 ? -f.descent : f.descent) : -207);
    put(s, "/FirstChar 0/LastChar 255/Widths " + widths + " ");
    put_line(s, line);
  }
  return 0;
}

// ---- The substitution table ------------------------------------------------

int pdf_font_style(int bold, int italic) {
  return bold && italic ? 8 : bold ? 2 : italic ? 4 : 1;
}

std::vector<PdfFontSubstitution> pdf_font_table_default() {
  static const struct { const char *family; int style; const char *name, *file; } kRows[] = {
      {"Symbol", 1, "DejaVuSans", "DejaVuSans"},
      {"Courier", 1, "LiberationMono-Regular", "LiberationMono-Regular"},
      {"Courier", 2, "LiberationMono-Bold", "LiberationMono-Bold"},
      {"Courier", 4, "LiberationMono-Italic", "LiberationMono-Italic"},
      {"Courier", 8, "LiberationMono-BoldItalic", "LiberationMono-BoldItalic"},
      {"Times", 1, "LiberationSerif-Regular", "LiberationSerif-Regular"},
      {"Times", 2, "LiberationSerif-Bold", "LiberationSerif-Bold"},
      {"Times", 4, "LiberationSerif-Italic", "LiberationSerif-Italic"},
      {"Times", 8, "LiberationSerif-BoldItalic", "LiberationSerif-BoldItalic"},
      {"Arial", 1, "LiberationSans-Regular", "LiberationSans-Regular"},
      {"Arial", 2, "LiberationSans-Bold", "LiberationSans-Bold"},
      {"Arial", 4, "LiberationSans-Italic", "LiberationSans-Italic"},
      {"Arial", 8, "LiberationSans-BoldItalic", "LiberationSans-BoldItalic"},
  };
  std::vector<PdfFontSubstitution> table;
  for (const auto &r : kRows) table.push_back({r.family, r.name, r.file, r.style});
  return table;
}

std::vector<PdfFontSubstitution> pdf_font_table_parse(const char *block, size_t length) {
  std::vector<PdfFontSubstitution> table;
  if (block == nullptr || length <= 4) return table;
  size_t p = 0;
  while (p < length) {
    size_t eol = p;
    while (eol < length && block[eol] != '\r' && block[eol] != '\n' && block[eol] != 0) ++eol;
    std::string fields[5];
    int k = 0;
    for (size_t i = p; i < eol; ++i) {
      if (block[i] == ',' && k < 4) {
        ++k;
        continue;
      }
      fields[k] += block[i];
    }
    if (eol > p) {
      PdfFontSubstitution row;
      for (char c : fields[0])
        if (c != ' ') row.family += c;
      auto trimmed = [](const std::string &f) {
        size_t a = f.find_first_not_of(' ');
        return a == std::string::npos ? std::string() : f.substr(a);
      };
      row.font_name = trimmed(fields[1]).substr(0, 31);
      row.file = trimmed(fields[2]).substr(0, 63);
      row.family = row.family.substr(0, 31);
      row.style = pdf_font_style(fields[3].find('1') != std::string::npos,
                                 fields[4].find('1') != std::string::npos);
      table.push_back(std::move(row));
    }
    p = eol;
    while (p < length && (block[p] == '\r' || block[p] == '\n' || block[p] == 0)) ++p;
  }
  return table;
}

std::vector<PdfFontSubstitution> pdf_font_table_load() {
  const ProcessSettings &settings = process_settings();
  if (settings.pdfa_fontmap && settings.pdfa_fontmap_length > 0)
    return pdf_font_table_parse(static_cast<const char *>(settings.pdfa_fontmap),
                                size_t(settings.pdfa_fontmap_length));
  return pdf_font_table_default();
}

int pdf_font_substitute_index(const std::vector<PdfFontSubstitution> &table, const char *name,
                              int style) {
  bool prefixed = std::strlen(name) > 7 && name[6] == '+';
  std::string n = prefixed ? name + 7 : name;
  std::string family;
  auto starts = [&](const char *p) { return n.compare(0, std::strlen(p), p) == 0; };
  if (n == "Courier New") family = "Courier";
  else if (n == "TimesRoman" || n == "Times New Roman") family = "Times";
  else if (n == "ArialMT") family = "Arial";
  else if (starts("Arial") || starts("Courier") || starts("Times")) family = prefixed ? name : n;
  else if (n == "Helvetica") family = "Arial";
  else if (!prefixed) {
    if (starts("Couri") || starts("Mono")) family = "Courier";
    else if (starts("Symbo")) family = "Symbol";
    else family = "Times";
  }
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].family == family && table[i].style == style) return int(i);
  return style == 2 ? 6 : style == 4 ? 7 : style == 8 ? 8 : 5;
}

std::string pdf_font_table_name(const std::vector<PdfFontSubstitution> &table, int row) {
  if (row < 0 || size_t(row) >= table.size()) return "LiberationMono-Regular";
  return table[size_t(row)].font_name;
}

int pdfa_set_fontmap(const void *block, int length) {
  if (length < 6) return 1;
  process_settings().pdfa_fontmap = block;
  process_settings().pdfa_fontmap_length = length;
  return 0;
}

int pdfa_set_fontpath(const char *path, int strict) {
  if (path == nullptr || std::strlen(path) < 6) return 1;
  std::snprintf(process_settings().pdfa_fontpath, sizeof process_settings().pdfa_fontpath, "%s",
                path);
  return font_dir_check(path, strict);
}
