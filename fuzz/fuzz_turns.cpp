// Fuzz target: mirrors, turns and inversion of small slots of every depth
// and both 1-bit forms, with the pixels, size and angle taken from the
// input; run results are turned back into packed rows to read every record.
#include <cstdint>

#include "core/slot.h"
#include "fuzz/slot_fuzz.h"
#include "korvex.h"

using slot_fuzz::kDepths;
using slot_fuzz::make_slot;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6 || size > 65536) return 0;
  const int op = data[0] % 8;
  const int bits = kDepths[(data[1] & 0x3F) % 6];
  const bool runs = bits == 1 && (data[1] & 0x80);
  const int32_t w = 1 + data[2] % 150, h = 1 + data[3] % 100;
  const int32_t angle = int16_t(data[4] | (data[5] << 8)) * 3;
  const int handle = make_slot(data + 6, size - 6, bits, w, h, data[1] & 0x40);
  if (handle < 0) return 0;
  if (runs) IMG_dib_to_runs(handle);
  switch (op) {
    case 0: IMG_flip_bitmapx(handle); break;
    case 1: IMG_flip_bitmapy(handle); break;
    case 2: IMG_invert_bitmap(handle); break;
    case 3: IMG_rotate_bitmap(handle, 9000); break;
    case 4: IMG_rotate_bitmap(handle, 18000); break;
    case 5: IMG_rotate_bitmap(handle, 27000); break;
    case 6: IMG_rotate_bitmap(handle, angle % 3000); break;  // the near-level spans
    default: IMG_rotate_bitmap(handle, angle); break;
  }
  if (runs) IMG_runs_to_dib(handle);
  IMG_delete_bitmap(handle);
  return 0;
}
