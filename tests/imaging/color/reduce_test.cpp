#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <array>
#include <map>
#include <set>

#include "core/decode_frame.h"
#include "imaging/color/dither.h"
#include <functional>
#include "../bilevel/pixel_slot.h"

namespace {

using namespace pixel_slot;

// The ordered-dither matrix, written out independently of the library.
const int kM[8][8] = {
    {4, 128, 32, 160, 8, 136, 40, 168},   {192, 64, 224, 96, 200, 72, 232, 104},
    {48, 176, 16, 144, 56, 184, 24, 152}, {240, 112, 208, 80, 248, 120, 216, 88},
    {12, 140, 44, 172, 4, 132, 36, 164},  {204, 76, 236, 108, 196, 68, 228, 100},
    {60, 188, 28, 156, 52, 180, 20, 148}, {252, 124, 220, 92, 244, 116, 212, 84},
};

// Expected 4-bit code of a uniform grey through IMG_bayer_color by threshold.
struct BayerCase {
  int bits;      // source depth
  int level;     // grey level (24-bit bytes or palette entry colour)
  int bright_below, colour_below;  // code 15 when T < bright_below, 7 when T < colour_below
};

class BayerColor : public ::testing::TestWithParam<BayerCase> {};

TEST_P(BayerColor, CodesFollowTheTransposedMatrix) {
  const BayerCase c = GetParam();
  const int width = 13, height = 9;  // odd width: the last byte has only a high nibble
  int h;
  if (c.bits == 24) {
    h = uniform_bgr(width, height, c.level, c.level, c.level);
  } else {
    std::vector<PaletteEntry> pal(16, PaletteEntry{0, 0, 0, 0});
    pal[3] = PaletteEntry{uint8_t(c.level), uint8_t(c.level), uint8_t(c.level), 0};
    h = make(width, height, c.bits, pal, [&](uint8_t *row, int) {
      const int32_t bpl = dib_bytes_per_line(width, c.bits);
      if (c.bits == 4) std::memset(row, 0x33, size_t(bpl));
      if (c.bits == 8) std::memset(row, 3, size_t(bpl));
      if (c.bits == 16)
        for (int x = 0; x < width; ++x) row[2 * x] = 0xFF, row[2 * x + 1] = 3;  // high byte
    });
  }
  ASSERT_GT(h, 0);
  ASSERT_EQ(IMG_bayer_color(h), 0);
  ImageSlot *slot = slot_get(h);
  EXPECT_EQ(slot->dib->bits, 4);
  EXPECT_EQ(slot->bytes_per_line, 8);
  EXPECT_EQ(slot->dib->image_size, 8u * height);
  for (int r = 0; r < height; ++r) {
    for (int x = 0; x < width; ++x) {
      const int t = kM[x % 8][r % 8];
      const int want = t < c.bright_below ? 15 : t < c.colour_below ? 7 : 0;
      ASSERT_EQ(nibble(h, x, r), want) << "x " << x << " r " << r;
    }
    EXPECT_EQ(nibble(h, width, r), 0);
  }
  // The "pcx" palette: 128 per set bit below 8, 255 from 8; 0 and 8 black.
  const PaletteEntry *p = slot->dib->palette;
  EXPECT_EQ(p[7].red, 128);
  EXPECT_EQ(p[1].red, 128);
  EXPECT_EQ(p[1].blue, 0);
  EXPECT_EQ(p[15].green, 255);
  EXPECT_EQ(p[8].blue + p[8].green + p[8].red, 0);
  IMG_delete_bitmap(h);
}

// White gives intensity 213 from 24-bit but 253 from a 4-bit palette source;
// grey 128 gives intensity 87 (bright where T < 47).
INSTANTIATE_TEST_SUITE_P(Table, BayerColor,
                         ::testing::Values(BayerCase{24, 255, 173, 255}, BayerCase{24, 128, 47, 128},
                                           BayerCase{8, 255, 173, 255}, BayerCase{4, 255, 213, 255},
                                           BayerCase{16, 128, 47, 128}));

TEST(BayerColorPixel, ChannelsAndBrightAreStrictComparisons) {
  // A pair of pixels: (B, G, R, I) = (10, 200, 9, 150) at t0 = 9, (0, 0, 50, 61) at t1 = 20.
  const uint16_t samples[8] = {10, 200, 9, 150, 0, 0, 50, 61};
  EXPECT_EQ(dither_code_pixel_pair(samples, 9, 20), (0x80 | 0x40 | 0x20) | (0x08 | 0x01));
  EXPECT_EQ(dither_code_pixel_pair(samples, 110, 21), 0x20 | 0x01);
}

TEST(DitherRow332, ThresholdIsSubtractedBeforeTruncation) {
  const uint8_t zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t full[8] = {255, 255, 255, 255, 255, 255, 255, 255};
  const uint8_t bgr[9] = {0x40, 0x40, 0x80, 20, 20, 20, 255, 255, 255};
  uint8_t out[3];
  dither_row_332_ordered(bgr, out, 3, zero);
  EXPECT_EQ(out[0], 0x89);
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], 0xFF);
  dither_row_332_ordered(bgr, out, 3, full);  // t = 31
  EXPECT_EQ(out[0], 0x60 | 0x04 | 0x00);     // 97 red, 33 green and blue
  EXPECT_EQ(out[1], 0x00);                    // below the threshold: 0
  EXPECT_EQ(out[2], 0xFF);                    // 224 in every channel
}

