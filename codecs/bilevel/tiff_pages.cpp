// Questions about a TIFF answered without decoding it (page count,
// orientation, embedded profile, the geometry of privately coded pages) and
// whole pages moved between TIFFs: one page extracted into a one-page
// little-endian TIFF, and a one-page TIFF appended to the chain of another.
// Every offset is taken relative to the stream's position on entry.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "codecs/bilevel/tiff_read.h"
#include "codecs/bilevel/tiff_write_layout.h"
#include "core/image_info.h"
#include "core/memory.h"
#include "core/page_ops.h"
#include "core/readers.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

constexpr int kQueryMaxEntries = 1000;
constexpr TiffWalkBounds kQueryBounds{3, kQueryMaxEntries, 3, kQueryMaxEntries};
constexpr int kProbeMaxEntries = TIFF_MAX_ENTRIES;
constexpr TiffWalkBounds kProbeBounds{0, kProbeMaxEntries, 5, 500};
// The largest profile read from a file.
constexpr uint32_t kMaxProfileBytes = 64u << 20;
constexpr int kIocaPrivate = 23456;

enum : uint16_t {
  kStripOffsets = 273,
  kStripByteCounts = 279,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kSubIfds = 330,
  kJpegInterchange = 513,
  kJpegInterchangeLength = 514,
  kJpegQTables = 519,
  kJpegDcTables = 520,
  kJpegAcTables = 521,
  kIccProfile = 34675,
  kExifIfd = 34665,
  kGpsIfd = 34853,
  kInteropIfd = 40965,
};

uint16_t get16(const uint8_t *p, bool big) {
  return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}
