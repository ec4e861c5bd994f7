// PICT: content probe and reader. Version 1 and 2 QuickDraw pictures: the
// raster records (bitmaps, indexed and direct pixmaps, QuickTime JPEG) are
// decoded, every drawing opcode is passed over by its length. Big-endian.
#include <algorithm>
#include <cstring>

#include "codecs/tone/pict.h"
#include "codecs/tone/probe_read.h"
#include "codecs/tone/raster_io.h"
#include "codecs/tone/tone_probes.h"
#include "core/slot.h"

#pragma weak jpeg_read

using namespace raster_io;

namespace {
// 512-byte preamble, picture size (2) and frame (8): the version opcode.
constexpr int64_t kPictVersionOffset = 522;
constexpr int kPictProbeBytes = 10;
constexpr uint8_t kPictVersionOp = 0x11;
constexpr int kPreamble = 512;
constexpr int kEndOfPicture = 0x00FF;
constexpr int kQuickTime = 0x8200;
constexpr int64_t kUnknown = -1;
}  // namespace

// Version 1 stores 11 01, version 2 the 16-bit opcode 00 11.
bool pict_detect(const ProbeInput &in) {
  uint8_t b[kPictProbeBytes];
  if (!probe_read_at(in, kPictVersionOffset, b, kPictProbeBytes)) return false;
  return b[0] == kPictVersionOp || b[1] == kPictVersionOp;
}

namespace {

// Reads at absolute offsets through a window of IO_BLOCK_SIZE bytes.
class Cursor {
 public:
  explicit Cursor(StreamRecord *s) : stream_(s) {}
  bool ok() { return window_.allocate(IO_BLOCK_SIZE); }
  // The count of the n bytes at `at` that the data holds.
  int64_t read(int64_t at, uint8_t *out, int64_t n) {
    if (n > IO_BLOCK_SIZE) return stream_read_full_at(stream_, at, out, n);
    if (at < start_ || at + n > start_ + length_) {
      start_ = at;
      length_ = stream_read_full_at(stream_, at, window_.data(), IO_BLOCK_SIZE);
    }
    int64_t have = std::max<int64_t>(0, std::min(n, start_ + length_ - at));
    if (have > 0) std::memcpy(out, window_.data() + (at - start_), size_t(have));
    return have;
  }
  bool word(int64_t at, uint32_t *v) {
    uint8_t b[2];
    if (read(at, b, 2) < 2) return false;
    *v = load_be16(b);
    return true;
  }
  bool dword(int64_t at, uint32_t *v) {
    uint8_t b[4];
    if (read(at, b, 4) < 4) return false;
    *v = load_be32(b);
    return true;
  }

