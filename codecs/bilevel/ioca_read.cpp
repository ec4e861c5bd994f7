// The IOCA reader: the image content of a bare IOCA segment or of the Image
// Picture Data fields of a MO:DCA image object, its self-defining fields
// and its data decoded by compression (none, CCITT, LZW, JPEG); also IM
// images and object data of MO:DCA files, and the page geometry that the
// ABIC fallback asks for.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/ccitt_decode_internal.h"
#include "codecs/bilevel/ioca.h"
#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

constexpr int kNoCompression = 0x03;
constexpr int kMaxLzwString = 4096;
// Bytes an LZW code of 9 bits or more can give at most, per byte of code.
constexpr uint64_t kLzwExpansion = 8 * kMaxLzwString / 9 + 1;

struct IocaParams {
  int width = 0, height = 0, hr = 0, vr = 0;
  int compression = kNoCompression;
  int bits = 1;
  bool lsb_first = false;
};

// ---- Content ----------------------------------------------------------------

// Takes the parameters of the self-defining fields and joins the payloads of
// the image data segments into `data`. Every field is read only within
// itself and the content. false when memory runs out.
bool parse_content(const uint8_t *c, size_t n, IocaParams *p, IocaBuffer *data) {
  size_t i = 0;
  while (i < n) {
    const bool extended = c[i] == 0xFE;
    const size_t head = extended ? 4 : 2;
    if (i + head > n) break;
    const int id = extended ? c[i + 1] : c[i];
    const size_t length = extended ? ioca_be16(c + i + 2) : c[i + 1];
    const uint8_t *d = c + i + head;
    const size_t avail = std::min(length, n - i - head);
    if (extended && id == 0x92) {
      if (!data->append(d, avail)) return false;
    } else if (extended && id == 0x9C) {
      if (avail > 3 && !data->append(d + 3, avail - 3)) return false;
    } else if (!extended) {
      switch (id) {
        case 0x94:
          if (avail >= 9) {
            p->hr = int(ioca_be16(d + 1));
            p->vr = int(ioca_be16(d + 3));
            p->width = int(ioca_be16(d + 5));
            p->height = int(ioca_be16(d + 7));
          }
          break;
        case 0x95:
          if (avail >= 1) p->compression = d[0];
          if (avail >= 3) p->lsb_first = d[2] != 0;
          break;
        case 0x96:
          if (avail >= 1) p->bits = d[0];
          break;
        case 0xB6:
          if (avail >= 8) {
            p->width = int(ioca_be16(d + 2));
            p->height = int(ioca_be16(d + 6));
            p->hr = p->vr = 3000;
          }
          break;
        case 0x93:  // End Image Content
        case 0x71:  // End Segment
          return true;
        default:
          break;
      }
    }
    i += head + length;
  }
  return true;
}

// The self-defining fields of a bare segment from the stream, up to its end
// (End Segment or End Image Content) or the end of the data: a block whose
// extent is unknown is never read past the segment.
int gather_bare(StreamRecord *s, IocaBuffer *content) {
  for (;;) {
    uint8_t head[4];
    if (stream_read_full(s, head, 2) != 2) return 0;
    int64_t length = head[1];
    size_t n = 2;
    if (head[0] == 0xFE) {
      if (stream_read_full(s, head + 2, 2) != 2) return 0;
      length = int64_t(ioca_be16(head + 2));
      n = 4;
    }
    if (!content->append(head, n)) return IMG_ERR_NO_MEMORY;
    const int64_t got = content->append_from(s, length);
    if (got < 0) return IMG_ERR_NO_MEMORY;
    if (got < length || (n == 2 && (head[0] == 0x93 || head[0] == 0x71))) return 0;
  }
}

// The IOCA content of the image at `loc`: the data of its consecutive Image
// Picture Data fields, or the bare segment to the end of the data. A field
// cut short gives IMG_ERR_BAD_DATA.
int gather_content(StreamRecord *s, const IocaLocation &loc, IocaBuffer *content) {
  if (stream_seek(s, loc.at, 0) != loc.at) return IMG_ERR_READ;
  if (loc.kind == IOCA_BARE) return gather_bare(s, content);
  ModcaField f;
  while (modca_next_field(s, &f) > 0 && f.id == MODCA_IMAGE_PICTURE_DATA) {
    const int64_t got = content->append_from(s, f.data_length);
    if (got < 0) return IMG_ERR_NO_MEMORY;
    if (got < f.data_length) return IMG_ERR_BAD_DATA;
  }
  return 0;
}

