// IM images: cells of 1-bit rasters placed by Image Cell Position fields
// (or stacked downwards without them), each painted transparently and
// repeated across its fill area.
#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "documents/afp/afp_objects.h"
#include "documents/afp/afp_state.h"
#include "korvex.h"
#include "platform/gdi.h"

namespace {

constexpr uint32_t kNone = 0xFFFF;
constexpr uint32_t kWhite = 0xFF08;
constexpr int kDescriptorBytes = 36;

struct ImImage {
  int units = 0;                         // per 10 inches
  uint32_t width = 0, height = 0;        // the default cell size
  uint32_t colour = 0;
  double x = 0, y = 0;                   // page pixels of the image origin
};

struct ImCell {
  uint32_t x = 0, y = 0, width = 0, height = 0, fill_width = 0, fill_height = 0;
};

// (value × dpi + units / 2) / units with units per inch.
double to_pixels(const AfpReaderState *st, const ImImage &im, uint32_t v) {
  const int per_inch = im.units / 10;
  if (per_inch <= 0) return 0;
  return double((int64_t(v) * st->dpi + per_inch / 2) / per_inch);
}

// A packed bottom-up 1-bit DIB of the cell's rows that the raster holds
// whole (set bits drawn in palette entry 0), decoded into a slot.
int cell_slot(const ImImage &im, const ImCell &c, const uint8_t *rows, size_t n) {
  const size_t in_row = (size_t(c.width) + 7) / 8;
  if (c.width == 0 || in_row == 0) return IMG_ERR_BAD_DATA;
  const uint32_t height = uint32_t(std::min<size_t>(c.height, n / in_row));
  if (height == 0) return IMG_ERR_BAD_DATA;
  const size_t out_row = (in_row + 3) / 4 * 4;
  const size_t total = IMG_HEADER_BYTES + 8 + out_row * height;
  auto *block = static_cast<uint8_t *>(mem_alloc(total));
  if (!block) return IMG_ERR_NO_MEMORY;
  std::memset(block, 0xFF, total);
  auto *h = reinterpret_cast<BitmapHeaderBlock *>(block);
  std::memset(h, 0, IMG_HEADER_BYTES + 8);
  h->size = IMG_HEADER_BYTES;
  h->width = int32_t(c.width);
  h->height = int32_t(height);
  h->planes = 1;
  h->bits = 1;
  h->image_size = uint32_t(out_row * height);
  h->colours_used = 2;
  const uint8_t ink = im.colour == kWhite ? 255 : 0;
  h->palette[0] = PaletteEntry{ink, ink, ink, 0};
  h->palette[1] = PaletteEntry{255, 255, 255, 0};
  uint8_t *pixels = block + IMG_HEADER_BYTES + 8;
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t *to = pixels + size_t(height - 1 - r) * out_row;
    const uint8_t *from = rows + size_t(r) * in_row;
    for (size_t i = 0; i < in_row; ++i) to[i] = uint8_t(~from[i]);
  }
  const int slot = IMG_decompress_bitmap_mem(block, 0);
  mem_free(block);
  return slot;
}

// Draws one cell at its position (or writes it as page text).
void draw_cell(AfpReaderState *st, const ImImage &im, const ImCell &c, const uint8_t *rows, size_t n) {
  const int slot = cell_slot(im, c, rows, n);
  if (slot < 0) return;
  const double x = im.x + to_pixels(st, im, c.x), y = im.y + to_pixels(st, im, c.y);
  int w = 0, h = 0, bits = 0;
  IMG_bitmap_info(slot, &w, &h, &bits);
  const double cw = to_pixels(st, im, uint32_t(w)), ch = to_pixels(st, im, uint32_t(h));
  if (st->extracting) {
    if (afp_emit_image) afp_emit_image(st, slot, x, y, cw, ch, 1);
  } else {
    AfpPaint paint{x, y, cw, ch, PLAT_SRCAND};
    paint.tile_width = to_pixels(st, im, c.fill_width);
    paint.tile_height = to_pixels(st, im, c.fill_height);
    afp_paint_slot(st, slot, paint);
  }
  IMG_delete_bitmap(slot);
}

// Image Input Descriptor: units, the default cell size, the colour.
bool read_descriptor(const uint8_t *d, int n, ImImage *im) {
  if (n < kDescriptorBytes) return false;
  im->units = int(afp_be16(d + 14));
  im->width = afp_be16(d + 18);
  im->height = afp_be16(d + 20);
  im->colour = afp_be16(d + 34);
  return im->units >= 10;
}