 private:
  StreamRecord *stream_;
  Block window_;
  int64_t start_ = 0, length_ = 0;
};

struct Rect {
  int top = 0, left = 0, bottom = 0, right = 0;
  int height() const { return bottom - top; }
  int width() const { return right - left; }
};

Rect rect_of(const uint8_t *b) {
  return Rect{int16_t(load_be16(b)), int16_t(load_be16(b + 2)), int16_t(load_be16(b + 4)), int16_t(load_be16(b + 6))};
}

// One bitmap or pixmap record.
struct Raster {
  int op = 0;
  bool pixmap = false, direct = false, invert = false;
  int row_bytes = 0, pack_type = 0, pixel_size = 1, components = 1, vres = 72;
  int depth = 1;  // delivered: 1, 4, 8 or 24
  Rect bounds;
  int64_t rows_at = 0;
  PaletteEntry palette[256] = {};
};

struct Picture {
  bool v2 = false;
  Rect frame, source;  // the frame, and the version 2 header's source rectangle
  int64_t base = 0;    // first byte after the preamble
  int64_t first_op = 0;
};

// Data bytes of an opcode at `at` (just past the opcode), read where their
// length is stored in the data; kUnknown for opcodes that end the walk.
int64_t opcode_length(Cursor *c, const Picture &p, int op, int64_t at) {
  uint32_t w = 0;
  auto sized = [&](int64_t fixed, int64_t extra) -> int64_t {  // length word at `extra`
    uint32_t n;
    return c->word(at + extra, &n) ? fixed + n : kUnknown;
  };
  auto counted = [&](int64_t before) -> int64_t {  // a count byte at `before`
    uint8_t n;
    return c->read(at + before, &n, 1) == 1 ? before + 1 + n : kUnknown;
  };
  if (op >= 0x100) {
    if (op == 0x02FF) return 2;
    if (op == 0x0C00) return 24;
    if (op <= 0x7FFF) return (op >> 8) * 2;
    if (op <= 0x80FF) return 0;
    return c->dword(at, &w) ? 4 + int64_t(w) : kUnknown;
  }
  switch (op) {
    case 0x00: case 0x1C: case 0x1E: return 0;
    case 0x01: case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
    case 0x80: case 0x81: case 0x82: case 0x83: case 0x84: case 0x85: case 0x86: case 0x87:
      return c->word(at, &w) && w >= 2 ? int64_t(w) : kUnknown;  // region or polygon: own size
    case 0x02: case 0x09: case 0x0A: case 0x10: case 0x20: return 8;
    case 0x03: case 0x05: case 0x08: case 0x0D: case 0x15: case 0x16: case 0x23: case 0xA0: return 2;
    case 0x04: case 0x11: return 1;
    case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E: case 0x0F: case 0x21: return 4;
    case 0x1A: case 0x1B: case 0x1D: case 0x1F: case 0x22: return 6;
    case 0x28: return counted(4);  // long text: point, count, text
    case 0x29: case 0x2A: return counted(1);
    case 0x2B: return counted(2);
    case 0xA1: return sized(4, 2);  // long comment: kind, size, data
    case 0xFF: return kUnknown;
    default: break;
  }
  if (op >= 0x17 && op <= 0x19) return 0;
  if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F) || (op >= 0x92 && op <= 0x97) ||
      (op >= 0x9C && op <= 0x9F) || (op >= 0xA2 && op <= 0xAF))
    return sized(2, 0);
  if (op >= 0x30 && op <= 0x5F) return (op & 8) ? 0 : 8;  // rectangles, rounded, ovals
  if (op >= 0x60 && op <= 0x6F) return op < 0x68 ? 12 : 4;  // arcs
  if (op >= 0x78 && op <= 0x7F) return 0;
  if (op >= 0x88 && op <= 0x8F) return 0;
  if (op >= 0xB0 && op <= 0xCF) return 0;
  if (op >= 0xD0 && op <= 0xFE) return c->dword(at, &w) ? 4 + int64_t(w) : kUnknown;
  return kUnknown;
}

// Pattern opcodes (0x12-0x14) hold a colour pattern: its type, the 8-byte
// pattern, and for type 1 a pixmap and colour table after it.
int64_t pattern_length(Cursor *c, int64_t at) {
  uint32_t type;
  if (!c->word(at, &type)) return kUnknown;
  if (type != 1) return 2 + 8 + (type == 2 ? 6 : 0);
  uint32_t row_bytes;
  uint8_t pm[46];
  if (c->read(at + 10, pm, 46) < 46) return kUnknown;
  row_bytes = load_be16(pm) & 0x3FFF;
  Rect b = rect_of(pm + 2);
  uint32_t entries;
  if (!c->word(at + 10 + 46 + 6, &entries)) return kUnknown;
  return 10 + 46 + 8 + (int64_t(entries) + 1) * 8 + int64_t(row_bytes) * std::max(0, b.height());
}

bool is_raster(int op) { return op == 0x90 || op == 0x91 || op == 0x98 || op == 0x99 || op == 0x9A || op == 0x9B; }

