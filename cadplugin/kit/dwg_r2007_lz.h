// The two codings under every page of a 2007 binary drawing: the
// Reed-Solomon interleaving of the stored blocks and the 2007 LZ77
// compression of the page data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cadkit {
namespace dwg {

// The largest page the 2007 container expands or de-interleaves (each
// logical section is bounded separately by its caller).
constexpr size_t R2007_MAX_PAGE = size_t(64) << 20;

// Expands `size` compressed bytes into `out` (`out_size` bytes at most) and
// returns the number of bytes written. Throws KitError: kTruncated when an
// instruction or literal run runs past the input, kBadValue for a
// back-reference before the start of the output or an output that would
// exceed `out_size`.
size_t r2007_decompress(const uint8_t *src, size_t size, uint8_t *out, size_t out_size);

// The same into a new buffer that must come out exactly `out_size` bytes
// long (kBadValue when it is shorter).
std::vector<uint8_t> r2007_decompress(const uint8_t *src, size_t size, size_t out_size);

// Gathers the data bytes of `blocks` interleaved Reed-Solomon blocks of 255
// bytes with `data_bytes` data bytes each (239 for system pages and the file
// header, 251 for data pages): byte j of block i is stored at j * blocks + i,
// the parity bytes after all data bytes. The parity is not checked: the data
// bytes are taken as stored. Throws KitError kTruncated when `size` is
// shorter than blocks * 255, kTooLarge past R2007_MAX_PAGE.
std::vector<uint8_t> r2007_deinterleave(const uint8_t *src, size_t size, size_t blocks, size_t data_bytes);

}  // namespace dwg
}  // namespace cadkit
