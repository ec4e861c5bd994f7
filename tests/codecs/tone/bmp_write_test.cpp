// BMP writers: files read back pixel-equal by bmptopnm and by our reader,
// run-length rows, refused depths and the bare bitmap form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/tone/bmp_write.h"
#include "core/slot.h"
#include "korvex.h"
#include "tests/core/save_fixture.h"

using namespace save_fixture;

namespace {

using save_fixture::Saved;
using save_fixture::save_to_memory;

uint32_t u32(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// Every pixel of the slot's crop rectangle equals the image read back.
void expect_same_pixels(int handle, const Pnm &image, int x0 = 0, int y0 = 0) {
  // The loops run over the size of the image read back, so callers check width and height first;
  // an image that is too small would otherwise pass. x0 and y0 are added to find the matching
  // pixel in the slot.
  const BitmapHeaderBlock *dib = slot_dib(handle);
  const uint8_t *pixels = dib_pixels(const_cast<BitmapHeaderBlock *>(dib));
  int mismatches = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      Rgb want = pixel_rgb(dib, pixels, x0 + x, y0 + y);
      // Every mismatch is counted, but only the first five are printed, which keeps a wholly wrong
      // picture from flooding the log.
      if (!(image.at(x, y) == want) && mismatches++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << image.at(x, y) << " want " << want;
    }
  EXPECT_EQ(mismatches, 0);
}

// bits, compression and grey describe the slot to be made, and code is the format to save it in: 1
// for a plain file, 12 for run-length.
struct Case {
  const char *name;
  int bits;
  uint32_t compression;
  bool grey;
  int code;
};

// The run-length rows start from uncompressed slots too, so it is code 12 that makes the writer
// encode them. Names become part of file names and have to differ.
const Case kRoundTrips[] = {
    {"bilevel", 1, 0, false, 1},      {"four_bit", 4, 0, false, 1},
    {"eight_bit", 8, 0, false, 1},    {"grey_eight", 8, 0, true, 1},
    {"grey_sixteen", 16, 0, true, 1}, {"true_colour", 24, 0, false, 1},
    {"bgrx", 32, IMG_COMPRESSION_BGRX, false, 1},
    {"rle4", 4, 0, false, 12},        {"rle8", 8, 0, false, 12},
    {"rle8_grey", 8, 0, true, 12},
};

}  // namespace

TEST(BmpWrite, SavesReadBackPixelEqualInBmptopnm) {
  if (!have_tool("bmptopnm") || !have_tool("ppmtoppm")) GTEST_SKIP() << "netpbm is not installed";
  std::string folder = temp_folder("bmptopnm");
  for (const Case &c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    // None of these widths is a multiple of four, so 8-bit rows need 3, 1 and 3 bytes of padding.
    // Being odd, they also leave a half-used last byte at four bits.
    for (int width : {1, 3, 37}) {
      SCOPED_TRACE(width);
      int handle = make_slot(width, 13, c.bits, c.compression, c.grey);
      std::string path = folder + "/" + c.name + std::to_string(width) + ".bmp";
      ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), c.code), 0);
      Pnm image;
      ASSERT_TRUE(read_with_tool("bmptopnm", path, &image)) << image.errors;
      // A file whose pixels are right but which makes the tool warn still fails.
      EXPECT_EQ(image.errors.find("warning"), std::string::npos) << image.errors;
      ASSERT_EQ(image.width, width);
      ASSERT_EQ(image.height, 13);
      expect_same_pixels(handle, image);
      IMG_delete_bitmap(handle);
    }
  }
}