// The fields of a raster record whose data starts at `at`.
int parse_raster(Cursor *c, int op, int64_t at, Raster *r) {
  r->op = op;
  r->direct = op == 0x9A || op == 0x9B;
  if (r->direct) at += 4;  // base address
  uint32_t rb;
  uint8_t b[46];
  if (!c->word(at, &rb)) return IMG_ERR_READ;
  r->pixmap = (rb & 0x8000) != 0 || r->direct;
  r->row_bytes = int(rb & (r->pixmap ? 0x3FFF : 0x7FFF));
  at += 2;
  if (!r->pixmap) {
    if (c->read(at, b, 26) < 26) return IMG_ERR_READ;
    r->bounds = rect_of(b);
    at += 26;  // bounds, source, destination, mode
    r->depth = 1;
    r->palette[0] = PaletteEntry{0, 0, 0, 0};
    r->palette[1] = PaletteEntry{255, 255, 255, 0};
    r->invert = true;  // 1 = black
  } else {
    if (c->read(at, b, 44) < 44) return IMG_ERR_READ;
    r->bounds = rect_of(b);
    r->pack_type = load_be16(b + 10);
    r->vres = int16_t(load_be16(b + 20));
    r->pixel_size = load_be16(b + 26);
    r->components = load_be16(b + 28);
    at += 44;
    if (!r->direct) {
      uint8_t t[8];
      if (c->read(at, t, 8) < 8) return IMG_ERR_READ;
      const bool by_position = (load_be16(t + 4) & 0x8000) != 0;
      const int64_t entries = int64_t(load_be16(t + 6)) + 1;
      at += 8;
      for (int64_t i = 0; i < entries; ++i, at += 8) {
        uint8_t e[8];
        if (c->read(at, e, 8) < 8) return IMG_ERR_READ;
        uint32_t index = by_position ? uint32_t(i) : load_be16(e);
        if (index >= 256) index = uint32_t(i);
        if (index < 256) r->palette[index] = PaletteEntry{e[6], e[4], e[2], 0};
      }
      const int size = r->pixel_size;
      if (size != 1 && size != 2 && size != 4 && size != 8) return IMG_ERR_BAD_DATA;
      r->depth = size == 2 ? 4 : size;
      if (size == 1) {
        const PaletteEntry &w = r->palette[0];
        r->invert = w.red == 255 && w.green == 255 && w.blue == 255;
        if (r->invert) std::swap(r->palette[0], r->palette[1]);
      }
    } else {
      if (r->pixel_size != 16 && r->pixel_size != 32) return IMG_ERR_BAD_DATA;
      if (r->pixel_size == 32 && r->components != 3 && r->components != 4) return IMG_ERR_BAD_DATA;
      r->depth = 24;
    }
    at += 18;  // source, destination, mode
  }
  if (op == 0x91 || op == 0x99 || op == 0x9B) {  // clipping region: passed over
    uint32_t size;
    if (!c->word(at, &size) || size < 2) return IMG_ERR_READ;
    at += size;
  }
  r->rows_at = at;
  if (r->bounds.width() <= 0 || r->bounds.height() <= 0) return IMG_ERR_BAD_DATA;
  // The rows hold the width: a record wider than its row bytes is damaged.
  if ((int64_t(r->bounds.width()) * (r->pixmap ? r->pixel_size : 1) + 7) / 8 > r->row_bytes)
    return IMG_ERR_BAD_DATA;
  return 0;
}

// PackBits into out (capacity n) with units of `unit` bytes; the bytes made.
int64_t unpack_bits(const uint8_t *in, int64_t count, int unit, uint8_t *out, int64_t n) {
  int64_t i = 0, o = 0;
  while (i < count) {
    int flag = in[i++];
    if (flag < 128) {
      int64_t bytes = int64_t(flag + 1) * unit;
      int64_t take = std::max<int64_t>(0, std::min({bytes, count - i, n - o}));
      std::memcpy(out + o, in + i, size_t(take));
      o += take;
      i += bytes;
    } else if (flag > 128) {
      if (i + unit > count) break;
      for (int k = 0; k < 257 - flag && o + unit <= n; ++k, o += unit) std::memcpy(out + o, in + i, size_t(unit));
      i += unit;
    }
  }
  return o;
}

