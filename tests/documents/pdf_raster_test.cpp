// The raster PDF writer (save codes 59, 79, 92): pages checked by the
// independent PDF tools, images read back by them, pages added to our own
// documents, the PDF/A-1b claim, and failures that leave a file as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/plugin_binding.h"
#include "core/stream.h"
#include "fuzz/pdf_check.h"
#include "korvex.h"
#include "tests/core/plugin_test_util.h"
#include "tests/core/save_fixture.h"
#include "tests/documents/pdf_test_util.h"

namespace {

using pdf_test::check_pdf;
using pdf_test::run;
using plugin_test::StandIn;
using save_fixture::Rgb;

// Claims and identification in a file's own bytes.
struct Written {
  std::string bytes;
  pdf_check::Layout layout;
  bool has(const std::string &text) const { return bytes.find(text) != std::string::npos; }
  bool claims() const { return has("/GTS_PDFA1") && has("pdfaid:part"); }
};

Written written(const std::string &file) {
  Written w;
  w.bytes = save_fixture::read_file(file);
  w.layout = pdf_check::read(w.bytes);
  EXPECT_EQ(w.layout.error, "") << file;
  return w;
}

// Slot kinds: depth, compression, palette.
enum class Palette { Standard, Inverted, Colour, Grey };

// A slot of 16 x 16 blocks of one value each (a bilevel slot keeps its
// fine pattern): the JPEG coder keeps such blocks within a few levels, so
// that a wrong colour space shows.
void fill_blocks(BitmapHeaderBlock *dib) {
  static const uint32_t kColours[] = {0x00FF0000, 0x0000C000, 0x000000FF, 0x00F0E040,
                                      0x00102030, 0xFFFFFFFF};
  static const uint32_t kInks[] = {0x00000000, 0x000000FF, 0x0000FF00, 0x00FF0000,
                                   0x80000000, 0x20406080};
  for (int y = 0; y < dib->height; ++y)
    for (int x = 0; x < dib->width; ++x) {
      const int k = (y / 16 * 3 + x / 16) % 6;
      uint32_t v = dib->bits <= 8 ? uint32_t(k * 41 + 3) % (1u << dib->bits)
                   : dib->bits == 32 && dib->compression != IMG_COMPRESSION_BGRX ? kInks[k]
                                                                                 : kColours[k];
      save_fixture::put_sample(dib, x, y, v);
    }
}

int make_image(int w, int h, int bits, Palette palette, uint32_t compression = 0, int xdpi = 144,
               int ydpi = 144) {
  int slot = save_fixture::make_slot(w, h, bits, compression, palette == Palette::Grey, xdpi, ydpi);
  BitmapHeaderBlock *dib = save_fixture::slot_dib(slot);
  if (bits == 1 && palette == Palette::Inverted) {
    dib->palette[0] = PaletteEntry{255, 255, 255, 0};
    dib->palette[1] = PaletteEntry{0, 0, 0, 0};
  } else if (bits == 1 && palette == Palette::Colour) {
    dib->palette[0] = PaletteEntry{200, 30, 10, 0};   // blue, green, red
    dib->palette[1] = PaletteEntry{20, 220, 250, 0};
  }
  if (bits > 1) fill_blocks(dib);
  return slot;
}

// How a viewer shows pixel (x, y) of the slot; CMYK as a viewer without
// colour management shows it.
Rgb source_rgb(int slot, int x, int y) {
  const BitmapHeaderBlock *dib = save_fixture::slot_dib(slot);
  if (dib->bits == 32 && dib->compression != IMG_COMPRESSION_BGRX) {
    const uint8_t *row = dib_pixels(const_cast<BitmapHeaderBlock *>(dib)) +
                         int64_t(dib->height - 1 - y) * dib_bytes_per_line(dib->width, 32) + 4 * x;
    auto light = [&](int c) { return 255 - std::min(255, c + row[3]); };
    return Rgb{light(row[0]), light(row[1]), light(row[2])};
  }
  return save_fixture::pixel_rgb(dib, dib_pixels(const_cast<BitmapHeaderBlock *>(dib)), x, y);
}

// Largest channel difference between the page drawn at `dpi` and the slot,
// and their mean difference. Blocks are compared inside only: a decoder's
// chroma upsampling blends neighbouring blocks at their edges.
struct Difference {
  int largest = 0;
  double mean = 0;
};
Difference compare_page(const std::string &file, int page, int slot, int dpi) {
  save_fixture::Pnm drawn = pdf_test::render_exact(file, dpi, page);
  const BitmapHeaderBlock *dib = save_fixture::slot_dib(slot);
  Difference d;
  EXPECT_EQ(drawn.width, dib->width);
  EXPECT_EQ(drawn.height, dib->height);
  if (drawn.width != dib->width || drawn.height != dib->height) return {999, 999};
  double sum = 0, count = 0;
  for (int y = 0; y < dib->height; ++y)
    for (int x = 0; x < dib->width; ++x) {
      if (dib->bits > 1 && (x % 16 < 3 || x % 16 > 12 || y % 16 < 3 || y % 16 > 12)) continue;
      Rgb a = drawn.at(x, y), b = source_rgb(slot, x, y);
      int e = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      d.largest = std::max(d.largest, e);
      sum += e;
      ++count;
    }
  d.mean = count > 0 ? sum / count : 0;
  return d;
}

class PdfRaster : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pdf_test::have_pdf_tools() || !save_fixture::have_tool("mutool") ||
        !save_fixture::have_tool("pdfimages"))
      GTEST_SKIP() << "qpdf / poppler-utils / mutool missing";
    folder_ = save_fixture::temp_folder("pdf_raster");
  }
  std::string path(const std::string &name) const { return folder_ + "/" + name; }
  std::string folder_;
};

