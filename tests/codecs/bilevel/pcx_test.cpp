// PCX and DCX: files of ppmtopcx and `convert DCX:` decoded pixel-equal to
// pcxtoppm and ImageMagick, our files read back in those tools, the DCX
// table through saving, counting, appending and extracting, and refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "codecs/bilevel/pcx.h"
#include "korvex.h"
#include "tests/codecs/bilevel/doc_raster_util.h"

using namespace doc_raster_test;
using save_fixture::have_tool;
using save_fixture::read_with_tool;
using save_fixture::temp_folder;

namespace {

const char kConvert[] = "/usr/bin/convert";

// A colour PPM of `colours` distinct colours.
std::string write_ppm(const std::string &folder, const std::string &name, int width, int height,
                      int colours) {
  std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int i = (x * 7 + y * 3 + (x * y) / 5) % colours;
      out += char(i * 37 % 256);
      out += char(255 - i * 11 % 256);
      out += char(i * 97 % 251);
    }
  const std::string path = folder + "/" + name + ".ppm";
  save_fixture::write_file(path, out);
  return path;
}

Pnm tool_read(const char *tool, const std::string &path) {
  Pnm p;
  EXPECT_TRUE(read_with_tool(tool, path, &p)) << tool << " " << path << ": " << p.errors;
  return p;
}

// A slot's pixels against what a tool reads from `path`.
void expect_tool_agrees(int handle, const char *tool, const std::string &path) {
  Pnm theirs = tool_read(tool, path);
  EXPECT_EQ(slot_differs(handle, theirs), "");
}

// The header a writer is handed by a low-level save.
BitmapHeaderBlock writer_header(int width, int height, int bits) {
  BitmapHeaderBlock h{};
  h.size = IMG_HEADER_BYTES;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bits = int16_t(bits);
  return h;
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

TEST(Pcx, FilesOfPpmtopcxDecodeAsPcxtoppmReadsThem) {
  if (!have_tool("ppmtopcx") || !have_tool("pcxtoppm")) GTEST_SKIP() << "netpbm is not installed";
  const std::string folder = temp_folder("pcx_read");
  struct Case {
    const char *name;
    int colours;  // 0: the bilevel pattern
    const char *options;
  } cases[] = {
      {"bilevel", 0, ""},          {"four_planes2", 4, ""},      {"packed2", 4, "-packed"},
      {"sixteen_planes", 16, ""},  {"packed4", 16, "-packed"},   {"three_planes", 8, "-planes=3"},
      {"eight_bit", 200, ""},      {"true_colour", 12, "-24bit"},
  };
  for (const Case &c : cases) {
    for (int width : {1, 9, 70}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(width));
      const std::string base = std::string(c.name) + std::to_string(width);
      const std::string src = c.colours ? write_ppm(folder, base, width, 13, c.colours)
                                        : write_pbm(folder, base, width, 13);
      const std::string pcx = folder + "/" + base + ".pcx";
      ASSERT_TRUE(shell("ppmtopcx " + std::string(c.options) + " '" + src + "' > '" + pcx + "' 2>/dev/null"));
      int slot = IMG_decompress_bitmap(pcx.c_str());
      ASSERT_GE(slot, 0);
      expect_tool_agrees(slot, "pcxtoppm", pcx);
      IMG_delete_bitmap(slot);
    }
  }
}

TEST(Pcx, OurFilesReadBackInPcxtoppm) {
  if (!have_tool("pcxtoppm")) GTEST_SKIP() << "netpbm is not installed";
  const std::string folder = temp_folder("pcx_write");
  for (int bits : {1, 4, 8, 24}) {
    for (int width : {1, 9, 66}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(width));
      int handle = save_fixture::make_slot(width, 11, bits, 0, false, 150, 75);
      const std::string path = folder + "/w" + std::to_string(bits) + "_" + std::to_string(width) + ".pcx";
      ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), 2), 0);
      expect_tool_agrees(handle, "pcxtoppm", path);
      // And in our reader, with the resolutions.
      int back = IMG_decompress_bitmap(path.c_str());
      ASSERT_GE(back, 0);
      RgbImage a = slot_rgb(handle), b = slot_rgb(back);
      EXPECT_EQ(first_difference(a, b), "");
      EXPECT_EQ(save_fixture::slot_dib(back)->x_resolution, 150);
      EXPECT_EQ(save_fixture::slot_dib(back)->y_resolution, 75);
      IMG_delete_bitmap(back);
      IMG_delete_bitmap(handle);
    }
  }
}

