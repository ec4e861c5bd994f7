// CCITT encoders: Modified Huffman / T.4 one-dimensional and T.6 (Group 4)
// code streams from the rows of a save request, written through
// ccitt_flush into bare data, IOCA image data segments or MO:DCA Image
// Picture Data fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvex.h"

struct StreamRecord;

// Containers of the encoders' output (their last argument).
enum CcittOutputKind {
  CCITT_OUTPUT_MH = 2,      // Group 3 without EOL, rows on byte boundaries
  CCITT_OUTPUT_G3 = 3,      // Group 3 with word-aligned EOLs
  CCITT_OUTPUT_G4 = 4,      // a T.6 stream ended by EOFB
  CCITT_OUTPUT_IOCA = 33,   // pieces behind FE 92 and a 16-bit length
  CCITT_OUTPUT_MODCA = 34,  // pieces in Image Picture Data fields
  CCITT_OUTPUT_MODCA_5A = 35,
};

// The largest piece of a container kind: its 16-bit length (and the field
// header around it) never wraps.
constexpr size_t CCITT_MAX_PIECE_BYTES = 32000;
// Output block the encoders start with; it grows with the row width.
constexpr size_t CCITT_OUTPUT_BLOCK_BYTES = 50100;

// Plain data: the encoders clear it and ccitt_encoder_init fills it.
struct CcittEncoder {
  // Output: bytes completed since the last flush, then up to 63 bits in
  // acc (the newest bit lowest). A 16-bit word of the code stream is two
  // bytes, the first byte its high half.
  uint8_t *bytes;
  size_t used;
  size_t capacity;
  uint64_t acc;
  int acc_bits;
  int code_length;  // length of the code ccitt_code_lookup found last
  // 256 bytes: identity, or every byte bit-reversed.
  const uint8_t *bit_order;
  // For each colour and run 0..2560: code in the low 16 bits, length above;
  // filled for runs 0-63 and the multiples of 64.
  uint32_t codes[2][2561];

  // Bits pending since the last flush.
  int64_t pending_bits() const { return int64_t(used) * 8 + acc_bits; }
  // Bits free in the current 16-bit word (16: the word is empty).
  int free_bits() const { return 16 - int(pending_bits() & 15); }
  // Completed 16-bit words pending.
  int64_t words_done() const { return pending_bits() >> 4; }
};

// Fills the code table and the bit-order table; allocates the output block.
// 0 or IMG_ERR_NO_MEMORY. ccitt_encoder_release frees the block.
int ccitt_encoder_init(CcittEncoder *encoder, int reverse_bits);
void ccitt_encoder_release(CcittEncoder *encoder);
// Room for `extra` more bytes of output: 0 or IMG_ERR_NO_MEMORY.
int ccitt_encoder_reserve(CcittEncoder *encoder, size_t extra);

// The 256-byte translation of output bytes: identity, or bit-reversed.
const uint8_t *ccitt_bit_order_table(int reverse_bits);

// Group 3 (kind 2 or 3) and Group 4 (kind 4, 33, 34 or 35) from get_row,
// called as get_row(client, buffer, row, bytes per row): 0, IMG_ERR_NO_MEMORY,
// IMG_ERR_WRITE on a short write, IMG_ERR_BAD_DATA for a header or kind the
// encoder cannot code, or get_row's negative result.
int ccitt_encode_g3(StreamRecord *stream, const BitmapHeaderBlock *header, RowSource get_row,
                    SaveFrame *client, int reverse_bits, int kind);
int ccitt_encode_g4(StreamRecord *stream, const BitmapHeaderBlock *header, RowSource get_row,
                    SaveFrame *client, int reverse_bits, int kind);
// header->height rows from first_row as one T.6 stream of its own.
int ccitt_encode_g4_rows(StreamRecord *stream, const BitmapHeaderBlock *header, RowSource get_row,
                         SaveFrame *client, int reverse_bits, int kind, int first_row);

// The changing elements of a packed row (1 bits white): entry 0 is 0, then
// the columns where the colour changes (white first), then the width three
// times and width + 2 three times. `changes` holds width + 8 words. The
// list's byte size.
int32_t row_to_changes(const uint8_t *row, int32_t *changes, int32_t width);

// Appends `code` (encoder->code_length bits) most significant bit first.
void ccitt_put_code(uint32_t code, CcittEncoder *encoder);
// Pads the current word with 0 bits and puts 0x0001 (four fill bits and
// the EOL code) as the next word.
void ccitt_put_eol(CcittEncoder *encoder);
// The code of a run value (0-63 or a multiple of 64 up to 2560) of a colour
// (0 white, 1 black); sets encoder->code_length (0 for other values).
uint32_t ccitt_code_lookup(int run, int colour, CcittEncoder *encoder);
// Writes the pending output of a kind: 0 or IMG_ERR_WRITE.
int ccitt_flush(StreamRecord *stream, int kind, int final, CcittEncoder *encoder, int first);

// Written by the MO:DCA writer: the introducer of one Image Picture Data
// field around `length` bytes of the encoder's output.
int modca_write_ipd_header(StreamRecord *stream, int length, int last, int with_5a, int first);
