// TIFF writing: pages of every depth and the uncompressed, LZW, PackBits and
// JBIG writers read back in libtiff's tools without a warning and with the
// slot's pixels; the IFD layout, page index, strips, chain and user tags.
// Files near 4 GiB are made in the 32-bit build too.
#define _FILE_OFFSET_BITS 64
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "codecs/bilevel/tiff_lzw_encode.h"
#include "codecs/bilevel/tiff_write_layout.h"
#include "core/memory.h"
#include "core/settings.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"
#include "tests/codecs/bilevel/tiff_tool_util.h"
#include "tests/core/decode_pixels.h"
#include "tests/core/save_fixture.h"

namespace {

using save_fixture::make_slot;
using save_fixture::Pnm;

using tiff_tools::expect_clean_tiffinfo;
using tiff_tools::run;
using tiff_tools::tool_output;

bool have_tifftools() {
  return save_fixture::have_tool("tiffinfo") && save_fixture::have_tool("tifftopnm");
}

uint16_t le16(const std::string &b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
uint32_t le32(const std::string &b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

struct Field {
  uint16_t type = 0;
  uint32_t count = 0, value = 0;
  bool found = false;
};

// An entry of the IFD at `ifd` of a little-endian file.
Field field(const std::string &file, uint32_t ifd, uint16_t tag) {
  Field f;
  const uint16_t n = le16(file, ifd);
  for (uint16_t i = 0; i < n; ++i) {
    size_t at = ifd + 2 + 12 * size_t(i);
    if (le16(file, at) != tag) continue;
    f.type = le16(file, at + 2);
    f.count = le32(file, at + 4);
    f.value = f.type == 3 && f.count == 1 ? le16(file, at + 8) : le32(file, at + 8);
    f.found = true;
  }
  return f;
}

// Every pixel of the slot against what tifftopnm reads from the file.
void expect_pixels_equal(int handle, const std::string &path) {
  Pnm pnm;
  ASSERT_TRUE(save_fixture::read_with_tool("tifftopnm", path, &pnm)) << pnm.errors;
  const BitmapHeaderBlock *dib = save_fixture::slot_dib(handle);
  ASSERT_EQ(pnm.width, dib->width);
  ASSERT_EQ(pnm.height, dib->height);
  const uint8_t *pixels = dib_pixels(const_cast<BitmapHeaderBlock *>(dib));
  for (int y = 0; y < dib->height; ++y)
    for (int x = 0; x < dib->width; ++x)
      if (!(pnm.at(x, y) == save_fixture::pixel_rgb(dib, pixels, x, y))) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << pnm.at(x, y) << " vs "
                      << save_fixture::pixel_rgb(dib, pixels, x, y);
        return;
      }
}

// A copy of a slot's header and the palette its depth has.
BitmapHeaderBlock header_of(int handle) {
  BitmapHeaderBlock h{};
  const BitmapHeaderBlock *dib = save_fixture::slot_dib(handle);
  std::memcpy(&h, dib, IMG_HEADER_BYTES + size_t(dib_palette_bytes(dib->bits)));
  return h;
}

struct Settings {
  Settings() { reset(); }
  ~Settings() { reset(); }
  static void reset() {
    IMGLOW_set_tiff_save_strips(0);
    IMGLOW_set_tiff_indexing(0);
    IMGLOW_set_tiff_tag(-1, 0, 0, nullptr);
  }
};

}  // namespace

TEST(TiffWrite, EveryDepthAndCompressionReadsBackInLibtiff) {
  if (!have_tifftools()) GTEST_SKIP() << "libtiff-tools is not installed";
  Settings settings;
  std::string d = save_fixture::temp_folder("tiff_write");
  struct Depth {
    const char *name;
    int bits;
    uint32_t compression;
    bool grey;
  } depths[] = {{"1-bit", 1, 0, false},  {"4-bit colour", 4, 0, false}, {"4-bit grey", 4, 0, true},
                {"8-bit colour", 8, 0, false}, {"8-bit grey", 8, 0, true},   {"24-bit", 24, 0, false},
                {"32-bit BGRx", 32, IMG_COMPRESSION_BGRX, false}};
  for (int strips : {0, 1}) {
    IMGLOW_set_tiff_save_strips(strips);
    for (const Depth &depth : depths) {
      for (int code : {0, 9, 16}) {
        SCOPED_TRACE(std::string(depth.name) + " code " + std::to_string(code) + " strips " +
                     std::to_string(strips));
        // Tall enough for several strips at every depth.
        int handle = make_slot(301, 237, depth.bits, depth.compression, depth.grey);
        std::string path = d + "/p.tif";
        std::remove(path.c_str());
        ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), code), 0);
        expect_clean_tiffinfo(path);
        expect_pixels_equal(handle, path);
        IMG_delete_bitmap(handle);
      }
    }
  }
}