namespace {

// Rows of a 2-bit image: pixel x of row r is (x + r) & 3.
int two_bit_rows(SaveFrame *, uint8_t *buffer, int row, int length) {
  std::memset(buffer, 0, size_t(length));
  for (int x = 0; x < 21; ++x) buffer[x / 4] |= uint8_t(((x + row) & 3) << (6 - 2 * (x % 4)));
  return 0;
}

}  // namespace

TEST(Pcx, TwoBitImagesAreWrittenWithTheirRows) {
  if (!have_tool("pcxtoppm")) GTEST_SKIP() << "netpbm is not installed";
  BitmapHeaderBlock h = writer_header(21, 5, 2);
  const uint8_t grey[4] = {0, 85, 170, 255};
  for (int i = 0; i < 4; ++i) h.palette[i] = PaletteEntry{grey[i], grey[i], grey[i], 0};
  SaveFrame frame{};
  frame.height = 5;
  void *block = IMGLOW_global_alloc(4096);
  const int n = IMGLOW_save_bitmap_mem(block, &h, 2, two_bit_rows, &frame);
  ASSERT_GT(n, 128);  // more than the header
  std::vector<uint8_t> file(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + n);
  IMGLOW_global_free(block);
  const std::string path = temp_folder("pcx_two_bit") + "/two.pcx";
  write_bytes(path, file);
  Pnm back = tool_read("pcxtoppm", path);
  ASSERT_EQ(back.width, 21);
  ASSERT_EQ(back.height, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 21; ++x) EXPECT_EQ(back.at(x, y).r, grey[(x + y) & 3]) << x << "," << y;
}

TEST(Pcx, RunsAndPalettes) {
  // 64 equal bytes: a run of 63 and the last byte as itself; bytes from
  // 0xC0 up are always runs.
  uint8_t line[64], out[128];
  std::memset(line, 0x41, sizeof line);
  ASSERT_EQ(pcx_encode_line(line, 64, out), 3);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0x41);
  EXPECT_EQ(out[2], 0x41);
  line[0] = 0xC5;
  ASSERT_EQ(pcx_encode_line(line, 1, out), 2);
  EXPECT_EQ(out[0], 0xC1);

  // A 1-bit file whose palette is white, black: its 1 bits are black.
  std::vector<uint8_t> pcx(128, 0);
  pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 1, pcx[8] = 7, pcx[65] = 1, pcx[66] = 2;
  std::memset(&pcx[16], 255, 3);
  const uint8_t rows[] = {0xC1, 0xF0, 0x00};
  pcx.insert(pcx.end(), rows, rows + 3);
  int slot = decode_bytes(pcx);
  ASSERT_GE(slot, 0);
  Pnm want;
  want.width = 8;
  want.height = 1;
  for (int x = 0; x < 8; ++x)
    for (int c = 0; c < 3; ++c) want.rgb.push_back(x < 4 ? 0 : 255);
  EXPECT_EQ(slot_differs(slot, want), "");
  IMG_delete_bitmap(slot);

  // Version 3: the fixed palette, whatever the header holds.
  std::vector<uint8_t> v3(128, 0);
  v3[0] = 0x0A, v3[1] = 3, v3[2] = 1, v3[3] = 4, v3[8] = 1, v3[65] = 1, v3[66] = 2;
  std::memset(&v3[16], 0x5A, 48);
  v3.push_back(0x01);
  v3.push_back(0x20);
  slot = decode_bytes(v3);
  ASSERT_GE(slot, 0);
  BitmapHeaderBlock fixed{};
  fixed.bits = 4;
  palette_build(&fixed, "pcx");
  EXPECT_EQ(std::memcmp(save_fixture::slot_dib(slot)->palette, fixed.palette, 16 * sizeof(PaletteEntry)), 0);
  IMG_delete_bitmap(slot);
}

