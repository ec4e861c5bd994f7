// Text search in page text: matching rules, the rectangles of a hit, and
// pages from the real producers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "korvex.h"
#include "tests/core/save_fixture.h"
#include "tests/documents/pagetext_test_util.h"
#include "tests/documents/pdf_test_util.h"

namespace {

using pagetext_test::page;
using pagetext_test::TextRun;
using pagetext_test::take_hits;
using pagetext_test::word_runs;
using pagetext_test::operator+;

// Hits (and the number of rectangles of each) of an 8-bit or UTF-16 search.
struct Found {
  // Starts at 1 so that a search which never writes its code cannot pass for a success, which is
  // 0.
  int error = 1;
  std::vector<std::vector<SearchRect>> hits;
};

// Braces matter in the callers: the hits come back as plain vectors, so a Found can be stored in a
// case table and compared later.
Found search(const std::string &text, const std::string &needle, int case_flag) {
  Found f;
  f.hits = take_hits(IMGLOW_search_text(text.c_str(), needle.c_str(), case_flag, &f.error));
  return f;
}

Found search16(const std::string &text, const std::u16string &needle, int case_flag) {
  Found f;
  // char16_t and uint16_t are distinct types of the same width, so the pointer needs the cast; the
  // terminating zero unit of c_str() goes along with it.
  f.hits = take_hits(IMGLOW_search_text_unicode(
      text.c_str(), reinterpret_cast<const uint16_t *>(needle.c_str()), case_flag, &f.error));
  return f;
}

// Reduces a result to the rectangle count of each hit: {2} is one hit over two rectangles, {1, 1,
// 1} three hits of one each, {} no hit.
std::vector<int> shape(const Found &f) {
  std::vector<int> counts;
  for (const auto &h : f.hits) counts.push_back(int(h.size()));
  return counts;
}

TEST(PagetextSearch, MatchingRules) {
  // "[" (0x5B) and "{" (0x7B) differ by 0x20 just as "A" and "a" do, so folding that overran Z
  // would make them match.
  const std::string one_line = page(word_runs("AB[c", 10, 100));
  // "fo" ends line 1, "o" starts line 2; "aaab" once as one run, once as
  // one-character runs
  const std::string two_lines = page(word_runs("xfo", 10, 100) + word_runs("ob", 10, 120));
  // For "aab" the match takes the first two letters and fails on the third "a". That letter is
  // skipped, only "b" is left and nothing is found. With one run per letter, the search starts
  // again at the second run and succeeds.
  const std::string single_run = page({{10, 100, 40, 12, "aaab", {}}});
  const std::string one_char_runs = page(word_runs("aaab", 10, 100));
  // The needle starts at offset 300 of a 346-byte run, so a reader that stopped at 255 bytes would
  // miss it.
  TextRun long_run{10, 100, 400, 12, std::string(300, 'x') + "needle" + std::string(40, 'y'), {}};
  const std::string long_text = page({long_run});
  const std::string utf16 = page({{10, 100, 10, 12, "", u"\u00e9"}, {20, 100, 10, 12, "", u"B"},
                                  {30, 100, 10, 12, "", u"\u0141"}});
  // 0xC9 and 0xE9 also lie 0x20 apart but must not fold. The "A" run is there for U+0141, whose
  // low byte is 0x41: a search cutting units to bytes would find it.
  const std::string latin = page({{10, 100, 10, 12, "\xc9", {}}, {20, 100, 10, 12, "A", {}}});
  struct Case {
    const char *name;
    Found got;
    std::vector<int> want;  // rectangles of each hit; empty: nothing found
  };
  // The searches run while this table is built, before the first check.
  const Case cases[] = {
      {"letters fold without the case flag", search(one_line, "ab", 0), {1}},
      {"the case flag compares exactly", search(one_line, "ab", 1), {}},
      {"exact case found with the flag", search(one_line, "AB", 1), {1}},
      {"only A-Z fold: [ is not {", search(one_line, "{", 0), {}},
      {"[ finds itself", search(one_line, "[C", 0), {1}},
      {"no folding above ASCII", search(latin, "\xe9", 0), {}},
      {"8-bit byte found exactly", search(latin, "\xc9", 1), {1}},
      {"a word run on into the next line", search(two_lines, "foo", 0), {2}},
      {"the failing character is skipped inside a run", search(single_run, "aab", 0), {}},
      {"one-character runs are each tried", search(one_char_runs, "aab", 0), {1}},
      {"runs longer than 255 bytes are read whole", search(long_text, "needley", 1), {1}},
      {"after a hit the search goes on behind it", search(one_char_runs, "a", 0), {1, 1, 1}},
      {"empty string", search(one_line, "", 0), {}},
      {"UTF-16 string in UTF-16 runs", search16(utf16, u"\u00e9b", 0), {1}},
      {"UTF-16 folds A-Z only", search16(utf16, u"\u0142", 0), {}},
      {"UTF-16 string in 8-bit runs", search16(one_line, u"aB", 0), {1}},
      {"UTF-16 beyond a byte is not its low byte", search16(latin, u"\u0141", 0), {}},
      {"8-bit string in UTF-16 runs", search(utf16, "b", 0), {1}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(shape(c.got), c.want) << c.name;
    // The expected shape also fixes the code: an empty list must come with IMG_ERR_SEARCH,
    // anything else with 0.
    EXPECT_EQ(c.got.error, c.want.empty() ? IMG_ERR_SEARCH : 0) << c.name;
  }
}

TEST(PagetextSearch, RectanglesInThousandthsOfAPixel) {
  // at 200 dpi: 36 pt = 100 px; a 10.5 pt run reaches 10 pt above its
  // baseline and half a point below it
  struct Case {
    const char *name;
    std::vector<TextRun> runs;
    const char *needle;
    std::vector<SearchRect> want;
  };
  // For baseline 72 pt the top is 62 pt * 200 / 72 = 172.222 px and the bottom 72.5 pt = 201.3889
  // px, stored as 201388: fractions are cut, not rounded. In the last case both runs span 27 to 36
  // pt, which gives 75000 to 100000.
  const Case cases[] = {
      {"two runs on a line merge",
       {{36, 72, 9, 10.5, "A", {}}, {45, 72, 9, 10.5, "B", {}}, {54, 72, 9, 10.5, "C", {}}},
       "ab",
       {{100000, 172222, 150000, 201388}}},
      {"one rectangle per line",
       {{36, 72, 9, 10.5, "A", {}}, {9, 90, 9, 10.5, "B", {}}},
       "ab",
       {{100000, 172222, 125000, 201388}, {25000, 222222, 50000, 251388}}},
      {"right to left on one baseline: the rectangle covers both",
       {{45, 72, 9, 10.5, "A", {}}, {36, 72, 9, 10.5, "B", {}}},
       "ab",
       {{100000, 172222, 150000, 201388}}},
      {"a run followed by a higher one lies left of its x",
       {{36, 72, 9, 10.5, "A", {}}, {36, 54, 9, 10.5, "B", {}}},
       "ab",
       {{75000, 172222, 100000, 201388}, {75000, 122222, 100000, 151388}}},
  };
  for (const Case &c : cases) {
    Found f = search(page(c.runs, 200), c.needle, 0);
    // Has to stop the test on a mismatch, since the next line indexes the first hit.
    ASSERT_EQ(f.hits.size(), 1u) << c.name;
    EXPECT_EQ(f.hits[0], c.want) << c.name;
  }
}

TEST(PagetextSearch, Failures) {
  int error = 0;
  // no "/Xdpi" in the first 10000 bytes
  std::string late = "%%SOF\n" + std::string(10000, ' ') + "/Xdpi 72\n" +
                     pagetext_test::run_text({10, 100, 10, 12, "a", {}}) + "%%EOF\n";
  EXPECT_EQ(IMGLOW_search_text(late.c_str(), "a", 0, &error), nullptr);
  EXPECT_EQ(error, IMG_ERR_NO_MEMORY);
  EXPECT_EQ(IMGLOW_search_text(nullptr, "a", 0, &error), nullptr);
  EXPECT_EQ(error, IMG_ERR_NO_MEMORY);
  // the first page only
  std::string two = page(word_runs("a", 10, 10)) + page(word_runs("b", 10, 10));
  // "b" stands only on the second page, so the search ends without a hit; a null needle below
  // gives the same code.
  EXPECT_EQ(IMGLOW_search_text(two.c_str(), "b", 0, &error), nullptr);
  EXPECT_EQ(error, IMG_ERR_SEARCH);
  EXPECT_EQ(IMGLOW_search_text(two.c_str(), nullptr, 0, &error), nullptr);
  EXPECT_EQ(error, IMG_ERR_SEARCH);
}

class PagetextSearchPages : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = save_fixture::temp_folder("pagetext_search"); }
  std::string folder_;
};

