// Entropy decoding of JPEG scans: the byte source, the Huffman bit reader
// and block decoder, and the arithmetic decoder with its coefficient models.
#include <cstring>

#include "codecs/tone/jpeg_decoder.h"
#include "codecs/tone/jpeg_tables.h"

// ---- Byte source ------------------------------------------------------------

bool JpegByteSource::refill() {
  if (at_end) return false;
  int got = stream_read(stream, buffer, kJpegScanReadBytes);
  if (got <= 0) {
    at_end = true;
    pos = end = 0;
    return false;
  }
  pos = 0;
  end = got;
  return true;
}

// ---- Huffman bit reader -----------------------------------------------------

void JpegBitReader::fill() {
  while (bits <= 56) {
    if (marker) {
      bits += 8;  // zeros after the end of the data
      continue;
    }
    int c = src->next();
    if (c < 0) {
      marker = 0xD9;  // the data ran out: behave as at EOI
      bits += 8;
      continue;
    }
    if (c == 0xFF) {
      int n = src->next();
      while (n == 0xFF) n = src->next();
      if (n != 0) {
        marker = n < 0 ? 0xD9 : n;
        bits += 8;
        continue;
      }
    }
    window |= uint64_t(c) << (56 - bits);
    bits += 8;
  }
}

bool jpeg_build_huffman(JpegHuffTable *t) {
  std::memset(t->fast, 0, sizeof t->fast);
  int code = 0, index = 0;
  for (int len = 1; len <= 16; ++len) {
    int n = t->counts[len];
    if (n == 0) {
      t->maxcode[len] = -1;
      t->valoffset[len] = 0;
    } else {
      t->valoffset[len] = index - code;
      for (int i = 0; i < n; ++i, ++code, ++index) {
        if (code >= (1 << len)) return false;  // more codes than the length holds
        if (len <= kJpegHuffFastBits) {
          int shift = kJpegHuffFastBits - len;
          uint16_t entry = uint16_t((len << 8) | t->values[index]);
          for (int f = 0; f < (1 << shift); ++f) t->fast[(code << shift) | f] = entry;
        }
      }
      t->maxcode[len] = code - 1;
    }
    code <<= 1;
  }
  t->maxcode[17] = 0x7FFFFFFF;
  t->defined = true;
  return true;
}

int jpeg_huff_decode(JpegBitReader &br, const JpegHuffTable &t) {
  br.ensure(16);
  uint16_t e = t.fast[br.peek(kJpegHuffFastBits)];
  if (e) {
    br.skip(e >> 8);
    return e & 0xFF;
  }
  uint32_t bits16 = br.peek(16);
  for (int len = kJpegHuffFastBits + 1; len <= 16; ++len) {
    int code = int(bits16 >> (16 - len));
    if (code <= t.maxcode[len]) {
      br.skip(len);
      return t.values[(code + t.valoffset[len]) & 0xFF];
    }
  }
  // No code of up to 16 bits matches: corrupt data. Drop the 16 bits.
  br.skip(16);
  return 0;
}

int jpeg_huff_block(JpegBitReader &br, JpegComponent &c, const JpegHuffTable &dc,
                    const JpegHuffTable &ac, int32_t *coef) {
  const uint16_t *q = c.quant;
  int s = jpeg_huff_decode(br, dc) & 15;
  int diff = 0;
  if (s) diff = jpeg_extend(br.get(s), s);
  c.dc_pred += diff;
  // Predictors stay in the range valid data can reach.
  if (c.dc_pred > 65535 || c.dc_pred < -65535) c.dc_pred = c.dc_pred > 0 ? 65535 : -65535;
  coef[0] = jpeg_dequant(c.dc_pred, q[0]);
  int last = 0;
  for (int k = 1; k < 64;) {
    br.ensure(32);
    int sym;
    uint16_t e = ac.fast[br.peek(kJpegHuffFastBits)];
    if (e) {
      br.skip(e >> 8);
      sym = e & 0xFF;
    } else {
      sym = jpeg_huff_decode(br, ac);
    }
    int run = sym >> 4, size = sym & 15;
    if (size == 0) {
      if (run != 15) break;
      k += 16;
      continue;
    }
    k += run;
    if (k > 63) break;
    int v = jpeg_extend(br.get(size), size);
    int pos = kJpegZigzagToNatural[k];
    coef[pos] = jpeg_dequant(v, q[pos]);
    last = k;
    ++k;
  }
  return last;
}

void jpeg_huff_byte_align(JpegBitReader &br) {
  int drop = br.bits & 7;
  br.skip(drop);
}

bool jpeg_huff_restart(JpegBitReader &br) {
  br.fill();
  if (br.marker >= 0xD0 && br.marker <= 0xD7) {
    // Whatever is left before the marker is padding.
    br.reset();
    return true;
  }
  return false;
}

// ---- Arithmetic decoder -----------------------------------------------------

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
  st.c = arith_byte_in(st) << 16;
  st.c |= arith_byte_in(st) << 8;
  st.c <<= 8;
  st.a = 0x10000;
  st.ct = 0;
}

int jpeg_arith_block(JpegArithState &st, JpegDecoder *d, JpegComponent &c, int32_t *coef) {
  const uint16_t *q = c.quant;
  int dct = c.dc_table & 15, act = c.ac_table & 15;
  uint8_t *dcs = st.dc_stats[dct];
  uint8_t *bin = dcs + c.dc_context;
  if (!arith_decode(st, bin)) {
    c.dc_context = 0;
  } else {
    int sign = arith_decode(st, bin + 1);
    bin += 2 + sign;
    int m = arith_decode(st, bin);
    if (m) {
      bin = dcs + 20;
      while (arith_decode(st, bin)) {
        m <<= 1;
        if (m == 0x8000) return 0;  // corrupt magnitude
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
    c.dc_pred += sign ? -v : v;
    if (c.dc_pred > 65535 || c.dc_pred < -65535) c.dc_pred = c.dc_pred > 0 ? 65535 : -65535;
  }
  coef[0] = jpeg_dequant(c.dc_pred, q[0]);
  uint8_t *acs = st.ac_stats[act];
  int kx = d->dac_k[act];
  int last = 0;
  for (int k = 1; k <= 63; ++k) {
    uint8_t *b = acs + 3 * (k - 1);
    if (arith_decode(st, b)) break;  // end of block
    while (!arith_decode(st, b + 1)) {
      b += 3;
      if (++k > 63) return last;  // corrupt run
    }
    st.fixed_bin = 0;
    int sign = arith_decode(st, &st.fixed_bin);
    b += 2;
    int m = arith_decode(st, b);
    if (m && arith_decode(st, b)) {
      m <<= 1;
      b = acs + (k <= kx ? 189 : 217);
      while (arith_decode(st, b)) {
        m <<= 1;
        if (m == 0x8000) return last;
        ++b;
      }
    }
    int v = m;
    b += 14;
    while (m >>= 1)
      if (arith_decode(st, b)) v |= m;
    v += 1;
    int pos = kJpegZigzagToNatural[k];
    coef[pos] = jpeg_dequant(sign ? -v : v, q[pos]);
    last = k;
  }
  return last;
}
