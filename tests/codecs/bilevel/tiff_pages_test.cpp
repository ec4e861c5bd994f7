// TIFF page queries and whole-page moves: page counts, orientation and tags
// against tiffinfo, pages appended and extracted against tiffsplit and
// tiffcmp, and hand-made directories that loop, lie or overflow.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/image_info.h"
#include "core/memory.h"
#include "core/page_ops.h"
#include "core/readers.h"
#include "core/stream.h"
#include "korvex.h"
#include "tests/codecs/bilevel/tiff_tool_util.h"
#include "tests/probe_test_util.h"
#include "tests/core/save_fixture.h"

namespace {

using tiff_tools::run;
using tiff_tools::tool_output;

// Tests that compare against outside programs skip unless the five found here are present. tiffset
// is checked separately by the one test that calls it.
bool have_tools() {
  return save_fixture::have_tool("tiffinfo") && save_fixture::have_tool("tiffsplit") &&
         save_fixture::have_tool("tiffcmp") && save_fixture::have_tool("convert") &&
         save_fixture::have_tool("tiffcp");
}

// Copies a file's bytes into a block from the library's own allocator, as IMGLOW_append_page is
// given. The caller releases it with IMGLOW_global_free. Null comes back when the allocation
// fails.
void *library_block(const std::string &bytes) {
  void *block = IMGLOW_global_alloc(bytes.size());
  if (block) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

// The verdict is tiffcmp's exit status alone. Its report of the differences is thrown away, so a
// failure here says only that the pages differ.
bool tiffcmp_equal(const std::string &a, const std::string &b) {
  return run("tiffcmp '" + a + "' '" + b + "' >/dev/null 2>&1");
}

// ---- Hand-made files ------------------------------------------------------------

struct Entry {
  // One directory entry. `value` is the value itself when it fits in four bytes, otherwise the
  // file offset of the data: a rational (type 5) or three 16-bit numbers have to be stored with
  // append() first.
  uint16_t tag, type;
  uint32_t count, value;
};

// A TIFF of the byte order with one directory per entry list, each
// directory's data (`extra`) placed after it. `links` overrides the next
// offsets: -1 keeps the chain, k points directory i at directory k.
class HandMade {
 public:
  // Writes the eight header bytes with a first-directory offset of 0, which the first directory()
  // call fills in. The explicit length 8 is needed because the literals hold zero bytes that would
  // otherwise end the string.
  explicit HandMade(bool big = false) : big_(big) {
    bytes_ = big ? std::string("MM\0*\0\0\0\0", 8) : std::string("II*\0\0\0\0\0", 8);
  }
  // Overwrites two bytes that must already exist, in the file's byte order; the bits above the low
  // 16 are dropped.
  void put16(size_t at, uint32_t v) {
    if (big_) {
      bytes_[at] = char(v >> 8);
      bytes_[at + 1] = char(v);
    } else {
      bytes_[at] = char(v);
      bytes_[at + 1] = char(v >> 8);
    }
  }
  // The shifts run 24, 16, 8, 0 for big-endian and 0, 8, 16, 24 for little-endian. The four bytes
  // must already exist.
  void put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + size_t(i)] = char(v >> (big_ ? 24 - 8 * i : 8 * i));
  }
  // Stores data at the next even offset, padding with one zero byte if needed, and returns that
  // offset for use in an Entry. In a new file the first call returns 8, right after the header.
  size_t append(const std::string &data) {
    if (bytes_.size() & 1) bytes_.push_back('\0');
    const size_t at = bytes_.size();
    bytes_ += data;
    return at;
  }
  // Adds a directory; returns its offset.
  size_t directory(const std::vector<Entry> &entries) {
    if (bytes_.size() & 1) bytes_.push_back('\0');
    const size_t at = bytes_.size();
    // Two bytes of entry count, twelve for each entry and four for the next offset: the ten
    // entries of bilevel_page() take 126 bytes. The zero fill leaves the next offset 0, so the
    // chain ends here until another directory is added or link() is called.
    bytes_.resize(at + 2 + 12 * entries.size() + 4, '\0');
    put16(at, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      const size_t e = at + 2 + 12 * i;
      put16(e, entries[i].tag);
      put16(e + 2, entries[i].type);
      put32(e + 4, entries[i].count);
      // A single 16-bit value belongs in the first two bytes of the four-byte field. Written by
      // put32 in a big-endian file, 8 would become 00 00 00 08 and read back as 0. Arrays of
      // 16-bit values take the other branch, since there the field is an offset.
      if (entries[i].type == 3 && entries[i].count == 1) put16(e + 8, entries[i].value);
      else put32(e + 8, entries[i].value);
    }
    // The header at offset 4 points at the first directory; each later one is linked from the next
    // offset of the directory before it. This has to run before the push_back calls below, while
    // back() is still the previous directory.
    if (dirs_.empty()) put32(4, uint32_t(at));
    else put32(dirs_.back() + 2 + 12 * count_.back(), uint32_t(at));
    dirs_.push_back(at);
    count_.push_back(entries.size());
    return at;
  }
  // Takes directory indexes, not offsets, and both directories must exist already. Call it after
  // the last directory(), because adding another one overwrites the next offset of the directory
  // that was last.
  void link(size_t from, size_t to) { put32(dirs_[from] + 2 + 12 * count_[from], uint32_t(dirs_[to])); }
  const std::string &bytes() const { return bytes_; }

