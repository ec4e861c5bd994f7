// The PNG reader: the PngSuite images against libpng's decoding mapped to
// the reader's bitmap forms, and hand-built files for the edge cases.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codecs/tone/png_read.h"
#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"
#include "tests/core/decode_pixels.h"

namespace {

const char *kSuite = "/usr/share/doc/libsixel-examples/examples/images/pngsuite";
// A second copy of the suite, when that package is installed.
const char *kGoSuite = "/usr/share/go-1.19/src/image/png/testdata/pngsuite";

// ---- Decoding through the decode road with capturing sinks -----------------

struct Decoded {
  int rc = 0;
  BitmapHeaderBlock header{};
  std::vector<std::vector<uint8_t>> rows;  // top row first
  int header_answer = 0, line_answer = 0, stop_at_row = -1;
};

int capture_header(const BitmapHeaderBlock *h, void *user) {
  auto *d = static_cast<Decoded *>(user);
  d->header = *h;
  d->rows.assign(size_t(h->height), {});
  return d->header_answer;
}

int capture_line(const uint8_t *row, void *user, int r, int length) {
  auto *d = static_cast<Decoded *>(user);
  if (r < 0 || r >= int(d->rows.size())) return IMG_ERR_BAD_DATA;
  d->rows[size_t(r)].assign(row, row + length);
  return r == d->stop_at_row ? d->line_answer : 0;
}

Decoded decode(const std::vector<uint8_t> &file, Decoded d = Decoded()) {
  void *block = mem_alloc(file.size() ? file.size() : 1);
  std::memcpy(block, file.data(), file.size());
  d.rc = IMGLOW_decompress_bitmap_mem(block, 0, capture_line, &d, capture_header);
  mem_free(block);
  return d;
}

// Displayed colour (red, green, blue) and alpha of pixel x of a row.
struct Pixel {
  int r, g, b, a;
  bool operator==(const Pixel &o) const {
    return r == o.r && g == o.g && b == o.b && a == o.a;
  }
};

Pixel our_pixel(const Decoded &d, int x, int y) {
  const std::vector<uint8_t> &row = d.rows[size_t(y)];
  const BitmapHeaderBlock &h = d.header;
  int index;
  switch (h.bits) {
    case 1: index = (row[size_t(x >> 3)] >> (7 - (x & 7))) & 1; break;
    case 4: index = (row[size_t(x >> 1)] >> ((x & 1) ? 0 : 4)) & 15; break;
    case 8: index = row[size_t(x)]; break;
    case 16: index = row[size_t(2 * x + 1)]; break;
    case 24: return {row[size_t(3 * x + 2)], row[size_t(3 * x + 1)], row[size_t(3 * x)], 255};
    default:
      return {row[size_t(4 * x + 2)], row[size_t(4 * x + 1)], row[size_t(4 * x)],
              row[size_t(4 * x + 3)]};
  }
  const PaletteEntry &p = h.palette[index];
  return {p.red, p.green, p.blue, 255};
}

// ---- libpng's decoding mapped to the reader's forms ------------------------

struct Reference {
  bool ok = false;
  int width = 0, height = 0, colour = 0, depth = 0;
  std::vector<uint16_t> rgba;  // 16-bit red, green, blue, alpha per pixel
};

struct MemoryRead {
  const std::vector<uint8_t> *data;
  size_t at;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
  auto *m = static_cast<MemoryRead *>(png_get_io_ptr(png));
  if (m->at + n > m->data->size()) png_error(png, "short");
  std::memcpy(out, m->data->data() + m->at, n);
  m->at += n;
}

void on_error(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void on_warning(png_structp, png_const_charp) {}

Reference libpng_decode(const std::vector<uint8_t> &file) {
  Reference ref;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  png_infop info = png_create_info_struct(png);
  MemoryRead m{&file, 0};
  std::vector<png_bytep> pointers;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ref.ok = false;
    return ref;
  }
  png_set_read_fn(png, &m, read_from_memory);
  png_read_info(png, info);
  ref.width = int(png_get_image_width(png, info));
  ref.height = int(png_get_image_height(png, info));
  ref.colour = png_get_color_type(png, info);
  ref.depth = png_get_bit_depth(png, info);
  png_set_expand(png);
  png_set_expand_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  png_set_swap(png);  // host order on little-endian machines
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  ref.rgba.resize(size_t(ref.width) * ref.height * 4);
  for (int y = 0; y < ref.height; ++y)
    pointers.push_back(reinterpret_cast<png_bytep>(&ref.rgba[size_t(y) * ref.width * 4]));
  png_read_image(png, pointers.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  ref.ok = true;
  return ref;
}

// The pixel the reader should deliver for libpng's pixel.
Pixel expected_pixel(const Reference &ref, int x, int y) {
  const uint16_t *p = &ref.rgba[(size_t(y) * ref.width + x) * 4];
  int r = p[0] >> 8, g = p[1] >> 8, b = p[2] >> 8, a = p[3] >> 8;
  if (ref.colour == 6) {
    if (ref.depth == 8 && a != 255) {
      auto over = [a](int c) { return c * a / 255 + 255 - a; };
      return {over(r), over(g), over(b), a};
    }
    return {r, g, b, a};
  }
  if (p[3] == 0) return {255, 255, 255, 255};
  if (ref.colour == 0 && ref.depth == 4) {  // under the 16-level ramp of the core
    int level = r / 17;
    r = g = b = level == 15 ? 255 : level * 16;
  }
  return {r, g, b, 255};
}

// Empty when the reader's rows match libpng's pixels.
std::string compare(const Decoded &d, const Reference &ref) {
  if (d.header.width != ref.width || d.header.height != ref.height) return "size";
  for (int y = 0; y < ref.height; ++y) {
    if (d.rows[size_t(y)].size() < size_t(dib_bytes_per_line(ref.width, d.header.bits)))
      return "row " + std::to_string(y) + " short";
    for (int x = 0; x < ref.width; ++x) {
      Pixel ours = our_pixel(d, x, y), want = expected_pixel(ref, x, y);
      if (!(ours == want))
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
               std::to_string(ours.r) + "," + std::to_string(ours.g) + "," +
               std::to_string(ours.b) + "," + std::to_string(ours.a) + " vs " +
               std::to_string(want.r) + "," + std::to_string(want.g) + "," +
               std::to_string(want.b) + "," + std::to_string(want.a);
      if (d.header.bits == 16) {  // the full 16-bit grey sample, little-endian
        const uint8_t *s = &d.rows[size_t(y)][size_t(2 * x)];
        const uint16_t *p = &ref.rgba[(size_t(y) * ref.width + x) * 4];
        int want16 = p[3] == 0 ? 0xFFFF : p[0];
        if ((s[0] | (s[1] << 8)) != want16) return "16-bit sample at " + std::to_string(x);
      }
    }
  }
  return "";
}

void list_pngs(const std::string &dir, std::vector<std::string> *out) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) list_pngs(path, out);
    else if (name.size() > 4 && name.substr(name.size() - 4) == ".png") out->push_back(path);
  }
  closedir(d);
  std::sort(out->begin(), out->end());
}

