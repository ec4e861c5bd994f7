// JBIG2 (T.88) decoder internals: bitmaps, the MQ arithmetic decoder, the
// integer decoders, generic and refinement regions, symbol dictionaries and
// text regions. The segment reader (jbig2_segments.cpp, jbig2_read.cpp)
// drives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/bilevel/jbig2_huffman.h"

constexpr int32_t JBIG2_OOB = INT32_MIN;

// Packed rows, most significant bit first, 1 = black. Pixels outside read 0.
struct Jbig2Bitmap {
  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bits;

  // False when the size is out of range or memory runs out.
  bool allocate(int64_t w, int64_t h, int fill = 0);
  int get(int32_t x, int32_t y) const {
    if (uint32_t(x) >= uint32_t(width) || uint32_t(y) >= uint32_t(height)) return 0;
    return bits[size_t(y) * size_t(stride) + size_t(x >> 3)] >> (7 - (x & 7)) & 1;
  }
  void set(int32_t x, int32_t y, int v) {
    uint8_t &b = bits[size_t(y) * size_t(stride) + size_t(x >> 3)];
    const uint8_t m = uint8_t(0x80 >> (x & 7));
    b = v ? uint8_t(b | m) : uint8_t(b & ~m);
  }
  uint8_t *row(int32_t y) { return bits.data() + size_t(y) * size_t(stride); }
  const uint8_t *row(int32_t y) const { return bits.data() + size_t(y) * size_t(stride); }
};

// Combination operators of region and symbol placement.
enum Jbig2Op { JBIG2_OR = 0, JBIG2_AND = 1, JBIG2_XOR = 2, JBIG2_XNOR = 3, JBIG2_REPLACE = 4 };

// Combines `src` into `dst` at (x, y) with `op`; the part outside `dst` is
// clipped.
void jbig2_compose(Jbig2Bitmap *dst, const Jbig2Bitmap &src, int64_t x, int64_t y, int op);

// The MQ decoder of T.88 Annex E. Past the end of its data it reads 0xFF
// bytes; `overrun` counts them, so that a caller can stop a region that runs
// on without data. Hot loops copy it into a local and back, so that its
// registers stay in registers while context bytes are written.
struct Jbig2Mq {
  const uint8_t *data = nullptr;
  size_t size = 0, pos = 0;
  uint32_t c = 0, a = 0;
  int ct = 0;
  uint32_t overrun = 0;

  void init(const uint8_t *d, size_t n);
  inline int decode(uint8_t *cx);
  bool exhausted() const { return overrun > 64; }

 private:
  uint8_t byte_at(size_t i) {
    if (i < size) return data[i];
    ++overrun;
    return 0xFF;
  }
  void byte_in() {
    if (byte_at(pos) == 0xFF) {
      const uint8_t next = byte_at(pos + 1);
      if (next > 0x8F) {
        c += 0xFF00;
        ct = 8;
      } else {
        ++pos;
        c += uint32_t(next) << 9;
        ct = 7;
      }
    } else {
      ++pos;
      c += uint32_t(byte_at(pos)) << 8;
      ct = 8;
    }
  }
};

// Per context byte (state in the low seven bits, MPS in the top bit): Qe
// and the context byte after an MPS and after an LPS (Table E.1).
struct Jbig2CxEntry {
  uint32_t qe;
  uint8_t after_mps, after_lps;
};
extern const Jbig2CxEntry jbig2_cx_table[256];

inline int Jbig2Mq::decode(uint8_t *cx) {
  const Jbig2CxEntry &e = jbig2_cx_table[*cx];
  const uint32_t qe = e.qe;
  const int mps = *cx >> 7;
  a -= qe;
  int d;
  if ((c >> 16) < qe) {
    if (a < qe) {
      d = mps;
      *cx = e.after_mps;
    } else {
      d = mps ^ 1;
      *cx = e.after_lps;
    }
    a = qe;
  } else {
    c -= qe << 16;
    if (a & 0x8000) return mps;
    if (a < qe) {
      d = mps ^ 1;
      *cx = e.after_lps;
    } else {
      d = mps;
      *cx = e.after_mps;
    }
  }
  do {
    if (ct == 0) byte_in();
    a <<= 1;
    c <<= 1;
    --ct;
  } while (!(a & 0x8000));
  return d;
}

