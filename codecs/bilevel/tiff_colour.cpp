// The TIFF row sink: predictor, min-is-white, CMYK, YCbCr, CIELab, deep and
// floating-point samples, planar pages; every decoded row passes here on its
// way to the caller's line sink.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/bilevel/tiff_read.h"
#include "core/decode_frame.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

// Mirrors the bits of a byte: 0x0D becomes 0xB0. It is constexpr so that the table below can be
// built from it at compile time.
constexpr uint8_t reverse_byte(int v) {
  return uint8_t(((v & 1) << 7) | ((v & 2) << 5) | ((v & 4) << 3) | ((v & 8) << 1) |
                 ((v & 16) >> 1) | ((v & 32) >> 3) | ((v & 64) >> 5) | ((v & 128) >> 7));
}

inline uint8_t clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// n bytes of src inverted into dst (which may be src), 32 and then eight at
// a time.
void invert_copy(uint8_t *dst, const uint8_t *src, size_t n) {
  // The memcpy calls let both pointers have any alignment. Each block is loaded whole before it is
  // stored, which is what makes src == dst work; buffers that overlap at an offset are not
  // covered.
  typedef uint8_t Bytes16 __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    Bytes16 a, b;
    std::memcpy(&a, src + i, 16);
    std::memcpy(&b, src + i + 16, 16);
    a = ~a;
    b = ~b;
    std::memcpy(dst + i, &a, 16);
    std::memcpy(dst + i + 16, &b, 16);
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, src + i, 8);
    w = ~w;
    std::memcpy(dst + i, &w, 8);
  }
  for (; i < n; ++i) dst[i] = uint8_t(~src[i]);
}

// A floating-point sample in 0..1 scaled to `top`, truncated.
inline uint32_t float_sample(uint32_t bits, double top) {
  float f;
  std::memcpy(&f, &bits, 4);
  // The negated test catches NaN, for which every ordered comparison is false; converting NaN to
  // an integer would be undefined. With a top of 255, 0.5 gives 127.
  if (!(f > 0)) return 0;  // also NaN
  if (f >= 1) return uint32_t(top);
  return uint32_t(double(f) * top);
}

// One YCbCr pixel to blue, green, red.
inline void ycbcr_pixel(int y, int cb, int cr, uint8_t *bgr) {
  cb -= 128;
  cr -= 128;
  // The products are truncated towards zero before the subtraction, then clamped. For y 128, cb
  // 128, cr 228 the red term is int(-140.2) = -140, so red is 268, clamped to 255; green is 128 -
  // 71 = 57 and blue stays 128.
  bgr[0] = clamp255(y - int(-1.772 * cb));
  bgr[1] = clamp255(y - int(0.34414 * cb + 0.71414 * cr));
  bgr[2] = clamp255(y - int(-1.402 * cr));
}

// The page values the converters need, gathered once for each row; it owns nothing, and the sink
// and page must outlive it.
struct Ctx {
  TiffRowSink *sink;
  TiffPageInfo *p;
  uint32_t width;
  int samples;
  uint32_t bits;
  bool big;
  int deliver(const uint8_t *row, int index, int length) const {
    return sink->line(row, sink->user, index, length);
  }
};

// YCbCr data units of h x v luma samples and one Cb, Cr pair: the image
// rows of one coded row.
int deliver_ycbcr(const Ctx &c, const uint8_t *in, int index) {
  // A unit is h * v luma bytes followed by Cb and Cr. With 2 x 2 units that is 6 bytes, Cb at 4
  // and Cr at 5, and coded row 3 gives image rows 6 and 7.
  const int h = c.p->ycbcr_h, v = c.p->ycbcr_v;
  const int length = dib_bytes_per_line(int32_t(c.width), 24);
  // `in` lies in the first half of the scratch buffer, so the output is built in the second half
  // and the units stay intact for all v lines.
  uint8_t *out = c.sink->scratch + c.sink->scratch_size / 2;
  const uint32_t blocks = (c.width + uint32_t(h) - 1) / uint32_t(h);
  for (int line = 0; line < v; ++line) {
    const int64_t r = int64_t(index) * v + line;
    // The last coded row may reach below the image; its surplus lines are dropped, as are surplus
    // pixels on the right. A width of 5 with h = 2 takes 3 units and discards the sixth pixel.
    if (r >= int64_t(c.p->height)) break;
    std::memset(out, 0, size_t(length));
    for (uint32_t b = 0; b < blocks; ++b) {
      const uint8_t *unit = in + size_t(b) * size_t(h * v + 2);
      const int cb = unit[h * v], cr = unit[h * v + 1];
      for (int i = 0; i < h; ++i) {
        const uint32_t x = b * uint32_t(h) + uint32_t(i);
        if (x >= c.width) break;
        ycbcr_pixel(unit[line * h + i], cb, cr, out + 3 * size_t(x));
      }
    }
    int rc = c.deliver(out, int(r), length);
    if (rc < 0) return rc;
  }
  return 0;
}