TEST(PaletteNearest, ExactHitAndFirstOfEqualDistances) {
  std::vector<PaletteEntry> pal(256, PaletteEntry{200, 200, 200, 0});
  pal[5] = PaletteEntry{10, 10, 10, 0};
  pal[9] = PaletteEntry{10, 10, 10, 0};
  EXPECT_EQ(palette_nearest_index(10, 10, 10, pal.data()), 5);
  EXPECT_EQ(palette_nearest_index(11, 11, 11, pal.data()), 5);  // halved channels: distance 0
  EXPECT_EQ(palette_nearest_index(40, 40, 40, pal.data()), 5);
  EXPECT_EQ(palette_nearest_index(150, 150, 150, pal.data()), 0);
}

// Stored row 0 of a one-row 24-bit image of the given pixels (blue = green = red).
std::vector<int> diffusion_color_codes(const std::vector<int> &levels) {
  const int width = int(levels.size());
  int h = make(width, 1, 24, {}, [&](uint8_t *row, int) {
    for (int x = 0; x < width; ++x) std::memset(row + 3 * x, levels[size_t(x)], 3);
  });
  EXPECT_EQ(IMG_diffusion_color(h), 0);
  std::vector<int> codes;
  for (int x = 0; x < width; ++x) codes.push_back(nibble(h, x, 0));
  IMG_delete_bitmap(h);
  return codes;
}

TEST(DiffusionColor, ThresholdsAndFlooredBurkesShares) {
  // 200 is grey 128 (code 7) and carries +72: 218 stays 7, 200 + 9 + 22 = 231 turns bright.
  EXPECT_EQ(diffusion_color_codes({200, 200, 200}), (std::vector<int>{7, 7, 15}));
  // 230 is white with error -25; its share -25 >> 2 = -7 (not -6) leaves 227 at 220.
  EXPECT_EQ(diffusion_color_codes({230, 227}), (std::vector<int>{15, 7}));
  EXPECT_EQ(diffusion_color_codes({100, 181, 221}), (std::vector<int>{0, 7, 15}));
  // 170 passes +42 and +21 on: 250 + 42 = 292 is clamped to white with no
  // error, so 152 + 21 = 173 stays black (an unclamped +37 would add 9 and
  // make it grey).
  EXPECT_EQ(diffusion_color_codes({170, 250, 152}), (std::vector<int>{0, 15, 0}));
}

TEST(DiffusionColor, ErrorReachesTheNextStoredRow) {
  // Column of two 200-grey pixels: row 1 receives 72 >> 2 = 18 from row 0.
  // 218 stays code 7; a third row gets 90 >> 2 = 22 plus nothing else: bright.
  int h = make(1, 3, 24, {}, [](uint8_t *row, int) { std::memset(row, 200, 3); });
  ASSERT_EQ(IMG_diffusion_color(h), 0);
  EXPECT_EQ(nibble(h, 0, 0), 7);
  EXPECT_EQ(nibble(h, 0, 1), 7);
  EXPECT_EQ(nibble(h, 0, 2), 15);
  IMG_delete_bitmap(h);
}

