// PSD: files ImageMagick writes against the pixels it reads from them,
// hand-built files for the header rules, and the writer read back.
#include <gtest/gtest.h>

#include "core/image_info.h"
#include "core/readers.h"
#include "core/writers.h"
#include "tests/codecs/tone/tone_fixture.h"

using namespace tone_fixture;

namespace {

// Exercises psd_read and the PSD saving path by two routes. Hand-built bytes from build go through
// read_with into a Capture, where the header, the row order and the row bytes can be checked
// directly. Files on disk are decoded here and compared with what convert or Pillow makes of them,
// and tests that need a missing tool skip. A default PsdSpec is a raw 3 x 2 RGB image of 8 bits
// with no samples, so a test changes only what it is about but must supply data that fits its size
// and compression.
struct PsdSpec {
  int channels = 3, depth = 8, mode = 3;
  uint32_t width = 3, height = 2;
  std::vector<uint8_t> colour_data, resources;
  int compression = 0;
  std::vector<uint8_t> data;  // after the compression field
};

// Section lengths are taken from the vectors, so they agree with the contents. The image data has
// no length field: a short data vector shows only as an early end of the stream. Without a colour
// table or resources the samples start at byte 40: 26 of header, three 4-byte lengths and the
// 2-byte compression field.
std::vector<uint8_t> build(const PsdSpec &s) {
  std::vector<uint8_t> b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  be16(b, uint32_t(s.channels));
  be32(b, s.height);
  // Height comes before width in the file; the 3 x 2 default would turn into 2 x 3 if these two
  // were swapped.
  be32(b, s.width);
  be16(b, uint32_t(s.depth));
  be16(b, uint32_t(s.mode));
  be32(b, uint32_t(s.colour_data.size()));
  b.insert(b.end(), s.colour_data.begin(), s.colour_data.end());
  be32(b, uint32_t(s.resources.size()));
  b.insert(b.end(), s.resources.begin(), s.resources.end());
  be32(b, 0);  // no layers
  be16(b, uint32_t(s.compression));
  b.insert(b.end(), s.data.begin(), s.data.end());
  return b;
}

// A resource block "8BIM", id, empty name, data.
std::vector<uint8_t> resource(int id, const std::vector<uint8_t> &data) {
  std::vector<uint8_t> b = {'8', 'B', 'I', 'M'};
  be16(b, uint32_t(id));
  // The empty name is a zero length byte plus one more zero that keeps the name field even.
  b.push_back(0);
  b.push_back(0);
  be32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  // The length above leaves out this pad byte. For {1, 2, 3} it says 3 while the block takes 4 + 2
  // + 2 + 4 + 3 + 1 = 16 bytes, so a reader that trusts the length alone would land one byte
  // before the next "8BIM".
  if (data.size() & 1) b.push_back(0);
  return b;
}

// Data of resource 1005: the horizontal then the vertical resolution, each as 16.16 fixed point
// followed by its unit and a display unit, 16 bytes in all. 300 is stored as 0x012C0000. Unit 1 is
// per inch and 2 per centimetre; a value above 65535 would lose its high bits in the shift.
std::vector<uint8_t> resolution(uint32_t value, int unit) {
  std::vector<uint8_t> r;
  for (int k = 0; k < 2; ++k) {
    be32(r, value << 16);
    be16(r, uint32_t(unit));
    be16(r, 1);
  }
  return r;
}

// Planes R = 10 + i, G = 20 + i, B = 30 + i, A = 40 + i for pixel i.
std::vector<uint8_t> planes(int count, int pixels) {
  std::vector<uint8_t> d;
  // Whole planes follow each other, as in the file. Values wrap at 256, so long planes repeat; the
  // 64 x 64 images below depend only on the number of bytes.
  for (int p = 0; p < count; ++p)
    for (int i = 0; i < pixels; ++i) d.push_back(uint8_t(10 * (p + 1) + i));
  return d;
}

}  // namespace

