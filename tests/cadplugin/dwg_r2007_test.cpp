/*
 * Checks the reader for 2007 drawings in three layers. Hand-written streams test the expander,
 * with its reordered literal runs and its match forms, and a small array tests the
 * de-interleaving. build_r2007 then assembles whole drawings in memory from a list of parts, with
 * settings that falsify single fields, and read turns them back into sections or into an expected
 * error code. Sample drawings come last, intact and damaged, and those tests skip when there are
 * none.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cadplugin/kit/dwg_r2007_lz.h"
#include "cadplugin/kit/dwg_sections.h"
#include "cadplugin/kit/kit_error.h"
#include "dwg_samples.h"

namespace {

using namespace cadkit;
using namespace cadkit::dwg;
using Bytes = std::vector<uint8_t>;

const uint8_t kHeaderSentinel[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                     0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
// In the samples this must stand behind the header's data and the two checksum bytes that follow
// the data.
const uint8_t kHeaderEndSentinel[16] = {0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56,
                                        0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0};
const uint8_t kClassesSentinel[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                      0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
const uint8_t kClassesEndSentinel[16] = {0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A,
                                         0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75};

// Gives kOk when f returns and the error's code when it throws KitError; an exception of another
// type escapes and fails the test.
template <typename F>
KitResult failure_of(F &&f) {
  try {
    f();
  } catch (const KitError &e) {
    return e.code();
  }
  return KitResult::kOk;
}

// Each byte is widened to unsigned first, since a plain int shifted left by 24 would run into the
// sign bit from 0x80 on.
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// ---------------------------------------------------------------------------
// The expander and the de-interleaving on hand-built input.

// A compressed stream that is one literal run of `stored` (1 to 277 bytes).
Bytes literal_stream(const Bytes &stored) {
  const size_t n = stored.size();
  Bytes s;
  // The size picks one of three length codes: 5 gives 0x20 0 0 5, 10 gives the single byte 2, and
  // 100 gives 0x0F 77. The last form ends at 277, as 277 - 23 = 254 and a length byte of 255
  // announces further words.
  if (n < 8) {
    s = {0x20, 0, 0, uint8_t(n)};
  } else if (n < 23) {
    s = {uint8_t(n - 8)};
  } else {
    s = {0x0F, uint8_t(n - 23)};
  }
  s.insert(s.end(), stored.begin(), stored.end());
  return s;
}

// Byte i holds i, wrapping after 255, so an output byte tells which stored byte it came from.
Bytes counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i);
  return b;
}

// Both ends of a run are included: {{4, 4}, {0, 3}} gives 4, 0, 1, 2, 3.
Bytes range_of(std::initializer_list<std::pair<int, int>> runs) {
  Bytes b;
  for (const auto &r : runs)
    for (int i = r.first; i <= r.second; ++i) b.push_back(uint8_t(i));
  return b;
}

// "ABCDEFGH" as one literal run, then `tail`.
Bytes eight_literals(const Bytes &tail = {}) {
  // Opcode 0x00 stands for eight literals, a length that comes out in stored order, so an appended
  // match copies from plain ABCDEFGH.
  Bytes s = {0x00, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  s.insert(s.end(), tail.begin(), tail.end());
  return s;
}
Bytes with(const Bytes &tail) { return eight_literals(tail); }

// Literals are not stored in output order. Whole blocks of 32 come out as four groups of eight,
// last group first, and the remainder follows in an order set by its length: of 35 bytes the
// output takes 24 to 31, 16 to 23, 8 to 15, 0 to 7 and then 34, 33, 32.
TEST(DwgR2007Lz, PutsLiteralRunsBackInTheirOrder) {
  struct Case {
    size_t length;
    Bytes order;  // stored index of each output byte
  } cases[] = {
      {1, {0}},
      {3, {2, 1, 0}},
      {4, {0, 1, 2, 3}},
      {5, range_of({{4, 4}, {0, 3}})},
      {11, range_of({{10, 10}, {9, 9}, {1, 8}, {0, 0}})},
      {17, range_of({{9, 16}, {8, 8}, {0, 7}})},
      {22, range_of({{21, 21}, {20, 20}, {16, 19}, {8, 15}, {0, 7}})},
      {31, range_of({{30, 30}, {26, 29}, {18, 25}, {10, 17}, {2, 9}, {1, 1}, {0, 0}})},
      {32, range_of({{24, 31}, {16, 23}, {8, 15}, {0, 7}})},
      {35, range_of({{24, 31}, {16, 23}, {8, 15}, {0, 7}, {34, 34}, {33, 33}, {32, 32}})},
  };
  for (const Case &c : cases) {
    const Bytes in = literal_stream(counting(c.length));
    EXPECT_EQ(r2007_decompress(in.data(), in.size(), c.length), c.order) << c.length;
  }
}

// In the short form the high nibble is the length and the low nibble the distance less one: 0x37
// copies 3 bytes from 8 back, 0x50 copies 5 from 1 back. When the distance is shorter than the
// length, the copy must repeat bytes it has just written, as if made one byte at a time.
TEST(DwgR2007Lz, CopiesMatchesOfEveryForm) {
  const Bytes head = eight_literals();
  // What an opcode means depends on what came before it: 0x00 after literals is form 0, but after
  // a match it opens a literal run, so form 0 is written 0xF0 there.
  struct Case {
    const char *what;
    // The second byte of a short match can bring literals along. They are reordered too: y, x in
    // the stream come out as xy.
    Bytes stream;
    // The expected text also sets the output size handed to the expander, which has to be met
    // exactly.
    std::string out;
  } cases[] = {
      {"literals only", head, "ABCDEFGH"},
      {"short form: 3 bytes from 8 back", with({0x37, 0x00}), "ABCDEFGHABC"},
      {"short form overlapping itself", with({0x50, 0x00}), "ABCDEFGHHHHHH"},
      {"form 1: 3 + 2 bytes from 3 back", with({0x12, 0x02, 0x00}), "ABCDEFGHFGHFG"},
      {"form 0 after literals: 19 bytes", with({0x00, 0x00, 0x00}), "ABCDEFGH" + std::string(19, 'H')},
      {"form 0 with the long bit: 35 bytes", with({0x00, 0x00, 0x80}), "ABCDEFGH" + std::string(35, 'H')},
      {"form 2: 8 bytes from 8 back", with({0x20, 0x08, 0x00, 0x08}), "ABCDEFGHABCDEFGH"},
      {"form 2 long: 256 bytes from 1 back", with({0x28, 0x00, 0x00, 0x00, 0x00}), "ABCDEFGH" + std::string(256, 'H')},
      {"literal count in the match", with({0x37, 0x02, 'y', 'x'}), "ABCDEFGHABCxy"},
      {"match, then a match", with({0x37, 0x00, 0x32, 0x00}), "ABCDEFGHABCABC"},
      {"0xF0 after a match is form 0", with({0x37, 0x00, 0xF0, 0x00, 0x00}), "ABCDEFGHABC" + std::string(19, 'C')},
      {"match, then a long literal run", with({0x37, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 'z'}),
       "ABCDEFGHABC" "\x01\x02\x03\x04\x05\x06\x07z"},
  };
  for (const Case &c : cases) {
    const Bytes out = r2007_decompress(c.stream.data(), c.stream.size(), c.out.size());
    EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.what;
  }
}

TEST(DwgR2007Lz, LongLiteralLengthsReadTheirExtraWords) {
  // 23 + 255 + 0x0102 literals: the length byte 0xFF is followed by words.
  const size_t n = 23 + 255 + 0x0102;
  // The extra word is little-endian: 0x02 0x01 adds 0x0102 = 258, and 23 + 255 + 258 = 536
  // literals.
  Bytes s = {0x0F, 0xFF, 0x02, 0x01};
  const Bytes stored = counting(n);
  s.insert(s.end(), stored.begin(), stored.end());
  const Bytes out = r2007_decompress(s.data(), s.size(), n);
  ASSERT_EQ(out.size(), n);
  // Whole runs of 32 come back as four swapped eights.
  EXPECT_EQ(out[0], 24);
  EXPECT_EQ(out[31], 7);
}

// kTruncated means that the stream ended early, kBadValue that it disagrees with the output or
// with itself. The first case is off by one: 0x38 reaches 9 back with eight bytes written.
TEST(DwgR2007Lz, RefusesDamagedStreams) {
  const Bytes head = eight_literals();
  struct Case {
    const char *what;
    Bytes stream;
    // The size is part of some faults: eight literals are too many for 7 and too few for 9.
    size_t out_size;
    KitResult result;
  } cases[] = {
      {"match before the start", with({0x38, 0x00}), 16, KitResult::kBadValue},
      {"far match before the start", with({0x10, 0x00, 0xF8}), 64, KitResult::kBadValue},
      {"form 2 with offset 0", with({0x20, 0x00, 0x00, 0x08}), 64, KitResult::kBadValue},
      {"match past the output", with({0x50, 0x00}), 10, KitResult::kBadValue},
      {"literals past the output", head, 7, KitResult::kBadValue},
      {"output shorter than its size", head, 9, KitResult::kBadValue},
      {"literal run cut short", Bytes(head.begin(), head.end() - 1), 8, KitResult::kTruncated},
      {"instruction cut short", with({0x37}), 11, KitResult::kTruncated},
      {"form 2 cut short", with({0x28, 0x00, 0x00, 0x00}), 300, KitResult::kTruncated},
      {"literal count without literals", with({0x37, 0x03, 'x'}), 14, KitResult::kTruncated},
      {"length words cut short", {0x0F, 0xFF, 0xFF}, 1000, KitResult::kTruncated},
      {"endless length words", {0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1000, KitResult::kTruncated},
      {"expansion beyond any coding", {0x00, 1, 2, 3, 4, 5, 6, 7, 8}, size_t(1) << 20, KitResult::kBadValue},
  };
  for (const Case &c : cases)
    EXPECT_EQ(failure_of([&] { r2007_decompress(c.stream.data(), c.stream.size(), c.out_size); }), c.result)
        << c.what;
  // The bounded form stops at its buffer.
  uint8_t small[4];
  EXPECT_EQ(failure_of([&] { r2007_decompress(head.data(), head.size(), small, sizeof small); }), KitResult::kBadValue);
  // Empty input is no error in this form; it writes nothing and returns 0.
  EXPECT_EQ(r2007_decompress(head.data(), 0, small, sizeof small), 0u);
}

TEST(DwgR2007Lz, DeinterleavesBlocks) {
  // Two blocks: block i's byte j is stored at j * 2 + i.
  Bytes stored(510);
  // A block has 255 bytes, of which the first 239 are data here; the other 16 must not reach the
  // output.
  for (size_t j = 0; j < 255; ++j) {
    stored[j * 2] = uint8_t(j);
    stored[j * 2 + 1] = uint8_t(0x80 + j);
  }
  const Bytes out = r2007_deinterleave(stored.data(), stored.size(), 2, 239);
  ASSERT_EQ(out.size(), 478u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[238], 238);
  // Block 1 follows directly on the 239 data bytes of block 0.
  EXPECT_EQ(out[239], 0x80);
  EXPECT_EQ(out[477], uint8_t(0x80 + 238));
  // Two blocks need 2 * 255 = 510 bytes, so 509 is one short.
  EXPECT_EQ(failure_of([&] { r2007_deinterleave(stored.data(), 509, 2, 239); }), KitResult::kTruncated);
  EXPECT_EQ(failure_of([&] { r2007_deinterleave(stored.data(), stored.size(), size_t(1) << 30, 251); }),
            KitResult::kTooLarge);
}

// ---------------------------------------------------------------------------
// A 2007 drawing built in memory: stored (uncompressed) pages, one page per
// section, so that every field can be set wrong on purpose.

struct Part {
  std::string name;
  Bytes bytes;
  // Goes into the section map as a number; the bytes themselves stay plain.
  uint64_t encrypted = 0;
  // 4 interleaves the bytes in blocks with 251 data bytes each; another value stores them as they
  // are.
  uint64_t encoding = 4;
  uint64_t size_add = 0;  // added to the section's data size
  uint64_t page_id_add = 0;  // added to its page's id in the section map
};

// The parts are written in the order given. Entries of fields are applied after the builder has
// set its own values, so they win; their keys are offsets in the 0x110-byte field block, not in
// the file.
struct Build {
  std::vector<Part> parts;
  std::map<size_t, uint64_t> fields;  // file header fields to override
  // A negative length marks the field block as stored, with its size as the magnitude; a positive
  // one is the length of a compressed block.
  int32_t stored_header_length = -0x110;
};

void put64(Bytes &b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Overwrites bytes that already exist, so at + 8 must lie within the buffer.
void set64(Bytes &b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The data bytes of `plain` as `blocks` interleaved blocks (parity zero).
Bytes interleave(const Bytes &plain, size_t blocks, size_t data_bytes) {
  // This is the inverse of r2007_deinterleave: with 3 blocks of 239, plain byte 241 is byte 2 of
  // block 1 and goes to 2 * 3 + 1 = 7. Places with no plain byte stay zero.
  Bytes out(blocks * 255, 0);
  for (size_t i = 0; i < blocks; ++i)
    for (size_t j = 0; j < data_bytes; ++j) {
      const size_t k = i * data_bytes + j;
      if (k < plain.size()) out[j * blocks + i] = plain[k];
    }
  return out;
}

Bytes coded_page(const Bytes &plain, size_t data_bytes) {
  // Pads to a multiple of eight and to eight at least, so even empty input makes one block. 600
  // bytes at 251 per block need (600 + 250) / 251 = 3 blocks, 765 bytes stored.
  const size_t padded = std::max<size_t>(8, (plain.size() + 7) & ~size_t(7));
  return interleave(plain, (padded + data_bytes - 1) / data_bytes, data_bytes);
}

// Writes the data pages, then the section map, then the page map. The file header is coded last
// into space kept for it, because it names sizes, ids and an offset that are not known before.
Bytes build_r2007(const Build &build) {
  // 0x80 bytes of fixed header and 0x400 for the coded one. The page map's offset counts from the
  // end of this space, not from the start of the file.
  Bytes file(0x480, 0);
  std::memcpy(file.data(), "AC1021", 6);
  file[11] = 7;
  file[0x13] = 30;
  std::vector<std::pair<uint64_t, uint64_t>> pages;  // size, id
  Bytes map;
  uint64_t id = 1;
  for (const Part &part : build.parts) {
    const Bytes stored = part.encoding == 4 ? coded_page(part.bytes, 251) : part.bytes;
    file.insert(file.end(), stored.begin(), stored.end());
    pages.push_back({stored.size(), id});
    Bytes name;
    // Names take two bytes per character and end in a zero pair, which the length written below
    // includes: AcDb:Header gives 11 * 2 + 2 = 24.
    for (char c : part.name) name.insert(name.end(), {uint8_t(c), 0});
    name.insert(name.end(), {0, 0});
    // size_add changes the section's size alone; the page entry below keeps the true one, so the
    // two disagree.
    put64(map, part.bytes.size() + part.size_add);
    put64(map, 0xF800);
    put64(map, part.encrypted);
    put64(map, 0);
    put64(map, name.size());
    put64(map, 0);
    put64(map, part.encoding);
    put64(map, 1);
    map.insert(map.end(), name.begin(), name.end());
    put64(map, 0);
    put64(map, stored.size());
    put64(map, id + part.page_id_add);
    // The page's two sizes are equal, as nothing is compressed.
    put64(map, part.bytes.size());
    put64(map, part.bytes.size());
    put64(map, 0);
    put64(map, 0);
    ++id;
  }
  // The maps take the ids after the data pages, 6 and 7 with the five usual parts.
  const uint64_t section_map_id = id++;
  const Bytes section_map = coded_page(map, 239);
  file.insert(file.end(), section_map.begin(), section_map.end());
  pages.push_back({section_map.size(), section_map_id});
  // The page map lists itself last.
  const uint64_t page_map_id = id;
  // The page map has an entry for itself, so its size is worked out from the count before the
  // entries exist: seven entries of 16 bytes make 112.
  const size_t page_map_plain = (pages.size() + 1) * 16;
  const uint64_t page_map_at = file.size() - 0x480;
  pages.push_back({coded_page(Bytes(page_map_plain), 239).size(), page_map_id});
  Bytes page_map;
  for (const auto &p : pages) {
    put64(page_map, p.first);
    put64(page_map, p.second);
  }
  const Bytes page_map_stored = coded_page(page_map, 239);
  file.insert(file.end(), page_map_stored.begin(), page_map_stored.end());

  Bytes fields(0x110, 0);
  set64(fields, 0x00, 0x70);
  set64(fields, 0x08, file.size());
  set64(fields, 0x18, 1);
  set64(fields, 0x38, page_map_at);
  set64(fields, 0x40, page_map_id);
  set64(fields, 0x50, page_map.size());
  set64(fields, 0x58, page_map.size());
  set64(fields, 0xB0, map.size());
  set64(fields, 0xC0, section_map_id);
  set64(fields, 0xC8, map.size());
  set64(fields, 0xD8, 1);
  for (const auto &f : build.fields) set64(fields, f.first, f.second);
  Bytes header(0x20, 0);
  // The cast turns a negative length into its two's complement pattern: -0x110 is stored as F0 FE
  // FF FF.
  for (int i = 0; i < 4; ++i) header[0x18 + i] = uint8_t(uint32_t(build.stored_header_length) >> (8 * i));
  header.insert(header.end(), fields.begin(), fields.end());
  // 0x20 + 0x110 = 304 bytes fit the 717 data bytes of three blocks, and the 765 coded bytes
  // placed at 0x80 end before 0x480.
  const Bytes coded = interleave(header, 3, 239);
  std::copy(coded.begin(), coded.end(), file.begin() + 0x80);
  return file;
}

Bytes with_sentinel(const uint8_t *sentinel, const std::string &rest) {
  Bytes b(16 + rest.size());
  std::memcpy(b.data(), sentinel, 16);
  std::copy(rest.begin(), rest.end(), b.begin() + 16);
  return b;
}

// The parts mix raw pages with interleaved ones and include sections of several blocks: the
// classes have 316 bytes, two blocks, and the objects 600, three. The preview is a section the
// tests do not ask for.
std::vector<Part> usual_parts() {
  return {
      {"AcDb:Preview", Bytes(40, 0xEE), 0, 1},
      {"AcDb:Header", with_sentinel(kHeaderSentinel, "header variables"), 0, 4},
      {"AcDb:Classes", with_sentinel(kClassesSentinel, std::string(300, 'c')), 0, 4},
      {"AcDb:Handles", {0x00, 0x02, 0x00, 0x00}, 0, 1},
      {"AcDb:AcDbObjects", counting(600), 0, 4},
  };
}

Sections read(const Bytes &file) { return read_sections_r2007(file.data(), file.size()); }

TEST(DwgR2007, ReadsABuiltDrawing) {
  const std::vector<Part> parts = usual_parts();
  const Sections s = read(build_r2007({parts, {}}));
  EXPECT_EQ(s.version, Version::kR2007);
  EXPECT_EQ(s.maintenance, 7);
  EXPECT_EQ(s.codepage, 30);
  // The preview is parts[0], so section i is compared with part i + 1.
  const Section *got[] = {&s.header, &s.classes, &s.handles, &s.objects};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(got[i]->present()) << parts[i + 1].name;
    EXPECT_EQ(Bytes(got[i]->data, got[i]->data + got[i]->size), parts[i + 1].bytes) << parts[i + 1].name;
  }
}

// A section of no bytes on an empty stored page reads as empty (the copy of
// its page is skipped, not made from nowhere).
TEST(DwgR2007, ReadsAnEmptySection) {
  // The handles can be emptied because their encoding is 1; an interleaved page would still hold
  // one block.
  std::vector<Part> parts = usual_parts();
  for (Part &p : parts)
    if (p.name == "AcDb:Handles") p.bytes.clear();
  const Sections s = read(build_r2007({parts, {}}));
  EXPECT_EQ(s.handles.size, 0u);
  // The page behind the empty one must still be found at its place.
  EXPECT_EQ(s.objects.size, 600u);
}

TEST(DwgR2007, RefusesDamagedContainers) {
  // The change is a plain function pointer, so the lambdas passed in cannot capture. A name that
  // matches no part would leave the drawing intact.
  auto parts_with = [](const char *name, void (*change)(Part &)) {
    std::vector<Part> parts = usual_parts();
    for (Part &p : parts)
      if (p.name == name) change(p);
    return parts;
  };
  const Bytes good = build_r2007({usual_parts(), {}});
  Bytes not_2007 = good;
  not_2007[5] = '8';
  Bytes cut = good;
  // The page map is the last thing in the file, so the cut takes away part of it.
  cut.resize(good.size() - 100);
  // Of the overridden fields, 0x38 is the page map's offset, 0x58 one of its sizes, 0x18 and 0xD8
  // the correction factors and 0xC0 the section map's id. The section map's length is changed at
  // 0xB0 and 0xC8 together, so that the two stay equal and the missing bytes are the fault.
  struct Case {
    const char *what;
    Bytes file;
    KitResult result;
  } cases[] = {
      {"another release", not_2007, KitResult::kNotADrawing},
      {"only the fixed header", Bytes(good.begin(), good.begin() + 0x100), KitResult::kTruncated},
      {"page map cut off", cut, KitResult::kTruncated},
      {"encrypted header",
       build_r2007({parts_with("AcDb:Header", [](Part &p) { p.encrypted = 1; }), {}}),
       KitResult::kUnsupportedFile},
      {"unknown encoding",
       build_r2007({parts_with("AcDb:Classes", [](Part &p) { p.encoding = 2; }), {}}),
       KitResult::kUnsupportedFile},
      {"no object map",
       build_r2007({parts_with("AcDb:Handles", [](Part &p) { p.name = "AcDb:Handle"; }), {}}),
       KitResult::kBadValue},
      {"page not in the page map",
       build_r2007({parts_with("AcDb:AcDbObjects", [](Part &p) { p.page_id_add = 100; }), {}}),
       KitResult::kBadValue},
      {"section larger than its pages",
       build_r2007({parts_with("AcDb:AcDbObjects", [](Part &p) { p.size_add = 1; }), {}}),
       KitResult::kBadValue},
      {"section size beyond every bound",
       build_r2007({parts_with("AcDb:AcDbObjects", [](Part &p) { p.size_add = uint64_t(1) << 40; }), {}}),
       KitResult::kTooLarge},
      {"page map past the file", build_r2007({usual_parts(), {{0x38, 1u << 20}}}), KitResult::kTooLarge},
      {"page map of a huge size", build_r2007({usual_parts(), {{0x58, uint64_t(1) << 40}}}), KitResult::kTooLarge},
      {"no correction factor", build_r2007({usual_parts(), {{0x18, 0}}}), KitResult::kBadValue},
      {"huge correction factor", build_r2007({usual_parts(), {{0xD8, uint64_t(1) << 62}}}), KitResult::kBadValue},
      {"section map not in the page map", build_r2007({usual_parts(), {{0xC0, 99}}}), KitResult::kBadValue},
      {"section map longer than stored", build_r2007({usual_parts(), {{0xC8, 5000}, {0xB0, 5000}}}),
       KitResult::kTruncated},
      {"stored file header too short", build_r2007({usual_parts(), {}, -0x10}), KitResult::kBadValue},
      {"compressed file header too long", build_r2007({usual_parts(), {}, 0x7FFFFFFF}), KitResult::kBadValue},
  };
  for (const Case &c : cases) EXPECT_EQ(failure_of([&] { read(c.file); }), c.result) << c.what;
}

// ---------------------------------------------------------------------------
// The sample drawings.

std::vector<std::pair<std::string, Bytes>> samples() {
  // Stays empty when there are no samples, which the tests below take as their reason to skip.
  std::vector<std::pair<std::string, Bytes>> out;
  for (const std::string &name : cadtest::sample_names("_2007.dwg")) out.push_back({name, cadtest::sample(name)});
  return out;
}

TEST(DwgR2007, ReadsTheSampleDrawings) {
  const auto files = samples();
  if (files.empty()) GTEST_SKIP() << "no 2007 drawing samples";
  for (const auto &f : files) {
    SCOPED_TRACE(f.first);
    const Sections s = read(f.second);
    EXPECT_EQ(s.version, Version::kR2007);
    EXPECT_EQ(s.codepage, 30);
    ASSERT_TRUE(s.header.present() && s.classes.present() && s.handles.present() && s.objects.present());
    // Header and classes: start sentinel, size, data, CRC, end sentinel.
    struct Framed {
      // A reference into s, so the table must not outlive it.
      const Section &section;
      const uint8_t *start;
      const uint8_t *end;
    } framed[] = {{s.header, kHeaderSentinel, kHeaderEndSentinel}, {s.classes, kClassesSentinel, kClassesEndSentinel}};
    for (const Framed &x : framed) {
      // 38 bytes is a section with no data at all: 16 for the start sentinel, 4 for the size, 2
      // for the checksum and 16 for the end sentinel.
      ASSERT_GE(x.section.size, 38u);
      EXPECT_EQ(std::memcmp(x.section.data, x.start, 16), 0);
      const size_t data = le32(x.section.data + 16);
      // The size comes from the drawing itself, so it is checked before it is used to find the end
      // sentinel.
      ASSERT_LE(data + 38, x.section.size);
      EXPECT_EQ(std::memcmp(x.section.data + 20 + data + 2, x.end, 16), 0);
    }
    // The object map: runs of at most 2040 bytes, sizes big-endian.
    ASSERT_GE(s.handles.size, 2u);
    const size_t run = size_t(s.handles.data[0]) << 8 | s.handles.data[1];
    // A run of 2 would hold its own size and no pairs.
    EXPECT_GT(run, 2u);
    EXPECT_LE(run, 2040u);
    // The two bytes added are the run's checksum, which its size does not count.
    EXPECT_LE(run + 2, s.handles.size);
  }
}

TEST(DwgR2007, DamagedSamplesFailCleanly) {
  const auto files = samples();
  if (files.empty()) GTEST_SKIP() << "no 2007 drawing samples";
  const Bytes &file = files.front().second;
  // A result passes and so does a KitError; another exception or a fault does not. A result must
  // stay within 256 MiB in total, which can catch sizes taken over from damaged fields.
  auto survive = [](const Bytes &data) {
    try {
      const Sections s = read(data);
      EXPECT_LE(s.header.size + s.classes.size + s.handles.size + s.objects.size, size_t(256) << 20);
    } catch (const KitError &) {
    }
  };
  for (size_t cut : {size_t(0), size_t(6), size_t(0x80), size_t(0x47F), size_t(0x480), size_t(0x880),
                     file.size() / 2, file.size() - 0x400, file.size() - 1}) {
    SCOPED_TRACE(cut);
    // For a file under 0x400 bytes the subtraction above wraps to a huge number, and min brings it
    // back to the whole file.
    survive(Bytes(file.begin(), file.begin() + ptrdiff_t(std::min(cut, file.size()))));
  }
  // Flipped bytes all over: the file header, the page map, the data
  // pages and the section map.
  for (size_t at = 0x0B; at < file.size(); at += 251) {
    SCOPED_TRACE(at);
    Bytes flipped = file;
    flipped[at] ^= 0xFF;
    // A second flip elsewhere damages two places at once. Should both hit the same byte, 0xFF ^
    // 0x5A = 0xA5 still changes it.
    flipped[(at * 7) % file.size()] ^= 0x5A;
    survive(flipped);
  }
}

}  // namespace
