// PNG writer: files that pngcheck accepts and that pngtopam, libpng and our
// reader read back pixel-equal; the chunks it writes; refused depths; and
// failing streams and row sources.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/readers.h"
#include "core/save_frame.h"
#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"
#include "korvex.h"
#include "tests/core/save_fixture.h"

#pragma weak png_read

using namespace save_fixture;

namespace {

constexpr int kPngCode = 43;

std::vector<uint8_t> save_png(int handle, int *error) {
  std::vector<uint8_t> out;
  int bytes = 0;
  void *block = IMG_save_mem(handle, 0, 0, kPngCode, &bytes, error);
  if (block) {
    out.assign(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + bytes);
    IMGLOW_global_free(block);
  }
  return out;
}

uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// The chunks after the signature; empty when the framing or a CRC is wrong.
std::vector<Chunk> chunks_of(const std::vector<uint8_t> &png) {
  static const uint8_t kSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
  std::vector<Chunk> out;
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return {};
  size_t at = 8;
  while (at + 12 <= png.size()) {
    uint32_t n = be32(&png[at]);
    if (n > png.size() - at - 12) return {};
    const uint8_t *type = &png[at + 4];
    if (crc32(0, type, n + 4) != be32(type + 4 + n)) return {};
    out.push_back({std::string(reinterpret_cast<const char *>(type), 4),
                   std::vector<uint8_t>(type + 4, type + 4 + n)});
    at += 12 + n;
  }
  if (at != png.size()) return {};
  return out;
}

const Chunk *find_chunk(const std::vector<Chunk> &chunks, const char *type) {
  for (const Chunk &c : chunks)
    if (c.type == type) return &c;
  return nullptr;
}

// The image read with libpng's simplified reader: RGBA, 4 bytes a pixel,
// top row first.
bool read_with_libpng(const std::vector<uint8_t> &png, int *width, int *height,
                      std::vector<uint8_t> *rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  rgba->assign(PNG_IMAGE_SIZE(image), 0);
  bool ok = png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr) != 0;
  *width = int(image.width);
  *height = int(image.height);
  return ok;
}

// The fourth byte of a 32-bit pixel of the slot, top row 0.
int fourth_byte(const BitmapHeaderBlock *dib, int x, int y) {
  const uint8_t *pixels = dib_pixels(const_cast<BitmapHeaderBlock *>(dib));
  const uint8_t *row = pixels + int64_t(dib->height - 1 - y) * dib_bytes_per_line(dib->width, 32);
  return row[4 * x + 3];
}

// Slots covering every depth the writer takes.
struct Case {
  const char *name;
  int bits;
  uint32_t compression;
  bool grey;
  int colour_type;  // expected in IHDR
  int depth;
  int palette;      // PLTE entries, 0 for none
  bool alpha;       // written with its fourth byte as alpha
};

const Case kDepths[] = {
    {"bilevel_black_white", 1, 0, false, PNG_COLOR_TYPE_GRAY, 1, 0, false},
    {"four_bit", 4, 0, false, PNG_COLOR_TYPE_PALETTE, 4, 16, false},
    {"eight_bit", 8, 0, false, PNG_COLOR_TYPE_PALETTE, 8, 256, false},
    {"grey_eight", 8, 0, true, PNG_COLOR_TYPE_PALETTE, 8, 256, false},
    {"true_colour", 24, 0, false, PNG_COLOR_TYPE_RGB, 8, 0, false},
    {"bgra", 32, IMG_COMPRESSION_BGRX, false, PNG_COLOR_TYPE_RGB_ALPHA, 8, 0, true},
};

void expect_same_as_slot(int handle, int width, int height, const std::vector<uint8_t> &rgba,
                         bool alpha) {
  const BitmapHeaderBlock *dib = slot_dib(handle);
  const uint8_t *pixels = dib_pixels(const_cast<BitmapHeaderBlock *>(dib));
  int mismatches = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t *p = &rgba[(size_t(y) * width + x) * 4];
      Rgb got{p[0], p[1], p[2]};
      Rgb want = pixel_rgb(dib, pixels, x, y);
      int want_alpha = alpha ? fourth_byte(dib, x, y) : 255;
      if ((!(got == want) || p[3] != want_alpha) && mismatches++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << "/" << int(p[3]) << " want "
                      << want << "/" << want_alpha;
    }
  EXPECT_EQ(mismatches, 0);
}

