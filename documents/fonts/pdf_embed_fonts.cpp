// Font records of the embedding PDF writer: "/Font" blocks, font files and
// the characters of text runs.
#include "documents/fonts/pdf_embed_fonts.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "core/settings.h"
#include "documents/fonts/ttf_font.h"
#include "documents/pagetext/pagetext_syntax.h"
#include "documents/pdf/pdf_interpret.h"
#include "documents/pdf/pdf_tail.h"
#include "korvex.h"

namespace {

// Where the system installs the TrueType files of the substitution table.
const char *const kFontFolders[] = {"/usr/share/fonts/truetype/liberation2",
                                    "/usr/share/fonts/truetype/dejavu"};

bool g_subset = true;

constexpr size_t PROGRAMS_KEPT = 16;

bool is_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Font programs read before, kept while their file stays as it was: a
// document of many pages reads each face once.
std::shared_ptr<TtfFont> read_program(const std::string &path) {
  struct Kept {
    std::shared_ptr<TtfFont> program;
    off_t size;
    time_t changed;
  };
  static std::mutex lock;
  static std::map<std::string, Kept> kept;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return nullptr;
  std::lock_guard<std::mutex> hold(lock);
  auto it = kept.find(path);
  if (it != kept.end() && it->second.size == st.st_size && it->second.changed == st.st_mtime)
    return it->second.program;
  std::shared_ptr<TtfFont> program(ttf_open(path.c_str(), 0), ttf_free);
  if (!program || program->data.empty()) return nullptr;
  if (kept.size() >= PROGRAMS_KEPT) kept.clear();
  kept[path] = Kept{program, st.st_size, st.st_mtime};
  return program;
}

// The next "/Font" block or text run after pos: where a block's lines end.
size_t block_end(const char *text, size_t end, size_t pos) {
  size_t stop = pagetext_find(text, end, pos, "%%SOT");
  for (size_t at = pos; (at = pagetext_find(text, stop, at + 1, "/Font")) < stop;) {
    const char after = at + 5 < end ? text[at + 5] : '\n';
    if (after < 'A') return at;
  }
  return stop;
}

}  // namespace

long long pdf_read_font_attributes(const char *text, size_t end, size_t pos, PdfFontAttributes *out) {
  const size_t stop = block_end(text, end, pos);
  char value[256];
  int found;
  size_t furthest = pos;
  auto look = [&](const char *key) {
    const size_t at = pagetext_find_value(text, stop, key, pos, value, sizeof value, &found);
    if (found == 0 && at > furthest) furthest = at;
    return found == 0;
  };
  if (!look("/FontName")) return IMG_ERR_NO_MEMORY;
  char name[64];
  pdf_font_name_value(value, name, sizeof name);
  out->name = name;
  if (!look("/FontHeight")) return IMG_ERR_NO_MEMORY;
  out->height = std::fabs(pagetext_parse_real(value));
  out->bold = look("/FontBold") ? pdf_parse_uint(value) : 0;
  out->italic = look("/FontItalic") ? pdf_parse_uint(value) : 0;
  out->underline = look("/FontUnderline") ? pdf_parse_uint(value) : 0;
  return (long long)furthest;
}

std::string pdf_font_file_path(const PdfFontSubstitution &row) {
  std::string file = row.file;
  if (file.empty() || file.find('/') != std::string::npos) return "";
  if (file.size() < 4 || file[file.size() - 4] != '.') file += ".ttf";
  const char *folder = process_settings().pdfa_fontpath;
  if (folder[0]) {
    std::string path = folder;
    if (path.back() != '/') path += '/';
    path += file;
    return is_file(path) ? path : "";
  }
  for (const char *f : kFontFolders) {
    const std::string path = std::string(f) + "/" + file;
    if (is_file(path)) return path;
  }
  return "";
}

int pdf_font_open_program(const std::vector<PdfFontSubstitution> &table, PdfEmbedFont *font,
                          std::map<std::string, std::shared_ptr<TtfFont>> *open) {
  if (font->row < 0 || size_t(font->row) >= table.size()) return IMG_ERR_OPEN;
  font->path = pdf_font_file_path(table[size_t(font->row)]);
  if (font->path.empty()) return IMG_ERR_OPEN;
  auto known = open->find(font->path);
  if (known == open->end()) {
    std::shared_ptr<TtfFont> program = read_program(font->path);
    if (!program) return IMG_ERR_OPEN;
    known = open->emplace(font->path, program).first;
  }
  // CFF outlines would need a FontFile3 program of another form
  if (known->second->is_cff) return IMG_ERR_UNKNOWN;
  font->program = known->second;
  return 0;
}

std::vector<uint32_t> pdf_run_code_points(const char *run, size_t n, bool utf16, bool symbol_row) {
  std::vector<uint32_t> out;
  auto add = [&out](uint32_t c) { out.push_back(c < 0x20 ? 0x20 : c); };
  if (!utf16) {
    for (size_t i = 0; i < n; ++i) {
      const unsigned char b = static_cast<unsigned char>(run[i]);
      add(symbol_row && b == 0xB7 ? 0x2022 : pdf_winansi_unicode(b));
    }
    return out;
  }
  for (size_t i = 0; i + 1 < n; i += 2) {
    uint32_t u = uint8_t(run[i]) | uint32_t(uint8_t(run[i + 1])) << 8;
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
      const uint32_t low = uint8_t(run[i + 2]) | uint32_t(uint8_t(run[i + 3])) << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    add(u);
  }
  return out;
}

void pdf_set_font_subsetting(bool on) { g_subset = on; }
bool pdf_font_subsetting() { return g_subset; }
