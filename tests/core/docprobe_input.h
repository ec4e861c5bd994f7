// Probe inputs for the probe tests: the 1024-byte buffer exactly as
// detection fills it (the bytes read, spaces up to byte 256, zeros after),
// and small memory or file streams over test data.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/probe.h"
#include "core/stream.h"

namespace docprobe {

inline std::vector<uint8_t> bytes_of(const std::string &text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The file's bytes, at most `limit` of them.
inline std::vector<uint8_t> read_file(const std::string &path, size_t limit = 1u << 20) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> out(limit);
  in.read(reinterpret_cast<char *>(out.data()), static_cast<std::streamsize>(limit));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

inline std::string data_path(const char *name) {
  return std::string(KORV_TEST_DATA) + "/docprobe/" + name;
}

class ProbeBuffer {
 public:
  // `length` bytes of data count as read (all of it, at most 1024, when
  // npos); `stream` is what the probe may read further through.
  explicit ProbeBuffer(const std::vector<uint8_t> &data, size_t length = std::string::npos,
                       StreamRecord *stream = nullptr) {
    size_t n = data.size() < PROBE_BUFFER_SIZE ? data.size() : PROBE_BUFFER_SIZE;
    if (length != std::string::npos && length < n) n = length;
    buffer_.fill(0);
    std::memset(buffer_.data(), ' ', 256);
    if (n > 0) std::memcpy(buffer_.data(), data.data(), n);
    input_ = ProbeInput{buffer_.data(), n, stream};
  }
  const ProbeInput &input() const { return input_; }

 private:
  std::array<uint8_t, PROBE_BUFFER_SIZE> buffer_;
  ProbeInput input_;
};

// A memory stream over a copy of `data`; closed with the object.
class MemoryStream {
 public:
  explicit MemoryStream(const std::vector<uint8_t> &data)
      : storage_(4 + data.size() + 1) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    std::memcpy(storage_.data(), &length, 4);
    if (!data.empty()) std::memcpy(storage_.data() + 4, data.data(), data.size());
    stream_ = stream_open(storage_.data() + 4, STREAM_MEMORY, 0);
  }
  ~MemoryStream() { stream_close_file(stream_); }
  MemoryStream(const MemoryStream &) = delete;
  MemoryStream &operator=(const MemoryStream &) = delete;
  StreamRecord *get() const { return stream_; }

 private:
  std::vector<uint8_t> storage_;
  StreamRecord *stream_ = nullptr;
};

}  // namespace docprobe
