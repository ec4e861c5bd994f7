// JEDMICS C4: files laid out here around Group 4 tiles coded by libtiff
// decode tile by tile and whole; our writer's files read back and hold the
// header and index the format fixes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/readers.h"
#include "core/memory.h"
#include "core/stream.h"
#include "korvex.h"
#include "tests/codecs/bilevel/ccitt_test_util.h"
#include "tests/core/decode_pixels.h"
#include "tests/core/save_fixture.h"

namespace {

using ccitt_test::Bilevel;
using save_fixture::have_tool;
using save_fixture::temp_folder;

// Builds JEDMICS files two ways, from Group 4 strips wrapped in a header and index by hand and
// through the library's own save call, then checks what the readers give back pel by pel against a
// Bilevel picture. The hand-laid path cuts the picture into 512 x 512 tiles, has each coded by
// outside tools and lifts the code out of the resulting TIFF, so it tests the reader independently
// of the writer. The writer tests read header and index bytes directly. Tiles are numbered row by
// row from 0, and both sides depend on that order.
typedef std::vector<uint8_t> Bytes;

uint32_t le(const Bytes &b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
  return v;
}

// The single strip of a little-endian TIFF page: its bytes.
Bytes tiff_strip(const Bytes &t) {
  // The offset and count stand in the directory entry itself only when the page has one strip.
  // With more, the entry would point to an array and the returned range would be wrong.
  const uint32_t ifd = le(t, 4, 4);
  const int entries = int(le(t, ifd, 2));
  uint32_t offset = 0, count = 0;
  for (int i = 0; i < entries; ++i) {
    const size_t e = ifd + 2 + size_t(i) * 12;
    const uint32_t tag = le(t, e, 2), type = le(t, e + 2, 2);
    // A type 3 value fills only the first two of the field's four bytes, so only those two are
    // read.
    const uint32_t value = type == 3 ? le(t, e + 8, 2) : le(t, e + 8, 4);
    if (tag == 273) offset = value;
    if (tag == 279) count = value;
  }
  return Bytes(t.begin() + long(offset), t.begin() + long(offset + count));
}

// Tile (tx, ty) of the image, 512 x 512, white beyond the image.
Bilevel tile_of(const Bilevel &img, int tx, int ty) {
  // Starting from white gives edge tiles their padding. In a 1100 x 700 image, tile (2, 1) takes
  // 76 columns and 188 rows from the image and the rest stays white.
  Bilevel t = ccitt_test::white_image(512, 512);
  for (int y = 0; y < 512 && ty * 512 + y < img.height; ++y)
    for (int x = 0; x < 512 && tx * 512 + x < img.width; ++x)
      if (img.black(tx * 512 + x, ty * 512 + y)) t.set_black(x, y);
  return t;
}

// A JEDMICS file laid out from the format's tables around Group 4 tiles
// that tiffcp codes.
Bytes jedmics_fixture(const std::string &dir, const Bilevel &img, int stored_dpi) {
  const int across = (img.width + 511) / 512, down = (img.height + 511) / 512;
  const int tiles = across * down;
  std::vector<Bytes> code;
  for (int ty = 0; ty < down; ++ty)
    for (int tx = 0; tx < across; ++tx) {
      const std::string pbm = dir + "/tile.pbm", tif = dir + "/tile.tif", g4 = dir + "/g4.tif";
      ccitt_test::write_pbm(pbm, tile_of(img, tx, ty));
      // White must be stored as 0, which the fax coder takes as white runs; otherwise the tile
      // would be coded inverted. 512 rows per strip keep the whole tile in one strip, as
      // tiff_strip needs.
      const std::string cmd = "pnmtotiff -quiet -miniswhite '" + pbm + "' > '" + tif + "' && tiffcp -c g4 -r 512 '" +
                              tif + "' '" + g4 + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
      // The three temporary files are reused for the next tile, so the code is collected before
      // the loop goes on.
      code.push_back(tiff_strip(ccitt_test::file_bytes(g4)));
    }
  Bytes f(128, 0);
  f[0] = 0x80;
  f[4] = uint8_t(img.height);
  f[5] = uint8_t(img.height >> 8);
  // The width is kept only as whole bytes, so 1100 becomes 138 and reads back as 1104.
  f[6] = uint8_t((img.width + 7) / 8);
  f[7] = uint8_t(((img.width + 7) / 8) >> 8);
  // The first tile's data follows the header and four index bytes per tile: 128 + 4 * 6 = 152.
  // This offset is stored high byte first, unlike the height and row length above.
  const uint32_t data = 128 + 4 * uint32_t(tiles);
  f[8] = uint8_t(data >> 24);
  f[9] = uint8_t(data >> 16);
  f[10] = uint8_t(data >> 8);
  f[11] = uint8_t(data);
  f[12] = uint8_t(tiles);
  f[29] = 1;
  f[36] = 4;
  f[38] = uint8_t(stored_dpi >> 8);
  f[39] = uint8_t(stored_dpi);
  for (int i = 0; i < tiles; ++i) {
    f.push_back(uint8_t(i));
    f.push_back(0);
    // The size has 16 bits, high byte first, so a tile's code must stay within 65535 bytes here.
    f.push_back(uint8_t(code[size_t(i)].size() >> 8));
    f.push_back(uint8_t(code[size_t(i)].size()));
  }
  for (const Bytes &c : code) f.insert(f.end(), c.begin(), c.end());
  return f;
}

int accept_header(const BitmapHeaderBlock *h, void *) {
  // A single tile is announced at full tile size even at the image's edge; anything else returns
  // nonzero.
  return h->width == 512 && h->height == 512 && h->bits == 1 && h->x_resolution == 600 ? 0 : -3;
}

void write_bytes(const std::string &path, const Bytes &b) {
  save_fixture::write_file(path, std::string(b.begin(), b.end()));
}

int wrong_pixels(int handle, const Bilevel &img, int x0 = 0, int y0 = 0) {
  RgbImage got = slot_rgb(handle);
  int wrong = 0;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x) {
      const int ix = x0 + x, iy = y0 + y;
      // Pels beyond the image must be white, which covers the columns added by rounding the width
      // up. Only the decoded slot's own area is compared, so callers check its size separately.
      const bool black = ix < img.width && iy < img.height && img.black(ix, iy);
      wrong += (got.at(x, y)[0] == 0) != black;
    }
  return wrong;
}

