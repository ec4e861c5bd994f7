// JBIG-coded TIFF pages (compressions 9, 32780 and 34661): the strip is a
// BIE, or BIE data whose 20-byte header the page carries in a tag.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/jbig.h"
#include "codecs/bilevel/tiff_read.h"
#include "core/image_info.h"
#include "core/memory.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

constexpr int kBieBytes = 20;
constexpr int kReadSlack = 200;
// Tags that hold the BIE header of strips that lack one.
constexpr int kBieHeaderTags[] = {34750, 33431};

// Copies one decoded row of a plane into a page row of `page_bytes` bytes
// already filled with `white`; columns past the decoded width stay white.
void put_plane_row(uint8_t *to, int64_t page_bytes, const uint8_t *from, const JbigPlane &plane,
                   uint8_t white, uint32_t page_width) {
  const size_t copy = size_t(std::min<int64_t>(plane.stride, page_bytes));
  std::memcpy(to, from, copy);
  const int spare = int(plane.width) & 7;
  if (spare && int64_t(copy) == plane.stride && plane.width < int64_t(page_width)) {
    const uint8_t mask = uint8_t(0xFF >> spare);
    to[copy - 1] = uint8_t((to[copy - 1] & ~mask) | (white & mask));
  }
}

}  // namespace

extern "C" int tiff_decode_jbig(TiffPageInfo *p, StreamRecord *stream, TiffRowSink *sink) {
  if (!p || !stream || !sink || p->width == 0) return IMG_ERR_BAD_DATA;
  // JBIG codes bit planes: a bilevel page is one, a page of one 2-bit sample
  // two, whose rows are delivered one after the other.
  const int planes = tiff_jbig_two_planes(p) ? 2 : 1;
  if (planes == 1 && (p->bits_per_sample > 1 || p->samples_per_pixel > 1)) return IMG_ERR_BAD_DATA;
  // The row sink takes a coded row of the page's layout: the row buffer
  // holds at least that.
  TiffRowLayout layout;
  if (tiff_row_layout(p, &layout) < 0) return IMG_ERR_BAD_DATA;
  const int64_t plane_row = (int64_t(p->width) + 7) / 8;
  const int64_t row_bytes = std::max<int64_t>(plane_row * planes, layout.row_bytes);
  const int64_t buffer_bytes = std::max<int64_t>(IO_BLOCK_SIZE, row_bytes) + kReadSlack;
  if (buffer_bytes > 0x7FFFFFFF) return IMG_ERR_NO_MEMORY;

  // The header tag, read from the directory the stream's TIFF begins with.
  uint8_t bie[kBieBytes];
  bool prefixed = false;
  for (int tag : kBieHeaderTags) {
    int value = 0;
    if (stream_seek(stream, p->base_offset, 0) < 0) return IMG_ERR_READ;
    if (tiff_get_tag(stream, tag, &value, bie, kBieBytes, 0) == kBieBytes) {
      prefixed = true;
      break;
    }
  }
  // A strip recorded as empty holds nothing to decode.
  if (p->strip_counts_entry.count > 0 && tiff_strip_byte_count(stream, 0, p) == 0) return IMG_ERR_READ;
  uint64_t left = 0;
  const int64_t at = tiff_strip_begin(stream, 0, p, &left);
  if (at < 0) return int(at);
  if (left == 0) left = p->file_size > uint64_t(at) ? p->file_size - uint64_t(at) : 0;

  // Strips written bit-reversed (their BIE begins 00 00 80 00: one plane,
  // reversed) are turned back before decoding.
  uint8_t start[4] = {0, 0, 0, 0};
  if (prefixed) {
    std::memcpy(start, bie, 4);
  } else if (stream_read_full(stream, start, 4) != 4 || stream_seek(stream, -4, 1) < 0) {
    return IMG_ERR_READ;
  }
  const bool reversed = start[0] == 0 && start[1] == 0 && start[2] == 0x80 && start[3] == 0;
  uint8_t *strip = nullptr;
  StreamRecord *source = stream;
  if (reversed) {
    if (left > JBIG_MAX_PLANE_BYTES) return IMG_ERR_BAD_DATA;
    strip = static_cast<uint8_t *>(mem_alloc(size_t(left) + 1));
    if (!strip) return IMG_ERR_NO_MEMORY;
    const int64_t got = stream_read_full(stream, strip, int64_t(left));
    if (got <= 0) {
      mem_free(strip);
      return IMG_ERR_READ;
    }
    left = uint64_t(got);  // a strip cut short decodes as far as it goes
    for (uint64_t i = 0; i < left; ++i) strip[i] = TIFF_BIT_REVERSE[strip[i]];
    for (uint8_t &b : bie) b = TIFF_BIT_REVERSE[b];
    source = stream_open(strip, STREAM_MEMORY, 0);
    if (!source) {
      mem_free(strip);
      return IMG_ERR_NO_MEMORY;
    }
  }

  // A plane wider or taller than the page would be decoded for nothing
  // (a height of 0xFFFFFFFF is the one a later NEWLEN replaces).
  uint8_t head[kBieBytes] = {};
  if (prefixed) {
    std::memcpy(head, bie, kBieBytes);
  } else if (reversed) {
    std::memcpy(head, strip, size_t(std::min<uint64_t>(left, kBieBytes)));
  } else if (stream_read_full(stream, head, kBieBytes) < 0 || stream_seek(stream, int64_t(p->base_offset) + at, 0) < 0) {
    return IMG_ERR_READ;
  }
  auto be32 = [](const uint8_t *q) {
    return uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
  };
  const uint32_t plane_width = be32(head + 4), plane_height = be32(head + 8);
  if (plane_width > p->width || (plane_height > p->height && plane_height != 0xFFFFFFFFu)) {
    if (reversed) {
      stream_open(source, 0, 0);
      mem_free(strip);
    }
    return IMG_ERR_BAD_DATA;
  }

  auto *buffer = static_cast<uint8_t *>(mem_alloc(size_t(buffer_bytes)));
  int rc = buffer ? 0 : IMG_ERR_NO_MEMORY;
  JbigPlane plane{};
  if (rc == 0)
    rc = jbig_decode_stream(source, buffer, int(buffer_bytes - kReadSlack), int64_t(left),
                            prefixed ? bie : nullptr, prefixed ? kBieBytes : 0, planes, &plane);
  if (reversed) {
    stream_open(source, 0, 0);
    mem_free(strip);
  }
  if (rc < 0) {
    mem_free(buffer);
    return rc;
  }
  // Rows past the decoded height, and columns past the decoded width, are
  // white in the page's own photometric sense.
  const uint8_t white = p->photometric == 0 ? 0x00 : 0xFF;
  const int64_t rows = std::min<int64_t>(plane.height, p->height);
  for (int64_t y = 0; rc >= 0 && y < int64_t(p->height); ++y) {
    std::memset(buffer, white, size_t(row_bytes));
    for (int k = 0; y < rows && k < planes; ++k)
      put_plane_row(buffer + k * plane_row, plane_row,
                    plane.data + (int64_t(k) * plane.height + y) * plane.stride, plane, white,
                    p->width);
    rc = tiff_deliver_row(sink, buffer, int(y));
  }
  mem_free(plane.data);
  mem_free(buffer);
  return rc < 0 ? rc : 0;
}