// The depths a bitmap holds.
bool bitmap_depth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

int read_params(StreamRecord *s, const IocaLocation &loc, IocaParams *p, IocaBuffer *data) {
  IocaBuffer content;
  int rc = gather_content(s, loc, &content);
  if (rc < 0) return rc;
  if (!parse_content(content.data(), content.size(), p, data)) return IMG_ERR_NO_MEMORY;
  if (p->hr == 6000 && loc.with_5a && (p->width & 7)) p->width = (p->width + 7) & ~7;
  if (p->width <= 0 || p->height <= 0 || !bitmap_depth(p->bits)) return IMG_ERR_BAD_DATA;
  return 0;
}

void header_of(const IocaParams &p, BitmapHeaderBlock *h) {
  std::memset(h, 0, sizeof *h);
  h->size = IMG_HEADER_BYTES;
  h->width = p.width;
  h->height = p.height;
  h->planes = 1;
  h->bits = int16_t(p.bits);
  h->image_size = uint32_t(int64_t(dib_bytes_per_line(p.width, p.bits)) * p.height);
  h->x_resolution = p.hr / 10;
  h->y_resolution = p.vr / 10;
  if (p.bits <= 8) palette_build(h, "tiff");
}

// ---- Rows as stored ------------------------------------------------------------

class Row {
 public:
  ~Row() { mem_free(data_); }
  uint8_t *allocate(size_t n) {
    data_ = static_cast<uint8_t *>(mem_alloc(n + 8));
    if (data_) std::memset(data_, 0, n + 8);
    return data_;
  }

 private:
  uint8_t *data_ = nullptr;
};

// Bytes the stored rows take: packed rows, or four planes of bytes.
uint64_t stored_bytes(const IocaParams &p) {
  if (p.bits == 32) return uint64_t(p.width) * 4 * uint64_t(p.height);
  return (uint64_t(p.width) * uint64_t(p.bits) + 7) / 8 * uint64_t(p.height);
}

// Delivers rows stored one after the other (32 bits: four planes).
int deliver_stored(const IocaParams &p, const uint8_t *data, size_t n, bool invert, LineSink line,
                   void *user) {
  if (n < stored_bytes(p)) return IMG_ERR_BAD_DATA;
  const int dib = dib_bytes_per_line(p.width, p.bits);
  const size_t packed = (size_t(p.width) * size_t(p.bits) + 7) / 8;
  Row buffer;
  uint8_t *row = buffer.allocate(std::max(size_t(dib), packed));
  if (!row) return IMG_ERR_NO_MEMORY;
  const size_t plane = size_t(p.width) * size_t(p.height);
  for (int r = 0; r < p.height; ++r) {
    if (p.bits == 32) {
      const uint8_t *at = data + size_t(r) * size_t(p.width);
      for (int x = 0; x < p.width; ++x)
        for (int k = 0; k < 4; ++k) row[4 * x + k] = at[k * plane + size_t(x)];
    } else {
      std::memcpy(row, data + size_t(r) * packed, packed);
    }
    if (invert)
      for (size_t i = 0; i < packed; ++i) row[i] = uint8_t(~row[i]);
    int rc = line(row, user, r, dib);
    if (rc < 0) return rc;
  }
  return 0;
}

// ---- LZW ----------------------------------------------------------------------

