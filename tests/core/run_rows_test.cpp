#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include "core/run_rows.h"
#include "core/slot.h"

namespace {

using Words = std::vector<int32_t>;

bool pixel_black(const uint8_t *row, int x) { return !(row[x >> 3] & (0x80 >> (x & 7))); }

void set_pixel(uint8_t *row, int x, bool black) {
  if (black)
    row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  else
    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

// A packed row of `width` pixels whose colour changes at the given columns,
// starting white; padding bits after the width are set from `padding`.
std::vector<uint8_t> row_from_changes(int width, const std::vector<int> &changes,
                                      uint8_t padding = 0xFF) {
  std::vector<uint8_t> row(size_t(dib_bytes_per_line(width, 1)), padding);
  bool black = false;
  size_t next = 0;
  for (int x = 0; x < width; ++x) {
    while (next < changes.size() && changes[next] == x) black = !black, ++next;
    set_pixel(row.data(), x, black);
  }
  return row;
}

// Rows either of random bits or of fax-like runs (long white, short black).
std::vector<uint8_t> random_row(std::mt19937 &rng, int width, bool fax_like) {
  std::vector<uint8_t> row(size_t(dib_bytes_per_line(width, 1)));
  for (auto &b : row) b = static_cast<uint8_t>(rng());
  if (fax_like) {
    std::fill(row.begin(), row.end(), 0xFF);
    for (int x = 0; x < width;) {
      int white = int(rng() % 40), black = 1 + int(rng() % 6);
      x += white;
      for (int k = 0; k < black && x < width; ++k, ++x) set_pixel(row.data(), x, true);
    }
  }
  return row;
}

Words record_of(const std::vector<uint8_t> &row, int width) {
  Words out(size_t(run_row_max_words(width)), -7);
  int32_t length = bits_to_runs(row.data(), out.data(), width);
  out.resize(size_t(length / 4));
  return out;
}

struct RecordCase {
  const char *name;
  int width;
  std::vector<int> changes;
  uint8_t padding;
  Words expected;
};

TEST(BitsToRuns, RecordsOfKnownRows) {
  const RecordCase cases[] = {
      {"all white", 100, {}, 0xFF, {20, 100, 100, 100, 100}},
      {"all black", 100, {0}, 0xFF, {24, 0, 100, 100, 100, 100}},
      // 28 bytes would equal the packed length of 200 pixels: one spare word.
      {"length raised by 4", 200, {10, 20}, 0xFF, {32, 10, 20, 200, 200, 200, 200, 200}},
      {"width 1 white", 1, {}, 0x00, {20, 1, 1, 1, 1}},
      {"width 1 black", 1, {0}, 0xFF, {24, 0, 1, 1, 1, 1}},
      {"black padding ignored", 10, {}, 0x00, {20, 10, 10, 10, 10}},
      {"run to the end", 13, {5}, 0x00, {24, 5, 13, 13, 13, 13}},
      {"runs across bytes", 40, {7, 9, 16, 32}, 0xFF, {36, 7, 9, 16, 32, 40, 40, 40, 40}},
      // A row alternating from a black column 0 needs every word of the bound.
      {"alternating from black", 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0xFF,
       {56, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9}},
  };
  for (const RecordCase &c : cases) {
    std::vector<uint8_t> row = row_from_changes(c.width, c.changes, c.padding);
    EXPECT_EQ(record_of(row, c.width), c.expected) << c.name;
  }
}

TEST(BitsToRuns, NothingForBadArguments) {
  uint8_t row[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  int32_t out[8] = {};
  EXPECT_EQ(bits_to_runs(row, out, 0), 0);
  EXPECT_EQ(bits_to_runs(row, out, -5), 0);
  EXPECT_EQ(bits_to_runs(nullptr, out, 8), 0);
  EXPECT_EQ(bits_to_runs(row, nullptr, 8), 0);
}

// Every width from 1 to 130, random and fax-like rows: the record is well
// formed, never as long as a packed row, and converts back exactly.
TEST(RunRowRoundTrip, ExactForEveryWidthUpTo130) {
  std::mt19937 rng(1234);
  for (int width = 1; width <= 130; ++width) {
    const int32_t bpl = dib_bytes_per_line(width, 1);
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<uint8_t> row = random_row(rng, width, trial % 2 == 1);
      if (trial == 2) std::fill(row.begin(), row.end(), 0x00);
      if (trial == 4) std::fill(row.begin(), row.end(), 0xFF);
      Words rec = record_of(row, width);
      ASSERT_GE(rec.size(), 5u);
      ASSERT_LE(int64_t(rec.size()), run_row_max_words(width));
      ASSERT_NE(rec[0], bpl) << width;
      size_t closing = 1;
      while (rec[closing] < width) {
        ASSERT_TRUE(closing == 1 || rec[closing] > rec[closing - 1]);
        ++closing;
      }
      for (size_t k = closing; k < closing + 4 && k < rec.size(); ++k) ASSERT_EQ(rec[k], width);

      std::vector<uint8_t> back(size_t(bpl) + 4, 0x5A);
      runs_to_bits(width, rec.data() + 1, back.data());
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(pixel_black(back.data(), x), pixel_black(row.data(), x))
            << "width " << width << " trial " << trial << " x " << x;
      for (int x = width; x < bpl * 8; ++x) ASSERT_FALSE(pixel_black(back.data(), x));
      for (int k = 0; k < 4; ++k) ASSERT_EQ(back[size_t(bpl) + k], 0x5A) << "wrote past the row";
    }
  }
}

TEST(RunsToBits, KnownRow) {
  const int32_t positions[] = {0, 8, 16, 16, 16, 16};
  uint8_t row[8];
  std::memset(row, 0x11, sizeof row);
  runs_to_bits(16, positions, row);
  const uint8_t expected[8] = {0x00, 0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x11, 0x11};
  EXPECT_EQ(std::memcmp(row, expected, sizeof row), 0);
}

// runs_clear_row overlays: black already in the row stays. Malformed lists
// stop or clamp and never touch bytes past the row.
TEST(RunsClearRow, OverlaysAndStaysInsideTheRow) {
  struct Case {
    const char *name;
    Words positions;
    std::vector<int> black;  // columns expected black (column 30 is black before)
  };
  const Case cases[] = {
      {"overlay", {2, 4, 20, 20, 32, 32, 32, 32}, {2, 3, 30}},
      {"end past width clamped", {28, 900, 32}, {28, 29, 30, 31}},
      {"descending start stops", {4, 6, 5, 9, 32}, {4, 5, 30}},
      {"end before start stops", {10, 3, 20, 25}, {30}},
      {"start beyond width", {40, 50, 60, 70}, {30}},
      {"negative start", {-8, 3, 32}, {30}},
      {"no closing width", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                            20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 1, 2, 3, 4, 5, 6},
       {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}},
      // Width + 1 positions are read at most: the vector holds exactly that.
      {"zero-length runs stop at the read limit", Words(33, 5), {30}},
  };
  for (const Case &c : cases) {
    uint8_t buffer[8];
    std::memset(buffer, 0xFF, sizeof buffer);
    set_pixel(buffer, 30, true);
    runs_clear_row(c.positions.data(), buffer, 32);
    std::vector<int> black;
    for (int x = 0; x < 64; ++x)
      if (pixel_black(buffer, x)) black.push_back(x);
    EXPECT_EQ(black, c.black) << c.name;
  }
}

// A reader's run row stored without going through bits gives the record of
// the same painted row: well-formed, empty and touching runs, malformed lists
// and records cut short.
TEST(RunsNormalise, MatchesPaintingThenRecording) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 4000; ++trial) {
    const int32_t width = 1 + int32_t(rng() % 90);
    Words positions;
    const int count = int(rng() % 12);
    int32_t p = 0;
    for (int i = 0; i < count; ++i) {
      switch (rng() % 8) {
        case 0: break;                                   // empty run
        case 1: p -= int32_t(rng() % 5); break;          // descending
        case 2: p = width + int32_t(rng() % 3); break;   // at or past the width
        default: p += 1 + int32_t(rng() % 12); break;
      }
      positions.push_back(p);
    }
    const int64_t given = int64_t(rng() % (positions.size() + 1));  // cut short
    Words padded(positions.begin(), positions.begin() + given);
    padded.resize(size_t(width) + 8, width);  // what the old path copied
    std::vector<uint8_t> row(size_t(dib_bytes_per_line(width, 1)) + 8);
    runs_to_bits(width, padded.data(), row.data());
    Words want(size_t(run_row_max_words(width))), got(want.size(), -7);
    const int32_t bytes = bits_to_runs(row.data(), want.data(), width);
    ASSERT_EQ(runs_normalise(positions.data(), given, got.data(), width), bytes) << trial;
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + bytes / 4, got.begin())) << trial;
  }
}