// The stored bytes of one unpacked row.
int64_t unpacked_length(const Raster &r) {
  if (!r.direct) return r.row_bytes;
  const int64_t w = r.bounds.width();
  if (r.pixel_size == 16) return 2 * w;
  if (r.pack_type == 2) return 3 * w;
  if (r.pack_type == 1) return 4 * w;
  return int64_t(r.components) * w;  // component planes, packed or (short rows) not
}

// Unpacked row to a DIB row of the record's depth.
void convert_row(const Raster &r, const uint8_t *in, uint8_t *out, int64_t out_length) {
  const int64_t w = r.bounds.width();
  if (!r.direct) {
    if (r.pixel_size == 2 && r.pixmap) {
      for (int64_t i = 0; 2 * i < out_length && i < r.row_bytes; ++i) {
        const uint8_t v = in[i];
        out[2 * i] = uint8_t((v >> 6) << 4 | ((v >> 4) & 3));
        if (2 * i + 1 < out_length) out[2 * i + 1] = uint8_t(((v >> 2) & 3) << 4 | (v & 3));
      }
    } else {
      std::memcpy(out, in, size_t(std::min<int64_t>(out_length, r.row_bytes)));
    }
    if (r.invert)
      for (int64_t i = 0; i < out_length; ++i) out[i] = uint8_t(~out[i]);
    return;
  }
  for (int64_t x = 0; x < w && 3 * x + 2 < out_length; ++x) {
    uint8_t *o = out + 3 * x;
    if (r.pixel_size == 16) {
      const uint32_t v = load_be16(in + 2 * x);
      o[0] = uint8_t((v & 31) << 3), o[1] = uint8_t(((v >> 5) & 31) << 3), o[2] = uint8_t(((v >> 10) & 31) << 3);
    } else if (r.pack_type == 2) {
      o[0] = in[3 * x + 2], o[1] = in[3 * x + 1], o[2] = in[3 * x];
    } else if (r.pack_type == 1) {
      o[0] = in[4 * x + 3], o[1] = in[4 * x + 2], o[2] = in[4 * x + 1];
    } else {
      const int64_t skip = r.components >= 4 ? w : 0;  // alpha plane first
      o[0] = in[skip + 2 * w + x], o[1] = in[skip + w + x], o[2] = in[skip + x];
    }
  }
}

// The rows of a record. With a sink, row i goes out as row `band + i` while
// it lies below `limit`. *end receives the first byte after the record's
// rows, *complete the count of rows the data holds.
int raster_rows(Cursor *c, const Raster &r, int64_t *end, int *complete, LineSink sink, void *user,
                int band, int limit, int out_width, int out_depth) {
  const int64_t plain = unpacked_length(r);
  const bool packed = r.row_bytes >= 8 && !(r.direct && (r.pack_type == 1 || r.pack_type == 2));
  const int unit = r.direct && r.pixel_size == 16 ? 2 : 1;
  const int64_t stride = dib_bytes_per_line(out_width, out_depth);
  const int64_t own = dib_bytes_per_line(r.bounds.width(), r.depth);
  Block codes, rowbuf, dib;
  if (!codes.allocate(0x10000) || !rowbuf.allocate(uint64_t(plain) + 8) ||
      !dib.allocate(uint64_t(std::max(stride, own)) + 8))
    return IMG_ERR_NO_MEMORY;
  int64_t at = r.rows_at;
  *complete = 0;
  for (int y = 0; y < r.bounds.height(); ++y) {
    std::memset(rowbuf.data(), 0, size_t(plain));
    if (packed) {
      uint8_t n[2] = {};
      const int count_bytes = r.row_bytes > 250 ? 2 : 1;
      if (c->read(at, n, count_bytes) < count_bytes) break;
      const int64_t count = count_bytes == 2 ? load_be16(n) : n[0];
      // A code of 1 + unit bytes makes at most 128 units: fewer bytes than
      // the row needs that way are damage, not a row.
      if (count < (plain + 128 * unit - 1) / (128 * unit) * (1 + unit)) break;
      if (c->read(at + count_bytes, codes.data(), count) < count) break;
      at += count_bytes + count;
      if (sink) unpack_bits(codes.data(), count, unit, rowbuf.data(), plain);
    } else {
      if (c->read(at, rowbuf.data(), plain) < plain) break;
      at += plain;
    }
    ++*complete;
    if (!sink || band + y >= limit) continue;
    std::memset(dib.data(), 0, size_t(std::max(stride, own)));
    convert_row(r, rowbuf.data(), dib.data(), own);
    int rc = sink(dib.data(), user, band + y, int(stride));
    if (rc < 0) return rc;
  }
  *end = at;
  return 0;
}

