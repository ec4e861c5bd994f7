// Software device contexts: bitmaps in memory, transfers with the 256
// ternary raster operations, palettes, saved states and mapping modes.
#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/platform.h"

#include <png.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

using plat_gdi::colour_of;
using plat_gdi::DcState;
using plat_gdi::kDefaultPalette;
using plat_gdi::pack;
using plat_gdi::read_value;
using plat_gdi::unpack;
using plat_gdi::value_of;
using plat_gdi::value_mask;
using plat_gdi::write_value;

namespace {

// Rows are padded to whole 32-bit units, the layout DIBs also use. Five pixels of 24 bits are 120
// bits, which round up to four units, so 16 bytes. The product is formed in 64 bits because width
// times depth can pass the range of int.
int row_stride(int width, int bits) { return int(((int64_t(width) * bits + 31) / 32) * 4); }

bool supported_depth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Sets the entry count as well as the colours: 2 to the power of the depth, or 0 above 8 bits,
// where pixels hold colours directly. The ramp runs from black to white, so at 4 bits the step is
// 17 and at 1 bit the two entries are 0 and 255.
void grey_table(PlatBitmap *b) {
  b->entries = b->bits <= 8 ? 1 << b->bits : 0;
  for (int i = 0; i < b->entries; ++i) {
    uint8_t v = uint8_t(i * 255 / (b->entries - 1));
    b->table[i] = PlatRgb{v, v, v};
  }
}

// Colour matching with a cache, for sources of many colours.
class Matcher {
 public:
  explicit Matcher(const PlatBitmap *b) : b_(b) {}
  uint32_t operator()(PlatRgb c) {
    // Deep surfaces need no search, so they bypass the map. At lower depths a result stays cached
    // for the life of the object, so the bitmap's table must not change while a Matcher is in use.
    if (b_->bits >= 24) return pack(c);
    auto it = cache_.find(pack(c));
    if (it != cache_.end()) return it->second;
    uint32_t v = value_of(b_, c);
    cache_.emplace(pack(c), v);
    return v;
  }

 private:
  // Borrowed, so the bitmap has to outlive the matcher.
  const PlatBitmap *b_;
  std::unordered_map<uint32_t, uint32_t> cache_;
};


}  // namespace

// The colours a context without a selected palette uses: the 16 standard
// colours and 4 more, as a display's static entries.
const PlatRgb plat_gdi::kDefaultPalette[20] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

PlatRgb plat_gdi::colour_of(const PlatBitmap *b, uint32_t v) {
  if (b->bits >= 24) return unpack(v);
  if (b->bits == 16) return plat_gdi::unpack555(v);
  // An indexed bitmap may have fewer entries than its depth allows, so a pixel can hold an index
  // past the end of the table. Such a pixel reads as black.
  return v < uint32_t(b->entries) ? b->table[v] : PlatRgb{0, 0, 0};
}

// For indexed bitmaps this searches the table for the smallest weighted squared distance. With a
// black and white table, grey 128 is 147456 from black and 145161 from white, so it becomes index
// 1. On a tie the lower index wins, and an exact match ends the search.
uint32_t plat_gdi::value_of(const PlatBitmap *b, PlatRgb c) {
  if (b->bits >= 24) return pack(c);
  if (b->bits == 16) return plat_gdi::pack555(c);
  int best = 0;
  long best_distance = LONG_MAX;
  for (int i = 0; i < b->entries; ++i) {
    const long dr = long(b->table[i].red) - c.red, dg = long(b->table[i].green) - c.green,
               db = long(b->table[i].blue) - c.blue;
    const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
    if (d < best_distance) best_distance = d, best = i;
    if (d == 0) break;
  }
  return uint32_t(best);
}

// ---- Raster operations -----------------------------------------------------

uint32_t plat_rop3(uint32_t rop, uint32_t pattern, uint32_t source, uint32_t destination) {
  // Bits 16 to 23 of the code are a truth table indexed by k = 4P + 2S + D. A table of 0xCC has
  // bits 2, 3, 6 and 7 set, exactly the k where S is 1, so the result equals the source. The work
  // covers all 32 bits at once, which is why callers mask the result to the surface's depth.
  const uint32_t table = (rop >> 16) & 0xFF;
  uint32_t out = 0;
  // Each of the eight (P, S, D) combinations selects the bits that have it.
  for (int k = 0; k < 8; ++k) {
    if (!((table >> k) & 1)) continue;
    const uint32_t p = (k & 4) ? pattern : ~pattern;
    const uint32_t s = (k & 2) ? source : ~source;
    const uint32_t d = (k & 1) ? destination : ~destination;
    out |= p & s & d;
  }
  return out;
}

bool plat_rop_uses_source(uint32_t rop) {
  const uint32_t t = (rop >> 16) & 0xFF;
  // Shifting by two lays the entries with S = 1 over those with S = 0. If the halves agree, the
  // source cannot affect the result. Table 0xF0 gives 0x30 on both sides, so no source is needed;
  // 0xCC gives 0x33 against 0, so one is.
  return ((t >> 2) & 0x33) != (t & 0x33);
}

bool plat_rop_uses_pattern(uint32_t rop) {
  const uint32_t t = (rop >> 16) & 0xFF;
  // The same test for P: the high four entries have P = 1 and the low four P = 0. Table 0xF0
  // compares 15 with 0 and uses the pattern, while 0xCC compares 12 with 12 and does not.
  return ((t >> 4) & 0x0F) != (t & 0x0F);
}

// ---- Bitmaps -------------------------------------------------------------------