 private:
  bool big_;
  std::string bytes_;
  // Parallel lists: the offset of each directory and its number of entries, which together locate
  // its next-offset field.
  std::vector<size_t> dirs_, count_;
};

// The minimal entries of a 1-bit uncompressed page of 8 x 2 pixels whose
// strip is at `strip`.
std::vector<Entry> bilevel_page(uint32_t strip, int compression = 1, uint16_t orientation = 1) {
  // Entries stand in ascending tag order, as TIFF asks, so tests append only tags above 279. Eight
  // 1-bit pixels make one byte a row, hence two bytes for the two rows in tag 279.
  return {{256, 3, 1, 8},     {257, 3, 1, 2},   {258, 3, 1, 1}, {259, 3, 1, uint32_t(compression)},
          {262, 3, 1, 0},     {273, 4, 1, strip}, {274, 3, 1, orientation},
          {277, 3, 1, 1},     {278, 3, 1, 2},   {279, 4, 1, 2}};
}

// The pages' queries each get the stream rewound.
class Memory : public probetest::MemoryStream {
 public:
  using probetest::MemoryStream::MemoryStream;
  StreamRecord *get() const { return rewound(); }
};

}  // namespace

TEST(TiffPages, ChainsThatLoopEndTheCount) {
  // The last of three directories points back at the first, the second or itself. A reader that
  // followed the links without remembering where it had been would not stop.
  for (int loop_to : {0, 1, 2}) {
    SCOPED_TRACE("last directory points at directory " + std::to_string(loop_to));
    HandMade f;
    const size_t strip = f.append(std::string("\xFF\x00", 2));
    // Only the middle page has orientation 6, a quarter turn, so the answer 90 below shows that
    // page 1 was really reached.
    for (int i = 0; i < 3; ++i) f.directory(bilevel_page(uint32_t(strip), 1, i == 1 ? 6 : 1));
    f.link(2, size_t(loop_to));
    Memory m(f.bytes());
    EXPECT_EQ(tiff_page_count(m.get()), 3);
    EXPECT_EQ(tiff_orientation_page(m.get(), 1), 90);
    // Pages count from zero, so 3 is the first one missing. Following the loop would find a
    // directory there, yet the answer must be the page error, as for pages 5 and 4 below.
    EXPECT_EQ(tiff_orientation_page(m.get(), 3), IMG_ERR_PAGE);
    int value = 0;
    uint8_t buffer[8];
    EXPECT_EQ(tiff_get_tag(m.get(), 256, &value, buffer, sizeof buffer, 5), IMG_ERR_PAGE);
    int size = 0;
    uint8_t *page = tiff_extract_page(m.get(), 4, &size);
    EXPECT_EQ(page, nullptr);
    // With a null result, the size argument carries the error code.
    EXPECT_EQ(size, IMG_ERR_PAGE);
  }
}

