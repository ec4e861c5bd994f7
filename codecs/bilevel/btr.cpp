// BTR: one page of CCITT code (T.4 one-dimensional with EOLs, or T.6)
// behind a 128-byte header; bits most significant first.
#include <cstring>

#include "codecs/bilevel/ccitt_encode.h"
#include "codecs/bilevel/doc_raster.h"
#include "codecs/bilevel/docimaging.h"
#include "codecs/bilevel/docimaging_write.h"
#include "core/readers.h"
#include "core/stream.h"
#include "core/writers.h"

namespace {

constexpr int kHeaderBytes = 128;
constexpr uint8_t kLeadByte = 0xBB;
constexpr int kCodingT4 = 1;  // coding byte: T.4 1-D with EOLs; other values T.6

// Header fields.
constexpr size_t kCoding = 3, kXDpi = 4, kYDpi = 6, kWidth = 9, kHeight = 45;

}  // namespace

extern "C" KORV_READER(btr_read) {
  if (!stream || !header || !line) return IMG_ERR_BAD_DATA;
  int64_t offset;
  uint8_t h[kHeaderBytes];
  const int head_rc = raster_read_head(first, stream, h, kHeaderBytes, &offset);
  if (head_rc < 0) return head_rc;
  DocimagingPage page{};
  page.data_offset = offset + kHeaderBytes;
  page.width = doc_le16(h + kWidth);
  page.height = doc_le16(h + kHeight);
  page.x_dpi = int32_t(doc_le16(h + kXDpi));
  page.y_dpi = int32_t(doc_le16(h + kYDpi));
  page.compression = h[kCoding] == kCodingT4 ? 3 : 4;
  page.fill_order = 1;
  return docimaging_decode(page, line, user, header, stream);
}

// The header as written: T.4 coding, 200 dpi across, and 100 or 200 dpi
// down as the image is at most 100 dpi or finer.
extern "C" KORV_WRITER(btr_write) {
  int rc = doc_bilevel_only(header);
  if (rc < 0) return rc;
  if (header->width <= 0 || header->width > 0xFFFF || header->height <= 0 ||
      header->height > 0xFFFF)
    return IMG_ERR_BAD_DATA;  // the header has 16 bits for each
  uint8_t h[kHeaderBytes] = {};
  h[0] = kLeadByte;
  doc_put_le(h, 1, 1, 2);
  h[kCoding] = kCodingT4;
  doc_put_le(h, kXDpi, 200, 2);
  doc_put_le(h, kYDpi, header->y_resolution <= 100 ? 100 : 200, 2);
  h[8] = 1;
  doc_put_le(h, kWidth, uint32_t(header->width), 2);
  h[11] = 1;
  h[12] = 1;
  doc_put_le(h, kHeight, uint32_t(header->height), 2);
  if ((rc = doc_write_header(stream, h, kHeaderBytes)) < 0) return rc;
  rc = ccitt_encode_g3(stream, header, source, frame, 0, CCITT_OUTPUT_G3);
  return rc < 0 ? rc : 0;
}
