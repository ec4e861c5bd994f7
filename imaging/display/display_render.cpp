// The band renderer: a slot's crop painted into a device rectangle one
// band at a time through a temporary band slot, and the transfers to the
// device that display and printing share.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/save_frame.h"
#include "core/settings.h"
#include "imaging/color/icc_transform.h"
#include "imaging/display/display.h"
#include "imaging/geometry/row_scale.h"

namespace {

std::atomic<int> g_alias_quality{100};

// Bits per pixel of the band for a mode and source depth.
int band_depth(int mode, int bits) {
  if (mode == DISPLAY_DIFFUSE_MONO) return 1;
  if (mode == DISPLAY_SCALE_TO_GREY) return 8;
  return bits == 16 ? 8 : bits == 32 ? 24 : bits;
}

bool turned(int angle) { return angle == 90 || angle == 270; }

// The mode actually painted: smoothing only where it applies.
int effective_mode(const ImageSlot *slot, int mode, int dest_w, int dest_h) {
  const int bits = slot->dib->bits;
  if (slot->width < 3 || bits == 16) return DISPLAY_NEAREST;
  if (mode < DISPLAY_NEAREST || mode > DISPLAY_AREA_AVERAGE) return DISPLAY_NEAREST;
  const bool shrunk = turned(slot->display_angle)
                          ? dest_h < slot->crop_width || dest_w < slot->crop_height
                          : dest_w < slot->crop_width || dest_h < slot->crop_height;
  if (mode >= DISPLAY_SCALE_TO_GREY && !shrunk) return DISPLAY_NEAREST;
  // Each smoothing renderer serves the depths it is made for.
  if ((mode == DISPLAY_SCALE_TO_GREY || mode == DISPLAY_BILEVEL_SCALED) && bits != 1) return DISPLAY_NEAREST;
  if (mode == DISPLAY_AREA_AVERAGE && bits != 8 && bits != 24 && bits != 32) return DISPLAY_NEAREST;
  if (mode == DISPLAY_DIFFUSE_MONO && bits == 1) return DISPLAY_NEAREST;
  return mode;
}

// The temporary slot one band is painted into.
int band_slot_create(int dest_w, int dest_h, int bits, int mode, const ImageSlot *slot,
                     const uint8_t lut[256], int printing, int64_t block_bytes) {
  const int depth = band_depth(mode, bits);
  const int index = slot_alloc();
  if (index < 0) return -1;
  ImageSlot *band = slot_get(index);
  size_t bytes = 0;
  if (!mem_size_product(uint64_t(block_bytes), 1, 0, &bytes)) {
    slot_free(index);
    return -1;
  }
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc_image(bytes));
  if (!dib) {
    slot_free(index);
    return -1;
  }
  std::memset(dib, 0, std::min<size_t>(bytes, sizeof(BitmapHeaderBlock)));
  dib->size = IMG_HEADER_BYTES;
  dib->width = dest_w;
  dib->height = dest_h;
  dib->planes = 1;
  dib->bits = int16_t(depth);
  dib->image_size = uint32_t(int64_t(dib_bytes_per_line(dest_w, depth)) * dest_h);
  if (mode == DISPLAY_DIFFUSE_MONO || mode == DISPLAY_SCALE_TO_GREY) {
    palette_build(dib, "tiff");
  } else if (depth <= 8) {
    std::memcpy(dib->palette, slot->dib->palette, size_t(dib_palette_bytes(depth)));
    if (depth >= 4)
      bytes_remap(reinterpret_cast<uint8_t *>(dib->palette), lut, dib_palette_bytes(depth));
  }
  band->dib = dib;
  band->dib_size = int64_t(bytes);
  band->width = dest_w;
  band->height = dest_h;
  band->crop_width = dest_w;
  band->crop_height = dest_h;
  band->bytes_per_line = dib_bytes_per_line(dest_w, depth);
  band->raster_op = slot->raster_op ? slot->raster_op : SRCCOPY;
  band->display_palette = slot->display_palette;
  band->saved_palette = slot->saved_palette;
  band->display_angle = slot->display_angle;
  band->is_runs = slot->is_runs;
  band->gamma = 100;
  (void)printing;
  return index;
}

