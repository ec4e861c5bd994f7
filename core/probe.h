// What every format probe of file-type detection sees.
#pragma once

#include <cstddef>
#include <cstdint>

struct StreamRecord;

constexpr size_t PROBE_BUFFER_SIZE = 1024;

struct ProbeInput {
  // The first bytes of the data: PROBE_BUFFER_SIZE bytes; past `length` the
  // first 256 bytes are spaces and the rest zero. Probes judge only `length`.
  const uint8_t *bytes;
  size_t length;  // bytes actually read
  // For the probes that must look further. Reads through it are bounded by
  // the data; detection rewinds the stream when it ends.
  StreamRecord *stream;
};
