// The library's own inflate: RFC 1951 deflate data, raw or inside an RFC 1950
// zlib stream. Checksums are not verified.
//
// Two ways to use it:
//  - inflate_buffer: memory to memory in one call;
//  - inflate_open / inflate_fill / inflate_unread / inflate_consume: input is
//    pulled piece by piece through a source function and the output is read
//    from the decoder's own sliding window, as much as the caller needs.
// Results are the library's codes: IMG_ERR_BAD_DATA for invalid data,
// IMG_ERR_READ for input that ends before the stream does, IMG_ERR_NO_MEMORY.
#pragma once

#include <cstddef>
#include <cstdint>

// Flags of inflate_open and inflate_buffer.
constexpr int INFLATE_RAW = 0;   // bare deflate blocks
constexpr int INFLATE_ZLIB = 1;  // a 2-byte zlib header (skipped) comes first

// Supplies the next piece of input: sets *data and *length and returns 1, or
// returns 0 at the end of the input, or a negative code. A piece stays valid
// until the next call.
typedef int (*InflateSource)(void *context, const uint8_t **data, size_t *length);

struct InflateTables;

struct InflateState {
  // Bit reader: unread bits least significant first, over the current piece.
  const uint8_t *in;
  const uint8_t *in_end;
  uint64_t bits;
  unsigned bit_count;
  InflateSource source;
  void *source_context;
  int source_state;  // 1 while the source may give more, 0 at its end, or its error
  // Fixed literal/length code by prefix, most significant bit first: 7-bit
  // prefixes (symbols 256-279), 8-bit (0-143, 280-287), 9-bit (144-255).
  // Each entry holds its symbol in the low 12 bits, literal 0 as 4096; 0
  // means no code of that length.
  const uint16_t *fixed7;
  const uint16_t *fixed8;
  const uint16_t *fixed9;

  // Block state.
  int mode;
  uint32_t stored_left;
  bool final_block;
  bool dynamic;
  InflateTables *tables;  // code tables of the current dynamic block

  // Output window: bytes [read_pos, write_pos) are unread; up to 32 KiB
  // before read_pos are kept as history.
  uint8_t *window;
  size_t capacity;
  size_t read_pos, write_pos;
  uint64_t produced;  // bytes produced so far
  uint64_t limit;     // no output is produced past this many bytes
  int pending_error;  // an error met while decoding ahead, reported later
};

// Points the bit reader of `s` at a piece of input and resets it; fills the
// fixed prefix tables. For callers that decode fixed-code symbols themselves.
void inflate_bits_begin(InflateState *s, const uint8_t *data, size_t length);

// Decodes one symbol of the fixed literal/length code at the reader: 0-287,
// or -1 when the input ends inside the code.
int inflate_fixed_symbol(InflateState *s);

// A decoder that pulls input from `source`. `max_want` is the largest count
// that inflate_fill will be asked for; `limit` bounds the total output.
// Null when memory runs out.
InflateState *inflate_open(InflateSource source, void *context, int flags, size_t max_want,
                           uint64_t limit);
void inflate_close(InflateState *s);
// Starts a new stream on a decoder made by inflate_open, keeping its buffers
// (and its code tables, reused when a block has the same code lengths).
// The new stream asks inflate_fill for no more than the first one's max_want.
void inflate_restart(InflateState *s, InflateSource source, void *context, int flags,
                     uint64_t limit);
// Decodes until at least `want` (at most max_want) unread bytes are there, or
// the stream or the limit is reached: the unread count, or a negative code.
int64_t inflate_fill(InflateState *s, size_t want);
// The unread bytes; valid until the next inflate_fill.
const uint8_t *inflate_unread(const InflateState *s);
void inflate_consume(InflateState *s, size_t n);
// True once the final block has ended or the limit was reached.
bool inflate_finished(const InflateState *s);

// Inflates `in` into `out` (at most out_capacity bytes; the rest of a longer
// stream is not decoded): the bytes written, or a negative code. *complete,
// when given, is set to whether the final block ended within the output.
int64_t inflate_buffer(const uint8_t *in, size_t in_length, uint8_t *out, size_t out_capacity,
                       int flags, bool *complete);
