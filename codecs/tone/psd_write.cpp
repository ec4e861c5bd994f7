// PSD writer (save code 41): one merged image without layers or resources,
// uncompressed, its channels as planes one after another.
#include "codecs/tone/tone_io.h"
#include "core/slot.h"
#include "core/writers.h"

namespace {

constexpr int kHeaderBytes = 26;
constexpr int kModeBitmap = 0, kModeIndexed = 2, kModeRgb = 3, kModeCmyk = 4;

struct PsdPlan {
  int channels, depth, mode;
  int64_t plane_row;  // bytes of one plane row
  bool invert;        // bilevel rows whose 0 is black are stored with 1 = black
};

int luminance(const PaletteEntry &e) { return 11 * e.blue + 59 * e.green + 30 * e.red; }

int plan(const BitmapHeaderBlock *h, PsdPlan *p) {
  if (h->width <= 0 || h->height <= 0) return IMG_ERR_BAD_DATA;
  switch (h->bits) {
    case 1: *p = {1, 1, kModeBitmap, (int64_t(h->width) + 7) / 8, false}; break;
    case 8: *p = {1, 8, kModeIndexed, h->width, false}; break;
    case 24: *p = {3, 8, kModeRgb, h->width, false}; break;
    case 32:
      *p = {4, 8, h->compression == IMG_COMPRESSION_BGRX ? kModeRgb : kModeCmyk, h->width, false};
      break;
    default: return IMG_ERR_DEPTH;
  }
  p->invert = h->bits == 1 && luminance(h->palette[0]) <= luminance(h->palette[1]);
  return 0;
}

int write_head(StreamRecord *s, const BitmapHeaderBlock *h, const PsdPlan &p) {
  uint8_t b[kHeaderBytes + 4] = {'8', 'B', 'P', 'S'};
  tone_put_be16(b + 4, 1);
  tone_put_be16(b + 12, uint32_t(p.channels));
  tone_put_be32(b + 14, uint32_t(h->height));
  tone_put_be32(b + 18, uint32_t(h->width));
  tone_put_be16(b + 22, uint32_t(p.depth));
  tone_put_be16(b + 24, uint32_t(p.mode));
  tone_put_be32(b + 26, p.mode == kModeIndexed ? 768 : 0);
  if (!tone_write_all(s, b, sizeof b)) return IMG_ERR_WRITE;
  if (p.mode == kModeIndexed) {
    uint8_t table[768];
    for (int i = 0; i < 256; ++i) {
      table[i] = h->palette[i].red;
      table[256 + i] = h->palette[i].green;
      table[512 + i] = h->palette[i].blue;
    }
    if (!tone_write_all(s, table, sizeof table)) return IMG_ERR_WRITE;
  }
  // No image resources, no layers, raw data.
  const uint8_t tail[10] = {};
  return tone_write_all(s, tail, sizeof tail) ? 0 : IMG_ERR_WRITE;
}

// Plane `plane` of a fetched row: red, green, blue and the fourth byte of
// colour rows (CMYK stored as the complements of the inks).
void extract_plane(const BitmapHeaderBlock *h, const PsdPlan &p, const uint8_t *row, int plane,
                   uint8_t *out) {
  if (p.channels == 1) {
    for (int64_t k = 0; k < p.plane_row; ++k) out[k] = p.invert ? uint8_t(~row[k]) : row[k];
    return;
  }
  const int step = h->bits / 8;
  const bool cmyk = p.mode == kModeCmyk;
  const int source = cmyk || plane == 3 ? plane : 2 - plane;
  for (int32_t x = 0; x < h->width; ++x) {
    const uint8_t v = row[int64_t(x) * step + source];
    out[x] = cmyk ? uint8_t(255 - v) : v;
  }
}

}  // namespace

extern "C" KORV_WRITER(psd_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  PsdPlan p;
  int rc = plan(header, &p);
  if (rc < 0) return rc;
  const int32_t row_length = dib_bytes_per_line(header->width, header->bits);
  ZeroedBlock row, out;
  if (row_length <= 0 || !row.allocate(uint64_t(row_length), 1, 64) ||
      !out.allocate(uint64_t(p.plane_row), 1, 64))
    return IMG_ERR_NO_MEMORY;
  if ((rc = write_head(stream, header, p)) < 0) return rc;
  // Plane by plane, each row fetched once for every plane.
  for (int plane = 0; plane < p.channels; ++plane)
    for (int32_t i = 0; i < header->height; ++i) {
      rc = source(frame, row.data(), i, row_length);
      if (rc < 0) return rc;
      extract_plane(header, p, row.data(), plane, out.data());
      if (!tone_write_all(stream, out.data(), p.plane_row)) return IMG_ERR_WRITE;
    }
  return 0;
}
