// IOCA and MO:DCA: documents written by an independent FO formatter decode
// to the images it was given, our own output reads back, and hand-made
// segments cover the compressions, the IM image and damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/bilevel/ccitt_encode.h"
#include "codecs/bilevel/tiff_lzw_encode.h"
#include "core/decode_frame.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/image_info.h"
#include "core/memory.h"
#include "core/stream.h"
#include "korvex.h"
#include "tests/codecs/bilevel/ccitt_test_util.h"
#include "tests/core/decode_pixels.h"
#include "tests/core/save_fixture.h"

namespace {

using save_fixture::have_tool;
using save_fixture::make_slot;
using save_fixture::sample;
using save_fixture::temp_folder;

typedef std::vector<uint8_t> Bytes;

void be16(Bytes &b, int v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// A bare IOCA segment of the given compression and depth around `data`.
Bytes bare_ioca(int width, int height, int compression, int bits, const Bytes &data, int dpi = 300) {
  Bytes b = {0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, 0x00};
  be16(b, dpi * 10);
  be16(b, dpi * 10);
  be16(b, width);
  be16(b, height);
  Bytes tail = {0x95, 0x03, uint8_t(compression), 0x01, 0x00, 0x96, 0x01, uint8_t(bits)};
  b.insert(b.end(), tail.begin(), tail.end());
  for (size_t at = 0; at < data.size(); at += 30000) {
    size_t n = std::min<size_t>(30000, data.size() - at);
    b.push_back(0xFE);
    b.push_back(0x92);
    be16(b, int(n));
    b.insert(b.end(), data.begin() + long(at), data.begin() + long(at + n));
  }
  Bytes end = {0x93, 0x00, 0x71, 0x00};
  b.insert(b.end(), end.begin(), end.end());
  return b;
}

// One structured field with a 0x5A in front.
void field(Bytes &b, uint32_t id, const Bytes &data) {
  b.push_back(0x5A);
  be16(b, 8 + int(data.size()));
  b.push_back(uint8_t(id >> 16));
  b.push_back(uint8_t(id >> 8));
  b.push_back(uint8_t(id));
  b.insert(b.end(), {0, 0, 0});
  b.insert(b.end(), data.begin(), data.end());
}

// A copy of the bytes in a block of the library's allocator, which knows
// its length.
struct Block {
  uint8_t *data;
  explicit Block(const Bytes &b) : data(static_cast<uint8_t *>(mem_alloc(b.size()))) {
    std::memcpy(data, b.data(), b.size());
  }
  ~Block() { mem_free(data); }
};

int decode_bytes(const Bytes &b, int page = 0) {
  Block block(b);
  return IMG_decompress_bitmap_mem(block.data, page);
}

// A page of a MO:DCA file as the IOCA reader decodes it, into a new slot (the
// road gives such files to the AFP reader, which renders the whole page).
int decode_ioca_page(const std::string &path, int page) {
  const std::string file = save_fixture::read_file(path);
  Block block(Bytes(file.begin(), file.end()));
  StreamRecord *s = stream_open(block.data, STREAM_MEMORY, 0);
  const int slot = slot_alloc();
  if (!s || slot < 0) return IMG_ERR_NO_MEMORY;
  DecodeFrame frame{};
  frame.slot = slot;
  int rc = ioca_read(uint32_t(page) | READER_PAGE_FLAG, decode_line_to_slot, &frame, decode_header_to_slot, s);
  if (rc >= 0) rc = decode_finish_slot(&frame);
  decode_release_scratch();
  stream_open(s, 0, 0);
  if (rc >= 0 && frame.row_order == 0) rc = IMG_flip_bitmapy(slot);
  if (rc < 0) {
    slot_free(slot);
    return rc;
  }
  return slot;
}

// Pixels of sample(1, x, y) of make_slot (0 black) compared with a slot.
void expect_bilevel_sample(int handle, int width, int height) {
  RgbImage got = slot_rgb(handle);
  ASSERT_EQ(got.width, width);
  ASSERT_EQ(got.height, height);
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      wrong += (got.at(x, y)[0] == 0) != (sample(1, x, y) == 0);
  EXPECT_EQ(wrong, 0);
}

TEST(IocaWrite, BareAndModcaReadBackWithSizeResolutionAndPages) {
  const std::string dir = temp_folder("ioca_roundtrip");
  const int slot = make_slot(203, 97, 1, 0, false, 300, 300);
  struct Case {
    int code;
    const char *name;
  } cases[] = {{24, "x.ica"}, {49, "x.mca"}, {74, "x.afp"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    ASSERT_EQ(IMG_save_bitmap(slot, path.c_str(), c.code), 0);
    EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 1);
    const int back = IMG_decompress_bitmap(path.c_str());
    ASSERT_GE(back, 0);
    expect_bilevel_sample(back, 203, 97);
    EXPECT_EQ(slot_get(back)->dib->x_resolution, 300);
    IMG_delete_bitmap(back);
  }
  EXPECT_EQ(IMG_decompress_bitmap_page((dir + "/x.ica").c_str(), 1), IMG_ERR_PAGE);
  const int grey = make_slot(20, 10, 8, 0, true);
  EXPECT_EQ(IMG_save_bitmap(grey, (dir + "/g.ica").c_str(), 24), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_save_bitmap(grey, (dir + "/g.mca").c_str(), 49), IMG_ERR_DEPTH);
  IMG_delete_bitmap(grey);
  IMG_delete_bitmap(slot);
}

size_t count_of(const std::string &data, const std::string &what) {
  size_t n = 0;
  for (size_t at = data.find(what); at != std::string::npos; at = data.find(what, at + 1)) ++n;
  return n;
}

TEST(IocaWrite, SecondModcaPageJoinsTheDocumentAndKeepsItsOwnResolution) {
  const std::string dir = temp_folder("modca_pages");
  const std::string path = dir + "/two.afp";
  const int a = make_slot(64, 40, 1, 0, false, 300, 300);
  const int b = make_slot(100, 30, 1, 0, false, 150, 150);
  ASSERT_EQ(IMG_save_bitmap(a, path.c_str(), 74), 0);
  ASSERT_EQ(IMG_save_bitmap(b, path.c_str(), 74), 0);
  const std::string data = save_fixture::read_file(path);
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(uint8_t(data[0]), 0x5A);
  EXPECT_EQ(count_of(data, "\xD3\xA8\xA8"), 1u);  // Begin Document
  EXPECT_EQ(count_of(data, "\xD3\xA9\xA8"), 1u);  // End Document
  EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 2);
  // The image data descriptor of each page carries its image's resolution.
  size_t idd = data.find("\xD3\xA6\xFB");
  ASSERT_NE(idd, std::string::npos);
  EXPECT_EQ(uint8_t(data[idd + 7]) << 8 | uint8_t(data[idd + 8]), 3000);
  idd = data.find("\xD3\xA6\xFB", idd + 1);
  ASSERT_NE(idd, std::string::npos);
  EXPECT_EQ(uint8_t(data[idd + 7]) << 8 | uint8_t(data[idd + 8]), 1500);
  const int second = IMG_decompress_bitmap_page(path.c_str(), 1);
  ASSERT_GE(second, 0);
  expect_bilevel_sample(second, 100, 30);
  EXPECT_EQ(slot_get(second)->dib->x_resolution, 150);
  EXPECT_EQ(IMG_decompress_bitmap_page(path.c_str(), 2), IMG_ERR_PAGE);
  EXPECT_EQ(IMGLOW_get_image_orientation(path.c_str()), 90);
  EXPECT_EQ(IMGLOW_get_image_orientation_page(path.c_str(), 0), 0);
  for (int h : {a, b, second}) IMG_delete_bitmap(h);
}

// ---- Independent fixtures -------------------------------------------------------

TEST(IocaRead, FormatterDocumentPagesDecodeToTheImagesItWasGiven) {
  if (!have_tool("fop") || !have_tool("pngtopam") || !have_tool("pnmtopng"))
    GTEST_SKIP() << "fop or netpbm missing";
  const std::string dir = temp_folder("ioca_fop");
  // A bilevel and a grey image, one on each page.
  ccitt_test::Bilevel bw = ccitt_test::test_image(203, 97, 3);
  ccitt_test::write_pbm(dir + "/bw.pbm", bw);
  FILE *f = std::fopen((dir + "/grey.pgm").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "P5\n150 77\n255\n");
  for (int y = 0; y < 77; ++y)
    for (int x = 0; x < 150; ++x) std::fputc((x * 255 / 149 + y) / 2, f);
  std::fclose(f);
  const std::string fo = dir + "/x.fo";
  save_fixture::write_file(
      fo,
      "<?xml version=\"1.0\"?>\n<fo:root xmlns:fo=\"http://www.w3.org/1999/XSL/Format\">"
      "<fo:layout-master-set><fo:simple-page-master master-name=\"p\" page-width=\"8.5in\" "
      "page-height=\"11in\" margin=\"1in\"><fo:region-body/></fo:simple-page-master>"
      "</fo:layout-master-set><fo:page-sequence master-reference=\"p\"><fo:flow "
      "flow-name=\"xsl-region-body\"><fo:block><fo:external-graphic src=\"bw.png\"/></fo:block>"
      "<fo:block break-before=\"page\"><fo:external-graphic src=\"grey.png\"/></fo:block>"
      "</fo:flow></fo:page-sequence></fo:root>\n");
  const std::string cmd = "cd '" + dir + "' && pnmtopng bw.pbm > bw.png && pnmtopng grey.pgm > grey.png" +
                          " && fop -q -fo x.fo -afp x.afp >fop.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << save_fixture::read_file(dir + "/fop.log");
  const std::string afp = dir + "/x.afp";
  EXPECT_EQ(IMGLOW_get_pages(afp.c_str()), 2);

  const int page0 = decode_ioca_page(afp, 0);
  ASSERT_GE(page0, 0);
  RgbImage got = slot_rgb(page0);
  ASSERT_EQ(got.width, 203);
  ASSERT_EQ(got.height, 97);
  int wrong = 0;
  for (int y = 0; y < 97; ++y)
    for (int x = 0; x < 203; ++x) wrong += (got.at(x, y)[0] == 0) != bw.black(x, y);
  EXPECT_EQ(wrong, 0);

  // The grey page: the formatter codes it as JPEG, so close, not equal.
  const int page1 = decode_ioca_page(afp, 1);
  ASSERT_GE(page1, 0);
  got = slot_rgb(page1);
  ASSERT_EQ(got.width, 150);
  ASSERT_EQ(got.height, 77);
  int worst = 0;
  for (int y = 0; y < 77; ++y)
    for (int x = 0; x < 150; ++x) worst = std::max(worst, std::abs(got.at(x, y)[1] - (x * 255 / 149 + y) / 2));
  EXPECT_LE(worst, 12);
  IMG_delete_bitmap(page0);
  IMG_delete_bitmap(page1);
}

// ---- Hand-made segments ---------------------------------------------------------

// Packed rows of sample(1) with 1 bits black, as IOCA stores them.
Bytes ioca_rows(int width, int height) {
  Bytes b(size_t((width + 7) / 8) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (sample(1, x, y) == 0) b[size_t(y) * ((width + 7) / 8) + x / 8] |= uint8_t(0x80 >> (x & 7));
  return b;
}

TEST(IocaRead, StoredRowsDecodeAndCutDataIsRefused) {
  const Bytes rows = ioca_rows(61, 23);
  const int h = decode_bytes(bare_ioca(61, 23, 0x03, 1, rows));
  ASSERT_GE(h, 0);
  expect_bilevel_sample(h, 61, 23);
  IMG_delete_bitmap(h);
  // Rows the data does not hold: refused, not delivered as filler.
  Bytes cut(rows.begin(), rows.begin() + long(rows.size() / 2));
  EXPECT_EQ(decode_bytes(bare_ioca(61, 23, 0x03, 1, cut)), IMG_ERR_BAD_DATA);
  EXPECT_EQ(decode_bytes(bare_ioca(61, 23, 0x42, 1, rows)), IMG_ERR_BAD_DATA);
  EXPECT_EQ(decode_bytes(bare_ioca(61, 23, 0x03, 1, Bytes())), IMG_ERR_BAD_DATA);
}

// Rows of sample() for the coders: 1 bit packed (1 bits white) or 8 bits.
struct SampleRows {
  SaveFrame frame{};  // first: the coder hands its address back
  int bits = 1;
  static int get(SaveFrame *frame, uint8_t *buffer, int row, int length) {
    const int bits = reinterpret_cast<SampleRows *>(frame)->bits;
    std::memset(buffer, bits == 1 ? 0xFF : 0, size_t(length));
    for (int x = 0; x < length * 8 / bits; ++x) {
      if (bits == 8) buffer[x] = uint8_t(sample(8, x, row));
      else if (sample(1, x, row) == 0) buffer[x / 8] &= uint8_t(~(0x80 >> (x & 7)));
    }
    return 0;
  }
};

// The code of `height` rows of sample() by a coder (T.6 for 1 bit, TIFF
// LZW for 8 bits).
Bytes coded_sample(int width, int height, int bits) {
  BitmapHeaderBlock h{};
  h.size = 40;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bits = int16_t(bits);
  StreamRecord *s = stream_open_growable(4096, 65536);
  SampleRows src;
  src.bits = bits;
  EXPECT_EQ(bits == 1 ? ccitt_encode_g4(s, &h, SampleRows::get, &src.frame, 0, CCITT_OUTPUT_G4)
                      : lzw_encode(&h, s, 0, width, height, SampleRows::get, &src.frame, 0),
            0);
  Bytes out(s->block, s->block + s->high_water);
  stream_open(s, 0, 0);
  return out;
}

TEST(IocaRead, CcittCodingsAndTheirDamage) {
  const Bytes g4 = coded_sample(130, 41, 1);
  ASSERT_FALSE(g4.empty());
  for (int compression : {0x82, 0x01}) {  // 0x01 whose data is really T.6
    SCOPED_TRACE(compression);
    const int h = decode_bytes(bare_ioca(130, 41, compression, 1, g4));
    ASSERT_GE(h, 0);
    expect_bilevel_sample(h, 130, 41);
    IMG_delete_bitmap(h);
  }
  // Code for fewer rows than the image has: no image of white filler.
  Bytes cut(g4.begin(), g4.begin() + long(g4.size() / 3));
  EXPECT_EQ(decode_bytes(bare_ioca(130, 41, 0x82, 1, cut)), IMG_ERR_BAD_DATA);
}

TEST(IocaRead, LzwStopsAtTheImageItsRowsFill) {
  // Code for 40 rows in an image of 7: the rows of the image, nothing past them.
  const Bytes code = coded_sample(33, 40, 8);
  const int h = decode_bytes(bare_ioca(33, 7, 0x0D, 8, code));
  ASSERT_GE(h, 0);
  RgbImage got = slot_rgb(h);
  ASSERT_EQ(got.width, 33);
  ASSERT_EQ(got.height, 7);
  int wrong = 0;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 33; ++x) wrong += got.at(x, y)[0] != uint8_t(sample(8, x, y));
  EXPECT_EQ(wrong, 0);
  IMG_delete_bitmap(h);
  // Code for 3 rows of an image of 40: refused.
  EXPECT_EQ(decode_bytes(bare_ioca(33, 40, 0x0D, 8, coded_sample(33, 3, 8))), IMG_ERR_BAD_DATA);
}

// A MO:DCA document whose page holds an IM image of two cells.
Bytes im_document(bool second_cell_cut) {
  Bytes b;
  field(b, 0xD3A8A8, Bytes(8, 0x40));
  field(b, 0xD3A8AF, Bytes());
  field(b, 0xD3A87B, Bytes());
  Bytes desc(12, 0);
  desc[2] = 0x0B;  // 3000 pels per ten inches
  desc[3] = 0xB8;
  desc[4] = 0x0B;
  desc[5] = 0xB8;
  desc[7] = 20;    // width 20
  desc[9] = 6;     // height 6
  field(b, 0xD3A67B, desc);
  // Cell 1: rows 0-2 black over the whole width; cell 2: a 5-pel-wide
  // black block at x 9, rows 4-5.
  field(b, 0xD3AC7B, Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0, 3});
  Bytes rows1(9, 0xFF);
  field(b, 0xD3EE7B, rows1);
  field(b, 0xD3AC7B, Bytes{0, 9, 0, 4, 0, 5, 0, 2});
  Bytes rows2 = {0xF8, 0xF8};
  if (second_cell_cut) rows2.resize(1);  // one of its two rows
  field(b, 0xD3EE7B, rows2);
  field(b, 0xD3A97B, Bytes());
  field(b, 0xD3A9AF, Bytes());
  field(b, 0xD3A9A8, Bytes(8, 0xFF));
  return b;
}

