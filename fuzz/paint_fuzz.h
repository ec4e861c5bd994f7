// What the fuzz targets over the caller-argument entries share: a reader of
// the input's bytes that hands out the arguments, and a small slot of any
// depth (1-bit also as run rows) whose header, palette and pixels come from
// the input.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "core/slot.h"
#include "korvex.h"
#include "slot_fuzz.h"

class FuzzArgs {
 public:
  FuzzArgs(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(byte()) << (8 * i);
    return v;
  }
  int small(int lo, int hi) { return lo + int(byte() % uint32_t(hi - lo + 1)); }
  // A coordinate or size: mostly near the images and devices, sometimes
  // the extremes of the type.
  int32_t coord() {
    const uint8_t kind = byte();
    switch (kind % 8) {
      case 0: return int32_t(word());
      case 1: return int16_t(byte() | (byte() << 8));
      case 2: {
        static const int32_t kEdges[] = {INT_MIN, INT_MIN + 1, -65536, -1, 0, 1, 65535, 65536, INT_MAX - 1, INT_MAX};
        return kEdges[byte() % 10];
      }
      default: return int32_t(byte() | ((byte() & 1) << 8)) - 64;
    }
  }
  // A slot number: one of the live ones, or not.
  int handle(const int *live, int count) {
    const uint8_t kind = byte();
    if (kind % 4 != 0 && count > 0) return live[kind / 4 % count];
    static const int kOthers[] = {-1, 0, 1, 99, 100, 255, 256, 1023, 1024, 4096, INT_MAX, INT_MIN};
    return kind / 4 % 13 == 12 ? int(word()) : kOthers[kind / 4 % 12];
  }
  const uint8_t *rest(size_t *n) {
    *n = size_ - at_;
    return data_ + at_;
  }

 private:
  const uint8_t *data_;
  size_t size_, at_ = 0;
};

constexpr int kFuzzDepths[] = {1, 4, 8, 16, 24, 32};

// A slot w x h of `bits` with the palette and pixels drawn from the input;
// 32-bit slots are BGRx when `bgrx`, 1-bit ones run rows when `runs`.
inline int fuzz_make_slot(FuzzArgs &in, int bits, int32_t w, int32_t h, bool bgrx, bool runs) {
  const int32_t resolution = 100 + in.byte();
  size_t n;
  const uint8_t *src = in.rest(&n);
  const int handle = slot_fuzz::make_slot(src, n, bits, w, h, bgrx, resolution);
  if (handle < 0) return -1;
  if (runs && bits == 1) IMG_dib_to_runs(handle);
  return handle;
}
