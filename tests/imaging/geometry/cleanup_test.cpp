// Tonal operations, 3x3 filters, rectangle fill, page analysis and the
// clean-up of scanned pages, on small pages built here (the filters also
// against ImageMagick's convolution).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "pixel_slots.h"

using namespace pixtest;

namespace {

// Every channel of every pixel starts at v, three bytes per pixel in rows without padding. The
// cast to size_t comes first so the product is not computed in int.
Pnm blank(int w, int h, uint8_t v) {
  Pnm p;
  p.width = w;
  p.height = h;
  p.rgb.assign(size_t(w) * h * 3, v);
  return p;
}

// No bounds check: x must lie in 0..width-1 and y in 0..height-1. Row 0 is the top row, and the
// offset is widened to size_t before it is multiplied.
void put(Pnm &p, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t *q = &p.rgb[3 * (size_t(y) * p.width + x)];
  q[0] = r, q[1] = g, q[2] = b;
}
void put(Pnm &p, int x, int y, uint8_t v) { put(p, x, y, v, v, v); }

// Both corners are inclusive, so box(p, 10, 30, 59, 30, 0) sets 50 pixels, not 49. An x1 or y1
// below its partner draws nothing.
void box(Pnm &p, int x0, int y0, int x1, int y1, uint8_t v) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) put(p, x, y, v);
}

// Grey (first channel) of pixel x, y of a slot.
int grey_at(int handle, int x, int y) {
  // The handle must be live, since the slot is dereferenced unchecked. The slot's pixels are
  // fetched anew on each call, so the value shows the current state of the image, at the cost of a
  // full fetch per pixel read.
  ImageSlot *s = slot_get(handle);
  return slot_rgb(handle)[3 * (size_t(y) * s->width + x)];
}

std::vector<uint8_t> rgb_at(int handle, int x, int y) {
  ImageSlot *s = slot_get(handle);
  auto all = slot_rgb(handle);
  const size_t o = 3 * (size_t(y) * s->width + x);
  return {all[o], all[o + 1], all[o + 2]};
}

// Only the first channel is tested, which is enough for grey and 1-bit pages. A colour pixel with
// red 0 would count as black too.
int count_black(int handle) {
  int n = 0;
  const auto rgb = slot_rgb(handle);
  for (size_t i = 0; i < rgb.size(); i += 3) n += rgb[i] == 0;
  return n;
}

// Stored pixel bytes of a slot as run rows or packed rows (for "unchanged").
std::vector<uint8_t> snapshot(int handle) {
  ImageSlot *s = slot_get(handle);
  std::vector<uint8_t> out = slot_rgb(handle);
  // The storage form and the depth are appended to the pixel values, so a slot that was converted
  // to other rows or another depth differs from its earlier snapshot even when it shows the same
  // picture.
  out.push_back(uint8_t(s->is_runs));
  out.push_back(uint8_t(s->dib->bits));
  return out;
}

// Status-bar callback that returns 0 twice and -18 from the third call on. The counter is static
// because the callback is a plain function without state of its own, so a test must set it back to
// 0 before each use.
struct StopAfter {
  static int calls;
  static int callback(intptr_t, int) { return ++calls > 2 ? -18 : 0; }
};
int StopAfter::calls = 0;

// The same seed gives the same picture on every run, as the sequence of mt19937 is fixed by the
// C++ standard. All three channels are drawn first, then green and blue are overwritten with red
// to make the pixel grey.
Pnm random_grey(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Pnm p = blank(w, h, 0);
  for (auto &v : p.rgb) v = uint8_t(rng());
  for (size_t i = 0; i < p.rgb.size(); i += 3) p.rgb[i + 1] = p.rgb[i + 2] = p.rgb[i];
  return p;
}

// A grey page becomes binary PGM (P5) with the first byte of each triple, anything else binary PPM
// (P6) with all bytes. The loop step of 3 or 1 makes that choice.
bool write_pnm(const Pnm &p, const std::string &path, bool grey) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P%d\n%d %d\n255\n", grey ? 5 : 6, p.width, p.height);
  for (size_t i = 0; i < p.rgb.size(); i += grey ? 3 : 1) std::fputc(p.rgb[i], f);
  std::fclose(f);
  return true;
}

}  // namespace

// ---- Tonal operations -------------------------------------------------------

TEST(Tone, EqualizeAndWindowLevel) {
  // Half the pixels are 0 and half 255. The expected levels are the cumulative share of the pixels
  // times 255: 4 of 8 gives 127.5, cut to 127, and 8 of 8 gives 255.
  Pnm half = blank(4, 2, 0);
  box(half, 0, 1, 3, 1, 255);
  const int h = make_slot(half, 8);
  EXPECT_EQ(IMG_histogram_equalize(h), 0);
  EXPECT_EQ(grey_at(h, 0, 0), 127);
  EXPECT_EQ(grey_at(h, 0, 1), 255);
  IMG_delete_bitmap(h);

  Pnm levels = blank(3, 1, 0);
  put(levels, 0, 0, 50), put(levels, 1, 0, 100), put(levels, 2, 0, 150);
  const int w = make_slot(levels, 8);
  // With bounds 0, 0 the window is taken from the levels on the page, here 50 to 150. Level 100
  // lies halfway, 50 * 255 / 100 = 127.5, and is expected as 128, so this table rounds where
  // equalizing cuts.
  EXPECT_EQ(IMG_window_level(w, 0, 0, 1), 0);
  ImageSlot *s = slot_get(w);
  ASSERT_NE(s->window_level_8, nullptr);
  EXPECT_EQ(s->window_level_8[50], 0);
  EXPECT_EQ(s->window_level_8[100], 128);
  EXPECT_EQ(s->window_level_8[150], 255);
  // A window of no width is a threshold at its bound, not a division by 0.
  EXPECT_EQ(IMG_window_level(w, 100, 100, 1), 0);
  EXPECT_EQ(s->window_level_8[99], 0);
  EXPECT_EQ(s->window_level_8[100], 255);
  // A last argument of 0 switches the window off: the table must be gone and the active flag
  // cleared.
  EXPECT_EQ(IMG_window_level(w, 0, 0, 0), 0);
  EXPECT_EQ(s->window_level_8, nullptr);
  EXPECT_EQ(s->window_level_active, 0);
  IMG_delete_bitmap(w);

  // The range found on this page is empty, 80 to 80, and the call must still succeed and leave a
  // 16-bit table.
  const int w16 = make_slot(blank(2, 2, 80), 16);  // one level only
  EXPECT_EQ(IMG_window_level(w16, 0, 0, 1), 0);
  ASSERT_NE(slot_get(w16)->window_level_16, nullptr);
  IMG_delete_bitmap(w16);

  // Equalizing and windowing refuse 24-bit slots, while IMG_set_lut accepts them and stores
  // contrast and brightness in the slot.
  const int c = make_slot(blank(2, 2, 9), 24);
  EXPECT_EQ(IMG_histogram_equalize(c), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_window_level(c, 0, 10, 1), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_set_lut(c, 120, -5), 0);
  EXPECT_EQ(slot_get(c)->contrast, 120);
  EXPECT_EQ(slot_get(c)->brightness, -5);
  IMG_delete_bitmap(c);
  // The handle is used after its deletion on purpose: it must be refused, not reach the old slot.
  EXPECT_EQ(IMG_set_lut(c, 1, 1), IMG_ERR_HANDLE);
}

