// A JBIG2 (T.88) encoder for tests only: the MQ coder of Annex E, the
// integer coders of Annex A, generic regions (templates 0-3, any adaptive
// pixels, typical prediction), generic refinement, symbol dictionaries
// (plain, refined and aggregate symbols) and text regions, and the file
// organisations of Annex D. Each coder keeps the image it means, so that a
// test can compare a decoder's output with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jbig2_test {

// One byte per pixel, 1 = black; pixels outside read 0.
struct Bits {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  Bits() = default;
  // Pixels lie row by row without padding, so (x, y) is at y * w + x. The default-constructed
  // image is 0 by 0.
  Bits(int width, int height, int fill = 0)
      : w(width), h(height), px(size_t(width) * size_t(height), uint8_t(fill)) {}
  // Reading outside the image gives 0 instead of failing; the context templates, the typical-row
  // tests and the PBM padding below all depend on it.
  int get(int x, int y) const {
    return x < 0 || y < 0 || x >= w || y >= h ? 0 : px[size_t(y) * size_t(w) + size_t(x)];
  }
  // Writes outside are dropped. The value is stored as given, and operator== compares raw bytes,
  // so pass just 0 or 1 to keep equal images equal.
  void set(int x, int y, int v) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * size_t(w) + size_t(x)] = uint8_t(v);
  }
  bool operator==(const Bits &o) const { return w == o.w && h == o.h && px == o.px; }
};

// Draws `s` onto `d` at (x, y) with a T.88 combination operator.
inline void combine(Bits *d, const Bits &s, int x, int y, int op) {
  for (int j = 0; j < s.h; ++j)
    for (int i = 0; i < s.w; ++i) {
      const int dx = x + i, dy = y + j;
      // Clips the source, so a symbol or pattern may hang over any edge, negative positions
      // included.
      if (dx < 0 || dy < 0 || dx >= d->w || dy >= d->h) continue;
      const int a = d->get(dx, dy), b = s.get(i, j);
      // Operators 0 to 3 are OR, AND, XOR and XNOR; anything else, normally 4, replaces the pixel,
      // zeros included.
      const int v = op == 0 ? (a | b) : op == 1 ? (a & b) : op == 2 ? (a ^ b) : op == 3 ? !(a ^ b) : b;
      d->set(dx, dy, v);
    }
}

// The MQ encoder (T.88 E.2), contexts as (state, MPS) pairs.
class MqEncoder {
 public:
  // The adaptive state of one context: a row of the 47-row tables below and the value currently
  // held more probable. Encoder and decoder stay in step only if both begin at state 0, mps 0.
  struct Cx {
    uint8_t state = 0, mps = 0;
  };
  // The leading 0 is a placeholder, so that byte_out() has a previous byte to look at from the
  // start; finish() leaves it out of the result.
  MqEncoder() { out_.push_back(0); }

  // Narrows the interval (base c_, size a_) to the part that stands for d. The less probable value
  // has the lower part of the split, of size qe, unless the remainder is smaller than qe, when the
  // two swap. From a_ = 0x8000 and state 0, qe is 0x5601 and the remainder 0x29FF: coding the MPS
  // sets a_ to 0x5601 and leaves c_, while coding the other value adds 0x5601 to c_ and keeps
  // 0x29FF.
  void encode(Cx *cx, int d) {
    static const uint16_t kQe[47] = {
        0x5601, 0x3401, 0x1801, 0x0AC1, 0x0521, 0x0221, 0x5601, 0x5401, 0x4801, 0x3801,
        0x3001, 0x2401, 0x1C01, 0x1601, 0x5601, 0x5401, 0x5101, 0x4801, 0x3801, 0x3401,
        0x3001, 0x2801, 0x2401, 0x2201, 0x1C01, 0x1801, 0x1601, 0x1401, 0x1201, 0x1101,
        0x0AC1, 0x09C1, 0x08A1, 0x0521, 0x0441, 0x02A1, 0x0221, 0x0141, 0x0111, 0x0085,
        0x0049, 0x0025, 0x0015, 0x0009, 0x0005, 0x0001, 0x5601};
    static const uint8_t kNmps[47] = {1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12,
                                      13, 29, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                      25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                      37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46};
    static const uint8_t kNlps[47] = {1,  6,  9,  12, 29, 33, 6,  14, 14, 14, 17, 18,
                                      20, 21, 14, 14, 15, 16, 17, 18, 19, 19, 20, 21,
                                      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                                      34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46};
    const uint32_t qe = kQe[cx->state];
    if (d == cx->mps) {
      a_ -= qe;
      // While a_ stays at 0x8000 or more, neither the state nor the scale changes, so a likely
      // decision may produce no output at all.
      if ((a_ & 0x8000) == 0) {
        if (a_ < qe)
          a_ = qe;
        else
          c_ += qe;
        cx->state = kNmps[cx->state];
        renorm();
      } else {
        c_ += qe;
      }
    } else {
      a_ -= qe;
      if (a_ < qe)
        c_ += qe;
      else
        a_ = qe;
      // In these three states a miss also swaps which value counts as more probable. The test
      // needs the old state, so it has to come before the state is replaced.
      if (cx->state == 0 || cx->state == 6 || cx->state == 14) cx->mps ^= 1;
      cx->state = kNlps[cx->state];
      renorm();
    }
  }

