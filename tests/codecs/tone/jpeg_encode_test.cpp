// Baseline JPEG writer: quality tables, the transform and its quantiser,
// block coding, the marker layout of each input kind, and the files read
// back by djpeg (and by our own reader when it is built).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/tone/jpeg_encode.h"
#include "codecs/tone/jpeg_encode_huffman.h"
#include "codecs/tone/jpeg_fdct.h"
#include "core/save_frame.h"
#include "core/slot.h"
#include "core/stream.h"
#include "core/writers.h"
#include "korvex.h"
#include "tests/core/save_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- An image handed to the writer through its own row source ---------------

struct Image {
  BitmapHeaderBlock header{};
  std::vector<Bytes> rows;  // top row first, header bytes per line each
  int fail_at_row = -1;     // the row source answers IMG_ERR_STOPPED there
  // Counts rows delivered in full; a refused or failed request leaves it unchanged, so tests can
  // tell how far the writer got.
  int rows_fetched = 0;
};

// Row source with the signature jpeg_write expects. frame->rows does not point at pixels here:
// encode() stores the Image's address in it, and the cast must match that.
int image_rows(SaveFrame *frame, uint8_t *buffer, int row, int length) {
  Image *img = reinterpret_cast<Image *>(frame->rows);
  // Tested before the range check; the default of -1 matches no row of the image, so the failure
  // happens just where a test asks for it.
  if (row == img->fail_at_row) return IMG_ERR_STOPPED;
  // The requested length must equal the stored row exactly, so a writer that works out a different
  // line size gets an error instead of reading past the row or leaving part of its buffer stale.
  if (row < 0 || row >= int(img->rows.size()) || length != int(img->rows[row].size()))
    return IMG_ERR_BAD_DATA;
  std::memcpy(buffer, img->rows[row].data(), size_t(length));
  ++img->rows_fetched;
  return 0;
}

// Builds a header plus zero-filled rows. Callers rely on the zeros: the packed 1-bit and 4-bit
// tests OR their pixels in, and the four-byte sampling test leaves every fourth byte at 0.
Image blank_image(int width, int height, int bits, uint32_t compression = 0) {
  Image img;
  img.header.size = 40;
  img.header.width = width;
  img.header.height = height;
  img.header.planes = 1;
  img.header.bits = int16_t(bits);
  img.header.compression = compression;
  int bpl = bits == 16 ? ((width * 16 + 31) / 32) * 4 : dib_bytes_per_line(width, bits);
  // A negative height would turn into a huge size_t here, so tests of bad sizes build a small
  // valid image first and change its header afterwards.
  img.rows.assign(size_t(height), Bytes(size_t(bpl), 0));
  return img;
}

// Spreads 0..255 evenly over the palette that the bit depth can address. Needs 1 to 8 bits. With 4
// bits the step is 255 / 15 = 17, so index 12 becomes 204; with 1 bit the two entries are 0 and
// 255.
void grey_palette(Image *img) {
  int n = 1 << img->header.bits;
  for (int i = 0; i < n; ++i) {
    uint8_t v = uint8_t(i * 255 / (n - 1));
    img->header.palette[i] = PaletteEntry{v, v, v, 0};
  }
}

// Smooth colour waves plus a little deterministic noise: blue, green, red.
Image photo_image(int width, int height) {
  Image img = blank_image(width, height, 24);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *p = &img.rows[y][3 * x];
      // The three waves differ in direction and period, so the channels are not copies of each
      // other and the chroma planes carry real detail.
      double wave[3] = {128 + 80 * std::cos(x / 9.0 - y / 13.0), 128 + 90 * std::sin((x + y) / 21.0),
                        128 + 100 * std::sin(x / 11.0) * std::cos(y / 15.0)};
      for (int c = 0; c < 3; ++c) {
        // A linear congruential step on wrapping unsigned arithmetic: the fixed seed gives the
        // same image on every run. Bits from 16 up feed the noise, which lies in -4..4.
        seed = seed * 1103515245u + 12345u;
        int v = int(wave[c]) + int((seed >> 16) % 9) - 4;
        p[c] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  return img;
}

// A growable memory stream whose writes can be refused past a budget.
struct Sink {
  StreamRecord *stream = nullptr;
  int64_t budget = -1;  // bytes accepted in all; -1 no limit
  int64_t written = 0;
  std::vector<int> writes;  // the size of each write
  // The stream's own write function, saved so that limited_write can pass accepted bytes on to it.
  StreamWriteOp inner = nullptr;
};
// A write function receives just the stream, so the sink reaches it through this global. It is set
// for the duration of one encode() call, which means two encodes cannot overlap.
Sink *g_sink = nullptr;

// Replaces the stream's write function. A write that would cross the budget is cut to what is left
// and the short count is returned: with a budget of 10, a first write of 20 stores 10 and returns
// 10, and the following ones return 0.
int limited_write(StreamRecord *s, const void *buffer, int count) {
  // The size asked for is logged, not the size accepted, so the writer's own chunking shows even
  // when a write is refused.
  g_sink->writes.push_back(count);
  int allowed = count;
  if (g_sink->budget >= 0 && g_sink->written + count > g_sink->budget)
    allowed = int(g_sink->budget - g_sink->written);
  int n = allowed > 0 ? g_sink->inner(s, buffer, allowed) : 0;
  g_sink->written += n;
  return n;
}

// Result of one encode: the writer's return code, the bytes that reached the stream even if it
// failed, and the size of each write it attempted.
struct Encoded {
  int rc = 0;
  Bytes bytes;
  std::vector<int> writes;
};

// Runs jpeg_write on an Image into a memory stream and hands back a copy of the output. Quality
// and sampling are not arguments: they come from the process-wide settings, so a test that depends
// on them must set them first.
Encoded encode(Image &img, int64_t budget = -1) {
  Sink sink;
  sink.stream = stream_open_growable(4096, 65536);
  sink.budget = budget;
  // The original function has to be saved before the next line overwrites it, or limited_write
  // would end up calling itself.
  sink.inner = sink.stream->write_op;
  sink.stream->write_op = limited_write;
  g_sink = &sink;
  SaveFrame frame{};
  frame.rows = reinterpret_cast<uint8_t *>(&img);
  frame.height = img.header.height;
  Encoded out;
  out.rc = jpeg_write(sink.stream, &img.header, image_rows, &frame);
  // The length is the count of accepted bytes, which also gives the right prefix after a short
  // write. The copy is made before the stream is closed below.
  out.bytes.assign(sink.stream->block, sink.stream->block + sink.written);
  out.writes = sink.writes;
  stream_open_mem(sink.stream, 0);
  g_sink = nullptr;
  return out;
}

// ---- Reading the marker layout back -----------------------------------------

struct Marker {
  int code;
  Bytes body;  // the bytes after the length field
};

// Splits a JPEG into its marker segments, from after the start-of-image marker up to and including
// start-of-scan. Data without a start marker gives an empty list; a damaged segment ends the walk
// and keeps those found so far.
std::vector<Marker> markers(const Bytes &b) {
  std::vector<Marker> out;
  size_t at = 2;
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return out;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    int code = b[at + 1];
    size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
    // The length field counts its own two bytes, so anything below 2 is malformed. A quantisation
    // segment with two tables has length 132: 130 bytes of body, and the walk moves on by 134.
    if (length < 2 || at + 2 + length > b.size()) break;
    out.push_back({code, Bytes(b.begin() + long(at + 4), b.begin() + long(at + 2 + length))});
    at += 2 + length;
    // Entropy-coded data follows the scan header without any length field, so the walk cannot go
    // further.
    if (code == 0xDA) break;
  }
  return out;
}

