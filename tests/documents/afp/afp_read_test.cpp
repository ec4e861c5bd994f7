// The AFP reader: page search, page geometry, introducers, the pages handed
// to the IOCA reader, the resolution settings and fast convert.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/documents/afp/afp_render.h"

using namespace afp_test;

namespace {

// A page of `units` per 10 inches holding one line of text at 1 inch, 1 inch.
AfpBuilder text_page(const std::string &text, bool introducers = true) {
  // The flag goes to both builders, so the fields of the text object and those of the page around
  // it are framed the same way.
  AfpBuilder body(introducers);
  body.text_object(TextData().ami(1440).amb(1440).trn(text).bytes());
  // At 1440 units per inch, 12240 x 15840 is 8.5 x 11 inches, which makes 1700 x 2200 pixels at
  // 200 dpi.
  return one_page(body, 14400, 12240, 15840, introducers);
}

// The page carries a descriptor and no objects, so the geometry alone decides whether it decodes
// and at what size.
AfpBuilder page_of_size(int units, int width, int height) {
  AfpBuilder b;
  b.begin_document().begin_page().page_descriptor(units, width, height).end_page().end_document();
  return b;
}

}  // namespace

// Pixels are size / (units / 10) * dpi: 12240 / 1440 * 200 = 1700, and 2040 / 240 * 200 = 1700 for
// the same page in coarser units.
TEST(AfpRead, PageGeometryFromThePageDescriptor) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  struct Case {
    int units, width, height;
    // rc is 0 for a page that decodes, or else the exact error code; w and h are compared only
    // when it decodes.
    int rc, w, h;
  } cases[] = {
      {14400, 12240, 15840, 0, 1700, 2200},       // 8.5 x 11 inches
      {2400, 2040, 2640, 0, 1700, 2200},          // the same page in 1/240 inch
      {5, 100, 100, IMG_ERR_BAD_DATA, 0, 0},      // units below 10 give no inch
      {9, 100, 100, IMG_ERR_BAD_DATA, 0, 0},
      {14400, 0, 15840, IMG_ERR_BAD_DATA, 0, 0},  // no width
      {10, 65535, 65535, IMG_ERR_NO_MEMORY, 0, 0},  // 6553 inches square: no raster
      {14400, 0xFFFFFF, 0x7FFFFF, IMG_ERR_NO_MEMORY, 0, 0},  // low 16 bits: still too large
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.units << " " << c.width << " x " << c.height);
    Decoded d(page_of_size(c.units, c.width, c.height).bytes(), 0);
    // A refused page has no slot behind its handle, so the loop must move on before width() or
    // height() look one up.
    if (c.rc < 0) {
      EXPECT_EQ(d.handle(), c.rc);
      continue;
    }
    ASSERT_GE(d.handle(), 0);
    EXPECT_EQ(d.width(), c.w);
    EXPECT_EQ(d.height(), c.h);
    EXPECT_EQ(d.bits(), 1);
    EXPECT_TRUE(d.ink().empty()) << "a page with nothing on it is white";
  }
}

TEST(AfpRead, ShortPageDescriptorIsRefused) {
  AfpBuilder b;
  // The six bytes end after the two unit words (0x3840 = 14400 each), so the descriptor has units
  // but no width or height. That is a read error, not the bad data error that a width of 0 gives.
  b.begin_document().begin_page().field(AFP_PGD, {0, 0, 0x38, 0x40, 0x38, 0x40}).end_page().end_document();
  Decoded d(b.bytes(), 0);
  EXPECT_EQ(d.handle(), IMG_ERR_READ);
}

TEST(AfpRead, FieldsWithAndWithoutIntroducersGiveTheSamePage) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  Decoded with(text_page("HELLO", true).bytes(), 0);
  Decoded bare(text_page("HELLO", false).bytes(), 0);
  // Line ends between fields, as some spool files have them.
  Bytes lines;
  const AfpBuilder page = text_page("HELLO", true);
  const Bytes &src = page.bytes();
  // Every 0x5A but the first is taken for the start of a field. This holds only while no field
  // contains that byte: in code page 37 it is the exclamation mark, so a text with one would be
  // torn apart here.
  for (size_t i = 0; i < src.size(); ++i) {
    if (src[i] == 0x5A && i > 0) put(lines, {0x0D, 0x0A});
    lines.push_back(src[i]);
  }
  Decoded crlf(lines, 0);
  for (const Decoded *d : {&with, &bare, &crlf}) {
    ASSERT_GE(d->handle(), 0);
    EXPECT_EQ(d->width(), 1700);
    // One inch is 200 pixels, so the left edge is near column 200. HELLO has no descenders, so its
    // lowest ink sits at the baseline, around row 200.
    const InkBox ink = d->ink();
    ASSERT_FALSE(ink.empty()) << "the text is drawn";
    EXPECT_NEAR(ink.left, 200, 3);
    EXPECT_LE(ink.bottom, 201);
    EXPECT_GE(ink.bottom, 195);
  }
  // The right edges are compared without tolerance: the same glyphs at the same place must end in
  // the same column, however the fields are framed.
  EXPECT_EQ(with.ink().right, bare.ink().right);
  EXPECT_EQ(with.ink().right, crlf.ink().right);
}

