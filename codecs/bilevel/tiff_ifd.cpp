// TIFF directories: byte order, entry values, the page record a directory
// describes, and where the strips of a page lie.
#include <algorithm>
#include <cstring>
#include <set>

#include "codecs/bilevel/tiff_read.h"
#include "core/memory.h"
#include "core/settings.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

inline uint16_t swap16(uint16_t v) { return uint16_t(v << 8 | v >> 8); }
inline uint32_t swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

inline bool read_at(StreamRecord *s, const TiffPageInfo *page, uint64_t offset, void *out,
                    size_t n) {
  return tiff_read_at(s, page, offset, out, n);
}

uint32_t read32(StreamRecord *s, const TiffPageInfo *page, uint64_t offset, bool *ok) {
  uint32_t v = 0;
  *ok = read_at(s, page, offset, &v, 4);
  if (!*ok) return 0;
  tiff_swap32_if_mm(&v, page->byte_order, 1);
  return v;
}

// Copies the text of an ASCII entry into a fixed buffer: at most size - 1
// bytes, closed by a NUL.
void copy_text(const TiffIfdEntry &e, StreamRecord *s, const TiffPageInfo *page, char *dst,
               size_t size) {
  size_t n = std::min<size_t>(e.count, size - 1);
  char text[256] = {};
  if (e.count <= 4) {
    std::memcpy(text, &e.value, std::min<size_t>(n, 4));
  } else if (!read_at(s, page, e.value, text, n)) {
    // Only what the file holds.
    uint64_t avail = e.value < page->file_size ? page->file_size - e.value : 0;
    n = std::min<uint64_t>(n, avail);
    if (!read_at(s, page, e.value, text, n)) n = 0;
  }
  text[n] = 0;
  settings_copy_text(dst, size, text);
}

// Values of the one-byte types that fit in the value field.
inline bool inline_bytes(const TiffIfdEntry &e) {
  return (e.type == TIFF_BYTE || e.type == TIFF_ASCII || e.type == TIFF_UNDEFINED) && e.count <= 4;
}

uint32_t type_size(uint16_t type) {
  switch (type) {
    case TIFF_SHORT: return 2;
    case TIFF_LONG: return 4;
    case TIFF_BYTE: case TIFF_ASCII: case TIFF_SBYTE: case TIFF_UNDEFINED: return 1;
    default: return 0;
  }
}

