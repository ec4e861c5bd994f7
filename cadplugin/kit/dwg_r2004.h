// Pieces of the 2004-family drawing container that tests and tools share
// with the reader: the two checksums and the file header's scrambling.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cadkit {
namespace dwg {

// The checksum of page map, section map and data pages: two running sums
// modulo 65521 from `seed`, folded every 0x15B0 bytes.
uint32_t r2004_page_checksum(uint32_t seed, const uint8_t *p, size_t n);

// The CRC-32 (reflected, polynomial 0xEDB88320) of the file header.
uint32_t r2004_header_crc(const uint8_t *p, size_t n);

// Scrambles or unscrambles (the same XOR) the 0x6C bytes at 0x80 of the
// file header with the sequence of the multiply-add generator seeded with 1.
void r2004_scramble_header(uint8_t *p, size_t n);

}  // namespace dwg
}  // namespace cadkit