PlatBitmap *plat_bitmap_create(int width, int height, int bits, const PlatRgb *table, int entries) {
  if (width <= 0 || height <= 0 || !supported_depth(bits)) return nullptr;
  const int64_t stride = row_stride(width, bits);
  // Refuses pixel storage above 2 GiB before anything is allocated. Both factors are small enough
  // for the 64-bit product.
  if (stride * height > (int64_t(1) << 31)) return nullptr;
  auto *b = new PlatBitmap;
  b->width = width, b->height = height, b->bits = bits, b->stride = int(stride);
  b->pixels.assign(size_t(stride) * size_t(height), 0);
  // Must come before the caller's table is applied, because it sets the entry count that the given
  // count is then limited to. Without a table the grey ramp stays.
  grey_table(b);
  if (bits <= 8 && table && entries > 0) {
    // A table given is the whole table: colours match only its entries.
    b->entries = std::min(entries, b->entries);
    for (int i = 0; i < b->entries; ++i) b->table[i] = table[i];
  }
  return b;
}

void plat_bitmap_delete(PlatBitmap *bitmap) { delete bitmap; }

int plat_bitmap_info(const PlatBitmap *b, PlatBitmapInfo *info) {
  if (!b || !info) return 0;
  *info = PlatBitmapInfo{b->width, b->height, b->bits, 1, b->stride};
  return 1;
}

uint8_t *plat_bitmap_row(PlatBitmap *b, int y) {
  // Rows count from the top of the image. A null result is how callers learn that y is out of
  // range.
  if (!b || y < 0 || y >= b->height) return nullptr;
  return b->pixels.data() + size_t(y) * size_t(b->stride);
}

PlatRgb plat_bitmap_pixel(const PlatBitmap *b, int x, int y) {
  if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return PlatRgb{0, 0, 0};
  return colour_of(b, read_value(b, x, y));
}

// ---- Device contexts ---------------------------------------------------------

PlatDc *plat_dc_create(PlatDcKind kind, const PlatDeviceCaps &caps) {
  // A memory context ignores the caps passed in and starts with default ones. Other kinds get a
  // surface of their own with the size and depth named in the caps, and creation fails if that
  // bitmap cannot be made.
  if (kind == PLAT_DC_MEMORY) return plat_dc_create_compatible(nullptr);
  PlatBitmap *surface = plat_bitmap_create(caps.width, caps.height, caps.bits_per_pixel);
  if (!surface) return nullptr;
  // A new device shows white.
  std::fill(surface->pixels.begin(), surface->pixels.end(), 0xFF);
  auto *dc = new PlatDc;
  dc->kind = kind;
  dc->caps = caps;
  // An indexed device that names no palette size gets the full range of its depth, so 8 bits gives
  // 256.
  if (caps.bits_per_pixel <= 8 && dc->caps.palette_size == 0) dc->caps.palette_size = 1 << caps.bits_per_pixel;
  dc->own_surface = surface;
  dc->state.bitmap = surface;
  plat_gdi::init_drawing_state(dc->state);
  return dc;
}

PlatDc *plat_dc_create_compatible(PlatDc *like) {
  auto *dc = new PlatDc;
  dc->kind = PLAT_DC_MEMORY;
  // Only the capabilities are taken over, so the resolution used by the mapping modes agrees. The
  // selected bitmap, brush and palette of the other context are not.
  if (like) dc->caps = like->caps;
  static const PlatRgb kMono[2] = {{0, 0, 0}, {255, 255, 255}};
  // A one-pixel monochrome bitmap makes sure a memory context has a surface before a caller
  // selects one. The context owns it, so a caller who gets it back from plat_select_bitmap must
  // not delete it.
  dc->default_bitmap = plat_bitmap_create(1, 1, 1, kMono, 2);
  dc->state.bitmap = dc->default_bitmap;
  plat_gdi::init_drawing_state(dc->state);
  return dc;
}

// Frees just the bitmaps the context made for itself. One put in through plat_select_bitmap
// remains the caller's, and plat_bitmap_create_from_dib depends on that to return its bitmap after
// deleting the context.
void plat_dc_delete(PlatDc *dc) {
  if (!dc) return;
  delete dc->own_surface;
  delete dc->default_bitmap;
  delete dc;
}

PlatDcKind plat_dc_kind(const PlatDc *dc) { return dc ? dc->kind : PLAT_DC_MEMORY; }

int plat_dc_caps(PlatDc *dc, PlatCap cap) {
  if (!dc) return 0;
  const PlatDeviceCaps &c = dc->caps;
  // A memory context reports the depth of the bitmap selected at the moment, so the answers for
  // bits per pixel and number of colours can change with each selection. Other kinds report their
  // fixed caps.
  const int bits = dc->kind == PLAT_DC_MEMORY && dc->state.bitmap ? dc->state.bitmap->bits : c.bits_per_pixel;
  switch (cap) {
    case PLAT_CAP_LOGPIXELSX: return c.logpixels_x;
    case PLAT_CAP_LOGPIXELSY: return c.logpixels_y;
    case PLAT_CAP_BITSPIXEL: return bits;
    case PLAT_CAP_PLANES: return c.planes;
    // Above 8 bits there is no colour table to count, which is reported as -1.
    case PLAT_CAP_NUMCOLORS: return bits <= 8 ? 1 << bits : -1;
    case PLAT_CAP_HORZRES: return dc->state.bitmap ? dc->state.bitmap->width : c.width;
    case PLAT_CAP_VERTRES: return dc->state.bitmap ? dc->state.bitmap->height : c.height;
    case PLAT_CAP_SIZEPALETTE: return c.palette_size;
    case PLAT_CAP_TECHNOLOGY: return dc->kind == PLAT_DC_PRINTER ? 2 : 1;
  }
  return 0;
}