// Every span inside three bytes against a bit-by-bit reference.
TEST(BitsClearSpan, MatchesBitByBitClearing) {
  for (int first = 0; first < 24; ++first) {
    for (int count = -1; first + count <= 24; ++count) {
      uint8_t row[4] = {0xFF, 0xFF, 0xFF, 0xFF};
      uint8_t expected[4] = {0xFF, 0xFF, 0xFF, 0xFF};
      for (int x = first; x < first + count; ++x) set_pixel(expected, x, true);
      bits_clear_span(first, count, row);
      ASSERT_EQ(std::memcmp(row, expected, 4), 0) << first << " " << count;
    }
  }
  uint8_t row[1] = {0xFF};
  bits_clear_span(-1, 4, row);
  EXPECT_EQ(row[0], 0xFF);
}

// A random image rotated through the column painters equals the rotation
// done pixel by pixel: down paints a quarter turn clockwise, up anticlockwise.
TEST(RunsToColumn, MatchesNaiveRotation) {
  std::mt19937 rng(99);
  const int width = 37, height = 23;
  std::vector<std::vector<uint8_t>> image;
  for (int y = 0; y < height; ++y) image.push_back(random_row(rng, width, y % 3 == 0));

  typedef void (*Painter)(const int32_t *, int32_t, uint8_t *, int32_t, intptr_t);
  struct Case {
    const char *name;
    Painter paint;
    bool clockwise;
  };
  const Case cases[] = {{"down", runs_to_column_down, true},
                        {"up", runs_to_column_up, false},
                        {"down alt", runs_to_column_down_alt, true},
                        {"up alt", runs_to_column_up_alt, false}};
  const int32_t stride = dib_bytes_per_line(height, 1);
  for (const Case &c : cases) {
    std::vector<uint8_t> raster(size_t(stride) * width, 0xFF);
    for (int y = 0; y < height; ++y) {
      Words rec = record_of(image[size_t(y)], width);
      if (c.clockwise)
        c.paint(rec.data() + 1, width, raster.data(), height - 1 - y, stride);
      else
        c.paint(rec.data() + 1, width, raster.data() + size_t(width - 1) * stride, y, stride);
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int row = c.clockwise ? x : width - 1 - x;
        int column = c.clockwise ? height - 1 - y : y;
        ASSERT_EQ(pixel_black(raster.data() + size_t(row) * stride, column),
                  pixel_black(image[size_t(y)].data(), x))
            << c.name << " at " << x << "," << y;
      }
    }
  }
}

