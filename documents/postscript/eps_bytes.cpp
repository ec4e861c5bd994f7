// Byte sources of the EPS reader.
#include "documents/postscript/eps_bytes.h"

#include "core/stream.h"

// Decodes by pulling: each get() asks the source beneath for just the bytes it needs, down to the
// file source, which reads ahead in blocks. The filters hold references to their inputs, so a
// source must outlive those stacked on it. An end is remembered at each level, and later calls
// keep giving -1. When read() fails, the bytes before the end are already in the output.
bool EpsByteSource::read(uint8_t *out, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    int c = get();
    if (c < 0) return false;
    out[i] = uint8_t(c);
  }
  return true;
}

EpsFileBytes::EpsFileBytes(StreamRecord *s, int64_t from, int64_t end)
    : s_(s), next_(from), end_(end), buffer_(IO_BLOCK_SIZE) {}

int EpsFileBytes::get() {
  if (at_ == filled_) {
    const int64_t left = end_ - next_;
    if (left <= 0) return -1;
    const int64_t want = left < int64_t(buffer_.size()) ? left : int64_t(buffer_.size());
    const int64_t got = stream_read_full_at(s_, next_, buffer_.data(), want);
    if (got <= 0) {
      // A failed or empty read moves the end here, so later calls give -1 without trying the
      // stream again.
      end_ = next_;
      return -1;
    }
    next_ += got;
    at_ = 0;
    filled_ = size_t(got);
  }
  return buffer_[at_++];
}

int EpsHexBytes::digit() {
  while (!ended_) {
    const int c = in_.get();
    // Without eod_ a '>' is skipped like any other character that is not a digit.
    if (c < 0 || (eod_ && c == '>')) break;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  }
  ended_ = true;
  return -1;
}

int EpsHexBytes::get() {
  const int high = digit();
  if (high < 0) return -1;
  const int low = digit();
  // A final odd digit counts as followed by 0.
  return (high << 4) | (low < 0 ? 0 : low);
}

bool EpsAscii85Bytes::refill() {
  uint32_t value = 0;
  int count = 0;
  while (count < 5) {
    const int c = in_.get();
    if (c < 0 || c == '~') break;
    if (c <= ' ') continue;
    // 'z' counts only between groups; inside one it lies above 'u' and ends the data.
    if (c == 'z' && count == 0) {
      for (uint8_t &b : group_) b = 0;
      have_ = 4;
      at_ = 0;
      return true;
    }
    if (c < '!' || c > 'u') break;
    value = value * 85 + uint32_t(c - '!');
    ++count;
  }
  if (count < 5) ended_ = true;
  if (count <= 1) return false;
  // Padding with the highest digit makes up for the digits cut off. "5s" has digits 20 and 82,
  // pads to 1094984874, and its top byte, 0x41, is the one kept.
  for (int i = count; i < 5; ++i) value = value * 85 + 84;
  for (int i = 0; i < 4; ++i) group_[i] = uint8_t(value >> (24 - 8 * i));
  have_ = count - 1;
  at_ = 0;
  return true;
}

int EpsAscii85Bytes::get() {
  // ended_ matters only once the group is used up, so a final partial group is still delivered.
  if (at_ == have_ && (ended_ || !refill())) return -1;
  return group_[at_++];
}

int EpsRunLengthBytes::get() {
  if (literal_ == 0 && repeat_ == 0) {
    if (ended_) return -1;
    const int length = in_.get();
    if (length < 0 || length == 128) {
      ended_ = true;
      return -1;
    }
    if (length < 128) {
      literal_ = length + 1;
    } else {
      value_ = in_.get();
      if (value_ < 0) {
        ended_ = true;
        return -1;
      }
      // Length 254 followed by 65 gives 65 three times.
      repeat_ = 257 - length;
    }
  }
  if (literal_ > 0) {
    --literal_;
    const int c = in_.get();
    if (c < 0) {
      ended_ = true;
      literal_ = 0;
    }
    return c;
  }
  --repeat_;
  return value_;
}

namespace {
constexpr int kLzwClear = 256, kLzwEnd = 257, kLzwCodes = 4096;
}

EpsLzwBytes::EpsLzwBytes(EpsByteSource &in)
    : in_(in), prefix_(kLzwCodes), suffix_(kLzwCodes), first_(kLzwCodes) {
  // New entries start at 258, so these 256 are never overwritten and a clear code need only reset
  // next_.
  for (int i = 0; i < 256; ++i) {
    suffix_[size_t(i)] = uint8_t(i);
    first_[size_t(i)] = uint8_t(i);
  }
  out_.reserve(kLzwCodes);
}

int EpsLzwBytes::code() {
  while (nbits_ < width_) {
    const int c = in_.get();
    if (c < 0) return -1;
    bits_ = (bits_ << 8) | uint32_t(c);
    nbits_ += 8;
  }
  nbits_ -= width_;
  // Bits already used stay above nbits_ and are masked off. At most 19 unread bits are held, so
  // shifting in a byte loses none of them.
  return int((bits_ >> nbits_) & ((1u << width_) - 1));
}

// Decodes the next code into out_ (reversed); false at the end.
bool EpsLzwBytes::next_string() {
  for (;;) {
    const int c = code();
    if (c < 0 || c == kLzwEnd) return false;
    if (c == kLzwClear) {
      next_ = 258;
      width_ = 9;
      previous_ = -1;
      continue;
    }
    int walk;
    uint8_t head;
    if (c < next_) {
      walk = c;
      head = first_[size_t(c)];
    } else if (c == next_ && previous_ >= 0) {
      // The string of the previous code and its own first byte.
      walk = previous_;
      head = first_[size_t(previous_)];
    } else {
      return false;
    }
    out_.clear();
    // Pushed first because out_ is reversed: this is the string's last byte. Code 65 followed by
    // 258 right after a clear gives "A", then "AA".
    if (c == next_) out_.push_back(head);
    // Each prefix is a lower code than its entry, so the walk always reaches a single byte.
    for (int k = walk;; k = prefix_[size_t(k)]) {
      out_.push_back(suffix_[size_t(k)]);
      if (k < 256) break;
    }
    if (previous_ >= 0 && next_ < kLzwCodes) {
      prefix_[size_t(next_)] = uint16_t(previous_);
      suffix_[size_t(next_)] = head;
      first_[size_t(next_)] = first_[size_t(previous_)];
      // Storing entry 510 makes next_ 511, and the next code is read with 10 bits.
      ++next_;
      // Early change: the width grows one code before the table needs it.
      if (next_ + 1 >= (1 << width_) && width_ < 12) ++width_;
    }
    previous_ = c;
    return true;
  }
}

int EpsLzwBytes::get() {
  if (out_.empty()) {
    if (ended_ || !next_string()) {
      ended_ = true;
      return -1;
    }
  }
  const int c = out_.back();
  out_.pop_back();
  return c;
}
