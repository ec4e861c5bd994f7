// A bounded big-endian reader over the bytes of one profile or tag: every
// read past the end yields 0 and marks the reader failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class IccBytes {
 public:
  IccBytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t left() const { return pos_ <= size_ ? size_ - pos_ : 0; }
  const uint8_t *data() const { return data_; }
  bool has(uint64_t n) const { return ok_ && n <= left(); }

  // Moves to an absolute offset; beyond the end fails.
  bool seek(uint64_t at) {
    if (at > size_) return ok_ = false;
    pos_ = size_t(at);
    return ok_;
  }
  bool skip(uint64_t n) { return seek(uint64_t(pos_) + n); }

  uint8_t u8() { return take(1) ? data_[pos_ - 1] : 0; }
  uint16_t u16() {
    if (!take(2)) return 0;
    const uint8_t *p = data_ + pos_ - 2;
    return uint16_t(p[0] << 8 | p[1]);
  }
  uint32_t u32() {
    if (!take(4)) return 0;
    const uint8_t *p = data_ + pos_ - 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
  uint64_t u64() {
    uint64_t hi = u32();
    return hi << 32 | u32();
  }
  // s15Fixed16Number: signed high 16 bits plus low 16 bits / 65536.
  double s15f16() { return int32_t(u32()) / 65536.0; }
  // u8Fixed8Number.
  double u8f8() { return u16() / 256.0; }
  bool bytes(void *out, size_t n) {
    if (n == 0) return ok_;  // `out` may be the null data of an empty buffer
    if (!take(n)) {
      std::memset(out, 0, n);
      return false;
    }
    std::memcpy(out, data_ + pos_ - n, n);
    return true;
  }

 private:
  bool take(uint64_t n) {
    if (!has(n)) return ok_ = false;
    pos_ += size_t(n);
    return true;
  }

  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};
