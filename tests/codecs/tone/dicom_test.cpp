// DICOM reader: files made by pydicom and dcmtk decode to the stored values
// pydicom reads back (rendered: stored bits moved up to 16, signed samples
// offset by 0x8000, MONOCHROME1 inverted); hand-built data sets for the
// layouts the tools do not write and for damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/tone/tone_probes.h"
#include "core/readers.h"
#include "core/slot.h"
#include "korvex.h"
#include "tests/codecs/tone/reader_capture.h"
#include "tests/core/decode_pixels.h"
#include "tests/core/save_fixture.h"

namespace {

using reader_capture::Capture;

// Each check starts a shell command, and the chain stops at the first one that fails. The fixture
// calls this once for the suite and again before each test.
bool have_fixture_tools() {
  return std::system("/usr/bin/python3 -c 'import pydicom, numpy' 2>/dev/null") == 0 &&
         save_fixture::have_tool("dcmconv") && save_fixture::have_tool("dcmcjpeg") &&
         save_fixture::have_tool("cjpeg");
}

// What make_dicom.py dumps: the attributes and the stored values.
struct Stored {
  // Defaults matter little because load_stored fills every field or returns false. high is the
  // number of the top stored bit, so 12-bit samples at the bottom of their word have bits 12 and
  // high 11.
  int rows = 0, columns = 0, samples = 0, allocated = 0, bits = 0, high = 0, is_signed = 0;
  std::string photometric;
  std::vector<uint8_t> values;
};

// The dump is one text line of eight fields followed directly by the raw sample bytes. The split
// is made at the first newline, so later bytes equal to a newline stay part of the samples.
bool load_stored(const std::string &path, Stored *s) {
  std::vector<uint8_t> all = read_file(path);
  auto eol = std::find(all.begin(), all.end(), uint8_t('\n'));
  if (eol == all.end()) return false;
  std::string head(all.begin(), eol);
  char photometric[64] = {};
  // The field order must match the script's header line. The width 63 leaves room for the
  // terminator in the 64-byte buffer, and a result other than 8 means that a field is missing or
  // malformed.
  if (std::sscanf(head.c_str(), "%d %d %d %d %d %d %d %63s", &s->rows, &s->columns, &s->samples,
                  &s->allocated, &s->bits, &s->high, &s->is_signed, photometric) != 8)
    return false;
  s->photometric = photometric;
  s->values.assign(eol + 1, all.end());
  return true;
}

// Sample (x, y, channel) of the stored values rendered as the reader
// delivers it: 8-bit, 16-bit or one channel of 24-bit.
int rendered(const Stored &s, int x, int y, int ch) {
  // The samples of a pixel lie together in the dump, whatever layout the DICOM file had: with 3
  // columns and 3 samples, pixel (1, 1) channel 2 is at (3 + 1) * 3 + 2 = 14.
  size_t i = (size_t(y) * s.columns + x) * s.samples + ch;
  bool mono1 = s.photometric == "MONOCHROME1";
  if (s.allocated == 8) {
    int v = s.values[i];
    // Flipping the top bit moves signed bytes into the unsigned range in order: -128 (0x80)
    // becomes 0 and 0 becomes 0x80.
    if (s.samples == 1 && s.is_signed) v ^= 0x80;
    if (mono1) v ^= 0xFF;
    return v;
  }
  uint32_t v = s.values[2 * i] | s.values[2 * i + 1] << 8;
  // The shift comes before the signed offset so that the sample's own sign bit reaches bit 15. For
  // 12 bits, 0x0ABC becomes 0xABC0. A sign-extended -1 (0xFFFF) becomes 0xFFF0 once the mask drops
  // the bits above 16, and the offset then makes it 0x7FF0, one level below the middle.
  if (s.bits < 16 && s.high == s.bits - 1) v = (v << (16 - s.bits)) & 0xFFF0;
  if (s.is_signed) v = (v + 0x8000) & 0xFFFF;
  // Inversion comes last and covers the whole word, so the low bits that the shift left at zero
  // turn to ones: a 12-bit 0 is expected as 0xFFFF, not 0xFFF0.
  if (mono1) v ^= 0xFFFF;
  return int(v);
}

// Largest difference between a slot and the rendering of the stored values
// (in stored levels), or -1 when the sizes or depths disagree.
int max_difference(int handle, const Stored &s) {
  const ImageSlot *slot = slot_get(handle);
  if (!slot || slot->width != s.columns || slot->height != s.rows) return -1;
  const int bits = slot->dib->bits;
  const int want = s.samples == 3 ? 24 : s.allocated == 8 ? 8 : 16;
  if (bits != want) return -1;
  // One stored level of a 12-bit image is 16 steps in the 16-bit slot. The division below
  // truncates, so a difference of less than 16 steps counts as 0.
  const int unit = bits == 16 && s.bits < 16 ? 1 << (16 - s.bits) : 1;
  int worst = 0;
  for (int y = 0; y < s.rows; ++y) {
    std::vector<uint8_t> row = slot_row_bytes(slot, y);
    for (int x = 0; x < s.columns; ++x)
      for (int ch = 0; ch < s.samples; ++ch) {
        // 16-bit slot rows are little-endian, and 24-bit rows are in B, G, R order, so channel 0
        // (red) is read from byte 2 of the pixel.
        int got = bits == 8 ? row[x] : bits == 16 ? row[2 * x] | row[2 * x + 1] << 8
                                                   : row[3 * x + 2 - ch];
        worst = std::max(worst, std::abs(got - rendered(s, x, y, ch)) / unit);
      }
  }
  return worst;
}

// The files are made once per suite and shared through the static members; each test only reads
// them or adds files with new names.
class DicomFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without the tools dir_ stays null. SetUp makes the same check and skips the test before a
    // body can call path(), which dereferences dir_.
    if (!have_fixture_tools()) return;
    dir_ = new std::string(save_fixture::temp_folder("dicom"));
    std::string cmd = "sh '" KORV_TEST_DATA "/dicom/make_fixtures.sh' '" + *dir_ + "'";
    // The result is only recorded here, and the assertion in SetUp then fails every test of the
    // suite if the script did not succeed.
    made_ = std::system(cmd.c_str()) == 0;
  }
  void SetUp() override {
    if (!have_fixture_tools())
      GTEST_SKIP() << "python3-pydicom, python3-numpy, dcmtk or cjpeg is not installed";
    ASSERT_TRUE(made_) << "the fixture script failed";
  }
  static std::string path(const std::string &name) { return *dir_ + "/" + name; }
  static std::string *dir_;
  static bool made_;
};
std::string *DicomFiles::dir_ = nullptr;
bool DicomFiles::made_ = false;

