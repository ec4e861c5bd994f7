// JPEG marker parsing: frame headers, tables, restart interval, JFIF and
// Adobe segments, the tables-only stream of TIFF files and the DNL search.
#include <cstring>
#include <vector>

#include "codecs/tone/jpeg_scan.h"
#include "codecs/tone/jpeg_tables.h"

namespace {

// A segment's payload, read whole; reads past its end give 0.
struct Segment {
  const uint8_t *p;
  int n;
  int at = 0;
  int u8() { return at < n ? p[at++] : (at++, 0); }
  int u16() {
    int hi = u8();
    return (hi << 8) | u8();
  }
  int left() const { return n - at; }
};

bool read_exact(StreamRecord *s, uint8_t *buf, int n) {
  int got = 0;
  while (got < n) {
    int r = stream_read(s, buf + got, n - got);
    if (r <= 0) return false;
    got += r;
  }
  return true;
}

void parse_frame(JpegDecoder *d, Segment &g, int marker) {
  JpegFrameInfo &f = d->frame;
  f.sof = marker;
  f.precision = g.u8();
  f.height = g.u16();
  f.width = g.u16();
  f.count = g.u8();
  int stored = f.count < kJpegMaxComponents ? f.count : kJpegMaxComponents;
  for (int i = 0; i < stored; ++i) {
    JpegComponent &c = d->comp[i];
    c.id = g.u8();
    int hv = g.u8();
    c.h = hv >> 4;
    c.v = hv & 15;
    c.quant_index = g.u8();
  }
  if (g.left() < 0) f.count = -1;  // truncated frame header
  d->arithmetic = marker == 0xC9 || marker == 0xCA;
  d->progressive = marker == 0xC2 || marker == 0xCA;
  d->lossless_kind = marker == 0xC3 ? 2 : marker == 0xF7 ? 1 : 0;
  if (d->lossless_kind) f.count = 1;
  // A single component is never interleaved: its sampling factors do not
  // shape the blocks.
  if (f.count == 1) d->comp[0].h = d->comp[0].v = 1;
}

// DHT: false on a table the standard does not allow or a short segment.
bool parse_dht(JpegDecoder *d, Segment &g) {
  while (g.left() > 0) {
    int tc_th = g.u8();
    int cls = tc_th >> 4, num = tc_th & 15;
    if (cls > 1 || num > 3) return false;
    JpegHuffTable &t = cls ? d->ac[num] : d->dc[num];
    JpegHuffTable fresh;
    std::memset(&fresh, 0, sizeof fresh);
    int total = 0;
    for (int i = 1; i <= 16; ++i) total += fresh.counts[i] = uint8_t(g.u8());
    if (total > 256 || g.left() < total) return false;
    for (int i = 0; i < total; ++i) fresh.values[i] = uint8_t(g.u8());
    if (!jpeg_build_huffman(&fresh)) return false;
    t = fresh;
  }
  return true;
}

bool parse_dqt(JpegDecoder *d, Segment &g, int *selected) {
  while (g.left() > 0) {
    int pq_tq = g.u8();
    int pq = pq_tq >> 4, tq = pq_tq & 15;
    if (pq > 1) return false;
    if (tq <= 3) *selected = tq;
    if (g.left() < (pq ? 128 : 64)) return false;
    uint16_t *q = d->quant[*selected];
    for (int k = 0; k < 64; ++k) q[kJpegZigzagToNatural[k]] = uint16_t(pq ? g.u16() : g.u8());
    d->quant_loaded[*selected] = true;
  }
  return true;
}

void parse_dac(JpegDecoder *d, Segment &g) {
  while (g.left() >= 2) {
    int tb = g.u8(), value = g.u8();
    int tc = tb >> 4, num = tb & 15;
    if (tc > 1 || num > 3) continue;  // not a table the standard allows
    if (tc == 0) {
      int lo = value & 15, hi = value >> 4;
      if (lo > hi) continue;
      d->dac_l[num] = lo;
      d->dac_u[num] = hi;
    } else if (value >= 1 && value <= 63) {
      d->dac_k[num] = value;
    }
  }
}

void parse_app0(JpegDecoder *d, Segment &g) {
  if (g.n < 14 || std::memcmp(g.p, "JFIF", 4) != 0) return;
  g.at = 5;
  g.u16();  // version
  d->jfif = true;
  d->jfif_units = g.u8();
  d->jfif_x = g.u16();
  d->jfif_y = g.u16();
}

void parse_app14(JpegDecoder *d, Segment &g) {
  if (g.n < 12) return;
  d->adobe_seen = true;
  d->adobe_id0 = g.p[0];
  d->adobe_transform = g.p[11];
  if (g.p[0] == 'A' && g.p[1] == 'd') {
    if (g.p[11] == 1) d->colour_mode = 0;
    else if (g.p[11] == 0) d->colour_mode = 1;
  } else {
    d->colour_mode = 0;
  }
}

bool is_resync_marker(int m) {
  return m == 0xC0 || m == 0xC1 || m == 0xC2 || m == 0xDB || m == 0xC4 || m == 0xDD || m == 0xDA;
}

// The next position at or after `from` holding FF and a marker the loop
// can pick up again, or -1.
int64_t resync(StreamRecord *s, int64_t from) {
  uint8_t buf[4096];
  int prev = -1;
  stream_seek(s, from, 0);
  int64_t base = from;
  for (;;) {
    int got = stream_read(s, buf, sizeof buf);
    if (got <= 0) return -1;
    for (int i = 0; i < got; ++i) {
      if (prev == 0xFF && is_resync_marker(buf[i])) return base + i - 1;
      prev = buf[i];
    }
    base += got;
  }
}

}  // namespace