std::vector<int> marker_codes(const std::vector<Marker> &m) {
  std::vector<int> codes;
  for (const Marker &x : m) codes.push_back(x.code);
  return codes;
}

// Returns the first segment with that code, or null. The pointer refers into the vector, which
// must outlive it; for the repeated Huffman segments the callers loop over the list themselves.
const Marker *find_marker(const std::vector<Marker> &m, int code) {
  for (const Marker &x : m)
    if (x.code == code) return &x;
  return nullptr;
}

// ---- Decoding with djpeg ------------------------------------------------------

struct Decoded {
  int width = 0, height = 0, channels = 0;
  Bytes pixels;
  std::string errors;
};

bool have_djpeg() { return save_fixture::have_tool("djpeg"); }

std::string work_folder() {
  // Created on the first call and then shared by the tests of this process, so files saved under
  // the same base name overwrite one another.
  static std::string folder = save_fixture::temp_folder("jpeg_encode");
  return folder;
}

// A P5 or P6 file of 8-bit samples.
bool read_pnm_file(const std::string &path, Decoded *out) {
  std::string data = save_fixture::read_file(path);
  // Rejects everything but the two binary forms; the digit also decides between one and three
  // samples per pixel.
  if (data.size() < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) return false;
  out->channels = data[1] == '5' ? 1 : 3;
  size_t pos = 2;
  // The three header numbers are width, height and maximum value, separated by white space. The
  // parser does not step over comment lines.
  int fields[3] = {};
  for (int &field : fields) {
    while (pos < data.size() && isspace(uint8_t(data[pos]))) ++pos;
    field = std::atoi(data.c_str() + pos);
    while (pos < data.size() && isdigit(uint8_t(data[pos]))) ++pos;
  }
  // Exactly one white-space byte separates the header from the samples. Skipping more would
  // swallow leading pixels whose values happen to be white-space codes.
  ++pos;
  out->width = fields[0];
  out->height = fields[1];
  size_t need = size_t(out->width) * out->height * out->channels;
  if (data.size() < pos + need) return false;
  out->pixels.assign(data.begin() + long(pos), data.begin() + long(pos + need));
  return true;
}

// Runs `command` (with IN and OUT for the file names) over the encoded
// bytes and reads the PNM it wrote; its messages go to out->errors.
bool decode_with(const std::string &command, const Bytes &jpeg, Decoded *out, const char *name) {
  std::string base = work_folder() + "/" + name;
  save_fixture::write_file(base + ".jpg", std::string(jpeg.begin(), jpeg.end()));
  // The C locale keeps tool messages in one language, and stderr goes to a file so that a
  // decoder's warnings can be compared with an empty string.
  std::string cmd = "LC_ALL=C " + command + " 2>'" + base + ".err'";
  // The first occurrence of each key is replaced, so a command must not hold IN or OUT in capitals
  // ahead of its placeholder. A command without one of them makes replace() throw, as find() then
  // returns npos.
  for (auto [key, value] : {std::pair<std::string, std::string>{"IN", base + ".jpg"},
                            {"OUT", base + ".pnm"}})
    cmd.replace(cmd.find(key), key.size(), "'" + value + "'");
  int status = std::system(cmd.c_str());
  // Read whatever the exit status was, so a failing assertion can print the decoder's own message.
  out->errors = save_fixture::read_file(base + ".err");
  // The status is tested first; otherwise a PNM left by an earlier call under the same name could
  // pass for this one's result.
  return status == 0 && read_pnm_file(base + ".pnm", out);
}

// djpeg's PNM output (P5 grey, P6 colour) of the encoded bytes.
bool djpeg_decode(const Bytes &jpeg, Decoded *out, const char *name = "t") {
  return decode_with("djpeg -pnm -outfile OUT IN", jpeg, out, name);
}

// The same through Python's imaging library, its warnings taken as errors.
bool have_pil() { return std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0; }
// Opens with -W error so that a decoder warning turns into a failed run. load() forces the full
// decode, since open() by itself reads little more than the header.
bool pil_decode(const Bytes &jpeg, Decoded *out, const char *name = "pil") {
  return decode_with("/usr/bin/python3 -W error -c \"import sys; from PIL import Image; "
                     "im = Image.open(sys.argv[1]); im.load(); im.save(sys.argv[2], 'PPM')\" IN OUT",
                     jpeg, out, name);
}

// The source's colour of pixel (x, y) as red, green, blue.
void source_rgb(const Image &img, int x, int y, int rgb[3]) {
  const BitmapHeaderBlock &h = img.header;
  const uint8_t *row = img.rows[y].data();
  if (h.bits >= 24) {
    // Holds for 24 and 32 bits alike: colour bytes are stored blue, green, red, and a fourth byte
    // is ignored.
    const uint8_t *p = row + x * (h.bits / 8);
    rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
    return;
  }
  // Packed pixels start at the high end of the byte. For 4 bits, x = 0 takes the upper nibble and
  // x = 1 the lower; for 1 bit, x = 3 is bit 4 of the first byte.
  int index = h.bits == 8 ? row[x] : h.bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15
                                                  : (row[x / 8] >> (7 - x % 8)) & 1;
  const PaletteEntry &e = h.palette[index];
  rgb[0] = e.red, rgb[1] = e.green, rgb[2] = e.blue;
}

