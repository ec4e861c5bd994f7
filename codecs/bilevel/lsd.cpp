// LSD: one page of CCITT code behind a 512-byte header (or at 150 when the
// header says so).
#include "codecs/bilevel/doc_raster.h"
#include "codecs/bilevel/docimaging.h"
#include "core/readers.h"
#include "core/stream.h"

namespace {

constexpr int kHeaderBytes = 512;
constexpr int64_t kShortHeaderData = 150;  // absolute position of the code in that layout
constexpr size_t kHeight = 6, kWidth = 8, kCoding = 12, kBitOrder = 13, kLayout = 14;
constexpr uint8_t kCodingT4 = 2;

}  // namespace

extern "C" KORV_READER(lsd_read) {
  if (!stream || !header || !line) return IMG_ERR_BAD_DATA;
  int64_t offset;
  uint8_t h[kHeaderBytes];
  const int head_rc = raster_read_head(first, stream, h, kHeaderBytes, &offset);
  if (head_rc < 0) return head_rc;
  DocimagingPage page{};
  page.width = doc_le16(h + kWidth);
  page.height = doc_le16(h + kHeight);
  page.data_offset = doc_le16(h + kLayout) == 2 ? kShortHeaderData : offset + kHeaderBytes;
  if (h[kCoding] == kCodingT4) {
    page.compression = 3;
    page.fill_order = h[kBitOrder] != 0 && h[kBitOrder] != 2 ? 1 : 2;
  } else {
    page.compression = 4;
    page.fill_order = 2;
  }
  return docimaging_decode(page, line, user, header, stream);
}