// Every depth and palette through the codes whose codecs are built in: the
// filter and colour space the data needs, a file the tools accept, and the
// image drawn back (exactly for Group 4, within the JPEG coder's error).
TEST_F(PdfRaster, DepthsPalettesAndCodes) {
  struct Case {
    const char *what;
    int bits;
    Palette palette;
    uint32_t compression;
    const char *space;
    int largest;  // channel error allowed
  };
  const Case cases[] = {
      {"bilevel", 1, Palette::Standard, 0, "/ColorSpace /DeviceGray", 0},
      {"bilevel, 0 white", 1, Palette::Inverted, 0, "/Decode [1 0]", 0},
      {"bilevel, two colours", 1, Palette::Colour, 0, "/ColorSpace [/Indexed /DeviceRGB 1 <0a1ec8fadc14>]", 0},
      {"4-bit grey", 4, Palette::Grey, 0, "/ColorSpace /DeviceGray", 16},
      {"4-bit colour", 4, Palette::Colour, 0, "/ColorSpace /DeviceRGB", 16},
      {"8-bit grey", 8, Palette::Grey, 0, "/ColorSpace /DeviceGray", 16},
      {"8-bit colour", 8, Palette::Colour, 0, "/ColorSpace /DeviceRGB", 16},
      {"24-bit", 24, Palette::Standard, 0, "/ColorSpace /DeviceRGB", 16},
      {"32-bit BGRx", 32, Palette::Standard, IMG_COMPRESSION_BGRX, "/ColorSpace /DeviceRGB", 16},
      {"32-bit CMYK", 32, Palette::Standard, 0, "/ColorSpace /DeviceCMYK", 16},
  };
  for (int code : {59, 92}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", code " + std::to_string(code));
      const int slot = make_image(48, 32, c.bits, c.palette, c.compression);
      const std::string file = path(std::to_string(code) + "-" + std::to_string(&c - cases) + ".pdf");
      ASSERT_EQ(IMG_save_bitmap(slot, file.c_str(), code), 0);
      EXPECT_EQ(check_pdf(file), 1);
      const Written w = written(file);
      EXPECT_EQ(w.layout.pages, 1);
      EXPECT_EQ(w.layout.images, 1);
      EXPECT_TRUE(w.has(c.space));
      EXPECT_TRUE(w.has(c.bits == 1 ? "/Filter /CCITTFaxDecode" : "/Filter /DCTDecode"));
      EXPECT_TRUE(w.has(code == 59 ? "%PDF-1.4\r\n" : "%PDF-1.6\r\n"));
      EXPECT_EQ(w.has("/ViewerPreferences<</PrintScaling/None>>"), code == 92);
      EXPECT_TRUE(w.has("/MediaBox [0 0 24 16]"));
      EXPECT_TRUE(w.has("q 24 0 0 16 0 0 cm\r\n/S0 Do Q\r\n"));
      const bool cmyk = c.bits == 32 && c.compression != IMG_COMPRESSION_BGRX;
      EXPECT_EQ(w.claims(), code == 59 && !cmyk);
      if (w.claims()) {
        const std::string verdict = pdf_test::preflight(file);
        if (!verdict.empty()) EXPECT_NE(verdict.find("is a valid PDF/A-1b file"), std::string::npos) << verdict;
      }
      const Difference d = compare_page(file, 1, slot, 144);
      EXPECT_LE(d.largest, c.largest);
      EXPECT_LE(d.mean, c.largest ? 4.0 : 0.0);
      IMG_delete_bitmap(slot);
    }
  }
}