// ---- Slots ---------------------------------------------------------------

BitmapHeaderBlock header_of(int width, int height, int bits) {
  BitmapHeaderBlock h{};
  h.size = 40;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bits = static_cast<int16_t>(bits);
  h.palette[1] = PaletteEntry{255, 255, 255, 0};
  return h;
}

// A packed 1-bit slot filled with random rows (fax-like every other row).
int packed_slot(int width, int height, unsigned seed) {
  BitmapHeaderBlock h = header_of(width, height, 1);
  int handle = IMG_create_handle_shell(&h);
  if (handle < 0) return handle;
  ImageSlot *slot = slot_get(handle);
  std::mt19937 rng(seed);
  uint8_t *pixels = dib_pixels(slot->dib);
  for (int r = 0; r < height; ++r) {
    std::vector<uint8_t> row = random_row(rng, width, r % 2 == 0);
    std::memcpy(pixels + size_t(r) * slot->bytes_per_line, row.data(), row.size());
  }
  return handle;
}

std::vector<uint8_t> packed_copy(const ImageSlot *slot) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(slot->dib);
  return std::vector<uint8_t>(p, p + RUN_AREA_OFFSET + size_t(slot->bytes_per_line) * slot->height);
}

// Packed rows whose padding bits are white, as runs_to_bits writes them.
void whiten_padding(std::vector<uint8_t> &block, int width, int height) {
  const int32_t bpl = dib_bytes_per_line(width, 1);
  for (int r = 0; r < height; ++r)
    for (int x = width; x < bpl * 8; ++x)
      set_pixel(block.data() + RUN_AREA_OFFSET + size_t(r) * bpl, x, false);
}

