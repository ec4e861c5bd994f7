// Promotion, grey conversion and CMYK: tables of pixels per source depth.
#include <gtest/gtest.h>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "imaging/color/cmyk_convert.h"
#include "../geometry/pixel_slots.h"

using namespace pixtest;

namespace {

// A 4 x 2 slot of one depth whose pixel bytes and palette the test writes.
struct RawSlot {
  int handle;
  ImageSlot *slot;
  uint8_t *row(int top) { return dib_pixels(slot->dib) + (slot->height - 1 - top) * slot->bytes_per_line; }
};

RawSlot raw_slot(int bits, uint32_t compression = 0) {
  Pnm img;
  img.width = 4, img.height = 2;
  img.rgb.assign(4 * 2 * 3, 0);
  int h = make_slot(img, bits);
  ImageSlot *s = slot_get(h);
  s->dib->compression = compression;
  return {h, s};
}

// Blue, green, red (and the fourth byte) of top-row pixel x of a 24/32-bit slot.
std::vector<int> pixel(int handle, int x) {
  ImageSlot *s = slot_get(handle);
  const int step = s->dib->bits / 8;
  const uint8_t *p = dib_pixels(s->dib) + (s->height - 1) * s->bytes_per_line + x * step;
  return std::vector<int>(p, p + step);
}

struct Stopper {
  int calls = 0;
  static int stop_second(intptr_t user, int) {
    return ++reinterpret_cast<Stopper *>(user)->calls == 2 ? -42 : 0;
  }
};

TEST(Promote, To24FromEveryDepth) {
  // 1-bit: palette entries for clear and set bits.
  RawSlot b1 = raw_slot(1);
  b1.slot->dib->palette[0] = {10, 20, 30, 0};
  b1.slot->dib->palette[1] = {200, 210, 220, 0};
  b1.row(0)[0] = 0x40;  // pixel 1 set
  ASSERT_EQ(IMG_promote_24(b1.handle), 0);
  EXPECT_EQ(pixel(b1.handle, 0), std::vector<int>({10, 20, 30}));
  EXPECT_EQ(pixel(b1.handle, 1), std::vector<int>({200, 210, 220}));
  EXPECT_EQ(b1.slot->dib->bits, 24);
  EXPECT_EQ(b1.slot->dib->compression, 0u);
  EXPECT_EQ(b1.slot->bytes_per_line, 12);

  // 4-bit: high nibble is the left pixel.
  RawSlot b4 = raw_slot(4);
  b4.slot->dib->palette[3] = {1, 2, 3, 0};
  b4.slot->dib->palette[12] = {4, 5, 6, 0};
  b4.row(0)[0] = 0x3C;
  ASSERT_EQ(IMG_promote_24(b4.handle), 0);
  EXPECT_EQ(pixel(b4.handle, 0), std::vector<int>({1, 2, 3}));
  EXPECT_EQ(pixel(b4.handle, 1), std::vector<int>({4, 5, 6}));

  // 16-bit: the high byte, not the palette.
  RawSlot b16 = raw_slot(16);
  b16.slot->dib->palette[0x9A] = {1, 1, 1, 0};
  b16.row(0)[0] = 0x12, b16.row(0)[1] = 0x9A;
  ASSERT_EQ(IMG_promote_24(b16.handle), 0);
  EXPECT_EQ(pixel(b16.handle, 0), std::vector<int>({0x9A, 0x9A, 0x9A}));

  // 32-bit: BGRX copied; CMYK through the shared conversion.
  RawSlot bgrx = raw_slot(32, IMG_COMPRESSION_BGRX), cmyk = raw_slot(32, 0);
  const uint8_t px[4] = {11, 22, 33, 44};
  std::memcpy(bgrx.row(0), px, 4);
  std::memcpy(cmyk.row(0), px, 4);
  uint8_t expect[3];
  cmyk_to_rgb_row(px, expect, 4, 0);
  ASSERT_EQ(IMG_promote_24(bgrx.handle), 0);
  ASSERT_EQ(IMG_cmyk_to_rgb(cmyk.handle), 0);
  EXPECT_EQ(pixel(bgrx.handle, 0), std::vector<int>({11, 22, 33}));
  EXPECT_EQ(pixel(cmyk.handle, 0), std::vector<int>({expect[0], expect[1], expect[2]}));

  EXPECT_EQ(IMG_promote_24(b1.handle), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMG_cmyk_to_rgb(b1.handle), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_promote_24(-1), IMG_ERR_HANDLE);
  EXPECT_EQ(IMG_cmyk_to_rgb(-1), IMG_ERR_HANDLE);
}

// A run-held page with a crop rectangle promotes whole and loses its runs.
TEST(Promote, RunPageWithCropPromotesWhole) {
  Pnm page;
  ASSERT_TRUE(read_pnm(pixel_data("bw.pbm"), &page));
  int h = make_slot(page, 1);
  ASSERT_EQ(IMG_dib_to_runs(h), 0);
  ImageSlot *s = slot_get(h);
  s->crop_x = 3, s->crop_y = 2, s->crop_width = 4, s->crop_height = 2;
  ASSERT_EQ(IMG_promote_24(h), 0);
  EXPECT_EQ(s->is_runs, 0);
  EXPECT_EQ(s->run_offsets, nullptr);
  EXPECT_EQ(s->width, 13);
  EXPECT_EQ(s->crop_x, 3);
  EXPECT_EQ(slot_rgb(h), page.rgb);
}

TEST(Promote, To8And32) {
  RawSlot b1 = raw_slot(1);
  b1.slot->dib->palette[0] = {0, 0, 255, 0};  // the palette does not matter: 0 and 255
  b1.row(0)[0] = 0xA0;
  ASSERT_EQ(IMG_promote_8(b1.handle), 0);
  EXPECT_EQ(std::vector<int>(b1.row(0), b1.row(0) + 4), std::vector<int>({255, 0, 255, 0}));
  EXPECT_EQ(b1.slot->dib->palette[200].red, 200);
  EXPECT_EQ(b1.slot->dib->palette[200].blue, 200);

  RawSlot b4 = raw_slot(4);
  b4.slot->dib->palette[5] = {9, 8, 7, 0};
  b4.row(0)[0] = 0x5F;
  ASSERT_EQ(IMG_promote_8(b4.handle), 0);
  EXPECT_EQ(b4.row(0)[0], 5);
  EXPECT_EQ(b4.row(0)[1], 15);
  EXPECT_EQ(b4.slot->dib->palette[5].blue, 9);
  EXPECT_EQ(b4.slot->dib->palette[16].blue, 0);

  // 16-bit: the high byte, or the window/level table's level.
  for (bool windowed : {false, true}) {
    RawSlot b16 = raw_slot(16);
    b16.row(0)[0] = 0x34, b16.row(0)[1] = 0x12;
    if (windowed) {
      auto *table = static_cast<uint16_t *>(mem_alloc(65536 * 2));
      for (int i = 0; i < 65536; ++i) table[i] = uint16_t(i == 0x1234 ? 0x77 : 1);
      b16.slot->window_level_16 = reinterpret_cast<uint8_t *>(table);
      b16.slot->window_level_active = 1;
    }
    ASSERT_EQ(IMG_promote_8(b16.handle), 0);
    EXPECT_EQ(b16.row(0)[0], windowed ? 0x77 : 0x12);
    EXPECT_EQ(b16.slot->window_level_16, nullptr);
    EXPECT_EQ(b16.slot->window_level_active, 0);
  }
  RawSlot b24 = raw_slot(24);
  EXPECT_EQ(IMG_promote_8(b24.handle), IMG_ERR_UNKNOWN);
  b24.row(0)[3] = 7, b24.row(0)[4] = 8, b24.row(0)[5] = 9;
  ASSERT_EQ(IMG_promote_32(b24.handle), 0);
  EXPECT_EQ(pixel(b24.handle, 1), std::vector<int>({7, 8, 9, 0}));
  EXPECT_EQ(b24.slot->dib->compression, uint32_t(IMG_COMPRESSION_BGRX));
  EXPECT_EQ(IMG_promote_32(b24.handle), IMG_ERR_UNKNOWN);

  RawSlot p8 = raw_slot(8);
  p8.slot->dib->palette[2] = {50, 60, 70, 0};
  p8.row(0)[0] = 2;
  ASSERT_EQ(IMG_promote_32(p8.handle), 0);
  EXPECT_EQ(pixel(p8.handle, 0), std::vector<int>({50, 60, 70, 0}));
}

TEST(Grey, LevelsPerDepth) {
  struct Case {
    uint8_t b, g, r;
    int grey;
  } colours[] = {{255, 255, 255, 253}, {0, 0, 0, 0}, {0, 0, 255, 75}, {0, 255, 0, 149},
                 {255, 0, 0, 27},      {40, 80, 120, 86}};
  for (int bits : {24, 32}) {
    RawSlot s = raw_slot(bits, bits == 32 ? IMG_COMPRESSION_BGRX : 0);
    for (const Case &c : colours) {
      uint8_t *p = s.row(1) + (&c - colours) % 4 * (bits / 8);
      if (&c - colours >= 4) p = s.row(0) + (&c - colours - 4) * (bits / 8);
      p[0] = c.b, p[1] = c.g, p[2] = c.r;
    }
    ASSERT_EQ(IMG_color_gray(s.handle), 0);
    EXPECT_EQ(s.slot->dib->bits, 8);
    EXPECT_EQ(s.slot->dib->compression, 0u);
    std::vector<int> got, want;
    for (int k = 0; k < 6; ++k) {
      got.push_back(k < 4 ? s.row(1)[k] : s.row(0)[k - 4]);
      want.push_back(colours[k].grey);
    }
    EXPECT_EQ(got, want) << bits;
    EXPECT_EQ(s.slot->dib->palette[253].green, 253);
  }
  // A grey 8-bit image keeps its levels; coloured entries give luminance.
  RawSlot g8 = raw_slot(8);
  g8.slot->dib->palette[9] = {0, 255, 0, 0};
  const uint8_t levels[4] = {0, 41, 255, 9};
  std::memcpy(g8.row(0), levels, 4);
  ASSERT_EQ(IMG_color_gray(g8.handle), 0);
  EXPECT_EQ(std::vector<int>(g8.row(0), g8.row(0) + 4), std::vector<int>({0, 41, 255, 149}));
  // 16-bit: the high byte through the palette.
  RawSlot g16 = raw_slot(16);
  g16.row(0)[0] = 0xFF, g16.row(0)[1] = 0x80;
  ASSERT_EQ(IMG_color_gray(g16.handle), 0);
  EXPECT_EQ(g16.row(0)[0], 0x80);
  // 4-bit: luminance of the palette entry.
  RawSlot g4 = raw_slot(4);
  g4.row(0)[0] = 0xF0;
  ASSERT_EQ(IMG_color_gray(g4.handle), 0);
  EXPECT_EQ(g4.row(0)[0], 253);
  EXPECT_EQ(g4.row(0)[1], 0);

  EXPECT_EQ(IMG_color_gray(raw_slot(1).handle), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMG_color_gray(-5), IMG_ERR_HANDLE);
}

TEST(Cmyk, FromRgbTable) {
  struct Case {
    uint8_t b, g, r;
    std::vector<int> cmyk;
  } cases[] = {
      {255, 255, 255, {0, 0, 0, 0}},
      {0, 0, 0, {241, 241, 241, 76}},
      {255, 255, 0, {241, 0, 0, 76}},        // cyan: M and Y go below 0 and stop there
      {200, 100, 50, {194, 126, 0, 61}},     // C 205, M 155, Y 55, K 61
  };
  for (const Case &c : cases) {
    const uint8_t bgr[3] = {c.b, c.g, c.r};
    uint8_t out[4];
    rgb_to_cmyk_pixel(bgr, out);
    EXPECT_EQ(std::vector<int>(out, out + 4), c.cmyk) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  RawSlot s = raw_slot(24);
  s.row(0)[0] = s.row(0)[1] = s.row(0)[2] = 0;
  std::memset(s.row(0) + 3, 255, 3);
  ASSERT_EQ(IMG_rgb_to_cmyk(s.handle), 0);
  EXPECT_EQ(s.slot->dib->bits, 32);
  EXPECT_EQ(s.slot->dib->compression, 0u);
  EXPECT_EQ(pixel(s.handle, 0), std::vector<int>({241, 241, 241, 76}));
  EXPECT_EQ(pixel(s.handle, 1), std::vector<int>({0, 0, 0, 0}));
  EXPECT_EQ(IMG_rgb_to_cmyk(s.handle), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_rgb_to_cmyk(raw_slot(1).handle), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_rgb_to_cmyk(raw_slot(8).handle), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_rgb_to_cmyk(-1), IMG_ERR_HANDLE);
}

// A stop from the status bar leaves every conversion's slot as it was.
TEST(Promote, StoppedConversionsLeaveTheSlot) {
  struct Case {
    int bits;
    int (*op)(int);
  } cases[] = {{1, IMG_promote_24}, {8, IMG_promote_8}, {24, IMG_promote_32},
               {24, IMG_color_gray}, {24, IMG_rgb_to_cmyk}, {32, IMG_cmyk_to_rgb}};
  for (const Case &c : cases) {
    RawSlot s = raw_slot(c.bits, c.bits == 32 ? IMG_COMPRESSION_BGRX : 0);
    const BitmapHeaderBlock *dib = s.slot->dib;
    Stopper stopper;
    IMG_set_statusbar(reinterpret_cast<intptr_t>(&stopper), Stopper::stop_second, 1);
    EXPECT_EQ(c.op(s.handle), -42) << c.bits;
    IMG_set_statusbar(0, nullptr, 0);
    EXPECT_EQ(s.slot->dib, dib);
    EXPECT_EQ(s.slot->dib->bits, c.bits);
  }
}

}  // namespace
