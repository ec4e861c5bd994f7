// Coded data kept with a slot, and the fingerprint that ties it to the
// slot's pixels.
#include "core/slot_coded.h"

#include <cstring>
#include <new>

#include "core/memory.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "korvex.h"

struct SlotKept {
  uint8_t *t6;
  int64_t t6_size;
  uint64_t fingerprint;  // of the pixels the code was kept with
  bool black_is_1;
};

namespace {

// A 64-bit hash over a byte range: eight lanes of multiply and rotate, so
// that a long area costs well under a cycle a byte; the lanes and the
// length are mixed at the end.
class Fingerprint {
 public:
  void add(const void *data, int64_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    length_ += uint64_t(n);
    while (n >= 64) {
      for (int k = 0; k < 8; ++k) {
        uint64_t w;
        std::memcpy(&w, p + 8 * k, 8);
        lane_[k] = step(lane_[k] ^ w);
      }
      p += 64;
      n -= 64;
    }
    uint8_t tail[64] = {};
    std::memcpy(tail, p, size_t(n));
    for (int k = 0; k < 8; ++k) {
      uint64_t w;
      std::memcpy(&w, tail + 8 * k, 8);
      lane_[k] = step(lane_[k] ^ w ^ uint64_t(n));
    }
  }
  uint64_t value() const {
    uint64_t h = 0x9E3779B97F4A7C15u ^ length_;
    for (uint64_t lane : lane_) h = mix(h ^ mix(lane));
    return h;
  }

 private:
  static uint64_t step(uint64_t v) {
    v *= 0x9FB21C651E98DF25u;
    return v << 29 | v >> 35;
  }
  static uint64_t mix(uint64_t v) {
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDu;
    v ^= v >> 33;
    v *= 0xC4CEB9FE1A85EC53u;
    return v ^ (v >> 33);
  }
  uint64_t lane_[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint64_t length_ = 0;
};

}  // namespace

uint64_t slot_pixel_fingerprint(const ImageSlot *slot) {
  if (!slot || !slot->dib || slot->width <= 0 || slot->height <= 0) return 0;
  Fingerprint f;
  const int32_t shape[4] = {slot->width, slot->height, slot->dib->bits, slot->is_runs};
  f.add(shape, sizeof shape);
  const size_t block = mem_size(slot->dib);
  if (slot->is_runs) {
    if (!slot->run_offsets) return 0;
    const int32_t *offsets = slot->run_offsets;
    const int64_t area = offsets[slot->height];
    const int64_t capacity = block ? int64_t(block) - RUN_AREA_OFFSET : slot->dib_size;
    if (offsets[0] != 0 || area < 0 || area > capacity) return 0;
    f.add(offsets, (int64_t(slot->height) + 1) * 4);
    f.add(reinterpret_cast<const uint8_t *>(slot->dib) + RUN_AREA_OFFSET, area);
  } else {
    const int64_t rows = int64_t(slot->bytes_per_line) * slot->height;
    const int64_t start = IMG_HEADER_BYTES + dib_palette_bytes(slot->dib->bits);
    if (slot->bytes_per_line <= 0 || (block && start + rows > int64_t(block))) return 0;
    f.add(reinterpret_cast<const uint8_t *>(slot->dib) + start, rows);
  }
  const uint64_t v = f.value();
  return v ? v : 1;
}

void slot_keep_t6(ImageSlot *slot, uint8_t *block, int64_t size, bool black_is_1) {
  if (!slot) {
    mem_free(block);
    return;
  }
  slot_release_kept(slot);
  const uint64_t fingerprint = slot_pixel_fingerprint(slot);
  if (!block || size <= 0 || fingerprint == 0) {
    mem_free(block);
    return;
  }
  auto *kept = static_cast<SlotKept *>(mem_alloc(sizeof(SlotKept)));
  if (!kept) {
    mem_free(block);
    return;
  }
  *kept = SlotKept{block, size, fingerprint, black_is_1};
  slot->kept = kept;
}

bool slot_kept_t6(const SaveFrame *frame, std::string *out, bool *black_is_1) {
  const ImageSlot *slot = frame ? slot_get(frame->slot) : nullptr;
  if (!slot || !slot->kept || !slot->dib || slot->dib->bits != 1) return false;
  if (frame->lut || frame->crop_x != 0 || frame->crop_y != 0 || frame->crop_width != slot->width ||
      frame->crop_height != slot->height)
    return false;
  const SlotKept *kept = slot->kept;
  if (slot_pixel_fingerprint(slot) != kept->fingerprint) return false;
  try {
    out->assign(reinterpret_cast<const char *>(kept->t6), size_t(kept->t6_size));
    *black_is_1 = kept->black_is_1;
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

void slot_release_kept(ImageSlot *slot) {
  if (!slot || !slot->kept) return;
  mem_free(slot->kept->t6);
  mem_free(slot->kept);
  slot->kept = nullptr;
}
