// MacPaint, MSP, WBMP and WinFax: files of pbmtomacp, python3-pil,
// pbmtowbmp and pbmtog3 (in a WinFax header) decoded pixel-equal to
// macptopbm, PIL and wbmptopbm; WBMP written and read back; layouts the
// readers must bound; cut files refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/readers.h"
#include "core/stream.h"
#include "korvex.h"
#include "tests/codecs/bilevel/doc_raster_util.h"

using namespace doc_raster_test;
using save_fixture::have_tool;
using save_fixture::read_with_tool;
using save_fixture::temp_folder;

namespace {

const char kPython[] = "/usr/bin/python3";

bool have_pil() { return shell(std::string(kPython) + " -c 'import PIL' 2>/dev/null"); }

// PIL's pixels of a file.
bool pil_pixels(const std::string &path, Pnm *out) {
  return tool_pixels(std::string(kPython) +
                         " -c 'import sys; from PIL import Image; "
                         "Image.open(sys.argv[1]).convert(\"RGB\").save(sys.argv[2], \"PPM\")' {in} {out}",
                     path, out);
}

// Decodes the file and compares it with what `tool` reads from it.
void expect_decodes_as(const std::string &path, const char *tool) {
  Pnm theirs;
  ASSERT_TRUE(read_with_tool(tool, path, &theirs)) << theirs.errors;
  int slot = IMG_decompress_bitmap(path.c_str());
  ASSERT_GE(slot, 0) << path;
  EXPECT_EQ(slot_differs(slot, theirs), "");
  IMG_delete_bitmap(slot);
}

// An MSP version 2 file: the header, the row-size table, the coded rows.
std::vector<uint8_t> msp2(int width, const std::vector<std::vector<uint8_t>> &rows) {
  std::vector<uint8_t> b = {'L', 'i', 'n', 'S'};
  put16(b, uint32_t(width));
  put16(b, uint32_t(rows.size()));
  b.resize(32, 0);
  // The header's 16-bit words XOR to 0 through the checksum word at 24.
  uint32_t x = 0;
  for (int i = 0; i < 32; i += 2) x ^= uint32_t(b[i] | b[i + 1] << 8);
  b[24] = uint8_t(x), b[25] = uint8_t(x >> 8);
  for (const auto &r : rows) put16(b, uint32_t(r.size()));
  for (const auto &r : rows) b.insert(b.end(), r.begin(), r.end());
  return b;
}

// What a reader delivers to sinks of its own: the header's size and the rows.
struct Delivered {
  int width = 0, height = 0, rows = 0;
};

int count_header(const BitmapHeaderBlock *h, void *user) {
  auto *d = static_cast<Delivered *>(user);
  d->width = h->width;
  d->height = h->height;
  return 0;
}

int count_row(const uint8_t *, void *user, int, int) {
  ++static_cast<Delivered *>(user)->rows;
  return 0;
}

int read_named(ReaderEntry reader, const std::vector<uint8_t> &b, Delivered *d) {
  void *block = mem_alloc(b.size());
  std::memcpy(block, b.data(), b.size());
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  const int rc = reader(0, count_row, d, count_header, s);
  stream_open(s, 0, 0);
  mem_free(block);
  return rc;
}

}  // namespace

TEST(MacPaint, FilesOfPbmtomacpDecodeAsMacptopbmReadsThem) {
  if (!have_tool("pbmtomacp") || !have_tool("macptopbm")) GTEST_SKIP() << "netpbm is not installed";
  const std::string folder = temp_folder("macpaint");
  // The probe knows a file without MacBinary header by its two white top
  // rows: the full-size picture gets them by padding.
  for (auto size : {std::pair<int, int>{576, 718}, {100, 37}}) {
    SCOPED_TRACE(size.first);
    const std::string pbm = write_pbm(folder, "m" + std::to_string(size.first), size.first, size.second);
    const std::string mac = pbm + ".mac";
    ASSERT_TRUE(shell("pnmpad -white -top=2 '" + pbm + "' | pbmtomacp > '" + mac + "' 2>/dev/null"));
    expect_decodes_as(mac, "macptopbm");
    // The same picture behind a MacBinary header of type PNTG: its data
    // follows both headers.
    std::vector<uint8_t> binary(128, 0);
    std::memcpy(&binary[65], "PNTGMPNT", 8);
    std::vector<uint8_t> paint = file_bytes(mac);
    binary.insert(binary.end(), paint.begin(), paint.end());
    int plain = IMG_decompress_bitmap(mac.c_str());
    int wrapped = decode_bytes(binary);
    ASSERT_GE(plain, 0);
    ASSERT_GE(wrapped, 0);
    EXPECT_EQ(first_difference(slot_rgb(plain), slot_rgb(wrapped)), "");
    IMG_delete_bitmap(plain);
    IMG_delete_bitmap(wrapped);
  }
}

