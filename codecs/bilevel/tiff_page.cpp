// The bitmap header and palette of a TIFF page.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/bilevel/tiff_read.h"
#include "codecs/tone/jpeg_decoder.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

bool is_ccitt(int32_t c) { return c == 2 || c == 3 || c == 4 || c == TIFF_COMPRESSION_T4_2D; }

int32_t header_bits(const TiffPageInfo *p, uint32_t *compression) {
  const int32_t spp = p->samples_per_pixel;
  const int32_t bps = int32_t(std::min<uint32_t>(p->bits_per_sample, 64));
  // Any sample count the directory gives; the layout refuses the absurd ones.
  int32_t bpp = int32_t(std::clamp<int64_t>(int64_t(spp) * bps, INT32_MIN, INT32_MAX));
  if (spp == 2) bpp = bps;
  if (spp == 3) bpp = 24;
  if (p->photometric == 5 || bpp < 32) {
    if (bpp == 64 && spp == 4) bpp = 32;
    else if (bpp == 2 || bpp == 3) bpp = 4;
    else if (bpp == 12 && spp == 1) bpp = 16;
    else if (bps == 4 && spp == 4) bpp = 24;
    else if (spp > 4) bpp = 32;
  } else if (bpp == 32 && spp == 1) {
    bpp = 16;  // floating-point grey
  } else {
    bpp = 32;
    *compression = IMG_COMPRESSION_BGRX;
  }
  if (spp == 2 && p->extra_samples) bpp = 8;
  if ((p->compression == 6 || p->compression == 7) && jpeg_settings().coefficient_output) bpp = 32;
  return bpp;
}

}  // namespace

extern "C" {

void tiff_page_header(TiffPageInfo *p, BitmapHeaderBlock *h) {
  if (p->height == 0 && p->width == 1728) {
    p->height = 1045;
    if (p->rows_per_strip == 0xFFFFFFFEu || p->rows_per_strip == 0) p->rows_per_strip = 1045;
  } else if (p->height == 0 && p->width == 2544) {
    p->height = 2000;
    if (p->rows_per_strip == 0xFFFFFFFEu || p->rows_per_strip == 0) p->rows_per_strip = 2000;
  }
  if (is_ccitt(p->compression) && p->bits_per_sample == 0) p->bits_per_sample = 1;
  std::memset(h, 0, IMG_HEADER_BYTES);
  h->size = IMG_HEADER_BYTES;
  h->width = int32_t(std::min<uint32_t>(p->width, 0x7FFFFFFF));
  h->height = int32_t(std::min<uint32_t>(p->height, 0x7FFFFFFF));
  h->planes = 1;
  h->compression = 0;
  h->x_resolution = int32_t(p->x_resolution);
  h->y_resolution = int32_t(p->y_resolution);
  // A page without a vertical resolution is never taken for a low-resolution fax.
  if ((p->compression == 2 || p->compression == 3) && p->y_resolution > 0 &&
      p->x_resolution >= 2ull * p->y_resolution &&
      p->height < p->width && h->height <= 0x3FFFFFFF) {
    // A low-resolution fax: every row is sent twice.
    h->height *= 2;
    h->y_resolution = int32_t(p->x_resolution);
  } else {
    p->y_resolution = p->x_resolution;
  }
  if (p->samples_per_pixel <= 0) p->samples_per_pixel = 1;  // as the row layout takes it
  h->bits = int16_t(header_bits(p, &h->compression));
  p->row_size = dib_bytes_per_line(h->width, h->bits);
  h->image_size = uint32_t(int64_t(p->row_size) * h->height);
}

int tiff_read_colormap(uint32_t offset, BitmapHeaderBlock *h, StreamRecord *s, TiffPageInfo *p) {
  const bool curve = p->grey_response_curve_offset != 0;
  const uint32_t n = p->colour_map_count / 3;
  const uint32_t used = std::min<uint32_t>(n, 256);
  if (used == 0) return 0;
  // Only the entries that reach the palette are read.
  const uint64_t plane_bytes = uint64_t(n) * 2;
  uint16_t *values = static_cast<uint16_t *>(mem_alloc(size_t(used) * 6 + 16));
  if (!values) return -1;
  std::memset(values, 0, size_t(used) * 6);
  const uint64_t start = curve ? uint32_t(p->grey_response_curve_offset) : offset;
  for (int plane = 0; plane < (curve ? 1 : 3); ++plane) {
    const uint64_t at = start + plane * plane_bytes;
    if (at + used * 2ull <= p->file_size)
      stream_read_full_at(s, int64_t(p->base_offset) + int64_t(at), values + plane * used,
                          int64_t(used) * 2);
  }
  tiff_swap16_if_mm(values, p->byte_order, int(used * 3));
  auto byte_of = [](uint16_t v) { return uint8_t(v < 256 ? v : v >> 8); };
  for (uint32_t i = 0; i < used; ++i) {
    PaletteEntry &e = h->palette[i];
    if (curve) {
      double c = values[i];
      double v = 255.0 / std::pow(10.0, c / (2.0 * std::pow(10.0, p->grey_response_unit)));
      uint8_t g = uint8_t(std::max(0.0, std::min(255.0, v)));
      e.red = e.green = e.blue = g;
    } else {
      e.red = byte_of(values[i]);
      e.green = byte_of(values[used + i]);
      e.blue = byte_of(values[2 * used + i]);
    }
    e.zero = 0;
  }
  mem_free(values);
  return 0;
}

}  // extern "C"