// Rows of three or more samples; `row` holds the samples as the file stores
// them (already byte-swapped nowhere). `out` receives the bitmap row.
const uint8_t *convert_colour(const Ctx &c, uint8_t *row, uint8_t *out, int *length) {
  const TiffPageInfo *p = c.p;
  const int spp = c.samples;
  const uint32_t w = c.width;
  const int photometric = p->photometric;
  // The narrowing works in place: sample i goes to byte i, which is never ahead of the bytes at 2
  // * i or 4 * i still to be read, so the loops must run upwards.
  if (c.bits == 16 || c.bits == 12) {
    // High bytes of the samples, then the 8-bit forms below.
    for (uint64_t i = 0; i < uint64_t(w) * spp; ++i) row[i] = uint8_t(tiff_get16(row + 2 * i, c.big) >> 8);
  } else if (c.bits == 32) {
    for (uint64_t i = 0; i < uint64_t(w) * spp; ++i) {
      uint32_t v = tiff_get32(row + 4 * i, c.big);
      // Floating-point samples are scaled from 0..1 to 0..255; integer ones keep only their top
      // byte.
      row[i] = uint8_t(p->sample_format == 3 ? float_sample(v, 255) : v >> 24);
    }
  }
  if (photometric == 5) {
    if (c.bits >= 8) {
      // CMYK of 8 bits and more goes out as four bytes a pixel in file order, not as RGB. Four
      // samples need no copy; otherwise a missing sample becomes 0 and those after the fourth are
      // dropped.
      if (spp == 4) return row;
      for (uint32_t x = 0; x < w; ++x)
        for (int k = 0; k < 4; ++k) out[4 * x + k] = k < spp ? row[size_t(x) * spp + k] : 0;
      return out;
    }
    // Shallow CMYK: samples widened to bytes, then blue, green, red.
    const uint32_t top = (1u << c.bits) - 1;
    for (uint32_t x = 0; x < w; ++x) {
      int s[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4 && k < spp; ++k) {
        // A sample may straddle two bytes (3, 5, 6 and 7 bits).
        const uint64_t bit = (uint64_t(x) * spp + k) * c.bits;
        // The sample is cut from a 16-bit window. At 3 bits, the sample at bit 6 is shifted right
        // by 16 - 3 - 6 = 7. The window of the last sample can reach one byte past the coded row,
        // which the zeroed padding from tiff_row_sink provides for.
        const uint32_t pair = uint32_t(row[bit / 8]) << 8 | row[bit / 8 + 1];
        const uint32_t v = (pair >> (16 - c.bits - bit % 8)) & top;
        s[k] = int(v * 255 / top);
      }
      // Black and the matching ink are both subtracted from white, and the clamp is needed because
      // their sum can pass 255: yellow 200 and black 100 give -45, so blue is 0.
      out[3 * x] = clamp255(255 - s[3] - s[2]);
      out[3 * x + 1] = clamp255(255 - s[3] - s[1]);
      out[3 * x + 2] = clamp255(255 - s[3] - s[0]);
    }
    *length = dib_bytes_per_line(int32_t(w), 24);
    return out;
  }
  if (photometric == 8) {
    // More than three samples give four bytes a pixel, three give three.
    const int step = spp == 3 ? 3 : 4;
    if (c.bits == 8) {
      for (uint32_t x = 0; x < w; ++x) lab_to_rgb(row + size_t(x) * spp, out + size_t(x) * step);
      if (step == 4)
        for (uint32_t x = 0; x < w; ++x) out[4 * x + 3] = spp > 3 ? row[size_t(x) * spp + 3] : 0;
    } else {
      // Deep CIELab: L unsigned, a and b signed, each in its high byte.
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t *px = row + size_t(x) * spp;
        uint8_t lab[3] = {px[0], uint8_t(px[1]), uint8_t(px[2])};
        lab_to_rgb(lab, out + size_t(x) * step);
      }
    }
    return out;
  }
  if (c.bits == 1) {
    for (uint32_t x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        uint64_t bit = uint64_t(x) * spp + uint64_t(k);
        // The samples come red first and the bitmap wants blue first, hence 2 - k. The row now has
        // 24 bits a pixel, so its length is recomputed instead of keeping the page's row size.
        out[3 * x + 2 - k] = (row[bit / 8] >> (7 - bit % 8)) & 1 ? 255 : 0;
      }
    *length = dib_bytes_per_line(int32_t(w), 24);
    return out;
  }
  if (c.bits == 4) {
    for (uint32_t x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        uint64_t n = uint64_t(x) * spp + uint64_t(k);
        uint8_t nib = (n & 1) ? row[n / 2] & 15 : row[n / 2] >> 4;
        // The nibble becomes the high half of the byte, so full intensity comes out as 240, not
        // 255.
        out[3 * x + 2 - k] = uint8_t(nib << 4);
      }
    *length = dib_bytes_per_line(int32_t(w), 24);
    return out;
  }
  if (p->extra_samples && photometric == 1) {
    for (uint32_t x = 0; x < w; ++x) out[x] = row[size_t(x) * 3];
    return out;
  }
  if (spp == 3) {
    for (uint32_t x = 0; x < w; ++x) {
      out[3 * x] = row[3 * x + 2];
      out[3 * x + 1] = row[3 * x + 1];
      out[3 * x + 2] = row[3 * x];
    }
    return out;
  }
  // Four or more samples: the first three are turned round to blue, green, red, the fourth is
  // carried along, and later ones are dropped.
  for (uint32_t x = 0; x < w; ++x) {
    const uint8_t *px = row + size_t(x) * spp;
    out[4 * x] = px[2];
    out[4 * x + 1] = px[1];
    out[4 * x + 2] = px[0];
    out[4 * x + 3] = px[3];
  }
  return out;
}