// Releases a band slot: its palette handles belong to the painted slot.
void band_slot_free(int index) {
  ImageSlot *band = slot_get(index);
  if (!band) return;
  band->display_palette = band->saved_palette = 0;
  band->is_runs = 0;
  band->run_offsets = nullptr;
  slot_free(index);
}

}  // namespace

extern "C" int set_alias_quality(int percent) {
  g_alias_quality.store(percent < 0 ? 1 : percent > 100 ? 100 : percent);
  return 0;
}

int display_alias_quality() { return g_alias_quality.load(); }

int dc_get_caps(PlatDc *dc, int kind) {
  switch (kind) {
    case 0: return plat_dc_caps(dc, PLAT_CAP_LOGPIXELSX);
    case 1: return plat_dc_caps(dc, PLAT_CAP_BITSPIXEL);
    case 2: return plat_dc_caps(dc, PLAT_CAP_PLANES);
    case 4: return 0;
    default: return plat_dc_caps(dc, PLAT_CAP_NUMCOLORS);
  }
}

void band_build_lut(const ImageSlot *slot, uint8_t table[256], PlatDc *dc, int mode) {
  if (mode != DISPLAY_DIFFUSE_MONO) {
    slot_build_display_lut(slot, table);
    return;
  }
  const int64_t b = slot->brightness, c = slot->contrast;
  const bool fine_device = dc_get_caps(dc, 0) >= 300;
  int64_t e = 0;
  for (int i = 0; i < 256; ++i, e += 2 * c + 256) {
    int64_t v = e / 256 + b - c;
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    if (fine_device) v = std::min<int64_t>(255, int64_t(std::pow(v / 255.0, 0.33333333) * 220) + 24);
    table[i] = uint8_t(v);
  }
  table[255] = 255;
}

int dib_stretch_to_dc(PlatDc *dc, int x, int y, int width, int height, int src_x, int src_y,
                      int src_width, int src_height, BitmapHeaderBlock *header, int usage,
                      uint32_t rop) {
  if (!header) return 0;
  if (usage == 0 || header->bits == 1) {
    usage = PLAT_DIB_RGB_COLORS;
  } else if (usage == PLAT_DIB_PAL_COLORS && (header->bits == 4 || header->bits == 8)) {
    uint16_t *indices = reinterpret_cast<uint16_t *>(header->palette);
    for (int i = 0; i < (1 << header->bits); ++i) indices[i] = uint16_t(i);
  }
  if (x < 0) {
    if (int64_t(x) + width < 0 || int64_t(x) + src_width <= 0) return 0;
    width += x;
    src_width += x;
    src_x -= x;
    x = 0;
  }
  if (y < 0) {
    if (int64_t(y) + height < 0) return 0;
    height += y;
    src_height += y;
    y = 0;
  }
  if (width <= 0 || height <= 0 || src_width <= 0 || src_height <= 0) return 0;
  const uint8_t *bits = dib_pixels(header);
  return plat_stretch_dib(dc, x, y, width, height, src_x, src_y, src_width, src_height, bits,
                          header, usage, rop);
}

