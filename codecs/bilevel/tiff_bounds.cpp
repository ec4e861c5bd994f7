// What the strips of a TIFF page can hold, checked before anything is made
// for the page: every strip must lie in the file, and its bytes must be able
// to give its rows under the page's compression. The JPEG frame of a strip
// must fit the strip.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/ccitt_decode.h"
#include "codecs/bilevel/tiff_read.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

constexpr uint64_t kNoBound = UINT64_MAX;
// The longest string one LZW code gives, and the narrowest code.
constexpr uint64_t kLzwLongestString = 4096;
constexpr uint64_t kLzwNarrowestCode = 9;
// Deflate gives at most 258 bytes for a length code of 2 bits: 1032 a byte.
constexpr uint64_t kDeflateRatio = 1032;
// PackBits: two bytes give a run of 128.
constexpr uint64_t kPackBitsRatio = 64;

bool is_ccitt(int32_t c) { return c == 2 || c == 3 || c == 4 || c == TIFF_COMPRESSION_T4_2D; }
bool is_jpeg(int32_t c) { return c == 6 || c == 7; }

}  // namespace

// The compressions whose strips the reader decodes itself.
bool tiff_decodes_compression(int32_t c) {
  switch (c) {
    case 1: case 2: case 3: case 4: case TIFF_COMPRESSION_T4_2D: case 5: case 6: case 7:
    case 8: case 32946: case 32773: case 9: case 32780: case 34661:
      return true;
    default:
      return false;
  }
}