TEST(BmpWrite, SavesReadBackPixelEqualInOurReader) {
  for (const Case &c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    int handle = make_slot(37, 13, c.bits, c.compression, c.grey);
    Saved saved = save_to_memory(handle, c.code);
    ASSERT_EQ(saved.error, 0);
    void *block = IMGLOW_global_alloc(saved.bytes.size());
    std::memcpy(block, saved.bytes.data(), saved.bytes.size());
    int copy = IMG_decompress_bitmap_mem(block, 0);
    // Freed before the decoded slot is looked at, so the slot must not depend on the caller's
    // block.
    IMGLOW_global_free(block);
    ASSERT_GE(copy, 0);
    // 1-bit slots of a decode hold run rows: compare through packed rows.
    if (slot_get(copy)->is_runs) {
      // Has to happen before the header pointer is taken and pixels are read from it, because
      // pixel_rgb is used here on packed rows.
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

TEST(BmpWrite, FileAndInformationHeaders) {
  int handle = make_slot(5, 3, 8, 0, false, 300, 96);
  Saved saved = save_to_memory(handle, 1);
  ASSERT_EQ(saved.error, 0);
  const std::vector<uint8_t> &b = saved.bytes;
  // Five 8-bit pixels are padded to 8 bytes, and 256 palette entries of four bytes make 1024. The
  // file is thus 54 + 1024 + 24 = 1102 bytes, with the pixels at 1078.
  const uint32_t row = 8, palette = 1024;
  ASSERT_EQ(b.size(), 54 + palette + row * 3);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(u32(b, 2), b.size());
  EXPECT_EQ(u32(b, 6), 0u);
  EXPECT_EQ(u32(b, 10), 54 + palette);
  EXPECT_EQ(u32(b, 14), 40u);
  EXPECT_EQ(u32(b, 30), 0u);              // compression
  EXPECT_EQ(u32(b, 34), row * 3);         // image size
  EXPECT_EQ(u32(b, 38), 11811u);          // 300 dpi in pixels per metre
  EXPECT_EQ(u32(b, 42), 3780u);           // 96 dpi
  // The colour count is written as 0 although all 256 entries are present; in this format 0 means
  // the full palette for the depth.
  EXPECT_EQ(u32(b, 46), 0u);
  // The bare bitmap is the same without the 14-byte file header.
  Saved bare = save_to_memory(handle, 48);
  ASSERT_EQ(bare.error, 0);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 14, b.end()), bare.bytes);
  IMG_delete_bitmap(handle);
}

TEST(BmpWrite, RefusedDepthsAndBareCmyk) {
  // Run-length saving refuses 1, 16 and 24 bits. A 32-bit slot with compression 0, which is CMYK,
  // is refused as a file but accepted as a bare bitmap under code 48, while the BGRX one can be
  // saved as a file.
  struct Refusal {
    int bits;
    uint32_t compression;
    int code;
    int want;
  } const cases[] = {
      {1, 0, 12, IMG_ERR_DEPTH},  {24, 0, 12, IMG_ERR_DEPTH}, {16, 0, 12, IMG_ERR_DEPTH},
      {32, 0, 1, IMG_ERR_DEPTH},  {32, 0, 48, 0},             {32, IMG_COMPRESSION_BGRX, 1, 0},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, code " << c.code);
    int handle = make_slot(4, 2, c.bits, c.compression);
    Saved saved = save_to_memory(handle, c.code);
    EXPECT_EQ(saved.error, c.want);
    IMG_delete_bitmap(handle);
  }
}

TEST(BmpWrite, BareBitmapKeepsTheCoreLayout) {
  // 32-bit blue, green, red, x stays marked as such; CMYK keeps 0.
  for (uint32_t compression : {uint32_t(IMG_COMPRESSION_BGRX), uint32_t(0)}) {
    int handle = make_slot(3, 2, 32, compression);
    Saved saved = save_to_memory(handle, 48);
    ASSERT_EQ(saved.error, 0);
    // Three 32-bit pixels fill 12 bytes and need no padding, so two rows after the 40-byte header
    // give 64 bytes.
    ASSERT_EQ(saved.bytes.size(), 40u + 3 * 4 * 2);
    // Compression sits at byte 16 here, 14 less than the 30 it has behind a file header.
    EXPECT_EQ(u32(saved.bytes, 16), compression);
    IMG_delete_bitmap(handle);
  }
}

TEST(BmpWrite, RunLengthFileEndsWithEndOfBitmapAndRealSizes) {
  int handle = make_slot(9, 4, 8);
  Saved saved = save_to_memory(handle, 12);
  ASSERT_EQ(saved.error, 0);
  const std::vector<uint8_t> &b = saved.bytes;
  ASSERT_GT(b.size(), 4u);
  // The last row keeps its own end-of-row code 0, 0 in front of the end-of-bitmap code 0, 1.
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 4, b.end()), (std::vector<uint8_t>{0, 0, 0, 1}));
  EXPECT_EQ(u32(b, 30), 1u);
  EXPECT_EQ(u32(b, 2), b.size());
  // The image size is the encoded length, closing code included, not the size of the unpacked
  // rows.
  EXPECT_EQ(u32(b, 34), b.size() - u32(b, 10));
  IMG_delete_bitmap(handle);
}

