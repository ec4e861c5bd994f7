// FlashPix reader: compound files built by `gsf createole` around tiles made
// here (uncompressed, single colour) and by cjpeg; JPEG tiles are compared
// with djpeg's decoding of the same tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/tone/photo_ycc.h"
#include "core/readers.h"
#include "core/slot.h"
#include "korvex.h"
#include "tests/codecs/tone/reader_capture.h"
#include "tests/core/decode_pixels.h"
#include "tests/core/save_fixture.h"

namespace {

using reader_capture::Capture;

constexpr int kTile = 64;

bool have_tools() {
  return save_fixture::have_tool("gsf") && save_fixture::have_tool("cjpeg") &&
         save_fixture::have_tool("djpeg");
}

bool run(const std::string &cmd) { return std::system(cmd.c_str()) == 0; }

void write_bytes(const std::string &path, const std::vector<uint8_t> &b) {
  save_fixture::write_file(path, std::string(b.begin(), b.end()));
}

// A test picture: channel c of pixel (x, y).
uint8_t picture(int x, int y, int c) { return uint8_t(x * 3 + y * 2 + c * 70 + ((x * y) % 17)); }

enum TileKind { RAW = 0, SOLID = 1, JPEG = 2 };

// One resolution of a FlashPix image: its tiles and what they must decode to.
struct Resolution {
  int width, height, channels;
  std::vector<TileKind> kinds;  // row-major; JPEG tiles are made by cjpeg
  std::string cjpeg_options = "-quality 90";
  uint8_t solid = 0x80;
  bool abbreviated = false;     // JPEG tiles without tables, which go to the property set
  std::vector<uint8_t> tables;  // their tables stream
  std::vector<uint8_t> header, data;  // the two streams
  std::vector<uint8_t> expected;      // bytes per pixel = 1 or 3 (R, G, B), top row first

  int across() const { return (width + kTile - 1) / kTile; }
  int bpp() const { return channels > 2 ? 3 : 1; }
};

// Writes the tile's picture as a PNM and runs cjpeg / djpeg on it: the JPEG
// bytes, and the decoded samples in `decoded` (tile-sized, 1 or 3 channels).
bool jpeg_tile(const std::string &dir, const Resolution &r, int tx, int ty, bool yccish,
               std::vector<uint8_t> *jpeg, std::vector<uint8_t> *decoded) {
  const int n = r.bpp();
  std::string pnm = std::string(n == 3 ? "P6" : "P5") + "\n64 64\n255\n";
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x)
      for (int c = 0; c < n; ++c) pnm.push_back(char(picture(tx * kTile + x, ty * kTile + y, c)));
  save_fixture::write_file(dir + "/tile.pnm", pnm);
  std::string opts = r.cjpeg_options + (yccish ? " -rgb" : "") + (n == 1 ? " -grayscale" : "");
  if (!run("cjpeg " + opts + " '" + dir + "/tile.pnm' > '" + dir + "/tile.jpg'") ||
      !run("djpeg -dct int -nosmooth -pnm '" + dir + "/tile.jpg' > '" + dir + "/tile.out'"))
    return false;
  *jpeg = read_file(dir + "/tile.jpg");
  std::vector<uint8_t> out = read_file(dir + "/tile.out");
  size_t want = size_t(kTile) * kTile * n;
  if (out.size() < want) return false;
  decoded->assign(out.end() - long(want), out.end());
  return true;
}

// Moves the DQT and DHT segments of a JPEG stream into a tables-only
// stream (SOI, the tables, EOI); the stream keeps the rest.
void split_tables(std::vector<uint8_t> *jpeg, std::vector<uint8_t> *tables) {
  std::vector<uint8_t> &j = *jpeg, rest = {0xFF, 0xD8};
  *tables = {0xFF, 0xD8};
  size_t i = 2;
  while (i + 4 <= j.size() && j[i] == 0xFF && j[i + 1] != 0xDA) {
    size_t length = size_t(j[i + 2] << 8 | j[i + 3]) + 2;
    std::vector<uint8_t> &to = j[i + 1] == 0xDB || j[i + 1] == 0xC4 ? *tables : rest;
    to.insert(to.end(), j.begin() + long(i), j.begin() + long(i + length));
    i += length;
  }
  rest.insert(rest.end(), j.begin() + long(i), j.end());
  tables->push_back(0xFF);
  tables->push_back(0xD9);
  j = rest;
}