TEST(MediancutColor, PaletteAndPixelsFollowTheDitherMode) {
  struct Case {
    int mode;
    int red_index;
  } cases[] = {{1, 224}, {2, 249}};
  for (const Case &c : cases) {
    dither_mode() = c.mode;
    int h = uniform_bgr(7, 3, 0, 0, 255);
    ASSERT_EQ(IMG_mediancut_color(h), 0);
    ImageSlot *slot = slot_get(h);
    EXPECT_EQ(slot->dib->bits, 8);
    for (int i = 0; i < 256; ++i) {
      uint8_t b, g, r;
      dither_palette_entry(i, &b, &g, &r);
      const PaletteEntry &p = slot->dib->palette[i];
      ASSERT_TRUE(p.blue == b && p.green == g && p.red == r && p.zero == 0)
          << c.mode << " entry " << i << ": " << int(p.blue) << "," << int(p.green) << "," << int(p.red);
    }
    for (int r = 0; r < 3; ++r)
      for (int x = 0; x < 7; ++x) EXPECT_EQ(byte_at(h, x, r), c.red_index) << c.mode;
    IMG_delete_bitmap(h);
  }
  dither_mode() = 1;
}

TEST(MediancutColor, DiffusionKeepsTheMeanOfAGrey) {
  // Grey 100 lies between cube levels; the dithered mean must stay close.
  int h = uniform_bgr(32, 32, 100, 100, 100);
  ASSERT_EQ(IMG_mediancut_color(h), 0);
  const PaletteEntry *pal = slot_get(h)->dib->palette;
  double sum = 0;
  std::set<int> used;
  for (int r = 0; r < 32; ++r)
    for (int x = 0; x < 32; ++x) {
      const PaletteEntry &p = pal[byte_at(h, x, r)];
      sum += (p.blue + p.green + p.red) / 3.0;
      used.insert(byte_at(h, x, r));
    }
  EXPECT_NEAR(sum / 1024, 100, 4);
  EXPECT_GT(used.size(), 1u);
  IMG_delete_bitmap(h);
}

TEST(PopularityColor, ListsCodesByFallingFrequencyThenRepeats4095) {
  // 10 red, 6 green, 3 blue, 1 black pixel, 32-bit blue-green-red-x rows.
  const int width = 20;
  auto colour_of = [](int x) {
    if (x < 10) return std::array<int, 3>{0, 0, 255};
    if (x < 16) return std::array<int, 3>{0, 255, 0};
    if (x < 19) return std::array<int, 3>{255, 0, 0};
    return std::array<int, 3>{0, 0, 0};
  };
  int h = make(width, 1, 32, {}, [&](uint8_t *row, int) {
    for (int x = 0; x < width; ++x) {
      auto c = colour_of(x);
      row[4 * x] = uint8_t(c[0]), row[4 * x + 1] = uint8_t(c[1]), row[4 * x + 2] = uint8_t(c[2]);
    }
  }, IMG_COMPRESSION_BGRX);
  ASSERT_EQ(IMG_popularity_color(h), 0);
  ImageSlot *slot = slot_get(h);
  ASSERT_EQ(slot->dib->bits, 8);
  const PaletteEntry *p = slot->dib->palette;
  auto rgb = [&](int k) { return std::array<int, 3>{p[k].red, p[k].green, p[k].blue}; };
  EXPECT_EQ(rgb(0), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(rgb(1), (std::array<int, 3>{240, 0, 0}));
  EXPECT_EQ(rgb(2), (std::array<int, 3>{0, 240, 0}));
  EXPECT_EQ(rgb(3), (std::array<int, 3>{0, 0, 240}));
  EXPECT_EQ(rgb(4), (std::array<int, 3>{0, 0, 0}));  // black again: its counter was kept
  for (int k = 5; k < 256; ++k) ASSERT_EQ(rgb(k), (std::array<int, 3>{240, 240, 240})) << k;
  const int want[] = {1, 2, 3, 0};
  for (int x = 0; x < width; ++x)
    EXPECT_EQ(byte_at(h, x, 0), want[x < 10 ? 0 : x < 16 ? 1 : x < 19 ? 2 : 3]) << x;
  IMG_delete_bitmap(h);
}

// Refusals and bad handles of every reduction.
TEST(Reductions, RefusedDepthsAndHandles) {
  int one = make(8, 2, 1, {}, [](uint8_t *row, int) { row[0] = 0xAA; });
  int eight = make(8, 2, 8, grey_ramp(), [](uint8_t *row, int) { row[0] = 7; });
  int sixteen = make(8, 2, 16, grey_ramp(), [](uint8_t *, int) {});
  struct Case {
    const char *name;
    int (*fn)(int);
    int one_bit, eight_bit;
  } cases[] = {{"bayer", IMG_bayer_color, IMG_ERR_UNKNOWN, 0},
               {"diffusion", IMG_diffusion_color, IMG_ERR_UNKNOWN, 0},
               {"mediancut", IMG_mediancut_color, IMG_ERR_DEPTH, 0},
               {"popularity", IMG_popularity_color, IMG_ERR_UNKNOWN, IMG_ERR_UNKNOWN}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.fn(one), c.one_bit) << c.name;
    EXPECT_EQ(slot_get(one)->dib->bits, 1) << c.name;
    EXPECT_EQ(c.fn(-5), IMG_ERR_HANDLE) << c.name;
    EXPECT_EQ(c.fn(9999), IMG_ERR_HANDLE) << c.name;
  }
  EXPECT_EQ(IMG_popularity_color(eight), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMG_popularity_color(sixteen), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMG_mediancut_color(sixteen), 0);
  IMG_delete_bitmap(one);
  IMG_delete_bitmap(eight);
  IMG_delete_bitmap(sixteen);
}

