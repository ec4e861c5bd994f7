// Run rows: the run-length form of 1-bit rows.
//
// A RunRow is a sequence of int32 words:
//   [0]      record length in bytes, counting this word;
//   [1..]    ascending columns where the colour changes, starting with the
//            start of the first black run (0 when the row begins black), then
//            its end (start of the next white run), and so on; the list ends
//            with the width;
//   then     the width three more times.
// A record whose length would equal the packed row length
// (dib_bytes_per_line(width, 1)) carries one spare word (the width again), so
// a run row can always be told from a packed row by its length.
//
// Packed 1-bit rows are most significant bit first; a 0 bit is black, a 1 bit
// white.
//
// A run-length slot (is_runs 1, compression 99) keeps its run rows back to
// back in the pixel area of its block, after the 40-byte header and the 8-byte
// palette. run_offsets has height + 1 entries, measured from the pixel area;
// run row r (0 = top row) spans [entry r, entry r + 1). Entries after the last
// stored row are 0.
#pragma once

#include <cstdint>
#include <vector>

#include "core/slot.h"

// Header and 1-bit palette in front of the run rows.
constexpr int32_t RUN_AREA_OFFSET = IMG_HEADER_BYTES + 8;

// Largest RunRow of a row of that width, in words: the length word, up to
// width + 1 positions (a row alternating from a black column 0) and three
// closing widths. Buffers for bits_to_runs need this many words.
constexpr int64_t run_row_max_words(int32_t width) { return int64_t(width) + 5; }

// Ends a RunRow whose length word and positions, closed by the width, fill
// out[0 .. words - 1]: the width three more times, the spare word when the
// record would be as long as a packed row, and the length word. Returns
// the length in bytes.
inline int32_t run_row_close(int32_t *out, int64_t words, int32_t width) {
  for (int i = 0; i < 3; ++i) out[words++] = width;
  int64_t bytes = words * 4;
  if (bytes == dib_bytes_per_line(width, 1)) {
    out[words] = width;  // spare word: the record must not look like a packed row
    bytes += 4;
  }
  out[0] = static_cast<int32_t>(bytes);
  return static_cast<int32_t>(bytes);
}

// Writes the RunRow of a packed row of `width` pixels to `out` (room for
// run_row_max_words(width) words) and returns its length in bytes. Reads
// (width + 7) / 8 bytes of the row; padding bits after the width are ignored.
// 0 (nothing written) for width <= 0 or a null pointer.
int32_t bits_to_runs(const uint8_t *row, int32_t *out, int32_t width);

// Whitens dib_bytes_per_line(width, 1) bytes of `row`, then clears every black
// run. `positions` are the words after the length word.
void runs_to_bits(int32_t width, const int32_t *positions, uint8_t *row);

// Clears the black runs [start, end) of `positions` in an existing packed row.
// Stops at the first start at or beyond the width; ends beyond the width are
// clamped. A position below the one before it ends the list, and at most
// width + 1 positions are read, so a malformed list never writes outside the
// row's (width + 7) / 8 bytes.
void runs_clear_row(const int32_t *positions, uint8_t *row, int32_t width);

// Clears `count` bits from bit `first` of a packed row. Nothing for count <= 0
// or first < 0.
void bits_clear_span(int32_t first, int32_t count, uint8_t *row);

// Paints the black runs of one run row into bit `column` of a packed 1-bit
// raster: position p of the run row is raster row `raster + p * stride`
// (down) or `raster - p * stride` (up), stride in bytes. The caller's raster
// must hold the rows for positions 0 .. width - 1 from that base; positions
// are clamped to the width as in runs_clear_row. Nothing for column < 0.
void runs_to_column_down(const int32_t *positions, int32_t width, uint8_t *raster,
                         int32_t column, intptr_t stride);
void runs_to_column_up(const int32_t *positions, int32_t width, uint8_t *raster,
                       int32_t column, intptr_t stride);
// The same two operations for the second rotation path.
void runs_to_column_down_alt(const int32_t *positions, int32_t width, uint8_t *raster,
                             int32_t column, intptr_t stride);
