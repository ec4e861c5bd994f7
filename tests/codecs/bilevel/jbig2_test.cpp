// JBIG2: files of the test encoder (generic regions of every template,
// symbol dictionaries, text regions, refinement, striped pages) decode as
// jbig2dec decodes them, in every file organisation; broken and forged
// files are refused within bounded work.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codecs/bilevel/ccitt_encode.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"
#include "tests/codecs/bilevel/jbig2_encoder.h"
#include "tests/codecs/bilevel/jbig2_huffman_encoder.h"
#include "tests/core/decode_pixels.h"
#include "tests/core/save_fixture.h"

namespace {

using namespace jbig2_test;

// A test file in the making together with its expected picture. Builders append a segment and then
// combine the same bitmap into page, at the same place and with the same operator, so the two must
// be changed in step.
struct Fixture {
  std::string name;
  std::vector<Segment> segments;
  Bits page;  // what the segments mean
  // Set for a file that cannot be tried in the RandomAccess organisation; the jbig2dec comparison
  // skips that one for it.
  bool sequential_only = false;
};

// A text-like picture with noise, and rows repeated now and then (for
// typical prediction).
Bits picture(int w, int h, uint32_t seed) {
  // The seed fixes the picture completely: unsigned arithmetic wraps, so each run and platform
  // gets the same pixels.
  Bits b(w, h);
  for (int y = 0; y < h; ++y) {
    // Rows 3, 10, 17 and so on copy the row above, which is what typical prediction can code as a
    // repeat. The seed does not advance in a copied row.
    if (y % 7 == 3 && y > 0) {
      for (int x = 0; x < w; ++x) b.set(x, y, b.get(x, y - 1));
      continue;
    }
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Bars fill rows 0 to 4, 15 to 19 and so on, with a gap four pixels wide at columns 8 to 11
      // of each 20.
      const bool bar = (y / 5) % 3 == 0 && (x / 4) % 5 != 2;
      // The exclusive or turns noise into flipped pixels, about one in 23, so it shows as white
      // specks in a bar and black ones outside it.
      b.set(x, y, bar ^ ((seed >> 16) % 23 == 0));
    }
  }
  return b;
}

Bits glyph(int w, int h, uint32_t seed) {
  Bits b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Column 0 and the middle row are solid, so a glyph has ink whatever the seed. A 7 x 9 glyph
      // has row 4 full; the other pixels are set by chance, about one in five plus one random
      // column pick.
      const bool stroke = x == (seed >> 28) % w || y == h / 2 || x == 0 || (seed >> 20) % 5 == 0;
      b.set(x, y, stroke);
    }
  return b;
}

// `b` with a few pixels flipped and one more column.
Bits variant(const Bits &b, uint32_t seed) {
  // The extra column makes the refined symbol differ from its reference in width too, so a decoder
  // cannot take the size from the reference.
  Bits r(b.w + 1, b.h);
  for (int y = 0; y < b.h; ++y)
    for (int x = 0; x < b.w; ++x) r.set(x, y, b.get(x, y));
  for (int i = 0; i < 3; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The shifts leave at most 24 and 12 bits, so both casts stay non-negative and the remainders
    // are valid coordinates. Two picks may hit the same pixel, and then the flips cancel.
    const int x = int(seed >> 8) % r.w, y = int(seed >> 20) % r.h;
    r.set(x, y, !r.get(x, y));
  }
  return r;
}

Segment page_segment(int w, int h, int defpixel = 0, uint16_t striping = 0) {
  // The page information is segment 1 in each file made here, so the other segments count from 2.
  // A height of -1 becomes 0xFFFFFFFF, which T.88 reads as a height not yet known.
  return {1, 48, {}, page_information(uint32_t(w), uint32_t(h), defpixel, 0, striping)};
}

std::vector<Fixture> generic_fixtures() {
  std::vector<Fixture> out;
  for (int templ = 0; templ < 4; ++templ)
    for (int variant_at = 0; variant_at < 2; ++variant_at)
      for (int tp = 0; tp < 2; ++tp) {
        GenericParams p = nominal_generic(templ, tp);
        if (variant_at) {
          // Moved adaptive pixels must still point at pixels decoded earlier: to the left in the
          // same row, or in a row above. Template 0 has four of them and the other templates one,
          // hence the extra three for template 0.
          p.at[0] = {-5, 0};
          if (templ == 0) p.at[1] = {4, -1}, p.at[2] = {-3, -2}, p.at[3] = {5, -2};
        }
        // The seed is different for each combination, 0 to 15, so no two of these files share a
        // picture.
        const Bits region = picture(67, 45, uint32_t(templ * 4 + variant_at * 2 + tp));
        // The region covers columns 5 to 71 and rows 3 to 47 of the 80 x 50 page, so nothing is
        // clipped here; operator_fixtures covers clipping.
        Fixture f{"generic template " + std::to_string(templ) + (variant_at ? " moved AT" : "") +
                      (tp ? " TPGDON" : ""),
                  {page_segment(80, 50)},
                  Bits(80, 50)};
        f.segments.push_back({2, 38, {}, generic_region(region, 5, 3, 0, p)});
        combine(&f.page, region, 5, 3, 0);
        out.push_back(std::move(f));
      }
  return out;
}

