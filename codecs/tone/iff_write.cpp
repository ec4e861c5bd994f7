// IFF writer (save code 26): "FORM" "ILBM" with a bitmap header, a colour
// map below 24 bits and a ByteRun1-coded body. The FORM and BODY sizes are
// written last, so the stream must seek back.
#include <cstring>

#include "codecs/tone/raster_io.h"
#include "core/slot.h"

using namespace raster_io;

namespace {

// Plane k of a pixel row is bit k of each pixel; 24-bit pixels hold red in
// planes 0-7, green in 8-15 and blue in 16-23.
void iff_pixels_to_planes(const uint8_t *row, int width, int bits, int64_t plane_row, uint8_t *planes) {
  std::memset(planes, 0, size_t(plane_row * bits));
  if (bits == 1) {
    std::memcpy(planes, row, size_t((width + 7) / 8));
    return;
  }
  for (int64_t x = 0; x < width; ++x) {
    uint32_t v;
    if (bits == 24) v = uint32_t(row[3 * x + 2]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x]) << 16;
    else if (bits == 8) v = row[x];
    else v = (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    const uint8_t bit = uint8_t(0x80 >> (x & 7));
    for (int k = 0; k < bits; ++k)
      if ((v >> k) & 1) planes[k * plane_row + (x >> 3)] |= bit;
  }
}

}  // namespace

extern "C" KORV_WRITER(iff_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  const int bits = header->bits;
  if (bits == 16 || bits == 32) return IMG_ERR_DEPTH;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return IMG_ERR_DEPTH;
  const int width = header->width, height = header->height;
  const int64_t stride = dib_bytes_per_line(width, bits);
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || stride <= 0)
    return IMG_ERR_BAD_DATA;
  Output out(stream);
  const int64_t start = out.position();
  if (start < 0) return IMG_ERR_WRITE;
  out.text("FORM0000ILBM");
  out.text("BMHD");
  out.be32(20);
  out.be16(uint32_t(width));
  out.be16(uint32_t(height));
  out.be32(0);  // x, y
  const uint8_t fields[4] = {uint8_t(bits), 0, 1, 0};  // planes, masking, ByteRun1, pad
  out.bytes(fields, 4);
  out.be16(0);  // transparent colour
  out.byte(header->x_resolution & 0xFF);
  out.byte(header->y_resolution & 0xFF);
  out.be16(uint32_t(width));
  out.be16(uint32_t(height));
  if (bits < 24) {
    const int entries = 1 << bits;
    const int64_t size = (3 * entries + 3) / 4 * 4;
    out.text("CMAP");
    out.be32(uint32_t(size));
    for (int i = 0; i < entries; ++i) {
      const PaletteEntry &e = header->palette[i];
      const uint8_t rgb[3] = {e.red, e.green, e.blue};
      out.bytes(rgb, 3);
    }
    out.zeros(size - 3 * entries);
  }
  out.text("BODY");
  const int64_t body_size_at = out.position();
  out.be32(0);
  const int64_t plane_row = ((int64_t(width) + 15) / 16) * 2;
  Block row, planes, codes;
  if (!row.allocate(uint64_t(stride) + 200) || !planes.allocate(uint64_t(plane_row) * bits + 200) ||
      !codes.allocate(uint64_t(plane_row) * 2 + 200))
    return IMG_ERR_NO_MEMORY;
  for (int y = 0; y < height; ++y) {
    int rc = source(frame, row.data(), y, int(stride));
    if (rc < 0) return rc;
    iff_pixels_to_planes(row.data(), width, bits, plane_row, planes.data());
    for (int k = 0; k < bits; ++k)
      out.bytes(codes.data(), packbits_encode(planes.data() + k * plane_row, plane_row, codes.data()));
    if (out.failed()) return IMG_ERR_WRITE;
  }
  int64_t end = out.position();
  if (end < 0 || body_size_at < 0) return IMG_ERR_WRITE;
  out.zeros((4 - (end - start) % 4) % 4);
  end = out.position();
  if (end < 0) return IMG_ERR_WRITE;
  if (!out.seek(start + 4)) return IMG_ERR_WRITE;
  out.be32(uint32_t(end - start - 8));
  if (!out.seek(body_size_at)) return IMG_ERR_WRITE;
  out.be32(uint32_t(end - body_size_at - 4));
  if (!out.seek(end)) return IMG_ERR_WRITE;
  return out.result();
}
