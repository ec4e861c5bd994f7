// The PDF/A document writer: pages from page text, checked by the
// independent PDF tools, and pages added to the document already in a file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/stream.h"
#include "documents/pdf/pdf_document.h"
#include "korvex.h"
#include "tests/documents/pdf_test_util.h"

namespace {

using pdf_test::check_pdf;
using pdf_test::render;
using pdf_test::text_of;

using pdf_test::font;
using pdf_test::page;
using pdf_test::runs16;
using pdf_test::runs8;

class PdfDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pdf_test::have_pdf_tools()) GTEST_SKIP() << "qpdf / poppler-utils missing";
    folder_ = save_fixture::temp_folder("pdf_document");
  }
  std::string path(const char *name) const { return folder_ + "/" + name; }
  std::string folder_;
};

TEST_F(PdfDocument, TextAndDrawingPage) {
  std::string body = "/Color 0 0 0\n" + font("Arial", 12) + runs16(u"Hello (world) \\ x", 72, 100) +
                     font("Times New Roman", 14, 1, 0) + runs8("Bold", 72, 140) +
                     font("Courier New", 10, 0, 1) + runs8("Mono", 72, 170) +
                     font("Verdana", 10) + runs8("Other", 72, 200) +
                     "/Color 255 0 0\n/Moveto 100 300\n/Line 300 300\n/Line 300 320 2\n"
                     "/FillColor 0 0 255\n/FilledRectangle 400 300 50 40\n"
                     "LineColor 0 128 0\n/Rectangle 100 400 80 30\n"
                     "/StartPath\n/Moveto 100 500\n/Line 150 500\n/Curve 160 510 170 520 150 540\n/Color 0 200 0\n/EndPath\n"
                     "/RoundRectangle 300 450 100 60 10 2 1\n"
                     "/Polygon 3 400 600 450 600 425 650\n"
                     "/Arc 100 600 200 600 100 560 50 40 0 0 2 0\n"
                     "/Arc 300 600 400 600 300 560 50 40 0 1 1 1\n"
                     "/Ellipse 450 650 100 50 0 1 0 0 0 0 0 0\n"
                     "/Ellipse 450 720 100 50 0 1 3 0 0 0 0 0\n"
                     "/Path 1 1 1.5\nM 50 700\nL 90 700\nC 95 710 95 720 90 730\nZ\n"
                     "/Path 0 1 1\nM 50 750\nL 90 750\n"
                     "/PageRotate 90\n" + runs8("Turned", 300, 30) + "/PageRotate 0\n" +
                     runs8("Back", 72, 760);
  std::string file = path("drawing.pdf");
  ASSERT_EQ(IMG_save_document(file.c_str(), page(body).c_str(), 59), 0);
  EXPECT_EQ(check_pdf(file), 1);
  std::string text = text_of(file);
  for (const char *word : {"Hello(world)\\x", "Bold", "Mono", "Other", "Back"})
    EXPECT_NE(text.find(word), std::string::npos) << word << " in\n" << text;
  std::string fonts = pdf_test::run("pdffonts '" + file + "'").output;
  for (const char *name : {"Helvetica", "Times-Bold", "Courier-Oblique", "Verdana"})
    EXPECT_NE(fonts.find(name), std::string::npos) << fonts;
  save_fixture::Pnm pnm = render(file);
  ASSERT_EQ(pnm.width, 612);
  EXPECT_EQ(pnm.at(425, 320), (save_fixture::Rgb{0, 0, 255}));  // filled rectangle
  EXPECT_EQ(pnm.at(200, 299).r, 255);                           // red line
  EXPECT_EQ(pnm.at(5, 5), (save_fixture::Rgb{255, 255, 255}));
}