// A stop by the status callback leaves the slot with its own bitmap; one-row
// images go through every reduction.
TEST(Reductions, StatusStopKeepsTheSlotAndOneRowWorks) {
  int (*ops[])(int) = {IMG_bayer_color, IMG_diffusion_color, IMG_mediancut_color,
                       IMG_popularity_color};
  for (auto op : ops) {
    int h = uniform_bgr(5, 4, 10, 120, 250);
    BitmapHeaderBlock *before = slot_get(h)->dib;
    IMG_set_statusbar(-18, stop_answer, 1);
    EXPECT_EQ(op(h), -18);
    IMG_set_statusbar(0, nullptr, 0);
    EXPECT_EQ(slot_get(h)->dib, before);
    EXPECT_EQ(slot_get(h)->dib->bits, 24);
    EXPECT_EQ(slot_get(h)->bytes_per_line, 16);
    IMG_delete_bitmap(h);

    int one_row = uniform_bgr(3, 1, 10, 120, 250);
    EXPECT_EQ(op(one_row), 0);
    EXPECT_LT(slot_get(one_row)->dib->bits, 24);
    IMG_delete_bitmap(one_row);
  }
}

TEST(Reductions, WindowLevelTablesAreDroppedExceptByPopularity) {
  int (*drops[])(int) = {IMG_bayer_color, IMG_diffusion_color, IMG_mediancut_color};
  for (auto op : drops) {
    int h = make(4, 2, 1, {}, [](uint8_t *, int) {});
    ImageSlot *slot = slot_get(h);
    slot->window_level_active = 1;
    slot->window_level_8 = static_cast<uint8_t *>(mem_alloc(256));
    slot->window_level_16 = static_cast<uint8_t *>(mem_alloc(256));
    EXPECT_LT(op(h), 0);  // refused, yet the tables are gone
    EXPECT_EQ(slot->window_level_active, 0);
    EXPECT_EQ(slot->window_level_8, nullptr);
    EXPECT_EQ(slot->window_level_16, nullptr);
    IMG_delete_bitmap(h);
  }
  int h = uniform_bgr(4, 2, 1, 2, 3);
  ImageSlot *slot = slot_get(h);
  slot->window_level_active = 1;
  slot->window_level_8 = static_cast<uint8_t *>(mem_alloc(256));
  EXPECT_EQ(IMG_popularity_color(h), 0);
  EXPECT_EQ(slot->window_level_active, 1);
  EXPECT_NE(slot->window_level_8, nullptr);
  IMG_delete_bitmap(h);
}

