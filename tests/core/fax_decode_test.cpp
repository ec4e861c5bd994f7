// The raw fax entries: Group 3 from pbmtog3 and Group 4 from ImageMagick
// decode from a handle and from a memory block equal to the source page.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"
#include "tests/codecs/bilevel/ccitt_test_util.h"
#include "tests/core/decode_pixels.h"
#include "tests/core/save_fixture.h"

namespace {

using namespace ccitt_test;

// Decodes a file through the handle or the memory entry.
int decode(const std::string &path, bool memory, int width, int rows, int coding, int fill_order) {
  if (!memory) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1000;
    int slot = IMG_decompress_fax(fd, width, rows, coding, fill_order);
    close(fd);
    return slot;
  }
  std::vector<uint8_t> bytes = file_bytes(path);
  void *block = mem_alloc(bytes.size());
  std::memcpy(block, bytes.data(), bytes.size());
  int slot = IMG_decompress_fax_mem(block, width, rows, coding, fill_order);
  mem_free(block);
  return slot;
}

void expect_slot(int slot, const Bilevel &want, const std::string &what) {
  ASSERT_GE(slot, 100) << what;
  const ImageSlot *s = slot_get(slot);
  ASSERT_EQ(s->width, want.width) << what;
  ASSERT_EQ(s->height, want.height) << what;
  EXPECT_EQ(s->dib->height, want.height) << what;
  for (int y = 0; y < want.height; ++y) {
    std::vector<uint8_t> row = slot_row_bytes(s, y);
    for (int x = 0; x < want.width; ++x) {
      bool black = !((row[size_t(x >> 3)] >> (7 - (x & 7))) & 1);
      ASSERT_EQ(black, want.black(x, y)) << what << ": row " << y << " column " << x;
    }
  }
}

TEST(FaxDecode, ToolMadeRawFaxEqualsTheSourcePage) {
  if (!save_fixture::have_tool("pbmtog3") || !save_fixture::have_tool("convert"))
    GTEST_SKIP() << "pbmtog3 or convert missing";
  std::string dir = save_fixture::temp_folder("fax_decode");
  const int width = 1728, height = 120;
  Bilevel page = test_image(width, height, 21);
  std::string pbm = dir + "/page.pbm";
  write_pbm(pbm, page);
  struct Case {
    const char *command;  // makes out.fax from page.pbm
    int coding, fill_order;
  } cases[] = {
      {"pbmtog3 page.pbm > out.fax", 3, 1},
      {"pbmtog3 -reversebits page.pbm > out.fax", 3, 2},
      {"pbmtog3 -align8 page.pbm > out.fax", 3, 1},
      {"convert page.pbm group4:out.fax", 4, 1},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(std::system(("cd '" + dir + "' && " + c.command).c_str()), 0) << c.command;
    for (bool memory : {false, true}) {
      for (int rows : {height, 0}) {
        std::string what = std::string(c.command) + (memory ? " (memory)" : " (handle)") +
                           " rows " + std::to_string(rows);
        int slot = decode(dir + "/out.fax", memory, width, rows, c.coding, c.fill_order);
        expect_slot(slot, page, what);
        if (slot >= 100) IMG_delete_bitmap(slot);
      }
    }
  }
}

TEST(FaxDecode, BadArgumentsAreRefused) {
  EXPECT_EQ(IMG_decompress_fax_mem(nullptr, 1728, 10, 4, 1), IMG_ERR_READ);
  void *block = mem_alloc(16);
  std::memset(block, 0, 16);
  EXPECT_EQ(IMG_decompress_fax_mem(block, 0, 10, 4, 1), IMG_ERR_BAD_DATA);
  EXPECT_EQ(IMG_decompress_fax_mem(block, 64, -1, 4, 1), IMG_ERR_BAD_DATA);
  // Nothing decodable and no height given: no image.
  EXPECT_EQ(IMG_decompress_fax_mem(block, 64, 0, 2, 1), IMG_ERR_BAD_DATA);
  // No height given and a width whose guessed height (1.3 widths) passes
  // the int range.
  EXPECT_EQ(IMG_decompress_fax_mem(block, INT32_MAX, 0, 3, 1), IMG_ERR_BAD_DATA);
  EXPECT_EQ(IMG_decompress_fax_mem(block, 1700000000, 0, 3, 2), IMG_ERR_BAD_DATA);
  mem_free(block);
}

// A few bytes of Group 4 code (every row one V0 bit: a white row of any
// width) do not make a page wider than a fax page can be, which would cost
// width-sized storage and work for each of its hundreds of rows.
TEST(FaxDecode, WidthIsBoundedWhateverTheCodeHolds) {
  const std::string path = ::testing::TempDir() + "fax_wide.g4";
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 58; ++i) fputc(0xFF, f);
  fclose(f);
  for (bool memory : {false, true}) {
    EXPECT_EQ(decode(path, memory, 30000000, 0, 4, 1), IMG_ERR_BAD_DATA) << memory;
    EXPECT_EQ(decode(path, memory, 65537, 0, 4, 1), IMG_ERR_BAD_DATA) << memory;
    int slot = decode(path, memory, 65536, 0, 4, 1);
    ASSERT_GE(slot, 0) << memory;
    const ImageSlot *s = slot_get(slot);
    EXPECT_EQ(s->width, 65536);
    EXPECT_EQ(s->height, 464);  // one row per bit
    std::vector<uint8_t> last = slot_row_bytes(s, 463);
    last.resize(8192);
    EXPECT_EQ(last, std::vector<uint8_t>(8192, 0xFF));
    IMG_delete_bitmap(slot);
  }
  std::remove(path.c_str());
}

}  // namespace
