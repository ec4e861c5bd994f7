// The Photo CD reader: five resolutions of one picture as pages, the three
// smallest stored whole in row pairs of luma and shared chroma, the two
// largest as the base image plus luma residuals (pcd_residual.cpp).
#include "codecs/tone/pcd.h"

#include <cstring>

#include "codecs/tone/photo_ycc.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"

namespace {

// An offset into the stream as a whole: pcd_get_orientation does not add the base that pcd_read
// works from.
constexpr int64_t kOrientationAt = 3586;
constexpr int kPages = 5;

struct PageLayout {
  int width, height;
  int64_t data_at;
};

// Indexed by page number, which does not follow size: page 0 is the base image, 1 and 2 are
// smaller, 3 and 4 larger. The last two carry the base image's offset because they are built from
// it. Offsets count from the start of the pack.
const PageLayout kLayouts[kPages] = {
    {PCD_BASE_WIDTH, PCD_BASE_HEIGHT, PCD_BASE_AT},
    {384, 256, 0xB800},
    {192, 128, 0x2000},
    {2 * PCD_BASE_WIDTH, 2 * PCD_BASE_HEIGHT, PCD_BASE_AT},
    {4 * PCD_BASE_WIDTH, 4 * PCD_BASE_HEIGHT, PCD_BASE_AT},
};

// Row pairs of width w from `at`, each converted and delivered. The first
// row of a pair takes the pair's chroma, the second the average of it and
// the next pair's.
int decode_base(StreamRecord *s, int64_t at, int w, int h, LineSink line, void *user) {
  const int length = dib_bytes_per_line(w, 24);
  const int64_t pair_bytes = 3 * int64_t(w);
  uint8_t *pairs = static_cast<uint8_t *>(mem_alloc(size_t(2 * pair_bytes)));
  uint8_t *chroma = static_cast<uint8_t *>(mem_alloc(size_t(3) * w));
  uint8_t *row = static_cast<uint8_t *>(mem_alloc(size_t(length)));
  int rc = pairs && chroma && row ? 0 : IMG_ERR_NO_MEMORY;
  if (rc == 0) std::memset(row, 0, size_t(length));
  if (rc == 0 && stream_read_full_at(s, at, pairs, pair_bytes) != pair_bytes) rc = IMG_ERR_READ;
  for (int y = 0; rc >= 0 && y < h; y += 2) {
    // The two halves of pairs take turns. At y = 0 the current pair is half 0 and the next goes
    // into half 1; at y = 2 half 1 is current and half 0 is overwritten. Each pair is thus read
    // once and never moved.
    uint8_t *pair = pairs + (y / 2 % 2) * pair_bytes, *next = pairs + (y / 2 + 1) % 2 * pair_bytes;
    // The last pair has no successor, so it stands in for its own; averaging a sample with itself
    // gives the same sample.
    if (y + 2 >= h) {
      std::memcpy(next, pair, size_t(pair_bytes));
    } else if (stream_read_full_at(s, at + int64_t(y / 2 + 1) * pair_bytes, next, pair_bytes) !=
               pair_bytes) {
      rc = IMG_ERR_READ;
      // Leaves the loop instead of returning, so that the three buffers are still freed.
      break;
    }
    for (int k = 0; k < 2 && rc >= 0 && y + k < h; ++k) {
      // The first 2w bytes of chroma receive the widened rows; the last w hold both half-width
      // rows end to end, so widening never overwrites its input.
      uint8_t *mixed = chroma + 2 * w;
      for (int i = 0; i < w; ++i)
        mixed[i] = uint8_t(k == 0 ? pair[2 * w + i] : (pair[2 * w + i] + next[2 * w + i] + 1) >> 1);
      pcd_upsample_row(mixed, chroma, w / 2, 2);
      pcd_upsample_row(mixed + w / 2, chroma + w, w / 2, 2);
      pcd_ycc_row(pair + k * w, chroma, chroma + w, row, w);
      rc = line(row, user, y + k, length);
    }
  }
  mem_free(row);
  mem_free(chroma);
  mem_free(pairs);
  return rc < 0 ? rc : 0;
}

}  // namespace