  // Flushes and ends the data with the 0xFF 0xAC marker.
  std::vector<uint8_t> finish() {
    // Picks a value inside the final interval that ends in as many 1 bits as possible: the low 16
    // bits are set, and 0x8000 is taken off again if that reaches the interval's end. Call this
    // once, after the last decision, because it alters c_ and does not reset the coder.
    const uint32_t t = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= t) c_ -= 0x8000;
    c_ <<= ct_;
    byte_out();
    c_ <<= ct_;
    byte_out();
    std::vector<uint8_t> r(out_.begin() + 1, out_.end());
    // If the last coded byte is already 0xFF it doubles as the first byte of the marker, so a
    // second one is not added.
    if (r.empty() || r.back() != 0xFF) r.push_back(0xFF);
    r.push_back(0xAC);
    return r;
  }

 private:
  // Doubles the interval until a_ is back at 0x8000 or more. It shifts at least once, which is
  // right because callers get here only with a_ below 0x8000. ct_ counts the shifts left until the
  // next byte is complete.
  void renorm() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) byte_out();
    } while ((a_ & 0x8000) == 0);
  }
  // Moves the finished byte, bits 19 to 26 of c_, to the output. Bit 27 is a carry that belongs to
  // the byte before it, which is why the last byte stays changeable in out_. The reference b must
  // not be used after a push_back, which may move the storage.
  void byte_out() {
    uint8_t &b = out_.back();
    if (b == 0xFF) {
      stuff();
    } else if (c_ < 0x8000000) {
      out_.push_back(uint8_t(c_ >> 19));
      c_ &= 0x7FFFF;
      ct_ = 8;
    } else {
      // The carry goes into the previous byte, which is not 0xFF here and so cannot overflow. The
      // cast to uint8_t below then discards bit 27.
      ++b;
      if (b == 0xFF) {
        // The carry has just turned the previous byte into 0xFF. Bit 27 has to be cleared first,
        // because stuff() outputs bits 20 to 27 and would write the carry a second time.
        c_ &= 0x7FFFFFF;
        stuff();
      } else {
        out_.push_back(uint8_t(c_ >> 19));
        c_ &= 0x7FFFF;
        ct_ = 8;
      }
    }
  }
  // After a 0xFF the next byte takes seven new bits, its top bit being left for a carry, so a
  // later carry never has to pass through the 0xFF. Hence the shift by 20 and the shorter count of
  // 7.
  void stuff() {
    out_.push_back(uint8_t(c_ >> 20));
    c_ &= 0xFFFFF;
    ct_ = 7;
  }
  std::vector<uint8_t> out_;
  uint32_t a_ = 0x8000, c_ = 0;
  int ct_ = 12;
};

// Ends the arithmetically coded data and appends it.
inline void append_coded(std::vector<uint8_t> *d, MqEncoder *mq) {
  const std::vector<uint8_t> coded = mq->finish();
  d->insert(d->end(), coded.begin(), coded.end());
}

// IAx (Annex A.2).
struct IntCoder {
  // One context for each value of prev, the bits already coded for the current integer. They keep
  // adapting from one integer to the next, so each kind of integer needs its own IntCoder for the
  // whole segment.
  std::vector<MqEncoder::Cx> cx = std::vector<MqEncoder::Cx>(512);
  // Codes the low n bits of v, highest first. prev starts at 1 and gains each bit; from 256 on it
  // keeps the last eight bits with bit 8 set, so the index stays below 512. For example, 257
  // followed by a 1 becomes 515 & 511 | 256 = 259.
  void bits(MqEncoder *mq, uint32_t *prev, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      const int d = int(v >> i) & 1;
      mq->encode(&cx[*prev], d);
      *prev = *prev < 256 ? (*prev << 1 | uint32_t(d)) : (((*prev << 1 | uint32_t(d)) & 511) | 256);
    }
  }
  // Codes a sign, a unary prefix that selects a magnitude range, then the distance from the start
  // of that range. For -25 the sign is 1, the range is 20 to 83 (k = 2), the prefix is 1 1 0 and
  // the rest is 5 in six bits. Zero gets sign 0, which leaves "minus zero" free for oob().
  void encode(MqEncoder *mq, int64_t v) {
    uint32_t prev = 1;
    const int64_t m = v < 0 ? -v : v;
    bits(mq, &prev, v < 0, 1);
    static const int64_t kLow[6] = {0, 4, 20, 84, 340, 4436};
    static const int kWidth[6] = {2, 4, 6, 8, 12, 32};
    int k = 0;
    while (k < 5 && m >= kLow[k + 1]) ++k;
    for (int i = 0; i < k; ++i) bits(mq, &prev, 1, 1);
    // The last range has no closing 0, since five 1 bits already identify it.
    if (k < 5) bits(mq, &prev, 0, 1);
    bits(mq, &prev, uint32_t(m - kLow[k]), kWidth[k]);
  }
  // Codes "minus zero" (sign 1, prefix 0, value 0 in two bits), the out-of-band signal that ends a
  // strip or a height class.
  void oob(MqEncoder *mq) {
    uint32_t prev = 1;
    bits(mq, &prev, 1, 1);
    bits(mq, &prev, 0, 1);
    bits(mq, &prev, 0, 2);
  }
};

