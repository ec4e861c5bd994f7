// IOCA and MO:DCA: content probes, the structured-field walk that finds the
// image of a page (also through page tables and included resources), page
// counts and orientation.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/bilevel/ioca.h"
#include "codecs/tone/probe_read.h"
#include "core/image_info.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

// Byte i of the data, or -1 when fewer bytes were read.
int byte_at(const ProbeInput &in, size_t i) { return i < probe_length(in) ? in.bytes[i] : -1; }

constexpr int kLineEndBytes = 4;      // line-end bytes stepped over before a field
constexpr int kMaxTablePages = 0xFFFF;
constexpr int64_t kChunk = 1 << 16;

bool is_page_table(const uint8_t *six) { return six[0] == '0' && six[1] == '0' && six[2] == '0'; }

// The offset of page p in a page-table file at `base`; -1 when unreadable.
int64_t page_table_offset(StreamRecord *s, int64_t base, int p) {
  uint8_t tag[3];
  if (stream_read_full_at(s, base + 42, tag, 3) != 3) return -1;
  const int64_t h = p / 2;
  const bool long_rows = tag[0] == 'B' && tag[1] == 'G' && tag[2] == 'S';
  const int64_t at = long_rows ? h * 53 + (p & 1 ? 45 : 23) : h * 42 + (p & 1 ? 34 : 23);
  uint8_t word[4];
  if (stream_read_full_at(s, base + at, word, 4) != 4) return -1;
  return base + (int64_t(ioca_be16(word)) << 16 | ioca_be16(word + 2));
}

bool starts_with_at(StreamRecord *s, int64_t at, const char *mark, int n) {
  uint8_t got[4] = {};
  return n <= 4 && stream_read_full_at(s, at, got, n) == n && std::memcmp(got, mark, size_t(n)) == 0;
}

// Walks the fields from `from` for the first image after the begin of
// the resource named `name` (8 bytes).
int find_resource_image(StreamRecord *s, int64_t from, const uint8_t *name, IocaLocation *out);

// The image fields of the walk: 1 when `f` starts an image (out filled).
int image_at(const ModcaField &f, IocaLocation *out) {
  switch (f.id) {
    case MODCA_IMAGE_PICTURE_DATA:
      out->kind = IOCA_IN_IPD;
      out->at = f.at;
      return 1;
    case MODCA_OBJECT_DATA:
      out->kind = IOCA_OBJECT_DATA;
      out->at = f.at;
      return 1;
    case MODCA_BEGIN_IM_IMAGE:
      out->kind = IOCA_IM_IMAGE;
      out->at = f.data_at + f.data_length;
      return 1;
    default:
      return 0;
  }
}

int skip_data(StreamRecord *s, const ModcaField &f) {
  const int64_t next = f.data_at + f.data_length;
  return stream_seek(s, next, 0) == next ? 0 : IMG_ERR_READ;
}

int walk_for_page(StreamRecord *s, int64_t base, int page, IocaLocation *out) {
  if (stream_seek(s, base, 0) != base) return IMG_ERR_READ;
  int pages = 0;
  bool counted = page == 0;
  ModcaField f;
  for (;;) {
    int rc = modca_next_field(s, &f);
    if (rc < 0) return rc;
    if (rc == 0) break;
    if (f.id == MODCA_BEGIN_PAGE && ++pages == page + 1) counted = true;
    if (counted && image_at(f, out)) return 0;
    if (counted && page > 0 && f.id == MODCA_INCLUDE_OBJECT && f.data_length >= 8) {
      // The page draws a resource of the file: its image is the page's.
      uint8_t name[8];
      if (stream_read_full(s, name, 8) != 8) return IMG_ERR_READ;
      const int64_t resume = f.data_at + f.data_length;
      if (find_resource_image(s, base, name, out) == 0) return 0;
      if (stream_seek(s, resume, 0) != resume) return IMG_ERR_READ;
      continue;
    }
    if ((rc = skip_data(s, f)) < 0) return rc;
  }
  return counted ? IMG_ERR_BAD_DATA : IMG_ERR_PAGE;
}

