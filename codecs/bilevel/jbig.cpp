// JBIG (T.82) bilevel images: the content probe, the reader of stand-alone
// files and the row gatherer of the encoder. The arithmetic coding is
// jbigkit's; this file feeds it from a stream and hands its plane to the
// sinks, or gathers a slot's rows for its encoder.
extern "C" {
#include <jbig.h>
}

#include <algorithm>
#include <cstring>

#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/bilevel/jbig.h"
#include "codecs/bilevel/tiff_write_layout.h"
#include "codecs/tone/probe_read.h"
#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"

// BIE header start: DL 0, D 0, one plane, reserved 0, width below 2^24.
bool jbig_detect(const ProbeInput &in) {
  static const uint8_t kStart[5] = {0x00, 0x00, 0x01, 0x00, 0x00};
  return probe_begins_with(in, kStart, sizeof kStart);
}

namespace {

constexpr int kBieBytes = 20;
// Decoding work a stream may ask for beyond what its bytes carry: rows of a
// typical-prediction stream are mostly copies, other streams pay every pixel.
constexpr uint64_t kFreePixelsTypical = uint64_t(160) << 20;
constexpr uint64_t kFreePixels = uint64_t(32) << 20;
constexpr uint64_t kPixelsPerByte = uint64_t(64) << 10;
constexpr uint8_t kTypicalPrediction = 0x08;  // TPBON in the options byte
constexpr int kReadSlack = 200;
constexpr int kDefaultDpi = 200;

uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The decoder state, freed on every path.
class Decoder {
 public:
  Decoder() { jbg_dec_init(&state_); }
  ~Decoder() { jbg_dec_free(&state_); }
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;
  jbg_dec_state *get() { return &state_; }

 private:
  jbg_dec_state state_;
};

// Feeds `length` bytes; true while the decoder wants more.
bool feed(jbg_dec_state *s, uint8_t *data, size_t length, bool *failed) {
  while (length) {
    size_t used = 0;
    int rc = jbg_dec_in(s, data, length, &used);
    if (rc == JBG_EOK) return false;
    if (rc != JBG_EAGAIN) {
      *failed = true;
      return false;
    }
    if (used == 0 || used > length) return true;
    data += used;
    length -= used;
  }
  return true;
}

// The rows a decode that stopped early (a cut or damaged stream) holds in
// full. The decoder counts the stripe it is in and the line within it; with
// one resolution layer and one plane only the stripe counter of its three
// loops moves, so their sum is the stripe. Other streams hold no whole row
// before they end.
unsigned long rows_held(const jbg_dec_state *s, int planes) {
  if (s->d != 0 || s->dl != 0 || planes != 1 || !s->lhp[0] || !s->lhp[0][0]) return 0;
  const unsigned long stripe = s->ii[0] + s->ii[1] + s->ii[2];
  return std::min<unsigned long>(s->yd, stripe * s->l0 + s->i);
}

}  // namespace

bool jbig_bound_decoder(jbg_dec_state *s, const uint8_t *bie) {
  // The decoder allocates every plane whole from the header's size and stops
  // the process when memory runs out: planes beyond the bound are refused
  // before the decoder sees them.
  const uint32_t width = be32(bie + 4), height = be32(bie + 8);
  const uint64_t row = (uint64_t(width) + 7) / 8;
  if (width == 0 || height == 0 || row * height * bie[2] > JBIG_MAX_PLANE_BYTES) return false;
  jbg_dec_maxsize(s, width, height);
  return true;
}

bool jbig_work_fits(const uint8_t *bie, int64_t data_bytes) {
  // A stripe may end early with its marker: the rest of it is decoded from
  // implied zero bytes. A few bytes can so ask for billions of arithmetic
  // decisions, about 10 to 20 ns each. Real streams stay well inside this:
  // a blank 10200 x 14040 page with typical prediction is 240 bytes.
  if (data_bytes < 0) return true;
  const uint64_t pixels = uint64_t(be32(bie + 4)) * be32(bie + 8) * bie[2];
  const uint64_t free_pixels = (bie[19] & kTypicalPrediction) ? kFreePixelsTypical : kFreePixels;
  return pixels <= free_pixels + uint64_t(data_bytes) * kPixelsPerByte;
}

