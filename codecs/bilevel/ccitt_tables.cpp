// Decoder tables of the CCITT code book, the two-dimensional mode table and
// the bit-order tables.
#include <cstring>

#include "codecs/bilevel/ccitt_codes.h"
#include "codecs/bilevel/ccitt_decode_internal.h"
#include "core/memory.h"

namespace {

constexpr int kEolLength = 12;
constexpr int kWhiteDirectBits = 12;
constexpr int kBlackDirectBits = 13;

// Code lengths that occur in each colour's book.
constexpr bool kWhiteLengths[14] = {false, false, false, false, true,  true, true,
                                    true,  true,  true,  false, true,  true, false};
constexpr bool kBlackLengths[14] = {false, false, true, true, true, true, true,
                                    true,  true,  true, true, true, true, true};

void lay_out(int32_t offset[14], const bool used[14]) {
  int32_t at = 0;
  for (int n = 0; n < 14; ++n) {
    offset[n] = used[n] ? at : -1;
    if (used[n]) at += 1 << n;
  }
}

void enter(uint16_t *codes, const int32_t offset[14], uint16_t *direct, int direct_bits,
           int length, uint32_t bits, uint16_t entry, uint16_t run) {
  codes[offset[length] + int32_t(bits)] = entry;
  int spread = direct_bits - length;
  uint32_t first = bits << spread;
  for (uint32_t k = 0; k < (1u << spread); ++k)
    direct[first + k] = uint16_t((length << 12) | run);
}

void enter_book(CcittDecodeTables *t, int colour) {
  bool white = colour == CCITT_WHITE;
  uint16_t *codes = white ? t->white_codes : t->black_codes;
  const int32_t *offset = white ? t->white_offset : t->black_offset;
  uint16_t *direct = white ? t->white_direct : t->black_direct;
  int direct_bits = white ? kWhiteDirectBits : kBlackDirectBits;
  auto put = [&](const CcittCode &c) {
    uint16_t entry = c.run == 0 ? CCITT_ENTRY_ZERO_RUN : c.run;
    enter(codes, offset, direct, direct_bits, c.length, c.bits, entry, c.run);
  };
  const CcittCode *terminating = white ? ccitt_white_terminating : ccitt_black_terminating;
  const CcittCode *makeup = white ? ccitt_white_makeup : ccitt_black_makeup;
  for (int i = 0; i < 64; ++i) put(terminating[i]);
  for (int i = 0; i < 27; ++i) put(makeup[i]);
  for (int i = 0; i < 13; ++i) put(ccitt_extended_makeup[i]);
  enter(codes, offset, direct, direct_bits, kEolLength, 1, CCITT_ENTRY_EOL, CCITT_RUN_EOL);
}

// The code (length, run) at the top of a 12-bit window, either colour.
inline void code_at(const CcittDecodeTables *t, int colour, uint32_t window12, int *length, int *run) {
  uint16_t entry = colour ? t->black_direct[window12 << 1] : t->white_direct[window12];
  *length = entry >> 12;
  *run = entry & 0xFFF;
}

void fill_pairs(CcittDecodeTables *t, int first, uint32_t *pairs) {
  for (uint32_t w = 0; w < 4096; ++w) {
    int length1, run1, length2, run2;
    code_at(t, first, w, &length1, &run1);
    pairs[w] = 0;
    if (length1 == 0 || run1 >= 64) continue;
    code_at(t, first ^ 1, (w << length1) & 0xFFF, &length2, &run2);
    // The second code must lie wholly inside the 12 bits.
    if (length2 == 0 || run2 >= 64 || length1 + length2 > 12) continue;
    pairs[w] = uint32_t(run1) | uint32_t(run2) << 8 | uint32_t(length1 + length2) << 16;
  }
}

void fill_tables(CcittDecodeTables *t) {
  std::memset(t, 0, sizeof *t);
  lay_out(t->white_offset, kWhiteLengths);
  lay_out(t->black_offset, kBlackLengths);
  enter_book(t, CCITT_WHITE);
  enter_book(t, CCITT_BLACK);
  fill_pairs(t, CCITT_WHITE, t->white_black_pairs);
  fill_pairs(t, CCITT_BLACK, t->black_white_pairs);
}

constexpr CcittModeTable make_mode_table() {
  struct Prefix {
    uint8_t bits, length, mode;
  };
  // Longer prefixes after the shorter ones they lie inside.
  const Prefix prefixes[] = {
      {0b1, 1, CCITT_MODE_V0},       {0b011, 3, CCITT_MODE_VR1},     {0b010, 3, CCITT_MODE_VL1},
      {0b001, 3, CCITT_MODE_HORIZONTAL}, {0b0001, 4, CCITT_MODE_PASS}, {0b000011, 6, CCITT_MODE_VR2},
      {0b000010, 6, CCITT_MODE_VL2}, {0b0000011, 7, CCITT_MODE_VR3}, {0b0000010, 7, CCITT_MODE_VL3},
  };
  CcittModeTable t{};
  // The EOL and extension prefixes (0000000x, 0000001x) read as V0.
  for (int i = 0; i < 4; ++i) t.entries[i] = uint8_t((1 << 4) | CCITT_MODE_V0);
  for (const Prefix &p : prefixes) {
    int spread = 8 - p.length;
    for (int k = 0; k < (1 << spread); ++k)
      t.entries[(p.bits << spread) | k] = uint8_t((p.length << 4) | p.mode);
  }
  return t;
}

struct BitOrderTables {
  uint8_t identity[256];
  uint8_t reversed[256];
};

constexpr BitOrderTables make_bit_orders() {
  BitOrderTables t{};
  for (int i = 0; i < 256; ++i) {
    t.identity[i] = uint8_t(i);
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t.reversed[i] = uint8_t(r);
  }
  return t;
}

constexpr BitOrderTables kBitOrders = make_bit_orders();

}  // namespace

const CcittModeTable ccitt_mode_table = make_mode_table();

const uint8_t *ccitt_decode_bit_order(int fill_order) {
  return fill_order == 2 ? kBitOrders.reversed : kBitOrders.identity;
}

CcittDecodeTables *ccitt_decode_tables_build() {
  void *block = mem_alloc(sizeof(CcittDecodeTables));
  if (!block) return reinterpret_cast<CcittDecodeTables *>(intptr_t(-1));
  auto *t = static_cast<CcittDecodeTables *>(block);
  fill_tables(t);
  return t;
}

void ccitt_decode_tables_free(CcittDecodeTables *tables, const uint8_t *) {
  if (tables && tables != reinterpret_cast<CcittDecodeTables *>(intptr_t(-1))) mem_free(tables);
}

const CcittDecodeTables *ccitt_shared_decode_tables() {
  // Built once and never changed, so every decode of every page shares it.
  static const CcittDecodeTables *const shared = [] {
    static CcittDecodeTables tables;
    fill_tables(&tables);
    return &tables;
  }();
  return shared;
}