TEST(BmpWrite, RowEncoders) {
  // Literal stretches are padded to an even byte count: 1, 2, 3 before a run becomes 0, 3, 1, 2,
  // 3, 0. At the end of a row the same three pixels go out as runs of one, without padding. A run
  // holds at most 255, so 300 splits into 255 and 45. Four-bit counts are in pixels: width 5 gives
  // a run of 4 and a run of 1, and the unused last nibble is not encoded.
  struct Row {
    const char *name;
    std::vector<uint8_t> pixels;  // packed
    int width;
    bool four_bit;
    std::vector<uint8_t> codes;
  } const rows[] = {
      {"one run", {5, 5, 5, 5}, 4, false, {4, 5, 0, 0}},
      {"absolute then run", {1, 2, 3, 4, 4, 4, 4}, 7, false, {0, 3, 1, 2, 3, 0, 4, 4, 0, 0}},
      {"tail of three singles", {1, 2, 3}, 3, false, {1, 1, 1, 2, 1, 3, 0, 0}},
      {"absolute extended", {1, 2, 3, 4, 5, 6, 6}, 7, false, {0, 5, 1, 2, 3, 4, 5, 0, 2, 6, 0, 0}},
      {"long run split", std::vector<uint8_t>(300, 9), 300, false, {255, 9, 45, 9, 0, 0}},
      {"nibble run", {0x12, 0x12, 0x12}, 6, true, {6, 0x12, 0, 0}},
      {"odd width stops at the width", {0x12, 0x12, 0x30}, 5, true, {4, 0x12, 1, 0x30, 0, 0}},
      {"nibble absolute", {0x12, 0x34, 0x56, 0x78, 0x78}, 10, true,
       {0, 6, 0x12, 0x34, 0x56, 0, 4, 0x78, 0, 0}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // Room for the worst four-bit case, in which each byte holds two pixels and each pixel becomes
    // a two-byte run, with space left for the end-of-row code.
    std::vector<uint8_t> out(4 * r.pixels.size() + 8);
    int n = r.four_bit ? bmp_encode_rle4_row(r.pixels.data(), r.width, out.data())
                       : bmp_encode_rle8_row(r.pixels.data(), r.width, out.data());
    // The encoders return the number of bytes written; cutting to it makes the comparison check
    // the length as well.
    out.resize(size_t(n));
    EXPECT_EQ(out, r.codes);
  }
}

TEST(BmpWrite, ShortWritesAndRowSourceErrorsPassBack) {
  int handle = make_slot(16, 16, 24);
  // A fixed block too small for the image.
  uint8_t *block = static_cast<uint8_t *>(IMGLOW_global_alloc(200));
  // The image needs 54 + 16 * 48 = 822 bytes and the block has 200, so the save has to stop with a
  // write error.
  EXPECT_EQ(IMG_save_bitmap_mem(handle, block, 1), IMG_ERR_WRITE);
  IMGLOW_global_free(block);
  // A status-bar callback that stops the save.
  IMG_set_statusbar(0, [](intptr_t, int) { return -18; }, 1);
  Saved saved = save_to_memory(handle, 1);
  // The callback's own value comes back unchanged as the result of the save.
  EXPECT_EQ(saved.error, -18);
  // The callback is set outside any slot, so it has to be removed here or it would stop saves in
  // later tests.
  IMG_set_statusbar(0, nullptr, 0);
  IMG_delete_bitmap(handle);
}