TEST(TiffWrite, IfdLayoutFollowsTheImage) {
  Settings settings;
  struct Case {
    const char *name;
    int bits;
    bool grey;
    bool invert;
    int compression;
    int photometric;
    bool colour_map;
  } cases[] = {
      {"grey ramp", 8, true, false, 1, 1, false},
      {"inverted grey", 8, true, true, 1, 3, true},
      {"colour palette", 4, false, false, 32773, 3, true},
      {"rgb", 24, false, false, 5, 2, false},
      {"bilevel", 1, false, false, 1, 1, false},
      {"inverted bilevel", 1, false, true, 1, 0, false},
      {"group 3", 1, false, false, 3, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int handle = make_slot(10, 4, c.bits, 0, c.grey);
    BitmapHeaderBlock header = header_of(handle);
    if (c.invert)
      for (int i = 0; i < (1 << c.bits); ++i) {
        PaletteEntry &e = header.palette[i];
        e.red = e.green = e.blue = uint8_t(255 - e.red);
      }
    StreamRecord *s = stream_open_growable(4096, 4096);
    int64_t first = tiff_write_header(s);
    ASSERT_EQ(first, 8);
    TiffIfdPatch patch;
    int64_t byte_counts = tiff_write_ifd(s, &header, 10, 4, c.compression, first, &patch);
    ASSERT_GT(byte_counts, 0);
    std::string file(reinterpret_cast<char *>(s->block), size_t(s->high_water));
    EXPECT_EQ(field(file, 8, 262).value, uint32_t(c.photometric));
    EXPECT_EQ(field(file, 8, 320).found, c.colour_map);
    EXPECT_EQ(field(file, 8, 273).value, uint32_t(patch.data_start));
    EXPECT_EQ(uint64_t(patch.data_start), uint64_t(s->high_water));
    // Entries ascend.
    uint16_t n = le16(file, 8), previous = 0;
    for (uint16_t i = 0; i < n; ++i) {
      uint16_t tag = le16(file, 8 + 2 + 12 * size_t(i));
      EXPECT_GT(tag, previous);
      previous = tag;
    }
    Field xr = field(file, 8, 282);
    const uint32_t want_x = c.compression == 3 ? 200 : 640, want_div = c.compression == 3 ? 1 : 9;
    EXPECT_EQ(le32(file, xr.value), want_x);
    EXPECT_EQ(le32(file, xr.value + 4), want_div);
    EXPECT_EQ(field(file, 8, 292).found, c.compression == 3);
    EXPECT_EQ(field(file, 8, 266).value, c.compression == 3 ? 2u : 1u);
    mem_free(s->block);
    stream_open(s, 0, 0);
    IMG_delete_bitmap(handle);
  }
}

TEST(TiffWrite, UserTagsAreMergedInTagOrder) {
  if (!have_tifftools()) GTEST_SKIP() << "libtiff-tools is not installed";
  Settings settings;
  std::string d = save_fixture::temp_folder("tiff_tags");
  const char doc[] = "twelve bytes";  // ASCII after the IFD
  ASSERT_EQ(IMGLOW_set_tiff_tag(269, 12, 0, doc), 0);
  ASSERT_EQ(IMGLOW_set_tiff_tag(305, 3, 0x00636261, nullptr), 0);  // inline LONG
  int handle = make_slot(20, 10, 8, 0, true);
  std::string path = d + "/tags.tif";
  ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), 0), 0);
  std::string file = save_fixture::read_file(path);
  Field document = field(file, 8, 269);
  EXPECT_EQ(document.type, 2);
  EXPECT_EQ(document.count, 13u);  // closed by a NUL
  EXPECT_EQ(file.compare(document.value, 12, doc), 0);
  Field software = field(file, 8, 305);
  EXPECT_EQ(software.type, 4);
  EXPECT_EQ(software.value, 0x00636261u);
  std::string info = tool_output("LC_ALL=C tiffinfo '" + path + "'");
  EXPECT_NE(info.find("twelve bytes"), std::string::npos) << info;
  IMG_delete_bitmap(handle);
}

