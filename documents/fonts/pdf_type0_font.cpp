// The objects of one embedded TrueType font.
#include "documents/fonts/pdf_type0_font.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "documents/fonts/ttf_font.h"
#include "documents/pdf/pdf_content.h"
#include "documents/pdf/pdf_objects.h"
#include "korvex.h"

namespace {

constexpr size_t BFCHAR_BLOCK = 100;  // entries a CMap allows in one block

std::string ref(int object) { return std::to_string(object) + " 0 R"; }

// A Flate stream object: `entries` (whole dictionary lines) before its length.
int stream_object(PdfTail &t, int object, const std::string &entries, const std::string &bytes,
                  std::vector<int64_t> *offsets) {
  // Compression comes first because /Length needs the packed size, and because a failure can then
  // return before the object has been started.
  std::string packed;
  const int rc = pdf_deflate_bytes(bytes.data(), bytes.size(), &packed);
  if (rc < 0) return rc;
  t.object_start(object, offsets);
  t.line("<< /Filter /FlateDecode");
  t.put(entries);
  t.line("/Length " + std::to_string(packed.size()) + " >>");
  t.line("stream");
  t.put(packed);
  t.line("");
  t.line("endstream");
  t.line("endobj");
  return 0;
}

// Code points above FFFF become a surrogate pair. U+1F600 less 10000 is F600; its upper bits give
// D83D and its lower ten bits DE00, so the text is "D83DDE00". U+0041 gives "0041".
std::string utf16_hex(uint32_t cp) {
  char text[16];
  if (cp >= 0x10000) {
    cp -= 0x10000;
    std::snprintf(text, sizeof text, "%04X%04X", 0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF));
  } else {
    std::snprintf(text, sizeof text, "%04X", cp);
  }
  return text;
}

// The product is taken in 64 bits, so large font units cannot overflow, and the quotient is cut
// towards zero: at 2048 units per em, 1854 becomes 905 and -434 becomes -211. Without a positive
// em size the value passes through unscaled.
int scaled(int units, int per_em) { return per_em > 0 ? int(int64_t(units) * 1000 / per_em) : units; }

}  // namespace

// A blank would end a PDF name object, so "Liberation Sans" is written as "Liberation-Sans".
std::string pdf_font_base_name(const std::string &name) {
  std::string out;
  for (char c : name) out += c == ' ' ? '-' : c;
  return out;
}

// An FNV-1a hash over the name and the glyph numbers, each value fed in as four bytes. The glyphs
// come in map order, so the same font with the same characters gets the same tag on each run.
std::string pdf_subset_tag(const PdfEmbedFont &font) {
  uint32_t h = 2166136261u;
  auto mix = [&h](uint32_t v) {
    for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 16777619u;
  };
  for (char c : font.name) mix(uint8_t(c));
  for (const auto &g : font.glyphs) mix(uint32_t(g.second));
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag += char('A' + h % 26);
    // The division drops the letter just taken, while the shift brings the low five bits of the
    // old value back in at the top, so they still influence the later letters.
    h = h / 26 + (h << 27);
  }
  return tag + "+";
}