PlatBitmap *plat_dc_surface(PlatDc *dc) { return dc ? dc->state.bitmap : nullptr; }

void plat_dc_set_brush(PlatDc *dc, PlatRgb colour) {
  if (!dc) return;
  // A fresh brush object is made instead of changing the current one, since states stored by
  // plat_save_dc may share that one and must keep their colour.
  auto brush = std::make_shared<plat_gdi::BrushData>();
  brush->colour = plat_rgb(colour.red, colour.green, colour.blue);
  dc->state.brush = brush;
  dc->state.brush_object.reset();
}

PlatRgb plat_dc_pixel(PlatDc *dc, int x, int y) { return plat_bitmap_pixel(plat_dc_surface(dc), x, y); }

PlatBitmap *plat_select_bitmap(PlatDc *dc, PlatBitmap *bitmap) {
  // Device contexts keep their own surface, so only memory contexts accept a bitmap. On success
  // the previous bitmap is returned for the caller to put back, and null means nothing changed.
  if (!dc || !bitmap || dc->kind != PLAT_DC_MEMORY) return nullptr;
  PlatBitmap *old = dc->state.bitmap;
  dc->state.bitmap = bitmap;
  return old;
}

PlatBitmap *plat_bitmap_create_compatible(PlatDc *dc, int width, int height) {
  const PlatBitmap *like = plat_dc_surface(dc);
  // Depth and colour table follow the bitmap now selected, not the device caps. A memory context
  // fresh from plat_dc_create_compatible therefore yields a 1-bit bitmap. Without any surface the
  // depth is 24.
  const int bits = like ? like->bits : 24;
  PlatBitmap *b = plat_bitmap_create(width, height, bits, like ? like->table : nullptr,
                                     like ? like->entries : 0);
  return b;
}

int plat_dc_write_png(PlatDc *dc, const char *path) {
  const PlatBitmap *b = plat_dc_surface(dc);
  if (!b || !path) return -1;
  std::vector<uint8_t> rgb(size_t(b->width) * size_t(b->height) * 3);
  for (int y = 0; y < b->height; ++y)
    for (int x = 0; x < b->width; ++x) {
      PlatRgb c = colour_of(b, read_value(b, x, y));
      uint8_t *o = &rgb[(size_t(y) * size_t(b->width) + size_t(x)) * 3];
      o[0] = c.red, o[1] = c.green, o[2] = c.blue;
    }
  png_image image;
  // The simplified libpng interface expects the structure zeroed, with the version set, before
  // use.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(b->width);
  image.height = png_uint_32(b->height);
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 tells libpng that the rows are tightly packed, which matches the buffer
  // filled above. Its nonzero success value is turned into 0, and failure into -1.
  return png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) ? 0 : -1;
}

void plat_scroll_window(PlatWindow *window, int dx, int dy) {
  if (!window || !window->surface) return;
  PlatBitmap *b = plat_dc_surface(window->surface);
  if (!b || (dx == 0 && dy == 0)) return;
  // Pixels are read from a copy of the old client area.
  PlatBitmap old = *b;
  for (int y = 0; y < b->height; ++y) {
    // Each pixel looks back to where it came from. With dy = 5, row 5 takes old row 0, and rows 0
    // to 4 have no source inside the surface, so they keep their old pixels for the caller to
    // repaint.
    const int sy = y - dy;
    if (sy < 0 || sy >= b->height) continue;
    for (int x = 0; x < b->width; ++x) {
      const int sx = x - dx;
      if (sx >= 0 && sx < b->width) write_value(b, x, y, read_value(&old, sx, sy));
    }
  }
}

// ---- Mapping -------------------------------------------------------------------

namespace {

// Units per inch of the fixed mapping modes.
int units_per_inch(int mode) {
  // Zero marks a mode without a fixed scale, and plat_set_map_mode tests for it to decide whether
  // to set the extents.
  switch (mode) {
    case PLAT_MM_LOMETRIC: return 254;
    case PLAT_MM_HIMETRIC: return 2540;
    case PLAT_MM_LOENGLISH: return 100;
    case PLAT_MM_HIENGLISH: return 1000;
    case PLAT_MM_TWIPS: return 1440;
    default: return 0;
  }
}

// Shrinks the larger of the two scales of an isotropic mapping.
void keep_isotropic(DcState &s) {
  // Only the viewport extent is adjusted, and its signs are kept so that the axis directions
  // survive. A 100 by 100 window with a 400 by 200 viewport has scales 4 and 2, so the viewport
  // width shrinks to 200. Zero window extents are left alone because they are divisors here.
  if (s.map_mode != PLAT_MM_ISOTROPIC || s.window_ext.x == 0 || s.window_ext.y == 0) return;
  const double sx = std::fabs(double(s.viewport_ext.x) / s.window_ext.x);
  const double sy = std::fabs(double(s.viewport_ext.y) / s.window_ext.y);
  if (sx > sy) {
    const double x = sy * std::fabs(double(s.window_ext.x));
    s.viewport_ext.x = int((s.viewport_ext.x < 0 ? -1 : 1) * std::lround(x));
  } else if (sy > sx) {
    const double y = sx * std::fabs(double(s.window_ext.y));
    s.viewport_ext.y = int((s.viewport_ext.y < 0 ? -1 : 1) * std::lround(y));
  }
}

}  // namespace

