// Tiled decoding: every tile of a tiled TIFF (also the TIFF inside a CALS
// type 2 file) is decoded on its own and the tiles are joined band by band
// into one image in a new slot.
#include <algorithm>
#include <cstring>

#include "core/decode_frame.h"
#include "core/detect.h"
#include "core/file.h"
#include "core/image_info.h"
#include "core/memory.h"
#include "core/run_rows.h"
#include "core/settings.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

constexpr size_t kHeaderBuffer = 1090;
constexpr int kMaxTiles = READER_TILE_MAX;  // the tile number travels in bits 16-29

struct TileDecodeFrame {
  uint8_t *header;  // kHeaderBuffer bytes
  int slot;
  int first_header;
  int tile_column;
  int tile_width, tile_height;
  int image_width, image_height;
  int rows_out;
  int tiles_across;
  int tile_count;
  int32_t image_row_length;
  int64_t band_length;
  int64_t band_row;   // bytes of one band row: the image row; tile parts past it are dropped
  int band_rows;      // rows kept of a tile: no more than the image has
  int64_t tile_row;   // bytes of one tile row
  uint8_t *band;      // twice band_length
  uint8_t *unpacked;  // a run row drawn as bits
  LineSink slot_line;
  DecodeFrame decode;
};

}  // namespace

namespace {

// A run row of `length` bytes whose last two positions are `width`.
bool closed_by(const uint8_t *row, int length, int width) {
  if (length < 12 || length % 4) return false;
  int32_t last[2];
  std::memcpy(last, row + length - 8, sizeof last);
  return last[0] == width && last[1] == width;
}

}  // namespace

extern "C" {

int tile_header_sink(const BitmapHeaderBlock *header, void *user) {
  auto *f = static_cast<TileDecodeFrame *>(user);
  if (!f->first_header) return 0;
  f->first_header = 0;
  std::memcpy(f->header, header, sizeof(BitmapHeaderBlock));
  auto *h = reinterpret_cast<BitmapHeaderBlock *>(f->header);
  const int bits = h->bits;
  f->image_row_length = dib_bytes_per_line(f->image_width, bits);
  f->tile_row = (int64_t(f->tile_width) * bits + 7) / 8;
  f->band_row = f->image_row_length;
  f->band_rows = std::min(f->tile_height, f->image_height);
  f->band_length = f->band_row * f->band_rows;
  h->width = f->image_width;
  h->height = f->image_height;
  h->image_size = uint32_t(int64_t(f->image_row_length) * f->image_height);
  if (f->image_row_length <= 0 || f->tile_row <= 0) return IMG_ERR_BAD_DATA;
  int rc = decode_header_to_slot(h, &f->decode);
  if (rc < 0) return rc;
  size_t bytes;
  if (!mem_size_product(uint64_t(f->band_length), 2, 0, &bytes)) return IMG_ERR_NO_MEMORY;
  f->band = static_cast<uint8_t *>(mem_alloc(bytes));
  f->unpacked = static_cast<uint8_t *>(mem_alloc(size_t(dib_bytes_per_line(f->tile_width, 1)) + 16));
  if (!f->band || !f->unpacked) return IMG_ERR_NO_MEMORY;
  std::memset(f->band, 255, size_t(f->band_length));
  return 1;
}

int tile_line_sink(const uint8_t *row, void *user, int r, int length) {
  auto *f = static_cast<TileDecodeFrame *>(user);
  if (!f->band) return IMG_ERR_BAD_DATA;
  const auto *h = reinterpret_cast<const BitmapHeaderBlock *>(f->header);
  // Rows of the tile below the image are not kept: the tile's part of the
  // band is complete with the last row inside the image.
  const int last = std::min(f->band_rows, f->image_height - f->rows_out) - 1;
  if (r < 0 || r > last) return 0;
  const int64_t offset = f->tile_row * f->tile_column;
  const size_t kept = size_t(std::max<int64_t>(0, std::min(f->tile_row, f->band_row - offset)));
  uint8_t *at = f->band + int64_t(r) * f->band_row + std::min(offset, f->band_row);
  if (length == dib_bytes_per_line(f->tile_width, h->bits)) {
    std::memcpy(at, row, kept);
  } else if (h->bits == 1) {
    // A run row: drawn aside, so that its padding stays off the next tile.
    // Only a row closed by the tile's width is drawn: one closed by another
    // width would be read past its end.
    if (!closed_by(row, length, f->tile_width)) return IMG_ERR_BAD_DATA;
    runs_to_bits(f->tile_width, reinterpret_cast<const int32_t *>(row) + 1, f->unpacked);
    std::memcpy(at, f->unpacked, kept);
  } else {
    return IMG_ERR_BAD_DATA;
  }
  if (r != last) return 0;
  if (++f->tile_column != f->tiles_across) return 0;
  for (int i = 0; i <= last; ++i) {
    int rc = f->slot_line(f->band + int64_t(i) * f->band_row, &f->decode, f->rows_out,
                          f->image_row_length);
    if (rc < 0) return rc;
    ++f->rows_out;
  }
  std::memset(f->band, 255, size_t(f->band_length));
  f->tile_column = 0;
  return 0;
}

}  // extern "C"

