// WMF writer (save code 6): the image as one device-independent bitmap in a
// placeable metafile. A placeable header, the metafile header, five records
// that map one logical unit to one pixel, one STRETCHDIB record holding the
// bitmap, and the end record.
#include "codecs/tone/tone_io.h"
#include "core/slot.h"
#include "core/writers.h"

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kSourceCopy = 0x00CC0020u;
// The frame and every size field of the format are signed 16-bit words.
constexpr int32_t kLargestSide = 32767;

bool writable_depth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

// The 22-byte placeable header; its last word makes the XOR of all eleven
// words zero.
void put_placeable_header(uint8_t *b, int32_t width, int32_t height) {
  std::memset(b, 0, 22);
  tone_put_le32(b, kPlaceableKey);
  tone_put_le16(b + 10, uint32_t(width) & 0xFFFF);
  tone_put_le16(b + 12, uint32_t(height) & 0xFFFF);
  tone_put_le16(b + 14, 96);
  uint32_t sum = 0;
  for (int i = 0; i < 20; i += 2) sum ^= uint32_t(b[i] | b[i + 1] << 8);
  tone_put_le16(b + 20, sum);
}

// A five-word record of two parameters: y first, as the format orders them.
void put_point_record(raster_io::Output &out, uint32_t function, uint32_t y, uint32_t x) {
  out.le32(5);
  out.le16(function);
  out.le16(y);
  out.le16(x);
}

// The header a DIB reader expects: no compression code of the core's own, no
// transparency mark in the colour count, resolution in pixels per metre.
void put_plain_dib_header(raster_io::Output &out, const BitmapHeaderBlock *h, uint32_t rows_bytes) {
  out.le32(40);
  out.le32(uint32_t(h->width));
  out.le32(uint32_t(h->height));
  out.le16(1);
  out.le16(uint32_t(h->bits));
  out.le32(0);
  out.le32(rows_bytes);
  out.le32(h->x_resolution > 0 ? tone_dpi_to_ppm(h->x_resolution) : 0);
  out.le32(h->y_resolution > 0 ? tone_dpi_to_ppm(h->y_resolution) : 0);
  out.le32(0);
  out.le32(0);
}

// C, M, Y, K pixels to blue, green, red, 0 in place.
void cmyk_row_to_bgrx(uint8_t *row, int32_t width) {
  cmyk_to_rgb_row(row, row, width * 4, 0);
  for (int32_t x = width - 1; x >= 0; --x) {
    std::memmove(row + 4 * int64_t(x), row + 3 * int64_t(x), 3);
    row[4 * int64_t(x) + 3] = 0;
  }
}

}  // namespace

extern "C" {

// The five records that set up a one-to-one mapping of the image's size.
int wmf_write_mapping_records(StreamRecord *stream, const BitmapHeaderBlock *header) {
  raster_io::Output out(stream);
  const uint32_t w = uint32_t(header->width) & 0xFFFF, h = uint32_t(header->height) & 0xFFFF;
  put_point_record(out, 0x020B, 0, 0);  // SETWINDOWORG
  put_point_record(out, 0x020D, 0, 0);  // SETVIEWPORTORG
  put_point_record(out, 0x020C, h, w);  // SETWINDOWEXT
  put_point_record(out, 0x020E, h, w);  // SETVIEWPORTEXT
  out.le32(4);                          // SETMAPMODE, one unit per pixel
  out.le16(0x0103);
  out.le16(1);
  return out.result();
}

KORV_WRITER(wmf_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  const int bits = header->bits;
  if (!writable_depth(bits)) return IMG_ERR_DEPTH;
  if (header->width <= 0 || header->height <= 0 || header->width > kLargestSide ||
      header->height > kLargestSide)
    return IMG_ERR_BAD_DATA;
  const int32_t width = header->width, height = header->height;
  const uint32_t palette_bytes = uint32_t(dib_palette_bytes(bits));
  const int32_t row_length = dib_bytes_per_line(width, bits);
  const uint64_t rows_bytes = uint64_t(row_length) * uint64_t(height);
  // The record size in words is a 32-bit field; a side of 32767 keeps it far
  // below that limit.
  const uint32_t record_words = uint32_t((palette_bytes + rows_bytes + 68) / 2);
  // 32-bit images the core holds as C, M, Y, K go out as blue, green, red.
  const bool cmyk = bits == 32 && header->compression != IMG_COMPRESSION_BGRX;

  uint8_t placeable[22];
  put_placeable_header(placeable, width, height);
  if (!tone_write_all(stream, placeable, sizeof placeable)) return IMG_ERR_WRITE;
  {
    raster_io::Output out(stream);
    out.le16(1);  // METAHEADER: memory metafile, 9 words, version 3.0
    out.le16(9);
    out.le16(0x0300);
    out.le32(record_words + 36);
    out.le16(1);
    out.le32(record_words);
    out.le16(0);
    if (out.result() < 0) return IMG_ERR_WRITE;
  }
  int rc = wmf_write_mapping_records(stream, header);
  if (rc < 0) return rc;
  {
    raster_io::Output out(stream);
    out.le32(record_words);
    out.le16(0x0F43);  // STRETCHDIB
    out.le32(kSourceCopy);
    out.le16(0);  // RGB colours
    // Source height, width, y, x, then the same for the destination.
    const uint32_t box[8] = {uint32_t(height), uint32_t(width), 0, 0, uint32_t(height), uint32_t(width), 0, 0};
    for (uint32_t v : box) out.le16(v);
    put_plain_dib_header(out, header, uint32_t(rows_bytes));
    for (uint32_t i = 0; i < palette_bytes / 4; ++i) {
      const PaletteEntry &p = header->palette[i];
      const uint8_t entry[4] = {p.blue, p.green, p.red, 0};
      out.bytes(entry, 4);
    }
    if (out.result() < 0) return IMG_ERR_WRITE;
  }
  ZeroedBlock row;
  if (!row.allocate(uint64_t(row_length), 1, 10)) return IMG_ERR_NO_MEMORY;
  for (int32_t i = 0; i < height; ++i) {
    rc = source(frame, row.data(), height - 1 - i, row_length);
    if (rc < 0) return rc;
    if (cmyk) cmyk_row_to_bgrx(row.data(), width);
    if (!tone_write_all(stream, row.data(), row_length)) return IMG_ERR_WRITE;
  }
  raster_io::Output out(stream);
  out.le32(3);
  out.le16(0);
  return out.result();
}

}  // extern "C"
