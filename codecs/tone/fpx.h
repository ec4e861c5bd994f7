// FlashPix: what the reader learns from the Image Contents property set and
// a subimage header, and the tile decoder over the subimage's data stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/decode_frame.h"
#include "core/ole2.h"

constexpr int FPX_TILE_ENTRY_BYTES = 16;
constexpr int FPX_MAX_TILE_EDGE = 64;
constexpr int FPX_JPEG_TABLES = 256;

// Colour spaces of the subimage colour property.
enum FpxColourSpace { FPX_MONOCHROME = 1, FPX_PHOTO_YCC = 2, FPX_RGB = 3 };

struct FpxProperties {
  uint32_t resolutions = 6;
  uint32_t colour_space = 0;
  bool complement = false;  // bit 15 of the channel word
  // JPEG table streams by index, as offsets into the property bytes.
  const uint8_t *bytes = nullptr;
  uint32_t table_at[FPX_JPEG_TABLES] = {};
  uint32_t table_length[FPX_JPEG_TABLES] = {};
};

struct FpxSubimage {
  int width, height;
  uint32_t tiles;
  int tile_width, tile_height;
  int channels;
  int bytes_per_pixel;  // 3 for more than two channels, else 1
};

// Reads the property set's values (the bytes stay the caller's).
void fpx_read_image_contents(const uint8_t *bytes, size_t size, FpxProperties *out);

// Decodes the tiles band by band and delivers the rows. `table` holds the
// subimage's tile entries. 0 or a negative code.
int fpx_decode_tiles(const CompoundFile &file, const CompoundChain &data, const uint8_t *table,
                     const FpxSubimage &image, const FpxProperties &props, LineSink line,
                     void *user);
