// PNG filters and row conversion.
#include "codecs/tone/png_read_rows.h"

#include <cstdlib>
#include <cstring>

#include "codecs/codec_bytes.h"

namespace {

int channels_of(int colour) {
  switch (colour) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

inline void put_le16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The Paeth predictor: a when pa is least, then b, then c (ties in that
// order), written with selects rather than branches.
inline uint8_t paeth(int a, int b, int c) {
  int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  int near = pa <= pb ? a : b;
  int pn = pa <= pb ? pa : pb;
  return uint8_t(pn <= pc ? near : c);
}

template <int BPP>
void unfilter_sub(uint8_t *out, const uint8_t *raw, size_t n) {
  for (size_t i = 0; i < n && i < size_t(BPP); ++i) out[i] = raw[i];
  for (size_t i = BPP; i < n; ++i) out[i] = uint8_t(raw[i] + out[i - BPP]);
}

template <int BPP>
void unfilter_average(uint8_t *out, const uint8_t *raw, const uint8_t *prev, size_t n) {
  for (size_t i = 0; i < n && i < size_t(BPP); ++i) out[i] = uint8_t(raw[i] + (prev[i] >> 1));
  for (size_t i = BPP; i < n; ++i) out[i] = uint8_t(raw[i] + ((out[i - BPP] + prev[i]) >> 1));
}

template <int BPP>
void unfilter_paeth(uint8_t *out, const uint8_t *raw, const uint8_t *prev, size_t n) {
  for (size_t i = 0; i < n && i < size_t(BPP); ++i) out[i] = uint8_t(raw[i] + prev[i]);
  for (size_t i = BPP; i < n; ++i)
    out[i] = uint8_t(raw[i] + paeth(out[i - BPP], prev[i], prev[i - BPP]));
}

template <int BPP>
void unfilter_bpp(int type, uint8_t *out, const uint8_t *raw, const uint8_t *prev, size_t n) {
  switch (type) {
    case 1: unfilter_sub<BPP>(out, raw, n); break;
    case 2:
      for (size_t i = 0; i < n; ++i) out[i] = uint8_t(raw[i] + prev[i]);
      break;
    case 3: unfilter_average<BPP>(out, raw, prev, n); break;
    case 4: unfilter_paeth<BPP>(out, raw, prev, n); break;
    default: std::memcpy(out, raw, n); break;
  }
}

// Sample x of a packed row of `depth`-bit samples.
inline int packed_sample(const uint8_t *row, uint32_t x, int depth) {
  int per = 8 / depth;
  return (row[x / per] >> ((per - 1 - int(x % per)) * depth)) & ((1 << depth) - 1);
}

inline void set_packed_sample(uint8_t *row, uint32_t x, int depth, int v) {
  int per = 8 / depth, shift = (per - 1 - int(x % per)) * depth, mask = (1 << depth) - 1;
  row[x / per] = uint8_t((row[x / per] & ~(mask << shift)) | (v << shift));
}

void convert_grey(const PngImage &img, const uint8_t *src, uint32_t width, uint8_t *out) {
  int d = img.depth;
  bool key = img.have_key;
  if (d == 16) {
    for (uint32_t x = 0; x < width; ++x) {
      uint16_t v = load_be16(src + 2 * x);
      put_le16(out + 2 * x, key && v == img.key[0] ? 0xFFFF : v);
    }
  } else if (d == 8) {
    if (!key) {
      std::memcpy(out, src, width);
      return;
    }
    for (uint32_t x = 0; x < width; ++x) out[x] = src[x] == img.key[0] ? 255 : src[x];
  } else if (d == 2) {
    // Two-bit grey levels spread over the full 8-bit range.
    for (uint32_t x = 0; x < width; ++x) {
      int v = packed_sample(src, x, 2);
      out[x] = key && v == img.key[0] ? 255 : uint8_t(v * 85);
    }
  } else {
    size_t n = (size_t(width) * size_t(d) + 7) / 8;
    std::memcpy(out, src, n);
    if (key && img.key[0] < (1u << d)) {
      int white = (1 << d) - 1;
      for (uint32_t x = 0; x < width; ++x)
        if (packed_sample(src, x, d) == img.key[0]) set_packed_sample(out, x, d, white);
    }
  }
}

void convert_indexed(const PngImage &img, const uint8_t *src, uint32_t width, uint8_t *out) {
  if (img.depth == 2) {
    for (uint32_t x = 0; x < width; ++x) out[x] = uint8_t(packed_sample(src, x, 2));
    return;
  }
  size_t n = (size_t(width) * size_t(img.depth) + 7) / 8;
  if (img.invert) {
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(~src[i]);
  } else {
    std::memcpy(out, src, n);
  }
}

void convert_rgb(const PngImage &img, const uint8_t *src, uint32_t width, uint8_t *out) {
  bool key = img.have_key;
  if (img.depth == 16) {
    for (uint32_t x = 0; x < width; ++x, src += 6, out += 3) {
      if (key && load_be16(src) == img.key[0] && load_be16(src + 2) == img.key[1] &&
          load_be16(src + 4) == img.key[2]) {
        out[0] = out[1] = out[2] = 255;
      } else {
        out[0] = src[4];
        out[1] = src[2];
        out[2] = src[0];
      }
    }
    return;
  }
  for (uint32_t x = 0; x < width; ++x, src += 3, out += 3) {
    uint8_t r = src[0], g = src[1], b = src[2];
    out[0] = b;
    out[1] = g;
    out[2] = r;
  }
  if (!key) return;
  out -= size_t(width) * 3;
  src -= size_t(width) * 3;
  for (uint32_t x = 0; x < width; ++x, src += 3, out += 3)
    if (src[0] == img.key[0] && src[1] == img.key[1] && src[2] == img.key[2])
      out[0] = out[1] = out[2] = 255;
}

void convert_grey_alpha(const PngImage &img, const uint8_t *src, uint32_t width, uint8_t *out) {
  if (img.depth == 16) {
    for (uint32_t x = 0; x < width; ++x, src += 4)
      put_le16(out + 2 * x, load_be16(src + 2) ? load_be16(src) : 0xFFFF);
    return;
  }
  for (uint32_t x = 0; x < width; ++x, src += 2) out[x] = src[1] ? src[0] : 255;
}

// Colour over white: c * a / 255 + 255 - a, truncated.
inline uint8_t over_white(int c, int a) { return uint8_t(c * a / 255 + 255 - a); }

void convert_rgba(const PngImage &img, const uint8_t *src, uint32_t width, uint8_t *out) {
  if (img.depth == 16) {
    for (uint32_t x = 0; x < width; ++x, src += 8, out += 4) {
      out[0] = src[4];
      out[1] = src[2];
      out[2] = src[0];
      out[3] = src[6];
    }
    return;
  }
  for (uint32_t x = 0; x < width; ++x, src += 4, out += 4) {
    int a = src[3];
    if (a == 255) {
      out[0] = src[2];
      out[1] = src[1];
      out[2] = src[0];
    } else {
      out[0] = over_white(src[2], a);
      out[1] = over_white(src[1], a);
      out[2] = over_white(src[0], a);
    }
    out[3] = uint8_t(a);
  }
}

}  // namespace

int png_output_bits(int colour, int depth) {
  switch (colour) {
    case 0:
      return depth == 1 || depth == 4 || depth == 8 || depth == 16 ? depth : depth == 2 ? 8 : 0;
    case 3:
      return depth == 1 || depth == 4 || depth == 8 ? depth : depth == 2 ? 8 : 0;
    case 2: return depth == 8 || depth == 16 ? 24 : 0;
    case 4: return depth == 8 || depth == 16 ? depth : 0;
    case 6: return depth == 8 || depth == 16 ? 32 : 0;
    default: return 0;
  }
}

uint64_t png_raw_row_bytes(const PngImage &img, uint32_t width) {
  return (uint64_t(width) * uint64_t(channels_of(img.colour)) * uint64_t(img.depth) + 7) / 8;
}

int png_filter_bpp(const PngImage &img) {
  int bits = channels_of(img.colour) * img.depth;
  return bits < 8 ? 1 : bits / 8;
}

void png_palette(PngImage &img, BitmapHeaderBlock *h) {
  int n = img.palette_entries;
  for (int i = 0; i < n; ++i) {
    bool clear = i < img.alpha_entries && img.alpha[i] == 0;
    PaletteEntry &p = h->palette[i];
    p.red = clear ? 255 : img.palette[i][0];
    p.green = clear ? 255 : img.palette[i][1];
    p.blue = clear ? 255 : img.palette[i][2];
    p.zero = 0;
  }
  const PaletteEntry &p0 = h->palette[0], &p1 = h->palette[1];
  bool white_black = n == 2 && p0.red == 255 && p0.green == 255 && p0.blue == 255 &&
                     p1.red == 0 && p1.green == 0 && p1.blue == 0;
  img.invert = white_black && img.depth == 1;
  if (img.invert) {
    h->palette[0] = PaletteEntry{0, 0, 0, 0};
    h->palette[1] = PaletteEntry{255, 255, 255, 0};
  }
}

void png_unfilter(int type, uint8_t *out, const uint8_t *raw, const uint8_t *prev, size_t n,
                  int bpp) {
  switch (bpp) {
    case 1: unfilter_bpp<1>(type, out, raw, prev, n); break;
    case 2: unfilter_bpp<2>(type, out, raw, prev, n); break;
    case 3: unfilter_bpp<3>(type, out, raw, prev, n); break;
    case 4: unfilter_bpp<4>(type, out, raw, prev, n); break;
    case 6: unfilter_bpp<6>(type, out, raw, prev, n); break;
    default: unfilter_bpp<8>(type, out, raw, prev, n); break;
  }
}

void png_convert_row(const PngImage &img, const uint8_t *src, uint32_t width, uint8_t *out) {
  switch (img.colour) {
    case 0: convert_grey(img, src, width, out); break;
    case 3: convert_indexed(img, src, width, out); break;
    case 2: convert_rgb(img, src, width, out); break;
    case 4: convert_grey_alpha(img, src, width, out); break;
    default: convert_rgba(img, src, width, out); break;
  }
}
