// JBIG2 Huffman tables (T.88 Annex B): canonical codes from table lines, the
// standard tables, table segments and the symbol-id code of text regions.
#include "codecs/bilevel/jbig2_huffman.h"

#include "codecs/bilevel/jbig2_internal.h"
#include "korvex.h"

// Reads the most significant bit first: read(3) on 0xB0 gives 5. Running out of data returns 0 and
// sets `failed`, which is not cleared here, so a caller may check once after several reads.
// read(0) succeeds even at the end.
uint32_t Jbig2Bits::read(int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    if (pos >= size) {
      failed = true;
      return 0;
    }
    v = v << 1 | uint32_t(data[pos] >> (7 - bit) & 1);
    if (++bit == 8) {
      bit = 0;
      ++pos;
    }
  }
  return v;
}

// Sorts the lines by code length, keeping the input order within a length, since that order
// decides which code a line gets. Lines of prefix length 0 have no code and are dropped. After
// false the table must not be used for decoding: the counts may be set while `lines` is empty.
bool Jbig2HuffTable::build(const std::vector<Jbig2HuffLine> &in) {
  lines.clear();
  for (int i = 0; i <= 32; ++i) first_code[i] = count[i] = first_line[i] = 0;
  for (const Jbig2HuffLine &l : in) {
    if (l.preflen < 0 || l.preflen > 32 || l.rangelen < 0 || l.rangelen > 32) return false;
    if (l.preflen) ++count[l.preflen];
  }
  // Codes of each length follow those of the length before (T.88 B.3).
  uint64_t code = 0;
  // Lengths 1, 2, 3, 3 give the codes 0, 10, 110 and 111: after length 2 the next code is 3,
  // doubled to 6 for length 3.
  uint32_t at = 0;
  for (int len = 1; len <= 32; ++len) {
    code <<= 1;
    first_code[len] = uint32_t(code);
    first_line[len] = at;
    code += count[len];
    at += count[len];
    // More codes than the length has room for, such as three of length 1, cannot be prefix-free.
    // Too few are accepted; decode then fails on the unused codes.
    if (code > (uint64_t(1) << len)) return false;
  }
  lines.resize(at);
  uint32_t next[33];
  for (int len = 0; len <= 32; ++len) next[len] = first_line[len];
  for (const Jbig2HuffLine &l : in)
    if (l.preflen) lines[next[l.preflen]++] = l;
  return true;
}

// Lengthens the code bit by bit until it falls among the codes of its length, then reads the
// line's range bits. With table 1, bits 10 pick the line {2, 8, 16}, and an offset of 5 gives 21.
bool Jbig2HuffTable::decode(Jbig2Bits *b, int32_t *v) const {
  uint32_t code = 0;
  for (int len = 1; len <= 32; ++len) {
    code = code << 1 | b->read(1);
    if (b->failed) return false;
    // A code that matched no shorter length is never below first_code[len], so the difference is
    // its index among the codes of this length.
    if (!count[len] || code - first_code[len] >= count[len]) continue;
    const Jbig2HuffLine &l = lines[first_line[len] + (code - first_code[len])];
    if (l.kind == 3) {
      *v = JBIG2_OOB;
      return true;
    }
    const int64_t off = b->read(l.rangelen);
    if (b->failed) return false;
    // The lower range line counts downwards: low -257 with offset 3 gives -260.
    const int64_t r = l.kind == 1 ? l.low - off : l.low + off;
    if (r < INT32_MIN + 1 || r > INT32_MAX) return false;
    *v = int32_t(r);
    return true;
  }
  return false;
}

namespace {

// Lines of a standard table: prefix length, range length, range low; a
// range length of 32 marks the lower range line (negative low) or the
// upper range line; a last entry {n, -1, 0} is the out-of-band line.
struct StdLine {
  int8_t preflen, rangelen;
  int32_t low;
};

// The order of the lines is part of the code. In kB2 the two lines of length 6 get 111110 (upper
// range) and 111111 (out-of-band); swapping them would swap their codes.
const StdLine kB1[] = {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {3, 32, 65808}};
const StdLine kB2[] = {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}, {6, 32, 75}, {6, -1, 0}};
const StdLine kB3[] = {{8, 8, -256}, {1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11},
                       {8, 32, -257}, {7, 32, 75}, {6, -1, 0}};
const StdLine kB4[] = {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {5, 32, 76}};
const StdLine kB5[] = {{7, 8, -255}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12},
                       {7, 32, -256}, {6, 32, 76}};
const StdLine kB6[] = {{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512}, {4, 7, -256}, {5, 6, -128},
                       {5, 5, -64},    {4, 5, -32},   {2, 7, 0},    {3, 7, 128},  {3, 8, 256},
                       {4, 9, 512},    {4, 10, 1024}, {6, 32, -2049}, {6, 32, 2048}};