// ---- Failing streams ------------------------------------------------------

int64_t g_write_budget = 0;  // bytes the failing stream still takes
int g_write_failure = 0;     // what a write past the budget returns

int failing_write(StreamRecord *s, const void *buffer, int count) {
  if (count > g_write_budget) {
    if (g_write_failure < 0) return g_write_failure;
    count = int(g_write_budget);  // a short write
  }
  g_write_budget -= count;
  s->position += count;
  (void)buffer;
  return count;
}

int g_fail_at_row = -1;
int g_rows_asked = 0;

int failing_rows(SaveFrame *frame, uint8_t *buffer, int row, int length) {
  ++g_rows_asked;
  if (row == g_fail_at_row) return IMG_ERR_STOPPED;
  return save_row_fetch(frame, buffer, row, length);
}

void close_stream(StreamRecord *s) {
  mem_free(s->block);
  stream_close_file(s);
}

// Runs png_write on the slot with a custom stream or row source.
int write_slot(int handle, StreamRecord *stream, RowSource source = nullptr) {
  SaveJob job;
  int rc = save_job_begin(&job, handle, kPngCode, true);
  if (rc < 0) return rc;
  rc = png_write(stream, job.header, source ? source : job.source, &job.frame);
  save_job_end(&job);
  return rc;
}

}  // namespace

TEST(PngWrite, PassesPngcheckAndReadsBackPixelEqualInPngtopam) {
  bool have_check = have_tool("pngcheck");
  bool have_pam = have_tool("pngtopam") && have_tool("ppmtoppm");
  if (!have_check && !have_pam) GTEST_SKIP() << "neither pngcheck nor netpbm is installed";
  std::string folder = temp_folder("png_write");
  for (const Case &c : kDepths) {
    SCOPED_TRACE(c.name);
    for (int width : {1, 3, 37}) {
      SCOPED_TRACE(width);
      int handle = make_slot(width, 13, c.bits, c.compression, c.grey, 300, 300);
      int error = 0;
      std::vector<uint8_t> png = save_png(handle, &error);
      ASSERT_EQ(error, 0);
      std::string path = folder + "/" + c.name + std::to_string(width) + ".png";
      write_file(path, std::string(png.begin(), png.end()));
      if (have_check) {
        // Clean, and the checker reads 300 dpi as 11811 pixels per metre.
        std::string report;
        FILE *p = popen(("pngcheck -v '" + path + "' 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) report += buf;
        EXPECT_EQ(pclose(p), 0) << "pngcheck refuses " << path << ":\n" << report;
        EXPECT_NE(report.find("11811x11811 pixels/meter"), std::string::npos) << report;
        EXPECT_EQ(report.find("arning"), std::string::npos) << report;
      }
      if (have_pam) {
        Pnm image;
        ASSERT_TRUE(read_with_tool("pngtopam", path, &image)) << image.errors;
        EXPECT_EQ(image.errors, "");
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, 13);
        std::vector<uint8_t> rgba;
        for (size_t i = 0; i < image.rgb.size(); i += 3)
          rgba.insert(rgba.end(), {image.rgb[i], image.rgb[i + 1], image.rgb[i + 2], 255});
        expect_same_as_slot(handle, width, 13, rgba, false);
      }
      IMG_delete_bitmap(handle);
    }
  }
}

TEST(PngWrite, ReadsBackPixelEqualInLibpngWithTheMappedHeader) {
  for (const Case &c : kDepths) {
    SCOPED_TRACE(c.name);
    for (int width : {1, 3, 37}) {
      SCOPED_TRACE(width);
      int handle = make_slot(width, 13, c.bits, c.compression, c.grey);
      int error = 0;
      std::vector<uint8_t> png = save_png(handle, &error);
      ASSERT_EQ(error, 0);
      std::vector<Chunk> chunks = chunks_of(png);
      ASSERT_FALSE(chunks.empty());
      EXPECT_EQ(chunks.front().type, "IHDR");
      EXPECT_EQ(chunks.back().type, "IEND");
      const std::vector<uint8_t> &ihdr = chunks.front().data;
      ASSERT_EQ(ihdr.size(), 13u);
      EXPECT_EQ(be32(&ihdr[0]), uint32_t(width));
      EXPECT_EQ(be32(&ihdr[4]), 13u);
      EXPECT_EQ(ihdr[8], c.depth);
      EXPECT_EQ(ihdr[9], c.colour_type);
      EXPECT_EQ(ihdr[10] | ihdr[11] | ihdr[12], 0);  // deflate, filter method 0, no interlace
      const Chunk *plte = find_chunk(chunks, "PLTE");
      EXPECT_EQ(plte ? int(plte->data.size()) : 0, 3 * c.palette);
      int w = 0, h = 0;
      std::vector<uint8_t> rgba;
      ASSERT_TRUE(read_with_libpng(png, &w, &h, &rgba));
      ASSERT_EQ(w, width);
      ASSERT_EQ(h, 13);
      expect_same_as_slot(handle, width, 13, rgba, c.alpha);
      IMG_delete_bitmap(handle);
    }
  }
}

TEST(PngWrite, ReadsBackPixelEqualInOurReader) {
  if (!png_read) GTEST_SKIP() << "this build has no PNG reader";
  for (const Case &c : kDepths) {
    SCOPED_TRACE(c.name);
    int handle = make_slot(37, 13, c.bits, c.compression, c.grey);
    // Our reader turns colour under zero alpha into white: keep alpha up.
    if (c.bits == 32) {
      BitmapHeaderBlock *dib = slot_dib(handle);
      uint8_t *pixels = dib_pixels(dib);
      for (int64_t i = 3; i < int64_t(dib_bytes_per_line(37, 32)) * 13; i += 4) pixels[i] = 255;
    }
    int error = 0;
    std::vector<uint8_t> png = save_png(handle, &error);
    ASSERT_EQ(error, 0);
    void *block = IMGLOW_global_alloc(png.size());
    std::memcpy(block, png.data(), png.size());
    int copy = IMG_decompress_bitmap_mem(block, 0);
    IMGLOW_global_free(block);
    ASSERT_GE(copy, 0);
    if (slot_get(copy)->is_runs) {
      ASSERT_EQ(IMG_runs_to_dib(copy), 0);
    }
    const BitmapHeaderBlock *a = slot_dib(handle);
    const BitmapHeaderBlock *b = slot_dib(copy);
    ASSERT_EQ(b->width, 37);
    ASSERT_EQ(b->height, 13);
    int mismatches = 0;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 37; ++x)
        if (!(pixel_rgb(a, dib_pixels(const_cast<BitmapHeaderBlock *>(a)), x, y) ==
              pixel_rgb(b, dib_pixels(const_cast<BitmapHeaderBlock *>(b)), x, y)))
          ++mismatches;
    EXPECT_EQ(mismatches, 0);
    IMG_delete_bitmap(copy);
    IMG_delete_bitmap(handle);
  }
}

