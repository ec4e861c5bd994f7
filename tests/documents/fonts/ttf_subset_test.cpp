// TrueType subsets: what fontTools reads back from subsets of the installed
// faces, composite glyphs nested and damaged, and the block the subset is
// sized for.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "documents/fonts/ttf_font.h"
#include "documents/fonts/ttf_tables.h"
#include "tests/documents/fonts/ttf_test_util.h"

namespace {

using ttf_test::Bytes;
using ttf_test::FontSpec;

using ttf_test::Font;
using ttf_test::open_bytes;

// A page of 1,000 characters: running text with accented letters,
// punctuation and symbols (UTF-16 code units).
std::vector<int> page_codes() {
  // The modulus 16 below must match the number of words here.
  const std::u16string words[] = {u"Zürich", u"façade", u"naïve", u"œuvre", u"Æsop", u"déjà", u"Ångström",
                                  u"“quoted”", u"–", u"—", u"€12,50", u"±0.5", u"§3", u"fjord", u"Ŝ", u"ğ"};
  std::vector<int> codes;
  // Each third round adds the sentence and the others a word. 3 and 16 share no factor, so 48
  // rounds (870 codes, still under 1000) use every word at least once.
  for (int i = 0; codes.size() < 1000; ++i) {
    const std::u16string w = (i % 3) ? words[size_t(i) % 16] : u"The quick brown fox jumps over the lazy dog";
    for (char16_t c : w) codes.push_back(int(c));
    codes.push_back(' ');
  }
  codes.resize(1000);
  return codes;
}

std::vector<int> distinct(std::vector<int> codes) {
  // std::unique drops only adjacent repeats, so the codes must be sorted first.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

// The loca entries of a font as our reader sees them: glyphs with outlines.
std::set<int> glyphs_with_outlines(const Bytes &file) {
  Font f = open_bytes(file);
  std::set<int> out;
  // A file that does not open gives the empty set, the same answer as a font without outlines, so
  // callers check the status or the open separately or expect a set that is not empty.
  if (!f) return out;
  for (int g = 0; g < f->glyph_count; ++g)
    if (ttf_glyph_outline(f.get(), g).length > 0) out.insert(g);
  return out;
}

class SubsetFace : public ::testing::TestWithParam<const char *> {};

// Sizes, writes and checks the subset with our own code first, then hands the file to fontTools
// together with the source face and the codes.
TEST_P(SubsetFace, FontToolsReadsTheSubsetWithTheUsedGlyphsAndTheirComponents) {
  Font f(ttf_open(GetParam(), 0));
  ASSERT_TRUE(f);
  const std::vector<int> codes = distinct(page_codes());
  // With a null block the call only measures. Its result is one more than the block size that is
  // enough, so need - 1 is the size passed below.
  long need = ttf_subset(f.get(), "ABCDEF+", nullptr, 0, int(codes.size()), codes.data(), nullptr);
  ASSERT_GT(need, 1);
  // The 64 extra bytes hold a known value and are not part of the size passed on, which makes a
  // write past the end visible.
  Bytes block(size_t(need - 1) + 64, 0xEE);
  long n = ttf_subset(f.get(), "ABCDEF+", block.data(), size_t(need - 1), int(codes.size()), codes.data(), nullptr);
  ASSERT_GT(n, 0);
  ASSERT_LE(n, need - 1);
  for (size_t i = size_t(need - 1); i < block.size(); ++i) ASSERT_EQ(block[i], 0xEE) << "written past the size";
  // Cut off the slack and the guard bytes: the whole-file sum and the file written for fontTools
  // both run to block.size().
  block.resize(size_t(n));
  // Twelve kept tables: searchRange 128, entrySelector 3, rangeShift 64.
  EXPECT_EQ(ttf_test::get16(block, 4), 12u);
  EXPECT_EQ(ttf_test::get16(block, 6), 128u);
  EXPECT_EQ(ttf_test::get16(block, 8), 3u);
  EXPECT_EQ(ttf_test::get16(block, 10), 64u);
  // Each table's checksum and the whole file's sum.
  for (size_t at = 12; at < 12 + 16 * 12; at += 16) {
    uint32_t offset = ttf_test::get32(block, at + 8), length = ttf_test::get32(block, at + 12);
    // One table is left out of the comparison with its directory checksum; its bytes still count
    // in the sum of the whole file.
    if (ttf_test::get32(block, at) != 0x68656164) {
      EXPECT_EQ(ttf_test::get32(block, at + 4), ttf_table_checksum(block.data() + offset, length));
    }
  }
  EXPECT_EQ(ttf_table_checksum(block.data(), block.size()), 0xB1B0AFBAu);

  const std::string path = testing::TempDir() + "ttf_subset_" + std::to_string(n) + ".ttf";
  ASSERT_TRUE(ttf_test::write_file(path, block));
  std::string args = std::string("subset ") + GetParam() + " " + path;
  for (int c : codes) args += " " + std::to_string(c);
  ttf_test::Oracle o = ttf_test::oracle(args);
  // The checks above need no fontTools and have run by now. Those below, our own reader's
  // included, run only when the script printed something.
  if (!o.ok()) GTEST_SKIP() << "fontTools (python3-fonttools) is not installed";
  // at() gives -999999 for a key that was not printed, so a missing answer fails here.
  EXPECT_EQ(o.at("same_set"), 1) << "fontTools: want " << o.at("want") << " glyphs, the subset has " << o.at("have");
  // A floor on the count, so that two nearly empty sets cannot pass as agreement.
  EXPECT_GT(o.at("want"), 50);
  EXPECT_EQ(o.at("same_outlines"), 1);
  EXPECT_EQ(o.at("num_glyphs", 0), o.at("num_glyphs", 1));
  EXPECT_EQ(o.at("same_hmtx"), 1);
  EXPECT_EQ(o.text["family"].substr(0, 7), "ABCDEF+");
  EXPECT_EQ(o.text["postscript"].substr(0, 7), "ABCDEF+");
  // The tag "cvt " is padded to four characters, hence the two spaces after it. The twelve names
  // match the table count read from the header.
  EXPECT_EQ(o.text["tables"], "OS/2 cmap cvt  fpgm glyf head hhea hmtx loca maxp name prep");
  // Our reader agrees: the collected glyphs, nothing else, keep outlines.
  std::set<int> items;
  // The subset calls leave the glyphs they collected in f->items. Items of length 0 have no
  // outline and would not be in the reader's set either.
  for (const TtfGlyphItem &item : f->items)
    if (item.length) items.insert(item.glyph);
  EXPECT_EQ(glyphs_with_outlines(block), items);
  EXPECT_EQ(long(items.size()), o.at("have"));
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Faces, SubsetFace,
                         ::testing::Values("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
                                           "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                                           "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
                                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));

// Glyphs 0 to 6: 1 and 5 simple, 2 = [1], 3 = [2] (nested), 4 = [3, 5],
// 6 simple and unused.
FontSpec composite_font() {
  FontSpec s;
  s.glyphs = {ttf_test::simple_glyph(0, 0, 10, 10), ttf_test::simple_glyph(0, 0, 20, 20),
              ttf_test::composite_glyph({1}),        ttf_test::composite_glyph({2}),
              ttf_test::composite_glyph({3, 5}),     ttf_test::simple_glyph(0, 0, 30, 30),
              ttf_test::simple_glyph(0, 0, 40, 40)};
  // 'A' leads to 4 and through it to 3, 2, 1 and 5; 'B' leads to 6 alone. No code maps to glyph 0,
  // yet the tests expect it in each subset.
  s.cmap = {{'A', 4}, {'B', 6}};
  s.names = {{1, "Nest"}, {2, "Regular"}, {4, "Nest Regular"}, {6, "Nest-Regular"}};
  return s;
}

// Opens the file, subsets it by the font's own map and closes it. A status of -999 marks a font
// that did not open, apart from the status the subsetter sets.
Bytes subset_of(const Bytes &file, std::vector<int> codes, long *status) {
  Font f = open_bytes(file);
  if (!f) {
    *status = -999;
    return {};
  }
  return ttf_subset_bytes(f.get(), "QWERTY+", int(codes.size()), codes.data(), nullptr, status);
}

TEST(TtfSubset, NestedCompositesBringEveryLevel) {
  const Bytes file = composite_font().build();
  // Starts at 1, so a status that was left unset does not read as success.
  long status = 1;
  Bytes sub = subset_of(file, {'A'}, &status);
  ASSERT_EQ(status, 0);
  // 4 -> 3 -> 2 -> 1 and 4 -> 5; not 6.
  EXPECT_EQ(glyphs_with_outlines(sub), (std::set<int>{0, 1, 2, 3, 4, 5}));
  const std::string source = testing::TempDir() + "ttf_nest_source.ttf", path = testing::TempDir() + "ttf_nest.ttf";
  // Glyph numbers given by the caller serve in place of the map's.
  {
    Font f = open_bytes(file);
    // 'Z' is not in the map, so only the given glyph 4 can bring the outlines. The result must
    // equal the subset made for 'A' byte for byte, so the code itself may not show in the file.
    const int code = 'Z', glyph = 4;
    long given = 1;
    EXPECT_EQ(ttf_subset_bytes(f.get(), "QWERTY+", 1, &code, &glyph, &given), sub);
    EXPECT_EQ(given, 0);
  }
  ASSERT_TRUE(ttf_test::write_file(source, file));
  ASSERT_TRUE(ttf_test::write_file(path, sub));
  ttf_test::Oracle o = ttf_test::oracle("subset " + source + " " + path + " 65");
  if (!o.ok()) GTEST_SKIP() << "fontTools (python3-fonttools) is not installed";
  EXPECT_EQ(o.at("same_outlines"), 1);
  EXPECT_EQ(o.at("same_set"), 1);
  EXPECT_EQ(o.at("have"), 6) << "fontTools sees glyphs 0 to 5";
  EXPECT_EQ(o.text["family"], "QWERTY+Nest");
  std::remove(source.c_str());
  std::remove(path.c_str());
}

TEST(TtfSubset, CompositeCyclesAndDeepNestingAreRefused) {
  struct Case {
    const char *what;
    std::vector<Bytes> glyphs;
    long status;
  };
  std::vector<Bytes> chain40 = {ttf_test::simple_glyph(0, 0, 10, 10), ttf_test::simple_glyph(0, 0, 10, 10)};
  // Each glyph from 2 to 41 refers to the one before it: 40 composites above simple glyph 1. The
  // first 22 glyphs of the chain, up to 21, leave 20 composites. The two cases put the depth limit
  // between these values without fixing it.
  for (int g = 2; g < 42; ++g) chain40.push_back(ttf_test::composite_glyph({g - 1}));
  std::vector<Bytes> chain20(chain40.begin(), chain40.begin() + 22);
  const Case cases[] = {
      {"itself", {ttf_test::simple_glyph(0, 0, 1, 1), ttf_test::composite_glyph({1})}, TTF_SUBSET_DAMAGED},
      {"two-glyph cycle",
       {ttf_test::simple_glyph(0, 0, 1, 1), ttf_test::composite_glyph({2}), ttf_test::composite_glyph({1})},
       TTF_SUBSET_DAMAGED},
      {"40 levels", chain40, TTF_SUBSET_DAMAGED},
      {"20 levels", chain20, 0},
      {"a component past the glyph count", {ttf_test::simple_glyph(0, 0, 1, 1), ttf_test::composite_glyph({99})}, 0},
  };
  for (const Case &c : cases) {
    FontSpec s;
    s.glyphs = c.glyphs;
    // 'A' maps to the last glyph, the top of the chain, so collecting starts there and meets every
    // level.
    s.cmap = {{'A', int(c.glyphs.size()) - 1}};
    long status = 1;
    Bytes sub = subset_of(s.build(), {'A'}, &status);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(sub.empty(), c.status != 0) << c.what;
    if (c.status == 0) {
      // In the cases that pass, each glyph is glyph 0 or reached from the last one, so none may
      // lose its outline. For the component 99 in a font of 2 glyphs, both outlines stay.
      EXPECT_EQ(glyphs_with_outlines(sub).size(), c.glyphs.size()) << c.what;
    }
  }
}

TEST(TtfSubset, TheBlockIsSizedBeforeWriting) {
  // Sixty copies of each tagged name record: the tag adds 14 bytes to each,
  // far more than a fixed allowance.
  FontSpec s = composite_font();
  // 240 more records at 14 bytes of tag each come to 3,360 bytes that the measured size must
  // include.
  for (int i = 0; i < 60; ++i)
    for (int id : {1, 3, 4, 6}) s.names.push_back({id, "Name" + std::to_string(i)});
  const Bytes file = s.build();
  Font f = open_bytes(file);
  ASSERT_TRUE(f);
  const int codes[] = {'A', 'B'};
  long need = ttf_subset(f.get(), "ABCDEF+", nullptr, 0, 2, codes, nullptr);
  ASSERT_GT(need, 1);
  Bytes block(size_t(need) + 63, 0xEE);
  // One byte less than the required size is refused before the first write, so the same block can
  // serve for the next call.
  EXPECT_EQ(ttf_subset(f.get(), "ABCDEF+", block.data(), size_t(need - 2), 2, codes, nullptr), TTF_SUBSET_SMALL_BLOCK);
  EXPECT_EQ(std::count(block.begin(), block.end(), 0xEE), long(block.size())) << "nothing written";
  long n = ttf_subset(f.get(), "ABCDEF+", block.data(), size_t(need - 1), 2, codes, nullptr);
  ASSERT_GT(n, 0);
  // The measured size is an upper bound; the bytes written may be fewer.
  EXPECT_LE(n, need - 1);
  for (size_t i = size_t(need - 1); i < block.size(); ++i) ASSERT_EQ(block[i], 0xEE);
  block.resize(size_t(n));
  Font back = open_bytes(block);
  ASSERT_TRUE(back);
  size_t length = 0;
  const uint8_t *family = ttf_family_name(back.get(), &length);
  // Name ID 1 now occurs 61 times; "Nest" stands first in the table and is the one expected back.
  EXPECT_EQ(ttf_test::ascii_name(family, length), "ABCDEF+Nest");
}

TEST(TtfSubset, LocaIsWrittenWithinItsTable) {
  // maxp claims 300 glyphs; loca holds 8 entries: the subset's loca keeps
  // its 32 bytes and every entry in it.
  FontSpec s = composite_font();
  s.maxp_glyphs = 300;
  long status = 1;
  Bytes sub = subset_of(s.build(), {'A', 'B'}, &status);
  ASSERT_EQ(status, 0);
  Font back = open_bytes(sub);
  ASSERT_TRUE(back);
  // Eight loca entries of four bytes are seven glyphs and the end offset, whatever maxp claims.
  EXPECT_EQ(back->glyph_count, 7);
  EXPECT_EQ(ttf_table_location(back.get(), "loca", nullptr), 32u);
  EXPECT_EQ(glyphs_with_outlines(sub), (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(TtfSubset, WithoutAFormatFourMapOnlyGlyphZero) {
  Bytes file = composite_font().build();
  // This font serves only to find the cmap table; subset_of opens the changed bytes anew.
  Font f = open_bytes(file);
  uint32_t cmap_at = 0;
  ttf_table_location(f.get(), "cmap", &cmap_at);
  // FontSpec puts its one subtable at byte 12 of the table, after the 4-byte header and one 8-byte
  // record. Format 6 keeps its entry count at byte 8 of the subtable.
  ttf_test::set16(&file, cmap_at + 12, 6);  // format 6 of no codes
  ttf_test::set16(&file, cmap_at + 12 + 8, 0);
  long status = 1;
  Bytes sub = subset_of(file, {'A', 'B'}, &status);
  // Codes without a glyph are no error: the status stays 0 and the subset shrinks to glyph 0.
  ASSERT_EQ(status, 0);
  EXPECT_EQ(glyphs_with_outlines(sub), (std::set<int>{0}));
}

TEST(TtfSubset, CopyWhole) {
  const Bytes file = composite_font().build();
  Font f = open_bytes(file);
  Bytes block(file.size());
  EXPECT_EQ(ttf_copy_whole(f.get(), block.data(), block.size()), file.size());
  EXPECT_EQ(block, file);
  // A block one byte short gives 0, not the count of a partial copy.
  EXPECT_EQ(ttf_copy_whole(f.get(), block.data(), block.size() - 1), 0u);
}

}  // namespace