uint32_t get32(const uint8_t *p, bool big) {
  return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
             : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
void put16(uint8_t *p, uint32_t v, bool big = false) {
  p[big ? 1 : 0] = uint8_t(v);
  p[big ? 0 : 1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v, bool big = false) {
  for (int i = 0; i < 4; ++i) p[big ? 3 - i : i] = uint8_t(v >> (8 * i));
}

// The TIFF at a stream's position: its byte order and bounds.
class TiffSource {
 public:
  // 0, or IMG_ERR_UNKNOWN for a stream that does not hold a TIFF there.
  int open(StreamRecord *stream) {
    stream_ = stream;
    const int64_t base = stream_seek(stream, 0, 1);
    const int64_t end = stream_extent(stream);
    if (base < 0 || base > 0xFFFFFFFFll) return IMG_ERR_UNKNOWN;
    base_ = base;
    size_ = end > base ? uint64_t(end - base) : 0;
    uint8_t head[8];
    if (!read(0, head, 8)) return IMG_ERR_UNKNOWN;
    if (head[0] == 'I' && head[1] == 'I') {
      big_ = false;
    } else if (head[0] == 'M' && head[1] == 'M') {
      big_ = true;
    } else {
      return IMG_ERR_UNKNOWN;
    }
    first_ifd_ = get32(head + 4, big_);
    return 0;
  }
  bool read(uint64_t offset, void *out, uint64_t n) const {
    if (offset > size_ || n > size_ - offset) return false;
    return stream_read_full_at(stream_, base_ + int64_t(offset), out, int64_t(n)) == int64_t(n);
  }
  bool u16(uint64_t offset, uint32_t *v) const {
    uint8_t b[2];
    if (!read(offset, b, 2)) return false;
    *v = get16(b, big_);
    return true;
  }
  bool u32(uint64_t offset, uint32_t *v) const {
    uint8_t b[4];
    if (!read(offset, b, 4)) return false;
    *v = get32(b, big_);
    return true;
  }
  // A page record whose reads are bounded by this source.
  void prime(TiffPageInfo *p) const {
    std::memset(p, 0, sizeof *p);
    p->base_offset = uint32_t(base_);
    p->file_size = size_;
    p->byte_order = big_ ? TIFF_MARK_MM : TIFF_MARK_II;
  }
  StreamRecord *stream() const { return stream_; }
  bool big() const { return big_; }
  uint32_t first_ifd() const { return first_ifd_; }
  uint64_t size() const { return size_; }
  int64_t base() const { return base_; }

 private:
  StreamRecord *stream_ = nullptr;
  int64_t base_ = 0;
  uint64_t size_ = 0;
  bool big_ = false;
  uint32_t first_ifd_ = 0;
};

// A page record and entry buffer that free themselves.
struct PageQuery {
  TiffPageInfo *page = nullptr;
  TiffIfdEntry *entries = nullptr;
  int count = 0;
  ~PageQuery() {
    if (page) {
      mem_free(page->strip_offsets);
      mem_free(page->strip_counts);
    }
    mem_free(page);
    mem_free(entries);
  }
  bool allocate(int max_entries) {
    page = static_cast<TiffPageInfo *>(mem_alloc(sizeof(TiffPageInfo)));
    entries = static_cast<TiffIfdEntry *>(mem_alloc(sizeof(TiffIfdEntry) * size_t(max_entries)));
    return page && entries;
  }
  // Walks to `target` with the bounds; the walk's result.
  int walk(const TiffSource &src, uint32_t target, const TiffWalkBounds &bounds) {
    src.prime(page);
    return tiff_walk(src.stream(), page, entries, src.first_ifd(), 0, target, bounds, &count);
  }
  const TiffIfdEntry *find(uint16_t tag) const {
    for (int i = 0; i < count; ++i)
      if (entries[i].tag == tag) return &entries[i];
    return nullptr;
  }
};

int degrees_of(int orientation) {
  switch (orientation) {
    case 1: return 0;
    case 6: return 90;
    case 3: return 180;
    case 8: return 270;
    default: return orientation;
  }
}

// ---- Page layout of an extracted page ---------------------------------------------

// Bytes of one value of an entry type; 0 for a type classic TIFF lacks.
int type_size(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// Converts `n` bytes of values of `type` from one byte order to the other
// in place when they differ.
void values_to_order(uint8_t *v, uint64_t n, uint16_t type, bool from_big, bool to_big) {
  if (from_big == to_big) return;
  int unit = type_size(type);
  if (type == 5 || type == 10) unit = 4;  // two LONGs
  if (unit <= 1) return;
  for (uint64_t i = 0; i + uint64_t(unit) <= n; i += uint64_t(unit)) std::reverse(v + i, v + i + unit);
}

// One page laid out as its IFD followed by its values and its data, every
// offset in it relative to the IFD's start; `fixups` lists the positions
// of the 32-bit fields that hold such offsets.
// The page keeps the big-endian order only where its data depends on it.
struct PageImage {
  std::vector<uint8_t> bytes;
  std::vector<size_t> fixups;
  bool big = false;
  // Places the page so that its IFD lands at file offset `at`.
  void relocate(uint32_t at) {
    for (size_t f : fixups) put32(&bytes[f], get32(&bytes[f], big) + at, big);
  }
};

enum class EntryKind { Plain, StripOffsets, StripCounts, Pointers };

struct OutEntry {
  uint16_t tag, type;
  uint32_t count;
  EntryKind kind = EntryKind::Plain;
  uint8_t inline_value[4] = {};
  std::vector<uint8_t> data;  // out-of-line values, little-endian
};

// Reads the 32-bit (or 16-bit) array of an entry: strip offsets and counts,
// the old-style JPEG table offsets. A count of 1 is the value field itself.
bool read_u32_array(const TiffSource &src, const uint8_t *raw, std::vector<uint32_t> *out) {
  const bool big = src.big();
  const uint16_t type = get16(raw + 2, big);
  const uint32_t count = get32(raw + 4, big);
  if (type != 3 && type != 4) return false;
  const int size = type == 3 ? 2 : 4;
  if (uint64_t(count) * uint64_t(size) > src.size()) return false;
  out->resize(count);
  if (uint64_t(count) * uint64_t(size) <= 4) {
    for (uint32_t i = 0; i < count; ++i)
      (*out)[i] = size == 2 ? get16(raw + 8 + 2 * i, big) : get32(raw + 8, big);
    return true;
  }
  std::vector<uint8_t> v(size_t(count) * size_t(size));
  if (!src.read(get32(raw + 8, big), v.data(), v.size())) return false;
  for (uint32_t i = 0; i < count; ++i)
    (*out)[i] = size == 2 ? get16(&v[size_t(i) * 2], big) : get32(&v[size_t(i) * 4], big);
  return true;
}

// Bytes of an old-style JPEG table at `offset`: 64 for quantisation, the 16
// counts and their symbols for Huffman tables; 0 when it is not in the file.
uint64_t jpeg_table_bytes(const TiffSource &src, uint16_t tag, uint32_t offset) {
  uint64_t n = 64;
  if (tag != kJpegQTables) {
    uint8_t counts[16];
    if (!src.read(offset, counts, 16)) return 0;
    n = 16;
    for (uint8_t c : counts) n += c;
  }
  return uint64_t(offset) + n <= src.size() ? n : 0;
}

bool pointer_tag(uint16_t tag) {
  return tag == kJpegInterchange || tag == kJpegQTables || tag == kJpegDcTables ||
         tag == kJpegAcTables;
}

// Lays out page `page` of the TIFF in `src`. 0, IMG_ERR_PAGE when the chain
// ends first, IMG_ERR_BAD_DATA when the page cannot be read.
int build_page(const TiffSource &src, int page, PageImage *out) {
  const bool big = src.big();
  std::unordered_set<uint32_t> seen;
  uint32_t offset = src.first_ifd();
  std::vector<uint8_t> raw;
  for (int index = 0;; ++index) {
    uint32_t n;
    if (!src.u16(offset, &n) || n == 0) return index == 0 ? IMG_ERR_BAD_DATA : IMG_ERR_PAGE;
    raw.resize(size_t(n) * 12);
    if (!src.read(uint64_t(offset) + 2, raw.data(), raw.size())) return IMG_ERR_BAD_DATA;
    if (index == page) break;
    seen.insert(offset);
    uint32_t next;
    if (!src.u32(uint64_t(offset) + 2 + raw.size(), &next)) return IMG_ERR_BAD_DATA;
    if (next == 0 || seen.count(next)) return IMG_ERR_PAGE;
    offset = next;
  }
  // Entries in ascending tag order, as every reader wants them.
  std::vector<const uint8_t *> order;
  for (size_t i = 0; i < raw.size() / 12; ++i) order.push_back(&raw[i * 12]);
  std::stable_sort(order.begin(), order.end(), [big](const uint8_t *a, const uint8_t *b) {
    return get16(a, big) < get16(b, big);
  });

  // The strips (or tiles), each bounded by the file.
  const uint8_t *offsets_raw = nullptr, *counts_raw = nullptr;
  for (const uint8_t *e : order) {
    const uint16_t tag = get16(e, big);
    if ((tag == kStripOffsets || tag == kTileOffsets) && !offsets_raw) offsets_raw = e;
    if ((tag == kStripByteCounts || tag == kTileByteCounts) && !counts_raw) counts_raw = e;
  }
  if (!offsets_raw) counts_raw = nullptr;  // byte counts of no strips are dropped
  std::vector<uint32_t> strip_at, strip_bytes;
  if (offsets_raw && !read_u32_array(src, offsets_raw, &strip_at)) return IMG_ERR_BAD_DATA;
  if (offsets_raw && (!counts_raw || !read_u32_array(src, counts_raw, &strip_bytes) ||
                      strip_bytes.size() != strip_at.size()))
    return IMG_ERR_BAD_DATA;
  uint64_t data_end = 0, data_total = 0;
  for (size_t i = 0; i < strip_at.size(); ++i) {
    const uint64_t at = std::min<uint64_t>(strip_at[i], src.size());
    strip_bytes[i] = uint32_t(std::min<uint64_t>(strip_bytes[i], src.size() - at));
    data_end = std::max<uint64_t>(data_end, at + strip_bytes[i]);
    data_total += strip_bytes[i];
  }
  // Strips sharing their data are copied once each: a bound keeps a
  // hostile table from growing the page without limit.
  if (data_total > 64 * src.size() + (1u << 20)) return IMG_ERR_BAD_DATA;

  // Samples wider than a byte are stored in the file's byte order: a
  // big-endian page keeps that order unless its strips are uncompressed,
  // whose samples are swapped instead.
  uint32_t sample_bits = 1, compression = 1;
  for (const uint8_t *e : order) {
    std::vector<uint32_t> v;
    const uint16_t tag = get16(e, big);
    if ((tag == 258 || tag == 259) && read_u32_array(src, e, &v) && !v.empty())
      (tag == 258 ? sample_bits : compression) = v[0];
  }
  const bool wide = big && sample_bits > 8;
  const bool ob = wide && compression != 1;
  const int swap_unit = wide && !ob && (sample_bits == 16 || sample_bits == 32 || sample_bits == 64)
                            ? int(sample_bits / 8) : 0;
  out->big = ob;

  std::vector<OutEntry> list;
  uint32_t jpeg_length = 0;
  bool has_length = false;
  for (const uint8_t *e : order) {
    OutEntry o;
    o.tag = get16(e, big);
    o.type = get16(e + 2, big);
    o.count = get32(e + 4, big);
    const uint32_t value = get32(e + 8, big);
    // Links to other directories would point into nothing.
    if (o.tag == kSubIfds || o.tag == kExifIfd || o.tag == kGpsIfd || o.tag == kInteropIfd ||
        o.type == 13)
      continue;
    const int size = type_size(o.type);
    if (size == 0 || o.count == 0) continue;
    if (e == offsets_raw || e == counts_raw) {
      o.type = TIFF_LONG;
      o.kind = e == offsets_raw ? EntryKind::StripOffsets : EntryKind::StripCounts;
      if (o.kind == EntryKind::StripCounts) {
        if (o.count == 1) put32(o.inline_value, strip_bytes[0], ob);
        else {
          o.data.resize(size_t(o.count) * 4);
          for (uint32_t k = 0; k < o.count; ++k) put32(&o.data[size_t(k) * 4], strip_bytes[k], ob);
        }
      } else if (o.count > 1) {
        o.data.resize(size_t(o.count) * 4);
      }
      list.push_back(std::move(o));
      continue;
    }
    if (o.tag == kStripOffsets || o.tag == kTileOffsets || o.tag == kStripByteCounts ||
        o.tag == kTileByteCounts)
      continue;  // a second strip table
    const uint64_t total = uint64_t(o.count) * uint64_t(size);
    if (total <= 4) {
      std::memcpy(o.inline_value, e + 8, 4);
      values_to_order(o.inline_value, total, o.type, big, ob);
    } else {
      if (total > src.size()) continue;
      o.data.resize(size_t(total));
      if (!src.read(value, o.data.data(), total)) continue;
      values_to_order(o.data.data(), total, o.type, big, ob);
    }
    if (o.tag == kJpegInterchangeLength && o.count == 1 && (o.type == 3 || o.type == 4)) {
      jpeg_length = o.type == 3 ? get16(o.inline_value, ob) : get32(o.inline_value, ob);
      has_length = true;
    }
    if (pointer_tag(o.tag) && o.type == TIFF_LONG) o.kind = EntryKind::Pointers;
    list.push_back(std::move(o));
  }

  std::vector<uint8_t> &b = out->bytes;
  const size_t n = list.size();
  b.assign(2 + 12 * n + 4, 0);
  put16(&b[0], uint32_t(n), ob);
  auto align = [&b] {
    if (b.size() & 1) b.push_back(0);
  };
  // Position of each entry's value field and of its out-of-line values.
  std::vector<size_t> field(n), values(n, 0);
  for (size_t i = 0; i < n; ++i) {
    uint8_t *e = &b[2 + 12 * i];
    put16(e, list[i].tag, ob);
    put16(e + 2, list[i].type, ob);
    put32(e + 4, list[i].count, ob);
    std::memcpy(e + 8, list[i].inline_value, 4);
    field[i] = 2 + 12 * i + 8;
  }
  for (size_t i = 0; i < n; ++i) {
    if (list[i].data.empty()) continue;
    align();
    values[i] = b.size();
    put32(&b[field[i]], uint32_t(b.size()), ob);
    out->fixups.push_back(field[i]);
    b.insert(b.end(), list[i].data.begin(), list[i].data.end());
  }
  // The field that holds element k of entry i's offsets.
  auto element = [&](size_t i, uint32_t k) {
    return list[i].count == 1 ? field[i] : values[i] + 4 * size_t(k);
  };
  // Data the old-style JPEG fields point at: tables and the stream.
  uint64_t pointed = 0;
  for (size_t i = 0; i < n; ++i) {
    if (list[i].kind != EntryKind::Pointers) continue;
    for (uint32_t k = 0; k < list[i].count; ++k) {
      const size_t f = element(i, k);
      const uint32_t at = get32(&b[f], ob);
      uint64_t bytes;
      if (list[i].tag != kJpegInterchange) bytes = jpeg_table_bytes(src, list[i].tag, at);
      else if (has_length) bytes = at < src.size() ? std::min<uint64_t>(jpeg_length, src.size() - at) : 0;
      else bytes = data_end > at ? data_end - at : 0;  // the stream runs through the strips
      // The data of every old-style JPEG pointer is copied too: a real page
      // has a stream and a few tables, together less than the file.
      pointed += bytes;
      if (pointed > 2 * src.size() + 65536) return IMG_ERR_BAD_DATA;
      align();
      const size_t position = b.size();
      b.resize(position + size_t(bytes));
      if (bytes && !src.read(at, &b[position], bytes)) std::memset(&b[position], 0, size_t(bytes));
      put32(&b[f], uint32_t(position), ob);
      out->fixups.push_back(f);
    }
  }
  // The strips, in order.
  for (size_t i = 0; i < n; ++i) {
    if (list[i].kind != EntryKind::StripOffsets) continue;
    for (uint32_t k = 0; k < list[i].count && k < strip_at.size(); ++k) {
      const size_t position = b.size();
      b.resize(position + strip_bytes[k]);
      if (strip_bytes[k] && !src.read(strip_at[k], &b[position], strip_bytes[k])) return IMG_ERR_BAD_DATA;
      for (size_t u = 0; swap_unit && u + size_t(swap_unit) <= strip_bytes[k]; u += size_t(swap_unit))
        std::reverse(&b[position + u], &b[position + u + size_t(swap_unit)]);
      const size_t f = element(i, k);
      put32(&b[f], uint32_t(position), ob);
      out->fixups.push_back(f);
    }
  }
  if (b.size() > 0x7FFF0000u) return IMG_ERR_BAD_DATA;
  return 0;
}

}  // namespace

extern "C" int tiff_page_count(StreamRecord *stream) {
  if (!stream) return IMG_ERR_BAD_DATA;
  TiffSource src;
  if (src.open(stream) < 0) return IMG_ERR_BAD_DATA;
  // Every directory met is remembered: a loop of any length ends the count.
  std::unordered_set<uint32_t> seen;
  uint32_t offset = src.first_ifd();
  int pages = 1;
  for (;;) {
    seen.insert(offset);
    uint32_t n, next;
    if (!src.u16(offset, &n) || !src.u32(uint64_t(offset) + 2 + 12 * uint64_t(n), &next)) break;
    if (next == 0 || seen.count(next)) break;
    uint32_t later;
    if (!src.u16(next, &later) || later < 5 || later > 500) break;
    ++pages;
    offset = next;
  }
  return pages;
}

extern "C" int tiff_orientation(StreamRecord *stream) {
  if (!stream) return IMG_ERR_BAD_DATA;
  TiffSource src;
  if (src.open(stream) < 0) return IMG_ERR_BAD_DATA;
  PageQuery q;
  if (!q.allocate(0xFFFF)) return IMG_ERR_NO_MEMORY;
  const int rc = q.walk(src, 0, TiffWalkBounds{0, 0xFFFF, 0, 0xFFFF});
  if (rc < 0) return rc;
  return degrees_of(q.page->orientation);
}

extern "C" int tiff_orientation_page(StreamRecord *stream, int page) {
  if (!stream || page < 0) return IMG_ERR_BAD_DATA;
  TiffSource src;
  if (src.open(stream) < 0) return IMG_ERR_BAD_DATA;
  PageQuery q;
  if (!q.allocate(kQueryMaxEntries)) return IMG_ERR_NO_MEMORY;
  const int rc = q.walk(src, uint32_t(page), kQueryBounds);
  if (rc < 0) return rc;
  return degrees_of(q.page->orientation);
}

extern "C" void *tiff_get_icc_profile(StreamRecord *stream, int page, int *length) {
  int local;
  if (!length) length = &local;
  *length = 0;
  if (!stream || page < 0) return nullptr;
  TiffSource src;
  if (src.open(stream) < 0) return nullptr;
  PageQuery q;
  if (!q.allocate(kQueryMaxEntries) || q.walk(src, uint32_t(page), kQueryBounds) < 0) return nullptr;
  const TiffIfdEntry *e = q.find(kIccProfile);
  if (!e || !(e->type == TIFF_ASCII || e->count > 4)) return nullptr;
  // The profile must lie whole in the file and within a sane size.
  if (e->count > kMaxProfileBytes || uint64_t(e->value) + e->count > src.size()) return nullptr;
  auto *block = static_cast<uint8_t *>(mem_alloc(size_t(e->count) + 1000));
  if (!block) return nullptr;
  std::memset(block, 0, size_t(e->count) + 1000);
  if (e->count > 4 ? !src.read(e->value, block, e->count)
                   : (std::memcpy(block, &e->value, e->count), false)) {
    mem_free(block);
    return nullptr;
  }
  *length = int(e->count);
  return block;
}

extern "C" uint8_t *tiff_extract_page(StreamRecord *stream, int page, int *result) {
  int local;
  if (!result) result = &local;
  TiffSource src;
  if (!stream || src.open(stream) < 0) {
    *result = IMG_ERR_UNKNOWN;
    return nullptr;
  }
  if (page < 0) {
    *result = IMG_ERR_PAGE;
    return nullptr;
  }
  PageImage image;
  const int rc = build_page(src, page, &image);
  if (rc < 0) {
    *result = rc;
    return nullptr;
  }
  image.relocate(8);
  const size_t size = 8 + image.bytes.size();
  auto *block = static_cast<uint8_t *>(mem_alloc(size));
  if (!block) {
    *result = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
  const uint8_t little[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const uint8_t big[8] = {'M', 'M', 0, 42, 0, 0, 0, 8};
  std::memcpy(block, image.big ? big : little, 8);
  std::memcpy(block + 8, image.bytes.data(), image.bytes.size());
  *result = int(size);
  return block;
}

extern "C" int tiff_append_page(StreamRecord *file, const uint8_t *page, uint32_t length) {
  if (!file || !page || length < 8) return IMG_ERR_BAD_DATA;
  // The source page, read through a memory stream over a copy.
  auto *copy = static_cast<uint8_t *>(mem_alloc(length));
  if (!copy) return IMG_ERR_NO_MEMORY;
  std::memcpy(copy, page, length);
  StreamRecord *in = stream_open(copy, STREAM_MEMORY, 0);
  if (!in) {
    mem_free(copy);
    return IMG_ERR_NO_MEMORY;
  }
  PageImage image;
  TiffSource src;
  int rc = src.open(in) < 0 ? IMG_ERR_BAD_DATA : build_page(src, 0, &image);
  stream_open(in, 0, 0);
  mem_free(copy);
  // A page whose data is bound to the big-endian order cannot join a
  // little-endian file.
  if (rc < 0 || image.big) return IMG_ERR_BAD_DATA;

  const int64_t base = stream_seek(file, 0, 1);
  uint8_t head[8];
  const int64_t got = stream_read_full_at(file, base, head, 8);
  int64_t at;
  if (got <= 0 && stream_size(file) <= base) {
    // An empty stream becomes a one-page TIFF.
    static const uint8_t fresh[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    if (stream_seek(file, base, 0) != base || !tiff_write_bytes(file, fresh, 8)) return IMG_ERR_WRITE;
    at = 8;
  } else if (got == 8 && head[0] == 'I' && head[1] == 'I' && get16(head + 2, false) == 42 && base == 0) {
    at = tiff_link_new_ifd(file, get32(head + 4, false), TIFF_MARK_II);
    if (at < 0) return IMG_ERR_BAD_DATA;
  } else {
    // Big-endian files and other formats are not ours to extend.
    return IMG_ERR_BAD_DATA;
  }
  if (at + int64_t(image.bytes.size()) > 0xFFFFFFFFll) return IMG_ERR_BAD_DATA;
  image.relocate(uint32_t(at));
  if (stream_seek(file, base + at, 0) != base + at ||
      !tiff_write_bytes(file, image.bytes.data(), image.bytes.size()))
    return IMG_ERR_WRITE;
  return int(image.bytes.size());
}

extern "C" int tiff_probe_private_compression(StreamRecord *stream, int *width, int *height,
                                              int *x_dpi, int *y_dpi, int *bits, int page) {
  if (!stream || page < 0) return IMG_ERR_BAD_DATA;
  TiffSource src;
  const int64_t base = stream_seek(stream, 0, 1);
  uint8_t head[8];
  if (stream_read_full_at(stream, base, head, 8) != 8) return IMG_ERR_BAD_DATA;
  stream_seek(stream, base, 0);
  if (src.open(stream) < 0) return IMG_ERR_UNKNOWN;
  PageQuery q;
  if (!q.allocate(kProbeMaxEntries)) return IMG_ERR_NO_MEMORY;
  uint32_t first;
  if (!src.u16(src.first_ifd(), &first) || first > uint32_t(kProbeMaxEntries)) return IMG_ERR_BAD_DATA;
  // The walk goes to the page asked for: stopping at a tiled page on the
  // way would probe that page in its place, and the data decoded next would
  // be another page's.
  int rc = q.walk(src, uint32_t(page), kProbeBounds);
  if (rc == IMG_ERR_PAGE) return IMG_ERR_PAGE;
  if (rc < 0) return IMG_ERR_BAD_DATA;
  TiffPageInfo *p = q.page;
  const int64_t at = tiff_strip_seek(stream, 0, p);
  if (at < 0) return int(at);
  switch (p->compression) {
    case kIocaPrivate:
      return kIocaPrivate;
    case 32008: case 32010: case 32776: case 34661:
      if (width) *width = int(p->width);
      if (height) *height = int(p->height);
      if (bits) *bits = int(p->bits_per_sample);
      if (x_dpi) *x_dpi = int(p->x_resolution);
      if (y_dpi) *y_dpi = int(p->y_resolution);
      return 1;
    default:
      return IMG_ERR_UNKNOWN;
  }
}