// ---- 3x3 filters ------------------------------------------------------------

TEST(Filter, SharpenStrengthsShareCentreWeights) {
  const Pnm src = random_grey(9, 7, 3);
  // Each run filters a fresh slot made from the same source, so results of different strengths can
  // be compared and do not build on each other.
  auto run = [&](int strength) {
    const int h = make_slot(src, 8);
    EXPECT_EQ(IMG_sharpen_bitmap(h, strength), 0);
    auto out = slot_rgb(h);
    IMG_delete_bitmap(h);
    return out;
  };
  // Strengths 0 and 5 share one centre weight, 16 and 31 another. Nearby strengths therefore give
  // identical pixels, and only 0 against 16 must differ.
  EXPECT_EQ(run(5), run(0));
  EXPECT_EQ(run(16), run(31));
  EXPECT_NE(run(0), run(16));
  // Softening with centre 17 at an interior pixel.
  const auto soft = run(0);
  // Eight neighbours of weight 1 and a centre of 17 add up to 25, the divisor below. The index 3 *
  // (3 * 9 + 4) is the red byte of pixel 4, 3 in a row of 9.
  int sum = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) sum += src.grey(4 + dx, 3 + dy) * (dx || dy ? 1 : 17);
  EXPECT_EQ(soft[3 * (3 * 9 + 4)], sum / 25);
  // Sharpening 2 x source - smoothed (centre 15), limited.
  const auto sharp = run(16);
  // Taking the centre off twice turns its weight from 17 into 15 without a second loop, and the
  // divisor falls from 25 to 8 + 15 = 23.
  int sum15 = sum - 2 * src.grey(4, 3);
  EXPECT_EQ(sharp[3 * (3 * 9 + 4)], std::clamp(2 * src.grey(4, 3) - sum15 / 23, 0, 255));
  // Edge columns keep their values.
  EXPECT_EQ(sharp[3 * (3 * 9)], src.grey(0, 3));
  // Huge strengths stay in range.
  EXPECT_EQ(run(100000).size(), soft.size());
  // The result is dropped, but the lambda itself still checks that the call returns 0.
  run(-100000);

  const int bw = make_slot(blank(8, 8, 255), 1);
  EXPECT_EQ(IMG_sharpen_bitmap(bw, 20), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMG_process_bitmap(bw, 1, nullptr), IMG_ERR_UNKNOWN);
  IMG_delete_bitmap(bw);
}

// 4-bit pixels are filtered as nibbles (centre 9 + k), 16-bit ones as
// 16-bit samples.
TEST(Filter, SharpenNibblesAndWideSamples) {
  // A 4-bit level v reads back as 17 * v, so the page holds nibble 6 with a single 15 in the
  // middle, and the expected values below are worked out in nibbles.
  Pnm p = blank(5, 3, 17 * 6);
  put(p, 2, 1, 17 * 15);
  const int n = make_slot(p, 4);
  EXPECT_EQ(IMG_sharpen_bitmap(n, 0), 0);
  // Centre weight 9 gives the divisor 17: (48 + 135) / 17 = 10, read back as 170. Filtering the
  // expanded bytes with the 8-bit weights would give another value.
  EXPECT_EQ(grey_at(n, 2, 1), 17 * ((8 * 6 + 9 * 15) / 17));
  // The neighbour sees the bright pixel once among its eight: (42 + 15 + 54) / 17 = 6, so it stays
  // at 102.
  EXPECT_EQ(grey_at(n, 1, 1), 17 * ((7 * 6 + 15 + 9 * 6) / 17));
  IMG_delete_bitmap(n);
  const int w = make_slot(p, 16);
  uint8_t *px = dib_pixels(slot_get(w)->dib);
  const int line = slot_get(w)->bytes_per_line;
  // Column 2 of memory row 1, low byte first. In a page of three rows the middle one is row 1 from
  // either end, so the storage order does not matter here.
  const int before = px[line + 4] | px[line + 5] << 8;
  EXPECT_EQ(IMG_sharpen_bitmap(w, 16), 0);
  // Centre 15: 2 x source - (ring + 15 x source) / 23, in 16 bits.
  int ring = 0;
  // The sum over the ring counts on make_slot putting the grey value in the high byte and 7 * x +
  // y in the low byte. If that pattern changes, this formula must follow.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx || dy) ring += 17 * 6 * 256 + (2 + dx) * 7 + (1 + dy);
  // The centre is so much brighter than its ring that the result passes 65535 and is cut there, so
  // this case also covers the upper limit of 16-bit samples.
  const int expect = std::clamp(2 * before - (ring + 15 * before) / 23, 0, 65535);
  // The pixel pointer is fetched again because the test must not count on the filter keeping the
  // same buffer.
  px = dib_pixels(slot_get(w)->dib);
  EXPECT_EQ(px[line + 4] | px[line + 5] << 8, expect);
  IMG_delete_bitmap(w);
}

