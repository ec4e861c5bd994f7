// Page images in PDF documents: JPEG, Group 4, raw rows and encoded files,
// drawn where the page text puts them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "korvex.h"
#include "documents/pagetext/writer_state.h"
#include "documents/pdf/pdf_images.h"
#include "tests/documents/pdf_test_util.h"

namespace {

using save_fixture::Rgb;

// A slot of one colour (red, green, blue); 1-bit slots are black for a
// dark colour, else white.
int solid_slot(int w, int h, int bits, Rgb c, int dpi = 72) {
  BitmapHeaderBlock header{};
  header.size = 40;
  header.width = w;
  header.height = h;
  header.planes = 1;
  header.bits = int16_t(bits);
  header.x_resolution = header.y_resolution = dpi;
  if (bits == 1) {
    header.palette[1] = PaletteEntry{255, 255, 255, 0};
    header.colours_used = 2;
  }
  if (bits == 8)
    for (int i = 0; i < 256; ++i) header.palette[i] = PaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  int slot = IMG_create_handle_shell(&header);
  EXPECT_GE(slot, 0);
  std::vector<uint8_t> row(size_t(w) * 3 + 8, 0);
  for (int x = 0; x < w; ++x) {
    if (bits == 24) {
      row[size_t(x) * 3] = uint8_t(c.b);
      row[size_t(x) * 3 + 1] = uint8_t(c.g);
      row[size_t(x) * 3 + 2] = uint8_t(c.r);
    } else if (bits == 8) {
      row[size_t(x)] = uint8_t(c.r);
    } else if (c.r + c.g + c.b > 3 * 127) {
      row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  for (int y = 0; y < h; ++y) EXPECT_EQ(IMGLOW_put_raster(slot, row.data(), y, 0), 0);
  return slot;
}

std::string saved(int slot, int code) {
  void *block = mem_alloc(1 << 20);
  int length = IMG_save_bitmap_mem(slot, block, code);
  EXPECT_GT(length, 0);
  std::string out(static_cast<char *>(block), size_t(length > 0 ? length : 0));
  mem_free(block);
  return out;
}

std::string image_block(const std::string &data, int w, int h, int bits, const char *compression,
                        const std::string &extra = "") {
  return "/Image\n/ImageWidth " + std::to_string(w) + "\n/ImageHeight " + std::to_string(h) +
         "\n/Bitsperpixel " + std::to_string(bits) + "\n/Compression " + compression + "\n" +
         extra + "/Length " + std::to_string(data.size()) + "\n%%SOI\n" + data + "\n%%EOI\n";
}

std::string draw(int x, int y, int w, int h) {
  return "/DrawImage " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
         " " + std::to_string(h) + "\n";
}

class PdfImages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pdf_test::have_pdf_tools()) GTEST_SKIP() << "qpdf / poppler-utils missing";
    folder_ = save_fixture::temp_folder("pdf_images");
  }
  std::string folder_;
};

bool near(Rgb a, Rgb b, int tolerance = 12) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

