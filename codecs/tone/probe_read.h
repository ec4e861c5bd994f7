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
  if (at < 0 || n < 0 || out == nullptr) return false;
  if (at + n <= static_cast<int64_t>(probe_length(in))) {
    std::memcpy(out, in.bytes + at, static_cast<size_t>(n));
    return true;
  }
  if (in.stream == nullptr || stream_seek(in.stream, at, 0) != at) return false;
  int got = 0;
  while (got < n) {
    int r = stream_read(in.stream, out + got, n - got);
    if (r <= 0) return false;
    got += r;
  }
  return true;
}

inline uint16_t probe_le16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t probe_le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