TEST(TiffWrite, PagesAppendAndTheIndexFollows) {
  if (!have_tifftools()) GTEST_SKIP() << "libtiff-tools is not installed";
  Settings settings;
  std::string d = save_fixture::temp_folder("tiff_pages");
  int handle = make_slot(33, 17, 24);

  // Ten appends give ten pages, linked in order.
  std::string plain = d + "/ten.tif";
  for (int i = 0; i < 10; ++i) ASSERT_EQ(IMG_save_bitmap(handle, plain.c_str(), i % 2 ? 9 : 0), 0);
  expect_clean_tiffinfo(plain, 10);
  ASSERT_TRUE(run("cd '" + d + "' && tiffsplit ten.tif part_ >/dev/null 2>&1"));
  EXPECT_TRUE(run("test -f '" + d + "/part_aaj.tif' && ! test -f '" + d + "/part_aak.tif'"));

  // With four index slots the first IFD is at 36; appended pages fill the
  // slots and a page beyond them is still chained.
  IMGLOW_set_tiff_indexing(4);
  std::string indexed = d + "/indexed.tif";
  for (int i = 0; i < 5; ++i) ASSERT_EQ(IMG_save_bitmap(handle, indexed.c_str(), 16), 0);
  std::string file = save_fixture::read_file(indexed);
  EXPECT_EQ(le32(file, 4), 36u);
  EXPECT_EQ(file.compare(8, 8, std::string("Vornlib\0", 8)), 0);
  EXPECT_EQ(le32(file, 16), 4u);
  EXPECT_EQ(le32(file, 20), 36u);
  uint32_t ifd = 36;
  for (int page = 1; page < 4; ++page) {
    uint16_t n = le16(file, ifd);
    ifd = le32(file, ifd + 2 + 12 * size_t(n));
    EXPECT_EQ(le32(file, 20 + 4 * size_t(page)), ifd) << page;
    EXPECT_EQ(ifd % 2, 0u);
  }
  expect_clean_tiffinfo(indexed, 5);
  IMG_delete_bitmap(handle);
}

// Offsets and byte counts are 32-bit: a page that would put a byte past
// 4 GiB is refused, and the file is cut back to what it was. A sparse file
// stands in for a large one.
TEST(TiffWrite, PagesThatWouldPassFourGigabytesAreRefused) {
  Settings settings;
  std::string d = save_fixture::temp_folder("tiff_4g");
  int handle = make_slot(100, 100, 24);
  std::string path = d + "/large.tif";
  ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), 0), 0);
  const int64_t near_end = (int64_t(1) << 32) - 4096;
  ASSERT_EQ(::truncate(path.c_str(), near_end), 0);
  EXPECT_EQ(IMG_save_bitmap(handle, path.c_str(), 0), IMG_ERR_WRITE);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(int64_t(info.st_size), near_end);
  ::unlink(path.c_str());
  IMG_delete_bitmap(handle);
}