struct Walker {
  Cursor *c;
  const Picture *p;
  int64_t at;
  // The next opcode and the position of its data; false at the data's end.
  bool next(int *op, int64_t *data) {
    uint32_t v;
    if (p->v2) {
      if ((at - p->base) & 1) ++at;
      if (!c->word(at, &v)) return false;
      at += 2;
    } else {
      uint8_t b;
      if (c->read(at, &b, 1) < 1) return false;
      v = b;
      at += 1;
    }
    *op = int(v);
    *data = at;
    return true;
  }
  // Past an opcode that is not a raster record; false for one it does not know.
  bool skip(int op) {
    int64_t n = (op >= 0x12 && op <= 0x14 && p->v2) ? pattern_length(c, at) : opcode_length(c, *p, op, at);
    if (op >= 0x12 && op <= 0x14 && !p->v2) n = 8;
    if (n < 0) return false;
    at += n;
    return true;
  }
};

int read_picture(Cursor *c, int64_t offset, Picture *p) {
  uint8_t b[12];
  p->base = offset + kPreamble;
  if (c->read(p->base, b, 12) < 12) return IMG_ERR_BAD_DATA;
  p->frame = rect_of(b + 2);
  const uint32_t version = load_be16(b + 10);
  if (version == 0x1101) {
    p->first_op = p->base + 12;
    return 0;
  }
  if (version != 0x0011) return IMG_ERR_BAD_DATA;
  p->v2 = true;
  uint8_t h[28];
  if (c->read(p->base + 12, h, 28) < 28 || load_be16(h) != 0x02FF) return IMG_ERR_BAD_DATA;
  if (load_be16(h + 2) == 0x0C00) p->source = rect_of(h + 4 + 12);
  p->first_op = p->base + 12 + 2 + (load_be16(h + 2) == 0x0C00 ? 26 : 0);
  return 0;
}

// Where decoding starts: the first direct pixmap, else the first record of
// the greatest depth whose bounds start at the top, else a QuickTime record.
struct Start {
  int64_t op_at = -1;  // position of the opcode
  int op = 0, depth = 0;
};

int pict_find_start(Cursor *c, const Picture &p, Start *s) {
  Walker w{c, &p, p.first_op};
  int op;
  int64_t data;
  while (true) {
    const int64_t op_at = (p.v2 && ((w.at - p.base) & 1)) ? w.at + 1 : w.at;
    if (!w.next(&op, &data)) break;
    if (op == kQuickTime) {
      if (s->op_at < 0) *s = Start{op_at, op, 24};
      break;
    }
    if (!is_raster(op)) {
      if (!w.skip(op)) break;
      continue;
    }
    Raster r;
    if (parse_raster(c, op, data, &r) < 0) break;
    const bool top = r.bounds.top == 0 || r.bounds.top == p.frame.top;
    if (r.direct && top) {
      *s = Start{op_at, op, 24};
      break;
    }
    if (top && r.depth > s->depth) *s = Start{op_at, op, r.depth};
    int complete;
    if (raster_rows(c, r, &w.at, &complete, nullptr, nullptr, 0, 0, 1, 1) < 0 || complete < r.bounds.height())
      break;
  }
  return s->op_at < 0 ? IMG_ERR_STRUCTURE : 0;
}

