// Deflate decoding with single-level-plus-subtable lookup tables, a 64-bit
// bit buffer and a fast loop for the bulk of the data.
#include "codecs/tone/inflate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/memory.h"
#include "korvex.h"

namespace {

// Table entries: bits 0-7 the code bits to consume, bits 8-11 the extra bits
// of a length or distance (or the index bits of a subtable), bits 12-14 the
// kind, bits 16-31 the literal, base value or subtable offset.
constexpr uint32_t kLiteral = 0x80000000u;
constexpr uint32_t kEnd = 0x1000u;
constexpr uint32_t kSub = 0x2000u;
constexpr uint32_t kInvalid = 0x4000u;

constexpr int kLitBits = 11;
// Index width of the literal/length table of a dynamic block with little
// output ahead (a short stream such as a TIFF strip): a smaller table is
// built faster than it pays off in decoding.
constexpr int kShortLitBits = 10;
constexpr uint64_t kShortStream = 64 * 1024;
constexpr int kDistBits = 8;
constexpr int kLenBits = 7;
constexpr int kLitEntries = (1 << kLitBits) + 288 * 16;
constexpr int kDistEntries = (1 << kDistBits) + 32 * 128;

// Room the fast loop keeps free behind its output: one longest match plus
// the overshoot of 32-byte copies and two literals.
constexpr size_t kFastMargin = 300;
constexpr size_t kHistory = 32768;

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum Alphabet { kAlphaLit, kAlphaDist, kAlphaLen };

enum Mode { kModeZlibHeader, kModeBlockHeader, kModeStored, kModeHuffman, kModeDone };

// Byte values with their bits reversed.
struct Reverse8 {
  uint8_t v[256];
  constexpr Reverse8() : v() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
      v[i] = uint8_t(r);
    }
  }
};
constexpr Reverse8 kReverse8;

// The low `length` bits of code (at most 16) in reverse order.
inline uint32_t reverse_bits(uint32_t code, int length) {
  const uint32_t r = uint32_t(kReverse8.v[code & 0xFF]) << 8 | kReverse8.v[(code >> 8) & 0xFF];
  return r >> (16 - length);
}

uint32_t symbol_entry(Alphabet alphabet, int symbol, int bits) {
  uint32_t b = uint32_t(bits);
  switch (alphabet) {
    case kAlphaLit:
      if (symbol < 256) return kLiteral | (uint32_t(symbol) << 16) | b;
      if (symbol == 256) return kEnd | b;
      if (symbol <= 285)
        return (uint32_t(kLengthBase[symbol - 257]) << 16) |
               (uint32_t(kLengthExtra[symbol - 257]) << 8) | b;
      return kInvalid | b;
    case kAlphaDist:
      if (symbol < 30)
        return (uint32_t(kDistBase[symbol]) << 16) | (uint32_t(kDistExtra[symbol]) << 8) | b;
      return kInvalid | b;
    default:
      return (uint32_t(symbol) << 16) | b;
  }
}

// Symbol entries without their code bits, per alphabet, made once.
struct EntryBases {
  uint32_t lit[288], dist[32], len[19];
  EntryBases() {
    for (int i = 0; i < 288; ++i) lit[i] = symbol_entry(kAlphaLit, i, 0);
    for (int i = 0; i < 32; ++i) dist[i] = symbol_entry(kAlphaDist, i, 0);
    for (int i = 0; i < 19; ++i) len[i] = symbol_entry(kAlphaLen, i, 0);
  }
};

const EntryBases &entry_bases() {
  static const EntryBases bases;
  return bases;
}