// A word of a text file is found where the PDF of its page shows it.
TEST_F(PagetextSearchPages, TextImportPage) {
  const std::string page_text =
      pagetext_test::text_file_page(folder_ + "/words.txt", "first line here\nsome secret words\n");
  Found f = search(page_text, "SECRET", 0);
  // Guards the indexing below. It also comes before the tool check, so the search itself is tested
  // even where pdftotext is missing.
  ASSERT_EQ(shape(f), std::vector<int>{1});
  const SearchRect r = f.hits[0][0];
  // The rectangle is in pixels of the page's own resolution, so that is read from the text; 6 is
  // the length of "/Xdpi ".
  const int dpi = std::atoi(page_text.c_str() + page_text.find("/Xdpi ") + 6);
  if (!save_fixture::have_tool("pdftotext")) GTEST_SKIP() << "pdftotext is missing";
  std::string pdf = folder_ + "/words.pdf";
  ASSERT_EQ(IMG_save_document(pdf.c_str(), page_text.c_str(), 59), 0);
  pdf_test::ToolRun box = pdf_test::run("pdftotext -bbox '" + pdf + "' -");
  size_t at = box.output.find(">secret<");
  ASSERT_NE(at, std::string::npos) << box.output;
  // The coordinates are attributes of the opening tag, which precedes the word, hence the search
  // backwards.
  size_t tag = box.output.rfind("<word", at);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_EQ(std::sscanf(box.output.c_str() + tag, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                        &x0, &y0, &x1, &y1),
            4);
  // At 200 dpi, 100000 thousandths are 100 pixels, or 36 points, the unit of the pdftotext boxes.
  auto points = [dpi](int thousandths) { return thousandths / 1000.0 * 72.0 / dpi; };
  // the same word box within a point or two (the viewer measures the glyphs
  // of its own font)
  EXPECT_NEAR(points(r.left), x0, 1.0);
  EXPECT_NEAR(points(r.right), x1, 3.0);
  // Vertically, only the middle of the PDF's word box has to fall inside the hit, as the two
  // heights need not agree.
  EXPECT_LT(points(r.top), (y0 + y1) / 2);
  EXPECT_GT(points(r.bottom), (y0 + y1) / 2);
}

// A raster page holds no text run: nothing is found.
TEST_F(PagetextSearchPages, RasterPageHoldsNoText) {
  int slot = save_fixture::make_slot(40, 30, 1, 0, false, 200, 200);
  std::string png = folder_ + "/page.png";
  ASSERT_EQ(IMG_save_bitmap(slot, png.c_str(), 43), 0);
  IMG_delete_bitmap(slot);
  char *text = nullptr;
  int length = 0;
  ASSERT_EQ(IMGLOW_extract_text(png.c_str(), &text, &length, 0), 0);
  int error = 0;
  // IHDR names the header chunk of a PNG file, so a search that took embedded PNG bytes for text
  // could hit it.
  EXPECT_EQ(IMGLOW_search_text(text, "IHDR", 0, &error), nullptr);
  EXPECT_EQ(error, IMG_ERR_SEARCH);
  // The extracted text belongs to the caller and is released with the library's own free function.
  IMGLOW_global_free(text);
}

}  // namespace