TEST(AfpRead, PagesAreCountedByTheirBeginPage) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  // A padded Begin Page (flag 0x08) is no page; then two pages of their own sizes.
  AfpBuilder b;
  b.begin_document();
  // The padded page is 200 x 200 pixels and the two real ones are 400 x 200 and 200 x 400.
  // Counting the padded one would shift every index and show up as a wrong size.
  b.begin_page("PADDED01", 0x08).page_descriptor(14400, 1440, 1440).end_page();
  b.begin_page().page_descriptor(14400, 2880, 1440).end_page();
  b.begin_page().page_descriptor(14400, 1440, 2880).end_page();
  b.end_document();
  struct Case {
    int page, rc, w, h;
  } cases[] = {{0, 0, 400, 200}, {1, 0, 200, 400}, {2, IMG_ERR_PAGE, 0, 0}, {3, IMG_ERR_PAGE, 0, 0}};
  for (const Case &c : cases) {
    Decoded d(b.bytes(), c.page);
    SCOPED_TRACE(c.page);
    if (c.rc < 0) {
      EXPECT_EQ(d.handle(), c.rc);
      continue;
    }
    ASSERT_GE(d.handle(), 0);
    EXPECT_EQ(d.width(), c.w);
    EXPECT_EQ(d.height(), c.h);
  }
}

TEST(AfpRead, AFileWithoutPagesIsDrawnFromItsStart) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  AfpBuilder b;
  // The stream has no Begin Page at all. Index 0 then means the start of the file, with the size
  // from the overlay's descriptor (2880 units = 400 pixels), and index 1 does not exist.
  b.begin_overlay("O1TEST01").page_descriptor(14400, 2880, 2880);
  b.text_object(TextData().ami(720).amb(720).trn("OVERLAY").bytes());
  b.end_overlay("O1TEST01");
  Decoded d(b.bytes(), 0);
  ASSERT_GE(d.handle(), 0);
  EXPECT_EQ(d.width(), 400);
  EXPECT_FALSE(d.ink().empty());
  Decoded second(b.bytes(), 1);
  EXPECT_EQ(second.handle(), IMG_ERR_PAGE);
}

TEST(AfpRead, ALengthBelowEightEndsTheWalk) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  AfpBuilder b;
  b.begin_document().begin_page().page_descriptor(14400, 1440, 1440).end_page();
  // A field's length counts its own 8 introducer bytes, so 4 cannot be true and gives no place to
  // go on from. The page before it stays reachable; the well-formed page after it does not.
  b.raw({0x5A, 0x00, 0x04, 0xD3, 0xA8, 0xAF, 0x00, 0x00, 0x00});  // a field of length 4
  b.begin_page().page_descriptor(14400, 1440, 1440).end_page().end_document();
  Decoded first(b.bytes(), 0);
  EXPECT_GE(first.handle(), 0);
  Decoded second(b.bytes(), 1);
  EXPECT_EQ(second.handle(), IMG_ERR_PAGE);
}

TEST(AfpRead, DamagedFieldsBetweenObjectsArePassedOver) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  AfpBuilder body;
  // The length says 16, but only 11 bytes follow the 0x5A. Skipping by that length would land five
  // bytes inside the text object's first field, so the test passes only if the text is still
  // found.
  body.raw({0x5A, 0x00, 0x10, 0x12, 0x34, 0x56, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03});  // no D3
  body.text_object(TextData().ami(1440).amb(1440).trn("AFTER").bytes());
  Decoded d(one_page(body).bytes(), 0);
  ASSERT_GE(d.handle(), 0);
  EXPECT_NEAR(d.ink().left, 200, 3);
}

TEST(AfpRead, APageOfOneImageObjectIsTheImage) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  // 16 pixels at 1 bit take 2 bytes a row, for 8 rows; 0xF0 sets the four leftmost pixels of the
  // first row.
  Bytes rows(2 * 8, 0x00);
  rows[0] = 0xF0;  // a black corner
  // The area measures 1440 x 720, so a result of 16 x 8 can come only from the image's own samples
  // and not from placing it in the area.
  AfpBuilder::ImageArea area;
  area.width = 1440;
  area.height = 720;
  AfpBuilder body;
  body.image_object("IMG00001", area, ioca_content(16, 8, 1, rows));
  Decoded d(one_page(body).bytes(), 0);
  ASSERT_GE(d.handle(), 0);
  EXPECT_EQ(d.width(), 16) << "the image itself, not a page raster";
  EXPECT_EQ(d.height(), 8);
  // With text beside it the page is rendered.
  body.text_object(TextData().ami(1440).amb(1440).trn("TEXT").bytes());
  Decoded page(one_page(body).bytes(), 0);
  ASSERT_GE(page.handle(), 0);
  EXPECT_EQ(page.width(), 1700);
}