// Builds the header and data streams and the expected pixels. With
// `photo_ycc`, JPEG tiles hold their samples as Y, C1, C2 (cjpeg -rgb).
bool build(const std::string &dir, Resolution *r, bool photo_ycc = false) {
  const int across = r->across(), down = (r->height + kTile - 1) / kTile, n = r->bpp();
  r->expected.assign(size_t(r->width) * r->height * n, 0);
  r->header.assign(28, 0);
  for (uint32_t v : {36u, uint32_t(r->width), uint32_t(r->height), uint32_t(across * down),
                     uint32_t(kTile), uint32_t(kTile), uint32_t(r->channels), 64u, 16u})
    put32(r->header, v);
  r->data.assign(28, 0);
  for (int t = 0; t < across * down; ++t) {
    const int tx = t % across, ty = t / across;
    std::vector<uint8_t> bytes, decoded(size_t(kTile) * kTile * n, r->solid);
    const TileKind kind = r->kinds[size_t(t)];
    if (kind == RAW) {
      for (int i = 0; i < kTile * kTile; ++i)
        for (int c = 0; c < r->channels; ++c)
          bytes.push_back(picture(tx * kTile + i % kTile, ty * kTile + i / kTile, c));
      for (int i = 0; i < kTile * kTile; ++i)
        for (int c = 0; c < n; ++c) decoded[size_t(i) * n + c] = bytes[size_t(i) * r->channels + c];
    } else if (kind == JPEG) {
      if (!jpeg_tile(dir, *r, tx, ty, photo_ycc, &bytes, &decoded)) return false;
      if (r->abbreviated) split_tables(&bytes, &r->tables);
      if (photo_ycc)  // PhotoYCC to RGB with the published coefficients
        for (size_t i = 0; i < decoded.size(); i += 3) {
          const double y = 1.3584 * decoded[i], c1 = decoded[i + 1] - 156.0,
                       c2 = decoded[i + 2] - 137.0;
          const double rgb[3] = {y + 1.8215 * c2, y - 0.4302 * c1 - 0.9271 * c2, y + 2.2179 * c1};
          for (int k = 0; k < 3; ++k) decoded[i + size_t(k)] = uint8_t(std::clamp(rgb[k], 0.0, 255.0));
        }
    }
    put32(r->header, uint32_t(r->data.size() - 28));
    put32(r->header, uint32_t(bytes.size()));
    put32(r->header, uint32_t(kind));
    put32(r->header, kind == SOLID ? r->solid : 0);
    r->data.insert(r->data.end(), bytes.begin(), bytes.end());
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) {
        int ix = tx * kTile + x, iy = ty * kTile + y;
        if (ix >= r->width || iy >= r->height) continue;
        std::copy_n(&decoded[(size_t(y) * kTile + x) * n], n,
                    &r->expected[(size_t(iy) * r->width + ix) * n]);
      }
  }
  return true;
}

// The Image Contents property set: resolution count and subimage colour.
std::vector<uint8_t> image_contents(uint32_t resolutions, uint32_t colour_space, int channels,
                                    bool complement, const std::vector<uint8_t> &tables) {
  std::vector<uint8_t> p(44, 0);  // stream header and format id (not read)
  put32(p, 48);     // the section's offset
  std::vector<uint8_t> section;
  const uint32_t tables_at = 40 + 16 + 4 * uint32_t(channels);
  put32(section, 0);  // size, filled below
  put32(section, 3);
  put32(section, 0x01000000);
  put32(section, 32);
  put32(section, 0x02000002);
  put32(section, 40);
  put32(section, tables.empty() ? 0x7F000000u : 0x03000001u);  // JPEG tables 0
  put32(section, tables_at);
  put32(section, 0x13);  // VT_UI4
  put32(section, resolutions);
  put32(section, 0x41);  // VT_BLOB
  put32(section, 8 + 4 * channels);
  put32(section, 1);
  put32(section, uint32_t(channels));
  for (int c = 0; c < channels; ++c)
    put32(section, colour_space << 16 | (complement ? 0x8000u : 0) | uint32_t(c));
  put32(section, 0x41);
  put32(section, uint32_t(tables.size()));
  section.insert(section.end(), tables.begin(), tables.end());
  section[0] = uint8_t(section.size());
  section[1] = uint8_t(section.size() >> 8);
  p.insert(p.end(), section.begin(), section.end());
  return p;
}

