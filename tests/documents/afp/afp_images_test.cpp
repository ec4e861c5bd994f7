// IOCA image objects and IM images on AFP pages: placement and scaling into
// the object area, repetition, transparency on bilevel pages, colour, large
// objects in memory, and the page text image blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/core/save_fixture.h"
#include "tests/documents/afp/afp_builder.h"
#include "tests/documents/afp/afp_page_util.h"

namespace {

using namespace afp_test;

// A 1-bit raster, rows top first, from a predicate of set (black) pixels.
template <class Black>
Bytes bilevel_rows(int width, int height, Black black) {
  const int row = (width + 7) / 8;
  Bytes b(size_t(row) * size_t(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (black(x, y)) b[size_t(y) * row + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
  return b;
}

// A page of 2 x 2 inches (400 x 400 pixels at 200 dpi) around `body`,
// with a text descriptor, so that a page of one image object is still
// rendered as a page (and not handed to the image reader whole).
Bytes page_of(const AfpBuilder &body) {
  AfpBuilder b;
  b.text_descriptor(14400, 2880, 2880).append(body);
  return one_page(b, 14400, 2880, 2880).bytes();
}

TEST(AfpImages, ObjectIsScaledIntoItsArea) {
  // 2 x 2 pixels, the top-left one black, into a 1-inch area at
  // (0.1, 0.1) inch: a 100 x 100 black square at (20, 20).
  AfpBuilder body;
  AfpBuilder::ImageArea area;
  area.x = 144, area.y = 144, area.width = 1440, area.height = 1440;
  body.image_object("IMG00001", area, ioca_content(2, 2, 1, bilevel_rows(2, 2, [](int x, int y) {
                                                     return x == 0 && y == 0;
                                                   })));
  const RgbImage img = render(page_of(body));
  ASSERT_EQ(img.width, 400);
  EXPECT_EQ(count(img, 20, 20, 120, 120, kBlack), 100 * 100);
  EXPECT_EQ(ink(img, 120, 0, 400, 400), 0);
  EXPECT_EQ(ink(img, 0, 120, 400, 400), 0);
  EXPECT_EQ(ink(img, 0, 0, 20, 400), 0);
}

TEST(AfpImages, WhiteOfABilevelImageKeepsTheTextUnderIt) {
  AfpBuilder body;
  body.text_object(TextData().amb(720).ami(144).trn("HELLO").bytes());
  AfpBuilder::ImageArea area;
  area.width = 2880, area.height = 1440;
  body.image_object("IMG00001", area, ioca_content(8, 8, 1, Bytes(8, 0)));
  const RgbImage img = render(page_of(body));
  ASSERT_EQ(img.width, 400);
  // The text's baseline is at 100 pixels, under the all-white image.
  EXPECT_GT(ink(img, 0, 70, 400, 110), 20);
}

TEST(AfpImages, ReplicatedImageIsRepeatedAndCutAtTheArea) {
  // 4 x 4 pixels at the page's resolution, its left column black, repeated
  // across an area of 10 x 6 pixels (72 x 43.2 units).
  AfpBuilder body;
  AfpBuilder::ImageArea area;
  area.units = 2000;  // 200 units an inch: one unit a pixel
  area.width = 10, area.height = 6, area.mapping = 0x50;
  body.image_object("IMG00001", area,
                    ioca_content(4, 4, 1, bilevel_rows(4, 4, [](int x, int) { return x == 0; }), 2000));
  const RgbImage img = render(page_of(body));
  ASSERT_EQ(img.width, 400);
  for (int x : {0, 4, 8}) EXPECT_EQ(count(img, x, 0, x + 1, 6, kBlack), 6) << x;
  EXPECT_EQ(ink(img, 1, 0, 4, 6), 0);
  EXPECT_EQ(ink(img, 10, 0, 20, 20), 0);  // the third copy is cut at x = 10
  EXPECT_EQ(ink(img, 0, 6, 20, 20), 0);   // the second row of copies at y = 6
}

TEST(AfpImages, BilevelImageTakesItsColourOnAColourPage) {
  AfpInput input(200, 24);
  AfpBuilder body;
  AfpBuilder::ImageArea area;
  area.width = 1440, area.height = 1440, area.colour = 2;  // red
  body.image_object("IMG00001", area, ioca_content(2, 2, 1, Bytes{0xC0, 0x00}));
  const RgbImage img = render(page_of(body));
  ASSERT_EQ(img.width, 400);
  EXPECT_EQ(count(img, 0, 0, 200, 100, 0xFF0000), 200 * 100);
  EXPECT_EQ(count(img, 0, 100, 200, 200, kWhite), 200 * 100);
}

TEST(AfpImages, LargeObjectInMemoryIsReadToItsEnd) {
  // 4000 x 4200 pixels of 1 bit: 2.1 million bytes of picture data, the
  // last 200 rows black. Scaled into 1 x 1.05 inches, those rows are the
  // last 10 rows of the area.
  const int w = 4000, h = 4200;
  AfpBuilder body;
  AfpBuilder::ImageArea area;
  area.width = 1440, area.height = 1512;
  body.image_object("BIG00001", area, ioca_content(w, h, 1, bilevel_rows(w, h, [h](int, int y) {
                                                     return y >= h - 200;
                                                   })));
  const RgbImage img = render(page_of(body));
  ASSERT_EQ(img.width, 400);
  EXPECT_GE(count(img, 0, 200, 200, 210, kBlack), 200 * 9);
  EXPECT_EQ(ink(img, 0, 0, 200, 195), 0);
}

TEST(AfpImages, ImImageCellsRepeatOverTheirFillAreaAndStack) {
  // 200 units an inch (a unit a pixel): an 8 x 4 cell with its left half
  // set, filling 16 x 4 pixels at (20, 10); then a raster without a cell
  // position, which stacks under the first.
  const Bytes rows = bilevel_rows(8, 4, [](int x, int) { return x < 4; });
  AfpBuilder::ImCell first;
  first.x = 20, first.y = 10, first.width = 8, first.height = 4, first.fill_width = 16, first.fill_height = 4;
  first.rows = rows;
  AfpBuilder::ImCell second;
  second.with_position = false;
  second.rows = bilevel_rows(8, 4, [](int, int) { return true; });
  AfpBuilder body;
  body.im_image(2000, 8, 4, 0, {first, second});
  // A field between the two rasters, so that they are two cells.
  Bytes bytes = page_of(body);
  const Bytes nop = AfpBuilder().field(NOP, {0}).bytes();
  const size_t second_raster = [&] {
    const Bytes mark = {0xD3, 0xEE, 0x7B};
    size_t at = 0, found = 0;
    for (int k = 0; k < 2; ++k) {
      found = size_t(std::search(bytes.begin() + long(at), bytes.end(), mark.begin(), mark.end()) - bytes.begin());
      at = found + 1;
    }
    return found - 3;  // back over 0x5A and the length
  }();
  bytes.insert(bytes.begin() + long(second_raster), nop.begin(), nop.end());
  const RgbImage img = render(bytes);
  ASSERT_EQ(img.width, 400);
  EXPECT_EQ(count(img, 20, 10, 24, 14, kBlack), 16);
  EXPECT_EQ(count(img, 24, 10, 28, 14, kWhite), 16);
  EXPECT_EQ(count(img, 28, 10, 32, 14, kBlack), 16);  // the second copy
  EXPECT_EQ(ink(img, 32, 0, 400, 14), 0);
  EXPECT_EQ(count(img, 20, 14, 28, 18, kBlack), 32);  // stacked below
  EXPECT_EQ(ink(img, 0, 18, 400, 400), 0);
}

TEST(AfpImages, DamagedImagesAreSkipped) {
  // A picture cut short, an IM image without a descriptor, a cell wider
  // than its rows hold: the page still renders the text that follows.
  AfpBuilder body;
  AfpBuilder::ImageArea area;
  area.width = 1440, area.height = 1440;
  Bytes cut = ioca_content(100, 100, 1, Bytes(100 * 13, 0xFF));
  cut.resize(cut.size() / 2);
  body.image_object("CUT00001", area, cut);
  body.named(BII, "IM1").named(EII, "IM1");
  AfpBuilder::ImCell wide;
  wide.width = 60000, wide.height = 60000, wide.fill_width = 60000, wide.fill_height = 60000;
  wide.rows = Bytes(100, 0xFF);
  body.im_image(2000, 60000, 60000, 0, {wide});
  body.text_object(TextData().amb(2500).ami(144).trn("AFTER").bytes());
  const RgbImage img = render(page_of(body));
  ASSERT_EQ(img.width, 400);
  EXPECT_EQ(ink(img, 0, 0, 400, 300), 0);
  EXPECT_GT(ink(img, 0, 300, 400, 400), 0);
}

TEST(AfpImages, PageTextHoldsTheImage) {
  AfpBuilder body;
  AfpBuilder::ImageArea area;
  area.x = 720, area.width = 1440, area.height = 720;
  body.image_object("IMG00001", area, ioca_content(16, 8, 1, Bytes(16, 0xAA)));
  const std::string text = extract(page_of(body));
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("/ImageWidth 16"), std::string::npos);
  EXPECT_NE(text.find("/ImageHeight 8"), std::string::npos);
  EXPECT_NE(text.find("/Mask 0"), std::string::npos);
  // At 0.5 inch across, 1 x 0.5 inch: in points.
  EXPECT_NE(text.find("/DrawImage 36.0"), std::string::npos);
}

// The box of the dark pixels of an image within a window, and their number.
struct InkBox {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, n = 0;
};
InkBox ink_box(const RgbImage &img, int x0, int y0, int x1, int y1) {
  InkBox b;
  for (int y = y0; y < y1 && y < img.height; ++y)
    for (int x = x0; x < x1 && x < img.width; ++x)
      if (img.at(x, y)[0] < 128) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
        ++b.n;
      }
  return b;
}

TEST(AfpImages, FopImageLiesWhereThePdfPutsIt) {
  // FOP's page places a 48 x 24 checker image an inch in: our rendering of
  // its AFP at 200 dpi against mutool's of its PDF.
  if (!save_fixture::have_tool("mutool")) GTEST_SKIP() << "mutool missing";
  const std::string data = std::string(KORV_TEST_DATA) + "/afp/";
  char folder[] = "/tmp/afp-fop-image-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string ppm = std::string(folder) + "/page.ppm";
  const std::string cmd = "mutool draw -q -r 200 -c rgb -o '" + ppm + "' '" + data + "mixed.pdf' 1 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  RgbImage pdf;
  ASSERT_TRUE(read_ppm(ppm, &pdf));
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  const RgbImage afp = render(AfpBuilder().raw(read_file(data + "mixed.afp")).bytes());
  ASSERT_EQ(afp.width, pdf.width);
  // The window holds the image and nothing else of the page.
  const InkBox a = ink_box(afp, 150, 400, 500, 530), p = ink_box(pdf, 150, 400, 500, 530);
  ASSERT_GT(p.n, 0);
  EXPECT_NEAR(a.x0, p.x0, 2);
  EXPECT_NEAR(a.y0, p.y0, 2);
  EXPECT_NEAR(a.x1, p.x1, 2);
  EXPECT_NEAR(a.y1, p.y1, 2);
  EXPECT_NEAR(a.n, p.n, p.n / 50);
}

}  // namespace
