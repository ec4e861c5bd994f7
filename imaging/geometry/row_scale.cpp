// Nearest-neighbour row scalers, pointer-table gatherers and byte remapping.
//
// Every scaler walks a 16.16 position accumulator: it starts at 0, grows by
// the step once per output pixel, and its integer part (acc >> 16) is the
// source pixel. The accumulator is unsigned so that an absurd step wraps
// instead of overflowing a signed value.
#include "imaging/geometry/row_scale.h"

#include <cstring>

namespace {

constexpr int64_t kMaxScaleSize = INT64_MAX >> 16;

bool scale_args_ok(const uint8_t *src, const uint8_t *dst, ScaleStep step, int count) {
  return src != nullptr && dst != nullptr && step >= 0 && count > 0;
}

// Copies count pixels of Bytes bytes each.
template <size_t Bytes>
void scale_row_bytes(const uint8_t *src, uint8_t *dst, ScaleStep step, int count) {
  if (!scale_args_ok(src, dst, step, count)) return;
  const uint64_t inc = static_cast<uint64_t>(step);
  uint64_t acc = 0;
  for (int i = 0; i < count; ++i) {
    std::memcpy(dst, src + static_cast<size_t>(acc >> 16) * Bytes, Bytes);
    dst += Bytes;
    acc += inc;
  }
}

}  // namespace

ScaleStep scale_step(int64_t old_size, int64_t new_size) {
  if (new_size <= 0 || old_size < 0 || old_size > kMaxScaleSize) return 0;
  return (old_size << 16) / new_size;
}

void scale_row_1bit(const uint8_t *src, uint8_t *dst, ScaleStep step, int count, int start_bit) {
  if (!scale_args_ok(src, dst, step, count) || start_bit < 0 || start_bit > 7) return;
  const uint64_t inc = static_cast<uint64_t>(step);
  const uint64_t start = static_cast<uint64_t>(start_bit);
  uint64_t acc = 0;
  uint8_t out = 0;
  int i = 0;
  for (; i < count; ++i) {
    const uint64_t pos = start + (acc >> 16);
    const unsigned bit = (src[pos >> 3] >> (7 - (pos & 7))) & 1u;
    out = static_cast<uint8_t>((out << 1) | bit);
    if ((i & 7) == 7) {
      dst[i >> 3] = out;
      out = 0;
    }
    acc += inc;
  }
  const int used = count & 7;
  if (used != 0) {
    // The last partial byte keeps its low bits.
    const int shift = 8 - used;
    const uint8_t keep = static_cast<uint8_t>((1u << shift) - 1u);
    uint8_t &last = dst[count >> 3];
    last = static_cast<uint8_t>((last & keep) | (out << shift));
  }
}

void scale_row_4bit(const uint8_t *src, uint8_t *dst, ScaleStep step, int count) {
  if (!scale_args_ok(src, dst, step, count)) return;
  const uint64_t inc = static_cast<uint64_t>(step);
  uint64_t acc = 0;
  for (int i = 0; i < count; ++i) {
    const uint64_t k = acc >> 16;
    const uint8_t byte = src[k >> 1];
    const uint8_t nibble = (k & 1) ? (byte & 0x0F) : (byte >> 4);
    if ((i & 1) == 0) {
      dst[i >> 1] = static_cast<uint8_t>(nibble << 4);
    } else {
      dst[i >> 1] |= nibble;
    }
    acc += inc;
  }
}

void scale_row_8bit(const uint8_t *src, uint8_t *dst, ScaleStep step, int count) {
  if (!scale_args_ok(src, dst, step, count)) return;
  const uint64_t inc = static_cast<uint64_t>(step);
  uint64_t acc = 0;
  for (int i = 0; i < count; ++i) {
    dst[i] = src[acc >> 16];
    acc += inc;
  }
}

void scale_row_16bit(const uint8_t *src, uint8_t *dst, ScaleStep step, int count) {
  scale_row_bytes<2>(src, dst, step, count);
}

void scale_row_24bit(const uint8_t *src, uint8_t *dst, ScaleStep step, int count) {
  if (!scale_args_ok(src, dst, step, count)) return;
  const uint64_t inc = static_cast<uint64_t>(step);
  uint64_t acc = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t *p = src + static_cast<size_t>(acc >> 16) * 3;
    dst[0] = p[0];
    dst[1] = p[1];
    dst[2] = p[2];
    dst += 3;
    acc += inc;
  }
}

void scale_row_32bit(const uint8_t *src, uint8_t *dst, ScaleStep step, int count) {
  scale_row_bytes<4>(src, dst, step, count);
}

void bytes_remap(uint8_t *buffer, const uint8_t table[256], int n) {
  if (buffer == nullptr || table == nullptr) return;
  for (int i = 0; i < n; ++i) buffer[i] = table[buffer[i]];
}

// The gatherers skip null table entries and leave that output pixel as it was.
void gather_row_24bit(const uint8_t *const *table, uint8_t *out, int n) {
  if (table == nullptr || out == nullptr) return;
  for (int i = 0; i < n; ++i, out += 3) {
    const uint8_t *p = table[i];
    if (p == nullptr) continue;
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
  }
}

void gather_column_24bit(const uint8_t *const *table, uint8_t *out, int n, intptr_t stride,
                         int start) {
  if (table == nullptr || out == nullptr) return;
  intptr_t offset = static_cast<intptr_t>(start) * 3;
  for (int i = 0; i < n; ++i, offset += stride) {
    const uint8_t *p = table[i];
    if (p == nullptr) continue;
    uint8_t *q = out + offset;
    q[0] = p[0];
    q[1] = p[1];
    q[2] = p[2];
  }
}

void gather_row_8bit(const uint8_t *const *table, uint8_t *out, int n) {
  if (table == nullptr || out == nullptr) return;
  for (int i = 0; i < n; ++i) {
    if (table[i] != nullptr) out[i] = *table[i];
  }
}

void gather_column_8bit(const uint8_t *const *table, uint8_t *out, int n, intptr_t stride,
                        int start) {
  if (table == nullptr || out == nullptr) return;
  intptr_t offset = start;
  for (int i = 0; i < n; ++i, offset += stride) {
    if (table[i] != nullptr) out[offset] = *table[i];
  }
}