// Lays out the streams in a folder tree and lets gsf make the file.
bool make_file(const std::string &dir, const std::string &name, std::vector<Resolution *> levels,
               uint32_t colour_space, bool complement = false) {
  const std::string tree = dir + "/" + name + ".tree";
  if (!run("rm -rf '" + tree + "' && mkdir -p '" + tree + "'")) return false;
  write_bytes(tree + "/\005Image Contents",
              image_contents(uint32_t(levels.size()), colour_space, levels[0]->channels, complement,
                             levels[0]->tables));
  for (size_t i = 0; i < levels.size(); ++i) {
    std::string folder = tree + "/Resolution 000" + std::to_string(i);
    if (!run("mkdir -p '" + folder + "'")) return false;
    write_bytes(folder + "/Subimage 0000 Header", levels[i]->header);
    write_bytes(folder + "/Subimage 0000 Data", levels[i]->data);
  }
  return run("cd '" + tree + "' && gsf createole '../" + name + ".fpx' * > /dev/null");
}

// Largest channel difference between a slot and the expected pixels.
int max_difference(int handle, const Resolution &r) {
  const ImageSlot *s = slot_get(handle);
  if (!s || s->width != r.width || s->height != r.height || s->dib->bits != 8 * r.bpp()) return -1;
  int worst = 0;
  for (int y = 0; y < r.height; ++y) {
    std::vector<uint8_t> row = slot_row_bytes(s, y);
    for (int x = 0; x < r.width; ++x)
      for (int c = 0; c < r.bpp(); ++c) {
        int got = r.bpp() == 1 ? row[x] : row[3 * x + 2 - c];
        int want = r.expected[(size_t(y) * r.width + x) * r.bpp() + c];
        worst = std::max(worst, std::abs(got - want));
      }
  }
  return worst;
}

class FpxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tools()) GTEST_SKIP() << "libgsf-bin or libjpeg-turbo-progs is not installed";
    dir_ = save_fixture::temp_folder("fpx");
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name + ".fpx"; }
  std::string dir_;
};

TEST_F(FpxFiles, TilesOfEveryKindDecodeAsDjpegDoes) {
  struct Case {
    const char *name;
    int channels;
    uint32_t colour_space;
    bool photo_ycc;
  };
  for (const Case &c : {Case{"rgb", 3, 3, false}, Case{"grey", 1, 1, false},
                        Case{"alpha", 4, 3, false}, Case{"ycc", 3, 2, true}}) {
    SCOPED_TRACE(c.name);
    Resolution r{150, 100, c.channels, {RAW, SOLID, JPEG, JPEG, JPEG, RAW}};
    ASSERT_TRUE(build(dir_, &r, c.photo_ycc));
    ASSERT_TRUE(make_file(dir_, c.name, {&r}, c.colour_space));
    int handle = IMG_decompress_bitmap(path(c.name).c_str());
    ASSERT_GE(handle, 0);
    int diff = max_difference(handle, r);
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, c.photo_ycc ? 3 : 2);
    IMG_delete_bitmap(handle);
  }
}

// Tiles without tables take those of the property set.
TEST_F(FpxFiles, AbbreviatedTilesUseThePropertyTables) {
  Resolution r{100, 64, 3, {JPEG, JPEG}};
  r.abbreviated = true;
  ASSERT_TRUE(build(dir_, &r));
  ASSERT_TRUE(make_file(dir_, "abbreviated", {&r}, 3));
  int handle = IMG_decompress_bitmap(path("abbreviated").c_str());
  ASSERT_GE(handle, 0);
  EXPECT_LE(max_difference(handle, r), 2);
  IMG_delete_bitmap(handle);
}