int jbig_decode_stream(StreamRecord *stream, uint8_t *buffer, int buffer_bytes, int64_t limit,
                       const uint8_t *prefix, int prefix_bytes, int planes, JbigPlane *out) {
  if (planes < 1 || planes > 2) return IMG_ERR_BAD_DATA;
  Decoder dec;
  jbg_dec_state *s = dec.get();
  int64_t taken = 0;
  uint8_t bie[kBieBytes];
  if (prefix && prefix_bytes >= kBieBytes) {
    std::memcpy(bie, prefix, kBieBytes);
  } else {
    if (buffer_bytes < kBieBytes || (limit >= 0 && limit < kBieBytes)) return IMG_ERR_BAD_DATA;
    if (stream_read_full(stream, bie, kBieBytes) != kBieBytes) return IMG_ERR_BAD_DATA;
    taken = kBieBytes;
    prefix = nullptr;
  }
  // The header alone first: the decoder sets up its image only for a header
  // it accepts, and must not be asked for an image otherwise.
  if (bie[2] != planes || !jbig_bound_decoder(s, bie)) return IMG_ERR_BAD_DATA;
  if (!jbig_work_fits(bie, limit >= 0 ? limit : stream_bytes_from(stream, stream_seek(stream, 0, 1))))
    return IMG_ERR_BAD_DATA;
  bool failed = false;
  bool more = feed(s, bie, kBieBytes, &failed);
  if (failed) return IMG_ERR_BAD_DATA;
  bool first_read = true;
  while (more && !failed && (limit < 0 || taken < limit)) {
    int want = buffer_bytes;
    if (limit >= 0) want = static_cast<int>(std::min<int64_t>(want, limit - taken));
    int64_t got = stream_read_full(stream, buffer, want);
    if (got <= 0) {
      if (first_read && prefix) return IMG_ERR_READ;
      break;
    }
    first_read = false;
    taken += got;
    more = feed(s, buffer, static_cast<size_t>(got), &failed);
  }
  // A whole stream gives its image; one that stopped early only the rows it
  // holds in full, none when the decoder could not start.
  const bool whole = !more && !failed;
  const unsigned long width = whole ? jbg_dec_getwidth(s) : s->xd;
  const unsigned long height = whole ? jbg_dec_getheight(s) : rows_held(s, planes);
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
    return IMG_ERR_BAD_DATA;
  const uint8_t *images[2] = {};
  for (int k = 0; k < planes; ++k) {
    images[k] = whole ? jbg_dec_getimage(s, k) : s->lhp[0][k];
    if (!images[k]) return IMG_ERR_BAD_DATA;
  }
  const uint64_t row = (uint64_t(width) + 7) / 8;
  size_t bytes, all;
  if (!mem_size_product(row, height, 0, &bytes) || !mem_size_product(bytes, uint64_t(planes), 0, &all))
    return IMG_ERR_NO_MEMORY;
  out->data = static_cast<uint8_t *>(mem_alloc(all));
  if (!out->data) return IMG_ERR_NO_MEMORY;
  for (int k = 0; k < planes; ++k) std::memcpy(out->data + bytes * size_t(k), images[k], bytes);
  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(height);
  out->stride = static_cast<int32_t>(row);
  out->planes = planes;
  return 0;
}

