// WPG writer (save code 5): a version 1 file of a start record, a colour map
// and one bitmap type 2 record of run-length rows.
#include <cstring>

#include "codecs/tone/raster_io.h"
#include "core/slot.h"

using namespace raster_io;

namespace {

constexpr int kRunMax = 127;

// Two or more equal bytes (up to 127) become 0x80 | n and the byte; other
// bytes go out as literals of up to 127, each ended before two equal bytes.
int64_t wpg_rle_row(const uint8_t *row, int64_t n, uint8_t *out) {
  int64_t o = 0, i = 0;
  while (i < n) {
    if (i + 1 < n && row[i] == row[i + 1]) {
      int64_t run = 2;
      while (i + run < n && run < kRunMax && row[i + run] == row[i]) ++run;
      out[o++] = uint8_t(0x80 | run);
      out[o++] = row[i];
      i += run;
      continue;
    }
    int64_t lit = 1;
    while (i + lit < n && lit < kRunMax && !(i + lit + 1 < n && row[i + lit] == row[i + lit + 1])) ++lit;
    out[o++] = uint8_t(lit);
    std::memcpy(out + o, row + i, size_t(lit));
    o += lit;
    i += lit;
  }
  return o;
}

}  // namespace

extern "C" KORV_WRITER(wpg_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  const int bits = header->bits;
  if (bits >= 16) return IMG_ERR_DEPTH;
  if (bits != 1 && bits != 4 && bits != 8) return IMG_ERR_DEPTH;
  const int width = header->width, height = header->height;
  const int64_t stride = dib_bytes_per_line(width, bits), length = (int64_t(width) * bits + 7) / 8;
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return IMG_ERR_BAD_DATA;
  Output out(stream);
  static const uint8_t kHeader[16] = {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0};
  out.bytes(kHeader, 16);
  out.byte(0x0F);  // start: version 1, flags 0, size in 1/1200 inch at 300 dpi
  out.byte(6);
  out.byte(1);
  out.byte(0);
  out.le16(uint32_t(width) * 4);
  out.le16(uint32_t(height) * 4);
  static const uint8_t kAttributes[7] = {0x19, 5, 0, 2, 0, 15, 0};
  out.bytes(kAttributes, 7);
  const int entries = 1 << bits;
  out.byte(0x0E);
  out.byte(0xFF);
  out.le16(uint32_t(entries) * 3 + 4);
  out.le16(0);
  out.le16(uint32_t(entries));
  for (int i = 0; i < entries; ++i) {
    const PaletteEntry &e = header->palette[i];
    const uint8_t rgb[3] = {e.red, e.green, e.blue};
    out.bytes(rgb, 3);
  }
  const int64_t record_at = out.position();
  if (record_at < 0) return IMG_ERR_WRITE;
  out.byte(0x14);
  out.byte(0xFF);
  out.be32(0);  // length, written at the end
  const uint32_t fields[10] = {0, 0, 0, uint32_t(width) * 4, uint32_t(height) * 4, uint32_t(width),
                               uint32_t(height), uint32_t(bits), 300, 300};
  for (uint32_t f : fields) out.le16(f);
  Block row, codes;
  if (!row.allocate(uint64_t(stride) + 8) || !codes.allocate(uint64_t(length) * 2 + 8)) return IMG_ERR_NO_MEMORY;
  int64_t total = 0;
  for (int y = 0; y < height; ++y) {
    int rc = source(frame, row.data(), y, int(stride));
    if (rc < 0) return rc;
    const int64_t n = wpg_rle_row(row.data(), length, codes.data());
    out.bytes(codes.data(), n);
    total += n;
    if (out.failed()) return IMG_ERR_WRITE;
  }
  out.byte(0x10);
  out.byte(0);
  const int64_t end = out.position();
  if (end < 0 || !out.seek(record_at + 2)) return IMG_ERR_WRITE;
  const uint32_t size = uint32_t(total + 20) | 0x80000000u;
  out.le16(size >> 16);
  out.le16(size & 0xFFFF);
  if (!out.seek(end)) return IMG_ERR_WRITE;
  return out.result();
}
