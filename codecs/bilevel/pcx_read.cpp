// PCX reading: the 128-byte header, the palette (header, end of file or a
// fixed one), run-length plane rows merged into the core's pixel rows.
#include <cstring>

#include "codecs/bilevel/doc_raster.h"
#include "codecs/bilevel/pcx.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/stream.h"

namespace {

constexpr int kPaletteBytes = 768;
constexpr int kRunFlag = 0xC0;
constexpr int kRunMax = 63;

uint32_t le16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// How the file's planes become the delivered pixels.
struct PcxLayout {
  int32_t width, height;
  int plane_bits;    // bits of a pixel in one plane
  int planes;
  int bits;          // delivered: 1, 4, 8 or 24
  uint32_t plane_bytes;  // bytes per line per plane
  int64_t scan_line;     // all planes of a row
  bool invert;           // 1-bit rows stored white-is-0
};

// 0, or IMG_ERR_BAD_DATA for a size or plane layout the reader does not take.
int plan_layout(const uint8_t *b, PcxLayout *l) {
  const int64_t width = int64_t(le16(b + 8)) - int64_t(le16(b + 4)) + 1;
  const int64_t height = int64_t(le16(b + 10)) - int64_t(le16(b + 6)) + 1;
  if (width <= 0 || height <= 0) return IMG_ERR_BAD_DATA;
  l->width = int32_t(width);
  l->height = int32_t(height);
  l->plane_bits = b[3];
  l->planes = b[65];
  l->plane_bytes = le16(b + 66);
  const int p = l->planes, n = l->plane_bits;
  if (n == 1 && p == 1) l->bits = 1;
  else if ((n == 1 && p >= 2 && p <= 4) || (n == 2 && (p == 1 || p == 2)) || (n == 4 && p == 1))
    l->bits = 4;  // up to four bits of palette index
  else if (n == 8 && p == 1) l->bits = 8;
  else if (n == 8 && (p == 3 || p == 4)) l->bits = 24;  // a fourth plane (alpha) is dropped
  else return IMG_ERR_BAD_DATA;
  // A line of a plane holds the row's pixels.
  if (uint64_t(l->plane_bytes) * 8 < uint64_t(width) * uint64_t(n)) return IMG_ERR_BAD_DATA;
  l->scan_line = int64_t(l->plane_bytes) * p;
  l->invert = false;
  return 0;
}

void set_rgb(PaletteEntry *e, const uint8_t *rgb) {
  e->red = rgb[0];
  e->green = rgb[1];
  e->blue = rgb[2];
  e->zero = 0;
}

// The palette of images of up to 4 bits and of 8-bit images.
int read_palette(StreamRecord *s, const uint8_t *b, PcxLayout *l, BitmapHeaderBlock *h) {
  const int version = b[1];
  if (l->bits == 24) return 0;
  if (le16(b + 68) == 2) {
    palette_build(h, "tiff");
    return 0;
  }
  if (version == 0 || version == 3) {
    palette_build(h, "pcx");
    return 0;
  }
  if (l->bits == 8) {
    uint8_t rgb[kPaletteBytes];
    const int64_t end = stream_extent(s);
    if (end < PCX_HEADER_BYTES + kPaletteBytes ||
        stream_read_full_at(s, end - kPaletteBytes, rgb, kPaletteBytes) != kPaletteBytes)
      return IMG_ERR_READ;
    for (int i = 0; i < 256; ++i) set_rgb(&h->palette[i], rgb + 3 * i);
    return 0;
  }
  for (int i = 0; i < 16; ++i) set_rgb(&h->palette[i], b + 16 + 3 * i);
  if (l->bits == 1) {
    const PaletteEntry e0 = h->palette[0], e1 = h->palette[1];
    l->invert = e0.red && e0.green && e0.blue && !e1.red && !e1.green && !e1.blue;
    palette_build(h, "tiff");
  }
  return 0;
}

// Decodes the runs of one scan line: 0, IMG_ERR_READ when the data ends,
// IMG_ERR_BAD_DATA when a run passes the line by more than a line.
int decode_line(RasterInput &in, uint8_t *line, int64_t length) {
  int64_t at = 0, decoded = 0;
  while (at < length) {
    int c = in.next();
    if (c < 0) return IMG_ERR_READ;
    int count = 1;
    if (c >= kRunFlag) {
      count = c & kRunMax;
      c = in.next();
      if (c < 0) return IMG_ERR_READ;
    }
    decoded += count;
    if (decoded > 2 * length) return IMG_ERR_BAD_DATA;
    const int64_t fit = length - at < count ? length - at : count;
    std::memset(line + at, c, size_t(fit));  // bytes past the line are dropped
    at += fit;
  }
  return 0;
}

// The value of pixel x in a plane line of `bits` bits a pixel.
inline int plane_pixel(const uint8_t *plane, int32_t x, int bits) {
  const int64_t bit = int64_t(x) * bits;
  return (plane[bit >> 3] >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
}

void merge_row(const PcxLayout &l, const uint8_t *scan, uint8_t *out, int32_t out_length) {
  switch (l.bits) {
    case 1:
      std::memcpy(out, scan, size_t((l.width + 7) / 8));
      if (l.invert)
        for (int32_t i = 0; i < out_length; ++i) out[i] = uint8_t(~out[i]);
      return;
    case 8: std::memcpy(out, scan, size_t(l.width)); return;
    case 24:
      for (int32_t x = 0; x < l.width; ++x) {
        out[3 * x] = scan[2 * l.plane_bytes + x];
        out[3 * x + 1] = scan[l.plane_bytes + x];
        out[3 * x + 2] = scan[x];
      }
      return;
    default:
      std::memset(out, 0, size_t(out_length));
      for (int32_t x = 0; x < l.width; ++x) {
        int v = 0;
        for (int p = 0; p < l.planes; ++p)
          v |= plane_pixel(scan + int64_t(p) * l.plane_bytes, x, l.plane_bits) << (p * l.plane_bits);
        out[x >> 1] |= uint8_t((x & 1) ? v : v << 4);
      }
  }
}

// Input bytes the shortest coding of a scan line takes: runs of 63.
uint64_t least_line_bytes(int64_t scan_line) {
  const uint64_t runs = uint64_t(scan_line + kRunMax - 1) / kRunMax;
  return scan_line < int64_t(2 * runs) ? uint64_t(scan_line) : 2 * runs;
}

int deliver_rows(StreamRecord *s, const PcxLayout &l, LineSink line, void *user) {
  const int32_t out_length = dib_bytes_per_line(l.width, l.bits);
  ZeroedBlock scan, out;
  RasterInput in(s);
  if (out_length <= 0 || !scan.allocate(uint64_t(l.scan_line) + 8) ||
      !out.allocate(uint64_t(out_length) + 8) || !in.ok())
    return IMG_ERR_NO_MEMORY;
  for (int32_t r = 0; r < l.height; ++r) {
    int rc = decode_line(in, scan.data(), l.scan_line);
    if (rc < 0) return rc;
    merge_row(l, scan.data(), out.data(), out_length);
    rc = line(out.data(), user, r, out_length);
    if (rc < 0) return rc;
  }
  return 0;
}

}  // namespace

extern "C" KORV_READER(pcx_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  const int64_t offset = raster_start_offset(first, stream);
  if (offset < 0) return int(offset);
  uint8_t b[PCX_HEADER_BYTES];
  if (stream_read_full_at(stream, offset, b, PCX_HEADER_BYTES) != PCX_HEADER_BYTES)
    return IMG_ERR_OPEN;
  PcxLayout l;
  int rc = plan_layout(b, &l);
  if (rc < 0) return rc;
  const int64_t data = offset + PCX_HEADER_BYTES;
  if (!raster_data_holds(stream, data, uint64_t(l.height), least_line_bytes(l.scan_line)))
    return IMG_ERR_READ;
  BitmapHeaderBlock *h = raster_header_new(l.width, l.height, l.bits, int32_t(le16(b + 12)),
                                           int32_t(le16(b + 14)));
  if (!h) return IMG_ERR_NO_MEMORY;
  rc = read_palette(stream, b, &l, h);
  if (rc >= 0 && stream_seek(stream, data, 0) < 0) rc = IMG_ERR_READ;
  if (rc >= 0) rc = header(h, user);
  if (rc >= 0) rc = deliver_rows(stream, l, line, user);
  mem_free(h);
  return rc < 0 ? rc : 1;
}
