// WBMP writing (save code 68): type 0, fixed header 0, width and height as
// multi-byte integers, then the packed rows.
#include "codecs/bilevel/doc_raster.h"
#include "core/stream.h"
#include "core/writers.h"

namespace {

// A multi-byte integer: seven bits a byte, most significant group first,
// the top bit set on every byte but the last. The number of bytes.
int put_integer(uint8_t *out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(value & 0x7F);
    value >>= 7;
  } while (value);
  for (int i = 0; i < n; ++i) out[i] = uint8_t(groups[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
  return n;
}

}  // namespace

extern "C" KORV_WRITER(wbmp_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  // The format has no other depth: deeper rows read as bits would be noise.
  if (header->bits != 1) return IMG_ERR_DEPTH;
  if (header->width <= 0 || header->height <= 0) return IMG_ERR_BAD_DATA;
  uint8_t head[12] = {0, 0};
  int n = 2;
  n += put_integer(head + n, uint32_t(header->width));
  n += put_integer(head + n, uint32_t(header->height));
  if (stream_write(stream, head, n) != n) return IMG_ERR_WRITE;
  const int32_t fetch = dib_bytes_per_line(header->width, 1);
  const int packed = int((int64_t(header->width) + 7) / 8);
  ZeroedBlock row;
  if (!row.allocate(uint64_t(fetch) + 8)) return IMG_ERR_NO_MEMORY;
  for (int32_t r = 0; r < header->height; ++r) {
    const int rc = source(frame, row.data(), r, fetch);
    if (rc < 0) return rc;
    if (stream_write(stream, row.data(), packed) != packed) return IMG_ERR_WRITE;
  }
  return 0;
}
