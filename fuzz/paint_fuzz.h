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
  const int32_t bpl = dib_bytes_per_line(w, bits), pal = dib_palette_bytes(bits);
  const size_t bytes = IMG_HEADER_BYTES + size_t(pal) + size_t(bpl) * size_t(h);
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  if (!dib) return -1;
  std::memset(dib, 0, IMG_HEADER_BYTES);
  dib->size = IMG_HEADER_BYTES;
  dib->width = w, dib->height = h, dib->planes = 1, dib->bits = int16_t(bits);
  dib->compression = bits == 32 && bgrx ? IMG_COMPRESSION_BGRX : 0;
  dib->image_size = uint32_t(bpl) * uint32_t(h);
  dib->x_resolution = dib->y_resolution = 100 + in.byte();
  uint8_t *p = reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES;
  size_t n;
  const uint8_t *src = in.rest(&n);
  for (size_t k = 0; k < size_t(pal) + size_t(bpl) * size_t(h); ++k) p[k] = n ? src[k % n] : uint8_t(k);
  const int handle = IMG_create_handle_keep(dib);
  if (handle < 0) {
    mem_free_image(dib);
    return -1;
  }
  if (runs && bits == 1) IMG_dib_to_runs(handle);
  return handle;
}
