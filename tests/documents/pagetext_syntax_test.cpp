// Reading page-description text and writing raster pages into a buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "documents/pagetext/pagetext_buffer.h"
#include "documents/pagetext/pagetext_syntax.h"
#include "korvex.h"

namespace {

std::string value_of(const std::string &text, const char *keyword, int *found = nullptr) {
  char value[64];
  int f;
  pagetext_find_value(text.data(), text.size(), keyword, 0, value, sizeof value, &f);
  if (found) *found = f;
  return value;
}

TEST(PageTextSyntax, SeparatorsGiveTheSameValue) {
  for (const char *line : {"/Length 120\n", "/Length=120\n", "/Length = 120\n", "/Length  ==120\r\n"}) {
    int found;
    std::string v = value_of(line, "/Length", &found);
    EXPECT_EQ(found, 0) << line;
    EXPECT_EQ(pagetext_parse_int(v.c_str()), 120) << line;
  }
}

TEST(PageTextSyntax, LookupIsAPrefixComparisonOverLines) {
  const std::string text = "/DrawImage 1 2 3 4\n/ImageWidth 17\n/Image\n";
  EXPECT_EQ(value_of(text, "/Image"), "17");  // "/DrawImage" is passed over
  int found;
  value_of("/PageWidth 612", "/PageWidth", &found);
  EXPECT_EQ(found, -1);  // line end outside the page
  value_of("/Width 3\n", "/Height", &found);
  EXPECT_EQ(found, -1);
  // a keyword line without operands does not borrow the next line
  EXPECT_EQ(value_of("/Image\n/ImageWidth 5\n", "/Image"), "");
}

TEST(PageTextSyntax, Numbers) {
  struct Case { const char *text; double real; };
  for (Case c : {Case{"12.5", 12.5}, Case{"4-2", -42}, Case{"-0.25", -0.25}, Case{"7 9", 7},
                 Case{"3.1-4", 3.14}, Case{"", 0}}) {
    EXPECT_DOUBLE_EQ(pagetext_parse_real(c.text), c.real) << c.text;
  }
  EXPECT_EQ(pagetext_parse_int("1 2"), 12);
  EXPECT_EQ(pagetext_parse_int("99999999999999"), 0x7FFFFFFF);
}

TEST(PageTextSyntax, ScanValuesKeepsElementsBeyondTheLine) {
  const std::string text = "/Curve 1 2.5 -3 4\n/Line 9 8\n";
  double v[6] = {0, 0, 0, 0, 77, 78};
  size_t end = pagetext_scan_values(text.data(), text.size(), 0, v, 6);
  EXPECT_EQ(text[end], '\n');
  EXPECT_DOUBLE_EQ(v[1], 2.5);
  EXPECT_DOUBLE_EQ(v[2], -3);
  EXPECT_DOUBLE_EQ(v[4], 77);
  pagetext_scan_values(text.data(), text.size(), end + 1, v, 1);  // capacity holds
  EXPECT_DOUBLE_EQ(v[0], 9);
  EXPECT_DOUBLE_EQ(v[1], 2.5);
}

TEST(PageTextSyntax, PageBoundsWindow) {
  for (size_t at : {size_t(0), size_t(499), size_t(500)}) {
    std::string text = std::string(at, ' ') + "%%SOF\n/PageWidth 10\n%%EOF\n%%SOF\n%%EOF\n";
    size_t start = 0, end = 0;
    int rc = pagetext_page_bounds(text.data(), text.size(), &start, &end);
    if (at < 500) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(start, at);
      EXPECT_EQ(text.compare(end, 5, "%%EOF"), 0);
      EXPECT_LT(end, text.size() - 12);  // the first page only
    } else {
      EXPECT_EQ(rc, IMG_ERR_BAD_DATA);
    }
  }
  std::string open = "%%SOF\n/PageWidth 1\n";
  size_t start, end;
  ASSERT_EQ(pagetext_page_bounds(open.data(), open.size(), &start, &end), 0);
  EXPECT_EQ(end, open.size());
}

TEST(PageTextSyntax, DpiWindow) {
  std::string near = "%%SOF\n/Xdpi 200\n";
  EXPECT_EQ(pagetext_find_xdpi(near.data(), near.size()), 200);
  std::string far = "%%SOF\n" + std::string(10000, 'x') + "\n/Xdpi 200\n";
  EXPECT_EQ(pagetext_find_xdpi(far.data(), far.size()), -1);
}