TEST(TiffPages, RationalsAndSizesFromTheFileAreBounded) {
  HandMade f;
  // XResolution 300/1, YResolution n/0, a numerator of INT_MIN over -1, an
  // Artist text, a profile larger than the file.
  const size_t x = f.append(std::string("\x2C\x01\0\0\x01\0\0\0", 8));
  const size_t y = f.append(std::string("\x07\0\0\0\0\0\0\0", 8));
  // INT_MIN over -1 has no int result, and a plain signed division can trap on it. The test
  // expects INT_MIN back.
  const size_t z = f.append(std::string("\0\0\0\x80\xFF\xFF\xFF\xFF", 8));
  const size_t artist = f.append(std::string("Somebody Else\0", 14));
  // The strip offset reuses the first rational's bytes; the pixels play no part in these queries.
  std::vector<Entry> page = bilevel_page(uint32_t(x));
  page.insert(page.end(), {{282, 5, 1, uint32_t(x)}, {283, 5, 1, uint32_t(y)},
                           {315, 2, 14, uint32_t(artist)}, {318, 5, 1, uint32_t(z)},
                           {34675, 7, 0x7FFFFFF0u, uint32_t(x)}});
  f.directory(page);
  Memory m(f.bytes());
  int value = -1;
  uint8_t buffer[32] = {};
  EXPECT_EQ(tiff_get_tag(m.get(), 282, &value, buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(value, 300);
  EXPECT_EQ(tiff_get_tag(m.get(), 283, &value, buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(value, 7) << "a zero denominator leaves the numerator";
  EXPECT_EQ(tiff_get_tag(m.get(), 318, &value, buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(value, INT_MIN);
  // A number tag returns 0 and fills `value`, while a text tag returns the bytes copied. The text
  // has 14 bytes and the limit is 10, so ten arrive with no terminating zero, which is why the
  // string below is built with a length.
  EXPECT_EQ(tiff_get_tag(m.get(), 315, &value, buffer, 10, 0), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 10), "Somebody E");
  // Starts at -1 so that the 0 expected below proves the call wrote it. The profile claims
  // 0x7FFFFFF0 bytes, far beyond the file.
  int length = -1;
  EXPECT_EQ(tiff_get_icc_profile(m.get(), 0, &length), nullptr);
  EXPECT_EQ(length, 0);
}

// Old-style JPEG pointers each copy the data they point at: a table of a
// thousand pointers at the whole file is refused, not a page of megabytes.
TEST(TiffPages, ExtractedJpegPointersAreBounded) {
  HandMade f;
  const size_t strip = f.append(std::string(4000, '\x55'));
  std::string pointers;
  // Each pointer is offset 0, the start of the file. With the length of 6000 from tag 514, a
  // thousand copies would come to 6,000,000 bytes out of a file of 8158.
  for (int k = 0; k < 1000; ++k) pointers += std::string("\0\0\0\0", 4);
  const size_t table = f.append(pointers);
  // Compression 6 is old-style JPEG, which gives tags 513 and 514 their meaning as pointer and
  // length.
  std::vector<Entry> page = bilevel_page(uint32_t(strip), 6);
  page.push_back({513, 4, 1000, uint32_t(table)});
  page.push_back({514, 4, 1, 6000});
  f.directory(page);
  Memory m(f.bytes());
  int size = 0;
  uint8_t *out = tiff_extract_page(m.get(), 0, &size);
  EXPECT_EQ(out, nullptr) << size << " bytes from " << f.bytes().size();
  mem_free(out);
}

TEST(TiffPages, PrivateCompressionsAreProbed) {
  struct Case {
    int compression;
    // The expected answer: 1 for a compression the probe takes as its own, the compression number
    // itself for 23456, and an error for plain uncompressed data.
    int result;
  } cases[] = {{32010, 1}, {34661, 1}, {23456, 23456}, {1, IMG_ERR_UNKNOWN}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.compression);
    HandMade f;
    const size_t strip = f.append(std::string("\xAB\xCD", 2));
    // The bytes C8 00 00 00 over 1 make 200, the resolution expected for both directions.
    const size_t res = f.append(std::string("\xC8\0\0\0\x01\0\0\0", 8));
    std::vector<Entry> page = bilevel_page(uint32_t(strip), c.compression);
    page.insert(page.end(), {{282, 5, 1, uint32_t(res)}, {283, 5, 1, uint32_t(res)}});
    f.directory(page);
    Memory m(f.bytes());
    int width = 0, height = 0, x_dpi = 0, y_dpi = 0, bits = 0;
    // One pointer is kept for the call and the position check after it: another m.get() would
    // rewind the stream and lose the position the probe left.
    StreamRecord *s = m.get();
    EXPECT_EQ(tiff_probe_private_compression(s, &width, &height, &x_dpi, &y_dpi, &bits, 0), c.result);
    if (c.result == 1) {
      EXPECT_EQ(width, 8);
      EXPECT_EQ(height, 2);
      EXPECT_EQ(bits, 1);
      EXPECT_EQ(x_dpi, 200);
      EXPECT_EQ(y_dpi, 200);
      // A seek of 0 from the current position moves nothing and reports where the stream stands.
      EXPECT_EQ(stream_seek(s, 0, 1), int64_t(strip)) << "left at the first strip";
    }
    EXPECT_EQ(tiff_probe_private_compression(m.get(), &width, &height, &x_dpi, &y_dpi, &bits, 1),
              IMG_ERR_PAGE);
  }
  // A tiled page on the way is passed like any other: page 1 is probed, not
  // the tiled page 0 before it.
  HandMade f;
  const size_t strip = f.append(std::string("\xAB\xCD", 2));
  std::vector<Entry> tiled = bilevel_page(uint32_t(strip));
  // Tags 322 to 324 give tile width, tile height and tile offsets, which make this a tiled page
  // although its strip entries remain.
  tiled.insert(tiled.end(), {{322, 3, 1, 16}, {323, 3, 1, 16}, {324, 4, 1, uint32_t(strip)}});
  f.directory(tiled);
  std::vector<Entry> second = bilevel_page(uint32_t(strip), 32010);
  // Entry 0 is the width. With 24 instead of 8, the result tells the second page from the tiled
  // one before it.
  second[0].value = 24;
  f.directory(second);
  Memory m(f.bytes());
  int width = 0, height = 0, x_dpi = 0, y_dpi = 0, bits = 0;
  EXPECT_EQ(tiff_probe_private_compression(m.get(), &width, &height, &x_dpi, &y_dpi, &bits, 1), 1);
  EXPECT_EQ(width, 24);
  EXPECT_EQ(tiff_probe_private_compression(m.get(), &width, &height, &x_dpi, &y_dpi, &bits, 2),
            IMG_ERR_PAGE);

  Memory not_tiff(std::string("GIF89a\0\0\0\0", 10));
  int w, h, xd, yd, b;
  EXPECT_EQ(tiff_probe_private_compression(not_tiff.get(), &w, &h, &xd, &yd, &b, 0), IMG_ERR_UNKNOWN);
}

TEST(TiffPages, ExtractedBigEndianPageIsLittleEndianWithItsValues) {
  // A page whose 16-bit BitsPerSample array and colour values must be
  // swapped and whose strip bytes must not.
  HandMade f(true);
  const size_t strip = f.append(std::string("\x01\x02\x03\x04\x05\x06", 6));
  // Three 16-bit values of 8 in big-endian order. Their six bytes do not fit in an entry, so tag
  // 258 holds this offset and the extraction has to move and swap them.
  const size_t bits = f.append(std::string("\0\x08\0\x08\0\x08", 6));
  // A page in front of the wanted one, so extracting page 1 has to follow the chain and still give
  // a file of one page.
  f.directory(bilevel_page(uint32_t(strip)));
  // Two RGB pixels in one row: 2 x 3 samples of one byte give the six bytes of tag 279.
  f.directory({{256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 3, uint32_t(bits)}, {259, 3, 1, 1},
               {262, 3, 1, 2}, {273, 4, 1, uint32_t(strip)}, {277, 3, 1, 3}, {278, 3, 1, 1},
               {279, 4, 1, 6}});
  Memory m(f.bytes());
  int size = 0;
  uint8_t *page = tiff_extract_page(m.get(), 1, &size);
  ASSERT_NE(page, nullptr);
  ASSERT_GT(size, 8);
  const std::string out(reinterpret_cast<char *>(page), size_t(size));
  mem_free(page);
  EXPECT_EQ(out.substr(0, 4), std::string("II*\0", 4));
  Memory back(out);
  // Reads the entry count by hand at offset 8, so the test relies on the extracted directory
  // following the header directly. Entries then start at 10, each with its value field eight bytes
  // in, at 18 + 12 * i.
  const uint16_t entries = uint16_t(uint8_t(out[8]) | uint8_t(out[9]) << 8);
  uint32_t bits_at = 0;
  for (uint16_t i = 0; i < entries; ++i)
    if (out[10 + 12 * i] == 2 && out[11 + 12 * i] == 1) std::memcpy(&bits_at, &out[18 + 12 * i], 4);
  ASSERT_GT(bits_at, 0u);
  EXPECT_EQ(out.substr(bits_at, 6), std::string("\x08\0\x08\0\x08\0", 6));
  int value = 0;
  uint8_t buffer[8] = {};
  EXPECT_EQ(tiff_get_tag(back.get(), 273, &value, buffer, sizeof buffer, 0), 0);
  // Samples of 8 bits have no byte order, so the strip must come out unchanged although everything
  // around it was swapped.
  EXPECT_EQ(out.substr(size_t(value), 6), std::string("\x01\x02\x03\x04\x05\x06", 6));
  EXPECT_EQ(tiff_page_count(back.get()), 1);

  int rc = 0;
  Memory not_tiff(std::string("BM\0\0\0\0\0\0\0\0", 10));
  EXPECT_EQ(tiff_extract_page(not_tiff.get(), 0, &rc), nullptr);
  EXPECT_EQ(rc, IMG_ERR_UNKNOWN);
}

TEST(TiffPages, TenAppendsAgreeWithTheTools) {
  if (!have_tools()) GTEST_SKIP() << "libtiff-tools or ImageMagick is not installed";
  const std::string d = save_fixture::temp_folder("tiff_pages_append");
  const std::string path = d + "/ten.tif";
  // A file left by an earlier run would be extended and spoil the count of ten; without it, the
  // first append has to start a new file.
  std::remove(path.c_str());
  // Sources of every layout: compressions, big-endian, the directory after
  // the data (tiffcp) and a page with its own orientation.
  const char *sources[] = {
      "-size 40x30 gradient:red-blue -define tiff:endian=msb -compress none",
      "-size 33x17 plasma:fractal -seed 3 -compress lzw",
      "-size 64x48 gradient: -depth 8 -compress zip",
      "-size 20x20 pattern:checkerboard -monochrome -compress group4",
      "-size 21x13 xc:orange -compress rle",
      "-size 50x9 gradient:green-yellow -depth 8 -define tiff:endian=msb -compress lzw",
      "-size 77x5 pattern:gray50 -monochrome -compress fax",
      "-size 16x16 xc:navy -type palette -compress none",
      "-size 31x29 plasma: -seed 5 -compress jpeg -quality 90",
      "-size 12x40 gradient:white-black -colorspace gray -orient RightTop -compress none",
  };
  std::vector<std::string> made;
  for (size_t i = 0; i < 10; ++i) {
    const std::string one = d + "/src" + std::to_string(i) + ".tif";
    ASSERT_TRUE(run("convert " + std::string(sources[i]) + " '" + one + "' 2>/dev/null")) << sources[i];
    std::string src = one;
    // `src` then names the tiffcp copy, and `made` records that path, so the later comparison uses
    // the exact file that was appended.
    if (i == 4 || i == 7) {  // tiffcp writes the directory after the strips
      src = d + "/cp" + std::to_string(i) + ".tif";
      ASSERT_TRUE(run("tiffcp '" + one + "' '" + src + "'"));
    }
    made.push_back(src);
    void *block = library_block(save_fixture::read_file(src));
    ASSERT_GT(IMGLOW_append_page(path.c_str(), block), 0) << sources[i];
    // The block still belongs to the test after the append, so it is freed here on each round.
    IMGLOW_global_free(block);
  }
  tiff_tools::expect_clean_tiffinfo(path, 10);
  EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 10);
  const std::string prefix = d + "/split_";
  ASSERT_TRUE(run("cd '" + d + "' && tiffsplit ten.tif split_"));
  // tiffsplit names its pages by letters in page order, so entry i is page i of ten.tif.
  const char *names[] = {"aaa", "aab", "aac", "aad", "aae", "aaf", "aag", "aah", "aai", "aaj"};
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(sources[i]);
    EXPECT_TRUE(tiffcmp_equal(made[i], prefix + names[i] + ".tif"));
    const int handle = IMG_decompress_bitmap_page(path.c_str(), int(i));
    EXPECT_GE(handle, 0);
    if (handle >= 0) IMG_delete_bitmap(handle);
  }
  // Page 9 was made with RightTop, orientation 6, which is 90 degrees; the page before it was
  // given no turn.
  EXPECT_EQ(IMGLOW_get_image_orientation_page(path.c_str(), 9), 90);
  EXPECT_EQ(IMGLOW_get_image_orientation_page(path.c_str(), 8), 0);
}

TEST(TiffPages, ExtractedPageEqualsTiffsplit) {
  if (!have_tools()) GTEST_SKIP() << "libtiff-tools or ImageMagick is not installed";
  const std::string d = save_fixture::temp_folder("tiff_pages_extract");
  const std::string three = d + "/three.tif", big = d + "/big.tif";
  // 8-bit samples become a little-endian page; 16-bit uncompressed ones are
  // swapped into it; 16-bit LZW data keeps its big-endian order.
  struct Case {
    const char *depth;
    const char *compression;
    const char *order;
  } cases[] = {{"16", "lzw", "MM"}, {"16", "none", "II"}, {"8", "lzw", "II"}};
  // Declared outside the loop because the calls after it use it too. Those also need the files of
  // the last case, whose 8-bit page comes out little-endian and can be appended; keep that case
  // last.
  int size = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.depth) + " bits " + c.compression);
    ASSERT_TRUE(run("convert -size 24x18 gradient:red-blue -size 30x10 plasma: -seed 2 "
                    "-size 9x9 xc:gray40 -depth " + std::string(c.depth) + " -compress " +
                    c.compression + " '" + three + "' 2>/dev/null"));
    // Rewrites the three pictures as a big-endian file, the input for every extraction in this
    // test.
    ASSERT_TRUE(run("tiffcp -B '" + three + "' '" + big + "'"));
    // Removes the previous case's parts first, so a failed split cannot be hidden by old files.
    ASSERT_TRUE(run("cd '" + d + "' && rm -f part_* && tiffsplit big.tif part_"));
    // Page 1 is the second picture, 30 x 10, which tiffsplit calls part_aab.
    void *page = IMGLOW_extract_page(big.c_str(), 1, &size);
    ASSERT_NE(page, nullptr) << size;
    const std::string out = d + "/page1.tif";
    save_fixture::write_file(out, std::string(static_cast<char *>(page), size_t(size)));
    IMGLOW_global_free(page);
    EXPECT_EQ(save_fixture::read_file(out).substr(0, 2), c.order);
    tiff_tools::expect_clean_tiffinfo(out, 1);
    EXPECT_TRUE(tiffcmp_equal(out, d + "/part_aab.tif"));
  }
  EXPECT_EQ(IMGLOW_extract_page(big.c_str(), 3, &size), nullptr);
  EXPECT_EQ(size, IMG_ERR_PAGE);

  // The extracted (8-bit) page appended to a two-page file becomes its
  // third page.
  const std::string two = d + "/two.tif";
  ASSERT_TRUE(run("convert -size 5x5 xc:red xc:blue -compress none '" + two + "'"));
  void *again = IMGLOW_extract_page(big.c_str(), 1, &size);
  ASSERT_NE(again, nullptr);
  EXPECT_GT(IMGLOW_append_page(two.c_str(), again), 0);
  IMGLOW_global_free(again);
  tiff_tools::expect_clean_tiffinfo(two, 3);
  ASSERT_TRUE(run("cd '" + d + "' && tiffsplit two.tif two_"));
  EXPECT_TRUE(tiffcmp_equal(d + "/two_aac.tif", d + "/part_aab.tif"));

  // A big-endian file is not extended and stays as it was.
  const std::string before = save_fixture::read_file(big);
  void *one = library_block(save_fixture::read_file(d + "/part_aaa.tif"));
  EXPECT_LT(IMGLOW_append_page(big.c_str(), one), 0);
  IMGLOW_global_free(one);
  // A refusal alone is not enough: comparing every byte also shows that nothing was written before
  // the append gave up.
  EXPECT_EQ(save_fixture::read_file(big), before);
}