// pdfimages gives back the Group 4 image bit for bit, and the JPEG data
// of every other depth is what the JPEG writer makes of the image.
TEST_F(PdfRaster, ImagesComeBackOut) {
  std::vector<int> slots = {make_image(203, 61, 1, Palette::Standard), make_image(64, 48, 24, Palette::Standard),
                            make_image(33, 17, 8, Palette::Colour),
                            make_image(40, 16, 32, Palette::Standard)};
  // the bilevel image goes as run rows, the form a decoded scan has
  std::vector<Rgb> bilevel;
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 203; ++x) bilevel.push_back(source_rgb(slots[0], x, y));
  ASSERT_EQ(IMG_dib_to_runs(slots[0]), 0);
  const std::string file = path("images.pdf");
  for (int slot : slots) ASSERT_EQ(IMG_save_bitmap(slot, file.c_str(), 59), 0);
  EXPECT_EQ(check_pdf(file), int(slots.size()));
  ASSERT_EQ(run("pdfimages -j '" + file + "' '" + folder_ + "/out'").status, 0);
  save_fixture::Pnm pbm;
  ASSERT_TRUE(save_fixture::read_with_tool("cat", folder_ + "/out-000.pbm", &pbm));
  ASSERT_EQ(pbm.width, 203);
  ASSERT_EQ(pbm.height, 61);
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 203; ++x) ASSERT_EQ(pbm.at(x, y), bilevel[size_t(y) * 203 + size_t(x)]) << x << "," << y;
  for (size_t i = 1; i < slots.size(); ++i) {
    const std::string jpeg = save_fixture::read_file(folder_ + "/out-00" + std::to_string(i) + ".jpg");
    const save_fixture::Saved own = save_fixture::save_to_memory(slots[i], 13);
    ASSERT_EQ(own.error, 0);
    EXPECT_EQ(jpeg, std::string(own.bytes.begin(), own.bytes.end())) << i;
  }
  for (int slot : slots) IMG_delete_bitmap(slot);
}