TEST(SlotRuns, DibToRunsAndBackIsBitIdentical) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1}, {1, 40}, {130, 7}, {200, 3}, {2480, 60}, {10001, 5}, {64, 700}};
  for (const Size &s : sizes) {
    int handle = packed_slot(s.width, s.height, unsigned(s.width * 31 + s.height));
    ASSERT_GE(handle, 0);
    ImageSlot *slot = slot_get(handle);
    std::vector<uint8_t> before = packed_copy(slot);
    whiten_padding(before, s.width, s.height);

    ASSERT_EQ(IMG_dib_to_runs(handle), 0) << s.width << "x" << s.height;
    ASSERT_EQ(slot->is_runs, 1);
    ASSERT_EQ(slot->dib->compression, uint32_t(IMG_COMPRESSION_RUNS));
    // Run row 0 is the top image row, i.e. the last stored packed row.
    const int32_t bpl = dib_bytes_per_line(s.width, 1);
    std::vector<uint8_t> top(static_cast<size_t>(bpl));
    const auto *area = reinterpret_cast<const int32_t *>(
        reinterpret_cast<const uint8_t *>(slot->dib) + RUN_AREA_OFFSET);
    runs_to_bits(s.width, area + 1, top.data());
    EXPECT_EQ(std::memcmp(top.data(), before.data() + RUN_AREA_OFFSET + size_t(s.height - 1) * bpl,
                          size_t(bpl)),
              0);

    ASSERT_EQ(IMG_runs_to_dib(handle), 0);
    EXPECT_EQ(slot->is_runs, 0);
    EXPECT_EQ(slot->run_offsets, nullptr);
    EXPECT_EQ(slot->dib->compression, uint32_t(IMG_COMPRESSION_PACKED));
    std::vector<uint8_t> after = packed_copy(slot);
    EXPECT_EQ(after, before) << s.width << "x" << s.height;
    IMG_delete_bitmap(handle);
  }
}

TEST(SlotRuns, ErrorCodesOfTheConversions) {
  BitmapHeaderBlock colour = header_of(8, 8, 24);
  int deep = IMG_create_handle_shell(&colour);
  int bilevel = packed_slot(16, 4, 1);
  ASSERT_GE(deep, 0);
  ASSERT_GE(bilevel, 0);
  EXPECT_EQ(IMG_dib_to_runs(deep), IMG_ERR_DEPTH);
  EXPECT_EQ(IMG_runs_to_dib(bilevel), IMG_ERR_UNKNOWN);
  ASSERT_EQ(IMG_dib_to_runs(bilevel), 0);
  EXPECT_EQ(IMG_dib_to_runs(bilevel), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMG_dib_to_runs(-1), IMG_ERR_HANDLE);
  EXPECT_EQ(IMG_runs_to_dib(4321), IMG_ERR_HANDLE);

  int empty = slot_alloc();
  ASSERT_GE(empty, 0);
  EXPECT_EQ(IMG_dib_to_runs(empty), IMG_ERR_NO_MEMORY);
  EXPECT_EQ(IMG_runs_to_dib(empty), IMG_ERR_NO_MEMORY);
}

