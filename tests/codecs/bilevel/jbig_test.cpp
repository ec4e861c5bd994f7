// JBIG: stand-alone files from pbmtojbg decode to their source pixels; the
// encoder's output reads back in jbgtopbm; damaged and forged streams are
// refused cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/bilevel/jbig.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"
#include "tests/core/decode_pixels.h"
#include "tests/core/save_fixture.h"

namespace {

// A 1-bit test page: 1 = black, top row first, rows of (width + 7) / 8.
struct Page {
  int width, height;
  std::vector<uint8_t> bits;
  bool black(int x, int y) const {
    return (bits[size_t(y) * stride() + x / 8] >> (7 - x % 8)) & 1;
  }
  int stride() const { return (width + 7) / 8; }
};

Page make_page(int width, int height) {
  Page p{width, height, std::vector<uint8_t>(size_t((width + 7) / 8) * height, 0)};
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Text-like bars with some noise.
      bool on = ((y / 9) % 3 == 0 && (x / 5) % 4 != 3) || ((seed >> 16) % 97 == 0);
      if (on) p.bits[size_t(y) * p.stride() + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  return p;
}

std::string pbm_of(const Page &p) {
  std::string s = "P4\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
  s.append(p.bits.begin(), p.bits.end());
  return s;
}

// Decodes the bytes from one of the library's global blocks.
int decode_memory(const std::vector<uint8_t> &bytes) {
  void *block = IMGLOW_global_alloc(bytes.size());
  std::memcpy(block, bytes.data(), bytes.size());
  int handle = IMG_decompress_bitmap_mem(block, 0);
  IMGLOW_global_free(block);
  return handle;
}

bool run(const std::string &cmd) { return std::system(cmd.c_str()) == 0; }

void expect_slot_equals(int handle, const Page &p) {
  const ImageSlot *s = slot_get(handle);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->width, p.width);
  ASSERT_EQ(s->height, p.height);
  ASSERT_EQ(s->dib->bits, 1);
  RgbImage img = slot_rgb(handle);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint8_t want = p.black(x, y) ? 0 : 255;
      if (img.at(x, y)[0] != want) {
        ADD_FAILURE() << "pixel " << x << "," << y;
        return;
      }
    }
}

// Rows of a page as the core's 1-bit rows (1 = white).
struct PageSource {
  const Page *page;
  int fail_at = -1;
};
PageSource *g_source = nullptr;

int page_rows(SaveFrame *, uint8_t *buffer, int row, int length) {
  if (row == g_source->fail_at) return IMG_ERR_STOPPED;
  const Page &p = *g_source->page;
  std::memset(buffer, 0xFF, size_t(length));
  for (int i = 0; i < p.stride(); ++i) buffer[i] = uint8_t(~p.bits[size_t(row) * p.stride() + i]);
  return 0;
}

BitmapHeaderBlock one_bit_header(int width, int height) {
  BitmapHeaderBlock h{};
  h.size = IMG_HEADER_BYTES;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bits = 1;
  return h;
}

}  // namespace

TEST(JbigRead, PbmtojbgFilesDecodeToTheirSource) {
  if (!save_fixture::have_tool("pbmtojbg")) GTEST_SKIP() << "jbigkit-bin is not installed";
  std::string d = save_fixture::temp_folder("jbig_read");
  struct Case {
    int width, height;
    const char *options;
  } cases[] = {{1728, 1100, ""}, {37, 23, ""}, {1, 1, ""}, {301, 97, "-p 8"}, {640, 480, "-l 64"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.options);
    Page p = make_page(c.width, c.height);
    save_fixture::write_file(d + "/in.pbm", pbm_of(p));
    ASSERT_TRUE(run(std::string("pbmtojbg -q ") + c.options + " '" + d + "/in.pbm' '" + d +
                    "/in.jbg' 2>/dev/null"));
    const std::string file = d + "/in.jbg";
    int handle = IMG_decompress_bitmap(file.c_str());
    ASSERT_GE(handle, 0) << handle;
    expect_slot_equals(handle, p);
    EXPECT_EQ(slot_get(handle)->dib->x_resolution, 200);
    EXPECT_EQ(slot_get(handle)->dib->y_resolution, 200);
    IMG_delete_bitmap(handle);

    handle = decode_memory(read_file(file));
    ASSERT_GE(handle, 0) << handle;
    expect_slot_equals(handle, p);
    IMG_delete_bitmap(handle);
  }
}