const StdLine kB7[] = {{4, 9, -1024}, {3, 8, -512}, {4, 7, -256}, {5, 6, -128}, {5, 5, -64},
                       {4, 5, -32},   {4, 5, 0},    {5, 5, 32},   {5, 6, 64},   {4, 7, 128},
                       {3, 8, 256},   {3, 9, 512},  {3, 10, 1024}, {5, 32, -1025}, {5, 32, 2048}};
const StdLine kB8[] = {{8, 3, -15}, {9, 1, -7},  {8, 1, -5},   {9, 0, -3},   {7, 0, -2},
                       {4, 0, -1},  {2, 1, 0},   {5, 0, 2},    {6, 0, 3},    {3, 4, 4},
                       {6, 1, 20},  {4, 4, 22},  {4, 5, 38},   {5, 6, 70},   {5, 7, 134},
                       {6, 7, 262}, {7, 8, 390}, {6, 10, 646}, {9, 32, -16}, {9, 32, 1670},
                       {2, -1, 0}};
const StdLine kB9[] = {{8, 4, -31},  {9, 2, -15}, {8, 2, -11}, {9, 1, -7},    {7, 1, -5},
                       {4, 1, -3},   {3, 1, -1},  {3, 1, 1},   {5, 1, 3},     {6, 1, 5},
                       {3, 5, 7},    {6, 2, 39},  {4, 5, 43},  {4, 6, 75},    {5, 7, 139},
                       {5, 8, 267},  {6, 8, 523}, {7, 9, 779}, {6, 11, 1291}, {9, 32, -32},
                       {9, 32, 3339}, {2, -1, 0}};
const StdLine kB10[] = {{7, 4, -21},  {8, 0, -5},   {7, 0, -4},    {5, 0, -3},   {2, 2, -2},
                        {5, 0, 2},    {6, 0, 3},    {7, 0, 4},     {8, 0, 5},    {2, 6, 6},
                        {5, 5, 70},   {6, 5, 102},  {6, 6, 134},   {6, 7, 198},  {6, 8, 326},
                        {6, 9, 582},  {6, 10, 1094}, {7, 11, 2118}, {8, 32, -22}, {8, 32, 4166},
                        {2, -1, 0}};
const StdLine kB11[] = {{1, 0, 1},  {2, 1, 2},  {4, 0, 4},  {4, 1, 5},  {5, 1, 7},
                        {5, 2, 9},  {6, 2, 13}, {7, 2, 17}, {7, 3, 21}, {7, 4, 29},
                        {7, 5, 45}, {7, 6, 77}, {7, 32, 141}};
const StdLine kB12[] = {{1, 0, 1},  {2, 0, 2},  {3, 1, 3},  {5, 0, 5},  {5, 1, 6},
                        {6, 1, 8},  {7, 0, 10}, {7, 1, 11}, {7, 2, 13}, {7, 3, 17},
                        {7, 4, 25}, {8, 5, 41}, {8, 32, 73}};
const StdLine kB13[] = {{1, 0, 1},  {3, 0, 2},  {4, 0, 3},  {5, 0, 4},  {4, 1, 5},
                        {3, 3, 7},  {6, 1, 15}, {6, 2, 17}, {6, 3, 21}, {6, 4, 29},
                        {6, 5, 45}, {7, 6, 77}, {7, 32, 141}};
// No range lines here: 0 is the single bit 0, and -2, -1, 1 and 2 are 100 to 111, so nothing
// outside -2 to 2 can be coded.
const StdLine kB14[] = {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}};
const StdLine kB15[] = {{7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2}, {3, 0, -1},
                        {1, 0, 0},   {3, 0, 1},  {4, 0, 2},  {5, 1, 3},  {6, 2, 5},
                        {7, 4, 9},   {7, 32, -25}, {7, 32, 25}};

template <size_t N>
Jbig2HuffTable make(const StdLine (&t)[N]) {
  std::vector<Jbig2HuffLine> in;
  for (const StdLine &s : t) {
    Jbig2HuffLine l;
    l.preflen = s.preflen;
    l.low = s.low;
    if (s.rangelen < 0) {
      l.kind = 3;
    } else if (s.rangelen == 32) {
      l.rangelen = 32;
      // Kind 2 decodes like an ordinary line, low plus offset; only kinds 1 and 3 are treated
      // apart in decode.
      l.kind = s.low < 0 ? 1 : 2;
    } else {
      l.rangelen = s.rangelen;
    }
    in.push_back(l);
  }
  Jbig2HuffTable out;
  out.build(in);
  return out;
}

}  // namespace

// n runs from 1 to 15 and is not checked. The first call builds all the tables; they last until
// the program ends, so the references may be kept.
const Jbig2HuffTable &jbig2_standard_table(int n) {
  static const Jbig2HuffTable tables[15] = {make(kB1),  make(kB2),  make(kB3),  make(kB4),
                                            make(kB5),  make(kB6),  make(kB7),  make(kB8),
                                            make(kB9),  make(kB10), make(kB11), make(kB12),
                                            make(kB13), make(kB14), make(kB15)};
  return tables[n - 1];
}

