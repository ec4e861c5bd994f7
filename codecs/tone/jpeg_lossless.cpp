// Predictive lossless frames (SOF3) and JPEG-LS frames (SOF55): the walk over
// their segments and scans, the bitmap header, the predictive scan decoder
// and the delivery of rows. JPEG-LS scans themselves are in jpeg_ls.cpp.
#include <cstring>

#include "codecs/tone/jpeg_lossless.h"
#include "core/memory.h"
#include "core/slot.h"

namespace {

// Blocks from the core allocator, zero-filled by it (pages nobody writes
// stay untouched), released together.
struct Owned {
  void *list[8] = {};
  int count = 0;
  ~Owned() {
    for (int i = 0; i < count; ++i) mem_free(list[i]);
  }
  void *get(size_t n) {
    void *p = mem_alloc_zeroed(n);
    if (!p) return nullptr;
    list[count++] = p;
    return p;
  }
};

bool read_exact(StreamRecord *s, uint8_t *buf, int n) { return stream_read_full(s, buf, n) == n; }

// What the segment walk found besides the tables it loads into the decoder.
struct Walk {
  bool frame_seen;
  bool unsupported;  // a feature these decoders refuse (answered with -7)
  bool bad;          // a malformed table
  int64_t sos;       // SOS marker position, -1 at EOI or the end
  int sos_length;
};

void parse_frame(JpegLlImage &im, const uint8_t *p, int n, Walk &w) {
  if (n < 6) {
    w.bad = true;
    return;
  }
  im.precision = p[0];
  im.height = (p[1] << 8) | p[2];
  im.width = (p[3] << 8) | p[4];
  im.count = p[5];
  if (im.count < 1 || im.count > 4 || n < 6 + 3 * im.count) {
    w.unsupported = im.count < 1 || im.count > 4;
    w.bad = !w.unsupported;
    return;
  }
  for (int c = 0; c < im.count; ++c) {
    im.comp[c].id = p[6 + 3 * c];
    im.comp[c].h = p[7 + 3 * c] >> 4;
    im.comp[c].v = p[7 + 3 * c] & 15;
  }
  w.frame_seen = true;
}

bool parse_dht(JpegDecoder *d, const uint8_t *p, int n) {
  int at = 0;
  while (at < n) {
    int tc_th = p[at++];
    if ((tc_th >> 4) > 1 || (tc_th & 15) > 3 || n - at < 16) return false;
    JpegHuffTable fresh;
    std::memset(&fresh, 0, sizeof fresh);
    int total = 0;
    for (int i = 1; i <= 16; ++i) total += fresh.counts[i] = p[at++];
    if (total > 256 || n - at < total) return false;
    std::memcpy(fresh.values, p + at, size_t(total));
    at += total;
    if (!jpeg_build_huffman(&fresh)) return false;
    ((tc_th >> 4) ? d->ac : d->dc)[tc_th & 15] = fresh;
  }
  return true;
}

// LSE: preset parameters are honoured, an oversize image size is taken
// over; mapping tables are skipped (a scan that names one is refused).
void parse_lse(JpegLlImage &im, const uint8_t *p, int n, Walk &w) {
  if (n < 1) return;
  if (p[0] == 1) {
    if (n < 11) {
      w.bad = true;
      return;
    }
    im.preset.maxval = (p[1] << 8) | p[2];
    im.preset.t1 = (p[3] << 8) | p[4];
    im.preset.t2 = (p[5] << 8) | p[6];
    im.preset.t3 = (p[7] << 8) | p[8];
    im.preset.reset = (p[9] << 8) | p[10];
  } else if (p[0] == 4 && !im.allocated) {
    int wxy = n >= 2 ? p[1] : 0;
    if (wxy < 2 || wxy > 4 || n < 2 + 2 * wxy) {
      w.bad = true;
      return;
    }
    uint32_t hh = 0, ww = 0;
    for (int i = 0; i < wxy; ++i) hh = (hh << 8) | p[2 + i];
    for (int i = 0; i < wxy; ++i) ww = (ww << 8) | p[2 + wxy + i];
    if (hh > 65535 || ww > 65535) {
      w.unsupported = true;
      return;
    }
    im.height = int(hh);
    im.width = int(ww);
  }
}

// Walks the segments from `pos` up to the next SOS, loading what the
// lossless decoders use.
Walk walk_segments(JpegLlImage &im, int64_t pos) {
  Walk w{};
  w.sos = -1;
  StreamRecord *s = im.d->stream;
  uint8_t *payload = im.scan_buffer;  // free between scans; holds 65535 bytes
  for (int guard = 0; guard < 100000; ++guard) {
    uint8_t b[4];
    stream_seek(s, pos, 0);
    if (!read_exact(s, b, 2)) return w;
    if (b[0] != 0xFF) {
      ++pos;  // out of step: look for the next marker
      continue;
    }
    int m = b[1];
    if (m == 0xFF) {
      ++pos;
      continue;
    }
    if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (m == 0xD9 || !read_exact(s, b, 2)) return w;
    int len = (b[0] << 8) | b[1];
    if (len < 2) return w;
    if (m == 0xDA) {
      w.sos = pos;
      w.sos_length = len;
      return w;
    }
    int n = len - 2;
    if (!read_exact(s, payload, n)) return w;
    switch (m) {
      case 0xC3:
      case 0xF7:
        if (!im.allocated) parse_frame(im, payload, n, w);
        break;
      case 0xC4:
        if (!parse_dht(im.d, payload, n)) w.bad = true;
        break;
      case 0xDD:
        if (n >= 2) im.d->restart_interval = (payload[0] << 8) | payload[1];
        break;
      case 0xF8:
        parse_lse(im, payload, n, w);
        break;
      case 0xE8:  // a colour transform of JPEG-LS files
        if (n >= 5 && std::memcmp(payload, "mrfx", 4) == 0 && payload[4] == 1 && n >= 6 &&
            payload[5] != 0)
          w.unsupported = true;
        break;
      default:
        break;
    }
    if (w.bad) return w;
    pos += int64_t(len) + 2;
  }
  return w;
}

// Reads the scan header of the SOS segment at `sos`. 0, -3, -7, or -12
// when the stream ends inside it.
int read_scan(JpegLlImage &im, int64_t sos, int length, JpegLlScan *sc) {
  uint8_t b[16];
  int n = length - 2;
  if (n < 4 || n > int(sizeof b)) return IMG_ERR_BAD_DATA;
  stream_seek(im.d->stream, sos + 4, 0);
  if (!read_exact(im.d->stream, b, n)) return IMG_ERR_READ;
  sc->count = b[0];
  if (sc->count < 1 || sc->count > im.count || n < 1 + 2 * sc->count + 3)
    return IMG_ERR_BAD_DATA;
  for (int i = 0; i < sc->count; ++i) {
    sc->comp[i] = -1;
    for (int c = 0; c < im.count; ++c)
      if (im.comp[c].id == b[1 + 2 * i]) sc->comp[i] = c;
    if (sc->comp[i] < 0) return IMG_ERR_BAD_DATA;
    for (int j = 0; j < i; ++j)
      if (sc->comp[j] == sc->comp[i]) return IMG_ERR_BAD_DATA;
    sc->table[i] = b[2 + 2 * i];
  }
  const uint8_t *t = b + 1 + 2 * sc->count;
  sc->ss = t[0];
  sc->se = t[1];
  sc->point_transform = t[2] & 15;
  sc->data = sos + 2 + length;
  if (sc->point_transform >= im.precision) return IMG_ERR_BAD_DATA;
  if (im.ls) {
    int maxval = im.preset.maxval ? im.preset.maxval : (1 << im.precision) - 1;
    if (sc->ss > 255 || 2 * sc->ss > maxval) return IMG_ERR_BAD_DATA;  // NEAR
    if (sc->se > 2) return IMG_ERR_BAD_DATA;                            // interleave
    if (sc->se == 0 && sc->count != 1) return IMG_ERR_BAD_DATA;
    if (sc->point_transform) return IMG_ERR_UNKNOWN;
    for (int i = 0; i < sc->count; ++i)
      if (sc->table[i]) return IMG_ERR_UNKNOWN;  // mapping tables are not supported
  } else {
    if (sc->ss > 7 || sc->se != 0) return IMG_ERR_BAD_DATA;
    for (int i = 0; i < sc->count; ++i) {
      sc->table[i] >>= 4;
      if (sc->table[i] > 3 || !im.d->dc[sc->table[i]].defined) return IMG_ERR_BAD_DATA;
    }
  }
  return 0;
}

// Position of the marker that ends the entropy-coded data starting at
// `from` (restart markers are part of the data), or -1.
int64_t scan_data_end(JpegLlImage &im, int64_t from) {
  StreamRecord *s = im.d->stream;
  uint8_t *buf = im.scan_buffer;
  stream_seek(s, from, 0);
  int64_t base = from;
  bool ff = false;
  for (;;) {
    int got = stream_read(s, buf, kJpegScanReadBytes);
    if (got <= 0) return -1;
    for (int i = 0; i < got; ++i) {
      int c = buf[i];
      if (ff) {
        bool data = im.ls ? c < 0x80 : c == 0;
        if (!data && c != 0xFF && !(c >= 0xD0 && c <= 0xD7)) return base + i - 1;
        ff = c == 0xFF;
      } else {
        ff = c == 0xFF;
      }
    }
    base += got;
  }
}

// ---- Output ----------------------------------------------------------------

struct Output {
  JpegLlImage *im;
  LineSink line;
  void *user;
  uint8_t *row;
  int bpl;
  bool ycc;