// Three overlapping regions, the last with operator `op` and partly off
// the page's right and bottom edges.
std::vector<Fixture> operator_fixtures() {
  std::vector<Fixture> out;
  for (int defpixel = 0; defpixel < 2; ++defpixel)
    for (int op = 0; op <= 4; ++op) {
      // The operators are those of T.88: 0 OR, 1 AND, 2 XOR, 3 XNOR, 4 REPLACE. The default pixel
      // goes into both the page segment and the expected page, since what AND or XNOR leaves
      // depends on the background.
      Fixture f{"operator " + std::to_string(op) + " default pixel " + std::to_string(defpixel),
                {page_segment(64, 40, defpixel)},
                Bits(64, 40, defpixel)};
      const Bits a = picture(40, 30, 7), b = picture(40, 30, 8), c = picture(30, 20, 9);
      const GenericParams p = nominal_generic(1);
      f.segments.push_back({2, 38, {}, generic_region(a, 0, 0, 0, p)});
      // This region overlaps the first one in columns 20 to 39 and rows 10 to 29, and elsewhere
      // meets the bare page, so the operator is seen against both.
      f.segments.push_back({3, 39, {}, generic_region(b, 20, 10, op, p)});
      // At 50,30 a 30 x 20 region reaches 80,50, so 14 columns and 10 rows of it land on the 64 x
      // 40 page. Ten of those columns overlap the second region.
      f.segments.push_back({4, 38, {}, generic_region(c, 50, 30, op, p)});
      combine(&f.page, a, 0, 0, 0);
      combine(&f.page, b, 20, 10, op);
      combine(&f.page, c, 50, 30, op);
      out.push_back(std::move(f));
    }
  return out;
}

std::vector<Bits> glyph_set() {
  std::vector<Bits> g;
  // Other fixtures rely on these sizes and their order: refinement_fixtures uses g[0] to g[2] as
  // glyphs of one height, 9. The order is not by rising height, so the Huffman code sorts a copy
  // first.
  const int sizes[][2] = {{7, 9}, {5, 9}, {9, 9}, {6, 12}, {8, 12}, {4, 5}};
  for (int i = 0; i < 6; ++i) g.push_back(glyph(sizes[i][0], sizes[i][1], uint32_t(i + 1)));
  return g;
}

std::vector<SymbolDef> plain_defs(const std::vector<Bits> &g) {
  std::vector<SymbolDef> d;
  // Just the bitmap is given; the other fields keep their defaults, which mean a symbol coded
  // directly, without refinement or aggregation.
  for (const Bits &b : g) d.push_back({b});
  return d;
}

// Instances along two or three lines of text.
std::vector<Instance> lines_of(const std::vector<Bits> &g, int strips, bool transposed) {
  std::vector<Instance> in;
  uint32_t seed = 5;
  for (int line = 0; line < 3; ++line) {
    int s = 2;
    for (int k = 0; k < 6; ++k) {
      seed = seed * 1664525u + 1013904223u;
      Instance n;
      n.id = (seed >> 10) % g.size();
      // The offset stays below strips, yet a line may still straddle two strips: with 4 rows per
      // strip, t runs from 14 to 17, and 14 and 15 belong to the strip at 12 while 16 and 17
      // belong to the one at 16.
      n.t = 14 + line * 16 + int(seed >> 28) % strips;
      n.s = s;
      const Bits &b = g[n.id];
      // The next glyph starts 1 to 3 pixels after this one ends. Transposed text advances down the
      // page, so there the height counts instead of the width.
      s += (transposed ? b.h : b.w) + 1 + int(seed >> 24) % 3;
      in.push_back(n);
    }
  }
  return in;
}

// One text region set-up. refcorner is odd for a top corner and below 2 for a left one; ds_offset
// is stored in five signed bits, so it must lie in -16 to 15.
struct TextCase {
  int log_strips, refcorner, combop, ds_offset, dict_template;
  bool transposed;
};

std::vector<Fixture> text_fixtures() {
  std::vector<Fixture> out;
  // Between them the cases use all four corners, all four dictionary templates, strips of 1, 2 and
  // 4 rows, and offsets of both signs.
  const TextCase cases[] = {{0, 1, 0, 0, 0, false}, {1, 0, 2, 0, 1, false},
                            {2, 3, 0, -2, 2, false}, {0, 2, 0, 3, 3, false},
                            {1, 1, 0, 0, 0, true},   {0, 2, 2, 1, 1, true}};
  const std::vector<Bits> g = glyph_set();
  for (const TextCase &c : cases) {
    Fixture f{"text strips " + std::to_string(1 << c.log_strips) + " corner " +
                  std::to_string(c.refcorner) + (c.transposed ? " transposed" : "") +
                  " op " + std::to_string(c.combop) + " dsoffset " + std::to_string(c.ds_offset),
              {page_segment(96, 72)},
              Bits(96, 72)};
    DictParams dp;
    dp.gb = nominal_generic(c.dict_template);
    // All symbols are exported, so the ids in the text region are simply indexes into g.
    f.segments.push_back({2, 0, {}, symbol_dictionary(dp, {}, plain_defs(g), std::vector<bool>(g.size(), true)), 1});
    TextParams tp;
    tp.w = 90;
    tp.h = 68;
    tp.log_strips = c.log_strips;
    tp.refcorner = c.refcorner;
    tp.combop = c.combop;
    tp.ds_offset = c.ds_offset;
    tp.transposed = c.transposed;
    std::vector<Instance> in = lines_of(g, 1 << c.log_strips, c.transposed);
    Bits made;
    // text_region also draws what it codes into made, which is then combined at the region's own
    // place, 3,2. The region number 3 refers to dictionary 2, so the dictionary has to come first.
    f.segments.push_back({3, 6, {2}, text_region(tp, 3, 2, 0, g, in, &made)});
    combine(&f.page, made, 3, 2, 0);
    out.push_back(std::move(f));
  }
  return out;
}

