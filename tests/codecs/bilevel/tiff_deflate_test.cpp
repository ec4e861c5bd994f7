// Deflate bilevel pages decoded into a slot: the run rows hold exactly the
// rows the TIFF row sink gives and the pixels libtiff reads, for text-like,
// noisy and worst-case rows, odd widths, several strips, both photometric
// senses and fill order 2; cut and damaged strips keep their codes.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"
#include "tests/core/decode_pixels.h"

namespace {

// Pixels of a test page, one byte a pixel, 1 = black.
struct Page {
  int width, height;
  std::vector<uint8_t> black;
};

enum class Content { kText, kNoisy, kAlternating, kSolid };

Page make_page(int width, int height, Content content, unsigned seed) {
  Page p{width, height, std::vector<uint8_t>(size_t(width) * height, 0)};
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    uint8_t *row = p.black.data() + size_t(y) * width;
    switch (content) {
      case Content::kText:
        // Lines of short strokes with blank rows between them.
        if (y % 12 >= 8) break;
        for (int x = int(rng() % 9); x < width; x += 2 + int(rng() % 14))
          for (int k = 0; k < 1 + int(rng() % 5) && x < width; ++k, ++x) row[x] = 1;
        break;
      case Content::kNoisy:
        for (int x = 0; x < width; ++x) row[x] = rng() % 3 == 0;
        break;
      case Content::kAlternating:
        // A change at every column from black column 0; every fifth row
        // only in its last 70 columns.
        for (int x = y % 5 == 4 ? std::max(0, width - 70) : 0; x < width; ++x) row[x] = (x + 1) & 1;
        break;
      case Content::kSolid:
        std::memset(row, y % 3 == 1, size_t(width));
        break;
    }
  }
  return p;
}

// Packed rows as the file holds them: 0 = white (min-is-white) or 0 =
// black (min-is-black), padding bits set to `padding`.
std::vector<uint8_t> coded_rows(const Page &p, int photometric, uint8_t padding) {
  const int bpr = (p.width + 7) / 8;
  std::vector<uint8_t> out(size_t(bpr) * p.height, 0);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < bpr * 8; ++x) {
      bool bit = x < p.width ? (p.black[size_t(y) * p.width + x] == (photometric == 0))
                             : ((padding >> (7 - x % 8)) & 1) != 0;
      if (bit) out[size_t(y) * bpr + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  return out;
}

std::vector<uint8_t> zlib_of(const uint8_t *data, size_t n) {
  uLongf size = compressBound(uLong(n));
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, data, uLong(n), 6);
  out.resize(size);
  return out;
}

struct PageForm {
  int photometric;        // 0 min-is-white, 1 min-is-black, 2 RGB
  int fill_order;         // 1 or 2
  int rows_per_strip;     // 0: one strip
  uint32_t compression;   // 8 or 32946
  uint8_t padding;        // padding bits of the coded rows
  size_t short_bytes = 0; // the last strip's code lacks that many bytes of its rows
  size_t spare = 0;       // bytes after the last strip
  int predictor = 1;
};