TEST(Pcx, DamagedFilesAreRefused) {
  int handle = save_fixture::make_slot(40, 30, 8);
  int error = 0;
  std::vector<uint8_t> good = save_bytes(handle, 2, &error);
  ASSERT_EQ(error, 0);
  // Whole, from memory, with its palette from the end of the block.
  int back = decode_bytes(good);
  ASSERT_GE(back, 0);
  EXPECT_EQ(first_difference(slot_rgb(handle), slot_rgb(back)), "");
  IMG_delete_bitmap(back);
  IMG_delete_bitmap(handle);
  // A line of a plane shorter than the width.
  std::vector<uint8_t> narrow = good;
  narrow[66] = 39;
  EXPECT_EQ(decode_bytes(narrow), IMG_ERR_BAD_DATA);
  // Rows cut short, inside a run and between codes (a 24-bit file, which
  // has no palette behind its rows).
  handle = save_fixture::make_slot(40, 30, 24);
  std::vector<uint8_t> rgb = save_bytes(handle, 2, &error);
  IMG_delete_bitmap(handle);
  ASSERT_GE(decode_bytes(rgb), 0);
  IMG_delete_bitmap(decode_bytes(rgb));
  for (size_t keep : {rgb.size() / 2, rgb.size() / 2 + 1, rgb.size() - 1}) {
    std::vector<uint8_t> cut(rgb.begin(), rgb.begin() + long(keep));
    EXPECT_LT(decode_bytes(cut), 0) << keep;
  }
  EXPECT_EQ(decode_bytes(std::vector<uint8_t>(good.begin(), good.begin() + 100)), IMG_ERR_OPEN);
  // A header claiming far more rows than the data can give.
  std::vector<uint8_t> tall = good;
  tall[10] = tall[11] = 0xFF;
  EXPECT_EQ(decode_bytes(tall), IMG_ERR_READ);
  // Depths the format does not hold.
  for (int bits : {16, 32}) {
    handle = save_fixture::make_slot(4, 4, bits, bits == 32 ? IMG_COMPRESSION_BGRX : 0);
    save_bytes(handle, 2, &error);
    EXPECT_EQ(error, IMG_ERR_DEPTH);
    save_bytes(handle, 11, &error);
    EXPECT_EQ(error, IMG_ERR_DEPTH);
    IMG_delete_bitmap(handle);
  }
}

TEST(Dcx, PagesOfConvertDecode) {
  if (!have_tool(kConvert)) GTEST_SKIP() << "imagemagick is not installed";
  const std::string folder = temp_folder("dcx_read");
  const std::string a = write_ppm(folder, "a", 33, 17, 9), b = write_ppm(folder, "b", 20, 40, 150);
  const std::string dcx = folder + "/ab.dcx";
  ASSERT_TRUE(shell(std::string(kConvert) + " '" + a + "' '" + b + "' 'DCX:" + dcx + "'"));
  EXPECT_EQ(IMGLOW_get_pages(dcx.c_str()), 2);
  int page = 0;
  for (const std::string &src : {a, b}) {
    int slot = IMG_decompress_bitmap_page(dcx.c_str(), page++);
    ASSERT_GE(slot, 0);
    expect_tool_agrees(slot, "cat", src);
    IMG_delete_bitmap(slot);
  }
  EXPECT_EQ(IMG_decompress_bitmap_page(dcx.c_str(), 2), IMG_ERR_PAGE);
}

