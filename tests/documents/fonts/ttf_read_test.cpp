// The TrueType reader: metrics and character maps against fontTools for the
// installed faces, and the refusals and defaults on small built files.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "documents/fonts/ttf_font.h"
#include "tests/documents/fonts/ttf_test_util.h"

namespace {

using ttf_test::Bytes;
using ttf_test::FontSpec;

using ttf_test::Font;
using ttf_test::open_bytes;

// A face that is not installed fails the test when it is opened, whereas a missing fontTools only
// skips it.
const char *const kFaces[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

// The parameter is the path of the font file, so each face is reported as a test of its own.
class InstalledFace : public ::testing::TestWithParam<const char *> {};

TEST_P(InstalledFace, MetricsAndMapsMatchFontTools) {
  Font f(ttf_open(GetParam(), 0));
  ASSERT_TRUE(f) << GetParam();
  ttf_test::Oracle o = ttf_test::oracle(std::string("metrics ") + GetParam());
  if (!o.ok()) GTEST_SKIP() << "fontTools (python3-fonttools) is not installed";
  EXPECT_FALSE(f->is_cff);
  EXPECT_EQ(f->units_per_em, o.at("upem"));
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(f->bbox[i], o.at("bbox", i)) << i;
  EXPECT_EQ(f->index_to_loc_format, o.at("loca_format"));
  EXPECT_EQ(f->glyph_count, o.at("glyphs"));
  EXPECT_EQ(f->weight_class, o.at("weight"));
  EXPECT_EQ(f->italic, o.at("italic"));
  EXPECT_EQ(f->first_char_index, o.at("first"));
  EXPECT_EQ(f->italic_angle, o.at("angle"));
  EXPECT_EQ(f->ascent, o.at("ascent"));
  EXPECT_EQ(f->descent, o.at("descent"));
  EXPECT_EQ(f->x_height, o.at("x_height"));
  EXPECT_EQ(f->cap_height, o.at("cap_height"));
  // The sizes have to agree first, because the loop below indexes both lists with the same glyph
  // number.
  ASSERT_EQ(f->widths.size(), o.v["widths"].size());
  for (size_t g = 0; g < f->widths.size(); ++g) ASSERT_EQ(f->widths[g], o.v["widths"][g]) << "glyph " << g;
  // Every mapped code gives fontTools' glyph; every other code gives 0.
  std::vector<int> want(0x10000, 0);
  // The map is a flat list of pairs, a code followed by its glyph.
  const std::vector<long> &map = o.v["map"];
  // More than 400 numbers means more than 200 mapped codes. Without this check an empty list would
  // make the comparison below expect 0 for every code.
  ASSERT_GT(map.size(), 400u);
  for (size_t i = 0; i + 1 < map.size(); i += 2) want[size_t(map[i])] = int(map[i + 1]);
  // Only the first five mismatches are reported. Each of them already fails the test, so the count
  // itself needs no check at the end.
  int wrong = 0;
  for (int code = 0; code < 0x10000; ++code)
    if (ttf_glyph_index(f.get(), code) != want[size_t(code)] && wrong++ < 5)
      ADD_FAILURE() << "code " << code << ": " << ttf_glyph_index(f.get(), code) << " for " << want[size_t(code)];
  EXPECT_EQ(ttf_glyph_index(f.get(), -1), 0);
  // 0x10041 cut to 16 bits would be 0x41, the letter A; the answer must be 0 and not that glyph.
  EXPECT_EQ(ttf_glyph_index(f.get(), 0x10041), 0);
}

INSTANTIATE_TEST_SUITE_P(Faces, InstalledFace, ::testing::ValuesIn(kFaces));

FontSpec small_font() {
  FontSpec s;
  // The four numbers are the box: left, bottom, right, top. The tops differ so that each measured
  // height points to one glyph: 70 for glyph 1 and 90 for glyph 2.
  s.glyphs = {ttf_test::simple_glyph(0, 0, 50, 50), ttf_test::simple_glyph(0, 0, 60, 70),
              ttf_test::simple_glyph(0, 0, 70, 90), ttf_test::simple_glyph(0, -10, 80, 70),
              ttf_test::simple_glyph(0, -10, 80, 70)};
  // h uses glyph 4, whose top of 70 equals that of x, and k and K use glyphs 3 and 4, which have
  // the same box. These choices make the flags h_at_x_height and k_boxes_equal come out true.
  s.cmap = {{'H', 2}, {'x', 1}, {'h', 4}, {'k', 3}, {'K', 4}};
  s.advances = {500, 600, 700, 800, 900};
  return s;
}

TEST(TtfRead, SmallFontDefaultsAndHeights) {
  Font f = open_bytes(small_font().build());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->glyph_count, 5);
  EXPECT_EQ(f->x_height, 70);    // yMax of the glyph of 'x'
  EXPECT_EQ(f->cap_height, 90);  // of 'H'
  EXPECT_TRUE(f->h_at_x_height);
  EXPECT_TRUE(f->k_boxes_equal);
  EXPECT_EQ(f->italic_angle, -13);  // the whole-degree word of -12.5
  EXPECT_EQ(f->bbox[0], -10);
  // The advances come back unchanged here; the font with 2048 units per em below shows them scaled
  // to thousandths of the em.
  EXPECT_EQ((std::vector<int>(f->widths)), (std::vector<int>{500, 600, 700, 800, 900}));
  EXPECT_EQ(f->ascent, 800);
  EXPECT_EQ(f->descent, -200);

  FontSpec no_os2 = small_font();
  // Without the OS/2 table the reader falls back on fixed values: weight 400, first character 32
  // and upright.
  no_os2.os2 = false;
  no_os2.units_per_em = 2048;
  f = open_bytes(no_os2.build());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->weight_class, 400);
  EXPECT_EQ(f->first_char_index, 32);
  EXPECT_EQ(f->italic, 0);
  EXPECT_EQ(f->bbox[2], 900 * 1000 / 2048);
  // Widths are rounded to the nearest whole number; cutting off the fraction would give 292.
  EXPECT_EQ(f->widths[1], 293);  // 600 x 1000 / 2048 = 292.97

