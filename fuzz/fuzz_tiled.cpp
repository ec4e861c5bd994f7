// Fuzz target: the tiled decode of a TIFF page, through the file entries
// (tile query, tiled test, tiled decode) over an in-memory file. The page
// asked for comes from the input's length. A decoded image has the size the
// tile query gave.
#include <cstdint>

#include "fuzz/memory_file.h"
#include "korvex.h"

constexpr int64_t kMaxPixels = int64_t(1) << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || size > (1 << 18)) return 0;
  const char *path = memory_file::path_of(data, size);
  if (!path) return 0;
  const int page = int(size % 3 == 2);
  IMGLOW_is_tiled_image(path);
  TileInfo info{};
  if (IMGLOW_get_tile_info(path, &info, page) < 0) return 0;
  if (info.width <= 0 || info.height <= 0 || info.tile_width <= 0 || info.tile_height <= 0 ||
      info.tile_count <= 0)
    __builtin_trap();
  if (int64_t(info.width) * info.height > kMaxPixels) return 0;
  const int slot = IMG_decompress_tiled_bitmap(path, page);
  if (slot >= 0) {
    int w = 0, h = 0, bits = 0;
    IMG_bitmap_info(slot, &w, &h, &bits);
    if (w != info.width || h != info.height) __builtin_trap();
    IMG_delete_bitmap(slot);
  }
  return 0;
}
