#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/decode_frame.h"
#include "imaging/bilevel/bilevel.h"
#include "pixel_slot.h"

namespace {

using namespace pixel_slot;

const int kM[8][8] = {
    {4, 128, 32, 160, 8, 136, 40, 168},   {192, 64, 224, 96, 200, 72, 232, 104},
    {48, 176, 16, 144, 56, 184, 24, 152}, {240, 112, 208, 80, 248, 120, 216, 88},
    {12, 140, 44, 172, 4, 132, 36, 164},  {204, 76, 236, 108, 196, 68, 228, 100},
    {60, 188, 28, 156, 52, 180, 20, 148}, {252, 124, 220, 92, 244, 116, 212, 84},
};
const int kH[8][8] = {
    {136, 192, 160, 128, 116, 60, 92, 124}, {168, 232, 224, 212, 84, 20, 28, 40},
    {200, 248, 244, 180, 52, 4, 8, 72},     {152, 184, 216, 148, 100, 68, 36, 104},
    {112, 56, 88, 120, 140, 196, 164, 132}, {80, 16, 24, 44, 172, 236, 228, 208},
    {48, 0, 12, 76, 204, 252, 240, 176},    {96, 64, 32, 108, 156, 188, 220, 144},
};

// A 24-bit slot whose pixel (x, stored row r) has grey level level(x, r).
int grey_slot(int width, int height, const std::function<int(int, int)> &level) {
  return make(width, height, 24, {}, [&](uint8_t *row, int r) {
    for (int x = 0; x < width; ++x) std::memset(row + 3 * x, level(x, r), 3);
  });
}

int white_count(int handle) {
  ImageSlot *slot = slot_get(handle);
  auto packed = packed_of(handle);
  int n = 0;
  for (int r = 0; r < slot->height; ++r)
    for (int x = 0; x < slot->width; ++x) n += white(packed, slot->width, x, r);
  return n;
}

TEST(BilevelMatrices, UniformGrey128WhitensThresholdsBelow128) {
  struct Case {
    const char *name;
    int (*op)(int);
    const int (*matrix)[8];
  } cases[] = {{"bayer", IMG_bayer_mono, kM}, {"halftone", IMG_halftone_mono, kH}};
  for (const Case &c : cases) {
    int h = grey_slot(16, 8, [](int, int) { return 128; });
    ASSERT_EQ(c.op(h), 0) << c.name;
    auto packed = packed_of(h);
    int whites = 0;
    for (int r = 0; r < 8; ++r)
      for (int x = 0; x < 16; ++x) {
        const bool want = c.matrix[x % 8][r] < 128;  // transposed: [column][row]
        ASSERT_EQ(white(packed, 16, x, r), want) << c.name << " x " << x << " r " << r;
        whites += want;
      }
    EXPECT_EQ(whites, 64) << c.name;  // 32 of 64 positions, twice
    IMG_delete_bitmap(h);
  }
}

TEST(ThreshMono, FixedThresholdsAreStrictAndOutOfRangeValuesSaturate) {
  const int levels[] = {0, 1, 127, 128, 254, 255};
  struct Case {
    int threshold;
    std::vector<int> white;
  } cases[] = {{0, {0, 1, 1, 1, 1, 1}},   {127, {0, 0, 0, 1, 1, 1}},  {254, {0, 0, 0, 0, 0, 1}},
               {255, {0, 0, 0, 0, 0, 0}}, {4000, {0, 0, 0, 0, 0, 0}}, {-2, {1, 1, 1, 1, 1, 1}},
               {-900, {1, 1, 1, 1, 1, 1}}};
  for (const Case &c : cases) {
    int h = grey_slot(6, 1, [&](int x, int) { return levels[x]; });
    ASSERT_EQ(IMG_thresh_mono(h, c.threshold), 0);
    auto packed = packed_of(h);
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(white(packed, 6, x, 0), bool(c.white[size_t(x)])) << c.threshold << " x " << x;
    IMG_delete_bitmap(h);
  }
}

TEST(ThreshMono, AutomaticThresholdBlackensUpToAboutSixteenPercent) {
  struct Case {
    int dark_columns;  // of 10, at level 30; the rest at 200
    bool dark_white;
  } cases[] = {{1, false}, {2, true}, {0, true}};
  for (const Case &c : cases) {
    int h = grey_slot(10, 10, [&](int x, int) { return x < c.dark_columns ? 30 : 200; });
    ASSERT_EQ(IMG_thresh_mono(h, -1), 0);
    auto packed = packed_of(h);
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(white(packed, 10, x, 4), x < c.dark_columns ? c.dark_white : true)
          << c.dark_columns << " x " << x;
    IMG_delete_bitmap(h);
  }
}

TEST(DiffusionMono, StartsWhiteAndSpreadsMinus127) {
  // Row 0 runs left to right: 128 -> white, e = -127; x1 = 128 - 24 = 104 is
  // black (e = 104); x2 = 128 - 12 + 19 = 135 is white.
  int h = grey_slot(64, 64, [](int, int) { return 128; });
  ASSERT_EQ(IMG_diffusion_mono(h), 0);
  auto packed = packed_of(h);
  EXPECT_TRUE(white(packed, 64, 0, 0));
  EXPECT_FALSE(white(packed, 64, 1, 0));
  EXPECT_TRUE(white(packed, 64, 2, 0));
  EXPECT_NEAR(white_count(h) / 4096.0, 0.5, 0.03);
  IMG_delete_bitmap(h);
}

TEST(DiffusionMono, OvershootIsClampedBeforeItsErrorSpreads) {
  // 127 is black and passes +24 and +12 on; 255 + 24 is white with no error
  // once clamped, so 112 + 12 = 124 stays black (unclamped it would gain 4
  // and reach 128).
  const int levels[] = {127, 255, 112};
  int h = grey_slot(3, 1, [&](int x, int) { return levels[x]; });
  ASSERT_EQ(IMG_diffusion_mono(h), 0);
  auto packed = packed_of(h);
  EXPECT_FALSE(white(packed, 3, 0, 0));
  EXPECT_TRUE(white(packed, 3, 1, 0));
  EXPECT_FALSE(white(packed, 3, 2, 0));
  IMG_delete_bitmap(h);
}

TEST(DiffusionMono, OddRowsRunRightToLeft) {
  // A white row above a row of 128: row 1 starts at its right end, where
  // nothing has been spread from row 0 (white 255, error 0), so the right end
  // of row 1 begins white, and its left end carries the serpentine error.
  int h = grey_slot(9, 2, [](int, int r) { return r == 0 ? 255 : 128; });
  ASSERT_EQ(IMG_diffusion_mono(h), 0);
  auto packed = packed_of(h);
  EXPECT_TRUE(white(packed, 9, 8, 1));
  EXPECT_FALSE(white(packed, 9, 7, 1));
  EXPECT_TRUE(white(packed, 9, 6, 1));
  IMG_delete_bitmap(h);
}

TEST(BilevelSources, PaletteDepthsSixteenBitHighByteAndBgrx) {
  // Each source holds a pixel of luminance 128 and one of 127 (threshold 127).
  int sixteen = make(2, 1, 16, grey_ramp(), [](uint8_t *row, int) {
    row[0] = 0x00, row[1] = 0x80;  // high byte 128
    row[2] = 0xFF, row[3] = 0x7F;  // high byte 127, low byte 255
  });
  std::vector<PaletteEntry> pal(16);
  pal[1] = PaletteEntry{128, 128, 128, 0};
  pal[2] = PaletteEntry{127, 127, 127, 0};
  int four = make(2, 1, 4, pal, [](uint8_t *row, int) { row[0] = 0x12; });
  int eight = make(2, 1, 8, grey_ramp(), [](uint8_t *row, int) { row[0] = 128, row[1] = 127; });
  int bgrx = make(2, 1, 32, {}, [](uint8_t *row, int) {
    std::memset(row, 128, 4);
    std::memset(row + 4, 127, 4);
  }, IMG_COMPRESSION_BGRX);
  // Luminance weights: pure green 255 gives 150, pure blue 255 gives 28.
  int colour = make(2, 1, 24, {}, [](uint8_t *row, int) {
    row[0] = 0, row[1] = 255, row[2] = 0;
    row[3] = 255, row[4] = 0, row[5] = 0;
  });
  for (int h : {sixteen, four, eight, bgrx}) {
    ASSERT_EQ(IMG_thresh_mono(h, 127), 0);
    auto packed = packed_of(h);
    EXPECT_TRUE(white(packed, 2, 0, 0));
    EXPECT_FALSE(white(packed, 2, 1, 0));
    IMG_delete_bitmap(h);
  }
  ASSERT_EQ(IMG_thresh_mono(colour, 149), 0);
  auto packed = packed_of(colour);
  EXPECT_TRUE(white(packed, 2, 0, 0));
  EXPECT_FALSE(white(packed, 2, 1, 0));
  IMG_delete_bitmap(colour);
}

TEST(BilevelResult, RunRowsTopFirstWithTheHeaderOfTheRunForm) {
  // 13 x 3: the top row (stored row 2) is white, the others black.
  int h = grey_slot(13, 3, [](int, int r) { return r == 2 ? 255 : 0; });
  ASSERT_EQ(IMG_thresh_mono(h, 100), 0);
  ImageSlot *slot = slot_get(h);
  ASSERT_TRUE(slot->is_runs);
  EXPECT_EQ(slot->bytes_per_line, 4);
  EXPECT_EQ(slot->dib->bits, 1);
  EXPECT_EQ(slot->dib->compression, uint32_t(IMG_COMPRESSION_RUNS));
  EXPECT_EQ(slot->dib->image_size, 12u);
  EXPECT_EQ(slot->dib->x_resolution, 300);
  EXPECT_EQ(slot->dib->y_resolution, 200);
  const PaletteEntry *p = slot->dib->palette;
  EXPECT_EQ(p[0].red + p[0].green + p[0].blue, 0);
  EXPECT_EQ(p[1].red + p[1].green + p[1].blue, 3 * 255);
  // Run row 0 is the top row: all white, no run made of the padding bits.
  const auto *area = reinterpret_cast<const int32_t *>(
      reinterpret_cast<const uint8_t *>(slot->dib) + RUN_AREA_OFFSET);
  EXPECT_EQ(slot->run_offsets[0], 0);
  const std::vector<int32_t> top(area, area + 5);
  EXPECT_EQ(top, (std::vector<int32_t>{20, 13, 13, 13, 13}));
  const auto *second = area + slot->run_offsets[1] / 4;
  EXPECT_EQ(std::vector<int32_t>(second, second + 6), (std::vector<int32_t>{24, 0, 13, 13, 13, 13}));
  IMG_delete_bitmap(h);
}

TEST(BilevelRefusals, OneBitHandlesAndWindowLevel) {
  int (*dropping[])(int) = {IMG_bayer_mono, IMG_halftone_mono, IMG_diffusion_mono};
  for (auto op : dropping) {
    int h = make(8, 2, 1, {}, [](uint8_t *row, int) { row[0] = 0x0F; });
    ImageSlot *slot = slot_get(h);
    slot->window_level_active = 1;
    slot->window_level_8 = static_cast<uint8_t *>(mem_alloc(64));
    EXPECT_EQ(op(h), IMG_ERR_UNKNOWN);
    EXPECT_EQ(slot->window_level_8, nullptr);
    EXPECT_EQ(slot->window_level_active, 0);
    ASSERT_EQ(IMG_dib_to_runs(h), 0);
    EXPECT_EQ(op(h), IMG_ERR_UNKNOWN);
    EXPECT_EQ(op(-1), IMG_ERR_HANDLE);
    EXPECT_EQ(op(10000), IMG_ERR_HANDLE);
    IMG_delete_bitmap(h);
  }
  int h = grey_slot(8, 2, [](int, int) { return 9; });
  ImageSlot *slot = slot_get(h);
  slot->window_level_active = 1;
  slot->window_level_8 = static_cast<uint8_t *>(mem_alloc(64));
  EXPECT_EQ(IMG_thresh_mono(h, 5), 0);
  EXPECT_EQ(slot->window_level_active, 1);
  EXPECT_NE(slot->window_level_8, nullptr);
  EXPECT_EQ(IMG_thresh_mono(h, 5), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMG_thresh_mono(-3, 5), IMG_ERR_HANDLE);
  IMG_delete_bitmap(h);
}

int thresh_auto(int h) { return IMG_thresh_mono(h, -1); }

TEST(BilevelRefusals, StatusStopLeavesTheSlotUnchanged) {
  int (*ops[])(int) = {IMG_bayer_mono, IMG_halftone_mono, IMG_diffusion_mono, thresh_auto};
  for (auto op : ops) {
    int h = grey_slot(5, 3, [](int x, int) { return 40 * x; });
    ImageSlot *slot = slot_get(h);
    BitmapHeaderBlock *before = slot->dib;
    IMG_set_statusbar(-18, stop_answer, 1);
    EXPECT_EQ(op(h), -18);
    IMG_set_statusbar(0, nullptr, 0);
    EXPECT_EQ(slot->dib, before);
    EXPECT_FALSE(slot->is_runs);
    EXPECT_EQ(slot->dib->bits, 24);
    EXPECT_EQ(slot->bytes_per_line, 16);
    EXPECT_EQ(op(h), 0);  // and the slot still converts
    IMG_delete_bitmap(h);
  }
}

// ---- Plausibility against netpbm's dithering ------------------------------

// A horizontal ramp 0..255 over 64 columns, 32 rows, as PGM and as a slot.
std::vector<uint8_t> read_pbm(const std::string &path, int *width, int *height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic >> *width >> *height;
  in.get();
  std::vector<uint8_t> bits((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(magic, "P4");
  return bits;
}

// pgmtopbm adds brightness linearly as we do (pamditherbw works in linear
// light, which darkens a ramp).
TEST(BilevelPlausibility, RampMatchesPgmtopbmPerColumnBand) {
  if (!have_tool("pgmtopbm") || !have_tool("pgmramp")) GTEST_SKIP() << "netpbm missing";
  const int width = 64, height = 32;
  const std::string dir = ::testing::TempDir();
  ASSERT_EQ(run("pgmramp -lr 64 32 > " + dir + "ramp.pgm"), 0);
  std::vector<int> ramp(width);
  {
    std::ifstream in(dir + "ramp.pgm", std::ios::binary);
    std::string magic;
    int w, h, maxval;
    in >> magic >> w >> h >> maxval;
    in.get();
    ASSERT_EQ(magic, "P5");
    for (int x = 0; x < width; ++x) ramp[size_t(x)] = in.get() * 255 / maxval;
  }
  struct Case {
    const char *tool_option;
    int (*op)(int);
    double tolerance;
  } cases[] = {{"-fs", IMG_diffusion_mono, 0.08}, {"-dither8", IMG_bayer_mono, 0.05}};
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string("pgmtopbm ") + c.tool_option + " " + dir + "ramp.pgm > " + dir +
                  "ramp.pbm 2>/dev/null"), 0);
    int tw, th;
    auto bits = read_pbm(dir + "ramp.pbm", &tw, &th);
    ASSERT_EQ(tw, width);
    int h = grey_slot(width, height, [&](int x, int) { return ramp[size_t(x)]; });
    ASSERT_EQ(c.op(h), 0);
    auto packed = packed_of(h);
    for (int band = 0; band < width / 8; ++band) {
      int ours = 0, theirs = 0;
      for (int y = 0; y < height; ++y)
        for (int x = band * 8; x < band * 8 + 8; ++x) {
          ours += white(packed, width, x, height - 1 - y);
          theirs += !((bits[size_t(y * 8 + x / 8)] >> (7 - x % 8)) & 1);  // PBM: 1 is black
        }
      EXPECT_NEAR(ours / 256.0, theirs / 256.0, c.tolerance) << c.tool_option << " band " << band;
    }
    IMG_delete_bitmap(h);
  }
}

}  // namespace
