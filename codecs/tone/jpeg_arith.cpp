// Arithmetic decoding of JPEG scans: the binary decoder with its adaptive
// probability estimates, and the coefficient models of sequential, first
// progressive and refinement scans.
#include <cstring>

#include "codecs/tone/jpeg_scan.h"
#include "codecs/tone/jpeg_tables.h"

namespace {

// Probability estimation: Qe << 16 | next MPS index << 8 | switch << 7 |
// next LPS index.
#define Q(qe, nlps, nmps, sw) ((uint32_t(qe) << 16) | (nmps << 8) | (sw << 7) | nlps)
const uint32_t kQeTable[113] = {
    Q(0x5A1D, 1, 1, 1),    Q(0x2586, 14, 2, 0),   Q(0x1114, 16, 3, 0),   Q(0x080B, 18, 4, 0),
    Q(0x03D8, 20, 5, 0),   Q(0x01DA, 23, 6, 0),   Q(0x00E5, 25, 7, 0),   Q(0x006F, 28, 8, 0),
    Q(0x0036, 30, 9, 0),   Q(0x001A, 33, 10, 0),  Q(0x000D, 35, 11, 0),  Q(0x0006, 9, 12, 0),
    Q(0x0003, 10, 13, 0),  Q(0x0001, 12, 13, 0),  Q(0x5A7F, 15, 15, 1),  Q(0x3F25, 36, 16, 0),
    Q(0x2CF2, 38, 17, 0),  Q(0x207C, 39, 18, 0),  Q(0x17B9, 40, 19, 0),  Q(0x1182, 42, 20, 0),
    Q(0x0CEF, 43, 21, 0),  Q(0x09A1, 45, 22, 0),  Q(0x072F, 46, 23, 0),  Q(0x055C, 48, 24, 0),
    Q(0x0406, 49, 25, 0),  Q(0x0303, 51, 26, 0),  Q(0x0240, 52, 27, 0),  Q(0x01B1, 54, 28, 0),
    Q(0x0144, 56, 29, 0),  Q(0x00F5, 57, 30, 0),  Q(0x00B7, 59, 31, 0),  Q(0x008A, 60, 32, 0),
    Q(0x0068, 62, 33, 0),  Q(0x004E, 63, 34, 0),  Q(0x003B, 32, 35, 0),  Q(0x002C, 33, 9, 0),
    Q(0x5AE1, 37, 37, 1),  Q(0x484C, 64, 38, 0),  Q(0x3A0D, 65, 39, 0),  Q(0x2EF1, 67, 40, 0),
    Q(0x261F, 68, 41, 0),  Q(0x1F33, 69, 42, 0),  Q(0x19A8, 70, 43, 0),  Q(0x1518, 72, 44, 0),
    Q(0x1177, 73, 45, 0),  Q(0x0E74, 74, 46, 0),  Q(0x0BFB, 75, 47, 0),  Q(0x09F8, 77, 48, 0),
    Q(0x0861, 78, 49, 0),  Q(0x0706, 79, 50, 0),  Q(0x05CD, 48, 51, 0),  Q(0x04DE, 50, 52, 0),
    Q(0x040F, 50, 53, 0),  Q(0x0363, 51, 54, 0),  Q(0x02D4, 52, 55, 0),  Q(0x025C, 53, 56, 0),
    Q(0x01F8, 54, 57, 0),  Q(0x01A4, 55, 58, 0),  Q(0x0160, 56, 59, 0),  Q(0x0125, 57, 60, 0),
    Q(0x00F6, 58, 61, 0),  Q(0x00CB, 59, 62, 0),  Q(0x00AB, 61, 63, 0),  Q(0x008F, 61, 32, 0),
    Q(0x5B12, 65, 65, 1),  Q(0x4D04, 80, 66, 0),  Q(0x412C, 81, 67, 0),  Q(0x37D8, 82, 68, 0),
    Q(0x2FE8, 83, 69, 0),  Q(0x293C, 84, 70, 0),  Q(0x2379, 86, 71, 0),  Q(0x1EDF, 87, 72, 0),
    Q(0x1AA9, 87, 73, 0),  Q(0x174E, 72, 74, 0),  Q(0x1424, 72, 75, 0),  Q(0x119C, 74, 76, 0),
    Q(0x0F6B, 74, 77, 0),  Q(0x0D51, 75, 78, 0),  Q(0x0BB6, 77, 79, 0),  Q(0x0A40, 77, 48, 0),
    Q(0x5832, 80, 81, 1),  Q(0x4D1C, 88, 82, 0),  Q(0x438E, 89, 83, 0),  Q(0x3BDD, 90, 84, 0),
    Q(0x34EE, 91, 85, 0),  Q(0x2EAE, 92, 86, 0),  Q(0x299A, 93, 87, 0),  Q(0x2516, 86, 71, 0),
    Q(0x5570, 88, 89, 1),  Q(0x4CA9, 95, 90, 0),  Q(0x44D9, 96, 91, 0),  Q(0x3E22, 97, 92, 0),
    Q(0x3824, 99, 93, 0),  Q(0x32B4, 99, 94, 0),  Q(0x2E17, 93, 86, 0),  Q(0x56A8, 95, 96, 1),
    Q(0x4F46, 101, 97, 0), Q(0x47E5, 102, 98, 0), Q(0x41CF, 103, 99, 0), Q(0x3C3D, 104, 100, 0),
    Q(0x375E, 99, 93, 0),  Q(0x5231, 105, 102, 0), Q(0x4C0F, 106, 103, 0), Q(0x4639, 107, 104, 0),
    Q(0x415E, 103, 99, 0), Q(0x5627, 105, 106, 1), Q(0x50E7, 108, 107, 0), Q(0x4B85, 109, 103, 0),
    Q(0x5597, 110, 109, 0), Q(0x504F, 111, 107, 0), Q(0x5A10, 110, 111, 1), Q(0x5522, 112, 109, 0),
    Q(0x59EB, 112, 111, 1)};
#undef Q

// One byte of arithmetic-coded data; zeros once a marker has been met.
uint32_t arith_byte_in(JpegArithState &st) {
  if (st.marker) return 0;
  int c = st.src->next();
  if (c < 0) {
    st.marker = 0xD9;
    return 0;
  }
  if (c != 0xFF) return uint32_t(c);
  int n = st.src->next();
  while (n == 0xFF) n = st.src->next();
  if (n == 0) return 0xFF;
  st.marker = n < 0 ? 0xD9 : n;
  return 0;
}

void arith_renormalise(JpegArithState &st) {
  do {
    if (st.ct == 0) {
      st.c += arith_byte_in(st) << 8;
      st.ct = 8;
    }
    st.a <<= 1;
    st.c <<= 1;
    --st.ct;
  } while (st.a < 0x8000);
}

// Decodes one binary decision with the adaptive bin.
int arith_decode(JpegArithState &st, uint8_t *bin) {
  int index = *bin & 0x7F;
  int mps = *bin >> 7;
  uint32_t entry = kQeTable[index];
  uint32_t qe = entry >> 16;
  st.a -= qe;
  uint32_t cx = st.c >> 16;
  int d;
  if (cx < st.a) {
    if (st.a >= 0x8000) return mps;
    // Conditional exchange on the MPS path.
    if (st.a < qe) {
      d = 1 - mps;
      if (entry & 0x80) mps = 1 - mps;
      index = entry & 0x7F;
    } else {
      d = mps;
      index = (entry >> 8) & 0x7F;
    }
  } else {
    st.c -= st.a << 16;
    if (st.a < qe) {
      d = mps;
      index = (entry >> 8) & 0x7F;
    } else {
      d = 1 - mps;
      if (entry & 0x80) mps = 1 - mps;
      index = entry & 0x7F;
    }
    st.a = qe;
  }
  *bin = uint8_t(index | (mps << 7));
  arith_renormalise(st);
  return d;
}

}  // namespace

