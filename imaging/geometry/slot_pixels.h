// Building blocks shared by the geometry and pixel-format operations: a new
// bitmap is built beside the slot's own and installed only when it is whole,
// so a failure or a stop leaves the slot as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/slot.h"

// Positions (all below the width, strictly ascending) of run row r
// (0 = top) of a run-length slot. A record that leaves the run area or whose
// positions do not ascend ends early, so a damaged row reads as white from
// that point. `out` holds slot->width + 2 words; the count is returned.
int32_t pix_run_row_bounds(const ImageSlot *slot, int32_t r, int32_t *out);
// The same positions where they lie in the slot's block: their count, and
// *positions (null for none).
int32_t pix_run_row_view(const ImageSlot *slot, int32_t r, const int32_t **positions);

// Writes a RunRow record of `count` positions (each below the width,
// ascending) to `out` (room for count + 6 words): the positions, the width
// four times and the spare word when the length would equal the packed row
// length. Returns the record length in bytes.
int32_t pix_run_record(const int32_t *bounds, int32_t count, int32_t width, int32_t *out);
// The same for positions already in place at out + 1.
int32_t pix_run_close(int32_t *out, int32_t count, int32_t width);

// The RunRow record of a packed 1-bit row of `width` pixels (white = set
// bit), as bits_to_runs writes it, found 64 pixels at a time. `out` holds
// run_row_max_words(width) words; reads (width + 7) / 8 bytes. Returns the
// record length in bytes.
int32_t pix_packed_to_runs(const uint8_t *row, int32_t width, int32_t *out);

// Whitens the (width + 7) / 8 bytes of a packed row and clears the black
// runs of `bounds` (count positions, each below the width, ascending; an
// odd count ends with black to the right edge).
void pix_runs_to_packed(const int32_t *bounds, int32_t count, int32_t width, uint8_t *row);

// Copies top row r of a slot into `row` as a packed row of bytes_per_line
// bytes; run rows are expanded. 0, or IMG_ERR_BAD_DATA when the row does not
// lie in the slot's block.
int pix_top_row(const ImageSlot *slot, int32_t r, uint8_t *row);

// Whether a packed slot's rows lie inside its block (always true for a block
// whose size is not known) and a run slot has its table.
bool pix_slot_sound(const ImageSlot *slot);

// Asks the system to back a large fresh block with huge pages where it can
// (fewer page faults while it is first written); a hint only.
void pix_advise_large(void *block, size_t bytes);

// A new packed block with the header (and `palette_bytes` of palette) of
// `from`, set to the given geometry and depth; the pixel area is filled with
// `fill` (-1 leaves it unset). Null when memory runs out.
BitmapHeaderBlock *pix_new_packed(const BitmapHeaderBlock *from, int32_t palette_bytes,
                                  int32_t width, int32_t height, int bits, int fill);

// Replaces the slot's bitmap by a packed block of that geometry, releasing
// the old bitmap and any run row table.
void pix_install_packed(ImageSlot *slot, BitmapHeaderBlock *dib);

// Drops the window/level switch and tables of a slot.
void pix_drop_window_level(ImageSlot *slot);

// Collects run records for a new run-length bitmap, then installs it.
class RunBlockBuilder {
 public:
  RunBlockBuilder() = default;
  ~RunBlockBuilder();
  RunBlockBuilder(const RunBlockBuilder &) = delete;
  RunBlockBuilder &operator=(const RunBlockBuilder &) = delete;

  // Header and palette come from `from`; width and height are the new ones.
  // `estimate` is the expected size of all records. false when out of memory.
  bool begin(const BitmapHeaderBlock *from, int32_t width, int32_t height, int64_t estimate);
  // Appends the next row's record (its length is word 0). false when out of
  // memory or when more rows arrive than the height.
  bool add(const int32_t *record);
  // Appends the runs of a packed row of the new width.
  bool add_packed(const uint8_t *row);
  // Room for the next record of up to `bytes` bytes, written in place and
  // then appended with commit(); null when out of memory.
  int32_t *reserve(int64_t bytes);
  bool commit();
  int32_t rows() const { return rows_; }
  // Installs the block and table into the slot (all rows must be added).
  void install(ImageSlot *slot);

 private:
  uint8_t *block_ = nullptr;
  int32_t *offsets_ = nullptr;
  int32_t *scratch_ = nullptr;
  int64_t capacity_ = 0;  // bytes of the run area
  int64_t used_ = 0;
  int32_t width_ = 0, height_ = 0, rows_ = 0;
};