// Rows of one or two samples.
const uint8_t *convert_grey(const Ctx &c, uint8_t *row, uint8_t *out) {
  const TiffPageInfo *p = c.p;
  const uint32_t w = c.width;
  const int spp = c.samples;
  if (c.bits == 16 || c.bits == 12) {
    // 16-bit values, low byte first; a second sample is dropped.
    for (uint32_t x = 0; x < w; ++x) {
      uint16_t v;
      if (c.bits == 12) {
        // Samples are packed, so a pixel starts either on a byte or in the middle of one. Bytes AB
        // CD EF hold 0xABC and 0xDEF, which become 0xABC0 and 0xDEF0, aligned to the top of 16
        // bits.
        uint64_t bit = uint64_t(x) * spp * 12;
        const uint8_t *q = row + bit / 8;
        v = (bit % 8) ? uint16_t(((q[0] & 15) << 8 | q[1]) << 4) : uint16_t((q[0] << 4 | q[1] >> 4) << 4);
      } else {
        v = tiff_get16(row + 2 * size_t(x) * spp, c.big);
      }
      out[2 * x] = uint8_t(v);
      out[2 * x + 1] = uint8_t(v >> 8);
    }
    return out;
  }
  if (c.bits == 32) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v = tiff_get32(row + 4 * size_t(x) * spp, c.big);
      // Both forms end as 16-bit values: floating point scaled to 0..65535, integers cut to their
      // upper half.
      uint32_t s = p->sample_format == 3 ? float_sample(v, 65535) : v >> 16;
      out[2 * x] = uint8_t(s);
      out[2 * x + 1] = uint8_t(s >> 8);
    }
    return out;
  }
  if (spp == 2 && c.bits == 8) {
    for (uint32_t x = 0; x < w; ++x) out[x] = row[2 * x];
    return out;
  }
  if (tiff_jbig_two_planes(p)) {
    // Two bit planes of (width + 7) / 8 bytes, the high bit first.
    const uint32_t plane = (w + 7) / 8;
    // The nibbles are OR-ed in below, so the row has to start at zero.
    std::memset(out, 0, (w + 1) / 2);
    for (uint32_t x = 0; x < w; ++x) {
      int b0 = (row[x / 8] >> (7 - x % 8)) & 1, b1 = (row[plane + x / 8] >> (7 - x % 8)) & 1;
      // The two bits give 0, 4, 8 or 12, the same steps as the 2-bit grey rows below.
      int v = b0 * 8 + b1 * 4;
      out[x / 2] |= uint8_t((x & 1) ? v : v << 4);
    }
    return out;
  }
  if (c.bits == 2) {
    // Four-bit values; grey pages as 0, 4, 8, 12, palette pages keep the index.
    const int scale = p->photometric == 3 ? 1 : 4;
    std::memset(out, 0, (w + 1) / 2);
    for (uint32_t x = 0; x < w; ++x) {
      uint64_t bit = uint64_t(x) * spp * 2;
      int v = ((row[bit / 8] >> (6 - bit % 8)) & 3) * scale;
      out[x / 2] |= uint8_t((x & 1) ? v : v << 4);
    }
    return out;
  }
  // What is left keeps the stored layout and is handed on without a copy.
  return row;
}

}  // namespace

