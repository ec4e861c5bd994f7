// The header sink of the core's decoders: checks a reader's header, applies
// the decode reduction, size limit and rectangle, and allocates the slot's
// bitmap (1-bit images as run rows).
#include <algorithm>
#include <cstring>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"

namespace {

constexpr int64_t kDoubleBelow = 100000000;  // estimates below this are doubled
constexpr int kMaxBits = 100;

// Bits the rows are stored with, after the reduction in force.
int reduction_target(DecodeFrame *frame, int bits) {
  int r = frame->reduce_to;
  if ((r == 8 && bits >= 24) || (r == 4 && bits >= 8) || (r == 1 && bits >= 4)) return r;
  frame->reduce_to = 0;
  return bits;
}

// Depths a slot can hold.
bool is_stored_depth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The stored size under the decode size limit or the decode rectangle. The
// rectangle is clipped to the image and kept in the slot only when it cuts
// something off; a rectangle that lies wholly outside the image is refused.
int apply_size_rules(const DecodeLimits &limits, ImageSlot *slot, int width, int height, int *w,
                     int *h) {
  *w = width;
  *h = height;
  slot->decode_limit_width = slot->decode_limit_height = 0;
  slot->decode_rect_x = slot->decode_rect_y = 0;
  slot->decode_rect_width = slot->decode_rect_height = 0;
  if (limits.limit_width > 0 && limits.limit_height > 0) {
    if (limits.limit_width < width && limits.limit_height < height) {
      *w = limits.limit_width;
      *h = limits.limit_height;
      slot->decode_limit_width = *w;
      slot->decode_limit_height = *h;
    }
    return 0;
  }
  if (!(limits.rect_x || limits.rect_y || limits.rect_width || limits.rect_height)) return 0;
  int64_t x = std::max(limits.rect_x, 0), y = std::max(limits.rect_y, 0);
  if (x >= width || y >= height) return IMG_ERR_EMPTY_RECT;
  int64_t cw = limits.rect_width > 0 ? std::min<int64_t>(limits.rect_width, width - x) : width - x;
  int64_t ch =
      limits.rect_height > 0 ? std::min<int64_t>(limits.rect_height, height - y) : height - y;
  if (x == 0 && y == 0 && cw == width && ch == height) return 0;
  slot->decode_rect_x = static_cast<int>(x);
  slot->decode_rect_y = static_cast<int>(y);
  slot->decode_rect_width = *w = static_cast<int>(cw);
  slot->decode_rect_height = *h = static_cast<int>(ch);
  return 0;
}

int alloc_run_offsets(ImageSlot *slot, int w, int h) {
  int64_t entries = std::max<int64_t>(w, h) * 3 / 2;
  size_t bytes;
  if (!mem_size_product(uint64_t(entries), 4, 800, &bytes)) return IMG_ERR_NO_MEMORY;
  bytes = std::max<size_t>(bytes, (size_t(h) + 1) * 4);
  slot->run_offsets = static_cast<int32_t *>(mem_alloc_image(bytes));
  if (!slot->run_offsets) return IMG_ERR_NO_MEMORY;
  std::memset(slot->run_offsets, 0, (size_t(h) + 1) * 4);
  slot->is_runs = 1;
  return 0;
}

int64_t dib_estimate(int w, int h, int target, bool runs) {
  int64_t rows = ((int64_t(h) + 3) & ~int64_t(3)) + 3;
  int64_t estimate = int64_t(dib_bytes_per_line(w, target)) * rows + IMG_HEADER_BYTES +
                     dib_palette_bytes(target);
  if (runs) estimate = std::max<int64_t>((w >= 10000 ? estimate / 50 : estimate / 8) * 2, 5000);
  return estimate;
}

void release_previous(ImageSlot *slot) {
  mem_free_image(slot->dib);
  slot->dib = nullptr;
  if (slot->is_runs) mem_free_image(slot->run_offsets);
  slot->run_offsets = nullptr;
  slot->is_runs = 0;
}

}  // namespace

DecodeLimits &decode_limits() {
  static DecodeLimits limits{};
  return limits;
}

int decode_header_to_slot(const BitmapHeaderBlock *header, void *user) {
  auto *frame = static_cast<DecodeFrame *>(user);
  if (!frame || !header) return IMG_ERR_BAD_DATA;
  ImageSlot *slot = slot_get(frame->slot);
  if (!slot) return IMG_ERR_HANDLE;
  frame->header = header;
  frame->row_order = 1;
  frame->row_counter = 0;
  if (header->width <= 0 || header->height <= 0 || header->bits <= 0 || header->bits > kMaxBits)
    return IMG_ERR_BAD_DATA;
  // A reader may announce any depth, but only these have a row layout and a
  // palette size; the others would be stored as something they are not.
  if (!is_stored_depth(header->bits)) return IMG_ERR_BAD_DATA;

  const DecodeLimits &limits = decode_limits();
  release_previous(slot);
  slot->raster_op = SRCCOPY;
  slot->gamma = 0;
  slot->last_row = -1;
  if (header->colours_used & IMG_TRANSPARENT_FLAG) {
    slot->transparent_colour = header->colours_used;
    slot->has_transparent = 1;
  }

  int target = reduction_target(frame, header->bits);
  int w, h;
  int rule = apply_size_rules(limits, slot, header->width, header->height, &w, &h);
  if (rule < 0) return rule;
  int32_t bpl = dib_bytes_per_line(w, target);
  if (bpl == 0) return IMG_ERR_BAD_DATA;
  if (target == 1) {
    int rc = alloc_run_offsets(slot, w, h);
    if (rc < 0) return rc;
  }
  int64_t estimate = dib_estimate(w, h, target, slot->is_runs != 0);
  uint64_t block_bytes = estimate < kDoubleBelow ? uint64_t(estimate) * 2 : uint64_t(estimate);
  slot->width = w;
  slot->height = h;
  slot->bytes_per_line = bpl;
  slot->crop_x = slot->crop_y = 0;
  slot->crop_width = w;
  slot->crop_height = h;
  slot->dib_size = estimate;

  size_t bytes;
  if (!mem_size_product(block_bytes, 1, 0, &bytes)) return IMG_ERR_NO_MEMORY;
  // Packed rows are zeroed, so that rows a reader never delivers stay
  // defined; a run area is read only through the offsets of stored rows.
  auto *dib = static_cast<BitmapHeaderBlock *>(slot->is_runs ? mem_alloc_image(bytes)
                                                             : mem_alloc_image_zeroed(bytes));
  if (!dib) return IMG_ERR_NO_MEMORY;
  int32_t palette_bytes = dib_palette_bytes(target);
  int32_t copied = std::min(palette_bytes, dib_palette_bytes(header->bits));
  std::memcpy(dib, header, IMG_HEADER_BYTES + copied);
  std::memset(reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES + copied, 0,
              palette_bytes - copied);
  dib->bits = static_cast<int16_t>(target);
  dib->width = w;
  dib->height = h;
  dib->image_size = static_cast<uint32_t>(int64_t(bpl) * h);
  if (slot->is_runs) dib->compression = IMG_COMPRESSION_RUNS;
  slot->dib = dib;

  if (frame->reduce_to) palette_build(dib, target == 8 ? "332" : target == 4 ? "dither" : "tiff");
  return 1;
}