// Peak signal-to-noise ratio in dB over all decoded samples. The loops run over the decoded size,
// so it must not exceed the source image. A mean squared error of 65.025 gives 10 * log10(65025 /
// 65.025) = 30 dB.
double psnr(const Image &img, const Decoded &d) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      int want[3];
      source_rgb(img, x, y, want);
      for (int c = 0; c < d.channels; ++c) {
        // A one-channel result is compared with red alone, which is enough because grey sources
        // have equal red, green and blue.
        double e = double(d.pixels[(size_t(y) * d.width + x) * d.channels + c]) -
                   (d.channels == 1 ? want[0] : want[c]);
        sum += e * e;
        ++n;
      }
    }
  double mse = sum / n;
  // An exact match would divide by zero, so it is reported as 99 dB, above every threshold used
  // here.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Worst single-sample difference. Unlike psnr() it does not average, so damage to a single edge
// column still shows.
int largest_error(const Image &img, const Decoded &d) {
  int worst = 0;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      int want[3];
      source_rgb(img, x, y, want);
      for (int c = 0; c < d.channels; ++c)
        worst = std::max(worst, std::abs(d.pixels[(size_t(y) * d.width + x) * d.channels + c] -
                                         (d.channels == 1 ? want[0] : want[c])));
    }
  return worst;
}

}  // namespace

// ---- Quality and sampling settings -------------------------------------------

TEST(JpegQuality, ScalesBaseTablesByTwoHundredMinusTwiceQuality) {
  // The chrominance table in force at start is not the quality-50 one.
  const uint8_t start_row[8] = {17, 18, 24, 46, 66, 99, 99, 99};
  // The first four checks read the settings as they are at program start, so they need to run
  // before anything calls jpeg_set_quality or jpeg_set_sampling.
  EXPECT_EQ(std::memcmp(jpeg_encode_params()->chrominance, start_row, 8), 0);
  EXPECT_EQ(jpeg_encode_params()->luminance[0], 16);
  EXPECT_EQ(jpeg_encode_params()->sampling[0][0], 2);
  EXPECT_EQ(jpeg_encode_params()->sampling[0][1], 1);

  // index is the row-major position in the 8x8 table. The scale is (200 - 2 * quality) percent,
  // rounded: quality 1 gives 198, so entry 99 becomes (198 * 99 + 50) / 100 = 196.
  struct Case {
    int quality, index;
    bool chroma;
    int want;
  } cases[] = {
      {75, 0, false, 8},    // (50 * 16 + 50) / 100
      {1, 63, false, 196},  // 99 * 1.98
      {-5, 63, false, 196}, // clamped to 1
      {50, 0, true, 18},    // the base table itself
      {50, 3, true, 47},
      {1, 53, false, 240},   // the largest entry, 121 * 1.98
      {99, 1, false, 1},     // (2 * 11 + 50) / 100 = 0 becomes 1
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.quality);
    EXPECT_EQ(jpeg_set_quality(c.quality), 0);
    const uint8_t *t = c.chroma ? jpeg_encode_params()->chrominance : jpeg_encode_params()->luminance;
    EXPECT_EQ(t[c.index], c.want);
  }
  // 250 is clamped to 100. The factor is then 0, so every entry comes out as (0 + 50) / 100 = 0
  // and is raised to 1, as a divisor must not be zero.
  for (int quality : {100, 250}) {
    jpeg_set_quality(quality);
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ(jpeg_encode_params()->luminance[i], 1);
      EXPECT_EQ(jpeg_encode_params()->chrominance[i], 1);
    }
  }
  // The base tables stay as they were.
  EXPECT_EQ(jpeg_quality_base_table(0)[0], 16);
  // Each quality is scaled from these base tables, not from the tables in force, so repeated calls
  // do not compound.
  EXPECT_EQ(jpeg_quality_base_table(1)[0], 18);
}

// ---- Transform and quantiser --------------------------------------------------

TEST(JpegFdct, GivesSixteenTimesTheDctCoefficients) {
  uint32_t seed = 7;
  for (int trial = 0; trial < 200; ++trial) {
    int16_t in[64], out[64];
    for (int i = 0; i < 64; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // Trials 0 and 1 are flat blocks at the two ends of the sample range, -128 and 127; the
      // others take the top byte of the generator, shifted to the same range.
      in[i] = int16_t(trial < 2 ? (trial ? 127 : -128) : int(seed >> 24) - 128);
    }
    jpeg_fdct_reference(in, out);
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) {
        // The transform straight from its definition, as a sum over all 64 samples for each
        // coefficient: slow, but independent of the code under test.
        double sum = 0;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            sum += in[8 * y + x] * std::cos((2 * x + 1) * u * M_PI / 16) *
                   std::cos((2 * y + 1) * v * M_PI / 16);
        double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
        // For the flat block of -128 the sum is -8192, so the DC value is -8192 * 0.25 * 0.5 =
        // -1024, or -16384 at sixteen times scale, which still fits in 16 bits.
        double want = kJpegFdctScale * 0.25 * cu * cv * sum;
        // Within 1.25 of the exact coefficient (the constants' 10 bits).
        ASSERT_NEAR(out[8 * v + u], want, 20.0) << "u " << u << " v " << v << " trial " << trial;
      }
  }
}

