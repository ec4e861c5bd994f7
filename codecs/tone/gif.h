// GIF: the pieces of the reader and the queries beside gif_read,
// gif_get_anim_delay (core/readers.h) and the writers (core/writers.h).
#pragma once

#include <cstdint>

#include "korvex.h"

struct StreamRecord;

constexpr int GIF_TABLE_BYTES = 768;  // 256 entries of red, green, blue

// Reads a colour table of `entries` entries into `table`. False when the
// stream ends first.
bool gif_read_color_table(StreamRecord *stream, uint8_t table[GIF_TABLE_BYTES], int entries);

// Depth of the rows of an image whose descriptor has table-size field n
// (2^(n+1) entries): 4 for 4, 8 or 16 entries, else 8.
int gif_depth_of_table_field(int n);

// Fills the header block of an image: width and height of its descriptor,
// `bits` 4 or 8, colours used (a transparent index | IMG_TRANSPARENT_FLAG,
// or 0), and 2^bits palette entries from the red, green, blue table.
void gif_make_header(BitmapHeaderBlock *header, int width, int height, int bits,
                     uint32_t colours_used, const uint8_t table[GIF_TABLE_BYTES]);

#pragma GCC visibility push(hidden)
extern "C" {

// Pages of a GIF: only its first image is read, so 1.
int gif_get_pages(StreamRecord *stream);

// GIF files carry no ICC profile: null, and *length is left as it is.
void *gif_get_icc_profile(StreamRecord *stream, int page, int *length);

}  // extern "C"
#pragma GCC visibility pop
