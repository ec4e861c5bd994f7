// The multi-scan JPEG decoder: progressive frames (Huffman or arithmetic
// coded, spectral selection and successive approximation) and sequential
// frames whose components arrive in separate scans. The coefficients of
// the whole image are kept; after the last scan they are dequantised,
// transformed and delivered through the output stage of the sequential
// decoder, so both decoders give the same pixels for the same coefficients.
#include <cstring>

#include "codecs/tone/jpeg_scan.h"
#include "codecs/tone/jpeg_tables.h"
#include "core/memory.h"

namespace {

inline int16_t clamp16(int64_t v) {
  return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// Coefficients of one component: 64 values per block in zigzag order.
struct CoefStore {
  int16_t *data;
  int across, down;  // blocks
  int16_t *block(int bx, int by) { return data + (size_t(by) * across + size_t(bx)) * 64; }
};

struct MultiScan {
  JpegDecoder *d;
  CoefStore store[kJpegMaxComponents];
  uint16_t quant[kJpegMaxComponents][64];  // latched at the component's first scan
  bool latched[kJpegMaxComponents];
  int eobrun[kJpegMaxComponents];
  JpegByteSource src;
  JpegBitReader br;
  JpegArithState *as;
  int ss, se, ah, al;
};

// ---- Huffman block procedures -------------------------------------------------

void huff_dc_first(MultiScan &m, JpegComponent &c, int16_t *zz) {
  JpegBitReader &br = m.br;
  int s = jpeg_huff_decode(br, m.d->dc[c.dc_table]) & 15;
  if (s) c.dc_pred += jpeg_extend(br.get(s), s);
  if (c.dc_pred > 65535 || c.dc_pred < -65535) c.dc_pred = c.dc_pred > 0 ? 65535 : -65535;
  zz[0] = clamp16(int64_t(c.dc_pred) * (1 << m.al));
}

void huff_ac_first(MultiScan &m, JpegComponent &c, int &eobrun, int16_t *zz) {
  if (eobrun > 0) {
    --eobrun;
    return;
  }
  JpegBitReader &br = m.br;
  const JpegHuffTable &t = m.d->ac[c.ac_table];
  for (int k = m.ss; k <= m.se; ++k) {
    int sym = jpeg_huff_decode(br, t);
    int r = sym >> 4, s = sym & 15;
    if (s) {
      k += r;
      if (k > m.se) return;  // a run past the band: corrupt data
      zz[k] = clamp16(int64_t(jpeg_extend(br.get(s), s)) * (1 << m.al));
    } else if (r == 15) {
      k += 15;
    } else {
      // Sequential data has no end-of-band runs: any such symbol ends the block.
      if (m.d->progressive) {
        eobrun = 1 << r;
        if (r) eobrun += br.get(r);
        --eobrun;
      }
      return;
    }
  }
}

// A correction bit for a coefficient that earlier scans made non-zero.
inline void huff_correct(JpegBitReader &br, int16_t &v, int p1) {
  if (br.get(1) && (v & p1) == 0) v = clamp16(int64_t(v) + (v >= 0 ? p1 : -p1));
}

void huff_ac_refine(MultiScan &m, JpegComponent &c, int &eobrun, int16_t *zz) {
  JpegBitReader &br = m.br;
  const JpegHuffTable &t = m.d->ac[c.ac_table];
  int p1 = 1 << m.al;
  int k = m.ss;
  if (eobrun == 0) {
    for (; k <= m.se; ++k) {
      int sym = jpeg_huff_decode(br, t);
      int r = sym >> 4, s = sym & 15;
      int value = 0;
      if (s) {
        value = br.get(1) ? p1 : -p1;
      } else if (r != 15) {
        eobrun = 1 << r;
        if (r) eobrun += br.get(r);
        break;
      }
      // Pass r zero coefficients (16 for a zero run), correcting the
      // non-zero ones on the way; a new value goes to the zero after them.
      for (; k <= m.se; ++k) {
        int16_t &v = zz[k];
        if (v) {
          huff_correct(br, v, p1);
        } else {
          if (r == 0) break;
          --r;
        }
      }
      if (value && k <= m.se) zz[k] = int16_t(value);
    }
  }
  if (eobrun > 0) {
    for (; k <= m.se; ++k)
      if (zz[k]) huff_correct(br, zz[k], p1);
    --eobrun;
  }
}

// ---- One block of a scan ------------------------------------------------------

void decode_block(MultiScan &m, JpegComponent &c, int &eobrun, int16_t *zz) {
  if (m.as) {
    JpegArithState &st = *m.as;
    if (jpeg_arith_failed(st)) return;
    if (m.ss == 0) {
      if (m.ah == 0) {
        c.dc_pred += jpeg_arith_dc_diff(st, m.d, c);
        if (c.dc_pred > 65535 || c.dc_pred < -65535) c.dc_pred = c.dc_pred > 0 ? 65535 : -65535;
        zz[0] = clamp16(int64_t(c.dc_pred) * (1 << m.al));
      } else if (jpeg_arith_bit(st)) {
        zz[0] = int16_t(zz[0] | (1 << m.al));
      }
    }
    int ss = m.ss ? m.ss : 1;
    if (m.se < ss) return;
    if (m.ah == 0) {
      int32_t band[64];
      std::memset(band + ss, 0, sizeof(int32_t) * size_t(m.se - ss + 1));
      int last = jpeg_arith_ac_first(st, m.d, c, ss, m.se, band);
      for (int k = ss; k <= last; ++k)
        if (band[k]) zz[k] = clamp16(int64_t(band[k]) * (1 << m.al));
    } else {
      jpeg_arith_ac_refine(st, c, ss, m.se, m.al, zz);
    }
    return;
  }
  // Once the data has run out, the remaining blocks keep what they hold.
  if (m.br.exhausted()) return;
  if (m.ss == 0) {
    if (m.ah == 0) huff_dc_first(m, c, zz);
    else if (m.br.get(1)) zz[0] = int16_t(zz[0] | (1 << m.al));
    if (m.se == 0) return;
    // Sequential data: the block's AC values follow its DC difference.
    int ss = m.ss;
    m.ss = 1;
    huff_ac_first(m, c, eobrun, zz);
    m.ss = ss;
    return;
  }
  if (m.ah == 0) huff_ac_first(m, c, eobrun, zz);
  else huff_ac_refine(m, c, eobrun, zz);
}

bool scan_is_valid(const JpegDecoder *d, int ss, int se, int ah, int al) {
  if (!d->progressive) return true;
  if (ss > se || se > 63 || ah > 13 || al > 13) return false;
  if (ss == 0 && se != 0) return false;  // DC and AC never share a scan
  return ss == 0 || d->scan.count == 1;
}

void latch_quant(MultiScan &m, int c) {
  if (m.latched[c]) return;
  std::memcpy(m.quant[c], m.d->comp[c].quant, sizeof m.quant[c]);
  m.latched[c] = true;
}

// Decodes the scan whose header is in d->scan: the marker its data met,
// or 0 when none.
int decode_scan(MultiScan &m, const JpegOutput &out) {
  JpegDecoder *d = m.d;
  JpegScanInfo &sc = d->scan;
  jpeg_bind_scan_tables(d);
  for (int i = 0; i < sc.count; ++i) {
    int ci = sc.comp_index[i];
    d->comp[ci].dc_pred = d->comp[ci].dc_context = 0;
    m.eobrun[ci] = 0;
    latch_quant(m, ci);
  }
  if (m.as) {
    jpeg_arith_reset_stats(*m.as);
    jpeg_arith_start(*m.as, &m.src);
  } else {
    m.br.reset();
    m.br.src = &m.src;
  }
  // One component alone is not interleaved: one block per MCU over the
  // component's own size. Otherwise MCUs cover the frame's sampling.
  int mcus_x = out.mcus_across, mcus_y = out.mcus_down;
  const JpegFrameInfo &f = d->frame;
  if (sc.count == 1) {
    const JpegComponent &k = d->comp[sc.comp_index[0]];
    int64_t cw = (int64_t(f.width) * k.h + f.h_max - 1) / f.h_max;
    int64_t ch = (int64_t(f.height) * k.v + f.v_max - 1) / f.v_max;
    mcus_x = int((cw + 7) / 8);
    mcus_y = int((ch + 7) / 8);
  }
  int interval = d->restart_interval;
  int64_t mcu = 0;
  for (int my = 0; my < mcus_y; ++my) {
    for (int mx = 0; mx < mcus_x; ++mx, ++mcu) {
      if (interval && mcu > 0 && mcu % interval == 0) {
        bool reset = m.as ? jpeg_arith_restart(*m.as) : jpeg_huff_restart(m.br);
        if (reset)
          for (int c = 0; c < f.count; ++c) {
            d->comp[c].dc_pred = d->comp[c].dc_context = 0;
            m.eobrun[c] = 0;
          }
      }
      for (int i = 0; i < sc.count; ++i) {
        int ci = sc.comp_index[i];
        JpegComponent &k = d->comp[ci];
        CoefStore &st = m.store[ci];
        if (sc.count == 1) {
          decode_block(m, k, m.eobrun[ci], st.block(mx, my));
          continue;
        }
        for (int by = 0; by < k.v; ++by)
          for (int bx = 0; bx < k.h; ++bx)
            decode_block(m, k, m.eobrun[ci], st.block(mx * k.h + bx, my * k.v + by));
      }
    }
  }
  return m.as ? m.as->marker : m.br.marker;
}

// Dequantises, transforms and delivers every band.
int reconstruct(MultiScan &m, JpegOutput &out, LineSink line, void *user) {
  JpegDecoder *d = m.d;
  alignas(16) int32_t coef[64];
  for (int c = 0; c < d->frame.count; ++c) latch_quant(m, c);
  for (int my = 0; my < out.mcus_down; ++my) {
    for (int c = 0; c < d->frame.count; ++c) {
      JpegComponent &k = d->comp[c];
      CoefStore &st = m.store[c];
      const uint16_t *q = m.quant[c];
      for (int by = 0; by < k.v; ++by)
        for (int bx = 0; bx < st.across; ++bx) {
          const int16_t *zz = st.block(bx, my * k.v + by);
          std::memset(coef, 0, sizeof coef);
          int last = 0;
          for (int i = 0; i < 64; ++i)
            if (zz[i]) {
              int pos = kJpegZigzagToNatural[i];
              coef[pos] = jpeg_dequant(zz[i], q[pos]);
              last = i;
            }
          out.put_block(k, bx, by, coef, last);
        }
    }
    int r = out.deliver(my * out.band_rows, line, user);
    if (r < 0) return r;
  }
  return 0;
}

}  // namespace

int jpeg_decode_multiscan(JpegDecoder *d, const BitmapHeaderBlock *h, LineSink line,
                          void *user) {
  JpegOutput out;
  int r = out.init(d, h);
  if (r < 0) return r;
  MultiScan m;
  std::memset(&m, 0, sizeof m);
  m.d = d;
  for (int c = 0; c < d->frame.count; ++c) {
    JpegComponent &k = d->comp[c];
    CoefStore &st = m.store[c];
    st.across = out.mcus_across * k.h;
    st.down = out.mcus_down * k.v;
    size_t bytes;
    if (!mem_size_product(uint64_t(st.across) * uint64_t(st.down), 64 * sizeof(int16_t), 0,
                          &bytes) ||
        !(st.data = reinterpret_cast<int16_t *>(out.mem.get(bytes))))
      return IMG_ERR_NO_MEMORY;
  }
  uint8_t *scan_buffer = out.mem.get(kJpegScanBufferBytes);
  if (!scan_buffer) return IMG_ERR_NO_MEMORY;
  m.src = JpegByteSource{d->stream, scan_buffer, 0, 0, false};
  if (d->arithmetic) {
    m.as = reinterpret_cast<JpegArithState *>(out.mem.get(sizeof(JpegArithState)));
    if (!m.as) return IMG_ERR_NO_MEMORY;
  }

  for (bool first = true;; first = false) {
    bool usable = jpeg_read_scan_header(d) == 0;
    JpegScanInfo &sc = d->scan;
    if (d->progressive) {
      m.ss = sc.ss;
      m.se = sc.se;
      m.ah = sc.ah_al >> 4;
      m.al = sc.ah_al & 15;
    } else {
      m.ss = m.ah = m.al = 0;
      m.se = 63;
    }
    usable = usable && scan_is_valid(d, m.ss, m.se, m.ah, m.al);
    stream_seek(d->stream, d->sos_position + 2 + d->sos_length, 0);
    m.src.pos = m.src.end = 0;
    m.src.at_end = false;
    if (!m.src.refill()) {
      if (first) return IMG_ERR_READ;
      break;
    }
    int marker = usable ? decode_scan(m, out) : 0;
    int64_t next = jpeg_scan_end(m.src, marker);
    if (next < 0 || !jpeg_next_scan(d, next)) break;
  }
  return reconstruct(m, out, line, user);
}
