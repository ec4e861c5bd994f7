// The callbacks through which every reader delivers an image, and the
// core's own sinks that store it in a slot.
#pragma once

#include <cstdint>

#include "korvex.h"

struct StreamRecord;
struct ImageSlot;

typedef IMG_HeaderSink HeaderSink;
typedef IMG_LineSink LineSink;

// Bit 31 of a reader's first argument: the low bits are a page number and the
// stream already stands at the image's offset.
constexpr uint32_t READER_PAGE_FLAG = 0x80000000u;
// The readers keep the page number in the low 16 bits of the page word
// (bits 16-30 hold their own fields: a TIFF tile, a drawing's layer); a
// larger page number is no page of any file.
constexpr int READER_PAGE_MAX = 0xFFFF;
// Tile numbers the page word carries in bits 16-29.
constexpr int READER_TILE_MAX = 0x3FFF;

// Every format reader: (offset, or page | READER_PAGE_FLAG, line sink, user
// pointer, header sink, stream) -> 0 or more, or a negative result code.
typedef int (*ReaderEntry)(uint32_t first, LineSink line, void *user, HeaderSink header,
                           StreamRecord *stream);

struct DecodeFrame {
  const BitmapHeaderBlock *header;
  int slot;
  // 1 after the header; 0 when the first row given to a run-length slot was
  // the bottom row (the slot is flipped at the end), else 2.
  int row_order;
  // Run-length slots: run rows stored so far (they are stored in order).
  int row_counter;
  int reduce_to;
};

// Process-wide decode settings.
struct DecodeLimits {
  int reduce_to;                       // 0, 1, 4 or 8
  int limit_width, limit_height;       // decode size limit, 0 = none
  int rect_x, rect_y, rect_width, rect_height;  // decode rectangle, all 0 = none
};
DecodeLimits &decode_limits();

// The slot-filling sinks.
int decode_header_to_slot(const BitmapHeaderBlock *header, void *frame);
int decode_line_to_slot(const uint8_t *row, void *frame, int row_index, int length);
// For a reader whose rows go to `line`: the slot's own storage of row
// `row_index` when `line` is decode_line_to_slot and would store a row of
// `length` bytes as it comes (no reduction, size limit, rectangle or run
// rows) and `length` is the stored row's, else null. A reader may build
// the row there, writing at most `length` bytes; it still hands that
// pointer to the sink, which then has nothing to copy.
uint8_t *decode_row_target(LineSink line, void *frame, int row_index, int length);
// For a reader of packed 1-bit rows of `width` pixels: true when `line` is
// decode_line_to_slot and its slot keeps rows of that width, the header's,
// as run rows, whole (no size limit or rectangle), so that
// decode_store_bit_rows may take them.
bool decode_takes_bit_rows(LineSink line, void *frame, int64_t width);
// Room for about `bytes` of run rows after the rows stored so far in such a
// frame's slot (slot_reserve_run_rows). 0 or a negative result.
int decode_reserve_bit_rows(void *frame, int64_t bytes);
// Rows r .. r + count - 1 of such a frame, packed, `stride` bytes apart,
// every bit inverted first when `invert`: stored as decode_line_to_slot
// stores each one (progress reported a row, rows passed over stored white,
// rows that come again dropped), without the row copies of the general
// sink. 0 or a negative result (rows before it stay stored).
int decode_store_bit_rows(void *frame, const uint8_t *rows, int r, int count, size_t stride,
                          bool invert);
// A reader's road for run rows straight into the run area of the slot
// that decode_line_to_slot fills, without a record built for the sink and
// checked again there.
struct RunRowTarget {
  DecodeFrame *frame = nullptr;
  ImageSlot *slot = nullptr;
  int32_t width = 0;
  int64_t capacity = -1;  // bytes the run area holds, as last looked up (-1: not yet)
  int32_t row = -1;      // the slot row of the place handed out, -1 none
  int64_t place = 0;     // its offset in the run area
};
// Whether `line` is decode_line_to_slot filling a run-length slot that
// stores a reader's run rows of `width` as they come (no size limit or
// rectangle); sets up *target when it is.
bool decode_run_target(LineSink line, void *frame, int32_t width, RunRowTarget *target);
// Stores row `row_index` exactly as decode_line_to_slot stores a run record
// whose positions are a 0 (when `lead_zero`) and then `count` ascending
// elements, all below the width, closed by the width. Returns what the sink
// would (0, or a negative result), or 1 when the row is not the next one of
// the slot in order (nothing done: deliver it to the sink).
int decode_run_target_store(RunRowTarget *target, int row_index, bool lead_zero,
                            const int32_t *elements, int32_t count);
