// The TIFF reader's pieces: directory helpers, page header, strip decoders
// and the row sink that turns the file's sample layout into bitmap rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/bilevel/tiff_page_info.h"
#include "core/decode_frame.h"

struct StreamRecord;

// Entry types.
enum TiffType : uint16_t {
  TIFF_BYTE = 1,
  TIFF_ASCII = 2,
  TIFF_SHORT = 3,
  TIFF_LONG = 4,
  TIFF_RATIONAL = 5,
  TIFF_SBYTE = 6,
  TIFF_UNDEFINED = 7,
};

constexpr uint16_t TIFF_MARK_II = 0x4949;
constexpr uint16_t TIFF_MARK_MM = 0x4D4D;
// Entry buffer of the reader: the largest directory it accepts.
constexpr int TIFF_MAX_ENTRIES = 550;

// Layout of the coded rows one plane of a page holds.
struct TiffRowLayout {
  int64_t row_bytes;    // bytes of one coded row
  int32_t planes;       // planes decoded one after the other
  int32_t unit_rows;    // image rows one coded row covers (YCbCr 2x2: 2)
  int32_t plane_rows;   // coded rows of one plane
  int32_t strip_rows;   // coded rows of a full strip
  uint32_t strips_per_plane;
};
// What every strip decoder hands to tiff_row_sink.
struct TiffRowSink {
  LineSink line;
  void *user;
  TiffPageInfo *page;
  uint8_t *scratch;  // conversion buffer of the sink
  size_t scratch_size;
  TiffRowLayout layout;  // the page's, once layout_ready is set
  int layout_ready;
};

