// The DICOM reader: the image elements of the data set, then the pixel data
// as native rows, RLE segments, or a JPEG / JPEG 2000 body handed to those
// decoders.
#include <cstring>
#include <new>

#include "codecs/tone/dicom.h"
#include "codecs/tone/jpeg_decode.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"

#pragma weak jpeg_read
#pragma weak jp2_read
#pragma weak jpeg_set_components_rgb

namespace {

constexpr int kPhotometricRoom = 31;
constexpr int kLutEntries = 256;
constexpr int kLutRoom = 2 * kLutEntries;
constexpr int kRleSegments = 15;
constexpr int kRleHeaderBytes = 64;
constexpr int kRleWindow = 4096;

struct DicomImage {
  int rows = 0, columns = 0;
  int bits_allocated = 0, bits_stored = 0, high_bit = 0;
  int signed_samples = 0, samples = 1, planar = 0;
  char photometric[kPhotometricRoom + 1] = {};
  uint8_t lut[3][kLutRoom] = {};
  int lut_length[3] = {0, 0, 0};  // > 0: bytes of 16-bit entries; < 0: byte entries
  bool lut_big_endian = false;

  bool is(const char *name) const { return std::strcmp(photometric, name) == 0; }
  bool colour() const { return samples == 3 || is("RGB"); }
  // Bytes of one stored sample, and of one stored row of every sample.
  int64_t row_bytes() const {
    if (bits_allocated == 12) return (int64_t(columns) * 12 + 7) / 8;
    return int64_t(columns) * samples * (bits_allocated / 8);
  }
};

// The image elements of group 0x0028 and their values.
int take_image_element(DicomCursor *c, const DicomElement &e, DicomImage *im) {
  uint8_t v[kLutRoom] = {};
  int n = dicom_read_value(c, e, v, kLutRoom);
  if (n < 0) return n;
  uint16_t word = n >= 2 ? dicom_u16(*c, v) : 0;
  switch (e.element) {
    case 0x0002: im->samples = word; break;
    case 0x0004: {
      int k = n < kPhotometricRoom ? n : kPhotometricRoom;
      std::memcpy(im->photometric, v, size_t(k));
      im->photometric[k] = '\0';
      while (k > 0 && (im->photometric[k - 1] == ' ' || im->photometric[k - 1] == '\0'))
        im->photometric[--k] = '\0';
      break;
    }
    case 0x0006: im->planar = word; break;
    case 0x0010: im->rows = word; break;
    case 0x0011: im->columns = word; break;
    case 0x0100: im->bits_allocated = word; break;
    case 0x0101: im->bits_stored = word; break;
    case 0x0102: im->high_bit = word; break;
    case 0x0103: im->signed_samples = word == 1; break;
    case 0x1201:
    case 0x1202:
    case 0x1203: {
      int k = e.element - 0x1201;
      std::memcpy(im->lut[k], v, size_t(n));
      // 512 or 400 bytes hold 16-bit entries, other lengths one byte each;
      // no more entries are kept than a palette has.
      im->lut_length[k] = e.length == 512 || e.length == 400 ? n : -n;
      im->lut_big_endian = c->big_endian;
      break;
    }
    default: break;
  }
  return 0;
}

// Output depth of the native layouts the reader delivers, or 0.
int output_bits(const DicomImage &im) {
  if (im.colour()) return im.samples == 3 && im.bits_allocated == 8 ? 24 : 0;
  if (im.samples != 1) return 0;
  if (im.bits_allocated == 8) return 8;
  if (im.bits_allocated == 16 || im.bits_allocated == 12) return 16;
  return 0;
}

void build_palette(const DicomImage &im, BitmapHeaderBlock *h) {
  palette_build(h, "tiff");
  if (h->bits != 8 || im.is("MONOCHROME1") || im.is("MONOCHROME2") || im.bits_stored == 12) return;
  if (im.lut_length[0] == 0) return;
  DicomCursor order{nullptr, 0, 0, im.lut_big_endian, false};
  for (int k = 0; k < 3; ++k) {
    int length = im.lut_length[k];
    for (int i = 0; i < kLutEntries; ++i) {
      uint8_t level;
      if (length > 0) {  // 16-bit entries: their high byte
        if (2 * i + 1 >= length) break;
        level = uint8_t(dicom_u16(order, im.lut[k] + 2 * i) >> 8);
      } else {
        if (i >= -length) break;
        level = im.lut[k][i];
      }
      PaletteEntry &p = h->palette[i];
      (k == 0 ? p.red : k == 1 ? p.green : p.blue) = level;
    }
  }
}

// The sample rendering shared by every road: shifts of stored bits up to
// 16, signed samples moved to unsigned, MONOCHROME1 inverted.
struct SampleRule {
  int bits = 8;      // delivered depth
  int shift = 0;     // 16-bit samples: stored bits moved to the top
  bool offset = false, invert = false;

