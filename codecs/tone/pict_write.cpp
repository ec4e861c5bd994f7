// PICT writer (save code 15): a version 2 picture holding one packed
// pixmap, indexed below 24 bits, direct (component planes) at 24 and 32.
#include <algorithm>
#include <cstring>

#include "codecs/tone/raster_io.h"
#include "core/slot.h"

using namespace raster_io;

namespace {

constexpr uint32_t kResolution72 = 0x00480000;

// Row bytes of the pixmap: 4 a pixel for direct pixels, else the packed
// row rounded up to an even count. Rows of 201 to 250 bytes are widened to
// 252: readers disagree on whether their counts take one byte or two,
// while above 250 all take two.
int64_t pict_row_bytes(int width, int depth) {
  int64_t n = depth >= 24 ? 4 * int64_t(width) : (int64_t(width) * depth + 15) / 16 * 2;
  return n > 200 && n <= 250 ? 252 : n;
}

void put_rect(Output *out, int height, int width) {
  out->be16(0);
  out->be16(0);
  out->be16(uint32_t(height));
  out->be16(uint32_t(width));
}

// Direct rows as component planes: R, G, B (24 bits) or the fourth byte,
// R, G, B (32 bits).
int64_t direct_planes(const uint8_t *row, int width, int bits, uint8_t *out) {
  const int step = bits / 8;
  int plane = 0;
  if (bits == 32) {
    for (int64_t x = 0; x < width; ++x) out[x] = row[4 * x + 3];
    plane = 1;
  }
  for (int c = 0; c < 3; ++c, ++plane)
    for (int64_t x = 0; x < width; ++x) out[plane * int64_t(width) + x] = row[x * step + 2 - c];
  return int64_t(plane) * width;
}

void write_pixmap(Output *out, const BitmapHeaderBlock *h, int64_t row_bytes) {
  const int bits = h->bits;
  const bool direct = bits >= 24;
  out->be16(direct ? 0x009A : 0x0098);
  if (direct) out->be32(0);  // base address
  out->be16(uint32_t(row_bytes) | 0x8000);
  put_rect(out, h->height, h->width);
  out->be16(0);                     // version
  out->be16(direct ? 4 : 0);        // pack type
  out->be32(0);                     // pack size
  out->be32(kResolution72);
  out->be32(kResolution72);
  out->be16(direct ? 16 : 0);       // pixel type
  out->be16(direct ? 32 : uint32_t(bits));
  out->be16(direct ? (bits == 24 ? 3 : 4) : 1);
  out->be16(direct ? 8 : uint32_t(bits));
  out->be32(0);  // plane bytes
  out->be32(0);  // colour table
  out->be32(0);  // reserved
  if (!direct) {
    const int entries = 1 << bits;
    out->be32(0);
    out->be16(0x8000);
    out->be16(uint32_t(entries - 1));
    for (int i = 0; i < entries; ++i) {
      const PaletteEntry &e = h->palette[i];
      out->be16(0);
      out->be16(e.red * 257u);  // full 16-bit scale: 255 is 0xFFFF
      out->be16(e.green * 257u);
      out->be16(e.blue * 257u);
    }
  }
  put_rect(out, h->height, h->width);
  put_rect(out, h->height, h->width);
  out->be16(0);  // source copy
}

}  // namespace

extern "C" KORV_WRITER(pict_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  const int bits = header->bits;
  if (bits == 16 || (bits == 32 && header->compression != IMG_COMPRESSION_BGRX)) return IMG_ERR_DEPTH;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return IMG_ERR_DEPTH;
  const int width = header->width, height = header->height;
  const int64_t stride = dib_bytes_per_line(width, bits), row_bytes = pict_row_bytes(width, bits);
  if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF || row_bytes > 0x3FFF)
    return IMG_ERR_BAD_DATA;
  Output out(stream);
  out.zeros(512);
  out.be16(uint32_t(int64_t(height) * row_bytes) & 0xFFFF);
  put_rect(&out, height, width);
  out.be16(0x0011);
  out.be16(0x02FF);
  out.be16(0x0C00);
  out.be16(0xFFFE);
  out.be16(0);
  out.be32(kResolution72);
  out.be32(kResolution72);
  put_rect(&out, height, width);
  out.be32(0);
  out.be16(0x001E);
  out.be16(0x0001);
  out.be16(10);
  put_rect(&out, height, width);
  write_pixmap(&out, header, row_bytes);
  Block row, planes, codes;
  if (!row.allocate(uint64_t(std::max<int64_t>(stride, row_bytes)) + 8) || !planes.allocate(uint64_t(row_bytes) + 8) ||
      !codes.allocate(uint64_t(row_bytes) * 2 + 8))
    return IMG_ERR_NO_MEMORY;
  int64_t total = 0;
  for (int y = 0; y < height; ++y) {
    int rc = source(frame, row.data(), y, int(stride));
    if (rc < 0) return rc;
    const uint8_t *data = row.data();
    int64_t n = row_bytes;
    if (bits >= 24) {
      n = direct_planes(row.data(), width, bits, planes.data());
      data = planes.data();
    }
    if (row_bytes < 8) {  // short rows are stored as they are
      out.bytes(data, n);
      total += n;
    } else {
      const int64_t m = packbits_encode(data, n, codes.data());
      if (row_bytes > 250) out.be16(uint32_t(m));
      else out.byte(int(m));
      out.bytes(codes.data(), m);
      total += m + (row_bytes > 250 ? 2 : 1);
    }
    if (out.failed()) return IMG_ERR_WRITE;
  }
  if (total & 1) out.byte(0);
  out.be16(0x00FF);
  return out.result();
}