// The two halves of decode_run_target_store for a reader that builds the
// record in place: the start of `words` words of the run area where the
// record of row `row_index` goes (null, *rc 1 when the row is not the next
// one of the slot in order; null, *rc negative for the sink's refusal or a
// failed growth), valid until the next call of either; then the record's
// length in bytes once it is there. The run area may move with each place.
int32_t *decode_run_target_place(RunRowTarget *target, int row_index, int64_t words, int *rc);
void decode_run_target_commit(RunRowTarget *target, int32_t bytes);
// The start of the run area, for offsets of records placed before.
int32_t *decode_run_target_area(const RunRowTarget *target);
// Ends a decode into a slot: run rows that never arrived are stored white.
// 0 or IMG_ERR_NO_MEMORY.
int decode_finish_slot(DecodeFrame *frame);
// Releases the per-thread row buffers of the line sink.
void decode_release_scratch();

// Reduces one row of `header` (its own width and depth) to `target` bits
// (8 from 24/32, 4 from 8 and more, 1 from 4 and more) by ordered dither with
// row r & 7 of the threshold matrix. `out` holds
// dib_bytes_per_line(width, target) bytes. 0, or IMG_ERR_DEPTH for a pairing
// that is not a reduction.
int reduce_row(const BitmapHeaderBlock *header, const uint8_t *row, uint8_t *out, int target,
               int r);
// Row r & 7 of the 8 x 8 ordered-dither threshold matrix.
const uint8_t *dither_threshold_row(int r);

// Palette kinds readers ask for: "tiff", "332", "targa", "pcx", "dither".
void palette_build(BitmapHeaderBlock *header, const char *kind);
void dither_palette_entry(int index, uint8_t *blue, uint8_t *green, uint8_t *red);
// The dither mode of the colour reduction; 1 at start.
int &dither_mode();

// 4-byte pixels to blue, green, red: compression 200 copies the first three
// bytes, any other value converts C, M, Y, K. dst may equal src.
void cmyk_to_rgb_row(const uint8_t *src, uint8_t *dst, int src_length, uint32_t compression);

// ---- The decode road -------------------------------------------------------

// Detects the type of the data at `offset` and calls its reader. A page
// past READER_PAGE_MAX is IMG_ERR_PAGE, except for the document plug-ins,
// which take the whole number.
int read_dispatch(StreamRecord *stream, int64_t offset, int page, LineSink line, void *user,
                  HeaderSink header);
// The same for tile `tile` (0..READER_TILE_MAX) of page `page`: the road of
// the tiled decode, which puts the tile into bits 16-29 of the page word.
int read_dispatch_tile(StreamRecord *stream, int64_t offset, int page, int tile, LineSink line,
                       void *user, HeaderSink header);
// The reader of a type name (without the dot), null for a type that has no
// reader in this build. *special receives IMG_ERR_COMPOUND for "cff", else
// IMG_ERR_UNKNOWN, for the caller to answer when the result is null.
ReaderEntry reader_for_type(const char *type, int *special);
// Number of pages of the data at the stream's position; never more than
// the page word can address.
int page_count_dispatch(StreamRecord *stream);
// Decodes a page that its reader handed back (-27) through the ABIC plug-in.
int decode_fallback(StreamRecord *stream, int page);
int abic_decode_to_slot(StreamRecord *stream, int width, int height, int x_dpi, int y_dpi,
                        int bits);
// Decodes into a new slot through the core's sinks: the slot, or an error
// (the slot is then released). The stream stays open.
int decode_stream_to_slot(StreamRecord *stream, int64_t offset, int page);

// The four document routing switches of the letters "T", "U", "V", "W".
uint8_t *office_route_flags();

// ---- Progress --------------------------------------------------------------

// Calls the status-bar callback with (its user value, count) when the status
// bar is on: its answer, or 0 when it is off.
int statusbar_report(int count);
bool statusbar_is_on();
// Switches the status bar off for its lifetime and restores it afterwards.
class StatusBarPause {
 public:
  StatusBarPause();
  ~StatusBarPause();
  StatusBarPause(const StatusBarPause &) = delete;
  StatusBarPause &operator=(const StatusBarPause &) = delete;

 private:
  bool was_on_;
};

// Reports `value` to the status bar (a negative answer is returned at once),
// then copies `length` bytes of row to offset r * length of buffer.
int row_store_progress(const uint8_t *row, uint8_t *buffer, int r, int length, int value);

// Replaces run row r of a run-length slot by the runs of a packed 1-bit row.
// 0, IMG_ERR_NO_MEMORY, or IMG_ERR_BAD_DATA for a slot or row it cannot take.
int slot_replace_run_row(ImageSlot *slot, const uint8_t *row, int r);
