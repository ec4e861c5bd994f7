// Fuzz target: the TIFF page queries and page moves over a memory stream:
// page count, orientation, a tag, the profile, the private-compression
// probe, and a page extracted, read again and appended to a copy of the
// input. The page and tag asked for come from the input's length.
#include <cstdint>
#include <cstring>

#include "codecs/bilevel/tiff_read.h"
#include "core/image_info.h"
#include "core/memory.h"
#include "core/page_ops.h"
#include "core/readers.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

StreamRecord *memory_over(const uint8_t *data, size_t size, void **block) {
  *block = mem_alloc(size);
  if (!*block) return nullptr;
  std::memcpy(*block, data, size);
  return stream_open(*block, STREAM_MEMORY, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || size > (1 << 20)) return 0;
  void *block = nullptr;
  StreamRecord *stream = memory_over(data, size, &block);
  if (!stream) {
    mem_free(block);
    return 0;
  }
  const int page = int(size % 4);
  const int pages = tiff_page_count(stream);
  if (pages == 0) __builtin_trap();
  stream_seek(stream, 0, 0);
  tiff_orientation(stream);
  stream_seek(stream, 0, 0);
  tiff_orientation_page(stream, page);
  stream_seek(stream, 0, 0);
  int value = 0;
  uint8_t text[64];
  const int tag = 254 + int((data[size - 1] | data[size - 2] << 8) % 300);
  const int got = tiff_get_tag(stream, tag, &value, text, sizeof text, page);
  if (got > int(sizeof text)) __builtin_trap();
  stream_seek(stream, 0, 0);
  int length = 0;
  void *profile = tiff_get_icc_profile(stream, page, &length);
  if (profile && length <= 0) __builtin_trap();
  mem_free(profile);
  stream_seek(stream, 0, 0);
  int w, h, x, y, b;
  tiff_probe_private_compression(stream, &w, &h, &x, &y, &b, page);

  stream_seek(stream, 0, 0);
  int extracted = 0;
  uint8_t *one = tiff_extract_page(stream, page, &extracted);
  if (one) {
    if (extracted < 8) __builtin_trap();
    void *again_block = nullptr;
    StreamRecord *again = memory_over(one, size_t(extracted), &again_block);
    if (again) {
      if (tiff_page_count(again) != 1) __builtin_trap();
      stream_open(again, 0, 0);
    }
    mem_free(again_block);
    // Appended to a growable copy of the input.
    StreamRecord *grown = stream_open_growable(size + size_t(extracted) + 64, int64_t(extracted) + 4096);
    if (grown) {
      if (stream_write(grown, data, int(size)) == int(size)) {
        stream_seek(grown, 0, 0);
        tiff_append_page(grown, one, uint32_t(extracted));
      }
      mem_free(grown->block);
      stream_open(grown, 0, 0);
    }
    mem_free(one);
  }
  stream_open(stream, 0, 0);
  mem_free(block);
  return 0;
}