TEST_F(DicomFiles, DecodeToTheStoredValues) {
  struct Case {
    const char *name;
    int tolerance;  // stored levels
  };
  // Native, RLE and lossless JPEG (sv1) files must match exactly. Only the lossy baseline and
  // extended JPEG files get a tolerance; the 3 levels for 12-bit samples are 48 steps in the
  // 16-bit slot.
  const Case cases[] = {
      {"u8_odd", 0},          {"u8_mono1", 0},         {"u12", 0},
      {"s12", 0},             {"u16", 0},              {"s16", 0},
      {"u16_mono1", 0},       {"rgb_odd", 0},          {"rgb_planar", 0},
      {"u12.implicit", 0},    {"u12.big", 0},          {"s16.implicit", 0},
      {"s16.big", 0},         {"rgb_odd.implicit", 0}, {"rgb_odd.big", 0},
      {"u8_odd.implicit", 0}, {"u8_odd.big", 0},       {"u8_odd.rle", 0},
      {"u16.rle", 0},         {"s12.rle", 0},          {"rgb_odd.rle", 0},
      {"rgb_planar.rle", 0},  {"u8_odd.sv1", 0},       {"u12.sv1", 0},
      {"u16.sv1", 0},         {"rgb_odd.sv1", 0},      {"u8_odd.baseline", 1},
      {"rgb_odd.baseline", 1}, {"u8_odd.extended", 1}, {"rgb_odd.extended", 1},
      {"u12.extended", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stored stored;
    ASSERT_TRUE(load_stored(path(std::string(c.name) + ".raw"), &stored));
    int handle = IMG_decompress_bitmap(path(std::string(c.name) + ".dcm").c_str());
    ASSERT_GE(handle, 0);
    int diff = max_difference(handle, stored);
    // A mismatch in size or depth gives -1, which would pass the upper bound alone.
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, c.tolerance);
    IMG_delete_bitmap(handle);
  }
}

