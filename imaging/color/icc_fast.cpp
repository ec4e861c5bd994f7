// Three-channel pixels into a lut destination through integer tables.
#include "imaging/color/icc_fast.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/color/icc_transform.h"

namespace {

constexpr int kRecentBits = 16;

inline uint32_t recent_slot(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kRecentBits); }

inline void put(uint8_t *out, uint32_t value, int channels) {
  if (channels == 4) {
    std::memcpy(out, &value, 4);
  } else {
    std::memcpy(out, &value, 3);
  }
}

}  // namespace

int icc_fast_prepare(IccFast *fast, const IccProfileModel *source, const IccProfileModel *destination) {
  const IccLut *lut = icc_lut_tag(destination, ICC_B2A0);
  const int m = icc_channel_count(destination);
  if (icc_channel_count(source) != 3 || icc_destination_stage(destination) != ICC_STAGE_LUT || !lut ||
      lut->outputs != m || m < 3 || !icc_lut_outputs_apart(lut))
    return ICC_FAST_NONE;
  const uint32_t pcs = icc_stage_pcs(destination, ICC_STAGE_LUT);
  // A lut the tables cannot hold, or memory out: the chain does the work.
  if (!icc_lut_fixed_build(&fast->lut, lut, pcs, pcs == ICC_PCS_LAB)) return ICC_FAST_NONE;
  for (int k = 0; k < m; ++k) fast->order[k] = m == 3 ? 2 - k : k;
  try {
    fast->recent.assign(size_t(1) << kRecentBits, 0);
  } catch (const std::bad_alloc &) {
    return -1;
  }
  fast->by_matrix = icc_matrix_fixed_build(&fast->matrix, source, destination);
  if (fast->by_matrix) return ICC_FAST_READY;
  return icc_grid_prepare(&fast->grid) ? ICC_FAST_NEEDS_GRID : -1;
}

void icc_fast_row(IccFast *fast, uint8_t *out, const uint8_t *in, int count, int in_step, int out_step) {
  constexpr int kBlock = 256;
  uint8_t colours[kBlock * 3], results[kBlock * 4] = {};
  uint16_t values[kBlock * 3];
  int where[kBlock];
  uint64_t *recent = fast->recent.data();
  const int m = fast->lut.outputs;
  for (int x0 = 0; x0 < count; x0 += kBlock) {
    const int n = std::min(kBlock, count - x0);
    // Colours met lately are written at once; the others gathered (each
    // pixel is read whole before its place is written).
    int misses = 0;
    for (int i = 0; i < n; ++i) {
      const uint8_t *p = in + int64_t(i) * in_step;
      const uint32_t key = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 1u << 24;
      const uint64_t e = recent[recent_slot(key)];
      if (uint32_t(e >> 32) == key) {
        put(out + int64_t(i) * out_step, uint32_t(e), m);
        continue;
      }
      std::memcpy(colours + 3 * misses, p, 3);
      where[misses++] = i;
    }
    if (fast->by_matrix) icc_matrix_fixed_row(fast->matrix, values, colours, misses, 3);
    else icc_grid_row(fast->grid, values, colours, misses, 3);
    icc_lut_fixed_row(fast->lut, values, results, misses, 4, fast->order);
    for (int j = 0; j < misses; ++j) {
      const uint8_t *c = colours + 3 * j;
      const uint32_t key = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | 1u << 24;
      uint32_t value;
      std::memcpy(&value, results + 4 * j, 4);
      recent[recent_slot(key)] = uint64_t(key) << 32 | value;
      put(out + int64_t(where[j]) * out_step, value, m);
    }
    in += int64_t(n) * in_step;
    out += int64_t(n) * out_step;
  }
}