int display_render(PlatDc *dc, int slot_index, int x, int y, int width, int height, int mode,
                   int printing) {
  ImageSlot *slot = slot_get(slot_index);
  if (!slot || !slot->dib || width <= 0 || height <= 0) return -1;
  if (slot->crop_width <= 0 || slot->crop_height <= 0) return -1;
  const int bits = slot->dib->bits;
  mode = effective_mode(slot, mode, width, height);
  const int angle = slot->display_angle;
  const bool side = turned(angle);
  const int depth = band_depth(mode, bits);
  uint8_t lut[256];
  band_build_lut(slot, lut, dc, mode);
  bool identity = true;  // a table that changes nothing is not applied
  for (int i = 0; i < 256 && identity; ++i) identity = lut[i] == i;

  // Band size: rows of the destination (columns at 90 and 270 degrees).
  const int palette = dib_palette_bytes(depth);
  const int room = DISPLAY_BAND_BYTES - IMG_HEADER_BYTES - palette;
  const bool banded = depth != 1 || mode == DISPLAY_SCALE_TO_GREY || printing || height >= 2000;
  int per_band;
  int64_t block;
  if (banded) {
    const int row = dib_bytes_per_line(side ? height : width, depth);
    if (row <= 0) return -1;
    per_band = std::min(room / row, side ? width : height);
    if (per_band <= 0) return -1;
    // The block holds the band whatever the padding of its rows.
    const int64_t need = side ? int64_t(height) * dib_bytes_per_line(per_band, depth)
                              : int64_t(per_band) * dib_bytes_per_line(width, depth);
    block = std::max<int64_t>(85280, IMG_HEADER_BYTES + palette + need + 1000);
  } else {
    per_band = side ? width : height;
    block = IMG_HEADER_BYTES + palette + int64_t(dib_bytes_per_line(width, 1)) * height + 1000;
  }
  const int band_index = band_slot_create(width, height, bits, mode, slot, lut, printing, block);
  if (band_index < 0) return -1;
  ImageSlot *band = slot_get(band_index);
  band->transparent_painting = slot->transparent_painting;
  band->has_transparent = slot->has_transparent;
  band->transparent_colour = slot->transparent_colour;

  // Work buffers.
  const int count = side ? height : width;
  std::vector<intptr_t> map(size_t(std::max(width, height)) + 64);
  std::vector<uint8_t> row_buffer(size_t(std::max<int64_t>(int64_t(slot->bytes_per_line) + 200,
                                                           int64_t(slot->width) * 3 + 2000)) + 64);
  // Mode 1's window: three runs of target pixels with two of margin each side.
  std::vector<int32_t> scratch((size_t(std::max(width, height)) + 4) * 3 + 64);
  const int lead = (bits == 24 || bits == 32) ? slot->crop_x * 3 : bits == 1 ? slot->crop_x / 8
                   : bits == 4 ? slot->crop_x / 2 : slot->crop_x;
  column_map_build(map.data(), count, slot->crop_width, row_buffer.data() + lead,
                   bits == 16 ? 8 : bits, slot->crop_x, angle);

  BitmapHeaderBlock *target = band->dib;
  int done = 0, px = x, py = y;
  int rc = 0;
  const int total = side ? width : height;
  while (done < total) {
    const int n = std::min(per_band, total - done);
    const int bw = side ? n : width, bh = side ? height : n;
    band->display_x = px, band->display_y = py;
    band->display_width = bw, band->display_height = bh;
    band->width = bw, band->height = bh;
    target->width = width, target->height = height;
    switch (mode) {
      case DISPLAY_DIFFUSE_MONO:
        rc = render_diffuse_mono(slot, scratch.data(), target, n, done, lut, row_buffer.data(), printing);
        break;
      case DISPLAY_SCALE_TO_GREY: rc = render_scale_to_grey(slot, target, n, done); break;
      case DISPLAY_BILEVEL_SCALED: rc = render_bilevel_scaled(slot, target, n, done, printing); break;
      case DISPLAY_AREA_AVERAGE: rc = render_area_average(slot, target, n, done, 1); break;
      default: rc = render_nearest(slot, target, n, done, row_buffer.data(), map.data(), printing);
    }
    if (rc < 0) break;
    target->width = bw, target->height = bh;
    target->image_size = uint32_t(int64_t(dib_bytes_per_line(bw, depth)) * bh);
    band->bytes_per_line = dib_bytes_per_line(bw, depth);
    // Colour: the profiles kept for painting (those for display only are
    // left out when printing), else the lookup table on 24-bit bands.
    const bool profiled = slot->icc_deferred > 1 || (slot->icc_deferred == 1 && !printing);
    if (slot->icc_deferred > 0) {
      if (profiled) icc_apply_to_slot(band_index, slot->icc_source, slot->icc_destination);
    } else if (depth == 24 && !identity) {
      bytes_remap(dib_pixels(target), lut, int(int64_t(band->bytes_per_line) * bh));
    }
    if (bits == 1 && angle == 180) {
      StatusBarPause quiet;
      const int32_t runs = band->is_runs;
      band->is_runs = 0;
      rc = IMG_flip_bitmapx(band_index);
      band->is_runs = runs;
      if (rc < 0) break;
    }
    rc = slot_draw(dc, band);
    if (rc < 0) break;
    done += n;
    if (side) px += n;
    else py += n;
    rc = 0;
  }
  band_slot_free(band_index);
  return rc < 0 ? rc : 0;
}