// A little-endian TIFF of one page of `rows` (bpr bytes each; 1-bit
// samples, or 8-bit RGB when the photometric is 2) in Deflate strips; the
// strips' offsets in *strip_at when given.
std::vector<uint8_t> deflate_tiff_of(const std::vector<uint8_t> &rows, int width, int height,
                                     int bpr, const PageForm &f,
                                     std::vector<uint32_t> *strip_at = nullptr) {
  const int rps = f.rows_per_strip > 0 ? f.rows_per_strip : height;
  std::vector<std::vector<uint8_t>> strips;
  for (int y = 0; y < height; y += rps) {
    const int n = std::min(rps, height - y);
    const size_t cut = y + n >= height ? f.short_bytes : 0;
    strips.push_back(zlib_of(rows.data() + size_t(y) * bpr, size_t(n) * bpr - cut));
  }
  const uint32_t count = uint32_t(strips.size());
  const bool rgb = f.photometric == 2;
  struct Tag {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // Header, directory, then the offset and count arrays, the bits per
  // sample of an RGB page and the strips.
  std::vector<Tag> tags = {{256, 4, 1, uint32_t(width)}, {257, 4, 1, uint32_t(height)},
                           {258, 3, rgb ? 3u : 1u, 1},   {259, 3, 1, f.compression},
                           {262, 3, 1, uint32_t(f.photometric)}};
  if (f.fill_order != 1) tags.push_back({266, 3, 1, uint32_t(f.fill_order)});
  const size_t offsets_tag = tags.size();
  tags.push_back({273, 4, count, 0});
  tags.push_back({277, 3, 1, rgb ? 3u : 1u});
  tags.push_back({278, 4, 1, uint32_t(rps)});
  const size_t counts_tag = tags.size();
  tags.push_back({279, 4, count, 0});
  if (f.predictor != 1) tags.push_back({317, 3, 1, uint32_t(f.predictor)});
  const uint32_t dir_end = 8 + 2 + 12 * uint32_t(tags.size()) + 4;
  const uint32_t arrays = dir_end, bits_at = arrays + (count > 1 ? 8 * count : 0);
  const uint32_t first = bits_at + (rgb ? 8 : 0);
  if (rgb) tags[2].value = bits_at;
  std::vector<uint8_t> b = {'I', 'I', 42, 0};
  put32(b, 8);
  std::vector<uint32_t> at;
  uint32_t next = first;
  for (const auto &s : strips) at.push_back(next), next += uint32_t(s.size());
  tags[offsets_tag].value = count > 1 ? arrays : at[0];
  tags[counts_tag].value = count > 1 ? arrays + 4 * count : uint32_t(strips[0].size());
  put16(b, uint32_t(tags.size()));
  for (const Tag &t : tags) {
    put16(b, t.tag);
    put16(b, t.type);
    put32(b, t.count);
    if (t.type == 3 && t.count == 1) {
      put16(b, t.value);
      put16(b, 0);
    } else {
      put32(b, t.value);
    }
  }
  put32(b, 0);
  if (count > 1) {
    for (uint32_t a : at) put32(b, a);
    for (const auto &s : strips) put32(b, uint32_t(s.size()));
  }
  if (rgb)
    for (int k = 0; k < 4; ++k) put16(b, 8);
  for (const auto &s : strips) b.insert(b.end(), s.begin(), s.end());
  b.resize(b.size() + f.spare, 0);
  if (strip_at) *strip_at = at;
  return b;
}

std::vector<uint8_t> deflate_tiff(const Page &p, const PageForm &f,
                                  std::vector<uint32_t> *strip_at = nullptr) {
  return deflate_tiff_of(coded_rows(p, f.photometric, f.padding), p.width, p.height,
                         (p.width + 7) / 8, f, strip_at);
}

// Decodes into a slot: the code, and the pixels (1 = black) when it worked.
int decode_slot(const std::vector<uint8_t> &file, Page *out, bool *runs = nullptr) {
  void *block = mem_alloc(file.size());
  std::memcpy(block, file.data(), file.size());
  const int handle = IMG_decompress_bitmap_mem(block, 0);
  mem_free(block);
  if (handle < 0) return handle;
  const ImageSlot *s = slot_get(handle);
  out->width = s->width;
  out->height = s->height;
  out->black.assign(size_t(s->width) * s->height, 0);
  if (runs) *runs = s->is_runs != 0;
  for (int y = 0; y < s->height; ++y) {
    const std::vector<uint8_t> row = slot_row_bytes(s, y);
    for (int x = 0; x < s->width; ++x)
      out->black[size_t(y) * s->width + x] = !((row[size_t(x / 8)] >> (7 - x % 8)) & 1);
  }
  IMG_delete_bitmap(handle);
  return 0;
}

// The rows the TIFF reader's row sink hands on (its general path), as
// pixels; the code.
struct SinkRows {
  Page page{0, 0, {}};
};
int sink_header(const BitmapHeaderBlock *h, void *user) {
  auto *c = static_cast<SinkRows *>(user);
  c->page = Page{h->width, h->height, std::vector<uint8_t>(size_t(h->width) * h->height, 0)};
  return 0;
}
int sink_line(const uint8_t *row, void *user, int r, int) {
  Page &p = static_cast<SinkRows *>(user)->page;
  if (r < 0 || r >= p.height) return IMG_ERR_BAD_DATA;
  for (int x = 0; x < p.width; ++x)
    p.black[size_t(r) * p.width + x] = !((row[x / 8] >> (7 - x % 8)) & 1);
  return 0;
}
int decode_sink(const std::vector<uint8_t> &file, Page *out) {
  void *block = mem_alloc(file.size());
  std::memcpy(block, file.data(), file.size());
  SinkRows c;
  const int rc = IMGLOW_decompress_bitmap_mem(block, 0, sink_line, &c, sink_header);
  mem_free(block);
  *out = c.page;
  return rc;
}

// libtiff's reading of the file, through tifftopnm (a PBM: 1 = black).
bool libtiff_pixels(const std::vector<uint8_t> &file, Page *out) {
  char path[] = "/tmp/korvex_deflate_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  const bool written = write(fd, file.data(), file.size()) == ssize_t(file.size());
  close(fd);
  FILE *pipe = written ? popen(("tifftopnm " + std::string(path) + " 2>/dev/null").c_str(), "r") : nullptr;
  std::vector<uint8_t> pbm;
  if (pipe) {
    uint8_t buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) pbm.insert(pbm.end(), buf, buf + n);
    pclose(pipe);
  }
  unlink(path);
  int w = 0, h = 0, at = 0;
  pbm.push_back(0);
  if (std::sscanf(reinterpret_cast<const char *>(pbm.data()), "P4 %d %d%n", &w, &h, &at) != 2) return false;
  const size_t bpr = size_t(w + 7) / 8, start = size_t(at) + 1;
  if (pbm.size() < start + bpr * h) return false;
  *out = Page{w, h, std::vector<uint8_t>(size_t(w) * h, 0)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out->black[size_t(y) * w + x] = (pbm[start + y * bpr + x / 8] >> (7 - x % 8)) & 1;
  return true;
}

std::string first_difference(const Page &a, const Page &b) {
  if (a.width != b.width || a.height != b.height)
    return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " against " +
           std::to_string(b.width) + "x" + std::to_string(b.height);
  for (size_t i = 0; i < a.black.size(); ++i)
    if (a.black[i] != b.black[i])
      return "pixel " + std::to_string(i % a.width) + "," + std::to_string(i / a.width);
  return "";
}

TEST(TiffDeflateBilevel, SlotRunRowsMatchTheRowSinkAndLibtiff) {
  const bool tools = std::system("command -v tifftopnm >/dev/null 2>&1") == 0;
  struct Case {
    const char *name;
    int width, height;
    Content content;
    PageForm form;
  };
  const Case cases[] = {
      {"text page", 2480, 60, Content::kText, {0, 1, 0, 8, 0x00}},
      {"text, wide, strips of 7", 4959, 40, Content::kText, {0, 1, 7, 32946, 0xFF}},
      {"noisy", 2480, 50, Content::kNoisy, {0, 1, 0, 8, 0x5A}},
      {"noisy, min-is-black", 1001, 50, Content::kNoisy, {1, 1, 16, 8, 0x00}},
      {"alternating columns", 700, 30, Content::kAlternating, {0, 1, 0, 8, 0xFF}},
      {"alternating, width 65", 65, 20, Content::kAlternating, {1, 1, 3, 8, 0x00}},
      {"solid rows, width 64", 64, 9, Content::kSolid, {0, 1, 0, 8, 0x00}},
      {"solid rows, width 1", 1, 9, Content::kSolid, {1, 1, 2, 8, 0x00}},
      {"text, width 127", 127, 33, Content::kText, {0, 1, 5, 8, 0xFF}},
      {"text, fill order 2", 333, 30, Content::kText, {0, 2, 0, 8, 0x00}},
      {"noisy, fill order 2, min-is-black", 190, 30, Content::kNoisy, {1, 2, 4, 8, 0x00}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Page page = make_page(c.width, c.height, c.content, unsigned(c.width + c.height));
    const std::vector<uint8_t> file = deflate_tiff(page, c.form);
    Page slot, rows;
    bool runs = false;
    ASSERT_EQ(decode_slot(file, &slot, &runs), 0);
    EXPECT_TRUE(runs) << "a decoded bilevel page is kept as run rows";
    ASSERT_EQ(decode_sink(file, &rows), 0);
    EXPECT_EQ(first_difference(slot, rows), "") << "slot against the row sink";
    // The Deflate data holds the pixels most significant bit first whatever
    // the fill order: the page as it was made.
    EXPECT_EQ(first_difference(slot, page), "") << "slot against the page";
    Page tiff;
    if (tools && c.form.fill_order == 1) {
      ASSERT_TRUE(libtiff_pixels(file, &tiff));
      EXPECT_EQ(first_difference(slot, tiff), "") << "slot against libtiff";
    }
  }
  if (!tools) GTEST_SKIP() << "tifftopnm missing: compared with the row sink only";
}

TEST(TiffDeflateBilevel, CutAndDamagedStripsKeepTheirCodesIntoASlot) {
  const Page page = make_page(300, 64, Content::kText, 7);
  std::vector<uint32_t> strip_at;
  const std::vector<uint8_t> whole = deflate_tiff(page, {0, 1, 16, 8, 0x00}, &strip_at);
  std::vector<uint8_t> garbage = whole;
  for (size_t i = strip_at[2] + 2; i < strip_at[2] + 40; ++i) garbage[i] = uint8_t(i * 37);
  struct Case {
    const char *name;
    std::vector<uint8_t> file;
    int expected;
  };
  const Case cases[] = {
      {"cut in the last strip", std::vector<uint8_t>(whole.begin(), whole.end() - 10), IMG_ERR_READ},
      {"cut at half", std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2)),
       IMG_ERR_READ},
      {"garbage in a strip", garbage, IMG_ERR_BAD_DATA},
      // Bytes follow the strip: not a cut file.
      {"code a row short", deflate_tiff(page, {0, 1, 16, 8, 0x00, 38, 16}), IMG_ERR_BAD_DATA},
      {"code a byte short", deflate_tiff(page, {1, 1, 0, 8, 0x00, 1, 16}), IMG_ERR_BAD_DATA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Page slot, rows_seen;
    EXPECT_EQ(decode_slot(c.file, &slot), c.expected);
    EXPECT_EQ(decode_sink(c.file, &rows_seen), c.expected) << "the same as the row sink's path";
  }
}

// Colour rows written straight into the slot: blue, green, red as the row
// sink gives them, the predictor undone, padding bytes clear.
TEST(TiffDeflateRgb, SlotRowsMatchTheRowSink) {
  struct Case {
    int width, height, rows_per_strip, predictor;
  };
  const Case cases[] = {{37, 23, 0, 1}, {37, 23, 5, 2}, {64, 9, 4, 1}, {1, 6, 0, 2}};
  std::mt19937 rng(9);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " predictor " + std::to_string(c.predictor));
    std::vector<uint8_t> rows(size_t(c.width) * 3 * c.height);
    for (auto &v : rows) v = uint8_t(rng() & 0xF0);
    const std::vector<uint8_t> file = deflate_tiff_of(
        rows, c.width, c.height, c.width * 3, {2, 1, c.rows_per_strip, 8, 0, 0, 0, c.predictor});
    void *block = mem_alloc(file.size());
    std::memcpy(block, file.data(), file.size());
    const int handle = IMG_decompress_bitmap_mem(block, 0);
    ASSERT_GE(handle, 0);
    const ImageSlot *slot = slot_get(handle);
    struct Seen {
      std::vector<std::vector<uint8_t>> rows;
    } seen;
    auto header = [](const BitmapHeaderBlock *h, void *user) {
      static_cast<Seen *>(user)->rows.assign(size_t(h->height), {});
      return 0;
    };
    auto line = [](const uint8_t *row, void *user, int r, int length) {
      static_cast<Seen *>(user)->rows.at(size_t(r)).assign(row, row + length);
      return 0;
    };
    ASSERT_EQ(IMGLOW_decompress_bitmap_mem(block, 0, line, &seen, header), 0);
    mem_free(block);
    for (int y = 0; y < c.height; ++y) {
      std::vector<uint8_t> want = seen.rows[size_t(y)];
      ASSERT_EQ(int(want.size()), slot->bytes_per_line);
      for (size_t k = size_t(c.width) * 3; k < want.size(); ++k) want[k] = 0;
      std::vector<uint8_t> got = slot_row_bytes(slot, y);
      got.resize(want.size());
      ASSERT_EQ(got, want) << "row " << y;
    }
    IMG_delete_bitmap(handle);
  }
}

