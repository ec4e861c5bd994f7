// Small TrueType files built in the tests, and fontTools' view of a font.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "documents/fonts/ttf_font.h"
#include "tests/documents/pdf_test_util.h"

namespace ttf_test {

using Bytes = std::vector<uint8_t>;

struct FontFree {
  void operator()(TtfFont *f) const { ttf_free(f); }
};
using Font = std::unique_ptr<TtfFont, FontFree>;

inline Font open_bytes(const Bytes &b) { return Font(ttf_open_bytes(b.data(), b.size(), 0)); }

// A UTF-16BE name string of ASCII characters as text ("" for none).
inline std::string ascii_name(const uint8_t *p, size_t n) {
  std::string ascii;
  for (size_t i = 1; p && i < n; i += 2) ascii += char(p[i]);
  return ascii;
}

inline void be16(Bytes *b, uint32_t v) {
  b->push_back(uint8_t(v >> 8));
  b->push_back(uint8_t(v));
}
inline void be32(Bytes *b, uint32_t v) {
  be16(b, v >> 16);
  be16(b, v & 0xFFFF);
}
inline void set16(Bytes *b, size_t at, uint32_t v) {
  (*b)[at] = uint8_t(v >> 8);
  (*b)[at + 1] = uint8_t(v);
}
inline void set32(Bytes *b, size_t at, uint32_t v) {
  set16(b, at, v >> 16);
  set16(b, at + 2, v & 0xFFFF);
}
inline uint32_t get16(const Bytes &b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }
inline uint32_t get32(const Bytes &b, size_t at) { return get16(b, at) << 16 | get16(b, at + 2); }

// An sfnt file of the given tables, directory in the order given, each
// table on a four-byte boundary.
inline Bytes sfnt(const std::vector<std::pair<std::string, Bytes>> &tables, uint32_t version = 0x00010000) {
  Bytes out;
  be32(&out, version);
  be16(&out, uint32_t(tables.size()));
  be16(&out, 0);
  be16(&out, 0);
  be16(&out, 0);
  size_t at = 12 + 16 * tables.size();
  for (const auto &t : tables) {
    for (char c : t.first) out.push_back(uint8_t(c));
    be32(&out, 0);
    be32(&out, uint32_t(at));
    be32(&out, uint32_t(t.second.size()));
    at += (t.second.size() + 3) & ~size_t(3);
  }
  for (const auto &t : tables) {
    out.insert(out.end(), t.second.begin(), t.second.end());
    while (out.size() % 4) out.push_back(0);
  }
  return out;
}

// A simple glyph of one on-curve point with the box given.
inline Bytes simple_glyph(int16_t x_min, int16_t y_min, int16_t x_max, int16_t y_max) {
  Bytes g;
  be16(&g, 1);
  for (int16_t v : {x_min, y_min, x_max, y_max}) be16(&g, uint16_t(v));
  be16(&g, 0);     // end point of the contour
  be16(&g, 0);     // no instructions
  g.push_back(0x37);  // on curve, x and y one positive byte each
  g.push_back(uint8_t(x_max));
  g.push_back(uint8_t(y_max));
  while (g.size() % 4) g.push_back(0);
  return g;
}

// A composite glyph of the given components, offsets as words.
inline Bytes composite_glyph(const std::vector<int> &components) {
  Bytes g;
  be16(&g, 0xFFFF);
  for (int i = 0; i < 4; ++i) be16(&g, i < 2 ? 0 : 100);
  for (size_t i = 0; i < components.size(); ++i) {
    be16(&g, 0x0003 | (i + 1 < components.size() ? 0x0020 : 0));  // word xy offsets, more follow
    be16(&g, uint32_t(components[i]));
    be16(&g, 0);
    be16(&g, 0);
  }
  return g;
}

// What a test font holds; build() makes the file.
struct FontSpec {
  std::vector<Bytes> glyphs;            // outline per glyph number (empty: no outline)
  std::map<int, int> cmap;              // code -> glyph, (3, encoding) format 4
  int encoding = 1;
  int units_per_em = 1000;
  std::vector<int> advances;            // hmtx advances; glyphs past the list repeat the last
  bool os2 = true;
  int weight = 400, selection = 0, first_char = 32;
  bool pclt = false;
  int pclt_x_height = 0, pclt_cap_height = 0;
  int maxp_glyphs = -1;                 // -1: the number of outlines
  std::vector<std::pair<int, std::string>> names;  // Windows (3, 1, 0x409) name ID, ASCII text
  bool cff = false;                     // "OTTO" with a CFF table in place of loca and glyf
  Bytes cmap_subtable;                  // in place of the format-4 subtable when not empty