// Builds the lookup table of a canonical code from its code lengths: the
// primary index width used (at most `primary`, no wider than the longest
// code), or 0 for an over-subscribed code. Unused codes of an incomplete
// code are marked invalid.
int build_table(const uint8_t *lengths, int n, Alphabet alphabet, uint32_t *table, int primary,
                int capacity) {
  if (n > 320) return 0;
  // Counted in four banks, so that runs of equal lengths do not wait on
  // one another.
  int banks[4][16] = {};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    banks[0][lengths[i]]++;
    banks[1][lengths[i + 1]]++;
    banks[2][lengths[i + 2]]++;
    banks[3][lengths[i + 3]]++;
  }
  for (; i < n; ++i) banks[0][lengths[i]]++;
  int count[16];
  int longest = 0;
  for (int len = 0; len < 16; ++len) {
    count[len] = banks[0][len] + banks[1][len] + banks[2][len] + banks[3][len];
    if (len && count[len]) longest = len;
  }
  count[0] = 0;
  int left = 1;
  for (int len = 1; len < 16; ++len) {
    left = (left << 1) - count[len];
    if (left < 0) return 0;
  }
  uint32_t next[16] = {0};
  uint32_t code = 0;
  for (int len = 1; len < 16; ++len) {
    code = (code + uint32_t(count[len - 1])) << 1;
    next[len] = code;
  }
  const uint32_t size = 1u << primary, mask = size - 1;
  // With no code longer than the index, the table repeats every 2^longest
  // entries: that much is filled and then doubled.
  const uint32_t period = longest < primary ? 1u << std::max(longest, 1) : size;
  // A complete code covers every primary entry; only holes need marking.
  if (left) std::fill(table, table + period, kInvalid);
  const EntryBases &eb = entry_bases();
  const uint32_t *bases = alphabet == kAlphaLit ? eb.lit : alphabet == kAlphaDist ? eb.dist : eb.len;

  // Codes in symbol order: short ones straight into the primary table,
  // long ones kept for the subtables.
  struct Long {
    uint16_t symbol;
    uint8_t len;
    uint32_t reversed;
  };
  Long longs[320];
  int long_count = 0;
  for (int sym = 0; sym < n; ++sym) {
    const int len = lengths[sym];
    if (!len) continue;
    const uint32_t r = reverse_bits(next[len]++, len);
    if (len <= primary) {
      const uint32_t e = bases[sym] | uint32_t(len);
      for (uint32_t k = r; k < period; k += 1u << len) table[k] = e;
    } else {
      longs[long_count++] = Long{uint16_t(sym), uint8_t(len), r};
    }
  }
  for (uint32_t filled = period; filled < size; filled <<= 1)
    std::memcpy(table + filled, table, filled * sizeof *table);
  if (!long_count) return primary;

  // Subtable sizes: the longest code below each primary prefix, for the
  // prefixes that have longer codes (in the order first met).
  uint8_t sub_bits[1 << kLitBits];
  uint16_t prefixes[1 << kLitBits];
  std::memset(sub_bits, 0, size);
  int prefix_count = 0;
  for (int k = 0; k < long_count; ++k) {
    const uint32_t p = longs[k].reversed & mask;
    const uint8_t want = uint8_t(longs[k].len - primary);
    if (!sub_bits[p]) prefixes[prefix_count++] = uint16_t(p);
    sub_bits[p] = std::max(sub_bits[p], want);
  }
  uint32_t offset = size;
  for (int k = 0; k < prefix_count; ++k) {
    const uint32_t p = prefixes[k];
    const uint32_t entries = 1u << sub_bits[p];
    if (offset + entries > uint32_t(capacity)) return 0;
    table[p] = kSub | (offset << 16) | (uint32_t(sub_bits[p]) << 8) | uint32_t(primary);
    std::fill(table + offset, table + offset + entries, kInvalid);
    offset += entries;
  }
  for (int k = 0; k < long_count; ++k) {
    const Long &c = longs[k];
    const uint32_t head = table[c.reversed & mask];
    const uint32_t base = head >> 16, span = 1u << ((head >> 8) & 15);
    const uint32_t e = bases[c.symbol] | uint32_t(c.len - primary);
    for (uint32_t j = c.reversed >> primary; j < span; j += 1u << (c.len - primary))
      table[base + j] = e;
  }
  return primary;
}

}  // namespace

struct InflateTables {
  uint32_t lit[kLitEntries];
  uint32_t dist[kDistEntries];
  uint32_t lengths[1 << kLenBits];
  int lit_bits, dist_bits, len_bits;  // primary index widths
  // The code lengths that lit and dist were built from: a block (or a later
  // stream on the same state) with the same lengths reuses the table. A
  // count of 0 means the table holds nothing usable.
  int built_nlit, built_ndist;
  uint8_t built_lit[288], built_dist[32];
};

