// GIF: files from pamtogif and ImageMagick against the pixels giftopnm reads,
// hand-built code streams for the edge cases of the decoder, and our own
// files read back by giftopnm and by our reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/tone/gif.h"
#include "codecs/tone/gif_lzw.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/save_frame.h"
#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"
#include "tests/core/decode_pixels.h"
#include "tests/core/save_fixture.h"

namespace {

// Fixtures come in pairs with one stem: the .gif to decode and a .ppm with the expected pixels.
// Adding a name to a fixture list below needs both files in this folder.
const std::string kData = std::string(KORV_TEST_DATA) + "/gif/";

using Bytes = std::vector<uint8_t>;

// ---- Building files --------------------------------------------------------

void put16(Bytes &b, int v) {
  // Low byte first, as GIF stores its 16-bit fields: 258 becomes 2, 1. Bits above the low 16 are
  // dropped without a check.
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// Codes packed least significant bit first, split into sub-blocks.
struct CodeStream {
  // `bits` counts the bits written so far, and `bytes` holds just enough bytes for them, the last
  // one filled up with zero bits.
  Bytes bytes;
  int bits = 0;
  void put(int code, int width) {
    for (int i = 0; i < width; ++i, ++bits) {
      // A new byte is opened when the bit count is a multiple of 8, so a code may straddle bytes.
      // 256, 0 and 257 at 9 bits set bits 8, 18 and 26, which gives 00 01 04 04.
      if ((bits & 7) == 0) bytes.push_back(0);
      if ((code >> i) & 1) bytes.back() |= uint8_t(1 << (bits & 7));
    }
  }
  Bytes blocks() const {
    Bytes out;
    // A length byte can state at most 255, hence the step. 450 bytes of codes become a block of
    // 255 and one of 195. With no codes written the loop is skipped and the result is the
    // terminator alone.
    for (size_t at = 0; at < bytes.size(); at += 255) {
      size_t n = std::min<size_t>(255, bytes.size() - at);
      out.push_back(uint8_t(n));
      out.insert(out.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
    }
    out.push_back(0);
    return out;
  }
};

// The fields are independent on purpose, so that a test can make them disagree. A local table
// needs both `local_entries` and the matching bits in `descriptor_packed`; build() does not derive
// one from the other. `min_code_size` stays at 8 whatever the table sizes are, which is why pixel
// values may lie beyond the palette.
struct GifSpec {
  int width = 4, height = 2;
  int global_entries = 4;  // 0: no global table
  Bytes extensions;        // raw bytes between the table and the descriptor
  uint8_t descriptor_packed = 0;
  int local_entries = 0;
  int min_code_size = 8;
  Bytes data;  // sub-blocks with terminator
};

// Puts the parts together in file order and checks nothing. The global size field is the smallest
// n with 2 << n at or above the entry count: 4 entries give 1, 16 give 3. Exactly `global_entries`
// entries follow, so the count has to be a power of two from 2 up, or 0, for the file to agree
// with its own header.
Bytes build(const GifSpec &s) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  put16(b, s.width);
  put16(b, s.height);
  int n = 0;
  while (s.global_entries && (2 << n) < s.global_entries) ++n;
  b.push_back(uint8_t(s.global_entries ? 0x80 | n : 0));
  b.push_back(0);
  b.push_back(0);
  for (int i = 0; i < s.global_entries; ++i) {
    // Global entry 0 has red 10, local entry 0 has red 0. A test can tell from that one value
    // which table the reader took.
    b.push_back(uint8_t(10 + i));
    b.push_back(uint8_t(100 + i));
    b.push_back(uint8_t(200 - i));
  }
  b.insert(b.end(), s.extensions.begin(), s.extensions.end());
  b.push_back(0x2C);
  put16(b, 0);
  put16(b, 0);
  put16(b, s.width);
  put16(b, s.height);
  b.push_back(s.descriptor_packed);
  for (int i = 0; i < s.local_entries; ++i) {
    b.push_back(uint8_t(i));
    b.push_back(uint8_t(2 * i));
    b.push_back(uint8_t(3 * i));
  }
  b.push_back(uint8_t(s.min_code_size));
  // Empty `data` adds no terminator either, so the trailer then follows the code size directly.
  b.insert(b.end(), s.data.begin(), s.data.end());
  b.push_back(0x3B);
  return b;
}

// One complete block of 8 bytes with its terminator, the delay low byte first. Bit 0 of `packed`
// says whether `index` counts as the transparent colour.
Bytes graphic_control(uint8_t packed, int delay, uint8_t index) {
  return {0x21, 0xF9, 4, packed, uint8_t(delay), uint8_t(delay >> 8), index, 0};
}

// Roots only, each after a clear code: no table entries are needed.
Bytes root_codes(const std::vector<int> &pixels, int code_size = 8, bool end = true) {
  // Because the table is cleared before it can grow, the width stays at code_size + 1 throughout
  // and the stream is easy to predict. Pixels must be below 1 << code_size, or they would be taken
  // for the clear code, the end code or a table string. With `end` false the end code is left out,
  // but blocks() still adds the terminator.
  CodeStream cs;
  int width = code_size + 1;
  cs.put(1 << code_size, width);
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i) cs.put(1 << code_size, width);
    cs.put(pixels[i], width);
  }
  if (end) cs.put((1 << code_size) + 1, width);
  return cs.blocks();
}

// The same file with the clear code in front of its code stream left out:
// the codes after it keep their widths, as the table starts out the same.
Bytes without_leading_clear(const Bytes &gif) {
  // Walks the file by its own length fields without bounds checks, so the input must be complete,
  // with extensions and then an image descriptor after the tables. 13 bytes of header come first;
  // a size field of 7 then means 3 << 8 = 768 bytes of global table.
  size_t at = 13;
  if (gif[10] & 0x80) at += size_t(3) << ((gif[10] & 7) + 1);
  while (gif[at] == 0x21) {
    // Steps over the introducer and the label, then over the sub-blocks up to their zero length
    // byte.
    at += 2;
    while (gif[at] != 0) at += gif[at] + 1u;
    ++at;
  }
  // The packed byte is the last of the descriptor's 10 bytes. It has to be read before `at` moves
  // on, as it tells whether a local table follows.
  const uint8_t packed = gif[at + 9];
  at += 10;
  if (packed & 0x80) at += size_t(3) << ((packed & 7) + 1);
  const int code_size = gif[at++];
  Bytes out(gif.begin(), gif.begin() + long(at));
  // The sub-blocks are joined first: dropping 9 bits shifts everything behind them, and codes run
  // across block borders.
  Bytes data;
  for (; gif[at] != 0; at += gif[at] + 1u)
    data.insert(data.end(), gif.begin() + long(at) + 1, gif.begin() + long(at) + 1 + gif[at]);
  CodeStream cs;
  // Starts one code in, at bit code_size + 1, and copies bit by bit. That the skipped code really
  // is a clear code is taken for granted. Padding bits at the end of the old stream are carried
  // along after the end code.
  for (size_t bit = size_t(code_size) + 1; bit < data.size() * 8; ++bit)
    cs.put((data[bit / 8] >> (bit % 8)) & 1, 1);
  Bytes blocks = cs.blocks();
  out.insert(out.end(), blocks.begin(), blocks.end());
  // `at` stands on the old terminator here. blocks() has written a new one, so the copy resumes
  // one byte later.
  out.insert(out.end(), gif.begin() + long(at) + 1, gif.end());  // after the terminator
  return out;
}