// IAID (Annex A.3).
struct IdCoder {
  int len = 0;
  std::vector<MqEncoder::Cx> cx;
  explicit IdCoder(int n = 0) : len(n), cx(size_t(2) << n) {}
  // Each bit's context is the bits before it with a leading 1. With len = 3, id 5 codes 1, 0, 1 in
  // contexts 1, 3 and 6. With len = 0 nothing is coded, and an id of 1 << len or more loses its
  // high bits.
  void encode(MqEncoder *mq, uint32_t id) {
    uint32_t prev = 1;
    for (int i = len - 1; i >= 0; --i) {
      const int d = int(id >> i) & 1;
      mq->encode(&cx[prev], d);
      prev = prev << 1 | uint32_t(d);
    }
  }
};

// The smallest k with 2^k >= n: 5 and 8 both give 3, while 0 and 1 give 0. Decoders derive the
// same length from the symbol or pattern count, so it has to match exactly.
inline int code_length(size_t n) {
  int k = 0;
  while ((size_t(1) << k) < n) ++k;
  return k;
}

struct Offset {
  int x, y;
};

// Generic region coding (T.88 6.2).
struct GenericParams {
  int templ = 0;
  bool tpgdon = false;
  // Template 0 uses all four adaptive pixels, the other templates at[0] alone.
  Offset at[4] = {{3, -1}, {-3, -1}, {2, -2}, {-2, -2}};
};
inline GenericParams nominal_generic(int templ, bool tpgdon = false) {
  GenericParams p;
  p.templ = templ;
  p.tpgdon = tpgdon;
  if (templ == 1) p.at[0] = {3, -1};
  if (templ >= 2) p.at[0] = {2, -1};
  return p;
}

// The neighbours that form a pixel's context; entry i supplies bit i, so the order is part of the
// format and also fixes what the row-flag contexts in encode_generic() mean. The lists have 16,
// 13, 10 and 10 entries for templates 0 to 3.
inline std::vector<Offset> generic_offsets(const GenericParams &p) {
  const Offset a = p.at[0];
  switch (p.templ) {
    case 0:
      return {{-1, 0}, {-2, 0},  {-3, 0},  {-4, 0}, a,       {2, -1},  {1, -1},  {0, -1},
              {-1, -1}, {-2, -1}, p.at[1], p.at[2], {1, -2}, {0, -2}, {-1, -2}, p.at[3]};
    case 1:
      return {{-1, 0}, {-2, 0}, {-3, 0}, a, {2, -1}, {1, -1}, {0, -1},
              {-1, -1}, {-2, -1}, {2, -2}, {1, -2}, {0, -2}, {-1, -2}};
    case 2:
      return {{-1, 0}, {-2, 0}, a, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {1, -2}, {0, -2}, {-1, -2}};
    default:
      return {{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, a, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {-3, -1}};
  }
}

// Codes b row by row. Contexts are read from the finished image, so each adaptive pixel must lie
// in an earlier row or further left in the same row; a decoder has nothing else yet. cx needs 1 <<
// 16 entries for template 0 and is kept by the caller, so statistics can carry over between
// bitmaps.
inline void encode_generic(MqEncoder *mq, const GenericParams &p, std::vector<MqEncoder::Cx> *cx,
                           const Bits &b) {
  static const uint32_t kTp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  const std::vector<Offset> off = generic_offsets(p);
  int ltp = 0;
  for (int y = 0; y < b.h; ++y) {
    if (p.tpgdon) {
      bool same = true;
      // Row 0 is compared with the row above the image, which reads 0, so a blank first row counts
      // as typical.
      for (int x = 0; x < b.w && same; ++x) same = b.get(x, y) == b.get(x, y - 1);
      // Codes whether typicality changed, not the flag itself: rows with flags 0, 1, 1, 0 code 0,
      // 1, 0, 1. A typical row then has no pixel data, as the decoder repeats the row above.
      mq->encode(&(*cx)[kTp[p.templ]], int(same) ^ ltp);
      ltp = same;
      if (same) continue;
    }
    for (int x = 0; x < b.w; ++x) {
      uint32_t ctx = 0;
      for (size_t i = 0; i < off.size(); ++i)
        ctx |= uint32_t(b.get(x + off[i].x, y + off[i].y)) << i;
      mq->encode(&(*cx)[ctx], b.get(x, y));
    }
  }
}

// Generic refinement coding (T.88 6.3); the reference pixel of (x, y) is
// (x - dx, y - dy).
struct RefineParams {
  int templ = 0;
  bool tpgron = false;
  int dx = 0, dy = 0;
  // at[0] is taken from the bitmap being coded, at[1] from the reference. Only template 0 uses
  // them.
  Offset at[2] = {{-1, -1}, {-1, -1}};
};

inline void encode_refinement(MqEncoder *mq, const RefineParams &p, std::vector<MqEncoder::Cx> *cx,
                              const Bits &b, const Bits &ref) {
  // Contexts mix pixels of the new bitmap that are already coded with reference pixels on all
  // sides, since the reference is fully known. Template 0 uses 4 + 9 = 13 bits, the other 4 + 6 =
  // 10, so 1 << 13 contexts cover both.
  std::vector<Offset> own, theirs;
  if (p.templ == 0) {
    own = {{-1, 0}, {1, -1}, {0, -1}, p.at[0]};
    theirs = {{1, 1}, {0, 1}, {-1, 1}, {1, 0}, {0, 0}, {-1, 0}, {1, -1}, {0, -1}, p.at[1]};
  } else {
    own = {{-1, 0}, {1, -1}, {0, -1}, {-1, -1}};
    theirs = {{1, 1}, {0, 1}, {1, 0}, {0, 0}, {-1, 0}, {0, -1}};
  }
  const uint32_t tp = p.templ == 0 ? 0x0100 : 0x0040;
  int ltp = 0;
  // Gives the common value of the 3 by 3 reference block around (x, y), or -1 if it is mixed.
  // Outside counts as 0, so a black pixel on the reference's edge is always mixed.
  auto uniform = [&](int x, int y) {
    const int v = ref.get(x, y);
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i)
        if (ref.get(x + i, y + j) != v) return -1;
    return v;
  };
  for (int y = 0; y < b.h; ++y) {
    if (p.tpgron) {
      // A row is typical when every pixel of a uniform neighbourhood keeps
      // its value.
      bool typical = true;
      for (int x = 0; x < b.w && typical; ++x) {
        const int u = uniform(x - p.dx, y - p.dy);
        if (u >= 0 && b.get(x, y) != u) typical = false;
      }
      mq->encode(&(*cx)[tp], int(typical) ^ ltp);
      ltp = typical;
    }
    for (int x = 0; x < b.w; ++x) {
      // In a typical row the decoder copies pixels with a uniform neighbourhood from the
      // reference, so those are left out and the others still coded. Without tpgron, ltp stays 0
      // and every pixel is coded.
      if (ltp && uniform(x - p.dx, y - p.dy) >= 0) continue;
      uint32_t ctx = 0;
      // k runs on through both loops: the new bitmap's pixels fill bits 0 to 3 and the reference
      // pixels follow from bit 4.
      size_t k = 0;
      for (const Offset &o : own) ctx |= uint32_t(b.get(x + o.x, y + o.y)) << k++;
      for (const Offset &o : theirs)
        ctx |= uint32_t(ref.get(x - p.dx + o.x, y - p.dy + o.y)) << k++;
      mq->encode(&(*cx)[ctx], b.get(x, y));
    }
  }
}

