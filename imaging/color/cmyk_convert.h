// Conversion of colour pixels to CMYK.
#pragma once

#include <cstdint>

// One blue, green, red pixel to cyan, magenta, yellow, black (0 = no ink).
void rgb_to_cmyk_pixel(const uint8_t *bgr, uint8_t *cmyk);
