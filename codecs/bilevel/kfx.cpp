// KFX: one page of T.6 code, least significant bit first, 512 bytes after
// the start of its header.
#include "codecs/bilevel/doc_raster.h"
#include "codecs/bilevel/docimaging.h"
#include "core/readers.h"
#include "core/stream.h"

namespace {

constexpr int kHeaderRead = 22;
constexpr int64_t kDataOffset = 512;
constexpr size_t kRowBytes = 12, kHeight = 14;  // signed 16-bit fields

}  // namespace

extern "C" KORV_READER(kfx_read) {
  if (!stream || !header || !line) return IMG_ERR_BAD_DATA;
  int64_t offset;
  uint8_t h[kHeaderRead];
  const int head_rc = raster_read_head(first, stream, h, kHeaderRead, &offset);
  if (head_rc < 0) return head_rc;
  DocimagingPage page{};
  page.data_offset = offset + kDataOffset;
  page.width = int64_t(int16_t(doc_le16(h + kRowBytes))) * 8;
  page.height = int16_t(doc_le16(h + kHeight));
  page.compression = 4;
  page.fill_order = 2;
  return docimaging_decode(page, line, user, header, stream);
}
