// Raster PDF pages of decoded Group 4 TIFF pages: a page whose pixels are
// as decoded carries the file's own T.6 code (read back raw by pdfimages),
// any other is coded again; either way pdfimages gives the pixels back bit
// for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "korvex.h"
#include "tests/codecs/bilevel/ccitt_test_util.h"
#include "tests/core/save_fixture.h"
#include "tests/documents/pdf_test_util.h"

namespace {

using ccitt_test::Bilevel;
using pdf_test::run;

class PdfRasterKept : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *tool : {"pdfimages", "pnmtotiff", "tiffcp", "qpdf"})
      if (!save_fixture::have_tool(tool)) GTEST_SKIP() << tool << " missing";
    folder_ = save_fixture::temp_folder("pdf_raster_kept");
    image_ = ccitt_test::test_image(203, 61, 7);
    ccitt_test::write_pbm(path("page.pbm"), image_);
  }
  std::string path(const std::string &name) const { return folder_ + "/" + name; }

  // The image of the PDF's only page: its raw T.6 code and its pixels.
  void extract(const std::string &pdf, std::string *code, Bilevel *pixels) {
    ASSERT_EQ(run("pdfimages -ccitt '" + pdf + "' '" + folder_ + "/raw'").status, 0);
    *code = save_fixture::read_file(path("raw-000.ccitt"));
    ASSERT_EQ(run("pdfimages '" + pdf + "' '" + folder_ + "/px'").status, 0);
    ASSERT_TRUE(ccitt_test::read_pbm(path("px-000.pbm"), pixels));
  }
  std::string folder_;
  Bilevel image_;
};

std::string reversed_bits(std::string s) {
  for (char &c : s) {
    uint8_t v = uint8_t(c), r = 0;
    for (int k = 0; k < 8; ++k) r = uint8_t(r | (((v >> k) & 1) << (7 - k)));
    c = char(r);
  }
  return s;
}

bool same_pixels(const Bilevel &a, const Bilevel &b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.black(x, y) != b.black(x, y)) return false;
  return true;
}

// Each sense and bit order of a single strip keeps the file's code; a page
// of several strips, a changed or cropped slot is coded again.
TEST_F(PdfRasterKept, UnchangedPagesCarryTheFilesCode) {
  enum Change { None, Invert, Crop };
  struct Case {
    const char *what;
    const char *make;  // shell command from page.pbm to page.tif
    Change change;
    bool kept;
  };
  const Case cases[] = {
      {"min-is-white", "pnmtotiff -g4 page.pbm > page.tif", None, true},
      {"min-is-black", "pnmtotiff -g4 -minisblack page.pbm > page.tif", None, true},
      {"fill order 2", "pnmtotiff -g4 page.pbm > one.tif && tiffcp -c g4 -f lsb2msb one.tif page.tif",
       None, true},
      {"strips of 16 rows", "pnmtotiff -g4 page.pbm > one.tif && tiffcp -c g4 -r 16 one.tif page.tif",
       None, false},
      {"inverted after decoding", "pnmtotiff -g4 page.pbm > page.tif", Invert, false},
      {"cropped", "pnmtotiff -g4 page.pbm > page.tif", Crop, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run("cd '" + folder_ + "' && rm -f page.tif page.pdf && (" + c.make + ") 2>/dev/null").status, 0);
    const int slot = IMG_decompress_bitmap(path("page.tif").c_str());
    ASSERT_GE(slot, 0);
    Bilevel want = image_;
    if (c.change == Invert) {
      ASSERT_EQ(IMG_invert_bitmap(slot), 0);
      for (auto &row : want.rows)
        for (uint8_t &b : row) b = uint8_t(~b);
    } else if (c.change == Crop) {
      ASSERT_EQ(IMG_set_croprect(slot, 0, 1, 203, 60), 0);
      want.height = 60;
      want.rows.erase(want.rows.begin());
    }
    ASSERT_EQ(IMG_save_bitmap(slot, path("page.pdf").c_str(), 59), 0);
    IMG_delete_bitmap(slot);
    EXPECT_EQ(run("qpdf --check '" + path("page.pdf") + "' >/dev/null").status, 0);

    std::string code;
    Bilevel got;
    extract(path("page.pdf"), &code, &got);
    EXPECT_TRUE(same_pixels(got, want));
    const std::string tiff = save_fixture::read_file(path("page.tif"));
    ASSERT_GT(code.size(), 16u);
    const bool found = tiff.find(code) != std::string::npos ||
                       tiff.find(reversed_bits(code)) != std::string::npos;
    EXPECT_EQ(found, c.kept);
  }
}

}  // namespace
