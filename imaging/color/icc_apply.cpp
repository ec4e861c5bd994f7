// Converting a slot image between ICC profiles, at once or kept for painting.
#include <cstring>
#include <memory>
#include <new>

#include "core/memory.h"
#include "core/slot.h"
#include "imaging/color/icc_fast.h"
#include "imaging/color/icc_transform.h"
#include "korvex.h"

namespace {

constexpr uint32_t kCompressionBgrx = 200;

// Bytes of a profile block that may be read: its size field, cut to the
// block's size when the block is one of ours. 0 when it is no profile.
size_t profile_length(const void *profile) {
  const int size = icc_profile_size(profile);
  if (size <= 0 || uint32_t(size) > ICC_MAX_PROFILE) return 0;
  const size_t known = mem_size(profile);
  return known && known < size_t(size) ? known : size_t(size);
}

int parse(const void *profile, IccProfileModel *model) {
  const size_t length = profile_length(profile);
  if (!length) return IMG_ERR_BAD_DATA;
  return icc_parse_profile(static_cast<const uint8_t *>(profile), length, model);
}

// The slot's pixel rows in place when its block holds them all, else null.
uint8_t *pixel_rows(int handle, int32_t bpl, int height) {
  ImageSlot *slot = slot_get(handle);
  if (!slot || !slot->dib || slot->is_runs || height <= 0) return nullptr;
  const int64_t start = int64_t(IMG_HEADER_BYTES) + dib_palette_bytes(slot->dib->bits);
  const int64_t end = start + int64_t(bpl) * height;
  const size_t block = mem_size(slot->dib);
  if (slot->height != height || (block != 0 && uint64_t(end) > block) ||
      (block == 0 && slot->dib_size > 0 && end > slot->dib_size))
    return nullptr;
  return reinterpret_cast<uint8_t *>(slot->dib) + start;
}

struct RowBuffers {
  uint8_t *in = nullptr, *out = nullptr;
  ~RowBuffers() {
    mem_free(in);
    mem_free(out);
  }
};

}  // namespace

