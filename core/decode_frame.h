// The callbacks through which every reader delivers an image, and the
// core's own sinks that store it in a slot.
#pragma once

#include <cstdint>

#include "korvex.h"

typedef int (*HeaderSink)(const BitmapHeaderBlock *header, void *user);
typedef int (*LineSink)(const uint8_t *row, void *user, int row_index, int length);

struct DecodeFrame {
  const BitmapHeaderBlock *header;
  int slot;
  int row_order;
  int row_counter;
  int reduce_to;
};

// Process-wide decode settings.
struct DecodeLimits {
  int reduce_to;                       // 0, 1, 4 or 8
  int limit_width, limit_height;       // decode size limit, 0 = none
  int rect_x, rect_y, rect_width, rect_height;  // decode rectangle, all 0 = none
};
DecodeLimits &decode_limits();

int decode_header_to_slot(const BitmapHeaderBlock *header, void *frame);

// Palette kinds readers ask for: "tiff", "332", "targa", "pcx", "dither".
void palette_build(BitmapHeaderBlock *header, const char *kind);
void dither_palette_entry(int index, uint8_t *blue, uint8_t *green, uint8_t *red);
// The dither mode of the colour reduction; 1 at start.
int &dither_mode();

// 4-byte pixels to blue, green, red: compression 200 copies the first three
// bytes, any other value converts C, M, Y, K. dst may equal src.
void cmyk_to_rgb_row(const uint8_t *src, uint8_t *dst, int src_length, uint32_t compression);