std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// ---- Building PNG files ------------------------------------------------------

void put32(std::vector<uint8_t> &b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

void chunk(std::vector<uint8_t> &file, const char *type, const std::vector<uint8_t> &data) {
  put32(file, uint32_t(data.size()));
  size_t at = file.size();
  file.insert(file.end(), type, type + 4);
  file.insert(file.end(), data.begin(), data.end());
  put32(file, uint32_t(crc32(0, file.data() + at, uInt(data.size() + 4))));
}

std::vector<uint8_t> ihdr(uint32_t w, uint32_t h, int depth, int colour, int interlace = 0) {
  std::vector<uint8_t> d;
  put32(d, w);
  put32(d, h);
  d.push_back(uint8_t(depth));
  d.push_back(uint8_t(colour));
  d.push_back(0);
  d.push_back(0);
  d.push_back(uint8_t(interlace));
  return d;
}

std::vector<uint8_t> zlib_bytes(const std::vector<uint8_t> &raw) {
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<uint8_t> out(n);
  compress2(out.data(), &n, raw.data(), uLong(raw.size()), 6);
  out.resize(n);
  return out;
}

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};

// A non-interlaced file: filtered rows (filter byte first) and extra chunks
// placed before IDAT.
struct PngSpec {
  uint32_t width = 1, height = 1;
  int depth = 8, colour = 0, interlace = 0;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> before;
  std::vector<uint8_t> filtered;  // all rows, each with its filter byte
  std::vector<size_t> idat_split;  // IDAT boundaries in the zlib data
};

