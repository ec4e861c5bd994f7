// PSD: the reader of a layered document's merged image, and the lookup of
// its image resources by id. Layers are skipped; every field is big-endian.
#include <algorithm>
#include <cmath>

#include "codecs/bilevel/tiff_read.h"
#include "codecs/tone/tone_io.h"
#include "core/image_info.h"
#include "core/readers.h"
#include "core/slot.h"

namespace {

constexpr int kHeaderBytes = 26;
constexpr int kResolutionResource = 1005;
constexpr int kModeBitmap = 0, kModeIndexed = 2, kModeRgb = 3, kModeCmyk = 4, kModeLab = 9;
constexpr int kRaw = 0, kPackBits = 1;
constexpr int kMaxChannels = 56;
constexpr int kPackBitsRun = 128;  // the most bytes one two-byte code gives

struct PsdLayout {
  int channels = 0, depth = 0, mode = 0;
  int32_t width = 0, height = 0;
  int bits = 0;             // depth of the delivered image
  int planes = 1;           // planes decoded: 1, or 3 or 4 interleaved
  int channel = 0;          // 1-3: one byte of each pixel as an 8-bit image
  int compression = kRaw;
  int64_t plane_row = 0;    // stored bytes of one plane row
  int64_t data_start = 0;   // first byte after the compression field
};

bool interleaved(int mode) { return mode == kModeRgb || mode == kModeCmyk || mode == kModeLab; }

// The depth the image is delivered with, 0 for a layout the reader refuses.
int delivered_bits(const PsdLayout &l) {
  if (l.depth != 1 && l.depth != 8 && l.depth != 16) return 0;
  if (interleaved(l.mode)) {
    if (l.depth == 1 || l.channels < 3) return 0;
    return l.channels >= 4 ? 32 : 24;
  }
  if (l.mode == kModeBitmap && l.depth != 1) return 0;
  if (l.mode == kModeIndexed && l.depth != 8) return 0;
  return l.depth;
}

int parse_header(const uint8_t *b, PsdLayout *l) {
  if (std::memcmp(b, "8BPS", 4) != 0 || load_be16(b + 4) != 1) return IMG_ERR_BAD_DATA;
  l->channels = load_be16(b + 12);
  const uint32_t height = load_be32(b + 14), width = load_be32(b + 18);
  l->depth = load_be16(b + 22);
  l->mode = load_be16(b + 24);
  if (l->channels < 1 || l->channels > kMaxChannels) return IMG_ERR_BAD_DATA;
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return IMG_ERR_BAD_DATA;
  l->width = int32_t(width);
  l->height = int32_t(height);
  l->bits = delivered_bits(*l);
  if (!l->bits) return IMG_ERR_BAD_DATA;
  l->planes = interleaved(l->mode) ? std::min(l->channels, 4) : 1;
  l->plane_row = (int64_t(l->width) * l->depth + 7) / 8;
  if (dib_bytes_per_line(l->width, std::max(l->bits, 8)) <= 0) return IMG_ERR_BAD_DATA;
  return 0;
}

// The palette of an indexed image from the colour mode data of `length`
// bytes: three tables of `length` / 3 entries (red, green, blue), at most 256.
int read_indexed_palette(StreamRecord *s, uint32_t length, BitmapHeaderBlock *h) {
  uint8_t table[768] = {};
  const uint32_t used = std::min<uint32_t>(length, sizeof table);
  if (stream_read_full(s, table, used) < used) return IMG_ERR_READ;
  const uint32_t n = used / 3;
  for (uint32_t i = 0; i < n; ++i)
    h->palette[i] = PaletteEntry{table[2 * n + i], table[n + i], table[i], 0};
  return 0;
}

// Dots per inch from resource 1005, when the file carries one.
void read_resolution(StreamRecord *s, int64_t offset, BitmapHeaderBlock *h) {
  uint8_t r[16] = {};
  if (stream_seek(s, offset, 0) != offset) return;
  if (psd_get_resource(s, kResolutionResource, nullptr, r, sizeof r) != 1) return;
  auto dpi = [](const uint8_t *value) {
    const int64_t whole = load_be32(value) >> 16;
    const int unit = load_be16(value + 4);
    return int32_t(unit == 2 ? int64_t(std::floor(double(whole) * 2.54 + 0.5)) : whole);
  };
  const int32_t x = dpi(r), y = dpi(r + 8);
  if (x > 0 && y > 0) {
    h->x_resolution = x;
    h->y_resolution = y;
  }
}

// Steps up to the compression field: the header block, the palette, the
// resolution; the stream is left at the first byte of the image data.
int read_sections(StreamRecord *s, int64_t offset, PsdLayout *l, BitmapHeaderBlock *h) {
  uint8_t b[kHeaderBytes + 4];
  if (stream_seek(s, offset, 0) != offset || stream_read_full(s, b, sizeof b) < int64_t(sizeof b))
    return IMG_ERR_READ;
  int rc = parse_header(b, l);
  if (rc < 0) return rc;
  const uint32_t colour_length = load_be32(b + kHeaderBytes);
  std::memset(h, 0, sizeof *h);
  h->size = IMG_HEADER_BYTES;
  h->width = l->width;
  h->height = l->height;
  h->planes = 1;
  h->bits = int16_t(l->bits);
  h->compression = l->bits == 32 && l->mode != kModeCmyk ? IMG_COMPRESSION_BGRX : 0;
  h->image_size = uint32_t(int64_t(dib_bytes_per_line(l->width, l->bits)) * l->height);
  h->x_resolution = h->y_resolution = 72;
  if (l->bits <= 16) palette_build(h, "tiff");  // black and white for 1 bit
  int64_t at = offset + kHeaderBytes + 4;
  if (l->mode == kModeIndexed && (rc = read_indexed_palette(s, colour_length, h)) < 0) return rc;
  at += colour_length;
  uint8_t word[4];
  if (stream_seek(s, at, 0) != at || stream_read_full(s, word, 4) < 4) return IMG_ERR_READ;
  const uint32_t resources = load_be32(word);
  at += 4 + int64_t(resources);
  if (resources) read_resolution(s, offset, h);
  if (stream_seek(s, at, 0) != at || stream_read_full(s, word, 4) < 4) return IMG_ERR_READ;
  at += 4 + int64_t(load_be32(word));  // the layer and mask section
  if (stream_seek(s, at, 0) != at || stream_read_full(s, word, 2) < 2) return IMG_ERR_READ;
  l->compression = load_be16(word);
  l->data_start = at + 2;
  if (l->compression != kRaw && l->compression != kPackBits) return IMG_ERR_BAD_DATA;
  return 0;
}

// The fewest bytes that can hold the planes decoded: raw rows, or the
// byte-count table and two bytes per 128 bytes of every packed row.
int64_t least_data(const PsdLayout &l) {
  const int64_t rows = int64_t(l.planes) * l.height;
  if (l.compression == kRaw) return rows * l.plane_row;
  const int64_t codes = (l.plane_row + kPackBitsRun - 1) / kPackBitsRun * 2;
  return int64_t(l.channels) * l.height * 2 + rows * codes;
}

// Stored plane rows, one after another, raw or PackBits.
class PlaneRows {
 public:
  PlaneRows(StreamRecord *s, const PsdLayout &l) : in_(s), layout_(l) {}
  bool ok() { return in_.ok(); }
  bool next(uint8_t *out) {
    if (layout_.compression == kRaw) return in_.read(out, layout_.plane_row) == layout_.plane_row;
    return tone_packbits_row(in_, out, layout_.plane_row);
  }