// Input sample i lands unchanged at factor x i and the gaps are interpolated, rounding up. The
// buffers must not overlap. Any factor other than 2 is handled as 4: neighbours 10 and 20 give m =
// 15 and the outputs 10, 13, 15, 18.
void pcd_upsample_row(const uint8_t *in, uint8_t *out, int n, int factor) {
  for (int i = 0; i < n; ++i) {
    const int a = in[i], b = i + 1 < n ? in[i + 1] : in[i];
    if (factor == 2) {
      out[2 * i] = uint8_t(a);
      out[2 * i + 1] = uint8_t(i + 1 < n ? (a + b + 1) >> 1 : a);
    } else {
      const int m = (a + b + 1) >> 1;
      out[4 * i] = uint8_t(a);
      out[4 * i + 1] = uint8_t(i + 1 < n ? (a + m + 1) >> 1 : a);
      out[4 * i + 2] = uint8_t(i + 1 < n ? m : a);
      out[4 * i + 3] = uint8_t(i + 1 < n ? (b + m + 1) >> 1 : a);
    }
  }
}

void pcd_ycc_row(const uint8_t *luma, const uint8_t *c1, const uint8_t *c2, uint8_t *out, int w) {
  for (int x = 0; x < w; ++x) photo_ycc_to_bgr(luma[x], c1[x], c2[x], out + 3 * x);
}

extern "C" int pcd_get_pages(StreamRecord *) { return kPages; }

extern "C" int pcd_get_orientation(StreamRecord *stream) {
  uint8_t b = 0;
  if (!stream || stream_read_full_at(stream, kOrientationAt, &b, 1) != 1) return 0;
  static const int kDegrees[4] = {0, 270, 180, 90};
  // Only the low two bits count: a byte of 5 selects entry 1, 270 degrees.
  return kDegrees[b & 3];
}

extern "C" KORV_READER(pcd_read) {
  if (!stream) return IMG_ERR_READ;
  const bool paged = (first & READER_PAGE_FLAG) != 0;
  const int page = paged ? int(first & 0xFFFF) : 0;
  // With the page flag, first holds a page number and the pack starts at the stream's current
  // position; without it, first is the pack's offset and page 0 is read.
  const int64_t base = paged ? stream_seek(stream, 0, 1) : int64_t(first);
  if (page >= kPages) return IMG_ERR_PAGE;
  if (base < 0) return IMG_ERR_READ;
  const PageLayout &p = kLayouts[page];
  const int64_t at = base + p.data_at;
  // The stored image must be there before a bitmap is made for it.
  const int64_t stored = page < 3 ? int64_t(p.width) * p.height * 3 / 2 : PCD_BASE_BYTES;
  const int64_t held = stream_bytes_from(stream, at);
  // A negative held skips this test; missing image data then shows up as a failed read while
  // decoding.
  if (held >= 0 && held < stored) return IMG_ERR_READ;
  BitmapHeaderBlock *h = static_cast<BitmapHeaderBlock *>(mem_alloc(sizeof(BitmapHeaderBlock)));
  if (!h) return IMG_ERR_NO_MEMORY;
  std::memset(h, 0, sizeof *h);
  h->size = IMG_HEADER_BYTES;
  h->width = p.width;
  h->height = p.height;
  h->planes = 1;
  h->bits = 24;
  h->image_size = uint32_t(dib_bytes_per_line(p.width, 24)) * uint32_t(p.height);
  // Runs before header, so a page whose residuals are missing fails before the caller is told of a
  // picture.
  int rc = page >= 3 ? pcd_check_residuals(stream, base, page) : 0;
  if (rc >= 0) rc = header(h, user);
  if (rc >= 0) {
    rc = page < 3 ? decode_base(stream, at, p.width, p.height, line, user)
                  : pcd_decode_large(stream, base, page, line, user);
  }
  mem_free(h);
  return rc < 0 ? rc : 0;
}
