// Byte-order words, owned blocks, a buffered byte source and write helpers
// shared by the small continuous-tone readers and writers (PSD, Targa, Sun
// raster, Scitex CT, ICO and CLP).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "codecs/codec_bytes.h"
#include "codecs/tone/raster_io.h"
#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/stream.h"

inline void tone_put_be16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void tone_put_be32(uint8_t *p, uint32_t v) {
  tone_put_be16(p, v >> 16);
  tone_put_be16(p + 2, v & 0xFFFF);
}
inline void tone_put_le16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void tone_put_le32(uint8_t *p, uint32_t v) {
  tone_put_le16(p, v & 0xFFFF);
  tone_put_le16(p + 2, v >> 16);
}

// The byte offset a reader's first argument names: the offset itself, or
// for a page word the stream's position when page 0 is asked for (these
// formats hold one image), else IMG_ERR_PAGE.
inline int tone_first_offset(uint32_t first, StreamRecord *s, int64_t *offset) {
  if (!(first & READER_PAGE_FLAG)) {
    *offset = first;
    return 0;
  }
  if ((first & uint32_t(READER_PAGE_MAX)) != 0) return IMG_ERR_PAGE;
  *offset = stream_seek(s, 0, 1);
  return *offset < 0 ? IMG_ERR_READ : 0;
}

// true when all n bytes went out.
inline bool tone_write_all(StreamRecord *s, const void *data, int64_t n) {
  return n >= 0 && n <= INT32_MAX && stream_write(s, data, int(n)) == n;
}

// Resolution in dots per inch as pixels per metre, and back (truncated).
inline uint32_t tone_dpi_to_ppm(int32_t dpi) { return uint32_t(int64_t(std::floor(dpi / 0.0254))); }
inline int32_t tone_ppm_to_dpi(int32_t ppm) { return int32_t(std::floor(double(ppm) * 0.0254)); }

// The stream's bytes from its position on, through a window of
// IO_BLOCK_SIZE bytes.
using ToneByteSource = raster_io::Input;

// Unpacks PackBits codes into out until n bytes are there. A run or a
// literal that passes the row end is cut there (its bytes are consumed).
// false when the data ends first.
inline bool tone_packbits_row(ToneByteSource &in, uint8_t *out, int64_t n) {
  int64_t o = 0;
  while (o < n) {
    const int c = in.next();
    if (c < 0) return false;
    if (c < 128) {
      for (int k = 0; k <= c; ++k) {
        const int b = in.next();
        if (b < 0) return false;
        if (o < n) out[o++] = uint8_t(b);
      }
    } else if (c > 128) {
      const int b = in.next();
      if (b < 0) return false;
      for (int k = 257 - c; k > 0 && o < n; --k) out[o++] = uint8_t(b);
    }
  }
  return true;
}