int find_resource_image(StreamRecord *s, int64_t from, const uint8_t *name, IocaLocation *out) {
  if (stream_seek(s, from, 0) != from) return IMG_ERR_READ;
  bool inside = false;
  ModcaField f;
  for (;;) {
    int rc = modca_next_field(s, &f);
    if (rc <= 0) return rc < 0 ? rc : IMG_ERR_NOT_FOUND;
    if (f.id == MODCA_BEGIN_RESOURCE && f.data_length >= 8) {
      uint8_t got[8];
      if (stream_read_full(s, got, 8) != 8) return IMG_ERR_READ;
      inside = std::memcmp(got, name, 8) == 0;
    } else if (inside && image_at(f, out)) {
      return 0;
    }
    if ((rc = skip_data(s, f)) < 0) return rc;
  }
}

}  // namespace

// ---- Probes -----------------------------------------------------------------

// A structured-field introducer (with or without the 0x5A carriage-control
// byte in front) or a bare IOCA segment start.
bool modca_detect(const ProbeInput &in) {
  auto b = [&in](size_t i) { return byte_at(in, i); };
  if (b(2) == 0xD3 && b(3) == 0xA6 && b(4) == 0xFB) return true;
  if (b(2) == 0xD3 && b(3) == 0xA8) return true;  // a Begin field
  if (b(0) == 0x5A && b(3) == 0xD3) return true;
  if (b(2) == 0x5A && b(5) == 0xD3 && b(6) == 0xA8 && b(7) == 0xAD) return true;
  return b(0) == 0x70 && b(2) == 0x91;  // Begin Segment, then Begin Image Content
}

// A page-table file ("000") or any MO:DCA or IOCA start.
bool ica_detect(const ProbeInput &in) { return probe_begins_with(in, "000") || modca_detect(in); }

// ---- Buffers and fields ----------------------------------------------------

IocaBuffer::~IocaBuffer() { mem_free(data_); }

bool IocaBuffer::reserve(size_t more) {
  if (more <= capacity_ - used_) return true;
  if (more > (size_t(1) << 30) - used_) return false;
  size_t grown = std::max(capacity_ + capacity_ / 2, used_ + more);
  void *bigger = mem_realloc(data_, grown);
  if (!bigger) return false;
  data_ = static_cast<uint8_t *>(bigger);
  capacity_ = grown;
  return true;
}

bool IocaBuffer::append(const uint8_t *bytes, size_t n) {
  if (!reserve(n)) return false;
  if (n) std::memcpy(data_ + used_, bytes, n);
  used_ += n;
  return true;
}

int64_t IocaBuffer::append_from(StreamRecord *stream, int64_t n) {
  int64_t total = 0;
  while (total < n) {
    const int64_t want = std::min(kChunk, n - total);
    if (!reserve(size_t(want))) return -1;
    const int64_t got = stream_read_full(stream, data_ + used_, want);
    if (got <= 0) break;
    used_ += size_t(got);
    total += got;
    if (got < want) break;
  }
  return total;
}

int modca_next_field(StreamRecord *stream, ModcaField *field) {
  uint8_t b = 0;
  for (int i = 0;; ++i) {
    if (stream_read(stream, &b, 1) != 1) return 0;
    if (b == 0x5A) break;
    if ((b == 0x0D || b == 0x0A) && i < kLineEndBytes) continue;
    if (stream_seek(stream, -1, 1) < 0) return IMG_ERR_READ;
    break;
  }
  const int64_t at = stream_seek(stream, 0, 1);
  uint8_t head[MODCA_INTRODUCER_BYTES];
  if (stream_read_full(stream, head, sizeof head) != int64_t(sizeof head)) return 0;
  const int length = int(ioca_be16(head));
  if (length < MODCA_INTRODUCER_BYTES) return IMG_ERR_READ;
  field->at = at;
  field->id = ioca_be24(head + 2);
  field->length = length;
  field->data_at = at + MODCA_INTRODUCER_BYTES;
  field->data_length = length - MODCA_INTRODUCER_BYTES;
  return 1;
}