namespace {

// The fixed code's tables, built once.
struct FixedTables {
  InflateTables t;
  uint16_t prefix7[128], prefix8[256], prefix9[512];
  FixedTables() {
    uint8_t len[288];
    for (int i = 0; i < 288; ++i) len[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    t.lit_bits = build_table(len, 288, kAlphaLit, t.lit, kLitBits, kLitEntries);
    uint8_t dist[32];
    std::fill(dist, dist + 32, uint8_t(5));
    t.dist_bits = build_table(dist, 32, kAlphaDist, t.dist, kDistBits, kDistEntries);
    std::memset(prefix7, 0, sizeof prefix7);
    std::memset(prefix8, 0, sizeof prefix8);
    std::memset(prefix9, 0, sizeof prefix9);
    for (int s = 256; s < 280; ++s) prefix7[s - 256] = uint16_t(s);
    for (int s = 0; s < 144; ++s) prefix8[0x30 + s] = uint16_t(s ? s : 4096);
    for (int s = 280; s < 288; ++s) prefix8[0xC0 + s - 280] = uint16_t(s);
    for (int s = 144; s < 256; ++s) prefix9[0x190 + s - 144] = uint16_t(s);
  }
};

const FixedTables &fixed_tables() {
  static const FixedTables *tables = new FixedTables();
  return *tables;
}

// Reversal of 9-bit values, for the most-significant-first prefix lookup.
struct Reverse9 {
  uint16_t v[512];
  Reverse9() {
    for (uint32_t i = 0; i < 512; ++i) v[i] = uint16_t(reverse_bits(i, 9));
  }
};

inline uint64_t load64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void copy8(uint8_t *dst, const uint8_t *src) { std::memcpy(dst, src, 8); }
inline void copy16(uint8_t *dst, const uint8_t *src) {
  uint8_t w[16];
  std::memcpy(w, src, 16);
  std::memcpy(dst, w, 16);
}

// ---- Careful bit reading, piece by piece -----------------------------------

bool next_piece(InflateState *s) {
  while (s->source && s->source_state == 1) {
    const uint8_t *data = nullptr;
    size_t length = 0;
    int r = s->source(s->source_context, &data, &length);
    if (r <= 0) {
      s->source_state = r;
      return false;
    }
    if (length) {
      s->in = data;
      s->in_end = data + length;
      return true;
    }
  }
  return false;
}

// Adds input bytes until at least n bits are held; false when the input ends.
// With eight bytes at hand they come in one load; the bits above the count
// are then the bytes still at `in`, which later loads OR in again unchanged.
inline bool need_bits(InflateState *s, unsigned n) {
  if (s->bit_count >= n) return true;
  if (s->in_end - s->in >= 8) {
    s->bits |= load64(s->in) << s->bit_count;
    s->in += (63 - s->bit_count) >> 3;
    s->bit_count |= 56;
    return true;
  }
  while (s->bit_count < n) {
    if (s->in == s->in_end && !next_piece(s)) return false;
    s->bits |= uint64_t(*s->in++) << s->bit_count;
    s->bit_count += 8;
  }
  return true;
}

// Adds what input there is, up to n bits.
inline void want_bits(InflateState *s, unsigned n) { need_bits(s, n); }

inline void drop_bits(InflateState *s, unsigned n) {
  s->bits >>= n;
  s->bit_count -= n;
}

int truncated(const InflateState *s) {
  return s->source_state < 0 ? s->source_state : IMG_ERR_READ;
}

// Reads n (0-16) bits: the value, or a negative code.
inline int get_bits(InflateState *s, unsigned n) {
  if (!need_bits(s, n)) return truncated(s);
  int v = int(s->bits & ((1u << n) - 1));
  drop_bits(s, n);
  return v;
}

// The entry of the next code in a table, consumed; kInvalid entries and
// codes cut short by the end of the input give a negative *error.
uint32_t careful_symbol(InflateState *s, const uint32_t *table, int primary, int *error) {
  want_bits(s, 15);
  uint32_t e = table[s->bits & ((1u << primary) - 1)];
  unsigned used = 0;
  if (e & kSub) {
    used = unsigned(primary);
    e = table[(e >> 16) + ((s->bits >> primary) & ((1u << ((e >> 8) & 15)) - 1))];
  }
  unsigned total = used + (e & 0xFF);
  if (total > s->bit_count) {
    *error = truncated(s);
    return kInvalid;
  }
  if (e & kInvalid) {
    *error = IMG_ERR_BAD_DATA;
    return kInvalid;
  }
  drop_bits(s, total);
  return e;
}

// ---- Blocks ----------------------------------------------------------------

int read_dynamic_header(InflateState *s) {
  int hlit = get_bits(s, 5), hdist = get_bits(s, 5), hclen = get_bits(s, 4);
  if (hlit < 0 || hdist < 0 || hclen < 0) return truncated(s);
  int nlit = hlit + 257, ndist = hdist + 1;
  if (nlit > 286 || ndist > 30) return IMG_ERR_BAD_DATA;
  uint8_t cl[19] = {0};
  for (int i = 0; i < hclen + 4; ++i) {
    int v = get_bits(s, 3);
    if (v < 0) return v;
    cl[kLengthOrder[i]] = uint8_t(v);
  }
  InflateTables *t = s->tables;
  t->len_bits = build_table(cl, 19, kAlphaLen, t->lengths, kLenBits, 1 << kLenBits);
  if (!t->len_bits) return IMG_ERR_BAD_DATA;
  uint8_t lengths[320] = {0};
  int n = nlit + ndist;
  const uint32_t len_mask = (1u << t->len_bits) - 1;
  int i = 0;
  {
    // While eight input bytes are at hand, the bits are kept in locals and
    // refilled a word at a time; a code-length code (at most 7 bits, all in
    // the table) and its repeat bits (at most 7) always fit.
    uint64_t bits = s->bits;
    unsigned count = s->bit_count;
    const uint8_t *in = s->in;
    while (i < n && s->in_end - in >= 8) {
      if (count < 14) {
        bits |= load64(in) << count;
        in += (63 - count) >> 3;
        count |= 56;
      }
      const uint32_t e = t->lengths[bits & len_mask];
      if (e & kInvalid) return IMG_ERR_BAD_DATA;
      bits >>= e & 0xFF;
      count -= e & 0xFF;
      const int sym = int(e >> 16);
      if (sym < 16) {
        lengths[i++] = uint8_t(sym);
        continue;
      }
      int value = 0, repeat;
      if (sym == 16) {
        if (i == 0) return IMG_ERR_BAD_DATA;
        value = lengths[i - 1];
        repeat = 3 + int(bits & 3);
        bits >>= 2;
        count -= 2;
      } else if (sym == 17) {
        repeat = 3 + int(bits & 7);
        bits >>= 3;
        count -= 3;
      } else {
        repeat = 11 + int(bits & 127);
        bits >>= 7;
        count -= 7;
      }
      if (i + repeat > n) return IMG_ERR_BAD_DATA;
      std::memset(lengths + i, value, size_t(repeat));
      i += repeat;
    }
    s->bits = bits;
    s->bit_count = count;
    s->in = in;
  }
  while (i < n) {
    uint32_t e;
    if (need_bits(s, 14)) {
      e = t->lengths[s->bits & len_mask];
      if (e & kInvalid) return IMG_ERR_BAD_DATA;
      drop_bits(s, e & 0xFF);
    } else {
      int error = 0;
      e = careful_symbol(s, t->lengths, t->len_bits, &error);
      if (error) return error;
    }
    int sym = int(e >> 16);
    if (sym < 16) {
      lengths[i++] = uint8_t(sym);
      continue;
    }
    int value = 0, repeat;
    if (sym == 16) {
      if (i == 0) return IMG_ERR_BAD_DATA;
      value = lengths[i - 1];
      repeat = get_bits(s, 2);
      repeat = repeat < 0 ? repeat : repeat + 3;
    } else if (sym == 17) {
      repeat = get_bits(s, 3);
      repeat = repeat < 0 ? repeat : repeat + 3;
    } else {
      repeat = get_bits(s, 7);
      repeat = repeat < 0 ? repeat : repeat + 11;
    }
    if (repeat < 0) return repeat;
    if (i + repeat > n) return IMG_ERR_BAD_DATA;
    std::memset(lengths + i, value, size_t(repeat));
    i += repeat;
  }
  if (!lengths[256]) return IMG_ERR_BAD_DATA;
  const int lit_bits = s->limit - s->produced <= kShortStream ? kShortLitBits : kLitBits;
  if (t->built_nlit != nlit || t->lit_bits != lit_bits ||
      std::memcmp(t->built_lit, lengths, size_t(nlit)) != 0) {
    t->built_nlit = 0;
    t->lit_bits = build_table(lengths, nlit, kAlphaLit, t->lit, lit_bits, kLitEntries);
    // A sparse code may need more subtable room under the short index than
    // there is: the full width always fits.
    if (!t->lit_bits && lit_bits != kLitBits)
      t->lit_bits = build_table(lengths, nlit, kAlphaLit, t->lit, kLitBits, kLitEntries);
    if (!t->lit_bits) return IMG_ERR_BAD_DATA;
    t->built_nlit = nlit;
    std::memcpy(t->built_lit, lengths, size_t(nlit));
  }
  if (t->built_ndist != ndist || std::memcmp(t->built_dist, lengths + nlit, size_t(ndist)) != 0) {
    t->built_ndist = 0;
    t->dist_bits = build_table(lengths + nlit, ndist, kAlphaDist, t->dist, kDistBits, kDistEntries);
    if (!t->dist_bits) return IMG_ERR_BAD_DATA;
    t->built_ndist = ndist;
    std::memcpy(t->built_dist, lengths + nlit, size_t(ndist));
  }
  return 0;
}

int read_block_header(InflateState *s) {
  int head = get_bits(s, 3);
  if (head < 0) return head;
  s->final_block = head & 1;
  switch (head >> 1) {
    case 0: {
      drop_bits(s, s->bit_count & 7);
      int len = get_bits(s, 16), nlen = get_bits(s, 16);
      if (len < 0 || nlen < 0) return truncated(s);
      s->stored_left = uint32_t(len);
      s->mode = kModeStored;
      return 0;
    }
    case 1:
      s->dynamic = false;
      s->mode = kModeHuffman;
      return 0;
    case 2: {
      s->dynamic = true;
      int rc = read_dynamic_header(s);
      if (rc < 0) return rc;
      s->mode = kModeHuffman;
      return 0;
    }
    default:
      return IMG_ERR_BAD_DATA;
  }
}

void block_ended(InflateState *s) { s->mode = s->final_block ? kModeDone : kModeBlockHeader; }

// Copies a stored block's bytes, first those still in the bit buffer.
int copy_stored(InflateState *s, uint8_t **outp, uint8_t *goal) {
  uint8_t *out = *outp;
  while (s->stored_left && out < goal) {
    if (s->bit_count >= 8) {
      *out++ = uint8_t(s->bits);
      drop_bits(s, 8);
      s->stored_left--;
      continue;
    }
    // The bit buffer is empty (the block starts on a byte boundary): drop
    // the look-ahead bits it may hold, as the input moves on without it.
    s->bits = 0;
    if (s->in == s->in_end && !next_piece(s)) {
      *outp = out;
      return truncated(s);
    }
    size_t n = std::min<size_t>({s->stored_left, size_t(goal - out), size_t(s->in_end - s->in)});
    std::memcpy(out, s->in, n);
    out += n;
    s->in += n;
    s->stored_left -= uint32_t(n);
  }
  *outp = out;
  if (!s->stored_left) block_ended(s);
  return 0;
}

// Writes a match exactly (nothing past its end); bytes that lie before the
// start of the output are zeros.
inline void copy_match(uint8_t *out, const uint8_t *base, uint32_t dist, uint32_t length) {
  const size_t before = size_t(out - base);
  if (dist > before) {
    const uint32_t zeros = uint32_t(std::min<size_t>(length, dist - before));
    std::memset(out, 0, zeros);
    out += zeros;
    length -= zeros;
    if (!length) return;
  }
  if (dist == 1) {
    std::memset(out, out[-1], length);
    return;
  }
  // The bytes from src to out repeat with period dist; each copy takes the
  // whole stretch written so far, which doubles it.
  const uint8_t *src = out - dist;
  size_t span = dist;
  while (length) {
    const size_t n = std::min<size_t>(span, length);
    std::memcpy(out, src, n);
    out += n;
    length -= uint32_t(n);
    span += n;
  }
}

// Symbol-by-symbol decoding near the ends of the input or the output.
// Returns 0 when the goal is reached or the block ended, 1 to go back to the
// fast loop, or a negative code.
int careful_symbols(InflateState *s, uint8_t *base, uint8_t **outp, uint8_t *goal, uint8_t *end,
                    const uint8_t *fast_goal) {
  const InflateTables &fixed = fixed_tables().t;
  const InflateTables *t = s->dynamic ? s->tables : &fixed;
  uint8_t *out = *outp;
  int rc = 0;
  while (out < goal) {
    if (out < fast_goal && s->in_end - s->in > 16) {
      rc = 1;
      break;
    }
    int error = 0;
    uint32_t e;
    if (!s->dynamic) {
      int sym = inflate_fixed_symbol(s);
      if (sym < 0) {
        rc = truncated(s);
        break;
      }
      e = symbol_entry(kAlphaLit, sym, 0);
      if (e & kInvalid) {
        rc = IMG_ERR_BAD_DATA;
        break;
      }
    } else {
      e = careful_symbol(s, t->lit, t->lit_bits, &error);
      if (error) {
        rc = error;
        break;
      }
    }
    if (e & kLiteral) {
      *out++ = uint8_t(e >> 16);
      continue;
    }
    if (e & kEnd) {
      block_ended(s);
      break;
    }
    int x = get_bits(s, (e >> 8) & 15);
    if (x < 0) {
      rc = x;
      break;
    }
    uint32_t length = (e >> 16) + uint32_t(x);
    uint32_t d = careful_symbol(s, t->dist, t->dist_bits, &error);
    if (error) {
      rc = error;
      break;
    }
    x = get_bits(s, (d >> 8) & 15);
    if (x < 0) {
      rc = x;
      break;
    }
    uint32_t dist = (d >> 16) + uint32_t(x);
    if (length > size_t(end - out)) length = uint32_t(end - out);
    copy_match(out, base, dist, length);
    out += length;
  }
  *outp = out;
  return rc;
}

// The fast loop: at least 16 input bytes and kFastMargin output bytes ahead.
// Returns 0 when it leaves for the careful loop or the block ended, or a
// negative code.
template <int kLitBits>
int fast_symbols(InflateState *s, uint8_t *base, uint8_t **outp, const uint8_t *fast_goal) {
  const InflateTables &fixed = fixed_tables().t;
  const InflateTables *t = s->dynamic ? s->tables : &fixed;
  const uint32_t *lit = t->lit, *dtab = t->dist;
  const uint8_t *in = s->in, *in_stop = s->in_end - 16;
  uint64_t bits = s->bits;
  unsigned count = s->bit_count;
  uint8_t *out = *outp;
  int rc = 0;

#define KORV_REFILL()                    \
  do {                                   \
    bits |= load64(in) << count;         \
    in += (63 - count) >> 3;             \
    count |= 56;                         \
  } while (0)
#define KORV_LOOKUP(e, table, primary)                                              \
  do {                                                                             \
    e = table[bits & ((1u << primary) - 1)];                                       \
    if (e & kSub) {                                                                \
      bits >>= primary;                                                            \
      count -= primary;                                                            \
      e = table[(e >> 16) + (bits & ((1u << ((e >> 8) & 15)) - 1))];              \
    }                                                                              \
  } while (0)

#define KORV_RESOLVE(e, table, primary)                                             \
  do {                                                                             \
    if (e & kSub) {                                                                \
      bits >>= primary;                                                            \
      count -= primary;                                                            \
      e = table[(e >> 16) + (bits & ((1u << ((e >> 8) & 15)) - 1))];              \
    }                                                                              \
  } while (0)

  // The next literal/length entry is looked up before the refill that
  // precedes its use: a refill leaves the low bits as they are, and at least
  // kLitBits of them are always held here, so the table load overlaps the
  // refill and the previous match copy.
  uint32_t e = 0;
  if (in < in_stop) {
    KORV_REFILL();
    e = lit[bits & ((1u << kLitBits) - 1)];
  }
  while (in < in_stop && out < fast_goal) {
    KORV_REFILL();
    KORV_RESOLVE(e, lit, kLitBits);
    if (e & kLiteral) {
      bits >>= e & 0xFF;
      count -= e & 0xFF;
      *out++ = uint8_t(e >> 16);
      KORV_LOOKUP(e, lit, kLitBits);
      if (e & kLiteral) {
        bits >>= e & 0xFF;
        count -= e & 0xFF;
        *out++ = uint8_t(e >> 16);
        e = lit[bits & ((1u << kLitBits) - 1)];
        continue;
      }
    }
    if (e & (kEnd | kInvalid)) {
      if (e & kInvalid) {
        rc = IMG_ERR_BAD_DATA;
        break;
      }
      bits >>= e & 0xFF;
      count -= e & 0xFF;
      block_ended(s);
      break;
    }
    unsigned used = e & 0xFF, extra = (e >> 8) & 15;
    uint32_t length = (e >> 16) + uint32_t((bits >> used) & ((1u << extra) - 1));
    bits >>= used + extra;
    count -= used + extra;
    KORV_REFILL();
    KORV_LOOKUP(e, dtab, kDistBits);
    if (e & kInvalid) {
      rc = IMG_ERR_BAD_DATA;
      break;
    }
    used = e & 0xFF;
    extra = (e >> 8) & 15;
    uint32_t dist = (e >> 16) + uint32_t((bits >> used) & ((1u << extra) - 1));
    bits >>= used + extra;
    count -= used + extra;
    e = lit[bits & ((1u << kLitBits) - 1)];

    if (dist > size_t(out - base)) {
      copy_match(out, base, dist, length);
      out += length;
      continue;
    }
    const uint8_t *src = out - dist;
    uint8_t *stop = out + length;
    if (dist >= 32) {
      do {
        copy16(out, src);
        copy16(out + 16, src + 16);
        out += 32;
        src += 32;
      } while (out < stop);
    } else if (dist >= 16) {
      do {
        copy16(out, src);
        out += 16;
        src += 16;
      } while (out < stop);
    } else if (dist >= 8) {
      do {
        copy8(out, src);
        out += 8;
        src += 8;
      } while (out < stop);
    } else if (dist == 1) {
      uint64_t v = uint64_t(*src) * 0x0101010101010101ull;
      do {
        std::memcpy(out, &v, 8);
        out += 8;
      } while (out < stop);
    } else {
      // A short period: each 8-byte store repeats the pattern once more;
      // the bytes past the period are rewritten by the next store.
      do {
        uint64_t v;
        std::memcpy(&v, src, 8);
        std::memcpy(out, &v, 8);
        out += dist;
        src += dist;
      } while (out < stop);
    }
    out = stop;
  }
#undef KORV_REFILL
#undef KORV_LOOKUP
#undef KORV_RESOLVE

  // Hand back whole bytes the bit buffer holds beyond its count: they are
  // still at `in`, so only the counted bits stay.
  s->in = in;
  s->bits = count ? bits & (~uint64_t(0) >> (64 - count)) : 0;
  s->bit_count = count;
  *outp = out;
  return rc;
}

// Decodes into [*outp, end) until *outp reaches goal or the stream ends.
// base is the first byte of output that matches may refer to.
int run(InflateState *s, uint8_t *base, uint8_t **outp, uint8_t *goal, uint8_t *end) {
  size_t room = size_t(end - *outp);
  const uint8_t *fast_goal =
      room > kFastMargin ? std::min<const uint8_t *>(goal, end - kFastMargin) : *outp;
  while (*outp < goal) {
    int rc = 0;
    switch (s->mode) {
      case kModeZlibHeader:
        rc = get_bits(s, 16);
        if (rc >= 0) s->mode = kModeBlockHeader, rc = 0;
        break;
      case kModeBlockHeader:
        rc = read_block_header(s);
        break;
      case kModeStored:
        rc = copy_stored(s, outp, goal);
        break;
      case kModeHuffman:
        rc = careful_symbols(s, base, outp, goal, end, fast_goal);
        if (rc == 1) {
          const bool short_table = s->dynamic && s->tables->lit_bits == kShortLitBits;
          rc = short_table ? fast_symbols<kShortLitBits>(s, base, outp, fast_goal)
                           : fast_symbols<kLitBits>(s, base, outp, fast_goal);
        }
        break;
      default:
        return 0;
    }
    if (rc < 0) return rc;
  }
  return 0;
}

void state_init(InflateState *s, int flags) {
  const FixedTables &f = fixed_tables();
  s->fixed7 = f.prefix7;
  s->fixed8 = f.prefix8;
  s->fixed9 = f.prefix9;
  s->mode = (flags & INFLATE_ZLIB) ? kModeZlibHeader : kModeBlockHeader;
  s->stored_left = 0;
  s->final_block = false;
  s->dynamic = false;
}

}  // namespace

void inflate_bits_begin(InflateState *s, const uint8_t *data, size_t length) {
  std::memset(s, 0, sizeof *s);
  state_init(s, INFLATE_RAW);
  s->in = data;
  s->in_end = data + length;
}

int inflate_fixed_symbol(InflateState *s) {
  static const Reverse9 reverse;
  want_bits(s, 9);
  uint32_t peek = reverse.v[s->bits & 511];  // next 9 bits, first bit highest
  uint32_t e = s->fixed7[peek >> 2];
  unsigned used = 7;
  if (!e) {
    e = s->fixed8[peek >> 1];
    used = 8;
  }
  if (!e) {
    e = s->fixed9[peek];
    used = 9;
  }
  if (!e || used > s->bit_count) return -1;
  drop_bits(s, used);
  return int(e & 0xFFF);
}

InflateState *inflate_open(InflateSource source, void *context, int flags, size_t max_want,
                           uint64_t limit) {
  size_t capacity;
  uint64_t body = std::max<uint64_t>(uint64_t(max_want) * 2, 256 * 1024);
  if (!mem_size_product(body, 1, kHistory + 2 * kFastMargin, &capacity)) return nullptr;
  auto *s = static_cast<InflateState *>(mem_alloc(sizeof(InflateState)));
  if (!s) return nullptr;
  std::memset(s, 0, sizeof *s);
  state_init(s, flags);
  s->source = source;
  s->source_context = context;
  s->source_state = 1;
  s->tables = static_cast<InflateTables *>(mem_alloc(sizeof(InflateTables)));
  s->window = static_cast<uint8_t *>(mem_alloc(capacity));
  if (!s->tables || !s->window) {
    inflate_close(s);
    return nullptr;
  }
  s->tables->built_nlit = s->tables->built_ndist = 0;
  s->capacity = capacity;
  s->limit = limit;
  return s;
}

void inflate_restart(InflateState *s, InflateSource source, void *context, int flags,
                     uint64_t limit) {
  state_init(s, flags);
  s->in = s->in_end = nullptr;
  s->bits = 0;
  s->bit_count = 0;
  s->source = source;
  s->source_context = context;
  s->source_state = 1;
  s->read_pos = s->write_pos = 0;
  s->produced = 0;
  s->limit = limit;
  s->pending_error = 0;
}

void inflate_close(InflateState *s) {
  if (!s) return;
  mem_free(s->tables);
  mem_free(s->window);
  mem_free(s);
}

bool inflate_finished(const InflateState *s) {
  return s->mode == kModeDone || s->produced >= s->limit;
}

int64_t inflate_fill(InflateState *s, size_t want) {
  size_t limit_space = s->capacity - 2 * kFastMargin - kHistory;
  want = std::min(want, limit_space);
  while (s->write_pos - s->read_pos < want) {
    if (s->pending_error) return s->pending_error;
    if (inflate_finished(s)) break;
    size_t goal_pos = s->capacity - kFastMargin;
    // The last match may run past the goal: the free room is then none.
    size_t room = s->write_pos < goal_pos ? goal_pos - s->write_pos : 0;
    if (room < std::max<size_t>(want, kHistory)) {
      size_t keep = std::min(s->read_pos, s->write_pos > kHistory ? s->write_pos - kHistory : 0);
      std::memmove(s->window, s->window + keep, s->write_pos - keep);
      s->read_pos -= keep;
      s->write_pos -= keep;
    }
    uint64_t left = s->limit - s->produced;
    if (left < goal_pos - s->write_pos) goal_pos = s->write_pos + size_t(left);
    if (goal_pos <= s->write_pos) break;
    uint8_t *out = s->window + s->write_pos;
    int rc = run(s, s->window, &out, s->window + goal_pos, s->window + s->capacity);
    size_t made = size_t(out - (s->window + s->write_pos));
    s->write_pos += made;
    s->produced += made;
    if (rc < 0) s->pending_error = rc;
    if (!made && !rc && s->mode != kModeDone) s->pending_error = IMG_ERR_BAD_DATA;
  }
  return int64_t(s->write_pos - s->read_pos);
}

const uint8_t *inflate_unread(const InflateState *s) { return s->window + s->read_pos; }

void inflate_consume(InflateState *s, size_t n) {
  s->read_pos += std::min(n, s->write_pos - s->read_pos);
}

int64_t inflate_buffer(const uint8_t *in, size_t in_length, uint8_t *out, size_t out_capacity,
                       int flags, bool *complete) {
  InflateState s;
  std::memset(&s, 0, sizeof s);
  state_init(&s, flags);
  s.in = in;
  s.in_end = in + in_length;
  s.tables = static_cast<InflateTables *>(mem_alloc(sizeof(InflateTables)));
  if (!s.tables) return IMG_ERR_NO_MEMORY;
  s.tables->built_nlit = s.tables->built_ndist = 0;
  uint8_t *o = out;
  int rc = run(&s, out, &o, out + out_capacity, out + out_capacity);
  mem_free(s.tables);
  if (complete) *complete = s.mode == kModeDone;
  if (rc < 0) return rc;
  return int64_t(o - out);
}
