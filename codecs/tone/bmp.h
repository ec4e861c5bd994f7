// Windows bitmaps: the reader and its row decoders (shared with the CLP and
// ICO readers).
#pragma once

#include <cstdint>

#include "core/readers.h"

// Decoder kinds.
constexpr int BMP_KIND_PLAIN = 0;
constexpr int BMP_KIND_INVERT = 1;  // every byte of a row is inverted
constexpr int BMP_KIND_16 = 16;     // 16-bit source rows, delivered as 24-bit

// Channel masks of 16- and 32-bit pixels (blue, green, red, fourth byte).
struct BmpMasks {
  uint32_t blue, green, red, alpha;
};
constexpr BmpMasks BMP_MASKS_555 = {0x001F, 0x03E0, 0x7C00, 0};
constexpr BmpMasks BMP_MASKS_565 = {0x001F, 0x07E0, 0xF800, 0};
constexpr BmpMasks BMP_MASKS_BGRX = {0x000000FF, 0x0000FF00, 0x00FF0000, 0};

// The row decoders run with the stream at the first pixel byte and answer 1
// when the image ended (all rows, or a run-length end-of-bitmap code),
// IMG_ERR_READ when the data breaks off before, or a negative sink or
// allocation result. `header` is the header given to the header sink.
int bmp_decode_rows(const BitmapHeaderBlock *header, StreamRecord *stream, LineSink sink,
                    void *user, int kind, int top_down);
int bmp_decode_bitfields(const BitmapHeaderBlock *header, StreamRecord *stream, LineSink sink,
                         void *user, int kind);
int bmp_decode_rle8(const BitmapHeaderBlock *header, StreamRecord *stream, LineSink sink,
                    void *user);
int bmp_decode_rle4(const BitmapHeaderBlock *header, StreamRecord *stream, LineSink sink,
                    void *user);
int bmp_decode_run_rows(const BitmapHeaderBlock *header, StreamRecord *stream, LineSink sink,
                        void *user);
// Rows of 16- or 32-bit pixels with any channel masks, delivered as 24-bit
// (16-bit source, `source_bits` 16) or 32-bit blue, green, red, fourth byte.
int bmp_decode_masked(const BitmapHeaderBlock *header, StreamRecord *stream, LineSink sink,
                      void *user, int source_bits, const BmpMasks &masks, int top_down);

// True when `height` stored rows of `width` pixels of `bits` fit in `bytes`:
// every row padded to a multiple of 4 bytes but the last, whose padding a
// file may leave out.
bool bmp_rows_fit(int64_t bytes, int width, int bits, int height);

// Rewrites the 40 header bytes read for an OS/2 header (size 12: 16-bit
// width, height, planes and bits) as an ordinary 40-byte header.
void bmp_read_os2_header(BitmapHeaderBlock *header);