// TIFF-style LZW (9 to 12 bits, early change) into out, never past `cap`;
// an end code restarts at 9 bits with the next code. The bytes produced.
size_t lzw_decode(const uint8_t *in, size_t n, uint8_t *out, size_t cap) {
  static thread_local uint16_t prefix[kMaxLzwString];
  static thread_local uint8_t suffix[kMaxLzwString], first[kMaxLzwString];
  static thread_local uint16_t length[kMaxLzwString];
  uint8_t string[kMaxLzwString];
  for (int i = 0; i < 256; ++i) {
    suffix[i] = first[i] = uint8_t(i);
    length[i] = 1;
  }
  size_t o = 0, bit = 0;
  const size_t total_bits = n * 8;
  int width = 9, next = 258, prev = -1;
  while (o < cap && bit + size_t(width) <= total_bits) {
    uint32_t code = 0;
    for (int k = 0; k < width; ++k, ++bit) code = code << 1 | ((in[bit >> 3] >> (7 - (bit & 7))) & 1);
    if (code == 256 || code == 257) {
      width = 9;
      next = 258;
      prev = -1;
      if (code == 257) {
        bit = (bit + 7) & ~size_t(7);
        if ((bit >> 3) < n && in[bit >> 3] == 0) bit += 8;
      }
      continue;
    }
    int len;
    if (prev < 0) {
      if (code > 255) break;
      len = 1;
      string[0] = uint8_t(code);
    } else if (int(code) < next) {
      len = length[code];
      for (int c = int(code), k = len - 1; k >= 0; --k, c = prefix[c]) string[k] = suffix[c];
    } else if (int(code) == next && next < kMaxLzwString) {
      len = length[prev] + 1;
      if (len > kMaxLzwString) break;
      for (int c = prev, k = len - 2; k >= 0; --k, c = prefix[c]) string[k] = suffix[c];
      string[len - 1] = first[prev];
    } else {
      break;  // a code not yet in the table
    }
    const size_t take = std::min(size_t(len), cap - o);
    std::memcpy(out + o, string, take);
    o += take;
    if (prev >= 0 && next < kMaxLzwString && length[prev] < kMaxLzwString) {
      prefix[next] = uint16_t(prev);
      suffix[next] = string[0];
      first[next] = first[prev];
      length[next] = uint16_t(length[prev] + 1);
      ++next;
    }
    if (next >= (1 << width) - 1 && width < 12) ++width;
    prev = int(code);
  }
  return o;
}

int decode_lzw(const IocaParams &p, const IocaBuffer &data, LineSink line, void *user) {
  const uint64_t need = stored_bytes(p);
  // What the code can fill: no block larger than that.
  if (need > uint64_t(data.size()) * kLzwExpansion) return IMG_ERR_BAD_DATA;
  IocaBuffer out;
  if (!out.reserve(size_t(need))) return IMG_ERR_NO_MEMORY;
  const size_t got = lzw_decode(data.data(), data.size(), out.data(), size_t(need));
  return deliver_stored(p, out.data(), got, false, line, user);
}

// ---- CCITT ----------------------------------------------------------------------

bool ccitt_coding(int c) { return c == 0x01 || c == 0x80 || c == 0x81 || c == 0x82; }

int decode_ccitt(const IocaParams &p, IocaBuffer &data, LineSink line, void *user) {
  if (p.bits != 1) return IMG_ERR_BAD_DATA;
  TiffPageInfo page{};
  page.width = uint32_t(p.width);
  page.height = uint32_t(p.height);
  page.photometric = 1;
  page.fill_order = p.lsb_first ? 2 : 1;
  page.strip_byte_counts = uint32_t(data.size());
  int decoded = 0, rc;
  switch (p.compression) {
    case 0x01:
      page.compression = 1;
      rc = ccitt_run_g3_2d(data.data(), p.height, 0, &page, nullptr, line, user, &decoded);
      if (rc != IMG_ERR_BAD_DATA && decoded == p.height) break;
      // Data marked two-dimensional Group 3 that is really T.6.
      page.compression = 130;
      rc = ccitt_run_g4(data.data(), p.height, 0, &page, nullptr, line, user, &decoded);
      break;
    case 0x80:
      page.compression = 128;
      rc = ccitt_run_g3_1d(data.data(), p.height, 0, &page, nullptr, line, user, &decoded);
      break;
    case 0x81:
      page.compression = 129;
      rc = ccitt_run_g3_2d(data.data(), p.height, 0, &page, nullptr, line, user, &decoded);
      break;
    default:
      page.compression = 130;
      rc = ccitt_run_g4(data.data(), p.height, 0, &page, nullptr, line, user, &decoded);
  }
  if (rc < 0) return rc;
  // Rows the code does not hold are not an image.
  return decoded < p.height ? IMG_ERR_BAD_DATA : 0;
}

// ---- JPEG -------------------------------------------------------------------------

// A memory stream over n bytes of data (kept by the caller).
StreamRecord *memory_over(uint8_t *data, size_t n) {
  StreamRecord *s = stream_open(data, STREAM_MEMORY, 0);
  if (s) s->capacity = int64_t(n);
  return s;
}

int read_embedded(ReaderEntry reader, uint8_t *data, size_t n, LineSink line, void *user,
                  HeaderSink header) {
  if (!reader) return IMG_ERR_UNKNOWN;
  StreamRecord *s = memory_over(data, n);
  if (!s) return IMG_ERR_NO_MEMORY;
  int rc = reader(0, line, user, header, s);
  stream_open(s, 0, 0);
  return rc;
}

