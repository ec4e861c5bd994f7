// What the probe tests share: the probe buffer exactly as detection fills it
// (the bytes read, spaces up to byte 256, zeros after) and a memory stream
// over test data for the probes that read further.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/probe.h"
#include "core/stream.h"

namespace probetest {

using Bytes = std::vector<uint8_t>;

class ProbeBuffer {
 public:
  // All of `data` (at most 1024 bytes) counts as read.
  explicit ProbeBuffer(const Bytes &data, StreamRecord *stream = nullptr)
      : ProbeBuffer(data, data.size(), stream) {}
  // Only the first `length` bytes of `data` count as read.
  ProbeBuffer(const Bytes &data, size_t length, StreamRecord *stream = nullptr) {
    size_t n = data.size() < PROBE_BUFFER_SIZE ? data.size() : PROBE_BUFFER_SIZE;
    if (length < n) n = length;
    std::memset(bytes_, 0, sizeof bytes_);
    std::memset(bytes_, ' ', 256);
    if (n > 0) std::memcpy(bytes_, data.data(), n);
    in = ProbeInput{bytes_, n, stream};
  }
  ProbeBuffer(const ProbeBuffer &) = delete;
  ProbeBuffer &operator=(const ProbeBuffer &) = delete;
  const ProbeInput &input() const { return in; }

  ProbeInput in;

 private:
  uint8_t bytes_[PROBE_BUFFER_SIZE];
};

// A memory stream over a copy of `data` in a block of the library's own,
// released with the object.
class MemoryStream {
 public:
  explicit MemoryStream(const Bytes &data) : MemoryStream(data.data(), data.size()) {}
  explicit MemoryStream(const std::string &data) : MemoryStream(data.data(), data.size()) {}
  MemoryStream(const void *data, size_t size) {
    block_ = mem_alloc(size == 0 ? 1 : size);
    if (block_ == nullptr) return;
    if (size != 0) std::memcpy(block_, data, size);
    if (size != 0) stream = stream_open(block_, STREAM_MEMORY, 0);
  }
  ~MemoryStream() {
    stream_close_file(stream);
    mem_free(block_);
  }
  MemoryStream(const MemoryStream &) = delete;
  MemoryStream &operator=(const MemoryStream &) = delete;
  StreamRecord *get() const { return stream; }
  // The stream at its start, as the core hands a stream to each query.
  StreamRecord *rewound() const {
    if (stream != nullptr) stream_seek(stream, 0, 0);
    return stream;
  }

  StreamRecord *stream = nullptr;

 private:
  void *block_ = nullptr;
};

}  // namespace probetest
