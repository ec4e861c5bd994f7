// Reading back the fonts of our earlier pages: page objects, their font
// resources, each Type0 font's base font and ToUnicode map.
#include "documents/pdf/pdf_earlier_fonts.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <zlib.h>

#include "core/stream.h"
#include "documents/fonts/pdf_type0_font.h"
#include "documents/pdf/pdf_tail.h"

namespace {

constexpr int64_t OBJECT_WINDOW = 4096;    // an object's dictionary lies within it
constexpr int64_t MAX_CMAP_STREAM = 1 << 20;
constexpr size_t MAX_CMAP_TEXT = 4 << 20;
constexpr size_t MAX_PAGES_READ = 64;  // the latest pages: their fonts are the likeliest to serve

// The dictionary text of object n (up to its "stream" or "endobj"), empty
// when the table names no such object.
std::string object_text(StreamRecord *s, const PdfEarlierDocument &d, int n, int64_t *at) {
  if (n <= 0 || n >= d.entries || !d.table[size_t(n)].in_use) return "";
  const int64_t offset = d.table[size_t(n)].offset;
  if (offset <= 0 || offset >= d.xref_offset) return "";
  std::string text(size_t(std::min(OBJECT_WINDOW, d.xref_offset - offset)), '\0');
  text.resize(size_t(std::max<int64_t>(0, stream_read_full_at(s, offset, &text[0], int64_t(text.size())))));
  const std::string head = std::to_string(n) + " 0 obj";
  if (text.compare(0, head.size(), head) != 0) return "";
  const size_t end = std::min(text.find("endobj"), text.find("stream"));
  if (end != std::string::npos) text.resize(end);
  if (at) *at = offset;
  return text;
}

// The "/Font << ... >>" entries of a page object.
std::vector<int> page_fonts(const std::string &page) {
  const size_t at = page.find("/Font");
  if (at == std::string::npos) return {};
  const size_t open = page.find("<<", at);
  const size_t close = open == std::string::npos ? open : page.find(">>", open);
  if (close == std::string::npos) return {};
  return pdf_parse_ref_array("[" + page.substr(open + 2, close - open - 2) + "]");
}

// The name after key's '/', up to the next delimiter.
std::string name_after(const std::string &text, const char *key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return "";
  at = text.find('/', at + 1);
  if (at == std::string::npos) return "";
  size_t end = ++at;
  while (end < text.size() && !std::strchr(" \t\r\n/<>[]()%", text[end])) ++end;
  return text.substr(at, end - at);
}

// The inflated bytes of a Flate stream object of ours, empty when it is not one.
std::string stream_bytes(StreamRecord *s, const PdfEarlierDocument &d, int n) {
  int64_t offset = 0;
  const std::string dict = object_text(s, d, n, &offset);
  const long long length = pdf_key_number(dict, "Length");
  if (dict.empty() || dict.find("/FlateDecode") == std::string::npos || length <= 0 ||
      length > MAX_CMAP_STREAM)
    return "";
  int64_t data = offset + int64_t(dict.size()) + 6;  // "stream"
  char eol[2] = {0, 0};
  stream_read_full_at(s, data, eol, 2);
  data += eol[0] == '\r' && eol[1] == '\n' ? 2 : eol[0] == '\n' ? 1 : 0;
  if (data + length > d.xref_offset) return "";
  std::string packed(size_t(length), '\0');
  if (stream_read_full_at(s, data, &packed[0], length) != length) return "";
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "";
  std::string out;
  char chunk[16384];
  z.next_in = reinterpret_cast<Bytef *>(&packed[0]);
  z.avail_in = uInt(packed.size());
  int zr = Z_OK;
  while (zr == Z_OK && out.size() < MAX_CMAP_TEXT) {
    z.next_out = reinterpret_cast<Bytef *>(chunk);
    z.avail_out = sizeof chunk;
    zr = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
    if (z.avail_out == sizeof chunk && zr == Z_OK) break;  // no progress
  }
  inflateEnd(&z);
  return zr == Z_STREAM_END ? out : "";
}

}  // namespace

std::vector<PdfEarlierFont> pdf_read_earlier_fonts(StreamRecord *stream, const PdfEarlierDocument &d,
                                                   size_t limit) {
  std::vector<PdfEarlierFont> out;
  std::vector<int> pages = pdf_parse_ref_array(d.kids);
  std::reverse(pages.begin(), pages.end());
  if (pages.size() > MAX_PAGES_READ) pages.resize(MAX_PAGES_READ);
  std::set<int> seen;
  for (int page : pages) {
    for (int font : page_fonts(object_text(stream, d, page, nullptr))) {
      if (out.size() >= limit) return out;
      if (!seen.insert(font).second) continue;
      const std::string dict = object_text(stream, d, font, nullptr);
      if (dict.find("/Subtype /Type0") == std::string::npos) continue;
      PdfEarlierFont f;
      f.object = font;
      f.name = name_after(dict, "/BaseFont");
      if (f.name.size() > 7 && f.name[6] == '+') f.name.erase(0, 7);
      const long long unicode = pdf_key_number(dict, "ToUnicode");
      if (unicode <= 0 || unicode > 0x7FFFFFFF) continue;
      f.glyphs = pdf_parse_tounicode(stream_bytes(stream, d, int(unicode)));
      if (!f.name.empty() && !f.glyphs.empty()) out.push_back(std::move(f));
    }
  }
  return out;
}