namespace {

// The most coded bytes `bytes` bytes of the compression can give, kNoBound
// where the coder has no such limit (JBIG, JPEG).
uint64_t coded_capacity(int32_t compression, uint64_t bytes) {
  switch (compression) {
    case 1: return bytes;
    case 5: return (bytes * 8 / kLzwNarrowestCode + 1) * kLzwLongestString;
    case 8: case 32946: return bytes * kDeflateRatio;
    case 32773: return bytes * kPackBitsRatio + 128;
    default: return kNoBound;
  }
}

// Whether `bytes` bytes can hold `rows` coded rows of `row_bytes` each.
bool strip_holds(int32_t compression, uint64_t bytes, uint64_t rows, uint64_t row_bytes) {
  // Every CCITT row ends on at least one bit (a white row of Group 4 is a
  // single vertical-mode code): a ratio would refuse blank pages.
  if (is_ccitt(compression)) return rows <= bytes * 8;
  const uint64_t capacity = coded_capacity(compression, bytes);
  return capacity == kNoBound || rows * row_bytes <= capacity;
}

// The tiled decode reads the page again for every tile: the tiles' byte
// counts must be there and together fit the file, so that tiles sharing
// bytes (or counting on the rest of the file) cannot make a few bytes stand
// for thousands of tiles. Checked once, with the first tile.
bool tiles_share_nothing(TiffPageInfo *p, StreamRecord *stream) {
  const uint32_t tiles = std::min(p->strip_offsets_entry.count, p->strip_counts_entry.count);
  if (tiles < p->strip_offsets_entry.count) return false;
  const int32_t selector = p->tile_selector;
  p->tile_selector = 0;  // the tables in their own numbering
  uint64_t total = 0;
  for (uint32_t t = 0; t < tiles && total <= p->file_size; ++t) {
    const uint64_t count = tiff_strip_byte_count(stream, t, p);
    total += count ? count : p->file_size + 1;
  }
  p->tile_selector = selector;
  return total <= p->file_size;
}

bool is_frame_marker(int m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

}  // namespace

extern "C" {

int tiff_check_strips(TiffPageInfo *p, StreamRecord *stream, const TiffRowLayout &l) {
  const int32_t c = p->compression;
  if (!tiff_decodes_compression(c)) return 0;
  if (is_ccitt(c) && p->width > CCITT_MAX_WIDTH) return IMG_ERR_BAD_DATA;
  if (p->tile_selector == 1 && !is_jpeg(c) && !tiles_share_nothing(p, stream)) return IMG_ERR_READ;
  for (int plane = 0; plane < l.planes; ++plane) {
    int done = 0;
    for (uint32_t s = 0; done < l.plane_rows; ++s) {
      const int in_strip = std::min(l.strip_rows, l.plane_rows - done);
      const uint32_t strip = tiff_strip_index(l, plane, s);
      uint64_t left;
      const int64_t at = tiff_strip_begin(stream, strip, p, &left);
      if (at < 0) return int(at);
      // JPEG strips give what a cut stream holds.
      if (!is_jpeg(c)) {
        // A strip (tile) past the end of the byte counts has no data: a table
        // of a few counts must not let thousands of tiles each read the file.
        if (tiff_strip_past_counts(p, strip)) return IMG_ERR_READ;
        const uint64_t count = tiff_strip_byte_count(stream, strip, p);
        if (count > p->file_size - uint64_t(at)) return IMG_ERR_READ;
        // Uncompressed rows are read on through the file whatever the count says.
        const uint64_t bytes = c == 1 ? p->file_size - uint64_t(at) : left;
        if (!strip_holds(c, bytes, uint64_t(in_strip), uint64_t(l.row_bytes))) return IMG_ERR_READ;
      }
      done += in_strip;
    }
  }
  return 0;
}

int tiff_strip_ended(const TiffPageInfo *p, int64_t at, uint64_t left) {
  return uint64_t(at) + left >= p->file_size ? IMG_ERR_READ : IMG_ERR_BAD_DATA;
}

int tiff_jpeg_frame_fits(StreamRecord *stream, const TiffPageInfo *p, int64_t at, uint64_t left,
                         uint32_t width, uint32_t rows) {
  const uint64_t end = uint64_t(at) + std::min<uint64_t>(left, p->file_size - uint64_t(at));
  uint8_t m[9];
  uint64_t pos = uint64_t(at);
  if (pos + 2 > end || !tiff_read_at(stream, p, pos, m, 2) || m[0] != 0xFF || m[1] != 0xD8)
    return 0;  // entropy data only: the page's own size rules
  pos += 2;
  // Segments up to the frame; a strip carries few of them.
  for (int n = 0; n < 64 && pos + 4 <= end; ++n) {
    if (!tiff_read_at(stream, p, pos, m, 4) || m[0] != 0xFF) return 0;
    if (m[1] == 0xFF) {
      ++pos;  // fill byte
      continue;
    }
    if (m[1] == 0xDA || m[1] == 0xD9) return 0;
    if (is_frame_marker(m[1])) {
      if (pos + 9 > end || !tiff_read_at(stream, p, pos, m, 9)) return 0;
      const uint32_t frame_rows = uint32_t(m[5] << 8 | m[6]), frame_width = uint32_t(m[7] << 8 | m[8]);
      return frame_width > width || frame_rows > rows ? IMG_ERR_BAD_DATA : 0;
    }
    const uint32_t length = uint32_t(m[2] << 8 | m[3]);
    if (length < 2) return 0;
    pos += 2 + length;
  }
  return 0;
}

int tiff_accept_header(const BitmapHeaderBlock *header, void *user) {
  // The decoder of a strip reads on past the strip's end, so a frame the
  // strip's own markers did not show (a second one in the next strip) is
  // only seen here, before its buffers are made. Coefficient output rounds
  // the frame up to whole MCUs of at most 32 pixels.
  const TiffPageInfo *p = static_cast<const TiffRowSink *>(user)->page;
  uint64_t rows = p->rows_per_strip;
  if (rows == 0 || rows > p->height) rows = p->height;
  const auto fits = [](int32_t frame, uint64_t limit) {
    return frame > 0 && uint64_t(frame) <= (limit + 31) / 32 * 32;
  };
  return fits(header->width, p->width) && fits(header->height, rows) ? 0 : IMG_ERR_BAD_DATA;
}

}  // extern "C"