  void apply(uint8_t *row, int width) const {
    if (bits == 8) {
      uint8_t x = uint8_t((offset ? 0x80 : 0) ^ (invert ? 0xFF : 0));
      if (x)
        for (int i = 0; i < width; ++i) row[i] ^= x;
    } else if (bits == 16) {
      for (int i = 0; i < width; ++i) {
        uint32_t s = uint32_t(row[2 * i] | row[2 * i + 1] << 8);
        if (shift) s = (s << shift) & 0xFFF0;
        if (offset) s += 0x8000;
        if (invert) s = ~s;
        row[2 * i] = uint8_t(s);
        row[2 * i + 1] = uint8_t(s >> 8);
      }
    }
  }
};

SampleRule rule_of(const DicomImage &im, int bits, bool decoder_scaled) {
  SampleRule r;
  r.bits = bits;
  if (bits == 16 && !decoder_scaled && im.bits_stored > 0 && im.bits_stored < 16 &&
      im.high_bit == im.bits_stored - 1)
    r.shift = 16 - im.bits_stored;
  r.offset = im.signed_samples != 0;
  r.invert = im.is("MONOCHROME1");
  return r;
}

// Native and RLE rows in stored order (samples interleaved, 16-bit samples
// little-endian) turned into delivered rows.
struct RowOut {
  const DicomImage *im;
  SampleRule rule;
  bool big_endian;
  uint8_t *row;  // dib_bytes_per_line bytes plus room for the stored row
  int length;
  LineSink line;
  void *user;

  int deliver(uint8_t *stored, int y) {
    const int w = im->columns;
    if (im->bits_allocated == 16 && big_endian)
      for (int i = 0; i < w; ++i) {
        uint8_t t = stored[2 * i];
        stored[2 * i] = stored[2 * i + 1];
        stored[2 * i + 1] = t;
      }
    if (im->bits_allocated == 12) {
      // Packed pairs of 12-bit samples: b0 b1 b2 -> two samples.
      for (int i = 0; i < w; ++i) {
        const uint8_t *p = stored + (i / 2) * 3;
        uint32_t s = i % 2 == 0 ? ((p[0] << 8 | p[1]) & 0xFFF0) : (((p[1] & 0x0F) << 8 | p[2]) << 4);
        row[2 * i] = uint8_t(s);
        row[2 * i + 1] = uint8_t(s >> 8);
      }
      SampleRule r = rule;
      r.shift = 0;
      r.apply(row, w);
    } else if (rule.bits == 24) {
      for (int i = 0; i < w; ++i) {
        row[3 * i] = stored[3 * i + 2];
        row[3 * i + 1] = stored[3 * i + 1];
        row[3 * i + 2] = stored[3 * i];
      }
    } else {
      std::memcpy(row, stored, size_t(w) * (rule.bits / 8));
      rule.apply(row, w);
    }
    return line(row, user, y, length);
  }
};

// Native rows from `at`: interleaved, or one plane after another.
int native_rows(StreamRecord *s, int64_t at, RowOut *out, uint8_t *stored) {
  const DicomImage &im = *out->im;
  const int64_t row_bytes = im.row_bytes();
  const bool planar = im.planar == 1 && im.samples == 3;
  const int64_t plane = int64_t(im.columns) * im.rows;
  uint8_t *scratch = stored + row_bytes;
  for (int y = 0; y < im.rows; ++y) {
    if (!planar) {
      if (stream_read_full_at(s, at + y * row_bytes, stored, row_bytes) != row_bytes)
        return IMG_ERR_READ;
    } else {
      for (int k = 0; k < 3; ++k) {
        if (stream_read_full_at(s, at + k * plane + int64_t(y) * im.columns, scratch,
                                im.columns) != im.columns)
          return IMG_ERR_READ;
        for (int x = 0; x < im.columns; ++x) stored[3 * x + k] = scratch[x];
      }
    }
    int rc = out->deliver(stored, y);
    if (rc < 0) return rc;
  }
  return 0;
}

// One RLE segment decoded as PackBits through a small window.
struct PackBitsSegment {
  StreamRecord *stream;
  int64_t pos, end;
  uint8_t window[kRleWindow];
  int at = 0, held = 0;
  int literal = 0, repeat = 0, repeat_byte = 0;