namespace {

bool is_frame_marker(int m) {
  return (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) || m == 0xF7;
}

// Walks marker segments from `start`. Before the first scan (between =
// false) every segment is taken in; between scans only tables and the
// restart interval are, and a frame marker ends the walk. True when an
// SOS was reached.
bool marker_loop(JpegDecoder *d, int64_t start, bool between) {
  StreamRecord *s = d->stream;
  std::vector<uint8_t> payload(65536);
  int dqt_selected = 0;
  int64_t pos = start;
  for (;;) {
    uint8_t w[4];
    stream_seek(s, pos, 0);
    if (!read_exact(s, w, 2)) return false;
    if (w[0] != 0xFF) {
      pos = resync(s, pos + 1);
      if (pos < 0) return false;
      continue;
    }
    int m = w[1];
    if (m == 0xFF) {
      pos += 1;
      continue;
    }
    if (m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {  // no length
      pos += 2;
      continue;
    }
    if (m == 0xD9) return false;
    if (between && is_frame_marker(m)) return false;
    if (!read_exact(s, w, 2)) return false;
    int len = (w[0] << 8) | w[1];
    d->last_length = len;
    if (m == 0xDA) {
      d->sos_position = pos;
      d->sos_length = len;
      return true;
    }
    int n = len >= 2 ? len - 2 : 0;
    n = stream_read(s, payload.data(), n);
    if (n < 0) n = 0;
    Segment g{payload.data(), n};
    bool ok = true;
    switch (m) {
      case 0xC0: case 0xC1: case 0xC9: case 0xC2: case 0xCA: case 0xC3: case 0xF7:
        parse_frame(d, g, m);
        break;
      case 0xC4: ok = parse_dht(d, g); break;
      case 0xDB: ok = parse_dqt(d, g, &dqt_selected); break;
      case 0xCC:
        if (len >= 3) parse_dac(d, g);
        break;
      case 0xDD:
        d->restart_interval = g.u16();
        break;
      case 0xE0:
        if (!between) parse_app0(d, g);
        break;
      case 0xEE:
        if (!between) parse_app14(d, g);
        break;
      default:
        if (is_frame_marker(m)) {  // refused kinds
          d->frame.sof = m;
          d->frame.count = 0;
        }
        break;
    }
    if (!ok) return false;
    pos += int64_t(len) + 2;
  }
}

}  // namespace

int jpeg_read_markers(JpegDecoder *d, int64_t start) {
  d->sos_position = -1;
  return marker_loop(d, start, false) ? 0 : IMG_ERR_BAD_DATA;
}

bool jpeg_next_scan(JpegDecoder *d, int64_t pos) { return marker_loop(d, pos, true); }

void jpeg_load_tables_stream(JpegDecoder *d, uint32_t offset) {
  StreamRecord *s = d->stream;
  int64_t saved = stream_seek(s, 0, 1);
  std::vector<uint8_t> payload(65536);
  int selected = 0;
  int64_t pos = int64_t(offset) + 2;
  for (int guard = 0; guard < 4096; ++guard) {
    uint8_t w[4];
    stream_seek(s, pos, 0);
    if (!read_exact(s, w, 4) || w[0] != 0xFF) break;
    int m = w[1], len = (w[2] << 8) | w[3];
    if (m != 0xDB && m != 0xC4 && m != 0xE0 && m != 0xE1 && m != 0xFE) break;
    int n = stream_read(s, payload.data(), len >= 2 ? len - 2 : 0);
    Segment g{payload.data(), n < 0 ? 0 : n};
    if (m == 0xDB && !parse_dqt(d, g, &selected)) break;
    if (m == 0xC4 && !parse_dht(d, g)) break;
    pos += int64_t(len) + 2;
  }
  stream_seek(s, saved, 0);
  d->adobe_transform = 5;
}

int jpeg_find_dnl_height(StreamRecord *s, int64_t from) {
  uint8_t buf[4096];
  stream_seek(s, from, 0);
  int prev = -1;
  int64_t base = from;
  for (;;) {
    int got = stream_read(s, buf, sizeof buf);
    if (got <= 0) return 0;
    for (int i = 0; i < got; ++i) {
      if (prev == 0xFF && buf[i] == 0xDC) {
        uint8_t w[4];
        stream_seek(s, base + i + 1, 0);
        if (!read_exact(s, w, 4)) return 0;
        return (w[2] << 8) | w[3];
      }
      if (prev == 0xFF && buf[i] == 0xD9) return 0;
      prev = buf[i];
    }
    base += got;
  }
}