extern "C" KORV_READER(jbig_read) {
  if (first & READER_PAGE_FLAG) return IMG_ERR_PAGE;
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  if (stream_seek(stream, first, 0) < 0) return IMG_ERR_READ;
  uint8_t bie[kBieBytes];
  if (stream_read_full(stream, bie, kBieBytes) != kBieBytes) return IMG_ERR_READ;
  const uint32_t xd = be32(bie + 4);
  if (xd == 0 || xd > 0x7FFFFFF8u) return IMG_ERR_BAD_DATA;
  if (stream_seek(stream, first, 0) < 0) return IMG_ERR_READ;

  const int64_t row_bytes = (int64_t(xd) + 7) / 8;
  const int64_t buffer_bytes = std::max<int64_t>(IO_BLOCK_SIZE, row_bytes) + kReadSlack;
  if (buffer_bytes > 0x7FFFFFFF) return IMG_ERR_NO_MEMORY;
  auto *buffer = static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(buffer_bytes)));
  if (!buffer) return IMG_ERR_NO_MEMORY;
  JbigPlane plane{};
  int rc = jbig_decode_stream(stream, buffer, static_cast<int>(buffer_bytes - kReadSlack), -1,
                              nullptr, 0, 1, &plane);
  mem_free(buffer);
  if (rc < 0) return rc;

  // The header tells the size the decoder produced, which may differ from
  // the one the BIE announced (a later NEWLEN, or a stream cut short).
  auto *block = static_cast<BitmapHeaderBlock *>(mem_alloc(sizeof(BitmapHeaderBlock)));
  if (!block) {
    mem_free(plane.data);
    return IMG_ERR_NO_MEMORY;
  }
  dib_header_init(block, plane.width, plane.height, 1);
  block->x_resolution = block->y_resolution = kDefaultDpi;
  palette_build(block, "tiff");
  // The sinks keep the header until the last row: it is freed at the end.
  rc = header(block, user);
  if (rc >= 0) {
    // JBIG marks black with 1, the core's 1-bit rows mark white.
    const int length = dib_bytes_per_line(plane.width, 1);
    auto *row = static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(length)));
    if (!row) rc = IMG_ERR_NO_MEMORY;
    for (int32_t y = 0; rc >= 0 && y < plane.height; ++y) {
      const uint8_t *src = plane.data + int64_t(y) * plane.stride;
      for (int32_t i = 0; i < plane.stride; ++i) row[i] = uint8_t(~src[i]);
      std::memset(row + plane.stride, 0xFF, size_t(length - plane.stride));
      int r = line(row, user, y, length);
      if (r < 0) rc = r;
    }
    mem_free(row);
  }
  mem_free(block);
  mem_free(plane.data);
  return rc < 0 ? rc : 0;
}

namespace {

struct EncodeSink {
  StreamRecord *stream;
  bool failed;
};

void write_out(unsigned char *start, size_t length, void *file) {
  auto *sink = static_cast<EncodeSink *>(file);
  if (!sink->failed && !tiff_write_bytes(sink->stream, start, length)) sink->failed = true;
}

}  // namespace

int jbig_encode_rows(const BitmapHeaderBlock *header, StreamRecord *stream, RowSource get_row,
                     SaveFrame *client) {
  if (!header || !stream || !get_row || header->width <= 0 || header->height == 0)
    return IMG_ERR_BAD_DATA;
  const int32_t width = header->width;
  const int32_t height = header->height < 0 ? -header->height : header->height;
  const int row_length = dib_bytes_per_line(width, 1);
  const int64_t stride = (int64_t(width) + 7) / 8;
  size_t plane_bytes;
  if (!mem_size_product(uint64_t(stride), uint64_t(height), 0, &plane_bytes))
    return IMG_ERR_NO_MEMORY;
  auto *plane = static_cast<uint8_t *>(mem_alloc(plane_bytes));
  auto *row = static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(row_length)));
  int rc = plane && row ? 0 : IMG_ERR_NO_MEMORY;
  for (int32_t y = 0; rc >= 0 && y < height; ++y) {
    int r = get_row(client, row, y, row_length);
    if (r < 0) {
      rc = r;
      break;
    }
    std::memcpy(plane + int64_t(y) * stride, row, static_cast<size_t>(stride));
  }
  if (rc >= 0) {
    EncodeSink sink{stream, false};
    unsigned char *planes[1] = {plane};
    jbg_enc_state enc;
    jbg_enc_init(&enc, static_cast<unsigned long>(width), static_cast<unsigned long>(height), 1,
                 planes, write_out, &sink);
    jbg_enc_out(&enc);
    jbg_enc_free(&enc);
    if (sink.failed) rc = IMG_ERR_WRITE;
  }
  mem_free(row);
  mem_free(plane);
  return rc;
}
