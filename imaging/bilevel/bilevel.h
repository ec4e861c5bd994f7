// Conversion of slot images to 1-bit run rows, and the luminance rows that
// the conversions and the deskew vote read.
#pragma once

#include <cstdint>

#include "korvex.h"

struct ImageSlot;

// Luminance (59 G + 11 B + 30 R) / 100 of every pixel of storage row r, one
// int per pixel from `out`. Nothing is loaded when r is at or past the
// slot's height. `scratch` holds the slot's bytes per line. 0, or a negative
// code for a slot without packed rows of a known depth.
int luminance_load_row(const ImageSlot *slot, int *out, uint8_t *scratch,
                       const BitmapHeaderBlock *header, int r);

// The clustered-dot halftone threshold at column x of storage row r.
int halftone_threshold(int x, int r);
