// Windows bitmap writers: uncompressed files (code 1), run-length files
// (code 12) and bare packed bitmaps without the file header (code 48).
#include "codecs/tone/bmp_write.h"

#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"

namespace {

constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;

enum class BmpKind { File, Rle, Bare };

void put16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void put32(uint8_t *p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

bool write_all(StreamRecord *s, const void *data, int64_t n) {
  return stream_write(s, data, int(n)) == n;
}

// Dots per inch to pixels per metre; the field keeps the low 32 bits of a
// value past its range, so a negative resolution is stored as it was read.
uint32_t dpi_to_ppm(int32_t dpi) { return uint32_t(int64_t(std::floor(dpi / 0.0254 + 0.5))); }

bool depth_is_stored(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// What one save writes: the file's depth, its compression and sizes.
struct BmpLayout {
  int bits;            // depth written to the file
  int fetch_length;    // bytes asked of the row source per row
  int row_length;      // bytes of one uncompressed file row
  int palette_bytes;
  uint32_t compression;
  int64_t image_bytes;  // uncompressed pixel bytes
};

int plan_layout(const BitmapHeaderBlock *h, BmpKind kind, BmpLayout *out) {
  int bits = h->bits;
  if (h->width <= 0 || h->height <= 0) return IMG_ERR_BAD_DATA;
  if (kind == BmpKind::File && (!depth_is_stored(bits) ||
                                (bits == 32 && h->compression != IMG_COMPRESSION_BGRX)))
    return IMG_ERR_DEPTH;
  if (kind == BmpKind::Rle && bits != 4 && bits != 8) return IMG_ERR_DEPTH;
  out->fetch_length = dib_bytes_per_line(h->width, bits);
  // A 16-bit grey image goes into a file as 8-bit grey: a 16-bit file
  // means 5-5-5 colour to every reader.
  out->bits = (kind == BmpKind::File && bits == 16) ? 8 : bits;
  out->row_length = dib_bytes_per_line(h->width, out->bits);
  out->palette_bytes = dib_palette_bytes(out->bits);
  if (out->fetch_length <= 0 || out->row_length <= 0) return IMG_ERR_BAD_DATA;
  out->image_bytes = int64_t(out->row_length) * h->height;
  if (out->image_bytes + kFileHeaderBytes + kInfoHeaderBytes + out->palette_bytes > 0xFFFFFFFFll)
    return IMG_ERR_BAD_DATA;
  out->compression = 0;
  if (kind == BmpKind::Rle) out->compression = bits == 4 ? kRle4 : kRle8;
  // The core reads a bare 32-bit bitmap with compression 0 as CMYK.
  if (kind == BmpKind::Bare && bits == 32 && h->compression == IMG_COMPRESSION_BGRX)
    out->compression = IMG_COMPRESSION_BGRX;
  return 0;
}

int write_file_header(StreamRecord *s, const BmpLayout &l) {
  uint8_t b[kFileHeaderBytes] = {'B', 'M'};
  uint32_t data_offset = uint32_t(kFileHeaderBytes + kInfoHeaderBytes + l.palette_bytes);
  put32(b + 2, uint32_t(l.image_bytes) + data_offset);
  put32(b + 10, data_offset);
  return write_all(s, b, kFileHeaderBytes) ? 0 : IMG_ERR_WRITE;
}

int write_info_header(StreamRecord *s, const BitmapHeaderBlock *h, const BmpLayout &l) {
  uint8_t b[kInfoHeaderBytes] = {};
  put32(b, kInfoHeaderBytes);
  put32(b + 4, uint32_t(h->width));
  put32(b + 8, uint32_t(h->height));
  put16(b + 12, 1);
  put16(b + 14, uint32_t(l.bits));
  put32(b + 16, l.compression);
  put32(b + 20, uint32_t(l.image_bytes));
  if (h->x_resolution != 0 && h->y_resolution != 0) {
    put32(b + 24, dpi_to_ppm(h->x_resolution));
    put32(b + 28, dpi_to_ppm(h->y_resolution));
  }
  if (!write_all(s, b, kInfoHeaderBytes)) return IMG_ERR_WRITE;
  uint8_t palette[1024];
  for (int i = 0; i < l.palette_bytes / 4; ++i) {
    palette[4 * i] = h->palette[i].blue;
    palette[4 * i + 1] = h->palette[i].green;
    palette[4 * i + 2] = h->palette[i].red;
    palette[4 * i + 3] = 0;
  }
  return write_all(s, palette, l.palette_bytes) ? 0 : IMG_ERR_WRITE;
}

// 16-bit little-endian grey samples to their high bytes.
void grey16_to_8(uint8_t *row, int width) {
  for (int i = 0; i < width; ++i) row[i] = row[2 * i + 1];
}

int write_rows(StreamRecord *s, const BitmapHeaderBlock *h, RowSource source, SaveFrame *frame,
               const BmpLayout &l, BmpKind kind) {
  int64_t buffer_bytes = int64_t(l.fetch_length > l.row_length ? l.fetch_length : l.row_length) + 10;
  uint8_t *row = static_cast<uint8_t *>(mem_alloc(size_t(buffer_bytes)));
  uint8_t *codes = nullptr;
  if (kind == BmpKind::Rle) codes = static_cast<uint8_t *>(mem_alloc(size_t(4) * l.row_length + 8));
  if (!row || (kind == BmpKind::Rle && !codes)) {
    mem_free(row);
    mem_free(codes);
    return IMG_ERR_NO_MEMORY;
  }
  int rc = 0;
  for (int r = h->height - 1; r >= 0 && rc == 0; --r) {
    std::memset(row, 0, size_t(buffer_bytes));
    rc = source(frame, row, r, l.fetch_length);
    if (rc < 0) break;
    rc = 0;
    if (h->bits == 16 && l.bits == 8) grey16_to_8(row, h->width);
    if (kind != BmpKind::Rle) {
      if (!write_all(s, row, l.row_length)) rc = IMG_ERR_WRITE;
      continue;
    }
    int n = l.bits == 8 ? bmp_encode_rle8_row(row, h->width, codes)
                        : bmp_encode_rle4_row(row, h->width, codes);
    if (!write_all(s, codes, n)) rc = IMG_ERR_WRITE;
  }
  mem_free(row);
  mem_free(codes);
  return rc;
}

// Puts the real file size and image size into a run-length file's headers.
int patch_rle_sizes(StreamRecord *s, int64_t start, int64_t pixels_at) {
  int64_t end = stream_seek(s, 0, 1);
  if (end < 0) return IMG_ERR_WRITE;
  uint8_t b[4];
  put32(b, uint32_t(end - start));
  if (stream_seek(s, start + 2, 0) != start + 2 || !write_all(s, b, 4)) return IMG_ERR_WRITE;
  put32(b, uint32_t(end - pixels_at));
  int64_t image_size_at = start + kFileHeaderBytes + 20;
  if (stream_seek(s, image_size_at, 0) != image_size_at || !write_all(s, b, 4))
    return IMG_ERR_WRITE;
  return stream_seek(s, end, 0) == end ? 0 : IMG_ERR_WRITE;
}

int bmp_save(StreamRecord *s, const BitmapHeaderBlock *h, RowSource source, SaveFrame *frame,
             BmpKind kind) {
  if (!h || !source) return IMG_ERR_BAD_DATA;
  BmpLayout l;
  int rc = plan_layout(h, kind, &l);
  if (rc < 0) return rc;
  int64_t start = stream_seek(s, 0, 1);
  if (kind != BmpKind::Bare && (rc = write_file_header(s, l)) < 0) return rc;
  if ((rc = write_info_header(s, h, l)) < 0) return rc;
  int64_t pixels_at = start + (kind != BmpKind::Bare ? kFileHeaderBytes : 0) + kInfoHeaderBytes +
                      l.palette_bytes;
  if ((rc = write_rows(s, h, source, frame, l, kind)) < 0) return rc;
  if (kind != BmpKind::Rle) return 0;
  const uint8_t end_of_bitmap[2] = {0, 1};
  if (!write_all(s, end_of_bitmap, 2)) return IMG_ERR_WRITE;
  return start >= 0 ? patch_rle_sizes(s, start, pixels_at) : 0;
}

// Run-length codes of n bytes. Each byte holds `per_byte` pixels, `pixels`
// in all; runs cover at most `max_bytes` bytes.
int encode_rle_row(const uint8_t *b, int n, int per_byte, int pixels, int max_bytes, uint8_t *out) {
  int o = 0;
  auto pixel_count = [&](int first, int count) {
    int64_t p = int64_t(count) * per_byte;
    int64_t left = int64_t(pixels) - int64_t(first) * per_byte;
    return uint8_t(p < left ? p : left);
  };
  int i = 0;
  while (i < n) {
    if ((i + 1 < n && b[i] == b[i + 1]) || i >= n - 3) {
      int run = 1;
      while (i + run < n && b[i + run] == b[i] && run < max_bytes) ++run;
      out[o++] = pixel_count(i, run);
      out[o++] = b[i];
      i += run;
      continue;
    }
    int count = 3;
    while (i + count + 1 < n && b[i + count] != b[i + count + 1] && count < max_bytes) ++count;
    out[o++] = 0;
    out[o++] = pixel_count(i, count);
    std::memcpy(out + o, b + i, size_t(count));
    o += count;
    if (count & 1) out[o++] = 0;
    i += count;
  }
  out[o++] = 0;
  out[o++] = 0;
  return o;
}

}  // namespace

int bmp_encode_rle8_row(const uint8_t *row, int width, uint8_t *out) {
  return encode_rle_row(row, width, 1, width, 255, out);
}

int bmp_encode_rle4_row(const uint8_t *row, int width, uint8_t *out) {
  return encode_rle_row(row, (width + 1) / 2, 2, width, 127, out);
}

extern "C" {

KORV_WRITER(bmp_write) { return bmp_save(stream, header, source, frame, BmpKind::File); }

KORV_WRITER(bmp_write_rle) { return bmp_save(stream, header, source, frame, BmpKind::Rle); }

KORV_WRITER(dib_write) { return bmp_save(stream, header, source, frame, BmpKind::Bare); }

}  // extern "C"
