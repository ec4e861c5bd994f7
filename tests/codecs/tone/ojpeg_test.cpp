// Old-style JPEG TIFF pages built from cjpeg baseline streams: the stream's
// tables go into the JPEGQTables, JPEGDCTables and JPEGACTables tags and its
// entropy data becomes the strip; the page decodes within one level of
// djpeg's decode of the same stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "korvex.h"
#include "tests/core/decode_pixels.h"
#include "tests/core/save_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
const std::string kData = std::string(KORV_TEST_DATA) + "/jpeg/";

Bytes load(const std::string &name) {
  std::ifstream f(kData + name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// P5 or P6 pixels as RGB.
bool read_pnm(const std::string &name, RgbImage *out) {
  std::ifstream f(kData + name, std::ios::binary);
  std::string magic;
  int maxval = 0;
  f >> magic >> out->width >> out->height >> maxval;
  f.get();
  if ((magic != "P5" && magic != "P6") || maxval != 255) return false;
  const size_t n = size_t(out->width) * size_t(out->height);
  Bytes raw(magic == "P6" ? 3 * n : n);
  f.read(reinterpret_cast<char *>(raw.data()), std::streamsize(raw.size()));
  out->rgb.resize(3 * n);
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) out->rgb[3 * i + size_t(k)] = magic == "P6" ? raw[3 * i + size_t(k)] : raw[i];
  return bool(f);
}

// The pieces of a baseline stream an old-style page is made of.
struct Baseline {
  int width = 0, height = 0, components = 0, h = 1, v = 1;
  Bytes quant[4];                  // zigzag order, by table number
  Bytes dc[4], ac[4];              // 16 counts and the symbols
  int quant_of[3] = {}, dc_of[3] = {}, ac_of[3] = {};
  Bytes sos;                       // the SOS segment, marker included
  Bytes entropy;                   // up to the EOI
};

bool split(const Bytes &b, Baseline *out) {
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return false;
    const int marker = b[at + 1];
    const size_t length = size_t(b[at + 2] << 8 | b[at + 3]);
    const uint8_t *seg = &b[at + 4];
    if (marker == 0xDB) {
      for (size_t i = 0; i + 65 <= length - 2; i += 65) out->quant[seg[i] & 3].assign(seg + i + 1, seg + i + 65);
    } else if (marker == 0xC4) {
      for (size_t i = 0; i + 17 <= length - 2;) {
        size_t n = 0;
        for (int k = 0; k < 16; ++k) n += seg[i + 1 + size_t(k)];
        Bytes table(seg + i + 1, seg + i + 17 + n);
        ((seg[i] >> 4) ? out->ac : out->dc)[seg[i] & 3] = table;
        i += 17 + n;
      }
    } else if (marker == 0xC0) {
      out->height = seg[1] << 8 | seg[2];
      out->width = seg[3] << 8 | seg[4];
      out->components = seg[5];
      for (int c = 0; c < out->components; ++c) out->quant_of[c] = seg[8 + 3 * c];
      out->h = seg[7] >> 4;
      out->v = seg[7] & 15;
    } else if (marker == 0xDD) {
      return false;  // restart intervals have no place in these pages
    } else if (marker == 0xDA) {
      out->sos.assign(b.begin() + long(at), b.begin() + long(at + 2 + length));
      for (int c = 0; c < seg[0]; ++c) {
        out->dc_of[c] = seg[2 + 2 * c] >> 4;
        out->ac_of[c] = seg[2 + 2 * c] & 15;
      }
      out->entropy.assign(b.begin() + long(at + 2 + length), b.end() - 2);
      return true;
    }
    at += 2 + length;
  }
  return false;
}

void put(Bytes *b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};