TEST(PsdFixtures, ImageMagickFilesDecodeToItsPixels) {
  if (!have("convert")) GTEST_SKIP() << "imagemagick is not installed";
  std::string dir = save_fixture::temp_folder("psd_fixtures");
  // At 37 pixels wide, colour rows take 111 bytes and grey rows 37, neither a multiple of four, so
  // a mistake in row padding shifts the picture and shows.
  save_fixture::write_file(dir + "/rgb.ppm", pattern_pnm(37, 23, false));
  save_fixture::write_file(dir + "/grey.pgm", pattern_pnm(37, 23, true));
  save_fixture::write_file(dir + "/few.ppm", few_colours_ppm(37, 23, 12));
  struct Case {
    const char *name, *source, *options;
    bool indexed;
  } cases[] = {
      {"rgb_raw", "rgb.ppm", "-compress none", false},
      {"rgb_rle", "rgb.ppm", "-compress rle", false},
      {"grey_raw", "grey.pgm", "-compress none", false},
      {"grey_rle", "grey.pgm", "-compress rle", false},
      {"indexed", "few.ppm", "-type palette -compress none", true},
      {"indexed_rle", "few.ppm", "-type palette -compress rle", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string psd = dir + "/" + c.name + ".psd";
    ASSERT_TRUE(run("convert " + dir + "/" + c.source + " " + c.options + " " + psd));
    RgbImage want;
    // ImageMagick 6 reads back no indexed file it writes: Pillow does.
    if (c.indexed && !have_pillow()) GTEST_SKIP() << "python3-pil is not installed";
    ASSERT_TRUE(c.indexed ? pillow_pixels(psd, &want) : convert_pixels(psd, &want));
    expect_decodes_as(psd, want);
  }
}

// Compares stored samples instead of RGB pixels, because a conversion to 8-bit RGB would hide
// wrong inks and lost low bytes.
TEST(PsdFixtures, CmykAndDeepGreyKeepTheirSamples) {
  if (!have("convert")) GTEST_SKIP() << "imagemagick is not installed";
  std::string dir = save_fixture::temp_folder("psd_samples");
  save_fixture::write_file(dir + "/rgb.ppm", pattern_pnm(21, 9, false));
  save_fixture::write_file(dir + "/deep.pgm", pattern_pnm(21, 9, true, true));
  struct Case {
    const char *name, *make, *dump;
    int bits;
  } cases[] = {
      {"cmyk_raw", "rgb.ppm -colorspace cmyk -compress none", "-depth 8 cmyk:", 32},
      {"cmyk_rle", "rgb.ppm -colorspace cmyk -compress rle", "-depth 8 cmyk:", 32},
      {"grey16_raw", "deep.pgm -depth 16 -compress none", "-depth 16 -endian LSB gray:", 16},
      {"grey16_rle", "deep.pgm -depth 16 -compress rle", "-depth 16 -endian LSB gray:", 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string psd = dir + "/" + c.name + ".psd", raw = dir + "/" + c.name + ".raw";
    ASSERT_TRUE(run("convert " + dir + "/" + c.make + " " + psd));
    // The "[0]" picks the merged image of the PSD, and the quotes keep the shell from treating the
    // brackets as a pattern. The 16-bit dumps are asked for in LSB order to match the
    // little-endian samples of the slot.
    std::vector<uint8_t> want = raw_from("convert '" + psd + "[0]' " + c.dump + raw, raw);
    // 756 bytes for CMYK and 378 for 16-bit grey. Checking this first keeps an empty or partial
    // dump from being taken as the reference.
    ASSERT_EQ(want.size(), size_t(21 * 9 * c.bits / 8));
    const int handle = IMG_decompress_bitmap(psd.c_str());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(slot_get(handle)->dib->bits, c.bits);
    // Compression 0 at 32 bits marks CMYK; RGB with a fourth channel carries 200, as the header
    // cases below show.
    EXPECT_EQ(slot_get(handle)->dib->compression, 0u);
    // The row length given is that of the samples alone, 84 or 42 bytes, since the dump has no row
    // padding.
    EXPECT_TRUE(slot_bytes(handle, 21 * c.bits / 8) == want);
    IMG_delete_bitmap(handle);
  }
}

TEST(PsdHeader, DepthCompressionAndResolutionFollowTheFile) {
  struct Case {
    const char *what;
    int channels, mode;
    std::vector<uint8_t> resources;
    int bits;
    uint32_t compression;
    int dpi;
    std::vector<uint8_t> first_pixel;
  } cases[] = {
      {"RGB", 3, 3, {}, 24, 0, 72, {30, 20, 10}},
      {"RGB and alpha", 4, 3, {}, 32, 200, 72, {30, 20, 10, 40}},
      {"CMYK inks are complemented", 4, 4, {}, 32, 0, 72, {245, 235, 225, 215}},
      {"300 per inch", 3, 3, resource(1005, resolution(300, 1)), 24, 0, 300, {30, 20, 10}},
      {"118 per centimetre", 3, 3, resource(1005, resolution(118, 2)), 24, 0, 300, {30, 20, 10}},
  };
  // Pixels are delivered blue, green, red, hence {30, 20, 10} from planes starting at 10, 20 and
  // 30. CMYK keeps its plane order but each sample becomes 255 minus itself: 10 gives 245. A file
  // without resource 1005 reports 72 per inch, and 118 per centimetre is 118 x 2.54 = 299.7,
  // rounded to 300.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PsdSpec s;
    s.channels = c.channels;
    s.mode = c.mode;
    // Its odd length makes the reader step over a pad byte before it can find resource 1005.
    s.resources = resource(1000, {1, 2, 3});  // another resource first
    s.resources.insert(s.resources.end(), c.resources.begin(), c.resources.end());
    s.data = planes(c.channels, 6);
    Capture cap;
    ASSERT_EQ(read_with(psd_read, build(s), &cap), 0);
    EXPECT_EQ(cap.header.bits, c.bits);
    EXPECT_EQ(cap.header.compression, c.compression);
    EXPECT_EQ(cap.header.x_resolution, c.dpi);
    EXPECT_EQ(cap.header.y_resolution, c.dpi);
    ASSERT_EQ(cap.rows.size(), 2u);
    // Each row arrives once, from the top down.
    EXPECT_EQ(cap.indices, (std::vector<int>{0, 1}));
    EXPECT_TRUE(std::equal(c.first_pixel.begin(), c.first_pixel.end(), cap.rows[0].begin()));
  }
}

TEST(PsdHeader, BitmapDeepGreyAndShortPalettes) {
  // Bit 1 = black in the file, 0 = black delivered.
  PsdSpec bitmap;
  bitmap.channels = 1, bitmap.mode = 0, bitmap.depth = 1, bitmap.width = 8, bitmap.height = 1;
  bitmap.data = {0xF0};
  Capture b;
  ASSERT_EQ(read_with(psd_read, build(bitmap), &b), 0);
  EXPECT_EQ(b.header.bits, 1);
  // Entry 0 is black and the bits are inverted, so 0xF0, four black pixels then four white,
  // arrives as 0x0F and looks the same.
  EXPECT_EQ(b.header.palette[0].red, 0);
  EXPECT_EQ(b.rows[0][0], 0x0F);

  // 16-bit grey: big-endian samples delivered little-endian, not complemented.
  PsdSpec deep;
  deep.channels = 1, deep.mode = 1, deep.depth = 16, deep.width = 2, deep.height = 1;
  deep.data = {0x12, 0x34, 0xFF, 0x00};
  Capture d;
  ASSERT_EQ(read_with(psd_read, build(deep), &d), 0);
  EXPECT_EQ(d.header.bits, 16);
  EXPECT_EQ(d.rows[0], (std::vector<uint8_t>{0x34, 0x12, 0x00, 0xFF}));

  // A colour table of 4 entries is read as such; the image follows it.
  PsdSpec indexed;
  indexed.channels = 1, indexed.mode = 2, indexed.width = 4, indexed.height = 1;
  // Twelve bytes are three runs of four: all reds, all greens, all blues. Entry 3 therefore takes
  // bytes 3, 7 and 11, which are 4, 14 and 24. A reader that assumed 256 entries would look for
  // green at byte 259.
  indexed.colour_data = {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24};
  indexed.data = {3, 2, 1, 0};
  Capture i;
  ASSERT_EQ(read_with(psd_read, build(indexed), &i), 0);
  EXPECT_EQ(i.header.palette[3].red, 4);
  EXPECT_EQ(i.header.palette[3].green, 14);
  EXPECT_EQ(i.header.palette[3].blue, 24);
  EXPECT_EQ(i.rows[0], (std::vector<uint8_t>{3, 2, 1, 0}));
}

TEST(PsdRead, ChannelRequestsDeliverOneByteOfEveryPixel) {
  PsdSpec rgb;
  rgb.data = planes(3, 6);
  Capture red;
  // A small negative first argument asks for one byte of each pixel. Request -2 takes byte 2 of
  // blue, green, red, so the red plane comes back as an 8-bit image with a grey ramp for its
  // palette.
  ASSERT_EQ(read_with(psd_read, build(rgb), &red, uint32_t(-2)), 0);
  EXPECT_EQ(red.header.bits, 8);
  EXPECT_EQ(red.header.palette[200].green, 200);
  EXPECT_EQ(red.rows[0], (std::vector<uint8_t>{10, 11, 12, 0}));
  // On a single-plane image the request stays inside the row.
  PsdSpec grey;
  grey.channels = 1, grey.mode = 1, grey.width = 4, grey.height = 1;
  grey.data = {1, 2, 3, 4};
  Capture shifted;
  ASSERT_EQ(read_with(psd_read, build(grey), &shifted, uint32_t(-3)), 0);
  // Request -3 starts at byte 3 of a 4-byte row. Only the sample 4 lies there; the remaining
  // pixels are 0 and not bytes from beyond the row.
  EXPECT_EQ(shifted.rows[0], (std::vector<uint8_t>{4, 0, 0, 0}));
  // A page word asks for another page: none.
  Capture page;
  EXPECT_EQ(read_with(psd_read, build(rgb), &page, 0x80000001u), IMG_ERR_PAGE);
}

TEST(PsdRead, PackBitsRunsStopAtTheRowEnd) {
  PsdSpec s;
  s.channels = 1, s.mode = 1, s.width = 3, s.height = 2;
  s.compression = 1;
  s.data = {0, 2, 0, 2};          // the byte counts
  // A PackBits count byte n above 128 repeats the next byte 257 - n times: 0xFB gives 6 and 0xFE
  // gives 3. The three surplus sevens must be dropped, neither written past the row nor carried
  // into the second one.
  s.data.insert(s.data.end(), {0xFB, 7, 0xFE, 9});  // a run of 6, one of 3
  Capture cap;
  ASSERT_EQ(read_with(psd_read, build(s), &cap), 0);
  ASSERT_EQ(cap.rows.size(), 2u);
  EXPECT_EQ(cap.rows[0], (std::vector<uint8_t>{7, 7, 7, 0}));
  EXPECT_EQ(cap.rows[1], (std::vector<uint8_t>{9, 9, 9, 0}));
}

TEST(PsdRead, CutFilesAreRefused) {
  PsdSpec raw;
  raw.width = 64, raw.height = 64;
  raw.data = planes(3, 64 * 64);
  PsdSpec rle = raw;
  rle.compression = 1;
  // One 2-byte count for each of the 192 plane rows, all left at zero. The whole file must read
  // without an error even so, which means the reader cannot rely on these counts to find the
  // packets.
  rle.data.assign(3 * 64 * 2, 0);
  // 0xC1 repeats the 5 for 257 - 193 = 64 pixels, exactly one plane row.
  for (int r = 0; r < 3 * 64; ++r) rle.data.insert(rle.data.end(), {0xC1, 5});
  for (PsdSpec *s : {&raw, &rle}) {
    std::vector<uint8_t> whole = build(*s);
    Capture full;
    ASSERT_EQ(read_with(psd_read, whole, &full), 0);
    // The cuts lose only the last byte, half the file, or everything after the compression field.
    // Half of the 808-byte run-length file is 404, which falls inside the table of counts that
    // ends at 424.
    for (size_t cut : {whole.size() - 1, whole.size() / 2, size_t(40)}) {
      std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
      Capture c;
      EXPECT_EQ(read_with(psd_read, part, &c), IMG_ERR_READ) << cut;
      // The shortage has to be found before the header sink is called, so a caller gets no header
      // for an image that cannot be completed.
      EXPECT_EQ(c.header_calls, 0) << cut;
    }
  }
}

TEST(PsdResources, LookupByIdCopiesTheData) {
  PsdSpec s;
  s.resources = resource(1000, {1, 2, 3});
  auto more = resource(1005, resolution(300, 1));
  s.resources.insert(s.resources.end(), more.begin(), more.end());
  s.data = planes(3, 6);
  std::string dir = save_fixture::temp_folder("psd_resources");
  const std::string path = dir + "/r.psd";
  write_bytes(path, build(s));
  uint8_t buffer[8] = {};
  int value = 77;
  // The size argument is the room in the buffer. The resource has 3 bytes, fewer than the 8
  // offered, and the call still returns 1.
  EXPECT_EQ(IMGLOW_get_tiff_tag(1000, sizeof buffer, &value, path.c_str(), buffer), 1);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[2], 3);
  // The 77 put in beforehand is still there: for a PSD resource the value argument is left
  // untouched.
  EXPECT_EQ(value, 77);
  // Room for 2 bytes of a 16-byte resource: the copy is cut to fit and the lookup still succeeds.
  EXPECT_EQ(IMGLOW_get_tiff_tag(1005, 2, &value, path.c_str(), buffer), 1);
  EXPECT_EQ(buffer[0], 0x01);  // 300 << 16, first two bytes
  EXPECT_EQ(buffer[1], 0x2C);
  EXPECT_EQ(IMGLOW_get_tiff_tag(1036, sizeof buffer, &value, path.c_str(), buffer), IMG_ERR_NOT_FOUND);
}