TEST(Jedmics, LibtiffTilesDecodeTileByTileAndWhole) {
  if (!have_tool("tiffcp") || !have_tool("pnmtotiff")) GTEST_SKIP() << "libtiff-tools or netpbm missing";
  const std::string dir = temp_folder("jedmics_fixture");
  const Bilevel img = ccitt_test::test_image(1100, 700, 9);
  const std::string path = dir + "/x.jed";
  write_bytes(path, jedmics_fixture(dir, img, 600));

  TileInfo info{};
  EXPECT_EQ(IMGLOW_get_tile_info(path.c_str(), &info, 0), 1);
  EXPECT_EQ(info.width, 1104);  // eight times the row length
  EXPECT_EQ(info.height, 700);
  EXPECT_EQ(info.tile_count, 6);
  EXPECT_EQ(IMGLOW_is_tiled_image(path.c_str()), 1);

  // Each tile alone: 512 x 512, the right-hand part of the last column white.
  Bytes file = ccitt_test::file_bytes(path);
  // These are a full tile, one at the right edge, the corner tile, and 6, the first number past
  // the six tiles.
  for (int tile : {0, 2, 5, 6}) {
    SCOPED_TRACE(tile);
    uint8_t *block = static_cast<uint8_t *>(mem_alloc(file.size()));
    std::memcpy(block, file.data(), file.size());
    StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
    ASSERT_NE(s, nullptr);
    ccitt_test::Capture c;
    c.width = 512;
    const int rc = jedmics_read(READER_PAGE_FLAG | uint32_t(tile) << 16, ccitt_test::Capture::sink, &c,
                                accept_header, s);
    // The stream was opened over this block, so it is dealt with before the memory is freed.
    stream_open(s, 0, 0);
    mem_free(block);
    if (tile == 6) {
      EXPECT_EQ(rc, IMG_ERR_PAGE);
      continue;
    }
    ASSERT_EQ(rc, 0);
    ccitt_test::expect_rows(c, tile_of(img, tile % 3, tile / 3), 0, 512, 0, "tile");
  }
  const int whole = IMG_decompress_tiled_bitmap(path.c_str(), 0);
  ASSERT_GE(whole, 0);
  EXPECT_EQ(slot_get(whole)->width, 1104);
  EXPECT_EQ(slot_get(whole)->height, 700);
  EXPECT_EQ(slot_get(whole)->dib->x_resolution, 600);
  EXPECT_EQ(wrong_pixels(whole, img), 0);
  IMG_delete_bitmap(whole);

  // A cut tile is refused, not filled with white.
  Bytes cut = ccitt_test::file_bytes(path);
  // Tiles lie in index order, so the cut falls at the end of the last one while the index still
  // gives its full size.
  cut.resize(cut.size() - 200);
  write_bytes(dir + "/cut.jed", cut);
  EXPECT_EQ(IMG_decompress_tiled_bitmap((dir + "/cut.jed").c_str(), 0), IMG_ERR_BAD_DATA);
}

Bilevel blocks(int width, int height) {
  Bilevel b = ccitt_test::white_image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (((x / 40) ^ (y / 25)) % 3 == 0 || (x + 2 * y) % 97 < 3) b.set_black(x, y);
  return b;
}

// A 1-bit slot holding the image.
int slot_of(const Bilevel &img, int dpi) {
  const int slot = save_fixture::make_slot(img.width, img.height, 1, 0, false, dpi, dpi);
  BitmapHeaderBlock *dib = slot_get(slot)->dib;
  // Sample 0 is black and 1 is white, the reverse of a set pel in Bilevel.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) save_fixture::put_sample(dib, x, y, img.black(x, y) ? 0 : 1);
  return slot;
}