// One grey plane of a four-plane JPEG image, collected through the sinks.
struct PlaneCollector {
  int width, height;
  uint8_t *plane;
  static int on_header(const BitmapHeaderBlock *h, void *user) {
    auto *c = static_cast<PlaneCollector *>(user);
    return h->width == c->width && h->height == c->height && h->bits == 8 ? 0 : IMG_ERR_BAD_DATA;
  }
  static int on_line(const uint8_t *row, void *user, int r, int length) {
    auto *c = static_cast<PlaneCollector *>(user);
    if (r < 0 || r >= c->height || length < c->width) return IMG_ERR_BAD_DATA;
    std::memcpy(c->plane + size_t(r) * size_t(c->width), row, size_t(c->width));
    return 0;
  }
};

// Four JPEG streams (FF D8 ... FF D9), one grey plane each, combined into
// four-byte pixels. The planes are decoded here, not in slots: the caller's
// decode settings and slot table stay out of it.
int decode_jpeg_planes(const IocaParams &p, IocaBuffer &data, LineSink line, void *user,
                       HeaderSink header) {
  IocaBuffer planes;
  const size_t plane = size_t(p.width) * size_t(p.height);
  if (stored_bytes(p) > uint64_t(data.size()) * 4096 || !planes.reserve(plane * 4))
    return IMG_ERR_NO_MEMORY;
  std::memset(planes.data(), 0, plane * 4);
  const uint8_t *d = data.data();
  size_t at = 0;
  for (int k = 0; k < 4; ++k) {
    while (at + 1 < data.size() && !(d[at] == 0xFF && d[at + 1] == 0xD8)) ++at;
    size_t end = at + 2;
    while (end + 1 < data.size() && !(d[end] == 0xFF && d[end + 1] == 0xD9)) ++end;
    if (end + 1 >= data.size()) return IMG_ERR_BAD_DATA;
    end += 2;
    PlaneCollector c{p.width, p.height, planes.data() + size_t(k) * plane};
    int rc = read_embedded(jpeg_read, data.data() + at, end - at, PlaneCollector::on_line, &c,
                           PlaneCollector::on_header);
    if (rc < 0) return rc == IMG_ERR_BAD_DATA ? rc : IMG_ERR_BAD_DATA;
    at = end;
  }
  BitmapHeaderBlock h;
  header_of(p, &h);
  int rc = header(&h, user);
  if (rc < 0) return rc;
  return deliver_stored(p, planes.data(), plane * 4, false, line, user);
}

// ---- The image ----------------------------------------------------------------------

int read_ioca_image(StreamRecord *s, int64_t base, const IocaLocation &loc, LineSink line,
                    void *user, HeaderSink header) {
  IocaParams p;
  IocaBuffer data;
  int rc = read_params(s, loc, &p, &data);
  if (rc < 0) return rc;
  if (p.compression == 0x08 || p.compression == 0x0A) {
    stream_seek(s, base, 0);
    return IMG_ERR_FALLBACK;
  }
  if (data.size() == 0) return IMG_ERR_BAD_DATA;
  if (p.compression == 0x83) {
    if (p.bits == 32) return decode_jpeg_planes(p, data, line, user, header);
    rc = read_embedded(jpeg_read, data.data(), data.size(), line, user, header);
    return rc < 0 ? rc : 0;
  }
  const int c = p.compression;
  const bool known = c == 0x01 || c == kNoCompression || c == 0x06 || c == 0x0D || c == 0x80 ||
                     c == 0x81 || c == 0x82;
  if (!known) return IMG_ERR_BAD_DATA;
  // Rows the data cannot hold are refused before anything is made: stored
  // rows by their size, coded rows by the one bit a row takes at least.
  if ((c == kNoCompression || c == 0x06) && data.size() < stored_bytes(p)) return IMG_ERR_BAD_DATA;
  if (ccitt_coding(c) && (p.bits != 1 || uint64_t(p.height) > uint64_t(data.size()) * 8))
    return IMG_ERR_BAD_DATA;
  BitmapHeaderBlock h;
  header_of(p, &h);
  rc = header(&h, user);
  if (rc < 0) return rc;
  switch (c) {
    case kNoCompression:
      return deliver_stored(p, data.data(), data.size(), p.bits == 1, line, user);
    case 0x06:
      return deliver_stored(p, data.data(), data.size(), true, line, user);
    case 0x0D:
      return decode_lzw(p, data, line, user);
    default:
      return decode_ccitt(p, data, line, user);
  }
}