void jpeg_arith_reset_stats(JpegArithState &st) {
  std::memset(st.dc_stats, 0, sizeof st.dc_stats);
  std::memset(st.ac_stats, 0, sizeof st.ac_stats);
}

void jpeg_arith_start(JpegArithState &st, JpegByteSource *src) {
  st.src = src;
  st.marker = 0;
  st.tail = 0;
  st.c = arith_byte_in(st) << 16;
  st.c |= arith_byte_in(st) << 8;
  st.c <<= 8;
  st.a = 0x10000;
  st.ct = 0;
}

int jpeg_arith_bit(JpegArithState &st) {
  st.fixed_bin = 0;
  return arith_decode(st, &st.fixed_bin);
}

int jpeg_arith_dc_diff(JpegArithState &st, const JpegDecoder *d, JpegComponent &c) {
  int dct = c.dc_table & 15;
  uint8_t *dcs = st.dc_stats[dct];
  uint8_t *bin = dcs + c.dc_context;
  if (!arith_decode(st, bin)) {
    c.dc_context = 0;
    return 0;
  }
  int sign = arith_decode(st, bin + 1);
  bin += 2 + sign;
  int m = arith_decode(st, bin);
  if (m) {
    bin = dcs + 20;
    while (arith_decode(st, bin)) {
      m <<= 1;
      if (m == 0x8000) {  // corrupt magnitude
        c.dc_context = 0;
        st.ct = -1;
        return 0;
      }
      ++bin;
    }
  }
  int lower = (1 << d->dac_l[dct]) >> 1, upper = (1 << d->dac_u[dct]) >> 1;
  if (m < lower)
    c.dc_context = 0;
  else if (m > upper)
    c.dc_context = 12 + sign * 4;
  else
    c.dc_context = 4 + sign * 4;
  int v = m;
  bin += 14;
  while (m >>= 1)
    if (arith_decode(st, bin)) v |= m;
  v += 1;
  return sign ? -v : v;
}

