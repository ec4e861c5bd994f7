// The EPS reader on our own EPS files, on files an image editor writes,
// and on small hand-made pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "tests/documents/postscript/ps_test_util.h"

namespace {

using namespace save_fixture;

// Colour of pixel (x, y) of any slot, run slots included.
Rgb colour_at(int handle, int x, int y) {
  const BitmapHeaderBlock *dib = slot_dib(handle);
  std::vector<uint8_t> row(size_t(dib_bytes_per_line(dib->width, dib->bits)) + 8);
  IMGLOW_get_raster(handle, row.data(), y, 0);
  PaletteEntry palette[256] = {};
  if (dib->bits <= 8) IMGLOW_get_palette(handle, palette);
  auto entry = [&](int i) { return Rgb{palette[i].red, palette[i].green, palette[i].blue}; };
  switch (dib->bits) {
    case 1: return entry((row[size_t(x / 8)] >> (7 - x % 8)) & 1);
    case 4: return entry(x & 1 ? row[size_t(x / 2)] & 15 : row[size_t(x / 2)] >> 4);
    case 8: return entry(row[size_t(x)]);
    case 24: return Rgb{row[3 * size_t(x) + 2], row[3 * size_t(x) + 1], row[3 * size_t(x)]};
    default: {
      // CMYK samples compared as they are.
      const uint8_t *p = &row[4 * size_t(x)];
      return Rgb{p[0], p[1], p[2] << 8 | p[3]};
    }
  }
}

int worst_difference(int a, int b) {
  const BitmapHeaderBlock *da = slot_dib(a), *db = slot_dib(b);
  EXPECT_EQ(da->width, db->width);
  EXPECT_EQ(da->height, db->height);
  if (da->width != db->width || da->height != db->height) return 1 << 20;
  int worst = 0;
  for (int y = 0; y < da->height; ++y)
    for (int x = 0; x < da->width; ++x) {
      Rgb p = colour_at(a, x, y), q = colour_at(b, x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return worst;
}

int decode_file(const std::string &path) { return IMG_decompress_bitmap(path.c_str()); }

// Our own EPS files come back as they were saved: exactly, or as the JPEG
// data of the page decodes.
TEST(EpsRead, ReadsOurOwnPages) {
  const std::string folder = temp_folder("eps_read_own");
  struct Case {
    int code, bits;
    uint32_t compression;
    bool grey;
    bool exact;
  } cases[] = {{14, 1, 0, false, true},  {14, 8, 0, false, true},  {14, 24, 0, false, true},
               {14, 32, 0, false, true}, {63, 1, 0, false, true},  {63, 8, 0, true, false},
               {63, 24, 0, false, false}, {63, 32, 0, false, false}, {64, 1, 0, false, true},
               {64, 24, 0, false, false}, {69, 1, 0, false, true},  {69, 8, 0, true, true},
               {69, 24, 0, false, true},  {69, 32, 0, false, true}, {69, 4, 0, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.bits));
    int handle = make_slot(45, 21, c.bits, c.compression, c.grey, 72, 72);
    int rc = 0;
    std::string name = "p" + std::to_string(c.code) + "_" + std::to_string(c.bits) + ".eps";
    ps_test::save_file(handle, c.code, folder, name.c_str(), &rc);
    ASSERT_EQ(rc, 0);
    int back = decode_file(folder + "/" + name);
    ASSERT_GE(back, 0);
    if (c.exact) {
      EXPECT_EQ(worst_difference(handle, back), 0);
    } else {
      // The page's JPEG data saved as a JPEG file decodes the same way.
      int twin = make_slot(45, 21, c.bits, c.compression, c.grey, 72, 72);
      ps_test::save_file(twin, 13, folder, (name + ".jpg").c_str(), &rc);
      int jpeg = decode_file(folder + "/" + name + ".jpg");
      ASSERT_GE(jpeg, 0);
      EXPECT_EQ(worst_difference(jpeg, back), 0);
      IMG_delete_bitmap(jpeg);
      IMG_delete_bitmap(twin);
    }
    IMG_delete_bitmap(back);
    IMG_delete_bitmap(handle);
  }
}

// The editor's layouts: direct colour, grey of 8 and 1 bits, colour map,
// as hexadecimal text and (level 2) as binary data through a filter.
TEST(EpsRead, ReadsEditorFiles) {
  if (!have_tool("gm")) GTEST_SKIP() << "graphicsmagick missing";
  const std::string folder = temp_folder("eps_read_editor");
  struct Case {
    const char *name;
    int bits;
    bool grey;
    const char *options;
    int tolerance;  // JPEG data: the largest sample difference
  } cases[] = {
      {"direct", 24, false, "eps:", 0},
      {"grey", 8, true, "eps:", 0},
      {"mono", 1, false, "eps:", 0},
      {"map", 8, false, "-type Palette eps:", 0},
      {"direct_rle", 24, false, "-compress RLE eps:", 0},
      {"map_rle", 8, false, "-type Palette -compress RLE eps:", 0},
      {"direct2", 24, false, "eps2:", 0},
      {"grey2", 8, true, "eps2:", 0},
      {"mono2", 1, false, "eps2:", 0},
      {"map2", 8, false, "-type Palette eps2:", 0},
      {"direct2_lzw", 24, false, "-compress LZW eps2:", 0},
      {"map2_lzw", 8, false, "-type Palette -compress LZW eps2:", 0},
      {"direct2_jpeg", 24, false, "-compress JPEG -quality 100 eps2:", 24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int handle = make_slot(29, 13, c.bits, 0, c.grey);
    int rc = 0;
    const std::string png = folder + "/" + c.name + ".png", eps = folder + "/" + c.name + ".eps";
    ps_test::save_file(handle, 43, folder, (std::string(c.name) + ".png").c_str(), &rc);
    ASSERT_EQ(rc, 0);
    std::string cmd = std::string("gm convert '") + png + "' " + c.options + "'" + eps + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int back = decode_file(eps);
    ASSERT_GE(back, 0);
    EXPECT_LE(worst_difference(handle, back), c.tolerance);
    IMG_delete_bitmap(back);
    IMG_delete_bitmap(handle);
  }
}

}  // namespace

namespace {

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
  return s;
}

// A DOS EPS file of PostScript text and an optional preview.
std::string dos_eps(const std::string &ps, const std::string &tiff, uint32_t tiff_offset) {
  std::string head = "\xC5\xD0\xD3\xC6" + le32(32) + le32(uint32_t(ps.size())) + le32(0) + le32(0) +
                     le32(tiff_offset) + le32(uint32_t(tiff.size())) + "\xFF\xFF" + std::string(2, '\0');
  return head + ps + tiff;
}

const char kNoImage[] = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 5 3\r\nshowpage\r\n";

std::string to_file(const std::string &folder, const char *name, const std::string &data) {
  const std::string path = folder + "/" + name;
  write_file(path, data);
  return path;
}

TEST(EpsRead, PreviewWhenTheTextHoldsNoImage) {
  const std::string folder = temp_folder("eps_read_preview");
  int handle = make_slot(21, 9, 8);
  Saved tiff = save_to_memory(handle, 0);
  ASSERT_EQ(tiff.error, 0);
  const std::string ps(kNoImage), preview(tiff.bytes.begin(), tiff.bytes.end());
  int back = decode_file(to_file(folder, "a.eps", dos_eps(ps, preview, uint32_t(32 + ps.size()))));
  ASSERT_GE(back, 0);
  EXPECT_EQ(worst_difference(handle, back), 0);
  IMG_delete_bitmap(back);
  EXPECT_EQ(decode_file(to_file(folder, "b.eps", dos_eps(ps, "", 0))), IMG_ERR_STRUCTURE);
  EXPECT_EQ(decode_file(to_file(folder, "c.eps", dos_eps(ps, "no tiff here", uint32_t(32 + ps.size())))),
            IMG_ERR_BAD_DATA);
  // Plain PostScript has no preview to fall back on.
  EXPECT_EQ(decode_file(to_file(folder, "d.eps", ps)), IMG_ERR_STRUCTURE);
  IMG_delete_bitmap(handle);
}

// A hexadecimal page of 2 x 2 pixels with the given decode line and
// operator, and the samples of each row.
std::string hex_page(const std::string &decode, const std::string &op, const std::string &rows) {
  return "%!PS-Adobe-3.0 EPSF-3.0\r\n/rows 2 def\r\n/cols 2 def\r\n/BitsPerComponent 8\r\n" + decode +
         "{currentfile picstr readhexstring pop} " + op + "\r\n" + rows + "showpage\r\n";
}

TEST(EpsRead, ComponentsFromDecodeOrOperator) {
  const std::string folder = temp_folder("eps_read_components");
  const std::string rgb = "FF000000FF00\r\n0000FF808080\r\n";
  struct Case {
    const char *name, *decode, *op;
    std::string rows;
    int result;  // 0: the four colours below
  } cases[] = {
      {"decode", "/Decode [0 1 0 1 0 1]\r\n", "false 3 colorimage", rgb, 0},
      {"operator", "", "false 3 colorimage", rgb, 0},
      {"five", "/Decode [0 1 0 1 0 1 0 1 0 1]\r\n", "false 5 colorimage", rgb + rgb, IMG_ERR_BAD_DATA},
      {"lab4", "/Decode [0 1 0 1 0 1 0 1]\r\n/CIEBasedABC\r\n", "false 4 colorimage", rgb + rgb,
       IMG_ERR_BAD_DATA},
      {"cut", "/Decode [0 1 0 1 0 1]\r\n", "false 3 colorimage", "FF000000FF00\r\n0000FF80", IMG_ERR_READ},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int back = decode_file(to_file(folder, "x.eps", hex_page(c.decode, c.op, c.rows)));
    if (c.result != 0) {
      EXPECT_EQ(back, c.result);
      continue;
    }
    ASSERT_GE(back, 0);
    EXPECT_EQ(colour_at(back, 0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(colour_at(back, 1, 0), (Rgb{0, 255, 0}));
    EXPECT_EQ(colour_at(back, 0, 1), (Rgb{0, 0, 255}));
    EXPECT_EQ(colour_at(back, 1, 1), (Rgb{128, 128, 128}));
    IMG_delete_bitmap(back);
  }
  // Grey samples inverted by their decode array.
  int back = decode_file(to_file(folder, "g.eps", hex_page("/Decode [1 0]\r\n", "image", "00FF\r\n4080\r\n")));
  ASSERT_GE(back, 0);
  EXPECT_EQ(colour_at(back, 0, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(colour_at(back, 1, 1), (Rgb{127, 127, 127}));
  IMG_delete_bitmap(back);
}

std::string ascii85(const std::string &data) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += 4) {
    uint32_t v = 0;
    const size_t n = std::min<size_t>(4, data.size() - i);
    for (size_t k = 0; k < 4; ++k) v = v << 8 | (k < n ? uint8_t(data[i + k]) : 0);
    if (v == 0 && n == 4) {
      out += 'z';
      continue;
    }
    char group[5];
    for (int k = 4; k >= 0; --k, v /= 85) group[k] = char('!' + v % 85);
    out.append(group, n + 1);
    if (out.size() % 75 < 5) out += "\r\n";
  }
  return out + "~>";
}

// CMYK JPEG data holds complemented inks: the decode array [1 0 ...] says
// so, [0 1 ...] means the samples must be complemented again.
TEST(EpsRead, Ascii85JpegAndTheDecodeArray) {
  const std::string folder = temp_folder("eps_read_a85");
  int handle = make_slot(16, 8, 32);
  Saved jpeg = save_to_memory(handle, 13);
  ASSERT_EQ(jpeg.error, 0);
  const std::string jpeg_path = to_file(folder, "k.jpg", std::string(jpeg.bytes.begin(), jpeg.bytes.end()));
  int reference = decode_file(jpeg_path);
  ASSERT_GE(reference, 0);
  for (bool inverted : {true, false}) {
    SCOPED_TRACE(inverted);
    const std::string page =
        std::string("%!PS-Adobe-3.0 EPSF-3.0\r\n/rows 8 def\r\n/cols 16 def\r\n") +
        "/DeviceCMYK setcolorspace\r\n<<\r\n/BitsPerComponent 8\r\n" +
        (inverted ? "/Decode [1 0 1 0 1 0 1 0]\r\n" : "/Decode [0 1 0 1 0 1 0 1]\r\n") +
        "/DataSource currentfile /ASCII85Decode filter /DCTDecode filter\r\n>>\r\nimage\r\n" +
        ascii85(std::string(jpeg.bytes.begin(), jpeg.bytes.end())) + "\r\nshowpage\r\n";
    int back = decode_file(to_file(folder, "k.eps", page));
    ASSERT_GE(back, 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        Rgb a = colour_at(reference, x, y), b = colour_at(back, x, y);
        if (!inverted) b = Rgb{255 - b.r, 255 - b.g, ((255 - (b.b >> 8)) << 8) | (255 - (b.b & 255))};
        ASSERT_EQ(a, b) << x << "," << y;
      }
    IMG_delete_bitmap(back);
  }
  IMG_delete_bitmap(reference);
  IMG_delete_bitmap(handle);
}

// A cut page is refused, and a page that claims more than its data can
// hold is refused before anything is made for it.
TEST(EpsRead, CutAndOverclaimingPages) {
  const std::string folder = temp_folder("eps_read_cut");
  int handle = make_slot(64, 40, 24);
  for (int code : {69, 14, 63}) {
    SCOPED_TRACE(code);
    Saved saved = save_to_memory(handle, code);
    ASSERT_EQ(saved.error, 0);
    std::string whole(saved.bytes.begin(), saved.bytes.end());
    if (code == 14) whole = whole.substr(size_t(whole.find("%!PS")));  // the text without its preview
    const size_t cut = whole.find(code == 63 ? "image\r\n" : "readhexstring") + (code == 63 ? 200 : 3000);
    const int rc = decode_file(to_file(folder, "cut.eps", whole.substr(0, std::min(cut, whole.size() - 40))));
    EXPECT_LT(rc, 0);
    if (rc >= 0) IMG_delete_bitmap(rc);
  }
  const std::string huge =
      "%!PS-Adobe-3.0\r\n/rows 20000 def\r\n/cols 20000 def\r\n/BitsPerComponent 8\r\n"
      "/Decode [0 1 0 1 0 1]\r\n/DataSource currentfile /LZWDecode filter\r\nimage\r\n\x80\x0B\x60\x50";
  EXPECT_EQ(decode_file(to_file(folder, "huge.eps", huge)), IMG_ERR_READ);
  IMG_delete_bitmap(handle);
}

TEST(EpsRead, DscComments) {
  const std::string folder = temp_folder("eps_dsc");
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%Title: Harbour at dusk\r\n%%Creator:x\r\n" +
                         std::string(kNoImage).substr(25);
  for (const std::string &file : {ps, dos_eps(ps, "", 0)}) {
    const std::string path = to_file(folder, "t.eps", file);
    char buffer[64] = "Title";
    int value = 0;
    EXPECT_EQ(IMGLOW_get_tiff_tag(0, sizeof buffer, &value, path.c_str(), buffer), 1);
    EXPECT_STREQ(buffer, "Harbour at dusk");
    char small[8] = "Title";
    EXPECT_EQ(IMGLOW_get_tiff_tag(0, sizeof small, &value, path.c_str(), small), 1);
    EXPECT_STREQ(small, "Harbour");
    char creator[16] = "Creator";
    EXPECT_EQ(IMGLOW_get_tiff_tag(0, sizeof creator, &value, path.c_str(), creator), 1);
    EXPECT_STREQ(creator, "x");
    char missing[16] = "For";
    EXPECT_EQ(IMGLOW_get_tiff_tag(0, sizeof missing, &value, path.c_str(), missing), IMG_ERR_NOT_FOUND);
  }
}

}  // namespace

namespace {

// A decoded 1-bit image is held as runs: every writer takes it as it takes
// packed rows.
TEST(EpsRead, RunSlotsSaveLikePackedOnes) {
  const std::string folder = temp_folder("eps_runs");
  int packed = make_slot(70, 12, 1, 0, false, 72, 72);
  int rc = 0;
  ps_test::save_file(packed, 69, folder, "source.eps", &rc);
  ASSERT_EQ(rc, 0);
  int runs = decode_file(folder + "/source.eps");
  ASSERT_GE(runs, 0);
  ASSERT_EQ(slot_dib(runs)->compression, uint32_t(IMG_COMPRESSION_RUNS));
  for (int code : {14, 63, 64, 69}) {
    SCOPED_TRACE(code);
    const std::string name = "again" + std::to_string(code) + ".eps";
    ps_test::save_file(runs, code, folder, name.c_str(), &rc);
    ASSERT_EQ(rc, 0);
    int back = decode_file(folder + "/" + name);
    ASSERT_GE(back, 0);
    EXPECT_EQ(worst_difference(packed, back), 0);
    IMG_delete_bitmap(back);
  }
  IMG_delete_bitmap(runs);
  IMG_delete_bitmap(packed);
}

}  // namespace

namespace {

// A block of the library's allocator holding `data`.
struct Block {
  void *data;
  explicit Block(const std::string &bytes) : data(mem_alloc(bytes.size())) {
    std::memcpy(data, bytes.data(), bytes.size());
  }
  ~Block() { mem_free(data); }
};

TEST(EpsRead, MemoryBlocksReadLikeFiles) {
  const std::string folder = temp_folder("eps_memory_read");
  for (int code : {63, 64, 69, 14}) {
    SCOPED_TRACE(code);
    int handle = make_slot(24, 9, code == 64 ? 1 : 24, 0, false, 72, 72);
    int rc = 0;
    Block block(ps_test::save_file(handle, code, folder, "m.eps", &rc));
    int from_file = decode_file(folder + "/m.eps");
    int from_block = IMG_decompress_bitmap_mem(block.data, 0);
    ASSERT_GE(from_file, 0);
    ASSERT_GE(from_block, 0);
    EXPECT_EQ(worst_difference(from_file, from_block), 0);
    IMG_delete_bitmap(from_file);
    IMG_delete_bitmap(from_block);
    IMG_delete_bitmap(handle);
  }
  Block dsc("%!PS-Adobe-3.0\r\n%%Title: In memory\r\n");
  char buffer[32] = "Title";
  int value = 0;
  EXPECT_EQ(IMGLOW_get_tiff_tag_page_mem(dsc.data, 0, sizeof buffer, &value, buffer, 0), 1);
  EXPECT_STREQ(buffer, "In memory");
}

}  // namespace

namespace {

// The raw sample layouts: planar rows (/picstr1 of the width), binary data
// counted by %%BeginBinary behind beginimage, and Lab samples.
TEST(EpsRead, PlanarBinaryAndLabSamples) {
  const std::string folder = temp_folder("eps_read_raw");
  const std::string head = "%!PS-Adobe-3.0\r\n/rows 1 def\r\n/cols 2 def\r\n/BitsPerComponent 8\r\n";
  struct Case {
    const char *name;
    std::string page;
    Rgb first, second;
    int tolerance;  // the Lab conversion's own error near black
  } cases[] = {
      {"planar",
       head + "/picstr1 2 string def\r\n/Decode [0 1 0 1 0 1]\r\n"
              "{currentfile picstr1 readhexstring pop} false 3 colorimage\r\nFF00 00FF 0080\r\n",
       Rgb{255, 0, 0}, Rgb{0, 255, 128}, 0},
      {"binary", "%!PS-Adobe-3.0\r\n%%BeginBinary: 6\r\n/rows 1 def\r\n/cols 2 def\r\n/BitsPerComponent 8\r\n"
                 "/Decode [0 1 0 1 0 1]\r\nbeginimage \r\n" + std::string("\x10\x20\x30\x40\x50\x60", 6),
       Rgb{16, 32, 48}, Rgb{64, 80, 96}, 0},
      {"lab", head + "/Decode [0 1 0 1 0 1]\r\n/CIEBasedABC\r\n"
                     "{currentfile picstr readhexstring pop} false 3 colorimage\r\nFF8080 008080\r\n",
       Rgb{255, 255, 255}, Rgb{0, 0, 0}, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int back = decode_file(to_file(folder, "r.eps", c.page));
    ASSERT_GE(back, 0);
    const Rgb a = colour_at(back, 0, 0), b = colour_at(back, 1, 0);
    EXPECT_NEAR(a.r, c.first.r, c.tolerance + 1);
    EXPECT_NEAR(a.g, c.first.g, c.tolerance + 1);
    EXPECT_NEAR(a.b, c.first.b, c.tolerance + 1);
    EXPECT_NEAR(b.r, c.second.r, c.tolerance + 1);
    EXPECT_NEAR(b.g, c.second.g, c.tolerance + 1);
    EXPECT_NEAR(b.b, c.second.b, c.tolerance + 1);
    IMG_delete_bitmap(back);
  }
}

}  // namespace