TEST(PageTextSyntax, RunTexts) {
  char run[64];
  int n = 0;
  std::string t = "%%SOT\r\n(a)\\\n%%EOT\n";
  pagetext_scan_run(t.data(), t.size(), 0, false, true, run, sizeof run, &n);
  EXPECT_EQ(std::string(run, size_t(n)), "\\(a\\)\\\\");
  // a UTF-16 unit U+000A stays whole, also one that ends in CR
  std::string u = std::string("%%SOTU\n") + std::string("\x0a\x00", 2) + "\n%%EOT\n";
  pagetext_scan_run(u.data(), u.size(), 0, true, false, run, sizeof run, &n);
  EXPECT_EQ(std::string(run, size_t(n)), std::string("\x0a\x00", 2));
  std::string v = std::string("%%SOTU\r\n") + std::string("\x0d\x0a", 2) + "\r\n%%EOT\n";
  pagetext_scan_run(v.data(), v.size(), 0, true, false, run, sizeof run, &n);
  EXPECT_EQ(std::string(run, size_t(n)), std::string("\x0d\x0a", 2));
  // the capacity bounds the copy
  std::string big = "%%SOT\n" + std::string(100, 'q') + "\n%%EOT";
  pagetext_scan_run(big.data(), big.size(), 0, false, false, run, sizeof run, &n);
  EXPECT_EQ(n, 64);
}

TEST(PageTextSyntax, ForeignTextExtentStepsOverImageData) {
  std::string text = "%%SOF\n/Length 7\n%%SOI\n";
  text += std::string("a\0%%EOF", 7);
  text += "\n%%EOI\n%%EOF\ntrailing";
  EXPECT_EQ(pagetext_text_extent(text.c_str()), text.find("trailing") - 1);
  EXPECT_EQ(pagetext_text_extent("%%SOF\n/PageWidth 1"), 18u);
}

// ---- The buffer --------------------------------------------------------------

PageTextBuffer new_buffer(int size) {
  PageTextBuffer b{};
  b.text = static_cast<char *>(mem_alloc(size_t(size)));
  std::memset(b.text, 0, size_t(size));
  b.allocated = size;
  return b;
}

TEST(PageTextBuffer, RasterPageLines) {
  PageTextBuffer b = new_buffer(0x40000);
  const char png[] = "\x89PNG%%EOI";
  ASSERT_EQ(pagetext_write_page_header(&b, 0, 612, 792, 200, 200), 0);
  ASSERT_EQ(pagetext_write_image(&b, png, 9, 1700, 2200, 24, PAGETEXT_IMAGE), 0);
  ASSERT_EQ(pagetext_write_draw_image(&b, 0, 0, 612, 792), 0);
  ASSERT_EQ(pagetext_write_end(&b), 0);
  std::string expect =
      "\n%%SOF\n/PageNumber 0\n/PageWidth 612.00\n/PageHeight 792.00\n/Xdpi 200\n/Ydpi 200\n"
      "/Image\n/ImageWidth 1700\n/ImageHeight 2200\n/Bitsperpixel 24\n/Compression IMAGE\n"
      "/Length 9\n%%SOI\n\x89PNG%%EOI\n%%EOI\n/DrawImage 0.00 0.00 612.00 792.00\n\n%%EOF\n";
  EXPECT_EQ(std::string(b.text, size_t(b.used)), expect);
  EXPECT_EQ(b.text[b.used], 0);
  mem_free(b.text);
}

TEST(PageTextBuffer, CompressionLinesAndGrowth) {
  const char *names[] = {"NONE", "JPEG", "CCITT_G4", "CCITT_G3", "CCITT_G32D", "MMR", "IMAGE"};
  for (int code = 0; code <= 7; ++code) {
    PageTextBuffer b = new_buffer(4096);
    ASSERT_EQ(pagetext_write_image(&b, "xy", 2, 1, 1, 1, code), 0);
    std::string text(b.text, size_t(b.used));
    if (code < 7) EXPECT_NE(text.find(std::string("/Compression ") + names[code] + "\n"), std::string::npos);
    else EXPECT_EQ(text.find("/Compression"), std::string::npos);
    mem_free(b.text);
  }
  PageTextBuffer b = new_buffer(4096);
  std::string data(10000, 'd');
  ASSERT_EQ(pagetext_write_image(&b, data.data(), int(data.size()), 100, 100, 8, 0), 0);
  EXPECT_EQ(b.allocated, 4096 + 10000 + 0x10000);
  EXPECT_NE(std::string(b.text, size_t(b.used)).find(data + "\n%%EOI\n"), std::string::npos);
  mem_free(b.text);
}

}  // namespace
