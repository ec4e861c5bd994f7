// Writes the seed corpus of fuzz_ttf: small subsets of the installed faces
// made by our own subsetter, cut down to the glyphs they use so that each
// seed stays a few KB:
//   g++ -std=c++17 -I. fuzz/make_ttf_seeds.cpp documents/fonts/ttf_*.cpp -o /tmp/ttf-seeds
//   /tmp/ttf-seeds fuzz/corpus/ttf
#include <cstdio>
#include <string>
#include <vector>

#include "documents/fonts/ttf_font.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t get16(const Bytes &b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }
uint32_t get32(const Bytes &b, size_t at) { return get16(b, at) << 16 | get16(b, at + 2); }

// The subset with glyph count n: loca, hmtx, maxp and hhea cut to n glyphs,
// hinting tables left out. Tables are rewritten in directory order.
Bytes cut_to(const Bytes &font, uint32_t n, bool long_loca, bool keep_hinting) {
  const uint32_t tables = get16(font, 4);
  struct Table {
    uint32_t tag;
    Bytes data;
  };
  std::vector<Table> kept;
  for (uint32_t i = 0; i < tables; ++i) {
    size_t e = 12 + 16 * i;
    uint32_t tag = get32(font, e), offset = get32(font, e + 8), length = get32(font, e + 12);
    Bytes data(font.begin() + offset, font.begin() + offset + length);
    if (!keep_hinting && (tag == 0x63767420 || tag == 0x6670676D || tag == 0x70726570)) continue;
    if (tag == 0x6C6F6361) data.resize((n + 1) * (long_loca ? 4 : 2));
    if (tag == 0x686D7478) data.resize(4 * n);
    if (tag == 0x6D617870) put_u16_be(data.data() + 4, n);
    if (tag == 0x68686561) put_u16_be(data.data() + 34, n);
    kept.push_back({tag, data});
  }
  Bytes out(12 + 16 * kept.size(), 0);
  put_u32_be(out.data(), get32(font, 0));
  put_u16_be(out.data() + 4, uint32_t(kept.size()));
  for (size_t i = 0; i < kept.size(); ++i) {
    while (out.size() % 4) out.push_back(0);
    uint8_t *e = out.data() + 12 + 16 * i;
    put_u32_be(e, kept[i].tag);
    put_u32_be(e + 4, ttf_table_checksum(kept[i].data.data(), kept[i].data.size()));
    put_u32_be(e + 8, uint32_t(out.size()));
    put_u32_be(e + 12, uint32_t(kept[i].data.size()));
    out.insert(out.end(), kept[i].data.begin(), kept[i].data.end());
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  const struct {
    const char *file, *text, *name;
    bool hinting;
  } seeds[] = {
      {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "Hello, World", "serif", false},
      {"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf", "AOc:;12", "sans_bold", true},
      {"/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf", "mono 0O", "mono_italic", false},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu ok", "dejavu", false},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "Serif x", "dejavu_serif", false},
      // Latin-1 codes of accented letters: composite glyphs.
      {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", "\xe9\xc5\xfc\xf1", "sans_accents", false},
  };
  for (const auto &s : seeds) {
    TtfFont *f = ttf_open(s.file, 0);
    if (!f) return 1;
    std::vector<int> codes;
    for (const char *c = s.text; *c; ++c) codes.push_back(uint8_t(*c));
    long status = 0;
    Bytes sub = ttf_subset_bytes(f, "SEEDAB+", int(codes.size()), codes.data(), nullptr, &status);
    int top = 0;
    for (const TtfGlyphItem &item : f->items) top = item.glyph > top ? item.glyph : top;
    Bytes seed = cut_to(sub, uint32_t(top + 1), f->index_to_loc_format != 0, s.hinting);
    ttf_free(f);
    std::string path = std::string(argv[1]) + "/" + s.name + ".ttf";
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) return 1;
    std::fwrite(seed.data(), 1, seed.size(), out);
    std::fclose(out);
    std::printf("%s %zu bytes\n", path.c_str(), seed.size());
  }
  return 0;
}
