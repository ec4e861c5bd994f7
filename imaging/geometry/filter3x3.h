// 3x3 neighbourhood filters of packed slot images, shared by the sharpen,
// convolution, despeckle, erosion and text-repair operations.
#pragma once

#include <cstdint>

#include "core/slot.h"

// Samples of one row as the filters see them: nibbles of 4-bit rows, bytes
// of 8, 24 and 32-bit rows (a channel's neighbours are `step` samples away),
// 16-bit values of 16-bit rows.
struct SampleLayout {
  int32_t count = 0;  // samples of the pixels of a row (padding excluded)
  int32_t step = 1;   // samples per pixel
  int32_t max = 255;
};
SampleLayout sample_layout(int bits, int32_t width);

// The three rows around a position: rows[0] the row before in memory (below
// on screen), rows[1] the row itself, rows[2] the row after.
using Neighbourhood = const int32_t *const *;
// Value of sample k of the middle row (1 <= pixel < width - 1).
using SampleRule = int32_t (*)(Neighbourhood rows, int32_t k, int32_t step, const void *context);

// Applies the rule to every sample of every row except the first and last
// pixel of each row (which keep their values); the first and last rows use
// themselves as their missing neighbour. The result is limited to the
// layout's range and installed when every row is done (status bar counted
// per row; a stop or a failure leaves the slot as it was). With `in_place`
// the rule sees the samples already changed (rows before, positions to the
// left). 0, IMG_ERR_NO_MEMORY or the status-bar answer.
int filter_slot(ImageSlot *slot, SampleRule rule, const void *context, bool in_place = false);

// Sum of the nine weights (k1..k9: row before, row, row after; left, middle,
// right) over the neighbourhood of sample k.
int64_t kernel_sum(Neighbourhood rows, int32_t k, int32_t step, const int32_t *weights);

// The convolution of IMG_process_bitmap: result sum / divisor, or the sum
// when the divisor is 0. Colour palettes are made grey first; 1-bit images
// give IMG_ERR_UNKNOWN and 4-bit grey images are left unchanged.
int convolve_slot(int handle, const int32_t weights[9], int32_t divisor);
