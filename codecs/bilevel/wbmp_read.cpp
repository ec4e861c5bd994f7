// WBMP (type 0) reading: the type and fixed header bytes, width and height
// as multi-byte integers, then rows of packed bits (1 = white).
#include <cstring>

#include "codecs/bilevel/doc_raster.h"
#include "core/readers.h"
#include "core/stream.h"

namespace {

constexpr int32_t kDpi = 72;
// A multi-byte integer of five groups holds 35 bits: more are refused, and
// so is a value past 2^31 - 1.
constexpr int kMaxGroups = 5;

// The next multi-byte integer: its value, or IMG_ERR_BAD_DATA. *taken
// counts the bytes read.
int64_t read_integer(RasterInput &in, int64_t *taken) {
  int64_t value = 0;
  for (int i = 0; i < kMaxGroups; ++i) {
    const int c = in.next();
    ++*taken;
    if (c < 0) return IMG_ERR_BAD_DATA;
    value = value * 128 + (c & 0x7F);
    if (value > INT32_MAX) return IMG_ERR_BAD_DATA;
    if (!(c & 0x80)) return value;
  }
  return IMG_ERR_BAD_DATA;
}

}  // namespace

extern "C" KORV_READER(wbmp_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  const int64_t offset = raster_start_offset(first, stream);
  if (offset < 0) return int(offset);
  if (stream_seek(stream, offset, 0) < 0) return IMG_ERR_READ;
  RasterInput head(stream);
  if (!head.ok()) return IMG_ERR_NO_MEMORY;
  if (head.next() < 0) return IMG_ERR_READ;  // the type byte
  // The fixed header: bytes with the top bit set, then one without. Its
  // extension fields, if any, are not read.
  int c;
  int64_t at = 1;
  do {
    c = head.next();
    ++at;
  } while (c >= 0 && (c & 0x80));
  if (c < 0) return IMG_ERR_BAD_DATA;
  const int64_t width = read_integer(head, &at);
  const int64_t height = read_integer(head, &at);
  if (width <= 0 || height <= 0) return IMG_ERR_BAD_DATA;
  const int64_t packed = (width + 7) / 8;
  const int64_t data = offset + at;
  if (!raster_data_holds(stream, data, uint64_t(height), uint64_t(packed))) return IMG_ERR_READ;
  // The rows through a window that holds one row at least.
  if (stream_seek(stream, data, 0) < 0) return IMG_ERR_READ;
  RasterInput in(stream);
  if (!in.ok(packed > int64_t(RasterInput::IO_WINDOW) ? size_t(packed) : RasterInput::IO_WINDOW))
    return IMG_ERR_NO_MEMORY;
  return raster_deliver_bilevel(int32_t(width), int32_t(height), kDpi, line, user, header,
                                [&](uint8_t *row, int32_t) {
                                  const uint8_t *src = in.span(size_t(packed));
                                  if (!src) return IMG_ERR_READ;
                                  std::memcpy(row, src, size_t(packed));
                                  return 0;
                                });
}
