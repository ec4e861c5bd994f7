// Shared harness of the CCITT decoder fuzz targets: the first five bytes
// choose the compression value, width, rows, photometric, fill order and
// resolution; the rest is the code, read from a memory stream or from a
// buffer of exactly its size. The sink checks every row it is given.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/bilevel/ccitt_decode.h"
#include "codecs/bilevel/ccitt_decode_internal.h"
#include "core/memory.h"
#include "core/slot.h"
#include "core/stream.h"

namespace ccitt_fuzz {

struct Sink {
  int32_t width;
  int32_t packed;
  int64_t rows;
  int32_t max_index;
};

inline int check_row(const uint8_t *row, void *user, int r, int length) {
  auto *s = static_cast<Sink *>(user);
  if (r < 0 || r > s->max_index) abort();
  ++s->rows;
  if (length == s->packed) {
    volatile uint8_t sum = 0;
    for (int i = 0; i < length; ++i) sum = uint8_t(sum + row[i]);
    return 0;
  }
  // A run row: its own length, ascending positions inside the row, closed
  // by the width.
  if (length < 16 || (length & 3)) abort();
  const int32_t *w = reinterpret_cast<const int32_t *>(row);
  int words = length / 4;
  if (w[0] != length) abort();
  int i = 1;
  int32_t prev = -1;
  for (; i < words && w[i] < s->width; ++i) {
    if (w[i] < prev || w[i] < 0) abort();
    prev = w[i];
  }
  if (i >= words || w[i] != s->width) abort();
  return 0;
}

inline int run(const uint8_t *data, size_t size, CcittDecoder decoder, const int *compressions,
               int compression_count) {
  if (size < 5 || size > (1 << 20)) return 0;
  TiffPageInfo page{};
  page.compression = compressions[data[0] % compression_count];
  page.width = uint32_t(((data[1] << 8) | data[2]) % 3000 + 1);
  page.height = uint32_t(data[3] % 200 + 1);
  page.photometric = data[4] & 1;
  page.fill_order = data[4] & 2 ? 2 : 1;
  page.predictor = data[4] & 4 ? 99 : 1;
  if (data[4] & 8) {
    page.x_resolution = 204;
    page.y_resolution = 98;
  }
  int rows = int(page.height) - (data[4] >> 5);
  int first = data[4] >> 6;
  const uint8_t *code = data + 5;
  size_t n = size - 5;
  Sink sink{int32_t(page.width), dib_bytes_per_line(int32_t(page.width), 1), 0,
            int32_t(page.height) * 2};
  int (*decode)(uint8_t *, int, int, TiffPageInfo *, StreamRecord *, LineSink, void *) =
      decoder == CCITT_DECODER_G4      ? ccitt_decode_g4
      : decoder == CCITT_DECODER_G3_2D ? ccitt_decode_g3_2d
                                       : ccitt_decode_g3_1d;
  if (ccitt_reads_buffer(decoder, page.compression)) {
    std::vector<uint8_t> buffer(code, code + n);
    page.strip_byte_counts = uint32_t(n);
    decode(buffer.data(), rows, first, &page, nullptr, check_row, &sink);
  } else {
    void *block = mem_alloc(n ? n : 1);
    if (!block) return 0;
    if (n) std::memcpy(block, code, n);
    StreamRecord *stream = stream_open(block, STREAM_MEMORY, 0);
    std::vector<uint8_t> window(IO_BLOCK_SIZE);
    decode(window.data(), rows, first, &page, stream, check_row, &sink);
    stream_open(stream, 0, 0);
    mem_free(block);
  }
  return 0;
}

}  // namespace ccitt_fuzz