TEST(JpegFdct, QuantiserRoundsToNearestAndClampsAc) {
  // Every divisor the tables can hold, on blocks from flat to full-swing.
  uint8_t table[64];
  uint32_t seed = 99;
  for (int start = 1; start <= 255; start += 64) {
    // The four starts 1, 65, 129 and 193 cover each divisor from 1 to 255; the last entry would be
    // 256 and is held at 255.
    for (int i = 0; i < 64; ++i) table[i] = uint8_t(std::min(255, start + i));
    JpegQuantTable q;
    jpeg_quant_prepare(table, &q);
    for (int i = 0; i < 64; ++i) {
      uint32_t d = uint32_t(kJpegFdctScale) * table[i];
      for (uint32_t a = 0; a < 32768; ++a) {
        // Division replaced by two multiplications that each keep the high 16 bits, using the
        // bias, multiplier and scale prepared for that entry. The loop tries each non-negative
        // 16-bit value.
        uint32_t got = (((a + q.bias[i]) * q.mul[i]) >> 16) * q.scale[i] >> 16;
        // Reference result, rounded to nearest with halves up: with d = 16, 7 gives 0 and 8 gives
        // 1. FAIL() leaves the test at the first mismatch instead of reporting millions of them.
        if (got != (a + d / 2) / d) FAIL() << "divisor " << d << " value " << a << " gives " << got;
      }
    }
    for (int trial = 0; trial < 300; ++trial) {
      int16_t in[64 * 2], coef[64], got[64];
      for (int i = 0; i < 128; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Every third trial is a full-swing pattern: pairs of equal samples that flip sign along
        // the row and again on each new row. The rest are random.
        int v = trial % 3 == 0 ? ((i / 2 + i / 16) % 2 ? 127 : -128) : int(seed >> 24) - 128;
        in[i] = int16_t(v);
      }
      // The block is read with a row stride of 16 samples.
      int16_t packed[64];
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) packed[8 * r + c] = in[16 * r + c];
      jpeg_fdct_reference(packed, coef);
      // The stride is 16 while a block is 8 wide; columns 8 to 15 hold other samples, so a wrong
      // stride changes the result.
      jpeg_fdct_quantise(in, 16, &q, got);
      for (int i = 0; i < 64; ++i) {
        int d = kJpegFdctScale * table[i];
        // Integer division truncates towards zero, so half the divisor is added with the sign of
        // the value: -24 with d = 16 gives (-24 - 8) / 16 = -2.
        int want = (coef[i] < 0 ? coef[i] - d / 2 : coef[i] + d / 2) / d;  // halves away from 0
        // Coefficient 0 is left out of the clamp. Its size limit applies later, to the difference
        // from the previous block.
        if (i > 0) want = std::max(-kJpegAcLimit, std::min(kJpegAcLimit, want));
        ASSERT_EQ(got[i], want) << "coefficient " << i;
      }
    }
  }
}

// ---- Huffman tables and block coding ------------------------------------------

TEST(JpegHuffman, StandardTablesCodeEverySymbolAsPrefixCodes) {
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    const JpegHuffmanSpec &spec = jpeg_standard_huffman(kind);
    JpegHuffmanCodes codes;
    jpeg_huffman_build(spec, &codes);
    int total = 0;
    for (int n : spec.counts) total += n;
    EXPECT_EQ(total, spec.symbol_count);
    std::vector<int> symbols;
    // Even kinds are DC tables, with the 12 size categories 0 to 11. Odd kinds are AC tables: end
    // of block, the run of sixteen zeros, and 16 runs times 10 sizes, 162 symbols in all.
    if (kind % 2 == 0) {
      for (int s = 0; s <= 11; ++s) symbols.push_back(s);
    } else {
      symbols = {0x00, 0xF0};
      for (int run = 0; run < 16; ++run)
        for (int size = 1; size <= 10; ++size) symbols.push_back(run << 4 | size);
    }
    EXPECT_EQ(int(symbols.size()), spec.symbol_count);
    for (int s : symbols) EXPECT_GT(codes.length[s], 0) << "symbol " << s;
    // No code is a prefix of another, and no code is all 1-bits.
    for (int a : symbols) {
      // The JPEG standard reserves the code made of 1-bits alone, so that padding at the end of a
      // scan cannot be read as a symbol.
      EXPECT_NE(codes.code[a], (1u << codes.length[a]) - 1);
      for (int b : symbols) {
        // Skips pairs where a is longer, which are met the other way round. Equal lengths are
        // kept, so the comparison below also catches two symbols sharing one code.
        if (a == b || codes.length[a] > codes.length[b]) continue;
        EXPECT_NE(codes.code[b] >> (codes.length[b] - codes.length[a]), codes.code[a]);
      }
    }
  }
}

TEST(JpegHuffman, BlockValuesBeyondTheTablesAreCodedAtTheLimit) {
  JpegHuffmanCodes dc, ac;
  jpeg_huffman_build(jpeg_standard_huffman(0), &dc);
  jpeg_huffman_build(jpeg_standard_huffman(1), &ac);
  // Codes one block with a fresh bit writer and returns its bytes. Only the predictor lives across
  // calls, through the pointer, as it would between blocks of a scan.
  auto code = [&](int dc_value, int ac_value, int *predictor) {
    int16_t coef[64] = {};
    coef[0] = int16_t(dc_value);
    // Positions 5 and 40 in zigzag order leave zero runs around the values; the second run is
    // longer than 15, so the sixteen-zeros symbol is used too. The opposite signs test both
    // limits.
    coef[kJpegZigzag[5]] = int16_t(ac_value);
    coef[kJpegZigzag[40]] = int16_t(-ac_value);
    uint8_t out[512];
    JpegBitWriter w;
    w.out = out;
    jpeg_encode_block(&w, coef, predictor, dc, ac);
    jpeg_flush_bits(&w);
    return Bytes(out, w.out);
  };
  int p1 = 0, p2 = 0;
  // The largest DC category has 11 bits, up to 2047, and the largest AC one 10 bits, up to 1023.
  // Both calls must therefore give the same bytes.
  EXPECT_EQ(code(3000, 5000, &p1), code(2047, 1023, &p2));
  // Had the predictor kept 3000, the decoder, which saw 2047, would drift from the encoder in
  // every later block.
  EXPECT_EQ(p1, 2047);
  // The predictor follows the coded value: the next block sees the same
  // difference in both streams.
  EXPECT_EQ(code(2047, 7, &p1), code(2047, 7, &p2));
}

TEST(JpegHuffman, StuffsZeroAfterEveryFfByte) {
  JpegBitWriter w;
  uint8_t out[64];
  w.out = out;
  // Four data bytes of 0xFF, each needing a zero byte after it so that a decoder does not take it
  // for a marker. 0xAB and the padded last byte go out without one.
  jpeg_put_bits(&w, 0xFFFFFFFFu, 32);
  jpeg_put_bits(&w, 0xAB, 8);
  jpeg_put_bits(&w, 0x1, 3);  // 001, padded with 1-bits: 0x3F
  jpeg_flush_bits(&w);
  EXPECT_EQ(Bytes(out, w.out), (Bytes{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xAB, 0x3F}));
}

