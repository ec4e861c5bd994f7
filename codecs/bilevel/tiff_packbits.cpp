// PackBits strips of a TIFF page.
#include <algorithm>
#include <cstring>

#include "codecs/bilevel/tiff_read.h"
#include "core/memory.h"
#include "core/stream.h"
#include "korvex.h"

namespace {

// Bytes of one strip through a window; -1 at the strip's or the file's end.
class StripBytes {
 public:
  StripBytes(StreamRecord *s, uint8_t *window, size_t size, uint64_t left, bool reversed)
      : stream_(s), window_(window), size_(size), left_(left), reversed_(reversed) {}
  int next() {
    if (pos_ == end_ && !refill()) return -1;
    return window_[pos_++];
  }
  // Up to n bytes straight into out: the count copied.
  size_t take(uint8_t *out, size_t n) {
    size_t copied = 0;
    while (copied < n) {
      if (pos_ == end_ && !refill()) break;
      const size_t k = std::min(n - copied, end_ - pos_);
      std::memcpy(out + copied, window_ + pos_, k);
      pos_ += k;
      copied += k;
    }
    return copied;
  }

 private:
  bool refill() {
    if (left_ == 0) return false;
    const int64_t want = int64_t(std::min<uint64_t>(left_, size_));
    const int64_t got = stream_read_full(stream_, window_, want);
    if (got <= 0) {
      left_ = 0;
      return false;
    }
    left_ = got < want ? 0 : left_ - uint64_t(got);
    if (reversed_)
      for (int64_t i = 0; i < got; ++i) window_[i] = TIFF_BIT_REVERSE[window_[i]];
    pos_ = 0;
    end_ = size_t(got);
    return true;
  }
  StreamRecord *stream_;
  uint8_t *window_;
  size_t size_;
  uint64_t left_;
  bool reversed_;
  size_t pos_ = 0, end_ = 0;
};

}  // namespace

extern "C" {

int tiff_decode_packbits_strips(TiffPageInfo *p, StreamRecord *stream, TiffRowSink *sink) {
  TiffRowLayout l;
  int rc = tiff_row_layout(p, &l);
  if (rc < 0) return rc;
  const size_t r = size_t(l.row_bytes);
  const size_t window = r >= size_t(IO_BLOCK_SIZE) ? 2 * r : size_t(IO_BLOCK_SIZE);
  size_t bytes;
  if (!mem_size_product(window + 200, 1, r + 400, &bytes)) return IMG_ERR_NO_MEMORY;
  auto *block = static_cast<uint8_t *>(mem_alloc(bytes));
  if (!block) return IMG_ERR_NO_MEMORY;
  uint8_t *in = block;
  uint8_t *row = block + window + 200;  // a row and the longest run past its end
  int result = 0;
  for (int plane = 0; plane < l.planes && result == 0; ++plane) {
    for (int s = 0, done = 0; done < l.plane_rows; ++s) {
      const int in_strip = std::min(l.strip_rows, l.plane_rows - done);
      const uint32_t strip = tiff_strip_index(l, plane, uint32_t(s));
      uint64_t left;
      const int64_t at = tiff_strip_begin(stream, strip, p, &left);
      if (at < 0) {
        result = int(at);
        break;
      }
      StripBytes src(stream, in, window, left, p->fill_order == 2);
      size_t carry = 0;  // bytes of the previous run past its row
      for (int k = 0; k < in_strip && result == 0; ++k) {
        size_t pos = carry;
        bool ended = false;
        while (pos < r) {
          const int n = src.next();
          if (n < 0) {
            ended = true;
            break;
          }
          if (n < 128) {
            const size_t want = size_t(n) + 1;
            const size_t got = src.take(row + pos, want);
            pos += got;
            if (got < want) {
              ended = true;
              break;
            }
          } else if (n > 128) {
            const int v = src.next();
            if (v < 0) {
              ended = true;
              break;
            }
            std::memset(row + pos, v, size_t(257 - n));
            pos += size_t(257 - n);
          }
        }
        if (ended && pos < r) {
          // The strip's data ends before its rows.
          result = tiff_strip_ended(p, at, left);
          break;
        }
        rc = tiff_deliver_row(sink, row, plane * l.plane_rows + done + k);
        if (rc < 0) {
          result = rc;
          break;
        }
        carry = pos > r ? pos - r : 0;
        if (carry) std::memmove(row, row + r, carry);
      }
      if (result < 0) break;
      done += in_strip;
    }
  }
  mem_free(block);
  return result;
}

}  // extern "C"