// Integer decoders of T.88 Annex A: IAx (512 contexts) and IAID.
struct Jbig2IntDecoder {
  uint8_t cx[512] = {};
  // False for a value outside 32 bits; *out is JBIG2_OOB for out-of-band.
  bool decode(Jbig2Mq *mq, int32_t *out);
};
struct Jbig2IdDecoder {
  int codelen = 0;
  std::vector<uint8_t> cx;
  bool setup(int len);
  uint32_t decode(Jbig2Mq *mq) {
    Jbig2Mq local = *mq;
    uint32_t prev = 1;
    uint8_t *c = cx.data();
    for (int i = 0; i < codelen; ++i) prev = prev << 1 | uint32_t(local.decode(&c[prev]));
    *mq = local;
    return prev - (uint32_t(1) << codelen);
  }
};

// Generic region parameters (T.88 6.2).
struct Jbig2GenericParams {
  int templ = 0;
  bool tpgdon = false;
  int32_t at_x[4] = {3, -3, 2, -2}, at_y[4] = {-1, -1, -2, -2};
};
constexpr size_t JBIG2_GB_CONTEXTS = 1 << 16;
constexpr size_t JBIG2_GR_CONTEXTS = 1 << 13;

// The nominal adaptive pixels of a template.
void jbig2_nominal_at(int templ, Jbig2GenericParams *p);
// Decodes `bm` (already allocated, zero) from `mq`; pixels set in `skip`
// are left 0 without decoding. False when the data ran out.
bool jbig2_decode_generic(Jbig2Mq *mq, const Jbig2GenericParams &p, uint8_t *cx, Jbig2Bitmap *bm,
                          const Jbig2Bitmap *skip = nullptr);

// Decodes an MMR-coded bitmap (T.6) of `size` bytes into `bm` (allocated,
// zero). 0 or a negative result code. With `used`, every row must come from
// the data, and *used is the whole bytes the bitmap took with its EOFB.
int jbig2_decode_mmr(const uint8_t *data, size_t size, Jbig2Bitmap *bm, size_t *used = nullptr);

// Generic refinement parameters (T.88 6.3).
struct Jbig2RefineParams {
  int templ = 0;
  bool tpgron = false;
  int32_t dx = 0, dy = 0;
  int8_t at_x[2] = {-1, -1}, at_y[2] = {-1, -1};
};
bool jbig2_decode_refinement(Jbig2Mq *mq, const Jbig2RefineParams &p, const Jbig2Bitmap &ref,
                             uint8_t *cx, Jbig2Bitmap *bm);

// Pixels decoded one at a time cost this many times a pixel of the
// byte-wise decoder: refinement (each pixel reads up to 22 neighbours), and
// generic regions whose adaptive pixels are moved.
constexpr uint64_t JBIG2_SLOW_PIXEL_COST = 16;
// True when the generic decoder takes `p` byte by byte.
bool jbig2_generic_is_fast(const Jbig2GenericParams &p);

// Budget of decoded pixels for one file: every region, symbol and pattern
// draws from it, so that a small file cannot ask for unbounded work.
struct Jbig2Budget {
  uint64_t left = 0;
  bool take(uint64_t pixels) {
    if (pixels > left) return false;
    left -= pixels;
    return true;
  }
};

// The integer decoders a text region uses (shared with the symbol
// dictionary that holds aggregate symbols).
struct Jbig2TextDecoders {
  Jbig2IntDecoder iadt, iafs, iads, iait, iari, iardw, iardh, iardx, iardy;
  Jbig2IdDecoder iaid;
  std::vector<uint8_t> gr;  // refinement contexts
  Jbig2TextHuff *huff = nullptr;  // set for Huffman coding: the MQ decoder is then unused
};

struct Jbig2TextParams {
  int32_t width = 0, height = 0;
  uint32_t instances = 0;
  int log_strips = 0, refcorner = 0, combop = 0, rtempl = 0;
  bool transposed = false, refine = false, defpixel = false;
  int32_t ds_offset = 0;
  int8_t rat_x[2] = {-1, -1}, rat_y[2] = {-1, -1};
};

// T.88 6.4, arithmetically or (d->huff) Huffman coded. Symbols are held by pointer; the result
// is allocated here. 0, or a negative result code.
int jbig2_decode_text(Jbig2Mq *mq, const Jbig2TextParams &p,
                      const std::vector<const Jbig2Bitmap *> &symbols, Jbig2TextDecoders *d,
                      Jbig2Budget *budget, Jbig2Bitmap *out);

