// Fuzz target: the TIFF reader over a memory stream, with sinks that bound
// the image, check every row index and read every byte of every row; the
// page argument (page, tile, sample selector) and a tag query are chosen by
// the input's length.
#include <cstdint>

#include "codecs/bilevel/tiff_read.h"
#include "core/image_info.h"
#include "core/readers.h"
#include "core/stream.h"
#include "fuzz/reader_fuzz.h"
#include "fuzz/reader_sinks.h"
#include "korvex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || size > (1 << 20)) return 0;
  reader_fuzz::Input input(data, size);
  StreamRecord *stream = input.get();
  if (!stream) return 0;
  uint32_t first = 0;
  switch (size % 4) {
    case 1: first = READER_PAGE_FLAG | 1; break;                  // page 1
    case 2: first = READER_PAGE_FLAG | (1u << 16); break;         // tile 1
    case 3: first = 0xFFFFFFFFu; break;                           // sample selector 1
    default: break;
  }
  reader_sinks::Seen seen;
  tiff_read(first, reader_sinks::line_sink, &seen, reader_sinks::header_sink, stream);
  stream_seek(stream, 0, 0);
  int value = 0;
  uint8_t text[64];
  tiff_get_tag(stream, 256 + int(size % 80), &value, text, sizeof text, int(size % 3));
  return 0;
}