int display_transparent(PlatDc *dc, ImageSlot *slot) {
  if (!dc || !slot || !slot->dib) return 0;
  BitmapHeaderBlock *h = slot->dib;
  const int bits = h->bits;
  if (bits != 4 && bits != 8 && bits != 24) return 0;
  const int w = slot->display_width, ht = slot->display_height;
  PlatDc *mem = plat_dc_create_compatible(dc);
  PlatBitmap *image = plat_bitmap_create_compatible(dc, w, ht);
  if (!mem || !image) {
    plat_dc_delete(mem);
    plat_bitmap_delete(image);
    return 0;
  }
  plat_select_bitmap(mem, image);
  plat_stretch_dib(mem, 0, 0, w, ht, 0, 0, w, ht, dib_pixels(h), h, PLAT_DIB_RGB_COLORS, PLAT_SRCCOPY);

  // The slot's pixels become the mask: 0 where transparent, all ones else.
  const uint32_t key = slot->transparent_colour;
  uint8_t *pixels = dib_pixels(h);
  const int bpl = dib_bytes_per_line(h->width, bits);
  for (int r = 0; r < ht; ++r) {
    uint8_t *row = pixels + int64_t(r) * bpl;
    for (int i = 0; i < h->width; ++i) {
      if (bits == 24) {
        uint8_t *p = row + 3 * i;
        const bool clear = p[2] == (key & 0xFF) && p[1] == ((key >> 8) & 0xFF) && p[0] == ((key >> 16) & 0xFF);
        p[0] = p[1] = p[2] = clear ? 0 : 0xFF;
      } else if (bits == 8) {
        row[i] = row[i] == (key & 0xFF) ? 0 : 0xFF;
      } else {
        const int v = (i & 1) ? row[i >> 1] & 15 : row[i >> 1] >> 4;
        const int m = v == int(key & 0xFF) ? 0 : 0xF;
        row[i >> 1] = (i & 1) ? uint8_t((row[i >> 1] & 0xF0) | m) : uint8_t((row[i >> 1] & 0x0F) | m << 4);
      }
    }
  }
  const int last = bits == 4 ? 15 : 255;
  const PaletteEntry first_entry = h->palette[0], last_entry = h->palette[last];
  if (bits <= 8) {
    h->palette[0] = PaletteEntry{0, 0, 0, 0};
    h->palette[last] = PaletteEntry{255, 255, 255, 0};
  }
  // Transparent parts of the image copy become black.
  plat_stretch_dib(mem, 0, 0, w, ht, 0, 0, w, ht, pixels, h, PLAT_DIB_RGB_COLORS, PLAT_SRCAND);
  // The inverse mask blackens the opaque parts of the destination.
  if (bits == 24) {
    for (int r = 0; r < ht; ++r) {
      uint8_t *row = pixels + int64_t(r) * bpl;
      for (int i = 0; i < 3 * h->width; ++i) row[i] = uint8_t(~row[i]);
    }
  } else {
    std::swap(h->palette[0], h->palette[last]);
  }
  plat_stretch_dib(dc, slot->display_x, slot->display_y, w, ht, 0, 0, w, ht, pixels, h,
                   PLAT_DIB_RGB_COLORS, PLAT_SRCAND);
  plat_bitblt(dc, slot->display_x, slot->display_y, w, ht, mem, 0, 0, PLAT_SRCPAINT);
  if (bits <= 8) h->palette[0] = first_entry, h->palette[last] = last_entry;
  plat_dc_delete(mem);
  plat_bitmap_delete(image);
  return 0;
}
