// GIF writers: one image of 4 or 8 bits with a global colour table, plain
// (code 4) or interlaced (code 44), GIF89a with a graphic control extension
// when the image has a transparent colour.
#include <cstring>

#include "codecs/tone/gif_lzw.h"
#include "core/stream.h"
#include "core/writers.h"

namespace {

void put16(uint8_t *p, int v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

bool write_all(StreamRecord *s, const uint8_t *data, int n) { return stream_write(s, data, n) == n; }

int write_screen(StreamRecord *s, const BitmapHeaderBlock *h, bool transparent) {
  uint8_t b[13];
  std::memcpy(b, transparent ? "GIF89a" : "GIF87a", 6);
  put16(b + 6, h->width);
  put16(b + 8, h->height);
  b[10] = uint8_t((h->bits - 1) | 0x80);
  b[11] = 0;
  b[12] = 0;
  if (!write_all(s, b, 13)) return IMG_ERR_WRITE;
  uint8_t table[768];
  const int entries = 1 << h->bits;
  for (int i = 0; i < entries; ++i) {
    table[3 * i] = h->palette[i].red;
    table[3 * i + 1] = h->palette[i].green;
    table[3 * i + 2] = h->palette[i].blue;
  }
  return write_all(s, table, 3 * entries) ? 0 : IMG_ERR_WRITE;
}

int write_gif(StreamRecord *stream, const BitmapHeaderBlock *h, RowSource source,
              SaveFrame *frame, bool interlaced) {
  if (!stream || !h || !source) return IMG_ERR_WRITE;
  if (h->bits != 4 && h->bits != 8) return IMG_ERR_DEPTH;
  // The format holds 16-bit sizes only.
  if (h->width <= 0 || h->height <= 0 || h->width > 0xFFFF || h->height > 0xFFFF)
    return IMG_ERR_WRITE;
  const bool transparent = (h->colours_used & IMG_TRANSPARENT_FLAG) != 0;
  int rc = write_screen(stream, h, transparent);
  if (rc < 0) return rc;
  if (transparent) {
    const uint8_t control[8] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00,
                                uint8_t(h->colours_used & 0xFF), 0x00};
    stream_write(stream, control, 8);
  }
  uint8_t d[10] = {0x2C};
  put16(d + 5, h->width);
  put16(d + 7, h->height);
  d[9] = uint8_t((h->bits - 1) | (interlaced ? 0x40 : 0));
  if (!write_all(stream, d, 10)) return IMG_ERR_WRITE;
  GifEncodeJob job{h->width, h->height, h->bits, interlaced, source, frame};
  return gif_lzw_encode(stream, job) < 0 ? IMG_ERR_WRITE : 0;
}

}  // namespace

extern "C" KORV_WRITER(gif_write) { return write_gif(stream, header, source, frame, false); }

extern "C" KORV_WRITER(gif_write_interlaced) {
  return write_gif(stream, header, source, frame, true);
}
