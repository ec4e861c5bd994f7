// Mirrors of a slot's image, shared by the flips and the half turn.
#pragma once

#include <cstdint>

struct ImageSlot;

// Mirrors one packed row of `width` pixels of `bits` depth left to right:
// output pixel k is input pixel width - 1 - k. Padding bits of `dst` are 0.
void mirror_packed_row(const uint8_t *src, uint8_t *dst, int32_t width, int bits);

// Mirrors the positions of a run row (below the width, ascending) left to
// right into `out` (room for count + 1 words); the new count.
int32_t mirror_run_bounds(const int32_t *bounds, int32_t count, int32_t width, int32_t *out);

// Builds the slot's image mirrored left to right and/or top to bottom in a
// new block and installs it, with the crop rectangle following the picture.
// The status bar hears once per row. 0, IMG_ERR_HANDLE, IMG_ERR_NO_MEMORY
// (slot unchanged) or a negative status answer (slot unchanged).
int flip_slot(ImageSlot *slot, bool mirror_x, bool mirror_y);