TEST(TiffWrite, RowsPerStripFollowTheRowSize) {
  if (!have_tifftools()) GTEST_SKIP() << "libtiff-tools is not installed";
  Settings settings;
  IMGLOW_set_tiff_save_strips(1);
  std::string d = save_fixture::temp_folder("tiff_strips");
  struct Case {
    int width, height, bits, code;
    uint32_t rows_per_strip;
  } cases[] = {{2000, 25, 24, 0, 10}, {1, 1000, 1, 0, 1000}, {700, 400, 8, 9, 93},
               {12000, 30, 24, 16, 22}, {100000, 70, 1, 67, 64}, {1728, 4000, 1, 51, 3703}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " code " + std::to_string(c.code));
    int handle = make_slot(c.width, c.height, c.bits);
    std::string path = d + "/s.tif";
    std::remove(path.c_str());
    ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), c.code), 0);
    std::string file = save_fixture::read_file(path);
    EXPECT_EQ(field(file, 8, 278).value, c.rows_per_strip);
    const uint32_t strips = (uint32_t(c.height) + c.rows_per_strip - 1) / c.rows_per_strip;
    EXPECT_EQ(field(file, 8, 273).count, strips);
    EXPECT_EQ(field(file, 8, 279).count, strips);
    expect_clean_tiffinfo(path);
    expect_pixels_equal(handle, path);
    IMG_delete_bitmap(handle);
  }
}

// Uncompressed pages go out in batches of rows, colour rows read in place
// from the slot: pages of several batches and a short last one, rows wider
// than a batch, crops (one starting inside a byte) and a tone table read
// back as the PackBits page of the same slot does, and as the slot's crop.
TEST(TiffWrite, UncompressedPagesReadBackAsTheirPackBitsPage) {
  if (!have_tifftools()) GTEST_SKIP() << "libtiff-tools is not installed";
  Settings settings;
  std::string d = save_fixture::temp_folder("tiff_batches");
  struct Case {
    const char *name;
    int width, height, bits;
    uint32_t compression;
    int crop_x, crop_y, crop_width, crop_height, gamma;
  } cases[] = {
      {"24-bit", 1000, 700, 24, 0, 0, 0, 0, 0, 0},
      {"24-bit crop", 1000, 700, 24, 0, 1, 3, 997, 650, 0},
      {"24-bit tone table", 1000, 300, 24, 0, 0, 0, 0, 0, 150},
      {"24-bit rows wider than a batch", 90001, 3, 24, 0, 0, 0, 0, 0, 0},
      {"32-bit BGRx crop", 700, 400, 32, IMG_COMPRESSION_BGRX, 5, 1, 600, 390, 0},
      {"1-bit crop inside a byte", 3001, 500, 1, 0, 3, 2, 2990, 490, 0},
      {"8-bit", 2000, 400, 8, 0, 0, 0, 0, 0, 0},
  };
  for (int strips : {0, 1}) {
    IMGLOW_set_tiff_save_strips(strips);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " strips " + std::to_string(strips));
      const int handle = make_slot(c.width, c.height, c.bits, c.compression);
      if (c.crop_width > 0) IMG_set_croprect(handle, c.crop_x, c.crop_y, c.crop_width, c.crop_height);
      if (c.gamma) IMG_set_gamma(handle, c.gamma);
      Pnm plain, packbits;
      for (auto [code, pnm] : {std::pair<int, Pnm *>{0, &plain}, {16, &packbits}}) {
        const std::string path = d + "/p" + std::to_string(code) + ".tif";
        std::remove(path.c_str());
        ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), code), 0);
        ASSERT_TRUE(save_fixture::read_with_tool("tifftopnm", path, pnm)) << pnm->errors;
      }
      const int width = c.crop_width > 0 ? c.crop_width : c.width;
      const int height = c.crop_width > 0 ? c.crop_height : c.height;
      ASSERT_EQ(plain.width, width);
      ASSERT_EQ(plain.height, height);
      EXPECT_TRUE(plain.rgb == packbits.rgb);
      if (c.gamma) {
        IMG_delete_bitmap(handle);
        continue;
      }
      const BitmapHeaderBlock *dib = save_fixture::slot_dib(handle);
      const uint8_t *pixels = dib_pixels(const_cast<BitmapHeaderBlock *>(dib));
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (!(plain.at(x, y) == save_fixture::pixel_rgb(dib, pixels, c.crop_x + x, c.crop_y + y))) {
            ADD_FAILURE() << "pixel " << x << "," << y;
            y = height;
            break;
          }
      IMG_delete_bitmap(handle);
    }
  }
}