// A little-endian one-page TIFF of the stream. `with_sos` keeps the SOS
// segment at the strip's start; `subsampling_tag` writes YCbCrSubSampling.
// `more` holds the entropy data of further strips of the same height.
Bytes old_style_tiff(const Baseline &j, bool with_sos, bool subsampling_tag,
                     const std::vector<Bytes> &more = {}) {
  Bytes data;  // everything after the header, before the IFD
  auto place = [&data](const Bytes &bytes) {
    if (data.size() & 1) data.push_back(0);
    const uint32_t at = uint32_t(8 + data.size());
    data.insert(data.end(), bytes.begin(), bytes.end());
    return at;
  };
  const int n = j.components;
  // One offset per component; a single component's offset sits in the entry.
  auto tables = [&](const Bytes *kind, const int *of) {
    std::vector<uint32_t> offsets;
    for (int c = 0; c < n; ++c) offsets.push_back(place(kind[of[c]]));
    if (n == 1) return offsets[0];
    Bytes array;
    for (uint32_t o : offsets) put(&array, o, 4);
    return place(array);
  };
  const uint32_t q = tables(j.quant, j.quant_of), dc = tables(j.dc, j.dc_of), ac = tables(j.ac, j.ac_of);
  std::vector<Bytes> strips = {j.entropy};
  strips.insert(strips.end(), more.begin(), more.end());
  Bytes offsets, counts;
  for (const Bytes &entropy : strips) {
    Bytes strip = with_sos ? j.sos : Bytes{};
    strip.insert(strip.end(), entropy.begin(), entropy.end());
    put(&offsets, place(strip), 4);
    put(&counts, uint32_t(strip.size()), 4);
  }
  const bool one = strips.size() == 1;
  const uint32_t strip_at = one ? offsets[0] | offsets[1] << 8 | offsets[2] << 16 | uint32_t(offsets[3]) << 24
                                : place(offsets);
  const uint32_t count_at = one ? counts[0] | counts[1] << 8 | counts[2] << 16 | uint32_t(counts[3]) << 24
                                : place(counts);
  const uint32_t bits_at = place(Bytes{8, 0, 8, 0, 8, 0});
  std::vector<Entry> e = {{256, 3, 1, uint32_t(j.width)},
                          {257, 3, 1, uint32_t(j.height)},
                          {258, 3, uint32_t(n), n == 1 ? 8u : bits_at},
                          {259, 3, 1, 6},
                          {262, 3, 1, n == 1 ? 1u : 6u},
                          {273, 4, uint32_t(strips.size()), strip_at},
                          {277, 3, 1, uint32_t(n)},
                          {278, 3, 1, uint32_t(j.height)},
                          {279, 4, uint32_t(strips.size()), count_at},
                          {512, 3, 1, 1},
                          {519, 4, uint32_t(n), q},
                          {520, 4, uint32_t(n), dc},
                          {521, 4, uint32_t(n), ac}};
  if (subsampling_tag && n == 3) e.push_back({530, 3, 2, uint32_t(j.h) | uint32_t(j.v) << 16});
  if (data.size() & 1) data.push_back(0);
  Bytes out = {'I', 'I', 42, 0};
  put(&out, uint32_t(8 + data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  put(&out, uint32_t(e.size()), 2);
  if (!one) e[1].value = uint32_t(j.height) * uint32_t(strips.size());  // every strip tall
  for (const Entry &x : e) {
    put(&out, x.tag, 2);
    put(&out, x.type, 2);
    put(&out, x.count, 4);
    put(&out, x.value, 4);
  }
  put(&out, 0, 4);
  return out;
}

int decode_bytes(const Bytes &bytes) {
  void *block = IMGLOW_global_alloc(bytes.size());
  std::memcpy(block, bytes.data(), bytes.size());
  const int handle = IMG_decompress_bitmap_mem(block, 0);
  IMGLOW_global_free(block);
  return handle;
}

int largest_difference(const RgbImage &a, const RgbImage &b) {
  if (a.width != b.width || a.height != b.height) return 256;
  int d = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) d = std::max(d, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
  return d;
}

}  // namespace

TEST(OldStyleJpeg, PagesDecodeLikeDjpeg) {
  struct Case {
    const char *name;
    bool with_sos, subsampling_tag;
  } cases[] = {{"s420", true, true}, {"s420", false, true}, {"s422", false, true},
               {"s444", true, false}, {"grey", false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.with_sos ? " with SOS" : " without SOS"));
    Baseline j;
    ASSERT_TRUE(split(load(std::string(c.name) + ".jpg"), &j));
    RgbImage want;
    ASSERT_TRUE(read_pnm(std::string(c.name) + ".pnm", &want));
    const Bytes tiff = old_style_tiff(j, c.with_sos, c.subsampling_tag);
    const int handle = decode_bytes(tiff);
    ASSERT_GE(handle, 0) << handle;
    EXPECT_EQ(slot_get(handle)->dib->bits, j.components == 3 ? 24 : 8);
    EXPECT_LE(largest_difference(slot_rgb(handle), want), 1);
    // The page extracted on its own carries its tables along.
    void *block = IMGLOW_global_alloc(tiff.size());
    std::memcpy(block, tiff.data(), tiff.size());
    int size = 0;
    void *page = IMGLOW_extract_page_mem(block, 0, &size);
    IMGLOW_global_free(block);
    ASSERT_NE(page, nullptr) << size;
    const int again = IMG_decompress_bitmap_mem(page, 0);
    IMGLOW_global_free(page);
    ASSERT_GE(again, 0) << again;
    EXPECT_EQ(largest_difference(slot_rgb(again), slot_rgb(handle)), 0);
    IMG_delete_bitmap(again);
    IMG_delete_bitmap(handle);
  }
}

