// JBIG2 Huffman coding (T.88 6.4 to 6.5 with SDHUFF/SBHUFF, Annex B): the
// bit reader, code tables built from table lines (the standard tables B.1 to
// B.15 and those of table segments), and the symbol-id code of a text region.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads bits most significant first; past the end it fails.
struct Jbig2Bits {
  const uint8_t *data = nullptr;
  size_t size = 0, pos = 0;
  int bit = 0;
  bool failed = false;
  Jbig2Bits(const uint8_t *d, size_t n) : data(d), size(n) {}
  uint32_t read(int n);  // up to 32 bits
  void align() {
    if (bit) { ++pos; bit = 0; }
  }
  size_t bytes_left() const { return pos < size ? size - pos : 0; }
};

struct Jbig2HuffLine {
  int preflen = 0, rangelen = 0;
  int64_t low = 0;
  int kind = 0;  // 0 range, 1 lower range, 2 upper range, 3 out-of-band
};

// A canonical prefix code over table lines.
struct Jbig2HuffTable {
  std::vector<Jbig2HuffLine> lines;  // sorted by code: lines of length L from first[L]
  uint32_t first_code[33] = {}, count[33] = {}, first_line[33] = {};
  // False when the code lengths do not form a prefix code.
  bool build(const std::vector<Jbig2HuffLine> &in);
  // False on data that is cut, matches no code, or gives a value outside 32
  // bits; *v is JBIG2_OOB for the out-of-band line.
  bool decode(Jbig2Bits *b, int32_t *v) const;
  bool empty() const { return lines.empty(); }
};

// The standard table B.n (1 to 15).
const Jbig2HuffTable &jbig2_standard_table(int n);

// A code table segment (T.88 7.4.13). 0 or a negative result code.
int jbig2_parse_table(const uint8_t *data, size_t size, Jbig2HuffTable *out);

// The symbol-id code of a Huffman text region (T.88 7.4.3.1.7), read from
// `b` for `symbols` symbols, as a table of one zero-width line per symbol.
bool jbig2_symbol_id_code(Jbig2Bits *b, size_t symbols, Jbig2HuffTable *out);

// The tables of a Huffman-coded text region (T.88 7.4.3.1.6), and its
// symbol-id code: `ids`, or ids of `id_bits` bits when that is not negative
// (text regions inside symbol dictionaries).
struct Jbig2TextHuff {
  const Jbig2HuffTable *fs = nullptr, *ds = nullptr, *dt = nullptr, *rdw = nullptr,
                       *rdh = nullptr, *rdx = nullptr, *rdy = nullptr, *rsize = nullptr;
  Jbig2HuffTable ids;
  int id_bits = -1;
  Jbig2Bits *bits = nullptr;
};