int ioca_locate(StreamRecord *stream, int64_t base, int page, IocaLocation *out) {
  if (!stream || !out || base < 0 || page < 0) return IMG_ERR_BAD_DATA;
  uint8_t six[6] = {};
  if (stream_read_full_at(stream, base, six, 6) < 2) return IMG_ERR_READ;
  out->with_5a = false;
  if (is_page_table(six)) {
    const int64_t at = page_table_offset(stream, base, page);
    if (at < 0) return IMG_ERR_PAGE;
    page = 0;
    if (starts_with_at(stream, at, "II", 2)) {
      out->kind = IOCA_TIFF;
      out->at = at;
      return 0;
    }
    base = at;
    if (stream_read_full_at(stream, base, six, 6) < 2) return IMG_ERR_READ;
    if (is_page_table(six)) return IMG_ERR_BAD_DATA;  // no table inside a table
  }
  out->with_5a = six[0] == 0x5A;
  if (six[0] == 0x70) {
    if (page != 0) return IMG_ERR_PAGE;
    out->kind = IOCA_BARE;
    out->at = base;
    return 0;
  }
  return walk_for_page(stream, base, page, out);
}

extern "C" {

int ioca_page_count(StreamRecord *stream) {
  if (!stream) return IMG_ERR_READ;
  const int64_t base = std::max<int64_t>(0, stream_seek(stream, 0, 1));
  uint8_t six[6] = {};
  if (stream_read_full_at(stream, base, six, 6) < 2) return IMG_ERR_READ;
  if (six[0] == 0x70 && six[1] == 0x00) return 1;
  int pages = 0;
  if (is_page_table(six)) {
    for (; pages < kMaxTablePages; ++pages) {
      const int64_t at = page_table_offset(stream, base, pages);
      if (at < 0) break;
      const uint8_t start[3] = {0x70, 0x00, 0x91};
      uint8_t got[3] = {};
      const bool ioca = stream_read_full_at(stream, at, got, 3) == 3 && !std::memcmp(got, start, 3);
      if (!ioca && !starts_with_at(stream, at, "II", 2)) break;
    }
    return std::max(pages, 1);
  }
  if (stream_seek(stream, base, 0) != base) return IMG_ERR_READ;
  ModcaField f;
  while (modca_next_field(stream, &f) > 0 && pages < READER_PAGE_MAX + 1) {
    if (f.id == MODCA_BEGIN_PAGE) ++pages;
    if (skip_data(stream, f) < 0) break;
  }
  return std::max(pages, 1);
}

// The first bytes of the X and Y orientation of an Object Area Position.
static int area_orientation(StreamRecord *stream, const ModcaField &f, int *x, int *y) {
  uint8_t d[12];
  if (f.data_length < 12 || stream_read_full(stream, d, 12) != 12) return IMG_ERR_READ;
  *x = d[8];
  *y = d[10];
  return 0;
}

int modca_orientation(StreamRecord *stream) {
  if (!stream) return IMG_ERR_READ;
  const int64_t base = std::max<int64_t>(0, stream_seek(stream, 0, 1));
  if (starts_with_at(stream, base, "\x70\x00", 2)) return 0;
  if (stream_seek(stream, base, 0) != base) return IMG_ERR_READ;
  ModcaField f;
  while (modca_next_field(stream, &f) > 0 && f.id != MODCA_END_DOCUMENT) {
    if (f.id == MODCA_OBJECT_AREA_POSITION) {
      int x, y;
      if (area_orientation(stream, f, &x, &y) < 0) return 0;
      if (x == 0x2D && y == 0x5A) return 270;
      return x == 0x00 && y == 0x2D ? 90 : 0;
    }
    if (skip_data(stream, f) < 0) break;
  }
  return 0;
}

int modca_orientation_page(StreamRecord *stream, int page) {
  if (!stream) return IMG_ERR_READ;
  if (page < 0) return IMG_ERR_PAGE;
  const int64_t base = std::max<int64_t>(0, stream_seek(stream, 0, 1));
  if (stream_seek(stream, base, 0) != base) return IMG_ERR_READ;
  int pages = 0;
  ModcaField f;
  while (modca_next_field(stream, &f) > 0) {
    if (f.id == MODCA_PAGE_DESCRIPTOR) ++pages;
    if (pages == page + 1 && f.id == MODCA_OBJECT_AREA_POSITION) {
      int x, y;
      if (area_orientation(stream, f, &x, &y) < 0) return 0;
      return x == 0x2D && y == 0x5A ? 90 : 0;
    }
    if (pages > page + 1 || skip_data(stream, f) < 0) break;
  }
  return pages > page ? 0 : IMG_ERR_PAGE;
}

}  // extern "C"