// Every pixel of the slot against the library's own reading of the file.
void expect_reads_back(int handle, const std::string &path) {
  const int back = IMG_decompress_bitmap(path.c_str());
  ASSERT_GE(back, 0) << back;
  EXPECT_EQ(first_difference(slot_rgb(back), slot_rgb(handle)), "");
  IMG_delete_bitmap(back);
}

TEST(TiffWrite, UncompressedRowsSpanningPiecesAndCropsReadBack) {
  if (!have_tifftools()) GTEST_SKIP() << "libtiff-tools is not installed";
  Settings settings;
  std::string d = save_fixture::temp_folder("tiff_pieces");
  const std::string path = d + "/p.tif";
  // 611 x 300 rows are several pieces of the writer at 24 and 32 bits.
  struct Case {
    int bits;
    uint32_t compression;
    int strips;
    int crop[4];  // x, y, width, height; width 0: the whole image
  } cases[] = {{24, 0, 0, {}}, {24, 0, 1, {}}, {32, IMG_COMPRESSION_BGRX, 0, {}},
               {8, 0, 0, {}}, {24, 0, 0, {5, 7, 401, 290}}, {24, 0, 1, {3, 0, 600, 299}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, strips " + std::to_string(c.strips) +
                 ", crop width " + std::to_string(c.crop[2]));
    IMGLOW_set_tiff_save_strips(c.strips);
    int handle = make_slot(611, 300, c.bits, c.compression);
    const int x0 = c.crop[0], y0 = c.crop[1];
    if (c.crop[2]) ASSERT_EQ(IMG_set_croprect(handle, x0, y0, c.crop[2], c.crop[3]), 0);
    std::remove(path.c_str());
    ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), 0), 0);
    expect_clean_tiffinfo(path);
    Pnm pnm;
    ASSERT_TRUE(save_fixture::read_with_tool("tifftopnm", path, &pnm)) << pnm.errors;
    const BitmapHeaderBlock *dib = save_fixture::slot_dib(handle);
    ASSERT_EQ(pnm.width, c.crop[2] ? c.crop[2] : dib->width);
    ASSERT_EQ(pnm.height, c.crop[2] ? c.crop[3] : dib->height);
    const uint8_t *pixels = dib_pixels(const_cast<BitmapHeaderBlock *>(dib));
    int wrong = 0;
    for (int y = 0; y < pnm.height; ++y)
      for (int x = 0; x < pnm.width; ++x)
        wrong += !(pnm.at(x, y) == save_fixture::pixel_rgb(dib, pixels, x + x0, y + y0));
    EXPECT_EQ(wrong, 0);
    IMG_delete_bitmap(handle);
  }
}

TEST(TiffWrite, CcittPagesReadBackInLibtiffAndOurReader) {
  if (!have_tifftools()) GTEST_SKIP() << "libtiff-tools is not installed";
  Settings settings;
  std::string d = save_fixture::temp_folder("tiff_ccitt");
  struct Code {
    int code;
    uint32_t compression, fill_order;
    bool t4_options;
  } codes[] = {{7, 2, 1, false}, {8, 3, 2, true}, {10, 4, 2, false}, {51, 4, 1, false}, {67, 4, 1, false}};
  for (int strips : {0, 1}) {
    IMGLOW_set_tiff_save_strips(strips);
    for (const Code &c : codes) {
      for (int width : {1, 203, 1728}) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " width " + std::to_string(width) +
                     " strips " + std::to_string(strips));
        int handle = make_slot(width, 97, 1);
        std::string path = d + "/c.tif";
        std::remove(path.c_str());
        ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), c.code), 0);
        std::string file = save_fixture::read_file(path);
        EXPECT_EQ(field(file, 8, 259).value, c.compression);
        EXPECT_EQ(field(file, 8, 266).value, c.fill_order);
        EXPECT_EQ(field(file, 8, 292).found, c.t4_options);
        if (c.t4_options) {
          EXPECT_EQ(field(file, 8, 292).value, 4u);
        }
        EXPECT_EQ(field(file, 8, 262).value, 0u);
        expect_clean_tiffinfo(path);
        expect_pixels_equal(handle, path);
        expect_reads_back(handle, path);
        IMG_delete_bitmap(handle);
      }
    }
  }
  // A bilevel image whose palette puts white first keeps its colours.
  for (int code : {7, 8, 10, 51, 67, 66}) {
    SCOPED_TRACE("inverted palette, code " + std::to_string(code));
    int handle = make_slot(77, 13, 1);
    BitmapHeaderBlock *dib = save_fixture::slot_dib(handle);
    std::swap(dib->palette[0], dib->palette[1]);
    std::string path = d + "/inverted.tif";
    std::remove(path.c_str());
    ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), code), 0);
    expect_pixels_equal(handle, path);
    expect_reads_back(handle, path);
    IMG_delete_bitmap(handle);
  }

  // Saved twice to one path: a two-page file.
  IMGLOW_set_tiff_save_strips(0);
  int handle = make_slot(64, 20, 1);
  std::string path = d + "/two.tif";
  std::remove(path.c_str());
  ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), 10), 0);
  ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), 8), 0);
  expect_clean_tiffinfo(path, 2);
  IMG_delete_bitmap(handle);
}