TEST(IocaRead, ImImageCellsArePlacedOnThePage) {
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut);
    const int h = decode_bytes(im_document(cut));
    ASSERT_GE(h, 0);
    RgbImage got = slot_rgb(h);
    ASSERT_EQ(got.width, 20);
    ASSERT_EQ(got.height, 6);
    EXPECT_EQ(slot_get(h)->dib->x_resolution, 300);
    // A cell holding fewer rows than it claims gives only the rows it holds.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 20; ++x) {
        const bool black = y < 3 || ((cut ? y == 4 : y >= 4) && x >= 9 && x < 14);
        EXPECT_EQ(got.at(x, y)[0] == 0, black) << x << "," << y;
      }
    IMG_delete_bitmap(h);
  }
}

TEST(IocaRead, DamagedStructuredFieldsEndTheWalk) {
  // A field length below the introducer's: the walk ends.
  Bytes b;
  field(b, 0xD3A8A8, Bytes(8, 0x40));
  b.insert(b.end(), {0x5A, 0x00, 0x03, 0xD3, 0xA8, 0xAF, 0, 0, 0});
  field(b, 0xD3EEFB, bare_ioca(8, 1, 0x03, 1, Bytes{0xAA}));
  EXPECT_EQ(decode_bytes(b), IMG_ERR_READ);
  // An Image Picture Data field cut short.
  Bytes doc;
  field(doc, 0xD3A8A8, Bytes(8, 0x40));
  field(doc, 0xD3EEFB, bare_ioca(61, 23, 0x03, 1, ioca_rows(61, 23)));
  doc.resize(doc.size() - 40);
  EXPECT_EQ(decode_bytes(doc), IMG_ERR_BAD_DATA);
}