  Bytes head() const {
    Bytes h(54, 0);
    set32(&h, 0, 0x00010000);
    set32(&h, 12, 0x5F0F3CF5);
    set16(&h, 18, uint32_t(units_per_em));
    set16(&h, 36, uint16_t(-10));
    set16(&h, 38, uint16_t(-20));
    set16(&h, 40, 900);
    set16(&h, 42, 800);
    set16(&h, 50, 1);  // long loca
    return h;
  }
  Bytes cmap_table() const {
    Bytes seg;  // one segment per code, then the 0xFFFF end segment
    std::vector<std::pair<int, int>> m(cmap.begin(), cmap.end());
    uint32_t segs = uint32_t(m.size() + 1);
    be16(&seg, 4);
    be16(&seg, 16 + 8 * segs);
    be16(&seg, 0);
    be16(&seg, 2 * segs);
    be16(&seg, 0);
    be16(&seg, 0);
    be16(&seg, 0);
    for (auto &p : m) be16(&seg, uint32_t(p.first));
    be16(&seg, 0xFFFF);
    be16(&seg, 0);
    for (auto &p : m) be16(&seg, uint32_t(p.first));
    be16(&seg, 0xFFFF);
    for (auto &p : m) be16(&seg, uint32_t(p.second - p.first) & 0xFFFF);
    be16(&seg, 1);
    for (size_t i = 0; i < segs; ++i) be16(&seg, 0);
    if (!cmap_subtable.empty()) seg = cmap_subtable;
    Bytes c;
    be16(&c, 0);
    be16(&c, 1);
    be16(&c, 3);
    be16(&c, uint32_t(encoding));
    be32(&c, 12);
    c.insert(c.end(), seg.begin(), seg.end());
    return c;
  }
  Bytes name_table() const {
    Bytes n, text;
    be16(&n, 0);
    be16(&n, uint32_t(names.size()));
    be16(&n, uint32_t(6 + 12 * names.size()));
    for (const auto &r : names) {
      be16(&n, 3);
      be16(&n, 1);
      be16(&n, 0x409);
      be16(&n, uint32_t(r.first));
      be16(&n, uint32_t(2 * r.second.size()));
      be16(&n, uint32_t(text.size()));
      for (char ch : r.second) {
        text.push_back(0);
        text.push_back(uint8_t(ch));
      }
    }
    n.insert(n.end(), text.begin(), text.end());
    return n;
  }
  Bytes build() const {
    size_t count = glyphs.size();
    std::vector<std::pair<std::string, Bytes>> t;
    if (os2) {
      Bytes o(96, 0);
      set16(&o, 0, 3);
      set16(&o, 4, uint32_t(weight));
      set16(&o, 62, uint32_t(selection));
      set16(&o, 64, uint32_t(first_char));
      t.push_back({"OS/2", o});
    }
    if (pclt) {
      Bytes p(54, 0);
      set32(&p, 0, 0x00010000);
      set16(&p, 10, uint32_t(pclt_x_height));
      set16(&p, 16, uint32_t(pclt_cap_height));
      t.push_back({"PCLT", p});
    }
    if (!cff) t.push_back({"cmap", cmap_table()});
    Bytes glyf, loca;
    for (const Bytes &g : glyphs) {
      be32(&loca, uint32_t(glyf.size()));
      glyf.insert(glyf.end(), g.begin(), g.end());
    }
    be32(&loca, uint32_t(glyf.size()));
    if (!cff) t.push_back({"glyf", glyf});
    t.push_back({"head", head()});
    Bytes hhea(36, 0);
    set32(&hhea, 0, 0x00010000);
    set16(&hhea, 4, 800);
    set16(&hhea, 6, uint16_t(-200));
    std::vector<int> adv = advances.empty() ? std::vector<int>(count, 500) : advances;
    set16(&hhea, 34, uint32_t(adv.size()));
    t.push_back({"hhea", hhea});
    Bytes hmtx;
    for (int a : adv) be32(&hmtx, uint32_t(a) << 16);
    for (size_t i = adv.size(); i < count; ++i) be16(&hmtx, 0);
    t.push_back({"hmtx", hmtx});
    if (!cff) t.push_back({"loca", loca});
    Bytes maxp(32, 0);
    set32(&maxp, 0, 0x00010000);
    set16(&maxp, 4, uint32_t(maxp_glyphs >= 0 ? maxp_glyphs : int(count)));
    t.push_back({"maxp", maxp});
    if (!names.empty()) t.push_back({"name", name_table()});
    Bytes post(32, 0);
    set32(&post, 0, 0x00030000);
    set32(&post, 4, 0xFFF38000);  // -12.5 degrees
    t.push_back({"post", post});
    if (cff) t.push_back({"CFF ", Bytes{1, 0, 4, 1}});
    return sfnt(t, cff ? 0x4F54544F : 0x00010000);
  }
};

// fontTools' answers, one "key values..." line each (see ttf_oracle.py).
struct Oracle {
  std::map<std::string, std::vector<long>> v;
  std::map<std::string, std::string> text;
  bool ok() const { return !v.empty(); }
  long at(const std::string &key, size_t i = 0) const {
    auto it = v.find(key);
    return it != v.end() && i < it->second.size() ? it->second[i] : -999999;
  }
};

inline Oracle oracle(const std::string &args) {
  Oracle o;
  std::istringstream in(pdf_test::run("/usr/bin/python3 " KORV_SOURCE_DIR "/tests/documents/fonts/ttf_oracle.py " + args).output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    std::string rest;
    std::getline(words, rest);
    o.text[key] = rest.empty() ? rest : rest.substr(1);
    std::istringstream nums(rest);
    long value;
    if (key == "map") {
      long code, glyph;
      nums >> code >> glyph;
      o.v["map"].push_back(code);
      o.v["map"].push_back(glyph);
      continue;
    }
    while (nums >> value) o.v[key].push_back(value);
    if (!o.v.count(key)) o.v[key];
  }
  return o;
}

inline bool write_file(const std::string &path, const Bytes &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace ttf_test
