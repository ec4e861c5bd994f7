// Targa writers: 8-, 24- and 32-bit images uncompressed (save code 3) and
// 24-bit images as 5-5-5 pixels (save code 32), rows bottom-up.
#include "codecs/tone/tone_io.h"
#include "core/slot.h"
#include "core/writers.h"

namespace {

constexpr int kHeaderBytes = 18;

// A palette that maps every value to its own grey level: the image can be
// stored as grey values without a colour map.
bool palette_is_ramp(const BitmapHeaderBlock *h) {
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry &p = h->palette[i];
    if (p.blue != i || p.green != i || p.red != i) return false;
  }
  return true;
}

int write_header(StreamRecord *s, const BitmapHeaderBlock *h, int type, bool map, int depth) {
  uint8_t b[kHeaderBytes] = {};
  b[1] = map ? 1 : 0;
  b[2] = uint8_t(type);
  if (map) {
    tone_put_le16(b + 5, 256);
    b[7] = 24;
  }
  tone_put_le16(b + 12, uint32_t(h->width));
  tone_put_le16(b + 14, uint32_t(h->height));
  b[16] = uint8_t(depth);
  if (!tone_write_all(s, b, sizeof b)) return IMG_ERR_WRITE;
  if (!map) return 0;
  uint8_t table[768];
  for (int i = 0; i < 256; ++i) {
    table[3 * i] = h->palette[i].blue;
    table[3 * i + 1] = h->palette[i].green;
    table[3 * i + 2] = h->palette[i].red;
  }
  return tone_write_all(s, table, sizeof table) ? 0 : IMG_ERR_WRITE;
}

bool fits_targa(const BitmapHeaderBlock *h) {
  return h->width > 0 && h->height > 0 && h->width <= 0xFFFF && h->height <= 0xFFFF;
}

// Blue, green, red to x RRRRR GGGGG BBBBB, little-endian.
void to_555(const uint8_t *bgr, int32_t width, uint8_t *out) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t *p = bgr + 3 * int64_t(x);
    tone_put_le16(out + 2 * int64_t(x), uint32_t((p[2] & 0xF8) << 7 | (p[1] & 0xF8) << 2 | p[0] >> 3));
  }
}

// Rows bottom-up: `file_length` bytes of each fetched row, or its 5-5-5 form.
int write_rows(StreamRecord *s, const BitmapHeaderBlock *h, RowSource source, SaveFrame *frame,
               int64_t file_length, bool pack555) {
  const int32_t row_length = dib_bytes_per_line(h->width, h->bits);
  ZeroedBlock row, packed;
  if (!row.allocate(uint64_t(row_length), 1, 8) || !packed.allocate(uint64_t(file_length), 1, 8))
    return IMG_ERR_NO_MEMORY;
  for (int32_t i = 0; i < h->height; ++i) {
    int rc = source(frame, row.data(), h->height - 1 - i, row_length);
    if (rc < 0) return rc;
    const uint8_t *out = row.data();
    if (pack555) {
      to_555(row.data(), h->width, packed.data());
      out = packed.data();
    }
    if (!tone_write_all(s, out, file_length)) return IMG_ERR_WRITE;
  }
  return 0;
}

}  // namespace

extern "C" {

KORV_WRITER(tga_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  const int bits = header->bits;
  if (bits != 8 && bits != 24 && !(bits == 32 && header->compression == IMG_COMPRESSION_BGRX))
    return IMG_ERR_DEPTH;
  if (!fits_targa(header)) return IMG_ERR_BAD_DATA;
  const bool grey = bits == 8 && palette_is_ramp(header);
  const bool map = bits == 8 && !grey;
  int rc = write_header(stream, header, map ? 1 : grey ? 3 : 2, map, bits);
  if (rc < 0) return rc;
  return write_rows(stream, header, source, frame, int64_t(header->width) * (bits / 8), false);
}

KORV_WRITER(tga_write_16) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  if (header->bits != 24) return IMG_ERR_UNKNOWN;
  if (!fits_targa(header)) return IMG_ERR_BAD_DATA;
  int rc = write_header(stream, header, 2, false, 15);
  if (rc < 0) return rc;
  return write_rows(stream, header, source, frame, int64_t(header->width) * 2, true);
}

}  // extern "C"
