// CUT: content probe and reader. 8-bit grey rows, each a 16-bit byte count
// and run codes; little-endian.
#include <algorithm>
#include <cstring>

#include "codecs/tone/probe_read.h"
#include "codecs/tone/raster_io.h"
#include "codecs/tone/tone_probes.h"
#include "core/slot.h"

using namespace raster_io;

namespace {
constexpr size_t kCutHeaderBytes = 8;  // 6-byte header and the first row count
constexpr uint16_t kCutMaxSide = 4999;
constexpr int kCutCodeMax = 0xFFFF;    // bytes of one row's codes

// One row's codes: n with bit 7 set repeats the next byte n & 0x7F times,
// n below 128 copies the next n bytes. Pixels past the row are dropped; a
// row that grows past twice its length is damaged.
int cut_decode(const uint8_t *codes, int64_t n, uint8_t *row, int64_t length) {
  int64_t at = 0, out = 0;
  while (at < n) {
    int c = codes[at++];
    int64_t count = c & 0x7F;
    if (c & 0x80) {
      if (at >= n) break;
      int v = codes[at++];
      if (out < length) std::memset(row + out, v, size_t(std::min(count, length - out)));
    } else {
      count = std::min(count, n - at);
      if (out < length) std::memcpy(row + out, codes + at, size_t(std::min(count, length - out)));
      at += count;
    }
    out += count;
    if (out > 2 * length) return IMG_ERR_BAD_DATA;
  }
  return 0;
}
}  // namespace

// The format has no signature: a plausible header (width, height, zero
// reserved word) followed by a first row count whose two bytes are non-zero.
bool cut_detect(const ProbeInput &in) {
  static const uint8_t kExcluded[4] = {0x00, 0x05, 0xE1, 0x03};
  if (probe_length(in) < kCutHeaderBytes) return false;
  const uint8_t *b = in.bytes;
  if (std::memcmp(b, kExcluded, 4) == 0) return false;
  if (b[4] != 0 || b[5] != 0 || b[6] == 0 || b[7] == 0) return false;
  uint16_t width = probe_le16(b);
  uint16_t height = probe_le16(b + 2);
  return width != 0 && width <= kCutMaxSide && height <= kCutMaxSide;
}

extern "C" KORV_READER(cut_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  int rc = reader_offset(first, stream, &offset);
  if (rc < 0) return rc;
  uint8_t head[6];
  if (stream_read_full(stream, head, 6) < 6) return IMG_ERR_READ;
  BitmapHeaderBlock h;
  header_init(&h, load_le16(head), load_le16(head + 2), 8);
  palette_build(&h, "tiff");
  // Every row holds at least its count.
  if (h.width > 0 && !stream_holds(stream, offset + 6, 2 * int64_t(h.height))) return IMG_ERR_READ;
  if ((rc = header(&h, user)) < 0) return rc;
  const int64_t length = dib_bytes_per_line(h.width, 8);
  Input in(stream);
  Block codes, row;
  if (!in.ok() || !codes.allocate(kCutCodeMax) || !row.allocate(uint64_t(length)))
    return IMG_ERR_NO_MEMORY;
  for (int y = 0; y < h.height; ++y) {
    uint8_t count[2];
    if (in.read(count, 2) < 2) return IMG_ERR_READ;
    const int64_t n = load_le16(count);
    if (in.read(codes.data(), n) < n) return IMG_ERR_READ;
    std::memset(row.data(), 0, size_t(length));
    if ((rc = cut_decode(codes.data(), n, row.data(), length)) < 0) return rc;
    if ((rc = line(row.data(), user, y, int(length))) < 0) return rc;
  }
  return 0;
}
