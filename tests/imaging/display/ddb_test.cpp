// Device bitmaps to slots and back, merging a file with each raster
// operation, and copying a packed bitmap's pixels into a slot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/decode_frame.h"
#include "core/slot.h"
#include "korvex.h"
#include "platform/gdi.h"
#include "platform/gdi_ddb.h"
#include "tests/core/save_fixture.h"

namespace {

using save_fixture::make_slot;

// The screen of a depth, with plain colours: no automatic dithering and no
// scale-to-grey, so that painting 1:1 keeps every colour.
class ScreenOf {
 public:
  explicit ScreenOf(int bits) {
    PlatDeviceCaps caps;
    caps.bits_per_pixel = bits;
    plat_set_screen_caps(caps);
    IMGLOW_autocolor(0);
    IMGLOW_set_alias(0);
  }
  ~ScreenOf() {
    plat_set_screen_caps(PlatDeviceCaps{});
    IMGLOW_autocolor(1);
    IMGLOW_set_alias(2);
  }
};

bool same(PlatRgb a, PlatRgb b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// A bitmap of distinct colours (a colour table of distinct entries for
// palette depths) and a pattern that uses them all.
PlatBitmap *pattern_bitmap(int width, int height, int bits) {
  PlatRgb table[256];
  for (int i = 0; i < 256; ++i) table[i] = PlatRgb{uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11 + 3)};
  if (bits == 1) table[0] = PlatRgb{0, 0, 0}, table[1] = PlatRgb{255, 255, 255};
  PlatBitmap *b = plat_bitmap_create(width, height, bits, table, bits <= 8 ? 1 << bits : 0);
  PlatBitmapInfo info;
  plat_bitmap_info(b, &info);
  for (int y = 0; y < height; ++y) {
    uint8_t *row = plat_bitmap_row(b, y);
    for (int i = 0; i < info.bytes_per_line; ++i) row[i] = uint8_t(i * 53 + y * 101 + 7);
    if (bits == 16)
      for (int i = 1; i < info.bytes_per_line; i += 2) row[i] &= 0x7F;  // 5-5-5
    if (bits == 32)
      for (int i = 3; i < info.bytes_per_line; i += 4) row[i] = 0;
  }
  return b;
}

TEST(DeviceBitmaps, EveryDepthBecomesASlotAndComesBackUnchanged) {
  struct Case {
    int bits, slot_bits;
  } cases[] = {{1, 1}, {4, 4}, {8, 8}, {16, 24}, {24, 24}, {32, 24}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    ScreenOf screen(c.bits);
    const int w = 13, h = 7;  // rows padded at every depth
    PlatBitmap *ddb = pattern_bitmap(w, h, c.bits);
    const int handle = IMG_create_handle_ddb(reinterpret_cast<intptr_t>(ddb), 0);
    ASSERT_GE(handle, 0);
    ImageSlot *slot = slot_get(handle);
    EXPECT_EQ(slot->dib->bits, c.slot_bits);
    EXPECT_EQ(slot->is_runs, c.bits == 1 ? 1 : 0);
    EXPECT_EQ(slot->width, w);
    EXPECT_EQ(slot->height, h);
    // The slot's top row is the bitmap's top row.
    std::vector<uint8_t> row(256);
    ASSERT_GT(IMGLOW_get_raster(handle, row.data(), 0, 0), 0);
    const uint8_t *top = plat_bitmap_row(ddb, 0);
    if (c.bits <= 8) {
      EXPECT_EQ(std::memcmp(row.data(), top, size_t(w * c.bits / 8)), 0);
    } else {
      const PlatRgb p = plat_bitmap_pixel(ddb, 3, 0);
      EXPECT_TRUE(same(p, PlatRgb{row[11], row[10], row[9]}));
    }
    const intptr_t back = IMG_dib_to_ddb(handle, w, h);
    ASSERT_NE(back, 0);
    auto *b = reinterpret_cast<PlatBitmap *>(back);
    PlatBitmapInfo info;
    ASSERT_TRUE(plat_bitmap_info(b, &info));
    EXPECT_EQ(info.bits, c.bits);
    int differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) differ += !same(plat_bitmap_pixel(b, x, y), plat_bitmap_pixel(ddb, x, y));
    EXPECT_EQ(differ, 0);
    plat_bitmap_delete(b);
    plat_bitmap_delete(ddb);
    IMG_delete_bitmap(handle);
  }
}

