// ICO writer (save code 25: one 1- or 4-bit icon 16, 32 or 64 pixels wide,
// with an opaque mask) and CLP writer (save code 27: a clipboard file
// holding one packed bitmap).
#include "codecs/tone/tone_io.h"
#include "core/decode_frame.h"
#include "core/slot.h"
#include "core/writers.h"

namespace {

constexpr int kIconHeadBytes = 22;  // file header and one directory entry
constexpr int kClipHeadBytes = 93;  // file header and one format entry
constexpr int kInfoBytes = 40;
constexpr int kClipFormatDib = 8;

// The 40-byte information header and the palette of `bits` (16-bit grey
// images go out as 8-bit grey).
int write_info(StreamRecord *s, const BitmapHeaderBlock *h, int bits, int32_t height,
               uint32_t image_size, uint32_t colours_used) {
  uint8_t b[kInfoBytes] = {};
  tone_put_le32(b, kInfoBytes);
  tone_put_le32(b + 4, uint32_t(h->width));
  tone_put_le32(b + 8, uint32_t(height));
  tone_put_le16(b + 12, 1);
  tone_put_le16(b + 14, uint32_t(bits));
  tone_put_le32(b + 20, image_size);
  if (h->x_resolution > 0 && h->y_resolution > 0) {
    tone_put_le32(b + 24, tone_dpi_to_ppm(h->x_resolution));
    tone_put_le32(b + 28, tone_dpi_to_ppm(h->y_resolution));
  }
  tone_put_le32(b + 32, colours_used);
  if (!tone_write_all(s, b, sizeof b)) return IMG_ERR_WRITE;
  const int entries = dib_palette_bytes(bits) / 4;
  uint8_t palette[1024];
  for (int i = 0; i < entries; ++i) {
    const PaletteEntry &p = h->palette[i];
    const uint8_t q[4] = {p.blue, p.green, p.red, 0};
    std::memcpy(palette + 4 * i, q, 4);
  }
  return tone_write_all(s, palette, 4 * entries) ? 0 : IMG_ERR_WRITE;
}

// The rows bottom-up, `file_length` bytes each; 16-bit grey samples keep
// their high bytes, CMYK pixels become blue, green, red.
int write_rows(StreamRecord *s, const BitmapHeaderBlock *h, RowSource source, SaveFrame *frame,
               int32_t file_length) {
  const int32_t row_length = dib_bytes_per_line(h->width, h->bits);
  ZeroedBlock row;
  if (row_length <= 0 || !row.allocate(uint64_t(row_length), 1, 10)) return IMG_ERR_NO_MEMORY;
  for (int32_t i = h->height - 1; i >= 0; --i) {
    int rc = source(frame, row.data(), i, row_length);
    if (rc < 0) return rc;
    if (h->bits == 16)
      for (int32_t x = 0; x < h->width; ++x) row.data()[x] = row.data()[2 * int64_t(x) + 1];
    if (h->bits == 32 && h->compression != IMG_COMPRESSION_BGRX) {
      cmyk_to_rgb_row(row.data(), row.data(), 4 * h->width, h->compression);
      std::memset(row.data() + 3 * int64_t(h->width), 0, size_t(file_length - 3 * int64_t(h->width)));
    }
    if (!tone_write_all(s, row.data(), file_length)) return IMG_ERR_WRITE;
  }
  return 0;
}

}  // namespace

extern "C" {

KORV_WRITER(ico_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  const int bits = header->bits;
  if (bits != 1 && bits != 4) return IMG_ERR_DEPTH;
  const int32_t w = header->width, hgt = header->height;
  if ((w != 16 && w != 32 && w != 64) || hgt <= 0 || hgt > 255) return IMG_ERR_UNKNOWN;
  const int32_t mask = dib_bytes_per_line(w, 1), colour = dib_bytes_per_line(w, bits);
  const int palette = dib_palette_bytes(bits);
  const uint32_t image_size = uint32_t((colour + mask) * hgt);
  uint8_t b[kIconHeadBytes] = {};
  tone_put_le16(b + 2, 1);  // an icon
  tone_put_le16(b + 4, 1);  // one entry
  b[6] = uint8_t(w);
  b[7] = uint8_t(hgt);
  b[8] = uint8_t(bits == 4 ? 16 : 2);
  tone_put_le16(b + 10, 1);
  tone_put_le16(b + 12, uint32_t(bits));
  tone_put_le32(b + 14, uint32_t(kInfoBytes + palette) + image_size);
  tone_put_le32(b + 18, kIconHeadBytes);
  if (!tone_write_all(stream, b, sizeof b)) return IMG_ERR_WRITE;
  // The information height counts the colour rows and the mask rows.
  int rc = write_info(stream, header, bits, 2 * hgt, image_size, 1u << bits);
  if (rc < 0 || (rc = write_rows(stream, header, source, frame, colour)) < 0) return rc;
  const uint8_t opaque[8] = {};  // mask bit 0: the pixel's colour is shown
  for (int32_t i = 0; i < hgt; ++i)
    if (!tone_write_all(stream, opaque, mask)) return IMG_ERR_WRITE;
  return 0;
}

KORV_WRITER(clp_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  // 16-bit grey goes out as 8-bit grey, CMYK as 24-bit colour: a packed
  // bitmap of 16 or 32 bits means 5-5-5 or blue, green, red, x.
  const bool cmyk = header->bits == 32 && header->compression != IMG_COMPRESSION_BGRX;
  const int bits = header->bits == 16 ? 8 : cmyk ? 24 : header->bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return IMG_ERR_DEPTH;
  if (header->width <= 0 || header->height <= 0) return IMG_ERR_BAD_DATA;
  const int32_t row_length = dib_bytes_per_line(header->width, bits);
  const int64_t image_size = int64_t(row_length) * header->height;
  const int palette = dib_palette_bytes(bits);
  if (row_length <= 0 || image_size + kClipHeadBytes + kInfoBytes + palette > 0xFFFFFFFFll)
    return IMG_ERR_BAD_DATA;
  uint8_t b[kClipHeadBytes] = {0x50, 0xC3};
  tone_put_le16(b + 2, 1);
  tone_put_le16(b + 4, kClipFormatDib);
  tone_put_le32(b + 6, uint32_t(kInfoBytes + palette + image_size));
  tone_put_le32(b + 10, kClipHeadBytes);
  if (!tone_write_all(stream, b, sizeof b)) return IMG_ERR_WRITE;
  int rc = write_info(stream, header, bits, header->height, uint32_t(image_size), 0);
  if (rc < 0) return rc;
  return write_rows(stream, header, source, frame, row_length);
}

}  // extern "C"