extern "C" int icc_apply_to_slot(int handle, const void *source, const void *destination) {
  int width = 0, height = 0, bits = 0;
  const intptr_t info = IMG_bitmap_info(handle, &width, &height, &bits);
  // An address, which in a 32-bit process may read as negative.
  if (info == IMG_ERR_HANDLE) return IMG_ERR_HANDLE;
  BitmapHeaderBlock *header = reinterpret_cast<BitmapHeaderBlock *>(info);
  const bool bgrx = bits == 32 && header->compression == kCompressionBgrx;
  if (bits != 24 && bits != 32) return IMG_ERR_DEPTH;

  // The default model of a CMYK image carries no colorants: every pixel
  // would turn black.
  if (!source && bits == 32 && !bgrx) return IMG_ERR_DEPTH;
  std::unique_ptr<IccProfileModel> src(new (std::nothrow) IccProfileModel);
  std::unique_ptr<IccProfileModel> dst(new (std::nothrow) IccProfileModel);
  if (!src || !dst) return IMG_ERR_NO_MEMORY;
  int rc = source ? parse(source, src.get()) : icc_default_model(src.get(), bits, header->compression);
  if (rc < 0) return rc;
  rc = parse(destination, dst.get());
  if (rc < 0) return rc;

  // Pixels must fit both models: three bytes of blue, green, red (a fourth
  // byte kept for 32-bit BGRx) or four of cyan, magenta, yellow, black.
  const int n = icc_channel_count(src.get()), m = icc_channel_count(dst.get());
  const int image_channels = bits == 24 || bgrx ? 3 : 4;
  if (n != image_channels || m == 0 || (bits == 24 && m != 3)) return IMG_ERR_DEPTH;

  icc_prepare_source(src.get());
  const int prepared = icc_prepare_destination(dst.get());
  const IccStage in_stage = icc_source_stage(src.get()), out_stage = icc_destination_stage(dst.get());
  const IccLut *a2b = icc_lut_tag(src.get(), ICC_A2B0), *b2a = icc_lut_tag(dst.get(), ICC_B2A0);
  // Matrix models take three channels; luts must match the pixels' counts.
  if (in_stage == ICC_STAGE_NONE || out_stage == ICC_STAGE_NONE ||
      (in_stage == ICC_STAGE_LUT ? a2b->inputs != n : n != 3) ||
      (out_stage == ICC_STAGE_LUT ? b2a->outputs != m : m != 3) ||
      (out_stage == ICC_STAGE_MATRIX && prepared < 0))
    return IMG_ERR_BAD_DATA;  // no connection-space value would come of it
  if (!icc_prepare_tables(src.get(), dst.get())) return IMG_ERR_NO_MEMORY;
  if (height <= 0) return 0;

  const int step = bits / 8;
  const size_t row_bytes = size_t(step) * size_t(width);
  // A large image from a three-channel source into a lut destination goes
  // through integer tables; every other one through the chain itself.
  const int32_t bpl = dib_bytes_per_line(width, bits);
  uint8_t *pixels = pixel_rows(handle, bpl, height);
  std::unique_ptr<IccFast> fast;
  if (n == 3 && out_stage == ICC_STAGE_LUT && int64_t(width) * height >= ICC_FAST_MIN_PIXELS) {
    fast.reset(new (std::nothrow) IccFast);
    if (!fast) return IMG_ERR_NO_MEMORY;
    const int kind = icc_fast_prepare(fast.get(), src.get(), dst.get());
    if (kind < 0) return IMG_ERR_NO_MEMORY;
    if (kind == ICC_FAST_NONE) fast.reset();
    // The grid's nodes only around the image's own colours, when its rows are at hand.
    if (kind == ICC_FAST_NEEDS_GRID) {
      if (pixels)
        for (int r = 0; r < height; ++r) icc_grid_mark(&fast->grid, pixels + int64_t(r) * bpl, width, step);
      if (!icc_grid_fill(&fast->grid, src.get(), dst.get(), pixels == nullptr)) return IMG_ERR_NO_MEMORY;
    }
  }
  auto convert = [&](uint8_t *out, const uint8_t *in) {
    if (fast) icc_fast_row(fast.get(), out, in, width, step, step);
    else icc_transform_row(out, in, src.get(), dst.get(), width, step, step);
    // CMYK turned RGB gets a zero fourth byte; BGRx keeps its own.
    if (step == 4 && m == 3 && !bgrx)
      for (int x = 0; x < width; ++x) out[4 * x + 3] = 0;
  };
  if (pixels) {
    // In place: each pixel is read whole before its place is written.
    for (int r = 0; r < height; ++r) convert(pixels + int64_t(r) * bpl, pixels + int64_t(r) * bpl);
  } else {
    RowBuffers rows;
    rows.in = static_cast<uint8_t *>(mem_alloc(row_bytes));
    rows.out = static_cast<uint8_t *>(mem_alloc(row_bytes));
    if (!rows.in || !rows.out) return IMG_ERR_NO_MEMORY;
    for (int r = 0; r < height; ++r) {
      rc = IMGLOW_get_raster(handle, rows.in, r, int(row_bytes));
      if (rc < 0) return rc;
      std::memcpy(rows.out, rows.in, row_bytes);
      convert(rows.out, rows.in);
      rc = IMGLOW_put_raster(handle, rows.out, r, int(row_bytes));
      if (rc < 0) return rc;
    }
  }
  // A 32-bit image says by its compression whether it holds BGRx or CMYK.
  if (bits == 32) header->compression = m == 3 ? kCompressionBgrx : 0;
  return 1;
}

extern "C" KORV_API int IMG_apply_profile(int handle, const void *source, const void *destination,
                                          int deferred) {
  ImageSlot *slot = slot_get(handle);
  if (!slot) return IMG_ERR_HANDLE;
  if (deferred == 0) return icc_apply_to_slot(handle, source, destination);
  mem_free(slot->icc_source);
  mem_free(slot->icc_destination);
  slot->icc_source = slot->icc_destination = nullptr;
  slot->icc_deferred = 0;
  // Each copy has room to spare behind the profile, zero-filled.
  uint8_t *copies[2] = {};
  const void *profiles[2] = {source, destination};
  for (int i = 0; i < 2; ++i) {
    const size_t length = profile_length(profiles[i]);
    if (!length) continue;
    copies[i] = static_cast<uint8_t *>(mem_alloc(length + 1000));
    if (!copies[i]) {
      mem_free(copies[0]);
      return IMG_ERR_NO_MEMORY;
    }
    std::memset(copies[i], 0, length + 1000);
    std::memcpy(copies[i], profiles[i], length);
  }
  slot->icc_source = copies[0];
  slot->icc_destination = copies[1];
  slot->icc_deferred = deferred;
  return 0;
}