// The integer coders of a text region (shared with aggregate symbols).
struct TextCoders {
  // These adapt over a whole segment, so a dictionary passes the same set to each of its
  // aggregates. id starts with length 0 and must be replaced by one that fits the symbol count
  // before use.
  IntCoder dt, fs, ds, it, ri, rdw, rdh, rdx, rdy;
  IdCoder id;
  std::vector<MqEncoder::Cx> gr = std::vector<MqEncoder::Cx>(1 << 13);
};

// One symbol instance: its symbol, its strip position S (the left column,
// or the top row when transposed) and its line T; with `refine`, the bitmap
// the decoder is to build from the symbol.
struct Instance {
  uint32_t id = 0;
  int s = 0, t = 0;
  // Takes effect only if TextParams::refine is set as well; otherwise the plain symbol is drawn
  // and `refined` is ignored.
  bool refine = false;
  int rdx = 0, rdy = 0;
  Bits refined;
};

struct TextParams {
  int w = 0, h = 0;
  // Strips are 1 << log_strips lines high. In refcorner, 1 and 3 are the top corners, 2 and 3 the
  // right ones. symbol_dictionary() relies on these defaults for its aggregates, so changing them
  // changes its output.
  int log_strips = 0, refcorner = 1, combop = 0, rtempl = 0;
  bool transposed = false, refine = false, defpixel = false;
  int ds_offset = 0;
  Offset rat[2] = {{-1, -1}, {-1, -1}};
};

// Codes the instances (grouped into strips in the order given; instances of
// one strip by ascending S) and returns the region they make.
inline Bits encode_text(MqEncoder *mq, const TextParams &p, const std::vector<Bits> &symbols,
                        const std::vector<Instance> &in, TextCoders *c) {
  Bits region(p.w, p.h, p.defpixel);
  const int strips = 1 << p.log_strips;
  // Rounds down for negative values too, where plain division rounds towards zero. With strips of
  // 4, t = -1 belongs to the strip at -4 and has offset 3, which keeps offsets within 0 to 3.
  auto floor_div = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  int strip_t = 0, first_s = 0;
  c->dt.encode(mq, 0);
  size_t i = 0;
  while (i < in.size()) {
    const int base = floor_div(in[i].t, strips) * strips;
    c->dt.encode(mq, (base - strip_t) / strips);
    strip_t = base;
    int cur_s = 0;
    bool first = true;
    while (i < in.size() && floor_div(in[i].t, strips) * strips == base) {
      const Instance &n = in[i];
      if (first) {
        // The first instance of a strip is placed relative to the first instance of the previous
        // strip, not to the last symbol drawn.
        c->fs.encode(mq, n.s - first_s);
        first_s = n.s;
        first = false;
      } else {
        // Later instances are placed relative to the last column (or row, if transposed) of the
        // symbol before. After a symbol 8 wide at S = 10, cur_s is 17, so an instance at S = 20
        // codes 3, or 2 with ds_offset = 1.
        c->ds.encode(mq, n.s - cur_s - p.ds_offset);
      }
      cur_s = n.s;
      if (strips > 1) c->it.encode(mq, n.t - strip_t);
      c->id.encode(mq, n.id);
      const Bits *sym = &symbols[n.id];
      if (p.refine) {
        c->ri.encode(mq, n.refine);
        if (n.refine) {
          const int rdw = n.refined.w - sym->w, rdh = n.refined.h - sym->h;
          c->rdw.encode(mq, rdw);
          c->rdh.encode(mq, rdh);
          c->rdx.encode(mq, n.rdx);
          c->rdy.encode(mq, n.rdy);
          RefineParams rp;
          rp.templ = p.rtempl;
          // Half the growth in size, rounded down, centres the symbol in its refined bitmap before
          // rdx and rdy move it. With rdw = 3 and rdx = 1 the shift is 1 + 1 = 2.
          rp.dx = (rdw >> 1) + n.rdx;
          rp.dy = (rdh >> 1) + n.rdy;
          rp.at[0] = p.rat[0];
          rp.at[1] = p.rat[1];
          encode_refinement(mq, rp, &c->gr, n.refined, *sym);
          // Placement and the advance of cur_s below must use the refined size, because that is
          // the bitmap the decoder has at this point.
          sym = &n.refined;
        }
      }
      int x, y;
      if (!p.transposed) {
        x = cur_s;
        // T names the line of the reference corner, so for a bottom corner the top row is height -
        // 1 lines higher. S is the left column for every corner here.
        y = (p.refcorner & 1) ? n.t : n.t - sym->h + 1;
        cur_s += sym->w - 1;
      } else {
        y = cur_s;
        x = p.refcorner < 2 ? n.t : n.t - sym->w + 1;
        cur_s += sym->h - 1;
      }
      // Instances are drawn in coding order, which matters where they overlap under operators such
      // as XOR or replace.
      combine(&region, *sym, x, y, p.combop);
      ++i;
    }
    c->ds.oob(mq);
  }
  return region;
}