TEST(PngWrite, BilevelIsGreyOnlyForBlackThenWhite) {
  struct Pair {
    const char *name;
    PaletteEntry zero, one;
    int colour_type;
  } const pairs[] = {
      {"black_white", {0, 0, 0, 0}, {255, 255, 255, 0}, PNG_COLOR_TYPE_GRAY},
      {"white_black", {255, 255, 255, 0}, {0, 0, 0, 0}, PNG_COLOR_TYPE_PALETTE},
      {"black_red", {0, 0, 0, 0}, {0, 0, 255, 0}, PNG_COLOR_TYPE_PALETTE},
      {"blue_yellow", {200, 0, 0, 0}, {0, 255, 255, 0}, PNG_COLOR_TYPE_PALETTE},
  };
  for (const Pair &p : pairs) {
    SCOPED_TRACE(p.name);
    int handle = make_slot(11, 5, 1);
    slot_dib(handle)->palette[0] = p.zero;
    slot_dib(handle)->palette[1] = p.one;
    int error = 0;
    std::vector<uint8_t> png = save_png(handle, &error);
    ASSERT_EQ(error, 0);
    std::vector<Chunk> chunks = chunks_of(png);
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front().data[9], p.colour_type);
    const Chunk *plte = find_chunk(chunks, "PLTE");
    if (p.colour_type == PNG_COLOR_TYPE_GRAY) {
      EXPECT_EQ(plte, nullptr);
    } else {
      ASSERT_NE(plte, nullptr);
      // Red, green, blue from the blue, green, red entries.
      EXPECT_EQ(plte->data, (std::vector<uint8_t>{p.zero.red, p.zero.green, p.zero.blue,
                                                  p.one.red, p.one.green, p.one.blue}));
    }
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(read_with_libpng(png, &w, &h, &rgba));
    expect_same_as_slot(handle, 11, 5, rgba, false);
    IMG_delete_bitmap(handle);
  }
}