int jbig2_parse_table(const uint8_t *data, size_t size, Jbig2HuffTable *out) {
  Jbig2Reader r(data, size);
  if (!r.have(9)) return IMG_ERR_BAD_DATA;
  const uint32_t flags = r.u8();
  const int64_t low = int32_t(r.u32()), high = int32_t(r.u32());
  // Flags 0x42 give prefix lengths of 2 bits, range lengths of 5 bits and, with bit 0 clear, no
  // out-of-band line.
  const int ps = int(flags >> 1 & 7) + 1, rs = int(flags >> 4 & 7) + 1;
  if (low >= high) return IMG_ERR_BAD_DATA;
  Jbig2Bits b(r.rest(), r.left());
  std::vector<Jbig2HuffLine> in;
  int64_t cur = low;
  // Every line takes ps + rs bits: the count is bounded by the data.
  while (cur < high) {
    Jbig2HuffLine l;
    l.preflen = int(b.read(ps));
    l.rangelen = int(b.read(rs));
    l.low = cur;
    // Tested before the shift below, as an 8-bit range length can reach 255. Leaving on `failed`
    // also ends the loop: reads past the end return 0, which would move cur on by only 1 each
    // time.
    if (b.failed || l.rangelen > 32) return IMG_ERR_BAD_DATA;
    in.push_back(l);
    // Lines abut: from low 0, range lengths 4 and 3 cover 0 to 15 and 16 to 23. 64 bits hold cur
    // even after a 32-bit range.
    cur += int64_t(1) << l.rangelen;
  }
  Jbig2HuffLine lo, hi;
  lo.preflen = int(b.read(ps));
  lo.rangelen = 32;
  lo.low = low - 1;
  lo.kind = 1;
  hi.preflen = int(b.read(ps));
  hi.rangelen = 32;
  hi.low = high;
  hi.kind = 2;
  // Lower range, upper range, then out-of-band: the order in which their prefix lengths are read,
  // and the one that settles codes of equal length.
  in.push_back(lo);
  in.push_back(hi);
  if (flags & 1) {
    Jbig2HuffLine oob;
    oob.preflen = int(b.read(ps));
    oob.kind = 3;
    in.push_back(oob);
  }
  if (b.failed || !out->build(in)) return IMG_ERR_BAD_DATA;
  return 0;
}

// Reads 35 four-bit lengths for a run code, then uses that code to read the length of each
// symbol's own code. The resulting table decodes to the symbol's index.
bool jbig2_symbol_id_code(Jbig2Bits *b, size_t symbols, Jbig2HuffTable *out) {
  std::vector<Jbig2HuffLine> runs(35);
  for (int i = 0; i < 35; ++i) {
    runs[size_t(i)].preflen = int(b->read(4));
    runs[size_t(i)].low = i;
  }
  Jbig2HuffTable run_code;
  if (b->failed || !run_code.build(runs)) return false;
  std::vector<Jbig2HuffLine> ids(symbols);
  size_t i = 0;
  int prev = 0;
  while (i < symbols) {
    int32_t c;
    if (!run_code.decode(b, &c)) return false;
    size_t n = 1;
    int len = c;
    // 0 to 31 are lengths themselves, 32 repeats the previous length 3 to 6 times, 33 and 34 give
    // 3 to 10 and 11 to 138 unused symbols. A 5 followed by 32 with bits 01 sets five symbols to
    // length 5.
    if (c == 32) {
      if (i == 0) return false;
      n = 3 + b->read(2);
      len = prev;
    } else if (c == 33) {
      n = 3 + b->read(3);
      len = 0;
    } else if (c == 34) {
      n = 11 + b->read(7);
      len = 0;
    }
    // i is below `symbols` here, so the subtraction cannot wrap; a run reaching past the last
    // symbol is refused.
    if (b->failed || n > symbols - i) return false;
    for (size_t k = 0; k < n; ++k, ++i) {
      ids[i].preflen = len;
      ids[i].low = int64_t(i);
    }
    // A run of zeros counts as the previous length too: a 32 after it repeats 0.
    prev = len;
  }
  b->align();
  return out->build(ids);
}

// The custom tables are handed out in sequence through *next, so a caller must select its fields
// in the order the tables were listed. Null means that the custom tables have run out or that
// `standard` holds 0 for this field; any other field value must lie within `standard`.
const Jbig2HuffTable *jbig2_select_table(uint32_t field, const int *standard, uint32_t custom,
                                         const std::vector<const Jbig2HuffTable *> &tables,
                                         size_t *next) {
  if (field == custom) return *next < tables.size() ? tables[(*next)++] : nullptr;
  return standard[field] ? &jbig2_standard_table(standard[field]) : nullptr;
}