TEST_F(DicomFiles, WrappedJpegDecodesAsDjpegDoes) {
  RgbImage want;
  ASSERT_TRUE(read_ppm(path("wrap.djpeg.ppm"), &want));
  int handle = IMG_decompress_bitmap(path("wrap.dcm").c_str());
  ASSERT_GE(handle, 0);
  RgbImage got = slot_rgb(handle);
  // Equal sizes are asserted first because the loop indexes both buffers by the length of got.rgb.
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  int worst = 0;
  for (size_t i = 0; i < got.rgb.size(); ++i) worst = std::max(worst, std::abs(got.rgb[i] - want.rgb[i]));
  EXPECT_LE(worst, 1);
  IMG_delete_bitmap(handle);
}

TEST_F(DicomFiles, TagQueries) {
  const std::string file = path("u12.big.dcm");
  int value = 0;
  char buffer[64] = {};
  // The tag packs group and element, here 0028,0010 (rows). A numeric value arrives in value with
  // result 0, while text arrives in buffer with result 1. In this big-endian file, 9 read in the
  // wrong byte order would be 2304.
  EXPECT_EQ(IMGLOW_get_tiff_tag(0x00280010, sizeof buffer, &value, file.c_str(), buffer), 0);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(IMGLOW_get_tiff_tag(0x00100010, sizeof buffer, &value, file.c_str(), buffer), 1);
  EXPECT_STREQ(buffer, "Test^Fixture");
  // The meta group is searched as well; a tag that is not there is not found.
  EXPECT_EQ(IMGLOW_get_tiff_tag(0x00020010, sizeof buffer, &value, file.c_str(), buffer), 1);
  // This UID names explicit big-endian, yet the meta group that holds it is always little-endian,
  // so the query has to handle both byte orders in one file.
  EXPECT_STREQ(buffer, "1.2.840.10008.1.2.2");
  EXPECT_EQ(IMGLOW_get_tiff_tag(0x00091234, sizeof buffer, &value, file.c_str(), buffer),
            IMG_ERR_NOT_FOUND);
}

TEST_F(DicomFiles, LosslessProcess14GoesToTheFallbackBeforeAnyHeader) {
  std::string src = path("u8_odd.dcm"), out = path("u8_odd.p14.dcm");
  // The +el option writes lossless JPEG with a selectable predictor, unlike the sv1 files above,
  // which the reader decodes itself.
  ASSERT_EQ(std::system(("dcmcjpeg -q +el '" + src + "' '" + out + "'").c_str()), 0);
  Capture c;
  EXPECT_EQ(reader_capture::read_with(dicom_read, read_file(out), &c), IMG_ERR_FALLBACK);
  EXPECT_EQ(c.header_calls, 0);
}