TEST(JbigRead, DamagedAndForgedStreamsAreRefused) {
  if (!save_fixture::have_tool("pbmtojbg")) GTEST_SKIP() << "jbigkit-bin is not installed";
  std::string d = save_fixture::temp_folder("jbig_bad");
  save_fixture::write_file(d + "/in.pbm", pbm_of(make_page(200, 100)));
  ASSERT_TRUE(run("pbmtojbg -q '" + d + "/in.pbm' '" + d + "/in.jbg'"));
  std::vector<uint8_t> good = read_file(d + "/in.jbg");
  ASSERT_GT(good.size(), 20u);

  // Only the header: nothing decodes.
  std::vector<uint8_t> head(good.begin(), good.begin() + 20);
  EXPECT_LT(decode_memory(head), 0);
  // A size no plane may have: refused before any plane is allocated.
  std::vector<uint8_t> huge = good;
  huge[4] = 0x00, huge[5] = 0xFF, huge[6] = 0xFF, huge[7] = 0xFF;  // width 2^24 - 1
  huge[8] = 0x7F, huge[9] = 0xFF, huge[10] = 0xFF, huge[11] = 0xFF;
  EXPECT_LT(decode_memory(huge), 0);
}

TEST(JbigRead, WorkIsBoundedByTheData) {
  if (!save_fixture::have_tool("pbmtojbg")) GTEST_SKIP() << "jbigkit-bin is not installed";
  std::string d = save_fixture::temp_folder("jbig_work");
  // A blank A4 page at 1200 dpi with typical prediction: 240 bytes.
  ASSERT_TRUE(run("pbmmake -white 10200 14040 > '" + d + "/blank.pbm' && pbmtojbg -q '" + d +
                  "/blank.pbm' '" + d + "/blank.jbg'"));
  std::vector<uint8_t> blank = read_file(d + "/blank.jbg");
  ASSERT_LT(blank.size(), 400u);
  int handle = decode_memory(blank);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(slot_get(handle)->height, 14040);
  IMG_delete_bitmap(handle);

  // One stripe of 2056 x 720896 pixels closed by its marker after a few
  // bytes: the rest of the stripe would be decoded from implied zero bytes,
  // 1.5 billion decisions (half a minute), with typical prediction or not.
  std::vector<uint8_t> forged = {0, 0, 1, 0, 0, 0, 0x08, 0x08, 0, 0x0B, 0, 0,
                                 1, 0, 0, 8, 1, 9, 0, 0, 0x12, 0x34, 0x56, 0xFF, 0x02};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(decode_memory(forged), IMG_ERR_BAD_DATA);
  forged[19] = 0x08;
  EXPECT_EQ(decode_memory(forged), IMG_ERR_BAD_DATA);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // The same stripe over 4096 rows is within the bound and decodes.
  forged[9] = 0, forged[10] = 0x10;
  handle = decode_memory(forged);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(slot_get(handle)->height, 0x1000);
  IMG_delete_bitmap(handle);
}