// Text with refined instances, an aggregate dictionary, and refinement
// regions over the page.
std::vector<Fixture> refinement_fixtures() {
  std::vector<Fixture> out;
  const std::vector<Bits> g = glyph_set();
  for (int rtempl = 0; rtempl < 2; ++rtempl) {
    Fixture f{"text refinement template " + std::to_string(rtempl), {page_segment(96, 60)},
              Bits(96, 60)};
    f.segments.push_back({2, 0, {}, symbol_dictionary({}, {}, plain_defs(g), std::vector<bool>(g.size(), true)), 1});
    TextParams tp;
    tp.w = 96;
    tp.h = 60;
    tp.refine = true;
    tp.rtempl = rtempl;
    tp.rat[0] = {-1, -1};
    // This pixel lies ahead of the decoding position, which is allowed since the second adaptive
    // pixel of template 0 is taken from the reference bitmap, already complete.
    tp.rat[1] = {1, 1};
    std::vector<Instance> in = lines_of(g, 1, false);
    // Refined and plain instances are mixed, so the decoder has to read the refinement flag of
    // each one.
    for (size_t i = 0; i < in.size(); i += 3) {
      in[i].refine = true;
      in[i].refined = variant(g[in[i].id], uint32_t(i));
      in[i].rdx = int(i % 3) - 1;
      in[i].rdy = 0;
    }
    Bits made;
    f.segments.push_back({3, 6, {2}, text_region(tp, 0, 0, 0, g, in, &made)});
    combine(&f.page, made, 0, 0, 0);
    out.push_back(std::move(f));
  }
  for (int rtempl = 0; rtempl < 2; ++rtempl) {
    // Dictionary 2 holds plain glyphs; dictionary 4 refers to it and adds a
    // refinement, an aggregate of two glyphs and a refinement of that
    // aggregate. The text region refers to both, in the order 4, 2.
    Fixture f{"aggregate dictionary template " + std::to_string(rtempl), {page_segment(80, 40)},
              Bits(80, 40)};
    f.segments.push_back({2, 0, {}, symbol_dictionary({}, {}, plain_defs(g), std::vector<bool>(g.size(), true)), 1});
    std::vector<SymbolDef> fresh;
    SymbolDef r1{variant(g[0], 3), 1, 0, 0, 0, {}};
    r1.bits = variant(g[0], 3);
    r1.bits.w = g[0].w;  // same size: a refinement of the glyph in place
    // Going from 8 to 7 columns leaves 63 pixels in place of 72 and shifts where rows begin, so
    // the old contents are of no use. The loop that follows rewrites them all from g[0] with pixel
    // 2,3 flipped.
    r1.bits.px.resize(size_t(r1.bits.w) * r1.bits.h);
    for (int y = 0; y < r1.bits.h; ++y)
      for (int x = 0; x < r1.bits.w; ++x) r1.bits.set(x, y, g[0].get(x, y) ^ (x == 2 && y == 3));
    SymbolDef agg;
    agg.kind = 2;
    // Wide enough for the larger case: g[1] takes columns 0 to 4, and the refined g[2], 10 pixels
    // wide, starts at 6 and ends at 15. Unrefined it ends at 14.
    agg.bits = Bits(16, 9);
    Instance i1, i2;
    i1.id = 1;
    i1.s = 0;
    i1.t = 0;
    i2.id = 2;
    i2.s = 6;
    i2.t = 0;
    // jbig2dec refuses the refinement adaptive pixels of template 0 inside
    // an aggregate: there only template 1 refines the aggregate's parts.
    i2.refine = rtempl == 1;
    if (i2.refine) i2.refined = variant(g[2], 11);
    agg.parts = {i1, i2};
    combine(&agg.bits, g[1], 0, 0, 0);
    // The offset must equal i2.s, five columns of g[1] and one of space, or the bitmap would not
    // be what the parts describe.
    combine(&agg.bits, i2.refine ? i2.refined : g[2], 5 + 1, 0, 0);
    SymbolDef r2;
    r2.kind = 1;
    // Ids count the input symbols first and then the new ones: g takes 0 to 5, r1 is 6 and agg is
    // 7. The aggregate must therefore stand before r2 in the list.
    r2.ref_id = uint32_t(g.size() + 1);
    r2.rdx = 1;
    r2.rdy = 0;
    r2.bits = variant(agg.bits, 17);
    r2.bits.w = agg.bits.w;
    r2.bits.px.resize(size_t(r2.bits.w) * r2.bits.h);
    for (int y = 0; y < r2.bits.h; ++y)
      for (int x = 0; x < r2.bits.w; ++x) r2.bits.set(x, y, agg.bits.get(x - 1, y) ^ (x == 9));
    // Heights: 9, 9, 9 in one class.
    fresh = {r1, agg, r2};
    DictParams dp;
    dp.refagg = true;
    dp.rtempl = rtempl;
    // One export flag per symbol, input symbols first and new ones after, nine in all. Exported
    // symbols keep that order, which is why g[4] comes out ahead of the three new ones.
    std::vector<bool> ex(g.size() + fresh.size(), false);
    ex[4] = true;  // one glyph of the input again
    ex[g.size()] = ex[g.size() + 1] = ex[g.size() + 2] = true;
    f.segments.push_back({4, 0, {2}, symbol_dictionary(dp, g, fresh, ex), 1});
    // Symbols of the text region: dictionary 4's (g[4], r1, agg, r2), then
    // dictionary 2's six glyphs.
    std::vector<Bits> syms = {g[4], r1.bits, agg.bits, r2.bits};
    syms.insert(syms.end(), g.begin(), g.end());
    std::vector<Instance> in;
    int s = 1;
    // The ids pick r1, agg, r2, g[4], g[0] and g[5], so symbols of both dictionaries are drawn.
    // With a space of 2 between them the last starts at 65 and ends at 68, inside the 80 columns.
    for (uint32_t id : {1u, 2u, 3u, 0u, 4u, 9u}) {
      Instance n;
      n.id = id;
      n.s = s;
      n.t = 20;
      s += syms[id].w + 2;
      in.push_back(n);
    }
    TextParams tp;
    tp.w = 80;
    tp.h = 40;
    Bits made;
    f.segments.push_back({5, 6, {4, 2}, text_region(tp, 0, 0, 0, syms, in, &made)});
    combine(&f.page, made, 0, 0, 0);
    out.push_back(std::move(f));
  }
  for (int rtempl = 0; rtempl < 2; ++rtempl)
    for (int tpgron = 0; tpgron < 2; ++tpgron) {
      // A generic region, then a refinement region (type 42) of it that
      // reaches past the page's right and bottom edges. (It starts at the
      // page's origin: jbig2dec takes the page from its origin as the
      // reference, where T.88 takes the page under the region; both agree
      // here.)
      Fixture f{"refinement region template " + std::to_string(rtempl) + (tpgron ? " TPGRON" : ""),
                {page_segment(64, 48)},
                Bits(64, 48)};
      const Bits a = picture(64, 48, 21);
      f.segments.push_back({2, 38, {}, generic_region(a, 0, 0, 0, nominal_generic(0))});
      combine(&f.page, a, 0, 0, 0);
      // Both bitmaps are 6 columns and 4 rows larger than the page, so part of the reference lies
      // off the page and get is asked for pixels there.
      Bits under(70, 52), refined(70, 52);
      for (int y = 0; y < under.h; ++y)
        for (int x = 0; x < under.w; ++x) {
          under.set(x, y, f.page.get(x, y));
          // About one pixel in 29 is inverted. The copy in under has to be taken before the
          // refined region is combined into the page.
          refined.set(x, y, under.get(x, y) ^ ((x * 7 + y * 3) % 29 == 0));
        }
      RefineParams rp;
      rp.templ = rtempl;
      rp.tpgron = tpgron;
      // The segment refers to no other region, so what it refines is the page as drawn so far.
      f.segments.push_back({3, 42, {}, refinement_region(refined, under, 0, 0, 4, rp)});
      // REPLACE is needed, since a refinement also turns black pixels white, and OR would leave
      // those black.
      combine(&f.page, refined, 0, 0, 4);
      out.push_back(std::move(f));
    }
  return out;
}

