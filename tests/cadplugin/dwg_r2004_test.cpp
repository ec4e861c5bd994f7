/*
 * Checks the LZ77 page decompressor and the container reader used for the 2004, 2010, 2013 and
 * 2018 drawing releases. Sample drawings go through read_sections_r2004, and their object maps are
 * then walked so that object checksums vouch for the decompressed bytes. Hand-written streams pin
 * down single opcodes and error codes. build_container assembles synthetic drawings, and its hooks
 * change the two maps before they are packed and summed, so a fault can reach the parser behind
 * valid checksums. The sample tests skip when no drawings are found; the others need no outside
 * data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cadplugin/kit/dwg_lz77.h"
#include "cadplugin/kit/dwg_r2004.h"
#include "cadplugin/kit/dwg_sections.h"
#include "cadplugin/kit/kit_error.h"
#include "dwg_samples.h"

namespace {

using namespace cadkit;
using namespace cadkit::dwg;
using Bytes = std::vector<uint8_t>;

const uint8_t kHeaderSentinel[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                     0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
const uint8_t kClassesSentinel[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                      0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};

using cadtest::sample_folder;

// A file that cannot be opened gives an empty vector rather than an error, which the callers take
// to mean that the sample is not there.
Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char *const kDrawings[] = {"arc", "circle", "ellipse", "line", "polyline", "spline", "text"};
// The suffix picks the sample's file name, and the version is handed to the reader and expected
// back from it, so the two must be kept in step.
const struct {
  const char *suffix;
  Version version;
} kReleases[] = {{"2004", Version::kR2004}, {"2010", Version::kR2010}, {"2013", Version::kR2013}, {"2018", Version::kR2018}};

// Turns a thrown KitError into its code so that outcomes can be compared as values. An exception
// of another type passes through and fails the test.
KitResult result_of(const std::function<void()> &f) {
  try {
    f();
  } catch (const KitError &e) {
    return e.code();
  }
  return KitResult::kOk;
}

// ---------------------------------------------------------------------------
// The object map: runs of a big-endian size, pairs of handle and offset
// deltas (modular chars), a big-endian checksum. Each object is a modular
// short size (2010 on: then a modular char of handle bits), its bytes and a
// CRC-16 (seed 0xC0C1) over all of it.

uint16_t crc16(const uint8_t *p, size_t n) {
  // The start value matters: from 0 the same bytes give a different sum, and intact objects would
  // count as bad.
  uint16_t crc = 0xC0C1;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // Bits are taken from the low end, hence the right shift and 0xA001, which is the polynomial
    // 0x8005 with its bits mirrored.
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

// A bounds-checked reader over n bytes. Running off the end does not throw: the read yields 0 and
// ok turns false for good, so a caller must test ok before it uses a value.
struct Cursor {
  const uint8_t *p;
  size_t n, at = 0;
  bool ok = true;
  uint8_t byte() {
    if (at >= n) {
      ok = false;
      return 0;
    }
    return p[at++];
  }
  // Seven value bits per byte, lowest group first; the top bit says that more follow. The last
  // byte of a signed value gives up bit 0x40 for the sign: 0x81 0x04 unsigned is 1 + 4 * 128 =
  // 513, while 0x81 0x44 signed is -513.
  int64_t modular_char(bool is_signed) {
    int64_t v = 0;
    // Nine groups fill 63 bits, so the value stays inside int64_t. A ninth byte that still asks
    // for more ends with ok false.
    for (int shift = 0; ok && shift < 63; shift += 7) {
      const uint8_t b = byte();
      if (b & 0x80) {
        v |= int64_t(b & 0x7F) << shift;
        continue;
      }
      if (!is_signed) return v | int64_t(b) << shift;
      v |= int64_t(b & 0x3F) << shift;
      return (b & 0x40) ? -v : v;
    }
    ok = false;
    return 0;
  }
  // Each word carries fifteen value bits, lowest group first, and its top bit asks for another
  // word: 0x8005 then 0x0002 is 5 + 2 * 0x8000 = 0x10005. Four words are the limit.
  size_t modular_short() {
    size_t v = 0;
    for (int shift = 0; ok && shift < 60; shift += 15) {
      const unsigned w = byte() | unsigned(byte()) << 8;
      v |= size_t(w & 0x7FFF) << shift;
      if (!(w & 0x8000)) return v;
    }
    ok = false;
    return 0;
  }
};

// What a walk found: the run sizes as read, the handles already summed up from their deltas, and
// how many objects had a matching checksum or not.
struct ObjectMap {
  std::vector<size_t> run_sizes;
  std::vector<uint64_t> handles;
  int good_objects = 0;
  int bad_objects = 0;
};

// Follows the handle section run by run and checks the object behind each pair. Bad data raises no
// error: a run that overshoots ends the walk and a pair cut short ends its run, so damaged
// sections can be walked too.
ObjectMap walk_object_map(const Sections &s) {
  ObjectMap map;
  const uint8_t *h = s.handles.data;
  size_t at = 0;
  while (at + 2 <= s.handles.size) {
    // High byte first, unlike the object checksum below, which is low byte first: 0x07 0xF8 is
    // 2040.
    const size_t run = size_t(h[at]) << 8 | h[at + 1];
    if (run <= 2) break;  // the closing run holds only its size
    map.run_sizes.push_back(run);
    // An overshooting size is still recorded, but the walk stops before a cursor is laid over
    // bytes that are not there.
    if (run > s.handles.size - at) break;
    Cursor c{h + at + 2, run - 2};
    // Both sums restart with each run, so a run's first pair holds absolute values and the later
    // ones are steps from the pair before.
    uint64_t handle = 0;
    int64_t offset = 0;
    while (c.ok && c.at < c.n) {
      handle += uint64_t(c.modular_char(false));
      // Offset steps are signed because objects need not lie in the order of their handles.
      offset += c.modular_char(true);
      // A pair cut off by the end of the run may have zeros in it by now and must not be recorded.
      if (!c.ok) break;
      map.handles.push_back(handle);
      bool good = false;
      // A damaged map can sum up to an offset before or past the object section. Such a pair
      // counts as bad and nothing is read through it.
      if (offset >= 0 && size_t(offset) < s.objects.size) {
        Cursor o{s.objects.data + offset, s.objects.size - size_t(offset)};
        const size_t size = o.modular_short();
        // The handle bit count stands between the size and the body. Its value is not needed, but
        // without stepping over it the end would be found too early.
        if (s.version >= Version::kR2010) o.modular_char(false);
        // The two extra bytes are the checksum behind the body; counting them in keeps end[0] and
        // end[1] inside the section.
        if (o.ok && size + 2 <= o.n - o.at) {
          const uint8_t *end = o.p + o.at + size;
          good = crc16(o.p, size_t(end - o.p)) == (end[0] | end[1] << 8);
        }
      }
      (good ? map.good_objects : map.bad_objects)++;
    }
    at += run;  // the size counts itself and the pairs; the checksum follows
    at += 2;
  }
  return map;
}

// Every sample of the family: the four sections, their sentinels, and an
// object map whose every object carries a good checksum, which holds only
// when each page was decompressed and placed right.
TEST(DwgR2004Samples, EveryReleaseGivesItsSectionsAndIntactObjects) {
  const std::string folder = sample_folder();
  if (folder.empty()) GTEST_SKIP() << "no drawing samples";
  int seen = 0;
  for (const char *drawing : kDrawings) {
    std::map<std::string, size_t> objects_by_release;
    for (const auto &release : kReleases) {
      const std::string name = std::string(drawing) + "_" + release.suffix + ".dwg";
      const Bytes file = read_file(folder + "/" + name);
      // Releases without a file are passed over, and seen counts those that were read, so that a
      // folder with none of them ends as skipped, not as passed.
      if (file.empty()) continue;
      ++seen;
      SCOPED_TRACE(name);
      const Sections s = read_sections_r2004(file.data(), file.size(), release.version);
      EXPECT_EQ(s.version, release.version);
      EXPECT_EQ(s.maintenance, file[11]);
      EXPECT_EQ(s.codepage, 30);
      // ASSERT leaves the test at once, and the code below relies on it: it compares sixteen bytes
      // of the header and of the classes and then indexes the first run.
      ASSERT_TRUE(s.header.present() && s.classes.present() && s.handles.present() && s.objects.present());
      ASSERT_GE(s.header.size, 16u);
      ASSERT_GE(s.classes.size, 16u);
      EXPECT_EQ(std::memcmp(s.header.data, kHeaderSentinel, 16), 0);
      EXPECT_EQ(std::memcmp(s.classes.data, kClassesSentinel, 16), 0);
      const ObjectMap map = walk_object_map(s);
      ASSERT_FALSE(map.run_sizes.empty());
      EXPECT_GT(map.run_sizes[0], 2u);
      EXPECT_LE(map.run_sizes[0], 2040u);
      // Handles must rise across run borders too, although each run starts its sum again from
      // zero.
      for (size_t i = 1; i < map.handles.size(); ++i) EXPECT_LT(map.handles[i - 1], map.handles[i]);
      EXPECT_EQ(map.bad_objects, 0);
      // Without a floor, a walk that found nothing would pass, since it finds no bad objects
      // either.
      EXPECT_GT(map.good_objects, 50);
      objects_by_release[release.suffix] = map.handles.size();
    }
    // The same drawing saved by each release: object maps of one shape.
    size_t least = SIZE_MAX, most = 0;
    for (const auto &r : objects_by_release) {
      least = std::min(least, r.second);
      most = std::max(most, r.second);
    }
    // With no entries least is still SIZE_MAX, and doubling it would wrap around.
    if (!objects_by_release.empty()) {
      // If one release has 90 handles, 180 in another still pass and 181 do not, so a map that was
      // read only in part can show up here.
      EXPECT_LE(most, 2 * least) << drawing;
    }
  }
  if (seen == 0) GTEST_SKIP() << "no 2004-family samples";
}

// Cut and byte-flipped copies of a sample: an error or a result, never a
// fault (this is the test to run under the sanitizers).
TEST(DwgR2004Samples, DamagedCopiesFailCleanly) {
  const std::string folder = sample_folder();
  if (folder.empty()) GTEST_SKIP() << "no drawing samples";
  for (const auto &release : kReleases) {
    const Bytes file = read_file(folder + "/line_" + release.suffix + ".dwg");
    if (file.empty()) continue;
    SCOPED_TRACE(release.suffix);
    // The maps sit near the end: a file cut before them cannot be read.
    // Past them only the copy of the file header remains.
    for (size_t cut : {size_t(0), size_t(0x20), size_t(0x80), size_t(0xFF), size_t(0x100), file.size() / 2,
                       file.size() - 0x200, file.size() - 1}) {
      // The copy ends exactly at the cut, so that a read past it leaves the buffer and a sanitizer
      // can see it.
      const Bytes part(file.begin(), file.begin() + cut);
      const KitResult r = result_of([&] { read_sections_r2004(part.data(), part.size(), release.version); });
      if (cut < file.size() - 0x100) {
        EXPECT_NE(r, KitResult::kOk) << "cut at " << cut;
      }
      // Below 0x100 the space for the fixed and the scrambled header is incomplete, and this must
      // be reported as too short, not as a bad value.
      if (cut < 0x100) {
        EXPECT_EQ(r, KitResult::kTruncated) << "cut at " << cut;
      }
    }
    int failed = 0, read = 0;
    // Copies are made at steps of 173 bytes rather than for each byte, and the mask depends on the
    // position, so different bits change from one place to the next.
    for (size_t at = 0; at < file.size(); at += 173) {
      Bytes copy = file;
      copy[at] ^= uint8_t(0x5A + at);
      // Walking the map as well sends damaged offsets and sizes through the bounds checks of
      // walk_object_map.
      const KitResult r = result_of([&] {
        const Sections s = read_sections_r2004(copy.data(), copy.size(), release.version);
        (void)walk_object_map(s);
      });
      (r == KitResult::kOk ? read : failed)++;
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(read, 0);  // flips in the preview and unused sections change nothing we read
  }
}

// ---------------------------------------------------------------------------
// The decompressor on hand-built pages.

Bytes lz(const Bytes &src, size_t capacity = 4096) {
  // The output starts at full capacity and is cut to the length the decompressor returns, so
  // comparing it with the expected bytes checks the length as well.
  Bytes out(capacity);
  out.resize(lz77_decompress(src.data(), src.size(), out.data(), out.size()));
  return out;
}

Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

// A page begins with a literal run: an opcode from 1 to 0x0F stands for that number plus three
// bytes, so 0x02 brings five. 0x11 ends the page.
TEST(DwgLz77, DecodesLiteralRunsAndBackReferences) {
  const Bytes nineteen = text("ABCDEFGHIJKLMNOPQRS");
  // 0x00 opens the long form, whose length is 0x12 plus the count behind it: 0x12 + 1 = 19, one
  // more than the short form can hold.
  Bytes long_literal = {0x00, 0x01};
  long_literal.insert(long_literal.end(), nineteen.begin(), nineteen.end());
  long_literal.push_back(0x11);
  // In the case with offset byte 0x0A, the low two bits give two literals and the upper six give
  // 2, a distance of 3: after abcd the reference copies b, c, d and then the b it has just
  // written.
  const struct {
    const char *name;
    Bytes in;
    Bytes out;
  } cases[] = {
      // A literal run after the end code is never read.
      {"short literal run", {0x02, 'a', 'b', 'c', 'd', 'e', 0x11, 0x01}, text("abcde")},
      {"long literal run", long_literal, nineteen},
      // 0x5C: length 4, distance 4; no literals follow, so the next byte is
      // read as an opcode.
      {"near reference", {0x01, 'a', 'b', 'c', 'd', 0x5C, 0x00, 0x11}, text("abcdabcd")},
      // A reference overlapping the bytes it writes repeats the last byte.
      {"overlapping reference", {0x01, 'a', 'b', 'c', 'd', 0x21, 0x00, 0x00, 0x11}, text("abcdddd")},
      // The low bits of the offset byte bring two literal bytes.
      {"literals after a reference", {0x01, 'a', 'b', 'c', 'd', 0x22, 0x0A, 0x00, 'x', 'y', 0x11},
       text("abcdbcdbxy")},
      // No literal bits: a following 0x01 opens a four-byte literal run.
      {"literal run after a reference", {0x01, 'a', 'b', 'c', 'd', 0x5C, 0x00, 0x01, 'w', 'x', 'y', 'z', 0x11},
       text("abcdabcdwxyz")},
      // 0x20 and a long count: length 0x21 + 2, distance 1.
      {"long reference", {0x01, 'a', 'b', 'c', 'd', 0x20, 0x02, 0x00, 0x00, 0x11},
       text("abcdddddddddddddddddddddddddddddddddddd")},
  };
  for (const auto &c : cases) EXPECT_EQ(lz(c.in), c.out) << c.name;
}

TEST(DwgLz77, FarReferenceReachesBackSixteenKilobytes) {
  // A literal run of 0x4000 bytes (0x12 + 0xFF * 64 + 0x2E), then 0x12:
  // length 4 at distance 0x4000 + 0, which is the first four bytes.
  Bytes in = {0x00};
  // Each zero adds 0xFF to the count, and the first nonzero byte closes it.
  in.insert(in.end(), 64, 0x00);
  in.push_back(0x2E);
  // The term i / 256 moves the pattern on by one every 256 bytes, so a distance wrong by whole
  // blocks of 256 would copy different bytes.
  for (size_t i = 0; i < 0x4000; ++i) in.push_back(uint8_t(i * 7 + i / 256));
  in.insert(in.end(), {0x12, 0x00, 0x00, 0x11});
  const Bytes out = lz(in, 0x5000);
  ASSERT_EQ(out.size(), 0x4004u);
  EXPECT_EQ(Bytes(out.end() - 4, out.end()), Bytes(out.begin(), out.begin() + 4));
}

// Three codes keep the causes apart: kTruncated when the input ends too soon, kBadValue when an
// opcode or a distance is impossible at its place, kTooLarge when the output would overflow. The
// first bad reference is one byte out of reach: 0x50 0x01 means distance 5 with four bytes
// written.
TEST(DwgLz77, RejectsBadPages) {
  const struct {
    const char *name;
    Bytes in;
    // The overflow cases are one byte short: five literals into 4 bytes, and 4 + 4 bytes into 7.
    size_t capacity;
    KitResult code;
  } cases[] = {
      {"empty", {}, 64, KitResult::kTruncated},
      {"no end code", {0x01, 'a', 'b', 'c', 'd'}, 64, KitResult::kTruncated},
      {"ends inside a literal run", {0x05, 'a', 'b'}, 64, KitResult::kTruncated},
      {"ends inside an offset", {0x01, 'a', 'b', 'c', 'd', 0x21, 0x00}, 64, KitResult::kTruncated},
      {"ends inside a long count", {0x00, 0x00, 0x00}, 64, KitResult::kTruncated},
      {"reference before the start", {0x01, 'a', 'b', 'c', 'd', 0x50, 0x01, 0x11}, 64, KitResult::kBadValue},
      {"reference into nothing", {0x40, 0x00, 0x11}, 64, KitResult::kBadValue},
      {"far reference before the start", {0x01, 'a', 'b', 'c', 'd', 0x12, 0x00, 0x00, 0x11}, 64,
       KitResult::kBadValue},
      {"literal run where a reference must stand", {0x01, 'a', 'b', 'c', 'd', 0x5D, 0x00, 'x', 0x01}, 64,
       KitResult::kBadValue},
      {"literal run past the output", {0x02, 'a', 'b', 'c', 'd', 'e', 0x11}, 4, KitResult::kTooLarge},
      {"reference past the output", {0x01, 'a', 'b', 'c', 'd', 0x5C, 0x00, 0x11}, 7, KitResult::kTooLarge},
  };
  for (const auto &c : cases) {
    Bytes out(c.capacity);
    EXPECT_EQ(result_of([&] { lz77_decompress(c.in.data(), c.in.size(), out.data(), out.size()); }), c.code)
        << c.name;
  }
}

// ---------------------------------------------------------------------------
// Hand-built containers: every section in one page, literal-only pages,
// then the section map and the page map. Tests edit the decompressed maps
// (and the finished file) to make one fault at a time.

void put32(Bytes &b, size_t at, uint32_t v) {
  // Low byte first, over bytes that already exist: at + 4 must not exceed the size, as nothing is
  // grown here.
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void add32(Bytes &b, uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}
void add64(Bytes &b, uint64_t v) {
  // The low word goes first, which keeps the eight bytes little-endian as a whole.
  add32(b, uint32_t(v));
  add32(b, uint32_t(v >> 32));
}
// Fills up with zeros to a multiple of 32: 33 bytes become 64, and 64 stay 64.
void pad32(Bytes &b) { b.resize((b.size() + 31) & ~size_t(31)); }

// A page of literal runs only (at least four bytes).
Bytes literal_page(const Bytes &data) {
  Bytes out;
  const size_t n = data.size();
  if (n <= 0x12) {
    // Three bytes would give 0x00, which opens the long form, and fewer would wrap around; hence
    // the minimum of four.
    out.push_back(uint8_t(n - 3));
  } else {
    // The minus one keeps the closing count byte between 1 and 0xFF, since a zero there would be
    // read as another 0xFF. A rest of 255 needs no zeros and ends in 0xFF; a rest of 256 needs one
    // zero and ends in 1.
    const size_t rest = n - 0x12, zeros = (rest - 1) / 0xFF;
    out.push_back(0x00);
    out.insert(out.end(), zeros, 0x00);
    out.push_back(uint8_t(rest - 0xFF * zeros));
  }
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0x11);
  return out;
}

// One section, given as the bytes the reader should return. Compression 2 sends them through
// literal_page, another value stores them as they are, and both numbers go into the section map
// unchanged.
struct BuiltSection {
  std::string name;
  Bytes bytes;
  uint32_t encryption = 0;
  uint32_t compression = 2;
};

// Hooks called on the maps before packing, so an edited map still gets matching checksums. A page
// map edit has to keep the length, because the map's entry for itself is sized before the hook
// runs.
struct Edits {
  std::function<void(Bytes &)> section_map, page_map;
  uint32_t security = 0;
};

Bytes system_page(uint32_t type, const Bytes &data) {
  const Bytes packed = literal_page(data);
  Bytes page;
  add32(page, type);
  add32(page, uint32_t(data.size()));
  add32(page, uint32_t(packed.size()));
  add32(page, 2);
  // This is the checksum's place, zero while the header is summed. That sum seeds the one over the
  // packed bytes, and the final value lands here, at 16; summing the header after filling it in
  // would give another result.
  add32(page, 0);
  const uint32_t seed = r2004_page_checksum(0, page.data(), page.size());
  put32(page, 16, r2004_page_checksum(seed, packed.data(), packed.size()));
  page.insert(page.end(), packed.begin(), packed.end());
  pad32(page);
  return page;
}

// Lays out the data pages, the section map and the page map behind 0x100 reserved bytes, then goes
// back to write the file header at 0x80, which needs the ids and addresses of both maps. Pages are
// numbered from 1 in file order.
Bytes build_container(const std::vector<BuiltSection> &sections, const char *version = "AC1018",
                      const Edits &edits = Edits()) {
  Bytes file(0x100, 0);
  std::memcpy(file.data(), version, 6);
  file[11] = 0x6D;
  file[0x13] = 30;
  put32(file, 0x18, edits.security);
  std::vector<std::pair<uint32_t, uint32_t>> pages;  // number, size
  Bytes section_map;
  add32(section_map, uint32_t(sections.size()));
  add32(section_map, 2);
  add32(section_map, 0x7400);
  add32(section_map, 0);
  add32(section_map, uint32_t(sections.size()));
  for (size_t i = 0; i < sections.size(); ++i) {
    const BuiltSection &s = sections[i];
    const Bytes data = s.compression == 2 ? literal_page(s.bytes) : s.bytes;
    // Taken before anything is appended, because the page header is masked with its own address
    // below.
    const size_t address = file.size();
    const uint32_t number = uint32_t(pages.size() + 1);
    uint32_t h[8] = {0x4163043B, uint32_t(i + 1), uint32_t(data.size()), 0, 0, 0, 0, 0};
    // Header and data rounded up to 32, the same length pad32 gives the page: 13 data bytes make
    // 45 and so 64.
    h[3] = uint32_t((32 + data.size() + 31) & ~size_t(31));
    // The data sum comes first because it seeds the header sum. The header is then summed with
    // h[7] filled in and h[6] still zero; setting h[6] earlier would change the bytes being
    // summed.
    h[7] = r2004_page_checksum(0, data.data(), data.size());
    Bytes header;
    for (uint32_t w : h) add32(header, w);
    h[6] = r2004_page_checksum(h[7], header.data(), header.size());
    // The mask depends on where the page starts, so a page cannot be moved within the file without
    // masking its header anew.
    for (int k = 0; k < 8; ++k) add32(file, h[k] ^ (0x4164536B ^ uint32_t(address)));
    file.insert(file.end(), data.begin(), data.end());
    pad32(file);
    pages.push_back({number, uint32_t(file.size() - address)});
    add64(section_map, s.bytes.size());
    add32(section_map, 1);
    // One page per section works as long as its bytes stay within the 0x7400 named here; the
    // largest section in use has 0x7000.
    add32(section_map, 0x7400);
    add32(section_map, 1);
    add32(section_map, s.compression);
    add32(section_map, uint32_t(i + 1));
    add32(section_map, s.encryption);
    // The name field is a fixed 64 bytes filled up with zeros, so a name must not be longer.
    Bytes name(64, 0);
    std::memcpy(name.data(), s.name.data(), s.name.size());
    section_map.insert(section_map.end(), name.begin(), name.end());
    add32(section_map, number);
    add32(section_map, uint32_t(data.size()));
    add64(section_map, 0);
  }
  if (edits.section_map) edits.section_map(section_map);
  const uint32_t section_map_id = uint32_t(pages.size() + 1);
  const Bytes map_page = system_page(0x4163003B, section_map);
  pages.push_back({section_map_id, uint32_t(map_page.size())});
  file.insert(file.end(), map_page.begin(), map_page.end());
  // The page map lists itself: its size follows from its entry count alone.
  const uint32_t page_map_id = uint32_t(pages.size() + 1);
  const size_t page_map_address = file.size();
  // Literal coding depends on length and not on content, so a page of zeros gives the right size.
  // Five sections make seven entries, 56 bytes.
  pages.push_back({page_map_id, uint32_t(system_page(0x41630E3B, Bytes(8 * (pages.size() + 1))).size())});
  Bytes page_map;
  for (const auto &p : pages) {
    // An entry holds a number and a size but no address; where a page starts follows from the
    // sizes listed before it.
    add32(page_map, p.first);
    add32(page_map, p.second);
  }
  if (edits.page_map) edits.page_map(page_map);
  const Bytes pm_page = system_page(0x41630E3B, page_map);
  file.insert(file.end(), pm_page.begin(), pm_page.end());

  Bytes h;
  const char id[12] = "AcFssFcAJMB";
  h.insert(h.end(), id, id + 12);
  for (uint32_t w : {0u, 0x6Cu, 4u, 0u, 0u, 0u, 1u, page_map_id}) add32(h, w);
  add64(h, page_map_address);
  add64(h, file.size());
  for (uint32_t w : {0u, uint32_t(pages.size()), 0x20u, 0x80u, 0x40u, page_map_id}) add32(h, w);
  add64(h, page_map_address - 0x100);
  for (uint32_t w : {section_map_id, page_map_id, 0u, 0u}) add32(h, w);
  // The sum is taken while its own four bytes, the last of the 0x6C, are zero, and scrambling
  // follows. Swapping the two calls would sum scrambled bytes.
  put32(h, 0x68, r2004_header_crc(h.data(), h.size()));
  r2004_scramble_header(h.data(), h.size());
  std::memcpy(file.data() + 0x80, h.data(), h.size());
  return file;
}

Bytes with_sentinel(const uint8_t *sentinel, const char *body) {
  Bytes b(sentinel, sentinel + 16);
  const Bytes t = text(body);
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

// The sizes reach both literal forms: the eight handle bytes fit the short one, opcode 0x05, and
// the objects need the long one. The file dependencies are stored uncompressed with encryption 2,
// and a container holding them must still read.
std::vector<BuiltSection> four_sections() {
  return {{"AcDb:Header", with_sentinel(kHeaderSentinel, "header variables")},
          {"AcDb:Classes", with_sentinel(kClassesSentinel, "classes")},
          {"AcDb:FileDepList", text("file dependencies"), 2, 1},
          {"AcDb:Handles", {0x00, 0x06, 0x01, 0x04, 0x12, 0x34, 0x00, 0x02}},
          {"AcDb:AcDbObjects", Bytes(0x7000, 0xA5)}};
}

Bytes bytes_of(const Section &s) { return Bytes(s.data, s.data + s.size); }

TEST(DwgR2004Container, ReadsHandBuiltContainersOfEachRelease) {
  const std::vector<BuiltSection> sections = four_sections();
  for (const char *version : {"AC1018", "AC1024", "AC1027", "AC1032"}) {
    const Bytes file = build_container(sections, version);
    // The digits after AC serve as the enumerator's value, 1018 for the first.
    const Version v = Version(std::atoi(version + 2));
    const Sections s = read_sections_r2004(file.data(), file.size(), v);
    EXPECT_EQ(s.version, v);
    EXPECT_EQ(s.maintenance, 0x6D);
    EXPECT_EQ(s.codepage, 30);
    EXPECT_EQ(bytes_of(s.header), sections[0].bytes);
    EXPECT_EQ(bytes_of(s.classes), sections[1].bytes);
    EXPECT_EQ(bytes_of(s.handles), sections[3].bytes);
    EXPECT_EQ(bytes_of(s.objects), sections[4].bytes);
  }
}

TEST(DwgR2004Container, RejectsDamagedOrUnsupportedContainers) {
  // Section map: a 20-byte head, then per section 96 bytes and 16 per page.
  auto section_field = [](size_t section, size_t offset) { return 20 + section * 112 + offset; };
  // The hook captures by value because these parameters are gone when build_container calls it.
  // Offsets count from the section's entry: 0 and 4 hold the size, 8 the page count, 12 the page
  // size, 20 the compression, 24 the section number, 96 the page number and 104 the page's start.
  auto edit_map = [&](size_t section, size_t offset, uint32_t value) {
    Edits e;
    e.section_map = [=](Bytes &m) { put32(m, section_field(section, offset), value); };
    return e;
  };
  const std::vector<BuiltSection> good = four_sections();
  std::vector<BuiltSection> encrypted = good;
  encrypted[1].encryption = 1;
  std::vector<BuiltSection> no_handles = good;
  no_handles.erase(no_handles.begin() + 3);
  Edits secured;
  secured.security = 1;
  Edits repeated_page;  // the objects name the handles' page as their own
  repeated_page.section_map = [&](Bytes &m) { put32(m, section_field(4, 96), 4); };
  Edits duplicate_number;
  // Entries are eight bytes, so 8 is the number of the second page, which now repeats that of the
  // first.
  duplicate_number.page_map = [](Bytes &m) { put32(m, 8, 1); };
  Edits zero_size_page;
  zero_size_page.page_map = [](Bytes &m) { put32(m, 4, 0); };
  Edits huge_page_map;
  huge_page_map.page_map = [](Bytes &m) { put32(m, 4, 0x7FFFFFFF); };
  Edits hole;  // the objects' page said to begin past the section's start
  hole.section_map = [&](Bytes &m) { put32(m, section_field(4, 104), 0x7400); };

  const struct {
    const char *name;
    Bytes file;
    Version version;
    KitResult code;
  } cases[] = {
      {"encrypted section", build_container(encrypted), Version::kR2004, KitResult::kUnsupportedFile},
      {"encrypted data", build_container(good, "AC1018", secured), Version::kR2004, KitResult::kUnsupportedFile},
      {"release of another container", build_container(good), Version::kR2007, KitResult::kUnsupportedFile},
      {"section missing", build_container(no_handles), Version::kR2004, KitResult::kBadValue},
      {"section larger than its pages", build_container(good, "AC1018", edit_map(0, 0, 0x7000)), Version::kR2004,
       KitResult::kTruncated},
      {"section beyond every bound", build_container(good, "AC1018", edit_map(4, 4, 0x100)), Version::kR2004,
       KitResult::kTooLarge},
      {"pages of no size", build_container(good, "AC1018", edit_map(4, 12, 0)), Version::kR2004,
       KitResult::kBadValue},
      {"pages beyond every bound", build_container(good, "AC1018", edit_map(4, 12, 0x7FFFFFFF)), Version::kR2004,
       KitResult::kTooLarge},
      {"page count past the map", build_container(good, "AC1018", edit_map(2, 8, 0x10000000)), Version::kR2004,
       KitResult::kTruncated},
      {"unknown compression", build_container(good, "AC1018", edit_map(1, 20, 7)), Version::kR2004,
       KitResult::kBadValue},
      {"page of another section", build_container(good, "AC1018", edit_map(3, 24, 9)), Version::kR2004,
       KitResult::kBadValue},
      {"page not in the page map", build_container(good, "AC1018", edit_map(0, 96, 77)), Version::kR2004,
       KitResult::kBadValue},
      {"page read twice", build_container(good, "AC1018", repeated_page), Version::kR2004, KitResult::kBadValue},
      {"hole before a page", build_container(good, "AC1018", hole), Version::kR2004, KitResult::kBadValue},
      {"page number twice", build_container(good, "AC1018", duplicate_number), Version::kR2004,
       KitResult::kBadValue},
      {"page of no size", build_container(good, "AC1018", zero_size_page), Version::kR2004, KitResult::kBadValue},
      {"page past the end", build_container(good, "AC1018", huge_page_map), Version::kR2004, KitResult::kTruncated},
  };
  for (const auto &c : cases)
    EXPECT_EQ(result_of([&] { read_sections_r2004(c.file.data(), c.file.size(), c.version); }), c.code) << c.name;

  // Faults made in the finished file: the scrambled header, a data page.
  const Bytes file = build_container(good);
  // The first data page starts at 0x100 with a header of 32 bytes, so the last position falls into
  // its packed data.
  const struct {
    const char *name;
    size_t at;
    KitResult code;
  } flips[] = {
      {"file header checksum", 0x80 + 0x30, KitResult::kBadValue},
      {"file header identification", 0x80 + 3, KitResult::kBadValue},
      {"data page header", 0x100, KitResult::kBadValue},
      {"data page bytes", 0x100 + 32 + 4, KitResult::kBadValue},
  };
  for (const auto &f : flips) {
    Bytes copy = file;
    copy[f.at] ^= 0x40;
    EXPECT_EQ(result_of([&] { read_sections_r2004(copy.data(), copy.size(), Version::kR2004); }), f.code) << f.name;
  }
}

// Every byte of either map changed in turn, the checksums made good again,
// so that the damage reaches the parsing behind them: an error or the
// sections, never a fault.
TEST(DwgR2004Container, MapsDamagedBehindGoodChecksumsFailCleanly) {
  const std::vector<BuiltSection> sections = four_sections();
  const Bytes good = build_container(sections);
  int failed = 0;
  for (int which = 0; which < 2; ++which) {
    // The loop has no bound of its own: the hook sees the map's length, and the first position
    // outside ends the loop. With five sections the section map has 20 + 5 * 112 = 580 bytes and
    // the page map 7 * 8 = 56.
    for (size_t at = 0;; ++at) {
      bool inside = false;
      Edits e;
      std::function<void(Bytes &)> flip = [&](Bytes &m) {
        inside = at < m.size();
        if (inside) m[at] ^= uint8_t(0x81 + at);
      };
      (which == 0 ? e.section_map : e.page_map) = flip;
      const Bytes file = build_container(sections, "AC1018", e);
      if (!inside) break;
      const KitResult r = result_of([&] {
        const Sections s = read_sections_r2004(file.data(), file.size(), Version::kR2004);
        // Inside a lambda ASSERT leaves just the lambda, so such a copy counts as read while the
        // failure is still reported.
        ASSERT_TRUE(s.header.present() && s.objects.present());
      });
      if (r != KitResult::kOk) ++failed;
    }
  }
  EXPECT_GT(failed, 0);
  // The untouched container has to read, or the failures counted above would prove nothing.
  EXPECT_EQ(read_sections_r2004(good.data(), good.size(), Version::kR2004).objects.size, 0x7000u);
}

}  // namespace