int plat_set_map_mode(PlatDc *dc, int mode) {
  if (!dc || mode < PLAT_MM_TEXT || mode > PLAT_MM_ANISOTROPIC) return 0;
  DcState &s = dc->state;
  const int old = s.map_mode;
  s.map_mode = mode;
  if (const int upi = units_per_inch(mode)) {
    s.window_ext = PlatPoint{upi, upi};
    // The negative vertical extent makes y grow upwards in the fixed modes. With 100 units per
    // inch at 96 pixels per inch, a logical y of 100 lies 96 pixels above the origin.
    s.viewport_ext = PlatPoint{dc->caps.logpixels_x, -dc->caps.logpixels_y};
  } else if (mode == PLAT_MM_TEXT) {
    // The isotropic and anisotropic modes take neither branch, so they start from the extents of
    // the mode before them. Origins are untouched in every mode.
    s.window_ext = s.viewport_ext = PlatPoint{1, 1};
  }
  return old;
}

int plat_get_map_mode(PlatDc *dc) { return dc ? dc->state.map_mode : 0; }

void plat_set_window_org(PlatDc *dc, int x, int y) {
  if (dc) dc->state.window_org = PlatPoint{x, y};
}
void plat_set_viewport_org(PlatDc *dc, int x, int y) {
  if (dc) dc->state.viewport_org = PlatPoint{x, y};
}
void plat_set_window_ext(PlatDc *dc, int x, int y) {
  // A zero extent is ignored because scales are formed by dividing by the window extent. Outside
  // the isotropic and anisotropic modes the extents are fixed and calls have no effect.
  if (!dc || x == 0 || y == 0) return;
  DcState &s = dc->state;
  if (s.map_mode != PLAT_MM_ISOTROPIC && s.map_mode != PLAT_MM_ANISOTROPIC) return;
  s.window_ext = PlatPoint{x, y};
  // In isotropic mode the order of calls matters, as the viewport is shrunk at once and never
  // grown back. From a 1 by 1 window, a 400 by 200 viewport becomes 200 by 200, and a later 2 by 1
  // window makes it 200 by 100. Setting the 2 by 1 window first keeps 400 by 200.
  keep_isotropic(s);
}
void plat_set_viewport_ext(PlatDc *dc, int x, int y) {
  if (!dc || x == 0 || y == 0) return;
  DcState &s = dc->state;
  if (s.map_mode != PLAT_MM_ISOTROPIC && s.map_mode != PLAT_MM_ANISOTROPIC) return;
  s.viewport_ext = PlatPoint{x, y};
  keep_isotropic(s);
}

int plat_lp_to_dp(PlatDc *dc, PlatPoint *points, int count) {
  // A null array is accepted when count is 0. The points are converted in place, so callers pass
  // copies of coordinates they still need.
  if (!dc || (!points && count > 0) || count < 0) return 0;
  for (int i = 0; i < count; ++i) points[i] = plat_gdi::to_device(dc->state, points[i].x, points[i].y, double(INT_MAX));
  return 1;
}

int plat_save_dc(PlatDc *dc) {
  if (!dc) return 0;
  // The copy holds pointers to the selected bitmap and palette, not their contents. Both must
  // still exist when the state is restored, and drawing done in between is not undone.
  dc->saved.push_back(dc->state);
  return int(dc->saved.size());
}

int plat_restore_dc(PlatDc *dc, int level) {
  if (!dc || level == 0) return 0;
  const int depth = int(dc->saved.size());
  // Positive levels are the numbers plat_save_dc returned, and negative ones count back from the
  // newest. With three states saved, -1 means 3 and -2 means 2.
  const int target = level < 0 ? depth + level + 1 : level;
  if (target < 1 || target > depth) return 0;
  dc->state = dc->saved[size_t(target - 1)];
  // The restored state is dropped together with every later one. Going back to level 2 leaves one
  // saved state, so that level cannot be restored twice.
  dc->saved.resize(size_t(target - 1));
  return 1;
}

// ---- Palettes ------------------------------------------------------------------

PlatPalette *plat_palette_create(const PlatRgb *entries, int count) {
  if (!entries || count <= 0 || count > 256) return nullptr;
  auto *p = new PlatPalette;
  p->entries.assign(entries, entries + count);
  return p;
}

void plat_palette_delete(PlatPalette *palette) { delete palette; }

int plat_palette_entries(const PlatPalette *p, int start, int count, PlatRgb *out) {
  if (!p || start < 0 || count < 0) return 0;
  // The count is cut to what lies after start: from 20 entries, start 15 and count 10 give 5. A
  // start past the end gives 0. With a null out pointer the entries are only counted.
  const int n = std::max(0, std::min(count, int(p->entries.size()) - start));
  for (int i = 0; i < n && out; ++i) out[i] = p->entries[size_t(start + i)];
  return n;
}

PlatPalette *plat_select_palette(PlatDc *dc, PlatPalette *palette, bool) {
  if (!dc) return nullptr;
  PlatPalette *old = dc->state.palette;
  // The palette is borrowed, and null deselects the current one. Selecting changes no colours on
  // the surface; that happens in plat_realize_palette.
  dc->state.palette = palette;
  return old;
}

int plat_realize_palette(PlatDc *dc) {
  if (!dc || !dc->state.palette) return 0;
  PlatBitmap *b = dc->state.bitmap;
  if (!b || b->bits > 8) return 0;
  const int n = std::min(int(dc->state.palette->entries.size()), b->entries);
  // This rewrites the bitmap's own table, so pixels already drawn keep their indices but take on
  // new colours, and the change outlasts the palette's selection. Entries beyond the shorter of
  // the two tables stay as they were.
  for (int i = 0; i < n; ++i) b->table[i] = dc->state.palette->entries[size_t(i)];
  return n;
}

// ---- Transfers -----------------------------------------------------------------

namespace {

// A packed DIB as a source of colours.
struct DibSource {
  const BitmapHeaderBlock *h;
  const uint8_t *bits;
  int width, height, stride, depth;
  bool top_down;
  // Filled by dib_source for depths up to 8, and only for the first 2 to the power of depth
  // entries.
  PlatRgb table[256];