TEST(JbigRead, CutStreamsGiveOnlyTheRowsTheyHold) {
  if (!save_fixture::have_tool("pbmtojbg")) GTEST_SKIP() << "jbigkit-bin is not installed";
  // Stripes of 4 rows; the default order and order 0, whose image the
  // decoder hands out before the end.
  std::string d = save_fixture::temp_folder("jbig_cut");
  const Page p = make_page(200, 100);
  save_fixture::write_file(d + "/in.pbm", pbm_of(p));
  for (const char *order : {"", "-o 0"}) {
    SCOPED_TRACE(order);
    ASSERT_TRUE(run(std::string("pbmtojbg -q -s 4 ") + order + " '" + d + "/in.pbm' '" + d + "/in.jbg'"));
    const std::vector<uint8_t> good = read_file(d + "/in.jbg");
    int partial = 0;
    for (size_t cut = 21; cut < good.size(); cut += 7) {
      SCOPED_TRACE(cut);
      const int handle = decode_memory(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
      if (handle < 0) continue;
      const int rows = slot_get(handle)->height;
      EXPECT_LT(rows, p.height);
      Page top = p;
      top.height = rows;
      expect_slot_equals(handle, top);
      IMG_delete_bitmap(handle);
      ++partial;
    }
    EXPECT_GT(partial, 10);
  }
}

TEST(JbigWrite, EncodedRowsReadBackInJbgtopbm) {
  if (!save_fixture::have_tool("jbgtopbm")) GTEST_SKIP() << "jbigkit-bin is not installed";
  std::string d = save_fixture::temp_folder("jbig_write");
  for (int width : {1, 37, 1728}) {
    SCOPED_TRACE(width);
    Page p = make_page(width, 61);
    PageSource src{&p};
    g_source = &src;
    StreamRecord *s = stream_open_growable(1024, 4096);
    ASSERT_NE(s, nullptr);
    BitmapHeaderBlock h = one_bit_header(p.width, p.height);
    ASSERT_EQ(jbig_encode_rows(&h, s, page_rows, nullptr), 0);
    save_fixture::write_file(d + "/out.jbg",
                             std::string(reinterpret_cast<char *>(s->block), size_t(s->high_water)));
    mem_free(s->block);
    stream_open(s, 0, 0);
    ASSERT_TRUE(run("jbgtopbm '" + d + "/out.jbg' '" + d + "/out.pbm'"));
    std::string pbm = save_fixture::read_file(d + "/out.pbm");
    // The rows go over as the core holds them (1 = white): a TIFF page with
    // Photometric 1 reads them back unchanged, so the plain BIE is the
    // negative of the page.
    Page negative = p;
    for (uint8_t &b : negative.bits) b = uint8_t(~b);
    for (int y = 0; y < p.height && p.width % 8; ++y)
      negative.bits[size_t(y) * p.stride() + p.stride() - 1] &= uint8_t(0xFF << (8 - p.width % 8));
    // jbgtopbm pads its header fields: compare the raster at the end.
    const size_t raster = negative.bits.size();
    ASSERT_GE(pbm.size(), raster);
    EXPECT_TRUE(pbm.compare(pbm.size() - raster, raster,
                            std::string(negative.bits.begin(), negative.bits.end())) == 0)
        << "jbgtopbm output differs";
  }
}

TEST(JbigWrite, RowSourceStopAndRefusedWritesAreReported) {
  Page p = make_page(64, 16);
  PageSource src{&p, 5};
  g_source = &src;
  BitmapHeaderBlock h = one_bit_header(p.width, p.height);
  StreamRecord *s = stream_open_growable(1024, 4096);
  EXPECT_EQ(jbig_encode_rows(&h, s, page_rows, nullptr), IMG_ERR_STOPPED);
  mem_free(s->block);
  stream_open(s, 0, 0);

  // A fixed block too small for the output: the write failure is not a success.
  src.fail_at = -1;
  void *block = mem_alloc(8);
  StreamRecord *fixed = stream_open(block, STREAM_MEMORY, 0);
  fixed->capacity = 8;
  EXPECT_EQ(jbig_encode_rows(&h, fixed, page_rows, nullptr), IMG_ERR_WRITE);
  stream_open(fixed, 0, 0);
  mem_free(block);
}

namespace {

void put_le(std::vector<uint8_t> *out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

// A one-page little-endian TIFF around JBIG strip data: `header`, when not
// empty, goes into tag 34750; the page claims `height` rows of one sample.
std::vector<uint8_t> jbig_tiff(const std::vector<uint8_t> &strip, const std::vector<uint8_t> &header,
                               int width, int height, int compression, int bits = 1,
                               int photometric = 0) {
  struct E {
    uint16_t tag, type;
    uint32_t count, value;
  };
  const uint32_t strip_at = 8, header_at = strip_at + uint32_t(strip.size() + 1) / 2 * 2;
  std::vector<E> entries = {{256, 4, 1, uint32_t(width)},  {257, 4, 1, uint32_t(height)},
                            {258, 3, 1, uint32_t(bits)},   {259, 3, 1, uint32_t(compression)},
                            {262, 3, 1, uint32_t(photometric)}, {273, 4, 1, strip_at},
                            {277, 3, 1, 1},                {278, 4, 1, uint32_t(height)},
                            {279, 4, 1, uint32_t(strip.size())}};
  if (!header.empty()) entries.push_back({34750, 7, uint32_t(header.size()), header_at});
  const uint32_t ifd = header_at + uint32_t(header.size() + 1) / 2 * 2;
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  put_le(&out, ifd, 4);
  out.insert(out.end(), strip.begin(), strip.end());
  out.resize(header_at, 0);
  out.insert(out.end(), header.begin(), header.end());
  out.resize(ifd, 0);
  put_le(&out, uint32_t(entries.size()), 2);
  for (const E &e : entries) {
    put_le(&out, e.tag, 2);
    put_le(&out, e.type, 2);
    put_le(&out, e.count, 4);
    put_le(&out, e.value, 4);
  }
  put_le(&out, 0, 4);
  return out;
}

}  // namespace

TEST(JbigTiff, HandWrappedPagesDecode) {
  if (!save_fixture::have_tool("pbmtojbg")) GTEST_SKIP() << "jbigkit-bin is not installed";
  std::string d = save_fixture::temp_folder("jbig_tiff");
  Page p = make_page(203, 57);
  save_fixture::write_file(d + "/in.pbm", pbm_of(p));
  ASSERT_TRUE(run("pbmtojbg -q '" + d + "/in.pbm' '" + d + "/in.jbg'"));
  const std::vector<uint8_t> bie = read_file(d + "/in.jbg");
  const std::vector<uint8_t> head(bie.begin(), bie.begin() + 20), data(bie.begin() + 20, bie.end());
  struct Case {
    const char *name;
    int compression;
    bool split;  // header in tag 34750, strip without it
    int height;  // rows the page claims
  } cases[] = {{"34661", 34661, false, 57},
               {"9", 9, false, 57},
               {"32780 with the header in a tag", 32780, true, 57},
               {"taller than the image", 34661, false, 70}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int handle = decode_memory(jbig_tiff(c.split ? data : bie, c.split ? head : std::vector<uint8_t>{},
                                         p.width, c.height, c.compression));
    ASSERT_GE(handle, 0) << handle;
    Page want = p;
    want.height = c.height;
    want.bits.resize(size_t(want.stride()) * size_t(c.height), 0);  // white rows below
    expect_slot_equals(handle, want);
    IMG_delete_bitmap(handle);
  }
  // A strip that holds no data at all.
  EXPECT_LT(decode_memory(jbig_tiff({}, head, p.width, p.height, 34661)), 0);
}

TEST(JbigTiff, TwoBitPagesJoinTheirTwoBitPlanes) {
  if (!save_fixture::have_tool("pbmtojbg")) GTEST_SKIP() << "jbigkit-bin is not installed";
  // pbmtojbg codes a PGM of maxval 3 as two bit planes, the high bit first
  // (-b: plain binary, not Gray code). The width leaves a part byte, so the
  // second plane's row is longer than the packed 2-bit row would be.
  std::string d = save_fixture::temp_folder("jbig_two_bit");
  const int width = 203, height = 23;
  std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n3\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pgm.push_back(char((x / 3 + y + (x * y) % 7) % 4));
  const auto level = [&](int x, int y) { return int(uint8_t(pgm[pgm.size() - size_t(width) * height + size_t(y) * width + x])); };
  save_fixture::write_file(d + "/in.pgm", pgm);
  ASSERT_TRUE(run("pbmtojbg -q -b '" + d + "/in.pgm' '" + d + "/in.jbg'"));
  const std::vector<uint8_t> bie = read_file(d + "/in.jbg");
  ASSERT_EQ(bie.at(2), 2);  // two planes
  struct Case {
    const char *name;
    int compression, photometric, page_height;
  } cases[] = {{"34661, black is zero", 34661, 1, height},
               {"34661, white is zero", 34661, 0, height},
               {"9, taller than the image", 9, 1, height + 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int handle = decode_memory(jbig_tiff(bie, {}, width, c.page_height, c.compression, 2, c.photometric));
    ASSERT_GE(handle, 0) << handle;
    RgbImage img = slot_rgb(handle);
    ASSERT_EQ(img.width, width);
    ASSERT_EQ(img.height, c.page_height);
    int wrong = 0;
    for (int y = 0; y < c.page_height; ++y)
      for (int x = 0; x < width; ++x) {
        const int v = y < height ? level(x, y) : 3;  // rows below the image are white
        const int want = c.photometric == 1 ? 85 * v : 255 - 85 * v;
        if (img.at(x, y)[0] != want && wrong++ == 0)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(img.at(x, y)[0]) << ", want " << want;
      }
    EXPECT_EQ(wrong, 0);
    IMG_delete_bitmap(handle);
  }
  // A plane count that does not fit the page's depth is refused.
  Page one = make_page(width, height);
  save_fixture::write_file(d + "/one.pbm", pbm_of(one));
  ASSERT_TRUE(run("pbmtojbg -q '" + d + "/one.pbm' '" + d + "/one.jbg'"));
  EXPECT_LT(decode_memory(jbig_tiff(read_file(d + "/one.jbg"), {}, width, height, 34661, 2, 1)), 0);
  EXPECT_LT(decode_memory(jbig_tiff(bie, {}, width, height, 34661, 1, 0)), 0);
}

TEST(JbigTiff, LibtiffPagesDecode) {
  if (!save_fixture::have_tool("tiffcp") || !save_fixture::have_tool("pbmtojbg"))
    GTEST_SKIP() << "libtiff-tools or jbigkit-bin is not installed";
  // libtiff stores JBIG strips under FillOrder 1 with their bits reversed.
  std::string d = save_fixture::temp_folder("jbig_libtiff");
  Page p = make_page(203, 57);
  save_fixture::write_file(d + "/in.pbm", pbm_of(p));
  ASSERT_TRUE(run("pbmtojbg -q '" + d + "/in.pbm' '" + d + "/in.jbg'"));
  const int handle = IMG_decompress_bitmap((d + "/in.jbg").c_str());
  ASSERT_GE(handle, 0);
  ASSERT_EQ(IMG_save_bitmap(handle, (d + "/g4.tif").c_str(), 10), 0);
  IMG_delete_bitmap(handle);
  ASSERT_TRUE(run("tiffcp -c jbig '" + d + "/g4.tif' '" + d + "/lj.tif' 2>/dev/null"));
  const int back = IMG_decompress_bitmap((d + "/lj.tif").c_str());
  ASSERT_GE(back, 0) << back;
  expect_slot_equals(back, p);
  IMG_delete_bitmap(back);
}

TEST(JbigTiff, OurPagesReadBack) {
  const bool tools = save_fixture::have_tool("tiffinfo") && save_fixture::have_tool("tifftopnm");
  for (int width : {1, 203, 1728}) {
    SCOPED_TRACE(width);
    const int handle = save_fixture::make_slot(width, 41, 1);
    std::string path = save_fixture::temp_folder("jbig_tiff_back") + "/p.tif";
    std::remove(path.c_str());
    ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), 66), 0);
    if (tools) {
      // libtiff decodes the page without a complaint and to the same pixels.
      FILE *info = popen(("LC_ALL=C tiffinfo -D '" + path + "' 2>&1").c_str(), "r");
      std::string text;
      char chunk[512];
      size_t n;
      while (info && (n = fread(chunk, 1, sizeof chunk, info)) > 0) text.append(chunk, n);
      if (info) pclose(info);
      EXPECT_EQ(text.find("rror"), std::string::npos) << text;
      EXPECT_EQ(text.find("arning"), std::string::npos) << text;
      save_fixture::Pnm pnm;
      ASSERT_TRUE(save_fixture::read_with_tool("tifftopnm", path, &pnm)) << pnm.errors;
      RgbImage ours = slot_rgb(handle);
      ASSERT_EQ(pnm.width, ours.width);
      ASSERT_EQ(pnm.height, ours.height);
      EXPECT_TRUE(pnm.rgb == ours.rgb);
    }
    const int back = IMG_decompress_bitmap(path.c_str());
    ASSERT_GE(back, 0) << back;
    RgbImage a = slot_rgb(handle), b = slot_rgb(back);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    EXPECT_TRUE(a.rgb == b.rgb);
    IMG_delete_bitmap(back);
    IMG_delete_bitmap(handle);
  }
}
