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

// Coefficients of one component: the DC values of all blocks on their own
// (a DC scan then runs over a small array, not over every block's memory),
// 64 values per block in zigzag order of which the first is unused (in a
// Huffman frame only the marked ones are defined), and for each block the
// zigzag positions of its non-zero AC values, with the union of those over
// each group of 64 blocks: a refinement's end-of-band run passes over
// blocks that have nothing to correct without looking at them one by one.
struct CoefStore {
  int16_t *dc;
  int16_t *data;
  uint64_t *nonzero;
  uint64_t *group;
  int across, down;  // blocks
  size_t index(int bx, int by) const { return size_t(by) * size_t(across) + size_t(bx); }
  int16_t *block(size_t i) { return data + i * 64; }
  int16_t *block(int bx, int by) { return block(index(bx, by)); }
  void mark(size_t i, int k) {
    nonzero[i] |= uint64_t(1) << k;
    group[i >> 6] |= uint64_t(1) << k;
  }
};

// Scans read from one frame at most. Encoders write a handful (about ten
// for a colour image, a few dozen from scan optimisers); beyond this the
// rest of the stream is left unread, as if it had been cut there.
constexpr int kMaxScans = 1000;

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
  uint64_t band;     // bits ss..se
  int rows_reached;  // MCU rows that some scan's data reached
  int64_t idle;      // MCUs the data left without anything, over all scans
};

// ---- Huffman block procedures -------------------------------------------------

void huff_dc_first(MultiScan &m, JpegComponent &c, int16_t &dc) {
  JpegBitReader &br = m.br;
  int s = jpeg_huff_decode(br, m.d->dc[c.dc_table]) & 15;
  if (s) c.dc_pred += jpeg_extend(br.get(s), s);
  if (c.dc_pred > 65535 || c.dc_pred < -65535) c.dc_pred = c.dc_pred > 0 ? 65535 : -65535;
  dc = clamp16(int64_t(c.dc_pred) * (1 << m.al));
}