  // The row is counted as stored in memory, so callers first convert from image order, which is
  // reversed in bottom-up DIBs.
  PlatRgb colour(int x, int memory_row) const {
    const uint8_t *row = bits + size_t(memory_row) * size_t(stride);
    switch (depth) {
      // Packed pixels fill each byte from its high end: x = 0 is bit 7 at depth 1 and the upper
      // four bits at depth 4.
      case 1: return table[(row[x >> 3] >> (7 - (x & 7))) & 1];
      case 4: return table[(x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4];
      case 8: return table[row[x]];
      case 16: {
        const uint16_t v = uint16_t(row[2 * x] | row[2 * x + 1] << 8);
        // Widens five bits to eight by repeating the top bits below, so that 31 becomes 255 and
        // not 248, and 16 becomes 132.
        auto five = [](int c) { return uint8_t(c << 3 | c >> 2); };
        return PlatRgb{five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31)};
      }
      case 24: return PlatRgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
      default: return PlatRgb{row[4 * x + 2], row[4 * x + 1], row[4 * x]};
    }
  }
};

bool dib_source(const BitmapHeaderBlock *h, const void *bits, int usage, const PlatDc *dc, DibSource *out) {
  if (!h || !bits || h->width <= 0 || h->height == 0) return false;
  const int depth = h->bits;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
  out->h = h;
  out->bits = static_cast<const uint8_t *>(bits);
  out->width = h->width;
  // A negative height marks rows stored top first. The sign is split off here so the rest of the
  // code can work with a positive height and a flag.
  out->height = h->height < 0 ? -h->height : h->height;
  out->top_down = h->height < 0;
  out->depth = depth;
  out->stride = row_stride(h->width, depth);
  if (depth <= 8) {
    const int n = 1 << depth;
    const PlatPalette *pal = dc ? dc->state.palette : nullptr;
    for (int i = 0; i < n; ++i) {
      const PaletteEntry &e = h->palette[i];
      out->table[i] = PlatRgb{e.red, e.green, e.blue};
    }
    if (usage == PLAT_DIB_PAL_COLORS) {
      // The table holds 16-bit indices into the selected palette.
      const uint16_t *indices = reinterpret_cast<const uint16_t *>(h->palette);
      for (int i = 0; i < n; ++i) {
        const int k = indices[i];
        // An index the selected palette does not cover falls back to the 20 default colours, and
        // one that is past those too becomes entry 0, black.
        if (pal && k < int(pal->entries.size())) out->table[i] = pal->entries[size_t(k)];
        else out->table[i] = kDefaultPalette[k < 20 ? k : 0];
      }
    }
  }
  return true;
}

}  // namespace

bool plat_gdi::dib_colours(const PlatDc *dc, const BitmapHeaderBlock *header, const void *bits, int usage,
                           int max_pixels, std::vector<PlatRgb> *out, int *width, int *height) {
  DibSource src;
  if (!dib_source(header, bits, usage, dc, &src)) return false;
  // The limit is checked in 64 bits before the output is resized, so an image that is too large
  // leaves all outputs untouched.
  if (int64_t(src.width) * src.height > max_pixels) return false;
  out->resize(size_t(src.width) * size_t(src.height));
  for (int y = 0; y < src.height; ++y) {
    // The output is ordered from the top row down however the DIB is stored. In a bottom-up DIB of
    // height 4, y = 0 reads memory row 3.
    const int memory_row = src.top_down ? y : src.height - 1 - y;
    for (int x = 0; x < src.width; ++x) (*out)[size_t(y) * size_t(src.width) + size_t(x)] = src.colour(x, memory_row);
  }
  *width = src.width, *height = src.height;
  return true;
}

namespace {

// The colour of the selected brush as the pattern of a raster operation:
// a solid brush's colour, else white.
PlatRgb brush_colour(const PlatDc *dc) {
  const plat_gdi::BrushData *b = dc->state.brush.get();
  if (!b || b->style != PLAT_BS_SOLID) return PlatRgb{255, 255, 255};
  return plat_gdi::resolve_colour(dc, b->colour);
}

// Source index of destination pixel i of n over a source span of m, the
// nearest pixel to its centre.
inline int nearest(int64_t i, int64_t n, int m) { return int((2 * i + 1) * m / (2 * n)); }

// A DIB drawn through a transform that turns or shears it: each device
// pixel of the parallelogram's box takes the source pixel its centre maps
// back to. `value(sx, memory_row, destination)` gives the new pixel value.
template <typename Value>
int stretch_turned(PlatDc *dc, int x, int y, int width, int height, int src_x, int src_y, int src_width,
                   int src_height, const DibSource &src, Value value) {
  PlatBitmap *dst = dc->state.bitmap;
  const plat_gdi::Xform m = plat_gdi::device_transform(dc->state);
  const double det = m.m11 * m.m22 - m.m12 * m.m21;
  // The loop below needs the inverse of the transform, and a zero determinant means there is none.
  if (det == 0 || !std::isfinite(det)) return 0;
  double xs[4], ys[4];
  const double lx[4] = {double(x), double(x) + width, double(x) + width, double(x)};
  const double ly[4] = {double(y), double(y), double(y) + height, double(y) + height};
  for (int i = 0; i < 4; ++i) plat_gdi::apply(m, lx[i], ly[i], &xs[i], &ys[i]);
  // The box is clamped to the surface while still in floating point, so far-off corners cannot
  // overflow the conversion to int.
  const double top = std::max(0.0, std::floor(*std::min_element(ys, ys + 4)));
  const double bottom = std::min(double(dst->height), std::ceil(*std::max_element(ys, ys + 4)) + 1);
  const double left = std::max(0.0, std::floor(*std::min_element(xs, xs + 4)));
  const double right = std::min(double(dst->width), std::ceil(*std::max_element(xs, xs + 4)) + 1);
  int rows = 0;
  for (int dy = int(top); dy < int(bottom); ++dy) {
    bool any = false;
    plat_gdi::for_visible(dc, dy, int64_t(left), int64_t(right), [&](int a, int b) {
      for (int dx = a; dx < b; ++dx) {
        const double px = dx - m.dx, py = dy - m.dy;
        // Undoes the transform and scales the position so that 0 to 1 spans the rectangle.
        // Dividing by the signed width also handles mirroring: with x = 10 and width = -10,
        // logical 5 gives 0.5. Pixels of the box outside the parallelogram fall outside this range
        // and are skipped.
        const double u = ((px * m.m22 - py * m.m21) / det - x) / width;
        const double v = ((py * m.m11 - px * m.m12) / det - y) / height;
        if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) continue;
        const int sx = src_x + int(u * src_width), k = int(v * src_height);
        const int image_row = src.top_down ? src_y + k : src.height - 1 - (src_y + src_height - 1 - k);
        if (sx < 0 || sx >= src.width || image_row < 0 || image_row >= src.height) continue;
        const int memory_row = src.top_down ? image_row : src.height - 1 - image_row;
        write_value(dst, dx, dy, value(sx, memory_row, read_value(dst, dx, dy)));
        any = true;
      }
    });
    rows += any;
  }
  return rows ? std::abs(height) : 0;
}

}  // namespace

