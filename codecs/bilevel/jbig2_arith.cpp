// JBIG2: the MQ arithmetic decoder (T.88 Annex E), the integer decoders
// (Annex A) and the bitmap helpers every region uses.
#include <algorithm>
#include <new>

#include "codecs/bilevel/jbig2_internal.h"

namespace {

// Table E.1: Qe, next state after an MPS, after an LPS, and the MPS switch.
struct QeEntry {
  uint16_t qe;
  uint8_t nmps, nlps, sw;
};
constexpr QeEntry kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0}};

// The rows of kQe unfolded for the whole context byte: bits 0 to 6 hold the state and bit 7 the
// MPS, so a decision needs one lookup and a context update is one byte stored. Index 0x80 (state
// 0, MPS 1) gives after_mps 0x81 and, as state 0 switches the MPS, after_lps 0x01.
struct CxTable {
  Jbig2CxEntry e[256];
  constexpr CxTable() : e() {
    for (int i = 0; i < 256; ++i) {
      const int s = i & 0x7F, mps = i >> 7;
      // Byte values whose state is 47 or more have no row; they borrow that of state 46, so no
      // context byte can index past the table.
      const QeEntry q = kQe[s < 47 ? s : 46];
      e[i].qe = q.qe;
      e[i].after_mps = uint8_t(q.nmps | mps << 7);
      e[i].after_lps = uint8_t(q.nlps | (mps ^ q.sw) << 7);
    }
  }
};
constexpr CxTable kCx;

}  // namespace

const Jbig2CxEntry jbig2_cx_table[256] = {
#define E(i) kCx.e[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define E64(i) E8(i), E8(i + 8), E8(i + 16), E8(i + 24), E8(i + 32), E8(i + 40), E8(i + 48), E8(i + 56)
    E64(0), E64(64), E64(128), E64(192)
#undef E64
#undef E8
#undef E
};

// Sets the size only once the memory is there: after false the old width, height and stride still
// stand. A fill of 1 also sets the padding bits right of the last column.
bool Jbig2Bitmap::allocate(int64_t w, int64_t h, int fill) {
  if (w < 0 || h < 0 || w > 0x7FFFFFF0 || h > 0x7FFFFFF0) return false;
  const int64_t s = (w + 7) / 8;
  // Dividing avoids the overflow that s * h could run into; zero rows skip the division.
  if (h != 0 && s > int64_t(SIZE_MAX / 2) / h) return false;
  try {
    bits.assign(size_t(s * h), fill ? 0xFF : 0x00);
  } catch (const std::bad_alloc &) {
    return false;
  }
  width = int32_t(w);
  height = int32_t(h);
  stride = int32_t(s);
  return true;
}

void Jbig2Mq::init(const uint8_t *d, size_t n) {
  data = d;
  size = n;
  pos = 0;
  overrun = 0;
  c = uint32_t(byte_at(0)) << 16;
  byte_in();
  // The 7 bits shifted out here are taken off ct as well, so that the count of bits left stays in
  // step with c. Contexts are not touched: their owner decides whether statistics carry over.
  c <<= 7;
  ct -= 7;
  a = 0x8000;
}

// A sign, a prefix that picks one of six classes, then the class's bits. False means a value out
// of range; out-of-band is a success with JBIG2_OOB in *out.
bool Jbig2IntDecoder::decode(Jbig2Mq *mq, int32_t *out) {
  uint32_t prev = 1;
  auto bit = [&]() {
    const int d = mq->decode(&cx[prev]);
    // prev is the path of bits so far behind a leading 1. From 256 on, bit 8 stays set above the
    // last eight bits, which keeps the index below 512.
    prev = prev < 256 ? (prev << 1 | uint32_t(d)) : (((prev << 1 | uint32_t(d)) & 511) | 256);
    return d;
  };
  const int sign = bit();
  static const int kBits[6] = {2, 4, 6, 8, 12, 32};
  // Each class starts where the one before ends: 4 = 0 + 2^2, 20 = 4 + 2^4. After the sign, bits 1
  // 0 choose class 1, and 0101 then gives 5 + 4 = 9.
  static const int64_t kOffset[6] = {0, 4, 20, 84, 340, 4436};
  int k = 0;
  while (k < 5 && bit()) ++k;
  int64_t v = 0;
  for (int i = 0; i < kBits[k]; ++i) v = v << 1 | bit();
  v += kOffset[k];
  // Minus zero, which only class 0 can yield, is the out-of-band mark.
  if (sign && v == 0) {
    *out = JBIG2_OOB;
    return true;
  }
  if (sign) v = -v;
  // The 32-bit class overshoots int32, hence the 64-bit sum. INT32_MIN is refused too, so a result
  // can be negated.
  if (v > INT32_MAX || v <= INT32_MIN) return false;
  *out = int32_t(v);
  return true;
}