  // Component c's sample at x scaled to `bits` (8 or 16) bits.
  uint32_t sample(const uint16_t *r, int c, int x, int shift8) const {
    uint32_t v = uint32_t(r[x]) << im->comp[c].point_transform;
    if (shift8 >= 0) return v >> shift8;
    int maxval = (1 << im->precision) - 1;
    return (v > uint32_t(maxval) ? uint32_t(maxval) : v) * 255u / uint32_t(maxval);
  }

  int deliver(int y) {
    int w = im->width, p = im->precision;
    int shift8 = p >= 8 ? p - 8 : -1;
    if (im->count == 1) {
      const uint16_t *r = im->row(0, y);
      if (p > 8) {
        uint32_t mask = (1u << p) - 1;
        for (int x = 0; x < w; ++x) {
          uint32_t v = (uint32_t(r[x]) << im->comp[0].point_transform) & mask;
          row[2 * x] = uint8_t(v);
          row[2 * x + 1] = uint8_t(v >> 8);
        }
      } else {
        for (int x = 0; x < w; ++x) row[x] = uint8_t(sample(r, 0, x, shift8));
      }
    } else {
      const uint16_t *r0 = im->row(0, y), *r1 = im->row(1, y), *r2 = im->row(2, y);
      uint8_t *o = row;
      if (ycc) {
        // Eight-bit samples only: the colour tables of the DCT path.
        uint8_t *planes = row + 3 * size_t(w) + 16;
        for (int x = 0; x < w; ++x) {
          planes[x] = uint8_t(r0[x]);
          planes[w + x] = uint8_t(r1[x]);
          planes[2 * w + x] = uint8_t(r2[x]);
        }
        jpeg_ycc_to_bgr_h1(planes, planes + w, planes + 2 * w, row, w);
      } else {
        for (int x = 0; x < w; ++x, o += 3) {
          o[0] = uint8_t(sample(r2, 2, x, shift8));
          o[1] = uint8_t(sample(r1, 1, x, shift8));
          o[2] = uint8_t(sample(r0, 0, x, shift8));
        }
      }
    }
    return line(row, user, y, bpl);
  }
};

int deliver_row(void *ctx, int y) { return static_cast<Output *>(ctx)->deliver(y); }

void build_header(const JpegLlImage &im, BitmapHeaderBlock *h) {
  std::memset(h, 0, sizeof *h);
  h->size = 40;
  h->width = im.width;
  h->height = im.height;
  h->planes = 1;
  if (im.count == 1) {
    h->bits = im.precision > 8 ? 16 : 8;
    palette_build(h, "tiff");
  } else {
    h->bits = 24;
  }
  jpeg_header_resolution(im.d, h);
  h->image_size = uint32_t(dib_bytes_per_line(h->width, h->bits)) * uint32_t(h->height);
}

// Three components of a predictive frame are YCbCr unless an Adobe segment
// says RGB or the component identifiers are R, G and B; JPEG-LS defines no
// transform, so its components are RGB unless an Adobe segment says YCbCr.
bool is_ycc(const JpegLlImage &im) {
  const JpegDecoder *d = im.d;
  if (d->components_rgb) return false;
  bool adobe = d->adobe_seen && d->adobe_id0 == 'A';
  if (im.ls) return adobe && d->adobe_transform == 1;
  if (adobe) return d->adobe_transform != 0;
  return !(im.comp[0].id == 'R' && im.comp[1].id == 'G' && im.comp[2].id == 'B');
}

int decode_frame(JpegDecoder *d, int64_t soi, LineSink line, void *user, HeaderSink header) {
  Owned mem;
  JpegLlImage im{};
  im.d = d;
  im.ls = d->lossless_kind == 1;
  im.scan_buffer = static_cast<uint8_t *>(mem.get(65536 + 64));
  if (!im.scan_buffer) return IMG_ERR_NO_MEMORY;
  Walk w = walk_segments(im, soi + 2);
  if (w.unsupported) return IMG_ERR_UNKNOWN;
  if (w.bad || !w.frame_seen || w.sos < 0) return IMG_ERR_BAD_DATA;
  if (im.count != 1 && im.count != 3) return IMG_ERR_UNKNOWN;
  if (im.precision < 2 || im.precision > 16) return IMG_ERR_BAD_DATA;
  if (im.height == 0) im.height = jpeg_find_dnl_height(d->stream, w.sos + 2 + w.sos_length);
  if (im.width <= 0 || im.height <= 0) return IMG_ERR_BAD_DATA;
  if (im.count > 1)
    for (int c = 0; c < im.count; ++c)
      if (im.comp[c].h != 1 || im.comp[c].v != 1) return IMG_ERR_UNKNOWN;  // subsampled
  if (im.ls && im.preset.maxval && im.preset.maxval >= (1 << im.precision))
    return IMG_ERR_BAD_DATA;
  bool ycc = im.count == 3 && is_ycc(im);
  if (ycc && im.precision != 8) return IMG_ERR_UNKNOWN;

  JpegLlScan scan;
  int r = read_scan(im, w.sos, w.sos_length, &scan);
  if (r < 0) return r;
  // One scan carrying every component streams through two rows; scans of
  // single components need the whole image.
  bool streaming = scan.count == im.count;
  im.stride = im.width + 2;
  im.kept = streaming ? 2 : im.height;
  for (int c = 0; c < im.count; ++c) {
    size_t bytes;
    if (!mem_size_product(uint64_t(im.stride) * 2, uint64_t(im.kept), 64, &bytes) ||
        !(im.comp[c].rows = static_cast<uint16_t *>(mem.get(bytes))))
      return IMG_ERR_NO_MEMORY;
  }
  uint16_t *zero = static_cast<uint16_t *>(mem.get(size_t(im.stride) * 2));
  if (!zero) return IMG_ERR_NO_MEMORY;
  im.zero = zero + 1;
  im.allocated = true;  // later segments no longer change the geometry

  BitmapHeaderBlock *h = static_cast<BitmapHeaderBlock *>(mem.get(sizeof(BitmapHeaderBlock)));
  if (!h) return IMG_ERR_NO_MEMORY;
  build_header(im, h);
  Output out{&im, line, user, nullptr, dib_bytes_per_line(h->width, h->bits), ycc};
  out.row = static_cast<uint8_t *>(mem.get(size_t(out.bpl) + size_t(im.width) * 3 + 64));
  if (!out.row) return IMG_ERR_NO_MEMORY;
  // The image is announced once the first scan's data is there.
  uint8_t first_byte;
  stream_seek(d->stream, scan.data, 0);
  if (stream_read(d->stream, &first_byte, 1) != 1) return IMG_ERR_READ;
  r = header(h, user);
  if (r < 0) return r;

  for (bool first = true;; first = false) {
    if (!first) {
      int64_t end = scan_data_end(im, scan.data);
      if (end < 0) break;
      w = walk_segments(im, end);
      if (w.unsupported) return IMG_ERR_UNKNOWN;
      if (w.bad || w.sos < 0) break;
      if (read_scan(im, w.sos, w.sos_length, &scan) < 0) break;
    }
    r = im.ls ? jpeg_ls_scan(im, scan, streaming ? deliver_row : nullptr, &out)
              : jpeg_lossless_scan(im, scan, streaming ? deliver_row : nullptr, &out);
    if (r < 0) return r;
    for (int i = 0; i < scan.count; ++i) im.comp[scan.comp[i]].decoded = true;
    if (streaming) return 0;
    bool all = true;
    for (int c = 0; c < im.count; ++c) all = all && im.comp[c].decoded;
    if (all) break;
  }
  if (streaming) return 0;
  // Components that no scan carried stay zero; rows below those the data
  // reached are not delivered.
  for (int y = 0; y < im.reached; ++y) {
    r = out.deliver(y);
    if (r < 0) return r;
  }
  return 0;
}

}  // namespace