// A striped page of unknown height that grows with its stripes.
Fixture striped_fixture() {
  // In the striping field the top bit marks the page as striped and the low bits give the largest
  // stripe, 16 rows. The expected page is 16 + 16 + 12 = 44 rows high.
  Fixture f{"striped page of unknown height", {page_segment(50, -1, 0, 0x8000 | 16)}, Bits(50, 44)};
  uint32_t number = 2;
  for (int stripe = 0; stripe < 3; ++stripe) {
    const int rows = stripe == 2 ? 12 : 16;
    const Bits b = picture(50, rows, uint32_t(stripe + 40));
    f.segments.push_back({number++, 38, {}, generic_region(b, 0, stripe * 16, 0, nominal_generic(2))});
    combine(&f.page, b, 0, stripe * 16, 0);
    std::vector<uint8_t> end;
    // An end-of-stripe segment holds the last row of its stripe, counted from the top of the page:
    // 15, 31 and 43. The final height is the last of these plus one.
    put32(&end, uint32_t(stripe * 16 + rows - 1));
    f.segments.push_back({number++, 50, {}, end});
  }
  return f;
}

// A generic region whose length is not given: its data ends with the end
// marker and its row count, which here is less than its height.
Fixture unknown_length_fixture() {
  Fixture f{"generic region of unknown length", {page_segment(40, 30)}, Bits(40, 30)};
  const Bits b = picture(40, 24, 50);
  // The region information opens the data with width and height, four bytes each, so bytes 4 to 7
  // are the height overwritten here.
  std::vector<uint8_t> d = generic_region(b, 0, 2, 0, nominal_generic(0, true));
  d[7] = 0xFF;  // height 0xFFFFFFFF: the row count tells
  d[4] = d[5] = d[6] = 0xFF;
  // The row count follows the coded data directly and must be the true 24 rows, as nothing else in
  // the segment gives the height any more.
  put32(&d, 24);
  Segment s{2, 38, {}, d};
  s.unknown_length = true;
  f.segments.push_back(s);
  combine(&f.page, b, 0, 2, 0);
  f.sequential_only = true;
  return f;
}

// Seven one-glyph dictionaries, referred to out of order by a text region
// (the long form of the referred-to count; seven, as jbig2dec takes the
// retention flags of that form as floor((count + 1) / 8) bytes where T.88
// has the ceiling, and with seven both agree).
Fixture many_references_fixture() {
  Fixture f{"text region referring to seven dictionaries", {page_segment(80, 20)}, Bits(80, 20)};
  std::vector<Bits> g = glyph_set();
  g.push_back(glyph(5, 7, 40));
  for (uint32_t i = 0; i < 7; ++i)
    f.segments.push_back({2 + i, 0, {}, symbol_dictionary({}, {}, {SymbolDef{g[i % 7]}}, {true}), 1});
  // Symbol ids follow the order of reference, not the segment numbers: id 0 is the glyph of
  // segment 6, g[4], and id 1 that of segment 2, g[0]. A decoder that sorted the references would
  // draw the wrong glyphs.
  const std::vector<uint32_t> order = {6, 2, 8, 5, 3, 7, 4};
  std::vector<Bits> syms;
  for (uint32_t n : order) syms.push_back(g[n - 2]);
  std::vector<Instance> in;
  int s = 1;
  for (uint32_t id = 0; id < 7; ++id) {
    Instance n;
    n.id = id;
    n.s = s;
    n.t = 4;
    s += syms[id].w + 2;
    in.push_back(n);
  }
  TextParams tp;
  tp.w = 80;
  tp.h = 20;
  Bits made;
  f.segments.push_back({9, 6, order, text_region(tp, 0, 0, 0, syms, in, &made)});
  combine(&f.page, made, 0, 0, 0);
  return f;
}