int plat_stretch_dib(PlatDc *dc, int x, int y, int width, int height, int src_x, int src_y,
                     int src_width, int src_height, const void *bits,
                     const BitmapHeaderBlock *header, int usage, uint32_t rop) {
  PlatBitmap *dst = plat_dc_surface(dc);
  DibSource src;
  if (!dst || !dib_source(header, bits, usage, dc, &src)) return -1;
  if (width == 0 || height == 0 || src_width <= 0 || src_height <= 0) return 0;
  // The destination rectangle in device pixels; a mapping may turn it over.
  PlatPoint corners[2] = {{x, y}, {int(int64_t(x) + width), int(int64_t(y) + height)}};
  plat_lp_to_dp(dc, corners, 2);
  // The signs are kept because a negative size means the mapping mirrored that axis. In a mode
  // where y grows upwards, a positive logical height gives a negative dh.
  const int64_t dw = int64_t(corners[1].x) - corners[0].x, dh = int64_t(corners[1].y) - corners[0].y;
  if (dw == 0 || dh == 0) return 0;
  if (std::abs(dw) > INT32_MAX || std::abs(dh) > INT32_MAX) return -1;
  const int64_t left = std::min(corners[0].x, corners[1].x), top = std::min(corners[0].y, corners[1].y);
  const int64_t aw = std::abs(dw), ah = std::abs(dh);
  Matcher match(dst);
  std::vector<uint32_t> indexed;
  // For indexed sources each table colour is matched once up front, at most 256 searches, and
  // pixels then need only a lookup.
  if (src.depth <= 8) {
    indexed.resize(size_t(1) << src.depth);
    for (size_t i = 0; i < indexed.size(); ++i) indexed[i] = match(src.table[i]);
  }
  // plat_rop3 inverts full 32-bit words, so inverting 0x0F gives 0xFFFFFFF0. The mask brings such
  // results back to a value the surface can hold.
  const uint32_t mask = value_mask(dst);
  const uint32_t pattern = match(brush_colour(dc));
  // Compares the truth table entries with D = 1 to those with D = 0, as plat_rop_uses_source does
  // for S. When they agree, reading the surface for each pixel can be skipped.
  const bool uses_dest = ((rop >> 16 & 0xFF) >> 1 & 0x55) != ((rop >> 16) & 0x55);
  // The surface value of source pixel (sx, memory row).
  auto source_value = [&](int sx, int memory_row) {
    if (src.depth > 8) return match(src.colour(sx, memory_row));
    const uint8_t *row = src.bits + size_t(memory_row) * size_t(src.stride);
    const int index = src.depth == 8 ? row[sx]
                      : src.depth == 4 ? ((sx & 1) ? row[sx >> 1] & 15 : row[sx >> 1] >> 4)
                                       : (row[sx >> 3] >> (7 - (sx & 7))) & 1;
    return indexed[size_t(index)];
  };
  // The row and column loops below assume that rectangles stay upright, so turned or sheared
  // mappings are handed to the routine that maps each pixel back.
  if (!plat_gdi::axis_aligned(plat_gdi::device_transform(dc->state))) {
    return stretch_turned(dc, x, y, width, height, src_x, src_y, src_width, src_height, src, [&](int sx, int row, uint32_t d) {
      return plat_rop3(rop, pattern, source_value(sx, row), d) & mask;
    });
  }
  int drawn_rows = 0;
  // Only the part of the rectangle on the surface is visited.
  const int64_t first_row = std::max<int64_t>(0, -top), end_row = std::min<int64_t>(ah, dst->height - top);
  const int64_t first_column = std::max<int64_t>(0, -left);
  const int64_t end_column = std::min<int64_t>(aw, dst->width - left);
  // A plain copy of true-colour pixels into a true-colour surface: bytes
  // straight from the source row, through a column map made once.
  const bool straight = rop == PLAT_SRCCOPY && src.depth >= 24 && dst->bits >= 24;
  std::vector<int> source_columns;
  // A rectangle entirely off the surface can make end_column smaller than first_column, and the
  // difference must not be used as a size then.
  if (straight && end_column > first_column) {
    source_columns.resize(size_t(end_column - first_column));
    for (int64_t i = first_column; i < end_column; ++i) {
      const int64_t c = dw > 0 ? i : aw - 1 - i;
      source_columns[size_t(i - first_column)] = src_x + nearest(c, aw, src_width);
    }
  }
  for (int64_t j = first_row; j < end_row; ++j) {
    const int dy = int(top + j);
    // Row j of the rectangle from its top, mirrored when the mapping turned it.
    const int64_t r = dh > 0 ? j : ah - 1 - j;
    const int k = nearest(r, ah, src_height);
    // Image row of the DIB from its top.
    int image_row;
    // In a bottom-up DIB src_y counts from the bottom row. With height 10, src_y 2 and src_height
    // 4, k = 0 gives image row 4 and k = 3 gives row 7, which are memory rows 5 and 2.
    if (src.top_down) image_row = src_y + k;
    else image_row = src.height - 1 - (src_y + src_height - 1 - k);
    // Source rows outside the DIB are skipped and leave the surface as it was.
    if (image_row < 0 || image_row >= src.height) continue;
    const int memory_row = src.top_down ? image_row : src.height - 1 - image_row;
    bool any = false;
    if (straight) {
      const uint8_t *from = src.bits + size_t(memory_row) * size_t(src.stride);
      uint8_t *to = dst->pixels.data() + size_t(dy) * size_t(dst->stride);
      const int in_step = src.depth / 8, out_step = dst->bits / 8;
      // Columns one to one, in order, in the same pixel size: whole spans.
      const bool one_to_one = dw > 0 && src_width == aw && in_step == 3 && out_step == 3;
      plat_gdi::for_visible(dc, dy, left + first_column, left + end_column, [&](int a, int b) {
        if (one_to_one) {
          int64_t i = a - left, end = b - left;
          // Source columns outside the DIB are left out at either end.
          while (i < end && source_columns[size_t(i - first_column)] < 0) ++i;
          while (end > i && source_columns[size_t(end - 1 - first_column)] >= src.width) --end;
          if (i >= end) return;
          const int sx = source_columns[size_t(i - first_column)];
          std::memcpy(to + size_t(left + i) * 3, from + size_t(sx) * 3, size_t(end - i) * 3);
          any = true;
          return;
        }
        for (int64_t i = a - left; i < b - left; ++i) {
          const int sx = source_columns[size_t(i - first_column)];
          if (sx < 0 || sx >= src.width) continue;
          const uint8_t *p = from + size_t(sx) * in_step;
          uint8_t *q = to + size_t(left + i) * out_step;
          q[0] = p[0], q[1] = p[1], q[2] = p[2];
          // The fourth byte is cleared, not taken from the source, whose own fourth byte carries
          // no colour.
          if (out_step == 4) q[3] = 0;
          any = true;
        }
      });
      drawn_rows += any;
      continue;
    }
    plat_gdi::for_visible(dc, dy, left + first_column, left + end_column, [&](int a, int b) {
      for (int dx = a; dx < b; ++dx) {
        const int64_t i = dx - left;
        const int64_t c = dw > 0 ? i : aw - 1 - i;
        const int sx = src_x + nearest(c, aw, src_width);
        if (sx < 0 || sx >= src.width) continue;
        const uint32_t d = uses_dest ? read_value(dst, dx, dy) : 0;
        write_value(dst, dx, dy, plat_rop3(rop, pattern, source_value(sx, memory_row), d) & mask);
        any = true;
      }
    });
    drawn_rows += any;
  }
  // Reports the full device height of the rectangle even if clipping hid part of it, and 0 when no
  // pixel was written.
  return drawn_rows ? int(std::min<int64_t>(ah, INT32_MAX)) : 0;
}