// A damaged run area: offsets outside it, positions that fall back or never
// reach the width. Those rows come back white, the others intact.
TEST(SlotRuns, MalformedRunRowsComeBackWhite) {
  const int width = 50, height = 8;
  int handle = packed_slot(width, height, 7);
  ASSERT_GE(handle, 0);
  ImageSlot *slot = slot_get(handle);
  std::vector<uint8_t> before = packed_copy(slot);
  whiten_padding(before, width, height);
  ASSERT_EQ(IMG_dib_to_runs(handle), 0);

  int32_t *offsets = slot->run_offsets;
  auto *area = reinterpret_cast<uint8_t *>(slot->dib) + RUN_AREA_OFFSET;
  auto word = [&](int row, int k) -> int32_t & {
    return reinterpret_cast<int32_t *>(area + offsets[row])[k];
  };
  word(1, 1) = 2, word(1, 2) = 10, word(1, 3) = 5;  // positions fall back
  for (int k = 1; k < (offsets[3] - offsets[2]) / 4; ++k) word(2, k) = 7;  // no width
  word(3, 1) = 51;                                 // past the width
  offsets[6] = 0x7FFFFF00;                         // row 5 ends and row 6 starts far outside
  offsets[8] = -4;                                 // row 7 ends before it starts

  ASSERT_EQ(IMG_runs_to_dib(handle), 0);
  const int32_t bpl = dib_bytes_per_line(width, 1);
  const uint8_t *pixels = dib_pixels(slot->dib);
  for (int r = 0; r < height; ++r) {
    const uint8_t *got = pixels + size_t(height - 1 - r) * bpl;
    bool damaged = r == 1 || r == 2 || r == 3 || r == 5 || r == 6 || r == 7;
    if (damaged) {
      for (int x = 0; x < width; ++x) EXPECT_FALSE(pixel_black(got, x)) << "row " << r;
    } else {
      EXPECT_EQ(std::memcmp(got, before.data() + RUN_AREA_OFFSET + size_t(height - 1 - r) * bpl,
                            size_t(bpl)),
                0)
          << "row " << r;
    }
  }
}

// A run-length slot with a deliberately small area, so that every path of
// the growth is taken.
int run_slot(int width, int height, int64_t dib_size) {
  BitmapHeaderBlock h = header_of(width, height, 1);
  int handle = packed_slot(width, height, 3);
  if (handle < 0) return handle;
  if (IMG_dib_to_runs(handle) < 0) return -1;
  ImageSlot *slot = slot_get(handle);
  slot->dib = static_cast<BitmapHeaderBlock *>(mem_realloc(slot->dib, size_t(RUN_AREA_OFFSET)));
  std::memcpy(slot->dib, &h, size_t(RUN_AREA_OFFSET));
  slot->dib->compression = IMG_COMPRESSION_RUNS;
  std::memset(slot->run_offsets, 0, (size_t(height) + 1) * 4);
  slot->dib_size = dib_size;
  return handle;
}

std::vector<uint8_t> stored_image(const ImageSlot *slot) {
  std::vector<uint8_t> pixels(size_t(slot->bytes_per_line) * slot->height);
  runs_slot_to_packed_rows(slot, pixels.data());
  return pixels;
}

TEST(SlotStoreRowRuns, GrowsFromAnEmptyAreaWithoutLosingRows) {
  struct Case {
    int width, height;
    int64_t start_size;
  };
  // The wide case stores a row alternating at every pixel, larger than one
  // growth step.
  const Case cases[] = {{333, 400, 0}, {333, 400, 1}, {333, 400, 300}, {20000, 3, 0}};
  for (const Case &c : cases) {
    int handle = run_slot(c.width, c.height, c.start_size);
    ASSERT_GE(handle, 0);
    ImageSlot *slot = slot_get(handle);
    std::mt19937 rng(5);
    std::vector<std::vector<uint8_t>> rows;
    for (int r = 0; r < c.height; ++r) {
      rows.push_back(random_row(rng, c.width, r % 5 != 0));
      if (c.width > 10000 && r == 0) std::fill(rows.back().begin(), rows.back().end(), 0x55);
      ASSERT_EQ(slot_store_row_runs(rows.back().data(), slot, r, c.width), 0) << r;
      ASSERT_LE(RUN_AREA_OFFSET + int64_t(slot->run_offsets[r + 1]), int64_t(mem_size(slot->dib)));
    }
    std::vector<uint8_t> image = stored_image(slot);
    for (int r = 0; r < c.height; ++r)
      for (int x = 0; x < c.width; ++x)
        ASSERT_EQ(pixel_black(image.data() + size_t(c.height - 1 - r) * slot->bytes_per_line, x),
                  pixel_black(rows[size_t(r)].data(), x))
            << c.width << "/" << c.start_size << " row " << r;
    IMG_delete_bitmap(handle);
  }
}