// Mean and largest channel difference of two images of one size.
struct Difference {
  double mean = 0;
  int largest = 0;
};
Difference difference(const RgbImage &a, const Pnm &b) {
  Difference d;
  if (a.width != b.width || a.height != b.height) return Difference{1e9, 256};
  double sum = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const save_fixture::Rgb q = b.at(x, y);
      const int c[3] = {q.r, q.g, q.b};
      for (int k = 0; k < 3; ++k) {
        const int e = std::abs(int(a.at(x, y)[k]) - c[k]);
        sum += e;
        d.largest = std::max(d.largest, e);
      }
    }
  d.mean = sum / (3.0 * a.width * a.height);
  return d;
}

TEST(TiffWrite, JpegPagesReadBackInLibtiffAndOurReader) {
  if (!have_tifftools() || !save_fixture::have_tool("tiff2rgba")) GTEST_SKIP() << "libtiff-tools is not installed";
  Settings settings;
  std::string d = save_fixture::temp_folder("tiff_jpeg");
  struct Depth {
    const char *name;
    int bits;
    uint32_t compression;
    bool grey;
    int samples;
  } depths[] = {{"24-bit", 24, 0, false, 3},      {"32-bit BGRx", 32, IMG_COMPRESSION_BGRX, false, 3},
                {"8-bit grey", 8, 0, true, 1},    {"8-bit colour", 8, 0, false, 3},
                {"4-bit colour", 4, 0, false, 3}, {"1-bit", 1, 0, false, 1}};
  for (int code : {73, 40}) {
    for (const Depth &depth : depths) {
      SCOPED_TRACE(std::string(depth.name) + " code " + std::to_string(code));
      int handle = make_slot(83, 45, depth.bits, depth.compression, depth.grey);
      if (depth.bits >= 8) {  // smooth content, which JPEG keeps close
        BitmapHeaderBlock *dib = save_fixture::slot_dib(handle);
        for (int y = 0; y < 45; ++y)
          for (int x = 0; x < 83; ++x) {
            const uint32_t r = uint32_t(40 + 2 * x), g = uint32_t(30 + 3 * y), b = uint32_t(200 - x - y);
            save_fixture::put_sample(dib, x, y, depth.bits == 8 ? uint32_t(x + 2 * y) : b | g << 8 | r << 16);
          }
      }
      std::string path = d + "/j.tif";
      std::remove(path.c_str());
      ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), code), 0);
      std::string file = save_fixture::read_file(path);
      EXPECT_EQ(field(file, 8, 259).value, code == 73 ? 7u : 6u);
      EXPECT_EQ(field(file, 8, 277).value, uint32_t(depth.samples));
      EXPECT_EQ(field(file, 8, 262).value, depth.samples == 3 ? 6u : 1u);
      if (depth.samples == 3) {
        EXPECT_EQ(field(file, 8, 530).value, 2u | 1u << 16) << "the stream's 2 x 1 sampling";
      }
      if (code == 40) {
        EXPECT_EQ(field(file, 8, 513).value, field(file, 8, 273).value);
        EXPECT_EQ(field(file, 8, 514).value, field(file, 8, 279).value);
      }
      // libtiff warns about every old-style page it decodes, and of nothing else.
      std::string info = tool_output("LC_ALL=C tiffinfo -D '" + path + "'");
      const std::string deprecated = "Deprecated and troublesome old-style JPEG";
      for (size_t at; code == 40 && (at = info.find(deprecated)) != std::string::npos;) {
        const size_t line = info.rfind('\n', at);
        const size_t from = line == std::string::npos ? 0 : line;
        info.erase(from, info.find('\n', at) - from);
      }
      EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
      EXPECT_EQ(info.find("rror"), std::string::npos) << info;

      const std::string rgba = d + "/rgba.tif";
      std::remove(rgba.c_str());
      ASSERT_TRUE(run("tiff2rgba '" + path + "' '" + rgba + "' 2>/dev/null"));
      Pnm theirs;
      ASSERT_TRUE(save_fixture::read_with_tool("tifftopnm", rgba, &theirs)) << theirs.errors;
      const int back = IMG_decompress_bitmap(path.c_str());
      ASSERT_GE(back, 0) << back;
      // Both decoders of the stream come as close to the source; on smooth
      // content they agree closely and the source is kept well.
      const RgbImage mine = slot_rgb(back);
      Pnm as_pnm;
      as_pnm.width = mine.width;
      as_pnm.height = mine.height;
      as_pnm.rgb = mine.rgb;
      const Difference to_theirs = difference(slot_rgb(handle), theirs);
      const Difference to_ours = difference(slot_rgb(handle), as_pnm);
      // Palette pages have hard colour edges, where the two decoders'
      // chroma upsampling of the 2 x 1 stream differs by 10-20 levels.
      const bool palette = depth.bits <= 8 && depth.bits > 1 && !depth.grey;
      EXPECT_NEAR(to_ours.mean, to_theirs.mean, palette ? 4.0 : 1.0);
      if (depth.bits >= 24 || depth.grey) {
        const Difference between = difference(mine, theirs);
        EXPECT_LT(between.mean, 1.0);
        EXPECT_LE(between.largest, 16);
        EXPECT_LT(to_theirs.mean, 3.0);
      }
      IMG_delete_bitmap(back);
      IMG_delete_bitmap(handle);
    }
    // CMYK streams keep their inverted APP14 samples, which no TIFF reader
    // expects: refused.
    int cmyk = make_slot(16, 8, 32);
    EXPECT_EQ(IMG_save_bitmap(cmyk, (d + "/cmyk.tif").c_str(), code), IMG_ERR_DEPTH);
    IMG_delete_bitmap(cmyk);
  }
}

