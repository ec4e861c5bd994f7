// Shared parts of the CCITT decoders: the code tables, the bounds-checked bit
// reader, run and mode reading, EOL search and the row decoders.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "codecs/bilevel/ccitt_codes.h"
#include "codecs/bilevel/ccitt_decode.h"

struct StreamRecord;

// ---- Tables ----------------------------------------------------------------

// Entries of the per-length code arrays: the run length, 0x1000 added to a
// run of 0 so that a found entry is never 0, and the EOL as 8191.
constexpr uint16_t CCITT_ENTRY_ZERO_RUN = 0x1000;
constexpr uint16_t CCITT_ENTRY_EOL = 8191;
// What ccitt_read_run answers for an EOL code ahead, for bits that are no
// code, and for a read past the end of the data.
constexpr int CCITT_RUN_EOL = 4095;
constexpr int CCITT_RUN_INVALID = -1;
constexpr int CCITT_RUN_END = -2;

struct CcittDecodeTables {
  // For each colour and code length n, the array of 2^n entries indexed by
  // the leading n bits of the window; white codes are 4-9, 11 and 12 bits
  // long, black codes 2-13 bits. Lengths without codes have no array.
  uint16_t white_codes[7152];
  uint16_t black_codes[16380];
  int32_t white_offset[14];  // index of length n's array, -1 when none
  int32_t black_offset[14];
  // The same code book folded into one probe per code: indexed by the
  // leading 12 (white) or 13 (black) bits, each entry holds the code length
  // in its top 4 bits (0: no code) and the run in the low 12 (4095 = EOL).
  uint16_t white_direct[4096];
  uint16_t black_direct[8192];
  // Two terminating codes in a row inside the leading 12 bits, white then
  // black and black then white: the first run in bits 0-5, the second in
  // bits 8-13, both codes' length from bit 16; 0 where the 12 bits do not
  // hold two terminating codes. Short runs (dithered pages) take one probe
  // a pair.
  uint32_t white_black_pairs[4096];
  uint32_t black_white_pairs[4096];
};

// A new block of tables, or (CcittDecodeTables *)-1 when out of memory.
CcittDecodeTables *ccitt_decode_tables_build();
// Releases a block from ccitt_decode_tables_build; the bit-order tables are
// shared constants and are left alone.
void ccitt_decode_tables_free(CcittDecodeTables *tables, const uint8_t *bit_order);
// The process's own tables, built on first use and shared by every call.
const CcittDecodeTables *ccitt_shared_decode_tables();

// Two-dimensional modes and the table that finds them from the next 8 bits:
// low nibble the mode, high nibble the code length.
enum CcittMode : uint8_t {
  CCITT_MODE_V0 = 0,
  CCITT_MODE_VR1,
  CCITT_MODE_VR2,
  CCITT_MODE_VR3,
  CCITT_MODE_VL1,
  CCITT_MODE_VL2,
  CCITT_MODE_VL3,
  CCITT_MODE_PASS,
  CCITT_MODE_HORIZONTAL,
};
struct CcittModeTable {
  uint8_t entries[256];
};
extern const CcittModeTable ccitt_mode_table;

// 256-byte table of the byte translation for a fill order: identity, or
// every byte bit-reversed for fill order 2.
const uint8_t *ccitt_decode_bit_order(int fill_order);

// ---- Bit reader --------------------------------------------------------------

// Reads a code stream most significant bit first from a buffer that holds
// all the data, or from a stream through the caller's buffer, refilled in
// place when its unread tail runs short. Bits past the end read as 0 and
// never touch memory outside the data.
struct CcittBits {
  uint64_t acc = 0;    // the next bits, first bit at bit 63
  int count = 0;       // valid bits in acc; negative past the end
  const uint8_t *data = nullptr;
  size_t length = 0;   // bytes of data held
  size_t next = 0;     // next byte to load into acc
  int64_t base = 0;    // bytes dropped from the front by refills
  uint8_t *buffer = nullptr;  // stream mode: the window refilled in place
  size_t capacity = 0;
  StreamRecord *stream = nullptr;
  bool stream_done = true;
  const uint8_t *order = nullptr;  // null for the identity