// Each axis takes its own resolution; an image of fewer pixels than points
// sits in the page's middle at a point a pixel; one without resolution
// gets a page of its pixel size.
TEST_F(PdfRaster, PageSizeAndPlacement) {
  struct Case {
    int w, h, xdpi, ydpi;
    const char *box, *draw;
  };
  const Case cases[] = {
      {1700, 2200, 200, 200, "/MediaBox [0 0 612 792]", "q 612 0 0 792 0 0 cm"},
      {1728, 1100, 204, 98, "/MediaBox [0 0 609.8824 808.1633]", "q 609.8824 0 0 808.1633 0 0 cm"},
      {1728, 1100, 204, 0, "/MediaBox [0 0 609.8824 388.2353]", "q 609.8824 0 0 388.2353 0 0 cm"},
      {100, 50, 50, 50, "/MediaBox [0 0 144 72]", "q 100 0 0 50 22 11 cm"},
      {333, 77, 0, 0, "/MediaBox [0 0 333 77]", "q 333 0 0 77 0 0 cm"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.box);
    const int slot = make_image(c.w, c.h, 1, Palette::Standard, 0, c.xdpi, c.ydpi);
    const std::string file = path(std::to_string(&c - cases) + ".pdf");
    ASSERT_EQ(IMG_save_bitmap(slot, file.c_str(), 59), 0);
    EXPECT_EQ(check_pdf(file), 1);
    const Written w = written(file);
    EXPECT_TRUE(w.has(c.box));
    EXPECT_TRUE(w.has(c.draw));
    EXPECT_TRUE(w.has("/K -1\r\n/Columns " + std::to_string(c.w) + " /Rows " + std::to_string(c.h)));
    IMG_delete_bitmap(slot);
  }
}

// Ten saves make ten pages, each with its own image, in a file the
// validator takes for PDF/A-1b.
TEST_F(PdfRaster, TenAppendsMakeTenPages) {
  const std::string file = path("ten.pdf");
  std::vector<int> slots;
  for (int i = 0; i < 10; ++i) {
    const int bits = i % 3 == 0 ? 1 : i % 3 == 1 ? 8 : 24;
    slots.push_back(make_image(16 + 8 * i, 16, bits, bits == 8 ? Palette::Grey : Palette::Standard, 0, 72, 72));
    ASSERT_EQ(IMG_save_bitmap(slots.back(), file.c_str(), 59), 0) << i;
    const Written w = written(file);
    EXPECT_EQ(w.layout.pages, i + 1);
    EXPECT_EQ(w.layout.offsets.size(), size_t(5 * (i + 1) + 5));
  }
  EXPECT_EQ(check_pdf(file), 10);
  const Written w = written(file);
  EXPECT_TRUE(w.has("/Kids [ 5 0 R \r\n 10 0 R \r\n"));
  for (int i = 0; i < 10; ++i) {
    const Difference d = compare_page(file, i + 1, slots[size_t(i)], 72);
    EXPECT_LE(d.largest, i % 3 == 0 ? 0 : 16) << i;
  }
  const std::string verdict = pdf_test::preflight(file);
  if (!verdict.empty()) EXPECT_NE(verdict.find("is a valid PDF/A-1b file"), std::string::npos) << verdict;
  for (int s : slots) IMG_delete_bitmap(s);
}

