// Sun raster files: the header layout shared by the reader and the writer.
#pragma once

#include <cstdint>

constexpr uint32_t SUNRAS_MAGIC = 0x59A66A95;
constexpr int SUNRAS_HEADER_BYTES = 32;
// Types: standard rows (24-bit pixels blue, green, red), byte-encoded runs
// of such rows, and rows of red, green, blue pixels.
constexpr uint32_t SUNRAS_TYPE_STANDARD = 1;
constexpr uint32_t SUNRAS_TYPE_BYTE_ENCODED = 2;
constexpr uint32_t SUNRAS_TYPE_RGB = 3;
// Colour map of all reds, then all greens, then all blues.
constexpr uint32_t SUNRAS_MAP_EQUAL_RGB = 1;

// Bytes of a stored row: width x depth bits padded to 16 bits.
int64_t sunras_file_row_bytes(uint32_t width, uint32_t depth);