// ---- Marker layout ------------------------------------------------------------

TEST(JpegWrite, MarkerLayoutFollowsTheInputKind) {
  // codes lists the expected segments in file order. first_sampling packs the horizontal factor in
  // the high nibble and the vertical one in the low, so 0x21 is 2x1, the sampling at start.
  struct Case {
    const char *name;
    int bits;
    uint32_t compression;
    bool grey;
    std::vector<int> codes;
    int components;
    int first_sampling;
  } cases[] = {
      {"true colour", 24, 0, false, {0xE0, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}, 3, 0x21},
      {"bgrx", 32, IMG_COMPRESSION_BGRX, false, {0xE0, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}, 3, 0x21},
      {"cmyk", 32, 0, false, {0xEE, 0xE0, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}, 4, 0x11},
      {"grey ramp", 8, 0, true, {0xE0, 0xDB, 0xC0, 0xC4, 0xC4, 0xDA}, 1, 0x11},
      {"grey four-bit", 4, 0, true, {0xE0, 0xDB, 0xC0, 0xC4, 0xC4, 0xDA}, 1, 0x11},
      {"bilevel", 1, 0, true, {0xE0, 0xDB, 0xC0, 0xC4, 0xC4, 0xDA}, 1, 0x11},
      {"colour palette", 8, 0, false, {0xE0, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}, 3, 0x21},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Width and height differ and neither is a multiple of 8, so swapped fields or sizes rounded
    // up to whole blocks would be noticed in the frame header.
    Image img = blank_image(19, 11, c.bits, c.compression);
    // Equal red, green and blue in the palette lead to a one-component file. The other branch has
    // unequal colours, so a palette image must come out with three components.
    if (c.grey) grey_palette(&img);
    else
      for (int i = 0; i < 256; ++i) img.header.palette[i] = PaletteEntry{uint8_t(i), 40, 200, 0};
    Encoded e = encode(img);
    ASSERT_EQ(e.rc, 0);
    std::vector<Marker> m = markers(e.bytes);
    EXPECT_EQ(marker_codes(m), c.codes);
    const Marker *sof = find_marker(m, 0xC0);
    ASSERT_NE(sof, nullptr);
    // Six bytes of precision, height, width and component count, then three for each component:
    // its id, sampling factors and quantisation table.
    ASSERT_EQ(sof->body.size(), size_t(6 + 3 * c.components));
    EXPECT_EQ(sof->body[0], 8);
    EXPECT_EQ(sof->body[1] << 8 | sof->body[2], 11);
    EXPECT_EQ(sof->body[3] << 8 | sof->body[4], 19);
    EXPECT_EQ(sof->body[5], c.components);
    EXPECT_EQ(sof->body[7], c.first_sampling);
    for (int k = 1; k < c.components; ++k) {
      EXPECT_EQ(sof->body[6 + 3 * k], k + 1);
      EXPECT_EQ(sof->body[7 + 3 * k], 0x11);
      EXPECT_EQ(sof->body[8 + 3 * k], 1);
    }
    const Marker *sos = find_marker(m, 0xDA);
    ASSERT_NE(sos, nullptr);
    EXPECT_EQ(sos->body[0], c.components);
    // One count byte, two bytes for each component and three closing bytes for the spectral range
    // and bit position.
    EXPECT_EQ(sos->body.size(), size_t(4 + 2 * c.components));
    const Marker *dqt = find_marker(m, 0xDB);
    ASSERT_NE(dqt, nullptr);
    EXPECT_EQ(dqt->body.size(), 130u);  // both tables, also for grey images
    if (c.components == 4) {
      const Marker *adobe = find_marker(m, 0xEE);
      // The last byte is the colour transform: 2 marks the four components as YCCK, which tells a
      // reader to convert back to CMYK.
      EXPECT_EQ(adobe->body, (Bytes{'A', 'd', 'o', 'b', 'e', 1, 0, 0x40, 0, 0, 0, 2}));
    }
    EXPECT_EQ(e.bytes[e.bytes.size() - 2], 0xFF);
    EXPECT_EQ(e.bytes.back(), 0xD9);
  }
}

TEST(JpegWrite, JfifDensityComesFromTheResolution) {
  // A zero x gives 96 for both axes, and a zero y copies x. The file field has 16 bits, so 0x12345
  // keeps its low part, 0x2345.
  struct Case {
    int x, y, want_x, want_y;
  } cases[] = {{0, 300, 96, 96}, {300, 200, 300, 200}, {0x12345, 72, 0x2345, 72}, {150, 0, 150, 150}};
  for (const Case &c : cases) {
    Image img = blank_image(8, 8, 24);
    img.header.x_resolution = c.x;
    img.header.y_resolution = c.y;
    Encoded e = encode(img);
    ASSERT_EQ(e.rc, 0);
    std::vector<Marker> m = markers(e.bytes);
    const Marker *app0 = find_marker(m, 0xE0);
    ASSERT_NE(app0, nullptr);
    ASSERT_EQ(app0->body.size(), 14u);
    // The identifier with its closing zero, version 1.0, and unit 1, meaning dots per inch.
    EXPECT_EQ(Bytes(app0->body.begin(), app0->body.begin() + 8), (Bytes{'J', 'F', 'I', 'F', 0, 1, 0, 1}));
    EXPECT_EQ(app0->body[8] << 8 | app0->body[9], c.want_x);
    EXPECT_EQ(app0->body[10] << 8 | app0->body[11], c.want_y);
  }
}

TEST(JpegWrite, QuantisationTablesAreWrittenInZigzagOrder) {
  jpeg_set_quality(50);
  // Set after the quality call, which would otherwise overwrite it. The value is unlike its
  // neighbours, so it reveals the position it was written to.
  jpeg_encode_params()->luminance[8] = 201;  // row 1, column 0: zigzag position 2
  Image img = blank_image(8, 8, 24);
  Encoded e = encode(img);
  std::vector<Marker> m = markers(e.bytes);
  const Marker *dqt = find_marker(m, 0xDB);
  ASSERT_NE(dqt, nullptr);
  EXPECT_EQ(dqt->body[0], 0);
  EXPECT_EQ(dqt->body[1 + 2], 201);
  // Zigzag position 1 is row 0, column 1, where the table holds 11. A second table starts at byte
  // 65, after one id byte and 64 entries.
  EXPECT_EQ(dqt->body[1 + 1], 11);
  EXPECT_EQ(dqt->body[65], 1);
  EXPECT_EQ(dqt->body[66], 18);
}

