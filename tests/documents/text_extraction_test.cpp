// Text extraction of raster pages: the page-description text of a page
// that holds the image, and that text saved as a document.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "korvex.h"
#include "tests/documents/pdf_test_util.h"

namespace {

class TextExtraction : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = save_fixture::temp_folder("text_extraction"); }
  std::string folder_;
};

// The text of a page whose image block holds `data`.
std::string raster_page(int page, const char *size, int x_dpi, int y_dpi, int w, int h, int bits,
                        const std::string &data) {
  return "\n%%SOF\n/PageNumber " + std::to_string(page) + "\n" + size + "/Xdpi " +
         std::to_string(x_dpi) + "\n/Ydpi " + std::to_string(y_dpi) + "\n/Image\n/ImageWidth " +
         std::to_string(w) + "\n/ImageHeight " + std::to_string(h) + "\n/Bitsperpixel " +
         std::to_string(bits) + "\n/Compression IMAGE\n/Length " + std::to_string(data.size()) +
         "\n%%SOI\n" + data + "\n%%EOI\n";
}

// The PNG inside an extracted page.
std::string png_of(const std::string &text) {
  size_t soi = text.find("%%SOI\n");
  size_t eoi = text.rfind("\n%%EOI\n");
  if (soi == std::string::npos || eoi == std::string::npos) return "";
  return text.substr(soi + 6, eoi - soi - 6);
}

TEST_F(TextExtraction, RasterPageAt200Dpi) {
  int slot = save_fixture::make_slot(1700, 2200, 1, 0, false, 200, 200);
  std::string tif = folder_ + "/page.tif";
  ASSERT_EQ(IMG_save_bitmap(slot, tif.c_str(), -1), 0);
  IMG_delete_bitmap(slot);
  char *text = nullptr;
  int length = 0;
  ASSERT_EQ(IMGLOW_extract_text(tif.c_str(), &text, &length, 0), 0);
  ASSERT_NE(text, nullptr);
  std::string got(text, size_t(length));
  std::string png = png_of(got);
  ASSERT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  std::string expect = raster_page(0, "/PageWidth 612.00\n/PageHeight 792.00\n", 200, 200, 1700,
                                   2200, 1, png) +
                       "/DrawImage 0.00 0.00 612.00 792.00\n\n%%EOF\n";
  EXPECT_EQ(got, expect);
  // the PNG is the page
  void *block = mem_alloc(png.size());
  std::memcpy(block, png.data(), png.size());
  int back = IMG_decompress_bitmap_mem(block, 0);
  int w = 0, h = 0, bits = 0;
  IMG_bitmap_info(back, &w, &h, &bits);
  EXPECT_EQ(w, 1700);
  EXPECT_EQ(h, 2200);
  IMG_delete_bitmap(back);
  mem_free(block);

  // the page text as a document
  if (pdf_test::have_pdf_tools()) {
    std::string pdf = folder_ + "/page.pdf";
    ASSERT_EQ(IMG_save_document(pdf.c_str(), text, 59), 0);
    EXPECT_EQ(pdf_test::check_pdf(pdf), 1);
    EXPECT_NE(pdf_test::run("pdfinfo '" + pdf + "'").output.find("612 x 792"), std::string::npos);
    save_fixture::Pnm pnm = pdf_test::render(pdf);
    EXPECT_EQ(pnm.width, 612);
    // drawn at the page's 200 dpi, the page is the scan, pixel for pixel
    if (save_fixture::have_tool("mutool")) {
      pnm = pdf_test::render_exact(pdf, 200);
      ASSERT_EQ(pnm.width, 1700);
      ASSERT_EQ(pnm.height, 2200);
      int wrong = 0;
      for (int y = 0; y < 2200; ++y)
        for (int x = 0; x < 1700; ++x)
          wrong += pnm.at(x, y).r != (save_fixture::sample(1, x, y) ? 255 : 0);
      EXPECT_EQ(wrong, 0);
    }
  }
  IMGLOW_global_free(text);
}

