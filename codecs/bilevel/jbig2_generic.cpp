// JBIG2 generic region decoding (T.88 6.2): templates 0-3 with their
// adaptive pixels, and typical prediction. Regions whose adaptive pixels
// stand at the template's nominal places are decoded a byte at a time from
// the rows above; others pixel by pixel.
#include <cstring>

#include "codecs/bilevel/jbig2_internal.h"

namespace {

constexpr uint32_t kTypicalContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

bool nominal_at(const Jbig2GenericParams &p) {
  Jbig2GenericParams n;
  jbig2_nominal_at(p.templ, &n);
  const int count = p.templ == 0 ? 4 : 1;
  for (int i = 0; i < count; ++i)
    if (p.at_x[i] != n.at_x[i] || p.at_y[i] != n.at_y[i]) return false;
  return true;
}

// Bits of the row windows, and of the pixels decoded last, that the
// contexts of a byte's eight pixels read.
constexpr uint32_t bits_between(int lo, int hi) { return ((1u << (hi + 1)) - 1) & ~((1u << lo) - 1); }
template <int T>
constexpr uint32_t kAboveMask = T == 0 ? bits_between(5, 18) : T == 1 ? bits_between(5, 17)
                                : T == 2 ? bits_between(6, 17) : bits_between(6, 18);
template <int T>
constexpr uint32_t kTwoAboveMask = T == 0 ? bits_between(6, 17) : T == 1 ? bits_between(6, 16)
                                   : T == 2 ? bits_between(7, 16) : 0;
template <int T>
constexpr uint32_t kCurMask = T == 0 || T == 3 ? 0xF : T == 1 ? 0x7 : 0x3;

// Row y from the rows above, for the nominal adaptive pixels. Each context
// is a run of pixels two rows up, a run one row up and the last pixels of
// this row, the leftmost the most significant.
// The bits of the adaptive pixels in a template's context.
template <int T>
constexpr uint32_t kAtBits = T == 0 ? 0x8C10 : T == 1 ? 0x8 : T == 2 ? 0x4 : 0x10;

// With Moved, the adaptive pixels stand elsewhere: their bits are read from
// the bitmap, the rest still from the row windows, and each decoded pixel is
// stored at once for adaptive pixels on this row.
template <int T, bool Moved>
void decode_row_nominal(Jbig2Mq *decoder, uint8_t *cx, const uint8_t *r1, const uint8_t *r2,
                        uint8_t *out, int32_t width, int32_t stride, const Jbig2Bitmap *bm = nullptr,
                        const Jbig2GenericParams *p = nullptr, int32_t y = 0) {
  Jbig2Mq local = *decoder;
  Jbig2Mq *mq = &local;
  uint32_t cur = 0;
  for (int32_t bx = 0; bx < stride; ++bx) {
    const uint32_t v1 = (bx ? uint32_t(r1[bx - 1]) << 16 : 0) | uint32_t(r1[bx]) << 8 |
                        (bx + 1 < stride ? r1[bx + 1] : 0);
    const uint32_t v2 = (bx ? uint32_t(r2[bx - 1]) << 16 : 0) | uint32_t(r2[bx]) << 8 |
                        (bx + 1 < stride ? r2[bx + 1] : 0);
    const int n = width - bx * 8 < 8 ? width - bx * 8 : 8;
    // Eight pixels whose neighbours are all white have context 0: while
    // that context is in a state where eight MPS decisions need no
    // renormalisation, the byte is decided at once.
    if (!Moved && n == 8 && (cur & kCurMask<T>) == 0 && (v1 & kAboveMask<T>) == 0 &&
        (v2 & kTwoAboveMask<T>) == 0 && cx[0] < 0x80) {
      const uint32_t eight = jbig2_cx_table[cx[0]].qe * 8;
      if (mq->a >= 0x8000 + eight && (mq->c >> 16) >= eight) {
        mq->a -= eight;
        mq->c -= eight << 16;
        out[bx] = 0;
        cur = 0;
        continue;
      }
    }
    uint32_t byte = 0;
    for (int k = 0; k < n; ++k) {
      uint32_t ctx;
      if (T == 0)
        ctx = ((v2 >> (13 - k)) & 0x1F) << 11 | ((v1 >> (12 - k)) & 0x7F) << 4 | (cur & 0xF);
      else if (T == 1)
        ctx = ((v2 >> (13 - k)) & 0xF) << 9 | ((v1 >> (12 - k)) & 0x3F) << 3 | (cur & 0x7);
      else if (T == 2)
        ctx = ((v2 >> (14 - k)) & 0x7) << 7 | ((v1 >> (13 - k)) & 0x1F) << 2 | (cur & 0x3);
      else
        ctx = ((v1 >> (13 - k)) & 0x3F) << 4 | (cur & 0xF);
      if (Moved) {
        const int32_t x = bx * 8 + k;
        ctx &= ~kAtBits<T>;
        const int at_bit[4] = {T == 0 ? 4 : T == 1 ? 3 : T == 2 ? 2 : 4, 10, 11, 15};
        for (int i = 0; i < (T == 0 ? 4 : 1); ++i)
          ctx |= uint32_t(bm->get(x + p->at_x[i], y + p->at_y[i])) << at_bit[i];
      }
      const uint32_t bit = uint32_t(mq->decode(&cx[ctx]));
      cur = cur << 1 | bit;
      byte |= bit << (7 - k);
      if (Moved) out[bx] = uint8_t(byte);
    }
    out[bx] = uint8_t(byte);
  }
  *decoder = local;
}

// The context of pixel (x, y) with any adaptive pixels.
uint32_t context_at(const Jbig2Bitmap &b, const Jbig2GenericParams &p, int32_t x, int32_t y) {
  auto g = [&](int dx, int dy) { return uint32_t(b.get(x + dx, y + dy)); };
  auto at = [&](int i) { return uint32_t(b.get(x + p.at_x[i], y + p.at_y[i])); };
  switch (p.templ) {
    case 0:
      return g(-1, 0) | g(-2, 0) << 1 | g(-3, 0) << 2 | g(-4, 0) << 3 | at(0) << 4 |
             g(2, -1) << 5 | g(1, -1) << 6 | g(0, -1) << 7 | g(-1, -1) << 8 | g(-2, -1) << 9 |
             at(1) << 10 | at(2) << 11 | g(1, -2) << 12 | g(0, -2) << 13 | g(-1, -2) << 14 |
             at(3) << 15;
    case 1:
      return g(-1, 0) | g(-2, 0) << 1 | g(-3, 0) << 2 | at(0) << 3 | g(2, -1) << 4 |
             g(1, -1) << 5 | g(0, -1) << 6 | g(-1, -1) << 7 | g(-2, -1) << 8 | g(2, -2) << 9 |
             g(1, -2) << 10 | g(0, -2) << 11 | g(-1, -2) << 12;
    case 2:
      return g(-1, 0) | g(-2, 0) << 1 | at(0) << 2 | g(1, -1) << 3 | g(0, -1) << 4 |
             g(-1, -1) << 5 | g(-2, -1) << 6 | g(1, -2) << 7 | g(0, -2) << 8 | g(-1, -2) << 9;
    default:
      return g(-1, 0) | g(-2, 0) << 1 | g(-3, 0) << 2 | g(-4, 0) << 3 | at(0) << 4 |
             g(1, -1) << 5 | g(0, -1) << 6 | g(-1, -1) << 7 | g(-2, -1) << 8 | g(-3, -1) << 9;
  }
}

}  // namespace