void ac_first(MultiScan &m, LocalBits &br, JpegComponent &c, int &eobrun, CoefStore &st,
              size_t b) {
  int16_t *zz = st.block(b);
  const JpegHuffTable &t = m.d->ac[c.ac_table];
  for (int k = m.ss; k <= m.se; ++k) {
    int sym = br.decode(t);
    int r = sym >> 4, s = sym & 15;
    if (s) {
      k += r;
      if (k > m.se) return;  // a run past the band: corrupt data
      zz[k] = clamp16(int64_t(jpeg_extend(br.get(s), s)) * (1 << m.al));
      st.mark(b, k);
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

// The bit reader's window stays in registers for the block.
void huff_ac_first(MultiScan &m, JpegComponent &c, int &eobrun, CoefStore &st, size_t b) {
  if (eobrun > 0) {
    --eobrun;
    return;
  }
  LocalBits br(m.br);
  ac_first(m, br, c, eobrun, st, b);
  br.save();
}

// A correction bit for a coefficient that earlier scans made non-zero.
inline void huff_correct(LocalBits &br, int16_t &v, int p1) {
  if (br.get(1) && (v & p1) == 0) v = clamp16(int64_t(v) + (v >= 0 ? p1 : -p1));
}

// Positions from..63 of a block's mask.
inline uint64_t from_position(int from) { return from > 63 ? 0 : ~uint64_t(0) << from; }

// Correction bits for the non-zero values at the positions of `marks`, in
// zigzag order.
inline void correct_marked(LocalBits &br, int16_t *zz, uint64_t marks, int p1) {
  for (; marks; marks &= marks - 1) huff_correct(br, zz[__builtin_ctzll(marks)], p1);
}

// The marks name every non-zero value of the block (in zigzag order), so a
// run of zeros is counted on them: the values passed take their correction
// bits, the value comes to the zero after the run.
void huff_ac_refine(MultiScan &m, JpegComponent &c, int &eobrun, CoefStore &st, size_t b) {
  int16_t *zz = st.block(b);
  LocalBits br(m.br);
  const JpegHuffTable &t = m.d->ac[c.ac_table];
  const int p1 = 1 << m.al;
  uint64_t marks = st.nonzero[b] & m.band;
  int k = m.ss;
  if (eobrun == 0) {
    for (; k <= m.se; ++k) {
      int sym = br.decode(t);
      int r = sym >> 4, s = sym & 15;
      int value = 0;
      if (s) {
        value = br.get(1) ? p1 : -p1;
      } else if (r != 15) {
        eobrun = 1 << r;
        if (r) eobrun += br.get(r);
        break;
      }
      // Pass r zero coefficients (16 for a zero run): the run ends on the
      // (r + 1)-th zero from k, or past the band.
      uint64_t zeros = ~marks & m.band & from_position(k);
      for (; r > 0 && zeros; --r) zeros &= zeros - 1;
      const int end = zeros ? __builtin_ctzll(zeros) : m.se + 1;
      correct_marked(br, zz, marks & from_position(k) & ~from_position(end), p1);
      k = end;
      if (value && k <= m.se) {
        zz[k] = int16_t(value);
        st.mark(b, k);
        marks |= uint64_t(1) << k;
      }
    }
  }
  if (eobrun > 0) {
    correct_marked(br, zz, marks & from_position(k), p1);
    --eobrun;
  }
  br.save();
}

// ---- One block of a scan ------------------------------------------------------

void decode_block(MultiScan &m, JpegComponent &c, int &eobrun, CoefStore &store, size_t b) {
  int16_t &dc = store.dc[b];
  if (m.as) {
    JpegArithState &st = *m.as;
    if (!jpeg_arith_block_begins(st)) return;
    if (m.ss == 0) {
      if (m.ah == 0) {
        c.dc_pred += jpeg_arith_dc_diff(st, m.d, c);
        if (c.dc_pred > 65535 || c.dc_pred < -65535) c.dc_pred = c.dc_pred > 0 ? 65535 : -65535;
        dc = clamp16(int64_t(c.dc_pred) * (1 << m.al));
      } else if (jpeg_arith_bit(st)) {
        dc = int16_t(dc | (1 << m.al));
      }
    }
    int ss = m.ss ? m.ss : 1;
    if (m.se < ss) return;
    int16_t *zz = store.block(b);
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
    if (m.ah == 0) huff_dc_first(m, c, dc);
    else if (m.br.get(1)) dc = int16_t(dc | (1 << m.al));
    if (m.se == 0) return;
    // Sequential data: the block's AC values follow its DC difference.
    int ss = m.ss;
    m.ss = 1;
    huff_ac_first(m, c, eobrun, store, b);
    m.ss = ss;
    return;
  }
  if (m.ah == 0) huff_ac_first(m, c, eobrun, store, b);
  else huff_ac_refine(m, c, eobrun, store, b);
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

// True when the scan has nothing more for the blocks ahead; `ended` then
// says whether no restart marker can bring more.
bool out_of_data(MultiScan &m, bool *ended) {
  if (m.as) {
    const JpegArithState &st = *m.as;
    *ended = jpeg_arith_ended(st, m.d->restart_interval);
    return *ended || jpeg_arith_failed(st) || (st.marker && jpeg_arith_tail_spent(st));
  }
  *ended = m.br.ended(m.d->restart_interval != 0);
  return m.br.exhausted();
}

// Corrects the blocks of a refinement's end-of-band run from block `n` of a
// scan over one component, `across` blocks to a row, up to block `stop`:
// only blocks with non-zero values in the band take correction bits, and a
// group of blocks without any is passed in one step. Returns the next block.
int64_t refine_run(MultiScan &m, CoefStore &st, int &eobrun, int64_t n, int64_t stop,
                   int across) {
  const int p1 = 1 << m.al;
  LocalBits br(m.br);
  while (eobrun > 0 && n < stop) {
    int bx = int(n % across), by = int(n / across);
    size_t b = st.index(bx, by);
    if (!(st.group[b >> 6] & m.band)) {
      int64_t step = int64_t(64 - (b & 63));
      step = step < across - bx ? step : across - bx;
      step = step < eobrun ? step : eobrun;
      step = step < stop - n ? step : stop - n;
      eobrun -= int(step);
      n += step;
      continue;
    }
    // The marks hold every non-zero value, in zigzag order.
    correct_marked(br, st.block(b), st.nonzero[b] & m.band, p1);
    --eobrun;
    ++n;
  }
  br.save();
  return n;
}

// Rows count as reached by DC data only: end-of-band runs of AC scans code
// a whole frame in a few bytes, and DC scans come first in any valid file.
void note_row(MultiScan &m, int mcu_row) {
  if (m.ss == 0 && mcu_row + 1 > m.rows_reached) m.rows_reached = mcu_row + 1;
}

// Decodes the scan whose header is in d->scan: the marker its data met,
// or 0 when none. An end-of-band run costs the bits that code it: a first
// scan passes its blocks at once (they keep what they hold), a refinement
// visits only the blocks that take correction bits.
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
  m.band = (m.se >= 63 ? ~uint64_t(0) : (uint64_t(1) << (m.se + 1)) - 1) &
           ~((uint64_t(1) << m.ss) - 1);
  // One component alone is not interleaved: one block per MCU over the
  // component's own size. Otherwise MCUs cover the frame's sampling.
  int mcus_x = out.mcus_across, mcus_y = out.mcus_down;
  const JpegFrameInfo &f = d->frame;
  const bool single = sc.count == 1;
  const int v_single = d->comp[sc.comp_index[0]].v;
  if (single) {
    const JpegComponent &k = d->comp[sc.comp_index[0]];
    int64_t cw = (int64_t(f.width) * k.h + f.h_max - 1) / f.h_max;
    int64_t ch = (int64_t(f.height) * k.v + f.v_max - 1) / f.v_max;
    mcus_x = int((cw + 7) / 8);
    mcus_y = int((ch + 7) / 8);
  }
  const int64_t interval = d->restart_interval;
  const int64_t total = int64_t(mcus_x) * mcus_y;
  for (int64_t mcu = 0; mcu < total;) {
    if (interval && mcu > 0 && mcu % interval == 0) {
      bool reset = m.as ? jpeg_arith_restart(*m.as) : jpeg_huff_restart(m.br);
      // An arithmetic interval's trailing zeros end with the interval: an
      // encoder flushes each one and writes a restart marker after it, so
      // without that marker no data follows and the rest of the scan keeps
      // what it holds (zeros fed on would decode the whole frame from none).
      if (!reset && m.as) break;
      if (reset)
        for (int c = 0; c < f.count; ++c) {
          d->comp[c].dc_pred = d->comp[c].dc_context = 0;
          m.eobrun[c] = 0;
        }
    }
    // The blocks up to the next restart (or the end) that the data no
    // longer reaches keep what they hold.
    const int64_t stop = interval ? (mcu / interval + 1) * interval < total
                                        ? (mcu / interval + 1) * interval
                                        : total
                                  : total;
    // An end-of-band run goes on without bits (a refinement's correction
    // bits come as zeros once the data is out).
    bool ended;
    bool in_run = single && !m.as && m.ss > 0 && m.eobrun[sc.comp_index[0]] > 0;
    if (!in_run && out_of_data(m, &ended)) {
      m.idle += stop - mcu;
      if (ended || m.idle > kJpegIdleBlocks) break;
      mcu = stop;
      continue;
    }
    int mx = int(mcu % mcus_x), my = int(mcu / mcus_x);
    if (single) {
      int ci = sc.comp_index[0];
      int &run = m.eobrun[ci];
      int64_t next = mcu + 1;
      if (run > 0 && !m.as && m.ss > 0) {
        if (m.ah == 0) {
          next = run < stop - mcu ? mcu + run : stop;
          run -= int(next - mcu);
        } else {
          next = refine_run(m, m.store[ci], run, mcu, stop, mcus_x);
        }
      } else {
        decode_block(m, d->comp[ci], run, m.store[ci], m.store[ci].index(mx, my));
      }
      note_row(m, int((next - 1) / mcus_x) / v_single);
      mcu = next;
      continue;
    }
    for (int i = 0; i < sc.count; ++i) {
      int ci = sc.comp_index[i];
      JpegComponent &k = d->comp[ci];
      CoefStore &st = m.store[ci];
      for (int by = 0; by < k.v; ++by)
        for (int bx = 0; bx < k.h; ++bx)
          decode_block(m, k, m.eobrun[ci], st, st.index(mx * k.h + bx, my * k.v + by));
    }
    note_row(m, my);
    ++mcu;
  }
  return m.as ? m.as->marker : m.br.marker;
}

// Zigzag positions of a block's non-zero AC values.
inline uint64_t ac_mask(const int16_t *zz) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i *p = reinterpret_cast<const __m128i *>(zz + 16 * i);
    __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(p), zero);
    __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(p + 1), zero);
    zeros |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(a, b)))) << (16 * i);
  }
  return ~zeros & ~uint64_t(1);