std::vector<uint8_t> build(const PngSpec &s) {
  std::vector<uint8_t> f(kSignature, kSignature + 8);
  chunk(f, "IHDR", ihdr(s.width, s.height, s.depth, s.colour, s.interlace));
  for (auto &c : s.before) chunk(f, c.first.c_str(), c.second);
  std::vector<uint8_t> z = zlib_bytes(s.filtered);
  size_t at = 0;
  for (size_t cut : s.idat_split) {
    chunk(f, "IDAT", std::vector<uint8_t>(z.begin() + long(at), z.begin() + long(cut)));
    at = cut;
  }
  chunk(f, "IDAT", std::vector<uint8_t>(z.begin() + long(at), z.end()));
  chunk(f, "IEND", {});
  return f;
}

// Rows with filter None from unfiltered row bytes.
std::vector<uint8_t> unfiltered_rows(const std::vector<std::vector<uint8_t>> &rows) {
  std::vector<uint8_t> out;
  for (auto &r : rows) {
    out.push_back(0);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// A file written by libpng from 8-bit (or 16-bit big-endian) row bytes.
std::vector<uint8_t> libpng_write(int w, int h, int depth, int colour, int interlace,
                                  const std::vector<std::vector<uint8_t>> &rows,
                                  const std::vector<png_color> &palette = {}) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto *o = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, colour,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (auto &r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Deterministic pseudo-random bytes.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto &b : v) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
  }
  return v;
}

// ---- The PngSuite ------------------------------------------------------------

