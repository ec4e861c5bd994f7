// Fuzz target: the IOCA and MO:DCA reader over a memory stream (page 0 or
// 1 by the input's length), its page count, orientation queries and the
// page geometry of the ABIC fallback; then the decode road into a slot.
#include <cstdint>
#include <cstring>

#include "core/image_info.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/stream.h"
#include "fuzz/reader_sinks.h"
#include "korvex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  void *block = mem_alloc(size);
  if (!block) return 0;
  std::memcpy(block, data, size);
  StreamRecord *stream = stream_open(block, STREAM_MEMORY, 0);
  bool small = false;  // page 0 read within the sinks' bounds
  if (stream) {
    const int page = int(size % 3 == 1);
    reader_sinks::Seen seen;
    const int rc = ioca_read(page ? READER_PAGE_FLAG | uint32_t(page) : 0, reader_sinks::line_sink,
                             &seen, reader_sinks::header_sink, stream);
    small = rc >= 0 && seen.height > 0 && page == 0;
    stream_seek(stream, 0, 0);
    ioca_page_count(stream);
    stream_seek(stream, 0, 0);
    modca_orientation(stream);
    stream_seek(stream, 0, 0);
    modca_orientation_page(stream, page);
    stream_seek(stream, 0, 0);
    int w, h, x, y, kind;
    ioca_page_info(stream, &w, &h, &x, &y, &kind, page);
    stream_open(stream, 0, 0);
  }
  // The road only for data that the IOCA and MO:DCA probes take (the target
  // stays on these readers) and whose page 0 the bounded sinks took.
  const bool ours = data[0] == 0x5A || data[0] == 0x70 || (size > 2 && data[2] == 0xD3) ||
                    (size > 2 && data[0] == '0' && data[1] == '0' && data[2] == '0');
  if (ours && small && size % 5 == 0) {
    const int handle = IMG_decompress_bitmap_mem(block, 0);
    if (handle >= 0) IMG_delete_bitmap(handle);
  }
  mem_free(block);
  return 0;
}
