// One tag of a TIFF page, without decoding the page.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/tiff_read.h"
#include "core/image_info.h"
#include "core/memory.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

constexpr int kMaxEntries = 1000;
constexpr TiffWalkBounds kQueryBounds{3, kMaxEntries, 3, kMaxEntries};

}  // namespace

extern "C" int tiff_get_tag(StreamRecord *stream, int tag, int *value, uint8_t *buffer,
                            unsigned size, int page) {
  if (!stream || !value || page < 0) return IMG_ERR_BAD_DATA;
  auto *p = static_cast<TiffPageInfo *>(mem_alloc(sizeof(TiffPageInfo)));
  auto *entries = static_cast<TiffIfdEntry *>(mem_alloc(sizeof(TiffIfdEntry) * kMaxEntries));
  int rc = (p && entries) ? 0 : IMG_ERR_NO_MEMORY;
  int count = 0;
  if (rc == 0) {
    std::memset(p, 0, sizeof *p);
    const int64_t base = stream_seek(stream, 0, 1);
    const int64_t end = stream_extent(stream);
    uint8_t head[8];
    p->base_offset = uint32_t(std::max<int64_t>(base, 0));
    p->file_size = end > base ? uint64_t(end - base) : 0;
    rc = IMG_ERR_BAD_DATA;
    if (base >= 0 && tiff_read_at(stream, p, 0, head, 8)) {
      const uint16_t mark = uint16_t(head[0] << 8 | head[1]);
      if (mark == TIFF_MARK_II || mark == TIFF_MARK_MM) {
        p->byte_order = mark;
        uint32_t ifd;
        std::memcpy(&ifd, head + 4, 4);
        tiff_swap32_if_mm(&ifd, mark, 1);
        rc = tiff_walk(stream, p, entries, ifd, 0, uint32_t(page), kQueryBounds, &count);
      }
    }
  }
  if (rc == 0) {
    rc = IMG_ERR_NOT_FOUND;
    for (int i = 0; i < count; ++i) {
      const TiffIfdEntry &e = entries[i];
      if (e.tag != uint16_t(tag)) continue;
      if (e.type == TIFF_ASCII || e.count > 4) {
        // Bytes of the value, as many as the buffer and the file hold.
        uint64_t n = std::min<uint64_t>(e.count, buffer ? size : 0);
        if (e.count > 4)
          n = std::min<uint64_t>(n, e.value < p->file_size ? p->file_size - e.value : 0);
        if (e.count <= 4) {
          std::memcpy(buffer, &e.value, size_t(n));
        } else if (n && !tiff_read_at(stream, p, e.value, buffer, size_t(n))) {
          n = 0;
        }
        rc = int(n);
      } else {
        int v = tiff_read_tag_value(&e, p->byte_order, stream, p);
        if (e.type == TIFF_RATIONAL) {
          uint32_t denominator = 0;
          if (tiff_read_at(stream, p, uint64_t(e.value) + 4, &denominator, 4))
            tiff_swap32_if_mm(&denominator, p->byte_order, 1);
          // A zero denominator leaves the numerator; the quotient never traps.
          const int32_t d = int32_t(denominator);
          if (d != 0 && !(d == -1 && v == INT32_MIN)) v /= d;
        }
        *value = v;
        rc = 0;
      }
      break;
    }
  }
  if (p) {
    mem_free(p->strip_offsets);
    mem_free(p->strip_counts);
  }
  mem_free(p);
  mem_free(entries);
  return rc;
}