// Cut files: refused before any bitmap (native data), or only the rows the
// data holds (RLE), never a whole image.
TEST_F(DicomFiles, CutFilesAreRefused) {
  for (const char *name : {"u16", "rgb_planar", "s16.big", "u8_odd.rle", "u16.rle", "u8_odd.sv1"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes = read_file(path(std::string(name) + ".dcm"));
    bytes.resize(bytes.size() - 40);
    Capture c;
    int rc = reader_capture::read_with(dicom_read, bytes, &c);
    EXPECT_LT(rc, 0);
    // A header may already have gone out when the damage is met; the number of rows must then fall
    // short of the height.
    if (c.header_calls) EXPECT_LT(c.rows.size(), size_t(c.header.height));
  }
}

// ---- Hand-built data sets --------------------------------------------------

// An explicit little-endian file with a preamble and meta group.
struct DicomBuilder {
  // Elements are appended in call order and nothing is sorted or patched later, so a test calls
  // image before pixels and can append raw bytes to b between calls.
  std::vector<uint8_t> b;
  explicit DicomBuilder(const char *syntax = "1.2.840.10008.1.2.1") {
    b.assign(128, 0);
    for (char ch : std::string("DICM")) b.push_back(uint8_t(ch));
    std::string uid(syntax);
    // DICOM values have even length, and UIDs are padded with a zero byte: the default syntax has
    // 19 characters and is stored as 20.
    if (uid.size() % 2) uid.push_back('\0');
    text(0x0002, 0x0010, "UI", uid);
  }
  void head(uint16_t g, uint16_t e, const char *vr, uint32_t length) {
    put16(b, g);
    put16(b, e);
    b.push_back(uint8_t(vr[0]));
    b.push_back(uint8_t(vr[1]));
    std::string v(vr);
    // These types have two reserved bytes and a 32-bit length, a 12-byte header in all. The others
    // have a 16-bit length and an 8-byte header, so the undefined length 0xFFFFFFFF can only be
    // written with the long form.
    if (v == "OB" || v == "OW" || v == "SQ" || v == "UN") {
      put16(b, 0);
      put32(b, length);
    } else {
      put16(b, length);
    }
  }
  void text(uint16_t g, uint16_t e, const char *vr, const std::string &value) {
    head(g, e, vr, uint32_t(value.size()));
    b.insert(b.end(), value.begin(), value.end());
  }
  void us(uint16_t e, uint16_t value) {
    head(0x0028, e, "US", 2);
    put16(b, value);
  }
  // Samples per pixel and signedness are not written, so the reader has to take the image as one
  // unsigned sample per pixel. The high bit is stored - 1, for example 11 for 12-bit samples.
  void image(int rows, int columns, int allocated, int stored, const char *photometric) {
    text(0x0028, 0x0004, "CS", photometric);
    us(0x0010, uint16_t(rows));
    us(0x0011, uint16_t(columns));
    us(0x0100, uint16_t(allocated));
    us(0x0101, uint16_t(stored));
    us(0x0102, uint16_t(stored - 1));
  }
  void pixels(const std::vector<uint8_t> &data) {
    head(0x7FE0, 0x0010, "OB", uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
  }
};

TEST(DicomRead, PackedTwelveBitSamples) {
  DicomBuilder d;
  d.image(1, 2, 12, 12, "MONOCHROME2");
  // Two 12-bit samples share three bytes, 0x123 and 0x456, and are delivered moved up by four
  // bits. The fourth byte only makes the length even.
  d.pixels({0x12, 0x34, 0x56, 0x00});
  Capture c;
  ASSERT_EQ(reader_capture::read_with(dicom_read, d.b, &c), 0);
  ASSERT_EQ(c.header.bits, 16);
  ASSERT_EQ(c.rows.size(), 1u);
  EXPECT_EQ(c.rows[0][0] | c.rows[0][1] << 8, 0x1230);
  EXPECT_EQ(c.rows[0][2] | c.rows[0][3] << 8, 0x4560);
}

// A palette of 1024 bytes keeps its first 256 byte entries; one of 512
// bytes holds 16-bit entries whose high bytes are the colours.
TEST(DicomRead, LookupTablesStayInThePalette) {
  for (uint32_t length : {512u, 1024u, 2048u}) {
    SCOPED_TRACE(length);
    DicomBuilder d;
    d.image(1, 4, 8, 8, "PALETTE COLOR");
    std::vector<uint8_t> table(length);
    for (uint32_t i = 0; i < length; ++i) table[i] = uint8_t(i * 7);
    for (uint16_t e : {0x1201, 0x1202, 0x1203}) {
      d.head(0x0028, e, "OW", length);
      d.b.insert(d.b.end(), table.begin(), table.end());
    }
    d.pixels({0, 1, 2, 3});
    Capture c;
    ASSERT_EQ(reader_capture::read_with(dicom_read, d.b, &c), 0);
    ASSERT_EQ(c.header.bits, 8);
    // With 512 bytes, entry 1 is the little-endian pair at bytes 2 and 3, so its high byte is
    // table[3] = 21. With the longer tables it is the single byte table[1] = 7.
    uint8_t want1 = length == 512 ? table[3] : table[1];
    EXPECT_EQ(c.header.palette[1].red, want1);
    EXPECT_EQ(c.header.palette[1].blue, want1);
  }
}

// Elements inside an undefined-length sequence (an icon image) are walked
// over, not taken for the image's own.
TEST(DicomRead, SequencesAreWalkedNotTaken) {
  DicomBuilder d;
  d.head(0x0088, 0x0200, "SQ", 0xFFFFFFFFu);
  put16(d.b, 0xFFFE);
  put16(d.b, 0xE000);
  // The item has undefined length too, so its end can only be found by walking the nested elements
  // up to the item delimiter (FFFE,E00D); FFFE,E0DD then closes the sequence.
  put32(d.b, 0xFFFFFFFFu);
  // The nested image is 9 x 9, so taking its elements for the main image would show in the width
  // and row count checked below.
  d.image(9, 9, 8, 8, "MONOCHROME2");
  d.pixels(std::vector<uint8_t>(81, 7));
  put16(d.b, 0xFFFE);
  put16(d.b, 0xE00D);
  put32(d.b, 0);
  put16(d.b, 0xFFFE);
  put16(d.b, 0xE0DD);
  put32(d.b, 0);
  d.image(2, 3, 8, 8, "MONOCHROME2");
  d.pixels({1, 2, 3, 4, 5, 6});
  Capture c;
  ASSERT_EQ(reader_capture::read_with(dicom_read, d.b, &c), 0);
  EXPECT_EQ(c.header.width, 3);
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(c.rows[1][0], 4);  // rows follow each other without padding
}

TEST(DicomRead, DamagedElementsAndSyntaxes) {
  {  // an element that claims more than the file holds
    DicomBuilder d;
    d.image(2, 2, 8, 8, "MONOCHROME2");
    // Complete image and pixel elements stand on both sides of the false length, so the refusal
    // must come from the length itself and not from a missing element.
    d.head(0x0009, 0x0010, "OB", 0x7FFFFFF0u);
    d.pixels({1, 2, 3, 4});
    Capture c;
    EXPECT_EQ(reader_capture::read_with(dicom_read, d.b, &c), IMG_ERR_READ);
    EXPECT_EQ(c.header_calls, 0);
  }
  {  // native pixel data of undefined length
    DicomBuilder d;
    d.image(2, 2, 8, 8, "MONOCHROME2");
    // Undefined length is only meaningful for encapsulated data, and the builder's default syntax
    // is native.
    d.head(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu);
    Capture c;
    EXPECT_EQ(reader_capture::read_with(dicom_read, d.b, &c), IMG_ERR_BAD_DATA);
  }
  {  // RLE segments far too short to fill the rows they claim
    DicomBuilder d("1.2.840.10008.1.2.5");
    d.image(4000, 4000, 8, 8, "MONOCHROME2");
    d.head(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu);
    // The empty first item is the offset table. The second is a fragment of 68 bytes: a 64-byte
    // RLE header (one segment, starting at offset 64) and 4 bytes of codes.
    put16(d.b, 0xFFFE);
    put16(d.b, 0xE000);
    put32(d.b, 0);
    put16(d.b, 0xFFFE);
    put16(d.b, 0xE000);
    put32(d.b, 68);
    put32(d.b, 1);
    put32(d.b, 64);
    d.b.resize(d.b.size() + 56, 0);
    // Stored as 81 00 00 00: 0x81 repeats the next byte 128 times and 00 00 copies one byte, so
    // 129 bytes stand against the 16,000,000 that the image claims.
    put32(d.b, 0x00000081);
    Capture c;
    EXPECT_EQ(reader_capture::read_with(dicom_read, d.b, &c), IMG_ERR_READ);
    EXPECT_EQ(c.header_calls, 0);
  }
  {  // JPEG 2000 bodies go to the plug-in, absent here
    DicomBuilder d("1.2.840.10008.1.2.4.90");
    d.image(2, 2, 8, 8, "MONOCHROME2");
    d.head(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu);
    for (uint32_t length : {0u, 4u}) {
      put16(d.b, 0xFFFE);
      put16(d.b, 0xE000);
      put32(d.b, length);
    }
    put32(d.b, 0x510CFF4F);
    Capture c;
    EXPECT_EQ(reader_capture::read_with(dicom_read, d.b, &c), IMG_ERR_JP2_PLUGIN);
  }
}

TEST(DicomDetect, PreambleAndBareDataSets) {
  auto probe = [](const std::vector<uint8_t> &bytes) {
    ProbeInput in{bytes.data(), bytes.size(), nullptr};
    return dicom_detect(in);
  };
  DicomBuilder d;
  d.b.resize(1024, 0);
  EXPECT_TRUE(probe(d.b));
  std::vector<uint8_t> bare;
  // A bare data set has no preamble or meta group. Each element here is in implicit form: tag,
  // 32-bit length 4, then four spaces.
  for (uint16_t e : {0x0005, 0x0008}) {
    put16(bare, 0x0008);
    put16(bare, e);
    put32(bare, 4);
    put32(bare, 0x20202020);
  }
  bare.resize(1024, 0);
  EXPECT_TRUE(probe(bare));
  // Bytes 4 to 7 are the first element's length; 40 0D 03 00 is 0x030D40 = 200000, far past the
  // 1024 bytes given. Nothing else changes, so this length alone turns the answer.
  bare[4] = 0x40;  // the first element claims 200000 bytes
  bare[5] = 0x0D;
  bare[6] = 0x03;
  EXPECT_FALSE(probe(bare));
}

}  // namespace
