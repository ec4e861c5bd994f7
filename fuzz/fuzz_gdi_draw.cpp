// Fuzz target: the device context's drawing calls in any order, with pens,
// brushes and regions made, selected and deleted from the input, paths,
// clipping, mapping and world transforms, saved states and palettes, on a
// memory surface of up to 96 x 96 pixels of any depth. Coordinates are
// mostly near the surface and sometimes the extremes of the type.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/paint_fuzz.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"

namespace {

constexpr int kMaxOps = 48;
constexpr int kObjects = 6;

struct Session {
  FuzzArgs &in;
  PlatDc *dc;
  PlatObject *objects[kObjects] = {};
  std::vector<PlatPoint> points;

  PlatObject *&slot() { return objects[in.byte() % kObjects]; }
  void keep(PlatObject *o) {
    PlatObject *&s = slot();
    plat_delete_object(s);
    s = o;
  }
  PlatColorRef colour() {
    const uint8_t k = in.byte();
    if (k % 4 == 0) return plat_palette_index(in.byte());
    if (k % 4 == 1) return plat_palette_rgb(in.byte(), in.byte(), in.byte());
    return in.word() & 0xFFFFFF;
  }
  const PlatPoint *point_list(int *count) {
    const int n = in.small(0, 24);
    points.resize(size_t(n) + 1);
    for (int i = 0; i < n; ++i) points[size_t(i)] = PlatPoint{in.coord(), in.coord()};
    *count = in.byte() % 8 == 0 ? int(in.word()) : n;  // sometimes a wrong count
    if (*count > n) *count = n;
    return points.data();
  }
  PlatXform xform() {
    auto v = [&]() { return double(int16_t(in.byte() | in.byte() << 8)) / double(1 + in.byte()); };
    return PlatXform{v(), v(), v(), v(), v() * 16, v() * 16};
  }
};

void make_object(Session &s) {
  FuzzArgs &in = s.in;
  switch (in.byte() % 9) {
    case 0: s.keep(plat_create_pen(in.byte() % 10, in.coord() % 64, s.colour())); break;
    case 1: {
      const PlatLogBrush b{uint32_t(in.byte() % 4), s.colour(), int(in.byte() % 7)};
      uint32_t dashes[16];
      const uint32_t n = in.byte() % 18;
      for (uint32_t i = 0; i < 16; ++i) dashes[i] = in.byte() % 8;
      const uint32_t style = uint32_t(in.byte() % 9) | uint32_t(in.byte() % 4) << 8 | uint32_t(in.byte() % 4) << 12 |
                             uint32_t(in.byte() % 2) << 16;
      s.keep(plat_ext_create_pen(style, uint32_t(in.small(0, 40)), b, n, dashes));
      break;
    }
    case 2: s.keep(plat_create_solid_brush(s.colour())); break;
    case 3: s.keep(plat_create_hatch_brush(in.byte() % 7, s.colour())); break;
    case 4: {
      // A small pattern DIB of the input's pixels.
      std::vector<uint8_t> block(sizeof(BitmapHeaderBlock) + 8 * 8 * 4, 0);
      auto *h = reinterpret_cast<BitmapHeaderBlock *>(block.data());
      static const int kBits[] = {1, 4, 8, 16, 24, 32};
      h->size = IMG_HEADER_BYTES, h->width = in.small(1, 8), h->height = in.small(1, 8) * (in.byte() % 2 ? 1 : -1);
      h->planes = 1, h->bits = int16_t(kBits[in.byte() % 6]);
      for (int i = 0; i < 256; ++i) h->palette[i] = PaletteEntry{in.byte(), in.byte(), in.byte(), 0};
      for (size_t i = sizeof(BitmapHeaderBlock); i < block.size(); ++i) block[i] = in.byte();
      s.keep(plat_create_dib_pattern_brush(s.dc, h, block.data() + sizeof(BitmapHeaderBlock), in.byte() % 2));
      break;
    }
    case 5: s.keep(plat_create_rect_rgn(in.coord(), in.coord(), in.coord(), in.coord())); break;
    case 6: {
      int n;
      const PlatPoint *p = s.point_list(&n);
      s.keep(plat_create_polygon_rgn(p, n, in.small(0, 3)));
      break;
    }
    case 7: s.keep(plat_create_elliptic_rgn(in.coord(), in.coord(), in.coord(), in.coord())); break;
    default: {
      PlatObject *a = s.slot(), *b = s.slot(), *d = s.slot();
      plat_combine_rgn(d, a, b, in.small(0, 6));
      break;
    }
  }
}

void draw_op(Session &s) {
  FuzzArgs &in = s.in;
  PlatDc *dc = s.dc;
  int n;
  switch (in.byte() % 40) {
    case 0: make_object(s); break;
    case 1: plat_select_object(dc, s.slot()); break;
    case 2: plat_select_object(dc, plat_get_stock_object(in.byte() % 10)); break;
    case 3: plat_set_rop2(dc, in.small(0, 17)); break;
    case 4: plat_set_bk_mode(dc, in.small(0, 3)), plat_set_bk_color(dc, s.colour()); break;
    case 5: plat_set_poly_fill_mode(dc, in.small(0, 3)), plat_set_arc_direction(dc, in.small(0, 3)); break;
    case 6: plat_move_to(dc, in.coord(), in.coord(), nullptr); break;
    case 7: plat_line_to(dc, in.coord(), in.coord()); break;
    case 8: {
      const PlatPoint *p = s.point_list(&n);
      plat_polyline(dc, p, n);
      break;
    }
    case 9: {
      const PlatPoint *p = s.point_list(&n);
      plat_polygon(dc, p, n);
      break;
    }
    case 10: {
      const PlatPoint *p = s.point_list(&n);
      const int counts[3] = {n / 3, n / 3, n - 2 * (n / 3)};
      const uint32_t ucounts[3] = {uint32_t(counts[0]), uint32_t(counts[1]), uint32_t(counts[2])};
      if (in.byte() % 2) plat_poly_polygon(dc, p, counts, in.small(1, 3));
      else plat_poly_polyline(dc, p, ucounts, in.small(1, 3));
      break;
    }
    case 11: {
      const PlatPoint *p = s.point_list(&n);
      if (in.byte() % 2) plat_poly_bezier(dc, p, n);
      else plat_poly_bezier_to(dc, p, n);
      break;
    }
    case 12: {
      const PlatPoint *p = s.point_list(&n);
      uint8_t types[25];
      for (int i = 0; i < n; ++i) types[i] = in.byte() % 8;
      plat_poly_draw(dc, p, types, n);
      break;
    }
    case 13: plat_rectangle(dc, in.coord(), in.coord(), in.coord(), in.coord()); break;
    case 14: plat_round_rect(dc, in.coord(), in.coord(), in.coord(), in.coord(), in.coord(), in.coord()); break;
    case 15: plat_ellipse(dc, in.coord(), in.coord(), in.coord(), in.coord()); break;
    case 16: {
      const int a[8] = {in.coord(), in.coord(), in.coord(), in.coord(), in.coord(), in.coord(), in.coord(), in.coord()};
      switch (in.byte() % 4) {
        case 0: plat_arc(dc, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); break;
        case 1: plat_arc_to(dc, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); break;
        case 2: plat_chord(dc, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); break;
        default: plat_pie(dc, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); break;
      }
      break;
    }
    case 17: plat_angle_arc(dc, in.coord(), in.coord(), in.word() % 5000, double(int32_t(in.word())) / 100,
                            double(int32_t(in.word())) / 100);
      break;
    case 18: plat_set_pixel(dc, in.coord(), in.coord(), s.colour()); break;
    case 19: plat_ext_flood_fill(dc, in.coord(), in.coord(), s.colour(), in.small(0, 2)); break;
    case 20: plat_pat_blt(dc, in.coord(), in.coord(), in.coord(), in.coord(), in.word()); break;
    case 21: {
      const PlatRect r{in.coord(), in.coord(), in.coord(), in.coord()};
      switch (in.byte() % 3) {
        case 0: plat_fill_rect(dc, r, s.slot()); break;
        case 1: plat_frame_rect(dc, r, s.slot()); break;
        default: plat_invert_rect(dc, r); break;
      }
      break;
    }
    case 22: {
      PlatObject *r = s.slot();
      switch (in.byte() % 4) {
        case 0: plat_fill_rgn(dc, r, s.slot()); break;
        case 1: plat_paint_rgn(dc, r); break;
        case 2: plat_frame_rgn(dc, r, s.slot(), in.coord() % 100, in.coord() % 100); break;
        default: plat_invert_rgn(dc, r); break;
      }
      break;
    }
    case 23: plat_begin_path(dc); break;
    case 24: plat_end_path(dc); break;
    case 25: plat_close_figure(dc); break;
    case 26:
      switch (in.byte() % 6) {
        case 0: plat_fill_path(dc); break;
        case 1: plat_stroke_path(dc); break;
        case 2: plat_stroke_and_fill_path(dc); break;
        case 3: plat_flatten_path(dc); break;
        case 4: plat_widen_path(dc); break;
        default: plat_abort_path(dc); break;
      }
      break;
    case 27: plat_select_clip_path(dc, in.small(0, 6)); break;
    case 28: {
      PlatPoint p[8];
      uint8_t t[8];
      plat_get_path(dc, p, t, 8);
      s.keep(plat_path_to_region(dc));
      break;
    }
    case 29: plat_intersect_clip_rect(dc, in.coord(), in.coord(), in.coord(), in.coord()); break;
    case 30: plat_exclude_clip_rect(dc, in.coord(), in.coord(), in.coord(), in.coord()); break;
    case 31: plat_offset_clip_rgn(dc, in.coord(), in.coord()); break;
    case 32: plat_ext_select_clip_rgn(dc, in.byte() % 4 ? s.slot() : nullptr, in.small(0, 6)); break;
    case 33: plat_set_graphics_mode(dc, in.small(0, 3)); break;
    case 34: {
      const PlatXform x = s.xform();
      if (in.byte() % 2) plat_set_world_transform(dc, x);
      else plat_modify_world_transform(dc, &x, in.small(0, 4));
      break;
    }
    case 35:
      plat_set_map_mode(dc, in.small(0, 9));
      plat_set_window_ext(dc, in.coord(), in.coord());
      plat_set_viewport_ext(dc, in.coord(), in.coord());
      break;
    case 36:
      plat_scale_viewport_ext(dc, in.coord(), in.coord(), in.coord(), in.coord(), nullptr);
      plat_offset_window_org(dc, in.coord(), in.coord(), nullptr);
      plat_offset_viewport_org(dc, in.coord(), in.coord(), nullptr);
      break;
    case 37:
      if (in.byte() % 2) plat_save_dc(dc);
      else plat_restore_dc(dc, int(int8_t(in.byte())));
      break;
    case 38: plat_set_brush_org(dc, in.coord(), in.coord(), nullptr), plat_set_miter_limit(dc, in.byte() / 8.0, nullptr); break;
    default: {
      // A 4 x 3 DIB of the input's pixels, stretched through the mapping.
      std::vector<uint8_t> block(sizeof(BitmapHeaderBlock) + 4 * 3 * 4, 0);
      auto *h = reinterpret_cast<BitmapHeaderBlock *>(block.data());
      h->size = IMG_HEADER_BYTES, h->width = 4, h->height = in.byte() % 2 ? 3 : -3, h->planes = 1;
      h->bits = int16_t(in.byte() % 2 ? 24 : 8);
      for (size_t i = sizeof(BitmapHeaderBlock); i < block.size(); ++i) block[i] = in.byte();
      plat_stretch_dib(dc, in.coord(), in.coord(), in.coord(), in.coord(), in.small(-2, 4), in.small(-2, 4),
                       in.small(0, 5), in.small(0, 4), block.data() + sizeof(BitmapHeaderBlock), h, 0, in.word());
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzArgs in(data, size);
  static const int kBits[] = {1, 4, 8, 16, 24, 32};
  PlatDc *dc = plat_dc_create_compatible(nullptr);
  PlatBitmap *surface = plat_bitmap_create(in.small(1, 96), in.small(1, 96), kBits[in.byte() % 6]);
  PlatPalette *palette = nullptr;
  if (dc && surface) {
    plat_select_bitmap(dc, surface);
    if (in.byte() % 2) {
      PlatRgb entries[16];
      for (PlatRgb &e : entries) e = PlatRgb{in.byte(), in.byte(), in.byte()};
      palette = plat_palette_create(entries, in.small(1, 16));
      plat_select_palette(dc, palette, false);
      plat_realize_palette(dc);
    }
    Session s{in, dc};
    for (int op = 0; op < kMaxOps && !in.empty(); ++op) draw_op(s);
    for (PlatObject *o : s.objects) plat_delete_object(o);
  }
  plat_dc_delete(dc);
  plat_bitmap_delete(surface);
  plat_palette_delete(palette);
  return 0;
}