// A symbol of a dictionary: a plain bitmap, or (in a refinement/aggregate
// dictionary) a refinement of a known symbol or an aggregate of instances.
struct SymbolDef {
  // The finished bitmap, needed for every kind. For an aggregate it must equal what `parts` draw,
  // since later symbols are coded against this copy.
  Bits bits;
  int kind = 0;  // 0 plain, 1 refinement, 2 aggregate
  // An index into the input symbols followed by the new ones, which must point to a symbol coded
  // before this one.
  uint32_t ref_id = 0;
  int rdx = 0, rdy = 0;
  std::vector<Instance> parts;
};

struct DictParams {
  GenericParams gb = nominal_generic(0);
  bool refagg = false;
  int rtempl = 0;
  Offset rat[2] = {{-1, -1}, {-1, -1}};
};

// Symbol dictionary segment data. Symbols are coded in height classes in
// the order given (each class by equal height, consecutive); `exported`
// flags input then new symbols.
inline std::vector<uint8_t> symbol_dictionary(const DictParams &p, const std::vector<Bits> &input,
                                              const std::vector<SymbolDef> &fresh,
                                              const std::vector<bool> &exported) {
  std::vector<uint8_t> d;
  // Bit 1 is refinement/aggregation, bits 10 and 11 the generic template, bit 12 the refinement
  // template. Bit 0 stays clear, which selects arithmetic coding.
  const uint32_t flags = (p.refagg ? 2u : 0u) | uint32_t(p.gb.templ) << 10 | uint32_t(p.rtempl) << 12;
  d.push_back(uint8_t(flags >> 8));
  d.push_back(uint8_t(flags));
  const int at = p.gb.templ == 0 ? 4 : 1;
  for (int i = 0; i < at; ++i) {
    d.push_back(uint8_t(int8_t(p.gb.at[i].x)));
    d.push_back(uint8_t(int8_t(p.gb.at[i].y)));
  }
  if (p.refagg && p.rtempl == 0)
    for (int i = 0; i < 2; ++i) {
      d.push_back(uint8_t(int8_t(p.rat[i].x)));
      d.push_back(uint8_t(int8_t(p.rat[i].y)));
    }
  uint32_t nex = 0;
  for (bool e : exported) nex += e;
  for (uint32_t v : {nex, uint32_t(fresh.size())})
    for (int s = 24; s >= 0; s -= 8) d.push_back(uint8_t(v >> s));
  MqEncoder mq;
  IntCoder dh, dw, ai, ex;
  TextCoders tc;
  // Ids are sized for all input and new symbols, not just those known so far: 3 input and 2 new
  // symbols take 3 bits from the first id on.
  tc.id = IdCoder(code_length(input.size() + fresh.size()));
  std::vector<MqEncoder::Cx> gb(1 << 16);
  std::vector<Bits> known(input);
  int height = 0;
  size_t i = 0;
  while (i < fresh.size()) {
    dh.encode(&mq, fresh[i].bits.h - height);
    height = fresh[i].bits.h;
    // Widths are coded as differences that restart at 0 in each height class: widths 8, 10, 7 code
    // 8, 2, -1 and then the out-of-band signal.
    int width = 0;
    while (i < fresh.size() && fresh[i].bits.h == height) {
      const SymbolDef &s = fresh[i];
      dw.encode(&mq, s.bits.w - width);
      width = s.bits.w;
      if (!p.refagg) {
        encode_generic(&mq, p.gb, &gb, s.bits);
      } else if (s.kind == 1) {
        // A count of one selects the short form: id and offsets, without size changes, as the new
        // symbol's size is already known from its height class and width.
        ai.encode(&mq, 1);
        tc.id.encode(&mq, s.ref_id);
        tc.rdx.encode(&mq, s.rdx);
        tc.rdy.encode(&mq, s.rdy);
        RefineParams rp;
        rp.templ = p.rtempl;
        rp.dx = s.rdx;
        rp.dy = s.rdy;
        rp.at[0] = p.rat[0];
        rp.at[1] = p.rat[1];
        encode_refinement(&mq, rp, &tc.gr, s.bits, known[s.ref_id]);
      } else {
        // As a count of 1 announces the short form above, an aggregate has to hold more than one
        // part.
        ai.encode(&mq, int64_t(s.parts.size()));
        TextParams tp;
        tp.w = s.bits.w;
        tp.h = s.bits.h;
        // With refinement on, each part carries a refine flag, even one drawn unchanged.
        tp.refine = true;
        tp.rtempl = p.rtempl;
        tp.rat[0] = p.rat[0];
        tp.rat[1] = p.rat[1];
        encode_text(&mq, tp, known, s.parts, &tc);
      }
      known.push_back(s.bits);
      ++i;
    }
    dw.oob(&mq);
  }
  // Export runs, starting with symbols not exported.
  int state = 0;
  size_t at_sym = 0;
  while (at_sym < exported.size()) {
    size_t run = 0;
    while (at_sym + run < exported.size() && int(exported[at_sym + run]) == state) ++run;
    ex.encode(&mq, int64_t(run));
    at_sym += run;
    state ^= 1;
  }
  append_coded(&d, &mq);
  return d;
}