  int next_byte() {
    if (at == held) {
      if (pos >= end) return -1;
      int64_t want = end - pos < kRleWindow ? end - pos : kRleWindow;
      held = int(stream_read_full_at(stream, pos, window, want));
      if (held <= 0) return -1;
      pos += held;
      at = 0;
    }
    return window[at++];
  }
  // Fills n bytes; false when the segment ends first.
  bool fill(uint8_t *out, int64_t n, int stride) {
    for (int64_t i = 0; i < n; ++i) {
      while (literal == 0 && repeat == 0) {
        int code = next_byte();
        if (code < 0) return false;
        if (code < 128) {
          literal = code + 1;
        } else if (code > 128) {
          repeat_byte = next_byte();
          if (repeat_byte < 0) return false;
          repeat = 257 - code;
        }
      }
      int b;
      if (literal) {
        b = next_byte();
        if (b < 0) return false;
        --literal;
      } else {
        b = repeat_byte;
        --repeat;
      }
      out[i * stride] = uint8_t(b);
    }
    return true;
  }
};

uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads the item header at the cursor: its value's start and length, or a
// negative code when it is no item of defined length within the data.
int item_at(DicomCursor *c, DicomElement *item) {
  if (dicom_read_element_header(c, item) < 0) return IMG_ERR_READ;
  if (item->group != DICOM_GROUP_ITEM || item->element != DICOM_ITEM || item->undefined())
    return IMG_ERR_BAD_DATA;
  if (int64_t(item->length) > c->extent - item->value_at) return IMG_ERR_READ;
  return 0;
}

// The fragment after the basic offset table.
int first_fragment(DicomCursor *c, DicomElement *fragment) {
  DicomElement table;
  int rc = item_at(c, &table);
  if (rc < 0) return rc;
  c->pos = table.value_at + table.length;
  return item_at(c, fragment);
}

// The RLE segments of the first fragment, one for each byte of a pixel.
struct RleFrame {
  PackBitsSegment *segments = nullptr;
  int count = 0, bytes_per_sample = 1;
  ~RleFrame() { mem_free(segments); }
};

// Finds the segments and checks that they can fill the image (a PackBits
// pair gives at most 128 bytes): IMG_ERR_READ when they cannot.
int rle_open(DicomCursor *c, const DicomImage &im, RleFrame *f) {
  DicomElement fragment;
  int rc = first_fragment(c, &fragment);
  if (rc < 0) return rc;
  uint8_t head[kRleHeaderBytes];
  if (fragment.length < uint32_t(kRleHeaderBytes) ||
      stream_read_full_at(c->stream, fragment.value_at, head, kRleHeaderBytes) != kRleHeaderBytes)
    return IMG_ERR_BAD_DATA;
  f->bytes_per_sample = im.bits_allocated / 8;
  const int wanted = im.samples * f->bytes_per_sample;
  const uint32_t count = le32(head);
  if (wanted < 1 || count < uint32_t(wanted) || count > uint32_t(kRleSegments))
    return IMG_ERR_BAD_DATA;
  f->segments = static_cast<PackBitsSegment *>(mem_alloc(sizeof(PackBitsSegment) * size_t(wanted)));
  if (!f->segments) return IMG_ERR_NO_MEMORY;
  const int64_t plane = int64_t(im.rows) * im.columns;
  for (int k = 0; k < wanted; ++k) {
    uint32_t from = le32(head + 4 + 4 * k);
    uint32_t to = k + 1 < int(count) ? le32(head + 8 + 4 * k) : fragment.length;
    if (from < uint32_t(kRleHeaderBytes) || to > fragment.length || from >= to)
      return IMG_ERR_BAD_DATA;
    if (int64_t(to - from) * 64 + 128 < plane) return IMG_ERR_READ;
    new (&f->segments[k]) PackBitsSegment{c->stream, fragment.value_at + from,
                                          fragment.value_at + to, {}, 0, 0, 0, 0, 0};
    f->count = k + 1;
  }
  return 0;
}

int rle_rows(RleFrame *f, RowOut *out, uint8_t *stored) {
  const DicomImage &im = *out->im;
  // Segment k holds byte k of every pixel, most significant byte first;
  // stored rows keep 16-bit samples little-endian.
  RowOut little = *out;
  little.big_endian = false;
  const int bytes = f->bytes_per_sample;
  for (int y = 0; y < im.rows; ++y) {
    for (int k = 0; k < f->count; ++k) {
      int sample = k / bytes, byte = bytes - 1 - k % bytes;
      if (!f->segments[k].fill(stored + sample * bytes + byte, im.columns, f->count))
        return IMG_ERR_READ;
    }
    int rc = little.deliver(stored, y);
    if (rc < 0) return rc;
  }
  return 0;
}

// The JPEG road: the decoder's rows get the same sample rendering.
struct JpegRelay {
  const DicomImage *im;
  bool lossless;
  LineSink line;
  void *user;
  HeaderSink header;
  SampleRule rule;
  uint8_t *row = nullptr;
  int row_room = 0;
};

int relay_header(const BitmapHeaderBlock *h, void *user) {
  JpegRelay *r = static_cast<JpegRelay *>(user);
  if (h->bits == 8 || h->bits == 16) {
    r->rule = rule_of(*r->im, h->bits, !r->lossless);
    r->row_room = dib_bytes_per_line(h->width, h->bits);
    r->row = static_cast<uint8_t *>(mem_alloc(size_t(r->row_room)));
    if (!r->row) return IMG_ERR_NO_MEMORY;
  }
  return r->header(h, r->user);
}

int relay_line(const uint8_t *row, void *user, int y, int length) {
  JpegRelay *r = static_cast<JpegRelay *>(user);
  if (!r->row || length > r->row_room) return r->line(row, r->user, y, length);
  std::memcpy(r->row, row, size_t(length));
  r->rule.apply(r->row, (length * 8) / r->rule.bits);
  return r->line(r->row, r->user, y, length);
}

int jpeg_body(DicomCursor *c, const DicomImage &im, bool lossless, LineSink line, void *user,
              HeaderSink header) {
  if (!jpeg_read) return IMG_ERR_UNKNOWN;
  DicomElement fragment;
  int rc = first_fragment(c, &fragment);
  if (rc < 0) return rc;
  JpegRelay relay{&im, lossless, line, user, header, SampleRule{}};
  // RGB bodies carry their components as they are.
  if (im.is("RGB") && jpeg_set_components_rgb) jpeg_set_components_rgb(1);
  rc = jpeg_read(uint32_t(fragment.value_at), relay_line, &relay, relay_header, c->stream);
  mem_free(relay.row);
  return rc;
}

int jpeg2000_body(DicomCursor *c, LineSink line, void *user, HeaderSink header) {
  if (!jp2_read) return IMG_ERR_JP2_PLUGIN;
  DicomElement fragment;
  int rc = first_fragment(c, &fragment);
  if (rc < 0) return rc;
  return jp2_read(uint32_t(fragment.value_at), line, user, header, c->stream);
}

// The header and the rows of native and RLE pixel data at the cursor.
int decode_rows(DicomCursor *c, const DicomEncoding &enc, const DicomImage &im,
                const DicomElement &pixels, LineSink line, void *user, HeaderSink header) {
  const int bits = output_bits(im);
  if (bits == 0 || im.rows <= 0 || im.columns <= 0) return IMG_ERR_BAD_DATA;
  const int64_t row_bytes = im.row_bytes();
  if (enc.pixels == DICOM_NATIVE) {
    // Every row must be there before a bitmap is made for them.
    const int64_t need = row_bytes * im.rows;
    if (int64_t(pixels.length) < need) return IMG_ERR_BAD_DATA;
    if (c->extent - pixels.value_at < need) return IMG_ERR_READ;
  }
  RleFrame rle;
  if (enc.pixels == DICOM_RLE) {
    int rc = rle_open(c, im, &rle);
    if (rc < 0) return rc;
  }
  BitmapHeaderBlock *h = static_cast<BitmapHeaderBlock *>(mem_alloc(sizeof(BitmapHeaderBlock)));
  const int length = dib_bytes_per_line(im.columns, bits);
  uint8_t *row = static_cast<uint8_t *>(mem_alloc(size_t(length) + 2 * size_t(row_bytes) + 16));
  int rc = h && row ? 0 : IMG_ERR_NO_MEMORY;
  if (rc == 0) {
    std::memset(h, 0, sizeof *h);
    std::memset(row, 0, size_t(length) + 2 * size_t(row_bytes) + 16);
    h->size = IMG_HEADER_BYTES;
    h->width = im.columns;
    h->height = im.rows;
    h->planes = 1;
    h->bits = int16_t(bits);
    h->image_size = uint32_t(length) * uint32_t(im.rows);
    build_palette(im, h);
    rc = header(h, user);
  }
  if (rc >= 0) {
    RowOut out{&im, rule_of(im, bits, false), enc.big_endian, row, length, line, user};
    uint8_t *stored = row + length;
    rc = enc.pixels == DICOM_NATIVE ? native_rows(c->stream, pixels.value_at, &out, stored)
                                    : rle_rows(&rle, &out, stored);
  }
  mem_free(row);
  mem_free(h);
  return rc < 0 ? rc : 0;
}

}  // namespace