// Against netpbm's quantiser: an image of 12 colours on the 16-step grid is
// reproduced without loss by both.
TEST(PopularityColor, LosslessOnFewGridColoursLikePnmquant) {
  if (!have_tool("pnmquant") || !have_tool("pnmtoplainpnm")) GTEST_SKIP() << "netpbm missing";
  const int width = 24, height = 6;
  auto colour = [](int x, int y) {
    int k = (x / 2 + y) % 12;
    return std::array<int, 3>{(k * 16) % 256, (k * 48) % 256, 240 - k * 16};  // r, g, b
  };
  const std::string dir = ::testing::TempDir();
  {
    std::ofstream ppm(dir + "pop_in.ppm");
    ppm << "P3\n" << width << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        auto c = colour(x, y);
        ppm << c[0] << " " << c[1] << " " << c[2] << "\n";
      }
  }
  ASSERT_EQ(run("pnmquant 256 " + dir + "pop_in.ppm 2>/dev/null | pnmtoplainpnm > " + dir +
                "pop_out.ppm"), 0);
  std::ifstream in(dir + "pop_out.ppm");
  std::string magic;
  int w, hh, maxval;
  in >> magic >> w >> hh >> maxval;
  ASSERT_EQ(w, width);
  int tool_errors = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int r, g, b;
      in >> r >> g >> b;
      tool_errors += colour(x, y) != std::array<int, 3>{r, g, b};
    }
  EXPECT_EQ(tool_errors, 0);

  int h = make(width, height, 24, {}, [&](uint8_t *row, int r) {
    for (int x = 0; x < width; ++x) {
      auto c = colour(x, height - 1 - r);
      row[3 * x] = uint8_t(c[2]), row[3 * x + 1] = uint8_t(c[1]), row[3 * x + 2] = uint8_t(c[0]);
    }
  });
  ASSERT_EQ(IMG_popularity_color(h), 0);
  const PaletteEntry *p = slot_get(h)->dib->palette;
  int our_errors = 0;
  for (int r = 0; r < height; ++r)
    for (int x = 0; x < width; ++x) {
      const PaletteEntry &e = p[byte_at(h, x, r)];
      our_errors += colour(x, height - 1 - r) != std::array<int, 3>{e.red, e.green, e.blue};
    }
  EXPECT_EQ(our_errors, 0);
  IMG_delete_bitmap(h);
}

}  // namespace

// ---- Octree reduction ------------------------------------------------------