// Kind 8 adds the eight neighbours and gives the centre no weight. Each neighbour of the lone
// pixel sees 255 once, while the pixel itself sees only zeros and turns black.
TEST(Filter, KindEightSpreadsALonePixel) {
  Pnm p = blank(5, 5, 0);
  put(p, 2, 2, 255);
  const int h = make_slot(p, 8);
  EXPECT_EQ(IMG_process_bitmap(h, 8, nullptr), 0);
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x) EXPECT_EQ(grey_at(h, x, y), x == 2 && y == 2 ? 0 : 255) << x << y;
  IMG_delete_bitmap(h);
}

// Kinds 1-9 against ImageMagick's convolution (the kernels are symmetric
// under a half turn, so its mirrored kernel is the same); sums are limited
// to 0..255 by both. The first and last column keep their values here.
TEST(Filter, KindsMatchImageMagickConvolution) {
  if (std::system("test -x /usr/bin/convert") != 0) GTEST_SKIP() << "imagemagick not installed";
  // The index is the kind. Entry 0 stays null because kind 0 takes its kernel from the caller, and
  // the loop starts at 1.
  static const char *kKernels[10] = {
      nullptr, "0,1,0 1,-4,1 0,1,0", "-1,-1,-1 -1,8,-1 -1,-1,-1", "-1,-1,-1 2,2,2 -1,-1,-1",
      "-1,2,-1 -1,2,-1 -1,2,-1", "2,-1,-1 -1,2,-1 -1,-1,2", "-1,-1,2 -1,2,-1 2,-1,-1",
      "0,-1,0 -1,5,-1 0,-1,0", "1,1,1 1,0,1 1,1,1", "-1,0,-1 0,4,0 -1,0,-1"};
  const Pnm src = random_grey(23, 11, 7);
  Pnm colour = random_grey(13, 6, 9);
  // Red is multiplied by 1, green by 2 and blue by 3, modulo 256, so the channels differ and a
  // filter that mixes them up is noticed.
  for (size_t i = 0; i < colour.rgb.size(); ++i) colour.rgb[i] = uint8_t(colour.rgb[i] * (i % 3 + 1));
  const std::string dir = ::testing::TempDir();
  for (int bits : {8, 24}) {
    const Pnm &in = bits == 8 ? src : colour;
    const std::string input = dir + "/conv_in.pnm", output = dir + "/conv_out.pnm";
    ASSERT_TRUE(write_pnm(in, input, bits == 8));
    for (int kind = 1; kind <= 9; ++kind) {
      // The single quotes keep the kernel, which contains a space between its rows, one argument
      // for the shell.
      const std::string cmd = "/usr/bin/convert " + input + " -morphology Convolve '3x3: " +
                              kKernels[kind] + "' " + output;
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      Pnm expect;
      ASSERT_TRUE(read_pnm(output, &expect));
      const int h = make_slot(in, bits);
      ASSERT_EQ(IMG_process_bitmap(h, kind, nullptr), 0);
      const auto got = slot_rgb(h);
      IMG_delete_bitmap(h);
      // Mismatches are counted so that a wrong kernel gives one failure with its number, not one
      // per pixel. Top and bottom rows are compared too, so the missing row must be handled as in
      // ImageMagick, which repeats the edge.
      int bad = 0;
      for (int y = 0; y < in.height; ++y)
        for (int x = 1; x + 1 < in.width; ++x)
          for (int c = 0; c < 3; ++c) bad += got[3 * (size_t(y) * in.width + x) + c] != expect.at(x, y)[c];
      EXPECT_EQ(bad, 0) << "bits " << bits << " kind " << kind;
    }
  }
}

TEST(Filter, CallerKernelRowOrder) {
  // Weight 1 on k8 only: the row above on screen (next in memory) moves down.
  Pnm p = blank(3, 4, 0);
  // The middle column holds 10, 20, 30, 40 from top to bottom, so each result shows which row it
  // was read from.
  for (int y = 0; y < 4; ++y) put(p, 1, y, uint8_t(10 * y + 10));
  const int h = make_slot(p, 8);
  const signed char k[9] = {0, 0, 0, 0, 0, 0, 0, 1, 0};
  // Kind 0 without a kernel is refused, and the slot must stay as it was, since the next call
  // filters the same one.
  EXPECT_EQ(IMG_process_bitmap(h, 0, nullptr), IMG_ERR_BAD_NAME);
  EXPECT_EQ(IMG_process_bitmap(h, 0, k), 0);
  EXPECT_EQ(grey_at(h, 1, 0), 10);  // the top row is its own row above
  EXPECT_EQ(grey_at(h, 1, 1), 10);
  // Row 3 must get the original 30 of row 2. If rows were overwritten before the next one had read
  // them, the 10 of the top row would run down the whole column.
  EXPECT_EQ(grey_at(h, 1, 3), 30);
  IMG_delete_bitmap(h);
}

TEST(Filter, DeepDespeckleAndErosion) {
  Pnm p = blank(5, 5, 200);
  put(p, 2, 2, 0);
  const int h = make_slot(p, 8);
  EXPECT_EQ(IMG_despeckle_bitmap(h, 5), 0);
  // The centre has weight 2 and the divisor is 10. The dark pixel gets 8 * 200 / 10 = 160; its
  // neighbour at 1, 1 has seven bright neighbours and its own 200 twice, so 9 * 200 / 10 = 180.
  EXPECT_EQ(grey_at(h, 2, 2), 200 * 8 / 10);
  EXPECT_EQ(grey_at(h, 1, 1), 200 * 9 / 10);
  IMG_delete_bitmap(h);
  // Erosion takes the 3x3 minimum: the dark pixel grows, unlike dilation.
  const int e = make_slot(p, 8);
  EXPECT_EQ(IMGLOW_image_erosion(e, 0), 0);
  EXPECT_EQ(grey_at(e, 1, 1), 0);
  EXPECT_EQ(grey_at(e, 3, 3), 0);
  IMG_delete_bitmap(e);
  const int d = make_slot(p, 8);
  EXPECT_EQ(IMGLOW_image_dilation(d, 0), 0);
  // A 3x3 maximum would give 200 here. The expected 255 shows that dilation of grey pages is not
  // the counterpart of the minimum used by erosion.
  EXPECT_EQ(grey_at(d, 2, 2), 255);
  IMG_delete_bitmap(d);
}