TEST(PngRead, SuiteMatchesLibpngUnderTheMapping) {
  std::vector<std::string> files;
  list_pngs(kSuite, &files);
  list_pngs(kGoSuite, &files);
  if (files.empty()) GTEST_SKIP() << "PngSuite not installed";
  int compared = 0;
  for (const std::string &path : files) {
    std::vector<uint8_t> file = read_file(path);
    Reference ref = libpng_decode(file);
    if (!ref.ok) continue;
    Decoded d = decode(file);
    ASSERT_GE(d.rc, 0) << base_name(path);
    EXPECT_EQ(compare(d, ref), "") << base_name(path);
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

TEST(PngRead, SuiteCorruptFilesFail) {
  std::vector<std::string> files;
  list_pngs(std::string(kSuite) + "/corrupted", &files);
  if (files.empty()) GTEST_SKIP() << "PngSuite not installed";
  for (const std::string &path : files) {
    std::string name = base_name(path);
    // Chunk CRCs are not checked and only bytes 1-3 of the signature are
    // looked at (by the type probe), so these decode.
    static const char *const kAccepted[] = {"xcs", "xhd", "xs1", "xs7", "xcr"};
    bool accepted = false;
    for (const char *a : kAccepted) accepted |= name.rfind(a, 0) == 0;
    if (accepted) continue;
    EXPECT_LT(decode(read_file(path)).rc, 0) << name;
  }
}

TEST(PngRead, SuiteThroughASlot) {
  std::string path = std::string(kSuite) + "/basic/basn2c08.png";
  std::vector<uint8_t> file = read_file(path);
  if (file.empty()) GTEST_SKIP() << "PngSuite not installed";
  void *block = mem_alloc(file.size());
  std::memcpy(block, file.data(), file.size());
  int handle = IMG_decompress_bitmap_mem(block, 0);
  mem_free(block);
  ASSERT_GE(handle, 100);
  RgbImage ours = slot_rgb(handle);
  Reference ref = libpng_decode(file);
  ASSERT_TRUE(ref.ok);
  ASSERT_EQ(ours.width, ref.width);
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(ours.at(x, y)[c], ref.rgba[(size_t(y) * ref.width + x) * 4 + c] >> 8);
  IMG_delete_bitmap(handle);
}

// ---- Mapping rules -------------------------------------------------------------

TEST(PngRead, RgbaPixelIsPutOverWhite) {
  PngSpec s;
  s.colour = 6;
  s.filtered = unfiltered_rows({{200, 100, 50, 128}});
  Decoded d = decode(build(s));
  ASSERT_EQ(d.rc, 0);
  EXPECT_EQ(d.header.bits, 32);
  EXPECT_EQ(d.header.compression, uint32_t(IMG_COMPRESSION_BGRX));
  EXPECT_EQ(d.rows[0][0], 152);
  EXPECT_EQ(d.rows[0][1], 177);
  EXPECT_EQ(d.rows[0][2], 227);
  EXPECT_EQ(d.rows[0][3], 128);
}

TEST(PngRead, WhiteBlackPaletteBecomesBlackWhiteWithInvertedBits) {
  PngSpec s;
  s.width = 8;
  s.depth = 1;
  s.colour = 3;
  s.before = {{"PLTE", {255, 255, 255, 0, 0, 0}}};
  s.filtered = unfiltered_rows({{0xA5}});
  Decoded d = decode(build(s));
  ASSERT_EQ(d.rc, 0);
  EXPECT_EQ(d.header.palette[0].red, 0);
  EXPECT_EQ(d.header.palette[1].blue, 255);
  EXPECT_EQ(d.rows[0][0], 0x5A);
}

// Only the whole colours white, black swap, and only for 1-bit rows: a red,
// blue palette and an 8-bit two-entry palette keep their indices.
TEST(PngRead, TwoEntryPaletteSwapNeedsWholeColoursAndOneBit) {
  struct Case {
    int depth;
    std::vector<uint8_t> plte, row;
    uint8_t want0;
  } cases[] = {
      {1, {255, 0, 0, 0, 0, 255}, {0xA5}, 0xA5},
      {8, {255, 255, 255, 0, 0, 0}, {1, 0, 1, 1, 0, 0, 0, 1}, 1},
  };
  for (const Case &c : cases) {
    PngSpec s;
    s.width = 8;
    s.depth = c.depth;
    s.colour = 3;
    s.before = {{"PLTE", c.plte}};
    s.filtered = unfiltered_rows({c.row});
    Decoded d = decode(build(s));
    ASSERT_EQ(d.rc, 0) << c.depth;
    EXPECT_EQ(d.rows[0][0], c.want0) << c.depth;
    EXPECT_EQ(d.header.palette[0].red, c.plte[0]) << c.depth;
  }
}

// tRNS of grey and RGB images names one colour, shown white; of a palette
// image, the entries with alpha 0 become white.
TEST(PngRead, TransparencyRules) {
  struct Case {
    int colour, depth;
    std::vector<uint8_t> trns, row;
    std::vector<uint8_t> plte;
    std::vector<Pixel> want;
  } cases[] = {
      {0, 8, {0, 7}, {7, 8}, {}, {{255, 255, 255, 255}, {8, 8, 8, 255}}},
      {0, 16, {1, 2}, {1, 2, 1, 3}, {}, {{255, 255, 255, 255}, {1, 1, 1, 255}}},
      {2, 8, {0, 1, 0, 2, 0, 3}, {1, 2, 3, 1, 2, 4}, {}, {{255, 255, 255, 255}, {1, 2, 4, 255}}},
      {3, 8, {255, 0}, {0, 1}, {10, 20, 30, 40, 50, 60}, {{10, 20, 30, 255}, {255, 255, 255, 255}}},
  };
  for (const Case &c : cases) {
    PngSpec s;
    s.width = 2;
    s.colour = c.colour;
    s.depth = c.depth;
    if (!c.plte.empty()) s.before.push_back({"PLTE", c.plte});
    s.before.push_back({"tRNS", c.trns});
    s.filtered = unfiltered_rows({c.row});
    Decoded d = decode(build(s));
    ASSERT_EQ(d.rc, 0) << c.colour;
    for (int x = 0; x < 2; ++x) EXPECT_EQ(our_pixel(d, x, 0), c.want[size_t(x)]) << c.colour;
    if (c.colour == 2) {
      EXPECT_EQ(d.header.palette[0].red, 0);  // no palette touched
    }
  }
}

TEST(PngRead, Rgb16GivesHighBytesAndPhysGivesDpi) {
  PngSpec s;
  s.colour = 2;
  s.depth = 16;
  std::vector<uint8_t> phys;
  put32(phys, 3780);
  put32(phys, 2835);
  phys.push_back(1);
  s.before = {{"pHYs", phys}};
  s.filtered = unfiltered_rows({{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}});
  Decoded d = decode(build(s));
  ASSERT_EQ(d.rc, 0);
  EXPECT_EQ(d.header.bits, 24);
  EXPECT_EQ(d.header.x_resolution, 96);
  EXPECT_EQ(d.header.y_resolution, 72);
  EXPECT_EQ(d.rows[0][0], 0x9A);
  EXPECT_EQ(d.rows[0][1], 0x56);
  EXPECT_EQ(d.rows[0][2], 0x12);
}

// Every colour type and depth, interlaced or not, at sizes below and above
// the 8 x 8 Adam7 block, written by libpng with its own filter choice.
TEST(PngRead, EveryFormatInterlacedOrNotMatchesLibpng) {
  const int formats[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                            {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  const int sizes[][2] = {{1, 1}, {3, 5}, {4, 4}, {7, 9}, {33, 17}};
  for (auto &f : formats)
    for (auto &sz : sizes)
      for (int interlace = 0; interlace < 2; ++interlace) {
        int channels = f[0] == 2 ? 3 : f[0] == 4 ? 2 : f[0] == 6 ? 4 : 1;
        size_t row_bytes = (size_t(sz[0]) * channels * f[1] + 7) / 8;
        std::vector<std::vector<uint8_t>> rows;
        for (int y = 0; y < sz[1]; ++y) rows.push_back(noise(row_bytes, uint32_t(y * 31 + f[1])));
        std::vector<png_color> palette;
        if (f[0] == 3)
          for (int i = 0; i < (1 << f[1]); ++i)
            palette.push_back({uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)});
        std::vector<uint8_t> file = libpng_write(sz[0], sz[1], f[1], f[0], interlace, rows, palette);
        Reference ref = libpng_decode(file);
        ASSERT_TRUE(ref.ok);
        Decoded d = decode(file);
        ASSERT_EQ(d.rc, 0) << f[0] << "/" << f[1] << " " << sz[0] << "x" << sz[1];
        EXPECT_EQ(compare(d, ref), "")
            << f[0] << "/" << f[1] << " " << sz[0] << "x" << sz[1] << " i" << interlace;
      }
}

// ---- Stream layout -----------------------------------------------------------

TEST(PngRead, IdatSplitsIncludingAHeaderOnlyFirstIdat) {
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < 40; ++y) rows.push_back(noise(120, uint32_t(y)));
  PngSpec s;
  s.width = 40;
  s.height = 40;
  s.colour = 2;
  s.filtered = unfiltered_rows(rows);
  const std::vector<std::vector<size_t>> splits = {{2}, {1, 2, 3, 4, 5, 6, 7}, {2, 2, 2, 100}};
  for (auto &split : splits) {
    s.idat_split = split;
    Decoded d = decode(build(s));
    ASSERT_EQ(d.rc, 0);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        ASSERT_EQ(our_pixel(d, x, y),
                  (Pixel{rows[y][3 * x], rows[y][3 * x + 1], rows[y][3 * x + 2], 255}));
  }
}

// ---- Faults ------------------------------------------------------------------

std::vector<uint8_t> small_grey_file() {
  PngSpec s;
  s.width = 64;
  s.height = 64;
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < 64; ++y) rows.push_back(noise(64, uint32_t(y)));
  s.filtered = unfiltered_rows(rows);
  return build(s);
}

TEST(PngRead, BrokenFilesGiveNegativeCodes) {
  std::vector<uint8_t> good = small_grey_file();
  ASSERT_EQ(decode(good).rc, 0);

  std::vector<uint8_t> no_idat(kSignature, kSignature + 8);
  chunk(no_idat, "IHDR", ihdr(1, 1, 8, 0));
  chunk(no_idat, "IEND", {});

  std::vector<uint8_t> big_plte(kSignature, kSignature + 8);
  chunk(big_plte, "IHDR", ihdr(1, 1, 8, 3));
  chunk(big_plte, "PLTE", std::vector<uint8_t>(257 * 3, 9));
  chunk(big_plte, "IDAT", zlib_bytes({0, 0}));

  std::vector<uint8_t> bad_depth(kSignature, kSignature + 8);
  chunk(bad_depth, "IHDR", ihdr(1, 1, 3, 0));
  chunk(bad_depth, "IDAT", zlib_bytes({0, 0}));

  // The zlib data stops cleanly after fewer rows than the image has.
  PngSpec few;
  few.width = 4;
  few.height = 4;
  few.filtered = unfiltered_rows({{1, 2, 3, 4}});

  struct Case {
    const char *name;
    std::vector<uint8_t> file;
    int want;
  } cases[] = {
      {"no IDAT", no_idat, IMG_ERR_READ},
      {"PLTE of 257", big_plte, IMG_ERR_BAD_DATA},
      {"depth 3", bad_depth, IMG_ERR_BAD_DATA},
      {"signature only", std::vector<uint8_t>(kSignature, kSignature + 8), IMG_ERR_READ},
      {"rows missing", build(few), IMG_ERR_BAD_DATA},
  };
  for (const Case &c : cases) EXPECT_EQ(decode(c.file).rc, c.want) << c.name;

  // Cut anywhere before the end of the image data (the last 20 bytes are
  // the zlib checksum, the IDAT CRC and IEND): a negative code.
  for (size_t cut = 40; cut < good.size() - 20; cut += 97) {
    std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
    EXPECT_LT(decode(part).rc, 0) << cut;
  }
}

// A header that claims more than its image data can inflate to is refused
// before its sink allocates anything; data that ends before the first row
// reaches no sink either. A real file near deflate's best ratio decodes.
TEST(PngRead, ImageIsBoundedByWhatItsDataCanHold) {
  struct Case {
    const char *name;
    uint32_t width, height;
    int depth, colour, interlace;
    std::vector<uint8_t> filtered;
  } cases[] = {
      // About 67 M by 2 RGBA pixels from a few bytes of data.
      {"huge plain", 67000000, 2, 8, 6, 0, {0, 1, 2, 3, 4}},
      {"huge interlaced", 67000000, 2, 8, 6, 1, {0, 1, 2, 3, 4}},
      {"first row missing", 4000, 4000, 8, 0, 0, std::vector<uint8_t>(100, 0)},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> f(kSignature, kSignature + 8);
    chunk(f, "IHDR", ihdr(c.width, c.height, c.depth, c.colour, c.interlace));
    chunk(f, "IDAT", zlib_bytes(c.filtered));
    chunk(f, "IEND", {});
    Decoded d = decode(f);
    EXPECT_LT(d.rc, 0) << c.name;
    EXPECT_EQ(d.header.width, 0) << c.name << ": the header reached its sink";
  }

  PngSpec white;
  white.width = 6000;
  white.height = 6000;
  white.filtered.assign(size_t(6001) * 6000, 0xFF);
  for (size_t y = 0; y < 6000; ++y) white.filtered[y * 6001] = 0;
  std::vector<uint8_t> file = build(white);
  ASSERT_GT(file.size() * 1032, white.filtered.size());
  ASSERT_LT(file.size() * 700, white.filtered.size());  // near the best ratio
  Decoded d = decode(file);
  ASSERT_EQ(d.rc, 0);
  EXPECT_EQ(d.rows[5999], std::vector<uint8_t>(6000, 0xFF));
}

TEST(PngRead, SinkResultsStopTheReader) {
  std::vector<uint8_t> file = small_grey_file();
  Decoded h;
  h.header_answer = IMG_ERR_STOPPED;
  EXPECT_EQ(decode(file, h).rc, IMG_ERR_STOPPED);
  Decoded l;
  l.stop_at_row = 5;
  l.line_answer = -77;
  Decoded got = decode(file, l);
  EXPECT_EQ(got.rc, -77);
  EXPECT_TRUE(got.rows[6].empty());
}

TEST(PngRead, NoProfile) {
  int length = 123;
  EXPECT_EQ(png_get_icc_profile(nullptr, 0, &length), nullptr);
  EXPECT_EQ(length, 123);
}

}  // namespace