// ---- Reading through gif_read ---------------------------------------------

struct Decoded {
  // Passed as the user pointer to both callbacks, so the order between header and rows can be
  // checked afterwards. `stop_after_header` is an input: the header callback returns it, and 0
  // lets decoding go on.
  int result = 0;
  BitmapHeaderBlock header{};
  bool header_seen = false;
  std::vector<int> rows;   // indices in delivery order
  std::vector<Bytes> data; // row bytes in delivery order
  int stop_after_header = 0;
  size_t rows_before_header = 0;
};

int capture_header(const BitmapHeaderBlock *h, void *user) {
  auto *d = static_cast<Decoded *>(user);
  d->header = *h;
  d->header_seen = true;
  // Taken at the moment of the call; 0 shows that no row had been delivered ahead of the header.
  d->rows_before_header = d->rows.size();
  return d->stop_after_header;
}

int capture_line(const uint8_t *row, void *user, int r, int length) {
  auto *d = static_cast<Decoded *>(user);
  d->rows.push_back(r);
  // The row is copied, since the pointer is used only during the call. `length` includes the
  // padding: 4 pixels at 4 bits arrive as 4 bytes, two of pixels and two of zeros.
  d->data.emplace_back(row, row + length);
  return 0;
}

// A memory stream over a copy of the bytes.
struct MemStream {
  // Owns both the block and the stream over it. An object must not be copied, because both copies
  // would release the same two pointers.
  void *block = nullptr;
  StreamRecord *s = nullptr;
  explicit MemStream(const Bytes &b) {
    // The extra byte keeps the request above zero for an empty file. It is not part of the stream,
    // whose length is set from b.size() below.
    block = mem_alloc(b.size() + 1);
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!b.empty()) std::memcpy(block, b.data(), b.size());
    s = stream_open(block, STREAM_MEMORY, 0);
    s->capacity = int64_t(b.size());
    s->high_water = int64_t(b.size());
  }
  ~MemStream() {
    // The stream goes first, since it was opened over the block freed next.
    stream_open(s, 0, 0);
    mem_free(block);
  }
};

// Runs the reader alone, with no slot involved, so that result code, row order and row bytes can
// be seen directly. `first` is the page request, where 0 asks for nothing special. The stream is
// gone on return; what the caller gets are copies.
Decoded decode(const Bytes &file, uint32_t first = 0, int stop_after_header = 0) {
  Decoded d;
  d.stop_after_header = stop_after_header;
  MemStream m(file);
  d.result = gif_read(first, capture_line, &d, capture_header, m.s);
  return d;
}

// The same bytes through the public memory call, which makes a slot or returns an error code. No
// length is passed, so the block is allocated at exactly the file's size. The block remains ours
// and is freed at once; a handle that comes back has to be deleted by the caller.
int decode_to_slot(const Bytes &file) {
  if (file.empty()) return IMG_ERR_READ;  // no block to hand over
  void *block = IMGLOW_global_alloc(file.size());
  std::memcpy(block, file.data(), file.size());
  int handle = IMG_decompress_bitmap_mem(block, 0);
  IMGLOW_global_free(block);
  return handle;
}

// ---- Tools -----------------------------------------------------------------

bool run(const std::string &cmd) { return std::system(cmd.c_str()) == 0; }

void write_bytes(const std::string &path, const Bytes &b) {
  FILE *f = std::fopen(path.c_str(), "wb");
  // A fatal assertion leaves only this function, not the test that called it. The test runs on and
  // fails again when it reads the file.
  ASSERT_NE(f, nullptr);
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

// A noisy image of up to 256 colours as a PPM, for long code streams.
void write_noise_ppm(const std::string &path, int w, int h) {
  std::string head = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
  Bytes b(head.begin(), head.end());
  // A fixed seed, so each run encodes the same picture.
  uint32_t seed = 12345;
  for (int i = 0; i < w * h; ++i) {
    seed = seed * 1103515245u + 12345u;
    int c = (seed >> 16) & 255;
    if ((i / 7) % 3 == 0) c = (i / 5) & 15;  // runs of repeated strings as well
    // The colour depends on c alone, and blue is c itself, so there are at most 256 colours. They
    // fit a GIF palette without quantisation, which is what allows an exact comparison later.
    b.push_back(uint8_t(c * 37));
    b.push_back(uint8_t(c * 91 + 7));
    b.push_back(uint8_t(c));
  }
  write_bytes(path, b);
}

std::string temp_dir(const char *name) {
  return save_fixture::temp_folder((std::string("gif_") + name).c_str());
}

// Compares colours, not palette indices, since an encoder is free to order its palette. The slot
// is left alone; deleting it is up to the caller, also after a mismatch.
void expect_slot_equals_ppm(int handle, const std::string &ppm) {
  RgbImage want, got = slot_rgb(handle);
  ASSERT_TRUE(read_ppm(ppm, &want)) << ppm;
  EXPECT_EQ(first_difference(got, want), "");
}

}  // namespace

// ---- The reader ------------------------------------------------------------

TEST(GifRead, ToolFixturesMatchGiftopnm) {
  // A `colours_used` of 0x1000 plus an index marks a transparent colour: 0x1049 is index 73,
  // 0x10C7 is index 199. 0 means that none is marked.
  struct Fixture {
    const char *name;
    uint32_t colours_used;
  } const fixtures[] = {
      {"nb_plain", 0},        {"nb_interlaced", 0}, {"nb_transparent", 0x1049}, {"nb_16", 0},
      {"nb_2", 0},            {"im_plain", 0},      {"im_interlaced", 0},
      {"im_transparent", 0x10C7}, {"im_16", 0},
  };
  for (const Fixture &f : fixtures) {
    SCOPED_TRACE(f.name);
    std::string path = kData + f.name + ".gif";
    int handle = IMG_decompress_bitmap(path.c_str());
    // The tests take 100 and up as a slot handle and anything lower as an error code, so this
    // check must come before slot_get().
    ASSERT_GE(handle, 100);
    const BitmapHeaderBlock *h = slot_get(handle)->dib;
    EXPECT_EQ(h->width, 37);
    EXPECT_EQ(h->height, 13);
    EXPECT_EQ(h->bits, 8);  // no local table: the descriptor's size field is 0
    EXPECT_EQ(h->colours_used, f.colours_used);
    expect_slot_equals_ppm(handle, kData + f.name + ".ppm");
    IMG_delete_bitmap(handle);
  }
}