TEST(JpegWrite, HuffmanSegmentsMatchCjpegStandardTables) {
  if (!save_fixture::have_tool("cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
  std::string base = work_folder() + "/cjpeg";
  // 8 * 8 pixels of three bytes make the 192 samples. Their colour does not matter, as the
  // comparison covers just the Huffman segments.
  save_fixture::write_file(base + ".ppm", std::string("P6\n8 8\n255\n") + std::string(192, '\x40'));
  std::string cmd = "cjpeg -baseline -outfile '" + base + ".jpg' '" + base + ".ppm'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string theirs = save_fixture::read_file(base + ".jpg");
  std::vector<Marker> want = markers(Bytes(theirs.begin(), theirs.end()));
  Image img = blank_image(8, 8, 24);
  std::vector<Marker> ours = markers(encode(img).bytes);
  std::vector<Bytes> a, b;
  for (const Marker &m : want)
    if (m.code == 0xC4) a.push_back(m.body);
  for (const Marker &m : ours)
    if (m.code == 0xC4) b.push_back(m.body);
  ASSERT_EQ(a.size(), 4u);
  // cjpeg may group its tables into fewer segments; compare table by table.
  EXPECT_EQ(a, b);
}

// ---- Failures ------------------------------------------------------------------

TEST(JpegWrite, RefusesDepthsAndSizesItCannotCode) {
  // 70000 is refused because the frame header stores sizes in 16 bits, with 65535 as the maximum.
  struct Case {
    int bits, width, height, want;
  } cases[] = {{16, 8, 8, IMG_ERR_DEPTH}, {2, 8, 8, IMG_ERR_DEPTH},      {15, 8, 8, IMG_ERR_DEPTH},
               {24, 0, 8, IMG_ERR_BAD_DATA}, {24, 8, -3, IMG_ERR_BAD_DATA}, {8, 70000, 1, IMG_ERR_BAD_DATA}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    // The rows are made for a valid 8x1 image and the header is altered afterwards, so the odd
    // sizes never reach the allocation.
    Image img = blank_image(8, 1, 24);
    img.header.bits = int16_t(c.bits);
    img.header.width = c.width;
    img.header.height = c.height;
    Encoded e = encode(img);
    EXPECT_EQ(e.rc, c.want);
    // The checks have to come before any output: a refused image leaves neither a partial file nor
    // a fetched row.
    EXPECT_TRUE(e.writes.empty());
    EXPECT_EQ(img.rows_fetched, 0);
  }
}

TEST(JpegWrite, RowSourceErrorIsReturnedUnchanged) {
  Image img = photo_image(40, 40);
  img.fail_at_row = 21;
  Encoded e = encode(img);
  EXPECT_EQ(e.rc, IMG_ERR_STOPPED);
  // Rows 0 to 20 were each fetched once, and nothing was requested successfully after the failure
  // at row 21.
  EXPECT_EQ(img.rows_fetched, 21);
}

TEST(JpegWrite, ShortWritesAnswerWriteErrorAtEveryStage) {
  Image img = photo_image(400, 300);
  // Divisors of 1 keep nearly all the detail, which makes the file large enough for several full
  // pieces of entropy data.
  jpeg_set_quality(100);
  Encoded full = encode(img);
  ASSERT_EQ(full.rc, 0);
  ASSERT_GT(full.bytes.size(), 70000u);
  // Entropy data leaves in pieces of 30000 bytes, then the rest, then EOI.
  int big = 0;
  for (int n : full.writes) big += n == 30000;
  EXPECT_GE(big, 2);
  EXPECT_EQ(full.writes.back(), 2);
  int64_t size = int64_t(full.bytes.size());
  // The budgets stop the writer at the first byte, twice within the headers, in the entropy data,
  // just before the end, and halfway through the two-byte end marker.
  for (int64_t budget : {int64_t(0), int64_t(10), int64_t(200), int64_t(30500), size - 5, size - 1}) {
    SCOPED_TRACE(budget);
    Encoded e = encode(img, budget);
    EXPECT_EQ(e.rc, IMG_ERR_WRITE);
  }
}

// ---- Decoding the output ---------------------------------------------------------

TEST(JpegWrite, PhotoAtQuality75DecodesInDjpegAndPilAbove30Db) {
  if (!have_djpeg()) GTEST_SKIP() << "djpeg is not installed";
  jpeg_set_quality(75);
  // Odd sizes leave partial coding units at the right and bottom edges.
  for (int width : {16, 101, 257}) {
    SCOPED_TRACE(width);
    // A height of 83 is no multiple of 8, so the bottom edge is partial at each width; width 16
    // fills its last unit exactly.
    Image img = photo_image(width, 83);
    Encoded e = encode(img);
    ASSERT_EQ(e.rc, 0);
    Decoded d;
    ASSERT_TRUE(djpeg_decode(e.bytes, &d)) << d.errors;
    EXPECT_EQ(d.errors, "");
    ASSERT_EQ(d.width, width);
    ASSERT_EQ(d.height, 83);
    ASSERT_EQ(d.channels, 3);
    EXPECT_GE(psnr(img, d), 30.0);
    if (have_pil()) {
      Decoded p;
      ASSERT_TRUE(pil_decode(e.bytes, &p)) << p.errors;
      EXPECT_EQ(p.errors, "");
      ASSERT_EQ(p.width, width);
      ASSERT_EQ(p.channels, 3);
      EXPECT_GE(psnr(img, p), 30.0);
    }
  }
}

TEST(JpegWrite, EdgesPastTheImageRepeatTheLastColumnAndRow) {
  if (!have_djpeg()) GTEST_SKIP() << "djpeg is not installed";
  // A flat image one column and one row into its last coding units: any
  // other padding rings into the real pixels.
  jpeg_set_quality(90);
  for (int bits : {24, 8}) {
    SCOPED_TRACE(bits);
    // 17 = 16 + 1 and 9 = 8 + 1, so the last unit in each direction holds a single real column or
    // row and the rest is padding.
    Image img = blank_image(17, 9, bits);
    if (bits == 8) grey_palette(&img);
    for (Bytes &row : img.rows)
      for (int x = 0; x < 17; ++x) {
        if (bits == 8) row[x] = 230;
        else row[3 * x] = 20, row[3 * x + 1] = 220, row[3 * x + 2] = 240;
      }
    Encoded e = encode(img);
    ASSERT_EQ(e.rc, 0);
    Decoded d;
    ASSERT_TRUE(djpeg_decode(e.bytes, &d)) << d.errors;
    EXPECT_LE(largest_error(img, d), 3);
  }
}

TEST(JpegWrite, PaletteGreyBilevelAndBgrxImagesDecode) {
  if (!have_djpeg()) GTEST_SKIP() << "djpeg is not installed";
  jpeg_set_quality(90);
  struct Case {
    const char *name;
    int bits;
    uint32_t compression;
    bool grey;
    int channels;
    // Lowest acceptable PSNR. It is measured against the reduced image, not the photo, so the loss
    // from cutting colours to a palette does not count; hard edges between few levels still cost
    // quality.
    double min_psnr;
  } cases[] = {
      {"grey ramp", 8, 0, true, 1, 38}, {"grey four-bit", 4, 0, true, 1, 30},
      {"bilevel", 1, 0, true, 1, 20},   {"colour four-bit", 4, 0, false, 3, 24},
      {"bgrx", 32, IMG_COMPRESSION_BGRX, false, 3, 32},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Image photo = photo_image(45, 30);
    Image img = blank_image(45, 30, c.bits, c.compression);
    if (c.grey) grey_palette(&img);
    else
      for (int i = 0; i < 16; ++i) img.header.palette[i] = PaletteEntry{uint8_t(i * 16), uint8_t(255 - i * 8), 90, 0};
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 45; ++x) {
        const uint8_t *p = &photo.rows[y][3 * x];
        uint8_t *row = img.rows[y].data();
        if (c.bits == 32) {
          // Blue, green and red are in the same order in both layouts, so three bytes can be
          // copied as they are.
          std::memcpy(row + 4 * x, p, 3);
          row[4 * x + 3] = 0x5A;  // the fourth byte is not a component
        } else if (c.bits == 8) {
          row[x] = p[1];
        } else if (c.bits == 4) {
          // The top four bits of green become the index: 200 gives 12. Even columns go to the
          // upper nibble, matching source_rgb().
          row[x / 2] |= uint8_t((p[1] >> 4) << (x % 2 ? 0 : 4));
        } else if (p[1] > 128) {
          row[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
      }
    Encoded e = encode(img);
    ASSERT_EQ(e.rc, 0);
    Decoded d;
    ASSERT_TRUE(djpeg_decode(e.bytes, &d)) << d.errors;
    EXPECT_EQ(d.errors, "");
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_GE(psnr(img, d), c.min_psnr);
    if (c.bits == 1) {
      // Black and white come back near 0 and 255.
      for (uint8_t v : d.pixels) EXPECT_TRUE(v < 40 || v > 215) << int(v);
    }
  }
}

TEST(JpegWrite, CmykImagesComeBackInTheirByteOrder) {
  // Python's imaging library reads Adobe YCCK files as CMYK; its values
  // must be the slot's cyan, magenta, yellow and black bytes.
  const char *python = "/usr/bin/python3";
  std::string probe = std::string(python) + " -c 'import PIL' 2>/dev/null";
  if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "python3-pil is not installed";
  jpeg_set_quality(95);
  // Full-resolution chroma: subsampling would smear the step between columns 11 and 12 and break
  // the tolerance below.
  jpeg_set_sampling(1, 1);
  Image img = blank_image(24, 16, 32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      uint8_t *p = &img.rows[y][4 * x];
      // Each of the four bytes has its own pattern (a step, a vertical ramp, a constant, a
      // horizontal ramp), so swapped or inverted channels give errors far above 12.
      p[0] = uint8_t(x < 12 ? 220 : 30), p[1] = uint8_t(40 + y * 8), p[2] = 90, p[3] = uint8_t(x * 10);
    }
  Encoded e = encode(img);
  ASSERT_EQ(e.rc, 0);
  std::string base = work_folder() + "/cmyk";
  save_fixture::write_file(base + ".jpg", std::string(e.bytes.begin(), e.bytes.end()));
  std::string cmd = std::string(python) + " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                    "assert im.mode == 'CMYK'; open(sys.argv[2], 'wb').write(im.tobytes())\" '" +
                    base + ".jpg' '" + base + ".raw'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string raw = save_fixture::read_file(base + ".raw");
  ASSERT_EQ(raw.size(), size_t(24 * 16 * 4));
  int worst = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x)
      for (int c = 0; c < 4; ++c)
        worst = std::max(worst, std::abs(uint8_t(raw[(y * 24 + x) * 4 + c]) - img.rows[y][4 * x + c]));
  EXPECT_LE(worst, 12);
  if (have_djpeg()) {
    Decoded d;
    EXPECT_TRUE(djpeg_decode(e.bytes, &d, "cmyk_djpeg")) << d.errors;
    EXPECT_EQ(d.errors, "");
  }
}

// ---- Sampling settings -----------------------------------------------------------

TEST(JpegWrite, SamplingSettingShapesTheFrameAndStaysDecodable) {
  if (!have_djpeg()) GTEST_SKIP() << "djpeg is not installed";
  jpeg_set_quality(85);
  // Factors are clamped to 1..4, so 0x9 becomes 1x4. A baseline scan allows ten blocks per coding
  // unit: 4x4 plus two chroma blocks is 18, so it drops to 4x2, which makes exactly 10. With four
  // components, 2x2 becomes 1x2.
  struct Case {
    int h, v, bits, want;
  } cases[] = {{1, 1, 24, 0x11}, {2, 2, 24, 0x22}, {4, 2, 24, 0x42}, {0, 9, 24, 0x14},
               {4, 4, 24, 0x42}, {2, 2, 32, 0x12}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << "x" << c.v << " " << c.bits);
    jpeg_set_sampling(c.h, c.v);
    // The setting keeps the requested value, even 0; fitting it to the limits shows in the frame
    // header alone.
    EXPECT_EQ(jpeg_encode_params()->sampling[0][0], c.h);
    Image photo = photo_image(53, 37);
    Image img = photo;
    if (c.bits == 32) {
      // Compression 0 at 32 bits means four ink components, not BGRX; the fourth byte stays 0.
      img = blank_image(53, 37, 32);
      for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 53; ++x) std::memcpy(&img.rows[y][4 * x], &photo.rows[y][3 * x], 3);
    }
    Encoded e = encode(img);
    ASSERT_EQ(e.rc, 0);
    std::vector<Marker> m = markers(e.bytes);
    const Marker *sof = find_marker(m, 0xC0);
    ASSERT_NE(sof, nullptr);
    EXPECT_EQ(sof->body[7], c.want);
    Decoded d;
    // djpeg need not turn a four-component file into PNM, so for that case the frame header check
    // is what counts.
    ASSERT_TRUE(djpeg_decode(e.bytes, &d) || c.bits == 32) << d.errors;
    if (c.bits == 24) {
      EXPECT_EQ(d.errors, "");
      EXPECT_GE(psnr(img, d), 28.0);
    }
  }
}