bool Jbig2IdDecoder::setup(int len) {
  if (len < 0 || len > 24) return false;
  codelen = len;
  try {
    cx.assign(size_t(2) << len, 0);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

namespace {

// Bits outside `mask` keep the destination's value whatever the operator. AND with t = 0xFF, v = 0
// and mask 0x0F gives 0xF0.
template <int Op>
inline uint8_t combine_byte(uint8_t t, uint8_t v, uint8_t mask) {
  switch (Op) {
    case JBIG2_OR: return uint8_t(t | (v & mask));
    case JBIG2_AND: return uint8_t(t & (v | ~mask));
    case JBIG2_XOR: return uint8_t(t ^ (v & mask));
    case JBIG2_XNOR: return uint8_t(t ^ (~v & mask));
    default: return uint8_t((t & ~mask) | (v & mask));
  }
}

// Rows y0 .. y1 - 1 of the destination, columns x0 .. x1 - 1, from the
// source standing at (x, y): every destination byte takes the eight source
// bits that land on it from a 16-bit window.
template <int Op>
void compose_rows(Jbig2Bitmap *dst, const Jbig2Bitmap &src, int64_t x, int64_t y, int64_t x0,
                  int64_t x1, int64_t y0, int64_t y1) {
  // Needs x0 < x1. Columns 3 to 12 give bytes 0 and 1 with masks 0x1F and 0xF8.
  const int64_t first = x0 >> 3, last = (x1 - 1) >> 3;
  const uint8_t first_mask = uint8_t(0xFF >> (x0 & 7));
  const uint8_t last_mask = uint8_t(0xFF << (7 - ((x1 - 1) & 7)));
  if ((x & 7) == 0) {
    // Byte-aligned: whole bytes between the edges.
    const int64_t delta = x >> 3;
    for (int64_t yy = y0; yy < y1; ++yy) {
      // Shifted so that one index serves both rows: at x = 16 destination byte 5 takes s[5], which
      // is source byte 3.
      const uint8_t *s = src.row(int32_t(yy - y)) - delta;
      uint8_t *d = dst->row(int32_t(yy));
      // A span within one byte is combined once under both masks; two passes would apply XOR twice
      // to the same bits.
      if (first == last) {
        d[first] = combine_byte<Op>(d[first], s[first], uint8_t(first_mask & last_mask));
        continue;
      }
      d[first] = combine_byte<Op>(d[first], s[first], first_mask);
      for (int64_t k = first + 1; k < last; ++k) d[k] = combine_byte<Op>(d[k], s[k], 0xFF);
      d[last] = combine_byte<Op>(d[last], s[last], last_mask);
    }
    return;
  }
  // Unaligned: destination byte k takes the low bits of source byte
  // k - q - 1 and the high bits of byte k - q, where x = 8q + r.
  const int64_t q = x >= 0 ? x >> 3 : -((-x + 7) >> 3);
  const int r = int(x - q * 8);
  const int32_t stride = src.stride;
  for (int64_t yy = y0; yy < y1; ++yy) {
    const uint8_t *s = src.row(int32_t(yy - y));
    uint8_t *d = dst->row(int32_t(yy));
    // An edge byte can reach one byte before or past the source row; that reads as 0, and the mask
    // drops those bits.
    auto at = [&](int64_t i) -> uint32_t { return i >= 0 && i < stride ? s[i] : 0; };
    auto edge = [&](int64_t k, uint8_t mask) {
      const uint8_t v = uint8_t(at(k - q - 1) << (8 - r) | at(k - q) >> r);
      d[k] = combine_byte<Op>(d[k], v, mask);
    };
    if (first == last) {
      edge(first, uint8_t(first_mask & last_mask));
      continue;
    }
    edge(first, first_mask);
    // Strictly between the edges both source bytes lie within the row, so no bounds test is
    // needed.
    for (int64_t k = first + 1; k < last; ++k) {
      const uint8_t v = uint8_t(s[k - q - 1] << (8 - r) | s[k - q] >> r);
      d[k] = combine_byte<Op>(d[k], v, 0xFF);
    }
    edge(last, last_mask);
  }
}

}  // namespace

// Clips the source to the destination, in 64 bits so that a far offset plus a width cannot wrap. A
// 10-pixel source at x = -3 covers columns 0 to 6. Operators other than the four named ones
// replace.
void jbig2_compose(Jbig2Bitmap *dst, const Jbig2Bitmap &src, int64_t x, int64_t y, int op) {
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(x + src.width, dst->width);
  const int64_t y1 = std::min<int64_t>(y + src.height, dst->height);
  if (x0 >= x1 || y0 >= y1) return;
  switch (op) {
    case JBIG2_OR: compose_rows<JBIG2_OR>(dst, src, x, y, x0, x1, y0, y1); break;
    case JBIG2_AND: compose_rows<JBIG2_AND>(dst, src, x, y, x0, x1, y0, y1); break;
    case JBIG2_XOR: compose_rows<JBIG2_XOR>(dst, src, x, y, x0, x1, y0, y1); break;
    case JBIG2_XNOR: compose_rows<JBIG2_XNOR>(dst, src, x, y, x0, x1, y0, y1); break;
    default: compose_rows<JBIG2_REPLACE>(dst, src, x, y, x0, x1, y0, y1); break;
  }
}
