// PCX images and the DCX container of PCX pages.
#pragma once

#include <cstdint>

struct StreamRecord;

constexpr int PCX_HEADER_BYTES = 128;
constexpr uint32_t DCX_MAGIC = 0x3ADE68B1u;
// The table a new DCX file gets: the magic and 100 page offsets.
constexpr int DCX_TABLE_BYTES = 404;

// Page offsets of a DCX table at `base`: the number of pages (up to
// `capacity`) whose offsets were read into `offsets`, with the table's room
// (entries before the first page's data, the terminator's included) in
// *room. IMG_ERR_BAD_DATA without the magic, IMG_ERR_READ when nothing can
// be read.
int dcx_read_table(StreamRecord *s, int64_t base, uint32_t *offsets, int capacity, int *room);

// Run-length codes of one plane line into `out` (2 x length bytes at
// most): runs of 1 to 63 equal bytes, a single byte below 0xC0 as itself.
// The number of bytes written.
int64_t pcx_encode_line(const uint8_t *line, int64_t length, uint8_t *out);
