// The body of the fuzz targets of one reader: inputs that detection gives
// to another reader are passed over, the rest are decoded through the road
// into a slot from memory (page `page`).
#pragma once

#include <cstdint>
#include <cstring>

#include "core/detect.h"
#include "core/memory.h"
#include "core/stream.h"
#include "korvex.h"

namespace road_fuzz {

// A block of the library's own holding the input, or null when the input
// is empty or longer than the harnesses take.
inline void *copy_block(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1 << 20)) return nullptr;
  void *block = mem_alloc(size);
  if (block) std::memcpy(block, data, size);
  return block;
}

// The block holding the input when detection names `type`, else null.
inline void *block_of_type(const uint8_t *data, size_t size, const char *type) {
  void *block = copy_block(data, size);
  if (!block) return nullptr;
  StreamRecord *s = stream_open(block, STREAM_MEMORY, 0);
  char found[16] = {};
  bool ours = s && detect_file_type(s, found, sizeof found) >= 0 && std::strcmp(found, type) == 0;
  if (s) stream_open(s, 0, 0);
  if (!ours) {
    mem_free(block);
    return nullptr;
  }
  return block;
}

inline void decode(void *block, int page) {
  int handle = IMG_decompress_bitmap_mem(block, page);
  if (handle >= 0) IMG_delete_bitmap(handle);
}

}  // namespace road_fuzz