#pragma GCC visibility push(hidden)
extern "C" {

void tiff_swap16_if_mm(uint16_t *values, int byte_order, int count);
void tiff_swap32_if_mm(uint32_t *values, int byte_order, int count);
void tiff_swap_ifd_entries(TiffIfdEntry *entries, int byte_order, int count);
int tiff_read_tag_value(const TiffIfdEntry *entry, int byte_order, StreamRecord *stream,
                        TiffPageInfo *page);
int tiff_parse_ifd(const TiffIfdEntry *entries, TiffPageInfo *page, int byte_order, int count,
                   StreamRecord *stream);
int64_t tiff_strip_seek(StreamRecord *stream, uint32_t strip, TiffPageInfo *page);
void tiff_page_header(TiffPageInfo *page, BitmapHeaderBlock *header);
int tiff_read_colormap(uint32_t offset, BitmapHeaderBlock *header, StreamRecord *stream,
                       TiffPageInfo *page);

int tiff_row_sink(const uint8_t *row, void *context, int index, int length);
void lab_to_rgb(const uint8_t *lab, uint8_t *bgr);
// The header sink of a JPEG strip's decoder (`user` the TiffRowSink): a frame
// wider than the page or taller than a strip is IMG_ERR_BAD_DATA.
int tiff_accept_header(const BitmapHeaderBlock *header, void *user);
void tiff_planar_interleave(const TiffPageInfo *page, uint8_t *out, const uint8_t *plane2,
                            const uint8_t *plane1, const uint8_t *plane0, const uint8_t *plane3);

int tiff_decode_raw_strips(TiffPageInfo *page, StreamRecord *stream, TiffRowSink *sink);
int tiff_decode_ccitt_strips(TiffPageInfo *page, StreamRecord *stream, TiffRowSink *sink);
// The single strip of a Group 4 page from the stream at strip offset `at`
// (ccitt_decode_g4 on the read window `buffer`); when its rows go whole into
// a slot and every one came whole and regular from the code, the slot keeps
// the code (core/slot_coded.h). The decoder's result.
int tiff_decode_g4_strip(uint8_t *buffer, TiffPageInfo *page, StreamRecord *stream,
                         TiffRowSink *sink, int64_t at);
int tiff_decode_jpeg_strips(TiffPageInfo *page, StreamRecord *stream, TiffRowSink *sink);
int tiff_decode_lzw_strips(TiffPageInfo *page, StreamRecord *stream, TiffRowSink *sink);
int tiff_decode_packbits_strips(TiffPageInfo *page, StreamRecord *stream, TiffRowSink *sink);
int tiff_decode_deflate_strips(TiffPageInfo *page, StreamRecord *stream, TiffRowSink *sink);
// Inflates `*length` zlib-wrapped bytes into a new block of at most `limit`
// bytes; *length receives the count. Damaged data gives what was inflated
// before the damage. Null when out of memory; the caller frees the block.
uint8_t *tiff_inflate(const uint8_t *compressed, int *length, size_t limit);

// ---- Shared helpers of the reader -------------------------------------------

// Bits reversed in every byte value.
extern const uint8_t TIFF_BIT_REVERSE[256];

// 0, or IMG_ERR_BAD_DATA for a layout that cannot be decoded.
int tiff_row_layout(const TiffPageInfo *page, TiffRowLayout *layout);
// Before the page is announced: IMG_ERR_READ when a strip the page needs
// lies past the end of the file or cannot hold its rows under the page's
// compression (the limit of the coder: never refuses what a real coder
// writes), IMG_ERR_BAD_DATA when a strip is missing. JPEG strips are only
// looked up: they give what a cut stream holds.
int tiff_check_strips(TiffPageInfo *page, StreamRecord *stream, const TiffRowLayout &layout);
// Whether the reader decodes strips of this compression itself (others go
// to the fallback decoder).
bool tiff_decodes_compression(int32_t compression);
// The answer for a strip at `at` of `left` bytes whose data ended before
// its rows: IMG_ERR_READ when it runs to the end of the file, else
// IMG_ERR_BAD_DATA.
int tiff_strip_ended(const TiffPageInfo *page, int64_t at, uint64_t left);
// 0 unless the JPEG stream at `at` (at most `left` bytes) has a frame wider
// than `width` or taller than `rows`: IMG_ERR_BAD_DATA. A strip of entropy
// data alone passes.
int tiff_jpeg_frame_fits(StreamRecord *stream, const TiffPageInfo *page, int64_t at, uint64_t left,
                         uint32_t width, uint32_t rows);
// Byte count of strip n, bounded by the file: 0 when it is not known.
uint64_t tiff_strip_byte_count(StreamRecord *stream, uint32_t strip, TiffPageInfo *page);
// Whether the page has byte counts and strip n (the tile asked for on a
// tiled page) lies past their end.
int tiff_strip_past_counts(const TiffPageInfo *page, uint32_t strip);
// Seeks to strip n (tiff_strip_seek) and gives in *left the bytes it may
// take: its byte count when known, never past the end of the file.
int64_t tiff_strip_begin(StreamRecord *stream, uint32_t strip, TiffPageInfo *page, uint64_t *left);
// Exactly n bytes at base + offset, never past the end of the file.
bool tiff_read_at(StreamRecord *stream, const TiffPageInfo *page, uint64_t offset, void *out,
                  size_t n);
// Entry counts a walk accepts: the first directory's and the later ones'.
struct TiffWalkBounds {
  int first_min, first_max, later_min, later_max;
};
// Walks the directory chain from `offset` (directory number `counter`) to
// `page`, parsing every directory into the record; `entries` holds
// first_max entries and keeps the last directory's, *count its entry count.
// 0 when the page was read; IMG_ERR_PAGE when the chain ended first (the
// record then holds the last directory read); IMG_ERR_BAD_DATA for a first
// directory outside the bounds or entries that cannot be read. A directory
// met again ends the chain.
int tiff_walk(StreamRecord *stream, TiffPageInfo *page, TiffIfdEntry *entries, uint32_t offset,
              uint32_t counter, uint32_t target, const TiffWalkBounds &bounds, int *count);
// Number of strip (or tile) offsets the page holds.
uint32_t tiff_strip_count(const TiffPageInfo *page);
// Samples in the file's byte order (big: "MM").
inline uint16_t tiff_get16(const uint8_t *p, bool big) {
  return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}
inline uint32_t tiff_get32(const uint8_t *p, bool big) {
  return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
             : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}
inline void tiff_put16(uint8_t *p, bool big, uint16_t v) {
  if (big) p[0] = uint8_t(v >> 8), p[1] = uint8_t(v);
  else p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
inline void tiff_put32(uint8_t *p, bool big, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[big ? k : 3 - k] = uint8_t(v >> (24 - 8 * k));
}

// Undoes horizontal differencing over `count` samples of `bits` bits each
// (16 and 32 in the file's byte order, other depths byte by byte), `stride`
// samples apart.
void tiff_undo_predictor(uint8_t *row, uint64_t count, int stride, uint32_t bits, bool big);
// `pixels` 8-bit RGB pixels as blue, green, red into `out` (or back), which
// may be `in` unless `differenced`: rows of horizontal differences
// (predictor 2) are summed on the way.
void tiff_rgb8_to_bgr(const uint8_t *in, uint8_t *out, uint32_t pixels, bool differenced);
// Strip index of strip s of plane p.
inline uint32_t tiff_strip_index(const TiffRowLayout &l, int plane, uint32_t s) {
  return uint32_t(plane) * l.strips_per_plane + s;
}
// Delivers coded row `index` (of all planes, counted from 0) through the row
// sink; records a sink stop in the page.
int tiff_deliver_row(TiffRowSink *sink, const uint8_t *row, int index);
// Whether the page's compression has a decoder in this build.
bool tiff_ccitt_available();
// A JBIG page of one 2-bit sample: its coded row is the row of bit plane 0
// (the high bit), (width + 7) / 8 bytes, followed by the row of plane 1.
inline bool tiff_jbig_two_planes(const TiffPageInfo *p) {
  return (p->compression == 9 || p->compression == 32780 || p->compression == 34661) &&
         p->samples_per_pixel == 1 && p->bits_per_sample == 2;
}

}  // extern "C"
#pragma GCC visibility pop