TEST(PngWrite, ThirtyTwoBitsWithoutAlphaAreWrittenAsColourOnly) {
  // Fourth bytes all 0 carry no alpha: as alpha they would hide the image.
  int handle = make_slot(9, 4, 32, IMG_COMPRESSION_BGRX);
  BitmapHeaderBlock *dib = slot_dib(handle);
  uint8_t *pixels = dib_pixels(dib);
  for (int i = 3; i < 9 * 4 * 4; i += 4) pixels[i] = 0;
  int error = 0;
  std::vector<uint8_t> png = save_png(handle, &error);
  ASSERT_EQ(error, 0);
  std::vector<Chunk> chunks = chunks_of(png);
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.front().data[9], PNG_COLOR_TYPE_RGB);
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(read_with_libpng(png, &w, &h, &rgba));
  expect_same_as_slot(handle, 9, 4, rgba, false);
  IMG_delete_bitmap(handle);
}

TEST(PngWrite, PhysicalSizeFromTheResolution) {
  struct Res {
    int x_dpi, y_dpi;
    bool written;
    uint32_t x_ppm, y_ppm;
  } const cases[] = {
      {300, 300, true, 11811, 11811},
      {96, 200, true, 3780, 7874},
      {1, 1, true, 39, 39},
      {0, 0, false, 0, 0},     // unknown resolution: no pHYs
      {300, 0, false, 0, 0},
      {2000000000, 72, true, 0x7FFFFFFF, 2835},  // kept within the field's range
  };
  for (const Res &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x_dpi << " x " << c.y_dpi << " dpi");
    int handle = make_slot(3, 2, 24, 0, false, c.x_dpi, c.y_dpi);
    int error = 0;
    std::vector<uint8_t> png = save_png(handle, &error);
    ASSERT_EQ(error, 0);
    std::vector<Chunk> chunks = chunks_of(png);
    ASSERT_FALSE(chunks.empty());
    const Chunk *phys = find_chunk(chunks, "pHYs");
    ASSERT_EQ(phys != nullptr, c.written);
    if (phys) {
      ASSERT_EQ(phys->data.size(), 9u);
      EXPECT_EQ(be32(&phys->data[0]), c.x_ppm);
      EXPECT_EQ(be32(&phys->data[4]), c.y_ppm);
      EXPECT_EQ(phys->data[8], 1);  // metre
    }
    IMG_delete_bitmap(handle);
  }
}

TEST(PngWrite, EveryRowIsUnfiltered) {
  int handle = make_slot(40, 30, 24);
  int error = 0;
  std::vector<uint8_t> png = save_png(handle, &error);
  ASSERT_EQ(error, 0);
  std::vector<uint8_t> zdata;
  for (const Chunk &c : chunks_of(png))
    if (c.type == "IDAT") zdata.insert(zdata.end(), c.data.begin(), c.data.end());
  const size_t row = 1 + 40 * 3;
  std::vector<uint8_t> raw(row * 30 + 1);
  uLongf n = uLongf(raw.size());
  ASSERT_EQ(uncompress(raw.data(), &n, zdata.data(), uLong(zdata.size())), Z_OK);
  ASSERT_EQ(n, row * 30);
  for (int y = 0; y < 30; ++y) EXPECT_EQ(raw[y * row], 0) << "row " << y;
  // Row 0 holds the top row as red, green, blue.
  const BitmapHeaderBlock *dib = slot_dib(handle);
  Rgb top = pixel_rgb(dib, dib_pixels(const_cast<BitmapHeaderBlock *>(dib)), 1, 0);
  EXPECT_EQ((Rgb{raw[4], raw[5], raw[6]}), top);
  IMG_delete_bitmap(handle);
}

TEST(PngWrite, RefusedDepthsWriteNothing) {
  struct Refusal {
    const char *name;
    int bits;
    uint32_t compression;
  } const cases[] = {{"cmyk", 32, 0}, {"grey_sixteen", 16, 0}};
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    int handle = make_slot(4, 2, c.bits, c.compression);
    StreamRecord *s = stream_open_growable(64, 64);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(write_slot(handle, s), IMG_ERR_DEPTH);
    EXPECT_EQ(s->high_water, 0);
    int error = 0;
    save_png(handle, &error);
    EXPECT_EQ(error, IMG_ERR_DEPTH);
    close_stream(s);
    IMG_delete_bitmap(handle);
  }
}