TEST_F(PdfDocument, ObjectLayoutOfNewAndAddedPages) {
  StreamRecord *s = stream_open_growable(0, 0x10000);
  std::string text = page(font("Arial", 12) + runs8("A", 10, 10));
  int64_t end = 0;
  ASSERT_EQ(pdf_write_document_text(s, text.data(), text.size(), 0, &end), 0);
  std::string first(reinterpret_cast<char *>(s->block), size_t(end));
  EXPECT_EQ(first.compare(0, 10, "%PDF-1.4\r\n"), 0);
  EXPECT_NE(first.find("xref\r\n0 9\r\n0000000000 65535 f\r\n"), std::string::npos);  // 1 font
  EXPECT_NE(first.find("/Kids [ 5 0 R \r\n]\r\n/Count 1"), std::string::npos);
  EXPECT_NE(first.find("/F0 8 0 R"), std::string::npos);
  EXPECT_EQ(first.find("pdfaid"), std::string::npos);  // text: no PDF/A claim
  ASSERT_EQ(pdf_write_document_text(s, text.data(), text.size(), 0, &end), 0);
  std::string second(reinterpret_cast<char *>(s->block), size_t(end));
  EXPECT_EQ(second.compare(0, 200, first, 0, 200), 0);
  EXPECT_NE(second.find("/Kids [ 5 0 R \r\n 14 0 R \r\n]\r\n/Count 2"), std::string::npos);
  EXPECT_NE(second.find("/F10000 17 0 R"), std::string::npos);
  EXPECT_NE(second.find("10 0 obj\r\n<<\r\n/Type /Catalog"), std::string::npos);
  EXPECT_NE(second.find("/Root 10 0 R"), std::string::npos);
  EXPECT_EQ(second.find("/Root 1 0 R"), std::string::npos);
  // one profile and one packet for the whole document
  EXPECT_EQ(second.find("\n2 0 obj"), second.rfind("\n2 0 obj"));
  EXPECT_EQ(second.find("\n4 0 obj"), second.rfind("\n4 0 obj"));
  std::string file = path("layout.pdf");
  save_fixture::write_file(file, second);
  EXPECT_EQ(check_pdf(file), 2);
  mem_free(s->block);
  stream_open(s, 0, 0);
}

// What the document's catalog claims: the PDF/A output intent, and the
// PDF/A identification in its metadata packet.
struct PdfaClaim {
  bool intent = false, identification = false;
};
PdfaClaim claim_of(const std::string &file) {
  PdfaClaim c;
  c.intent = pdf_test::run("mutool show '" + file + "' trailer/Root").output.find("GTS_PDFA") !=
             std::string::npos;
  c.identification = pdf_test::run("pdfinfo -meta '" + file + "'").output.find("pdfaid") !=
                     std::string::npos;
  return c;
}

// A document claims PDF/A-1b only while every page meets it: pages of
// images and drawings do, a page that sets text in fonts that are not
// embedded does not, and takes the claim from the whole document.
TEST_F(PdfDocument, PdfaClaimOnlyWhereItHolds) {
  if (!save_fixture::have_tool("mutool")) GTEST_SKIP() << "mutool missing";
  const std::string image = "/Image\n/ImageWidth 4\n/ImageHeight 2\n/Bitsperpixel 8\n"
                            "/Compression NONE\n/Length 8\n%%SOI\n" + std::string(8, '\x40') +
                            "\n%%EOI\n/DrawImage 10 10 40 20\n/FillColor 0 0 255\n"
                            "/FilledRectangle 100 100 20 20\n";
  const std::string text = font("Arial", 12) + runs8("Text", 72, 72);
  struct Case {
    const char *what;
    std::vector<std::string> pages;
    bool claims;
  };
  const Case cases[] = {
      {"images and drawings", {image}, true},
      {"two such pages", {image, image}, true},
      {"text", {text}, false},
      {"text on the second page", {image, text}, false},
      {"text on the second of three", {image, text, image}, false},
      {"text on the first page", {text, image}, false},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string file = path(("claim" + std::to_string(n++) + ".pdf").c_str());
    for (const std::string &body : c.pages)
      ASSERT_EQ(IMG_save_document(file.c_str(), page(body).c_str(), 59), 0) << c.what;
    EXPECT_EQ(check_pdf(file), int(c.pages.size())) << c.what;
    PdfaClaim claim = claim_of(file);
    EXPECT_EQ(claim.intent, c.claims) << c.what;
    EXPECT_EQ(claim.identification, c.claims) << c.what;
    if (c.claims) {
      std::string verdict = pdf_test::preflight(file);
      if (!verdict.empty()) {
        EXPECT_NE(verdict.find("is a valid PDF/A-1b file"), std::string::npos) << c.what << verdict;
      }
    }
  }
}

