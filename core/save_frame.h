// The save road: the frame handed to writers, the row sources, the writer
// contract, the extension map and the dispatch by format code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvex.h"

struct StreamRecord;
struct ImageSlot;

// Every format writer: (stream, header copy, row source, frame) -> 0 or more,
// or a negative code. Width, height, bits and palette come from the header.
typedef int (*WriterEntry)(StreamRecord *stream, const BitmapHeaderBlock *header,
                           RowSource source, SaveFrame *frame);
// Writers that serve several codes take a variant number as well.
typedef int (*WriterVariantEntry)(StreamRecord *stream, const BitmapHeaderBlock *header,
                                  RowSource source, SaveFrame *frame, int variant);

// Bytes a run-source buffer must hold for a saved image `width` pixels wide:
// the longest RunRow plus its spare word.
constexpr int64_t save_run_buffer_bytes(int32_t width) { return (int64_t(width) + 6) * 4; }

// Packed row source. Row `row` counts from the top of the crop rectangle;
// `length` bytes are delivered (bytes past the stored row are zero). 1- and
// 4-bit rows start at the crop's first pixel. 0, IMG_ERR_BAD_DATA for a row
// outside the crop, IMG_ERR_NO_MEMORY, or the status-bar callback's answer.
int save_row_fetch(SaveFrame *frame, uint8_t *buffer, int row, int length);
// The same row without a copy, for a writer whose source is save_row_fetch:
// *row_out points at the `length` stored bytes that save_row_fetch would
// deliver, or is null when the row needs work (lookup table, a crop that
// starts inside a byte, run rows, a short stored row) and must be fetched
// instead. The result is save_row_fetch's, the status-bar report included.
// The bytes stay valid, and must not be written, while the frame lives.
int save_row_view(SaveFrame *frame, int row, int length, const uint8_t **row_out);
// Run source: a RunRow of the crop window (its byte length) for run-length
// slots, the packed row (0) for packed 1-bit slots, and for deeper slots the
// row thresholded to 1 bit as a RunRow whose first word is 0. The buffer
// must hold save_run_buffer_bytes(crop width) bytes, and `length` bytes.
int save_row_fetch_runs(SaveFrame *frame, uint8_t *buffer, int row, int length);

// The writer of a format code: its result, IMG_ERR_UNKNOWN for a code
// without a writer.
int save_dispatch(StreamRecord *stream, const BitmapHeaderBlock *header, int code,
                  RowSource source, SaveFrame *frame);
// true when the code has a writer in this build.
bool save_code_has_writer(int code);

// Format code of a file name's extension (the text after the last dot of
// the last path component, compared exactly), -1 when none is known.
int save_code_of_path(const char *path);
// Codes whose writers add a page to an existing file.
bool save_code_is_multipage(int code);
// Whether a save of `code` from a slot of `bits` uses the run source; the
// memory entries have their own list.
bool save_code_uses_runs(int code, int bits, bool memory_entry);
// Initial size and growth step of the block IMG_save_mem makes when the
// caller gives neither.
void save_mem_estimate(int32_t width, int32_t height, int32_t bits, int code, int64_t *size,
                       int64_t *growth);

// The state one save call builds: frame, header copy and lookup table.
struct SaveJob {
  SaveFrame frame;
  BitmapHeaderBlock *header;  // 40 + 1024 bytes, the size of the crop
  uint8_t lut[256];
  RowSource source;
};
// Builds the job for a slot: IMG_ERR_HANDLE, IMG_ERR_EMPTY_RECT for an
// empty crop, IMG_ERR_NO_MEMORY, or 0.
int save_job_begin(SaveJob *job, int handle, int code, bool memory_entry);
void save_job_end(SaveJob *job);
// Builds the job, runs the writer for `code` on `stream` and releases it.
int save_slot_to_stream(int handle, StreamRecord *stream, int code, bool memory_entry);

// Adds to the existing file at `path` through `write`, which gets a file
// stream at offset 0; when it fails the file is cut back to its old length.
// The write's result, or IMG_ERR_CREATE when the file cannot be opened.
int save_file_append(const char *path, int (*write)(StreamRecord *stream, void *user), void *user);

// ---- Services the save road shares with display and processing ----------
// The slot's display and save lookup table from its gamma, contrast and
// brightness.
void slot_build_display_lut(const ImageSlot *slot, uint8_t table[256]);
// Maps blue, green and red of `count` palette entries through the table.
void palette_apply_lut(PaletteEntry *palette, int count, const uint8_t table[256]);
// Renders the black runs of `positions` (a RunRow's words after the length
// word, ended by a position at or beyond the source width) that lie inside
// [window_start, window_start + window_width) into `row`, shifted to the
// window and scaled by `step` (16.16); `scratch` holds window_width + 4
// words. The caller whitens the row first.
void scale_runs_row_window(int32_t out_width, const int32_t *positions, int32_t *scratch,
                           uint8_t *row, int64_t step, int32_t window_width,
                           int32_t window_start);