int no_header(const BitmapHeaderBlock *, void *) { return IMG_ERR_STOPPED; }
int no_line(const uint8_t *, void *, int, int) { return IMG_ERR_STOPPED; }

TEST(IocaRead, AbicPagesGoToTheFallbackWithTheirGeometry) {
  struct Case {
    int compression, bits, kind;
  } cases[] = {{0x08, 1, 1}, {0x0A, 8, 8}, {0x0A, 4, 4}};
  for (const Case &c : cases) {
    Bytes b = bare_ioca(640, 480, c.compression, c.bits, Bytes(16, 0x55), 200);
    Block block(b);
    StreamRecord *s = stream_open(block.data, STREAM_MEMORY, 0);
    ASSERT_NE(s, nullptr);
    int width = 0, height = 0, x_dpi = 0, y_dpi = 0, kind = 0;
    EXPECT_EQ(ioca_page_info(s, &width, &height, &x_dpi, &y_dpi, &kind, 0), 0);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(x_dpi, 200);
    EXPECT_EQ(kind, c.kind);
    stream_seek(s, 0, 0);
    EXPECT_EQ(ioca_read(0, no_line, nullptr, no_header, s), IMG_ERR_FALLBACK);
    EXPECT_EQ(stream_seek(s, 0, 1), 0);
    stream_open(s, 0, 0);
  }
}

}  // namespace