TEST(TiffPages, QueriesEqualTiffinfo) {
  if (!have_tools() || !save_fixture::have_tool("tiffset")) GTEST_SKIP() << "libtiff-tools is not installed";
  const std::string d = save_fixture::temp_folder("tiff_pages_query");
  const std::string path = d + "/q.tif";
  ASSERT_TRUE(run("convert -size 10x10 xc:white -size 20x5 xc:black -size 7x3 xc:red -size 4x4 xc:blue "
                  "-density 150 -compress none '" + path + "'"));
  // Orientations 1, 6, 3 and 8 stand for 0, 90, 180 and 270 degrees, in the order of `degrees`
  // below.
  const int orientations[] = {1, 6, 3, 8};
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(run("tiffset -d " + std::to_string(i) + " -s 274 " +
                    std::to_string(orientations[i]) + " '" + path + "'"));
  const std::string info = tool_output("LC_ALL=C tiffinfo '" + path + "'");
  // tiffinfo prints one such heading for each directory, so counting the headings gives a page
  // count independent of the library.
  size_t dirs = 0;
  for (size_t at = info.find("TIFF Directory"); at != std::string::npos; at = info.find("TIFF Directory", at + 1))
    ++dirs;
  EXPECT_EQ(IMGLOW_get_pages(path.c_str()), int(dirs));
  const int degrees[] = {0, 90, 180, 270};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(IMGLOW_get_image_orientation_page(path.c_str(), i), degrees[i]);
  // The call without a page number must answer for the first page, whose orientation is 1.
  EXPECT_EQ(IMGLOW_get_image_orientation(path.c_str()), 0);
  int value = 0;
  char buffer[16];
  EXPECT_EQ(IMGLOW_get_tiff_tag_page(282, sizeof buffer, &value, path.c_str(), buffer, 2), 0);
  EXPECT_NE(info.find("Resolution: " + std::to_string(value)), std::string::npos) << info;
  EXPECT_EQ(IMGLOW_get_tiff_tag_page(256, sizeof buffer, &value, path.c_str(), buffer, 1), 0);
  // The space after the number keeps a width of 20 from matching a longer one such as 200.
  EXPECT_NE(info.find("Image Width: " + std::to_string(value) + " "), std::string::npos);
}