TEST(PsdWrite, SavedFilesReadBackInImageMagickAndHere) {
  std::string dir = save_fixture::temp_folder("psd_write");
  struct Case {
    const char *what;
    int bits;
    uint32_t compression;
  } cases[] = {{"bilevel", 1, 0}, {"palette", 8, 0}, {"RGB", 24, 0}, {"RGB and x", 32, 200},
               {"CMYK", 32, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int slot = save_fixture::make_slot(19, 7, c.bits, c.compression);
    // Two cases have 32 bits, so the compression goes into the name to keep their files apart.
    const std::string path = dir + "/" + std::to_string(c.bits) + "_" +
                             std::to_string(c.compression) + ".psd";
    ASSERT_EQ(IMG_save_bitmap(slot, path.c_str(), IMG_SAVE_PSD), 0);
    const RgbImage want = slot_rgb(slot);
    expect_decodes_as(path, want);
    if (!have("convert")) continue;
    // Comparing RGB would bring in the tool's own ink conversion, so the CMYK samples are dumped
    // and matched byte for byte, 19 x 4 = 76 to a row.
    if (c.bits == 32 && c.compression == 0) {  // the inks themselves
      std::vector<uint8_t> inks = raw_from("convert '" + path + "[0]' -depth 8 cmyk:" + path + ".raw",
                                           path + ".raw");
      EXPECT_TRUE(inks == slot_bytes(slot, 19 * 4));
    } else {
      RgbImage theirs;
      if (c.bits == 8 && !have_pillow()) continue;
      ASSERT_TRUE(c.bits == 8 ? pillow_pixels(path, &theirs) : convert_pixels(path, &theirs));
      EXPECT_EQ(first_difference(theirs, want), "");
    }
    IMG_delete_bitmap(slot);
  }
  const int deep = save_fixture::make_slot(4, 4, 16);
  // Saving 16-bit slots is refused, although the reader delivers 16-bit grey.
  EXPECT_EQ(IMG_save_bitmap(deep, (dir + "/deep.psd").c_str(), IMG_SAVE_PSD), IMG_ERR_DEPTH);
  IMG_delete_bitmap(deep);
}