  void init_buffer(const uint8_t *bytes, size_t n, const uint8_t *bit_order);
  // Reads the first window; false when the stream gives nothing.
  void init_stream(uint8_t *window, size_t window_size, StreamRecord *s, const uint8_t *bit_order);

  // Makes at least 32 bits valid while the data lasts.
  inline void fill() {
    if (count >= 32) return;
    if (!fill_from(data, length, order, acc, count, next)) fill_slow();
  }
  // The word-at-a-time refill shared with the row decoders' local copies:
  // false when fewer than 8 bytes are left in the data.
  static inline bool fill_from(const uint8_t *data, size_t length, const uint8_t *order,
                               uint64_t &acc, int &count, size_t &next) {
    if (next + 8 > length) return false;
    uint64_t w;
    std::memcpy(&w, data + next, 8);
    w = __builtin_bswap64(w);
    if (order) w = translate(order, w);
    acc |= w >> count;
    int take = (63 - count) >> 3;
    next += size_t(take);
    count += take * 8;
    return true;
  }
  void fill_slow();
  static uint64_t translate(const uint8_t *order, uint64_t w);

  // The next n bits (1..32) as a number; fill() first.
  inline uint32_t peek(int n) const { return uint32_t(acc >> (64 - n)); }
  inline void skip(int n) {
    acc <<= n;
    count -= n;
  }
  // Bits read from the start of the data.
  inline int64_t position() const { return (base + int64_t(next)) * 8 - count; }
  // Whether every bit of the data has been read.
  inline bool at_end() const { return count <= 0 && next >= length && stream_done; }
  // Whether bits past the end of the data (read as 0) have been taken.
  inline bool overran() const { return count < 0 && next >= length && stream_done; }
  // Moves to the next byte boundary.
  void align_byte();
};

// The 16 bits from the current position; advances by one bit.
uint32_t ccitt_next_window(CcittBits *bits);

// The next code of `colour` (0 white, 1 black): its run (make-up values
// above 63 come one code at a time; the caller adds codes while the value
// is above 63), CCITT_RUN_EOL when an EOL (after any fill bits) is ahead,
// which is left unread, CCITT_RUN_INVALID for bits that are no code (left
// unread) and CCITT_RUN_END at the end of the data.
int ccitt_read_run(int colour, const CcittDecodeTables *tables, CcittBits *bits);

// Searches bit by bit for an EOL code and reads it: at most 2000 attempts.
// true when one was read.
bool ccitt_find_eol(CcittBits *bits);
// Reads an EOL when one (after fill bits) is next; otherwise reads nothing.
bool ccitt_take_eol(CcittBits *bits);
// Whether an EOL (after fill bits) is next; reads nothing but fill bits.
bool ccitt_eol_ahead(CcittBits *bits);

// ---- Rows ------------------------------------------------------------------

// How a row ended.
enum CcittRowStatus {
  CCITT_ROW_DONE,     // complete at the width
  CCITT_ROW_EOL,      // an EOL came before the width (left unread)
  CCITT_ROW_INVALID,  // bits that are no code: the row was cut there
  CCITT_ROW_END,      // the data ended
};

// A changing-element list: ascending columns where the colour changes,
// white first, then the width CCITT_LIST_CLOSE times.
constexpr int CCITT_LIST_CLOSE = 4;
// Words a list of a row of that width needs, with room for a length word
// and an extra element in front.
constexpr int64_t ccitt_list_words(int64_t width) { return width + 16; }

