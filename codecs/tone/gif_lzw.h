// The variable-width LZW coder of GIF image data: codes packed least
// significant bit first into data sub-blocks of at most 255 bytes.
#pragma once

#include <cstdint>

#include "core/decode_frame.h"
#include "core/stream.h"
#include "korvex.h"

constexpr int GIF_MAX_CODE_BITS = 12;
constexpr int GIF_MAX_CODES = 1 << GIF_MAX_CODE_BITS;  // 4096
// Bytes of the decoder's code buffer: room for a refill of 30 sub-blocks
// (30 x 255 bytes) plus the carried rest, many times over.
constexpr int GIF_CODE_BUFFER_BYTES = IO_BLOCK_SIZE + 300;

// Row r of the image that is the n-th row stored in an interlaced GIF of
// `height` rows (passes 0, 8, 16, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...).
int gif_interlace_row(int n, int height);

// ---- Decoding ----------------------------------------------------------

// Reads codes out of the data sub-blocks that follow the minimum code size.
struct GifCodeReader {
  StreamRecord *stream;
  uint8_t *buffer;  // GIF_CODE_BUFFER_BYTES bytes
  int bytes;        // bytes held in buffer
  int64_t bit;      // position of the next unread bit
  bool data_done;   // the zero-size terminator (or the end of the stream) was met
  bool cut;         // the stream ended before the terminator
};

// Result of gif_next_code when no further code can be read.
constexpr int GIF_CODE_END_OF_DATA = -1;

// Next `width` bits as a code, GIF_CODE_END_OF_DATA when the data is used up.
int gif_next_code(GifCodeReader *reader, int width);

struct GifDecodeJob {
  int min_code_size;     // the byte in front of the data
  int table_size_field;  // bits 0-2 of the image descriptor's packed byte
  int width, height;     // of the image
  int bits;              // 4 or 8: the depth of the rows delivered
  bool interlaced;
  LineSink line;
  void *user;
  // Called with `header_block` and `user` once the first row is complete,
  // before it goes out, so that nothing is allocated for an image whose
  // data holds no row; null: no header call.
  HeaderSink header;
  const BitmapHeaderBlock *header_block;
};

// Decodes the image data at the stream's position and delivers its rows.
// The code stream may begin without a clear code. 0 once rows went out (a
// code stream damaged or ended after them ends the image quietly); before
// the first row is complete, IMG_ERR_READ when the stream ends and
// IMG_ERR_BAD_DATA for a damaged or ended code stream. Also
// IMG_ERR_NO_MEMORY, or a negative sink result.
int gif_lzw_decode(StreamRecord *stream, uint8_t *code_buffer, const GifDecodeJob &job);

// Packs one index per pixel into a 4-bit row: pixel 2i in the high nibble,
// 2i + 1 in the low one; values are taken modulo 16.
void gif_pack_row(const uint8_t *pixels, uint8_t *row, int width);

// ---- Encoding ----------------------------------------------------------

constexpr int GIF_DICT_NODES = 4116;
constexpr uint16_t GIF_DICT_NONE = 0xFFFF;

// String table of the encoder as a first-child / next-sibling trie indexed
// by code.
struct GifDictionary {
  uint16_t child[GIF_DICT_NODES];
  uint16_t sibling[GIF_DICT_NODES];
  uint8_t byte[GIF_DICT_NODES];
};

// Code of the string `code` extended by `k`, or -1 when the table lacks it.
int gif_dict_find(const GifDictionary *dict, int code, uint8_t k);
// Enters string `code` + `k` as `new_code`.
void gif_dict_add(GifDictionary *dict, int code, uint8_t k, int new_code);

// Bits of `code` (its low `width` bits) in reverse order.
uint32_t gif_reverse_code(uint32_t code, int width);
uint8_t gif_reverse_byte(uint8_t b);

// Packed output of the encoder: bits are gathered most significant first
// with each code reversed, and every byte is reversed on the way out, which
// yields the least-significant-first order of the format.
struct GifBitWriter {
  StreamRecord *stream;
  uint8_t buffer[300];
  int bits;  // pending bits in buffer
};

// Adds a code of `width` bits; a full sub-block goes out first when more
// than 2023 bits are pending. 0 or IMG_ERR_WRITE.
int gif_put_code(GifBitWriter *out, int code, int width);

struct GifEncodeJob {
  int width, height;
  int bits;  // 4 or 8: also the minimum code size
  bool interlaced;
  RowSource source;
  SaveFrame *frame;
};

// Writes the minimum code size, the data sub-blocks, the terminator and the
// trailer. 0, IMG_ERR_WRITE, IMG_ERR_NO_MEMORY, or the row source's
// negative result.
int gif_lzw_encode(StreamRecord *stream, const GifEncodeJob &job);
