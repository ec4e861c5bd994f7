// DCX: a table of page offsets in front of PCX pages. Reading a page,
// counting pages, writing a page (save code 11) and moving whole pages in
// and out of a file.
#include <cstring>

#include "codecs/bilevel/doc_raster.h"
#include "codecs/bilevel/pcx.h"
#include "core/memory.h"
#include "core/page_ops.h"
#include "core/readers.h"
#include "core/stream.h"
#include "core/writers.h"

namespace {

constexpr int kEntryBytes = 4;
constexpr int kChunkEntries = 256;
// Entries of the table a new file gets, its terminator's included.
constexpr int kNewTableEntries = DCX_TABLE_BYTES / kEntryBytes - 1;

uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool write_entry(StreamRecord *s, int64_t at, uint32_t value) {
  uint8_t b[kEntryBytes];
  put32(b, value);
  return stream_seek(s, at, 0) >= 0 && stream_write(s, b, kEntryBytes) == kEntryBytes;
}

// Where the next page of the DCX at `start` goes, and the table entry that
// will point at it. The table is written only once the page is: a page
// that fails leaves no entry behind.
struct PagePlan {
  int64_t start;   // the DCX's first byte
  int64_t entry;   // the entry to fill, or -1 for a new table
  int64_t page;    // where the page goes
};

// IMG_ERR_BAD_DATA for data that is no DCX (it is not written over),
// IMG_ERR_WRITE for a table without room for the entry and a 0 entry
// behind it.
int plan_page(StreamRecord *s, int64_t start, PagePlan *plan) {
  const int64_t end = stream_size(s);
  plan->start = start;
  int room = 0;
  const int pages = end > start ? dcx_read_table(s, start, nullptr, READER_PAGE_MAX + 1, &room)
                                : IMG_ERR_READ;
  if (pages == IMG_ERR_READ) {  // a new file: the table, then the page behind it
    plan->entry = -1;
    plan->page = start + DCX_TABLE_BYTES;
    return 0;
  }
  if (pages < 0) return pages;
  if (pages + 1 >= room || end - start > int64_t(UINT32_MAX)) return IMG_ERR_WRITE;
  plan->entry = start + kEntryBytes * (1 + int64_t(pages));
  plan->page = end;
  return 0;
}

// Points the table at the page written where the plan said.
int commit_page(StreamRecord *s, const PagePlan &plan) {
  if (plan.entry >= 0) {
    const uint32_t at = uint32_t(plan.page - plan.start);
    return write_entry(s, plan.entry, at) && write_entry(s, plan.entry + kEntryBytes, 0)
               ? 0
               : IMG_ERR_WRITE;
  }
  uint8_t table[DCX_TABLE_BYTES] = {};
  put32(table, DCX_MAGIC);
  put32(table + kEntryBytes, DCX_TABLE_BYTES);
  return stream_seek(s, plan.start, 0) >= 0 &&
                 stream_write(s, table, DCX_TABLE_BYTES) == DCX_TABLE_BYTES
             ? 0
             : IMG_ERR_WRITE;
}

// Offset of page `page` of the DCX at `base` (relative to the base), or
// IMG_ERR_BAD_DATA / IMG_ERR_PAGE.
int64_t page_offset(StreamRecord *s, int64_t base, int page, int *pages_out = nullptr,
                    uint32_t *offsets = nullptr, int capacity = 0) {
  uint32_t one[1];
  int room = 0;
  const int pages = offsets ? dcx_read_table(s, base, offsets, capacity, &room)
                            : dcx_read_table(s, base, nullptr, page + 1, &room);
  if (pages < 0) return pages == IMG_ERR_READ ? IMG_ERR_BAD_DATA : pages;
  if (pages_out) *pages_out = pages;
  if (page >= pages) return IMG_ERR_PAGE;
  if (offsets) return offsets[page];
  if (stream_read_full_at(s, base + kEntryBytes * (1 + int64_t(page)), one, kEntryBytes) != kEntryBytes)
    return IMG_ERR_PAGE;
  return le32(reinterpret_cast<uint8_t *>(one));
}

}  // namespace