void runs_to_column_up_alt(const int32_t *positions, int32_t width, uint8_t *raster,
                           int32_t column, intptr_t stride);

// RunRow of stored row r (0 = bottom) of a packed 1-bit slot: its length in
// bytes, or IMG_ERR_BAD_DATA for a slot that is not packed 1-bit or a row out
// of range.
int32_t slot_row_bits_to_runs(const ImageSlot *slot, int32_t *out, int32_t r);

// Converts a packed row of `width` pixels and stores it as run row r of a
// run-length slot, growing the block when needed (the growth projects the
// whole area from the bytes of the rows stored so far). Rows normally arrive
// in order from row 0. A row past the next one first fills the rows between
// with white rows; a row already stored is replaced, and when later rows
// follow it and the new record is longer they are moved up and their offsets
// raised, so an earlier row never overwrites its neighbours. 0;
// IMG_ERR_NO_MEMORY when the block cannot grow (rows stored so far stay as
// they were); IMG_ERR_BAD_DATA (nothing written) for a row out of range, a
// width <= 0 or a slot that is not run-length.
int slot_store_row_runs(const uint8_t *row, ImageSlot *slot, int32_t r, int32_t width);

// The RunRow of the first `count` positions of a reader's run row (the words
// after its length word), as bits_to_runs would give for the same pixels:
// empty runs dropped, the list ended at the first position that reaches the
// width or falls below the one before it (at most width + 1 read), then
// closed by the width. `out` holds run_row_max_words(width) words; the
// length in bytes is returned (0 for width <= 0).
int32_t runs_normalise(const int32_t *positions, int64_t count, int32_t *out, int32_t width);

// The room slot_store_row_runs makes before it stores run row r at byte
// `place` of the run area: `need` bytes there, the block grown as the rows
// stored so far project. *capacity is the area's size as last looked up
// (-1 when not yet) and is kept up to date, so that a caller storing row
// after row looks the block's size up only when it grows. 0 or
// IMG_ERR_NO_MEMORY (the slot as it was).
int runs_area_make_room(ImageSlot *slot, int64_t place, int32_t r, int64_t need, int64_t *capacity);

// slot_store_row_runs for a row that comes as positions: stores their
// runs_normalise record of the slot's width without going through bits.
int slot_store_run_record(const int32_t *positions, int64_t count, ImageSlot *slot, int32_t r);

// Makes the run area of a run-length slot hold `bytes` more (at most what
// the rows from r on can take, plus a margin) after the rows stored before
// row r, for a decoder that knows about how much its rows will need: one
// block of that size instead of growing row by row. Nothing when the area
// holds that already, or when rows before r are missing. 0,
// IMG_ERR_NO_MEMORY (the slot stays as it was) or IMG_ERR_BAD_DATA.
int slot_reserve_run_rows(ImageSlot *slot, int32_t r, int64_t bytes);

// Stores `count` packed rows of the slot's width, `stride` bytes apart, as
// run rows r, r + 1, ... of a run-length slot, each as slot_store_row_runs
// would (every bit inverted first when `invert`). Rows that come next in
// order are appended with the run area's size looked up once per growth,
// not once a row. 0, IMG_ERR_NO_MEMORY (the rows before stay stored), or
// IMG_ERR_BAD_DATA (nothing written) for rows out of range or a slot that
// is not run-length.
int slot_append_bits_rows(ImageSlot *slot, int32_t r, const uint8_t *rows, int32_t count,
                          size_t stride, bool invert);

// The positions (the words after the length word, closed by the width) of
// run row r (0 = top) of a run-length slot, copied into `words`; a row that
// leaves the run area or does not ascend reads as a white row.
const int32_t *slot_run_positions(const ImageSlot *slot, int32_t r, std::vector<int32_t> &words);

// Writes the packed rows of a run-length slot (bottom-up, bytes_per_line at
// 1 bit each) to `pixels`. A run row whose extent leaves the run area or
// whose positions do not ascend to the slot's width is written white.
// Returns the number of rows written white.
int32_t runs_slot_to_packed_rows(const ImageSlot *slot, uint8_t *pixels);
