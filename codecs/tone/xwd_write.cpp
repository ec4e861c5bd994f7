// XWD writer (save code 36): 1-bit images as a static-grey Z pixmap whose
// set bits are the second palette colour's complement (1 = black, as the
// tools read bilevel dumps) with the map turned round to match, 8-bit images as a pseudo-colour Z pixmap with their palette, 24- and
// 32-bit images as a true-colour Z pixmap of 32-bit pixels 0, R, G, B.
#include <cstring>

#include "codecs/tone/raster_io.h"
#include "core/settings.h"
#include "core/slot.h"

using namespace raster_io;

namespace {
enum { kStaticGray = 0, kPseudoColor = 3, kTrueColor = 4 };
}

extern "C" KORV_WRITER(xwd_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  const int bits = header->bits;
  if (bits == 4) return IMG_ERR_UNKNOWN;
  if (bits == 16 || (bits == 32 && header->compression != IMG_COMPRESSION_BGRX)) return IMG_ERR_DEPTH;
  if (bits != 1 && bits != 8 && bits != 24 && bits != 32) return IMG_ERR_DEPTH;
  const int width = header->width, height = header->height;
  const int64_t stride = dib_bytes_per_line(width, bits);
  if (width <= 0 || height <= 0 || stride <= 0) return IMG_ERR_BAD_DATA;
  const bool direct = bits >= 24;
  const int64_t out_bpl = direct ? 4 * int64_t(width) : stride;
  if (out_bpl > INT32_MAX) return IMG_ERR_BAD_DATA;
  const char *name = bitmap_name_text();
  const uint32_t name_bytes = uint32_t(std::strlen(name)) + 1;
  const uint32_t colours = direct ? 0 : 1u << bits;
  const uint32_t words[25] = {
      100 + name_bytes, 7, 2u, direct ? 24u : uint32_t(bits), uint32_t(width),
      uint32_t(height), 0, 1, 32, 1, 32, direct ? 32u : uint32_t(bits), uint32_t(out_bpl),
      direct ? uint32_t(kTrueColor) : bits == 1 ? uint32_t(kStaticGray) : uint32_t(kPseudoColor),
      direct ? 0xFF0000u : 0, direct ? 0xFF00u : 0, direct ? 0xFFu : 0, direct ? 8u : uint32_t(bits),
      direct ? 256u : colours, colours, uint32_t(width), uint32_t(height), 0, 0, 0};
  Output out(stream);
  for (uint32_t w : words) out.be32(w);
  out.bytes(name, name_bytes);
  const bool flip = bits == 1;
  for (uint32_t i = 0; i < colours; ++i) {
    const PaletteEntry &e = header->palette[flip ? 1 - i : i];
    out.be32(i);
    out.be16(e.red * 257u);  // full 16-bit scale: 255 is 0xFFFF
    out.be16(e.green * 257u);
    out.be16(e.blue * 257u);
    out.byte(7);
    out.byte(0);
  }
  Block row, pixels;
  if (!row.allocate(uint64_t(stride) + 8) || (direct && !pixels.allocate(uint64_t(out_bpl))))
    return IMG_ERR_NO_MEMORY;
  const int step = bits / 8;
  for (int y = 0; y < height; ++y) {
    int rc = source(frame, row.data(), y, int(stride));
    if (rc < 0) return rc;
    if (flip)
      for (int64_t i = 0; i < stride; ++i) row.data()[i] = uint8_t(~row.data()[i]);
    if (!direct) {
      out.bytes(row.data(), stride);
    } else {
      for (int64_t x = 0; x < width; ++x) {
        const uint8_t *p = row.data() + x * step;
        uint8_t *o = pixels.data() + 4 * x;
        o[0] = 0, o[1] = p[2], o[2] = p[1], o[3] = p[0];
      }
      out.bytes(pixels.data(), out_bpl);
    }
    if (out.failed()) return IMG_ERR_WRITE;
  }
  return out.result();
}