TEST_F(PdfImages, EveryKindIsDrawnInItsBox) {
  const Rgb red{220, 30, 40}, blue{20, 40, 200}, green{30, 180, 60}, black{0, 0, 0}, white{255, 255, 255};
  int colour = solid_slot(40, 30, 24, red);
  int mono = solid_slot(64, 32, 1, black);
  int grey = solid_slot(16, 16, 8, Rgb{90, 90, 90});
  std::string jpeg = saved(colour, 13);
  std::string g4 = save_fixture::read_file(std::string(KORV_TEST_DATA) + "/pdf/g4_64x32.bin");
  ASSERT_FALSE(g4.empty());
  std::string png_mono = saved(mono, 43);
  std::string png = saved(solid_slot(20, 20, 24, blue), 43);
  std::string png_grey = saved(grey, 43);
  std::string raw(size_t(10 * 10 * 3), 0);
  for (size_t i = 0; i < raw.size(); i += 3) raw[i] = char(green.r), raw[i + 1] = char(green.g), raw[i + 2] = char(green.b);
  std::string body = image_block(jpeg, 40, 30, 24, "JPEG") + draw(10, 10, 100, 80) +
                     image_block(g4, 64, 32, 1, "CCITT_G4") + draw(200, 10, 128, 64) +
                     image_block(png_mono, 64, 32, 1, "IMAGE") + draw(400, 10, 64, 32) +
                     image_block(png, 20, 20, 24, "IMAGE") + draw(10, 200, 60, 60) +
                     image_block(raw, 10, 10, 24, "NONE") + draw(200, 200, 50, 50) +
                     image_block(png_grey, 16, 16, 0, "IMAGE") + draw(300, 300, 40, 40) +
                     draw(500, 500, 40, 40);  // a draw past the image blocks
  std::string text = "%%SOF\n/PageWidth 612\n/PageHeight 792\n" + body + "%%EOF\n";
  std::string file = folder_ + "/images.pdf";
  ASSERT_EQ(IMG_save_document(file.c_str(), text.c_str(), 59), 0);
  EXPECT_EQ(pdf_test::check_pdf(file), 1);
  std::string verdict = pdf_test::preflight(file);
  if (!verdict.empty()) {
    EXPECT_NE(verdict.find("is a valid PDF/A-1b file"), std::string::npos) << verdict;
  }
  std::string images = pdf_test::run("pdfimages -list '" + file + "'").output;
  EXPECT_NE(images.find("jpeg"), std::string::npos) << images;
  EXPECT_NE(images.find("ccitt"), std::string::npos) << images;
  save_fixture::Pnm pnm = pdf_test::render(file);
  ASSERT_EQ(pnm.height, 792);
  EXPECT_TRUE(near(pnm.at(60, 50), red)) << pnm.at(60, 50);
  EXPECT_EQ(pnm.at(260, 40), black);  // the left half of the Group 4 image
  EXPECT_EQ(pnm.at(300, 40), white);
  EXPECT_EQ(pnm.at(430, 20), black);  // a 1-bit PNG re-encoded as Group 4
  EXPECT_TRUE(near(pnm.at(40, 230), blue)) << pnm.at(40, 230);  // PNG re-encoded as JPEG
  EXPECT_EQ(pnm.at(225, 225), green);
  EXPECT_TRUE(near(pnm.at(320, 320), Rgb{90, 90, 90}, 2)) << pnm.at(320, 320);
  EXPECT_EQ(pnm.at(520, 520), white);
  EXPECT_EQ(pnm.at(150, 150), white);
  for (int slot : {colour, mono, grey}) IMG_delete_bitmap(slot);
}

TEST_F(PdfImages, RotatedAndMaskImages) {
  // an 8 x 2 raw 1-bit image: top row black, bottom row white
  std::string rows("\x00\xff", 2);
  std::string body = image_block(rows, 8, 2, 1, "NONE") + draw(100, 100, 80, 40) +
                     image_block(rows, 8, 2, 1, "NONE", "/ImageAngle -180\n") + draw(300, 100, 80, 40);
  std::string text = "%%SOF\n/PageWidth 612\n/PageHeight 792\n" + body + "%%EOF\n";
  std::string file = folder_ + "/rotated.pdf";
  ASSERT_EQ(IMG_save_document(file.c_str(), text.c_str(), 59), 0);
  EXPECT_EQ(pdf_test::check_pdf(file), 1);
  save_fixture::Pnm pnm = pdf_test::render(file);
  EXPECT_EQ(pnm.at(140, 110), (Rgb{0, 0, 0}));
  EXPECT_EQ(pnm.at(140, 130), (Rgb{255, 255, 255}));
  // 180 degrees mirrors the image within its box
  EXPECT_EQ(pnm.at(340, 110), (Rgb{255, 255, 255}));
  EXPECT_EQ(pnm.at(340, 130), (Rgb{0, 0, 0}));
}