// Raster pages added to a document the page-text writer began, and the
// other way round: one valid page tree naming every page.
TEST_F(PdfRaster, PagesJoinTheDocumentWritersFiles) {
  const std::string text = "%%SOF\n/PageNumber 1\n/PageWidth 300\n/PageHeight 200\n/Xdpi 72\n/Ydpi 72\n"
                           "/FillColor 0 0 255\n/FilledRectangle 10 10 50 50\n%%EOF\n";
  const int slot = make_image(48, 32, 24, Palette::Standard);
  const std::string a = path("doc-first.pdf"), b = path("raster-first.pdf");
  ASSERT_EQ(IMG_save_document(a.c_str(), text.c_str(), 59), 0);
  ASSERT_EQ(IMG_save_bitmap(slot, a.c_str(), 59), 0);
  ASSERT_EQ(IMG_save_document(a.c_str(), text.c_str(), 59), 0);
  ASSERT_EQ(IMG_save_bitmap(slot, a.c_str(), 59), 0);
  ASSERT_EQ(IMG_save_bitmap(slot, b.c_str(), 59), 0);
  ASSERT_EQ(IMG_save_document(b.c_str(), text.c_str(), 59), 0);
  ASSERT_EQ(IMG_save_bitmap(slot, b.c_str(), 59), 0);
  for (const std::string &file : {a, b}) {
    SCOPED_TRACE(file);
    const Written w = written(file);
    EXPECT_EQ(check_pdf(file), w.layout.pages);
    EXPECT_EQ(w.layout.pages, file == a ? 4 : 3);
    const int raster_page = file == a ? 2 : 1;
    EXPECT_LE(compare_page(file, raster_page, slot, 144).largest, 16);
    const std::string verdict = pdf_test::preflight(file);
    if (!verdict.empty()) EXPECT_NE(verdict.find("is a valid PDF/A-1b file"), std::string::npos) << verdict;
  }
  IMG_delete_bitmap(slot);
}