// Height of the image a record starts: the frame's when the two agree,
// else the frame scaled by the record's resolution.
int expected_height(const Picture &p, const Raster &r) {
  const int frame = p.frame.height(), own = r.bounds.height();
  if (frame == own || r.row_bytes < 8) return own;
  int64_t h = int64_t(frame) * (r.vres > 0 ? r.vres : 72) / 72;
  return h < 0 || h == own - 1 || h > 0x7FFF ? own : int(h);
}

// Rows the records of the start's depth hold from the start on.
int64_t rows_held(Cursor *c, const Picture &p, const Start &s) {
  Walker w{c, &p, s.op_at};
  int op;
  int64_t data, rows = 0;
  while (w.next(&op, &data)) {
    if (op == kEndOfPicture || op == kQuickTime) break;
    if (!is_raster(op)) {
      if (!w.skip(op)) break;
      continue;
    }
    Raster r;
    int complete;
    if (parse_raster(c, op, data, &r) < 0 ||
        raster_rows(c, r, &w.at, &complete, nullptr, nullptr, 0, 0, 1, 1) < 0)
      break;
    if (r.depth == s.depth) rows += complete;
    if (complete < r.bounds.height()) break;
  }
  return rows;
}

// QuickTime JPEG records: their rows continue one another's numbering. The
// picture's header goes out when the first record's JPEG frame is known:
// the source rectangle's size, but no taller than the records' frames can
// fill.
struct JpegBand {
  LineSink sink;
  void *user;
  HeaderSink header;
  void *header_user;
  BitmapHeaderBlock *h;  // lives as long as the decode, as the sinks keep it
  int source_width, source_height, records;
  bool sent;
  int next_row, height, width, bits;
  Block row;
};

int jpeg_header_ignore(const BitmapHeaderBlock *jh, void *user) {
  auto *b = static_cast<JpegBand *>(user);
  b->bits = jh->bits;
  if (b->sent) return 0;
  const int64_t fill = int64_t(jh->height) * b->records;
  int64_t height = b->source_height > 0 ? std::min<int64_t>(b->source_height, fill) : fill;
  int width = b->source_width > 0 ? b->source_width : jh->width;
  header_init(b->h, width, height, 24);
  if (b->h->width <= 0 || b->h->height <= 0) return IMG_ERR_BAD_DATA;
  if (!b->row.allocate(uint64_t(dib_bytes_per_line(b->h->width, 24)) + 8)) return IMG_ERR_NO_MEMORY;
  int rc = b->header(b->h, b->header_user);
  if (rc < 0) return rc;
  b->sent = true;
  b->width = b->h->width, b->height = b->h->height;
  return 0;
}

