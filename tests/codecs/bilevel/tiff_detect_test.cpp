// The TIFF refinement: the save format code of a TIFF's first page, read
// through a stream, for files made by libtiff's tools and for hand-built
// directories in both byte orders.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/bilevel/bilevel_probes.h"
#include "core/stream.h"
#include "tests/probe_test_util.h"

namespace {

using probetest::Bytes;
using probetest::MemoryStream;

constexpr int kUnknown = -7;

int file_type_of(const Bytes &data) {
  MemoryStream stream(data);
  EXPECT_NE(stream.get(), nullptr);
  return tiff_file_type(stream.get());
}

enum Type : uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5 };

struct Entry {
  uint16_t tag, type;
  uint32_t count;
  std::vector<uint32_t> values;  // out of line when they do not fit in 4 bytes
};

// A TIFF whose first directory at offset 8 holds `entries` in the order
// given; values that do not fit follow the directory.
class TiffBuilder {
 public:
  explicit TiffBuilder(bool big) : big_(big) {}

  Bytes build(const std::vector<Entry> &entries) const {
    Bytes out;
    out.push_back(big_ ? 'M' : 'I');
    out.push_back(big_ ? 'M' : 'I');
    put16(&out, 42);
    put32(&out, 8);
    put16(&out, static_cast<uint16_t>(entries.size()));
    uint32_t far = static_cast<uint32_t>(8 + 2 + 12 * entries.size() + 4);
    Bytes tail;
    for (const Entry &e : entries) {
      put16(&out, e.tag);
      put16(&out, e.type);
      put32(&out, e.count);
      const size_t size = e.type == SHORT ? 2 : e.type == BYTE || e.type == ASCII ? 1 : 4;
      Bytes value;
      for (uint32_t v : e.values) put_sized(&value, v, size);
      if (value.size() <= 4) {
        value.resize(4, 0);
        out.insert(out.end(), value.begin(), value.end());
      } else {
        put32(&out, far + static_cast<uint32_t>(tail.size()));
        tail.insert(tail.end(), value.begin(), value.end());
      }
    }
    put32(&out, 0);  // no next directory
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  }

 private:
  void put16(Bytes *b, uint16_t v) const { put_sized(b, v, 2); }
  void put32(Bytes *b, uint32_t v) const { put_sized(b, v, 4); }
  void put_sized(Bytes *b, uint32_t v, size_t size) const {
    for (size_t i = 0; i < size; ++i) {
      size_t shift = big_ ? 8 * (size - 1 - i) : 8 * i;
      b->push_back(static_cast<uint8_t>(v >> shift));
    }
  }
  bool big_;
};

Entry shortTag(uint16_t tag, uint32_t value) { return Entry{tag, SHORT, 1, {value}}; }
Entry longTag(uint16_t tag, uint32_t value) { return Entry{tag, LONG, 1, {value}}; }

std::vector<Entry> page(uint32_t compression) {
  return {shortTag(256, 32), shortTag(257, 16), shortTag(258, 1), shortTag(259, compression),
          longTag(273, 200)};
}

TEST(TiffFileType, CompressionCodesInBothByteOrders) {
  const struct {
    uint32_t compression;
    int code;
  } rows[] = {
      {1, 0},      {2, 7},      {3, 8},      {4, 10},     {5, 9},      {6, 40},
      {7, 40},     {9, 66},     {34661, 66}, {45, 17},    {32008, 47}, {32010, 46},
      {32773, 16}, {32946, 16}, {8, 16},   {33003, 70}, {34712, 70},
      // 0 and unknown codes have no format.
      {0, kUnknown}, {32771, kUnknown}, {65535, kUnknown},
  };
  for (bool big : {false, true}) {
    TiffBuilder tiff(big);
    for (const auto &row : rows) {
      EXPECT_EQ(file_type_of(tiff.build(page(row.compression))), row.code)
          << "compression " << row.compression << (big ? " MM" : " II");
    }
  }
}