// T.6 code of `b` from the library's Group 4 encoder.
const Bits *g_rows = nullptr;
// Row callback for ccitt_encode_g4. It takes the picture from g_rows, since none of its arguments
// carries the bitmap.
int bits_rows(SaveFrame *, uint8_t *buffer, int row, int length) {
  // The row starts white, all ones, and black pixels clear their bit, leftmost pixel in the top
  // bit. Pixel 10 clears 0x20 in byte 1.
  std::memset(buffer, 0xFF, size_t(length));
  for (int x = 0; x < g_rows->w; ++x)
    if (g_rows->get(x, row)) buffer[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
  return 0;
}
// Returns the bare code bytes, or an empty vector if the encoder fails. Because the bitmap travels
// through a global, calls must not overlap.
std::vector<uint8_t> mmr_of(const Bits &b) {
  BitmapHeaderBlock h{};
  h.size = 40;
  h.width = b.w;
  h.height = b.h;
  h.planes = 1;
  h.bits = 1;
  SaveFrame frame{};
  // Has to be set before the encoder asks for rows. It still points at b after the return, so
  // bits_rows may run only during this call.
  g_rows = &b;
  StreamRecord *s = stream_open_growable(1 << 16, 1 << 16);
  const int rc = ccitt_encode_g4(s, &h, bits_rows, &frame, 0, CCITT_OUTPUT_G4);
  std::vector<uint8_t> out;
  // The bytes up to the high-water mark are copied out before the stream is given up in the next
  // call.
  if (rc == 0) out.assign(s->block, s->block + s->high_water);
  stream_open(s, 0, 0);
  return out;
}

// MMR-coded generic regions, pattern dictionaries and halftone planes.
std::vector<Fixture> mmr_fixtures() {
  std::vector<Fixture> out;
  {
    Fixture f{"MMR generic region", {page_segment(90, 50)}, Bits(90, 50)};
    const Bits b = picture(77, 41, 60);
    std::vector<uint8_t> d;
    region_info(&d, b.w, b.h, 6, 4, 0);
    // The flags byte has just the MMR bit set. No adaptive pixels follow, as T.88 leaves them out
    // for MMR, so the code starts right after it.
    d.push_back(0x01);
    const std::vector<uint8_t> code = mmr_of(b);
    d.insert(d.end(), code.begin(), code.end());
    f.segments.push_back({2, 38, {}, d});
    combine(&f.page, b, 6, 4, 0);
    out.push_back(std::move(f));
  }
  {
    Fixture f{"halftone over an MMR pattern dictionary, arithmetic and MMR planes", {page_segment(40, 30)}, Bits(40, 30)};
    std::vector<Bits> patterns(4, Bits(4, 4));
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < k * 4; ++i) patterns[size_t(k)].set(i % 4, (i * 3) % 4, 1);
    Bits all(16, 4);
    // A pattern dictionary codes its patterns as one bitmap, side by side: pattern k starts at
    // column 4k of the 16 x 4 picture.
    for (int k = 0; k < 4; ++k) combine(&all, patterns[size_t(k)], k * 4, 0, 4);
    // The header holds the MMR flag, pattern width 4, pattern height 4 and the largest gray value
    // as four bytes: 3, one less than the number of patterns.
    std::vector<uint8_t> d = {0x01, 4, 4, 0, 0, 0, 3};
    const std::vector<uint8_t> code = mmr_of(all);
    d.insert(d.end(), code.begin(), code.end());
    f.segments.push_back({2, 16, {}, d, 1});
    HalftoneParams hp;
    hp.w = 36;
    hp.h = 28;
    hp.grid_w = 9;
    hp.grid_h = 7;
    // Grid vectors count in 1/256 pixel, so 1024 steps 4 pixels, one pattern width. The 9 x 7
    // cells then fill the 36 x 28 region exactly.
    hp.vector_x = 1024;
    std::vector<uint32_t> gray;
    // One value per cell, 9 * 7 = 63, each an index from 0 to 3 into the four patterns.
    for (int i = 0; i < 63; ++i) gray.push_back(uint32_t(i * 7 % 4));
    Bits made;
    f.segments.push_back({3, 22, {2}, halftone_region(hp, 2, 1, 0, patterns, gray, &made)});
    combine(&f.page, made, 2, 1, 0);
    // The same grid again, its planes MMR coded.
    Bits again;
    // Combined with XOR over the equal region, this cancels the first one wherever the two codings
    // agree, so a pixel decoded differently in one of them stands out in black.
    f.segments.push_back({4, 22, {2}, halftone_region(hp, 2, 1, 2, patterns, gray, &again, mmr_of)});
    combine(&f.page, again, 2, 1, 2);
    out.push_back(std::move(f));
  }
  return out;
}

// Halftone regions over a dictionary of 6 x 6 patterns of rising darkness,
// on a square grid and on a turned one.
std::vector<Fixture> halftone_fixtures() {
  std::vector<Fixture> out;
  std::vector<Bits> patterns;
  for (int k = 0; k < 5; ++k) {
    Bits b(6, 6);
    // The points do not repeat within 36 steps, so pattern k has exactly 9k black pixels: none for
    // 0, all 36 for 4. For example i = 1 sets 1,5 and i = 7 sets 1,0.
    for (int i = 0; i < k * 9; ++i) b.set((i * 7) % 6, (i * 5 + i / 6) % 6, 1);
    patterns.push_back(b);
  }
  // Vectors and origin are in 1/256 pixel: 1536 is a step of 6 pixels, one pattern width. The
  // turned grid climbs 700/256 pixels per column, about 27 over its ten steps, so some of its
  // cells fall outside the region and must be clipped.
  struct Case {
    int templ, combop, vector_x, vector_y, grid_x;
  } cases[] = {{0, 0, 1536, 0, 0}, {1, 2, 1536, 0, 300}, {2, 0, 1200, 700, 4000}, {3, 4, 1536, 0, 0}};
  for (const Case &c : cases) {
    Fixture f{"halftone template " + std::to_string(c.templ) + " op " + std::to_string(c.combop) +
                  " vector " + std::to_string(c.vector_x) + "," + std::to_string(c.vector_y),
              {page_segment(72, 60)},
              Bits(72, 60)};
    f.segments.push_back({2, 16, {}, pattern_dictionary(patterns, c.templ), 1});
    HalftoneParams hp;
    hp.w = 70;
    hp.h = 56;
    hp.templ = c.templ;
    hp.combop = c.combop;
    hp.grid_w = 11;
    hp.grid_h = 9;
    hp.grid_x = c.grid_x;
    hp.vector_x = c.vector_x;
    hp.vector_y = c.vector_y;
    std::vector<uint32_t> gray;
    for (int m = 0; m < hp.grid_h; ++m)
      for (int n = 0; n < hp.grid_w; ++n) gray.push_back(uint32_t((m + n * 3) % 5));
    Bits made;
    f.segments.push_back({3, 22, {2}, halftone_region(hp, 1, 2, 0, patterns, gray, &made)});
    combine(&f.page, made, 1, 2, 0);
    out.push_back(std::move(f));
  }
  return out;
}

