// Group 4 TIFF pages decoded into run-length slots through the public
// entries, against libtiff's pixels of the same files: both photometric
// senses, both bit orders, one strip and several, from the file and from
// memory; every stored run row is the record bits_to_runs makes of its
// pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "korvex.h"
#include "tests/codecs/bilevel/ccitt_test_util.h"
#include "tests/core/decode_pixels.h"
#include "tests/core/save_fixture.h"

namespace {

using ccitt_test::Bilevel;

// A P4 image on a pipe (1 bits black), as rows of 0/1 bytes (1 black).
bool read_p4_pipe(const std::string &command, int *width, int *height,
                  std::vector<uint8_t> *black) {
  FILE *p = popen(command.c_str(), "r");
  if (!p) return false;
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) data.insert(data.end(), buf, buf + n);
  if (pclose(p) != 0 || data.size() < 3 || data[0] != 'P' || data[1] != '4') return false;
  int consumed = 0;
  if (std::sscanf(reinterpret_cast<const char *>(data.data()), "P4 %d %d%n", width, height,
                  &consumed) != 2)
    return false;
  const size_t start = size_t(consumed) + 1, line = size_t(*width + 7) / 8;
  if (data.size() < start + line * size_t(*height)) return false;
  black->assign(size_t(*width) * *height, 0);
  for (int y = 0; y < *height; ++y)
    for (int x = 0; x < *width; ++x)
      (*black)[size_t(y) * *width + x] = (data[start + y * line + x / 8] >> (7 - x % 8)) & 1;
  return true;
}

// Text-like rows of every kind, then a band of random pixels that makes
// the run area grow several times.
Bilevel page_image(int width, int height, unsigned seed) {
  Bilevel b = ccitt_test::test_image(width, height, seed);
  std::mt19937 rng(seed);
  for (int y = height / 2; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool black = (rng() & 3) == 0;
      uint8_t &byte = b.rows[size_t(y)][size_t(x >> 3)];
      byte = black ? uint8_t(byte & ~(0x80 >> (x & 7))) : uint8_t(byte | (0x80 >> (x & 7)));
    }
  return b;
}

// The slot's pixels (1 black, read through the palette) against libtiff's,
// and each run row against the record bits_to_runs makes of its pixels.
void expect_slot(int handle, int width, int height, const std::vector<uint8_t> &want,
                 const std::string &what) {
  const ImageSlot *s = slot_get(handle);
  ASSERT_NE(s, nullptr) << what;
  ASSERT_TRUE(s->is_runs) << what;
  ASSERT_EQ(s->width, width) << what;
  ASSERT_EQ(s->height, height) << what;
  const RgbImage rgb = slot_rgb(handle);
  std::vector<int32_t> record(size_t(run_row_max_words(width)) + 1);
  const uint8_t *area = reinterpret_cast<const uint8_t *>(s->dib) + RUN_AREA_OFFSET;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool black = rgb.at(x, y)[0] < 128;
      if (black != bool(want[size_t(y) * width + x])) {
        ADD_FAILURE() << what << ": pixel " << x << "," << y;
        return;
      }
    }
    const std::vector<uint8_t> bits = slot_row_bytes(s, y);
    const int32_t length = bits_to_runs(bits.data(), record.data(), width);
    const int32_t stored = s->run_offsets[y + 1] - s->run_offsets[y];
    ASSERT_EQ(stored, length) << what << ": row " << y;
    ASSERT_EQ(std::memcmp(area + s->run_offsets[y], record.data(), size_t(length)), 0)
        << what << ": row " << y;
  }
}

}  // namespace

TEST(TiffG4Slot, PagesDecodeLikeLibtiffInNormalRunRows) {
  using save_fixture::have_tool;
  if (!have_tool("pnmtotiff") || !have_tool("tiffcp") || !have_tool("tifftopnm"))
    GTEST_SKIP() << "netpbm or libtiff-tools missing";
  const std::string dir = save_fixture::temp_folder("tiff_g4_slot");
  struct Size {
    int width, height;
  } sizes[] = {{1728, 500}, {33, 90}, {2480, 300}};
  struct Coding {
    const char *what;
    const char *pnmtotiff;  // options
    const char *tiffcp;     // options for a second pass, or null
  } codings[] = {
      {"min-is-white", "-g4 -miniswhite -rowsperstrip 100000", nullptr},
      {"min-is-black", "-g4 -minisblack -rowsperstrip 100000", nullptr},
      {"lsb first", "-g4 -miniswhite", "-c g4 -f lsb2msb -r 100000"},
      {"strips of 64 rows", "-g4 -miniswhite -rowsperstrip 64", nullptr},
  };
  for (const Size &size : sizes) {
    const Bilevel image = page_image(size.width, size.height, unsigned(size.width));
    const std::string pbm = dir + "/page.pbm", tif = dir + "/page.tif", cp = dir + "/cp.tif";
    ccitt_test::write_pbm(pbm, image);
    for (const Coding &c : codings) {
      const std::string what = std::to_string(size.width) + " " + c.what;
      ASSERT_EQ(std::system(("pnmtotiff " + std::string(c.pnmtotiff) + " '" + pbm + "' > '" +
                             tif + "' 2>/dev/null")
                                .c_str()),
                0)
          << what;
      std::string file = tif;
      if (c.tiffcp) {
        ASSERT_EQ(std::system(("tiffcp " + std::string(c.tiffcp) + " '" + tif + "' '" + cp + "'")
                                  .c_str()),
                  0)
            << what;
        file = cp;
      }
      int w = 0, h = 0;
      std::vector<uint8_t> want;
      ASSERT_TRUE(read_p4_pipe("tifftopnm '" + file + "' 2>/dev/null", &w, &h, &want)) << what;
      ASSERT_EQ(w, size.width);
      ASSERT_EQ(h, size.height);

      const int by_path = IMG_decompress_bitmap(file.c_str());
      ASSERT_GE(by_path, 0) << what;
      expect_slot(by_path, w, h, want, what + " from the file");
      IMG_delete_bitmap(by_path);

      const std::vector<uint8_t> bytes = read_file(file);
      void *block = mem_alloc(bytes.size());
      ASSERT_NE(block, nullptr);
      std::memcpy(block, bytes.data(), bytes.size());
      const int from_memory = IMG_decompress_bitmap_mem(block, 0);
      ASSERT_GE(from_memory, 0) << what;
      expect_slot(from_memory, w, h, want, what + " from memory");
      IMG_delete_bitmap(from_memory);
      mem_free(block);
    }
  }
}