TEST(TiffPages, AppendsToMemoryFollowTheLastPage) {
  HandMade source;
  const size_t strip = source.append(std::string("\x0F\xF0", 2));
  source.directory(bilevel_page(uint32_t(strip)));
  const std::string page = source.bytes();

  // A block larger than its TIFF: the new page goes after the last page's
  // data, not at the block's end.
  HandMade dest;
  // The strip lies at 8 and the directory at 10, so this TIFF ends at byte 136 of the 4096-byte
  // block.
  const size_t dest_strip = dest.append(std::string("\xAA\x55", 2));
  dest.directory(bilevel_page(uint32_t(dest_strip)));
  StreamRecord *s = stream_open_growable(4096, 4096);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(stream_write(s, dest.bytes().data(), int(dest.bytes().size())), int(dest.bytes().size()));
  // Makes the whole block count as written, though the TIFF fills only its first 136 bytes. An
  // append that trusted the stream's length would put the page at 4096.
  s->high_water = 4096;
  // This stream is used directly, without Memory::get(), so the test rewinds it itself before each
  // TIFF call.
  stream_seek(s, 0, 0);
  const int written = tiff_append_page(s, reinterpret_cast<const uint8_t *>(page.data()), uint32_t(page.size()));
  ASSERT_GT(written, 0);
  stream_seek(s, 0, 0);
  EXPECT_EQ(tiff_page_count(s), 2);
  stream_seek(s, 0, 0);
  int value = 0;
  uint8_t buffer[4];
  ASSERT_EQ(tiff_get_tag(s, 273, &value, buffer, sizeof buffer, 1), 0);
  EXPECT_LT(value, 1000) << "placed right after the first page, not at 4096";
  // Reads `block` from the record after the append, since a growable stream may have moved it. The
  // two bytes are the source page's strip, found through its new offset.
  EXPECT_EQ(std::memcmp(s->block + value, "\x0F\xF0", 2), 0);
  mem_free(s->block);
  stream_open(s, 0, 0);

  // A last page whose strip lies past the block is not extended.
  HandMade lying;
  // The strip claims to start at 1 GiB in a file of 134 bytes, so the end of the last page's data
  // cannot be a place to append.
  lying.directory(bilevel_page(1u << 30));
  Memory m(lying.bytes());
  EXPECT_LT(tiff_append_page(m.get(), reinterpret_cast<const uint8_t *>(page.data()), uint32_t(page.size())), 0);
}