// Only what PDF/A-1 allows claims it: CMYK has no matching output intent,
// JPEG 2000 and the 1.5 and 1.6 headers lie outside it; a page that breaks
// an earlier document's claim withdraws it.
TEST_F(PdfRaster, PdfaClaimOnlyWhereItHolds) {
  struct Case {
    const char *what;
    std::vector<std::pair<int, int>> pages;  // (depth, code); 33 is CMYK
    bool claims;
    const char *version;  // the header, or the catalog's later version
  };
  const Case cases[] = {
      {"grey and RGB", {{8, 59}, {24, 59}, {1, 59}}, true, "%PDF-1.4"},
      {"CMYK", {{33, 59}}, false, "%PDF-1.4"},
      {"CMYK on the second page", {{24, 59}, {33, 59}}, false, "%PDF-1.4"},
      {"print unscaled", {{24, 92}}, false, "%PDF-1.6"},
      {"print unscaled added", {{24, 59}, {1, 92}}, false, "/Version /1.6"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path(std::to_string(&c - cases) + ".pdf");
    for (auto [bits, code] : c.pages) {
      const int slot = make_image(24, 16, bits == 33 ? 32 : bits, Palette::Standard);
      ASSERT_EQ(IMG_save_bitmap(slot, file.c_str(), code), 0);
      IMG_delete_bitmap(slot);
    }
    EXPECT_EQ(check_pdf(file), int(c.pages.size()));
    const Written w = written(file);
    // the last catalog is the one the trailer names
    const std::string root = pdf_check::object_text(
        w.bytes, w.layout, size_t(pdf_check::number_after(w.bytes, w.bytes.rfind("/Root") + 5)));
    EXPECT_EQ(root.find("/GTS_PDFA1") != std::string::npos, c.claims) << root;
    EXPECT_TRUE(w.has(c.version));
    const std::string verdict = pdf_test::preflight(file);
    if (!verdict.empty() && c.claims)
      EXPECT_NE(verdict.find("is a valid PDF/A-1b file"), std::string::npos) << verdict;
  }
}

// A write hook whose first write stops half-way.
// Failures: the depth the writer refuses, code 79 without its plug-ins and
// a write that stops short. A new file is removed again; an earlier
// document stays whole.
TEST_F(PdfRaster, FailuresLeaveTheFileAsItWas) {
  const int deep = make_image(8, 8, 16, Palette::Grey);
  const int bilevel = make_image(8, 8, 1, Palette::Standard);
  const int colour = make_image(8, 8, 24, Palette::Standard);
  const std::string file = path("kept.pdf");
  EXPECT_EQ(IMG_save_bitmap(deep, file.c_str(), 59), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_save_bitmap(bilevel, file.c_str(), 79), IMG_ERR_UNAVAILABLE);
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  ASSERT_EQ(IMG_save_bitmap(colour, file.c_str(), 59), 0);
  const std::string before = save_fixture::read_file(file);
  EXPECT_EQ(IMG_save_bitmap(deep, file.c_str(), 92), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_save_bitmap(bilevel, file.c_str(), 79), IMG_ERR_UNAVAILABLE);
  EXPECT_EQ(IMG_save_bitmap(colour, file.c_str(), 79), IMG_ERR_JP2_PLUGIN);
  EXPECT_EQ(save_fixture::read_file(file), before);
  ASSERT_EQ(IMGLOW_set_fileio(nullptr, pdf_test::failing_write, nullptr), 0);
  pdf_test::g_fail_next_write = true;
  EXPECT_EQ(IMG_save_bitmap(bilevel, file.c_str(), 59), IMG_ERR_WRITE);
  IMGLOW_set_fileio(nullptr, nullptr, nullptr);
  EXPECT_EQ(save_fixture::read_file(file), before);
  EXPECT_EQ(check_pdf(file), 1);
  for (int s : {deep, bilevel, colour}) IMG_delete_bitmap(s);
}

// A new document written over a longer file of another kind ends where
// the document does.
TEST_F(PdfRaster, OverwrittenFileIsCut) {
  const std::string file = path("other.pdf");
  save_fixture::write_file(file, std::string(200000, 'x') + "\n%%EOF\n");
  const int slot = make_image(8, 8, 1, Palette::Standard);
  ASSERT_EQ(IMG_save_bitmap(slot, file.c_str(), 59), 0);
  const Written w = written(file);
  EXPECT_EQ(w.bytes.compare(w.bytes.size() - 7, 7, "%%EOF\r\n"), 0);
  EXPECT_EQ(check_pdf(file), 1);
  IMG_delete_bitmap(slot);
}

// The memory entries: a new document, and pages added to it in place.
TEST_F(PdfRaster, MemoryDocuments) {
  const int slot = make_image(40, 24, 1, Palette::Standard);
  int bytes = 0, error = 0;
  void *block = IMG_save_mem(slot, 0, 0, 59, &bytes, &error);
  ASSERT_NE(block, nullptr) << error;
  for (int i = 0; i < 2; ++i) {
    block = IMG_save_mem_page(slot, block, 0, 59, &bytes, &error);
    ASSERT_NE(block, nullptr) << error;
  }
  const std::string file = path("memory.pdf");
  save_fixture::write_file(file, std::string(static_cast<char *>(block), size_t(bytes)));
  IMGLOW_global_free(block);
  EXPECT_EQ(check_pdf(file), 3);
  EXPECT_EQ(written(file).layout.pages, 3);
  EXPECT_EQ(compare_page(file, 3, slot, 144).largest, 0);
  IMG_delete_bitmap(slot);
}

// Code 79 hands the image to the JBIG2 or JPEG 2000 plug-in; one that
// answers success without writing a byte fails the page.
class PdfRasterPlugins : public plugin_test::PluginTest {};

TEST_F(PdfRasterPlugins, Code79CodesThroughThePlugins) {
  const std::string folder = save_fixture::temp_folder("pdf_raster_plugins");
  struct Case {
    int bits;
    PluginId id;
    const char *reached;
  };
  for (const Case &c : {Case{1, PLUGIN_JB2, "encode_jb2"}, Case{24, PLUGIN_JP2, "encode_jp2"}}) {
    const int slot = make_image(16, 16, c.bits, Palette::Standard);
    const std::string file = folder + "/" + std::to_string(c.bits) + ".pdf";
    EXPECT_EQ(IMG_save_bitmap(slot, file.c_str(), 79), IMG_ERR_WRITE) << c.reached;
    StandIn stand_in(c.id);
    EXPECT_EQ(stand_in.last(), c.reached);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    IMG_delete_bitmap(slot);
  }
}

}  // namespace
