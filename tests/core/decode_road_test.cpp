// The decode road: the entries, the decode options, the slot-filling sinks,
// progress, the flip, the ABIC fallback and run-row replacement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "core/stream.h"
#include "platform/platform.h"
#include "tests/core/decode_pixels.h"

namespace {

// A bottom-up "BM" file whose pixel (x, y) (y from the top) is value(x, y).
template <typename F>
std::vector<uint8_t> make_bmp(int width, int height, int bits, F value) {
  int line = dib_bytes_per_line(width, bits);
  int entries = bits <= 8 ? 1 << bits : 0;
  std::vector<uint8_t> b = {'B', 'M'};
  uint32_t data = 54 + 4 * entries;
  put32(b, data + uint32_t(line) * height);
  put32(b, 0);
  put32(b, data);
  put32(b, 40);
  put32(b, uint32_t(width));
  put32(b, uint32_t(height));
  put16(b, 1);
  put16(b, uint32_t(bits));
  for (int i = 0; i < 6; ++i) put32(b, 0);
  for (int i = 0; i < entries; ++i) {
    uint8_t v = uint8_t(i * 255 / (entries - 1));
    b.insert(b.end(), {v, v, v, 0});
  }
  for (int y = height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(size_t(line), 0);
    for (int x = 0; x < width; ++x) {
      uint32_t v = value(x, y);
      if (bits == 1) row[x >> 3] |= uint8_t((v & 1) << (7 - (x & 7)));
      else if (bits == 4) row[x >> 1] |= uint8_t((x & 1) ? v & 15 : (v & 15) << 4);
      else if (bits == 8) row[x] = uint8_t(v);
      else for (int c = 0; c < 3; ++c) row[3 * x + c] = uint8_t(v >> (8 * c));
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

struct OwnBlock {
  void *block;
  explicit OwnBlock(const std::vector<uint8_t> &bytes) : block(mem_alloc(bytes.size())) {
    std::memcpy(block, bytes.data(), bytes.size());
  }
  ~OwnBlock() { mem_free(block); }
};

// Every test starts and ends with the process-wide settings at rest.
class DecodeRoad : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    IMGLOW_set_decomp_reduction(0);
    IMGLOW_set_decompsize(0, 0);
    IMGLOW_set_decomp_rect(0, 0, 0, 0);
    IMG_set_statusbar(0, nullptr, 0);
  }
  static int decode(const std::vector<uint8_t> &bytes, int page = 0) {
    OwnBlock b(bytes);
    return IMG_decompress_bitmap_mem(b.block, page);
  }
};

uint32_t grey_value(int x, int y) { return uint32_t((x + 2 * y) & 255); }
int stored_index(const ImageSlot *s, int x, int y) {
  std::vector<uint8_t> row = slot_row_bytes(s, y);
  switch (s->dib->bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    default: return row[x];
  }
}

// ---- Decode options, as a table --------------------------------------------

TEST_F(DecodeRoad, OptionsShapeTheSlot) {
  struct Case {
    const char *what;
    int bits, width, height;
    int reduce, limit_w, limit_h, rx, ry, rw, rh;
    int want_w, want_h, want_bits;
    // Stored (x, y) holds image (from_x + step x, from_y + step y). Under the
    // size limit the first row delivered for a target row wins: these files
    // are bottom-up, so stored row y is image row 2y + 1.
    int from_x, from_y, step;
  } cases[] = {
      {"plain", 8, 100, 100, 0, 0, 0, 0, 0, 0, 0, 100, 100, 8, 0, 0, 1},
      {"rectangle", 8, 100, 100, 0, 0, 0, 16, 10, 40, 30, 40, 30, 8, 16, 10, 1},
      {"rectangle clipped", 8, 100, 100, 0, 0, 0, 90, 95, 40, 30, 10, 5, 8, 90, 95, 1},
      {"rectangle covering", 8, 100, 100, 0, 0, 0, 0, 0, 400, 400, 100, 100, 8, 0, 0, 1},
      {"4-bit rectangle", 4, 100, 100, 0, 0, 0, 17, 3, 9, 4, 9, 4, 4, 17, 3, 1},
      {"1-bit rectangle", 1, 100, 100, 0, 0, 0, 13, 5, 21, 7, 21, 7, 1, 13, 5, 1},
      {"size limit", 8, 100, 100, 0, 50, 50, 0, 0, 0, 0, 50, 50, 8, 0, 1, 2},
      {"1-bit size limit", 1, 100, 100, 0, 50, 50, 0, 0, 0, 0, 50, 50, 1, 0, 1, 2},
      {"limit of one side", 8, 1000, 50, 0, 100, 100, 0, 0, 0, 0, 1000, 50, 8, 0, 0, 1},
      {"limit wins over rectangle", 8, 100, 100, 0, 50, 50, 10, 10, 20, 20, 50, 50, 8, 0, 1, 2},
      {"reduction 8 of 4-bit ignored", 4, 30, 20, 8, 0, 0, 0, 0, 0, 0, 30, 20, 4, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    IMGLOW_set_decomp_reduction(c.reduce);
    IMGLOW_set_decompsize(c.limit_w, c.limit_h);
    IMGLOW_set_decomp_rect(c.rx, c.ry, c.rw, c.rh);
    auto value = [&](int x, int y) {
      uint32_t v = grey_value(x, y);
      return c.bits == 1 ? ((x * 7 + y * 3) % 5 < 2 ? 1u : 0u) : c.bits == 4 ? v & 15 : v;
    };
    int h = decode(make_bmp(c.width, c.height, c.bits, value));
    ASSERT_GE(h, 0);
    const ImageSlot *s = slot_get(h);
    ASSERT_EQ(s->width, c.want_w);
    ASSERT_EQ(s->height, c.want_h);
    EXPECT_EQ(s->dib->bits, c.want_bits);
    EXPECT_EQ(s->is_runs, c.want_bits == 1 ? 1 : 0);
    for (int y = 0; y < c.want_h; ++y)
      for (int x = 0; x < c.want_w; ++x)
        ASSERT_EQ(uint32_t(stored_index(s, x, y)),
                  value(c.from_x + c.step * x, c.from_y + c.step * y))
            << x << "," << y;
    IMG_delete_bitmap(h);
  }
}

TEST_F(DecodeRoad, ReductionToOneBitGivesABlackAndWhiteRunSlot) {
  IMGLOW_set_decomp_reduction(1);
  auto value = [](int x, int) { return x < 8 ? 0x000000u : 0xFFFFFFu; };
  int h = decode(make_bmp(16, 4, 24, value));
  ASSERT_GE(h, 0);
  const ImageSlot *s = slot_get(h);
  EXPECT_EQ(s->dib->bits, 1);
  EXPECT_EQ(s->is_runs, 1);
  EXPECT_EQ(s->dib->compression, uint32_t(IMG_COMPRESSION_RUNS));
  EXPECT_EQ(s->dib->palette[0].red, 0);
  EXPECT_EQ(s->dib->palette[1].red, 255);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(stored_index(s, x, y), x < 8 ? 0 : 1);
}

TEST_F(DecodeRoad, BilevelImagesAreRunRowsTheRightWayUp) {
  auto value = [](int x, int y) { return uint32_t(y == 0 && x < 3 ? 0 : 1); };
  int h = decode(make_bmp(20, 9, 1, value));
  ASSERT_GE(h, 0);
  const ImageSlot *s = slot_get(h);
  ASSERT_EQ(s->is_runs, 1);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(uint32_t(stored_index(s, x, y)), value(x, y));
  EXPECT_EQ(s->crop_y, 0);
}

TEST_F(DecodeRoad, PagesAndErrors) {
  std::vector<uint8_t> bmp = make_bmp(4, 4, 8, grey_value);
  int h = decode(bmp, 0);
  EXPECT_GE(h, 0);
  IMG_delete_bitmap(h);
  EXPECT_EQ(decode(bmp, 1), IMG_ERR_PAGE);
  EXPECT_EQ(decode(std::vector<uint8_t>(64, 0x05)), IMG_ERR_UNKNOWN);  // no probe takes it
  EXPECT_EQ(IMG_decompress_bitmap_mem(nullptr, 0), IMG_ERR_READ);
  EXPECT_EQ(IMG_decompress_bitmap("/nonexistent/x.bmp"), IMG_ERR_OPEN);
  EXPECT_EQ(IMG_decompress_bitmap_page("/nonexistent/x.bmp", 2), IMG_ERR_OPEN);
  EXPECT_EQ(IMG_decompress_bitmapU(L"Q:\\no\\such.bmp"), IMG_ERR_OPEN);
  std::wstring long_name(5000, L'a');
  EXPECT_EQ(IMG_decompress_bitmapU(long_name.c_str()), IMG_ERR_BAD_NAME);
  // A header with a depth no slot can hold, and a rectangle off the image.
  std::vector<uint8_t> two_bit = bmp;
  two_bit[28] = 2;
  EXPECT_EQ(decode(two_bit), IMG_ERR_BAD_DATA);
  IMGLOW_set_decomp_rect(10, 0, 5, 5);
  EXPECT_EQ(decode(bmp), IMG_ERR_EMPTY_RECT);
  IMGLOW_set_decomp_rect(0, 0, 0, 0);
  // Every failure released its slot: the next one is the next handle.
  int a = decode(bmp), b = decode(bmp);
  EXPECT_EQ(b, a + 1);
}

TEST_F(DecodeRoad, FileInfoReadsTheHeaderOnly) {
  std::string path = plat_temp_folder() + "/korv_fileinfo.bmp";
  std::vector<uint8_t> bmp = make_bmp(33, 7, 24, [](int, int) { return 0x123456u; });
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bmp.data(), 1, bmp.size(), f);
  std::fclose(f);
  BitmapHeaderBlock out{};
  ASSERT_EQ(IMGLOW_get_fileinfo(path.c_str(), &out), 0);
  EXPECT_EQ(out.width, 33);
  EXPECT_EQ(out.height, 7);
  EXPECT_EQ(out.bits, 24);
  EXPECT_EQ(IMGLOW_get_fileinfo("/nonexistent/x.bmp", &out), IMG_ERR_OPEN);
  std::remove(path.c_str());

  struct Count {
    int lines = 0;
  } count;
  auto header = [](const BitmapHeaderBlock *, void *) { return IMG_ERR_STOPPED; };
  auto line = [](const uint8_t *, void *u, int, int) {
    ++static_cast<Count *>(u)->lines;
    return 0;
  };
  OwnBlock b(bmp);
  EXPECT_EQ(IMGLOW_decompress_bitmap_mem(b.block, 0, line, &count, header), IMG_ERR_STOPPED);
  EXPECT_EQ(count.lines, 0);
}

// ---- Progress ----------------------------------------------------------------

struct Progress {
  int calls = 0, stop_at = -1, last_count = 0;
};

int progress_callback(intptr_t user, int count) {
  auto *p = reinterpret_cast<Progress *>(user);
  p->last_count = count;
  return ++p->calls == p->stop_at ? -99 : 0;
}

TEST_F(DecodeRoad, StatusBarSeesEveryRowAndCanStopTheDecode) {
  std::vector<uint8_t> bmp = make_bmp(8, 6, 8, grey_value);
  Progress p;
  IMG_set_statusbar(reinterpret_cast<intptr_t>(&p), progress_callback, 1);
  int h = decode(bmp);
  EXPECT_GE(h, 0);
  EXPECT_EQ(p.calls, 6);
  EXPECT_EQ(p.last_count, 6);

  Progress stopper;
  stopper.stop_at = 3;
  IMG_set_statusbar(reinterpret_cast<intptr_t>(&stopper), progress_callback, 1);
  EXPECT_EQ(decode(bmp), -99);

  IMG_set_statusbar(0, nullptr, 0);
  stopper.calls = 0;
  EXPECT_GE(decode(bmp), 0);
  EXPECT_EQ(stopper.calls, 0);

  // Bottom-up bilevel decodes flip at the end without reporting.
  Progress quiet;
  IMG_set_statusbar(reinterpret_cast<intptr_t>(&quiet), progress_callback, 1);
  EXPECT_GE(decode(make_bmp(8, 6, 1, [](int, int) { return 1u; })), 0);
  EXPECT_EQ(quiet.calls, 6);
  EXPECT_TRUE(statusbar_is_on());

  uint8_t row[4] = {1, 2, 3, 4}, buffer[12] = {};
  quiet.stop_at = quiet.calls + 1;
  EXPECT_EQ(row_store_progress(row, buffer, 1, 4, 7), -99);
  EXPECT_EQ(buffer[4], 0);
  EXPECT_EQ(row_store_progress(row, buffer, 1, 4, 7), 0);
  EXPECT_EQ(buffer[4], 1);
  EXPECT_EQ(quiet.last_count, 7);
}

// ---- Flip and run rows -----------------------------------------------------

TEST_F(DecodeRoad, FlipMirrorsPackedAndRunRows) {
  for (int bits : {8, 1}) {
    auto value = [bits](int x, int y) {
      return bits == 1 ? uint32_t((x + y) % 3 == 0) : uint32_t(x * 10 + y);
    };
    int h = decode(make_bmp(13, 5, bits, value));
    ASSERT_GE(h, 0);
    ImageSlot *s = slot_get(h);
    s->crop_y = 1;
    s->crop_height = 2;
    ASSERT_EQ(IMG_flip_bitmapy(h), 0);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(uint32_t(stored_index(s, x, y)), value(x, 4 - y));
    EXPECT_EQ(s->crop_y, 2);
    IMG_delete_bitmap(h);
  }
  EXPECT_EQ(IMG_flip_bitmapy(-1), IMG_ERR_HANDLE);
}

TEST_F(DecodeRoad, RunRowReplacementKeepsTheOtherRows) {
  auto value = [](int x, int y) { return uint32_t(y != 1 || x > 0); };
  int h = decode(make_bmp(40, 4, 1, value));
  ASSERT_GE(h, 0);
  ImageSlot *s = slot_get(h);
  std::vector<uint8_t> busy(8, 0);
  for (int x = 0; x < 40; x += 2) busy[x >> 3] |= uint8_t(0x80 >> (x & 7));  // many runs
  ASSERT_EQ(slot_replace_run_row(s, busy.data(), 1), 0);
  std::vector<uint8_t> white(8, 0xFF);
  ASSERT_EQ(slot_replace_run_row(s, white.data(), 2), 0);  // shorter: fits in place
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(stored_index(s, x, 0), 1);
    EXPECT_EQ(stored_index(s, x, 1), x % 2 == 0 ? 1 : 0);
    EXPECT_EQ(stored_index(s, x, 2), 1);
    EXPECT_EQ(stored_index(s, x, 3), 1);
  }
  EXPECT_EQ(slot_replace_run_row(s, white.data(), 4), IMG_ERR_BAD_DATA);
  IMG_delete_bitmap(h);
}

// ---- Reduction of rows -----------------------------------------------------

TEST(ReduceRow, OrderedDitherTargets) {
  BitmapHeaderBlock h{};
  h.width = 8;
  h.height = 1;
  h.bits = 24;
  std::vector<uint8_t> white(24, 255), black(24, 0), out(8, 0);
  struct Case {
    int target;
    const std::vector<uint8_t> *row;
    std::vector<uint8_t> want;
  } cases[] = {
      {1, &white, {0xFF}},
      {1, &black, {0x00}},
      {8, &white, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {8, &black, {0, 0, 0, 0, 0, 0, 0, 0}},
      {4, &white, {0xFF, 0xFF, 0xFF, 0xFF}},
      {4, &black, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(reduce_row(&h, c.row->data(), out.data(), c.target, 0), 0);
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(out[i], c.want[i]) << c.target;
  }
  // Mid grey 128 against row 0 of the matrix: thresholds 4 and 32 pass, 128 and more do not.
  std::vector<uint8_t> grey(24, 128);
  ASSERT_EQ(reduce_row(&h, grey.data(), out.data(), 1, 0), 0);
  EXPECT_EQ(out[0], 0xAA);  // 4, 32, 8, 40 below 128; 128, 160, 136, 168 not
  EXPECT_EQ(reduce_row(&h, grey.data(), out.data(), 16, 0), IMG_ERR_DEPTH);
  h.bits = 4;
  EXPECT_EQ(reduce_row(&h, grey.data(), out.data(), 8, 0), IMG_ERR_DEPTH);
}

// ---- The ABIC fallback -----------------------------------------------------

std::string plugin_folder() {
  const char *env = std::getenv("KORV_BINARY_DIR");
  return std::string(env && *env ? env : KORV_BINARY_DIR) + "/test_plugins";
}

TEST(AbicFallback, DecodedPagesBecomeSlots) {
  plat_library_set_folder(plugin_folder().c_str());
  uint8_t data[16] = {0x5A};
  std::vector<uint8_t> block(data, data + sizeof data);
  OwnBlock b(block);
  for (int bits : {1, 8}) {
    StreamRecord *s = stream_open(b.block, STREAM_MEMORY, 0);
    int h = abic_decode_to_slot(s, 16, 4, 200, 300, bits);
    stream_open(s, 0, 0);
    ASSERT_GE(h, 0) << bits;
    const ImageSlot *slot = slot_get(h);
    EXPECT_EQ(slot->width, 16);
    EXPECT_EQ(slot->height, 4);
    EXPECT_EQ(slot->dib->bits, bits);
    EXPECT_EQ(slot->dib->x_resolution, 200);
    EXPECT_EQ(slot->dib->y_resolution, 300);
    IMG_delete_bitmap(h);
  }
  StreamRecord *s = stream_open(b.block, STREAM_MEMORY, 0);
  EXPECT_EQ(abic_decode_to_slot(s, 16, 4, 200, 200, 2), IMG_ERR_DEPTH);
  EXPECT_EQ(abic_decode_to_slot(s, 0, 4, 200, 200, 1), IMG_ERR_BAD_DATA);
  stream_open(s, 0, 0);
  plat_library_set_folder(nullptr);
}

// ---- Dispatch ----------------------------------------------------------------

TEST(ReadDispatch, TypeTable) {
  int special = 0;
  EXPECT_NE(reader_for_type("bmp", &special), nullptr);
  EXPECT_EQ(reader_for_type("cff", &special), nullptr);
  EXPECT_EQ(special, IMG_ERR_COMPOUND);
  for (const char *type : {"", "zzz", "bmpx"}) {
    EXPECT_EQ(reader_for_type(type, &special), nullptr);
    EXPECT_EQ(special, IMG_ERR_UNKNOWN);
  }
  std::vector<uint8_t> bmp = make_bmp(4, 4, 8, grey_value);
  OwnBlock b(bmp);
  StreamRecord *s = stream_open(b.block, STREAM_MEMORY, 0);
  EXPECT_EQ(page_count_dispatch(s), 1);
  stream_open(s, 0, 0);
}

TEST(ReadDispatch, PagesStayWithinThePageWord) {
  // A chain of 65540 small TIFF directories: only the pages a page number
  // can reach are counted, and a number past them is no page.
  const uint32_t pages = 65540, size = 2 + 5 * 12 + 4;
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  for (uint32_t k = 0; k < pages; ++k) {
    const uint32_t next = k + 1 < pages ? 8 + (k + 1) * size : 0;
    const uint8_t entries[] = {5, 0};
    tiff.insert(tiff.end(), entries, entries + 2);
    for (uint16_t tag : {256, 257, 258, 273, 279}) {
      const uint8_t e[12] = {uint8_t(tag), uint8_t(tag >> 8), 3, 0, 1, 0, 0, 0, 1, 0, 0, 0};
      tiff.insert(tiff.end(), e, e + 12);
    }
    for (int i = 0; i < 4; ++i) tiff.push_back(uint8_t(next >> (8 * i)));
  }
  OwnBlock b(tiff);
  StreamRecord *s = stream_open(b.block, STREAM_MEMORY, 0);
  EXPECT_EQ(page_count_dispatch(s), READER_PAGE_MAX + 1);
  int rows = 0;
  auto header = [](const BitmapHeaderBlock *, void *) { return 0; };
  auto line = [](const uint8_t *, void *user, int, int) { return ++*static_cast<int *>(user), 0; };
  EXPECT_EQ(read_dispatch(s, 0, READER_PAGE_MAX + 1, line, &rows, header), IMG_ERR_PAGE);
  EXPECT_EQ(rows, 0);
  stream_open(s, 0, 0);
}

}  // namespace