TEST_F(FpxFiles, ComplementedYCbCrTiles) {
  Resolution r{64, 64, 3, {JPEG}};
  ASSERT_TRUE(build(dir_, &r));
  for (uint8_t &v : r.expected) v = uint8_t(~v);
  ASSERT_TRUE(make_file(dir_, "inverse", {&r}, 3, true));
  int handle = IMG_decompress_bitmap(path("inverse").c_str());
  ASSERT_GE(handle, 0);
  EXPECT_LE(max_difference(handle, r), 2);
  IMG_delete_bitmap(handle);
}

// Page 0 is the last resolution storage, page n - 1 the first.
TEST_F(FpxFiles, PagesSelectResolutions) {
  Resolution big{130, 70, 3, {RAW, SOLID, RAW, SOLID, RAW, SOLID}}, small{40, 30, 3, {RAW}};
  ASSERT_TRUE(build(dir_, &big));
  ASSERT_TRUE(build(dir_, &small));
  ASSERT_TRUE(make_file(dir_, "levels", {&big, &small}, 3));
  for (int page : {0, 1}) {
    int handle = IMG_decompress_bitmap_page(path("levels").c_str(), page);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(max_difference(handle, page == 0 ? small : big), 0);
    IMG_delete_bitmap(handle);
  }
  EXPECT_EQ(IMG_decompress_bitmap_page(path("levels").c_str(), 2), IMG_ERR_PAGE);
}

// Damaged files: a cut file, a tile table shorter than the tiles, a JPEG
// frame larger than its tile. Refused, or only the rows the data holds.
TEST_F(FpxFiles, DamagedFilesAreRefused) {
  Resolution r{150, 100, 3, {RAW, SOLID, JPEG, JPEG, JPEG, RAW}};
  ASSERT_TRUE(build(dir_, &r));
  ASSERT_TRUE(make_file(dir_, "whole", {&r}, 3));
  std::vector<uint8_t> whole = read_file(path("whole"));
  for (size_t cut : {size_t(600), whole.size() / 2, whole.size() - 3000}) {
    SCOPED_TRACE(cut);
    Capture c;
    std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
    int rc = reader_capture::read_with(fpx_read, part, &c);
    EXPECT_LT(rc, 0);
    if (c.header_calls) EXPECT_LT(c.rows.size(), size_t(r.height));
  }
  Resolution few = r;
  few.header[28 + 12] = 2;  // two tiles for six places
  ASSERT_TRUE(make_file(dir_, "few", {&few}, 3));
  Capture c;
  EXPECT_EQ(reader_capture::read_with(fpx_read, read_file(path("few")), &c), IMG_ERR_BAD_DATA);
  EXPECT_EQ(c.header_calls, 0);

  Resolution large{64, 64, 3, {JPEG}};
  ASSERT_TRUE(build(dir_, &large));
  // A frame of 80 x 80 in place of the tile's 64 x 64.
  std::string pnm = "P6\n80 80\n255\n" + std::string(80 * 80 * 3, '\x40');
  save_fixture::write_file(dir_ + "/big.pnm", pnm);
  ASSERT_TRUE(run("cjpeg '" + dir_ + "/big.pnm' > '" + dir_ + "/big.jpg'"));
  std::vector<uint8_t> jpg = read_file(dir_ + "/big.jpg");
  large.data.resize(28);
  large.data.insert(large.data.end(), jpg.begin(), jpg.end());
  large.header[28 + 36 + 4] = uint8_t(jpg.size());
  large.header[28 + 36 + 5] = uint8_t(jpg.size() >> 8);
  ASSERT_TRUE(make_file(dir_, "large", {&large}, 3));
  Capture l;
  EXPECT_EQ(reader_capture::read_with(fpx_read, read_file(path("large")), &l), IMG_ERR_BAD_DATA);
  EXPECT_EQ(l.rows.size(), 0u);
}

TEST(PhotoYcc, BlackAndClampedExtremes) {
  uint8_t bgr[3];
  photo_ycc_to_bgr(0, 156, 137, bgr);
  EXPECT_EQ(bgr[0] | bgr[1] | bgr[2], 0);
  photo_ycc_to_bgr(255, 255, 255, bgr);  // far above the range: clamped
  EXPECT_EQ(bgr[0], 255);
  EXPECT_EQ(bgr[2], 255);
  photo_ycc_to_bgr(0, 0, 0, bgr);
  EXPECT_EQ(bgr[0], 0);
  EXPECT_EQ(bgr[2], 0);
}

}  // namespace
