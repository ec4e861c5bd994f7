// The pieces both metafile record tables share: the coordinate mapping, the
// object table, the work allowance and embedded bitmaps.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/tone/metafile.h"
#include "core/memory.h"
#include "korvex.h"

extern "C" {

int wmf_map_coord(int value, int size, int extent, int origin) {
  const float scale = extent ? float(size) / float(extent) : 1.0f;
  const float product = scale * float(int(int16_t(value)) - origin);
  return int(double(product) + 0.5);
}


}  // extern "C"

namespace metafile {
namespace {

// Device coordinates are kept well inside what the rasteriser's fixed-point
// numbers hold.
constexpr double kCoordLimit = double(1 << 22);

int clamp_coord(double v) {
  if (!(v > -kCoordLimit)) return -int(kCoordLimit);
  if (v > kCoordLimit) return int(kCoordLimit);
  return int(v);
}

}  // namespace

float Params::f32(uint32_t at) const {
  const uint32_t bits = u32(at);
  float f;
  std::memcpy(&f, &bits, 4);
  return std::isfinite(f) ? f : 0.0f;
}

namespace {

// Device units per logical unit of the EMF map mode, per axis.
void emf_scale(const Play &m, double *sx, double *sy) {
  // Millimetres per logical unit of the fixed modes, y pointing up.
  static const double kMetric[] = {0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};
  switch (m.map_mode) {
    case PLAT_MM_ISOTROPIC:
    case PLAT_MM_ANISOTROPIC: {
      *sx = double(m.viewport_ext_x) / (m.window_ext_x ? m.window_ext_x : 1);
      *sy = double(m.viewport_ext_y) / (m.window_ext_y ? m.window_ext_y : 1);
      if (m.map_mode == PLAT_MM_ISOTROPIC) {
        const double s = std::fmin(std::fabs(*sx), std::fabs(*sy));
        *sx = *sx < 0 ? -s : s;
        *sy = *sy < 0 ? -s : s;
      }
      return;
    }
    case PLAT_MM_LOMETRIC:
    case PLAT_MM_HIMETRIC:
    case PLAT_MM_LOENGLISH:
    case PLAT_MM_HIENGLISH:
    case PLAT_MM_TWIPS:
      *sx = kMetric[m.map_mode - PLAT_MM_LOMETRIC] * m.device_per_mm_x;
      *sy = -kMetric[m.map_mode - PLAT_MM_LOMETRIC] * m.device_per_mm_y;
      return;
    default:
      *sx = *sy = 1;
  }
}

}  // namespace

PlatPoint map_point(const Play &m, int x, int y) {
  if (!m.emf)
    return {wmf_map_coord(x, m.width, m.extent_x, m.origin_x),
            wmf_map_coord(y, m.height, m.extent_y, m.origin_y)};
  const Xform &w = m.world;
  const double wx = x * w.m11 + y * w.m21 + w.dx, wy = x * w.m12 + y * w.m22 + w.dy;
  double sx, sy;
  emf_scale(m, &sx, &sy);
  // Reference device pixels, less the frame's corner, at the surface's scale.
  const double dx = (wx - m.window_org_x) * sx + m.viewport_org_x - m.left;
  const double dy = (wy - m.window_org_y) * sy + m.viewport_org_y - m.top;
  return {clamp_coord(std::floor(dx * m.reduction + 0.5)), clamp_coord(std::floor(dy * m.reduction + 0.5))};
}

int map_width(const Play &m, int w) {
  if (!m.emf) return wmf_map_coord(w, m.width, m.extent_x, 0);
  const Xform &x = m.world;
  double sx, sy;
  emf_scale(m, &sx, &sy);
  const double scale = std::sqrt(std::fabs(x.m11 * x.m22 - x.m12 * x.m21)) * std::fabs(sx);
  return clamp_coord(std::floor(w * scale * m.reduction + 0.5));
}

// ---- Objects ----------------------------------------------------------------------

namespace {

bool valid_index(const Play &m, int index) { return index >= 0 && index <= m.object_count; }

// Puts the stock object of the object's kind in its place wherever it is
// selected, then deletes it.
void destroy(Play &m, MetaObject &o) {
  switch (o.kind) {
    case MetaObject::GDI: {
      auto *obj = static_cast<PlatObject *>(o.handle);
      const PlatObjectKind kind = plat_object_kind(obj);
      if (plat_get_current_object(m.dc, kind) == obj)
        plat_select_object(m.dc, plat_get_stock_object(kind == PLAT_OBJ_PEN ? PLAT_BLACK_PEN
                                                                            : PLAT_WHITE_BRUSH));
      plat_delete_object(obj);
      break;
    }
    case MetaObject::FONT:
      if (plat_dc_font(m.dc) == o.handle) plat_select_font(m.dc, m.first_font);
      plat_font_delete(static_cast<PlatFont *>(o.handle));
      break;
    case MetaObject::PALETTE:
      if (m.palette == o.handle) {
        plat_select_palette(m.dc, m.first_palette, false);
        m.palette = nullptr;
      }
      plat_palette_delete(static_cast<PlatPalette *>(o.handle));
      break;
    case MetaObject::EMPTY:
      break;
  }
  o = MetaObject();
}

}  // namespace

int free_slot(const Play &m) {
  for (int i = 0; i < m.object_count; ++i)
    if (m.objects[i].kind == MetaObject::EMPTY) return i;
  return m.object_count;
}

void store_object(Play &m, int index, MetaObject object) {
  if (!object.handle) return;
  if (!valid_index(m, index)) {
    destroy(m, object);
    return;
  }
  destroy(m, m.objects[index]);
  m.objects[index] = object;
  m.current_object = index;
}

void store_palette(Play &m, const uint8_t *entries, uint32_t count) {
  if (count == 0) return;
  if (count > 256) count = 256;
  PlatRgb rgb[256];
  for (uint32_t i = 0; i < count; ++i) rgb[i] = {entries[4 * i], entries[4 * i + 1], entries[4 * i + 2]};
  MetaObject o;
  o.kind = MetaObject::PALETTE;
  o.handle = plat_palette_create(rgb, int(count));
  store_object(m, free_slot(m), o);
}

void select_object(Play &m, int index) {
  if (!valid_index(m, index)) return;
  MetaObject &o = m.objects[index];
  m.current_object = index;
  switch (o.kind) {
    case MetaObject::GDI:
      if (plat_object_kind(static_cast<PlatObject *>(o.handle)) == PLAT_OBJ_PEN)
        m.pen_width = o.size;
      plat_select_object(m.dc, static_cast<PlatObject *>(o.handle));
      break;
    case MetaObject::FONT:
      plat_select_font(m.dc, static_cast<PlatFont *>(o.handle));
      m.font_height = o.size;
      break;
    case MetaObject::PALETTE:
      plat_select_palette(m.dc, static_cast<PlatPalette *>(o.handle), false);
      m.palette = static_cast<PlatPalette *>(o.handle);
      break;
    case MetaObject::EMPTY:
      break;
  }
}

void delete_object(Play &m, int index) {
  if (valid_index(m, index)) destroy(m, m.objects[index]);
}

void select_stock(Play &m, uint32_t index) {
  const uint32_t which = index & 0x7FFFFFFFu;
  if (which <= PLAT_NULL_PEN) {
    if (which >= PLAT_WHITE_PEN) m.pen_width = 1;
    plat_select_object(m.dc, plat_get_stock_object(int(which)));
  } else if (which >= 10 && which <= 17) {
    plat_select_font(m.dc, m.first_font);
    m.font_height = 16;
  }
}

void release_objects(Play &m) {
  if (!m.objects) return;
  for (int i = 0; i <= m.object_count; ++i) destroy(m, m.objects[i]);
}

void store_font(Play &m, int index, const PlatLogFont &font) {
  MetaObject o;
  o.kind = MetaObject::FONT;
  o.handle = plat_font_create(&font);
  const int64_t h = std::llabs(int64_t(font.height)), w = std::llabs(int64_t(font.width));
  o.size = int(std::min<int64_t>(std::max<int64_t>({h, w, 16}), PLAT_MAX_PIXEL_SIZE));
  store_object(m, index, o);
}

// ---- Work allowance ------------------------------------------------------------

bool charge_pixels(Play &m, int64_t pixels) {
  if (m.exhausted) return false;
  m.allowance -= pixels < 1 ? 1 : pixels;
  if (m.allowance < 0) m.exhausted = true;
  return !m.exhausted;
}

bool charge_text(Play &m, int64_t count) {
  const int64_t cell = int64_t(m.font_height) * m.font_height;
  const int64_t area = int64_t(m.width) * m.height;
  const int64_t cost = (count + 1) * cell;
  return charge_pixels(m, cost < area ? cost : area);
}

namespace {

// Outlines of pens wider than two pixels are widened into polygons, which
// costs about this many pixel fills per unit of length and of width.
constexpr int64_t kWideOutlineCost = 32;

int64_t outline_cost(const Play &m, int64_t length) {
  if (m.pen_width <= 2) return 0;
  return length * m.pen_width * kWideOutlineCost;
}

int64_t path_length(const PlatPoint *points, int count, bool closed) {
  int64_t length = 1;
  for (int i = 1; i <= count; ++i) {
    if (i == count && (!closed || count < 3)) break;
    const PlatPoint &a = points[i - 1], &b = points[i % count];
    length += std::llabs(int64_t(b.x) - a.x) + std::llabs(int64_t(b.y) - a.y);
  }
  return length;
}

}  // namespace

bool charge_box(Play &m, const PlatPoint *points, int count) {
  if (count <= 0) return charge_pixels(m, 1);
  int64_t x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
  for (int i = 1; i < count; ++i) {
    x0 = points[i].x < x0 ? points[i].x : x0;
    x1 = points[i].x > x1 ? points[i].x : x1;
    y0 = points[i].y < y0 ? points[i].y : y0;
    y1 = points[i].y > y1 ? points[i].y : y1;
  }
  // A box shape (two corners) is outlined along its four sides.
  const int64_t outline = count == 2 ? 2 * ((x1 - x0) + (y1 - y0)) + 1 : path_length(points, count, true);
  const int64_t margin = m.pen_width + 1;
  x0 = x0 - margin < 0 ? 0 : x0 - margin;
  y0 = y0 - margin < 0 ? 0 : y0 - margin;
  x1 = x1 + margin > m.width ? m.width : x1 + margin;
  y1 = y1 + margin > m.height ? m.height : y1 + margin;
  const int64_t fill = (x1 > x0 && y1 > y0) ? (x1 - x0) * (y1 - y0) : 1;
  return charge_pixels(m, fill + outline_cost(m, outline));
}

bool charge_stroke(Play &m, const PlatPoint *points, int count) {
  const int64_t length = path_length(points, count, false);
  const int64_t area = int64_t(m.width) * m.height;
  const int64_t cost = length * (m.pen_width + 2);
  return charge_pixels(m, (cost < area ? cost : area) + outline_cost(m, length));
}

// ---- Embedded bitmaps -------------------------------------------------------------

bool dib_view(const uint8_t *b, uint64_t n, DibView *out) {
  if (!b || n < 40) return false;
  const uint32_t header = load_le32(b);
  if (header < 40 || header > n) return false;
  DibView v;
  v.data = b;
  v.header_bytes = header;
  v.width = le32s(b + 4);
  v.height = le32s(b + 8);
  v.bits = load_le16(b + 14);
  v.compression = load_le32(b + 16);
  const uint32_t image_size = load_le32(b + 20);
  const uint32_t used = load_le32(b + 32);
  if (v.width <= 0 || v.height == 0 || v.height == INT32_MIN) return false;
  if (v.bits != 1 && v.bits != 4 && v.bits != 8 && v.bits != 16 && v.bits != 24 && v.bits != 32)
    return false;
  uint64_t entries = v.bits <= 8 ? (used && used < (1u << v.bits) ? used : 1u << v.bits) : used;
  if (entries > 256) entries = 256;
  uint64_t table = entries * 4;
  if (v.compression == 3 && header == 40) table += 12;  // BI_BITFIELDS masks
  uint64_t pixels;
  if (v.compression == 0 || v.compression == 3) {
    const uint64_t rows = uint64_t(v.height < 0 ? -int64_t(v.height) : v.height);
    pixels = ((uint64_t(v.width) * uint64_t(v.bits) + 31) / 32) * 4 * rows;
  } else {
    pixels = image_size;
    if (pixels == 0) return false;
  }
  const uint64_t total = uint64_t(header) + table + pixels;
  if (total > n) return false;
  v.table_bytes = uint32_t(table);
  v.length = uint32_t(total);
  *out = v;
  return true;
}

void draw_dib(Play &m, const uint8_t *info, uint64_t info_bytes, const uint8_t *bits,
              uint64_t bits_bytes, PlatPoint near, PlatPoint far) {
  if (!info || info_bytes < 40 || m.exhausted) return;
  const uint64_t total = bits ? info_bytes + bits_bytes : info_bytes;
  if (total > 0x7FFFFFFFu) return;
  // The info and the pixels as one packed DIB, in a block of the core's own.
  void *block = mem_alloc(size_t(total));
  if (!block) {
    m.last_result = IMG_ERR_NO_MEMORY;
    return;
  }
  auto *packed = static_cast<uint8_t *>(block);
  std::memcpy(packed, info, size_t(info_bytes));
  if (bits) std::memcpy(packed + info_bytes, bits, size_t(bits_bytes));
  DibView dib;
  // The core reads a bare 32-bit DIB as C, M, Y, K unless marked otherwise.
  if (!dib_view(packed, total, &dib)) {
    mem_free(block);
    return;
  }
  if (dib.bits == 32 && dib.compression == 0) {
    packed[16] = uint8_t(IMG_COMPRESSION_BGRX);
    packed[17] = 0;
  }
  const int slot = IMG_decompress_bitmap_mem(block, 0);
  mem_free(block);
  if (slot < 0) return;
  const PlatPoint box[2] = {near, far};
  if (charge_box(m, box, 2)) {
    const int rc = IMG_display_bitmap(slot, reinterpret_cast<intptr_t>(m.dc), near.x, near.y,
                                      far.x - near.x, far.y - near.y);
    if (rc < 0 && rc != IMG_ERR_EMPTY_RECT) m.last_result = rc;
  }
  IMG_delete_bitmap(slot);
}

}  // namespace metafile