struct CcittRow {
  int32_t *elements;  // the list
  int32_t count;      // elements before the closing widths
  bool coded;         // at least one code of the row was read
  // The row was read only by bending the code: a mode prefix of six zeros
  // that is no EOL, a vertical code whose a1 does not lie after a0, or a
  // run or pass past the width. A strict decoder may read such data
  // otherwise.
  bool irregular = false;
};

// One-dimensional row: runs alternately white and black until the width.
// A row cut short ends white from where it stopped.
CcittRowStatus ccitt_decode_1d_row(CcittBits *bits, const CcittDecodeTables *tables,
                                   CcittRow *row, int32_t width);
// Two-dimensional row against the reference list `reference` (closed by
// the width). A row cut short ends white from where it stopped.
CcittRowStatus ccitt_decode_2d_row(CcittBits *bits, const CcittDecodeTables *tables,
                                   const int32_t *reference, CcittRow *row, int32_t width);
// Draws a list (elements below the width) as a packed row of `bytes`
// bytes (1 bits white, padding white), all bits inverted when asked;
// `words` holds (width + 63) / 64 words of scratch.
void ccitt_paint_row(const int32_t *elements, int32_t count, int32_t width, uint8_t *out,
                     int32_t bytes, bool invert, uint64_t *words);
// Closes a list after `count` elements.
void ccitt_close_list(int32_t *elements, int32_t count, int32_t width);

// ---- Calls -----------------------------------------------------------------

// Which decoder a compression value goes to, and whether that decoder
// takes the coded data from the caller's buffer rather than the stream.
enum CcittDecoder { CCITT_DECODER_G3_1D, CCITT_DECODER_G4, CCITT_DECODER_G3_2D };
bool ccitt_reads_buffer(CcittDecoder decoder, int compression);

// What every decoder call sets up: the shared tables, the bit reader over
// the buffer or the stream, two changing-element lists and a packed row.
class CcittCall {
 public:
  CcittCall() = default;
  ~CcittCall();
  CcittCall(const CcittCall &) = delete;
  CcittCall &operator=(const CcittCall &) = delete;

  // 0, IMG_ERR_BAD_DATA for a page the decoders cannot take, or
  // IMG_ERR_NO_MEMORY.
  int begin(uint8_t *buffer, const TiffPageInfo *page, StreamRecord *stream, LineSink line,
            CcittDecoder decoder);
  // The coding list becomes the reference list.
  void swap_lists() { std::swap(reference, coding); }
  // Delivers the coding list as a packed row (inverted when asked); the
  // sink's answer.
  int deliver_packed(const CcittRow &row, bool invert, LineSink line, void *user, int r);
  int deliver_white_packed(LineSink line, void *user, int r);

  const CcittDecodeTables *tables = nullptr;
  CcittBits bits;
  int32_t width = 0;
  int32_t packed_length = 0;
  int32_t *reference = nullptr;  // closed by the width; all white at first
  int32_t *coding = nullptr;     // two spare words in front of each list

 private:
  int32_t *lists_ = nullptr;
  uint8_t *row_ = nullptr;
  uint8_t *white_ = nullptr;
  uint64_t *words_ = nullptr;
};

// The decoders behind the three entries; *rows_decoded (may be null)
// receives the rows that came whole from the data: not the white filling,
// nor a row that the end of the data (or, for T.6, damaged code) cut short.
// It is updated before each such row is delivered. *end_bit (G4, may be
// null) receives the bits read from the start of the data, *irregular (G4,
// may be null) whether a whole row was irregular (see CcittRow).
int ccitt_run_g3_1d(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                    StreamRecord *stream, LineSink line, void *user, int *rows_decoded);
int ccitt_run_g4(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                 StreamRecord *stream, LineSink line, void *user, int *rows_decoded,
                 int64_t *end_bit = nullptr, bool *irregular = nullptr);
int ccitt_run_g3_2d(uint8_t *buffer, int rows, int first_row, TiffPageInfo *page,
                    StreamRecord *stream, LineSink line, void *user, int *rows_decoded);