TEST(Jedmics, WriterRoundTripsWithHeaderAndIndexAsFixed) {
  const std::string dir = temp_folder("jedmics_write");
  // Blocks and diagonals: the code of every tile fits the index.
  const Bilevel img = blocks(1100, 700);
  const int slot = slot_of(img, 600);
  const std::string path = dir + "/w.jed";
  ASSERT_EQ(IMG_save_bitmap(slot, path.c_str(), 56), 0);
  const Bytes f = ccitt_test::file_bytes(path);
  // The checks below read up to byte 151, the end of the sixth index entry.
  ASSERT_GT(f.size(), 152u);
  EXPECT_EQ(le(f, 0, 4), 0x80u);
  EXPECT_EQ(le(f, 4, 2), 700u);
  EXPECT_EQ(le(f, 6, 2), 138u);
  EXPECT_EQ(f[8] << 24 | f[9] << 16 | f[10] << 8 | f[11], 152);  // first tile's data
  EXPECT_EQ(f[12], 6);
  EXPECT_EQ(f[38] << 8 | f[39], 200);  // 600 dpi is not one the field keeps
  EXPECT_EQ(std::string(f.begin() + 41, f.begin() + 78), "Corvane Software - JEDMICS C4 writer.");
  size_t total = 152;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(f[128 + 4 * i], i);
    total += size_t(f[130 + 4 * i] << 8 | f[131 + 4 * i]);
  }
  // The index sizes must account for the whole file, with no gap or padding between tiles.
  EXPECT_EQ(total, f.size());

  const int back = IMG_decompress_tiled_bitmap(path.c_str(), 0);
  ASSERT_GE(back, 0);
  RgbImage got = slot_rgb(back);
  ASSERT_EQ(got.width, 1104);
  ASSERT_EQ(got.height, 700);
  int wrong = 0;
  for (int y = 0; y < 700; ++y)
    for (int x = 0; x < 1104; ++x) {
      // The test on x comes first because columns 1100 to 1103 exist only in the decoded image.
      const bool black = x < 1100 && img.black(x, y);
      wrong += (got.at(x, y)[0] == 0) != black;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(IMG_decompress_bitmap_page(path.c_str(), 0) >= 0, true);
  IMG_delete_bitmap(back);

  const int grey = save_fixture::make_slot(30, 30, 8, 0, true);
  EXPECT_EQ(IMG_save_bitmap(grey, (dir + "/g.jed").c_str(), 56), IMG_ERR_DEPTH);
  IMG_delete_bitmap(grey);
  IMG_delete_bitmap(slot);
}

TEST(Jedmics, TileWhoseCodeOutgrowsTheSizeFieldFailsTheSave) {
  // Random pels in every tile: each codes to far more than 65535 bytes.
  const int slot = save_fixture::make_slot(512, 512, 1);
  BitmapHeaderBlock *dib = slot_get(slot)->dib;
  uint32_t seed = 7;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      seed = seed * 1103515245 + 12345;
      // Bit 16 is used because the generator's lowest bit merely alternates. That would make all
      // rows alike, costing about 64 bytes each, 32768 in all, and the tile would fit.
      save_fixture::put_sample(dib, x, y, (seed >> 16) & 1);
    }
  const std::string dir = temp_folder("jedmics_big");
  EXPECT_EQ(IMG_save_bitmap(slot, (dir + "/big.jed").c_str(), 56), IMG_ERR_WRITE);
  IMG_delete_bitmap(slot);
}

}  // namespace

namespace {

// 23 x 11 = 253 tiles: the count byte becomes 0 and byte 36 becomes 6.
TEST(Jedmics, ManyTilesMarkTheHeaderAsTheFormatFixes) {
  const int slot = save_fixture::make_slot(23 * 512, 11 * 512 - 100, 1);
  BitmapHeaderBlock *dib = slot_get(slot)->dib;
  // All samples are 1, so the tiles are plain white and code to very little.
  std::memset(dib_pixels(dib), 0xFF, size_t(dib->image_size));
  const std::string dir = temp_folder("jedmics_many");
  const std::string path = dir + "/many.jed";
  ASSERT_EQ(IMG_save_bitmap(slot, path.c_str(), 56), 0);
  const Bytes f = ccitt_test::file_bytes(path);
  ASSERT_GT(f.size(), 128u + 4 * 253);
  // 253 would still fit in a byte, so the 0 is a marker and not an overflow.
  EXPECT_EQ(f[12], 0);
  EXPECT_EQ(f[36], 6);
  TileInfo info{};
  EXPECT_EQ(IMGLOW_get_tile_info(path.c_str(), &info, 0), 1);
  // The count byte is 0 here, so the reader has to get 253 from elsewhere.
  EXPECT_EQ(info.tile_count, 253);
  IMG_delete_bitmap(slot);
}

}  // namespace