bool jbig2_generic_is_fast(const Jbig2GenericParams &p) { return nominal_at(p); }

void jbig2_nominal_at(int templ, Jbig2GenericParams *p) {
  static const int32_t kX[4] = {3, -3, 2, -2}, kY[4] = {-1, -1, -2, -2};
  for (int i = 0; i < 4; ++i) {
    p->at_x[i] = kX[i];
    p->at_y[i] = kY[i];
  }
  if (templ == 1) p->at_x[0] = 3;
  if (templ >= 2) p->at_x[0] = 2;
}

bool jbig2_decode_generic(Jbig2Mq *mq, const Jbig2GenericParams &p, uint8_t *cx, Jbig2Bitmap *bm,
                          const Jbig2Bitmap *skip) {
  const bool fast = !skip && jbig2_generic_is_fast(p);
  const std::vector<uint8_t> zero(size_t(bm->stride) + 1, 0);
  int ltp = 0;
  for (int32_t y = 0; y < bm->height; ++y) {
    uint8_t *out = bm->row(y);
    if (p.tpgdon) {
      ltp ^= mq->decode(&cx[kTypicalContext[p.templ & 3]]);
      if (ltp) {
        if (y > 0 && bm->stride > 0) std::memcpy(out, bm->row(y - 1), size_t(bm->stride));
        continue;
      }
    }
    if (!skip) {
      const uint8_t *r1 = y >= 1 ? bm->row(y - 1) : zero.data();
      const uint8_t *r2 = y >= 2 ? bm->row(y - 2) : zero.data();
      const int32_t w = bm->width, s = bm->stride;
      switch (p.templ * 2 + (fast ? 0 : 1)) {
        case 0: decode_row_nominal<0, false>(mq, cx, r1, r2, out, w, s); break;
        case 1: decode_row_nominal<0, true>(mq, cx, r1, r2, out, w, s, bm, &p, y); break;
        case 2: decode_row_nominal<1, false>(mq, cx, r1, r2, out, w, s); break;
        case 3: decode_row_nominal<1, true>(mq, cx, r1, r2, out, w, s, bm, &p, y); break;
        case 4: decode_row_nominal<2, false>(mq, cx, r1, r2, out, w, s); break;
        case 5: decode_row_nominal<2, true>(mq, cx, r1, r2, out, w, s, bm, &p, y); break;
        case 6: decode_row_nominal<3, false>(mq, cx, r1, r2, out, w, s); break;
        default: decode_row_nominal<3, true>(mq, cx, r1, r2, out, w, s, bm, &p, y); break;
      }
    } else {
      for (int32_t x = 0; x < bm->width; ++x)
        if (!(skip && skip->get(x, y)) && mq->decode(&cx[context_at(*bm, p, x, y)]))
          bm->set(x, y, 1);
    }
    if (mq->exhausted()) return false;
  }
  return true;
}