// The small fixtures are too short to fill the code table. 301 x 203 gives 61,103 pixels, mostly
// noise, so the code width grows to 12 bits and the encoders have to deal with a full table.
TEST(GifRead, LongToolStreamsMatchGiftopnm) {
  if (!save_fixture::have_tool("pamtogif") || !save_fixture::have_tool("giftopnm"))
    GTEST_SKIP() << "netpbm is not installed";
  std::string d = temp_dir("long");
  write_noise_ppm(d + "/noise.ppm", 301, 203);
  std::vector<std::string> names = {"nb", "nb_i"};
  ASSERT_TRUE(run("pamtogif -quiet '" + d + "/noise.ppm' > '" + d + "/nb.gif'"));
  ASSERT_TRUE(run("pamtogif -quiet -interlace '" + d + "/noise.ppm' > '" + d + "/nb_i.gif'"));
  // ImageMagick is optional: without it the test simply runs with one encoder less.
  if (run("test -x /usr/bin/convert")) {
    ASSERT_TRUE(run("/usr/bin/convert '" + d + "/noise.ppm' '" + d + "/im.gif'"));
    names.push_back("im");
  }
  for (const std::string &n : names) {
    SCOPED_TRACE(n);
    std::string gif = d + "/" + n + ".gif";
    // giftopnm may write a bitmap or greymap where the colours allow it; ppmtoppm turns that into
    // the PPM that read_ppm() is given.
    ASSERT_TRUE(run("giftopnm '" + gif + "' | ppmtoppm > '" + d + "/" + n + ".ppm'"));
    int handle = IMG_decompress_bitmap(gif.c_str());
    ASSERT_GE(handle, 100);
    expect_slot_equals_ppm(handle, d + "/" + n + ".ppm");
    IMG_delete_bitmap(handle);
  }
}

// The depth follows the size field of the image descriptor, even when its local table bit is
// clear: field 0 gives 8 bits, 1 and 3 give 4, 7 gives 8. With 0x03 the depth is therefore 4 while
// the palette still comes from the global table. The transparent index ends up in `colours_used`
// with 0x1000 added, so 200 becomes 0x10C8.
TEST(GifRead, HeaderDepthPaletteAndTransparentColour) {
  struct Case {
    const char *name;
    int global_entries, local_entries;
    uint8_t packed;
    Bytes extensions;
    int bits;
    uint32_t colours_used;
    int first_red;  // red of palette entry 0
  } const cases[] = {
      {"field 0 over a 16-entry global table", 16, 0, 0x00, {}, 8, 0, 10},
      {"4-entry local table", 16, 4, 0x81, {}, 4, 0, 0},
      {"16-entry local table", 0, 16, 0x83, {}, 4, 0, 0},
      {"256-entry local table", 0, 256, 0x87, {}, 8, 0, 0},
      {"2-entry field without table", 16, 0, 0x03, {}, 4, 0, 10},
      {"transparent index 5", 16, 0, 0x00, graphic_control(1, 0, 5), 8, 0x1005, 10},
      {"index without the bit", 16, 0, 0x00, graphic_control(0, 0, 5), 8, 0, 10},
      {"last control wins", 16, 0, 0x00,
       [] {
         Bytes e = graphic_control(1, 0, 9);
         Bytes c = {0x21, 0xFE, 3, 'a', 'b', 'c', 0};  // a comment between
         e.insert(e.end(), c.begin(), c.end());
         Bytes l = graphic_control(1, 0, 200);
         e.insert(e.end(), l.begin(), l.end());
         return e;
       }(),
       8, 0x10C8, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GifSpec s;
    s.global_entries = c.global_entries;
    s.local_entries = c.local_entries;
    s.descriptor_packed = c.packed;
    s.extensions = c.extensions;
    // Eight pixels for the 4 x 2 image. At 4 bits row 0 is 12 34 plus two bytes of padding, at 8
    // bits row 1 is 5 6 7 8. Both depths give 4 bytes a row and an image size of 8.
    s.data = root_codes({1, 2, 3, 4, 5, 6, 7, 8});
    Decoded d = decode(build(s));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.header.bits, c.bits);
    EXPECT_EQ(d.header.width, 4);
    EXPECT_EQ(d.header.height, 2);
    EXPECT_EQ(d.header.colours_used, c.colours_used);
    EXPECT_EQ(d.header.image_size, uint32_t(dib_bytes_per_line(4, c.bits) * 2));
    EXPECT_EQ(d.header.palette[0].red, c.first_red);
    // Entries past the file's table are zero.
    int table = c.local_entries ? c.local_entries : c.global_entries;
    // Looks at the first entry behind the table, if the depth leaves room for one. With 4 local
    // entries that is entry 4, where the global table has red 14, so a zero also shows that the
    // two tables are not mixed.
    if (table < (1 << c.bits)) {
      const PaletteEntry &e = d.header.palette[table];
      EXPECT_EQ(e.red | e.green | e.blue, 0);
    }
    ASSERT_EQ(d.rows, (std::vector<int>{0, 1}));
    if (c.bits == 4) {
      EXPECT_EQ(d.data[0], (Bytes{0x12, 0x34, 0, 0}));
    } else {
      EXPECT_EQ(d.data[1], (Bytes{5, 6, 7, 8}));
    }
  }
}

TEST(GifRead, PageRequestsPagesAndProfile) {
  GifSpec s;
  s.data = root_codes({1, 2, 3, 4, 5, 6, 7, 8});
  const Bytes file = build(s);
  // The flag marks the number as a page request. Page 1 does not exist in a GIF, and the refusal
  // has to come before the header is handed out.
  Decoded d = decode(file, READER_PAGE_FLAG | 1);
  EXPECT_EQ(d.result, IMG_ERR_PAGE);
  EXPECT_FALSE(d.header_seen);
  MemStream m(file);
  EXPECT_EQ(gif_get_pages(m.s), 1);
  // 77 is a marker: gif_get_icc_profile() leaves the length untouched when there is no profile,
  // while the public query further down sets it to 0.
  int length = 77;
  EXPECT_EQ(gif_get_icc_profile(m.s, 0, &length), nullptr);
  EXPECT_EQ(length, 77);
  // Through the decode road: page 0 is the image, page 1 is refused.
  void *block = IMGLOW_global_alloc(file.size());
  // One block serves both decodes and the page count, so it is freed once, after the last of them.
  std::memcpy(block, file.data(), file.size());
  int handle = IMG_decompress_bitmap_mem(block, 0);
  EXPECT_GE(handle, 100);
  IMG_delete_bitmap(handle);
  EXPECT_EQ(IMG_decompress_bitmap_mem(block, 1), IMG_ERR_PAGE);
  EXPECT_EQ(IMGLOW_get_pages_mem(block), 1);
  IMGLOW_global_free(block);
  // The public queries on a file.
  std::string path = kData + "nb_plain.gif";
  EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 1);
  length = 77;
  EXPECT_EQ(IMG_get_profile(path.c_str(), 0, &length), nullptr);
  EXPECT_EQ(length, 0);
}

TEST(GifRead, StopsAtTheSinksAnswer) {
  GifSpec s;
  s.data = root_codes({1, 2, 3, 4, 5, 6, 7, 8});
  // A non-zero answer from the header callback ends the decode: it becomes the result unchanged,
  // and no row follows.
  Decoded d = decode(build(s), 0, IMG_ERR_STOPPED);
  EXPECT_EQ(d.result, IMG_ERR_STOPPED);
  EXPECT_TRUE(d.rows.empty());
}

