// The background colour of a page (its most frequent pixel value), shared
// by the page analysis and clean-up operations.
#pragma once

#include "core/slot.h"

// c[0..2]: red, green, blue of 24-bit images; the pixel value (bit, nibble
// or palette index) in c[0] otherwise. With `sample` only six rows near the
// top and bottom are read; `coarse` counts 24-bit colours by their high
// nibbles first (no 64 MiB table). 0, IMG_ERR_DEPTH for 16 and 32-bit,
// IMG_ERR_NO_MEMORY.
int background_colour_estimate(const ImageSlot *slot, int c[3], bool sample, bool coarse);
// The estimate, retried with sampling and then the coarse count when memory
// runs out.
int background_colour_find(const ImageSlot *slot, int c[3], bool sample, bool coarse);