// The values of an offsets or byte-counts entry as 32-bit numbers; the
// array holds only what lies in the file. Returns the array (from
// mem_alloc) and its length, null with *n 0 when memory runs out.
uint32_t *load_array(StreamRecord *s, const TiffPageInfo *page, const TiffIfdEntry &e,
                     uint32_t *n, int *error) {
  *n = 0;
  *error = 0;
  const uint32_t size = type_size(e.type) ? type_size(e.type) : 4;
  uint64_t avail = e.value < page->file_size ? (page->file_size - e.value) / size : 0;
  uint32_t count = uint32_t(std::min<uint64_t>(e.count, avail));
  size_t bytes;
  if (!mem_size_product(count, 4, 200, &bytes)) {
    *error = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
  auto *values = static_cast<uint32_t *>(mem_alloc(bytes));
  if (!values) {
    *error = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
  if (count && !read_at(s, page, e.value, values, size_t(count) * size)) count = 0;
  // Widen in place from the end.
  if (size == 2) {
    auto *p16 = reinterpret_cast<uint16_t *>(values);
    for (uint32_t i = count; i-- > 0;) {
      uint16_t v = p16[i];
      if (page->byte_order == TIFF_MARK_MM) v = swap16(v);
      values[i] = v;
    }
  } else if (size == 1) {
    auto *p8 = reinterpret_cast<uint8_t *>(values);
    for (uint32_t i = count; i-- > 0;) values[i] = p8[i];
  } else {
    tiff_swap32_if_mm(values, page->byte_order, int(count));
  }
  *n = count;
  return values;
}

// Value i of a small entry held in its value field: the inline forms of
// single LONGs, SHORTs and BYTEs. False when the values lie elsewhere.
bool inline_value(const TiffIfdEntry &e, uint32_t i, uint32_t *out) {
  if (e.type == TIFF_LONG && e.count == 1) {
    *out = e.value;
    return true;
  }
  if (e.type == TIFF_SHORT && e.count <= 2) {
    *out = (i == 0 || e.count == 1) ? (e.value & 0xFFFF) : (e.value >> 16);
    return true;
  }
  if (e.type == TIFF_BYTE && e.count <= 4) {
    *out = (e.value >> (8 * std::min<uint32_t>(i, 3))) & 0xFF;
    return true;
  }
  return false;
}

void reset_page(TiffPageInfo *p) {
  mem_free(p->strip_offsets);
  mem_free(p->strip_counts);
  const uint32_t base = p->base_offset;
  const int32_t order = p->byte_order;
  const int32_t selector = p->sample_selector;
  const uint64_t file_size = p->file_size;
  StreamRecord *planar = p->planar_stream;
  std::memset(p, 0, sizeof *p);
  p->base_offset = base;
  p->byte_order = order;
  p->sample_selector = selector;
  p->file_size = file_size;
  p->planar_stream = planar;
  p->rows_per_strip = 0xFFFFFFFEu;
  p->strip_byte_counts_type = TIFF_LONG;
  p->samples_per_pixel = 1;
  p->bits_per_sample = 1;
  p->compression = 1;
  p->fill_order = 1;
  p->planar_configuration = 1;
  p->predictor = 1;
  p->sample_format = 1;
  p->resolution_unit = 2;
  p->strip_counts_entry.type = TIFF_LONG;
}

enum Tag : uint16_t {
  kImageWidth = 256,
  kImageLength = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kFillOrder = 266,
  kStripOffsets = 273,
  kOrientation = 274,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kXResolution = 282,
  kYResolution = 283,
  kPlanarConfiguration = 284,
  kGrayResponseUnit = 290,
  kGrayResponseCurve = 291,
  kT4Options = 292,
  kResolutionUnit = 296,
  kDateTime = 306,
  kArtist = 315,
  kPredictor = 317,
  kColorMap = 320,
  kTileWidth = 322,
  kTileLength = 323,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kExtraSamples = 338,
  kSampleFormat = 339,
  kJpegTables = 347,
  kJpegInterchange = 513,
  kJpegQTables = 519,
  kJpegDcTables = 520,
  kJpegAcTables = 521,
  kYCbCrSubSampling = 530,
};

uint32_t resolution(const TiffIfdEntry &e, StreamRecord *s, TiffPageInfo *page) {
  uint32_t numerator = uint32_t(tiff_read_tag_value(&e, page->byte_order, s, page));
  if (e.type != TIFF_RATIONAL) return numerator;
  bool ok;
  uint32_t denominator = read32(s, page, uint64_t(e.value) + 4, &ok);
  return denominator ? numerator / denominator : numerator;
}

// Where strip `strip` of the page sits in the offset and count tables: on a
// tiled page the tile asked for, planes of a planar page following one another.
uint32_t table_index(const TiffPageInfo *page, uint32_t strip) {
  if (page->tile_selector <= 0) return strip;
  uint32_t per_plane = page->strip_offsets_entry.count;
  if (page->planar_configuration == 2 && page->samples_per_pixel > 1)
    per_plane /= uint32_t(page->samples_per_pixel);
  return uint32_t(page->tile_selector - 1) + strip * per_plane;
}

}  // namespace

extern "C" {

void tiff_swap16_if_mm(uint16_t *values, int byte_order, int count) {
  if (byte_order != TIFF_MARK_MM || !values) return;
  for (int i = 0; i < count; ++i) values[i] = swap16(values[i]);
}

void tiff_swap32_if_mm(uint32_t *values, int byte_order, int count) {
  if (byte_order != TIFF_MARK_MM || !values) return;
  for (int i = 0; i < count; ++i) values[i] = swap32(values[i]);
}

void tiff_swap_ifd_entries(TiffIfdEntry *entries, int byte_order, int count) {
  if (byte_order != TIFF_MARK_MM || !entries) return;
  for (int i = 0; i < count; ++i) {
    TiffIfdEntry &e = entries[i];
    e.tag = swap16(e.tag);
    e.type = swap16(e.type);
    e.count = swap32(e.count);
    if (e.type > TIFF_UNDEFINED || e.type == TIFF_SBYTE) continue;
    if (e.type == TIFF_SHORT && e.count <= 2) {
      auto *half = reinterpret_cast<uint16_t *>(&e.value);
      half[0] = swap16(half[0]);
      half[1] = swap16(half[1]);
    } else if (e.type == TIFF_LONG || e.type == TIFF_RATIONAL || e.type == TIFF_SHORT ||
               !inline_bytes(e)) {
      e.value = swap32(e.value);
    }
  }
}

int tiff_read_tag_value(const TiffIfdEntry *entry, int byte_order, StreamRecord *stream,
                        TiffPageInfo *page) {
  const TiffIfdEntry &e = *entry;
  bool ok = true;
  uint8_t b = 0;
  uint16_t h = 0;
  uint32_t w = 0;
  switch (e.type) {
    case TIFF_BYTE:
      if (e.count <= 4) return int(e.value & 0xFF);
      return read_at(stream, page, e.value, &b, 1) ? b : 0;
    case TIFF_ASCII:
      if (e.count <= 4) return int(e.value);
      if (!read_at(stream, page, e.value, &w, 4)) return 0;
      tiff_swap32_if_mm(&w, byte_order, 1);
      return int(w);
    case TIFF_SHORT:
      if (e.count == 1) return int(e.value & 0xFFFF);
      if (e.count == 2) return int(e.value);
      if (!read_at(stream, page, e.value, &h, 2)) return 0;
      tiff_swap16_if_mm(&h, byte_order, 1);
      return h;
    case TIFF_LONG:
      if (e.count == 1) return int(e.value);
      return int(read32(stream, page, e.value, &ok));
    case TIFF_RATIONAL:
      // The stream is left just after the numerator.
      return int(read32(stream, page, e.value, &ok));
    default:
      return 0;
  }
}

int tiff_parse_ifd(const TiffIfdEntry *entries, TiffPageInfo *page, int byte_order, int count,
                   StreamRecord *stream) {
  reset_page(page);
  page->byte_order = byte_order;
  // A tile's size stands for the page's once given: an image size that comes
  // after it (tags out of order, or given twice) does not replace it.
  bool tile_wide = false, tile_high = false;
  for (int i = 0; i < count; ++i) {
    TiffIfdEntry e = entries[i];
    if (e.tag == 0 && e.count == 0) break;
    if (e.tag == kImageWidth || e.tag == kImageLength || e.tag == kTileWidth ||
        e.tag == kTileLength)
      e.count = 1;  // only the inline value counts
    const uint32_t v = uint32_t(tiff_read_tag_value(&e, byte_order, stream, page));
    switch (e.tag) {
      case kImageWidth:
        if (!tile_wide) page->width = v;
        break;
      case kImageLength:
        if (!tile_high) page->height = v;
        break;
      case kBitsPerSample: page->bits_per_sample = v & 0xFFFF; break;
      case kCompression: page->compression = int32_t(v); break;
      case kPhotometric:
        page->photometric = int32_t(v);
        for (int k = 0; k < 256; ++k) page->inversion_table[k] = uint8_t(255 - k);
        break;
      case kFillOrder: page->fill_order = int32_t(v); break;
      case kTileOffsets:
        page->tile_selector = 1;
        page->tiled = 1;
        page->strip_offsets_entry = e;
        page->first_strip_offset = v;
        break;
      case kStripOffsets:
        page->strip_offsets_entry = e;
        page->first_strip_offset = v;
        break;
      case kOrientation: page->orientation = int32_t(v); break;
      case kSamplesPerPixel: page->samples_per_pixel = int32_t(v); break;
      case kRowsPerStrip: page->rows_per_strip = v; break;
      case kStripByteCounts:
      case kTileByteCounts:
        page->strip_byte_counts = e.value;
        page->strip_byte_counts_type = e.type;
        page->strip_counts_entry = e;
        break;
      case kXResolution: page->x_resolution = resolution(e, stream, page); break;
      case kYResolution: page->y_resolution = resolution(e, stream, page); break;
      case kPlanarConfiguration:
        if (page->samples_per_pixel == 3 || page->samples_per_pixel == 4)
          page->planar_configuration = int32_t(v);
        break;
      case kGrayResponseUnit: page->grey_response_unit = int32_t(v); break;
      case kGrayResponseCurve: page->grey_response_curve_offset = int32_t(e.value); break;
      case kT4Options:
        if ((v & 1) && page->compression == 3) page->compression = TIFF_COMPRESSION_T4_2D;
        if (v == 4 && page->compression == 3) page->predictor = 99;
        break;
      case kResolutionUnit: page->resolution_unit = int32_t(v); break;
      case kDateTime:
        copy_text(e, stream, page, process_settings().bitmap_date, BITMAP_DATE_SIZE);
        break;
      case kArtist:
        copy_text(e, stream, page, process_settings().bitmap_name, BITMAP_NAME_SIZE);
        break;
      case kPredictor: page->predictor = int32_t(v); break;
      case kColorMap:
        page->colour_map_offset = e.value;
        page->colour_map_count = e.count;
        break;
      case kTileWidth:
        if (v != page->width) page->tile_selector = 1;
        page->width = v;
        tile_wide = true;
        break;
      case kTileLength:
        page->height = v;
        tile_high = true;
        break;
      case kExtraSamples: page->extra_samples = 1; break;
      case kSampleFormat: page->sample_format = int32_t(v & 0xFFFF); break;
      case kJpegTables: page->jpeg_tables_offset = e.value; break;
      case kJpegInterchange: page->jpeg_stream_offset = int32_t(v); break;
      case kJpegQTables: page->jpeg_q_tables_offset = e.value, page->jpeg_table_counts[0] = e.count; break;
      case kJpegDcTables: page->jpeg_dc_tables_offset = e.value, page->jpeg_table_counts[1] = e.count; break;
      case kJpegAcTables: page->jpeg_ac_tables_offset = e.value, page->jpeg_table_counts[2] = e.count; break;
      case kYCbCrSubSampling: page->ycbcr_subsampling = int32_t(v); break;
      default: break;
    }
  }
  const int32_t c = page->compression;
  if (c == 2 || c == 3 || c == 4 || c == TIFF_COMPRESSION_T4_2D) page->photometric ^= 1;
  if (page->resolution_unit == 3) {
    // Per centimetre to per inch, kept within the header's 31 bits.
    auto per_inch = [](uint32_t v) { return uint32_t(std::min(v * 2.54, 2147483647.0)); };
    page->x_resolution = per_inch(page->x_resolution);
    page->y_resolution = per_inch(page->y_resolution);
  }
  if (page->strip_offsets_entry.count == 1 && page->rows_per_strip < page->height)
    page->rows_per_strip = page->height;
  if (page->bits_per_sample > 1 && c == 4) page->compression = 1;
  return 0;
}

namespace {

// A walk down the directory chain reads a directory's count, entries and
// next offset and the short values near them in small pieces, once for
// every page before the one asked for: during a walk the small reads of
// its stream come from a window of the file read in one piece.
struct WalkWindow {
  const StreamRecord *stream = nullptr;  // null: no walk
  int64_t start = 0, size = 0;
  uint8_t data[4096];
};
thread_local WalkWindow *t_window = nullptr;

class WindowScope {
 public:
  explicit WindowScope(const StreamRecord *s) : outer_(t_window) {
    own_.stream = s;
    t_window = &own_;
  }
  ~WindowScope() { t_window = outer_; }
  WindowScope(const WindowScope &) = delete;
  WindowScope &operator=(const WindowScope &) = delete;

 private:
  WalkWindow own_;
  WalkWindow *outer_;
};

// n bytes at `at` through the walk's window; false when the window does not
// serve them (the caller reads them itself).
bool window_read(StreamRecord *s, const TiffPageInfo *page, int64_t at, void *out, size_t n) {
  WalkWindow *w = t_window;
  if (!w || w->stream != s || n > sizeof w->data / 2) return false;
  if (at < w->start || at + int64_t(n) > w->start + w->size) {
    const int64_t end = int64_t(page->base_offset) + int64_t(page->file_size);
    const int64_t want = std::min<int64_t>(int64_t(sizeof w->data), end - at);
    w->size = 0;
    if (want < int64_t(n)) return false;
    const int64_t got = stream_read_full_at(s, at, w->data, want);
    if (got < int64_t(n)) return false;
    w->start = at;
    w->size = got;
  }
  std::memcpy(out, w->data + (at - w->start), n);
  return true;
}

}  // namespace

bool tiff_read_at(StreamRecord *s, const TiffPageInfo *page, uint64_t offset, void *out,
                  size_t n) {
  if (offset > page->file_size || n > page->file_size - offset) return false;
  const int64_t at = int64_t(page->base_offset) + int64_t(offset);
  if (window_read(s, page, at, out, n)) return true;
  return stream_read_full_at(s, at, out, int64_t(n)) == int64_t(n);
}

int tiff_walk(StreamRecord *s, TiffPageInfo *p, TiffIfdEntry *entries, uint32_t offset,
              uint32_t counter, uint32_t target, const TiffWalkBounds &bounds, int *entry_count) {
  auto count_at = [&](uint32_t at) {
    uint16_t n;
    if (!read_at(s, p, at, &n, 2)) return -1;
    tiff_swap16_if_mm(&n, p->byte_order, 1);
    return int(n);
  };
  *entry_count = 0;
  WindowScope window(s);
  int count = count_at(offset);
  if (count < bounds.first_min || count > bounds.first_max) return IMG_ERR_BAD_DATA;
  std::set<uint32_t> seen;
  for (;;) {
    seen.insert(offset);
    if (!read_at(s, p, uint64_t(offset) + 2, entries, size_t(count) * 12)) return IMG_ERR_BAD_DATA;
    uint32_t next = 0;
    if (read_at(s, p, uint64_t(offset) + 2 + uint64_t(count) * 12, &next, 4))
      tiff_swap32_if_mm(&next, p->byte_order, 1);
    tiff_swap_ifd_entries(entries, p->byte_order, count);
    tiff_parse_ifd(entries, p, p->byte_order, count, s);
    *entry_count = count;
    if (counter == target) return 0;
    if (next == 0 || seen.count(next)) return IMG_ERR_PAGE;
    const int n = count_at(next);
    if (n < bounds.later_min || n > bounds.later_max) return IMG_ERR_PAGE;
    count = n;
    offset = next;
    ++counter;
  }
}

uint32_t tiff_strip_count(const TiffPageInfo *page) { return page->strip_offsets_entry.count; }

int tiff_strip_past_counts(const TiffPageInfo *page, uint32_t strip) {
  const uint32_t counts = page->strip_counts_entry.count;
  return counts != 0 && table_index(page, strip) >= counts;
}

int64_t tiff_strip_seek(StreamRecord *stream, uint32_t strip, TiffPageInfo *page) {
  const TiffIfdEntry &e = page->strip_offsets_entry;
  strip = table_index(page, strip);
  if (strip >= e.count) return IMG_ERR_BAD_DATA;
  uint32_t offset;
  if (!inline_value(e, strip, &offset)) {
    if (!page->strip_offsets) {
      int error;
      page->strip_offsets = load_array(stream, page, e, &page->strip_offsets_count, &error);
      if (!page->strip_offsets) return error == IMG_ERR_NO_MEMORY ? -1 : error;
    }
    if (strip >= page->strip_offsets_count) return IMG_ERR_BAD_DATA;
    offset = page->strip_offsets[strip];
  }
  if (offset > page->file_size) return IMG_ERR_READ;  // past the end of the file
  if (stream_seek(stream, int64_t(page->base_offset) + offset, 0) < 0) return IMG_ERR_READ;
  return offset;
}

uint64_t tiff_strip_byte_count(StreamRecord *stream, uint32_t strip, TiffPageInfo *page) {
  const TiffIfdEntry &e = page->strip_counts_entry;
  strip = table_index(page, strip);
  if (e.count == 0 || strip >= e.count) return 0;
  uint32_t count;
  if (!inline_value(e, strip, &count)) {
    if (!page->strip_counts) {
      int error;
      page->strip_counts = load_array(stream, page, e, &page->strip_counts_count, &error);
      if (!page->strip_counts) return 0;
    }
    if (strip >= page->strip_counts_count) return 0;
    count = page->strip_counts[strip];
  }
  return count;
}

int64_t tiff_strip_begin(StreamRecord *stream, uint32_t strip, TiffPageInfo *page, uint64_t *left) {
  *left = 0;
  const int64_t at = tiff_strip_seek(stream, strip, page);
  if (at < 0) return at;
  const uint64_t count = tiff_strip_byte_count(stream, strip, page);
  *left = page->file_size - uint64_t(at);
  if (count) *left = std::min(*left, count);
  // The byte-count lookup moved the stream.
  if (stream_seek(stream, int64_t(page->base_offset) + at, 0) < 0) return IMG_ERR_READ;
  return at;
}

int tiff_row_layout(const TiffPageInfo *page, TiffRowLayout *l) {
  const uint64_t width = page->width, height = page->height;
  const uint64_t bits = page->bits_per_sample;
  const uint64_t samples = page->samples_per_pixel > 0 ? uint64_t(page->samples_per_pixel) : 1;
  if (width == 0 || height == 0 || height > 0x7FFFFFFF || width > 0x7FFFFFFF) return IMG_ERR_BAD_DATA;
  if (bits == 0 || bits > 64 || samples > 64) return IMG_ERR_BAD_DATA;
  l->planes = 1;
  l->unit_rows = 1;
  if (page->planar_configuration == 2 && samples > 1) {
    l->row_bytes = int64_t((width * bits + 7) / 8);
    l->planes = int32_t(samples);
  } else if (page->photometric == 6 && page->compression != 6 && page->compression != 7 &&
             samples == 3 && bits == 8) {
    const int h = page->ycbcr_h, v = page->ycbcr_v;
    l->row_bytes = int64_t((width + uint64_t(h) - 1) / uint64_t(h)) * (h * v + 2);
    l->unit_rows = v;
  } else if (tiff_jbig_two_planes(page)) {
    l->row_bytes = 2 * int64_t((width + 7) / 8);
  } else {
    l->row_bytes = int64_t((width * samples * bits + 7) / 8);
  }
  if (l->row_bytes <= 0 || l->row_bytes > (int64_t(1) << 28)) return IMG_ERR_BAD_DATA;
  uint64_t rps = page->rows_per_strip;
  if (rps == 0 || rps > height) rps = height;
  const uint64_t unit = uint64_t(l->unit_rows);
  l->plane_rows = int32_t((height + unit - 1) / unit);
  l->strip_rows = int32_t((rps + unit - 1) / unit);
  l->strips_per_plane = uint32_t((height + rps - 1) / rps);
  if (page->tile_selector > 0) l->strips_per_plane = 1;
  return 0;
}

int tiff_deliver_row(TiffRowSink *sink, const uint8_t *row, int index) {
  int rc = tiff_row_sink(row, sink, index, 0);
  if (rc < 0) {
    sink->page->sink_stopped = 1;
    sink->page->sink_result = rc;
  }
  return rc;
}

}  // extern "C"
