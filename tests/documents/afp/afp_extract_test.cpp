// AFP pages extracted as page text through the core: the page head, text in
// the fonts a page maps, rules, long pages, missing pages and the
// extraction cache.
#include <gtest/gtest.h>

#include <string>

#include "korvex.h"
#include "tests/documents/afp/afp_page_util.h"

namespace {

using afp_test::AfpBuilder;
using afp_test::Bytes;
using afp_test::TextData;

// A letter page (1/1440 inch units) whose font list maps local font 1 to a
// 10-point fixed-pitch character set, with text objects of `text`.
Bytes text_page(const std::vector<Bytes> &text, const std::string &char_set = "C0420000") {
  AfpBuilder b;
  b.begin_document().begin_page();
  b.map_coded_font2({afp_test::cat({afp_test::mcf::char_set_name(char_set), afp_test::mcf::local_id(1)})});
  b.page_descriptor(14400, 12240, 15840).text_object(text);
  return b.end_page().end_document().bytes();
}

// The values of every line that starts with `keyword` and a blank.
std::vector<std::string> values_of(const std::string &text, const std::string &keyword) {
  std::vector<std::string> out;
  const std::string key = "\n" + keyword + " ";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const size_t from = at + key.size();
    out.push_back(text.substr(from, text.find('\n', from) - from));
  }
  return out;
}

int extract_code(const Bytes &b, int page) {
  void *block = afp_test::block_of(b);
  char *text = nullptr;
  int length = 0;
  const int rc = IMGLOW_extract_text_mem(block, &text, &length, page);
  IMGLOW_global_free(block);
  if (text) IMGLOW_global_free(text);
  return rc;
}

}  // namespace

TEST(AfpExtract, PageHeadAndEnd) {
  const std::string text = afp_test::extract(afp_test::one_page(AfpBuilder()).bytes());
  EXPECT_EQ(text.rfind("%%SOF\n/PageNumber 0\n/PageWidth 612\n/PageHeight 792\n/Xdpi 200\n/Ydpi 200\n", 0), 0u)
      << text;
  EXPECT_EQ(text.substr(text.size() - 6), "%%EOF\n");
  // Page 3 of a one-page file does not exist.
  EXPECT_EQ(extract_code(afp_test::one_page(AfpBuilder()).bytes(), 3), IMG_ERR_PAGE);
  // A page with no Page Descriptor has no size to write.
  AfpBuilder b;
  b.begin_document().begin_page().end_page().end_document();
  EXPECT_EQ(extract_code(b.bytes(), 0), IMG_ERR_READ);
}

TEST(AfpExtract, TextInTheMappedFont) {
  TextData t;
  t.amb(1440).ami(1440).scfl(1).trn("AB");
  const std::string text = afp_test::extract(text_page({t.bytes()}));
  // The font block: the face up to its first blank, 28 pixels as points,
  // and the metrics of the device font.
  EXPECT_NE(text.find("/Font\n/FontName Courier\n/FontHeight 10.08\n/FontBold 0\n/FontItalic 0\n/FontAscent "),
            std::string::npos)
      << text;
  EXPECT_EQ(values_of(text, "/FontWidths").size(), values_of(text, "/FontName").size());
  // 10 points at 200 dpi: 28 pixels high, an increment of 17 pixels (6.12
  // points) from one character to the next.
  const std::vector<std::string> x = values_of(text, "/Xpos");
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[0], "72.00");
  EXPECT_EQ(x[1], "78.12");
  EXPECT_EQ(values_of(text, "/Ypos")[0], "72.00");
  EXPECT_EQ(values_of(text, "/Xsize")[1], "6.12");
  EXPECT_NE(text.find("%%SOT\nA\n%%EOT\n"), std::string::npos);
  EXPECT_NE(text.find("%%SOT\nB\n%%EOT\n"), std::string::npos);
}

TEST(AfpExtract, ThinAndThickRules) {
  TextData thin, thick;
  thin.amb(1440).ami(1440).drawi(1440);
  thick.amb(2880).ami(1440).drawi(1440, 20);
  const std::string a = afp_test::extract(text_page({thin.bytes()}));
  EXPECT_NE(a.find("/Moveto 72.00 72.00\n/Line 144.00 72.00\n"), std::string::npos) << a;
  EXPECT_EQ(a.find("/FilledRectangle"), std::string::npos);
  const std::string b = afp_test::extract(text_page({thick.bytes()}));
  EXPECT_NE(b.find("/FillColor 0 0 0\n/FilledRectangle 72.00 "), std::string::npos) << b;
  EXPECT_EQ(b.find("/Line "), std::string::npos);
}

TEST(AfpExtract, LongPageLosesNothing) {
  // 3000 characters in 15 text fields: the text grows many times over its
  // first block.
  std::vector<Bytes> fields;
  std::string all;
  for (int f = 0; f < 15; ++f) {
    std::string s(200, ' ');
    for (int i = 0; i < 200; ++i) s[size_t(i)] = char('A' + (f * 200 + i) % 26);
    all += s;
    TextData t;
    if (f == 0) t.amb(1440).ami(0).scfl(1);
    t.trn(s);
    fields.push_back(t.bytes());
  }
  const std::string text = afp_test::extract(text_page(fields));
  std::string chars;
  for (size_t at = text.find("%%SOT\n"); at != std::string::npos; at = text.find("%%SOT\n", at + 1))
    chars += text[at + 6];
  EXPECT_EQ(chars, all);
  EXPECT_GT(text.size(), 3000u * 60);
  EXPECT_EQ(text.substr(text.size() - 6), "%%EOF\n");
}

TEST(AfpExtract, CacheGoesOnPageByPage) {
  TextData one, two;
  one.amb(1440).ami(1440).trn("first");
  two.amb(1440).ami(1440).trn("second");
  AfpBuilder b;
  b.begin_document();
  for (const TextData *t : {&one, &two})
    b.begin_page().page_descriptor(14400, 12240, 15840).text_object(t->bytes()).end_page();
  const Bytes doc = b.end_document().bytes();
  auto runs = [](const std::string &text) {
    std::string s;
    for (size_t at = text.find("%%SOT\n"); at != std::string::npos; at = text.find("%%SOT\n", at + 1))
      s += text[at + 6];
    return s;
  };
  EXPECT_EQ(runs(afp_test::extract(doc, 1)), "second");
  ASSERT_EQ(IMGLOW_set_fast_convert(1, 49), 0);
  // Each call goes on from the page after the last, whatever page it asks.
  const std::string a = afp_test::extract(doc, 0), c = afp_test::extract(doc, 0);
  IMGLOW_set_fast_convert(0, 49);
  EXPECT_EQ(runs(a), "first");
  EXPECT_EQ(runs(c), "second");
  EXPECT_EQ(c.rfind("%%SOF\n/PageNumber 0\n", 0), 0u);
}