// Grey erosion against netpbm's (the first and last column keep their
// values here).
TEST(Filter, ErosionMatchesNetpbm) {
  if (std::system("test -x /usr/bin/pgmmorphconv") != 0) GTEST_SKIP() << "netpbm not installed";
  const Pnm src = random_grey(31, 17, 11);
  const std::string dir = ::testing::TempDir(), input = dir + "/erode_in.pgm",
                    shape = dir + "/erode_shape.pbm", output = dir + "/erode_out.pgm";
  ASSERT_TRUE(write_pnm(src, input, true));
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the command below reads it.
  std::ofstream(shape) << "P1\n3 3\n0 0 0\n0 0 0\n0 0 0\n";
  ASSERT_EQ(std::system(("/usr/bin/pgmmorphconv -erode " + shape + " " + input + " > " + output).c_str()), 0);
  Pnm expect;
  ASSERT_TRUE(read_pnm(output, &expect));
  const int h = make_slot(src, 8);
  ASSERT_EQ(IMGLOW_image_erosion(h, 0), 0);
  int bad = 0;
  for (int y = 0; y < src.height; ++y)
    for (int x = 1; x + 1 < src.width; ++x) bad += grey_at(h, x, y) != expect.grey(x, y);
  EXPECT_EQ(bad, 0);
  IMG_delete_bitmap(h);
}

TEST(Filter, BilevelErosionAndDilation) {
  // Packed rows and run rows must give the same result, so the whole case runs once in each form.
  for (bool runs : {false, true}) {
    Pnm p = blank(9, 9, 255);
    put(p, 4, 4, 0);
    const int e = make_slot(p, 1);
    if (runs) { ASSERT_EQ(IMG_dib_to_runs(e), 0); }
    EXPECT_EQ(IMGLOW_image_erosion(e, 0), 0);
    EXPECT_EQ(count_black(e), 0);
    IMG_delete_bitmap(e);
    const int d = make_slot(p, 1);
    if (runs) { ASSERT_EQ(IMG_dib_to_runs(d), 0); }
    EXPECT_EQ(IMGLOW_image_dilation(d, 0), 0);
    // The pixel grows into a plus: itself and its four side neighbours, without the diagonals.
    EXPECT_EQ(count_black(d), 5);
    for (auto [x, y] : {std::pair{4, 4}, {3, 4}, {5, 4}, {4, 3}, {4, 5}}) EXPECT_EQ(grey_at(d, x, y), 0);
    // The slot must come back in the storage form it was given in.
    EXPECT_EQ(slot_get(d)->is_runs, runs);
    IMG_delete_bitmap(d);
  }
  // A solid block survives erosion; pages of one and two rows are judged
  // with the missing rows white.
  Pnm block = blank(12, 8, 255);
  box(block, 2, 2, 9, 5, 0);
  const int b = make_slot(block, 1);
  EXPECT_EQ(IMG_despeckle_bitmap(b, 20), 0);
  EXPECT_EQ(grey_at(b, 5, 3), 0);
  IMG_delete_bitmap(b);
  // With one row the neighbours above and below are both missing, with two rows one of them is.
  // The black pixel must survive either way.
  for (int rows : {1, 2}) {
    Pnm thin = blank(10, rows, 0);
    const int t = make_slot(thin, 1);
    ASSERT_EQ(IMG_dib_to_runs(t), 0);
    EXPECT_EQ(IMG_despeckle_bitmap(t, 10), 0);
    EXPECT_EQ(grey_at(t, 5, 0), 0);
    EXPECT_EQ(IMG_despeckle_bitmap(t, -10), 0);
    IMG_delete_bitmap(t);
  }
}

// Every filter stopped by the status bar leaves the slot as it was.
TEST(Filter, StopLeavesTheSlot) {
  const Pnm src = random_grey(20, 12, 5);
  // One page serves all the 1-bit cases: the lone pixel at 20, 8 is work for the despeckling and
  // the 36-pixel line for both line removals. There is no vertical line, but the last case passes
  // 1 as second argument, which removes lines of both directions.
  Pnm page = blank(40, 12, 255);
  box(page, 2, 4, 37, 4, 0);
  put(page, 20, 8, 0);
  // The lambdas capture nothing, so they convert to plain function pointers and share one table
  // with IMGLOW_text_repair.
  const struct {
    const char *name;
    int bits;
    int (*apply)(int);
  } cases[] = {
      {"sharpen", 8, [](int h) { return IMG_sharpen_bitmap(h, 40); }},
      {"process", 24, [](int h) { return IMG_process_bitmap(h, 7, nullptr); }},
      {"despeckle", 16, [](int h) { return IMG_despeckle_bitmap(h, 3); }},
      {"despeckle 1-bit", 1, [](int h) { return IMG_despeckle_bitmap(h, 20); }},
      {"erosion", 8, [](int h) { return IMGLOW_image_erosion(h, 0); }},
      {"text repair", 8, IMGLOW_text_repair},
      {"lines", 1, [](int h) { return IMGLOW_remove_lines(h, 0, 0, 10); }},
      {"vertical lines", 1, [](int h) { return IMGLOW_remove_lines(h, 1, 1, 3); }},
  };
  for (const auto &c : cases) {
    const int h = make_slot(c.bits == 1 ? page : src, c.bits);
    const auto before = snapshot(h);
    // The counter keeps its value between cases and must start at 0 for each. The third report
    // then stops the work, so every operation has to report at least three times to pass.
    StopAfter::calls = 0;
    IMG_set_statusbar(0, StopAfter::callback, 1);
    EXPECT_EQ(c.apply(h), -18) << c.name;
    // The callback is removed before the second pass, which would otherwise be stopped as well.
    IMG_set_statusbar(0, nullptr, 0);
    EXPECT_EQ(snapshot(h), before) << c.name;
    EXPECT_EQ(c.apply(h), 0) << c.name;
    // The second pass must change the slot. Without this check an operation that does nothing
    // would pass as one that restores everything.
    EXPECT_NE(snapshot(h), before) << c.name;
    IMG_delete_bitmap(h);
  }
}