// ---- IM images --------------------------------------------------------------------

struct ImCell {
  int x = 0, y = 0, width = 0, height = 0;
  IocaBuffer data;
};

// ORs the cell's rows into the page raster (1 bits black).
void place_cell(ImCell &cell, uint8_t *raster, int width, int height) {
  const size_t cell_row = (size_t(cell.width) + 7) / 8;
  const size_t page_row = (size_t(width) + 7) / 8;
  if (cell_row == 0 || cell.x >= width) return;
  const int rows = int(std::min<size_t>(size_t(cell.height), cell.data.size() / cell_row));
  const int bits = std::min(cell.width, width - cell.x);
  for (int r = 0; r < rows && cell.y + r < height; ++r) {
    const uint8_t *src = cell.data.data() + size_t(r) * cell_row;
    uint8_t *dst = raster + size_t(cell.y + r) * page_row;
    if ((cell.x & 7) == 0 && cell.width == width) {
      std::memcpy(dst, src, cell_row);
      continue;
    }
    for (int i = 0; i < bits; ++i)
      if (src[i >> 3] & (0x80 >> (i & 7))) dst[(cell.x + i) >> 3] |= uint8_t(0x80 >> ((cell.x + i) & 7));
  }
  cell.data.clear();
}

int read_im_image(StreamRecord *s, const IocaLocation &loc, LineSink line, void *user,
                  HeaderSink header) {
  if (stream_seek(s, loc.at, 0) != loc.at) return IMG_ERR_READ;
  ModcaField f;
  int rc;
  while ((rc = modca_next_field(s, &f)) > 0 && f.id != MODCA_IM_DESCRIPTOR) {
    if (f.id == MODCA_END_IM_IMAGE) return IMG_ERR_BAD_DATA;
    const int64_t next = f.data_at + f.data_length;
    if (stream_seek(s, next, 0) != next) return IMG_ERR_READ;
  }
  if (rc <= 0) return rc < 0 ? rc : IMG_ERR_BAD_DATA;
  uint8_t d[10];
  if (f.data_length < 10 || stream_read_full(s, d, 10) != 10) return IMG_ERR_BAD_DATA;
  IocaParams p;
  p.hr = int(ioca_be16(d + 2));
  p.vr = int(ioca_be16(d + 4));
  p.width = int(ioca_be16(d + 6));
  p.height = int(ioca_be16(d + 8));
  if (p.width <= 0 || p.height <= 0) return IMG_ERR_BAD_DATA;
  const size_t page_row = (size_t(p.width) + 7) / 8;
  const size_t raster_bytes = page_row * size_t(p.height);
  const int64_t left = stream_bytes_from(s, f.data_at);
  // Cells hold uncompressed bits: a page far larger than the data is none.
  if (left >= 0 && uint64_t(raster_bytes) > uint64_t(left) * 64 + (1u << 20)) return IMG_ERR_BAD_DATA;
  IocaBuffer raster;
  if (!raster.reserve(raster_bytes)) return IMG_ERR_NO_MEMORY;
  std::memset(raster.data(), 0, raster_bytes);
  ImCell cell;
  cell.width = p.width;
  cell.height = p.height;
  bool any = false;
  if (stream_seek(s, f.data_at + f.data_length, 0) < 0) return IMG_ERR_READ;
  while ((rc = modca_next_field(s, &f)) > 0 && f.id != MODCA_END_IM_IMAGE) {
    if (f.id == MODCA_IM_CELL_POSITION && f.data_length >= 8) {
      place_cell(cell, raster.data(), p.width, p.height);
      uint8_t c[8];
      if (stream_read_full(s, c, 8) != 8) return IMG_ERR_BAD_DATA;
      cell.x = int(ioca_be16(c));
      cell.y = int(ioca_be16(c + 2));
      cell.width = ioca_be16(c + 4) == 0xFFFF ? p.width : int(ioca_be16(c + 4));
      cell.height = ioca_be16(c + 6) == 0xFFFF ? p.height : int(ioca_be16(c + 6));
    } else if (f.id == MODCA_IM_RASTER_DATA) {
      const int64_t got = cell.data.append_from(s, f.data_length);
      if (got < 0) return IMG_ERR_NO_MEMORY;
      if (got < f.data_length) return IMG_ERR_BAD_DATA;
      any = any || got > 0;
    }
    const int64_t next = f.data_at + f.data_length;
    if (stream_seek(s, next, 0) != next) return IMG_ERR_READ;
  }
  if (rc < 0) return rc;
  if (!any) return IMG_ERR_BAD_DATA;
  place_cell(cell, raster.data(), p.width, p.height);
  BitmapHeaderBlock h;
  header_of(p, &h);
  h.palette[0] = PaletteEntry{0, 0, 0, 0};
  h.palette[1] = PaletteEntry{255, 255, 255, 0};
  rc = header(&h, user);
  if (rc < 0) return rc;
  return deliver_stored(p, raster.data(), raster_bytes, true, line, user);
}

