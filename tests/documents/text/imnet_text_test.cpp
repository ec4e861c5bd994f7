// IMNET text pages read through the IMT reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "documents/text/text_attributes.h"
#include "korvex.h"
#include "tests/core/save_fixture.h"
#include "tests/documents/text/text_ink.h"

namespace {

// Header values a test can change. Distances are in 1/1200 inch, so at 200 dpi margin_a 1200 is
// 200 pixels and margin_b 600 is 100.
struct ImnetFields {
  int chars_per_line = 80, lines_per_page = 60, line_spacing = 120, char_spacing = 0;
  int margin_a = 1200, margin_b = 600, rotation = 0;
  const char *font = "GPR180.200";
};

// Low byte first: 80 is stored as 50 00 and -80 as B0 FF. The string must already reach past at +
// 1, as nothing here grows it.
void put16(std::string &s, size_t at, int v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char((v >> 8) & 0xFF);
}

// An IMNET text page: the 75 bytes up to the text, then the text.
std::string imnet_page(const ImnetFields &f, const std::string &text) {
  std::string s(75, '\0');
  std::memcpy(&s[0], "\x27\x43\x31\x00", 4);
  put16(s, 4, 2);
  put16(s, 6, f.chars_per_line);
  put16(s, 8, f.lines_per_page);
  put16(s, 10, f.line_spacing);
  put16(s, 12, f.char_spacing);
  put16(s, 14, f.margin_a);
  put16(s, 16, f.margin_b);
  put16(s, 18, f.rotation);
  // Fills bytes 20 to 29. The ten characters of "GPR180.200" take them all and leave no terminator
  // there; the shorter "GPR90.200" is padded with a zero.
  std::strncpy(&s[20], f.font, 10);
  return s + text;
}

class ImnetText : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = save_fixture::temp_folder("imnet_text"); }
  // The page size is kept outside the test object, so the 1000 x 800 set by one test would
  // otherwise change the pages of the next.
  void TearDown() override { IMGLOW_set_imnet_page_size(0, 0, 0); }
  // Gives a slot number, which the caller must delete, or an error code. Offset 0 goes through the
  // path call and other offsets through the descriptor call, so the tests reach both.
  int decode(const std::string &bytes, int offset = 0) {
    std::string path = folder_ + "/page.imt";
    save_fixture::write_file(path, bytes);
    if (offset == 0) return IMG_decompress_bitmap(path.c_str());
    int fd = open(path.c_str(), O_RDONLY);
    int slot = IMG_decompress_bitmap_fd(fd, offset, 0);
    close(fd);
    return slot;
  }
  std::string folder_;
};

TEST_F(ImnetText, UprightLetterPageInBoldCourier) {
  ImnetFields f;  // character spacing 0: a letter page
  int slot = decode(imnet_page(f, "HELLO\r\nWORLD"));
  ASSERT_GE(slot, 0) << slot;
  int w = 0, h = 0, bits = 0;
  auto *dib = reinterpret_cast<const BitmapHeaderBlock *>(IMG_bitmap_info(slot, &w, &h, &bits));
  EXPECT_EQ(w, 1700);
  EXPECT_EQ(h, 2200);
  EXPECT_EQ(bits, 1);
  EXPECT_EQ(dib->x_resolution, 200);
  // Margins of 1 and 0.5 inch; lines of the 22-pixel font 100/1000 inch apart.
  InkBox first = slot_ink(slot, 0, 142), second = slot_ink(slot, 142, 2200);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_GE(first.left, 200);
  EXPECT_LT(first.left, 206);
  EXPECT_GE(first.top, 100);
  EXPECT_LE(first.bottom - first.top, 22);
  // One line takes the 22-pixel cell plus 20 pixels of spacing (100/1000 inch at 200 dpi), so the
  // second starts at row 100 + 42 = 142, where the two ink boxes are split.
  EXPECT_GE(second.top, 142);
  EXPECT_LT(second.bottom, 164 + 6);
  IMG_delete_bitmap(slot);
}