TEST(GifRead, BrokenStructure) {
  GifSpec s;
  s.data = root_codes({1, 2, 3, 4, 5, 6, 7, 8});
  const Bytes good = build(s);
  // The default file has 13 bytes of header and 4 entries of 3 bytes, so the table ends at 25. The
  // descriptor takes 10 bytes and the code size one, which puts the data at 36.
  const long table_end = 13 + 12, data_start = table_end + 10 + 1;
  // Keeps the first n bytes, appends `tail`, then continues with the good file from `resume`; -1
  // leaves the rest out. The stray bytes case is 25 good bytes, 00 11, and the good file again
  // from 25.
  auto cut = [&](long n, Bytes tail = {}, long resume = -1) {
    Bytes b(good.begin(), good.begin() + n);
    b.insert(b.end(), tail.begin(), tail.end());
    if (resume >= 0) b.insert(b.end(), good.begin() + resume, good.end());
    return b;
  };
  // Running out inside a part of fixed size (screen, table, descriptor, code size) is
  // IMG_ERR_READ. Finding no image separator, whether by end of file or by the trailer, is
  // IMG_ERR_BAD_DATA. Callers see these codes, so the direct and the public road must agree on
  // them.
  struct Case {
    const char *name;
    Bytes file;
    int want;
  } const cases[] = {
      {"short screen", cut(12), IMG_ERR_READ},
      {"short global table", cut(20), IMG_ERR_READ},
      {"ends inside an extension", cut(table_end, {0x21, 0xFE, 5, 'a'}), IMG_ERR_BAD_DATA},
      {"ends after an extension", cut(table_end, {0x21, 0xFE, 1, 'a', 0}), IMG_ERR_BAD_DATA},
      {"no image separator", cut(table_end, {0x3B}), IMG_ERR_BAD_DATA},
      {"stray bytes before the separator", cut(table_end, {0x00, 0x11}, table_end), 0},
      {"short descriptor", cut(table_end + 6), IMG_ERR_READ},
      {"no code size", cut(data_start - 1), IMG_ERR_READ},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.file).result, c.want);
    int handle = decode_to_slot(c.file);
    if (c.want == 0) {
      EXPECT_GE(handle, 100);
      IMG_delete_bitmap(handle);
    } else {
      EXPECT_EQ(handle, c.want);
    }
  }
}