TEST(Msp, FilesOfPilDecodeAsPilReadsThem) {
  if (!have_pil()) GTEST_SKIP() << "python3-pil is not installed";
  const std::string folder = temp_folder("msp");
  for (int width : {1, 13, 320}) {
    SCOPED_TRACE(width);
    const std::string pbm = write_pbm(folder, "s" + std::to_string(width), width, 19);
    const std::string msp = pbm + ".msp";
    ASSERT_TRUE(shell(std::string(kPython) + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], \"MSP\")' '" + pbm + "' '" + msp + "'"));
    Pnm theirs;
    ASSERT_TRUE(pil_pixels(msp, &theirs));
    int slot = IMG_decompress_bitmap(msp.c_str());
    ASSERT_GE(slot, 0);
    EXPECT_EQ(slot_differs(slot, theirs), "");
    EXPECT_EQ(slot_differs(slot, pattern_pixels(width, 19)), "");
    IMG_delete_bitmap(slot);
  }
  // Version 2: literal records and runs, as PIL reads them.
  const std::string v2 = folder + "/v2.msp";
  write_bytes(v2, msp2(20, {{0, 3, 0xF0}, {3, 0x81, 0x42, 0xFF}, {0, 2, 0x00, 1, 0x3C}}));
  Pnm theirs;
  ASSERT_TRUE(pil_pixels(v2, &theirs));
  int slot = IMG_decompress_bitmap(v2.c_str());
  ASSERT_GE(slot, 0);
  EXPECT_EQ(slot_differs(slot, theirs), "");
  IMG_delete_bitmap(slot);
}

TEST(Msp, RowsEndWhereTheirBytesEnd) {
  // A literal record longer than the row: its bytes past the row are
  // dropped and the next row starts after the record. A row ended by 00 00
  // keeps what the previous row left.
  std::vector<uint8_t> file = msp2(16, {{5, 0x11, 0x22, 0x33, 0x44, 0x55}, {1, 0x66, 0, 0}, {0, 2, 0x77}});
  int slot = decode_bytes(file);
  ASSERT_GE(slot, 0);
  const uint8_t want[3][2] = {{0x11, 0x22}, {0x66, 0x22}, {0x77, 0x77}};
  for (int y = 0; y < 3; ++y) {
    std::vector<uint8_t> row = slot_row_bytes(slot_get(slot), y);
    EXPECT_EQ(row[0], want[y][0]) << y;
    EXPECT_EQ(row[1], want[y][1]) << y;
  }
  IMG_delete_bitmap(slot);
}

TEST(Wbmp, FilesOfPbmtowbmpDecodeAndOursReadBack) {
  if (!have_tool("pbmtowbmp") || !have_tool("wbmptopbm")) GTEST_SKIP() << "netpbm is not installed";
  const std::string folder = temp_folder("wbmp");
  for (int width : {3, 130, 320}) {
    SCOPED_TRACE(width);
    const std::string pbm = write_pbm(folder, "w" + std::to_string(width), width, 9);
    const std::string theirs = pbm + ".wbm";
    ASSERT_TRUE(shell("pbmtowbmp '" + pbm + "' > '" + theirs + "' 2>/dev/null"));
    expect_decodes_as(theirs, "wbmptopbm");
    int handle = pattern_slot(width, 9);
    const std::string ours = folder + "/ours" + std::to_string(width) + ".wbm";
    int error = 0;
    std::vector<uint8_t> bytes = save_bytes(handle, 68, &error);
    ASSERT_EQ(error, 0);
    write_bytes(ours, bytes);
    EXPECT_EQ(bytes, file_bytes(theirs));
    if (width == 130) {
      EXPECT_EQ(bytes[2], 0x81);
      EXPECT_EQ(bytes[3], 0x02);
    }
    Pnm back;
    ASSERT_TRUE(read_with_tool("wbmptopbm", ours, &back));
    EXPECT_EQ(slot_differs(handle, back), "");
    IMG_delete_bitmap(handle);
  }
  int deep = save_fixture::make_slot(8, 8, 8);
  int error = 0;
  EXPECT_TRUE(save_bytes(deep, 68, &error).empty());
  EXPECT_EQ(error, IMG_ERR_DEPTH);
  IMG_delete_bitmap(deep);
}