int jpeg_decode_lossless(JpegDecoder *d, int64_t soi, LineSink line, void *user,
                         HeaderSink header) {
  return decode_frame(d, soi, line, user, header);
}

// ---- Predictive scans --------------------------------------------------------

int jpeg_lossless_scan(JpegLlImage &im, const JpegLlScan &sc, JpegLlRowDone done, void *ctx) {
  JpegByteSource src{im.d->stream, im.scan_buffer, 0, 0, false};
  stream_seek(im.d->stream, sc.data, 0);
  if (!src.refill()) return IMG_ERR_READ;
  JpegBitReader br{&src, 0, 0, 0, 0};
  const int bits = im.precision - sc.point_transform;
  const uint32_t mask = (1u << bits) - 1;
  const int initial = 1 << (bits - 1);
  const int predictor = sc.ss;
  const int interval = im.d->restart_interval;
  const JpegHuffTable *tables[4];
  for (int i = 0; i < sc.count; ++i) {
    tables[i] = &im.d->dc[sc.table[i]];
    im.comp[sc.comp[i]].point_transform = sc.point_transform;
  }
  // The first row of a restart interval predicts from the left only; its
  // first sample from the middle of the range.
  int interval_row = 0;
  bool fresh = true;
  int mcus = 0;
  for (int y = 0; y < im.height; ++y) {
    uint16_t *cur[4], *above[4];
    for (int i = 0; i < sc.count; ++i) {
      cur[i] = im.row(sc.comp[i], y);
      above[i] = y > 0 ? im.row(sc.comp[i], y - 1) : im.zero;
    }
    for (int x = 0; x < im.width; ++x) {
      if (interval && mcus == interval) {
        mcus = 0;
        if (jpeg_huff_restart(br)) {
          fresh = true;
          interval_row = y;
        }
      }
      for (int i = 0; i < sc.count; ++i) {
        int s = jpeg_huff_decode(br, *tables[i]) & 31;
        int diff;
        if (s == 0) diff = 0;
        else if (s >= 16) diff = 32768;
        else diff = jpeg_extend(br.get(s), s);
        int px;
        const uint16_t *a = cur[i], *b = above[i];
        if (fresh) {
          px = initial;
        } else if (y == interval_row) {
          px = a[x - 1];
        } else if (x == 0) {
          px = b[0];
        } else {
          int ra = a[x - 1], rb = b[x], rc = b[x - 1];
          switch (predictor) {
            case 1: px = ra; break;
            case 2: px = rb; break;
            case 3: px = rc; break;
            case 4: px = ra + rb - rc; break;
            case 5: px = ra + ((rb - rc) >> 1); break;
            case 6: px = rb + ((ra - rc) >> 1); break;
            case 7: px = (ra + rb) >> 1; break;
            default: px = 0; break;
          }
        }
        cur[i][x] = uint16_t(uint32_t(px + diff) & mask);
      }
      fresh = false;
      ++mcus;
    }
    if (im.reached < y + 1) im.reached = y + 1;
    if (done) {
      int r = done(ctx, y);
      if (r < 0) return r;
    }
    // Data over for good: the rows below are left undecoded.
    if (br.ended(interval != 0)) break;
  }
  return 0;
}