int jpeg_arith_ac_first(JpegArithState &st, const JpegDecoder *d, const JpegComponent &c,
                        int ss, int se, int32_t *zz) {
  int act = c.ac_table & 15;
  uint8_t *acs = st.ac_stats[act];
  int kx = d->dac_k[act];
  int last = ss - 1;
  for (int k = ss; k <= se; ++k) {
    uint8_t *b = acs + 3 * (k - 1);
    if (arith_decode(st, b)) break;  // end of band
    while (!arith_decode(st, b + 1)) {
      b += 3;
      if (++k > se) {  // a run past the band: corrupt data
        st.ct = -1;
        return last;
      }
    }
    int sign = jpeg_arith_bit(st);
    b += 2;
    int m = arith_decode(st, b);
    if (m && arith_decode(st, b)) {
      m <<= 1;
      b = acs + (k <= kx ? 189 : 217);
      while (arith_decode(st, b)) {
        m <<= 1;
        if (m == 0x8000) {
          st.ct = -1;
          return last;
        }
        ++b;
      }
    }
    int v = m;
    b += 14;
    while (m >>= 1)
      if (arith_decode(st, b)) v |= m;
    v += 1;
    zz[k] = sign ? -v : v;
    last = k;
  }
  return last;
}

void jpeg_arith_ac_refine(JpegArithState &st, const JpegComponent &c, int ss, int se, int al,
                          int16_t *zz) {
  uint8_t *acs = st.ac_stats[c.ac_table & 15];
  int p1 = 1 << al, m1 = -(1 << al);
  // Past the last coefficient that earlier scans made non-zero, each
  // position starts with an end-of-band decision.
  int eob = se;
  while (eob >= ss && zz[eob] == 0) --eob;
  for (int k = ss; k <= se; ++k) {
    uint8_t *b = acs + 3 * (k - 1);
    if (k > eob && arith_decode(st, b)) break;
    for (;;) {
      int v = zz[k];
      if (v != 0) {
        // Correction bit of a coefficient already known.
        if (arith_decode(st, b + 2)) zz[k] = int16_t(v + (v < 0 ? m1 : p1));
        break;
      }
      if (arith_decode(st, b + 1)) {
        zz[k] = int16_t(jpeg_arith_bit(st) ? m1 : p1);
        break;
      }
      b += 3;
      if (++k > se) {  // corrupt data
        st.ct = -1;
        return;
      }
    }
  }
}

int jpeg_arith_block(JpegArithState &st, JpegDecoder *d, JpegComponent &c, int32_t *coef) {
  const uint16_t *q = c.quant;
  c.dc_pred += jpeg_arith_dc_diff(st, d, c);
  if (c.dc_pred > 65535 || c.dc_pred < -65535) c.dc_pred = c.dc_pred > 0 ? 65535 : -65535;
  coef[0] = jpeg_dequant(c.dc_pred, q[0]);
  int32_t zz[64] = {};
  int last = jpeg_arith_ac_first(st, d, c, 1, 63, zz);
  for (int k = 1; k <= last; ++k) {
    if (!zz[k]) continue;
    int pos = kJpegZigzagToNatural[k];
    coef[pos] = jpeg_dequant(zz[k], q[pos]);
  }
  return last < 1 ? 0 : last;
}

bool jpeg_arith_restart(JpegArithState &st) {
  // Skip the rest of the interval's bytes up to its marker.
  JpegByteSource *src = st.src;
  while (!st.marker) {
    int c = src->next();
    if (c < 0) {
      st.marker = 0xD9;
    } else if (c == 0xFF) {
      int n = src->next();
      while (n == 0xFF) n = src->next();
      if (n != 0) st.marker = n < 0 ? 0xD9 : n;
    }
  }
  if (st.marker < 0xD0 || st.marker > 0xD7) return false;
  jpeg_arith_reset_stats(st);
  jpeg_arith_start(st, src);
  return true;
}