  FontSpec pclt = small_font();
  // When a PCLT table is there, its heights win over the boxes of x and H, which would give 70 and
  // 90.
  pclt.pclt = true;
  pclt.pclt_x_height = 456;
  pclt.pclt_cap_height = 678;
  f = open_bytes(pclt.build());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->x_height, 456);
  EXPECT_EQ(f->cap_height, 678);

  // No 'x', 'H', 'k' or 'K' in the map: the defaults, not glyph 0's box.
  FontSpec unmapped = small_font();
  unmapped.cmap = {{'A', 1}};
  f = open_bytes(unmapped.build());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->x_height, 500);
  EXPECT_EQ(f->cap_height, 500);
  EXPECT_FALSE(f->k_boxes_equal);

  // One horizontal metric: every glyph takes its advance.
  FontSpec mono = small_font();
  mono.advances = {600};
  f = open_bytes(mono.build());
  ASSERT_TRUE(f);
  EXPECT_EQ((std::vector<int>(f->widths)), (std::vector<int>(5, 600)));
}

TEST(TtfRead, SymbolFontLooksTextCodesUpFromItsFirstCharacter) {
  FontSpec s = small_font();
  // The map holds codes from 0xF020 up and none in the ordinary text range, so a text code has to
  // be moved into that range before it is looked up.
  s.encoding = 0;
  s.first_char = 0xF020;
  s.cmap = {{0xF020, 1}, {0xF041, 3}};
  Font f = open_bytes(s.build());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->cmap_chosen, 0);
  EXPECT_EQ(ttf_text_code(f.get(), 0x41), 0xF041);
  EXPECT_EQ(ttf_glyph_index(f.get(), ttf_text_code(f.get(), 0x41)), 3);
  // ttf_glyph_index takes the code as it is, so the caller has to go through ttf_text_code first.
  // ttf_glyph_location does that step itself, as its result for 0x41 shows.
  EXPECT_EQ(ttf_glyph_index(f.get(), 0x41), 0);
  int glyph = -1;
  uint32_t offset = 0;
  // The return value is the glyph's length in bytes. Glyph 3 starts at 60 because the three glyphs
  // before it take 20 bytes each.
  EXPECT_EQ(ttf_glyph_location(f.get(), 0x41, &offset, &glyph), 20);
  EXPECT_EQ(glyph, 3);
  EXPECT_EQ(offset, 60u);
}

