// Fuzz target: the tiled decode of a TIFF page, through the file entries
// (tile query, tiled test, tiled decode) over an in-memory file. The page
// asked for comes from the input's length. A decoded image has the size the
// tile query gave.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "korvex.h"

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 20;

// The input as a file of its own; its name, or null.
const char *as_file(const uint8_t *data, size_t size) {
  static int fd = memfd_create("fuzz_tiled", 0);
  static char path[64];
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return nullptr;
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || size > (1 << 18)) return 0;
  const char *path = as_file(data, size);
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
