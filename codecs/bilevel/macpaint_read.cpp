// MacPaint reading: 720 PackBits rows of 72 bytes (1 = black) behind the
// 512-byte application header, itself behind a MacBinary header when the
// file carries one.
#include <cstring>

#include "codecs/bilevel/doc_raster.h"
#include "core/readers.h"
#include "core/stream.h"

namespace {

constexpr int32_t kWidth = 576;
constexpr int32_t kHeight = 720;
constexpr int kRowBytes = kWidth / 8;
constexpr int kMacBinaryBytes = 128;
constexpr int kPaintHeaderBytes = 512;

// One row's PackBits codes into `row`: 0, or IMG_ERR_READ when the data ends.
// Bytes a run gives past the row's end are dropped.
int unpack_row(RasterInput &in, uint8_t *row) {
  for (int at = 0; at < kRowBytes;) {
    const int c = in.next();
    if (c < 0) return IMG_ERR_READ;
    if (c >= 0x80) {
      const int v = in.next();
      if (v < 0) return IMG_ERR_READ;
      const int n = 257 - c;
      const int fit = kRowBytes - at < n ? kRowBytes - at : n;
      std::memset(row + at, v, size_t(fit));
      at += fit;
      continue;
    }
    for (int i = 0; i <= c; ++i) {
      const int v = in.next();
      if (v < 0) return IMG_ERR_READ;
      if (at < kRowBytes) row[at++] = uint8_t(v);
    }
  }
  return 0;
}

}  // namespace

extern "C" KORV_READER(macpaint_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  uint8_t head[kMacBinaryBytes];
  const int head_rc = raster_read_head(first, stream, head, kMacBinaryBytes, &offset);
  if (head_rc < 0) return head_rc;
  // A MacBinary header names the file type; the paint header follows it.
  const bool macbinary = std::memcmp(head + 65, "PNT", 3) == 0;
  const int64_t data = offset + (macbinary ? kMacBinaryBytes : 0) + kPaintHeaderBytes;
  uint8_t first_code;
  if (stream_read_full_at(stream, data, &first_code, 1) != 1) return IMG_ERR_READ;
  if (stream_seek(stream, data, 0) < 0) return IMG_ERR_READ;
  RasterInput rows(stream);
  if (!rows.ok()) return IMG_ERR_NO_MEMORY;
  return raster_deliver_bilevel(kWidth, kHeight, 0, line, user, header, [&](uint8_t *row, int32_t) {
    const int rc = unpack_row(rows, row);
    for (int i = 0; i < kRowBytes; ++i) row[i] = uint8_t(~row[i]);  // the core's 1 is white
    return rc;
  });
}