TEST_F(PdfDocument, RejectedTexts) {
  std::string file = path("rejected.pdf");
  struct Case { std::string text; int rc; };
  std::string late = std::string(500, ' ') + page("");
  Case cases[] = {
      {late, IMG_ERR_BAD_DATA},
      {"%%SOF\n/PageWidth 100\n%%EOF\n", IMG_ERR_NO_MEMORY},
      {page("/Image\n/ImageWidth 1\n/ImageHeight 1\n/Length 3\n"), IMG_ERR_NO_MEMORY},
      {page("/Font\n/FontName Arial\n"), IMG_ERR_NO_MEMORY},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IMG_save_document(file.c_str(), c.text.c_str(), 59), c.rc);
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "a failed new file is removed";
  }
  EXPECT_EQ(IMG_save_document(file.c_str(), nullptr, 59), IMG_ERR_BAD_NAME);
  EXPECT_EQ(IMG_save_document(nullptr, page("").c_str(), 59), IMG_ERR_OPEN);
  EXPECT_EQ(IMG_save_document(file.c_str(), page("").c_str(), 7), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMG_save_document((folder_ + "/no/such/x.pdf").c_str(), page("").c_str(), 59),
            IMG_ERR_CREATE);
  // the first page of two
  std::string two = page(font("Arial", 12) + runs8("One", 10, 50)) + page(runs8("Two", 10, 50));
  ASSERT_EQ(IMG_save_document(file.c_str(), two.c_str(), 59), 0);
  EXPECT_EQ(check_pdf(file), 1);
  std::string text = text_of(file);
  EXPECT_NE(text.find("One"), std::string::npos);
  EXPECT_EQ(text.find("Two"), std::string::npos);
}

// A write hook whose first write stops half-way.
TEST_F(PdfDocument, TenCallsMakeTenPagesAndAFailedEleventhKeepsThem) {
  std::string file = path("ten.pdf");
  for (int i = 0; i < 10; ++i) {
    std::string body = font(i % 2 ? "Times" : "Arial", 12) + runs8("Page" + std::to_string(i + 1), 72, 72);
    ASSERT_EQ(IMG_save_document(file.c_str(), page(body).c_str(), 59), 0) << i;
  }
  EXPECT_EQ(check_pdf(file), 10);
  for (int i = 1; i <= 10; ++i)
    EXPECT_NE(text_of(file, i).find("Page" + std::to_string(i)), std::string::npos) << i;
  std::string before = save_fixture::read_file(file);
  // a page that fails in its preparation
  EXPECT_EQ(IMG_save_document(file.c_str(), page("/Image\n/Length 4\n").c_str(), 59), IMG_ERR_NO_MEMORY);
  EXPECT_EQ(save_fixture::read_file(file), before);
  // a page whose write fails part-way
  ASSERT_EQ(IMGLOW_set_fileio(nullptr, pdf_test::failing_write, nullptr), 0);
  pdf_test::g_fail_next_write = true;
  EXPECT_EQ(IMG_save_document(file.c_str(), page(runs8("Eleven", 9, 9)).c_str(), 59), IMG_ERR_WRITE);
  IMGLOW_set_fileio(nullptr, nullptr, nullptr);
  EXPECT_EQ(save_fixture::read_file(file), before);
  EXPECT_EQ(check_pdf(file), 10);
}

TEST_F(PdfDocument, MemoryForm) {
  uint32_t size = 200000;
  void *block = mem_alloc(size);
  std::memset(block, 0, size);
  std::string text = page(font("Arial", 12) + runs8("Memory", 72, 72));
  int first = IMG_save_document_mem(block, text.c_str(), 59);
  ASSERT_GT(first, 0);
  int second = IMG_save_document_mem(block, text.c_str(), 59);
  ASSERT_GT(second, first);
  std::string file = path("memory.pdf");
  save_fixture::write_file(file, std::string(static_cast<char *>(block), size_t(second)));
  EXPECT_EQ(check_pdf(file), 2);
  mem_free(block);
}

}  // namespace