// Rows longer than the 1 MiB work buffers of banded filters.
TEST(Filter, WideRows) {
  // A row is 400000 * 3 = 1200000 bytes, above 1 MiB = 1048576, so not even one row fits such a
  // buffer.
  Pnm p = blank(400000, 3, 100);
  put(p, 5, 1, 0);
  const int h = make_slot(p, 24);
  EXPECT_EQ(IMG_sharpen_bitmap(h, 0), 0);
  // Eight neighbours of 100 and a centre of 0 with weight 17 give 800 / 25 = 32.
  EXPECT_EQ(grey_at(h, 5, 1), 100 * 8 / 25);
  EXPECT_EQ(IMG_process_bitmap(h, 8, nullptr), 0);
  // The 1200 or so grey levels are not needed to overflow: eight neighbours of 100 already sum to
  // 800, which is limited to 255.
  EXPECT_EQ(grey_at(h, 1000, 1), 255);
  IMG_delete_bitmap(h);
}

TEST(Filter, TextRepairDarkensFaintStrokes) {
  Pnm p = blank(6, 5, 255);
  box(p, 0, 0, 5, 1, 200);  // faint rows: neighbourhoods below 2025
  const int h = make_slot(p, 8);
  EXPECT_EQ(IMGLOW_text_repair(h), 0);
  // The nine values around 2, 0 sum to 1800 if the top row is repeated, or 1965 if the missing row
  // counts as white. Both lie below 2025, while the white area further down reaches 9 * 255 =
  // 2295.
  EXPECT_EQ(grey_at(h, 2, 0), 150);
  EXPECT_EQ(grey_at(h, 0, 0), 200);  // first position of the row
  EXPECT_EQ(grey_at(h, 2, 4), 255);
  IMG_delete_bitmap(h);
  const int bw = make_slot(blank(8, 2, 255), 1);
  EXPECT_EQ(IMGLOW_text_repair(bw), IMG_ERR_UNKNOWN);
  IMG_delete_bitmap(bw);
  // The slot is already deleted here, yet the answer is IMG_ERR_UNAVAILABLE and not a handle
  // error.
  EXPECT_EQ(IMGLOW_remove_dot_shading(bw), IMG_ERR_UNAVAILABLE);
}

// ---- Rectangle fill and colour effects ----------------------------------------