TEST(Dcx, SavedPagesGrowTheTableAndReadBackInConvert) {
  if (!have_tool(kConvert)) GTEST_SKIP() << "imagemagick is not installed";
  const std::string folder = temp_folder("dcx_write");
  const std::string path = folder + "/three.dcx";
  const int bits[3] = {1, 8, 24};
  for (int b : bits) {
    int handle = save_fixture::make_slot(25, 10 + b, b);
    ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), 11), 0);
    IMG_delete_bitmap(handle);
  }
  std::vector<uint8_t> file = file_bytes(path);
  ASSERT_GT(file.size(), 404u);
  EXPECT_EQ(le32(file, 0), DCX_MAGIC);
  EXPECT_EQ(le32(file, 4), 404u);
  EXPECT_GT(le32(file, 8), 404u);
  EXPECT_GT(le32(file, 12), le32(file, 8));
  EXPECT_EQ(le32(file, 16), 0u);
  EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 3);
  // ImageMagick reads 1-bit PCX pages inverted whatever their palette (a
  // ppmtopcx file too): the bilevel page is checked in pcxtoppm instead.
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    int handle = save_fixture::make_slot(25, 10 + bits[p], bits[p]);
    Pnm theirs;
    if (bits[p] == 1) {
      int size = 0;
      void *page = IMGLOW_extract_page(path.c_str(), p, &size);
      ASSERT_NE(page, nullptr);
      const std::string one = folder + "/page0.pcx";
      write_bytes(one, std::vector<uint8_t>(static_cast<uint8_t *>(page), static_cast<uint8_t *>(page) + size));
      IMGLOW_global_free(page);
      theirs = tool_read("pcxtoppm", one);
    } else {
      ASSERT_TRUE(tool_pixels(std::string(kConvert) + " 'DCX:" + path + "[" + std::to_string(p) + "]' ppm:{out}", path, &theirs));
    }
    EXPECT_EQ(slot_differs(handle, theirs), "");
    IMG_delete_bitmap(handle);
  }
  // A page copied out is a PCX file; put back, it is the fourth page.
  int size = 0;
  void *page = IMGLOW_extract_page(path.c_str(), 1, &size);
  ASSERT_NE(page, nullptr);
  ASSERT_GT(size, 128);
  EXPECT_EQ(static_cast<uint8_t *>(page)[0], 0x0A);
  EXPECT_EQ(IMGLOW_append_page(path.c_str(), page), 0);
  IMGLOW_global_free(page);
  EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 4);
  int second = IMG_decompress_bitmap_page(path.c_str(), 1);
  int fourth = IMG_decompress_bitmap_page(path.c_str(), 3);
  ASSERT_GE(second, 0);
  ASSERT_GE(fourth, 0);
  EXPECT_EQ(first_difference(slot_rgb(second), slot_rgb(fourth)), "");
  IMG_delete_bitmap(second);
  IMG_delete_bitmap(fourth);
  EXPECT_EQ(IMGLOW_extract_page(path.c_str(), 4, &size), nullptr);
  EXPECT_EQ(size, IMG_ERR_PAGE);
  // A DCX in memory takes its pages the same way.
  int handle = save_fixture::make_slot(6, 5, 8);
  int bytes = 0, error = 0;
  void *block = nullptr;
  for (int i = 0; i < 2; ++i) {
    void *next = block ? IMG_save_mem_page(handle, block, 0, 11, &bytes, &error)
                       : IMG_save_mem(handle, 0, 0, 11, &bytes, &error);
    ASSERT_NE(next, nullptr) << error;
    block = next;
  }
  IMG_delete_bitmap(handle);
  EXPECT_EQ(IMGLOW_get_pages_mem(block), 2);
  void *copy = IMGLOW_extract_page_mem(block, 1, &size);
  ASSERT_NE(copy, nullptr) << size;
  EXPECT_EQ(static_cast<uint8_t *>(copy)[0], 0x0A);
  IMGLOW_global_free(copy);
  IMGLOW_global_free(block);
}

namespace {

// Rows of a 1-bit image that stop with an error at row 3.
int rows_that_fail(SaveFrame *, uint8_t *buffer, int row, int length) {
  std::memset(buffer, 0xA5, size_t(length));
  return row < 3 ? 0 : IMG_ERR_NO_MEMORY;
}

}  // namespace

TEST(Dcx, APageThatFailsLeavesNoEntry) {
  const std::string path = temp_folder("dcx_fail") + "/fail.dcx";
  int handle = save_fixture::make_slot(30, 10, 1);
  ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), 11), 0);
  IMG_delete_bitmap(handle);
  BitmapHeaderBlock h = writer_header(30, 10, 1);
  SaveFrame frame{};
  frame.height = 10;
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(IMGLOW_save_bitmap(fd, &h, 11, rows_that_fail, &frame), IMG_ERR_NO_MEMORY);
  ::close(fd);
  EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 1);
}

TEST(Dcx, AFullTableKeepsItsTerminator) {
  const std::string path = temp_folder("dcx_full") + "/full.dcx";
  int handle = save_fixture::make_slot(3, 2, 1);
  for (int i = 0; i < 99; ++i) ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), 11), 0) << i;
  const std::vector<uint8_t> before = file_bytes(path);
  EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 99);
  EXPECT_EQ(le32(before, 400), 0u);  // the hundredth entry ends the table
  EXPECT_EQ(IMG_save_bitmap(handle, path.c_str(), 11), IMG_ERR_WRITE);
  EXPECT_EQ(file_bytes(path), before);
  IMG_delete_bitmap(handle);
  // A file that is no DCX is not written over.
  const std::string other = temp_folder("dcx_other") + "/other.dcx";
  save_fixture::write_file(other, "not a page table at all");
  handle = save_fixture::make_slot(3, 2, 1);
  EXPECT_LT(IMG_save_bitmap(handle, other.c_str(), 11), 0);
  EXPECT_EQ(save_fixture::read_file(other), "not a page table at all");
  IMG_delete_bitmap(handle);
}
