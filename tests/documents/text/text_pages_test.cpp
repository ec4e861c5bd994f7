// Text files decoded as page images, counted, extracted as page text and
// written as PDF documents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/readers.h"
#include "documents/text/text_attributes.h"
#include "korvex.h"
#include "tests/core/save_fixture.h"
#include "tests/documents/pdf_test_util.h"
#include "tests/documents/text/text_ink.h"
#include "tests/documents/text/text_stream.h"

int txt_extract_text(StreamRecord *stream, char **text, int page);

namespace {

class TextPages : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = save_fixture::temp_folder("text_pages");
    defaults();
  }
  void TearDown() override { defaults(); }
  static void defaults() {
    AsciiAttributes a = ascii_default_attributes();
    a.flags = -1;
    IMGLOW_set_ascii_attributes(&a);
  }
  static void set(int flags, void (*change)(AsciiAttributes &)) {
    AsciiAttributes a = ascii_default_attributes();
    change(a);
    a.flags = flags;
    ASSERT_EQ(IMGLOW_set_ascii_attributes(&a), 0);
  }
  std::string file(const std::string &name, const std::string &text) {
    std::string path = folder_ + "/" + name;
    save_fixture::write_file(path, text);
    return path;
  }
  // Page text of a file, or the code.
  static std::string page_text(const std::string &path, int page, int *rc) {
    char *text = nullptr;
    int length = 0;
    *rc = IMGLOW_extract_text(path.c_str(), &text, &length, page);
    std::string got = text ? std::string(text, size_t(length)) : "";
    if (text) EXPECT_EQ(text[length], '\0');
    IMGLOW_global_free(text);
    return got;
  }
  std::string folder_;
};

// Sinks that note the page's size and whether a row holds a black pixel.
struct PageSink {
  int width = 0, rows = 0;
  bool ink = false;
  static int head(const BitmapHeaderBlock *h, void *user) {
    static_cast<PageSink *>(user)->width = h->width;
    return 0;
  }
  static int row(const uint8_t *bits, void *user, int, int length) {
    auto *s = static_cast<PageSink *>(user);
    ++s->rows;
    for (int x = 0; x < s->width && x / 8 < length; ++x) s->ink |= !((bits[x / 8] >> (7 - x % 8)) & 1);
    return 0;
  }
};

std::string lines_of(int n, const std::string &line) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// The UTF-16 units of the page text's runs, in order.
std::u16string run_units(const std::string &text) {
  std::u16string units;
  for (size_t at = text.find("%%SOTU\n"); at != std::string::npos;
       at = text.find("%%SOTU\n", at + 1)) {
    size_t from = at + 7, to = text.find("\n%%EOT\n", from);
    for (size_t i = from; i + 1 < to; i += 2)
      units += char16_t(uint8_t(text[i]) | uint8_t(text[i + 1]) << 8);
  }
  return units;
}

TEST_F(TextPages, DefaultPageAndWhereLinesGo) {
  std::string path = file("two.txt", "Hello world\n\nthird line");
  int slot = IMG_import_ascii(path.c_str(), 0);
  ASSERT_GE(slot, 0) << slot;
  int w = 0, h = 0, bits = 0;
  const BitmapHeaderBlock *dib =
      reinterpret_cast<const BitmapHeaderBlock *>(IMG_bitmap_info(slot, &w, &h, &bits));
  EXPECT_EQ(w, 1700);
  EXPECT_EQ(h, 2200);
  EXPECT_EQ(bits, 1);
  EXPECT_EQ(dib->x_resolution, 200);
  EXPECT_EQ(dib->y_resolution, 200);
  // Lines of 31 pixels from the top margin at 150, text from the left margin at 200.
  InkBox all = slot_ink(slot);
  ASSERT_FALSE(all.empty());
  EXPECT_GE(all.left, 200);
  EXPECT_LT(all.left, 205);
  EXPECT_GE(all.top, 150);
  EXPECT_LT(all.bottom, 150 + 3 * 31);
  EXPECT_FALSE(slot_ink(slot, 150, 181).empty());
  EXPECT_TRUE(slot_ink(slot, 181, 212).empty());  // the empty line
  EXPECT_FALSE(slot_ink(slot, 212, 243).empty());
  IMG_delete_bitmap(slot);

  EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 1);
  EXPECT_EQ(IMG_import_ascii(path.c_str(), 1), IMG_ERR_PAGE);
  int rc;
  page_text(path, 1, &rc);
  EXPECT_EQ(rc, IMG_ERR_PAGE);
  EXPECT_EQ(IMG_import_ascii((folder_ + "/none.txt").c_str(), 0), IMG_ERR_OPEN);
}