TEST(GifRead, DamagedCodeStreams) {
  // Image 2 x 2, code size 8: clear 256, end 257, first free 258.
  auto stream = [](std::vector<std::pair<int, int>> codes) {
    CodeStream cs;
    for (auto &c : codes) cs.put(c.first, c.second);
    return cs.blocks();
  };
  // A row is complete after two pixels, and that is the dividing line: a fault before it is an
  // error with no header, a fault after it gives result 0 with the rows finished so far. In the
  // repeated clear case, 258 after 2 is the next free code and means 2 2, so the image is 1 2 over
  // 2 2.
  struct Case {
    const char *name;
    Bytes data;
    int want;
    std::vector<int> rows;
  } const cases[] = {
      {"no clear code in front", stream({{1, 9}, {2, 9}, {3, 9}, {4, 9}}), 0, {0, 1}},
      {"no data at all", Bytes{0}, IMG_ERR_BAD_DATA, {}},
      // Damage before the first row is complete: there is no image.
      {"first code past the table", stream({{300, 9}, {1, 9}, {2, 9}, {257, 9}}),
       IMG_ERR_BAD_DATA, {}},
      {"first code after clear is not a root", stream({{256, 9}, {400, 9}, {0, 9}, {257, 9}}),
       IMG_ERR_BAD_DATA, {}},
      {"next free code with no string before it", stream({{256, 9}, {258, 9}, {257, 9}}),
       IMG_ERR_BAD_DATA, {}},
      {"code ahead of the table in the first row",
       stream({{256, 9}, {0, 9}, {300, 9}, {1, 9}, {2, 9}, {257, 9}}), IMG_ERR_BAD_DATA, {}},
      {"end code in the first row", stream({{256, 9}, {1, 9}, {257, 9}}), IMG_ERR_BAD_DATA, {}},
      // Damage after it ends the image quietly.
      {"code past the table", stream({{256, 9}, {1, 9}, {2, 9}, {300, 9}, {3, 9}}), 0, {0}},
      {"code right after clear is not a root",
       stream({{256, 9}, {1, 9}, {2, 9}, {256, 9}, {258, 9}}), 0, {0}},
      {"data ends without an end code", stream({{256, 9}, {1, 9}, {2, 9}, {3, 9}}), 0, {0}},
      {"end code before the last row", stream({{256, 9}, {1, 9}, {2, 9}, {257, 9}, {4, 9}}), 0,
       {0}},
      {"table string and the next free code",
       stream({{256, 9}, {1, 9}, {2, 9}, {258, 9}, {257, 9}}), 0, {0, 1}},
      {"repeated clear codes", stream({{256, 9}, {256, 9}, {1, 9}, {256, 9}, {2, 9}, {258, 9},
                                       {257, 9}}),
       0, {0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GifSpec s;
    s.width = s.height = 2;
    s.data = c.data;
    Decoded d = decode(build(s));
    EXPECT_EQ(d.result, c.want);
    EXPECT_EQ(d.rows, c.rows);
    // Header and rows go together: if no row is delivered, the sink must not have seen a header.
    EXPECT_EQ(d.header_seen, !c.rows.empty());
  }
  // Strings of table entries: 1 2 | 1 2 (258 = "1 2"), then 2 1 2 (code 260
  // is the next free one, "2" + first of "2").
  GifSpec s;
  s.width = 2, s.height = 3;
  // After 1 and 2, 258 is "1 2"; reading 258 adds 259 as "2 1", and reading 2 adds 260 as "1 2 2".
  // 261 is then the next free code: the previous string "2" plus its own first pixel, "2 2". That
  // makes seven pixels, 1 2 1 2 2 2 2, and the seventh is dropped because the image holds six.
  s.data = stream({{256, 9}, {1, 9}, {2, 9}, {258, 9}, {2, 9}, {261, 9}, {257, 9}});
  Decoded d = decode(build(s));
  ASSERT_EQ(d.result, 0);
  ASSERT_EQ(d.rows.size(), 3u);
  EXPECT_EQ(d.data[0], (Bytes{1, 2, 0, 0}));
  EXPECT_EQ(d.data[1], (Bytes{1, 2, 0, 0}));
  EXPECT_EQ(d.data[2], (Bytes{2, 2, 0, 0}));
}

TEST(GifRead, LeadingClearCodeIsOptional) {
  // Files of pamtogif and ImageMagick with the first clear code taken out
  // decode to the pixels giftopnm reads from the whole files.
  std::vector<std::pair<Bytes, std::string>> files;
  // Pairs of the whole file and the PPM expected from it. The clear code is taken out in the loop
  // at the end, for the fixtures and the long file alike.
  for (const char *name : {"nb_plain", "nb_interlaced", "im_plain", "im_16"})
    files.emplace_back(read_file(kData + name + ".gif"), kData + name + ".ppm");
  std::string d = temp_dir("no_clear");
  if (save_fixture::have_tool("pamtogif") && save_fixture::have_tool("giftopnm")) {
    write_noise_ppm(d + "/noise.ppm", 301, 203);  // long enough for table resets
    ASSERT_TRUE(run("pamtogif -quiet '" + d + "/noise.ppm' > '" + d + "/noise.gif'"));
    Bytes stripped = without_leading_clear(read_file(d + "/noise.gif"));
    write_bytes(d + "/stripped.gif", stripped);
    // giftopnm reads the stripped file as it reads the whole one.
    ASSERT_TRUE(run("giftopnm '" + d + "/noise.gif' | ppmtoppm > '" + d + "/want.ppm'"));
    // Comparing comes last in the pipeline, so cmp's status decides. If giftopnm itself rejected
    // the stripped file, expecting our reader to accept it would have no basis.
    ASSERT_TRUE(run("giftopnm '" + d + "/stripped.gif' | ppmtoppm | cmp -s - '" + d +
                    "/want.ppm'"));
    files.emplace_back(read_file(d + "/noise.gif"), d + "/want.ppm");
  }
  for (const auto &f : files) {
    SCOPED_TRACE(f.second);
    // without_leading_clear() indexes without checks, so an unreadable fixture has to be stopped
    // here.
    ASSERT_FALSE(f.first.empty());
    Bytes stripped = without_leading_clear(f.first);
    int handle = decode_to_slot(stripped);
    ASSERT_GE(handle, 100);
    expect_slot_equals_ppm(handle, f.second);
    IMG_delete_bitmap(handle);
  }
}

// A header states a size at no cost, so a slot must not be made on its word alone. These files
// claim large images and hold no usable first row or far too little data, and the sink must not
// hear of them.
TEST(GifRead, ImageWaitsForItsFirstRow) {
  auto screen = [](int width, int height) {
    GifSpec s;
    s.width = width;
    s.height = height;
    Bytes b = build(s);  // no data
    b.pop_back();        // up to the code size: no terminator, no trailer
    return b;
  };
  auto with = [](Bytes b, const Bytes &tail) {
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // From a fixed seed as well, so the same 4000 bytes are tried on each run.
  Bytes garbage;
  uint32_t seed = 7;
  for (int i = 0; i < 4000; ++i) {
    seed = seed * 1103515245u + 12345u;
    garbage.push_back(uint8_t(seed >> 16));
  }
  std::vector<int> first_row(200, 5);
  // 200 pixels with a clear code before each make 400 codes of 9 bits, 450 bytes. The picture they
  // claim to fill has 200 x 65535 = 13,107,000 pixels.
  Bytes one_row = root_codes(first_row, 8, false);
  one_row.pop_back();  // the data breaks off after the row
  struct Case {
    const char *name;
    Bytes file;
    int want;
  } const cases[] = {
      {"the file ends at the code size", screen(65535, 65535), IMG_ERR_READ},
      {"a terminator and nothing else", with(screen(40, 40), {0}), IMG_ERR_BAD_DATA},
      {"random bytes after the header", with(screen(3000, 3000), garbage), IMG_ERR_BAD_DATA},
      {"the data ends inside the first row",
       with(screen(1000, 10), root_codes({1, 2, 3, 4, 5, 6}, 8, false)), IMG_ERR_BAD_DATA},
      // One row cannot fill a picture of 13 million pixels: 4,800 bytes of
      // data at least, at the best LZW can do.
      {"one row of 65535", with(screen(200, 65535), one_row), IMG_ERR_READ},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.file);
    EXPECT_EQ(d.result, c.want);
    EXPECT_FALSE(d.header_seen);
    EXPECT_EQ(decode_to_slot(c.file), c.want);
  }
  // A whole image: the header goes out right before the first row.
  GifSpec s;
  s.data = root_codes({1, 2, 3, 4, 5, 6, 7, 8});
  Decoded d = decode(build(s));
  ASSERT_EQ(d.result, 0);
  EXPECT_TRUE(d.header_seen);
  EXPECT_EQ(d.rows_before_header, 0u);
  EXPECT_EQ(d.rows.size(), 2u);
}

// Field 2 in 0x42 gives a code size of 3: codes of 4 bits, clear 8 and end 9, which is how
// root_codes() packs the data here. If the stated size were used instead, these codes would be
// read at the wrong width. With two rows, interlacing leaves the order at 0, 1.
TEST(GifRead, CodeSizeReplacedAndFourBitValuesMasked) {
  // A code size of 0 or above 8 becomes the descriptor's size field + 1.
  for (int bad : {0, 9, 12}) {
    SCOPED_TRACE(bad);
    GifSpec s;
    s.descriptor_packed = 0x42;  // 8 entries (4 bits), interlaced
    s.min_code_size = bad;
    s.data = root_codes({1, 2, 3, 4, 5, 6, 7, 0}, 3);
    Decoded d = decode(build(s));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.rows, (std::vector<int>{0, 1}));
    ASSERT_EQ(d.data.size(), 2u);
    EXPECT_EQ(d.data[1], (Bytes{0x56, 0x70, 0, 0}));
  }
  // Indices above 15 in a 4-bit image stay inside their own nibble.
  GifSpec s;
  s.descriptor_packed = 0x03;
  // Only the low four bits count, the first pixel in the high nibble: FF and 01 give F1, 2A and F0
  // give A0.
  s.data = root_codes({0xFF, 0x01, 0x2A, 0xF0, 0x13, 0x13, 0x13, 0x13});
  Decoded d = decode(build(s));
  ASSERT_EQ(d.result, 0);
  ASSERT_EQ(d.data.size(), 2u);
  EXPECT_EQ(d.data[0], (Bytes{0xF1, 0xA0, 0, 0}));
  EXPECT_EQ(d.data[1], (Bytes{0x33, 0x33, 0, 0}));
}

TEST(GifRead, LongestStringsAndAFullTable) {
  // Every code is the next free one: strings of 2, 3, ... 3839 copies of
  // pixel 3 until the table holds 4096 entries. After that no entry is
  // added: 7 is a root and 4095 is still the longest string.
  CodeStream cs;
  // The expected pixels are built alongside the codes. Code c stands for c - 256 pixels: 2 for
  // 258, 3839 for 4095.
  std::vector<uint8_t> want;
  cs.put(256, 9);
  cs.put(3, 9);
  want.push_back(3);
  int width = 9;
  for (int code = 258; code < 4096; ++code) {
    cs.put(code, width);
    want.insert(want.end(), size_t(code - 256), 3);
    // The next code is code + 1, so the width grows when that no longer fits: after 511 to 10
    // bits, after 1023 to 11, after 2047 to 12. There it stays, as 12 bits are the most GIF
    // allows.
    if (code + 1 == (1 << width) && width < 12) ++width;
  }
  cs.put(7, 12);
  want.push_back(7);
  cs.put(4095, 12);
  want.insert(want.end(), 3839, 3);
  cs.put(257, 12);
  GifSpec s;
  // The pixels add up to 7,374,720, which is exactly 57,615 rows of 128, so no partial row is left
  // over. The stated height is larger, and the end code closes the image early with result 0. A
  // width of 128 also needs no row padding, so rows can be compared straight against `want`.
  s.width = 128;
  s.height = 65535;
  s.data = cs.blocks();
  Decoded d = decode(build(s));
  ASSERT_EQ(d.result, 0);
  ASSERT_EQ(d.rows.size(), want.size() / 128);
  // Counted rather than asserted per row, so that a fault gives one message instead of up to
  // 57,615.
  size_t mismatched = 0;
  for (size_t r = 0; r < d.rows.size(); ++r) {
    if (d.rows[r] != int(r)) ++mismatched;
    if (std::memcmp(d.data[r].data(), &want[r * 128], 128) != 0) ++mismatched;
  }
  EXPECT_EQ(mismatched, 0u);
}

// The passes take every 8th row from 0, every 8th from 4, every 4th from 2 and every 2nd from 1.
// For height 10 that is 0 8, then 4, then 2 6, then 1 3 5 7 9.
TEST(GifRead, InterlacedRowsComeInPassOrder) {
  struct Case {
    int height;
    std::vector<int> order;
  } const cases[] = {
      {1, {0}},
      {2, {0, 1}},
      {5, {0, 4, 2, 1, 3}},
      {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.height);
    std::vector<int> pixels;
    // The pixel value is 40 plus the position in the stream, so it shows that the nth row
    // delivered holds the nth row of data, whatever row number it carries.
    for (int i = 0; i < c.height; ++i) pixels.push_back(40 + i);
    GifSpec s;
    s.width = 1;
    s.height = c.height;
    s.descriptor_packed = 0x40;
    s.data = root_codes(pixels);
    Decoded d = decode(build(s));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.rows, c.order);
    for (size_t n = 0; n < d.rows.size(); ++n) EXPECT_EQ(d.data[n][0], 40 + int(n));
  }
  // Every height: each row exactly once, none past the last, even when
  // the data goes on.
  for (int h = 1; h <= 40; ++h) {
    // Five pixels too many, so the reader has to stop by the row count and not by the end of the
    // data.
    std::vector<int> pixels(size_t(h) + 5, 9);
    GifSpec s;
    s.width = 1;
    s.height = h;
    s.descriptor_packed = 0x40;
    s.data = root_codes(pixels);
    Decoded d = decode(build(s));
    std::vector<int> seen(size_t(h), 0);
    for (int r : d.rows) {
      // Fatal, because the row number is used as an index in the next statement.
      ASSERT_TRUE(r >= 0 && r < h) << "height " << h << " row " << r;
      ++seen[size_t(r)];
    }
    EXPECT_EQ(seen, std::vector<int>(size_t(h), 1)) << "height " << h;
  }
}