TEST(DeviceBitmaps, DisplayAndFailures) {
  PlatBitmap *ddb = pattern_bitmap(4, 3, 24);
  PlatDc *dc = plat_dc_create_compatible(nullptr);
  PlatBitmap *canvas = plat_bitmap_create(10, 8, 24);
  plat_select_bitmap(dc, canvas);
  EXPECT_EQ(IMG_display_ddb(reinterpret_cast<intptr_t>(ddb), reinterpret_cast<intptr_t>(dc), 5, 4), 0);
  EXPECT_TRUE(same(plat_dc_pixel(dc, 5, 4), plat_bitmap_pixel(ddb, 0, 0)));
  EXPECT_TRUE(same(plat_dc_pixel(dc, 8, 6), plat_bitmap_pixel(ddb, 3, 2)));
  EXPECT_TRUE(same(plat_dc_pixel(dc, 4, 4), PlatRgb{0, 0, 0}));

  EXPECT_EQ(IMG_display_ddb(0, reinterpret_cast<intptr_t>(dc), 0, 0), IMG_ERR_STRUCTURE);
  EXPECT_EQ(IMG_create_handle_ddb(0, 0), IMG_ERR_STRUCTURE);
  EXPECT_EQ(IMG_dib_to_ddb(-1, 4, 4), 0);
  const int handle = make_slot(4, 4, 8);
  EXPECT_EQ(IMG_dib_to_ddb(handle, 0, 4), 0);
  IMG_delete_bitmap(handle);
  plat_dc_delete(dc);
  plat_bitmap_delete(canvas);
  plat_bitmap_delete(ddb);
}