TEST(EraseRect, ColoursModesAndClipping) {
  const int c = make_slot(blank(6, 4, 0), 24);
  // The colour has red in its lowest byte, so 0x0000FF is red. The rectangle is given as left,
  // top, width and height: 1, 1, 2, 2 covers columns and rows 1 to 2. The last argument is 1 to
  // fill inside and 0 to fill outside.
  EXPECT_EQ(IMG_erase_rect(c, 1, 1, 2, 2, 0x0000FF, 1), 0);
  EXPECT_EQ(rgb_at(c, 1, 1), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(rgb_at(c, 2, 2), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(rgb_at(c, 3, 1), (std::vector<uint8_t>{0, 0, 0}));
  const auto before = slot_rgb(c);
  // The rectangle covers the whole page, so filling outside it has nothing to paint.
  EXPECT_EQ(IMG_erase_rect(c, 0, 0, 6, 4, 0xFFFFFF, 0), 0);
  EXPECT_EQ(slot_rgb(c), before);
  // Rectangles reaching outside the image are clipped to it.
  EXPECT_EQ(IMG_erase_rect(c, 4, -3, 100, 5, 0x00FF00, 1), 0);
  EXPECT_EQ(rgb_at(c, 5, 0), (std::vector<uint8_t>{0, 255, 0}));
  EXPECT_EQ(rgb_at(c, 5, 2), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(IMG_erase_rect(c, -1000000, -1000000, 2000000, 2000000, 0, 1), 0);
  // 2147483000 + 2000 does not fit in an int, so the right edge must not be computed as a plain
  // int sum.
  EXPECT_EQ(IMG_erase_rect(c, 2147483000, 5, 2000, 2000, 0, 0), 0);
  IMG_delete_bitmap(c);

  const int g = make_slot(blank(5, 3, 0), 8);
  EXPECT_EQ(IMG_erase_rect(g, 1, 0, 1, 1, 0x1234, 1), 0);
  // An 8-bit page takes the low byte of the colour, 0x34. Rows are stored bottom up, so y = 0 of a
  // page of three rows is memory row 2.
  EXPECT_EQ(dib_pixels(slot_get(g)->dib)[2 * slot_get(g)->bytes_per_line + 1], 0x34);
  IMG_delete_bitmap(g);

  // Outside mode on a 1-bit page: a black frame around a white hole; the
  // slot leaves as run rows.
  const int b = make_slot(blank(16, 8, 255), 1);
  EXPECT_EQ(IMG_erase_rect(b, 2, 1, 10, 5, 0, 0), 0);
  EXPECT_EQ(slot_get(b)->is_runs, 1);
  EXPECT_EQ(count_black(b), 16 * 8 - 10 * 5);
  EXPECT_EQ(grey_at(b, 2, 1), 255);
  // Column 12 is the first one right of the hole, 2 + 10, and belongs to the frame.
  EXPECT_EQ(grey_at(b, 12, 1), 0);
  IMG_delete_bitmap(b);
}

TEST(ColourEffects, AntiqueAndRedEye) {
  const int a = make_slot(blank(100, 10, 255), 24);
  EXPECT_EQ(IMG_antique_effect(a), 0);
  EXPECT_EQ(rgb_at(a, 50, 5), (std::vector<uint8_t>{253, 199, 139}));
  EXPECT_EQ(rgb_at(a, 1, 5), (std::vector<uint8_t>{250, 220, 183}));  // frame of 2 pixels
  EXPECT_EQ(rgb_at(a, 2, 5), (std::vector<uint8_t>{253, 199, 139}));
  IMG_delete_bitmap(a);

  Pnm p = blank(80, 50, 128);
  // Four touching red pixels count as an eye and are corrected; the single one at 40, 30 is too
  // small and must keep its colour.
  for (int x = 10; x < 14; ++x) put(p, x, 20, 255, 0, 0);
  put(p, 40, 30, 255, 0, 0);
  put(p, 79, 49, 255, 0, 0);  // clusters at the corner stay inside the image
  for (int x = 76; x < 80; ++x) put(p, x, 0, 250, 10, 10);
  const int r = make_slot(p, 24);
  EXPECT_EQ(IMG_remove_red_eye(r, -1, 0, 0, 0), 0);
  for (int x = 10; x < 14; ++x) EXPECT_EQ(rgb_at(r, x, 20), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(rgb_at(r, 40, 30), (std::vector<uint8_t>{255, 0, 0}));
  // Red comes down to the level of the other channels: 250, 10, 10 ends with red 10, just as 255,
  // 0, 0 above turns black.
  EXPECT_EQ(rgb_at(r, 79, 0)[0], 10);
  IMG_delete_bitmap(r);

  const int g = make_slot(blank(4, 4, 0), 8);
  EXPECT_EQ(IMG_antique_effect(g), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_remove_red_eye(g, -1, -1, -1, -1), IMG_ERR_DEPTH);
  IMG_delete_bitmap(g);
}

// ---- Page analysis --------------------------------------------------------------

TEST(PageAnalysis, BlankPageShares) {
  for (bool runs : {true, false}) {
    Pnm p = blank(100, 100, 255);
    // 50 black pixels out of 10000 are 0.5 percent. With a second argument of 1 the background is
    // found on the page, here white; with 0 the given colour 0, 0, 0 is the background and the
    // other 99.5 percent differ from it.
    box(p, 10, 30, 59, 30, 0);
    const int h = make_slot(p, 1);
    if (runs) { ASSERT_EQ(IMG_dib_to_runs(h), 0); }
    EXPECT_DOUBLE_EQ(IMGLOW_detect_blank_page(h, 1, 0, 0, 0, 0, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(IMGLOW_detect_blank_page(h, 0, 0, 0, 0, 0, 0, 0), 99.5);
    EXPECT_DOUBLE_EQ(IMGLOW_detect_blank_page(h, 0, -1, 0, 0, 0, 0, 0), IMG_ERR_HANDLE);
    IMG_delete_bitmap(h);
  }
  Pnm g = blank(10, 10, 200);
  put(g, 3, 3, 190), put(g, 4, 4, 100);
  const int h8 = make_slot(g, 8);
  // With a tolerance of 20 the level 190 still counts as background 200 and only the 100 differs,
  // 1 pixel of 100. With 5 both differ.
  EXPECT_DOUBLE_EQ(IMGLOW_detect_blank_page(h8, 1, 0, 0, 0, 20, 0, 0), 1.0);
  EXPECT_DOUBLE_EQ(IMGLOW_detect_blank_page(h8, 1, 0, 0, 0, 5, 1, 0), 2.0);
  IMG_delete_bitmap(h8);
  const int h16 = make_slot(g, 16);
  EXPECT_DOUBLE_EQ(IMGLOW_detect_blank_page(h16, 0, 1, 0, 0, 0, 0, 0), IMG_ERR_DEPTH);
  EXPECT_DOUBLE_EQ(IMGLOW_detect_blank_page(h16, 1, 1, 0, 0, 0, 0, 0), IMG_ERR_UNAVAILABLE);
  IMG_delete_bitmap(h16);
}

TEST(PageAnalysis, BackgroundOfAColourPage) {
  Pnm p = blank(40, 30, 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) put(p, x, y, 200, 210, 220);
  // The box covers 16 x 8 = 128 pixels. With the odd pixel, which is off by one in red only, 129
  // of 1200 differ, or 10.75 percent.
  box(p, 5, 5, 20, 12, 30);
  put(p, 30, 20, 201, 210, 220);
  const int h = make_slot(p, 24);
  // With the right background only the box and the odd pixel differ.
  for (int coarse : {0, 1})
    EXPECT_DOUBLE_EQ(IMGLOW_detect_blank_page(h, 1, 0, 0, 0, 0, 0, coarse), (16.0 * 8 + 1) / 40 * 100 / 30);
  EXPECT_DOUBLE_EQ(IMGLOW_detect_blank_page(h, 0, 200, 210, 220, 0, 0, 0), (16.0 * 8 + 1) / 40 * 100 / 30);
  IMG_delete_bitmap(h);
}

TEST(PageAnalysis, AutoInvertThresholds) {
  for (int percent : {80, 70}) {
    Pnm p = blank(10, 10, 255);
    box(p, 0, 0, 9, percent / 10 - 1, 0);
    const int h = make_slot(p, 1);
    ASSERT_EQ(IMG_dib_to_runs(h), 0);
    // The limit -1 stands for the default, which lies between the two pages: 80 percent black is
    // inverted and leaves 20 black pixels, 70 percent stays as it is.
    EXPECT_EQ(IMGLOW_auto_invert(h, 0, 1, 0, 0, -1), percent == 80 ? 1 : 0);
    EXPECT_EQ(count_black(h), percent == 80 ? 20 : 70);
    // With the background taken from the page, no 1-bit page passes 75.
    EXPECT_EQ(IMGLOW_auto_invert(h, 1, 0, 0, 0, -1), 0);
    EXPECT_EQ(IMGLOW_auto_invert(h, 0, -1, 0, 0, 40), IMG_ERR_HANDLE);
    IMG_delete_bitmap(h);
  }
}

TEST(PageAnalysis, DetectColourAndReadPixel) {
  Pnm p = blank(6, 4, 255);
  box(p, 0, 0, 2, 1, 0);
  // A grey of 8 is close enough to black for the page to count as 1-bit. The page is built up step
  // by step from here, so the order of the checks matters.
  put(p, 5, 3, 8);
  const int h = make_slot(p, 24);
  EXPECT_EQ(IMGLOW_detect_color(h), 1);
  IMG_delete_bitmap(h);
  put(p, 4, 3, 128);
  const int g = make_slot(p, 32);
  EXPECT_EQ(IMGLOW_detect_color(g), 8);
  IMG_delete_bitmap(g);
  // A difference of one between the channels of a single pixel is enough to make the page a colour
  // page.
  put(p, 1, 2, 10, 10, 11);
  const int c = make_slot(p, 24);
  EXPECT_EQ(IMGLOW_detect_color(c), 24);
  // The value read has red in the highest byte, the reverse of the colour passed to
  // IMG_erase_rect.
  EXPECT_EQ(IMGLOW_read_pixel(c, 1, 2), 10 * 65536 + 10 * 256 + 11);  // red 10, blue 11
  EXPECT_EQ(IMGLOW_read_pixel(c, 6, 0), IMG_ERR_EMPTY_RECT);
  EXPECT_EQ(IMGLOW_read_pixel(c, 0, 4), IMG_ERR_EMPTY_RECT);
  EXPECT_EQ(IMGLOW_read_pixel(c, -1, 0), IMG_ERR_EMPTY_RECT);
  // The smallest int is written as a difference because 2147483648 does not fit in an int. Turning
  // such a row into a memory row before the range check would overflow.
  EXPECT_EQ(IMGLOW_read_pixel(c, 0, -2147483647 - 1), IMG_ERR_EMPTY_RECT);
  IMG_delete_bitmap(c);
  const int b = make_slot(p, 1);
  EXPECT_EQ(IMGLOW_detect_color(b), 1);
  // On a 1-bit page the value is the bit itself, 0 for black and 1 for white. Once the slot holds
  // run rows, single pixels cannot be read.
  EXPECT_EQ(IMGLOW_read_pixel(b, 0, 0), 0);
  EXPECT_EQ(IMGLOW_read_pixel(b, 3, 0), 1);
  ASSERT_EQ(IMG_dib_to_runs(b), 0);
  EXPECT_EQ(IMGLOW_read_pixel(b, 3, 0), IMG_ERR_UNKNOWN);
  IMG_delete_bitmap(b);
  const int n = make_slot(p, 4);
  EXPECT_EQ(IMGLOW_detect_color(n), 8);
  // The value is the nibble, not the expanded grey: 128 / 17 = 7.
  EXPECT_EQ(IMGLOW_read_pixel(n, 4, 3), 128 / 17);
  IMG_delete_bitmap(n);
}

// ---- Border, blob, hole-punch and line removal --------------------------------------

TEST(Cleanup, BorderBands) {
  const int h = make_slot(blank(50, 100, 0), 8);
  // The share 0.1 is taken of each dimension: 10 of 100 rows and 5 of 50 columns. The last four
  // arguments select top, bottom, left and right, so this call paints rows 90 to 99 only.
  EXPECT_EQ(IMGLOW_remove_border(h, 0, 255, 0, 0, 0.1, 0, 1, 0, 0), 0);
  EXPECT_EQ(grey_at(h, 10, 89), 0);
  EXPECT_EQ(grey_at(h, 10, 90), 255);
  EXPECT_EQ(grey_at(h, 49, 99), 255);
  EXPECT_EQ(IMGLOW_remove_border(h, 0, 128, 0, 0, 0.1, 1, 0, 1, 1), 0);
  EXPECT_EQ(grey_at(h, 20, 9), 128);
  // Column 4 is the last of the left band and 45 the first of the right one, so 44 must stay
  // black.
  EXPECT_EQ(grey_at(h, 4, 50), 128);
  EXPECT_EQ(grey_at(h, 45, 50), 128);
  EXPECT_EQ(grey_at(h, 44, 50), 0);
  EXPECT_EQ(IMGLOW_remove_border(h, 0, -1, 0, 0, 0.1, 1, 1, 1, 1), IMG_ERR_HANDLE);
  EXPECT_EQ(IMGLOW_remove_border(h, 0, 1, 0, 0, 0, 1, 1, 1, 1), 0);
  IMG_delete_bitmap(h);
  const int c = make_slot(blank(20, 20, 0), 24);
  EXPECT_EQ(IMGLOW_remove_border(c, 0, 10, 20, 30, 0.5, 1, 0, 0, 0), 0);
  EXPECT_EQ(rgb_at(c, 3, 3), (std::vector<uint8_t>{10, 20, 30}));
  IMG_delete_bitmap(c);
}

TEST(Cleanup, HolePunchSearchKeepsBars) {
  Pnm p = blank(400, 300, 255);
  // A disc of diameter 40 in the left margin and a 40 x 10 bar below it.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if ((x - 19.5) * (x - 19.5) + (y - 19.5) * (y - 19.5) <= 20 * 20) put(p, 20 + x, 100 + y, 0);
  // The bar is as wide as the disc but only 10 high. It lies in the same margin, so only its shape
  // keeps it from being taken for a hole.
  box(p, 20, 200, 59, 209, 0);
  box(p, 200, 100, 239, 139, 0);  // a square in the middle of the page: outside the zones
  for (bool runs : {true, false}) {
    const int h = make_slot(p, 1);
    if (runs) { ASSERT_EQ(IMG_dib_to_runs(h), 0); }
    EXPECT_EQ(IMGLOW_remove_holepunch(h, 1, 0, 0, 0, 1, nullptr, 0, nullptr, 0, 0, 0), 1);
    EXPECT_EQ(grey_at(h, 40, 120), 255);
    EXPECT_EQ(grey_at(h, 40, 205), 0);
    EXPECT_EQ(grey_at(h, 220, 120), 0);
    EXPECT_EQ(slot_get(h)->is_runs, runs);
    IMG_delete_bitmap(h);
  }
  const int c = make_slot(p, 24);
  // The second argument 1 takes the fill from the page, so the hole turns white although the
  // colour passed is 0, 0, 0.
  EXPECT_EQ(IMGLOW_remove_holepunch(c, 1, 0, 0, 0, 1, nullptr, 0, nullptr, 0, 0, 0), 1);
  EXPECT_EQ(rgb_at(c, 40, 120), (std::vector<uint8_t>{255, 255, 255}));
  IMG_delete_bitmap(c);
}

TEST(Cleanup, HolePunchRectangles) {
  const int h = make_slot(blank(30, 20, 0), 8);
  // Each rectangle is four ints, left, top, right and bottom with inclusive edges, and the count
  // is in rectangles, not ints. The zone holds the first one but not the second, so one is
  // painted; without zones both are.
  const int rects[] = {2, 3, 5, 6, 20, 10, 25, 15};
  const int zones[] = {0, 0, 9, 19};
  EXPECT_EQ(IMGLOW_remove_holepunch(h, 0, 9, 0, 0, 0, rects, 2, zones, 1, 0, 0), 1);
  // The tested rectangle is painted whole, edges included.
  EXPECT_EQ(grey_at(h, 5, 6), 9);
  EXPECT_EQ(grey_at(h, 2, 3), 9);
  EXPECT_EQ(grey_at(h, 6, 6), 0);
  EXPECT_EQ(grey_at(h, 22, 12), 0);
  EXPECT_EQ(IMGLOW_remove_holepunch(h, 0, 9, 0, 0, 0, rects, 2, nullptr, 0, 0, 0), 2);
  EXPECT_EQ(grey_at(h, 25, 15), 9);
  // The right edge 30 is one past the last column, 29. The rectangle is refused, not clipped as
  // IMG_erase_rect does.
  const int outside[] = {20, 10, 30, 15};
  EXPECT_EQ(IMGLOW_remove_holepunch(h, 0, 9, 0, 0, 0, outside, 1, nullptr, 0, 0, 0), IMG_ERR_IO_FAULT);
  EXPECT_EQ(IMGLOW_remove_holepunch(h, 0, 9, 0, 0, 0, nullptr, 0, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(IMGLOW_remove_holepunch(h, 0, 9, 0, 0, 0, rects, -1, nullptr, 0, 0, 0), IMG_ERR_IO_FAULT);
  EXPECT_EQ(IMGLOW_remove_holepunch(h, 0, 9, 0, 0, 1, nullptr, 0, nullptr, 0, 50, 30), IMG_ERR_IO_FAULT);
  IMG_delete_bitmap(h);
}

TEST(Cleanup, HalftoneDots) {
  Pnm p = blank(60, 40, 255);
  put(p, 5, 5, 0);
  box(p, 10, 10, 12, 12, 0);        // 3 x 3 dot
  box(p, 20, 10, 23, 13, 0);        // 4 x 4: too big
  put(p, 30, 10, 0), put(p, 32, 12, 0);  // diagonal pair: separate 4-connected dots
  box(p, 40, 10, 42, 10, 0), put(p, 40, 11, 0), put(p, 40, 12, 0);  // an L: 5 of 9
  for (bool runs : {false, true}) {
    const int h = make_slot(p, 1);
    if (runs) { ASSERT_EQ(IMG_dib_to_runs(h), 0); }
    // Four dots go: the single pixel, the 3 x 3 and the two of the diagonal pair. The 4 x 4
    // exceeds the size limit and the L fills too little of its 3 x 3 box, so 16 + 5 black pixels
    // remain.
    EXPECT_EQ(IMGLOW_remove_halftone(h, 1, 3), 4);
    EXPECT_EQ(count_black(h), 16 + 5);
    EXPECT_EQ(slot_get(h)->is_runs, runs);
    IMG_delete_bitmap(h);
  }
  const int h = make_slot(p, 8);
  // The smallest dot size must be at least 1 and not above the largest, so 0 and 4 with a largest
  // size of 3 are refused.
  EXPECT_EQ(IMGLOW_remove_halftone(h, 0, 3), IMG_ERR_IO_FAULT);
  EXPECT_EQ(IMGLOW_remove_halftone(h, 4, 3), IMG_ERR_IO_FAULT);
  EXPECT_EQ(IMGLOW_remove_halftone(h, 1, 3), 4);
  IMG_delete_bitmap(h);
  const int w = make_slot(p, 32);
  EXPECT_EQ(IMGLOW_remove_halftone(w, 1, 3), IMG_ERR_DEPTH);
  IMG_delete_bitmap(w);
}

TEST(Cleanup, RuledLines) {
  Pnm p = blank(600, 300, 255);
  box(p, 50, 40, 549, 41, 0);   // a rule of 500
  box(p, 60, 60, 90, 70, 0);    // a "word"
  box(p, 300, 100, 301, 289, 0);  // a vertical rule of 190
  box(p, 580, 150, 599, 150, 0);  // reaches the right edge
  // Black pixels of each shape, none of which overlap, so a count shows which shapes are left. The
  // edge line is only 20 long and stays in every pass, as the minimum length is 100.
  const int word = 31 * 11, vertical = 2 * 190, edge = 20, rule = 1000;
  for (bool runs : {true, false}) {
    const int h = make_slot(p, 1);
    if (runs) { ASSERT_EQ(IMG_dib_to_runs(h), 0); }
    EXPECT_EQ(IMGLOW_remove_lines(h, 0, 0, 100), 0);
    EXPECT_EQ(slot_get(h)->is_runs, runs);
    EXPECT_EQ(count_black(h), word + vertical + edge) << runs;
    IMG_delete_bitmap(h);
    const int v = make_slot(p, 1);
    if (runs) { ASSERT_EQ(IMG_dib_to_runs(v), 0); }
    EXPECT_EQ(IMGLOW_remove_lines(v, 0, 1, 100), 0);
    EXPECT_EQ(count_black(v), word + rule + edge) << runs;
    // The width must still be 600, so a page turned for the vertical pass has to be turned back.
    EXPECT_EQ(slot_get(v)->width, 600);
    // With 1 as second argument both directions are removed: the horizontal rule goes as well,
    // although the third argument asks for vertical lines.
    EXPECT_EQ(IMGLOW_remove_lines(v, 1, 1, 100), 0);
    EXPECT_EQ(count_black(v), word + edge);
    IMG_delete_bitmap(v);
  }
  const int g = make_slot(p, 8);
  EXPECT_EQ(IMGLOW_remove_lines(g, 0, 0, 100), IMG_ERR_DEPTH);
  IMG_delete_bitmap(g);
}

// Many small red clusters: the work stays bounded by the image.
TEST(ColourEffects, RedEyeOnManyClustersIsQuick) {
  // Every third pixel in both directions gives 334 x 334 = 111556 separate clusters. Comparing
  // them in pairs would take about 6.2 billion steps.
  Pnm p = blank(1000, 1000, 100);
  for (int y = 0; y < 1000; y += 3)
    for (int x = 0; x < 1000; x += 3) put(p, x, y, 255, 0, 0);
  const int h = make_slot(p, 24);
  // steady_clock does not jump when the system time is changed. The limit below leaves wide room
  // for slow machines and still catches a search over all pairs.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IMG_remove_red_eye(h, -1, -1, -1, -1), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("red-eye on 111556 clusters: %.3f s\n", seconds);
  EXPECT_LT(seconds, 10.0);  // all pairs compared: 45 s
  IMG_delete_bitmap(h);
}