TEST(GifRead, TruncatedFilesDeliverTheRowsTheyHold) {
  for (const char *name : {"nb_plain", "nb_interlaced", "im_16"}) {
    SCOPED_TRACE(name);
    Bytes full = read_file(kData + name + ".gif");
    ASSERT_FALSE(full.empty());
    Decoded whole = decode(full);
    ASSERT_EQ(whole.result, 0);
    ASSERT_EQ(whole.rows.size(), 13u);
    // Cuts the file at each length from 0 to one byte short. A prefix may give rows or one of two
    // errors, but rows that do arrive must be the same as in the whole file.
    for (size_t n = 0; n < full.size(); ++n) {
      Bytes part(full.begin(), full.begin() + long(n));
      Decoded d = decode(part);
      if (d.result == 0) {
        // What arrives is what the whole file holds, in its order.
        ASSERT_LE(d.rows.size(), whole.rows.size()) << n;
        for (size_t r = 0; r < d.rows.size(); ++r) {
          ASSERT_EQ(d.rows[r], whole.rows[r]) << n;
          ASSERT_EQ(d.data[r], whole.data[r]) << n;
        }
      } else {
        EXPECT_TRUE(d.result == IMG_ERR_READ || d.result == IMG_ERR_BAD_DATA) << n;
      }
      // The slot road gets the same prefix. The outcome is not checked further, but a slot that
      // was made has to be given back before the next round.
      int handle = decode_to_slot(part);
      if (handle >= 100) IMG_delete_bitmap(handle);
    }
  }
}