TEST(TiffFileType, EntryTypesAndDirectoryOrder) {
  const Entry width = shortTag(256, 32);
  const struct {
    const char *name;
    std::vector<Entry> entries;
    int code;
  } rows[] = {
      {"no Compression entry", {width, shortTag(258, 1)}, 0},
      {"Compression as LONG", {width, longTag(259, 4)}, 10},
      {"Group 3 with 2-D coding", {width, shortTag(259, 3), longTag(292, 1)}, 17},
      {"Group 3, T4Options 5", {width, shortTag(259, 3), longTag(292, 5)}, 17},
      {"Group 3, byte-aligned EOLs only", {width, shortTag(259, 3), longTag(292, 4)}, 8},
      {"T4Options ahead of Compression", {width, longTag(292, 1), shortTag(259, 3)}, 8},
      {"T4Options on a Group 4 page", {width, shortTag(259, 4), longTag(292, 1)}, 10},
      {"Group 4 on 8-bit samples", {width, shortTag(258, 8), shortTag(259, 4)}, 0},
      {"Group 4 on three 8-bit samples",
       {width, Entry{258, SHORT, 3, {8, 8, 8}}, shortTag(259, 4)}, 0},
      {"Group 4 on three 1-bit samples",
       {width, Entry{258, SHORT, 3, {1, 1, 1}}, shortTag(259, 4)}, 10},
      {"zero entry ends the scan", {width, Entry{0, 0, 0, {0}}, shortTag(259, 5)}, 0},
  };
  for (bool big : {false, true}) {
    TiffBuilder tiff(big);
    for (const auto &row : rows)
      EXPECT_EQ(file_type_of(tiff.build(row.entries)), row.code)
          << row.name << (big ? " MM" : " II");
  }
}

// Directories longer than one read of entries are scanned whole.
TEST(TiffFileType, LongDirectory) {
  std::vector<Entry> entries;
  for (uint16_t tag = 300; tag < 340; ++tag) entries.push_back(longTag(tag, 7));
  entries.push_back(shortTag(259, 32773));
  EXPECT_EQ(file_type_of(TiffBuilder(true).build(entries)), 16);
}

void put_le(Bytes *b, size_t at, uint32_t v, size_t size) {
  for (size_t i = 0; i < size; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(TiffFileType, MalformedFilesAreRefused) {
  const Bytes good = TiffBuilder(false).build(page(4));
  ASSERT_EQ(file_type_of(good), 10);

  std::vector<std::pair<const char *, Bytes>> rows;
  rows.push_back({"header cut", Bytes(good.begin(), good.begin() + 7)});
  Bytes mark = good;
  mark[1] = 'M';
  rows.push_back({"mixed byte-order mark", mark});
  Bytes ifd_beyond = good;
  put_le(&ifd_beyond, 4, static_cast<uint32_t>(good.size()), 4);
  rows.push_back({"first directory past the end", ifd_beyond});
  Bytes ifd_huge = good;
  put_le(&ifd_huge, 4, 0xFFFFFFFF, 4);
  rows.push_back({"first directory at 4 GiB", ifd_huge});
  Bytes count_cut = good;
  put_le(&count_cut, 4, static_cast<uint32_t>(good.size() - 1), 4);
  rows.push_back({"entry count cut", count_cut});
  Bytes empty_ifd = good;
  put_le(&empty_ifd, 8, 0, 2);
  rows.push_back({"no entries", empty_ifd});
  Bytes entries_cut(good.begin(), good.begin() + 8 + 2 + 12 * 5 - 1);
  rows.push_back({"last entry cut", entries_cut});
  Bytes many = good;
  put_le(&many, 8, 0xFFFF, 2);
  rows.push_back({"65535 entries in a small file", many});
  for (const auto &row : rows) EXPECT_EQ(file_type_of(row.second), kUnknown) << row.first;

  EXPECT_EQ(tiff_file_type(nullptr), kUnknown);
}

// The stream is read from its start wherever it stands, and is left there.
TEST(TiffFileType, ReadsFromTheStartAndRewinds) {
  MemoryStream stream(TiffBuilder(false).build(page(5)));
  ASSERT_EQ(stream_seek(stream.get(), 37, 0), 37);
  EXPECT_EQ(tiff_file_type(stream.get()), 9);
  EXPECT_EQ(stream_seek(stream.get(), 0, 1), 0);
}

Bytes read_fixture(const std::string &name) {
  std::ifstream in(std::string(KORV_TEST_DATA) + "/bilevel/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pages written by libtiff's tools (tests/data/bilevel/make_tiffs.sh).
TEST(TiffFileType, FilesMadeByLibtiffTools) {
  const struct {
    const char *file;
    int code;
  } rows[] = {
      {"none.tif", 0},     {"g3.tif", 8},       {"g3_2d.tif", 17},
      {"g4.tif", 10},      {"lzw.tif", 9},      {"packbits.tif", 16},
      {"jpeg.tif", 40},    {"g4_be.tif", 10},   {"lzw_grey_be.tif", 9},
      // Deflate written under its standard code 8.
      {"zip.tif", 16},
  };
  for (const auto &row : rows) {
    Bytes file = read_fixture(row.file);
    ASSERT_FALSE(file.empty()) << row.file;
    ProbeInput in{file.data(), file.size() < PROBE_BUFFER_SIZE ? file.size() : PROBE_BUFFER_SIZE,
                  nullptr};
    EXPECT_TRUE(tiff_detect(in)) << row.file;
    EXPECT_EQ(file_type_of(file), row.code) << row.file;
  }
}

}  // namespace