namespace octree_cases {

using Bgr = std::array<int, 3>;

int bgr_slot(int width, int height, const std::function<Bgr(int, int)> &colour) {
  return make(width, height, 24, {}, [&](uint8_t *row, int r) {
    for (int x = 0; x < width; ++x) {
      Bgr c = colour(x, r);
      row[3 * x] = uint8_t(c[0]), row[3 * x + 1] = uint8_t(c[1]), row[3 * x + 2] = uint8_t(c[2]);
    }
  });
}

Bgr entry(int h, int k) {
  const PaletteEntry &p = slot_get(h)->dib->palette[k];
  return Bgr{p.blue, p.green, p.red};
}

TEST(OctreeColor, FewColoursKeepTheirOwnLeavesInTreeOrder) {
  // Child index at the top level is 4 x blue + 2 x green + red bit 7: black,
  // red, green, blue, white in tree order.
  const Bgr colours[5] = {{255, 255, 255}, {255, 0, 0}, {0, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (int bits : {8, 4}) {
    int h = bgr_slot(5, 2, [&](int x, int r) { return colours[(x + r) % 5]; });  // odd width
    ASSERT_EQ(IMG_octree_color(h, bits, nullptr, 256), 5) << bits;
    const Bgr order[5] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(entry(h, k), order[k]) << bits << " entry " << k;
    for (int r = 0; r < 2; ++r)  // row 1 runs right to left
      for (int x = 0; x < 5; ++x) {
        const int index = bits == 8 ? byte_at(h, x, r) : nibble(h, x, r);
        EXPECT_EQ(entry(h, index), colours[(x + r) % 5]) << bits << " x " << x << " r " << r;
      }
    if (bits == 4) {
      EXPECT_EQ(nibble(h, 5, 0), 0);
    }
    EXPECT_EQ(slot_get(h)->dib->bits, bits);
    IMG_delete_bitmap(h);
  }
}

TEST(OctreeColor, LimitIsClampedAndMappingUsesOnlyProducedEntries) {
  struct Case {
    int colours, bits, at_most;
  } cases[] = {{2, 8, 8}, {1000, 8, 256}, {256, 4, 16}, {40, 8, 40}};
  for (const Case &c : cases) {
    // 64 x 64 ramps: thousands of colours.
    int h = bgr_slot(64, 64, [](int x, int r) { return Bgr{x * 4, r * 4, (x + r) * 2}; });
    const int count = IMG_octree_color(h, c.bits, nullptr, c.colours);
    EXPECT_GT(count, c.at_most / 2) << c.colours;
    EXPECT_LE(count, c.at_most) << c.colours;
    double error = 0;
    for (int r = 0; r < 64; ++r)
      for (int x = 0; x < 64; ++x) {
        const int index = c.bits == 8 ? byte_at(h, x, r) : nibble(h, x, r);
        ASSERT_LT(index, count);
        Bgr e = entry(h, index), want{x * 4, r * 4, (x + r) * 2};
        for (int k = 0; k < 3; ++k) error += std::abs(e[size_t(k)] - want[size_t(k)]);
      }
    if (c.at_most >= 40) {
      EXPECT_LT(error / (64 * 64 * 3), 16) << c.colours;
    }
    IMG_delete_bitmap(h);
  }
}

TEST(OctreeColor, CallerPaletteIsReorderedAndReadOnlyToItsCount) {
  std::vector<PaletteEntry> pal(16);
  for (int i = 0; i < 16; ++i) pal[size_t(i)] = PaletteEntry{uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 5), 9};
  int h = bgr_slot(6, 3, [](int x, int r) { return Bgr{x * 40, 200, r * 60}; });
  ASSERT_EQ(IMG_octree_color(h, 4, pal.data(), 16), 16);
  std::multiset<Bgr> given, got;
  for (int i = 0; i < 16; ++i) {
    given.insert(Bgr{pal[size_t(i)].blue, pal[size_t(i)].green, pal[size_t(i)].red});
    got.insert(entry(h, i));
  }
  EXPECT_EQ(given, got);
  IMG_delete_bitmap(h);

  // Three entries and a count of 3: the limit becomes 8, yet only three are read.
  std::vector<PaletteEntry> three = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}};
  h = bgr_slot(4, 2, [](int x, int) { return x < 2 ? Bgr{0, 0, 0} : Bgr{250, 250, 250}; });
  ASSERT_EQ(IMG_octree_color(h, 8, three.data(), 3), 3);
  EXPECT_EQ(entry(h, byte_at(h, 3, 0)), (Bgr{255, 255, 255}));
  IMG_delete_bitmap(h);
}

TEST(OctreeColor, RefusalsAndStatusStop) {
  int four = make(4, 2, 4, {}, [](uint8_t *, int) {});
  int sixteen = make(4, 2, 16, grey_ramp(), [](uint8_t *, int) {});
  int eight = make(4, 2, 8, grey_ramp(), [](uint8_t *row, int r) { row[0] = uint8_t(r * 99); });
  EXPECT_EQ(IMG_octree_color(four, 8, nullptr, 16), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_octree_color(sixteen, 8, nullptr, 16), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_octree_color(eight, 5, nullptr, 16), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_octree_color(-2, 8, nullptr, 16), IMG_ERR_HANDLE);
  BitmapHeaderBlock *before = slot_get(eight)->dib;
  IMG_set_statusbar(-4, stop_answer, 1);
  EXPECT_EQ(IMG_octree_color(eight, 8, nullptr, 16), -4);
  IMG_set_statusbar(0, nullptr, 0);
  EXPECT_EQ(slot_get(eight)->dib, before);
  EXPECT_EQ(IMG_octree_color(eight, 8, nullptr, 16), 2);  // grey 0 and 99
  for (int h : {four, sixteen, eight}) IMG_delete_bitmap(h);
}

}  // namespace octree_cases