namespace {

int decode_tiled(intptr_t handle, const TileInfo &info, int page) {
  if (info.tile_count <= 0 || info.tile_count > kMaxTiles || info.tile_width <= 0 ||
      info.tile_height <= 0)
    return IMG_ERR_BAD_DATA;
  StreamRecord *stream = stream_open(nullptr, STREAM_FILE + 2, handle);
  if (!stream) return IMG_ERR_NO_MEMORY;
  char type[16] = ".";
  int rc = detect_file_type(stream, type + 1, sizeof type - 1);
  const bool cals = std::strcmp(type, ".cal") == 0;
  const int slot = rc < 0 ? rc : slot_alloc();
  if (slot < 0) {
    stream_open(stream, 0, 0);
    return slot;
  }
  TileDecodeFrame f{};
  f.slot = slot;
  f.first_header = 1;
  f.tile_width = info.tile_width;
  f.tile_height = info.tile_height;
  f.image_width = info.width;
  f.image_height = info.height;
  f.tiles_across = int((int64_t(info.width) + info.tile_width - 1) / info.tile_width);
  f.tile_count = info.tile_count;
  f.slot_line = decode_line_to_slot;
  f.decode.slot = slot;
  f.decode.reduce_to = decode_limits().reduce_to;
  f.header = static_cast<uint8_t *>(mem_alloc(kHeaderBuffer));
  rc = f.header ? 0 : IMG_ERR_NO_MEMORY;
  if (f.header) std::memset(f.header, 0, kHeaderBuffer);
  // The tile travels in the page word beside the page number.
  for (int i = 0; i < f.tile_count && rc >= 0; ++i) {
    const int offset = cals ? int(CALS_EMBEDDED_TIFF_OFFSET) : 0;
    rc = read_dispatch_tile(stream, offset, cals ? 0 : page, i, tile_line_sink, &f,
                            tile_header_sink);
  }
  if (rc >= 0 && !f.decode.header) rc = IMG_ERR_BAD_DATA;
  if (rc >= 0) rc = decode_finish_slot(&f.decode);
  decode_release_scratch();
  stream_open(stream, 0, 0);
  mem_free(f.header);
  mem_free(f.band);
  mem_free(f.unpacked);
  if (rc < 0) {
    slot_free(slot);
    return rc;
  }
  return slot;
}

}  // namespace

extern "C" {

KORV_API int IMG_decompress_tiled_bitmap(const char *path, int page) {
  TileInfo info{};
  int rc = IMGLOW_get_tile_info(path, &info, page);
  if (rc < 0) return rc;
  const intptr_t handle = file_open(path, 0);
  if (handle < 0) return int(handle);
  rc = decode_tiled(handle, info, page);
  plat_close_handle(handle);
  return rc;
}

KORV_API int IMG_decompress_tiled_bitmapU(const wchar_t *path, int page) {
  TileInfo info{};
  int rc = IMGLOW_get_tile_infoU(path, &info, page);
  if (rc < 0) return rc;
  const intptr_t handle = file_open_w(path, 0);
  if (handle < 0) return int(handle);
  rc = decode_tiled(handle, info, page);
  plat_close_handle(handle);
  return rc;
}

}  // extern "C"