 private:
  ToneByteSource in_;
  const PsdLayout &layout_;
};

// Byte `channel` of every pixel of `step` bytes, inside the row's `length`.
void pick_channel(const uint8_t *row, int64_t length, int step, int channel, int32_t width,
                  uint8_t *out) {
  for (int32_t x = 0; x < width; ++x) {
    const int64_t at = int64_t(x) * step + channel;
    out[x] = at < length ? row[at] : 0;
  }
}

struct Delivery {
  LineSink line;
  void *user;
  uint8_t *grey;  // the 8-bit row of a channel request
};

// One row of a single-plane image: bilevel rows turned to 0 = black,
// 16-bit big-endian samples to little-endian.
int deliver_single(const PsdLayout &l, uint8_t *row, int32_t index, const Delivery &d) {
  if (l.bits == 1)
    for (int64_t k = 0; k < l.plane_row; ++k) row[k] = uint8_t(~row[k]);
  if (l.bits == 16)
    for (int64_t k = 0; k + 1 < l.plane_row; k += 2) std::swap(row[k], row[k + 1]);
  if (l.channel) {
    pick_channel(row, l.plane_row, 1, l.channel, l.width, d.grey);
    return d.line(d.grey, d.user, index, dib_bytes_per_line(l.width, 8));
  }
  return d.line(row, d.user, index, dib_bytes_per_line(l.width, l.bits));
}

int decode_single(StreamRecord *s, const PsdLayout &l, const Delivery &d) {
  ZeroedBlock row;
  if (!row.allocate(uint64_t(std::max<int64_t>(l.plane_row, dib_bytes_per_line(l.width, l.bits))),
                    1, 8))
    return IMG_ERR_NO_MEMORY;
  PlaneRows rows(s, l);
  if (!rows.ok()) return IMG_ERR_NO_MEMORY;
  for (int32_t i = 0; i < l.height; ++i) {
    if (!rows.next(row.data())) return IMG_ERR_READ;
    const int rc = deliver_single(l, row.data(), i, d);
    if (rc < 0) return rc;
  }
  return 0;
}

// One pixel row from the planes: blue, green, red (planes 2, 1, 0) and the
// fourth plane; CMYK as the complements of the stored bytes; Lab through
// lab_to_rgb.
void interleave(const PsdLayout &l, const uint8_t *planes, int32_t i, uint8_t *out) {
  const int64_t plane_bytes = int64_t(l.width) * l.height;
  const uint8_t *p[4] = {};
  for (int k = 0; k < l.planes; ++k) p[k] = planes + k * plane_bytes + int64_t(i) * l.width;
  const int step = l.bits / 8;
  const bool cmyk = l.mode == kModeCmyk && l.planes == 4;
  for (int32_t x = 0; x < l.width; ++x) {
    uint8_t *o = out + int64_t(x) * step;
    if (cmyk) {
      for (int k = 0; k < 4; ++k) o[k] = uint8_t(255 - p[k][x]);
      continue;
    }
    if (l.mode == kModeLab) {
      const uint8_t lab[3] = {p[0][x], uint8_t(p[1][x] ^ 0x80), uint8_t(p[2][x] ^ 0x80)};
      lab_to_rgb(lab, o);
    } else {
      o[0] = p[2][x];
      o[1] = p[1][x];
      o[2] = p[0][x];
    }
    if (step == 4) o[3] = p[3][x];
  }
}

int decode_interleaved(StreamRecord *s, const PsdLayout &l, const Delivery &d) {
  ZeroedBlock planes, stored, row;
  const int32_t row_length = dib_bytes_per_line(l.width, l.bits);
  if (!planes.allocate(uint64_t(l.width) * uint64_t(l.height), uint64_t(l.planes), 8) ||
      !stored.allocate(uint64_t(l.plane_row), 1, 8) || !row.allocate(uint64_t(row_length), 1, 8))
    return IMG_ERR_NO_MEMORY;
  PlaneRows rows(s, l);
  if (!rows.ok()) return IMG_ERR_NO_MEMORY;
  const int64_t plane_bytes = int64_t(l.width) * l.height;
  for (int k = 0; k < l.planes; ++k)
    for (int32_t i = 0; i < l.height; ++i) {
      if (!rows.next(stored.data())) return IMG_ERR_READ;
      uint8_t *dst = planes.data() + k * plane_bytes + int64_t(i) * l.width;
      const int sample = l.depth / 8;  // 16-bit samples keep their high byte
      for (int32_t x = 0; x < l.width; ++x) dst[x] = stored.data()[int64_t(x) * sample];
    }
  for (int32_t i = 0; i < l.height; ++i) {
    interleave(l, planes.data(), i, row.data());
    int rc;
    if (l.channel) {
      pick_channel(row.data(), row_length, l.bits / 8, l.channel, l.width, d.grey);
      rc = d.line(d.grey, d.user, i, dib_bytes_per_line(l.width, 8));
    } else {
      rc = d.line(row.data(), d.user, i, row_length);
    }
    if (rc < 0) return rc;
  }
  return 0;
}

// The header a channel request announces: 8-bit grey.
void as_channel_header(BitmapHeaderBlock *h) {
  h->bits = 8;
  h->compression = 0;
  h->image_size = uint32_t(int64_t(dib_bytes_per_line(h->width, 8)) * h->height);
  palette_build(h, "tiff");
}

// The first argument: an offset, a channel request -1 to -3 (offset 0), or
// a page word, of which only page 0 (the image at the stream's position)
// exists.
int resolve_first(uint32_t first, StreamRecord *s, int64_t *offset, int *channel) {
  *channel = 0;
  const int32_t value = int32_t(first);
  if (value >= -3 && value <= -1) {
    *channel = -value;
    *offset = 0;
    return 0;
  }
  return tone_first_offset(first, s, offset);
}

}  // namespace