TEST_F(ImnetText, PageSizeFromTheCharacterGrid) {
  struct Case {
    const char *name;
    ImnetFields f;
    int width, height;
  };
  ImnetFields grid;
  grid.char_spacing = 10;
  grid.line_spacing = 24;
  grid.lines_per_page = 66;
  ImnetFields turned;
  turned.rotation = 90;
  turned.margin_b = 1200;
  ImnetFields small_font = grid;
  small_font.font = "GPR90.200";
  // The sums in the case comments are 1/1000 inch: at 200 dpi 6500 gives 1300 pixels, and 5166
  // gives 1033 with the fraction dropped.
  const Case cases[] = {
      // 500 + trunc(90 * 80 / 1.2) = 6500; 1000 + trunc(157 * 66 / 1.2) = 9635
      {"80 characters of 80 + 10", grid, 1300, 1927},
      {"turned", turned, 2200, 1700},
      // 500 + trunc(70 * 80 / 1.2) = 5166; 1000 + trunc(124 * 66 / 1.2) = 7820
      {"small cell", small_font, 1033, 1564},
  };
  for (const Case &c : cases) {
    int slot = decode(imnet_page(c.f, "X"));
    ASSERT_GE(slot, 0) << c.name;
    int w = 0, h = 0, bits = 0;
    IMG_bitmap_info(slot, &w, &h, &bits);
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
    IMG_delete_bitmap(slot);
  }
  // The caller's page size, in pixels, wins.
  ASSERT_EQ(IMGLOW_set_imnet_page_size(1000, 800, 0), 0);
  int slot = decode(imnet_page(grid, "X"));
  int w = 0, h = 0, bits = 0;
  IMG_bitmap_info(slot, &w, &h, &bits);
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 800);
  IMG_delete_bitmap(slot);
}

TEST_F(ImnetText, LinesAreNeverBroken) {
  // A line spacing of 0 stands for 5 inches: only the first line fits.
  ImnetFields f;
  f.line_spacing = 0;
  int slot = decode(imnet_page(f, "AAAA\nBBBB\nCCCC"));
  ASSERT_GE(slot, 0);
  InkBox ink = slot_ink(slot);
  EXPECT_LT(ink.bottom, 100 + 22 + 6);
  IMG_delete_bitmap(slot);
  // A line longer than the page runs off the right edge.
  slot = decode(imnet_page(ImnetFields{}, std::string(200, 'X') + "\nY"));
  ASSERT_GE(slot, 0);
  // The split at row 142 keeps the lines apart: X's carried over to a second line would show up in
  // the next check as ink far to the right.
  ink = slot_ink(slot, 0, 142);
  EXPECT_GE(ink.right, 1700 - 14);
  EXPECT_LT(slot_ink(slot, 142, 2200).right, 300);  // the second line holds "Y" only
  IMG_delete_bitmap(slot);
}

TEST_F(ImnetText, DamagedPagesAreRefused) {
  std::string page = imnet_page(ImnetFields{}, "");
  EXPECT_EQ(decode(page.substr(0, 60)), IMG_ERR_READ);
  EXPECT_EQ(decode(page.substr(0, 74)), IMG_ERR_READ);
  EXPECT_GE(decode(page), 0);  // no text: a white page
  ImnetFields huge;
  // 32000 still fits a signed 16-bit field, so it is the resulting width of about 171 million
  // pixels that is refused, not a wrapped number.
  huge.char_spacing = 32000;
  huge.chars_per_line = 32000;
  EXPECT_EQ(decode(imnet_page(huge, "X")), IMG_ERR_BAD_DATA);
  ImnetFields negative;
  // A spacing other than 0 takes the size from the grid, where 90 * -80 gives a negative width.
  negative.char_spacing = 10;
  negative.chars_per_line = -80;
  EXPECT_EQ(decode(imnet_page(negative, "X")), IMG_ERR_BAD_DATA);
}

TEST_F(ImnetText, TextIsReadAtThePagesOwnOffset) {
  // Bytes at file offset 75 would put ink on the fourth line.
  std::string junk(100, 'j');
  // Six bytes replace six, so the junk stays 100 bytes long and the page still starts at offset
  // 100, with its text at 175.
  junk.replace(75, 6, "\n\n\nJ\n\n");
  int slot = decode(junk + imnet_page(ImnetFields{}, "OWN"), 100);
  ASSERT_GE(slot, 0) << slot;
  EXPECT_FALSE(slot_ink(slot, 100, 122).empty());
  EXPECT_TRUE(slot_ink(slot, 122, 2200).empty());
  IMG_delete_bitmap(slot);
}

TEST_F(ImnetText, LeavesTheTextSettingsAsTheyWere) {
  AsciiAttributes before{};
  // All bits set asks for every field; with flags 0 the getter would copy nothing and the
  // comparison would prove nothing.
  before.flags = -1;
  IMGLOW_get_ascii_attributes(&before);
  int slot = decode(imnet_page(ImnetFields{}, "X"));
  ASSERT_GE(slot, 0);
  IMG_delete_bitmap(slot);
  AsciiAttributes after{};
  after.flags = -1;
  IMGLOW_get_ascii_attributes(&after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

}  // namespace