TEST(TiffWrite, EveryWriterAppendsToAnIndexedFile) {
  if (!have_tifftools()) GTEST_SKIP() << "libtiff-tools is not installed";
  Settings settings;
  IMGLOW_set_tiff_indexing(4);
  std::string d = save_fixture::temp_folder("tiff_mixed");
  const std::string path = d + "/mixed.tif";
  int bilevel = make_slot(203, 41, 1);
  const int codes[] = {7, 8, 10, 51, 67, 66};
  for (int code : codes) ASSERT_EQ(IMG_save_bitmap(bilevel, path.c_str(), code), 0) << code;
  int colour = make_slot(40, 24, 24);
  ASSERT_EQ(IMG_save_bitmap(colour, path.c_str(), 73), 0);
  const std::string file = save_fixture::read_file(path);
  EXPECT_EQ(le32(file, 4), 36u);
  EXPECT_EQ(le32(file, 16), 4u) << "four slots, then the chain alone";
  expect_clean_tiffinfo(path, 7);
  EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 7);
  for (int page = 0; page < 6; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const int back = IMG_decompress_bitmap_page(path.c_str(), page);
    ASSERT_GE(back, 0) << back;
    EXPECT_EQ(first_difference(slot_rgb(back), slot_rgb(bilevel)), "");
    IMG_delete_bitmap(back);
  }
  IMG_delete_bitmap(bilevel);
  IMG_delete_bitmap(colour);
}