// ---- Through the save road -------------------------------------------------------

TEST(JpegWrite, SaveRoadWritesCodeThirteenAndOurReaderReadsIt) {
  int handle = save_fixture::make_slot(64, 48, 24, 0, false, 200, 200);
  int bytes = 0, error = 0;
  void *block = IMG_save_mem(handle, 0, 0, 13, &bytes, &error);
  ASSERT_NE(block, nullptr) << error;
  // Copied out because the block is released further down, after the reader has used it.
  Bytes jpeg(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + bytes);
  EXPECT_EQ(marker_codes(markers(jpeg)).front(), 0xE0);
  if (have_djpeg()) {
    Decoded d;
    EXPECT_TRUE(djpeg_decode(jpeg, &d, "road")) << d.errors;
    EXPECT_EQ(d.width, 64);
  }
  int back = IMG_decompress_bitmap_mem(block, 0);
  IMGLOW_global_free(block);
  if (back == IMG_ERR_UNKNOWN) GTEST_SKIP() << "the JPEG reader is not built yet";
  ASSERT_GE(back, 0);
  const BitmapHeaderBlock *dib = save_fixture::slot_dib(back);
  ASSERT_EQ(dib->width, 64);
  ASSERT_EQ(dib->height, 48);
  const BitmapHeaderBlock *src = save_fixture::slot_dib(handle);
  double sum = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      save_fixture::Rgb a = save_fixture::pixel_rgb(src, dib_pixels(const_cast<BitmapHeaderBlock *>(src)), x, y);
      save_fixture::Rgb b = save_fixture::pixel_rgb(dib, dib_pixels(const_cast<BitmapHeaderBlock *>(dib)), x, y);
      sum += (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
    }
  // 64 * 48 * 3 is the number of samples. The tiny addend avoids a division by zero for a perfect
  // match; 20 dB corresponds to a mean squared error of about 650.
  EXPECT_GT(10 * std::log10(255.0 * 255.0 / (sum / (64 * 48 * 3) + 1e-9)), 20.0);
  IMG_delete_bitmap(back);
  IMG_delete_bitmap(handle);
}

