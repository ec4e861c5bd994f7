// Baseline JPEG encoder: the process-wide encoding parameters, their
// setters and the pieces of the writer that its tests reach directly. The
// writer itself, jpeg_write, is declared in core/writers.h (save code 13).
#pragma once

#include <cstdint>

#include "korvex.h"

// Shared by every jpeg_write in the process (JPEG files, and the JPEG data
// of TIFF, EPS and PDF saves). Unguarded, like the other codec settings.
struct JpegEncodeParams {
  uint8_t luminance[64];    // active quantisation tables, natural order
  uint8_t chrominance[64];
  int32_t reserved[2];      // 100, 100; not read by the encoder
  int32_t sampling[4][2];   // horizontal and vertical factors of components 1..4
};

JpegEncodeParams *jpeg_encode_params();
// Quality base tables (never written): [0] luminance, [1] chrominance.
const uint8_t *jpeg_quality_base_table(int chroma);

// Clamps quality to 1..100 and scales both base tables by (200 - 2q) / 100
// into the active tables (entries kept within 1..255). Returns 0.
int jpeg_set_quality(int quality);
// Stores the first component's sampling factors. Returns 0. The writer
// keeps the factors it uses within what decoders accept (1..4, at most ten
// blocks a coding unit).
int jpeg_set_sampling(int horizontal, int vertical);
// Back to the values the process starts with.
void jpeg_encode_params_reset();

// What jpeg_write will code for an image: its component count (1 grey, 3
// YCbCr, 4 CMYK) and the first component's sampling factors. 0 or the
// writer's refusal.
int jpeg_write_layout(const BitmapHeaderBlock *header, int *components, int *h, int *v);