// A page held scrambled (IMG_set_encrypt) is read through the scrambling,
// never taken from the block as it lies.
TEST(TiffDeflateBilevel, ScrambledPagesDecodeThroughTheirReads) {
  const Page page = make_page(200, 30, Content::kText, 5);
  for (int strips : {0, 8}) {
    std::vector<uint8_t> file = deflate_tiff(page, {0, 1, strips, 8, 0x00});
    for (auto &b : file) b ^= 0x20;
    IMG_set_encrypt(1, 0x20);
    Page slot;
    const int rc = decode_slot(file, &slot);
    IMG_set_encrypt(0, 0);
    ASSERT_EQ(rc, 0) << strips;
    EXPECT_EQ(first_difference(slot, page), "") << strips;
  }
}

int g_reports = 0, g_stop_after = -1;
int count_reports(intptr_t, int) {
  ++g_reports;
  return g_reports == g_stop_after ? IMG_ERR_STOPPED : 0;
}

TEST(TiffDeflateBilevel, ProgressIsReportedForEveryRowAndStopsTheDecode) {
  const Page page = make_page(500, 90, Content::kText, 3);
  const std::vector<uint8_t> file = deflate_tiff(page, {0, 1, 40, 8, 0x00});
  IMG_set_statusbar(0, count_reports, 1);
  g_reports = 0;
  g_stop_after = -1;
  Page slot;
  EXPECT_EQ(decode_slot(file, &slot), 0);
  EXPECT_EQ(g_reports, page.height);
  g_reports = 0;
  g_stop_after = 57;
  EXPECT_EQ(decode_slot(file, &slot), IMG_ERR_STOPPED);
  EXPECT_EQ(g_reports, 57) << "no row after the stop";
  IMG_set_statusbar(0, nullptr, 0);
}

}  // namespace
