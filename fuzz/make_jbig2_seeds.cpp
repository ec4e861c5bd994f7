// Writes the seed corpus of fuzz_jbig2 with the test encoder:
//   g++ -std=c++17 -I. fuzz/make_jbig2_seeds.cpp -o /tmp/seeds && /tmp/seeds fuzz/corpus/jbig2
// Each seed is the target's three leading bytes (organisation, page size)
// and the segments after the page information segment.
#include <cstdio>
#include <string>

#include "tests/codecs/bilevel/jbig2_encoder.h"
#include "tests/codecs/bilevel/jbig2_huffman_encoder.h"

using namespace jbig2_test;

namespace {

Bits pattern(int w, int h, uint32_t seed) {
  Bits b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      b.set(x, y, ((x / 3 + y / 2) % 4 == 0) ^ ((seed >> 16) % 11 == 0));
    }
  return b;
}

void write(const std::string &dir, const std::string &name, uint8_t mode,
           const std::vector<Segment> &segments) {
  std::vector<uint8_t> bytes = {mode, 31, 23};
  for (const Segment &s : segments) {
    const std::vector<uint8_t> h = segment_header(s);
    bytes.insert(bytes.end(), h.begin(), h.end());
    bytes.insert(bytes.end(), s.data.begin(), s.data.end());
  }
  FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  for (int templ = 0; templ < 4; ++templ)
    for (int tp = 0; tp < 2; ++tp) {
      GenericParams p = nominal_generic(templ, tp);
      if (tp) p.at[0] = {-2, 0};
      write(dir, "generic" + std::to_string(templ) + std::to_string(tp), uint8_t(templ & 1),
            {{2, 38, {}, generic_region(pattern(20, 12, uint32_t(templ)), 4, 3, templ, p)}});
    }
  std::vector<Bits> glyphs = {pattern(5, 6, 1), pattern(4, 6, 2), pattern(6, 8, 3)};
  std::vector<SymbolDef> defs;
  for (const Bits &b : glyphs) defs.push_back({b});
  const std::vector<uint8_t> dict = symbol_dictionary({}, {}, defs, {true, true, true});
  std::vector<Instance> in;
  for (int i = 0; i < 5; ++i) {
    Instance n;
    n.id = uint32_t(i % 3);
    n.s = 1 + i * 7;
    n.t = 4 + (i & 1) * 9;
    n.refine = i == 2;
    if (n.refine) n.refined = pattern(6, 6, 9);
    in.push_back(n);
  }
  for (int variant = 0; variant < 4; ++variant) {
    TextParams tp;
    tp.w = 30;
    tp.h = 22;
    tp.refine = variant & 1;
    tp.rtempl = variant >> 1;
    tp.log_strips = variant >> 1;
    tp.transposed = variant == 3;
    tp.refcorner = variant;
    std::vector<Instance> use = in;
    if (!tp.refine)
      for (Instance &n : use) n.refine = false;
    Bits made;
    write(dir, "text" + std::to_string(variant), uint8_t(variant & 1),
          {{2, 0, {}, dict}, {3, 6, {2}, text_region(tp, 1, 0, variant, glyphs, use, &made)}});
  }
  // An aggregate dictionary over the first one.
  SymbolDef r1;
  r1.kind = 1;
  r1.bits = pattern(5, 6, 7);
  SymbolDef agg;
  agg.kind = 2;
  agg.bits = Bits(10, 6);
  Instance a, b;
  a.id = 0;
  b.id = 1;
  b.s = 5;
  agg.parts = {a, b};
  combine(&agg.bits, glyphs[0], 0, 0, 0);
  combine(&agg.bits, glyphs[1], 5, 0, 0);
  DictParams dp;
  dp.refagg = true;
  dp.rtempl = 1;
  write(dir, "aggregate", 0,
        {{2, 0, {}, dict},
         {3, 0, {2}, symbol_dictionary(dp, glyphs, {r1, agg}, {false, true, false, true, true})}});
  // A refinement region over a generic one, and a striped end.
  const Bits base = pattern(24, 16, 5), changed = pattern(24, 16, 6);
  RefineParams rp;
  rp.tpgron = true;
  std::vector<uint8_t> end;
  put32(&end, 20);
  write(dir, "refinement", 1,
        {{2, 38, {}, generic_region(base, 0, 0, 0, nominal_generic(0))},
         {3, 42, {}, refinement_region(changed, base, 0, 0, 4, rp)},
         {4, 50, {}, end}});
  // An MMR-coded region: a few rows of T.6 code (all-white rows are V0
  // codes, one bit each), then EOFB.
  std::vector<uint8_t> mmr;
  region_info(&mmr, 20, 6, 1, 1, 0);
  mmr.push_back(0x01);
  mmr.insert(mmr.end(), {0xFC, 0x1A, 0x60, 0x00, 0x10, 0x01});
  write(dir, "mmr", 0, {{2, 38, {}, mmr}});
  // Huffman coding: a dictionary of stored class bitmaps (classes by rising
  // height), text regions with standard tables and with a table segment.
  std::vector<Bits> sorted = {glyphs[1], glyphs[0], glyphs[2]};
  const std::vector<uint8_t> hdict = huffman_dictionary(sorted, nullptr);
  HCode ds;
  const std::vector<uint8_t> table =
      table_segment(-4, {{3, 2}, {1, 0}, {3, 2}, {4, 3}}, 5, 5, 3, &ds);
  for (int variant = 0; variant < 3; ++variant) {
    TextParams tp;
    tp.w = 30;
    tp.h = 22;
    tp.log_strips = variant;
    tp.transposed = variant == 2;
    tp.refcorner = variant;
    std::vector<Instance> use = in;
    for (Instance &n : use) n.refine = false;
    Bits made;
    std::vector<Segment> segs = {{2, 0, {}, variant == 1 ? dict : hdict}};
    if (variant == 2) segs.push_back({3, 53, {}, table});
    segs.push_back({4, 6, variant == 2 ? std::vector<uint32_t>{3, 2} : std::vector<uint32_t>{2},
                    huffman_text_region(tp, 1, 0, 0, sorted, use, variant == 2 ? &ds : nullptr,
                                        &made)});
    write(dir, "huffman" + std::to_string(variant), uint8_t(variant & 1), segs);
  }
  return 0;
}
