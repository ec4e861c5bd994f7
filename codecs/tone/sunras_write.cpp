// Sun raster writer (save code 37): standard rows top-down, 24-bit pixels
// blue, green, red as the bitmap holds them; 4-bit images as 8-bit, with the
// palette as an equal-RGB map; bilevel rows with 1 = black.
#include "codecs/tone/sunras.h"
#include "codecs/tone/tone_io.h"
#include "core/slot.h"
#include "core/writers.h"

namespace {

int luminance(const PaletteEntry &e) { return 11 * e.blue + 59 * e.green + 30 * e.red; }

// Bilevel files carry no map (readers take 1 as black): rows whose 0 is the
// darker entry are inverted.
bool inverts(const BitmapHeaderBlock *h) {
  return h->bits == 1 && luminance(h->palette[0]) <= luminance(h->palette[1]);
}

int write_header(StreamRecord *s, const BitmapHeaderBlock *h, uint32_t depth) {
  const uint32_t entries = h->bits == 4 || h->bits == 8 ? 256 : 0;
  const uint32_t words[8] = {SUNRAS_MAGIC,
                             uint32_t(h->width),
                             uint32_t(h->height),
                             depth,
                             uint32_t(sunras_file_row_bytes(uint32_t(h->width), depth) * h->height),
                             SUNRAS_TYPE_STANDARD,
                             entries ? SUNRAS_MAP_EQUAL_RGB : 0,
                             entries * 3};
  uint8_t b[SUNRAS_HEADER_BYTES];
  for (int i = 0; i < 8; ++i) tone_put_be32(b + 4 * i, words[i]);
  if (!tone_write_all(s, b, sizeof b)) return IMG_ERR_WRITE;
  // The image's own palette: all reds, all greens, all blues.
  uint8_t map[768] = {};
  const int used = h->bits == 4 ? 16 : 256;
  for (uint32_t i = 0; i < entries && int(i) < used; ++i) {
    map[i] = h->palette[i].red;
    map[entries + i] = h->palette[i].green;
    map[2 * entries + i] = h->palette[i].blue;
  }
  return tone_write_all(s, map, entries * 3) ? 0 : IMG_ERR_WRITE;
}

// 4-bit pixels, two a byte, to one a byte.
void widen_nibbles(const uint8_t *row, int32_t width, uint8_t *out) {
  for (int32_t x = 0; x < width; ++x) out[x] = uint8_t((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4);
}

}  // namespace

extern "C" KORV_WRITER(sunras_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  const int bits = header->bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return IMG_ERR_DEPTH;
  if (header->width <= 0 || header->height <= 0) return IMG_ERR_BAD_DATA;
  const uint32_t depth = bits == 4 ? 8 : uint32_t(bits);
  const int64_t file_row = sunras_file_row_bytes(uint32_t(header->width), depth);
  if (file_row * header->height > 0xFFFFFFFFll) return IMG_ERR_BAD_DATA;
  const int32_t row_length = dib_bytes_per_line(header->width, bits);
  ZeroedBlock row, wide;
  if (row_length <= 0 || !row.allocate(uint64_t(row_length), 1, 8) ||
      !wide.allocate(uint64_t(file_row), 1, 8))
    return IMG_ERR_NO_MEMORY;
  int rc = write_header(stream, header, depth);
  if (rc < 0) return rc;
  for (int32_t i = 0; i < header->height; ++i) {
    if ((rc = source(frame, row.data(), i, row_length)) < 0) return rc;
    const uint8_t *out = row.data();
    if (inverts(header))
      for (int64_t k = 0; k < file_row; ++k) row.data()[k] = uint8_t(~row.data()[k]);
    if (bits == 4) {
      widen_nibbles(row.data(), header->width, wide.data());
      out = wide.data();
    }  // other rows: a bitmap row is padded further than a file row
    if (!tone_write_all(stream, out, file_row)) return IMG_ERR_WRITE;
  }
  return 0;
}