// Rows that skip ahead leave white rows behind; a row stored again replaces
// itself, however long, without touching its neighbours.
TEST(SlotStoreRowRuns, RowsOutOfOrderKeepTheirNeighbours) {
  const int width = 90, height = 6;
  int handle = run_slot(width, height, 100000);
  ASSERT_GE(handle, 0);
  ImageSlot *slot = slot_get(handle);
  std::mt19937 rng(11);
  const std::vector<uint8_t> white(12, 0xFF), black(12, 0x00);
  std::vector<uint8_t> busy = random_row(rng, width, false);  // a long record
  std::vector<uint8_t> fax = random_row(rng, width, true);

  ASSERT_EQ(slot_store_row_runs(fax.data(), slot, 0, width), 0);
  ASSERT_EQ(slot_store_row_runs(black.data(), slot, 1, width), 0);
  ASSERT_EQ(slot_store_row_runs(fax.data(), slot, 4, width), 0);  // rows 2, 3 skipped
  ASSERT_EQ(slot_store_row_runs(busy.data(), slot, 1, width), 0);  // longer: row 2.. move up
  ASSERT_EQ(slot_store_row_runs(black.data(), slot, 0, width), 0);  // shorter: in place
  ASSERT_EQ(slot_store_row_runs(busy.data(), slot, 4, width), 0);   // the last row again

  const std::vector<uint8_t> *expected[height] = {&black, &busy, &white, &white, &busy, &white};
  std::vector<uint8_t> image = stored_image(slot);
  for (int r = 0; r < height; ++r)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(pixel_black(image.data() + size_t(height - 1 - r) * slot->bytes_per_line, x),
                pixel_black(expected[r]->data(), x))
          << "row " << r << " x " << x;
  EXPECT_EQ(slot->run_offsets[height], 0) << "row 5 was never stored";
}

TEST(SlotStoreRowRuns, RefusesBadRowsAndReportsGrowthFailure) {
  const int width = 40, height = 4;
  int handle = run_slot(width, height, 5000);
  ASSERT_GE(handle, 0);
  ImageSlot *slot = slot_get(handle);
  const std::vector<uint8_t> row(8, 0x0F);
  EXPECT_EQ(slot_store_row_runs(row.data(), slot, -1, width), IMG_ERR_BAD_DATA);
  EXPECT_EQ(slot_store_row_runs(row.data(), slot, height, width), IMG_ERR_BAD_DATA);
  EXPECT_EQ(slot_store_row_runs(row.data(), slot, 0, 0), IMG_ERR_BAD_DATA);
  EXPECT_EQ(slot_store_row_runs(nullptr, slot, 0, width), IMG_ERR_BAD_DATA);
  ASSERT_EQ(slot_store_row_runs(row.data(), slot, 0, width), 0);

  // An area that claims more than any block can hold must grow and cannot.
  const int32_t end_of_row0 = slot->run_offsets[1];
  std::vector<uint8_t> kept(reinterpret_cast<uint8_t *>(slot->dib),
                            reinterpret_cast<uint8_t *>(slot->dib) + mem_size(slot->dib));
  slot->dib_size = int64_t(1) << 42;
  slot->dib = static_cast<BitmapHeaderBlock *>(
      mem_realloc(slot->dib, size_t(RUN_AREA_OFFSET + end_of_row0)));
  EXPECT_EQ(slot_store_row_runs(row.data(), slot, 1, width), IMG_ERR_NO_MEMORY);
  EXPECT_EQ(slot->run_offsets[1], end_of_row0);
  EXPECT_EQ(slot->run_offsets[2], 0);
  EXPECT_EQ(std::memcmp(slot->dib, kept.data(), size_t(RUN_AREA_OFFSET + end_of_row0)), 0);

  int packed = packed_slot(8, 2, 1);
  EXPECT_EQ(slot_store_row_runs(row.data(), slot_get(packed), 0, 8), IMG_ERR_BAD_DATA);
}