TEST_F(TextPages, PageCountsAndLaterPages) {
  struct Case {
    const char *name;
    std::string text;
    int pages;
  };
  const Case cases[] = {
      {"60 lines", lines_of(60, "line\n"), 1},
      {"61 lines", lines_of(61, "line\n"), 2},
      {"form feeds", lines_of(60, "line\f\r\n"), 1},
      {"long lines wrap", lines_of(31, std::string(100, 'x') + "\n"), 2},
  };
  for (const Case &c : cases)
    EXPECT_EQ(IMGLOW_get_pages(file("count.txt", c.text).c_str()), c.pages) << c.name;
  // Page 2 holds the 61st line at the top.
  std::string path = file("61.txt", lines_of(60, "x\n") + "second page");
  int slot = IMG_import_ascii(path.c_str(), 1);
  ASSERT_GE(slot, 0);
  InkBox ink = slot_ink(slot);
  EXPECT_GE(ink.top, 150);
  EXPECT_LT(ink.bottom, 181);
  IMG_delete_bitmap(slot);
  // A line with no blank breaks after the character that passes the margin.
  path = file("long.txt", std::string(100, 'W'));
  slot = IMG_import_ascii(path.c_str(), 0);
  ASSERT_GE(slot, 0);
  EXPECT_LE(slot_ink(slot).right, 1700 - 200 + 40);
  EXPECT_FALSE(slot_ink(slot, 181, 212).empty());
  EXPECT_TRUE(slot_ink(slot, 212, 2200).empty());
  IMG_delete_bitmap(slot);
}

TEST_F(TextPages, EmptyTextIsOneWhitePage) {
  // (The decode road refuses an empty file before any reader; the readers
  // themselves lay an empty text out as one page.)
  TextStream empty("");
  PageSink sink;
  ASSERT_EQ(txt_read(0, PageSink::row, &sink, PageSink::head, empty.get()), 0);
  EXPECT_EQ(sink.width, 1700);
  EXPECT_EQ(sink.rows, 2200);
  EXPECT_FALSE(sink.ink);
  EXPECT_EQ(txt_read(READER_PAGE_FLAG | 1, PageSink::row, &sink, PageSink::head, empty.get()),
            IMG_ERR_PAGE);
  EXPECT_EQ(txt_page_count(empty.get()), 1);
  char *block = nullptr;
  int length = txt_extract_text(empty.get(), &block, 0);
  ASSERT_GT(length, 0);
  std::string text(block, size_t(length));
  mem_free(block);
  EXPECT_EQ(text.rfind("%%SOF\n/PageNumber 1\n/PageWidth 612\n/PageHeight 792\n/Xdpi 200\n"
                       "/Ydpi 200\n/Color 0 0 0\n/Font\n/FontName Courier New\n/FontHeight ",
                       0),
            0u)
      << text;
  EXPECT_EQ(text.find("%%SOTU"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 6), "%%EOF\n");
  EXPECT_EQ(txt_extract_text(empty.get(), &block, 1), IMG_ERR_PAGE);
  EXPECT_EQ(block, nullptr);
}

TEST_F(TextPages, PageTextRunsAndSizes) {
  // A font height of its own, and a y resolution of its own.
  set(IMG_ASCII_FONT_HEIGHT | IMG_ASCII_Y_RESOLUTION | IMG_ASCII_TAB_SIZE, [](AsciiAttributes &a) {
    a.font_height = 30;
    a.y_resolution = 100;
    a.tab_size = 3;
  });
  std::string path = file("runs.txt", "a\tb\n&x");
  int rc;
  std::string text = page_text(path, 0, &rc);
  ASSERT_EQ(rc, 0) << text;
  EXPECT_NE(text.find("/PageWidth 612\n/PageHeight 792\n/Xdpi 200\n/Ydpi 100\n"), std::string::npos);
  EXPECT_NE(text.find("/FontHeight 21.60\n"), std::string::npos) << text;  // 30 pixels at 100 dpi
  EXPECT_EQ(text.find("/Ysize -"), std::string::npos);
  EXPECT_NE(text.find("/Ysize 21.60\n"), std::string::npos);
  EXPECT_EQ(run_units(text), u"a   b&x");  // the tab is three blank runs
  // Runs go left to right by the advances, on the lines' baselines.
  size_t first = text.find("/Xpos "), second = text.find("/Xpos ", first + 1);
  EXPECT_EQ(text.substr(first, 14), "/Xpos 72.000\n/");
  EXPECT_NE(text.substr(second, 14), "/Xpos 72.000\n/");
  // The baseline in points of the y resolution: (75 + ascent) * 72 / 100.
  double ypos = std::atof(text.c_str() + text.find("/Ypos ") + 6);
  EXPECT_GT(ypos, 54 + 15);
  EXPECT_LT(ypos, 54 + 25);

  // Ampersands are drawn as they stand, whatever the tab size.
  path = file("amp.txt", "&&&&\n&&");
  int slot = IMG_import_ascii(path.c_str(), 0);
  ASSERT_GE(slot, 0);
  InkBox four = slot_ink(slot, 75, 75 + 35), two = slot_ink(slot, 75 + 35, 75 + 70);
  ASSERT_FALSE(four.empty());
  ASSERT_FALSE(two.empty());
  const int four_wide = four.right - four.left, two_wide = two.right - two.left;
  EXPECT_GT(four_wide, 2 * two_wide) << four_wide << " " << two_wide;
  IMG_delete_bitmap(slot);
}

