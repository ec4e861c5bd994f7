// Small byte-access helpers shared by the continuous-tone probes.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/probe.h"
#include "core/stream.h"

// Bytes of the probe buffer that were really read.
inline size_t probe_length(const ProbeInput &in) {
  if (in.bytes == nullptr) return 0;
  return in.length < PROBE_BUFFER_SIZE ? in.length : PROBE_BUFFER_SIZE;
}

inline bool probe_begins_with(const ProbeInput &in, const void *prefix, size_t n) {
  return probe_length(in) >= n && std::memcmp(in.bytes, prefix, n) == 0;
}

inline bool probe_begins_with(const ProbeInput &in, const char *prefix) {
  return probe_begins_with(in, prefix, std::strlen(prefix));
}

// Reads n bytes at offset `at` of the data: from the probe buffer when they
// lie within the bytes read, otherwise through the stream (absolute seek).
// True only when all n bytes were read.
inline bool probe_read_at(const ProbeInput &in, int64_t at, uint8_t *out, int n) {
  if (at < 0 || n < 0 || out == nullptr || at > INT64_MAX - n) return false;
  if (at + n <= static_cast<int64_t>(probe_length(in))) {
    std::memcpy(out, in.bytes + at, static_cast<size_t>(n));
    return true;
  }
  return in.stream != nullptr && stream_read_full_at(in.stream, at, out, n) == n;
}

inline uint16_t probe_le16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t probe_le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads up to n bytes at offset `at`: from the probe buffer when they lie
// within the bytes read, otherwise through the stream (absolute seek); with
// no stream, only what the buffer holds. The count read (0 at the end).
inline int probe_read_some(const ProbeInput &in, int64_t at, uint8_t *out, int n) {
  if (at < 0 || n <= 0 || out == nullptr || at > INT64_MAX - n) return 0;
  const int64_t have = static_cast<int64_t>(probe_length(in));
  if (in.stream == nullptr || at + n <= have) {
    if (at >= have) return 0;
    const int64_t count = have - at < n ? have - at : n;
    std::memcpy(out, in.bytes + at, static_cast<size_t>(count));
    return static_cast<int>(count);
  }
  return static_cast<int>(stream_read_full_at(in.stream, at, out, n));
}

// Sequential reading for probes that walk a file's structure: a cursor over
// the data with a small read-ahead window, so that byte-by-byte walks do not
// seek the stream for every byte.
class ProbeCursor {
 public:
  ProbeCursor(const ProbeInput &in, int64_t at) : in_(in), pos_(at < 0 ? 0 : at) {}

  int64_t position() const { return pos_; }

  // Moves forward n bytes without reading them (the end shows at the next read).
  void skip(int64_t n) {
    if (n > 0) pos_ = n > INT64_MAX - pos_ ? INT64_MAX : pos_ + n;
  }

  // One byte; false at the end of the data.
  bool next(uint8_t *b) {
    if (!fill()) return false;
    *b = window_[pos_ - window_start_];
    ++pos_;
    return true;
  }

  // Up to n bytes; the count read.
  int read(uint8_t *out, int n) {
    int got = 0;
    while (got < n && fill()) {
      const int64_t offset = pos_ - window_start_;
      int take = static_cast<int>(window_length_ - offset);
      if (take > n - got) take = n - got;
      std::memcpy(out + got, window_ + offset, static_cast<size_t>(take));
      got += take;
      pos_ += take;
    }
    return got;
  }

 private:
  // Makes the byte at pos_ available in the window; false at the end.
  bool fill() {
    if (pos_ >= window_start_ && pos_ < window_start_ + window_length_) return true;
    if (pos_ > INT64_MAX - kWindow) return false;
    window_start_ = pos_;
    window_length_ = probe_read_some(in_, pos_, window_, kWindow);
    return window_length_ > 0;
  }

  static constexpr int kWindow = 4096;
  const ProbeInput &in_;
  int64_t pos_;
  int64_t window_start_ = 0;
  int64_t window_length_ = 0;
  uint8_t window_[kWindow];
};
