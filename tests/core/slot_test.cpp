/*
 * Checks the image slot table, the exported calls that wrap it, the sink that turns a decoded
 * header into a stored bitmap, and the row helpers. Most tests follow one path: build a header,
 * turn it into a slot through a shell, keep, copy or decode call, then read the slot's fields or
 * pixels back through its handle. The slot table and the decode limits are shared by the whole
 * process, so tests that expect exact handle numbers depend on which calls came before, and tests
 * that change the limits put them back. Buffer ownership is checked by asking the allocator for a
 * block's size after the slot is released.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"

namespace {

// Value-initialising the block leaves compression, resolution, colours_used and the palette at
// zero, so a test sets just the fields it is about. The size of 40 covers the fixed part alone;
// the palette starts right after it.
BitmapHeaderBlock make_header(int width, int height, int bits) {
  BitmapHeaderBlock h{};
  h.size = 40;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bits = static_cast<int16_t>(bits);
  return h;
}

struct DepthCase {
  int width, bits, bytes_per_line;
};

TEST(DibGeometry, BytesPerLineForEveryDepth) {
  // Rows are padded to a multiple of four bytes. For width 9 at 1 bit, 9 bits need 2 bytes and
  // take 4; for width 3 at 24 bits, 9 bytes become 12. A zero or negative width gives 0 instead of
  // a negative size.
  const DepthCase cases[] = {
      {1, 1, 4},   {9, 1, 4},    {33, 1, 8},  {3, 24, 12}, {5, 8, 8},  {3, 4, 4},
      {1, 16, 4},  {2, 32, 8},   {7, 4, 4},   {9, 4, 8},   {100, 8, 100}, {3, 2, 4},
      {0, 8, 0},   {-5, 24, 0},
  };
  for (const DepthCase &c : cases)
    EXPECT_EQ(dib_bytes_per_line(c.width, c.bits), c.bytes_per_line)
        << "width " << c.width << " bits " << c.bits;
}

TEST(DibGeometry, BytesPerLineOfHugeWidthsDoesNotOverflow) {
  // At 32 bits the row would need about 8 GB, which an int cannot hold, so the answer is 0. At 1
  // bit the same width still fits: 2147483647 bits round up to 67108864 groups of 32, or
  // 0x10000000 bytes.
  EXPECT_EQ(dib_bytes_per_line(0x7FFFFFFF, 32), 0);
  EXPECT_EQ(dib_bytes_per_line(0x7FFFFFFF, 1), 0x10000000);
}

TEST(DibGeometry, PaletteBytesForEveryDepth) {
  // Up to 8 bits the size is four bytes for each possible pixel value, for example 16 entries or
  // 64 bytes at 4 bits. A 16-bit image still reserves a full 1024 bytes, while 24 and 32 bits have
  // no palette, so their pixels follow the header directly.
  const int cases[][2] = {{1, 8}, {4, 64}, {8, 1024}, {16, 1024}, {24, 0}, {32, 0}, {2, 16}};
  for (const auto &c : cases) EXPECT_EQ(dib_palette_bytes(c[0]), c[1]) << c[0];
}

// Every test runs in a process of its own, so the table starts empty.
TEST(SlotTable, FirstHandleIs100AndHandlesGrowUpward) {
  EXPECT_EQ(slot_alloc(), 100);
  EXPECT_EQ(slot_alloc(), 101);
  EXPECT_EQ(slot_free(100), 0);
  // A released handle is not handed out again until the search wraps.
  EXPECT_EQ(slot_alloc(), 102);
}

TEST(SlotTable, WrapsFrom9999ToZeroAndAnswersMinusOneWhenFull) {
  // The first pass takes the handles from 100 to the end of the table, and the search then wraps
  // to fill 0 to 99. Handle 0 is therefore valid, and callers must test for a negative result, not
  // for zero.
  for (int i = 100; i < SLOT_TABLE_SIZE; ++i) ASSERT_EQ(slot_alloc(), i);
  EXPECT_EQ(slot_alloc(), 0);
  for (int i = 1; i < 100; ++i) ASSERT_EQ(slot_alloc(), i);
  EXPECT_EQ(slot_alloc(), IMG_ERR_NO_MEMORY);
  // With one gap in a full table, the search has to travel round until it reaches that gap,
  // wherever it last stopped.
  EXPECT_EQ(slot_free(4321), 0);
  EXPECT_EQ(slot_alloc(), 4321);
}

TEST(SlotTable, CheckRejectsBadHandles) {
  int h = slot_alloc();
  EXPECT_EQ(slot_check(h), 0);
  // 0 and 99 lie inside the table but hold no slot, since the first handle given out is 100. The
  // others lie outside it, so both the range and the occupancy have to be checked.
  for (int bad : {-1, -13, 0, 99, SLOT_TABLE_SIZE, SLOT_TABLE_SIZE + 1, 1 << 30})
    EXPECT_EQ(slot_check(bad), IMG_ERR_HANDLE) << bad;
}

TEST(SlotTable, DeleteTwiceAnswersZeroThenMinus13) {
  int h = slot_alloc();
  EXPECT_EQ(IMG_delete_bitmap(h), 0);
  EXPECT_EQ(IMG_delete_bitmap(h), IMG_ERR_HANDLE);
  EXPECT_EQ(IMG_delete_bitmap(-1), IMG_ERR_HANDLE);
  EXPECT_EQ(IMG_delete_bitmap(SLOT_TABLE_SIZE), IMG_ERR_HANDLE);
}

TEST(SlotTable, FreeReleasesEveryOwnedBuffer) {
  int h = slot_alloc();
  ImageSlot *slot = slot_get(h);
  slot->dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(2000));
  slot->window_level_8 = static_cast<uint8_t *>(mem_alloc(10));
  slot->window_level_16 = static_cast<uint8_t *>(mem_alloc(10));
  slot->work_copy = static_cast<uint8_t *>(mem_alloc(10));
  slot->band_a = static_cast<uint8_t *>(mem_alloc(10));
  slot->band_b = static_cast<uint8_t *>(mem_alloc(10));
  slot->is_runs = 1;
  slot->run_offsets = static_cast<int32_t *>(mem_alloc_image(64));
  // The addresses are collected before the release because the slot structure is itself freed and
  // its fields cannot be read afterwards.
  void *owned[] = {slot->dib, slot->window_level_8, slot->window_level_16, slot->work_copy,
                   slot->band_a, slot->band_b, slot->run_offsets, slot};
  EXPECT_EQ(slot_free(h), 0);
  // The allocator reports size 0 for an address it no longer tracks, which shows the block was
  // released without touching its memory.
  for (void *p : owned) EXPECT_EQ(mem_size(p), 0u);
}

TEST(SlotTable, FreeWaitsWhilePainting) {
  int h = slot_alloc();
  ImageSlot *slot = slot_get(h);
  // The busy field holds the token of the painting thread. A value different from the caller's own
  // token makes the release wait.
  slot->display_busy = slot_thread_token() + 1000;  // another thread paints it
  std::thread painter([slot] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // This write must be the painter's last use of the slot, because slot_free may release the
    // structure as soon as it sees zero.
    slot->display_busy = 0;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(slot_free(h), 0);
  // The clock starts after the painter thread does, so part of the 50 ms may already have passed;
  // the bound of 40 ms leaves room for that.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  painter.join();
}

TEST(SlotExports, EveryEntryAnswersMinus13ForADeletedHandle) {
  BitmapHeaderBlock h = make_header(4, 4, 8);
  int slot = IMG_create_handle_shell(&h);
  ASSERT_GE(slot, 0);
  ASSERT_EQ(IMG_delete_bitmap(slot), 0);
  int w, hh, b, x;
  BitmapHeaderBlock out;
  EXPECT_EQ(IMG_bitmap_info(slot, &w, &hh, &b), IMG_ERR_HANDLE);
  EXPECT_EQ(IMGLOW_get_bitmap_header(slot, &out), IMG_ERR_HANDLE);
  EXPECT_EQ(IMGLOW_get_display_rect(slot, &x, &x, &x, &x), IMG_ERR_HANDLE);
  EXPECT_EQ(IMG_delete_bitmap_keep(slot), IMG_ERR_HANDLE);
  EXPECT_EQ(slot_set_resolution(slot, 1, 1), IMG_ERR_HANDLE);
}

TEST(SlotExports, ShellOfEveryDepth) {
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    BitmapHeaderBlock h = make_header(37, 11, bits);
    h.x_resolution = 300;
    int slot = IMG_create_handle_shell(&h);
    ASSERT_GE(slot, 0) << bits;
    int w = 0, hh = 0, b = 0;
    auto *dib = reinterpret_cast<BitmapHeaderBlock *>(IMG_bitmap_info(slot, &w, &hh, &b));
    EXPECT_EQ(w, 37);
    EXPECT_EQ(hh, 11);
    EXPECT_EQ(b, bits);
    EXPECT_EQ(dib->compression, 0u) << "a shell is packed, also at 1 bit";
    EXPECT_EQ(dib->x_resolution, 300);
    // The size counts padded rows without header or palette. At 24 bits, 37 pixels take 111 bytes,
    // padded to 112, so 11 rows give 1232; at 1 bit a row takes 8 bytes and the image 88.
    EXPECT_EQ(dib->image_size, uint32_t(dib_bytes_per_line(37, bits) * 11));
    ImageSlot *s = slot_get(slot);
    EXPECT_EQ(s->is_runs, 0);
    EXPECT_EQ(s->raster_op, SRCCOPY);
    EXPECT_EQ(s->crop_width, 37);
    EXPECT_EQ(s->crop_height, 11);
    // The whole pixel area is writable.
    std::memset(dib_pixels(dib), 0xAB, size_t(s->bytes_per_line) * 11);
    EXPECT_EQ(IMG_delete_bitmap(slot), 0);
  }
}

TEST(SlotExports, ShellRefusesBadHeadersAndReleasesItsSlot) {
  const int bad[][3] = {{0, 5, 8}, {5, 0, 8}, {5, 5, 0}, {5, 5, 101}, {-3, 5, 8}};
  for (const auto &c : bad) {
    BitmapHeaderBlock h = make_header(c[0], c[1], c[2]);
    EXPECT_EQ(IMG_create_handle_shell(&h), IMG_ERR_BAD_DATA);
  }
  // A null header is refused before a handle is taken, so this call does not move the next handle.
  // The five bad headers above used 100 to 104, which is why the next one is 105.
  EXPECT_EQ(IMG_create_handle_shell(nullptr), IMG_ERR_BAD_DATA);
  EXPECT_EQ(slot_alloc(), 100 + 5) << "each refused shell used and freed one handle";
}

TEST(SlotExports, ShellRewritesAWhiteFirstBilevelPalette) {
  BitmapHeaderBlock h = make_header(8, 2, 1);
  // Palette entries are stored blue, green, red, then a spare byte.
  h.palette[0] = {255, 255, 255, 0};
  h.palette[1] = {0, 0, 0, 0};
  int slot = IMG_create_handle_shell(&h);
  BitmapHeaderBlock out;
  ASSERT_EQ(IMGLOW_get_bitmap_header(slot, &out), 0);
  EXPECT_EQ(out.palette[0].red, 0);
  EXPECT_EQ(out.palette[1].red, 255);
}

TEST(SlotExports, KeepUsesTheCallersBlockAndGivesItBack) {
  const int bpl = dib_bytes_per_line(16, 1);
  // The block is laid out as 40 header bytes, 8 palette bytes and three rows of 4 bytes, 60 in
  // total.
  auto *block = static_cast<BitmapHeaderBlock *>(mem_alloc(40 + 8 + bpl * 3));
  const BitmapHeaderBlock header = make_header(16, 3, 1);
  // Just the 40 fixed bytes are copied: the structure also has room for a larger palette, and
  // copying its full size would run past this 60-byte block.
  std::memcpy(block, &header, 40);
  block->palette[0] = {255, 255, 255, 0};
  block->palette[1] = {0, 0, 0, 0};
  uint8_t *rows = reinterpret_cast<uint8_t *>(block) + 48;
  std::memset(rows, 0x5A, bpl * 3);
  int slot = IMG_create_handle_keep(block);
  ASSERT_GE(slot, 0);
  // The slot refers to the caller's block itself and makes no copy, so the block must outlive the
  // handle. The output pointers may be null when just the address is wanted.
  EXPECT_EQ(IMG_bitmap_info(slot, nullptr, nullptr, nullptr), reinterpret_cast<intptr_t>(block));
  EXPECT_EQ(block->palette[0].blue, 0) << "palette white, black becomes black, white";
  EXPECT_EQ(block->palette[1].blue, 255);
  EXPECT_EQ(rows[0], 0x5A) << "pixel bits are not changed";
  ImageSlot *s = slot_get(slot);
  EXPECT_EQ(s->dib_size, 8 + bpl * 3 + 40);
  // The keep form of delete drops the slot but not the bitmap. The plain delete would release the
  // block as well, and the caller's own mem_free would then come second.
  EXPECT_EQ(IMG_delete_bitmap_keep(slot), 0);
  EXPECT_EQ(mem_size(block), size_t(40 + 8 + bpl * 3)) << "the block is the caller's again";
  mem_free(block);
}

TEST(SlotExports, KeepLeavesABlackFirstPaletteAndRefusesBadSizes) {
  BitmapHeaderBlock h = make_header(8, 1, 1);
  h.palette[0] = {0, 0, 0, 0};
  h.palette[1] = {255, 255, 255, 0};
  int slot = IMG_create_handle_keep(&h);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(h.palette[1].green, 255);
  // The header here is a local variable, not an allocator block, so the handle has to be closed
  // with the keep form.
  EXPECT_EQ(IMG_delete_bitmap_keep(slot), 0);
  BitmapHeaderBlock bad = make_header(0, 1, 1);
  EXPECT_EQ(IMG_create_handle_keep(&bad), IMG_ERR_BAD_DATA);
}

TEST(SlotExports, HeaderAndDisplayRect) {
  BitmapHeaderBlock h = make_header(3, 2, 4);
  for (int i = 0; i < 16; ++i) h.palette[i] = {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0};
  int slot = IMG_create_handle_shell(&h);
  BitmapHeaderBlock out{};
  ASSERT_EQ(IMGLOW_get_bitmap_header(slot, &out), 0);
  EXPECT_EQ(out.width, 3);
  EXPECT_EQ(out.palette[15].red, 45);
  // A 4-bit image has 16 palette entries, so entry 16 keeps the zero that out was initialised
  // with.
  EXPECT_EQ(out.palette[16].red, 0) << "only the 4-bit palette is copied";
  ImageSlot *s = slot_get(slot);
  s->display_x = 1, s->display_y = 2, s->display_width = 3, s->display_height = 4;
  int x, y, w, hh;
  ASSERT_EQ(IMGLOW_get_display_rect(slot, &x, &y, &w, &hh), 0);
  // Each value gets its own decimal digit, so one comparison catches swapped outputs: 1 + 20 + 300
  // + 4000 is 4321.
  EXPECT_EQ(x + y * 10 + w * 100 + hh * 1000, 4321);
  EXPECT_EQ(slot_set_resolution(slot, 200, 100), 0);
  // The header handed out is a snapshot. A later change to the slot shows up only after the header
  // is fetched again.
  EXPECT_EQ(out.x_resolution, 0);
  ASSERT_EQ(IMGLOW_get_bitmap_header(slot, &out), 0);
  EXPECT_EQ(out.x_resolution, 200);
  EXPECT_EQ(out.y_resolution, 100);
}

TEST(SlotExports, CreateHandleCopiesAPackedBitmapFromMemory) {
  const int bpl = dib_bytes_per_line(5, 24);
  // Five 24-bit pixels take 15 bytes, padded to 16, so the block is 40 + 32 = 72 bytes long, with
  // no palette in between.
  const size_t length = 40 + bpl * 2;
  auto *block = static_cast<uint8_t *>(mem_alloc(length));
  BitmapHeaderBlock h = make_header(5, 2, 24);
  std::memcpy(block, &h, 40);
  for (size_t i = 40; i < length; ++i) block[i] = uint8_t(i);
  int slot = IMG_create_handle(block);
  ASSERT_GE(slot, 0);
  auto *dib = reinterpret_cast<BitmapHeaderBlock *>(IMG_bitmap_info(slot, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::memcmp(dib_pixels(dib), block + 40, bpl * 2), 0);
  // A block cut inside its rows is refused, and so is one of unknown length.
  block = static_cast<uint8_t *>(mem_realloc(block, 60));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(IMG_create_handle(block), IMG_ERR_READ);
  uint8_t foreign[64] = {};
  EXPECT_EQ(IMG_create_handle(foreign + 4), IMG_ERR_READ);
  mem_free(block);
}

TEST(HeaderSink, OneBitImagesBecomeRunRows) {
  int slot = slot_alloc();
  DecodeFrame frame{};
  frame.slot = slot;
  BitmapHeaderBlock h = make_header(100, 50, 1);
  EXPECT_EQ(decode_header_to_slot(&h, &frame), 1);
  ImageSlot *s = slot_get(slot);
  EXPECT_EQ(s->is_runs, 1);
  EXPECT_EQ(s->dib->compression, uint32_t(IMG_COMPRESSION_RUNS));
  // No row has been stored yet, so the last row index starts at -1 rather than 0, which would mean
  // the first row.
  EXPECT_EQ(s->last_row, -1);
  EXPECT_EQ(frame.row_order, 1);
  // The frame keeps a pointer to the caller's header, so that header must stay alive while the
  // frame uses it.
  EXPECT_EQ(frame.header, &h);
  // The offset table has one entry more than the image has rows, here 51 for 50 rows, which is why
  // the loop includes r == 50.
  for (int r = 0; r <= 50; ++r) ASSERT_EQ(s->run_offsets[r], 0);
  // A packed image of this size would need 16 * 50 = 800 bytes of pixels; the run form reserves
  // far more up front.
  EXPECT_GE(s->dib_size, 5000);
}

TEST(HeaderSink, ReductionTargets) {
  // Reduction happens only when the source is deeper than the target. A 24-bit source with target
  // 8 is stored at 8 bits and the frame keeps 8; a 4-bit source with target 8 stays at 4 bits and
  // the frame's request is cleared to 0, so the row stage has nothing to convert. An equal depth,
  // as in the 1-to-1 case, is cleared too.
  struct Case {
    int reduce_to, bits, stored_bits, frame_after;
  } cases[] = {
      {8, 24, 8, 8}, {8, 4, 4, 0}, {4, 8, 4, 4}, {1, 24, 1, 1}, {1, 1, 1, 0}, {0, 24, 24, 0},
  };
  for (const Case &c : cases) {
    int slot = slot_alloc();
    DecodeFrame frame{};
    frame.slot = slot;
    frame.reduce_to = c.reduce_to;
    BitmapHeaderBlock h = make_header(20, 10, c.bits);
    ASSERT_EQ(decode_header_to_slot(&h, &frame), 1);
    ImageSlot *s = slot_get(slot);
    EXPECT_EQ(s->dib->bits, c.stored_bits) << c.reduce_to << "/" << c.bits;
    EXPECT_EQ(frame.reduce_to, c.frame_after);
    EXPECT_EQ(s->bytes_per_line, dib_bytes_per_line(20, c.stored_bits));
    // An image reduced to 1 bit cannot use the source's colours, so the sink writes a black, white
    // palette of its own.
    if (c.frame_after == 1) {
      EXPECT_EQ(s->dib->palette[0].red, 0);
      EXPECT_EQ(s->dib->palette[1].red, 255);
    }
    slot_free(slot);
  }
}

TEST(HeaderSink, SizeLimitNeedsBothDimensionsToExceed) {
  DecodeLimits saved = decode_limits();
  decode_limits().limit_width = 100;
  decode_limits().limit_height = 100;
  // 1000 x 50 stays as it is because its height is under the limit, although its width is ten
  // times over. When both exceed, each side is set to its own limit, so 1000 x 500 becomes 100 x
  // 100 and the proportions are not kept.
  const int cases[][4] = {{1000, 50, 1000, 50}, {1000, 500, 100, 100}, {50, 50, 50, 50}};
  for (const auto &c : cases) {
    int slot = slot_alloc();
    DecodeFrame frame{};
    frame.slot = slot;
    BitmapHeaderBlock h = make_header(c[0], c[1], 8);
    ASSERT_EQ(decode_header_to_slot(&h, &frame), 1);
    EXPECT_EQ(slot_get(slot)->width, c[2]);
    EXPECT_EQ(slot_get(slot)->height, c[3]);
    slot_free(slot);
  }
  decode_limits() = saved;
}

TEST(HeaderSink, DecodeRectangleSetsTheStoredSize) {
  DecodeLimits saved = decode_limits();
  decode_limits().rect_x = 16;
  decode_limits().rect_y = 10;
  decode_limits().rect_width = 40;
  decode_limits().rect_height = 30;
  int slot = slot_alloc();
  DecodeFrame frame{};
  frame.slot = slot;
  BitmapHeaderBlock h = make_header(100, 100, 8);
  ASSERT_EQ(decode_header_to_slot(&h, &frame), 1);
  ImageSlot *s = slot_get(slot);
  // The slot takes the size of the rectangle, not of the 100 x 100 source, and the crop area
  // follows the stored size.
  EXPECT_EQ(s->width, 40);
  EXPECT_EQ(s->height, 30);
  EXPECT_EQ(s->decode_rect_x, 16);
  EXPECT_EQ(s->crop_width, 40);
  decode_limits() = saved;
}

TEST(HeaderSink, TransparentColourIsKept) {
  int slot = slot_alloc();
  DecodeFrame frame{};
  frame.slot = slot;
  BitmapHeaderBlock h = make_header(4, 4, 8);
  h.colours_used = IMG_TRANSPARENT_FLAG | 7;
  ASSERT_EQ(decode_header_to_slot(&h, &frame), 1);
  EXPECT_EQ(slot_get(slot)->has_transparent, 1);
  // The flag bit stays in the stored value next to the index 7, so code that needs the bare index
  // has to mask it off.
  EXPECT_EQ(slot_get(slot)->transparent_colour, IMG_TRANSPARENT_FLAG | 7);
}

TEST(HeaderSink, HugeHeadersFailCleanly) {
  int slot = slot_alloc();
  DecodeFrame frame{};
  frame.slot = slot;
  BitmapHeaderBlock h = make_header(0x7FFFFFF0, 0x7FFFFFF0, 32);
  EXPECT_LT(decode_header_to_slot(&h, &frame), 0);
  // One row of this header is 0x30000000 bytes and still fits an int; it is the product with the
  // height that is too large, so the total must be checked as well as the row.
  BitmapHeaderBlock h2 = make_header(0x10000000, 0x10000000, 24);
  EXPECT_EQ(decode_header_to_slot(&h2, &frame), IMG_ERR_NO_MEMORY);
  // A failed header leaves the slot allocated, and the caller still has to free it.
  EXPECT_EQ(slot_free(slot), 0);
}

TEST(Rows, FetchAndStoreAddressStoredRows) {
  uint8_t rows[12] = {};
  const uint8_t in[4] = {1, 2, 3, 4};
  EXPECT_EQ(row_store(in, rows, 2, 4), 0);
  uint8_t out[4] = {};
  EXPECT_EQ(row_fetch(rows, out, 2, 4), 0);
  EXPECT_EQ(std::memcmp(out, in, 4), 0);
  // Row 2 with 4 bytes per line starts at offset 2 * 4 = 8.
  EXPECT_EQ(rows[8], 1);
  EXPECT_EQ(row_fetch(nullptr, out, 0, 4), IMG_ERR_IO_FAULT);
}

TEST(Rows, AlphaMerge) {
  // Source pixels have four bytes with alpha last, destination pixels three. The same colour is
  // used with alpha 0, 128 and 255.
  const uint8_t src[] = {200, 100, 50, 0, 200, 100, 50, 128, 200, 100, 50, 255};
  uint8_t dst[9] = {10, 20, 30, 10, 20, 30, 10, 20, 30};
  row_merge_alpha(src, dst, 3, 0);
  // Blending weights the source by alpha and the old value by 255 - alpha, both divided by 256. At
  // alpha 128 the first byte is 100 + 4 = 104. At alpha 255 it is 199, not 200, so an opaque pixel
  // loses a little in this mode.
  const uint8_t blended[] = {10, 20, 30,
                             uint8_t(200 * 128 / 256 + ((10 * 127) >> 8)),
                             uint8_t(100 * 128 / 256 + ((20 * 127) >> 8)),
                             uint8_t(50 * 128 / 256 + ((30 * 127) >> 8)),
                             uint8_t(200 * 255 / 256), uint8_t(100 * 255 / 256),
                             uint8_t(50 * 255 / 256)};
  EXPECT_EQ(std::memcmp(dst, blended, 9), 0);
  uint8_t dst2[9] = {10, 20, 30, 10, 20, 30, 10, 20, 30};
  // With the last argument 1 there is no mixing: a pixel with non-zero alpha is copied unchanged,
  // and one with alpha 0 leaves the destination as it was.
  row_merge_alpha(src, dst2, 3, 1);
  const uint8_t replaced[] = {10, 20, 30, 200, 100, 50, 200, 100, 50};
  EXPECT_EQ(std::memcmp(dst2, replaced, 9), 0);
}

TEST(Rows, SamplesFromPaletteAndTrueColour) {
  BitmapHeaderBlock h = make_header(2, 1, 8);
  h.palette[3] = {10, 20, 30, 0};
  int slot = IMG_create_handle_shell(&h);
  ImageSlot *s = slot_get(slot);
  uint8_t *px = dib_pixels(s->dib);
  px[0] = 3;
  px[1] = 0;
  uint16_t samples[8];
  uint8_t row[8];
  // The image has one row, so row 5 is clamped to row 0 instead of being refused.
  ASSERT_EQ(slot_row_to_samples(s, samples, row, s->dib, 5), 0) << "r past the end: last row";
  EXPECT_EQ(samples[0], 10);
  EXPECT_EQ(samples[1], 20);
  EXPECT_EQ(samples[2], 30);
  // Each pixel yields four samples: blue, green, red and a grey value. Here the grey is (1140 +
  // 1500 + 140) >> 7 = 21.
  EXPECT_EQ(samples[3], (38 * 30 + 75 * 20 + 14 * 10) >> 7);
  // Sample 7 is the grey of the second pixel, whose palette entry 0 is black.
  EXPECT_EQ(samples[7], 0);

  BitmapHeaderBlock c = make_header(1, 1, 32);
  c.compression = IMG_COMPRESSION_BGRX;
  int slot32 = IMG_create_handle_shell(&c);
  ImageSlot *s32 = slot_get(slot32);
  uint8_t *p32 = dib_pixels(s32->dib);
  // True-colour bytes go to the samples directly, with no palette lookup, in the same blue, green,
  // red order.
  p32[0] = 1, p32[1] = 2, p32[2] = 3, p32[3] = 99;
  ASSERT_EQ(slot_row_to_samples(s32, samples, row, s32->dib, 0), 0);
  EXPECT_EQ(samples[0], 1);
  EXPECT_EQ(samples[2], 3);
}

}  // namespace