extern "C" {

// Entry n is reverse_byte(n); the macros only spell out the 256 calls, each doubling or
// quadrupling the one before.
const uint8_t TIFF_BIT_REVERSE[256] = {
#define R2(n) reverse_byte(n), reverse_byte(n + 1)
#define R4(n) R2(n), R2(n + 2)
#define R8(n) R4(n), R4(n + 4)
#define R16(n) R8(n), R8(n + 8)
#define R64(n) R16(n), R16(n + 16), R16(n + 32), R16(n + 48)
    R64(0), R64(64), R64(128), R64(192)
#undef R2
#undef R4
#undef R8
#undef R16
#undef R64
};

// Takes L as 0..255 for 0..100, and a and b as signed bytes. The result is stored only after all
// input is read, so `lab` and `bgr` may be the same pixel.
void lab_to_rgb(const uint8_t *lab, uint8_t *bgr) {
  const double l = lab[0], a = int8_t(lab[1]), b = int8_t(lab[2]);
  const double t = (l / 2.55 + 16) / 25;
  // The factor is the cube root of 0.01, so fy cubed equals y = t * t * t / 100. For L = 255, t is
  // 4.64 and y about 0.999.
  const double fy = t * 0.215443469;
  const double x = std::pow(a / 500 + fy, 3) * 0.982;
  const double y = t * t * t / 100;
  const double z = std::pow(fy - b / 200, 3) * 1.183;
  auto g = [](double v) {
    // The clamp must come before the power: a negative base with a fractional exponent gives NaN.
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    return uint8_t(std::pow(v, 0.5555555555555556) * 255);
  };
  const uint8_t red = g(1.91 * x - 0.532 * y - 0.288 * z);
  const uint8_t green = g(-0.985 * x + 2 * y - 0.028 * z);
  const uint8_t blue = g(0.058 * x - 0.118 * y + 0.898 * z);
  bgr[0] = blue;
  bgr[1] = green;
  bgr[2] = red;
}

// Merges one row of each separate plane into a bitmap row. Mind the argument order: planes 2, 1,
// 0, then 3, which is read only for four samples.
void tiff_planar_interleave(const TiffPageInfo *p, uint8_t *out, const uint8_t *plane2,
                            const uint8_t *plane1, const uint8_t *plane0, const uint8_t *plane3) {
  const uint32_t w = p->width;
  const int spp = p->samples_per_pixel;
  const bool big = p->byte_order == TIFF_MARK_MM;
  if (p->bits_per_sample == 1) {
    if (spp != 4) {
      for (uint32_t x = 0; x < w; ++x) {
        const int shift = 7 - int(x % 8);
        out[3 * x] = (plane2[x / 8] >> shift) & 1 ? 0xFF : 0;
        out[3 * x + 1] = (plane1[x / 8] >> shift) & 1 ? 0xFF : 0;
        out[3 * x + 2] = (plane0[x / 8] >> shift) & 1 ? 0xFF : 0;
      }
    } else {
      std::memset(out, 0, (w + 1) / 2);
      for (uint32_t x = 0; x < w; ++x) {
        const int shift = 7 - int(x % 8);
        // Plane 3 gives the 8 bit of the nibble, plane 0 the 4, plane 1 the 2 and plane 2 the 1. A
        // pixel set only in plane 0 becomes 4, in the high nibble when x is even.
        int v = ((plane3[x / 8] >> shift) & 1) * 8 + ((plane0[x / 8] >> shift) & 1) * 4 +
                ((plane1[x / 8] >> shift) & 1) * 2 + ((plane2[x / 8] >> shift) & 1);
        out[x / 2] |= uint8_t((x & 1) ? v : v << 4);
      }
    }
    return;
  }
  // Of 16-bit samples only the high byte is kept, found through the file's byte order.
  const int step = p->bits_per_sample == 16 ? 2 : 1;
  auto sample = [&](const uint8_t *plane, uint32_t x) {
    return step == 2 ? uint8_t(tiff_get16(plane + 2 * size_t(x), big) >> 8) : plane[x];
  };
  for (uint32_t x = 0; x < w; ++x) {
    // CMYK keeps its plane order; other four-plane pages swap planes 0 and 2 to put blue first.
    if (spp == 4 && p->photometric == 5) {
      out[4 * x] = sample(plane0, x);
      out[4 * x + 1] = sample(plane1, x);
      out[4 * x + 2] = sample(plane2, x);
      out[4 * x + 3] = sample(plane3, x);
    } else if (spp == 4) {
      out[4 * x] = sample(plane2, x);
      out[4 * x + 1] = sample(plane1, x);
      out[4 * x + 2] = sample(plane0, x);
      out[4 * x + 3] = sample(plane3, x);
    } else {
      out[3 * x] = sample(plane2, x);
      out[3 * x + 1] = sample(plane1, x);
      out[3 * x + 2] = sample(plane0, x);
    }
  }
}

// Fax and JPEG rows leave early. The others are copied to the first half of the scratch buffer,
// have the predictor undone, and are then written to the planar stream or converted and delivered.
// A negative return is an error.
int tiff_row_sink(const uint8_t *source, void *context, int index, int length) {
  auto *sink = static_cast<TiffRowSink *>(context);
  TiffPageInfo *p = sink->page;
  const int32_t compression = p->compression;
  if (compression == 2 || compression == 3 || compression == 4 ||
      compression == TIFF_COMPRESSION_T4_2D)
    return sink->line(source, sink->user, index, length);
  if (compression == 7) {
    // The offset turns the decoder's row number into the page's: with an offset of 16, row 3 is
    // page row 19. Rows below the page are dropped without an error.
    index += p->jpeg_row_offset;
    if (index >= int64_t(p->height)) return 0;
    return sink->line(source, sink->user, index, length);
  }
  if (compression == 6) {
    if (p->photometric != 5) return sink->line(source, sink->user, index, length);
    // The inverted copy goes to the scratch buffer because the source is const; the bound keeps it
    // within the first half.
    const size_t n = std::min<size_t>(size_t(std::max(length, 0)), sink->scratch_size / 2);
    for (size_t i = 0; i < n; ++i) sink->scratch[i] = uint8_t(~source[i]);
    return sink->line(sink->scratch, sink->user, index, length);
  }

  Ctx c{sink, p, p->width, p->samples_per_pixel, p->bits_per_sample, p->byte_order == TIFF_MARK_MM};
  // The layout is worked out on the first row that gets here and kept in the sink, so a sink used
  // for another page needs layout_ready cleared.
  if (!sink->layout_ready) {
    if (tiff_row_layout(p, &sink->layout) < 0) return IMG_ERR_BAD_DATA;
    sink->layout_ready = 1;
  }
  const TiffRowLayout &layout = sink->layout;
  const size_t half = sink->scratch_size / 2;
  uint8_t *row = sink->scratch;
  uint8_t *out = sink->scratch + half;
  // The size test also keeps the subtraction in the memset below from wrapping round. The
  // predictor is undone inside the conversion, so this path must not reach the general one.
  if (c.samples == 3 && c.bits == 8 && p->photometric == 2 && layout.planes == 1 &&
      size_t(p->row_size) >= 3 * size_t(c.width)) {
    // Chunky 8-bit RGB: built where the slot keeps the row when it can.
    uint8_t *to = decode_row_target(sink->line, sink->user, index, p->row_size);
    // A null target means the row has to be built in scratch and handed over from there.
    if (!to) to = out;
    tiff_rgb8_to_bgr(source, to, c.width, p->predictor == 2);
    std::memset(to + 3 * size_t(c.width), 0, size_t(p->row_size) - 3 * size_t(c.width));
    return c.deliver(to, index, p->row_size);
  }
  // The cap keeps the copied row from running into the half that `out` uses.
  const size_t in_bytes = std::min<size_t>(size_t(layout.row_bytes), half);
  // Padding up to the delivered row, and a little more for the unpackers.
  const size_t padded = std::min(half, std::max(in_bytes, size_t(std::max(p->row_size, 0))) + 8);
  // These rows need no unpacking and are delivered from `row` directly. They return before the
  // later inversion, so min-is-white rows are not inverted twice.
  const bool plain_grey = c.samples == 1 && (c.bits == 1 || c.bits == 4 || c.bits == 8) &&
                          p->predictor != 2 && layout.planes == 1 && p->photometric <= 3;
  if (plain_grey && p->photometric == 0) {
    invert_copy(row, source, in_bytes);  // min-is-white rows in one pass
  } else {
    std::memcpy(row, source, in_bytes);
  }
  std::memset(row + in_bytes, 0, padded - in_bytes);
  if (plain_grey) return c.deliver(row, index, p->row_size);

  const bool planar = layout.planes > 1;
  // The differences must be summed before anything else changes the samples. YCbCr with several
  // rows to a unit is left out, since its bytes are not one group of samples per pixel.
  if (p->predictor == 2 && !(p->photometric == 6 && layout.unit_rows > 1)) {
    // A planar row holds a single sample per pixel, so the left neighbour is one sample away; in a
    // chunky row it is a whole pixel away.
    const int stride = planar ? 1 : c.samples;
    uint64_t count = uint64_t(c.width) * uint64_t(planar ? 1 : c.samples);
    // Never past the coded row, whatever the depth.
    const uint64_t sample_bytes = c.bits == 16 ? 2 : c.bits == 32 ? 4 : 1;
    count = std::min<uint64_t>(count, uint64_t(layout.row_bytes) / sample_bytes);
    tiff_undo_predictor(row, count, stride, c.bits, c.big);
  }
  if (planar) {
    const int32_t plane_row = dib_bytes_per_line(int32_t(c.width), int32_t(c.bits));
    if (!p->planar_stream || plane_row <= 0) return IMG_ERR_BAD_DATA;
    // The position follows from the index alone, so rows need not come in order. Nothing reaches
    // the line sink here, and the row is stored before any inversion or colour conversion.
    if (stream_seek(p->planar_stream, int64_t(index) * plane_row, 0) < 0) return IMG_ERR_WRITE;
    if (stream_write(p->planar_stream, row, plane_row) != plane_row) return IMG_ERR_WRITE;
    return 0;
  }
  // Here `index` counts coded rows; deliver_ycbcr turns each into up to ycbcr_v image rows.
  if (p->photometric == 6 && c.samples == 3 && c.bits == 8) return deliver_ycbcr(c, row, index);
  // Flipping all bits works on integers of any depth and byte order: 0x1234 becomes 0xEDCB, which
  // is 65535 minus the value. On floating-point samples it would also flip sign and exponent, so
  // they are left alone.
  if (p->photometric == 0 && !(c.bits == 32 && p->sample_format == 3)) invert_copy(row, row, in_bytes);
  // Starts as the page's row size; convert_colour replaces it where shallow samples grow to 24-bit
  // pixels.
  int deliver_length = p->row_size;
  const uint8_t *give;
  if (c.samples >= 3)
    give = convert_colour(c, row, out, &deliver_length);
  else
    give = convert_grey(c, row, out);
  return c.deliver(give, index, deliver_length);
}

}  // extern "C"
