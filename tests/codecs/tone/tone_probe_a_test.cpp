// Content probes of GIF, WMF/EMF, JPEG, PNG, IFF, ICO, CLP, Photo CD, PSD
// and GEM, and the GIF save-code refinement.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codecs/tone/probe_read.h"
#include "codecs/tone/tone_probes.h"
#include "core/memory.h"
#include "core/stream.h"
#include "tests/probe_test_util.h"
#include "korvex.h"

namespace {

using probetest::Bytes;
using probetest::MemoryStream;
using probetest::ProbeBuffer;

// The bytes of a string literal, embedded zeros included.
template <size_t N>
Bytes bytes_of(const char (&s)[N]) {
  // N counts the closing zero of the literal, so "GIF89a" has N = 7 and yields 6 bytes. Using the
  // array size instead of strlen is what keeps zeros in the middle.
  return Bytes(s, s + N - 1);
}

// Takes its first argument by value, so a caller's piece stays unchanged and calls can be nested
// to build a file from left to right.
Bytes cat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A file that cannot be opened gives an empty result and no error, so callers have to notice that
// themselves.
Bytes read_fixture(const std::string &name) {
  std::ifstream f(std::string(KORV_TEST_DATA) + "/tone/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

typedef bool (*Probe)(const ProbeInput &);

struct NamedProbe {
  const char *name;
  Probe probe;
};

// The names are the keys that the signature rows and the fixture table use. A probe added here
// joins the empty-buffer, cross-check and random tests at once, but its signatures need rows of
// their own.
const NamedProbe kProbes[] = {
    {"gif", gif_detect}, {"wmf", wmf_detect}, {"jpg", jpeg_detect}, {"png", png_detect},
    {"iff", iff_detect}, {"ico", ico_detect}, {"clp", clp_detect},  {"pcd", pcd_detect},
    {"psd", psd_detect}, {"img", gem_detect},
};

Probe probe_named(const std::string &name) {
  for (const NamedProbe &p : kProbes)
    if (name == p.name) return p.probe;
  // An unknown name would otherwise be called as a function; the signature test asserts on this
  // null first, so a typing error in a row is reported by name.
  return nullptr;
}

// ---- Signatures: accepted inputs and near-misses -------------------------------

struct SignatureCase {
  const char *probe;
  Bytes data;
  bool accept;
  const char *what;
};

// The first 8 bytes of an EMF record: type, then size, both little-endian. A size of 108 + 0x100 =
// 364 becomes 6C 01 00 00, so a probe that looks at the low byte alone would take it for 108.
Bytes emf_record(uint32_t type, uint32_t size) {
  Bytes b(8, 0);
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<uint8_t>(type >> (8 * i));
    b[4 + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  return b;
}

// A header record of any size with the signature at byte 40.
Bytes emf_signed_record(uint32_t size) {
  // The size is just what the record claims. The data ends after the signature at 44 bytes, so a
  // record claiming 208 must be accepted without the rest being there.
  Bytes b = emf_record(1, size);
  b.resize(40, 0);
  for (char c : std::string(" EMF")) b.push_back(uint8_t(c));
  return b;
}

// The 6-byte icon directory followed by the first 4 bytes of its entry. Width is at offset 6 and
// height repeats it; type 1 is an icon and type 2 a cursor.
Bytes icon_header(uint8_t type, uint8_t width) {
  return Bytes{0x00, 0x00, type, 0x00, 0x01, 0x00, width, width, 0x10, 0x00};
}

// Accepted forms stand beside near-misses that differ in a byte, a bit or the length, so a probe
// that became too lax or too strict fails on a named row. Rows with zeros inside a string rely on
// bytes_of to keep them.
std::vector<SignatureCase> signature_cases() {
  return {
      {"gif", bytes_of("GIF89a"), true, "GIF89a"},
      {"gif", bytes_of("GIF"), true, "signature only"},
      {"gif", bytes_of("GIF87a"), true, "GIF87a"},
      {"gif", bytes_of("GIG89a"), false, "one byte off"},
      {"gif", bytes_of("GI"), false, "too short, padding must not complete it"},

      {"wmf", {0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00}, true, "placeable key"},
      {"wmf", {0xD7, 0xCD, 0xC6, 0x9B}, false, "placeable key one bit off"},
      {"wmf", bytes_of(" EMF"), true, "EMF signature at the start"},
      {"wmf", emf_record(1, 108), true, "EMF header of 108 bytes"},
      {"wmf", emf_record(1, 116), true, "EMF header of 116 bytes"},
      {"wmf", emf_record(1, 136), true, "EMF header of 136 bytes"},
      {"wmf", emf_record(1, 148), true, "EMF header of 148 bytes"},
      {"wmf", emf_record(1, 100), false, "EMF header of another size"},
      {"wmf", emf_record(1, 108 + 0x100), false, "size byte right, byte 5 set"},
      {"wmf", emf_record(2, 108), false, "record type 2"},
      {"wmf", emf_signed_record(208), true, "EMF header of 208 bytes with its signature"},
      {"wmf", emf_signed_record(88), true, "EMF header of the smallest size with its signature"},
      {"wmf", emf_signed_record(84), false, "signature, but shorter than the fixed part"},
      {"wmf", emf_signed_record(210), false, "signature, size not a multiple of 4"},
      {"wmf", emf_record(1, 208), false, "EMF header of 208 bytes without signature"},
      {"wmf", Bytes{0x01, 0x00, 0x00, 0x00, 108, 0x00, 0x00}, false, "header record cut short"},
      {"wmf", {0x01, 0x00, 0x09, 0x00, 0x00, 0x03}, false, "metafile without placeable header"},

      {"jpg", {0xFF, 0xD8, 0xFF, 0xE0}, true, "SOI then APP0"},
      {"jpg", {0xFF, 0xD8}, true, "SOI only"},
      {"jpg", {0xFF, 0xD9}, false, "EOI in place of SOI"},
      {"jpg", {0xFF}, false, "one byte"},

      {"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, true, "full signature"},
      {"png", {0x00, 'P', 'N', 'G'}, true, "byte 0 is not looked at"},
      {"png", {'P', 'N', 'G', 0x0D}, false, "PNG at offset 0"},
      {"png", {0x89, 'P', 'N', 'g'}, false, "lower-case g"},
      {"png", {0x89, 'P', 'N'}, false, "too short"},

      {"iff", bytes_of("FORM\0\0\0\x10ILBM"), true, "FORM chunk"},
      {"iff", bytes_of("FORN"), false, "one byte off"},
      {"iff", bytes_of("FOR"), false, "too short"},

      {"ico", icon_header(1, 16), true, "16 wide"},
      {"ico", icon_header(1, 19), true, "19 wide"},
      {"ico", icon_header(1, 32), true, "32 wide"},
      {"ico", icon_header(1, 48), true, "48 wide"},
      {"ico", icon_header(1, 64), true, "64 wide"},
      {"ico", icon_header(1, 24), false, "24 wide"},
      {"ico", icon_header(1, 0), false, "256 wide (width byte 0)"},
      {"ico", icon_header(2, 32), false, "cursor"},
      {"ico", Bytes{0x00, 0x00, 0x01, 0x00, 0x01, 0x00}, false, "directory entry missing"},

      {"clp", {0x50, 0xC3, 0x02, 0x00}, true, "clipboard identifier"},
      {"clp", {0xC3, 0x50}, false, "identifier byte-swapped"},
      {"clp", {0x50}, false, "one byte"},

      {"pcd", Bytes(16, 0xFF), false, "FF lead-in without PCD_IPI at 0x800"},
      {"pcd", {0xFF, 0xFF, 0xFF, 0xFE}, false, "fourth byte off"},
      {"pcd", {0xFF, 0xFF, 0xFF}, false, "too short"},

      {"psd", bytes_of("8BPS\0\x01"), true, "8BPS version 1"},
      {"psd", bytes_of("8BPT"), false, "one byte off"},
      {"psd", bytes_of("8BP"), false, "too short"},

      {"img", {0x00, 0x01, 0x00, 0x08, 0x00, 0x01}, true, "8-word header"},
      {"img", {0x00, 0x01, 0x00, 0x09, 0x00, 0x01}, true, "9-word header"},
      {"img", {0x00, 0x01, 0x00, 0x0A}, false, "10-word header"},
      {"img", {0x00, 0x02, 0x00, 0x08}, false, "version 2"},
      {"img", {0x00, 0x01, 0x00}, false, "too short"},
  };
}

TEST(ToneProbeA, SignaturesAndNearMisses) {
  for (const SignatureCase &c : signature_cases()) {
    // No stream is passed, so the probe has to decide from the buffered bytes alone.
    ProbeBuffer buf(c.data);
    Probe p = probe_named(c.probe);
    ASSERT_NE(p, nullptr) << c.probe;
    EXPECT_EQ(p(buf.in), c.accept) << c.probe << ": " << c.what;
  }
}

TEST(ToneProbeA, EmptyAndNullBuffersAreRefused) {
  // Three kinds of nothing: a ProbeBuffer filled with no bytes, a null pointer with length 0, and
  // a null pointer with length 64.
  ProbeBuffer empty(Bytes{});
  ProbeInput none{nullptr, 0, nullptr};
  // A stale length must not make a probe read past what was really read.
  ProbeInput lying{nullptr, 64, nullptr};
  for (const NamedProbe &p : kProbes) {
    EXPECT_FALSE(p.probe(empty.in)) << p.name;
    EXPECT_FALSE(p.probe(none)) << p.name;
    EXPECT_FALSE(p.probe(lying)) << p.name;
  }
}

// Files written by independent tools: each is accepted by its own probe and
// by none of the others of this group.
TEST(ToneProbeA, ToolWrittenFilesAreAcceptedByTheirProbeOnly) {
  const struct {
    const char *file;
    const char *probe;
  } files[] = {
      {"probe_plain.gif", "gif"}, {"probe_interlaced.gif", "gif"}, {"probe.jpg", "jpg"},
      {"probe.png", "png"},       {"probe.ico", "ico"},            {"probe.iff", "iff"},
      {"probe.img", "img"},       {"probe.psd", "psd"},
  };
  for (const auto &f : files) {
    Bytes data = read_fixture(f.file);
    // Without this a missing fixture would fail only at its own probe, with a message that does
    // not say why.
    ASSERT_FALSE(data.empty()) << f.file;
    MemoryStream ms(data);
    ProbeBuffer buf(data, ms.stream);
    // Runs all ten probes on each file, so exactly one has to accept. The formats without a
    // fixture take part as well, because they must refuse these files.
    for (const NamedProbe &p : kProbes)
      EXPECT_EQ(p.probe(buf.in), std::string(p.name) == f.probe) << f.file << " by " << p.name;
  }
}

// ---- Photo CD --------------------------------------------------------------------

TEST(ToneProbeA, PhotoCdWrittenByAnIndependentTool) {
  std::ifstream probe("/usr/bin/convert");
  if (!probe) GTEST_SKIP() << "imagemagick is not installed";
  std::string dir = std::string(KORV_BINARY_DIR) + "/tone_probe_a";
  // 768 by 512 is the base resolution of a Photo CD image.
  std::string cmd = "mkdir -p " + dir + " && /usr/bin/convert -size 768x512 xc:gray " + dir +
                    "/x.ppm && /usr/bin/convert " + dir + "/x.ppm pcd:" + dir + "/x.pcd";
  // ImageMagick may be installed yet unable to write this format, which says nothing about the
  // probe, so the test is skipped.
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "convert could not write a Photo CD";
  std::ifstream f(dir + "/x.pcd", std::ios::binary);
  Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  MemoryStream ms(data);
  // The PCD_IPI mark lies at 0x800 = 2048, past the 1024 bytes the buffer holds, so the probe can
  // reach it only through the stream.
  ProbeBuffer buf(data, ms.stream);
  EXPECT_TRUE(pcd_detect(buf.in));
  // Both formats begin with FF; the second byte has to tell them apart.
  EXPECT_FALSE(jpeg_detect(buf.in));
}

// ---- GIF save code -------------------------------------------------------------

// A GIF header: signature, logical screen with an optional global table of
// 2^(n+1) entries. The table bytes alternate 2C and 6C, so that a walk that
// fails to skip the table meets an interlaced-looking descriptor.
Bytes gif_screen(int table_field = -1) {
  Bytes b = bytes_of("GIF89a");
  // Bit 7 announces a global table and the low three bits give its size. A negative argument means
  // no table and leaves the byte at 0.
  uint8_t packed = table_field < 0 ? 0 : static_cast<uint8_t>(0x80 | table_field);
  Bytes screen{0x04, 0x00, 0x02, 0x00, packed, 0x00, 0x00};
  b = cat(b, screen);
  // A field of n gives 2 << n entries of 3 bytes: 12 bytes for 1, 768 bytes for 7.
  if (table_field >= 0)
    for (size_t i = 0; i < 3 * (size_t(2) << table_field); ++i) b.push_back(i % 2 ? 0x6C : 0x2C);
  return b;
}

// Byte 9 is the packed byte, where 0x40 marks interlacing, and the walk needs nothing after it.
// The rest is a tiny data block, its terminator and the trailer 3B.
Bytes gif_descriptor(bool interlaced) {
  return {0x2C, 0, 0, 0, 0, 0x04, 0x00, 0x02, 0x00, static_cast<uint8_t>(interlaced ? 0x40 : 0x00),
          0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
}

// A comment extension of `length` bytes split in sub-blocks of up to 255.
Bytes gif_comment(size_t length) {
  Bytes b{0x21, 0xFE};
  // A length of 6000 becomes 23 blocks of 255 and one of 135. With length 0 the loop does nothing
  // and only the terminator follows the label.
  while (length > 0) {
    size_t n = length > 255 ? 255 : length;
    b.push_back(static_cast<uint8_t>(n));
    b.resize(b.size() + n, 'c');
    length -= n;
  }
  // The zero-length block ends the extension. Without it the walk would take the next structure's
  // first byte for a block size.
  b.push_back(0x00);
  return b;
}

// Introducer, label, a block of 4 bytes and the terminator. It has the same sub-block form as a
// comment, so one way of skipping serves both.
const Bytes kGraphicControl{0x21, 0xF9, 0x04, 0x01, 0x0A, 0x00, 0x03, 0x00};

// Gives 4 for a plain image, 44 for an interlaced one, or an error code. Without a stream the walk
// sees no more than the buffered start of the data.
int gif_filetype_of(const Bytes &data, bool with_stream = true) {
  MemoryStream ms(data);
  ProbeBuffer buf(data, with_stream ? ms.stream : nullptr);
  return gif_get_filetype(buf.in);
}

TEST(ToneProbeA, GifFiletypeFromToolWrittenFiles) {
  EXPECT_EQ(gif_filetype_of(read_fixture("probe_plain.gif")), 4);
  EXPECT_EQ(gif_filetype_of(read_fixture("probe_interlaced.gif")), 44);
}

TEST(ToneProbeA, GifFiletypeWalksTheHeader) {
  // The 256-entry case expects 4 for a reason: if the table were not skipped, its first 2C would
  // pass for a descriptor, and the byte 9 places on is 6C, which has the 0x40 bit set and would
  // give 44.
  const struct {
    Bytes data;
    int expected;
    const char *what;
  } cases[] = {
      {cat(gif_screen(), gif_descriptor(false)), 4, "no tables, plain"},
      {cat(gif_screen(), gif_descriptor(true)), 44, "no tables, interlaced"},
      {cat(gif_screen(1), gif_descriptor(true)), 44, "global table of 4 entries skipped"},
      {cat(cat(gif_screen(7), kGraphicControl), gif_descriptor(false)), 4,
       "global table of 256 entries and a graphic control extension"},
      {cat(cat(cat(gif_screen(), gif_comment(10)), kGraphicControl), gif_descriptor(true)), 44,
       "two extensions"},
      {cat(cat(gif_screen(), Bytes{0x00, 0x40, 0x99}), gif_descriptor(true)), 44,
       "stray bytes before the separator"},
      {cat(bytes_of("XYZ89a\x04\0\x02\0\0\0\0"), gif_descriptor(true)), 44,
       "signature not tested"},
      {cat(gif_screen(), Bytes{0x2C, 0, 0, 0, 0, 4, 0, 2, 0, 0x40}), 44,
       "file ends right after the packed byte"},
  };
  for (const auto &c : cases) EXPECT_EQ(gif_filetype_of(c.data), c.expected) << c.what;
}

TEST(ToneProbeA, GifFiletypeOfDamagedFiles) {
  // 13 bytes of header and 768 of table. It is named because the case below takes both ends of its
  // range from the same object.
  const Bytes full_table = gif_screen(7);
  // The block claims 0x20 = 32 bytes, but two follow.
  const Bytes truncated_comment = cat(gif_screen(), Bytes{0x21, 0xFE, 0x20, 'a', 'b'});
  // Two errors are kept apart. IMG_ERR_READ means a fixed structure was cut: the 13 bytes at the
  // start, or a descriptor whose separator was found. IMG_ERR_BAD_DATA means the data ran out
  // while the walk was still looking for that separator.
  const struct {
    Bytes data;
    int expected;
    const char *what;
  } cases[] = {
      {bytes_of("GIF89a\x04\0\x02\0\0\0"), IMG_ERR_READ, "screen descriptor cut short"},
      {Bytes{}, IMG_ERR_READ, "empty"},
      {gif_screen(), IMG_ERR_BAD_DATA, "ends after the screen"},
      {Bytes(full_table.begin(), full_table.end() - 1), IMG_ERR_BAD_DATA,
       "ends inside the global table"},
      {truncated_comment, IMG_ERR_BAD_DATA, "ends inside a sub-block"},
      {cat(gif_screen(), Bytes{0x21}), IMG_ERR_BAD_DATA, "ends after the extension introducer"},
      {cat(gif_screen(), Bytes{0x21, 0xF9, 0x04, 0x01}), IMG_ERR_BAD_DATA,
       "ends inside the graphic control extension"},
      {cat(gif_screen(), Bytes{0x00, 0x01, 0x02}), IMG_ERR_BAD_DATA, "no separator at all"},
      {cat(gif_screen(), Bytes{0x2C, 0, 0, 0, 0, 4, 0, 2}), IMG_ERR_READ,
       "image descriptor cut short"},
  };
  for (const auto &c : cases) EXPECT_EQ(gif_filetype_of(c.data), c.expected) << c.what;
}

// The first image descriptor may lie far beyond the probe buffer.
TEST(ToneProbeA, GifFiletypeReadsBeyondTheBufferThroughTheStream) {
  // The descriptor starts at 13 + 768 + 6027 + 8 = 6816.
  Bytes far = cat(cat(cat(gif_screen(7), gif_comment(6000)), kGraphicControl), gif_descriptor(true));
  // Keeps the test meaningful if the buffer size is ever raised: the descriptor must stay out of
  // its reach.
  ASSERT_GT(far.size(), 2 * PROBE_BUFFER_SIZE);
  EXPECT_EQ(gif_filetype_of(far), 44);
  // With the buffer alone the walk runs out of data.
  EXPECT_EQ(gif_filetype_of(far, false), IMG_ERR_BAD_DATA);
  // A sub-block size that points past the end of the data.
  Bytes cut(far.begin(), far.begin() + 3000);
  // Byte 3000 falls inside the ninth sub-block, whose size byte at 2831 promises 255 bytes while
  // 168 are left.
  EXPECT_EQ(gif_filetype_of(cut), IMG_ERR_BAD_DATA);
}

// ---- Robustness -----------------------------------------------------------------

// Random data, often with a real signature in front, through every probe
// and the GIF walk, with and without a stream (the sanitizer build watches).
TEST(ToneProbeA, RandomInputNeverFaults) {
  // A fixed seed gives the same data on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  // Prefixes that get the GIF, Photo CD and icon probes past their first comparison, and an empty
  // one for pure noise. Each serves 100 of the 400 rounds.
  const Bytes heads[] = {bytes_of("GIF89a"), Bytes(4, 0xFF), {0x00, 0x00, 0x01, 0x00}, {}};
  for (int round = 0; round < 400; ++round) {
    Bytes data = heads[round % 4];
    size_t extra = rng() % 3000;
    // At least a quarter of the bytes are 0x21, the extension introducer, so the GIF walk keeps
    // entering extensions with random block sizes.
    for (size_t i = 0; i < extra; ++i) data.push_back(static_cast<uint8_t>(rng() % 4 == 0 ? 0x21 : rng()));
    MemoryStream ms(data);
    // The cast gives both list elements the same pointer type, which the deduced initializer list
    // requires.
    for (StreamRecord *s : {ms.stream, static_cast<StreamRecord *>(nullptr)}) {
      ProbeBuffer buf(data, s);
      for (const NamedProbe &p : kProbes) (void)p.probe(buf.in);
      int code = gif_get_filetype(buf.in);
      // Noise may happen to form a valid descriptor, so success is allowed too; any other value
      // would be a code that callers do not expect.
      EXPECT_TRUE(code == 4 || code == 44 || code == IMG_ERR_READ || code == IMG_ERR_BAD_DATA)
          << code;
    }
  }
}

// ---- Helpers --------------------------------------------------------------------

TEST(ToneProbeA, ProbeReadSomeStopsAtTheEndOfTheData) {
  Bytes data(3000);
  // Because 7 is odd, the values repeat only after 256 bytes, so a read that is off by less than
  // that returns different data.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  MemoryStream ms(data);
  ProbeBuffer with(data, ms.stream), without(data);
  uint8_t out[64];
  // 3000 - 2990 = 10: a short read reports what it got and is not an error.
  EXPECT_EQ(probe_read_some(with.in, 2990, out, 64), 10);
  EXPECT_EQ(out[9], data[2999]);
  EXPECT_EQ(probe_read_some(with.in, 3000, out, 64), 0);
  // The buffer holds 1024 bytes, so 24 remain from offset 1000. Without a stream its end is the
  // end of the data.
  EXPECT_EQ(probe_read_some(without.in, 1000, out, 64), 24);
  EXPECT_EQ(probe_read_some(without.in, 1024, out, 64), 0);
  EXPECT_EQ(probe_read_some(with.in, -1, out, 4), 0);
  // Offset plus length would overflow a signed 64-bit sum here, so the bounds check has to manage
  // without forming it.
  EXPECT_EQ(probe_read_some(with.in, INT64_MAX - 1, out, 4), 0);
  EXPECT_FALSE(probe_read_at(with.in, INT64_MAX - 1, out, 4));

  // The cursor crosses window boundaries and the buffer's end seamlessly.
  ProbeCursor cur(with.in, 1000);
  Bytes got;
  uint8_t b;
  while (cur.next(&b)) got.push_back(b);
  // All 2000 bytes have to arrive once and in order, the first 24 from within the buffer's range
  // and the rest from beyond it.
  EXPECT_EQ(got, Bytes(data.begin() + 1000, data.end()));
  // The cursor already stands at 3000, so adding this distance unchecked would wrap to a negative
  // position. It must stay at the end instead.
  cur.skip(INT64_MAX);
  EXPECT_FALSE(cur.next(&b));
}

}  // namespace