// An image block whose pixels cannot be had fails the save: the page is
// not written without it, a new file is removed and an earlier document
// stays as it was.
TEST_F(PdfImages, ImagesThatCannotBeWrittenFailTheSave) {
  struct Case {
    const char *what;
    std::string block;
  };
  const Case cases[] = {
      {"encoded file that decodes to nothing", image_block("\x01\x02 not an image", 4, 4, 24, "IMAGE")},
      {"JPEG without a frame header", image_block(std::string("\xFF\xD8\xFF\xD9", 4), 4, 4, 24, "JPEG")},
      {"rows of 7 bits a pixel", image_block(std::string(16, '\x55'), 4, 4, 7, "NONE")},
      {"rows of no width", image_block(std::string(16, '\x55'), 0, 4, 8, "NONE")},
      {"Group 4 of no width", image_block(std::string(16, '\x55'), 0, 4, 1, "CCITT_G4")},
  };
  const std::string file = folder_ + "/failed.pdf", kept = folder_ + "/kept.pdf";
  auto page = [](const std::string &body) {
    return "%%SOF\n/PageWidth 200\n/PageHeight 200\n" + body + "%%EOF\n";
  };
  std::string good = page(image_block(std::string(16, '\x80'), 4, 4, 8, "NONE") + draw(10, 10, 40, 40));
  ASSERT_EQ(IMG_save_document(kept.c_str(), good.c_str(), 59), 0);
  const std::string before = save_fixture::read_file(kept);
  for (const Case &c : cases) {
    std::string text = page(c.block + draw(10, 10, 40, 40));
    EXPECT_EQ(IMG_save_document(file.c_str(), text.c_str(), 59), IMG_ERR_NO_MEMORY) << c.what;
    EXPECT_NE(access(file.c_str(), F_OK), 0) << c.what << ": a failed new file is removed";
    EXPECT_EQ(IMG_save_document(kept.c_str(), text.c_str(), 59), IMG_ERR_NO_MEMORY) << c.what;
    EXPECT_TRUE(save_fixture::read_file(kept) == before) << c.what << ": the earlier document is kept";
  }
  EXPECT_EQ(pdf_test::check_pdf(kept), 1);
}

// A PNG whose few kilobytes of deflate code hold twenty million rows of 9
// pixels: the page is refused (an image side above a million) from the
// header, without decoding and holding every row first.
std::string png_chunk(const char *type, const std::string &data) {
  auto be32 = [](uLong v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  std::string body = type + data;
  return be32(data.size()) + body +
         be32(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size())));
}

TEST(PdfImageLimits, EncodedImageTooHighIsRefusedFromItsHeader) {
  const uLong rows = 20000000, raw_size = rows * 3;  // filter byte and two bytes a row
  std::string raw(raw_size, '\0'), packed(compressBound(raw_size), '\0');
  uLongf packed_size = packed.size();
  ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(&packed[0]), &packed_size,
                      reinterpret_cast<const Bytef *>(raw.data()), raw_size, 9), Z_OK);
  packed.resize(packed_size);
  const char ihdr[] = {0, 0, 0, 9, char(rows >> 24), char(rows >> 16), char(rows >> 8), char(rows), 1, 0, 0, 0, 0};
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", std::string(ihdr, 13)) +
                    png_chunk("IDAT", packed) + png_chunk("IEND", "");
  const std::string folder = save_fixture::temp_folder("pdf_image_limits");
  for (int bits : {0, 1}) {
    std::string text = "%%SOF\n/PageWidth 100\n/PageHeight 100\n" + image_block(png, 9, 3, bits, "IMAGE") +
                       draw(1, 1, 9, 3) + "%%EOF\n";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(IMG_save_document((folder + "/high.pdf").c_str(), text.c_str(), 59), IMG_ERR_NO_MEMORY) << bits;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0) << "bits " << bits << ": " << packed.size() << " bytes of code decoded in full";
  }
}