// Big-endian readers over a segment's data.
struct Jbig2Reader {
  const uint8_t *p;
  size_t n, pos = 0;
  Jbig2Reader(const uint8_t *d, size_t size) : p(d), n(size) {}
  bool have(size_t k) const { return n - pos >= k; }
  uint32_t u8() { return p[pos++]; }
  uint32_t u16() { pos += 2; return uint32_t(p[pos - 2]) << 8 | p[pos - 1]; }
  uint32_t u32() {
    pos += 4;
    return uint32_t(p[pos - 4]) << 24 | uint32_t(p[pos - 3]) << 16 | uint32_t(p[pos - 2]) << 8 |
           p[pos - 1];
  }
  const uint8_t *rest() const { return p + pos; }
  size_t left() const { return n - pos; }
};

// Symbol dictionary segment data (T.88 7.4.2 and 6.5), arithmetically or
// Huffman coded. `input` are the symbols of the dictionaries it refers to,
// `tables` the code tables it refers to, in order; the exported symbols are
// appended to `exported`. 0 or a negative result code.
int jbig2_symbol_dictionary(const uint8_t *data, size_t size,
                            const std::vector<const Jbig2Bitmap *> &input,
                            const std::vector<const Jbig2HuffTable *> &tables, Jbig2Budget *budget,
                            std::vector<Jbig2Bitmap> *exported);

// The table a selection field names: `standard` lists the standard table
// of each value (0 for none), and the value 3 (`custom` for one-bit fields)
// takes the next of `tables`. Null when there is none.
const Jbig2HuffTable *jbig2_select_table(uint32_t field, const int *standard, uint32_t custom,
                                         const std::vector<const Jbig2HuffTable *> &tables,
                                         size_t *next);

// A refinement's reference offset, kept where 32-bit pixel arithmetic holds:
// any offset this far puts the whole reference outside the region.
inline int32_t jbig2_clamp_offset(int64_t v) {
  const int64_t kFar = int64_t(1) << 24;
  return int32_t(v < -kFar ? -kFar : v > kFar ? kFar : v);
}

// Symbols a text region or dictionary may draw on.
constexpr size_t JBIG2_MAX_SYMBOLS = size_t(1) << 20;

// Bits needed for symbol numbers 0 .. count - 1.
int jbig2_code_length(uint64_t count);

// One segment header (T.88 7.2), with where its data lies in the file.
struct Jbig2Segment {
  uint32_t number = 0;
  int type = 0;
  uint32_t page = 0;
  std::vector<uint32_t> refs;
  size_t data_at = 0;
  uint32_t length = 0;
  bool unknown_length = false;
};

// Parses the header at `p`; false when it is cut or inconsistent. *used is
// the header's length.
bool jbig2_parse_header(const uint8_t *p, size_t n, Jbig2Segment *s, size_t *used);

struct Jbig2Pattern {
  std::vector<Jbig2Bitmap> patterns;
};

// The page and what its segments left for later ones.
struct Jbig2Page {
  Jbig2Bitmap bitmap;
  bool have = false;
  bool growing = false;  // striped, of a height still unknown
  bool blank = true;     // no region has been placed yet
  bool allocated = false;  // bitmap.bits holds the page (its size is set before)
  int defpixel = 0;
  uint32_t x_res = 0, y_res = 0;
  uint32_t association = 0;
  Jbig2Budget budget;
  // The page's own pixels, filled and delivered: cheaper than decoded ones,
  // so they have an allowance of their own (a blank page is a few bytes).
  Jbig2Budget page_budget;
  std::vector<std::pair<uint32_t, std::vector<Jbig2Bitmap>>> dictionaries;
  std::vector<std::pair<uint32_t, Jbig2Pattern>> patterns;
  std::vector<std::pair<uint32_t, Jbig2Bitmap>> intermediate;
  std::vector<std::pair<uint32_t, Jbig2HuffTable>> tables;
  std::vector<uint32_t> other;  // segments of other kinds, for reference checks
};

// What delivering one row of the page costs, in pixels of the page's
// allowance: a row goes through the sinks whatever its width, so a page of
// millions of narrow rows is dear however few pixels it has.
constexpr uint64_t JBIG2_ROW_COST = 256;

// Bytes at most held by a page's bitmap.
constexpr uint64_t JBIG2_MAX_PAGE_BYTES = uint64_t(1) << 28;

// Sets aside the page's pixels, in the default pixel value, if not yet done:
// 0, IMG_ERR_BAD_DATA past the page's allowance, IMG_ERR_NO_MEMORY.
int jbig2_page_pixels(Jbig2Page *page);

// Runs one segment of the page. 0, 1 at the end of the page, or a negative
// result code.
int jbig2_segment(Jbig2Page *page, const Jbig2Segment &s, const uint8_t *data);