extern "C" KORV_READER(dicom_read) {
  if (!stream) return IMG_ERR_READ;
  int64_t offset = first & READER_PAGE_FLAG ? stream_seek(stream, 0, 1) : int64_t(first);
  if (offset < 0) offset = 0;
  DicomCursor c;
  DicomEncoding enc;
  if (dicom_open(stream, offset, &c, &enc) < 0) return IMG_ERR_READ;
  if (enc.pixels == DICOM_FALLBACK) return IMG_ERR_FALLBACK;
  DicomImage *im = static_cast<DicomImage *>(mem_alloc(sizeof(DicomImage)));
  if (!im) return IMG_ERR_NO_MEMORY;
  new (im) DicomImage();
  DicomWalk walk;
  bool skip_first = enc.gepacs;
  int rc = 0;
  for (;;) {
    DicomElement e;
    rc = dicom_read_element_header(&c, &e);
    if (rc < 0) break;
    if (!walk.step(e)) continue;
    if (walk.depth == 0 && e.tag() == DICOM_TAG_PIXEL_DATA) {
      bool encapsulated = enc.pixels != DICOM_NATIVE;
      if (e.undefined() != encapsulated) {
        rc = IMG_ERR_BAD_DATA;
        break;
      }
      if (skip_first) {
        skip_first = false;
        rc = dicom_skip_value(&c, e);
        if (rc < 0) break;
        continue;
      }
      if (enc.pixels == DICOM_JPEG || enc.pixels == DICOM_JPEG_LOSSLESS)
        rc = jpeg_body(&c, *im, enc.pixels == DICOM_JPEG_LOSSLESS, line, user, header);
      else if (enc.pixels == DICOM_JPEG2000)
        rc = jpeg2000_body(&c, line, user, header);
      else
        rc = decode_rows(&c, enc, *im, e, line, user, header);
      break;
    }
    rc = walk.depth == 0 && e.group == 0x0028 ? take_image_element(&c, e, im)
                                                : dicom_skip_value(&c, e);
    if (rc < 0) break;
  }
  mem_free(im);
  return rc;
}