namespace {

// Four grey JPEG planes (cjpeg) in one IOCA image of 32 bits: combined into
// four-byte pixels, also under the caller's decode size limit, which
// applies to the whole image and not to the planes.
TEST(IocaRead, FourJpegPlanesMakeOneImageOfFourBytePixels) {
  if (!have_tool("cjpeg")) GTEST_SKIP() << "libjpeg-turbo-progs missing";
  const std::string dir = temp_folder("ioca_jpeg_planes");
  const int width = 24, height = 16;
  Bytes data;
  for (int k = 0; k < 4; ++k) {
    const std::string pgm = dir + "/p.pgm", jpg = dir + "/p.jpg";
    FILE *f = std::fopen(pgm.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "P5\n%d %d\n255\n", width, height);
    for (int i = 0; i < width * height; ++i) std::fputc(40 * k + 20, f);
    std::fclose(f);
    ASSERT_EQ(std::system(("cjpeg -grayscale -quality 100 '" + pgm + "' > '" + jpg + "'").c_str()), 0);
    const Bytes plane = ccitt_test::file_bytes(jpg);
    data.insert(data.end(), plane.begin(), plane.end());
  }
  const Bytes ioca = bare_ioca(width, height, 0x83, 32, data);
  int h = decode_bytes(ioca);
  ASSERT_GE(h, 0);
  const ImageSlot *s = slot_get(h);
  ASSERT_EQ(s->dib->bits, 32);
  const std::vector<uint8_t> row = slot_row_bytes(s, 5);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(row[size_t(4 * 7 + k)], 40 * k + 20, 2) << k;
  IMG_delete_bitmap(h);
  IMGLOW_set_decompsize(12, 8);
  h = decode_bytes(ioca);
  IMGLOW_set_decompsize(0, 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(slot_get(h)->width, 12);
  IMG_delete_bitmap(h);
}

}  // namespace

namespace {

// A few bytes of code claiming a page of 65535 x 65305 pels: refused at
// once, not decoded into tens of thousands of white rows.
struct RowCount {
  int headers = 0, rows = 0;
  static int header(const BitmapHeaderBlock *, void *u) {
    ++static_cast<RowCount *>(u)->headers;
    return 0;
  }
  static int line(const uint8_t *, void *u, int, int) {
    ++static_cast<RowCount *>(u)->rows;
    return 0;
  }
};

TEST(IocaRead, CodedPageTallerThanItsDataIsRefusedAtOnce) {
  Block block(bare_ioca(65535, 65305, 0x82, 1, Bytes(153, 0x6B)));
  StreamRecord *s = stream_open(block.data, STREAM_MEMORY, 0);
  ASSERT_NE(s, nullptr);
  RowCount count;
  EXPECT_EQ(ioca_read(0, RowCount::line, &count, RowCount::header, s), IMG_ERR_BAD_DATA);
  stream_open(s, 0, 0);
  EXPECT_EQ(count.headers, 0);
  EXPECT_EQ(count.rows, 0);
}

}  // namespace

namespace {

// JPEG bytes (cjpeg) as MO:DCA object data split over two fields, and a
// page-table file whose entry points at a bare IOCA segment.
TEST(IocaRead, ObjectDataAndPageTables) {
  if (!have_tool("cjpeg")) GTEST_SKIP() << "libjpeg-turbo-progs missing";
  const std::string dir = temp_folder("ioca_object");
  FILE *f = std::fopen((dir + "/p.pgm").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "P5\n24 16\n255\n");
  for (int i = 0; i < 24 * 16; ++i) std::fputc(90, f);
  std::fclose(f);
  ASSERT_EQ(std::system(("cjpeg -grayscale '" + dir + "/p.pgm' > '" + dir + "/p.jpg'").c_str()), 0);
  const Bytes jpg = ccitt_test::file_bytes(dir + "/p.jpg");
  Bytes doc;
  field(doc, 0xD3A8A8, Bytes(8, 0x40));
  field(doc, 0xD3A8AF, Bytes());
  field(doc, 0xD3EE92, Bytes(jpg.begin(), jpg.begin() + 100));
  field(doc, 0xD3EE92, Bytes(jpg.begin() + 100, jpg.end()));
  field(doc, 0xD3A9AF, Bytes());
  field(doc, 0xD3A9A8, Bytes(8, 0xFF));
  int h = decode_bytes(doc);
  ASSERT_GE(h, 0);
  RgbImage got = slot_rgb(h);
  ASSERT_EQ(got.width, 24);
  EXPECT_NEAR(got.at(5, 5)[0], 90, 2);
  IMG_delete_bitmap(h);

  Bytes table = {'0', '0', '0'};
  table.resize(64, ' ');
  table[23] = table[24] = table[25] = 0;
  table[26] = 64;  // page 0 at offset 64
  const Bytes page = bare_ioca(61, 23, 0x03, 1, ioca_rows(61, 23));
  table.insert(table.end(), page.begin(), page.end());
  Block block(table);
  EXPECT_EQ(IMGLOW_get_pages_mem(block.data), 1);
  h = IMG_decompress_bitmap_mem(block.data, 0);
  ASSERT_GE(h, 0);
  expect_bilevel_sample(h, 61, 23);
  IMG_delete_bitmap(h);
}

}  // namespace

namespace {

// An image element size that no bitmap holds (21 bits) is refused.
TEST(IocaRead, DepthsOutsideTheBitmapsAreRefused) {
  EXPECT_EQ(decode_bytes(bare_ioca(40, 1, 0x03, 21, Bytes(200, 0x35))), IMG_ERR_BAD_DATA);
  const int h = decode_bytes(bare_ioca(40, 1, 0x03, 24, Bytes(120, 0x35)));
  EXPECT_GE(h, 0);
  IMG_delete_bitmap(h);
}

}  // namespace

namespace {

// CCITT coding claimed for grey pels: refused before any header.
TEST(IocaRead, CcittCodingOfGreyPelsIsRefusedBeforeItsHeader) {
  Block block(bare_ioca(4000, 4000, 0x82, 8, Bytes(4000, 0x00)));
  StreamRecord *s = stream_open(block.data, STREAM_MEMORY, 0);
  ASSERT_NE(s, nullptr);
  RowCount count;
  EXPECT_EQ(ioca_read(0, RowCount::line, &count, RowCount::header, s), IMG_ERR_BAD_DATA);
  stream_open(s, 0, 0);
  EXPECT_EQ(count.headers, 0);
}

}  // namespace
