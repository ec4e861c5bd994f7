// MAG: pages of T.6 code, least significant bit first, at 300 dpi. The file
// header holds the first page's size and the place of its code (offset,
// length); each later page's header starts where the previous page's code
// ends.
#include "codecs/bilevel/docimaging.h"
#include "core/readers.h"
#include "core/stream.h"

namespace {

constexpr int32_t kDpi = 300;
// File header: size and entry, and the second layout used when the first
// size is 0 by 0.
constexpr int64_t kSize = 155, kEntry = 249, kSizeAlt = 167, kEntryAlt = 261;
// Page header: size at +6, entry at +100.
constexpr int64_t kPageSize = 6, kPageEntry = 100;

struct MagEntry {
  int64_t offset, length;  // signed 32-bit values as stored
  bool usable() const { return offset >= 1 && length >= 1; }
  // Where the next page's header starts.
  int64_t next_header() const { return offset + length; }
};

bool read_entry(DocReader &in, int64_t at, MagEntry *e) {
  uint8_t b[8];
  if (!in.read(at, b, 8)) return false;
  e->offset = int32_t(doc_le32(b));
  e->length = int32_t(doc_le32(b + 4));
  return true;
}

bool read_size(DocReader &in, int64_t at, int64_t *width, int64_t *height) {
  uint8_t b[4];
  if (!in.read(at, b, 4)) return false;
  *width = doc_le16(b);
  *height = doc_le16(b + 2);
  return true;
}

// Steps from a page to the next: its header must lie past the previous
// one, so a chain that turns back on itself ends instead of going round.
bool next_page(DocReader &in, MagEntry *e, int64_t *header_at) {
  if (!e->usable() || e->next_header() <= *header_at) return false;
  *header_at = e->next_header();
  return read_entry(in, *header_at + kPageEntry, e);
}

}  // namespace

extern "C" KORV_READER(mag_read) {
  if (!stream || !header || !line) return IMG_ERR_BAD_DATA;
  const int page_number = doc_page_of(first);
  DocReader in(stream);
  DocimagingPage page{};
  MagEntry entry{};
  if (!read_size(in, kSize, &page.width, &page.height)) return IMG_ERR_READ;
  const bool alternate = page.width == 0 && page.height == 0;
  if (alternate && !read_size(in, kSizeAlt, &page.width, &page.height)) return IMG_ERR_READ;
  if (!read_entry(in, alternate ? kEntryAlt : kEntry, &entry)) return IMG_ERR_READ;
  int64_t header_at = 0;
  for (int k = 0; k < page_number; ++k) {
    if (!next_page(in, &entry, &header_at) ||
        !read_size(in, header_at + kPageSize, &page.width, &page.height))
      return IMG_ERR_PAGE;
  }
  if (!entry.usable() || page.width < 1) return IMG_ERR_PAGE;
  page.data_offset = entry.offset;
  page.x_dpi = page.y_dpi = kDpi;
  page.compression = 4;
  page.fill_order = 2;
  return docimaging_decode(page, line, user, header, stream);
}

extern "C" int mag_page_count(StreamRecord *stream) {
  if (!stream) return IMG_ERR_READ;
  DocReader in(stream);
  MagEntry entry{};
  if (!read_entry(in, kEntry, &entry)) return 0;
  if (entry.length == 0 && !read_entry(in, kEntryAlt, &entry)) return 0;
  int pages = 0;
  int64_t header_at = 0;
  while (entry.usable() && pages <= READER_PAGE_MAX) {
    ++pages;
    if (!next_page(in, &entry, &header_at)) break;
  }
  return pages;
}