// Big-endian, as are the other multi-byte fields here.
inline void put32(std::vector<uint8_t> *d, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) d->push_back(uint8_t(v >> s));
}
// The 17 bytes that open every region segment. `op` is how the region is drawn onto the page,
// separate from the operator that combines symbols or patterns inside it.
inline void region_info(std::vector<uint8_t> *d, int w, int h, int x, int y, int op) {
  put32(d, uint32_t(w));
  put32(d, uint32_t(h));
  put32(d, uint32_t(x));
  put32(d, uint32_t(y));
  d->push_back(uint8_t(op));
}

// Generic region segment data.
inline std::vector<uint8_t> generic_region(const Bits &b, int x, int y, int op,
                                           const GenericParams &p) {
  std::vector<uint8_t> d;
  region_info(&d, b.w, b.h, x, y, op);
  d.push_back(uint8_t(p.templ << 1 | (p.tpgdon ? 8 : 0)));
  // The decoder works out the number of adaptive pairs from the template, so exactly four or one
  // must be written. Each coordinate is a signed byte, -128 to 127.
  for (int i = 0; i < (p.templ == 0 ? 4 : 1); ++i) {
    d.push_back(uint8_t(int8_t(p.at[i].x)));
    d.push_back(uint8_t(int8_t(p.at[i].y)));
  }
  MqEncoder mq;
  std::vector<MqEncoder::Cx> cx(1 << 16);
  encode_generic(&mq, p, &cx, b);
  append_coded(&d, &mq);
  return d;
}

// Refinement region segment data: `b` coded against `ref` (the page under
// the region, or the intermediate region it refers to).
inline std::vector<uint8_t> refinement_region(const Bits &b, const Bits &ref, int x, int y, int op,
                                              const RefineParams &p) {
  std::vector<uint8_t> d;
  region_info(&d, b.w, b.h, x, y, op);
  // Bit 0 is the template, bit 1 typical prediction. The header has no field for p.dx and p.dy,
  // which act on the coded data alone.
  d.push_back(uint8_t(p.templ | (p.tpgron ? 2 : 0)));
  if (p.templ == 0)
    for (int i = 0; i < 2; ++i) {
      d.push_back(uint8_t(int8_t(p.at[i].x)));
      d.push_back(uint8_t(int8_t(p.at[i].y)));
    }
  MqEncoder mq;
  std::vector<MqEncoder::Cx> cx(1 << 13);
  encode_refinement(&mq, p, &cx, b, ref);
  append_coded(&d, &mq);
  return d;
}

// Text region segment data; *made is the region the instances build.
inline std::vector<uint8_t> text_region(const TextParams &p, int x, int y, int op,
                                        const std::vector<Bits> &symbols,
                                        const std::vector<Instance> &in, Bits *made) {
  std::vector<uint8_t> d;
  region_info(&d, p.w, p.h, x, y, op);
  // ds_offset is a five-bit two's complement field, so it ranges from -16 to 15 and -1 is stored
  // as 0x1F. log_strips, refcorner and combop have two bits each and would spill into neighbouring
  // fields above 3.
  const uint32_t flags = (p.refine ? 2u : 0u) | uint32_t(p.log_strips) << 2 |
                         uint32_t(p.refcorner) << 4 | (p.transposed ? 0x40u : 0u) |
                         uint32_t(p.combop) << 7 | (p.defpixel ? 0x200u : 0u) |
                         (uint32_t(p.ds_offset) & 0x1F) << 10 | uint32_t(p.rtempl) << 15;
  d.push_back(uint8_t(flags >> 8));
  d.push_back(uint8_t(flags));
  if (p.refine && p.rtempl == 0)
    for (int i = 0; i < 2; ++i) {
      d.push_back(uint8_t(int8_t(p.rat[i].x)));
      d.push_back(uint8_t(int8_t(p.rat[i].y)));
    }
  put32(&d, uint32_t(in.size()));
  MqEncoder mq;
  TextCoders tc;
  // The id length comes from `symbols`, so that list must hold all symbols of the dictionaries the
  // segment refers to, in the same order.
  tc.id = IdCoder(code_length(symbols.size()));
  *made = encode_text(&mq, p, symbols, in, &tc);
  append_coded(&d, &mq);
  return d;
}