TEST(Wbmp, SizesAreBounded) {
  // A width of 2 or 321 is no WBMP to the probe, but the named reader takes it.
  for (int width : {2, 321}) {
    const std::string path = temp_folder("wbmp_named") + "/n.wbm";
    std::vector<uint8_t> b = {0, 0};
    if (width > 127) b.push_back(uint8_t(0x80 | (width >> 7)));
    b.push_back(uint8_t(width & 0x7F));
    b.push_back(1);
    b.resize(b.size() + size_t((width + 7) / 8), 0xFF);
    write_bytes(path, b);
    EXPECT_NE(IMGLOW_get_filetype(path.c_str()), 68) << width;
    Delivered d;
    EXPECT_EQ(read_named(wbmp_read, b, &d), 0) << width;
    EXPECT_EQ(d.width, width);
    EXPECT_EQ(d.rows, 1);
  }
  // An integer that never ends, and one past 2^31.
  Delivered d;
  EXPECT_EQ(read_named(wbmp_read, {0, 0, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 1, 0}, &d),
            IMG_ERR_BAD_DATA);
  EXPECT_EQ(read_named(wbmp_read, {0, 0, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0}, &d), IMG_ERR_BAD_DATA);
  std::vector<uint8_t> padded = {0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x83, 1, 1};
  padded.resize(padded.size() + 49, 0xFF);
  EXPECT_EQ(read_named(wbmp_read, padded, &d), IMG_ERR_BAD_DATA);
  // Rows the data cannot hold: refused before the header.
  std::vector<uint8_t> tall = {0, 0, 0x10, 0x83, 0xFF, 0x7F};
  tall.resize(64, 0);
  EXPECT_EQ(read_named(wbmp_read, tall, &d), IMG_ERR_READ);
  EXPECT_EQ(d.height, 0);
}

TEST(WinFax, PagesOfPbmtog3InItsHeaderDecode) {
  if (!have_tool("pbmtog3")) GTEST_SKIP() << "netpbm is not installed";
  const std::string folder = temp_folder("winfax");
  const std::string script = std::string(KORV_TEST_DATA) + "/bilevel/make_winfax.sh";
  const std::string pbm = write_pbm(folder, "fax", 1728, 61);
  const std::string fxs = folder + "/fax.fxs";
  ASSERT_TRUE(shell("'" + script + "' '" + pbm + "' '" + fxs + "'"));
  EXPECT_EQ(IMGLOW_get_filetype(fxs.c_str()), 58);
  int slot = IMG_decompress_bitmap(fxs.c_str());
  ASSERT_GE(slot, 0);
  EXPECT_EQ(slot_differs(slot, pattern_pixels(1728, 61)), "");
  EXPECT_EQ(save_fixture::slot_dib(slot)->x_resolution, 200);
  EXPECT_EQ(save_fixture::slot_dib(slot)->y_resolution, 200);
  IMG_delete_bitmap(slot);
  // Cut in the middle of its code: refused, not filled with white rows.
  std::vector<uint8_t> b = file_bytes(fxs);
  b.resize(128 + (b.size() - 128) / 2);
  EXPECT_LT(decode_bytes(b), 0);
}

TEST(SmallBilevel, CutFilesAreRefused) {
  if (!have_tool("pbmtomacp") || !have_tool("pbmtowbmp") || !have_pil()) GTEST_SKIP() << "tools missing";
  const std::string folder = temp_folder("small_cut");
  const std::string pbm = write_pbm(folder, "c", 200, 150);
  ASSERT_TRUE(shell("pbmtomacp '" + pbm + "' > '" + folder + "/c.mac' 2>/dev/null"));
  ASSERT_TRUE(shell("pbmtowbmp '" + pbm + "' > '" + folder + "/c.wbm' 2>/dev/null"));
  ASSERT_TRUE(shell(std::string(kPython) + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], \"MSP\")' '" + pbm + "' '" + folder + "/c.msp'"));
  std::vector<uint8_t> v2 = msp2(200, std::vector<std::vector<uint8_t>>(150, {0, 25, 0x5A}));
  for (const std::string name : {"c.mac", "c.wbm", "c.msp", ""}) {
    SCOPED_TRACE(name.empty() ? "msp2" : name);
    std::vector<uint8_t> whole = name.empty() ? v2 : file_bytes(folder + "/" + name);
    ASSERT_GE(decode_bytes(whole), 0);
    IMG_delete_bitmap(decode_bytes(whole));
    // Cuts inside a code and, for MacPaint, between codes (its last row
    // is one run of two bytes).
    for (size_t keep : {whole.size() * 2 / 3, whole.size() - 1, whole.size() - 2}) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(keep));
      EXPECT_LT(decode_bytes(cut), 0) << keep;
    }
  }
}
