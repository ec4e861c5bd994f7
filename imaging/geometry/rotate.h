// Rotation of a slot's image: right angles exactly, other angles by nearest
// neighbour.
#pragma once

#include <cstdint>

struct ImageSlot;

// Growth of a w x h image turned by `angle` hundredths of a degree (any
// angle that is not a right one): the result is (w + *dw) x (h + *dh).
void rotate_growth(int32_t w, int32_t h, int32_t angle, int32_t *dw, int32_t *dh);

// Packed raster for rotate_arbitrary: rows `stride` bytes apart, row 0
// first in memory.
struct RotateRaster {
  uint8_t *rows;
  int32_t width, height;
  int64_t stride;
};

// Turns `src` by `angle` hundredths of a degree (positive turns clockwise
// when row 0 is the bottom row) into `dst`, which the caller has filled
// with its background and sized w + dw by h + dh. 1-bit sources copy only
// their black (clear) pixels. The status bar hears once per output row; a
// negative answer stops the turn and is returned.
//
// With a row sink, `dst.rows` is one row of dst.stride bytes: each output
// row in memory order is whitened (0xFF), turned into it and handed to the
// sink, every row of dst.height included; a negative sink answer stops the
// turn and is returned.
typedef int (*RotateRowSink)(void *user, const uint8_t *row);
int rotate_arbitrary(const RotateRaster &src, const RotateRaster &dst, int bits, int32_t angle,
                     int32_t dw, int32_t dh, RotateRowSink sink = nullptr, void *user = nullptr);

// The arbitrary-angle path on a slot: 0, IMG_ERR_NO_MEMORY or a status answer,
// the slot unchanged on failure.
int rotate_slot_any(ImageSlot *slot, int32_t angle);
