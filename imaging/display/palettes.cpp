// Logical palettes of slots on palette devices.
#include <vector>

#include "imaging/display/display.h"

int slot_release_palette(ImageSlot *slot, PlatDc *dc) {
  if (!slot) return 0;
  if (dc && slot->display_palette)
    plat_select_palette(dc, reinterpret_cast<PlatPalette *>(slot->saved_palette), false);
  plat_palette_delete(reinterpret_cast<PlatPalette *>(slot->display_palette));
  slot->display_palette = 0;
  slot->saved_palette = 0;
  return 0;
}

int slot_realize_palette(ImageSlot *slot, const uint8_t *bgr, int count, PlatDc *dc) {
  if (!slot || !bgr || count <= 0 || count > 256) return -1;
  if (slot->display_palette) slot_release_palette(slot, dc);
  std::vector<PlatRgb> entries(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) entries[size_t(i)] = PlatRgb{bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]};
  PlatPalette *palette = plat_palette_create(entries.data(), count);
  if (!palette) return -1;
  slot->display_palette = reinterpret_cast<intptr_t>(palette);
  slot->saved_palette = reinterpret_cast<intptr_t>(plat_select_palette(dc, palette, false));
  plat_realize_palette(dc);
  return 0;
}
