// What the format readers and writers share at the byte level: byte-order
// loads, the check that a stream holds the data a header claims, and an
// owned, zeroed block of the core allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "core/stream.h"

inline uint16_t load_be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t load_be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t load_le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t load_le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// true when the stream holds `need` bytes from offset `at`, or when its
// extent is unknown: checked before a header claims rows the data lacks.
inline bool stream_holds(StreamRecord *s, int64_t at, int64_t need) {
  const int64_t held = stream_bytes_from(s, at);
  return held < 0 || held >= need;
}

// An owned, zeroed block of the core allocator; its size is checked in 64
// bits before anything is allocated.
class ZeroedBlock {
 public:
  ZeroedBlock() = default;
  ~ZeroedBlock() { mem_free(data_); }
  ZeroedBlock(const ZeroedBlock &) = delete;
  ZeroedBlock &operator=(const ZeroedBlock &) = delete;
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
