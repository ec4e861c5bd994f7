// Fuzz target: the ICC profile reader, then the transform of a small image
// with the profile as source and as destination, and of an image large
// enough for the integer tables (few colours, so that a grid of the chain's
// values stays small).
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "core/slot.h"
#include "imaging/color/icc_transform.h"
#include "korvex.h"

namespace {

// A 3 x 2 image of 24 or 32 bits (BGRx or CMYK) with varied pixels.
int small_slot(int bits, uint32_t compression) {
  const int32_t bpl = dib_bytes_per_line(3, bits);
  const size_t bytes = IMG_HEADER_BYTES + size_t(bpl) * 2;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  if (!dib) return -1;
  std::memset(dib, 0, IMG_HEADER_BYTES);
  dib->size = IMG_HEADER_BYTES;
  dib->width = 3, dib->height = 2, dib->planes = 1, dib->bits = int16_t(bits);
  dib->compression = compression;
  uint8_t *px = reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES;
  for (size_t i = 0; i < size_t(bpl) * 2; ++i) px[i] = uint8_t(i * 47 + 3);
  return IMG_create_handle_keep(dib);
}

// A B, G, R, x image of ICC_FAST_MIN_PIXELS pixels in 64 colours, both
// ends of every channel among them.
int large_slot() {
  constexpr int kSide = 256;
  const size_t bytes = IMG_HEADER_BYTES + size_t(kSide) * kSide * 4;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  if (!dib) return -1;
  std::memset(dib, 0, IMG_HEADER_BYTES);
  dib->size = IMG_HEADER_BYTES;
  dib->width = kSide, dib->height = kSide, dib->planes = 1, dib->bits = 32;
  dib->compression = 200;
  uint8_t *px = reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES;
  for (size_t i = 0; i < size_t(kSide) * kSide; ++i)
    for (int c = 0; c < 3; ++c) px[4 * i + size_t(c)] = uint8_t((i >> (2 * c) & 3) * 85);
  return IMG_create_handle_keep(dib);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  IccProfileModel model;
  if (icc_parse_profile(data, size, &model) < 0) return 0;
  icc_prepare_source(&model);
  icc_prepare_destination(&model);

  // The profile as one of our blocks, so that its length is known.
  void *block = mem_alloc(size);
  if (!block) return 0;
  std::memcpy(block, data, size);
  static const struct { int bits; uint32_t compression; } kForms[] = {{24, 0}, {32, 200}, {32, 0}};
  for (const auto &f : kForms) {
    const int h = small_slot(f.bits, f.compression);
    if (h < 0) continue;
    icc_apply_to_slot(h, block, block);
    icc_apply_to_slot(h, nullptr, block);
    IMG_delete_bitmap(h);
  }
  // From the default model (a matrix) or from the profile itself (a lut
  // source goes through a grid), one of them an input to keep the runs quick.
  const int h = large_slot();
  if (h >= 0) {
    icc_apply_to_slot(h, size & 1 ? block : nullptr, block);
    IMG_delete_bitmap(h);
  }
  mem_free(block);
  return 0;
}