#else
  uint64_t mask = 0;
  for (int i = 1; i < 64; ++i)
    if (zz[i]) mask |= uint64_t(1) << i;
  return mask;
#endif
}

// Dequantises the block of store `st` at index b into coef (natural order,
// cleared by the caller): the last zigzag position written.
inline int dequantise(const CoefStore &st, size_t b, uint64_t ac, const uint16_t *q,
                      int32_t *coef) {
  const int16_t *zz = st.data + b * 64;
  if (st.dc[b]) coef[0] = jpeg_dequant(st.dc[b], q[0]);
  int last = 0;
  for (; ac; ac &= ac - 1) {
    last = __builtin_ctzll(ac);
    const int pos = kJpegZigzagToNatural[last];
    coef[pos] = jpeg_dequant(zz[last], q[pos]);
  }
  return last;
}

// Dequantises, transforms and delivers every band.
int reconstruct(MultiScan &m, JpegOutput &out, LineSink line, void *user) {
  JpegDecoder *d = m.d;
  // Two coefficient buffers: a block may wait in one for a partner to be
  // transformed with. Each is cleared again after its transform.
  alignas(32) int32_t coefs[2][64] = {};
  int current = 0;
  for (int c = 0; c < d->frame.count; ++c) latch_quant(m, c);
  // Rows below those the data reached are not delivered; a frame without DC
  // data has nothing to show.
  if (m.rows_reached == 0) return IMG_ERR_BAD_DATA;
  int rows = m.rows_reached < out.mcus_down ? m.rows_reached : out.mcus_down;
  // Huffman scans mark every AC value they make non-zero.
  const bool marked = !m.as;
  for (int my = 0; my < rows; ++my) {
    for (int c = 0; c < d->frame.count; ++c) {
      JpegComponent &k = d->comp[c];
      const CoefStore &st = m.store[c];
      const uint16_t *q = m.quant[c];
      for (int by = 0; by < k.v; ++by)
        for (int bx = 0; bx < st.across; ++bx) {
          const size_t b = st.index(bx, my * k.v + by);
          const uint64_t ac = marked ? st.nonzero[b] : ac_mask(st.data + b * 64);
          int32_t *coef = coefs[current];
          const int last = dequantise(st, b, ac, q, coef);
          if (out.put_block_paired(k, bx, by, coef, last))
            current ^= 1;
          else
            jpeg_clear_block(coef, last);
        }
    }
    out.flush_pending();
    int r = out.deliver(my * out.band_rows, line, user);
    if (r < 0) return r;
  }
  return 0;
}