TEST(OldStyleJpeg, DamagedPagesAreRefused) {
  Baseline j;
  ASSERT_TRUE(split(load("grey.jpg"), &j));
  // An AC table of one code, ZRL: four of them run past the block's end.
  Baseline runs = j;
  runs.dc[runs.dc_of[0]] = Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
  runs.ac[runs.ac_of[0]] = Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0};
  runs.entropy.assign(64, 0x00);
  EXPECT_LT(decode_bytes(old_style_tiff(runs, false, false)), 0);
  // A band too wide for the decoder.
  Baseline wide = j;
  wide.width = 8200;
  EXPECT_LT(decode_bytes(old_style_tiff(wide, false, false)), 0);
  // No entropy data at all.
  Baseline empty = j;
  empty.entropy.clear();
  const int handle = decode_bytes(old_style_tiff(empty, false, false));
  if (handle >= 0) IMG_delete_bitmap(handle);
}

TEST(OldStyleJpeg, StripsFollowOneAnother) {
  for (const char *tool : {"cjpeg", "djpeg"})
    if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << "libjpeg-turbo-progs is not installed";
  // Two halves of one picture coded alike (standard tables): each half's
  // entropy data is one strip of a page as tall as both.
  const std::string d = save_fixture::temp_folder("ojpeg_strips");
  std::vector<Baseline> halves(2);
  RgbImage want;
  want.width = 48;
  want.height = 32;
  for (int half = 0; half < 2; ++half) {
    std::string ppm = "P6\n48 16\n255\n";
    for (int y = 16 * half; y < 16 * half + 16; ++y)
      for (int x = 0; x < 48; ++x) {
        ppm += char(40 + 4 * x);
        ppm += char(20 + 6 * y);
        ppm += char((x * y) & 255);
      }
    const std::string base = d + "/half" + std::to_string(half);
    save_fixture::write_file(base + ".ppm", ppm);
    ASSERT_EQ(std::system(("cjpeg -quality 80 -sample 2x2 '" + base + ".ppm' > '" + base + ".jpg'").c_str()), 0);
    ASSERT_EQ(std::system(("djpeg -dct int -nosmooth -pnm '" + base + ".jpg' > '" + base + ".pnm'").c_str()), 0);
    const std::vector<uint8_t> jpg = read_file(base + ".jpg");
    ASSERT_TRUE(split(Bytes(jpg.begin(), jpg.end()), &halves[size_t(half)]));
    RgbImage part;
    ASSERT_TRUE(read_ppm(base + ".pnm", &part));
    want.rgb.insert(want.rgb.end(), part.rgb.begin(), part.rgb.end());
  }
  const Bytes tiff = old_style_tiff(halves[0], false, true, {halves[1].entropy});
  const int handle = decode_bytes(tiff);
  ASSERT_GE(handle, 0) << handle;
  EXPECT_LE(largest_difference(slot_rgb(handle), want), 1);
  IMG_delete_bitmap(handle);
}
