// The LZ77 page compression of the 2004-family drawing containers (2004,
// 2010, 2013, 2018): opcodes that mix literal runs with back-references
// into the bytes already written, closed by the end code 0x11.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cadkit {
namespace dwg {

// Decompresses one whole page `src` (`src_size` bytes) into `out`, which
// holds at most `out_capacity` bytes; bytes after the end code are ignored.
// Returns the number of bytes written. Throws KitError: kTruncated when the
// input ends before the end code, kBadValue for a back-reference before the
// first output byte or an opcode that cannot start an instruction, kTooLarge
// when the output would pass `out_capacity`.
size_t lz77_decompress(const uint8_t *src, size_t src_size, uint8_t *out, size_t out_capacity);

// The most bytes `src_size` bytes of input can decompress to: a bound for
// sizing the output of a page whose stated size is not trusted.
size_t lz77_output_bound(size_t src_size);

}  // namespace dwg
}  // namespace cadkit
