// COD: a chain of blocks tagged "RSD" from 1293 on; a block of kind 3 is a
// page of T.6 code 447 bytes into the block, and the next block follows its
// code.
#include <cstring>

#include "codecs/bilevel/docimaging.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/stream.h"

namespace {

constexpr int64_t kFirstBlock = 1293;
constexpr int kSearchWindow = 50000;  // bytes searched for a tag that is not in place
constexpr int64_t kCodeOffset = 447;
constexpr uint32_t kKindPage = 3;
constexpr uint32_t kShortestPage = 212;
// Block fields.
constexpr int64_t kLength = 178, kWidth = 191, kKind = 195, kXDpi = 199, kFillOrder = 204;

// Where the block searched for at `at` starts: there, one byte on, or at
// the first tag among the next 50000 bytes; -1 when there is none.
int64_t find_block(StreamRecord *stream, int64_t at) {
  uint8_t four[4];
  if (stream_read_full_at(stream, at, four, 4) == 4) {
    if (std::memcmp(four, "RSD", 3) == 0) return at;
    if (std::memcmp(four + 1, "RSD", 3) == 0) return at + 1;
  }
  auto *window = static_cast<uint8_t *>(mem_alloc(kSearchWindow));
  if (!window) return -1;
  const int64_t got = stream_read_full_at(stream, at, window, kSearchWindow);
  int64_t found = -1;
  for (int64_t i = 0; i + 3 <= got && found < 0; ++i)
    if (window[i] == 'R' && window[i + 1] == 'S' && window[i + 2] == 'D') found = at + i;
  mem_free(window);
  return found;
}

struct CodBlock {
  int64_t start;
  uint32_t length;  // of its code
  uint32_t kind;
  bool known;       // length and kind could be read
  // The next block's place: always past this one.
  int64_t next() const { return start + kCodeOffset + length; }
};

bool read_block(StreamRecord *stream, int64_t at, CodBlock *b) {
  b->start = find_block(stream, at);
  if (b->start < 0) return false;
  uint8_t length[4], kind[4];
  b->known = stream_read_full_at(stream, b->start + kLength, length, 4) == 4 &&
             stream_read_full_at(stream, b->start + kKind, kind, 4) == 4;
  b->length = b->known ? doc_le32(length) : 0;
  b->kind = b->known ? doc_le32(kind) : 0;
  return true;
}

int decode_block(const CodBlock &b, LineSink line, void *user, HeaderSink header,
                 StreamRecord *stream) {
  if (b.length < kShortestPage) return IMG_ERR_PAGE;
  uint8_t size[4], dpi[4], order;
  if (stream_read_full_at(stream, b.start + kWidth, size, 4) != 4 ||
      stream_read_full_at(stream, b.start + kXDpi, dpi, 4) != 4 ||
      stream_read_full_at(stream, b.start + kFillOrder, &order, 1) != 1)
    return IMG_ERR_READ;
  DocimagingPage page{};
  page.data_offset = b.start + kCodeOffset;
  page.width = doc_le16(size);
  page.height = doc_le16(size + 2);
  page.x_dpi = int32_t(doc_le16(dpi));
  page.y_dpi = int32_t(doc_le16(dpi + 2));
  page.compression = 4;
  page.fill_order = (order & 0x80) ? 1 : 2;
  return docimaging_decode(page, line, user, header, stream);
}

}  // namespace

extern "C" KORV_READER(cod_read) {
  if (!stream || !header || !line) return IMG_ERR_BAD_DATA;
  const int wanted = doc_page_of(first);
  int counted = -1;
  for (int64_t at = kFirstBlock;;) {
    CodBlock b;
    if (!read_block(stream, at, &b)) return IMG_ERR_PAGE;
    if (b.known && b.kind == kKindPage) ++counted;
    if (!b.known || (b.kind == kKindPage && counted == wanted))
      return decode_block(b, line, user, header, stream);
    at = b.next();
  }
}

extern "C" int cod_page_count(StreamRecord *stream) {
  if (!stream) return IMG_ERR_READ;
  int pages = 0;
  for (int64_t at = kFirstBlock; pages <= READER_PAGE_MAX;) {
    CodBlock b;
    if (!read_block(stream, at, &b) || !b.known) break;
    if (b.kind == kKindPage) ++pages;
    at = b.next();
  }
  return pages;
}
