// FlashPix tiles: uncompressed, single-colour and JPEG tiles of one band
// placed side by side, then the band's rows delivered.
#include <cstring>

#include "codecs/tone/fpx.h"
#include "codecs/tone/jpeg_decode.h"
#include "codecs/tone/photo_ycc.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"

#pragma weak jpeg_read
#pragma weak jpeg_set_tables_offset
#pragma weak jpeg_set_components_rgb

namespace {

constexpr uint64_t kTileDataAt = 28;  // the data stream's own header
// A 64 x 64 tile of four channels, four times over: more is no tile.
constexpr uint32_t kMaxJpegTile = 4 * 64 * 64 * 4;

enum TileKind { TILE_RAW = 0, TILE_SINGLE_COLOUR = 1, TILE_JPEG = 2 };

uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Tile {
  uint8_t *pixels;  // tile height rows of tile width x bytes per pixel
  int width, height, bytes_per_pixel;
};

// The JPEG decoder's rows go into the tile; a frame larger than the tile
// or of another depth is refused.
int tile_header(const BitmapHeaderBlock *h, void *user) {
  const Tile *t = static_cast<const Tile *>(user);
  if (h->width > t->width || h->height > t->height || h->bits != 8 * t->bytes_per_pixel)
    return IMG_ERR_BAD_DATA;
  return 1;
}

int tile_line(const uint8_t *row, void *user, int y, int length) {
  const Tile *t = static_cast<const Tile *>(user);
  const int room = t->width * t->bytes_per_pixel;
  if (y < 0 || y >= t->height) return 0;
  std::memcpy(t->pixels + size_t(y) * room, row, size_t(length < room ? length : room));
  return 0;
}

bool has_marker(const uint8_t *p, size_t n, uint8_t marker) {
  for (size_t i = 0; i + 1 < n; ++i)
    if (p[i] == 0xFF && p[i + 1] == marker) return true;
  return false;
}

// A JPEG tile through the library's decoder: the tile's bytes, followed by
// the property set's tables when the tile carries none.
int decode_jpeg_tile(const CompoundFile &file, const CompoundChain &data, uint64_t at,
                     uint32_t size, uint32_t subtype, const FpxProperties &props, Tile *tile) {
  if (!jpeg_read || size == 0 || size > kMaxJpegTile || at > data.size || size > data.size - at)
    return IMG_ERR_BAD_DATA;
  const uint32_t index = subtype >> 24;
  const uint32_t tables = props.table_length[index];
  uint8_t *block = static_cast<uint8_t *>(mem_alloc(size_t(size) + tables + 2));
  if (!block) return IMG_ERR_NO_MEMORY;
  int rc = 0;
  if (file.read(data, at, block, size) != int64_t(size)) rc = IMG_ERR_READ;
  bool own_tables = has_marker(block, size, 0xDB);
  if (rc == 0 && !own_tables) {
    if (tables == 0) rc = IMG_ERR_BAD_DATA;
    else std::memcpy(block + size, props.bytes + props.table_at[index], tables);
  }
  StreamRecord *s = rc == 0 ? stream_open(block, STREAM_MEMORY, 0) : nullptr;
  if (rc == 0 && !s) rc = IMG_ERR_NO_MEMORY;
  if (rc == 0) {
    if (!own_tables && jpeg_set_tables_offset) jpeg_set_tables_offset(size);
    // PhotoYCC components are converted here, not as YCbCr.
    if (props.colour_space == FPX_PHOTO_YCC && jpeg_set_components_rgb) jpeg_set_components_rgb(1);
    rc = jpeg_read(0, tile_line, tile, tile_header, s);
    stream_open(s, 0, 0);
  }
  mem_free(block);
  return rc < 0 ? rc : 0;
}

void convert_jpeg_tile(const Tile &t, const FpxProperties &props) {
  if (t.bytes_per_pixel != 3) return;
  uint8_t *p = t.pixels;
  const size_t pixels = size_t(t.width) * t.height;
  if (props.colour_space == FPX_PHOTO_YCC) {
    // The decoder left the components in the order C2, C1, Y.
    for (size_t i = 0; i < pixels; ++i, p += 3) photo_ycc_to_bgr(p[2], p[1], p[0], p);
  } else if (props.colour_space == FPX_RGB && props.complement) {
    for (size_t i = 0; i < 3 * pixels; ++i) t.pixels[i] = uint8_t(~t.pixels[i]);
  }
}

// Uncompressed tile bytes (channel count to a pixel) into the tile.
void place_raw(const uint8_t *raw, int channels, Tile *t) {
  const size_t pixels = size_t(t->width) * t->height;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t *src = raw + i * channels;
    uint8_t *dst = t->pixels + i * t->bytes_per_pixel;
    if (t->bytes_per_pixel == 1) {
      dst[0] = src[0];
    } else {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
}

int decode_tile(const CompoundFile &file, const CompoundChain &data, const uint8_t *entry,
                const FpxSubimage &image, const FpxProperties &props, uint8_t *raw, Tile *tile) {
  const uint64_t at = uint64_t(le32(entry)) + kTileDataAt;
  const uint32_t size = le32(entry + 4), kind = le32(entry + 8), subtype = le32(entry + 12);
  const size_t tile_bytes = size_t(tile->width) * tile->height * tile->bytes_per_pixel;
  std::memset(tile->pixels, 0, tile_bytes);
  if (kind == TILE_RAW) {
    const int64_t need = int64_t(tile->width) * tile->height * image.channels;
    if (file.read(data, at, raw, need) != need) return IMG_ERR_READ;
    place_raw(raw, image.channels, tile);
    return 0;
  }
  if (kind == TILE_JPEG) {
    int rc = decode_jpeg_tile(file, data, at, size, subtype, props, tile);
    if (rc < 0) return rc;
    convert_jpeg_tile(*tile, props);
    return 0;
  }
  std::memset(tile->pixels, int(subtype & 0xFF), tile_bytes);
  return 0;
}

}  // namespace

int fpx_decode_tiles(const CompoundFile &file, const CompoundChain &data, const uint8_t *table,
                     const FpxSubimage &image, const FpxProperties &props, LineSink line,
                     void *user) {
  const int tw = image.tile_width, th = image.tile_height, bpp = image.bytes_per_pixel;
  const uint64_t across = (uint64_t(image.width) + tw - 1) / tw;
  const size_t tile_row = size_t(tw) * bpp;
  const size_t band_row = size_t(across) * tile_row;
  const int length = dib_bytes_per_line(image.width, 8 * bpp);
  size_t band_bytes = 0;
  if (!mem_size_product(band_row, uint64_t(th), 0, &band_bytes)) return IMG_ERR_NO_MEMORY;
  uint8_t *band = static_cast<uint8_t *>(mem_alloc(band_bytes));
  uint8_t *tile_pixels = static_cast<uint8_t *>(mem_alloc(size_t(tw) * th * 3));
  uint8_t *raw = static_cast<uint8_t *>(mem_alloc(size_t(tw) * th * 4));
  uint8_t *row = static_cast<uint8_t *>(mem_alloc(size_t(length)));
  int rc = band && tile_pixels && raw && row ? 0 : IMG_ERR_NO_MEMORY;
  Tile tile{tile_pixels, tw, th, bpp};
  uint64_t next = 0;
  for (int top = 0; rc >= 0 && top < image.height; top += th) {
    for (uint64_t tx = 0; rc >= 0 && tx < across; ++tx, ++next) {
      // An entry that repeats the one before it names the same pixels.
      const uint8_t *entry = table + next * FPX_TILE_ENTRY_BYTES;
      if (next == 0 || std::memcmp(entry, entry - FPX_TILE_ENTRY_BYTES, FPX_TILE_ENTRY_BYTES) != 0)
        rc = decode_tile(file, data, entry, image, props, raw, &tile);
      for (int y = 0; rc >= 0 && y < th; ++y)
        std::memcpy(band + y * band_row + tx * tile_row, tile_pixels + y * tile_row, tile_row);
    }
    for (int y = 0; rc >= 0 && y < th && top + y < image.height; ++y) {
      std::memset(row, 0, size_t(length));
      std::memcpy(row, band + y * band_row, size_t(image.width) * bpp);
      rc = line(row, user, top + y, length);
    }
  }
  mem_free(row);
  mem_free(raw);
  mem_free(tile_pixels);
  mem_free(band);
  return rc < 0 ? rc : 0;
}