TEST(TiffWrite, FilesNotOursAreNeverWrittenOver) {
  if (!save_fixture::have_tool("tiffcp")) GTEST_SKIP() << "libtiff-tools is not installed";
  Settings settings;
  std::string d = save_fixture::temp_folder("tiff_foreign");
  int handle = make_slot(16, 8, 8);
  ASSERT_EQ(IMG_save_bitmap(handle, (d + "/ours.tif").c_str(), 0), 0);
  ASSERT_TRUE(run("tiffcp -B '" + d + "/ours.tif' '" + d + "/big.tif'"));
  save_fixture::write_file(d + "/text.tif", "not a picture at all");
  for (const char *name : {"big.tif", "text.tif"}) {
    SCOPED_TRACE(name);
    std::string path = d + "/" + name;
    std::string before = save_fixture::read_file(path);
    for (int code : {0, 9, 16}) EXPECT_LT(IMG_save_bitmap(handle, path.c_str(), code), 0);
    EXPECT_TRUE(save_fixture::read_file(path) == before);
  }
  IMG_delete_bitmap(handle);
}

TEST(TiffWrite, JbigPagesAndPrecompressedStrips) {
  if (!have_tifftools()) GTEST_SKIP() << "libtiff-tools is not installed";
  Settings settings;
  std::string d = save_fixture::temp_folder("tiff_jbig");
  int bilevel = make_slot(203, 61, 1);
  std::string path = d + "/j.tif";
  ASSERT_EQ(IMG_save_bitmap(bilevel, path.c_str(), 66), 0);
  std::string file = save_fixture::read_file(path);
  EXPECT_EQ(field(file, 8, 259).value, 34661u);
  std::string info = tool_output("LC_ALL=C tiffinfo -D '" + path + "'");
  EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
  int grey = make_slot(20, 10, 8, 0, true);
  EXPECT_EQ(IMG_save_bitmap(grey, (d + "/g.tif").c_str(), 66), IMG_ERR_DEPTH);

  // A caller's ready-made strip: 8-bit grey rows, uncompressed.
  std::vector<uint8_t> rows(20 * 10);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 7);
  BitmapHeaderBlock header = header_of(grey);
  StreamRecord *s = stream_open_growable(1024, 4096);
  ASSERT_EQ(tiff_write_precompressed(s, &header, 1, rows.data(), int(rows.size())), 0);
  save_fixture::write_file(d + "/pre.tif",
                           std::string(reinterpret_cast<char *>(s->block), size_t(s->high_water)));
  mem_free(s->block);
  stream_open(s, 0, 0);
  Pnm pnm;
  ASSERT_TRUE(save_fixture::read_with_tool("tifftopnm", d + "/pre.tif", &pnm)) << pnm.errors;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(pnm.at(x, y).r, rows[size_t(y) * 20 + x]);
  IMG_delete_bitmap(bilevel);
  IMG_delete_bitmap(grey);
}

namespace {

std::vector<uint8_t> g_bytes;
int byte_rows(SaveFrame *, uint8_t *buffer, int row, int length) {
  std::memset(buffer, 0, size_t(length));
  buffer[0] = g_bytes[size_t(row)];
  return 0;
}

}  // namespace

TEST(TiffLzw, OneByteIsClearByteAndEndInNineBits) {
  BitmapHeaderBlock h{};
  h.size = IMG_HEADER_BYTES;
  h.width = 1;
  h.height = 1;
  h.bits = 8;
  g_bytes = {0x41};
  StreamRecord *s = stream_open_growable(64, 64);
  ASSERT_EQ(lzw_encode(&h, s, 0, 1, 1, byte_rows, nullptr, 0), 0);
  ASSERT_EQ(s->high_water, 4);
  // 100000000 001000001 100000001, padded.
  const uint8_t want[4] = {0x80, 0x10, 0x60, 0x20};
  EXPECT_EQ(std::memcmp(s->block, want, 4), 0);
  mem_free(s->block);
  stream_open(s, 0, 0);
}