// Directory and table damage: each case is refused (null), never read past.
TEST(TtfRead, DamagedDirectoriesAreRefused) {
  const Bytes good = small_font().build();
  // The undamaged font must open first; otherwise the refusals below could have some other cause
  // than the damage.
  ASSERT_TRUE(open_bytes(good));
  struct Case {
    const char *what;
    // The offsets follow the font directory: the table count is at byte 4, and 16-byte records
    // start at byte 12, each with its tag at 0, table offset at 8 and length at 12.
    void (*damage)(Bytes *);
  } cases[] = {
      {"three tables", [](Bytes *b) { ttf_test::set16(b, 4, 3); }},
      {"more tables than the directory holds", [](Bytes *b) { ttf_test::set16(b, 4, 4000); }},
      {"table past the end", [](Bytes *b) { ttf_test::set32(b, 12 + 12, uint32_t(b->size())); }},
      {"offset + length wraps", [](Bytes *b) {
         // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which would look like a place near the start of
         // the file.
         ttf_test::set32(b, 12 + 8, 0xFFFFFFF0);
         ttf_test::set32(b, 12 + 12, 0x20);
       }},
      {"no head", [](Bytes *b) {
         // Finds the record tagged head and flips the case of its last letter, so that the table
         // is still there but under another name.
         for (size_t at = 12; at < 12 + 16 * ttf_test::get16(*b, 4); at += 16)
           if (ttf_test::get32(*b, at) == 0x68656164) ttf_test::set32(b, at, 0x68656164 ^ 0x20);
       }},
      {"four bytes", [](Bytes *b) { b->resize(4); }},
      {"cut in the directory", [](Bytes *b) { b->resize(40); }},
  };
  for (const Case &c : cases) {
    Bytes b = good;
    c.damage(&b);
    EXPECT_FALSE(open_bytes(b)) << c.what;
  }
  FontSpec zero_em = small_font();
  // Metrics are scaled by 1000 / units per em, so 0 would be a division by zero and has to be
  // refused on opening.
  zero_em.units_per_em = 0;
  EXPECT_FALSE(open_bytes(zero_em.build())) << "units per em 0";
  EXPECT_TRUE(Font(ttf_open_bytes(nullptr, 0, 0))) << "an empty file is a program without data";
  EXPECT_FALSE(Font(ttf_open("/nonexistent/font.ttf", 0)));
}

TEST(TtfRead, CutFilesAreRefused) {
  const Bytes good = small_font().build();
  Font f = open_bytes(good);
  ASSERT_TRUE(f);
  uint64_t end = 0;
  // The end of the last table is used and not the file size, because bytes after it could be cut
  // without any loss. The sum is made in 64 bits so that it cannot wrap.
  for (const TtfTable &t : f->tables) end = std::max<uint64_t>(end, uint64_t(t.offset) + t.length);
  // Starts at 1 because an empty file is not refused.
  for (size_t n = 1; n < end; ++n) {
    Bytes cut(good.begin(), good.begin() + long(n));
    ASSERT_FALSE(open_bytes(cut)) << "cut to " << n << " bytes";
  }
}

TEST(TtfRead, LocaBoundsTheGlyphCount) {
  // maxp claims 40 glyphs, loca holds 5 + 1 entries: 5 glyphs.
  FontSpec s = small_font();
  s.maxp_glyphs = 40;
  Font f = open_bytes(s.build());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->maxp_glyph_count, 40);
  EXPECT_EQ(f->glyph_count, 5);
  // The widths follow the corrected glyph count of 5 and not the 40 that maxp claims.
  EXPECT_EQ(f->widths.size(), 5u);

  // A loca entry past glyf refuses the font.
  Bytes b = small_font().build();
  uint32_t loca_at = 0;
  {
    Font g = open_bytes(b);
    // The place of loca is asked from the undamaged font, so the test does not depend on the order
    // in which the builder lays out its tables.
    ttf_table_location(g.get(), "loca", &loca_at);
  }
  // The value 0x10000 lies far beyond the data of five small glyphs.
  ttf_test::set32(&b, loca_at + 8, 0x10000);
  EXPECT_FALSE(open_bytes(b));
}

TEST(TtfRead, HeaderOnlyAndCffFlavour) {
  FontSpec s = small_font();
  s.weight = 700;
  // Bit 0 of the selection word marks an italic face; together with weight 700 it lets both style
  // questions be answered.
  s.selection = 1;
  Bytes b = s.build();
  ttf_test::set16(&b, 4, ttf_test::get16(b, 4));  // unchanged directory
  // The last argument of 1 reads the header only: weight and style are known afterwards, but the
  // list of widths stays empty.
  Font head(ttf_open_bytes(b.data(), b.size(), 1));
  ASSERT_TRUE(head);
  EXPECT_TRUE(ttf_is_bold(head.get()));
  EXPECT_TRUE(ttf_is_italic(head.get()));
  EXPECT_TRUE(head->widths.empty());

  FontSpec c = small_font();
  c.cff = true;
  Font cff = open_bytes(c.build());
  ASSERT_TRUE(cff);
  EXPECT_TRUE(cff->is_cff);
  EXPECT_EQ(cff->cff_length, 4u);
  // A CFF font has no glyf boxes to measure, so the heights are fixed at 600 and 400, unlike the
  // 500 that a TrueType font without the letters gets.
  EXPECT_EQ(cff->cap_height, 600);
  EXPECT_EQ(cff->x_height, 400);
  EXPECT_EQ(ttf_subset(cff.get(), "ABCDEF+", nullptr, 0, 0, nullptr, nullptr), TTF_SUBSET_NO_GLYF);
}

