// MSP (Paint) reading: version 1 raw rows, version 2 run-length records
// behind a table of row sizes.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/doc_raster.h"
#include "core/readers.h"
#include "core/stream.h"

namespace {

constexpr int kHeaderBytes = 32;
// A version 2 row takes two bytes at least (a literal byte, or 00 00).
constexpr uint64_t kLeastCodedRow = 2;

uint32_t le16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Decodes records into `row` until `length` bytes are collected or a 00 00
// ends the row. Bytes past the row's end are dropped. 0, or IMG_ERR_READ
// when the data ends.
int decode_row(RasterInput &in, uint8_t *row, int32_t length) {
  for (int32_t at = 0; at < length;) {
    const int n = in.next();
    if (n < 0) return IMG_ERR_READ;
    if (n > 0) {  // n literal bytes
      for (int i = 0; i < n; ++i) {
        const int v = in.next();
        if (v < 0) return IMG_ERR_READ;
        if (at < length) row[at++] = uint8_t(v);
      }
      continue;
    }
    const int count = in.next();
    if (count < 0) return IMG_ERR_READ;
    if (count == 0) return 0;  // the row ends here, the rest as it was
    const int v = in.next();
    if (v < 0) return IMG_ERR_READ;
    const int32_t fit = std::min<int32_t>(count, length - at);
    std::memset(row + at, v, size_t(fit));
    at += fit;
  }
  return 0;
}

}  // namespace

extern "C" KORV_READER(msp_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  uint8_t h[kHeaderBytes];
  const int head_rc = raster_read_head(first, stream, h, kHeaderBytes, &offset);
  if (head_rc < 0) return head_rc;
  const bool coded = std::memcmp(h, "Lin", 3) == 0;
  const int32_t width = int32_t(le16(h + 4)), height = int32_t(le16(h + 6));
  if (width == 0 || height == 0) return IMG_ERR_BAD_DATA;
  const int32_t packed = (width + 7) / 8;
  const int64_t data = offset + kHeaderBytes + (coded ? 2 * int64_t(height) : 0);
  if (!raster_data_holds(stream, data, uint64_t(height), coded ? kLeastCodedRow : uint64_t(packed)))
    return IMG_ERR_READ;
  if (stream_seek(stream, data, 0) < 0) return IMG_ERR_READ;
  RasterInput in(stream);
  ZeroedBlock previous;  // version 2: what the last row left
  if (!in.ok() || !previous.allocate(uint64_t(packed) + 8)) return IMG_ERR_NO_MEMORY;
  return raster_deliver_bilevel(width, height, 0, line, user, header, [&](uint8_t *row, int32_t) {
    if (!coded) {
      const uint8_t *src = in.span(size_t(packed));
      if (!src) return IMG_ERR_READ;
      std::memcpy(row, src, size_t(packed));
      return 0;
    }
    const int rc = decode_row(in, previous.data(), packed);
    std::memcpy(row, previous.data(), size_t(packed));
    return rc;
  });
}