extern "C" {

int psd_get_resource(StreamRecord *stream, int id, int *value, uint8_t *buffer, int length) {
  (void)value;
  if (!stream) return IMG_ERR_READ;
  uint8_t b[kHeaderBytes + 4];
  if (stream_read_full(stream, b, sizeof b) < int64_t(sizeof b)) return IMG_ERR_READ;
  uint8_t word[4];
  if (stream_seek(stream, load_be32(b + kHeaderBytes), 1) < 0 ||
      stream_read_full(stream, word, 4) < 4)
    return IMG_ERR_READ;
  const int64_t section = load_be32(word);
  int64_t consumed = 0;
  while (consumed < section) {
    uint8_t block[7];
    if (stream_read_full(stream, block, sizeof block) < int64_t(sizeof block)) break;
    const int name_bytes = block[6] | 1;  // the name padded to an even field
    uint8_t skipped[256];
    if (stream_read_full(stream, skipped, name_bytes) < name_bytes ||
        stream_read_full(stream, word, 4) < 4)
      break;
    const int64_t size = (int64_t(load_be32(word)) + 1) & ~int64_t(1);
    if (load_be16(block + 4) == id) {
      const int64_t copy = buffer && length > 0 ? std::min<int64_t>(length, size) : 0;
      if (copy) std::memset(buffer, 0, size_t(copy));
      if (copy) stream_read_full(stream, buffer, copy);
      return 1;
    }
    if (stream_seek(stream, size, 1) < 0) break;
    consumed += 11 + name_bytes + size;
  }
  return IMG_ERR_NOT_FOUND;
}

KORV_READER(psd_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  PsdLayout l;
  int64_t offset = 0;
  int rc = resolve_first(first, stream, &offset, &l.channel);
  if (rc < 0) return rc;
  BitmapHeaderBlock h;
  rc = read_sections(stream, offset, &l, &h);
  if (rc < 0) return rc;
  if (!stream_holds(stream, l.data_start, least_data(l))) return IMG_ERR_READ;
  ZeroedBlock grey;
  if (l.channel) {
    as_channel_header(&h);
    if (!grey.allocate(uint64_t(dib_bytes_per_line(l.width, 8)), 1, 8)) return IMG_ERR_NO_MEMORY;
  }
  rc = header(&h, user);
  if (rc < 0) return rc;
  int64_t start = l.data_start;
  if (l.compression == kPackBits) start += int64_t(l.channels) * l.height * 2;
  if (stream_seek(stream, start, 0) != start) return IMG_ERR_READ;
  const Delivery d{line, user, grey.data()};
  rc = l.planes == 1 ? decode_single(stream, l, d) : decode_interleaved(stream, l, d);
  return rc < 0 ? rc : 0;
}

}  // extern "C"
