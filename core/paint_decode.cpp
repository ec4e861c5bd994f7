// Decoding a file while painting it: rows are stored through the core's
// line sink and painted in bands as they arrive.
#include <algorithm>

#include "core/decode_frame.h"
#include "core/file.h"
#include "core/paint.h"
#include "core/settings.h"
#include "imaging/display/display.h"
#include "platform/platform.h"

namespace {

struct PaintDecodeFrame {
  DecodeFrame decode;  // first, so the core's sinks can take the frame
  int32_t dest_x, dest_y, dest_width, dest_height;
  PlatDc *device_context;
  int32_t rows_since_paint, rows_per_paint, rows_delivered;
  int32_t band_divisor;
  int32_t keep_aspect;
  int32_t first_row;
};

int paint_mode(const ImageSlot *slot) {
  const int g = process_settings().alias_mode;
  if (g == 0 || !slot->dib || slot->dib->bits != 1) return 0;
  return g == 2 ? 2 : g == 1 ? 3 : 0;
}

void paint(PaintDecodeFrame *f, ImageSlot *slot, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  display_render(f->device_context, f->decode.slot, x, y, w, h, paint_mode(slot), 0);
}

int display_decode_line_sink(const uint8_t *row, void *user, int r, int length) {
  auto *f = static_cast<PaintDecodeFrame *>(user);
  int rc = decode_line_to_slot(row, &f->decode, r, length);
  if (rc < 0) return rc;
  ImageSlot *slot = slot_get(f->decode.slot);
  if (!slot || !f->decode.header) return 0;
  const int height = f->decode.header->height, width = f->decode.header->width;
  if (f->first_row) {
    IMG_bitmap_palette(f->decode.slot, reinterpret_cast<intptr_t>(f->device_context));
    f->first_row = 0;
    f->rows_since_paint = f->rows_delivered = 0;
    f->band_divisor = height > 100 && r == 0 ? 20 : 1;
    f->rows_per_paint = height / f->band_divisor;
    slot->crop_height = f->rows_per_paint;
    if (f->keep_aspect && width > 0 && height > 0) {
      const int64_t d = int64_t(height) * f->dest_width / width;
      if (d <= f->dest_height) {
        f->dest_y = int32_t((f->dest_height - d) / 2);
        f->dest_height = int32_t(d);
      } else {
        const int64_t w = int64_t(width) * f->dest_height / height;
        f->dest_x = int32_t((f->dest_width - w) / 2);
        f->dest_width = int32_t(w);
      }
    }
    slot->display_y = f->dest_y;
  }
  if (f->rows_since_paint == f->rows_per_paint) {
    paint(f, slot, f->dest_x, f->dest_y, f->dest_width, f->dest_height / f->band_divisor);
    slot->crop_y += f->rows_per_paint;
    f->dest_y += f->dest_height / f->band_divisor;
    f->rows_since_paint = 0;
  } else {
    ++f->rows_since_paint;
  }
  if (++f->rows_delivered == height) {
    const int left = f->dest_height - (f->dest_y - slot->display_y);
    if (left > 0) {
      slot->crop_height = height - slot->crop_y;
      if (f->decode.row_order == 0 && slot->is_runs) {
        IMG_flip_bitmapy(f->decode.slot);
        f->decode.row_order = 1;
      }
      paint(f, slot, f->dest_x, f->dest_y, f->dest_width, left);
    }
    slot->crop_y = 0;
    slot->crop_height = height;
  }
  return 0;
}

}  // namespace

extern "C" KORV_API int IMG_decompress_bitmap_display(const char *path, intptr_t dc, int x, int y,
                                                      int width, int height, int keep_aspect) {
  const intptr_t file = file_open(path, 0);
  if (file < 0) return IMG_ERR_OPEN;
  const int handle = slot_alloc();
  if (handle < 0) {
    plat_close_handle(file);
    return handle;
  }
  PaintDecodeFrame frame{};
  frame.decode.slot = handle;
  frame.decode.reduce_to = 0;
  frame.dest_x = x, frame.dest_y = y, frame.dest_width = width, frame.dest_height = height;
  frame.device_context = reinterpret_cast<PlatDc *>(dc);
  frame.keep_aspect = keep_aspect;
  frame.first_row = 1;
  const int rc = IMGLOW_decompress_bitmap(file, 0, 0, display_decode_line_sink, &frame,
                                          decode_header_to_slot);
  plat_close_handle(file);
  if (rc < 0) {
    slot_free(handle);
    return rc;
  }
  decode_finish_slot(&frame.decode);
  ImageSlot *slot = slot_get(handle);
  // The device gets its own palette back; the slot's is not kept.
  if (slot && slot->display_palette) slot_release_palette(slot, reinterpret_cast<PlatDc *>(dc));
  return handle;
}
