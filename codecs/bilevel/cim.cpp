// CIM: a table of 8-byte page entries from 88 on, each leading with the
// big-endian offset of the page's IOCA image segment, which the IOCA reader
// decodes.
#include "codecs/bilevel/docimaging.h"
#include "core/readers.h"
#include "core/stream.h"

#pragma weak ioca_read

namespace {

constexpr int64_t kTable = 88;
constexpr int64_t kEntryBytes = 8;

// The segment offset of page n's entry, or -1 when the entry or the four
// bytes at its offset cannot be read; *segment says whether they open an
// IOCA segment.
int64_t page_segment(DocReader &in, int n, bool *segment) {
  *segment = false;
  uint8_t entry[4], mark[4];
  if (!in.read(kTable + kEntryBytes * n, entry, 4)) return -1;
  const int64_t at = doc_be32(entry);
  if (!in.read(at, mark, 4)) return -1;
  *segment = doc_is_ioca_segment(mark);
  return at;
}

}  // namespace

extern "C" KORV_READER(cim_read) {
  if (!stream || !header || !line) return IMG_ERR_BAD_DATA;
  const int n = doc_page_of(first);
  DocReader in(stream);
  bool segment;
  const int64_t at = page_segment(in, n, &segment);
  if (!segment) return n > 0 ? IMG_ERR_PAGE : IMG_ERR_BAD_DATA;
  if (at >= int64_t(READER_PAGE_FLAG)) return IMG_ERR_PAGE;  // no offset argument reaches it
  if (!ioca_read) return IMG_ERR_UNKNOWN;
  return ioca_read(uint32_t(at), line, user, header, stream);
}

extern "C" int cim_page_count(StreamRecord *stream) {
  if (!stream) return IMG_ERR_READ;
  DocReader in(stream);
  int pages = 0;
  bool segment = true;
  while (pages <= READER_PAGE_MAX && page_segment(in, pages, &segment) >= 0 && segment) ++pages;
  return pages;
}
