// Fuzz target: the clean-up, tonal, filter, analysis and resizing
// operations on small slots of every depth and both 1-bit forms, with the
// pixels, the operation and its parameters taken from the input; run
// results are turned back into packed rows to read every record.
#include <cstdint>
#include <cstring>

#include "core/slot.h"
#include "fuzz/slot_fuzz.h"
#include "korvex.h"

namespace {

using slot_fuzz::kDepths;
using slot_fuzz::make_slot;

constexpr int kOperations = 34;

// Parameters read from the input after the slot's description.
struct Params {
  const uint8_t *p;
  size_t n, at = 0;
  int byte() { return n ? p[at++ % n] : 0; }
  int small() { return int(int8_t(byte())); }           // -128..127
  int wide() { return int(int16_t(byte() | byte() << 8)); }  // -32768..32767
};

void run(int handle, int op, Params &q, int32_t w, int32_t h) {
  int angle = 0, orientation = 0;
  int rects[8], zones[4];
  signed char weights[9];
  switch (op) {
    case 0: IMG_set_lut(handle, q.small(), q.small()); break;
    case 1: IMG_histogram_equalize(handle); break;
    case 2: IMG_window_level(handle, q.wide(), q.wide(), q.byte() & 1); break;
    case 3: IMG_sharpen_bitmap(handle, q.small()); break;
    case 4:
      for (signed char &v : weights) v = static_cast<signed char>(q.small());
      IMG_process_bitmap(handle, q.byte() % 12 - 1, (q.byte() & 1) ? weights : nullptr);
      break;
    case 5: IMG_despeckle_bitmap(handle, q.small()); break;
    case 6: IMGLOW_image_dilation(handle, 0); break;
    case 7: IMGLOW_image_erosion(handle, 0); break;
    case 8:
      IMG_erase_rect(handle, q.wide(), q.wide(), q.wide(), q.wide(), q.wide() * 1000, q.byte() % 4);
      break;
    case 9: IMG_antique_effect(handle); break;
    case 10: IMG_remove_red_eye(handle, q.wide() % 200, q.wide() % 200, q.wide(), q.wide()); break;
    case 11:
      IMGLOW_detect_blank_page(handle, q.byte() & 1, q.byte(), q.byte(), q.byte(), q.small(),
                               q.small(), q.byte() & 1);
      break;
    case 12: IMGLOW_auto_invert(handle, q.byte() & 1, q.byte(), q.byte(), q.small(), q.byte() / 2.0); break;
    case 13: IMGLOW_detect_color(handle); break;
    case 14: IMGLOW_read_pixel(handle, q.wide() % 300, q.wide() % 300); break;
    case 15: IMGLOW_text_repair(handle); break;
    case 16: IMGLOW_remove_dot_shading(handle); break;
    case 17:
      IMGLOW_remove_border(handle, q.byte() & 1, q.byte(), q.byte(), q.byte(), q.byte() / 255.0,
                           q.byte() & 1, q.byte() & 1, q.byte() & 1, q.byte() & 1);
      break;
    case 18: IMGLOW_remove_halftone(handle, q.small(), q.small()); break;
    case 19:
      for (int &v : rects) v = q.small();
      for (int &v : zones) v = q.small();
      IMGLOW_remove_holepunch(handle, q.byte() & 1, q.byte(), q.byte(), q.byte(), q.byte() & 1, rects,
                              q.byte() % 3, zones, q.byte() % 2, q.small(), q.small());
      break;
    case 20: IMGLOW_remove_lines(handle, q.byte() & 1, q.byte() & 1, q.small()); break;
    case 21: IMG_resize_bitmap(handle, q.wide() % 400, q.wide() % 400); break;
    case 22: IMG_resize_bitmap_interp(handle, q.wide() % 400, q.wide() % 400); break;
    case 23: IMG_resize_bitmap_bicubic(handle, q.wide() % 400, q.wide() % 400); break;
    case 24: IMG_resize_to_gray(handle, q.wide() % 400, q.wide() % 400); break;
    case 25: IMG_create_thumbnail(handle, q.wide() % 400, q.wide() % 400); break;
    case 26: IMG_get_deskew_angle(handle, &angle, q.small(), q.small()); break;
    case 27: IMG_deskew_bitmap(handle, q.wide()); break;
    case 28: IMG_auto_orient(handle, &orientation); break;
    case 29: IMG_autocrop_bitmap(handle, q.small()); break;
    case 30: IMG_octree_color(handle, q.byte() % 10, nullptr, q.wide()); break;
    case 31: IMG_despeckel_bitmap(handle, q.small()); break;
    case 32: IMG_resize_bitmap(handle, w * 2 + 1, h / 2 + 1); break;
    default: IMG_resize_bitmap_interp(handle, w / 3 + 1, h * 3 + 1); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || size > 65536) return 0;
  const int bits = kDepths[(data[1] & 0x3F) % 6];
  const bool runs = bits == 1 && (data[1] & 0x80);
  const int32_t w = 1 + data[2] % 150, h = 1 + data[3] % 100;
  Params q{data + 4, 12 < size - 4 ? 12 : size - 4};
  const int handle = make_slot(data + 4, size - 4, bits, w, h, data[1] & 0x40);
  if (handle < 0) return 0;
  if (runs) IMG_dib_to_runs(handle);
  run(handle, data[0] % kOperations, q, w, h);
  // A second operation on the result, as a scanning application chains them.
  if (data[0] >= 128) run(handle, (data[0] * 7 + 3) % kOperations, q, w, h);
  const ImageSlot *s = slot_get(handle);
  if (s && s->dib && s->dib->compression == IMG_COMPRESSION_RUNS) IMG_runs_to_dib(handle);
  IMG_delete_bitmap(handle);
  return 0;
}
