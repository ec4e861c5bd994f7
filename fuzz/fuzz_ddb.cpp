// Fuzz target: device bitmaps made from slots and read back, merges of a
// slot's bitmap into another, and the transition effects on a clock that
// moves only when slept on, over small slots of every depth and screens of
// every depth, with sizes, places and effect numbers from the input.
#include <cstdint>

#include "core/slot.h"
#include "fuzz/paint_fuzz.h"
#include "imaging/display/display.h"
#include "korvex.h"
#include "platform/gdi.h"
#include "platform/gdi_ddb.h"
#include "platform/platform.h"

namespace {

constexpr int kMaxSlots = 3;
constexpr int kMaxOps = 16;
constexpr int kScreenDepths[] = {1, 4, 8, 16, 24, 32};

struct Clock {
  uint32_t now = 0;
  PlatClock hook{[](void *u) { return static_cast<Clock *>(u)->now; },
                 [](void *u, unsigned ms) { static_cast<Clock *>(u)->now += ms; }, this};
};

// A small screen: every run makes its own.
void set_screen(int bits) {
  PlatDeviceCaps caps;
  caps.width = caps.height = 16;
  caps.bits_per_pixel = bits;
  plat_set_screen_caps(caps);
}

int small_size(FuzzArgs &in) {
  const int32_t v = in.coord();
  return v > 200 ? v % 200 : v;  // mostly small, sometimes below 1
}

void ddb_op(FuzzArgs &in, int *live, int *count, PlatDc *dc, PlatBitmap **ddb) {
  const intptr_t d = reinterpret_cast<intptr_t>(dc);
  const int h = in.handle(live, *count);
  switch (in.byte() % 6) {
    case 0: {
      const intptr_t made = IMG_dib_to_ddb(h, small_size(in), small_size(in));
      if (made) {
        plat_bitmap_delete(*ddb);
        *ddb = reinterpret_cast<PlatBitmap *>(made);
      }
      break;
    }
    case 1: {
      const int back = IMG_create_handle_ddb(reinterpret_cast<intptr_t>(*ddb), 0);
      if (back >= 0 && *count < kMaxSlots) live[(*count)++] = back;
      else if (back >= 0) IMG_delete_bitmap(back);
      break;
    }
    case 2: IMG_display_ddb(reinterpret_cast<intptr_t>(*ddb), d, in.coord(), in.coord()); break;
    case 3: {
      const ImageSlot *source = slot_get(in.handle(live, *count));
      if (source) IMG_merge_bitmap_dib(h, source->dib, in.coord(), in.coord());
      break;
    }
    case 4: {
      IMGLOW_set_wipedelay(in.small(-1, 3));
      IMG_display_ddb_effect(reinterpret_cast<intptr_t>(*ddb), d, in.coord(), in.coord(), in.small(-1, 11));
      break;
    }
    default: {
      set_screen(kScreenDepths[in.byte() % 6]);
      IMGLOW_autocolor(in.byte() & 1);
      IMGLOW_set_alias(in.small(0, 4));
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || size > 8192) return 0;
  static Clock clock;
  plat_set_clock(&clock.hook);
  set_screen(24);
  FuzzArgs in(data, size);
  int live[kMaxSlots];
  int count = 0;
  const int wanted = in.small(1, 2);
  for (int i = 0; i < wanted; ++i) {
    const uint8_t kind = in.byte();
    const int handle = fuzz_make_slot(in, kFuzzDepths[kind % 6], in.small(1, 96), in.small(1, 64), kind & 0x40, kind & 0x80);
    if (handle >= 0) live[count++] = handle;
  }
  PlatDc *dc = plat_dc_create_compatible(nullptr);
  PlatBitmap *canvas = plat_bitmap_create(in.small(1, 128), in.small(1, 128), kScreenDepths[in.byte() % 6]);
  if (canvas) plat_select_bitmap(dc, canvas);
  PlatBitmap *ddb = nullptr;
  for (int i = 0; i < kMaxOps && !in.empty(); ++i) ddb_op(in, live, &count, dc, &ddb);
  for (int i = 0; i < count; ++i) IMG_delete_bitmap(live[i]);
  plat_bitmap_delete(ddb);
  plat_dc_delete(dc);
  plat_bitmap_delete(canvas);
  IMGLOW_autocolor(1);
  IMGLOW_set_alias(2);
  IMGLOW_set_wipedelay(0);
  return 0;
}
