// Further byte-access helpers for the continuous-tone probes.
#pragma once

#include <cstdint>
#include <cstring>

#include "codecs/tone/probe_read.h"

// True when the n bytes at `at` of the data equal `pattern` (buffer first,
// then the stream).
inline bool probe_matches_at(const ProbeInput &in, int64_t at, const void *pattern, int n) {
  uint8_t got[64];
  if (n <= 0 || n > static_cast<int>(sizeof got)) return false;
  return probe_read_at(in, at, got, n) && std::memcmp(got, pattern, static_cast<size_t>(n)) == 0;
}