TEST_F(TextExtraction, ResolutionsAndMemoryForm) {
  // a BMP without a resolution, a TIFF of 150 x 300 dots per inch
  struct Case { int code, x_dpi, y_dpi, page_w, page_h, text_x, text_y; };
  for (Case c : {Case{1, 0, 0, 30, 20, 72, 72}, Case{0, 150, 300, 14, 4, 150, 300}}) {
    int slot = save_fixture::make_slot(30, 20, 24, 0, false, c.x_dpi, c.y_dpi);
    int length = 0, error = 0;
    void *tif = IMG_save_mem(slot, 0, 0, c.code, &length, &error);
    ASSERT_NE(tif, nullptr) << error;
    IMG_delete_bitmap(slot);
    char *text = nullptr;
    int text_length = 0;
    ASSERT_EQ(IMGLOW_extract_text_mem(tif, &text, &text_length, 0), 0);
    std::string got(text, size_t(text_length));
    char head[200];
    std::snprintf(head, sizeof head,
                  "\n%%%%SOF\n/PageNumber 0\n/PageWidth %d.00\n/PageHeight %d.00\n/Xdpi %d\n/Ydpi %d\n",
                  c.page_w, c.page_h, c.text_x, c.text_y);
    EXPECT_EQ(got.substr(0, std::strlen(head)), head);
    EXPECT_NE(got.find("/Bitsperpixel 24\n/Compression IMAGE\n"), std::string::npos);
    IMGLOW_global_free(text);
    mem_free(tif);
  }
}

TEST_F(TextExtraction, ThirtyTwoBitPagesArePromoted) {
  int slot = save_fixture::make_slot(12, 6, 32, 200);
  int length = 0, error = 0;
  void *bmp = IMG_save_mem(slot, 0, 0, 1, &length, &error);
  ASSERT_NE(bmp, nullptr) << error;
  IMG_delete_bitmap(slot);
  char *text = nullptr;
  int text_length = 0;
  ASSERT_EQ(IMGLOW_extract_text_mem(bmp, &text, &text_length, 0), 0);
  EXPECT_NE(std::string(text, size_t(text_length)).find("/Bitsperpixel 24\n"), std::string::npos);
  IMGLOW_global_free(text);
  mem_free(bmp);
}

TEST_F(TextExtraction, Failures) {
  char *text = nullptr;
  int length = 0;
  EXPECT_EQ(IMGLOW_extract_text((folder_ + "/none.tif").c_str(), &text, &length, 0), IMG_ERR_OPEN);
  EXPECT_EQ(IMGLOW_extract_text(nullptr, &text, &length, 0), IMG_ERR_OPEN);
  std::string junk = folder_ + "/junk.bin";
  save_fixture::write_file(junk, std::string(300, '\x01'));
  EXPECT_LT(IMGLOW_extract_text(junk.c_str(), &text, &length, 0), 0);
  EXPECT_EQ(text, nullptr);
  int slot = save_fixture::make_slot(8, 8, 8);
  std::string tif = folder_ + "/p.tif";
  ASSERT_EQ(IMG_save_bitmap(slot, tif.c_str(), -1), 0);
  IMG_delete_bitmap(slot);
  EXPECT_EQ(IMGLOW_extract_text(tif.c_str(), nullptr, &length, 0), IMG_ERR_BAD_NAME);
  EXPECT_EQ(IMGLOW_extract_text(tif.c_str(), &text, &length, 5), IMG_ERR_UNAVAILABLE);  // no page 5
  std::wstring wide(tif.begin(), tif.end());
  ASSERT_EQ(IMGLOW_extract_textU(wide.c_str(), &text, &length, 0), 0);
  EXPECT_NE(std::string(text, size_t(length)).find("/ImageWidth 8\n"), std::string::npos);
  IMGLOW_global_free(text);
  EXPECT_EQ(IMGLOW_extract_textU(L"/no/such/file.tif", &text, &length, 0), IMG_ERR_OPEN);
}

}  // namespace

namespace {

TEST_F(TextExtraction, EntriesWhoseServicesAreMissing) {
  int slot = save_fixture::make_slot(8, 8, 24);
  std::string png = folder_ + "/p.png";
  ASSERT_EQ(IMG_save_bitmap(slot, png.c_str(), 43), 0);
  IMG_delete_bitmap(slot);
  char *text = nullptr;
  int length = 0;
  struct Case { const char *name; int got, want; };
  Case cases[] = {
      {"no source", IMGLOW_extract_text_and_bitmap(nullptr, &text, &length, 0, 13), IMG_ERR_HANDLE},
      {"negative page", IMGLOW_extract_text_and_bitmap(png.c_str(), &text, &length, -1, 13), IMG_ERR_PAGE},
      {"no text pointer", IMGLOW_extract_text_and_bitmap(png.c_str(), nullptr, &length, 0, 13), IMG_ERR_BAD_NAME},
      {"raster page without OCR", IMGLOW_extract_text_and_bitmap(png.c_str(), &text, &length, 0, 13), IMG_ERR_UNAVAILABLE},
      {"embedding writer", IMG_save_document((folder_ + "/a.pdf").c_str(), "%%SOF\n%%EOF", 104), IMG_ERR_UNKNOWN},
      {"SVG writer", IMG_save_document((folder_ + "/a.svg").c_str(), "%%SOF\n%%EOF", 102), IMG_ERR_UNKNOWN},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
