// Byte-order words, owned blocks, a buffered byte source and write helpers
// shared by the small continuous-tone readers and writers (PSD, Targa, Sun
// raster, Scitex CT, ICO and CLP).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/stream.h"

inline uint16_t tone_be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t tone_be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t tone_le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t tone_le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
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

// true when the stream holds `need` bytes from offset `at`, or when its
// extent is unknown: checked before a header claims rows the data lacks.
inline bool tone_stream_holds(StreamRecord *s, int64_t at, int64_t need) {
  const int64_t held = stream_bytes_from(s, at);
  return held < 0 || held >= need;
}

// Resolution in dots per inch as pixels per metre, and back (truncated).
inline uint32_t tone_dpi_to_ppm(int32_t dpi) { return uint32_t(int64_t(std::floor(dpi / 0.0254))); }
inline int32_t tone_ppm_to_dpi(int32_t ppm) { return int32_t(std::floor(double(ppm) * 0.0254)); }

// An owned, zeroed block of the core allocator; its size is checked in 64
// bits before anything is allocated.
class ToneBlock {
 public:
  ToneBlock() = default;
  ~ToneBlock() { mem_free(data_); }
  ToneBlock(const ToneBlock &) = delete;
  ToneBlock &operator=(const ToneBlock &) = delete;
  // a * b + c bytes; false when that does not fit or memory runs out.
  bool allocate(uint64_t a, uint64_t b = 1, uint64_t c = 0) {
    size_t n;
    if (!mem_size_product(a, b, c, &n)) return false;
    mem_free(data_);
    data_ = static_cast<uint8_t *>(mem_alloc(n ? n : 1));
    size_ = data_ ? n : 0;
    if (data_) std::memset(data_, 0, n ? n : 1);
    return data_ != nullptr;
  }
  uint8_t *data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t *data_ = nullptr;
  size_t size_ = 0;
};

// The stream's bytes from its position on, through a window of
// IO_BLOCK_SIZE bytes.
class ToneByteSource {
 public:
  explicit ToneByteSource(StreamRecord *s) : stream_(s) {}
  bool ok() { return window_.allocate(IO_BLOCK_SIZE); }
  // The next byte, or -1 at the end of the data.
  int next() {
    if (pos_ == end_ && !refill()) return -1;
    return window_.data()[pos_++];
  }
  // Up to n bytes into out: the count copied (fewer at the end of the data).
  int64_t take(uint8_t *out, int64_t n) {
    int64_t done = 0;
    while (done < n) {
      if (pos_ == end_ && !refill()) break;
      int64_t k = int64_t(end_ - pos_) < n - done ? int64_t(end_ - pos_) : n - done;
      std::memcpy(out + done, window_.data() + pos_, size_t(k));
      pos_ += size_t(k);
      done += k;
    }
    return done;
  }

 private:
  bool refill() {
    pos_ = end_ = 0;
    const int64_t got = stream_read_full(stream_, window_.data(), IO_BLOCK_SIZE);
    end_ = got > 0 ? size_t(got) : 0;
    return got > 0;
  }
  StreamRecord *stream_;
  ToneBlock window_;
  size_t pos_ = 0, end_ = 0;
};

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