// An image that fills its page, drawn by mutool at the page's own scale,
// gives back every pixel of the image: turned a quarter clockwise at 90,
// counter-clockwise at 270 and mirrored top to bottom at 180.
TEST_F(PdfImages, ImagePagesGiveBackEveryPixelAtEveryAngle) {
  if (!save_fixture::have_tool("mutool")) GTEST_SKIP() << "mutool missing";
  const int W = 6, H = 4;
  auto source = [](int x, int y) { return Rgb{40 * x + 15, 60 * y + 20, 200 - 30 * x + 7 * y}; };
  std::string raw;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      Rgb c = source(x, y);
      raw += char(c.r), raw += char(c.g), raw += char(c.b);
    }
  struct Case {
    int angle;
    bool turned;  // the box is the image's height wide
  };
  for (Case c : {Case{0, false}, Case{90, true}, Case{180, false}, Case{270, true}}) {
    const int pw = c.turned ? H : W, ph = c.turned ? W : H;
    std::string text = "%%SOF\n/PageWidth " + std::to_string(pw) + "\n/PageHeight " +
                       std::to_string(ph) + "\n/Xdpi 72\n/Ydpi 72\n" +
                       image_block(raw, W, H, 24, "NONE",
                                   "/ImageAngle " + std::to_string(c.angle) + "\n") +
                       draw(0, 0, pw, ph) + "%%EOF\n";
    std::string file = folder_ + "/page" + std::to_string(c.angle) + ".pdf";
    ASSERT_EQ(IMG_save_document(file.c_str(), text.c_str(), 59), 0);
    EXPECT_EQ(pdf_test::check_pdf(file), 1);
    save_fixture::Pnm pnm = pdf_test::render_exact(file, 72);
    ASSERT_EQ(pnm.width, pw);
    ASSERT_EQ(pnm.height, ph);
    int wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        int px = x, py = y;  // where source pixel (x, y) lands
        if (c.angle == 90) px = H - 1 - y, py = x;
        if (c.angle == 180) py = H - 1 - y;
        if (c.angle == 270) px = y, py = W - 1 - x;
        if (!(pnm.at(px, py) == source(x, y)) && wrong++ < 4)
          ADD_FAILURE() << c.angle << " degrees: source (" << x << "," << y << ") "
                        << source(x, y) << " drawn at (" << px << "," << py << ") as "
                        << pnm.at(px, py);
      }
    EXPECT_EQ(wrong, 0) << c.angle << " degrees";
  }
}

}  // namespace

TEST(PdfImageObjects, CrLfObjectsRecordTheirPlace) {
  VectorWriterState state;
  std::string out = "%PDF-1.4\r\n";
  state.tail = &out;
  PdfImageRecord grey;
  grey.width = 4, grey.height = 2, grey.bits = 8;
  grey.compression = PDF_IMAGE_NONE;
  grey.data.assign(8, 0x80);
  grey.length = 8;
  PdfImageRecord fax;
  fax.compression = PDF_IMAGE_G4;
  fax.width = 64, fax.height = 32, fax.mask = 1;
  const std::string g4 = save_fixture::read_file(std::string(KORV_TEST_DATA) + "/pdf/g4_64x32.bin");
  ASSERT_FALSE(g4.empty());
  fax.data.assign(g4.begin(), g4.end());
  fax.length = int(g4.size());
  state.images = {grey, fax};
  std::vector<int64_t> table(3, 0);
  ASSERT_EQ(pdf_write_image_xobject_crlf(&state, 0, &table, 7), 0);
  ASSERT_EQ(pdf_write_image_xobject_crlf(&state, 1, &table, 8), 0);
  ASSERT_EQ(table.size(), 9u);
  EXPECT_EQ(out.compare(size_t(table[7]), 15, "7 0 obj\r\n<< /Ty"), 0);
  EXPECT_EQ(out.compare(size_t(table[8]), 9, "8 0 obj\r\n"), 0);
  EXPECT_EQ(state.images[1].object, 8);
  const std::string second = out.substr(size_t(table[8]));
  // No mask in this layout; Group 4 parameters without the rows.
  EXPECT_EQ(second.find("/ImageMask"), std::string::npos);
  EXPECT_NE(second.find("/ColorSpace /DeviceGray"), std::string::npos);
  EXPECT_NE(second.find("/DecodeParms << /K -1 /Columns 64 >>\r\n"), std::string::npos);
  EXPECT_NE(second.find("/Length " + std::to_string(g4.size()) + "\r\n"), std::string::npos);
  const std::string close = "\r\nendstream\r\nendobj\r\n";
  EXPECT_EQ(out.compare(out.size() - close.size(), close.size(), close), 0);
  // The stream holds exactly the data.
  const size_t begin = second.find("stream\r\n") + 8;
  EXPECT_EQ(second.compare(begin, g4.size(), g4), 0);
}