// Pattern dictionary segment data: `patterns` (all of one size) coded as
// one collective bitmap with the template's adaptive pixels of T.88 6.7.
inline std::vector<uint8_t> pattern_dictionary(const std::vector<Bits> &patterns, int templ) {
  // Needs at least one pattern; width and height must each fit in a byte.
  const int pw = patterns[0].w, ph = patterns[0].h;
  std::vector<uint8_t> d = {uint8_t(templ << 1), uint8_t(pw), uint8_t(ph)};
  // The field holds the largest pattern index, hence one less than the count.
  put32(&d, uint32_t(patterns.size() - 1));
  Bits all(pw * int(patterns.size()), ph);
  for (size_t i = 0; i < patterns.size(); ++i) combine(&all, patterns[i], int(i) * pw, 0, 4);
  GenericParams p = nominal_generic(templ);
  // Looks one pattern width to the left, at the same spot in the previous pattern, where similar
  // patterns are likely to agree.
  p.at[0] = {-pw, 0};
  p.at[1] = {-3, -1};
  p.at[2] = {2, -2};
  p.at[3] = {-2, -2};
  MqEncoder mq;
  std::vector<MqEncoder::Cx> cx(1 << 16);
  encode_generic(&mq, p, &cx, all);
  append_coded(&d, &mq);
  return d;
}

struct HalftoneParams {
  int w = 0, h = 0, templ = 0, combop = 0;
  bool defpixel = false;
  // The grid origin and vector are in 1/256 pixel, so the default vector_x of 256 steps one pixel
  // per column.
  int grid_w = 0, grid_h = 0, grid_x = 0, grid_y = 0, vector_x = 256, vector_y = 0;
};

// Halftone region segment data: gray values (grid_h rows of grid_w) coded as
// Gray-coded bit planes, arithmetically or each by `mmr`; *made is the
// region the patterns build.
inline std::vector<uint8_t> halftone_region(
    const HalftoneParams &p, int x, int y, int op, const std::vector<Bits> &patterns,
    const std::vector<uint32_t> &gray, Bits *made,
    const std::function<std::vector<uint8_t>(const Bits &)> &mmr = nullptr) {
  std::vector<uint8_t> d;
  region_info(&d, p.w, p.h, x, y, op);
  d.push_back(uint8_t((mmr ? 1 : 0) | p.templ << 1 | p.combop << 4 | (p.defpixel ? 0x80 : 0)));
  put32(&d, uint32_t(p.grid_w));
  put32(&d, uint32_t(p.grid_h));
  put32(&d, uint32_t(p.grid_x));
  put32(&d, uint32_t(p.grid_y));
  d.push_back(uint8_t(p.vector_x >> 8));
  d.push_back(uint8_t(p.vector_x));
  d.push_back(uint8_t(p.vector_y >> 8));
  d.push_back(uint8_t(p.vector_y));
  // Bits per gray value. A single pattern gives 0 planes, as every cell then has value 0.
  const int bpp = code_length(patterns.size());
  MqEncoder mq;
  std::vector<MqEncoder::Cx> cx(1 << 16);
  const GenericParams gp = nominal_generic(p.templ);
  // Planes go from the highest bit down, because a decoder undoes the Gray code by XORing each
  // plane with the one above. The arithmetic coder and its contexts run on through all planes.
  for (int j = bpp - 1; j >= 0; --j) {
    Bits plane(p.grid_w, p.grid_h);
    for (int m = 0; m < p.grid_h; ++m)
      for (int n = 0; n < p.grid_w; ++n) {
        const uint32_t v = gray[size_t(m) * size_t(p.grid_w) + size_t(n)];
        // Gray code makes neighbouring values differ in one plane: 5 (101) becomes 111, and 2 and
        // 3 become 011 and 010.
        plane.set(n, m, int(((v ^ (v >> 1)) >> j) & 1));
      }
    if (mmr) {
      const std::vector<uint8_t> code = mmr(plane);
      d.insert(d.end(), code.begin(), code.end());
    } else {
      encode_generic(&mq, gp, &cx, plane);
    }
  }
  *made = Bits(p.w, p.h, p.defpixel);
  for (int m = 0; m < p.grid_h; ++m)
    for (int n = 0; n < p.grid_w; ++n) {
      // 64-bit sums avoid overflow, and the shift drops the fraction, rounding down. With vector_x
      // = 2048, vector_y = 0 and the origin at 0, row 1, column 2 lands at (16, 8).
      const int64_t px = (int64_t(p.grid_x) + int64_t(m) * p.vector_y + int64_t(n) * p.vector_x) >> 8;
      const int64_t py = (int64_t(p.grid_y) + int64_t(m) * p.vector_x - int64_t(n) * p.vector_y) >> 8;
      combine(made, patterns[gray[size_t(m) * size_t(p.grid_w) + size_t(n)]], int(px), int(py),
              p.combop);
    }
  if (!mmr) append_coded(&d, &mq);
  return d;
}

