// Shared parts of the document-imaging and raw fax writers: the depth check
// and the header bytes laid out before the CCITT code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvex.h"

struct StreamRecord;

// 0 for a 1-bit image, IMG_ERR_DEPTH for any other depth.
inline int doc_bilevel_only(const BitmapHeaderBlock *header) {
  return header && header->bits == 1 ? 0 : IMG_ERR_DEPTH;
}

// A little-endian field of `width` bytes (1, 2 or 4) at `at` of a header.
inline void doc_put_le(uint8_t *header, size_t at, uint32_t value, int width) {
  for (int k = 0; k < width; ++k) header[at + size_t(k)] = uint8_t(value >> (8 * k));
}

// Writes the n header bytes: 0, or IMG_ERR_WRITE on a short write.
int doc_write_header(StreamRecord *stream, const uint8_t *bytes, int n);