// ---- Object data ----------------------------------------------------------------

int read_object_data(StreamRecord *s, const IocaLocation &loc, LineSink line, void *user,
                     HeaderSink header) {
  if (stream_seek(s, loc.at, 0) != loc.at) return IMG_ERR_READ;
  IocaBuffer data;
  ModcaField f;
  while (modca_next_field(s, &f) > 0 && f.id == MODCA_OBJECT_DATA) {
    const int64_t got = data.append_from(s, f.data_length);
    if (got < 0) return IMG_ERR_NO_MEMORY;
    if (got < f.data_length) return IMG_ERR_BAD_DATA;
  }
  const uint8_t *d = data.data();
  if (data.size() < 2) return IMG_ERR_BAD_DATA;
  ReaderEntry reader = nullptr;
  if (d[0] == 0xFF && d[1] == 0xD8) reader = jpeg_read;
  if ((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M')) reader = tiff_read;
  if (!reader) return IMG_ERR_BAD_DATA;
  int rc = read_embedded(reader, data.data(), data.size(), line, user, header);
  return rc < 0 ? rc : 0;
}

// The offset and page of a reader's first argument.
void split_first(uint32_t first, StreamRecord *stream, int64_t *base, int *page) {
  if (first & READER_PAGE_FLAG) {
    *page = int(first & 0xFFFF);
    *base = std::max<int64_t>(0, stream_seek(stream, 0, 1));
  } else {
    *page = 0;
    *base = int64_t(first);
  }
}

}  // namespace

extern "C" {

KORV_READER(ioca_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t base;
  int page;
  split_first(first, stream, &base, &page);
  IocaLocation loc;
  int rc = ioca_locate(stream, base, page, &loc);
  if (rc < 0) return rc;
  switch (loc.kind) {
    case IOCA_TIFF:
      if (loc.at > int64_t(INT32_MAX)) return IMG_ERR_BAD_DATA;
      return tiff_read(uint32_t(loc.at), line, user, header, stream);
    case IOCA_IM_IMAGE:
      return read_im_image(stream, loc, line, user, header);
    case IOCA_OBJECT_DATA:
      return read_object_data(stream, loc, line, user, header);
    default:
      return read_ioca_image(stream, base, loc, line, user, header);
  }
}

// MO:DCA documents decode their image here until a page renderer of the
// whole document takes their type; bound weakly so that one replaces it.
__attribute__((weak)) KORV_READER(afp_read) { return ioca_read(first, line, user, header, stream); }

int ioca_page_info(StreamRecord *stream, int *width, int *height, int *x_dpi, int *y_dpi,
                   int *kind, int page) {
  if (!stream || !width || !height || !x_dpi || !y_dpi || !kind) return IMG_ERR_BAD_DATA;
  const int64_t base = std::max<int64_t>(0, stream_seek(stream, 0, 1));
  IocaLocation loc;
  int rc = ioca_locate(stream, base, page, &loc);
  if (rc >= 0 && loc.kind != IOCA_BARE && loc.kind != IOCA_IN_IPD) rc = IMG_ERR_PAGE;
  IocaParams p;
  IocaBuffer data;
  if (rc >= 0) rc = read_params(stream, loc, &p, &data);
  stream_seek(stream, base, 0);
  if (rc < 0) return rc == IMG_ERR_PAGE ? rc : IMG_ERR_PAGE;
  *width = p.width;
  *height = p.height;
  *x_dpi = p.hr / 10;
  *y_dpi = p.vr / 10;
  *kind = p.compression == 0x0A ? (p.bits == 8 ? 8 : 4) : 1;
  return 0;
}

}  // extern "C"
