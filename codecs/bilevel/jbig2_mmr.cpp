// JBIG2 MMR-coded bitmaps (T.88 6.2.6): T.6 code, decoded by the library's
// Group 4 decoder into run rows and painted black into the bitmap.
#include <algorithm>
#include <vector>

#include "codecs/bilevel/ccitt_decode.h"
#include "codecs/bilevel/ccitt_decode_internal.h"
#include "codecs/bilevel/jbig2_internal.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "korvex.h"

namespace {

struct Painter {
  Jbig2Bitmap *bm;
  std::vector<uint8_t> row;  // the core's row: 1 bits white
  static int sink(const uint8_t *data, void *user, int index, int) {
    auto *p = static_cast<Painter *>(user);
    if (index < 0 || index >= p->bm->height) return 0;
    runs_to_bits(p->bm->width, reinterpret_cast<const int32_t *>(data) + 1, p->row.data());
    uint8_t *out = p->bm->row(index);
    for (int32_t i = 0; i < p->bm->stride; ++i) out[i] = uint8_t(~p->row[size_t(i)]);
    const int tail = p->bm->width & 7;
    if (tail) out[p->bm->stride - 1] &= uint8_t(0xFF00 >> tail);
    return 0;
  }
};

}  // namespace

int jbig2_decode_mmr(const uint8_t *data, size_t size, Jbig2Bitmap *bm, size_t *used) {
  if (used) *used = 0;
  if (bm->width == 0 || bm->height == 0) return 0;
  if (uint32_t(bm->width) > CCITT_MAX_WIDTH || size > 0x7FFFFFFF) return IMG_ERR_UNKNOWN;
  TiffPageInfo page{};
  page.width = uint32_t(bm->width);
  page.height = uint32_t(bm->height);
  page.compression = 45;  // code from the buffer
  page.photometric = 1;
  page.fill_order = 1;
  page.predictor = 1;
  page.strip_byte_counts = uint32_t(size);
  Painter p{bm, std::vector<uint8_t>(size_t(dib_bytes_per_line(bm->width, 1)) + 8)};
  // The decoder reads the buffer it is given and never writes it.
  int64_t end = 0;
  int rows = 0;
  const int rc = ccitt_run_g4(const_cast<uint8_t *>(data), bm->height, 0, &page, nullptr,
                              Painter::sink, &p, &rows, &end);
  if (rc < 0) return rc;
  if (used) {
    // Planes of a halftone region follow each other: each ends with EOFB
    // (when present) and the bits up to the next byte.
    if (rows < bm->height) return IMG_ERR_BAD_DATA;
    uint32_t next = 0;
    for (int64_t i = 0; i < 24; ++i) {
      const int64_t b = end + i;
      const uint32_t bit = uint64_t(b) / 8 < size ? data[uint64_t(b) / 8] >> (7 - b % 8) & 1 : 0;
      next = next << 1 | bit;
    }
    if (next == 0x001001) end += 24;
    *used = std::min<size_t>(size, size_t((end + 7) / 8));
  }
  return 0;
}