TEST(TtfRead, WindowsNames) {
  FontSpec s = small_font();
  s.names = {{1, "Test Sans"}, {4, "Test Sans Regular"}, {6, "TestSans-Regular"}};
  Font f = open_bytes(s.build());
  ASSERT_TRUE(f);
  size_t n = 0;
  const uint8_t *p = ttf_postscript_name(f.get(), &n);
  EXPECT_EQ(ttf_test::ascii_name(p, n), "TestSans-Regular");
  ttf_family_name(f.get(), &n);
  // Lengths are in bytes of UTF-16: the nine characters of Test Sans take 18.
  EXPECT_EQ(n, 18u);
  // The font has no such name, so the result is null and n is set to 0; the 18 left from the call
  // before must not remain.
  EXPECT_EQ(ttf_compatible_full_name(f.get(), &n), nullptr);
  EXPECT_EQ(n, 0u);
}

TEST(TtfRead, FormatSixAndZeroMaps) {
  // cmap with one (3, 1) format-6 subtable: codes 0x41 to 0x43 -> 1, 2, 3.
  Bytes six;
  // The words are format, length in bytes (8 words = 16), language, first code, count, and then
  // the glyphs.
  for (uint32_t v : {6u, 16u, 0u, 0x41u, 3u, 1u, 2u, 3u}) ttf_test::be16(&six, v);
  Bytes zero;
  // Format 0 has a 6-byte header and then one glyph byte for each of the 256 codes; only B is
  // mapped.
  for (uint32_t v : {0u, 6u + 256u, 0u}) ttf_test::be16(&zero, v);
  for (int i = 0; i < 256; ++i) zero.push_back(i == 'B' ? 4 : 0);
  for (const Bytes *sub : {&six, &zero}) {
    FontSpec s = small_font();
    s.cmap_subtable = *sub;
    Font f = open_bytes(s.build());
    ASSERT_TRUE(f);
    if (sub == &six) {
      EXPECT_EQ(f->cmap_format, 6);
      // 0x40 and 0x44 lie just outside the range on either side, and 256 below is one past the
      // last entry of the byte map.
      EXPECT_EQ(ttf_glyph_index(f.get(), 0x40), 0);
      EXPECT_EQ(ttf_glyph_index(f.get(), 0x42), 2);
      EXPECT_EQ(ttf_glyph_index(f.get(), 0x44), 0);
    } else {
      EXPECT_EQ(f->cmap_format, 0);
      EXPECT_EQ(ttf_glyph_index(f.get(), 'B'), 4);
      EXPECT_EQ(ttf_glyph_index(f.get(), 256), 0);
    }
    // Without a format-4 map no glyph is located.
    int glyph = -1;
    uint32_t offset;
    EXPECT_EQ(ttf_glyph_location(f.get(), 'B', &offset, &glyph), -1);
  }
}

TEST(TtfRead, BoundedReadsAndChecksum) {
  const uint8_t b[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  bool ok = true;
  EXPECT_EQ(ttf_read_u32(b, 5, 1, &ok), 0x3456789Au);
  EXPECT_EQ(ttf_read_s16(b, 5, 3, &ok), int16_t(0x789A));
  EXPECT_EQ(ttf_read_s8(b, 5, 4, &ok), int8_t(0x9A));
  EXPECT_EQ(ttf_read_be(b, 5, 2, 3, &ok), 0x56789Au);
  EXPECT_TRUE(ok);
  // Two bytes from offset 4 would need a sixth byte. The read gives 0 and clears ok, which is how
  // a caller tells it from a real 0.
  EXPECT_EQ(ttf_read_u16(b, 5, 4, &ok), 0u);
  EXPECT_FALSE(ok);
  ok = true;
  // SIZE_MAX - 1 plus the 4 bytes to read wraps to 2, which would pass a check that simply adds
  // offset and size.
  EXPECT_EQ(ttf_read_u32(b, 5, SIZE_MAX - 1, &ok), 0u);
  EXPECT_FALSE(ok);
  // The sum goes by 32-bit words, and the single byte left over counts as the high byte of a word
  // filled up with zeros.
  EXPECT_EQ(ttf_table_checksum(b, 5), 0x12345678u + 0x9A000000u);
}

}  // namespace