TEST(SlotRowBitsToRuns, ConvertsStoredRowsOfPackedSlots) {
  const int width = 200, height = 3;
  int handle = packed_slot(width, height, 17);
  ASSERT_GE(handle, 0);
  ImageSlot *slot = slot_get(handle);
  const int32_t bpl = slot->bytes_per_line;
  for (int r = 0; r < height; ++r) {
    std::vector<uint8_t> row(dib_pixels(slot->dib) + size_t(r) * bpl,
                             dib_pixels(slot->dib) + size_t(r + 1) * bpl);
    Words out(size_t(run_row_max_words(width)));
    int32_t length = slot_row_bits_to_runs(slot, out.data(), r);
    ASSERT_GT(length, 0);
    out.resize(size_t(length / 4));
    EXPECT_EQ(out, record_of(row, width)) << r;
  }
  Words out(size_t(run_row_max_words(width)));
  EXPECT_EQ(slot_row_bits_to_runs(slot, out.data(), height), IMG_ERR_BAD_DATA);
  EXPECT_EQ(slot_row_bits_to_runs(slot, out.data(), -1), IMG_ERR_BAD_DATA);
  ASSERT_EQ(IMG_dib_to_runs(handle), 0);
  EXPECT_EQ(slot_row_bits_to_runs(slot, out.data(), 0), IMG_ERR_BAD_DATA);
}

// ---- Page-wide rows, and rows appended to a slot in order -------------------

// The record of a row built column by column.
Words naive_record(const std::vector<uint8_t> &row, int width) {
  Words out = {0};
  bool black = false;
  for (int x = 0; x < width; ++x)
    if (pixel_black(row.data(), x) != black) black = !black, out.push_back(x);
  for (int k = 0; k < 4; ++k) out.push_back(width);
  if (int64_t(out.size()) * 4 == dib_bytes_per_line(width, 1)) out.push_back(width);
  out[0] = int32_t(out.size() * 4);
  return out;
}

// Rows of page widths with few, many and a change at every column (the
// densest rows have no room for the writes that go ahead of the count).
std::vector<std::vector<uint8_t>> page_rows(int width, std::mt19937 &rng) {
  std::vector<std::vector<uint8_t>> rows;
  const size_t bpl = size_t(dib_bytes_per_line(width, 1));
  for (int kind = 0; kind < 7; ++kind) {
    std::vector<uint8_t> row = random_row(rng, width, kind == 1);
    if (kind == 2) std::fill(row.begin(), row.end(), 0x55);
    if (kind == 3) std::fill(row.begin(), row.end(), 0xAA);
    if (kind == 4)  // white, then alternating in the last 100 columns
      for (int x = 0; x < width; ++x) set_pixel(row.data(), x, x >= width - 100 && (x & 1));
    if (kind == 5) std::fill(row.begin(), row.end(), 0x00);
    if (kind == 6) std::fill(row.begin(), row.begin() + long(bpl / 2), 0xFF);
    rows.push_back(row);
  }
  return rows;
}

TEST(BitsToRuns, PageWideRowsMatchAColumnByColumnRecord) {
  std::mt19937 rng(77);
  for (int width : {2480, 4959, 64 * 40 + 1, 64 * 40 - 1, 20000}) {
    for (const std::vector<uint8_t> &row : page_rows(width, rng)) {
      Words buffer(size_t(run_row_max_words(width)) + 2, -7);
      const int32_t length = bits_to_runs(row.data(), buffer.data(), width);
      ASSERT_EQ(buffer.back(), -7) << "wrote past run_row_max_words";
      buffer.resize(size_t(length / 4));
      ASSERT_EQ(buffer, naive_record(row, width)) << width;
    }
  }
}