// A 24-bit BMP file of one colour.
std::string bmp_of(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  const int line = (w * 3 + 3) & ~3;
  std::string s(size_t(54 + line * h), '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
  };
  s[0] = 'B', s[1] = 'M';
  put32(2, uint32_t(s.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  s[26] = 1, s[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t at = size_t(54 + y * line + x * 3);
      s[at] = char(b), s[at + 1] = char(g), s[at + 2] = char(r);
    }
  return s;
}

uint8_t red_at(int handle, int x, int y) {
  std::vector<uint8_t> row(4096);
  IMGLOW_get_raster(handle, row.data(), y, 0);
  return row[size_t(3 * x + 2)];
}

TEST(MergeBitmap, EachModeDrawsWithItsRasterOperation) {
  // Destination 0xF0 and source 0xCC in every channel, the pattern white.
  const std::string path = save_fixture::temp_folder("merge") + "/over.bmp";
  save_fixture::write_file(path, bmp_of(2, 2, 0xCC, 0xCC, 0xCC));
  struct Case {
    int mode;
    uint8_t expected;
  } cases[] = {{0, 0xCC},  {1, 0xFC},  {2, 0xC0},  {3, 0x3C},  {4, 0x0C},  {5, 0x33},
               {6, 0x03},  {7, 0xCC},  {8, 0xF3},  {9, 0xFF},  {10, 0xFF}, {11, 0x0F},
               {12, 0x0F}, {13, 0x00}, {14, 0xFF}, {int(PLAT_SRCAND), 0xC0}};
  const int handle = make_slot(4, 4, 24, 0, false, 300, 200);
  std::vector<uint8_t> grey(4 * 3, 0xF0);
  for (int y = 0; y < 4; ++y) IMGLOW_put_raster(handle, grey.data(), y, 0);
  ASSERT_EQ(IMGLOW_set_decompsize(640, 480), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    const int merged = IMG_merge_bitmap(handle, path.c_str(), c.mode, 1, 2);
    ASSERT_GT(merged, 0);
    EXPECT_EQ(red_at(merged, 1, 2), c.expected);
    EXPECT_EQ(red_at(merged, 2, 3), c.expected);
    EXPECT_EQ(red_at(merged, 0, 2), 0xF0);  // outside the merged image
    EXPECT_EQ(red_at(merged, 1, 1), 0xF0);
    EXPECT_EQ(red_at(handle, 1, 2), 0xF0);  // the slot itself is unchanged
    EXPECT_EQ(slot_get(merged)->dib->x_resolution, 300);
    EXPECT_EQ(slot_get(merged)->dib->y_resolution, 200);
    IMG_delete_bitmap(merged);
  }
  // The caller's decode size limit is still in force.
  EXPECT_EQ(decode_limits().limit_width, 640);
  EXPECT_EQ(decode_limits().limit_height, 480);
  IMGLOW_set_decompsize(0, 0);
  const std::wstring wide(path.begin(), path.end());
  const int merged = IMG_merge_bitmapU(handle, wide.c_str(), 2, 1, 2);
  ASSERT_GT(merged, 0);
  EXPECT_EQ(red_at(merged, 1, 2), 0xC0);
  IMG_delete_bitmap(merged);
  EXPECT_EQ(IMG_merge_bitmap(handle, (path + ".missing").c_str(), 0, 0, 0), IMG_ERR_OPEN);
  EXPECT_EQ(IMG_merge_bitmap(-1, path.c_str(), 0, 0, 0), IMG_ERR_HANDLE);
  IMG_delete_bitmap(handle);
}

TEST(MergeBitmap, ABilevelSlotMergesInMonochrome) {
  const std::string path = save_fixture::temp_folder("merge1") + "/black.bmp";
  save_fixture::write_file(path, bmp_of(2, 1, 0, 0, 0));
  const int handle = make_slot(8, 2, 1);
  std::vector<uint8_t> white(4, 0xFF);
  for (int y = 0; y < 2; ++y) IMGLOW_put_raster(handle, white.data(), y, 0);
  const int merged = IMG_merge_bitmap(handle, path.c_str(), 0, 3, 1);
  ASSERT_GT(merged, 0);
  EXPECT_EQ(slot_get(merged)->dib->bits, 1);
  std::vector<uint8_t> row(8);
  IMGLOW_get_raster(merged, row.data(), 0, 0);
  EXPECT_EQ(row[0], 0xFF);
  IMGLOW_get_raster(merged, row.data(), 1, 0);
  EXPECT_EQ(row[0], 0xE7);  // columns 3 and 4 black
  IMG_delete_bitmap(merged);
  IMG_delete_bitmap(handle);
}

// Pixel value (x, y) of a slot, as packed bits or bytes.
uint32_t value_at(int handle, int x, int y) {
  const int bits = slot_get(handle)->dib->bits;
  std::vector<uint8_t> row(4096);
  IMGLOW_get_raster(handle, row.data(), y, 0);
  switch (bits) {
    case 1: return (row[size_t(x >> 3)] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[size_t(x >> 1)] & 15 : row[size_t(x >> 1)] >> 4;
    default: {
      uint32_t v = 0;
      for (int i = 0; i < bits / 8; ++i) v |= uint32_t(row[size_t(x * (bits / 8) + i)]) << (8 * i);
      return v;
    }
  }
}

void clear(int handle) {
  std::vector<uint8_t> zero(4096, 0);
  for (int y = 0; y < slot_get(handle)->height; ++y) IMGLOW_put_raster(handle, zero.data(), y, 0);
}

TEST(MergeBitmap, PackedBitmapsCopyWholePixelsAtEveryDepth) {
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    const int dest = make_slot(9, 4, bits);
    const int src = make_slot(3, 2, bits);
    // A copy of the source's block that no slot holds: the whole bitmap.
    const size_t bytes = size_t(IMG_HEADER_BYTES + dib_palette_bytes(bits) + dib_bytes_per_line(3, bits) * 2);
    std::vector<uint8_t> copy(reinterpret_cast<uint8_t *>(slot_get(src)->dib), reinterpret_cast<uint8_t *>(slot_get(src)->dib) + bytes);
    IMG_delete_bitmap(src);
    auto *block = reinterpret_cast<BitmapHeaderBlock *>(copy.data());
    struct Place {
      int x, y, first_column, columns;
    } places[] = {{5, 1, 0, 3}, {7, 2, 0, 2}, {-1, 0, 1, 2}};
    for (const Place &p : places) {
      SCOPED_TRACE(p.x);
      clear(dest);
      ASSERT_EQ(IMG_merge_bitmap_dib(dest, block, p.x, p.y), 0);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) {
          const int sx = x - p.x, sy = y - p.y;
          const bool inside = sy >= 0 && sy < 2 && sx >= p.first_column && sx < p.first_column + p.columns;
          const uint32_t want = inside ? save_fixture::sample(bits, sx, sy) & (bits >= 32 ? ~0u : (1u << bits) - 1) : 0;
          EXPECT_EQ(value_at(dest, x, y), want) << x << "," << y;
        }
    }
    EXPECT_EQ(IMG_merge_bitmap_dib(dest, block, 9, 0), IMG_ERR_EMPTY_RECT);
    IMG_delete_bitmap(dest);
  }
}

TEST(MergeBitmap, ASlotsBitmapGivesItsCropAndMayOverlapItself) {
  const int handle = make_slot(12, 3, 4);
  std::vector<uint32_t> before(12);
  for (int x = 0; x < 12; ++x) before[size_t(x)] = value_at(handle, x, 1);
  // Its own crop, columns 2 to 7 of row 1, moved right by 3 onto itself.
  ASSERT_EQ(IMG_set_croprect(handle, 2, 1, 6, 1), 0);
  ASSERT_EQ(IMG_merge_bitmap_dib(handle, slot_get(handle)->dib, 5, 1), 0);
  for (int x = 5; x < 11; ++x) EXPECT_EQ(value_at(handle, x, 1), before[size_t(x - 3)]) << x;
  for (int x = 0; x < 5; ++x) EXPECT_EQ(value_at(handle, x, 1), before[size_t(x)]) << x;

  const int other = make_slot(4, 4, 8);
  EXPECT_EQ(IMG_merge_bitmap_dib(handle, slot_get(other)->dib, 0, 0), IMG_ERR_DEPTH);
  BitmapHeaderBlock junk{};
  EXPECT_EQ(IMG_merge_bitmap_dib(handle, &junk, 0, 0), IMG_ERR_BAD_DATA);
  EXPECT_EQ(IMG_merge_bitmap_dib(handle, nullptr, 0, 0), IMG_ERR_BAD_DATA);
  EXPECT_EQ(IMG_merge_bitmap_dib(-1, &junk, 0, 0), IMG_ERR_HANDLE);
  IMG_delete_bitmap(other);
  IMG_delete_bitmap(handle);
}

}  // namespace