std::string pdf_tounicode_cmap(const std::map<uint32_t, int> &glyphs) {
  // The map is turned round to be keyed by glyph. Characters arrive in ascending order and emplace
  // keeps the first, so when U+0020 and U+00A0 both draw glyph 3, glyph 3 maps to 0020.
  std::map<int, uint32_t> by_glyph;
  for (const auto &g : glyphs)
    if (g.second > 0 && g.second <= 0xFFFF) by_glyph.emplace(g.second, g.first);
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  auto it = by_glyph.begin();
  while (it != by_glyph.end()) {
    // 250 glyphs come out as blocks of 100, 100 and 50. Without any usable glyph no block is
    // written and the CMap is just its frame.
    const size_t n = std::min<size_t>(BFCHAR_BLOCK, size_t(std::distance(it, by_glyph.end())));
    out += std::to_string(n) + " beginbfchar\n";
    for (size_t i = 0; i < n; ++i, ++it) {
      char glyph[8];
      std::snprintf(glyph, sizeof glyph, "%04X", unsigned(it->first));
      out += std::string("<") + glyph + "> <" + utf16_hex(it->second) + ">\n";
    }
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

// Walks the bfchar blocks and pairs the two bracketed hex strings of an entry. The result is keyed
// by code point, and the first entry for a code point wins.
std::map<uint32_t, int> pdf_parse_tounicode(const std::string &cmap) {
  std::map<uint32_t, int> out;
  auto hex = [](const std::string &s, size_t at, size_t n, uint32_t *v) {
    *v = 0;
    for (size_t i = 0; i < n; ++i) {
      const char c = s[at + i];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      *v = *v << 4 | uint32_t(d);
    }
    return true;
  };
  size_t at = 0;
  while ((at = cmap.find("beginbfchar", at)) != std::string::npos) {
    const size_t stop = cmap.find("endbfchar", at);
    if (stop == std::string::npos) break;
    for (size_t p = cmap.find('<', at); p < stop; p = cmap.find('<', p)) {
      const size_t close = cmap.find('>', p);
      // A missing bracket carries npos through the later searches, so one test below catches it
      // together with a pair that runs past the end of the block.
      const size_t open2 = cmap.find('<', close);
      const size_t close2 = open2 == std::string::npos ? open2 : cmap.find('>', open2);
      if (close2 == std::string::npos || close2 > stop) break;
      uint32_t glyph, unit, low;
      const size_t len = close2 - open2 - 1;
      // The lengths are tested before the digits are read, which keeps the hex reads inside their
      // brackets.
      if (close - p - 1 == 4 && hex(cmap, p + 1, 4, &glyph) && (len == 4 || len == 8) &&
          hex(cmap, open2 + 1, 4, &unit)) {
        // Joins a surrogate pair again: D83D DE00 gives 10000 + F400 + 200 = 1F600.
        if (len == 8 && hex(cmap, open2 + 5, 4, &low) && unit >= 0xD800 && unit < 0xDC00)
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        if (glyph > 0) out.emplace(unit, int(glyph));
      }
      p = close2 + 1;
    }
    at = stop;
  }
  return out;
}

// Consecutive glyph numbers share one bracketed run. Glyphs 0, 3 and 4 with widths 500, 600 and
// 610 give "/W [ 0 [500] 3 [600 610] ]". The list should be ascending and free of duplicates, as
// the font writer passes it; numbers outside the widths are skipped and fall back to /DW.
std::string pdf_widths_array(const std::vector<int> &widths, const std::vector<int> &glyphs) {
  std::string out = "/W [";
  // Starting at -2 keeps glyph 0 from looking like the continuation of a run, which -1 would do.
  int previous = -2;
  for (int g : glyphs) {
    if (g < 0 || size_t(g) >= widths.size()) continue;
    if (g != previous + 1) out += (previous >= 0 ? "] " : " ") + std::to_string(g) + " [";
    else out += " ";
    out += std::to_string(widths[size_t(g)]);
    previous = g;
  }
  out += previous >= 0 ? "] ]" : " ]";
  return out;
}

// Glyphs 0, 3 and 9 give two bytes, 90 40 in hex. Order and duplicates do not matter, and an empty
// list gives a single zero byte.
std::string pdf_cidset(const std::vector<int> &glyphs) {
  int highest = 0;
  for (int g : glyphs) highest = std::max(highest, g);
  std::string bits(size_t(highest / 8 + 1), '\0');
  for (int g : glyphs)
    if (g >= 0) bits[size_t(g / 8)] = char(uint8_t(bits[size_t(g / 8)]) | (0x80 >> (g % 8)));
  return bits;
}

// Object numbers are handed out in writing order: font program, CIDSet for a subset, descriptor,
// CID font, ToUnicode, Type0. From 10 on, a subset uses 10 to 15 and returns 16, a whole program
// uses 10 to 14 and returns 15. font->object is set only once all of them are written.
int pdf_write_type0_font(PdfTail &t, PdfEmbedFont *font, bool subset, int first,
                         std::vector<int64_t> *offsets) {
  TtfFont *program = font->program.get();
  if (program == nullptr) return IMG_ERR_OPEN;
  // the glyphs the page draws, glyph 0 always among them
  std::vector<int> codes, drawn{0};
  for (const auto &g : font->glyphs) {
    codes.push_back(int(g.first));
    drawn.push_back(g.second);
  }
  std::sort(drawn.begin(), drawn.end());
  drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());

  const std::string name = (subset ? pdf_subset_tag(*font) : "") + pdf_font_base_name(font->name);
  std::string bytes;
  std::vector<int> present;  // glyphs with their outlines in the program
  if (subset) {
    long status = 0;
    std::vector<int> glyphs;
    // This list must match codes entry by entry, so drawn, which is sorted and has glyph 0 added,
    // cannot stand in for it.
    for (const auto &g : font->glyphs) glyphs.push_back(g.second);
    const std::string tag = name.substr(0, 7);
    std::vector<uint8_t> sub = ttf_subset_bytes(program, tag.c_str(), int(codes.size()), codes.data(),
                                                glyphs.data(), &status);
    if (sub.empty()) return status < 0 ? int(status) : IMG_ERR_BAD_DATA;
    bytes.assign(sub.begin(), sub.end());
    present = drawn;
    // The subsetting call above fills items, including the components that composite glyphs pull
    // in. They have outlines in the program and so belong in the CIDSet, but no text code selects
    // them, so drawn and the widths leave them out.
    for (const TtfGlyphItem &item : program->items) present.push_back(item.glyph);
  } else {
    bytes.assign(program->data.begin(), program->data.end());
  }

  int n = first;
  const int file = n++;
  // /Length1 is the size of the program before compression, whereas stream_object writes the
  // packed size as /Length.
  int rc = stream_object(t, file, "/Length1 " + std::to_string(bytes.size()) + "\r\n", bytes, offsets);
  if (rc < 0) return rc;
  // a whole program has every glyph: it takes no CIDSet, which would have
  // to list them all
  const int cidset = subset ? n++ : 0;
  if (subset && (rc = stream_object(t, cidset, "", pdf_cidset(present), offsets)) < 0) return rc;

  const int per_em = program->units_per_em;
  const bool symbolic = program->first_char_index > 61000;
  const bool italic = program->italic || program->italic_angle != 0;
  const int descriptor = n++;
  t.object_start(descriptor, offsets);
  t.line("<< /Type /FontDescriptor");
  t.line("/FontName /" + name);
  t.line("/FontFamily (" + pdf_font_base_name(font->name) + ")");
  // Exactly one of the symbolic (4) and nonsymbolic (32) bits is set, with 64 added for italics:
  // an italic text font gets 96.
  t.line("/Flags " + std::to_string((symbolic ? 4 : 32) | (italic ? 64 : 0)));
  char line[160];
  std::snprintf(line, sizeof line, "/FontBBox [%d %d %d %d]", program->bbox[0], program->bbox[1],
                program->bbox[2], program->bbox[3]);
  t.line(line);
  t.line("/ItalicAngle " + std::to_string(program->italic_angle));
  // Ascent and descent are kept in font units and are scaled here; the box, cap height and
  // x-height were already brought to 1000 units per em when the font was read.
  t.line("/Ascent " + std::to_string(scaled(program->ascent, per_em)));
  t.line("/Descent " + std::to_string(scaled(program->descent, per_em)));
  t.line("/CapHeight " + std::to_string(program->cap_height));
  t.line("/XHeight " + std::to_string(program->x_height));
  t.line("/StemV " + std::to_string(program->weight_class >= 600 ? 140 : 88));
  t.line("/FontWeight " + std::to_string(program->weight_class));
  t.line("/FontFile2 " + ref(file));
  if (cidset) t.line("/CIDSet " + ref(cidset));
  t.line(">>");
  t.line("endobj");

  const int cid_font = n++;
  t.object_start(cid_font, offsets);
  t.line("<< /Type /Font /Subtype /CIDFontType2");
  t.line("/BaseFont /" + name);
  t.line("/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>");
  t.line("/FontDescriptor " + ref(descriptor));
  t.line("/DW 1000");
  t.line(pdf_widths_array(program->widths, drawn));
  // Identity holds for a subset as well, because subsetting keeps the glyph numbers. Renumbering
  // glyphs would break this line, the widths and the ToUnicode map together.
  t.line("/CIDToGIDMap /Identity");
  t.line(">>");
  t.line("endobj");

  const int unicode = n++;
  if ((rc = stream_object(t, unicode, "", pdf_tounicode_cmap(font->glyphs), offsets)) < 0) return rc;

  const int type0 = n++;
  t.object_start(type0, offsets);
  t.line("<< /Type /Font /Subtype /Type0");
  t.line("/BaseFont /" + name);
  t.line("/Encoding /Identity-H");
  t.line("/DescendantFonts [" + ref(cid_font) + "]");
  t.line("/ToUnicode " + ref(unicode));
  t.line(">>");
  t.line("endobj");
  font->object = type0;
  return n;
}
