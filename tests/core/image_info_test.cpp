// Image information and raster access: file queries on BMP files, slot rows
// and palettes, the transparent colour, the crop rectangle and the window
// mappings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/image_info.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

std::string fixture(const char *name) { return std::string(KORV_TEST_DATA) + "/bmp/" + name; }

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Pixels of a binary PPM, top row first.
struct Ppm {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Ppm read_ppm(const std::string &path) {
  Ppm p;
  std::vector<uint8_t> b = read_file(path);
  int maxval = 0, n = 0;
  if (std::sscanf(reinterpret_cast<const char *>(b.data()), "P6 %d %d %d%n", &p.width, &p.height,
                  &maxval, &n) == 3)
    p.rgb.assign(b.begin() + n + 1, b.end());
  return p;
}

// The bytes in one of the library's own blocks, as the _mem calls take them.
void *library_block(const std::vector<uint8_t> &bytes) {
  void *block = IMGLOW_global_alloc(bytes.size());
  std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

int decode_fixture(const char *name) { return IMG_decompress_bitmap(fixture(name).c_str()); }

void put32(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A bottom-up 24-bit BMP whose pixel (x, y) is (x, y, x ^ y) as blue, green, red.
std::vector<uint8_t> bmp24(int width, int height) {
  const int line = dib_bytes_per_line(width, 24);
  std::vector<uint8_t> b = {'B', 'M'};
  put32(b, 54 + uint32_t(line) * height);
  put32(b, 0);
  put32(b, 54);
  put32(b, 40);
  put32(b, uint32_t(width));
  put32(b, uint32_t(height));
  b.insert(b.end(), {1, 0, 24, 0});
  for (int i = 0; i < 6; ++i) put32(b, 0);
  for (int y = height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(size_t(line), 0);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = uint8_t(x);
      row[3 * x + 1] = uint8_t(y);
      row[3 * x + 2] = uint8_t(x ^ y);
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t> &bytes) {
    char name[] = "/tmp/korv-info-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) path_.clear();
      close(fd);
    }
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char *path() const { return path_.c_str(); }

 private:
  std::string path_;
};

}  // namespace

// ---- File queries ----------------------------------------------------------

TEST(ImageInfo, PageCountOfEveryForm) {
  const std::string path = fixture("im_24.bmp");
  EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 1);
  std::wstring wide(path.begin(), path.end());
  EXPECT_EQ(IMGLOW_get_pagesU(wide.c_str()), 1);

  // The handle form rewinds first.
  intptr_t fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  lseek(int(fd), 100, SEEK_SET);
  EXPECT_EQ(IMGLOW_get_pages_fd(fd), 1);
  close(int(fd));

  void *block = library_block(read_file(path));
  EXPECT_EQ(IMGLOW_get_pages_mem(block), 1);
  IMGLOW_global_free(block);

  EXPECT_EQ(IMGLOW_get_pages("/nonexistent/x.bmp"), IMG_ERR_OPEN);
  EXPECT_EQ(IMGLOW_get_pages(nullptr), IMG_ERR_OPEN);
  EXPECT_LT(IMGLOW_get_pagesU(L"/nonexistent/x.bmp"), 0);
  EXPECT_EQ(IMGLOW_get_pages_mem(nullptr), IMG_ERR_READ);
  // 2000 letters are a text: 28 wrapped lines, one page.
  TempFile junk(std::vector<uint8_t>(2000, 0x5A));
  EXPECT_EQ(IMGLOW_get_pages(junk.path()), 1);
}

TEST(ImageInfo, QueriesThatBmpDoesNotServe) {
  const std::string path = fixture("im_8.bmp");
  EXPECT_EQ(IMGLOW_get_image_orientation(path.c_str()), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMGLOW_get_image_orientation_page(path.c_str(), 1), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMGLOW_get_image_orientation("/nonexistent/x.bmp"), IMG_ERR_OPEN);

  int value = 0;
  char buffer[32];
  EXPECT_EQ(IMGLOW_get_tiff_tag(256, sizeof buffer, &value, path.c_str(), buffer), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMGLOW_get_tiff_tag_page(256, sizeof buffer, &value, path.c_str(), buffer, 0),
            IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMGLOW_get_tiff_tag_page(256, 8, &value, "/nonexistent", buffer, 0),
            IMG_ERR_OPEN);
  void *block = library_block(read_file(path));
  EXPECT_EQ(IMGLOW_get_tiff_tag_page_mem(block, 256, sizeof buffer, &value, buffer, 0),
            IMG_ERR_UNKNOWN);
  IMGLOW_global_free(block);

  TileInfo info{};
  EXPECT_EQ(IMGLOW_get_tile_info(path.c_str(), &info, 0), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMGLOW_get_tile_info("/nonexistent", &info, 0), IMG_ERR_OPEN);
  EXPECT_EQ(IMGLOW_is_tiled_image(path.c_str()), 0);
  EXPECT_EQ(IMGLOW_is_tiled_image("/nonexistent"), 0);

  int length = 99;
  EXPECT_EQ(IMG_get_profile(path.c_str(), 0, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(IMG_get_profile("/nonexistent", 0, &length), nullptr);
}

// ---- Tiling rules over a tag reader ------------------------------------------

namespace {

// A tag reader over a fixed set of tags, noting where the stream stood.
struct FakeTags {
  int width = 1000, height = 700, tile_width = 256, tile_length = 256;
  bool has_tile_width = true, has_tile_length = true, has_qtables = false;
  int64_t position = -1;
};
FakeTags g_tags;

int fake_tag(StreamRecord *s, int tag, int *value, uint8_t *, unsigned, int) {
  g_tags.position = stream_seek(s, 0, 1);
  switch (tag) {
    case 256: *value = g_tags.width; return 0;
    case 257: *value = g_tags.height; return 0;
    case 322: if (!g_tags.has_tile_width) return IMG_ERR_NOT_FOUND; *value = g_tags.tile_width; return 0;
    case 323: if (!g_tags.has_tile_length) return IMG_ERR_NOT_FOUND; *value = g_tags.tile_length; return 0;
    case 519: return g_tags.has_qtables ? 0 : IMG_ERR_NOT_FOUND;
    default: return IMG_ERR_NOT_FOUND;
  }
}

int fake_jedmics(StreamRecord *, int *width, int *height) {
  *width = 1000;
  *height = 700;
  return 0;
}

}  // namespace

TEST(ImageInfo, TileInfoRules) {
  StreamRecord *s = stream_open_growable(4096, 0);
  ASSERT_NE(s, nullptr);
  std::vector<uint8_t> data(2000, 0);
  data[1431] = 'I';
  data[1432] = 'I';
  stream_write(s, data.data(), int(data.size()));

  struct Case {
    const char *what, *type;
    int page;
    bool tile_width, tile_length;
    int tile_edge;
    int want;
    TileInfo info;
  } cases[] = {
      {"tiled TIFF", "tif", 0, true, true, 256, 0, {1000, 700, 256, 256, 12}},
      {"uneven tiles", "tif", 0, true, true, 300, 0, {1000, 700, 300, 300, 12}},
      {"no TileLength", "tif", 0, true, false, 256, IMG_ERR_NOT_TILED, {}},
      {"no TileWidth on page 0", "tif", 0, false, true, 256, IMG_ERR_NOT_TILED, {}},
      {"no TileWidth on page 2", "tif", 2, false, true, 256, IMG_ERR_PAGE, {}},
      {"zero tile edge", "tif", 0, true, true, 0, IMG_ERR_NOT_TILED, {}},
      {"CALS with a TIFF", "cal", 0, true, true, 512, 0, {1000, 700, 512, 512, 4}},
      {"JEDMICS", "jed", 0, false, false, 0, 1, {1000, 700, 512, 512, 4}},
      {"other type", "bmp", 0, true, true, 256, IMG_ERR_UNKNOWN, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_tags = FakeTags{};
    g_tags.has_tile_width = c.tile_width;
    g_tags.has_tile_length = c.tile_length;
    g_tags.tile_width = g_tags.tile_length = c.tile_edge;
    TileInfo info{-1, -1, -1, -1, -1};
    EXPECT_EQ(tile_info_of_stream(s, c.type, &info, c.page, fake_tag, fake_jedmics), c.want);
    if (c.want >= 0) {
      EXPECT_EQ(info.width, c.info.width);
      EXPECT_EQ(info.height, c.info.height);
      EXPECT_EQ(info.tile_width, c.info.tile_width);
      EXPECT_EQ(info.tile_height, c.info.tile_height);
      EXPECT_EQ(info.tile_count, c.info.tile_count);
    }
    if (std::strcmp(c.type, "cal") == 0) {
      EXPECT_EQ(g_tags.position, CALS_EMBEDDED_TIFF_OFFSET);
    }
  }
  // Without the format routines the types are not served.
  TileInfo info{};
  EXPECT_EQ(tile_info_of_stream(s, "tif", &info, 0, nullptr, nullptr), IMG_ERR_UNKNOWN);
  EXPECT_EQ(tile_info_of_stream(s, "jed", &info, 0, nullptr, nullptr), IMG_ERR_UNKNOWN);
  stream_close_file(s);
}

TEST(ImageInfo, TiledStateRules) {
  StreamRecord *s = stream_open_growable(4096, 0);
  ASSERT_NE(s, nullptr);
  std::vector<uint8_t> data(2000, 0);
  stream_write(s, data.data(), int(data.size()));

  g_tags = FakeTags{};
  EXPECT_EQ(tiled_state_of_stream(s, "tif", fake_tag), 1);
  g_tags.has_qtables = true;  // old-style JPEG
  EXPECT_EQ(tiled_state_of_stream(s, "tif", fake_tag), 0);
  g_tags = FakeTags{};
  g_tags.tile_width = 0;
  EXPECT_EQ(tiled_state_of_stream(s, "tif", fake_tag), 0);
  g_tags = FakeTags{};
  g_tags.has_tile_width = false;
  EXPECT_EQ(tiled_state_of_stream(s, "tif", fake_tag), 0);
  g_tags = FakeTags{};
  EXPECT_EQ(tiled_state_of_stream(s, "cal", fake_tag), 0);  // no "II" at 1431
  stream_seek(s, 1431, 0);
  stream_write(s, "II", 2);
  EXPECT_EQ(tiled_state_of_stream(s, "cal", fake_tag), 1);
  EXPECT_EQ(g_tags.position, CALS_EMBEDDED_TIFF_OFFSET);
  EXPECT_EQ(tiled_state_of_stream(s, "jed", nullptr), 1);
  EXPECT_EQ(tiled_state_of_stream(s, "bmp", fake_tag), 0);
  EXPECT_EQ(tiled_state_of_stream(s, "tif", nullptr), 0);
  stream_close_file(s);
}

// ---- Rows ------------------------------------------------------------------------

TEST(RasterAccess, RowsOfA101PixelWide24BitImage) {
  void *block = library_block(bmp24(101, 3));
  int h = IMG_decompress_bitmap_mem(block, 0);
  IMGLOW_global_free(block);
  ASSERT_GE(h, 0);
  std::vector<uint8_t> row(400, 0xEE);
  ASSERT_EQ(IMGLOW_get_raster(h, row.data(), 0, 0), 304);
  EXPECT_EQ(row[304], 0xEE);
  for (int y = 0; y < 3; ++y) {
    ASSERT_EQ(IMGLOW_get_raster(h, row.data(), y, -5), 304);
    for (int x = 0; x < 101; ++x) {
      ASSERT_EQ(row[3 * x], x);
      ASSERT_EQ(row[3 * x + 1], y) << "row 0 is the top row";
      ASSERT_EQ(row[3 * x + 2], x ^ y);
    }
  }
  // Lengths are cut to the row, rows outside the image refused.
  EXPECT_EQ(IMGLOW_get_raster(h, row.data(), 1, 10), 10);
  EXPECT_EQ(IMGLOW_get_raster(h, row.data(), 1, 100000), 304);
  EXPECT_EQ(IMGLOW_get_raster(h, row.data(), 3, 0), IMG_ERR_BAD_DATA);
  EXPECT_EQ(IMGLOW_get_raster(h, row.data(), -1, 0), IMG_ERR_BAD_DATA);
  EXPECT_EQ(IMGLOW_get_raster(h, nullptr, 0, 0), IMG_ERR_IO_FAULT);
  EXPECT_EQ(IMGLOW_put_raster(h, row.data(), 3, 0), IMG_ERR_BAD_DATA);
  EXPECT_EQ(IMGLOW_put_raster(h, row.data(), 0, -1), IMG_ERR_BAD_DATA);

  // A short write changes only its bytes; a long one is cut to the row.
  std::vector<uint8_t> ones(100000, 0x11);
  ASSERT_EQ(IMGLOW_put_raster(h, ones.data(), 2, 6), 0);
  ASSERT_EQ(IMGLOW_get_raster(h, row.data(), 2, 0), 304);
  EXPECT_EQ(row[5], 0x11);
  EXPECT_EQ(row[6], 2);  // blue of pixel 2 as decoded
  ASSERT_EQ(IMGLOW_put_raster(h, ones.data(), 0, 100000), 0);
  ASSERT_EQ(IMGLOW_get_raster(h, row.data(), 1, 0), 304);
  EXPECT_EQ(row[4], 1) << "the neighbouring row is untouched";
  IMG_delete_bitmap(h);

  EXPECT_EQ(IMGLOW_get_raster(h, row.data(), 0, 0), IMG_ERR_HANDLE);
  EXPECT_EQ(IMGLOW_put_raster(12, row.data(), 0, 0), IMG_ERR_HANDLE);
}

TEST(RasterAccess, RowsMatchAnIndependentReadOfTheFixture) {
  const Ppm want = read_ppm(fixture("im_24.ppm"));
  ASSERT_GT(want.width, 0);
  int h = decode_fixture("im_24.bmp");
  ASSERT_GE(h, 0);
  std::vector<uint8_t> row(size_t(dib_bytes_per_line(want.width, 24)));
  for (int y = 0; y < want.height; ++y) {
    ASSERT_EQ(IMGLOW_get_raster(h, row.data(), y, 0), int(row.size()));
    for (int x = 0; x < want.width; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(row[3 * x + c], want.rgb[size_t(3) * (y * want.width + x) + 2 - c]) << x << "," << y;
  }
  IMG_delete_bitmap(h);
}

TEST(RasterAccess, RunRowsReadAndWriteAsPackedBits) {
  const Ppm want = read_ppm(fixture("im_1.ppm"));
  ASSERT_GT(want.width, 0);
  int h = decode_fixture("im_1.bmp");
  ASSERT_GE(h, 0);
  ASSERT_EQ(slot_get(h)->is_runs, 1);
  const int bpl = dib_bytes_per_line(want.width, 1);
  auto bit = [](const std::vector<uint8_t> &r, int x) { return (r[x >> 3] >> (7 - (x & 7))) & 1; };
  std::vector<uint8_t> row(static_cast<size_t>(bpl));
  for (int y = 0; y < want.height; ++y) {
    ASSERT_EQ(IMGLOW_get_raster(h, row.data(), y, 0), bpl);
    for (int x = 0; x < want.width; ++x)
      ASSERT_EQ(bit(row, x), want.rgb[size_t(3) * (y * want.width + x)] ? 1 : 0) << x << "," << y;
  }

  // Replace row 4 by a striped row and the first byte of row 5 only.
  std::vector<uint8_t> stripes(static_cast<size_t>(bpl), 0xCC);
  std::vector<uint8_t> before5(static_cast<size_t>(bpl));
  ASSERT_EQ(IMGLOW_get_raster(h, before5.data(), 5, 0), bpl);
  ASSERT_EQ(IMGLOW_put_raster(h, stripes.data(), 4, 0), 0);
  const uint8_t zero = 0x00;
  ASSERT_EQ(IMGLOW_put_raster(h, &zero, 5, 1), 0);
  ASSERT_EQ(IMGLOW_get_raster(h, row.data(), 4, 0), bpl);
  for (int x = 0; x < want.width; ++x) ASSERT_EQ(bit(row, x), bit(stripes, x)) << x;
  ASSERT_EQ(IMGLOW_get_raster(h, row.data(), 5, 0), bpl);
  EXPECT_EQ(row[0], 0);
  for (int x = 8; x < want.width; ++x) ASSERT_EQ(bit(row, x), bit(before5, x)) << x;
  // The rows around are as they were, also once packed again.
  ASSERT_EQ(IMG_runs_to_dib(h), 0);
  for (int y : {3, 6}) {
    ASSERT_EQ(IMGLOW_get_raster(h, row.data(), y, 0), bpl);
    for (int x = 0; x < want.width; ++x)
      ASSERT_EQ(bit(row, x), want.rgb[size_t(3) * (y * want.width + x)] ? 1 : 0) << x << "," << y;
  }
  ASSERT_EQ(IMGLOW_get_raster(h, row.data(), 4, 0), bpl);
  for (int x = 0; x < want.width; ++x) ASSERT_EQ(bit(row, x), bit(stripes, x)) << x;
  IMG_delete_bitmap(h);
}

// ---- Palette, transparent colour, crop ----------------------------------------

TEST(RasterAccess, PaletteTransparentColourAndCrop) {
  int h = decode_fixture("im_8.bmp");
  ASSERT_GE(h, 0);
  std::vector<uint8_t> palette(1024), changed(1024);
  ASSERT_EQ(IMGLOW_get_palette(h, palette.data()), 0);
  EXPECT_EQ(std::memcmp(palette.data(), slot_get(h)->dib->palette, 1024), 0);
  for (size_t i = 0; i < changed.size(); ++i) changed[i] = uint8_t(i * 7);
  ASSERT_EQ(IMGLOW_put_palette(h, changed.data()), 0);
  ASSERT_EQ(IMGLOW_get_palette(h, palette.data()), 0);
  EXPECT_EQ(palette, changed);
  EXPECT_EQ(IMGLOW_get_palette(h, nullptr), IMG_ERR_IO_FAULT);

  EXPECT_EQ(IMGLOW_get_transp_color(h), IMG_ERR_NO_TRANSPARENT);
  ASSERT_EQ(IMGLOW_set_transp_color(h, 0x12), 0);
  EXPECT_EQ(IMGLOW_get_transp_color(h), 0x12);

  int x = -1, y = -1, w = -1, ht = -1;
  ASSERT_EQ(IMG_get_croprect(h, &x, &y, &w, &ht), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 37);
  EXPECT_EQ(ht, 13);
  IMG_delete_bitmap(h);

  // A 24-bit image has no palette: nothing is copied.
  h = decode_fixture("im_24.bmp");
  ASSERT_GE(h, 0);
  std::vector<uint8_t> untouched(16, 0xAB);
  ASSERT_EQ(IMGLOW_get_palette(h, untouched.data()), 0);
  EXPECT_EQ(untouched[0], 0xAB);
  // A slot whose bitmap is gone.
  BitmapHeaderBlock *dib = slot_get(h)->dib;
  slot_get(h)->dib = nullptr;
  EXPECT_EQ(IMGLOW_get_palette(h, untouched.data()), IMG_ERR_NO_MEMORY);
  EXPECT_EQ(IMGLOW_get_raster(h, untouched.data(), 0, 1), IMG_ERR_NO_MEMORY);
  EXPECT_EQ(IMGLOW_get_transp_color(h), IMG_ERR_NO_MEMORY);
  slot_get(h)->dib = dib;
  IMG_delete_bitmap(h);
  EXPECT_EQ(IMGLOW_get_palette(h, palette.data()), IMG_ERR_HANDLE);
  EXPECT_EQ(IMGLOW_put_palette(h, palette.data()), IMG_ERR_HANDLE);
  EXPECT_EQ(IMGLOW_get_transp_color(h), IMG_ERR_HANDLE);
  EXPECT_EQ(IMG_get_croprect(h, &x, &y, &w, &ht), IMG_ERR_HANDLE);
}

// ---- Window mapping -------------------------------------------------------------

TEST(RasterAccess, WindowMappingRoundTripsAtEveryAngle) {
  int h = decode_fixture("im_24.bmp");  // 37 x 13
  ASSERT_GE(h, 0);
  ImageSlot *slot = slot_get(h);
  struct Case {
    int angle, client_w, client_h, display_x;
  } cases[] = {
      {0, 370, 130, 0},   {90, 130, 370, 0},  {180, 370, 130, 0},
      {270, 130, 370, 0}, {90, 260, 370, 5},  {0, 370, 400, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << " " << c.client_w << "x" << c.client_h);
    slot->display_angle = c.angle;
    slot->display_x = c.display_x;
    PlatWindow window{c.client_w, c.client_h};
    for (int iy : {0, 6, 12})
      for (int ix : {0, 17, 36}) {
        int x = ix, y = iy;
        ASSERT_EQ(IMGLOW_map_image_to_wnd(h, &window, &x, &y), 0);
        EXPECT_GE(x, 0);
        EXPECT_LT(x, c.client_w);
        EXPECT_GE(y, 0);
        EXPECT_LT(y, c.client_h);
        ASSERT_EQ(IMGLOW_map_wnd_to_image(h, &window, &x, &y), 0);
        EXPECT_EQ(x, ix);
        EXPECT_EQ(y, iy);
      }
  }
  // 90 degrees: the top-left image pixel lands at the top right.
  slot->display_angle = 90;
  slot->display_x = 0;
  PlatWindow window{130, 370};
  int x = 0, y = 0;
  ASSERT_EQ(IMGLOW_map_image_to_wnd(h, &window, &x, &y), 0);
  EXPECT_EQ(x, 129);
  EXPECT_EQ(y, 0);
  // Points outside are clamped into the image.
  x = -50, y = 10000;
  slot->display_angle = 0;
  ASSERT_EQ(IMGLOW_map_wnd_to_image(h, &window, &x, &y), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 12);
  IMG_delete_bitmap(h);
}

TEST(RasterAccess, WindowMappingRefusesEmptyAreas) {
  int h = decode_fixture("im_24.bmp");
  ASSERT_GE(h, 0);
  ImageSlot *slot = slot_get(h);
  int x = 3, y = 4;
  PlatWindow empty{0, 100}, tiny{1, 1}, window{100, 100};
  EXPECT_EQ(IMGLOW_map_image_to_wnd(h, &empty, &x, &y), IMG_ERR_EMPTY_RECT);
  EXPECT_EQ(IMGLOW_map_wnd_to_image(h, &empty, &x, &y), IMG_ERR_EMPTY_RECT);
  EXPECT_EQ(IMGLOW_map_image_to_wnd(h, nullptr, &x, &y), IMG_ERR_EMPTY_RECT);
  // A 1 x 1 window fits no row of a 37 x 13 image.
  EXPECT_EQ(IMGLOW_map_wnd_to_image(h, &tiny, &x, &y), IMG_ERR_EMPTY_RECT);
  slot->crop_width = 0;
  EXPECT_EQ(IMGLOW_map_image_to_wnd(h, &window, &x, &y), IMG_ERR_EMPTY_RECT);
  EXPECT_EQ(IMGLOW_map_wnd_to_image(h, &window, &x, &y), IMG_ERR_EMPTY_RECT);
  // A crop fills the whole client area.
  slot->crop_x = 10;
  slot->crop_y = 2;
  slot->crop_width = 20;
  slot->crop_height = 10;
  x = 10, y = 2;
  ASSERT_EQ(IMGLOW_map_image_to_wnd(h, &window, &x, &y), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  x = 99, y = 99;
  ASSERT_EQ(IMGLOW_map_wnd_to_image(h, &window, &x, &y), 0);
  EXPECT_EQ(x, 29);
  EXPECT_EQ(y, 11);
  IMG_delete_bitmap(h);
  EXPECT_EQ(IMGLOW_map_image_to_wnd(h, &window, &x, &y), IMG_ERR_HANDLE);
}

// ---- Process information -----------------------------------------------------------

TEST(ImageInfo, DetectionGatesVersionsAndNames) {
  EXPECT_EQ(IMGLOW_get_auto_detect(8), 1);
  EXPECT_EQ(IMGLOW_unset_auto_detect(0), 1);
  EXPECT_EQ(IMGLOW_get_auto_detect(8), 0) << "code 8 reads the TIFF gate";
  for (int code : {107, -1, 208}) EXPECT_EQ(IMGLOW_get_auto_detect(code), IMG_ERR_UNKNOWN);
  EXPECT_EQ(IMGLOW_get_auto_detect(106), 0);

  int major = 0, minor = 0, a = -1, build = 0;
  EXPECT_EQ(IMG_ifl_version(&major, &minor), 0);
  EXPECT_EQ(major, 19);
  EXPECT_EQ(minor, 15);
  EXPECT_EQ(IMG_ifl_version_ext(&major, &minor, &a, &build), 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(build, 988);

  char name[200], date[40];
  ASSERT_EQ(IMGLOW_get_bitmap_name(name, date), 0);
  EXPECT_GT(std::strlen(name), 0u);
  EXPECT_STREQ(date, "12-24-2008");
}