int plat_bitblt(PlatDc *dc, int x, int y, int width, int height, PlatDc *src_dc, int src_x,
                int src_y, uint32_t rop) {
  PlatBitmap *dst = plat_dc_surface(dc);
  if (!dst || width < 0 || height < 0) return 0;
  const bool uses_src = plat_rop_uses_source(rop);
  // The source context is consulted only when the operation depends on it, so pattern or
  // destination operations work with a null one.
  PlatBitmap *src = uses_src ? plat_dc_surface(src_dc) : nullptr;
  if (uses_src && !src) return 0;
  PlatPoint d0{x, y};
  // Only the two origins go through the mapping; width and height are used as device pixels.
  plat_lp_to_dp(dc, &d0, 1);
  PlatPoint s0{src_x, src_y};
  if (src_dc) plat_lp_to_dp(src_dc, &s0, 1);
  Matcher match(dst);
  const uint32_t mask = value_mask(dst);
  const uint32_t pattern = match(brush_colour(dc));
  // Remembers the destination value for each source pixel value already met, so a colour lookup
  // runs once per distinct value.
  std::unordered_map<uint32_t, uint32_t> converted;
  // Pixel values carry over unchanged between bitmaps of one format.
  const bool same_format = src && src->bits == dst->bits &&
                           (src->bits >= 24 || (src->entries == dst->entries &&
                                                std::memcmp(src->table, dst->table, sizeof(PlatRgb) * size_t(src->entries)) == 0));
  // Only rows on the surface are visited.
  const int64_t first_row = std::max<int64_t>(0, -int64_t(d0.y));
  const int64_t end_row = std::min<int64_t>(height, int64_t(dst->height) - d0.y);
  for (int64_t j = first_row; j < end_row; ++j) {
    const int dy = int(d0.y + j), sy = int(s0.y + j);
    if (src && (sy < 0 || sy >= src->height)) continue;
    plat_gdi::for_visible(dc, dy, d0.x, int64_t(d0.x) + width, [&](int a, int b) {
    for (int dx = a; dx < b; ++dx) {
      const int sx = int(s0.x + int64_t(dx - d0.x));
      uint32_t s = 0;
      if (src) {
        // Destination pixels whose source lies outside the source bitmap are left unchanged.
        if (sx < 0 || sx >= src->width) continue;
        const uint32_t v = read_value(src, sx, sy);
        if (same_format) {
          s = v;
        } else {
          auto it = converted.find(v);
          if (it == converted.end()) it = converted.emplace(v, match(colour_of(src, v))).first;
          s = it->second;
        }
      }
      write_value(dst, dx, dy, plat_rop3(rop, pattern, s, read_value(dst, dx, dy)) & mask);
    }
    });
  }
  return 1;
}

