// GEM raster (IMG): content probe and reader. Big-endian header words, then
// scan lines of bit planes coded as solid runs, patterns, bit strings and
// vertical replication.
#include <algorithm>
#include <cstring>

#include "codecs/tone/probe_read.h"
#include "codecs/tone/raster_io.h"
#include "codecs/tone/tone_probes.h"
#include "core/slot.h"

using namespace raster_io;

namespace {

constexpr int kGemHeaderBytes = 16;
constexpr int kGemBestRatio = 255;  // most plane bytes one code byte gives

struct GemImage {
  int planes = 0, pattern_length = 0, width = 0, height = 0;
  int64_t plane_row = 0;
  int64_t line_bytes() const { return plane_row * planes; }
};

// Codes until one line of all planes is full; *repeat receives the
// replication count a record in front of the line sets (1 without one).
int gem_decode(Input *in, const GemImage &g, uint8_t *line, uint8_t *pattern, int *repeat) {
  const int64_t n = g.line_bytes();
  int64_t at = 0;
  *repeat = 1;
  auto put = [&](const uint8_t *src, int64_t count) {
    int64_t take = std::min(count, n - at);
    if (take > 0) std::memcpy(line + at, src, size_t(take));
    at += std::max<int64_t>(take, 0);
  };
  while (at < n) {
    int c = in->next();
    if (c < 0) return IMG_ERR_READ;
    if (c == 0x80) {  // bit string
      int count = in->next();
      if (count < 0) return IMG_ERR_READ;
      int64_t take = std::min<int64_t>(count, n - at);
      if (in->read(line + at, take) < take || !in->skip(count - take)) return IMG_ERR_READ;
      at += take;
    } else if (c != 0) {  // solid run
      int64_t take = std::min<int64_t>(c & 0x7F, n - at);
      std::memset(line + at, (c & 0x80) ? 0xFF : 0x00, size_t(take));
      at += take;
    } else {
      int g2 = in->next();
      if (g2 < 0) return IMG_ERR_READ;
      if (g2 == 0) {  // vertical replication: 00 00 FF count
        int flag = in->next(), count = in->next();
        if (flag < 0 || count < 0) return IMG_ERR_READ;
        if (at == 0) *repeat = std::max(count, 1);
        continue;
      }
      if (in->read(pattern, g.pattern_length) < g.pattern_length) return IMG_ERR_READ;
      for (int i = 0; i < g2 && at < n; ++i) put(pattern, g.pattern_length);
    }
  }
  return 0;
}

// The pixel value is the complement of the plane bits: one plane is its
// row complemented, up to four planes make 4-bit pixels (plane k bit k),
// more make 8-bit pixels (plane 0 the most significant bit).
void gem_planes_to_pixels(const uint8_t *planes, const GemImage &g, int bits, uint8_t *out, int64_t stride) {
  std::memset(out, 0xFF, size_t(stride));
  if (g.planes == 1) {
    for (int64_t i = 0; i < g.plane_row; ++i) out[i] = uint8_t(~planes[i]);
    return;
  }
  for (int64_t x = 0; x < g.width; ++x) {
    const int shift = 7 - int(x & 7);
    uint32_t v = 0;
    for (int k = 0; k < g.planes; ++k) {
      const int bit = (planes[k * g.plane_row + (x >> 3)] >> shift) & 1;
      v |= uint32_t(bit) << (bits == 4 ? k : 7 - k);
    }
    if (bits == 4) {
      const uint8_t keep = (x & 1) ? 0xF0 : 0x0F;
      out[x >> 1] = uint8_t((out[x >> 1] & keep) | (((~v) & 15) << ((x & 1) ? 0 : 4)));
    } else {
      out[x] = uint8_t(~v);
    }
  }
}

}  // namespace

// Version 1 and a header of 8 or 9 words, both big-endian.
bool gem_detect(const ProbeInput &in) {
  if (probe_length(in) < 4) return false;
  const uint8_t *b = in.bytes;
  return b[0] == 0x00 && b[1] == 0x01 && b[2] == 0x00 && (b[3] == 0x08 || b[3] == 0x09);
}

extern "C" KORV_READER(gem_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  int rc = reader_offset(first, stream, &offset);
  if (rc < 0) return rc;
  uint8_t w[kGemHeaderBytes + 2] = {};
  if (stream_read_full(stream, w, kGemHeaderBytes) < kGemHeaderBytes) return IMG_ERR_READ;
  const int header_words = load_be16(w + 2);
  if (header_words < 8) return IMG_ERR_BAD_DATA;
  if (header_words >= 9 && stream_read_full(stream, w + kGemHeaderBytes, 2) < 2) return IMG_ERR_READ;
  GemImage g;
  g.planes = load_be16(w + 4), g.pattern_length = load_be16(w + 6), g.width = load_be16(w + 12), g.height = load_be16(w + 14);
  if (g.planes < 1 || g.planes > 8) return IMG_ERR_BAD_DATA;
  g.plane_row = (int64_t(g.width) + 7) / 8;
  const int bits = g.planes == 1 ? 1 : g.planes <= 4 ? 4 : 8;
  BitmapHeaderBlock h;
  header_init(&h, g.width, g.height, bits);
  const bool colour = header_words >= 9 && (w[17] & 0x80);
  palette_build(&h, bits == 4 && !colour ? "pcx" : "tiff");
  const int64_t data_at = offset + 2 * int64_t(header_words);
  // Each line takes a code byte per kGemBestRatio bytes; a replication
  // record of 4 bytes serves at most 255 lines.
  const int64_t per_line = (g.line_bytes() + kGemBestRatio - 1) / kGemBestRatio;
  if (h.width > 0 && !stream_holds(stream, data_at, (g.height + 254) / 255 * (4 + per_line)))
    return IMG_ERR_READ;
  if (stream_seek(stream, data_at, 0) != data_at) return IMG_ERR_READ;
  if ((rc = header(&h, user)) < 0) return rc;
  const int64_t stride = dib_bytes_per_line(h.width, bits);
  Input in(stream);
  Block planes, pattern, row;
  if (!in.ok() || !planes.allocate(uint64_t(g.line_bytes())) || !pattern.allocate(uint64_t(g.pattern_length)) ||
      !row.allocate(uint64_t(stride)))
    return IMG_ERR_NO_MEMORY;
  for (int y = 0; y < h.height;) {
    int repeat;
    if ((rc = gem_decode(&in, g, planes.data(), pattern.data(), &repeat)) < 0) return rc;
    gem_planes_to_pixels(planes.data(), g, bits, row.data(), stride);
    for (int i = 0; i < repeat && y < h.height; ++i, ++y)
      if ((rc = line(row.data(), user, y, int(stride))) < 0) return rc;
  }
  return 0;
}