TEST_F(TextPages, EncodingsDecodeWithoutReplacement) {
  struct Case {
    const char *name;
    std::string bytes;
    std::u16string units;
  };
  const Case cases[] = {
      // (Detection takes a file for text by its first ten bytes, which hold
      // no Latin-1 or cp1252 letter here.)
      {"Latin-1", "Greetings: Gr\xFC\xDF" "e, d\xE9j\xE0 vu", u"Greetings: Grüße, déjà vu"},
      {"UTF-8", "D\xC3\xA9j\xC3\xA0 vu \xE2\x82\xAC" "5 \xC2\xA9 \xE2\x84\xA2", u"Déjà vu €5 © ™"},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" "na\xC3\xAFve", u"naïve"},
      {"cp1252", "Price list: \x80" "5 \x85 \x8A\x9A \x93q\x94", u"Price list: €5 … Šš \"q\""},
  };
  for (const Case &c : cases) {
    std::string path = file("enc.txt", c.bytes);
    int rc;
    std::string text = page_text(path, 0, &rc);
    ASSERT_EQ(rc, 0) << c.name;
    std::u16string units = run_units(text);
    EXPECT_EQ(units, c.units) << c.name;
    EXPECT_EQ(units.find(u'\uFFFD'), std::u16string::npos) << c.name;
  }
}

TEST_F(TextPages, PageWidthOfTheLongestLine) {
  std::string path = file("w.txt", "ab\nabcd\r\nabc");
  int width = IMGLOW_get_ascii_page_width(path.c_str());
  // Four characters of the 31-pixel cell of the monospaced face, and the margins.
  std::string one = file("one.txt", "a");
  int one_width = IMGLOW_get_ascii_page_width(one.c_str());
  ASSERT_GT(one_width, 2000);
  EXPECT_EQ(width - 2000, 4 * (one_width - 2000));
  EXPECT_EQ(IMGLOW_get_ascii_page_width(file("nul.txt", std::string("a\0b", 3)).c_str()),
            IMG_ERR_BAD_DATA);
  EXPECT_EQ(IMGLOW_get_ascii_page_width((folder_ + "/none.txt").c_str()), IMG_ERR_OPEN);
  EXPECT_EQ(IMGLOW_get_ascii_page_width(file("ff.txt", "a\f\x1a\v").c_str()), one_width);
}

TEST_F(TextPages, PdfDocumentGivesTheWordsBackWhereTheImageHasThem) {
  if (!pdf_test::have_pdf_tools()) GTEST_SKIP() << "poppler-utils and qpdf are not installed";
  std::string path = file("doc.txt", "Plain text import\nsecond line of words\n\n" +
                                         std::string("Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC" "12"));
  int rc;
  std::string text = page_text(path, 0, &rc);
  ASSERT_EQ(rc, 0);
  std::string pdf = folder_ + "/doc.pdf";
  ASSERT_EQ(IMG_save_document(pdf.c_str(), text.c_str(), IMG_DOCUMENT_PDFA), 0);
  EXPECT_EQ(pdf_test::check_pdf(pdf), 1);
  EXPECT_NE(pdf_test::run("pdfinfo '" + pdf + "'").output.find("612 x 792"), std::string::npos);
  EXPECT_EQ(pdf_test::text_of(pdf), "Plaintextimportsecondlineofwords"
                                    "Caf\xC3\xA9" "cr\xC3\xA8me\xE2\x82\xAC" "12");

  // The rendered page at 200 dpi against our decode of the same text.
  int slot = IMG_import_ascii(path.c_str(), 0);
  ASSERT_GE(slot, 0);
  save_fixture::Pnm pnm;
  ASSERT_TRUE(save_fixture::read_with_tool("pdftoppm -r 200 -mono", pdf, &pnm)) << pnm.errors;
  ASSERT_EQ(pnm.width, 1700);
  ASSERT_EQ(pnm.height, 2200);
  for (int band = 0; band < 4; ++band) {
    const int top = 150 + 31 * band;
    InkBox ours = slot_ink(slot, top, top + 31), theirs;
    for (int y = top; y < top + 31; ++y)
      for (int x = 0; x < 1700; ++x)
        if (pnm.at(x, y).r < 128) theirs.add(x, y);
    EXPECT_EQ(ours.empty(), theirs.empty()) << "line " << band;
    if (ours.empty() || theirs.empty()) continue;
    // The boxes overlap, and their edges lie within a character of each other.
    EXPECT_LT(std::max(ours.left, theirs.left), std::min(ours.right, theirs.right)) << band;
    EXPECT_LT(std::max(ours.top, theirs.top), std::min(ours.bottom, theirs.bottom)) << band;
    EXPECT_NEAR(ours.left, theirs.left, 17) << band;
    EXPECT_NEAR(ours.right, theirs.right, 34) << band;
  }
  IMG_delete_bitmap(slot);
}

}  // namespace
