// WinFax (FXS) reading: a 128-byte header with the page size, then the
// page in T.4 one-dimensional code, least significant bit first.
#include "codecs/bilevel/doc_raster.h"
#include "core/readers.h"
#include "core/stream.h"

namespace {

constexpr int kHeaderBytes = 128;
constexpr int32_t kDpi = 200;

uint32_t le16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

}  // namespace

extern "C" KORV_READER(fxs_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  const int64_t offset = raster_start_offset(first, stream);
  if (offset < 0) return int(offset);
  uint8_t size[4];
  if (stream_read_full_at(stream, offset + 3, size, 4) != 4) return IMG_ERR_READ;
  const int32_t width = int32_t(le16(size)), height = int32_t(le16(size + 2));
  return raster_read_ccitt_page(stream, offset + kHeaderBytes, width, height, kDpi, kDpi, 3, 2,
                                line, user, header);
}