// Huffman-coded dictionaries (collective bitmaps stored and MMR coded) and
// text regions with standard tables and a table segment of S deltas.
std::vector<Fixture> huffman_fixtures() {
  std::vector<Fixture> out;
  // Classes by rising height, widths rising within a class.
  std::vector<Bits> g = glyph_set();
  // huffman_dictionary needs this order, since table B.4 codes no height step below 1 and B.2 no
  // negative width step. Sorted, the heights are 5, 9 and 12, coded as steps 5, 4 and 3; a falling
  // step would throw.
  std::sort(g.begin(), g.end(), [](const Bits &a, const Bits &b) {
    return a.h != b.h ? a.h < b.h : a.w < b.w;
  });
  // The dictionary and the text region are coded independently, so arithmetic_dict pairs an
  // arithmetic dictionary with Huffman text; mmr has no effect in that case.
  struct Case {
    const char *name;
    bool mmr, arithmetic_dict, custom_ds;
    int log_strips, refcorner, ds_offset;
    bool transposed;
  } cases[] = {
      {"Huffman dictionary stored, Huffman text", false, false, false, 0, 1, 0, false},
      {"Huffman dictionary MMR, Huffman text 4 strips", true, false, false, 2, 0, 2, false},
      {"arithmetic dictionary, Huffman text transposed", false, true, false, 1, 2, -1, true},
      {"Huffman text with a table segment of S deltas", true, false, true, 0, 3, 1, false},
  };
  for (const Case &c : cases) {
    Fixture f{c.name, {page_segment(96, 72)}, Bits(96, 72)};
    // An empty function makes huffman_dictionary store the class bitmaps uncompressed and write
    // their size as 0, which marks them as such.
    f.segments.push_back(
        {2, 0, {},
         c.arithmetic_dict
             ? symbol_dictionary({}, {}, plain_defs(g), std::vector<bool>(g.size(), true))
             : huffman_dictionary(g, c.mmr ? mmr_of : std::function<std::vector<uint8_t>(const Bits &)>()),
         1});
    HCode ds;
    std::vector<uint32_t> refs = {2};
    if (c.custom_ds) {
      // The lines cover -4 to -1, 0, 1 to 4 and 5 to 12, with open ranges on both sides. The
      // prefix lengths use up the code space exactly: 1/8 + 1/2 + 1/8 + 1/16 + 1/32 + 1/32 + 1/8 =
      // 1. The OOB line is required, as it ends each strip.
      f.segments.push_back(
          {3, 53, {}, table_segment(-4, {{3, 2}, {1, 0}, {3, 2}, {4, 3}}, 5, 5, 3, &ds), 1});
      // The text region finds its custom table among the segments it refers to, so leaving out 3
      // would make the file invalid.
      refs = {3, 2};
    }
    TextParams tp;
    tp.w = 90;
    tp.h = 68;
    tp.log_strips = c.log_strips;
    tp.refcorner = c.refcorner;
    tp.ds_offset = c.ds_offset;
    tp.transposed = c.transposed;
    Bits made;
    // ds must already be filled by table_segment at this point, because the text region encodes
    // its S deltas with it. With an offset of 1, glyph gaps of 1 to 3 pixels become the deltas 1
    // to 3.
    f.segments.push_back({4, 6, refs,
                          huffman_text_region(tp, 3, 2, 0, g, lines_of(g, 1 << c.log_strips, c.transposed),
                                              c.custom_ds ? &ds : nullptr, &made)});
    combine(&f.page, made, 3, 2, 0);
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<Fixture> all_fixtures() {
  std::vector<Fixture> all;
  for (auto make : {generic_fixtures, operator_fixtures, text_fixtures, refinement_fixtures,
                    halftone_fixtures, mmr_fixtures, huffman_fixtures})
    for (Fixture &f : make()) all.push_back(std::move(f));
  all.push_back(striped_fixture());
  all.push_back(unknown_length_fixture());
  all.push_back(many_references_fixture());
  return all;
}

// Reads the binary form of PBM, where 1 is black as in Bits. An empty, foreign or short file gives
// false and leaves out untouched.
bool read_pbm(const std::string &path, Bits *out) {
  const std::string s = save_fixture::read_file(path);
  size_t at = 0;
  auto number = [&]() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t')) ++at;
    int v = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') v = v * 10 + (s[at++] - '0');
    return v;
  };
  if (s.compare(0, 2, "P4") != 0) return false;
  at = 2;
  // The two initialisers run in order, so the width is read before the height, as the header has
  // them.
  const int w = number(), h = number();
  // Exactly one separator follows the height. Skipping more white space here could swallow picture
  // bytes that happen to have such a value.
  ++at;
  const int stride = (w + 7) / 8;
  if (s.size() < at + size_t(stride) * h) return false;
  *out = Bits(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out->set(x, y, (uint8_t(s[at + size_t(y) * stride + x / 8]) >> (7 - x % 8)) & 1);
  return true;
}

// Returns an image handle, or a negative result code. The block is freed before anyone reads the
// pixels, so the decoded image must not depend on it.
int decode_memory(const std::vector<uint8_t> &bytes) {
  void *block = IMGLOW_global_alloc(bytes.size());
  std::memcpy(block, bytes.data(), bytes.size());
  const int handle = IMG_decompress_bitmap_mem(block, 0);
  IMGLOW_global_free(block);
  return handle;
}

// Our decode of `bytes` as a picture (1 = black), or the result code.
int our_decode(const std::vector<uint8_t> &bytes, Bits *out) {
  // Handles are zero or more; a negative value is the error code and goes back to the caller,
  // leaving out as it was.
  const int handle = decode_memory(bytes);
  if (handle < 0) return handle;
  const ImageSlot *s = slot_get(handle);
  // Every fixture's page says 11811 pels per metre.
  EXPECT_EQ(s->dib->x_resolution, 300);
  RgbImage img = slot_rgb(handle);
  *out = Bits(s->width, s->height);
  for (int y = 0; y < s->height; ++y)
    for (int x = 0; x < s->width; ++x) out->set(x, y, img.at(x, y)[0] == 0);
  // The slot is given back after the pixels are copied, so the many files of a run do not pile up;
  // s must not be used beyond this.
  IMG_delete_bitmap(handle);
  return 0;
}

// Gives an empty string for equal pictures, else the sizes or the first differing pixel in row
// order, so that a failed expectation prints where to look. Sizes are compared first, as the loops
// use those of a for both.
std::string first_mismatch(const Bits &a, const Bits &b) {
  if (a.w != b.w || a.h != b.h)
    return std::to_string(a.w) + "x" + std::to_string(a.h) + " against " + std::to_string(b.w) +
           "x" + std::to_string(b.h);
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      if (a.get(x, y) != b.get(x, y)) return "pixel " + std::to_string(x) + "," + std::to_string(y);
  return "";
}

}  // namespace

TEST(Jbig2Read, EncoderFilesDecodeAsJbig2decDecodesThem) {
  if (!save_fixture::have_tool("jbig2dec")) GTEST_SKIP() << "jbig2dec is not installed";
  const std::string d = save_fixture::temp_folder("jbig2_read");
  for (const Fixture &f : all_fixtures())
    for (Organisation o : kOrganisations) {
      if (f.sequential_only && o == Organisation::RandomAccess) continue;
      SCOPED_TRACE(f.name + ", " + name_of(o));
      const std::vector<uint8_t> file = file_of(f.segments, o);
      save_fixture::write_file(d + "/in.jb2", std::string(file.begin(), file.end()));
      // The output name is the same for each file, so the last picture must go, or a run that
      // writes nothing would be compared with it.
      std::remove((d + "/out.pbm").c_str());
      // An embedded stream has no file header, and jbig2dec has to be told so with -e.
      const std::string cmd = std::string("jbig2dec -q ") +
                              (o == Organisation::Embedded ? "-e " : "") + "-t pbm -o '" + d +
                              "/out.pbm' '" + d + "/in.jb2' >/dev/null 2>&1";
      // A file that jbig2dec rejects ends the whole test, while a differing picture is reported
      // and the loop goes on.
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      Bits theirs, ours;
      ASSERT_TRUE(read_pbm(d + "/out.pbm", &theirs));
      // The encoder means what jbig2dec reads; then our decode must match.
      EXPECT_EQ(first_mismatch(theirs, f.page), "") << "jbig2dec against the encoder's page";
      ASSERT_EQ(our_decode(file, &ours), 0);
      EXPECT_EQ(first_mismatch(ours, theirs), "");
    }
}

namespace {

std::vector<uint8_t> bytes_of(uint32_t v) {
  std::vector<uint8_t> d;
  put32(&d, v);
  return d;
}

// A generic region segment's header fields with a few coded bytes: a
// region far larger than its data could fill.
std::vector<uint8_t> bare_generic(uint32_t w, uint32_t h) {
  std::vector<uint8_t> d;
  // The region information is 17 bytes: width, height, x and y of four bytes each and one byte of
  // flags. The generic region's own flags are thus byte 17, which two cases below overwrite.
  region_info(&d, int(w), int(h), 0, 0, 0);
  d.push_back(0x00);
  // Four adaptive pixels as signed byte pairs, each 3 right and 1 up.
  for (int i = 0; i < 4; ++i) d.insert(d.end(), {0x03, 0xFF});
  // 0xFF 0xAC is the end marker of arithmetic-coded data, so the data ends properly and it is the
  // size that does not fit.
  d.insert(d.end(), {0x12, 0x34, 0x56, 0xFF, 0xAC});
  return d;
}

}  // namespace

TEST(Jbig2Read, BrokenAndForgedFilesAreRefusedWithinBoundedWork) {
  const std::vector<Bits> g = glyph_set();
  // A valid dictionary and text region, so that the cases built on them fail for the one thing
  // each breaks.
  const std::vector<uint8_t> dict =
      symbol_dictionary({}, {}, plain_defs(g), std::vector<bool>(g.size(), true));
  TextParams tp;
  tp.w = 40;
  tp.h = 20;
  Bits made;
  const std::vector<uint8_t> text = text_region(tp, 0, 0, 0, g, lines_of(g, 1, false), &made);
  std::vector<uint8_t> many_symbols = dict;
  many_symbols[6] = 0x40;  // 2^30 new symbols
  const Bits pic = picture(40, 20, 3);
  std::vector<uint8_t> cut = generic_region(pic, 0, 0, 0, nominal_generic(0));
  // Huffman coding: a table segment whose prefix lengths are no prefix
  // code, one asking for 2^32 lines from no line data, a text region
  // naming a table segment it does not refer to, a dictionary cut short.
  HCode code;
  // Five lines, three ranges plus lower and upper, all ask for a code of length 1, of which there
  // are two.
  const std::vector<uint8_t> not_prefix = table_segment(0, {{1, 0}, {1, 0}, {1, 0}}, 1, 1, 0, &code);
  // The flags byte gives one-bit fields and no OOB. The range runs from -2^31 to 2^31 - 1, and a
  // line of range length 0 covers one value, so a decoder that trusted the header would set out to
  // read about 2^32 lines.
  std::vector<uint8_t> no_lines = {0x00};
  put32(&no_lines, 0x80000000u);
  put32(&no_lines, 0x7FFFFFFFu);
  std::vector<Bits> hg = glyph_set();
  std::sort(hg.begin(), hg.end(), [](const Bits &a, const Bits &b) {
    return a.h != b.h ? a.h < b.h : a.w < b.w;
  });
  const std::vector<uint8_t> hdict = huffman_dictionary(hg, nullptr);
  HCode ds;
  // Just the table is wanted here; the returned segment bytes are dropped, so the cases can refer
  // to a bad table or to none.
  table_segment(-4, {{3, 2}, {1, 0}, {3, 2}, {4, 3}}, 5, 5, 3, &ds);
  const std::vector<uint8_t> custom_text =
      huffman_text_region(tp, 0, 0, 0, hg, lines_of(hg, 1, false), &ds, &made);
  // The sizes follow from the headers. An end of stripe at row 16383 makes 16384 rows, and with
  // 65536 columns that is 2^30 pixels; 131072 squared is 2^34.
  struct Case {
    const char *name;
    std::vector<Segment> segments;
    // The result code must match exactly. The extended template expects IMG_ERR_UNKNOWN, which
    // keeps a feature that is not decoded apart from bad data.
    int want;
  } cases[] = {
      {"text region referring to a dictionary the file lacks",
       {page_segment(40, 20), {2, 0, {}, dict}, {3, 6, {7}, text}},
       IMG_ERR_BAD_DATA},
      {"text region referring to no dictionary", {page_segment(40, 20), {3, 6, {}, text}},
       IMG_ERR_BAD_DATA},
      {"dictionary of 2^30 new symbols", {page_segment(40, 20), {2, 0, {}, many_symbols}},
       IMG_ERR_BAD_DATA},
      {"generic region of 2^30 pixels from 13 coded bytes",
       {page_segment(32768, 32768), {2, 38, {}, bare_generic(32768, 32768)}},
       IMG_ERR_BAD_DATA},
      {"region far larger than the page",
       {page_segment(64, 64), {2, 38, {}, bare_generic(0x7FFFFFFF, 0x7FFFFFFF)}},
       IMG_ERR_BAD_DATA},
      {"page of 2^34 pixels", {{1, 48, {}, page_information(131072, 131072, 0, 0)}},
       IMG_ERR_BAD_DATA},
      {"striped page whose stripe ends at row 2^32 - 2",
       {page_segment(64, -1, 0, 0x8000 | 16), {2, 50, {}, bytes_of(0xFFFFFFFEu)}},
       IMG_ERR_BAD_DATA},
      {"striped page that no stripe ends", {page_segment(64, -1, 0, 0x8000 | 16)},
       IMG_ERR_BAD_DATA},
      {"blank page of 2^30 pixels", {page_segment(32768, 32768)}, IMG_ERR_BAD_DATA},
      {"blank page of 3 million rows of 5 pixels", {page_segment(5, 3014911)}, IMG_ERR_BAD_DATA},
      {"striped page grown to 2^30 pixels by its end of stripe",
       {page_segment(65536, -1, 0, 0x8000 | 16), {2, 50, {}, bytes_of(16383)}}, IMG_ERR_BAD_DATA},
      {"generic region of the extended template (not decoded)",
       {page_segment(40, 20), {2, 38, {}, [] {
          std::vector<uint8_t> d = bare_generic(40, 20);
          // Bit 4 of the generic region flags selects the extended template.
          d[17] = 0x10;
          return d;
        }()}},
       IMG_ERR_UNKNOWN},
      {"table segment that is no prefix code",
       {page_segment(40, 20), {2, 53, {}, not_prefix}, {3, 0, {}, hdict}, {4, 6, {2, 3}, custom_text}},
       IMG_ERR_BAD_DATA},
      {"table segment of 2^32 lines without line data",
       {page_segment(40, 20), {2, 53, {}, no_lines}}, IMG_ERR_BAD_DATA},
      {"Huffman text region naming a table segment it does not refer to",
       {page_segment(40, 20), {3, 0, {}, hdict}, {4, 6, {3}, custom_text}}, IMG_ERR_BAD_DATA},
      {"Huffman dictionary cut in a class bitmap",
       {page_segment(40, 20),
        {3, 0, {}, std::vector<uint8_t>(hdict.begin(), hdict.begin() + 20)}},
       IMG_ERR_BAD_DATA},
      {"MMR generic region of 2^30 pixels",
       {page_segment(32768, 32768), {2, 38, {}, [] {
          std::vector<uint8_t> d = bare_generic(32768, 32768);
          // With the MMR bit set the region has no adaptive pixels, so the eight bytes that held
          // them are read as code as well.
          d[17] = 1;
          return d;
        }()}},
       IMG_ERR_BAD_DATA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (Organisation o : {Organisation::Embedded, Organisation::Sequential}) {
      const auto start = std::chrono::steady_clock::now();
      Bits ours;
      EXPECT_EQ(our_decode(file_of(c.segments, o), &ours), c.want);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // The code alone would not show whether the decoder refused early or first worked through
      // 2^30 pixels; the time limit does. It includes building the file.
      EXPECT_LT(seconds, 0.5);
    }
  }
  // A blank A4 page at 1200 dpi is a few dozen bytes and decodes.
  for (Organisation o : {Organisation::Embedded, Organisation::Sequential}) {
    // The other side of the blank page cases: this one has about 139 million pixels and must pass,
    // while 5 x 3014911, about 15 million, must fail. A limit on the pixel count alone cannot
    // satisfy both.
    const int handle = decode_memory(file_of({page_segment(9920, 14030)}, o));
    ASSERT_GE(handle, 0);
    EXPECT_EQ(slot_get(handle)->height, 14030);
    IMG_delete_bitmap(handle);
  }
  // A region segment cut short by the end of the file.
  std::vector<uint8_t> file = file_of({page_segment(40, 20), {2, 38, {}, cut}}, Organisation::Embedded);
  // The segment header was written for the full data, so it now promises three bytes more than the
  // file has.
  file.resize(file.size() - 3);
  Bits ours;
  // A truncated region must be an error, not a picture with its missing part left blank.
  EXPECT_EQ(our_decode(file, &ours), IMG_ERR_BAD_DATA);
}