TEST(GifRead, AnimationDelay) {
  auto with_ext = [](Bytes e) {
    GifSpec s;
    s.extensions = std::move(e);
    s.data = root_codes({1, 2, 3, 4, 5, 6, 7, 8});
    return build(s);
  };
  Bytes two = graphic_control(0, 10, 0);
  Bytes second = graphic_control(1, 0x0102, 3);
  two.insert(two.end(), second.begin(), second.end());
  Bytes cut = with_ext(graphic_control(0, 25, 0));
  // The six bytes kept include both delay bytes; the index and the terminator are missing. An
  // incomplete block therefore does not count, even though its delay could be read.
  cut.resize(13 + 12 + 6);  // ends inside the control block
  Bytes after = with_ext(graphic_control(0, 33, 0));
  // The control block is whole and nothing follows. Its delay still counts, so the query does not
  // need an image to be there.
  after.resize(13 + 12 + 8);  // ends right after it
  // The delay is a 16-bit value taken as signed: 0xFFFE comes back as -2. With several blocks the
  // last one holds, here 0x0102 = 258 over 10.
  struct Case {
    const char *name;
    Bytes file;
    int want;
  } const cases[] = {
      {"no control extension", with_ext({}), IMG_ERR_NO_ANIM_DELAY},
      {"one control extension", with_ext(graphic_control(0, 500, 0)), 500},
      {"the last one wins", with_ext(two), 0x0102},
      {"read as signed", with_ext(graphic_control(0, 0xFFFE, 0)), -2},
      {"a comment only", with_ext({0x21, 0xFE, 1, 'x', 0}), IMG_ERR_NO_ANIM_DELAY},
      {"ends inside the first one", cut, IMG_ERR_NO_ANIM_DELAY},
      {"ends after it", after, 33},
      {"short header", Bytes{'G', 'I', 'F', '8', '9', 'a', 1}, IMG_ERR_READ},
      {"not a GIF", Bytes(20, 'x'), IMG_ERR_UNKNOWN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MemStream m(c.file);
    EXPECT_EQ(gif_get_anim_delay(m.s), c.want);
  }
  // Through the public query on a file.
  std::string d = temp_dir("delay");
  write_bytes(d + "/a.gif", with_ext(graphic_control(0, 7, 0)));
  EXPECT_EQ(IMGLOW_get_anim_delay((d + "/a.gif").c_str()), 7);
  EXPECT_EQ(IMGLOW_get_anim_delay((kData + "nb_plain.gif").c_str()), IMG_ERR_NO_ANIM_DELAY);
}

// ---- The writers -----------------------------------------------------------

namespace {

using save_fixture::make_slot;
using save_fixture::pixel_rgb;
using save_fixture::slot_dib;

using save_fixture::Saved;
using save_fixture::save_to_memory;

// A slot of the given depth; `noisy` fills it with scattered values that
// make long code streams.
int writer_slot(int width, int height, int bits, bool noisy, bool transparent) {
  int handle = make_slot(width, height, bits);
  BitmapHeaderBlock *dib = slot_dib(handle);
  if (noisy) {
    uint32_t seed = 99;
    uint8_t *p = dib_pixels(dib);
    // Fills the rows including their padding. Any byte is valid: at 8 bits it is one index, at 4
    // bits two. 11 bytes out of 44 change slowly, which gives the encoder repeated strings next to
    // the noise.
    for (int64_t i = 0; i < int64_t(dib_bytes_per_line(width, bits)) * height; ++i) {
      seed = seed * 1664525u + 1013904223u;
      p[i] = (i / 11) % 4 == 0 ? uint8_t(i / 50) : uint8_t(seed >> 24);
    }
  }
  if (transparent) dib->colours_used = IMG_TRANSPARENT_FLAG | 3;
  return handle;
}

// Counts pixels whose colours differ, over the size of slot `a`. The other image must be at least
// that large, as its own size is not looked at. `bottom_up` describes the row order of the second
// image only.
int mismatches(int a, const BitmapHeaderBlock *b_dib, const uint8_t *b_pixels, bool bottom_up) {
  const BitmapHeaderBlock *dib = slot_dib(a);
  int bad = 0;
  for (int y = 0; y < dib->height; ++y)
    for (int x = 0; x < dib->width; ++x)
      if (!(pixel_rgb(dib, dib_pixels(const_cast<BitmapHeaderBlock *>(dib)), x, y) ==
            pixel_rgb(b_dib, b_pixels, x, y, bottom_up)))
        ++bad;
  return bad;
}

struct WriteCase {
  int width, height, bits;
  bool noisy, transparent;
};

// Odd widths at 4 bits leave half a byte unused at the end of a row. A width of 1 makes a row of a
// single code's worth of pixels, and the two noisy images need many sub-blocks.
const WriteCase kWrites[] = {
    {1, 1, 8, false, false},  {3, 2, 4, false, false},   {37, 13, 4, false, false},
    {37, 13, 8, false, true}, {1, 40, 8, false, false},  {301, 203, 8, true, false},
    {300, 77, 4, true, true},
};

}  // namespace

TEST(GifWrite, FilesReadBackPixelEqualInGiftopnm) {
  if (!save_fixture::have_tool("giftopnm") || !save_fixture::have_tool("ppmtoppm"))
    GTEST_SKIP() << "netpbm is not installed";
  std::string d = temp_dir("giftopnm");
  for (const WriteCase &c : kWrites) {
    // Code 4 writes the rows from top to bottom, 44 writes them interlaced.
    for (int code : {4, 44}) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits << " code "
                                      << code);
      int handle = writer_slot(c.width, c.height, c.bits, c.noisy, c.transparent);
      // The height is not part of the name, so 1 x 1 and 1 x 40 share a path. That works because
      // each file is read back before the next one is written.
      std::string path = d + "/w" + std::to_string(c.width) + "_" + std::to_string(c.bits) + "_" +
                         std::to_string(code) + ".gif";
      ASSERT_EQ(IMG_save_bitmap(handle, path.c_str(), code), 0);
      save_fixture::Pnm image;
      ASSERT_TRUE(save_fixture::read_with_tool("giftopnm", path, &image)) << image.errors;
      // Succeeding is not enough: a warning from giftopnm about the file fails the test too.
      EXPECT_EQ(image.errors, "");
      ASSERT_EQ(image.width, c.width);
      ASSERT_EQ(image.height, c.height);
      int bad = 0;
      const BitmapHeaderBlock *dib = slot_dib(handle);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          if (!(image.at(x, y) ==
                pixel_rgb(dib, dib_pixels(const_cast<BitmapHeaderBlock *>(dib)), x, y)))
            ++bad;
      EXPECT_EQ(bad, 0);
      IMG_delete_bitmap(handle);
    }
  }
}

TEST(GifWrite, FilesReadBackInOurReader) {
  for (const WriteCase &c : kWrites) {
    for (int code : {4, 44}) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits << " code "
                                      << code);
      int handle = writer_slot(c.width, c.height, c.bits, c.noisy, c.transparent);
      Saved saved = save_to_memory(handle, code);
      ASSERT_EQ(saved.error, 0);
      void *block = IMGLOW_global_alloc(saved.bytes.size());
      std::memcpy(block, saved.bytes.data(), saved.bytes.size());
      // The two save codes must be recognisable from the file's bytes alone, which rests on the
      // interlace bit.
      EXPECT_EQ(IMGLOW_get_filetype_mem(block), code);
      IMGLOW_global_free(block);
      int copy = decode_to_slot(saved.bytes);
      ASSERT_GE(copy, 100);
      const BitmapHeaderBlock *back = slot_dib(copy);
      EXPECT_EQ(back->bits, c.bits);
      EXPECT_EQ(back->colours_used, c.transparent ? IMG_TRANSPARENT_FLAG | 3 : 0u);
      EXPECT_EQ(mismatches(handle, back, dib_pixels(const_cast<BitmapHeaderBlock *>(back)), true),
                0);
      // Data sub-blocks: all but the last hold 252 to 254 bytes.
      const Bytes &b = saved.bytes;
      // Skips to the first length byte: header, global table, control block if there is one,
      // descriptor, code size. For 8 bits with transparency that is 13 + 768 + 8 + 10 + 1 = 800.
      size_t at = 13 + 3 * (size_t(1) << c.bits) + (c.transparent ? 8 : 0) + 10 + 1;
      std::vector<int> sizes;
      while (at < b.size() && b[at] != 0) {
        sizes.push_back(b[at]);
        at += b[at] + 1u;
      }
      // `at` is on the terminator, and the trailer must be the one byte behind it.
      ASSERT_EQ(at + 2, b.size());
      EXPECT_EQ(b.back(), 0x3B);
      // Written as i + 1 < size() so that an empty list does not wrap around below zero.
      for (size_t i = 0; i + 1 < sizes.size(); ++i) {
        EXPECT_GE(sizes[i], 252);
        EXPECT_LE(sizes[i], 254);
      }
      IMG_delete_bitmap(copy);
      IMG_delete_bitmap(handle);
    }
  }
}