namespace {

// Forwards to the ordinary row fetch but is a different function from job.source, so the writer
// receives copied rows with the same content.
int fetched_rows(SaveFrame *frame, uint8_t *buffer, int row, int length) {
  return save_row_fetch(frame, buffer, row, length);
}

// The JPEG of a slot's crop through the save road's row source (read in
// place) or through a source that fetches copies.
Bytes jpeg_of_slot(int handle, bool copies) {
  SaveJob job;
  // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
  // function returning Bytes.
  EXPECT_EQ(save_job_begin(&job, handle, 13, true), 0);
  StreamRecord *s = stream_open_growable(size_t(1) << 16, int64_t(1) << 16);
  int rc = jpeg_write(s, job.header, copies ? fetched_rows : job.source, &job.frame);
  EXPECT_EQ(rc, 0);
  // The bytes must be copied before the job is ended and the stream closed.
  Bytes out(s->block, s->block + s->high_water);
  save_job_end(&job);
  stream_open_mem(s, 0);
  return out;
}

}  // namespace

TEST(JpegWrite, RowsReadInPlaceCodeAsFetchedRows) {
  // Widths with and without a tail past the last 64 columns, crops that
  // start inside the stored rows, and every luminance sampling.
  struct Case {
    // Source size and depth, then the crop. 64 has no tail, 200 leaves 8 columns after three
    // groups of 64, 131 leaves 3, and 61 and 15 never fill a group. Each crop lies inside its
    // image.
    int width, height, bits, x, y, w, h;
  } const cases[] = {{64, 16, 24, 0, 0, 64, 16},   {200, 21, 24, 0, 0, 200, 21},
                     {200, 21, 24, 3, 2, 131, 17}, {70, 9, 32, 5, 1, 61, 8},
                     {17, 5, 24, 1, 0, 15, 5}};
  const int sampling[][2] = {{1, 1}, {2, 2}, {2, 1}, {4, 1}};
  for (const Case &c : cases) {
    int handle = save_fixture::make_slot(c.width, c.height, c.bits, c.bits == 32 ? IMG_COMPRESSION_BGRX : 0);
    ImageSlot *slot = slot_get(handle);
    // The crop is written into the slot before either encode, so both row sources start from the
    // same offset.
    slot->crop_x = c.x;
    slot->crop_y = c.y;
    slot->crop_width = c.w;
    slot->crop_height = c.h;
    for (const auto &f : sampling) {
      jpeg_set_sampling(f[0], f[1]);
      Bytes in_place = jpeg_of_slot(handle, false), copied = jpeg_of_slot(handle, true);
      // Two empty results would compare equal, so emptiness is ruled out first.
      ASSERT_FALSE(in_place.empty());
      EXPECT_EQ(in_place, copied) << c.width << "x" << c.height << " crop " << c.x << "," << c.y
                                  << " sampling " << f[0] << "x" << f[1];
    }
    IMG_delete_bitmap(handle);
  }
  // Quality and sampling are process-wide and the loops above changed the sampling, so the
  // defaults are restored at the end.
  jpeg_encode_params_reset();
}