TEST(AfpRead, ResolutionAndDepthSettings) {
  AfpSettingsGuard guard;
  // The refused depth does not cancel the resolution given with it: the page comes out at 8.5 x
  // 300 = 2550 by 11 x 300 = 3300 pixels, still at 1 bit.
  afp_set_input(300, 8);  // 8 bits are not taken
  {
    Decoded d(text_page("DPI").bytes(), 0);
    ASSERT_GE(d.handle(), 0);
    EXPECT_EQ(d.width(), 2550);
    EXPECT_EQ(d.height(), 3300);
    EXPECT_EQ(d.bits(), 1);
    EXPECT_NEAR(d.ink().left, 300, 3);
  }
  afp_set_input(100, 24);
  Decoded d(text_page("DPI").bytes(), 0);
  ASSERT_GE(d.handle(), 0);
  EXPECT_EQ(d.width(), 850);
  EXPECT_EQ(d.bits(), 24);
}

TEST(AfpRead, FastConvertGivesOnePageAfterAnother) {
  // The guard also turns fast convert off at the end; left on, it would change what the page index
  // means in the tests that follow.
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  AfpBuilder b;
  b.begin_document();
  for (int i = 0; i < 3; ++i) {
    AfpBuilder page;
    // The text starts one, two or three inches from the left, at 200, 400 or 600 pixels, so the
    // left edge of the ink tells which page was decoded.
    page.text_object(TextData().ami(1440 * (i + 1)).amb(1440).trn("PAGE").bytes());
    b.begin_page().page_descriptor(14400, 12240, 15840).append(page).end_page();
  }
  b.end_document();
  // The reference positions are taken by page index while fast convert is still off; they have to
  // be collected before it is switched on.
  int lefts[3];
  for (int i = 0; i < 3; ++i) {
    Decoded d(b.bytes(), i);
    ASSERT_GE(d.handle(), 0);
    lefts[i] = d.ink().left;
  }
  EXPECT_NEAR(lefts[0], 200, 3);
  EXPECT_NEAR(lefts[2], 600, 3);
  ASSERT_EQ(afp_set_fast_convert(1), 0);
  // All calls share this one block, where Decoded would make a fresh copy for each. The page
  // argument stays 0, and the reader moves on by itself.
  void *block = mem_alloc(b.bytes().size());
  std::memcpy(block, b.bytes().data(), b.bytes().size());
  for (int i = 0; i < 3; ++i) {
    const int h = IMG_decompress_bitmap_mem(block, 0);
    ASSERT_GE(h, 0) << i;
    EXPECT_EQ(slot_ink(h).left, lefts[i]) << "call " << i << " gives page " << i;
    IMG_delete_bitmap(h);
  }
  EXPECT_EQ(IMG_decompress_bitmap_mem(block, 0), IMG_ERR_PAGE) << "past the last page";
  mem_free(block);
}

TEST(AfpRead, WorkIsBoundedByTheInput) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  // Half a megabyte of fields that are no structured fields, then a page.
  AfpBuilder b;
  b.begin_document();
  // Each run is 9 bytes long but claims 31, so the claimed lengths overlap the runs behind them.
  // If the rest were searched again from each of the 65536 runs, the work would grow with the
  // square of their number.
  for (int i = 0; i < 65536; ++i) b.raw({0x5A, 0x00, 0x1F, 0x11, 0x22, 0x33, 0x00, 0x00, 0x00});
  b.begin_page().page_descriptor(14400, 1440, 1440).end_page().end_document();
  const auto t0 = std::chrono::steady_clock::now();
  Decoded d(b.bytes(), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(d.handle(), 0);
  EXPECT_LT(seconds, 2.0);
}

TEST(AfpRead, APageLeftOpenEndsWhereTheNextBegins) {
  AfpSettingsGuard guard;
  afp_set_input(200, 1);
  AfpBuilder b;
  b.begin_document().begin_page().page_descriptor(14400, 12240, 15840);
  b.text_object(TextData().ami(1440).amb(1440).trn("ONE").bytes());  // no End Page
  b.begin_page().page_descriptor(14400, 12240, 15840);
  // The second text has its baseline at 7200 / 1440 * 200 = 1000 pixels, the first at 200. If the
  // first page ran on past the second Begin Page, its ink would reach row 1000 instead of ending
  // above 300.
  b.text_object(TextData().ami(1440).amb(7200).trn("TWO").bytes());
  b.end_page().end_document();
  Decoded first(b.bytes(), 0);
  ASSERT_GE(first.handle(), 0);
  EXPECT_LT(first.ink().bottom, 300) << "the next page's text is not drawn here";
  Decoded second(b.bytes(), 1);
  ASSERT_GE(second.handle(), 0);
  EXPECT_NEAR(second.ink().bottom, 1000, 2);
}
