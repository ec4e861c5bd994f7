// Sample order of 3-byte pixels: blue, green, red (the slot's order) to red,
// green, blue and back, the exchange every RGB reader and writer makes.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies `pixels` 3-byte pixels from src to dst with the first and third
// byte of each exchanged. src and dst may be the same block; otherwise they
// must not overlap. Reads and writes exactly 3 * pixels bytes.
void swap_rb24(const uint8_t *src, uint8_t *dst, size_t pixels);
