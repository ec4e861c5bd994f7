// Fuzz target: the device context's text services. A small surface of a
// depth from the input, then a sequence of operations: fonts of any height,
// width, escapement, weight and style made, selected and deleted; the
// alignment, background, colours, ROP2, character extra, mapping, world
// transform and clip changed; and strings measured and drawn with TextOut,
// ExtTextOut (options, rectangle, spacing arrays) and DrawText (any
// format). Every array handed over is exactly as long as the call reads.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/paint_fuzz.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"
#include "platform/gdi_text.h"

namespace {

constexpr int kMaxOps = 32;
constexpr int kMaxFonts = 3;
const char *const kFaces[] = {"Arial", "Times New Roman", "Courier New", "Symbol", ""};

int font_height(FuzzArgs &in) {
  switch (in.byte() % 4) {
    case 0: return int32_t(in.coord());
    case 1: return -in.small(0, 80);
    default: return in.small(0, 60) - 30;
  }
}

PlatObject *make_font(FuzzArgs &in) {
  PlatLogFont lf;
  lf.height = font_height(in);
  lf.width = in.byte() % 4 == 0 ? in.coord() : in.small(0, 3) == 0 ? in.small(0, 40) : 0;
  lf.escapement = in.byte() % 2 ? in.small(0, 8) * 450 : int32_t(in.coord());
  lf.orientation = lf.escapement;
  lf.weight = in.small(0, 9) * 100;
  const uint8_t style = in.byte();
  lf.italic = style & 1, lf.underline = style & 2, lf.strike_out = style & 4;
  lf.quality = uint8_t(in.small(0, 5));
  lf.charset = in.byte();
  std::strcpy(lf.face_name, kFaces[in.byte() % 5]);
  return plat_create_font_indirect(&lf);
}

std::vector<uint16_t> wide_text(FuzzArgs &in) {
  const int n = in.byte() % 8 == 0 ? in.small(0, 255) * 4 : in.small(0, 24);
  std::vector<uint16_t> s(static_cast<size_t>(n));
  for (auto &u : s) {
    const uint8_t k = in.byte();
    // Mostly printable, some controls, tabs, ampersands and surrogates.
    u = k < 160 ? uint16_t(32 + k % 95) : k < 200 ? uint16_t(in.byte() | in.byte() << 8)
        : k < 215 ? uint16_t("\t\r\n& "[k % 5]) : uint16_t(0xD800 + (k % 2) * 0x400 + in.byte());
  }
  return s;
}

std::vector<int> spacing(FuzzArgs &in, size_t n) {
  std::vector<int> dx(n);
  for (auto &d : dx) d = in.byte() % 8 == 0 ? in.coord() : in.small(-10, 40);
  return dx;
}

PlatRect rect(FuzzArgs &in) {
  if (in.byte() % 4 == 0) return PlatRect{in.coord(), in.coord(), in.coord(), in.coord()};
  const int l = in.small(-20, 70), t = in.small(-20, 70);
  return PlatRect{l, t, l + in.small(-10, 90), t + in.small(-10, 90)};
}

void op(FuzzArgs &in, PlatDc *dc, std::vector<PlatObject *> &fonts) {
  switch (in.byte() % 16) {
    case 0:
      if (int(fonts.size()) < kMaxFonts)
        if (PlatObject *f = make_font(in)) fonts.push_back(f);
      break;
    case 1:
      if (!fonts.empty()) plat_select_object(dc, fonts[in.byte() % fonts.size()]);
      else plat_select_object(dc, plat_get_stock_object(in.small(10, 17)));
      break;
    case 2:
      if (!fonts.empty()) {
        const size_t i = in.byte() % fonts.size();
        plat_delete_object(fonts[i]);
        fonts.erase(fonts.begin() + long(i));
      }
      break;
    case 3:
      plat_set_text_align(dc, in.byte());
      plat_set_bk_mode(dc, in.small(0, 3));
      plat_set_rop2(dc, in.small(0, 17));
      plat_set_text_char_extra(dc, in.byte() % 4 ? in.small(-5, 10) : in.coord());
      break;
    case 4:
      plat_set_text_color(dc, in.word() & 0x01FFFFFF);
      plat_set_bk_color(dc, in.word() & 0x02FFFFFF);
      break;
    case 5:
      plat_set_map_mode(dc, in.small(1, 8));
      plat_set_window_ext(dc, in.coord(), in.coord());
      plat_set_viewport_ext(dc, in.coord(), in.coord());
      plat_set_window_org(dc, in.small(-50, 50), in.small(-50, 50));
      break;
    case 6: {
      plat_set_graphics_mode(dc, in.small(1, 2));
      const PlatXform x{(in.small(0, 40) - 20) / 8.0, (in.small(0, 40) - 20) / 8.0,
                        (in.small(0, 40) - 20) / 8.0, (in.small(0, 40) - 20) / 8.0,
                        double(in.small(-50, 50)), double(in.small(-50, 50))};
      plat_set_world_transform(dc, x);
      break;
    }
    case 7: {
      const PlatRect r = rect(in);
      plat_intersect_clip_rect(dc, r.left, r.top, r.right, r.bottom);
      break;
    }
    case 8: case 9: {
      const std::vector<uint16_t> s = wide_text(in);
      const int x = in.coord(), y = in.coord();
      const unsigned options = in.byte() | (in.byte() % 4 == 0 ? PLAT_ETO_PDY : 0);
      const PlatRect r = rect(in);
      const bool with_dx = in.byte() % 2;
      const std::vector<int> dx = spacing(in, s.size() * ((options & PLAT_ETO_PDY) ? 2 : 1));
      plat_ext_text_out_w(dc, x, y, options, in.byte() % 2 ? &r : nullptr, s.data(), int(s.size()),
                          with_dx ? dx.data() : nullptr);
      break;
    }
    case 10: {
      std::vector<uint16_t> s = wide_text(in);
      std::vector<char> bytes(s.begin(), s.end());
      plat_text_out(dc, in.small(-20, 70), in.small(-20, 70), bytes.data(), int(bytes.size()));
      break;
    }
    case 11: case 12: {
      std::vector<uint16_t> s = wide_text(in);
      PlatRect r = rect(in);
      const unsigned format = in.word();
      if (in.byte() % 2) {
        PlatDrawTextParams p;
        p.tab_length = in.small(-2, 20);
        p.left_margin = in.small(-5, 30);
        p.right_margin = in.small(-5, 30);
        plat_draw_text_ex_w(dc, s.data(), int(s.size()), &r, format, &p);
      } else {
        s.push_back(0);  // also as a NUL-terminated string
        plat_draw_text_w(dc, s.data(), in.byte() % 2 ? -1 : int(s.size()) - 1, &r, format);
      }
      break;
    }
    case 13: {
      const std::vector<uint16_t> s = wide_text(in);
      PlatSize size;
      plat_get_text_extent_w(dc, s.data(), int(s.size()), &size);
      std::vector<char> bytes(s.begin(), s.end());
      const int tabs = in.small(0, 4);
      std::vector<int> stops(static_cast<size_t>(tabs));
      for (int &t : stops) t = in.small(-20, 100);
      plat_get_tabbed_text_extent(dc, bytes.data(), int(bytes.size()), tabs, stops.data());
      break;
    }
    case 14: {
      const unsigned first = in.byte() % 2 ? in.word() : in.small(0, 300);
      const unsigned last = first + unsigned(in.small(0, 40));
      if (last < first) break;
      std::vector<int> widths(last - first + 1);
      std::vector<PlatAbc> abc(last - first + 1);
      plat_get_char_width(dc, first, last, widths.data());
      plat_get_char_abc_widths(dc, first, last, abc.data());
      break;
    }
    default: {
      PlatTextMetrics tm;
      plat_get_text_metrics(dc, &tm);
      if (in.byte() % 2) plat_save_dc(dc);
      else plat_restore_dc(dc, -1);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzArgs in(data, size);
  static const int kDepths[] = {1, 4, 8, 16, 24, 32};
  PlatDc *dc = plat_dc_create_compatible(nullptr);
  PlatBitmap *surface = plat_bitmap_create(in.small(1, 64), in.small(1, 64), kDepths[in.byte() % 6]);
  if (dc && surface) {
    plat_select_bitmap(dc, surface);
    std::vector<PlatObject *> fonts;
    for (int i = 0; i < kMaxOps && !in.empty(); ++i) op(in, dc, fonts);
    plat_select_object(dc, plat_get_stock_object(13));
    for (PlatObject *f : fonts) plat_delete_object(f);
  }
  plat_dc_delete(dc);
  plat_bitmap_delete(surface);
  return 0;
}