void read_cell_position(const ImImage &im, const uint8_t *d, int n, ImCell *c) {
  if (n < 12) return;
  c->x = afp_be16(d), c->y = afp_be16(d + 2);
  c->width = afp_be16(d + 4), c->height = afp_be16(d + 6);
  if (c->width == kNone) c->width = im.width;
  if (c->height == kNone) c->height = im.height;
  c->fill_width = afp_be16(d + 8), c->fill_height = afp_be16(d + 10);
  if (c->fill_width == kNone) c->fill_width = c->width;
  if (c->fill_height == kNone) c->fill_height = c->height;
}

// The rows of consecutive Image Raster Data fields, joined in a block that
// grows by half again; stops at the first other field, which is left to be
// read next.
struct Rows {
  uint8_t *bytes = nullptr;
  size_t n = 0, capacity = 0;
  ~Rows() { afp_free(bytes); }
  bool add(AfpReaderState *st, int data) {
    // Never more than the stream holds from here.
    const int64_t here = afp_tell(st);
    if (st->data_end > 0 && here >= 0)
      data = int(std::min<int64_t>(data, std::max<int64_t>(0, st->data_end - here)));
    if (data <= 0) return true;
    if (n + size_t(data) > capacity) {
      const size_t want = std::max(n + size_t(data), capacity + capacity / 2);
      auto *grown = static_cast<uint8_t *>(afp_alloc(want));
      if (!grown) return false;
      if (bytes) std::memcpy(grown, bytes, n);
      afp_free(bytes);
      bytes = grown, capacity = want;
    }
    n += size_t(std::max(0, afp_read_bytes(st, bytes + n, data)));
    return true;
  }
};

bool read_rasters(AfpReaderState *st, int first, Rows *rows, uint32_t *next, int *next_data, bool *more) {
  *more = false;
  for (int data = first;;) {
    if (!rows->add(st, data)) return false;
    if (!afp_next_field(st, next, next_data)) return true;
    if (afp_sf_id(*next) != AFP_IRD) {
      *more = true;
      return true;
    }
    data = *next_data;
  }
}

}  // namespace

int afp_render_im_image(AfpReaderState *st, const AfpScope *scope, int length) {
  if (afp_skip(st, length) < 0) return 0;
  ImImage im;
  double off_x = 0, off_y = 0;
  uint32_t field = 0;
  int data = 0;
  // Up to the Image Input Descriptor.
  for (;;) {
    if (!afp_next_field(st, &field, &data)) return -3;
    const uint32_t id = afp_sf_id(field);
    if (id == AFP_EII || id == AFP_EPG) return -3;
    if (id != AFP_IOC && id != AFP_IID) {
      if (afp_skip(st, data) < 0) return -3;
      continue;
    }
    AfpBlock b;
    if (!b.read(st, data)) return -1;
    if (id == AFP_IOC && b.size() >= 6) {
      off_x = afp_units_to_pixels(st, afp_be24(b.data()), scope->units);
      off_y = afp_units_to_pixels(st, afp_be24(b.data() + 3), scope->units);
    }
    if (id == AFP_IID) {
      if (!read_descriptor(b.data(), b.size(), &im)) return -3;
      break;
    }
  }
  im.x = afp_object_x(st, scope) + off_x;
  im.y = afp_object_y(st, scope) + off_y;
  // Cells up to End IM Image.
  ImCell cell{0, 0, im.width, im.height, im.width, im.height};
  bool have = afp_next_field(st, &field, &data);
  while (have) {
    const uint32_t id = afp_sf_id(field);
    if (id == AFP_EII || id == AFP_EPG) break;
    if (id == AFP_ICP) {
      AfpBlock b;
      if (!b.read(st, data)) return -1;
      read_cell_position(im, b.data(), b.size(), &cell);
    } else if (id == AFP_IRD) {
      Rows rows;
      bool more = false;
      if (!read_rasters(st, data, &rows, &field, &data, &more)) return -1;
      draw_cell(st, im, cell, rows.bytes, rows.n);
      // Rasters without a cell position of their own stack downwards.
      cell.y += cell.height;
      have = more;
      continue;
    } else if (afp_skip(st, data) < 0) {
      break;
    }
    have = afp_next_field(st, &field, &data);
  }
  return 0;
}