inline std::vector<uint8_t> page_information(uint32_t w, uint32_t h, int defpixel, int defop,
                                             uint16_t striping = 0, uint32_t res = 11811) {
  std::vector<uint8_t> d;
  put32(&d, w);
  put32(&d, h);
  put32(&d, res);
  put32(&d, res);
  // Bit 2 is the default pixel and bits 3 and 4 the default operator; 0x40 lets regions use an
  // operator of their own.
  d.push_back(uint8_t((defpixel ? 4 : 0) | defop << 3 | 0x40));
  d.push_back(uint8_t(striping >> 8));
  d.push_back(uint8_t(striping));
  return d;
}

struct Segment {
  uint32_t number;
  int type;
  std::vector<uint32_t> refs;
  std::vector<uint8_t> data;
  uint32_t page = 1;
  bool unknown_length = false;  // the length field says 0xFFFFFFFF
};

inline std::vector<uint8_t> segment_header(const Segment &s) {
  std::vector<uint8_t> h;
  put32(&h, s.number);
  // Bit 6 announces a four-byte page number, so it must follow the same test as the page field
  // written further down.
  h.push_back(uint8_t(s.type | (s.page > 255 ? 0x40 : 0)));
  if (s.refs.size() <= 4) {
    h.push_back(uint8_t(s.refs.size() << 5));
  } else {
    // The long form has 111 in the top three bits and the count in the other 29. One retain bit
    // per reference plus one for the segment itself follow, rounded up to bytes: 5 references take
    // 1 byte, 8 take 2.
    put32(&h, uint32_t(s.refs.size()) | 0xE0000000u);
    for (size_t i = 0; i < (s.refs.size() + 8) / 8; ++i) h.push_back(0);
  }
  for (uint32_t r : s.refs) {
    // The width of a reference depends on this segment's own number, not on the number referred
    // to, which has to be lower.
    if (s.number <= 256) {
      h.push_back(uint8_t(r));
    } else if (s.number <= 65536) {
      h.push_back(uint8_t(r >> 8));
      h.push_back(uint8_t(r));
    } else {
      put32(&h, r);
    }
  }
  if (s.page > 255)
    put32(&h, s.page);
  else
    h.push_back(uint8_t(s.page));
  put32(&h, s.unknown_length ? 0xFFFFFFFFu : uint32_t(s.data.size()));
  return h;
}

// File organisations: headerless embedded stream, sequential with and
// without the page count, random access.
enum class Organisation { Embedded, Sequential, SequentialNoCount, RandomAccess };
constexpr Organisation kOrganisations[] = {Organisation::Embedded, Organisation::Sequential,
                                           Organisation::SequentialNoCount,
                                           Organisation::RandomAccess};
inline const char *name_of(Organisation o) {
  switch (o) {
    case Organisation::Embedded: return "embedded";
    case Organisation::Sequential: return "sequential";
    case Organisation::SequentialNoCount: return "sequential, no page count";
    default: return "random access";
  }
}

// The file of `segments` (page information first, numbered from 1); the
// file organisations end the page and the file.
inline std::vector<uint8_t> file_of(std::vector<Segment> segments, Organisation o) {
  std::vector<uint8_t> f;
  if (o != Organisation::Embedded) {
    uint32_t next = 0;
    // The closing segments take numbers above all others, whatever order the caller used.
    // `segments` is a copy, so the caller's list does not change.
    for (const Segment &s : segments) next = std::max(next, s.number + 1);
    segments.push_back({next, 49, {}, {}});
    // End of file belongs to no page, hence page 0; the end of page before it keeps the default
    // page 1.
    segments.push_back({next + 1, 51, {}, {}, 0});
    static const uint8_t kId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
    f.assign(kId, kId + 8);
    // Bit 0 means sequential and bit 1 an unknown page count. In the latter case the count field
    // is left out entirely.
    f.push_back(o == Organisation::RandomAccess ? 0 : o == Organisation::Sequential ? 1 : 3);
    if (o != Organisation::SequentialNoCount) put32(&f, 1);
  }
  if (o == Organisation::RandomAccess) {
    // Random access puts all headers first and then all data, in the same order, since a reader
    // finds each part by adding up the lengths.
    for (const Segment &s : segments) {
      const std::vector<uint8_t> h = segment_header(s);
      f.insert(f.end(), h.begin(), h.end());
    }
    for (const Segment &s : segments) f.insert(f.end(), s.data.begin(), s.data.end());
  } else {
    for (const Segment &s : segments) {
      const std::vector<uint8_t> h = segment_header(s);
      f.insert(f.end(), h.begin(), h.end());
      f.insert(f.end(), s.data.begin(), s.data.end());
    }
  }
  return f;
}

// The page as a PBM file.
inline std::string pbm_of(const Bits &b) {
  std::string s = "P4\n" + std::to_string(b.w) + " " + std::to_string(b.h) + "\n";
  // Rows are padded to whole bytes. A width of 10 takes 2 bytes, with the last two pixels in the
  // top bits of the second; the rest read past the edge and so come out as 0.
  const int stride = (b.w + 7) / 8;
  for (int y = 0; y < b.h; ++y)
    for (int i = 0; i < stride; ++i) {
      uint8_t v = 0;
      for (int k = 0; k < 8; ++k) v = uint8_t(v << 1 | b.get(i * 8 + k, y));
      s.push_back(char(v));
    }
  return s;
}

}  // namespace jbig2_test