int dcx_read_table(StreamRecord *s, int64_t base, uint32_t *offsets, int capacity, int *room) {
  uint8_t chunk[kChunkEntries * kEntryBytes];
  const int64_t got = stream_read_full_at(s, base, chunk, kEntryBytes);
  if (got <= 0) return IMG_ERR_READ;
  if (got != kEntryBytes || le32(chunk) != DCX_MAGIC) return IMG_ERR_BAD_DATA;
  // The table ends where the first page begins.
  int64_t limit = kNewTableEntries + 1;
  int pages = 0;
  for (int64_t at = base + kEntryBytes; pages < capacity && pages < limit;) {
    const int64_t n = stream_read_full_at(s, at, chunk, sizeof chunk) / kEntryBytes;
    if (n <= 0) break;
    int64_t i = 0;
    for (; i < n && pages < capacity && pages < limit; ++i) {
      const uint32_t v = le32(chunk + kEntryBytes * i);
      if (v == 0) break;
      if (pages == 0) limit = v > kEntryBytes ? (int64_t(v) - kEntryBytes) / kEntryBytes : 0;
      if (pages < limit) {
        if (offsets) offsets[pages] = v;
        ++pages;
      }
    }
    if (i < n || n < kChunkEntries) break;
    at += n * kEntryBytes;
  }
  if (room) *room = int(limit < INT32_MAX ? limit : INT32_MAX);
  return pages;
}

extern "C" KORV_READER(dcx_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int page = 0;
  int64_t base = first;
  if (first & READER_PAGE_FLAG) {
    page = int(first & READER_PAGE_MAX);
    base = stream_seek(stream, 0, 1);
    if (base < 0) return IMG_ERR_READ;
  }
  const int64_t at = page_offset(stream, base, page);
  if (at < 0) return int(at);
  if (base + at >= int64_t(READER_PAGE_FLAG)) return IMG_ERR_PAGE;
  return pcx_read(uint32_t(base + at), line, user, header, stream);
}

extern "C" int dcx_page_count(StreamRecord *stream) {
  if (!stream) return IMG_ERR_READ;
  const int64_t base = stream_seek(stream, 0, 1);
  if (base < 0) return IMG_ERR_READ;
  const int pages = dcx_read_table(stream, base, nullptr, READER_PAGE_MAX + 1, nullptr);
  return pages == IMG_ERR_READ ? IMG_ERR_BAD_DATA : pages;
}

extern "C" KORV_WRITER(dcx_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  if (header->bits == 16 || header->bits >= 32) return IMG_ERR_DEPTH;
  const int64_t start = stream_seek(stream, 0, 1);
  if (start < 0) return IMG_ERR_WRITE;
  PagePlan plan;
  int rc = plan_page(stream, start, &plan);
  if (rc < 0) return rc;
  if (stream_seek(stream, plan.page, 0) < 0) return IMG_ERR_WRITE;
  rc = pcx_write(stream, header, source, frame);
  if (rc < 0) return rc;
  return commit_page(stream, plan);
}

int dcx_append_page(StreamRecord *file, const uint8_t *page, uint32_t length) {
  if (!file || !page) return IMG_ERR_BAD_DATA;
  // The block is one PCX image.
  if (length < PCX_HEADER_BYTES || page[0] != 0x0A || page[2] != 1 || length > INT32_MAX)
    return IMG_ERR_BAD_DATA;
  PagePlan plan;
  const int rc = plan_page(file, 0, &plan);
  if (rc < 0) return rc;
  if (stream_seek(file, plan.page, 0) < 0 || stream_write(file, page, int(length)) != int(length))
    return IMG_ERR_WRITE;
  return commit_page(file, plan);
}

uint8_t *dcx_extract_page(StreamRecord *doc, int page, int *result) {
  int ignored = 0;
  if (!result) result = &ignored;
  if (!doc || page < 0 || page > READER_PAGE_MAX) {
    *result = IMG_ERR_PAGE;
    return nullptr;
  }
  ZeroedBlock table;
  if (!table.allocate(uint64_t(READER_PAGE_MAX + 1) * sizeof(uint32_t))) {
    *result = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
  auto *offsets = reinterpret_cast<uint32_t *>(table.data());
  int pages = 0;
  const int64_t at = page_offset(doc, 0, page, &pages, offsets, READER_PAGE_MAX + 1);
  const int64_t size = stream_extent(doc);
  if (at < 0 || at >= size) {
    *result = at < 0 ? int(at) : IMG_ERR_PAGE;
    return nullptr;
  }
  // The page runs to the next page that follows it, or to the end.
  int64_t end = size;
  for (int i = 0; i < pages; ++i)
    if (offsets[i] > at && offsets[i] < end) end = offsets[i];
  const int64_t n = end - at;
  auto *block = n <= INT32_MAX ? static_cast<uint8_t *>(mem_alloc(size_t(n))) : nullptr;
  if (!block) {
    *result = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
  if (stream_read_full_at(doc, at, block, n) != n) {
    mem_free(block);
    *result = IMG_ERR_READ;
    return nullptr;
  }
  *result = int(n);
  return block;
}