TEST(GifWrite, HeaderBytesAndTheSmallestImage) {
  int handle = make_slot(1, 1, 8);  // one pixel of index 0
  Saved plain = save_to_memory(handle, 4);
  ASSERT_EQ(plain.error, 0);
  const Bytes &p = plain.bytes;
  // 799 bytes: header, 256 entries, descriptor, then 8 for the code size, a length byte, four
  // bytes of codes, the terminator and the trailer.
  ASSERT_EQ(p.size(), 13u + 768 + 10 + 8);
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 13),
            (Bytes{'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0x87, 0, 0}));
  // Entry 1 starts three bytes into the table, stored red, green, blue.
  EXPECT_EQ(p[13 + 3], slot_dib(handle)->palette[1].red);
  EXPECT_EQ(p[13 + 5], slot_dib(handle)->palette[1].blue);
  // The 7 repeats the depth although no local table follows. Our reader takes the depth from this
  // field, so an 8-bit slot comes back as 8 bits.
  EXPECT_EQ(Bytes(p.begin() + 781, p.begin() + 791), (Bytes{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x07}));
  // Clear code 256, pixel 0, end code 257 at 9 bits each.
  EXPECT_EQ(Bytes(p.begin() + 791, p.end()), (Bytes{8, 4, 0x00, 0x01, 0x04, 0x04, 0, 0x3B}));

  slot_dib(handle)->colours_used = IMG_TRANSPARENT_FLAG | 3;
  Saved marked = save_to_memory(handle, 44);
  ASSERT_EQ(marked.error, 0);
  const Bytes &m = marked.bytes;
  // Transparency adds just the 8 bytes of the control block, between table and descriptor. The
  // descriptor moves from 781 to 789, and the signature changes to 89a because that version
  // introduced the block.
  ASSERT_EQ(m.size(), p.size() + 8);
  EXPECT_EQ(Bytes(m.begin(), m.begin() + 6), (Bytes{'G', 'I', 'F', '8', '9', 'a'}));
  EXPECT_EQ(Bytes(m.begin() + 781, m.begin() + 789), (Bytes{0x21, 0xF9, 4, 1, 0, 0, 3, 0}));
  EXPECT_EQ(m[789 + 9], 0x47);  // 8 bits, interlaced
  IMG_delete_bitmap(handle);

  int four = make_slot(5, 3, 4);
  Saved f = save_to_memory(four, 4);
  ASSERT_EQ(f.error, 0);
  EXPECT_EQ(f.bytes[10], 0x83);
  // 16 entries take 48 bytes, so the descriptor starts at 61 and its packed byte is at 70. Field 3
  // is what makes the reader return 4 bits.
  EXPECT_EQ(f.bytes[13 + 48 + 9], 0x03);
  EXPECT_EQ(f.bytes[13 + 48 + 10], 4);  // minimum code size
  IMG_delete_bitmap(four);
}

// The writers accept 4 and 8 bits only. The other depths have to be refused and not converted
// silently.
TEST(GifWrite, RefusedDepths) {
  for (int bits : {1, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    int handle = make_slot(4, 2, bits, bits == 32 ? IMG_COMPRESSION_BGRX : 0);
    for (int code : {4, 44}) EXPECT_EQ(save_to_memory(handle, code).error, IMG_ERR_DEPTH);
    IMG_delete_bitmap(handle);
  }
}

namespace {

// A stream whose writes fail once `budget` bytes have gone out.
struct FailingSink {
  StreamRecord record{};
  int64_t budget = 0;
  Bytes written;
};

int failing_write(StreamRecord *s, const void *data, int n) {
  auto *f = reinterpret_cast<FailingSink *>(s);
  // All or nothing: a write that would cross the budget stores no byte. A smaller one may still
  // fit afterwards, so the writer has to keep hold of the failure itself.
  if (int64_t(f->written.size()) + n > f->budget) return -1;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  f->written.insert(f->written.end(), p, p + n);
  return n;
}

// `fail_at` is the number of rows handed out before the source fails; -1 is never reached, so it
// never fails.
struct SourceLog {
  std::vector<int> rows;
  int fail_at = -1;
  int width = 0;
};
// logging_source() has no pointer of its own to a log, so it goes through this global. It points
// at a local of the running test and must be set before the writer is called.
SourceLog *g_log = nullptr;

int logging_source(SaveFrame *, uint8_t *buffer, int row, int length) {
  if (int(g_log->rows.size()) == g_log->fail_at) return IMG_ERR_NO_RESULT;
  g_log->rows.push_back(row);
  std::memset(buffer, 0, size_t(length));
  // Puts the row number into the pixels, so the decoded file shows which source row landed where.
  // This holds up to row 15, the most a nibble can carry.
  buffer[0] = uint8_t(row * 16 + 1);  // 4-bit: high nibble row, low nibble 1
  return 0;
}

// A header with a grey palette and no pixels behind it; the rows come from logging_source().
BitmapHeaderBlock four_bit_header(int width, int height) {
  BitmapHeaderBlock h{};
  h.size = IMG_HEADER_BYTES;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bits = 4;
  for (int i = 0; i < 16; ++i) h.palette[i] = PaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  return h;
}

}  // namespace

TEST(GifWrite, InterlacedRowOrderAndRowSourceFailure) {
  for (int height : {5, 10}) {
    SCOPED_TRACE(height);
    BitmapHeaderBlock h = four_bit_header(2, height);
    FailingSink sink;
    sink.record.kind = STREAM_FILE;
    sink.record.write_op = failing_write;
    sink.budget = 1 << 20;
    SourceLog log;
    g_log = &log;
    SaveFrame frame{};
    ASSERT_EQ(gif_write_interlaced(&sink.record, &h, logging_source, &frame), 0);
    std::vector<int> want;
    // The expected order comes from gif_interlace_row() itself. The check on want[1] ties it to
    // fixed numbers, 4 for height 5 and 8 for height 10.
    for (int n = 0; n < height; ++n) want.push_back(gif_interlace_row(n, height));
    EXPECT_EQ(log.rows, want);
    EXPECT_EQ(want[1], height == 5 ? 4 : 8);
    // The file delivers the same rows in the same order.
    Decoded d = decode(sink.written);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.rows, want);
    for (size_t n = 0; n < d.rows.size(); ++n) EXPECT_EQ(d.data[n][0], d.rows[n] * 16 + 1);
  }
  // A failing row source fails the save.
  BitmapHeaderBlock h = four_bit_header(2, 6);
  FailingSink sink;
  sink.record.kind = STREAM_FILE;
  sink.record.write_op = failing_write;
  sink.budget = 1 << 20;
  SourceLog log;
  log.fail_at = 3;
  g_log = &log;
  SaveFrame frame{};
  // The source's own code, IMG_ERR_NO_RESULT, does not get through; the caller sees a write error.
  // Three logged rows show that the writer stops at the first failure and does not ask again.
  EXPECT_EQ(gif_write(&sink.record, &h, logging_source, &frame), IMG_ERR_WRITE);
  EXPECT_EQ(log.rows.size(), 3u);
}

TEST(GifWrite, EveryShortWriteFails) {
  int handle = writer_slot(301, 40, 8, true, true);
  Saved whole = save_to_memory(handle, 4);
  ASSERT_EQ(whole.error, 0);
  const int64_t size = int64_t(whole.bytes.size());
  SaveJob job;
  ASSERT_EQ(save_job_begin(&job, handle, 4, false), 0);
  // The budgets end in different parts of the file: in the signature, before and inside the table,
  // after the control block (789), inside the descriptor, after the code size (800), within the
  // codes, and just before the trailer. One byte short must still fail; the exact size must
  // succeed.
  for (int64_t budget : {int64_t(0), int64_t(5), int64_t(13), int64_t(500), int64_t(13 + 768 + 8),
                         int64_t(13 + 768 + 8 + 5), int64_t(13 + 768 + 8 + 11), size / 2, size - 3,
                         size - 1, size}) {
    SCOPED_TRACE(budget);
    FailingSink sink;
    sink.record.kind = STREAM_FILE;
    sink.record.write_op = failing_write;
    sink.budget = budget;
    // The same job is used for each budget, so its row source has to deliver the rows from the
    // start again. The last round proves this, as its output must equal the file saved at the
    // beginning.
    EXPECT_EQ(gif_write(&sink.record, job.header, job.source, &job.frame),
              budget == size ? 0 : IMG_ERR_WRITE);
    if (budget == size) {
      EXPECT_EQ(sink.written, whole.bytes);
    }
  }
  // The job was begun on this slot, so it is ended before the slot is deleted.
  save_job_end(&job);
  IMG_delete_bitmap(handle);
}