int jpeg_row_forward(const uint8_t *row, void *user, int, int length) {
  auto *b = static_cast<JpegBand *>(user);
  if (b->next_row >= b->height) return IMG_ERR_STOPPED;
  const int64_t stride = dib_bytes_per_line(b->width, 24);
  uint8_t *out = b->row.data();
  std::memset(out, 0, size_t(stride));
  if (b->bits == 8) {
    for (int64_t x = 0; x < b->width && x < length; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = row[x];
  } else if (b->bits == 24) {
    std::memcpy(out, row, size_t(std::min<int64_t>(stride, length)));
  } else {
    return IMG_ERR_DEPTH;  // grey and colour frames only
  }
  return b->sink(out, b->user, b->next_row++, int(stride));
}

int decode_quicktime(Cursor *c, StreamRecord *s, int64_t at, JpegBand *band, int64_t *end) {
  uint32_t length;
  if (!c->dword(at, &length)) return IMG_ERR_READ;
  *end = at + 4 + length;
  if (!jpeg_read) return IMG_ERR_UNKNOWN;
  const int64_t start = at + 4;
  if (start >= int64_t(READER_PAGE_FLAG)) return IMG_ERR_BAD_DATA;
  int rc = jpeg_read(uint32_t(start), jpeg_row_forward, band, jpeg_header_ignore, s);
  return rc == IMG_ERR_STOPPED ? 0 : rc;
}

// QuickTime records from `at` on, up to the end of the picture.
int count_quicktime(Cursor *c, const Picture &p, int64_t at) {
  Walker w{c, &p, at};
  int op, records = 0;
  int64_t data;
  while (w.next(&op, &data) && op != kEndOfPicture && records < 0xFFFF) {
    if (op == kQuickTime) ++records;
    if (is_raster(op) || !w.skip(op)) break;
  }
  return records;
}

}  // namespace

extern "C" KORV_READER(pict_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  int rc = reader_offset(first, stream, &offset);
  if (rc < 0) return rc;
  Cursor c(stream);
  if (!c.ok()) return IMG_ERR_NO_MEMORY;
  Picture p;
  Start s;
  if ((rc = read_picture(&c, offset, &p)) < 0 || (rc = pict_find_start(&c, p, &s)) < 0) return rc;
  Walker w{&c, &p, s.op_at};
  BitmapHeaderBlock h;  // kept by the sinks until the decode ends
  JpegBand jpeg{line, user, header, user, &h, p.source.right, p.source.bottom, 0, false, 0, 0, 0, 24, {}};
  if (s.op == kQuickTime) jpeg.records = count_quicktime(&c, p, s.op_at);
  bool sent = false;
  int height = 0, width = 0, band = 0, op;
  int64_t data;
  while (w.next(&op, &data)) {
    if (op == kEndOfPicture) break;
    if (op == kQuickTime && p.v2 && s.op == kQuickTime) {
      if ((rc = decode_quicktime(&c, stream, data, &jpeg, &w.at)) < 0) return rc;
      sent = jpeg.sent;
      if (sent && jpeg.next_row >= jpeg.height) return 0;
      continue;
    }
    if (!is_raster(op)) {
      if (!w.skip(op)) break;
      continue;
    }
    Raster r;
    if ((rc = parse_raster(&c, op, data, &r)) < 0) return sent ? 1 : rc;
    const bool deliver = s.op != kQuickTime && r.depth == s.depth;
    if (deliver && !sent) {
      width = r.bounds.width();
      height = int(std::min<int64_t>(expected_height(p, r), rows_held(&c, p, s)));
      header_init(&h, width, height, r.depth);
      if (r.depth <= 8) std::memcpy(h.palette, r.palette, sizeof h.palette);
      if (height <= 0) return IMG_ERR_STRUCTURE;
      if ((rc = header(&h, user)) < 0) return rc;
      sent = true;
    }
    int complete;
    rc = raster_rows(&c, r, &w.at, &complete, deliver ? line : nullptr, user, band,
                     height, width, s.depth);
    if (rc < 0) return rc;
    if (deliver) band += complete;
    if (complete < r.bounds.height() || (sent && band >= height)) break;
  }
  if (!sent) return IMG_ERR_STRUCTURE;
  if (s.op == kQuickTime) return jpeg.next_row >= jpeg.height ? 0 : IMG_ERR_READ;
  return band >= height ? 0 : 1;
}

void *pict_get_icc_profile(StreamRecord *, int, int *length) {
  if (length) *length = 0;
  return nullptr;
}