TEST(PngWrite, FailedWritesStopTheSaveWithTheirCode) {
  int handle = make_slot(64, 64, 24);
  int error = 0;
  size_t full = save_png(handle, &error).size();
  ASSERT_EQ(error, 0);
  // Failures in the signature, in IHDR, inside the image data and at IEND;
  // the stream's own code is kept, a short write is IMG_ERR_WRITE.
  for (int64_t budget : {int64_t(0), int64_t(10), int64_t(full / 2), int64_t(full - 4)}) {
    for (int failure : {IMG_ERR_IO_FAULT, 0}) {
      SCOPED_TRACE(testing::Message() << "budget " << budget << ", failure " << failure);
      StreamRecord *s = stream_open_growable(64, 64);
      ASSERT_NE(s, nullptr);
      s->write_op = failing_write;
      g_write_budget = budget;
      g_write_failure = failure;
      EXPECT_EQ(write_slot(handle, s), failure < 0 ? failure : IMG_ERR_WRITE);
      close_stream(s);
    }
  }
  // A fixed block too small for the image.
  std::vector<uint8_t> room(4 + full / 2);
  uint32_t capacity = uint32_t(full / 2);
  std::memcpy(room.data(), &capacity, 4);
  EXPECT_EQ(IMG_save_bitmap_mem(handle, room.data() + 4, kPngCode), IMG_ERR_WRITE);
  IMG_delete_bitmap(handle);
}

TEST(PngWrite, FullDiskFailsTheSave) {
  int file = open("/dev/full", O_WRONLY);
  if (file < 0) GTEST_SKIP() << "no /dev/full";
  int handle = make_slot(64, 64, 24);
  EXPECT_LT(IMG_save_bitmap_fd(handle, file, kPngCode), 0);
  close(file);
  IMG_delete_bitmap(handle);
}

TEST(PngWrite, RowSourceFailureIsReturnedUnchanged) {
  int handle = make_slot(16, 20, 8);
  for (int fail_row : {0, 7, 19}) {
    SCOPED_TRACE(fail_row);
    StreamRecord *s = stream_open_growable(64, 64);
    ASSERT_NE(s, nullptr);
    g_fail_at_row = fail_row;
    g_rows_asked = 0;
    EXPECT_EQ(write_slot(handle, s, failing_rows), IMG_ERR_STOPPED);
    EXPECT_EQ(g_rows_asked, fail_row + 1);  // no row asked after the failure
    // What was written before stays: at least the signature and IHDR.
    EXPECT_GE(s->high_water, 8 + 25);
    close_stream(s);
  }
  g_fail_at_row = -1;
  IMG_delete_bitmap(handle);
}

namespace {
int never_called_rows(SaveFrame *, uint8_t *, int, int) {
  ADD_FAILURE() << "a row was asked for";
  return IMG_ERR_BAD_DATA;
}
}  // namespace

TEST(PngWrite, HeadersWithoutAWritableImageAreRefusedBeforeAnyWrite) {
  struct Bad {
    const char *name;
    int32_t width, height;
    int bits;
    int want;
  } const cases[] = {
      {"no_width", 0, 5, 24, IMG_ERR_BAD_DATA},
      {"negative_height", 5, -5, 24, IMG_ERR_BAD_DATA},
      {"two_bits", 5, 5, 2, IMG_ERR_DEPTH},
      {"row_past_int", 0x7FFFFFF0, 1, 24, IMG_ERR_BAD_DATA},
      {"row_past_buffer", 0x1FFFFF10, 1, 32, IMG_ERR_BAD_DATA},
  };
  for (const Bad &c : cases) {
    SCOPED_TRACE(c.name);
    BitmapHeaderBlock h;
    std::memset(&h, 0, sizeof h);
    h.size = IMG_HEADER_BYTES;
    h.width = c.width;
    h.height = c.height;
    h.planes = 1;
    h.bits = int16_t(c.bits);
    h.compression = c.bits == 32 ? IMG_COMPRESSION_BGRX : 0;
    StreamRecord *s = stream_open_growable(64, 64);
    ASSERT_NE(s, nullptr);
    SaveFrame frame;
    std::memset(&frame, 0, sizeof frame);
    EXPECT_EQ(png_write(s, &h, never_called_rows, &frame), c.want);
    EXPECT_EQ(s->high_water, 0);
    close_stream(s);
  }
}