// Appended rows, inverted or not, are the records of their pixels; a row
// out of order takes the general path; a reservation is one block that the
// rows then fill without growing.
TEST(SlotAppendBitsRows, StoresRecordsInOrderOutOfOrderAndInAReservedArea) {
  const int width = 2480, height = 14;
  std::mt19937 rng(21);
  std::vector<std::vector<uint8_t>> rows = page_rows(width, rng), more = page_rows(width, rng);
  rows.insert(rows.end(), more.begin(), more.end());
  const size_t bpl = size_t(dib_bytes_per_line(width, 1));
  std::vector<uint8_t> block;
  for (const auto &r : rows) block.insert(block.end(), r.begin(), r.end());

  for (bool invert : {false, true}) {
    SCOPED_TRACE(invert);
    int handle = run_slot(width, height, 0);
    ASSERT_GE(handle, 0);
    ImageSlot *slot = slot_get(handle);
    ASSERT_EQ(slot_reserve_run_rows(slot, 0, 100000), 0);
    const BitmapHeaderBlock *reserved = slot->dib;
    EXPECT_GE(slot->dib_size, 100000);
    EXPECT_LE(slot->dib_size, 100000 + 10 * width) << "no more than asked and a margin";
    ASSERT_EQ(slot_append_bits_rows(slot, 0, block.data(), 5, bpl, invert), 0);
    ASSERT_EQ(slot_append_bits_rows(slot, 5, block.data() + 5 * bpl, 9, bpl, invert), 0);
    EXPECT_EQ(slot->dib, reserved) << "the reserved area held the rows";
    // Row 3 again, now as row 12's pixels: replaced, neighbours kept.
    ASSERT_EQ(slot_append_bits_rows(slot, 3, block.data() + 12 * bpl, 1, bpl, invert), 0);
    for (int r = 0; r < height; ++r) {
      std::vector<uint8_t> row = rows[size_t(r == 3 ? 12 : r)];
      if (invert)
        for (auto &b : row) b = uint8_t(~b);
      const int32_t *rec = reinterpret_cast<const int32_t *>(
          reinterpret_cast<const uint8_t *>(slot->dib) + RUN_AREA_OFFSET + slot->run_offsets[r]);
      // A shorter record replacing a row keeps the row's extent.
      ASSERT_LE(rec[0], slot->run_offsets[r + 1] - slot->run_offsets[r]);
      ASSERT_EQ(Words(rec, rec + rec[0] / 4), naive_record(row, width))
          << "row " << r;
    }
    IMG_delete_bitmap(handle);
  }

  int handle = run_slot(width, height, 0);
  ImageSlot *slot = slot_get(handle);
  EXPECT_EQ(slot_append_bits_rows(slot, 10, block.data(), 5, bpl, false), IMG_ERR_BAD_DATA);
  EXPECT_EQ(slot_append_bits_rows(slot, -1, block.data(), 1, bpl, false), IMG_ERR_BAD_DATA);
  EXPECT_EQ(slot_append_bits_rows(slot, 0, nullptr, 1, bpl, false), IMG_ERR_BAD_DATA);
  EXPECT_EQ(slot_reserve_run_rows(slot, height, 100), IMG_ERR_BAD_DATA);
  // Rows missing before row 5: nothing reserved.
  const int64_t before = slot->dib_size;
  EXPECT_EQ(slot_reserve_run_rows(slot, 5, 1 << 20), 0);
  EXPECT_EQ(slot->dib_size, before);
  // Never more than the rows can take.
  EXPECT_EQ(slot_reserve_run_rows(slot, 0, int64_t(1) << 40), 0);
  EXPECT_LE(slot->dib_size, int64_t(height) * run_row_max_words(width) * 4 + 10 * width);
  IMG_delete_bitmap(handle);
  int packed = packed_slot(8, 2, 1);
  EXPECT_EQ(slot_append_bits_rows(slot_get(packed), 0, block.data(), 1, bpl, false),
            IMG_ERR_BAD_DATA);
  IMG_delete_bitmap(packed);
}

}  // namespace
