// Fuzz target: the JEDMICS reader over a memory stream, one tile (chosen by
// the input's length) at a time, and its tile query; then the tiled decode
// of the whole image from an in-memory file.
#include <cstdint>

#include "core/image_info.h"
#include "core/readers.h"
#include "core/stream.h"
#include "fuzz/memory_file.h"
#include "fuzz/reader_fuzz.h"
#include "fuzz/reader_sinks.h"
#include "korvex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || size > (1 << 20)) return 0;
  {
    reader_fuzz::Input input(data, size);
    if (StreamRecord *stream = input.get()) {
      const uint32_t tile = uint32_t(size % 7);
      reader_sinks::Seen seen;
      jedmics_read(tile ? READER_PAGE_FLAG | tile << 16 : 0, reader_sinks::line_sink, &seen,
                   reader_sinks::header_sink, stream);
      stream_seek(stream, 0, 0);
      int w = 0, h = 0;
      jedmics_tile_info(stream, &w, &h);
    }
  }
  if (size % 3 == 0) {
    const char *path = memory_file::path_of(data, size);
    TileInfo info{};
    if (path && IMGLOW_get_tile_info(path, &info, 0) >= 0 &&
        int64_t(info.width) * info.height <= reader_sinks::kMaxPixels) {
      const int slot = IMG_decompress_tiled_bitmap(path, 0);
      if (slot >= 0) IMG_delete_bitmap(slot);
    }
  }
  return 0;
}