// The coefficient stores, their masks and the arithmetic decoder: 0, or
// IMG_ERR_NO_MEMORY. The stores come zeroed from the allocator, so the pages
// of blocks that no data reaches are never touched; Huffman scans read a
// block's AC values only where its marks say they wrote one, so there the
// blocks are left as the allocator gives them.
int allocate_stores(MultiScan &m, JpegOutput &out) {
  JpegDecoder *d = m.d;
  for (int c = 0; c < d->frame.count; ++c) {
    JpegComponent &k = d->comp[c];
    CoefStore &st = m.store[c];
    st.across = out.mcus_across * k.h;
    st.down = out.mcus_down * k.v;
    uint64_t blocks = uint64_t(st.across) * uint64_t(st.down);
    size_t bytes, mask_bytes, group_bytes;
    if (!mem_size_product(blocks, 64 * sizeof(int16_t), 0, &bytes) ||
        !mem_size_product(blocks, sizeof(uint64_t), 0, &mask_bytes) ||
        !mem_size_product(blocks / 64 + 1, sizeof(uint64_t), 0, &group_bytes) ||
        !(st.dc = reinterpret_cast<int16_t *>(out.mem.get(bytes / 64))) ||
        !(st.data = reinterpret_cast<int16_t *>(out.mem.get(bytes, d->arithmetic))) ||
        !(st.nonzero = reinterpret_cast<uint64_t *>(out.mem.get(mask_bytes))) ||
        !(st.group = reinterpret_cast<uint64_t *>(out.mem.get(group_bytes))))
      return IMG_ERR_NO_MEMORY;
  }
  if (d->arithmetic &&
      !(m.as = reinterpret_cast<JpegArithState *>(out.mem.get(sizeof(JpegArithState)))))
    return IMG_ERR_NO_MEMORY;
  return 0;
}

}  // namespace

int jpeg_decode_multiscan(JpegDecoder *d, const BitmapHeaderBlock *h, LineSink line,
                          void *user, HeaderSink header) {
  JpegOutput out;
  MultiScan m;
  std::memset(&m, 0, sizeof m);
  m.d = d;
  uint8_t *scan_buffer = out.mem.get(kJpegScanBufferBytes);
  if (!scan_buffer) return IMG_ERR_NO_MEMORY;
  m.src = JpegByteSource{d->stream, scan_buffer, 0, 0, false};

  for (int scans = 0;; ++scans) {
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
      if (scans == 0) return IMG_ERR_READ;
      break;
    }
    if (scans == 0) {
      // The image is announced and its buffers made once data is there.
      int r = header(h, user);
      if (r < 0) return r;
      if ((r = out.init(d, h)) < 0 || (r = allocate_stores(m, out)) < 0) return r;
    }
    int marker = usable ? decode_scan(m, out) : 0;
    int64_t next = jpeg_scan_end(m.src, marker);
    if (scans + 1 == kMaxScans || next < 0 || !jpeg_next_scan(d, next)) break;
  }
  return reconstruct(m, out, line, user);
}
