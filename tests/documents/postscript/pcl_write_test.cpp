// PCL raster pages read back by the test reader.
#include <gtest/gtest.h>

#include <string>

#include "tests/documents/postscript/pcl_raster.h"
#include "tests/documents/postscript/ps_test_util.h"

namespace {

using namespace save_fixture;

// Packs the colour as 0xRRGGBB, the same form Page::pixel returns, so the two can be compared as
// plain integers whatever the depth of the slot.
uint32_t slot_rgb(int handle, int x, int y) {
  const BitmapHeaderBlock *dib = slot_dib(handle);
  Rgb c = pixel_rgb(dib, dib_pixels(const_cast<BitmapHeaderBlock *>(dib)), x, y);
  return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

// A read error is a non-fatal failure here, so the caller still gets the pages finished by a form
// feed before the error. Callers that index the result check its size first.
std::vector<pcl_test::Page> pages_of(const std::string &data) {
  std::vector<pcl_test::Page> pages;
  std::string error;
  EXPECT_TRUE(pcl_test::read_pages(data, &pages, &error)) << error;
  return pages;
}

// The sizes are asserted first because Page::pixel indexes its rows without a bounds check. A
// failed assertion leaves this helper but not the test that called it.
void expect_pixels(int handle, const pcl_test::Page &page) {
  const BitmapHeaderBlock *dib = slot_dib(handle);
  ASSERT_EQ(page.width, dib->width);
  ASSERT_EQ(page.height, dib->height);
  ASSERT_EQ(page.rows.size(), size_t(dib->height));
  for (int y = 0; y < dib->height; ++y)
    for (int x = 0; x < dib->width; ++x)
      ASSERT_EQ(page.pixel(x, y), slot_rgb(handle, x, y)) << x << "," << y;
}

TEST(PclWrite, PagesReadBackPixelEqual) {
  // At 1 bit, 53 pixels fill six bytes and five bits of a seventh, so rows that end inside a byte
  // are covered too.
  struct Case {
    int code, bits;
    bool grey;
  } cases[] = {{57, 1, false}, {57, 8, false}, {57, 8, true}, {57, 24, false},
               {76, 1, false}, {76, 24, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.bits));
    int handle = make_slot(53, 9, c.bits, 0, c.grey, 300, 300);
    Saved saved = save_to_memory(handle, c.code);
    ASSERT_EQ(saved.error, 0);
    std::vector<pcl_test::Page> pages = pages_of(std::string(saved.bytes.begin(), saved.bytes.end()));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].depth, c.bits);
    // The form feed alone makes read_pages deliver a page, so a missing end of raster graphics
    // shows up only in this flag.
    EXPECT_TRUE(pages[0].ended);
    expect_pixels(handle, pages[0]);
    IMG_delete_bitmap(handle);
  }
}

TEST(PclWrite, RefusedDepths) {
  struct Case {
    int code, bits;
  } cases[] = {{57, 4}, {57, 32}, {57, 16}, {76, 8}, {76, 4}, {76, 32}};
  for (const Case &c : cases) {
    int handle = make_slot(8, 2, c.bits);
    EXPECT_EQ(save_to_memory(handle, c.code).error, IMG_ERR_DEPTH) << c.code << "/" << c.bits;
    IMG_delete_bitmap(handle);
  }
}

TEST(PclWrite, ResolutionAndPlacement) {
  // The expected offsets centre the image on 8 by 11 inches. At 300 dpi that is 2400 x 3300 dots,
  // so 1000 x 1000 lands at 700, 1150. At 75 dpi it is 600 x 825, and 10 x 10 lands at 295, 407,
  // the half dot dropped.
  struct Case {
    int w, h, dpi, resolution, x, y;
  } cases[] = {{2400, 3300, 300, 300, 0, 0}, {1000, 1000, 300, 300, 700, 1150},
               {10, 10, 72, 75, 295, 407},   {10, 10, 240, 300, 1195, 1645},
               {10, 10, 400, 600, 2395, 3295}, {10, 10, 0, 75, 295, 407}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dpi);
    int handle = make_slot(c.w, c.h, 1, 0, false, c.dpi, c.dpi);
    Saved saved = save_to_memory(handle, 76);
    std::vector<pcl_test::Page> pages = pages_of(std::string(saved.bytes.begin(), saved.bytes.end()));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].resolution, c.resolution);
    EXPECT_EQ(pages[0].unit, c.resolution);
    EXPECT_EQ(pages[0].x, c.x);
    EXPECT_EQ(pages[0].y, c.y);
    IMG_delete_bitmap(handle);
  }
}

TEST(PclWrite, WhiteRowCodesToOneRun) {
  int handle = make_slot(800, 1, 1);
  BitmapHeaderBlock *dib = slot_dib(handle);
  std::memset(dib_pixels(dib), 0xFF, size_t(dib_bytes_per_line(800, 1)));
  Saved saved = save_to_memory(handle, 76);
  const std::string data(saved.bytes.begin(), saved.bytes.end());
  // 800 pixels are 100 bytes. The run byte 0x9D is -99 as a signed value, which unpack_mode2
  // expands to 1 + 99 = 100 copies.
  EXPECT_NE(data.find(std::string("\033*b2M\033*b2W\x9D\0", 11)), std::string::npos);
  IMG_delete_bitmap(handle);
}

// Saving to a PCL file adds a page; a file of another kind is replaced
// whole, never left with its old bytes after the page.
TEST(PclWrite, AppendsToPclAndReplacesOtherFiles) {
  const std::string folder = temp_folder("pcl_append");
  const std::string path = folder + "/out.pcl";
  // The two resolutions differ so that the order of the pages in the file can be told.
  int first = make_slot(16, 4, 1, 0, false, 200, 200);
  int second = make_slot(9, 3, 24, 0, false, 600, 600);
  ASSERT_EQ(IMG_save_bitmap(first, path.c_str(), 57), 0);
  ASSERT_EQ(IMG_save_bitmap(second, path.c_str(), 57), 0);
  std::vector<pcl_test::Page> pages = pages_of(read_file(path));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].resolution, 200);
  EXPECT_EQ(pages[1].resolution, 600);
  expect_pixels(first, pages[0]);
  expect_pixels(second, pages[1]);

  for (const char *head : {"@PJL JOB\r\n", ""}) {
    SCOPED_TRACE(head);
    // An empty head selects 4000 bytes of filler, of which any left behind the new page would fail
    // in the reader as a stray byte.
    const std::string pjl = std::string(head) + (head[0] ? "" : std::string(4000, 'x'));
    write_file(path, pjl);
    ASSERT_EQ(IMG_save_bitmap(first, path.c_str(), 76), 0);
    const std::string data = read_file(path);
    if (head[0]) {
      EXPECT_EQ(data.compare(0, pjl.size(), pjl), 0);
      // The pages are not used: the expectation inside pages_of checks that what follows the job
      // line parses.
      pages_of(data.substr(pjl.size()));
    } else {
      // Not PCL: the page starts the file and ends it.
      ASSERT_EQ(pages_of(data).size(), 1u);
    }
  }
  IMG_delete_bitmap(first);
  IMG_delete_bitmap(second);
}

}  // namespace
