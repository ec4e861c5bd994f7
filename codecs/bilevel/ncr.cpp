// NCR: records one after another, one page each: a 14-byte record header
// with a table of 6-byte entries, a 74-byte page header, then the page's
// CCITT code.
#include "codecs/bilevel/docimaging.h"
#include "core/image_info.h"
#include "core/readers.h"
#include "core/stream.h"

namespace {

constexpr int kRecordHeader = 14;
constexpr int kTableEntry = 6;
constexpr int kPageHeader = 74;
constexpr uint32_t kCodingT4 = 3, kCodingT6 = 4;
// Page header fields.
constexpr size_t kCoding = 0, kLength = 36, kWidth = 44, kHeight = 48, kOrientation = 52,
                 kFillOrder = 58, kDpi = 68;

struct NcrRecord {
  int64_t page_header;  // position of the page header
  uint8_t h[kPageHeader];
  int64_t code() const { return page_header + kPageHeader; }
  // The next record follows the code: always past this one.
  int64_t next() const { return code() + int64_t(doc_le32(h + kLength)); }
};

bool read_record(StreamRecord *stream, int64_t at, NcrRecord *r) {
  uint8_t record[kRecordHeader];
  if (stream_read_full_at(stream, at, record, kRecordHeader) != kRecordHeader) return false;
  r->page_header = at + kRecordHeader + int64_t(kTableEntry) * doc_le16(record + 12);
  return stream_read_full_at(stream, r->page_header, r->h, kPageHeader) == kPageHeader;
}

}  // namespace

extern "C" KORV_READER(ncr_read) {
  if (!stream || !header || !line) return IMG_ERR_BAD_DATA;
  const int wanted = doc_page_of(first);
  int64_t at = (first & READER_PAGE_FLAG) ? stream_seek(stream, 0, 1) : int64_t(first);
  if (at < 0) return IMG_ERR_READ;
  NcrRecord r;
  for (int k = 0;; ++k) {
    if (!read_record(stream, at, &r)) return k == 0 ? IMG_ERR_BAD_DATA : IMG_ERR_PAGE;
    if (k == wanted) break;
    at = r.next();
  }
  DocimagingPage page{};
  page.data_offset = r.code();
  page.width = doc_le16(r.h + kWidth);
  page.height = doc_le16(r.h + kHeight);
  page.x_dpi = page.y_dpi = int32_t(doc_le16(r.h + kDpi));
  page.fill_order = int(doc_le16(r.h + kFillOrder));
  const uint32_t coding = doc_le16(r.h + kCoding);
  if (coding != kCodingT4 && coding != kCodingT6) return docimaging_announce_only(page, user, header);
  page.compression = coding == kCodingT6 ? 4 : 3;
  return docimaging_decode(page, line, user, header, stream);
}

// Degrees of the first page's orientation code (1, 3, 6, 8); any other
// code as stored.
extern "C" int ncr_orientation(StreamRecord *stream) {
  if (!stream) return IMG_ERR_READ;
  const int64_t at = stream_seek(stream, 0, 1);
  NcrRecord r;
  if (at < 0 || !read_record(stream, at, &r)) return IMG_ERR_READ;
  const int code = int(doc_le16(r.h + kOrientation));
  switch (code) {
    case 1: return 0;
    case 3: return 180;
    case 6: return 90;
    case 8: return 270;
    default: return code;
  }
}