int plat_get_dibits(PlatDc *, PlatBitmap *b, int start, int lines, void *bits,
                    BitmapHeaderBlock *header, int usage) {
  if (!b || !header || start < 0 || lines < 0) return 0;
  // A depth of 0 in the header asks for the bitmap's own. There is no 16-bit output, so a 16-bit
  // bitmap has to be requested at another depth.
  int depth = header->bits ? header->bits : b->bits;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return 0;
  // Has to be read before the header is overwritten, as the sign of the caller's height chooses
  // the row order.
  const bool top_down = header->height < 0;
  header->size = IMG_HEADER_BYTES;
  header->width = b->width;
  header->height = top_down ? -b->height : b->height;
  header->planes = 1;
  header->bits = int16_t(depth);
  header->compression = 0;
  const int stride = row_stride(b->width, depth);
  header->image_size = uint32_t(int64_t(stride) * b->height);
  // The colour table: the bitmap's own for its depth, else a grey ramp.
  PlatBitmap target;
  // This bitmap has no pixels; it carries only the depth and table that the matcher needs for
  // choosing output values.
  target.bits = depth;
  grey_table(&target);
  if (depth <= 8 && depth == b->bits) std::memcpy(target.table, b->table, sizeof target.table);
  for (int i = 0; i < target.entries; ++i) {
    if (usage == PLAT_DIB_PAL_COLORS) {
      // Index i simply stands for entry i, so the pixel values can be resolved through whichever
      // palette is selected later.
      reinterpret_cast<uint16_t *>(header->palette)[i] = uint16_t(i);
    } else {
      header->palette[i] = PaletteEntry{target.table[i].blue, target.table[i].green, target.table[i].red, 0};
    }
  }
  // With no buffer the call is a query: the header and colour table are filled in and the total
  // number of rows is returned.
  if (!bits) return b->height;
  // From a bitmap of 100 rows, start 90 and 20 lines give 10. A start beyond the top gives 0.
  const int count = std::max(0, std::min(lines, b->height - start));
  Matcher match(&target);
  auto *out = static_cast<uint8_t *>(bits);
  for (int n = 0; n < count; ++n) {
    // Line `start + n` from the bottom of the bitmap.
    const int y = b->height - 1 - (start + n);
    // Lines are always taken from the bottom up, so for top-down output the block is filled from
    // its end. With three lines, the lowest goes to output row 2 and the highest to row 0.
    uint8_t *row = out + size_t(top_down ? count - 1 - n : n) * size_t(stride);
    // The 1-bit and 4-bit cases only add bits, so the row must start at zero. This also clears the
    // padding and the fourth byte of 32-bit pixels.
    std::memset(row, 0, size_t(stride));
    for (int x = 0; x < b->width; ++x) {
      const uint32_t v = read_value(b, x, y);
      // At the same indexed depth the table was copied too, so the index is kept as it is.
      // Matching by colour could merge entries that have equal colours.
      const uint32_t w = depth == b->bits && depth <= 8 ? v : match(colour_of(b, v));
      // Written through a one-row view of the output.
      switch (depth) {
        case 1: if (w & 1) row[x >> 3] |= uint8_t(0x80 >> (x & 7)); break;
        case 4: row[x >> 1] |= uint8_t((x & 1) ? (w & 15) : (w & 15) << 4); break;
        case 8: row[x] = uint8_t(w); break;
        case 24: row[3 * x] = uint8_t(w), row[3 * x + 1] = uint8_t(w >> 8), row[3 * x + 2] = uint8_t(w >> 16); break;
        default: row[4 * x] = uint8_t(w), row[4 * x + 1] = uint8_t(w >> 8), row[4 * x + 2] = uint8_t(w >> 16); break;
      }
    }
  }
  return count;
}

PlatBitmap *plat_bitmap_create_from_dib(PlatDc *dc, const BitmapHeaderBlock *header,
                                        const void *bits, int usage) {
  if (!header || header->width <= 0 || header->height == 0) return nullptr;
  const int height = header->height < 0 ? -header->height : header->height;
  // The result takes its depth from the bitmap selected in dc, not from the DIB, and is 24 bits
  // deep without a context. With null bits it stays zero-filled.
  PlatBitmap *b = plat_bitmap_create_compatible(dc, header->width, height);
  if (!b) return nullptr;
  if (bits) {
    // Draw the DIB into the new bitmap through a context of its own.
    PlatDc *mem = plat_dc_create_compatible(dc);
    // A DIB whose table holds palette indices is resolved against the palette of the drawing
    // context, so the temporary one needs the caller's.
    if (dc) mem->state.palette = dc->state.palette;
    plat_select_bitmap(mem, b);
    plat_stretch_dib(mem, 0, 0, header->width, height, 0, 0, header->width, height, bits, header,
                     usage, PLAT_SRCCOPY);
    plat_dc_delete(mem);
  }
  return b;
}
