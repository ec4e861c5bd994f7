// Shared pieces of the small raster readers and writers.
#include "codecs/tone/raster_io.h"

#include <algorithm>

#include "core/memory.h"
#include "core/slot.h"

namespace raster_io {

bool Input::refill() {
  base_ += int64_t(end_);
  pos_ = end_ = 0;
  int64_t got = stream_read_full(stream_, window_.data(), IO_BLOCK_SIZE);
  end_ = got > 0 ? size_t(got) : 0;
  return end_ > 0;
}

int64_t Input::read(uint8_t *out, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    if (pos_ == end_ && !refill()) break;
    size_t take = size_t(std::min<int64_t>(n - done, int64_t(end_ - pos_)));
    std::memcpy(out + done, window_.data() + pos_, take);
    pos_ += take;
    done += int64_t(take);
  }
  return done;
}

bool Input::skip(int64_t n) {
  while (n > 0) {
    if (pos_ == end_ && !refill()) return false;
    size_t take = size_t(std::min<int64_t>(n, int64_t(end_ - pos_)));
    pos_ += take;
    n -= int64_t(take);
  }
  return true;
}

int Lines::next() {
  length_ = 0;
  uint8_t *t = line_.data();
  int c = in_->next();
  if (c < 0) {
    t[0] = 0;
    return 0;
  }
  while (c >= 0 && c != '\n') {
    if (length_ == capacity_) {
      t[length_] = 0;
      return IMG_ERR_BAD_DATA;
    }
    t[length_++] = uint8_t(c);
    c = in_->next();
  }
  t[length_] = 0;
  return 1;
}

int reader_offset(uint32_t first, StreamRecord *s, int64_t *offset) {
  if (first & READER_PAGE_FLAG) {
    if ((first & ~READER_PAGE_FLAG) != 0) return IMG_ERR_PAGE;
    *offset = stream_seek(s, 0, 1);
    return *offset < 0 ? IMG_ERR_READ : 0;
  }
  *offset = first;
  return stream_seek(s, *offset, 0) == *offset ? 0 : IMG_ERR_READ;
}

constexpr int64_t kPackBitsMax = 127;

int64_t packbits_encode(const uint8_t *row, int64_t n, uint8_t *out) {
  auto run_starts = [&](int64_t j) { return j < n - 3 && row[j] == row[j + 1] && row[j] == row[j + 2]; };
  int64_t o = 0, i = 0;
  while (i < n) {
    if (run_starts(i)) {
      int64_t count = 3;
      while (i + count < n && count < kPackBitsMax && row[i + count] == row[i]) ++count;
      out[o++] = uint8_t(1 - count);
      out[o++] = row[i];
      i += count;
      continue;
    }
    int64_t count = 1;
    while (i + count < n && count < kPackBitsMax && !run_starts(i + count)) ++count;
    out[o++] = uint8_t(count - 1);
    std::memcpy(out + o, row + i, size_t(count));
    o += count;
    i += count;
  }
  return o;
}

void header_init(BitmapHeaderBlock *h, int64_t width, int64_t height, int bits) {
  std::memset(h, 0, sizeof *h);
  h->size = IMG_HEADER_BYTES;
  bool fits = width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX;
  h->width = fits ? int32_t(width) : 0;
  h->height = fits ? int32_t(height) : 0;
  h->planes = 1;
  h->bits = int16_t(bits);
  h->image_size = uint32_t(int64_t(dib_bytes_per_line(h->width, bits)) * h->height);
}

bool bilevel_normalise(BitmapHeaderBlock *h) {
  auto lum = [](const PaletteEntry &e) { return 11 * e.blue + 59 * e.green + 30 * e.red; };
  if (lum(h->palette[0]) <= lum(h->palette[1])) return false;
  std::swap(h->palette[0], h->palette[1]);
  return true;
}

void Output::bytes(const void *data, int64_t n) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  while (n > 0 && !failed_) {
    if (used_ == int(sizeof buffer_) && !flush()) return;
    int take = int(std::min<int64_t>(n, int64_t(sizeof buffer_) - used_));
    std::memcpy(buffer_ + used_, p, size_t(take));
    used_ += take;
    p += take;
    n -= take;
  }
}

void Output::zeros(int64_t n) {
  static const uint8_t kZero[256] = {};
  while (n > 0) {
    int64_t take = std::min<int64_t>(n, 256);
    bytes(kZero, take);
    n -= take;
  }
}

void Output::be16(uint32_t v) {
  uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  bytes(b, 2);
}
void Output::be32(uint32_t v) {
  be16(v >> 16);
  be16(v & 0xFFFF);
}
void Output::le16(uint32_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  bytes(b, 2);
}
void Output::le32(uint32_t v) {
  le16(v & 0xFFFF);
  le16(v >> 16);
}

bool Output::flush() {
  if (failed_) return false;
  if (used_ > 0 && stream_write(stream_, buffer_, used_) != used_) failed_ = true;
  used_ = 0;
  return !failed_;
}

int64_t Output::position() {
  if (!flush()) return -1;
  return stream_seek(stream_, 0, 1);
}

bool Output::seek(int64_t at) {
  if (!flush()) return false;
  if (stream_seek(stream_, at, 0) != at) failed_ = true;
  return !failed_;
}

}  // namespace raster_io
