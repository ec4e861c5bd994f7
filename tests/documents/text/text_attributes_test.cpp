// The text-import settings: what a get or set call copies, the checks, and
// the page geometry and font the settings give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "documents/text/text_attributes.h"
#include "korvex.h"

namespace {

class TextAttributes : public ::testing::Test {
 protected:
  void SetUp() override { restore(); }
  void TearDown() override { restore(); }
  static void restore() {
    AsciiAttributes a = ascii_default_attributes();
    a.flags = -1;
    ASSERT_EQ(IMGLOW_set_ascii_attributes(&a), 0);
  }
  static AsciiAttributes current() {
    AsciiAttributes a{};
    a.flags = -1;
    IMGLOW_get_ascii_attributes(&a);
    return a;
  }
};

TEST_F(TextAttributes, DefaultsGiveALetterPageOfSixtyLines) {
  AsciiAttributes a = current();
  EXPECT_EQ(a.x_resolution, 200);
  EXPECT_EQ(a.tab_size, 8);
  EXPECT_STREQ(a.face_name, "Courier New");
  TextGeometry g = text_geometry(a);
  EXPECT_EQ(g.page_width, 1700);
  EXPECT_EQ(g.page_height, 2200);
  EXPECT_EQ(g.left, 200);
  EXPECT_EQ(g.top, 150);
  EXPECT_EQ(g.usable_width, 1300);
  TextFontRequest f = text_font_request(a, g);
  EXPECT_EQ(f.height, 31);  // a cell height
  EXPECT_EQ(f.weight, 400);
  EXPECT_FALSE(f.italic);
  // A font height of its own is a character height; bold and italic.
  a.font_height = 30;
  a.bold = 5;
  a.italic = 0x100;  // only the low byte counts
  f = text_font_request(a, g);
  EXPECT_EQ(f.height, -30);
  EXPECT_EQ(f.weight, 700);
  EXPECT_FALSE(f.italic);
  a.font_height = -1;
  a.lines_per_page = 0;
  EXPECT_EQ(text_font_request(a, g).height, 0);
}

TEST_F(TextAttributes, FlagsSelectTheFieldsCopied) {
  AsciiAttributes in{};
  in.flags = IMG_ASCII_MARGINS;
  in.left_margin = 1;
  in.top_margin = 2;
  in.right_margin = 3;
  in.bottom_margin = 4;
  in.x_resolution = 300;  // not selected
  ASSERT_EQ(IMGLOW_set_ascii_attributes(&in), 0);
  AsciiAttributes a = current();
  EXPECT_EQ(a.left_margin, 1);
  EXPECT_EQ(a.top_margin, 2);
  EXPECT_EQ(a.right_margin, 3);
  EXPECT_EQ(a.bottom_margin, 4);
  EXPECT_EQ(a.x_resolution, 200);

  in = AsciiAttributes{};  // flags 0: nothing changes, even zeros
  ASSERT_EQ(IMGLOW_set_ascii_attributes(&in), 0);
  EXPECT_EQ(current().left_margin, 1);

  // A getter copies only what it asks for.
  AsciiAttributes out{};
  out.flags = IMG_ASCII_TAB_SIZE | IMG_ASCII_FACE_NAME;
  out.page_width = -7;
  ASSERT_EQ(IMGLOW_get_ascii_attributes(&out), 0);
  EXPECT_EQ(out.tab_size, 8);
  EXPECT_STREQ(out.face_name, "Courier New");
  EXPECT_EQ(out.page_width, -7);

  // The face name keeps at most 31 characters; characters per line are kept.
  in.flags = IMG_ASCII_FACE_NAME | IMG_ASCII_LINE_CHARS;
  std::memset(in.face_name, 'F', sizeof in.face_name);  // no terminator
  in.chars_per_line = 132;
  ASSERT_EQ(IMGLOW_set_ascii_attributes(&in), 0);
  a = current();
  EXPECT_EQ(std::string(a.face_name), std::string(31, 'F'));
  EXPECT_EQ(a.chars_per_line, 132);

  EXPECT_EQ(IMGLOW_set_ascii_attributes(nullptr), IMG_ERR_BAD_NAME);
  EXPECT_EQ(IMGLOW_get_ascii_attributes(nullptr), IMG_ERR_BAD_NAME);
}

TEST_F(TextAttributes, SettingsThatGiveNoPageAreRefused) {
  struct Case {
    const char *name;
    int flags;
    void (*change)(AsciiAttributes &);
  };
  const Case cases[] = {
      {"x resolution 0", IMG_ASCII_X_RESOLUTION, [](AsciiAttributes &a) { a.x_resolution = 0; }},
      {"y resolution -200", IMG_ASCII_Y_RESOLUTION, [](AsciiAttributes &a) { a.y_resolution = -200; }},
      {"resolution 4801", IMG_ASCII_X_RESOLUTION, [](AsciiAttributes &a) { a.x_resolution = 4801; }},
      {"negative margin", IMG_ASCII_MARGINS, [](AsciiAttributes &a) { a.bottom_margin = -1; }},
      {"tab size 256", IMG_ASCII_TAB_SIZE, [](AsciiAttributes &a) { a.tab_size = 256; }},
      {"negative tab size", IMG_ASCII_TAB_SIZE, [](AsciiAttributes &a) { a.tab_size = -1; }},
      {"page narrower than a pixel", IMG_ASCII_PAGE_WIDTH, [](AsciiAttributes &a) { a.page_width = 4; }},
      {"page height 0", IMG_ASCII_PAGE_HEIGHT, [](AsciiAttributes &a) { a.page_height = 0; }},
      {"page of 32768 pixels", IMG_ASCII_PAGE_WIDTH, [](AsciiAttributes &a) { a.page_width = 163840; }},
      // Checked with the values already in force: 4800 dpi down an 11-inch page.
      {"resolution that makes the page too high", IMG_ASCII_Y_RESOLUTION,
       [](AsciiAttributes &a) { a.y_resolution = 4800; }},
      {"font taller than the page", IMG_ASCII_FONT_HEIGHT | IMG_ASCII_PAGE_HEIGHT,
       [](AsciiAttributes &a) { a.page_height = 5000, a.font_height = 1001; }},
      {"negative lines per page", IMG_ASCII_PAGE_LINES, [](AsciiAttributes &a) { a.lines_per_page = -1; }},
      // Faces are drawn up to 2048 pixels: one line on a 600-dpi page is more.
      {"font of 2049 pixels", IMG_ASCII_FONT_HEIGHT | IMG_ASCII_Y_RESOLUTION,
       [](AsciiAttributes &a) { a.y_resolution = 600, a.font_height = 2049; }},
      {"one line a 600-dpi page", IMG_ASCII_PAGE_LINES | IMG_ASCII_Y_RESOLUTION,
       [](AsciiAttributes &a) { a.y_resolution = 600, a.lines_per_page = 1; }},
  };
  for (const Case &c : cases) {
    AsciiAttributes a = current();
    a.flags = c.flags | IMG_ASCII_LINE_CHARS;
    a.chars_per_line = 99;
    c.change(a);
    EXPECT_EQ(IMGLOW_set_ascii_attributes(&a), IMG_ERR_BAD_DATA) << c.name;
    AsciiAttributes now = current();
    EXPECT_EQ(now.chars_per_line, 80) << c.name << ": nothing is stored";
    EXPECT_EQ(ascii_attributes_check(now), 0);
  }
  // The edges that still give a page.
  AsciiAttributes a = current();
  a.flags = IMG_ASCII_X_RESOLUTION | IMG_ASCII_TAB_SIZE | IMG_ASCII_FONT_HEIGHT;
  a.x_resolution = 1;
  a.tab_size = 255;
  a.font_height = 2048;
  EXPECT_EQ(IMGLOW_set_ascii_attributes(&a), 0);
  EXPECT_EQ(text_geometry(current()).page_width, 8);
}

}  // namespace
