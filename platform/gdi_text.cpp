// The text calls of the device contexts: font selection, metrics and
// extents, and TextOut / ExtTextOut drawing glyphs into the surface.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/gdi_internal.h"
#include "platform/gdi_text_internal.h"

using namespace plat_text;
using plat_gdi::DcState;
using plat_gdi::Xform;

namespace plat_text {

// ---- Strings ------------------------------------------------------------------

uint16_t cp1252(uint8_t b) {
  // 0x80..0x9F of Windows-1252; the five unassigned bytes stay as they are.
  static const uint16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  // Bytes outside 0x80..0x9F have the same value in Windows-1252 and Unicode, so 0x41 stays 0x41,
  // while 0x80 takes entry 0 and becomes 0x20AC.
  return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
}

void widen(const char *text, int count, std::vector<uint16_t> *out) {
  out->resize(size_t(std::max(0, count)));
  for (int i = 0; i < count; ++i) (*out)[size_t(i)] = cp1252(uint8_t(text[i]));
}

void decode(const uint16_t *text, size_t count, bool glyph_indices, Codes *out) {
  out->code.clear();
  out->first_unit.clear();
  out->code.reserve(count);
  out->first_unit.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = text[i];
    const size_t first = i;
    // A high unit is joined when a low one follows it inside the count; a lone half stays as a
    // code of its own. Glyph indices are left alone, since an index may fall in the same range.
    if (!glyph_indices && c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Each half gives ten bits: 0xD83D 0xDE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    }
    out->code.push_back(c);
    // Keeps where the code began in the UTF-16 text, so spaced_advances can find the spacing
    // entries of both units of a pair.
    out->first_unit.push_back(uint32_t(first));
  }
}

// ---- The context ----------------------------------------------------------------

PlatFont *current_font(const PlatDc *dc) {
  auto *f = static_cast<PlatFont *>(dc->state.font.get());
  return f ? f : stock_font();
}

TextMap text_map(const PlatDc *dc) {
  TextMap t;
  t.m = plat_gdi::device_transform(dc->state);
  // The scales are the device lengths of one logical unit along x and y, so a turn or mirror does
  // not change them: m11 = 0, m12 = -2 gives sx = 2.
  t.sx = std::hypot(t.m.m11, t.m.m12);
  t.sy = std::hypot(t.m.m21, t.m.m22);
  // In the advanced mode a turning world transform turns the text with it.
  if (dc->state.graphics_mode == PLAT_GM_ADVANCED && !plat_gdi::axis_aligned(t.m) && t.sx > 0) {
    // The sign is flipped because device y runs down while angles count anticlockwise: m11 = 0,
    // m12 = 1 points down the surface and gives -900 tenths of a degree.
    const double a = std::atan2(-t.m.m12, t.m.m11) * 1800.0 / 3.14159265358979323846;
    t.angle = int(std::lround(a));
  }
  return t;
}

FontUse::FontUse(PlatDc *dc) : font_(dc ? current_font(dc) : nullptr) {
  if (!font_) return;
  // The font's mutex stays held while this object lives. The same thread must not make a second
  // FontUse for the font meanwhile, as std::mutex is not recursive; draw_run takes its caller's
  // instead.
  hold_ = std::unique_lock<std::mutex>(font_->lock);
  map_ = text_map(dc);
  SizeRequest r;
  if (!size_request(font_, map_.sx, map_.sy, dc->caps.logpixels_y, &r)) return;
  // A remainder keeps its sign in C++, so a full turn is added and the remainder taken again: -900
  // becomes 2700.
  r.escapement = ((r.escapement + map_.angle) % 3600 + 3600) % 3600;
  real_ = realize(font_, r);
}

int FontUse::to_logical_x(double device) const { return to_logical(device, map_.sx); }
int FontUse::to_logical_y(double device) const { return to_logical(device, map_.sy); }

int to_logical(double device, double scale) {
  // The negated comparison also catches a NaN scale.
  if (!(scale > 0)) return 0;
  // Halves round upwards: 15 pixels at scale 2 are 7.5 and become 8. The two limits below keep the
  // conversion to int in range.
  const double v = std::floor(device / scale + 0.5);
  if (!(v > double(INT_MIN))) return INT_MIN;
  if (!(v < double(INT_MAX))) return INT_MAX;
  return int(v);
}

int device_extra(PlatDc *dc, const TextMap &map) {
  return int(std::lround(std::max(-1e6, std::min(1e6, dc->state.text_char_extra * map.sx))));
}

int64_t measure(Realization *r, const Codes &codes, bool glyph_indices, int extra,
                std::vector<int> *advances) {
  int64_t total = 0;
  if (advances) advances->resize(codes.code.size());
  for (size_t i = 0; i < codes.code.size(); ++i) {
    const unsigned g = glyph_indices ? codes.code[i] : r->glyph_index(codes.code[i]);
    // The extra joins the advance of every code, the last one too: three codes of 7 pixels with an
    // extra of 2 total 27.
    const int a = r->advance(g) + extra;
    if (advances) (*advances)[i] = a;
    total += a;
  }
  return total;
}

}  // namespace plat_text

// ---- Selection ------------------------------------------------------------------

PlatFont *plat_select_font(PlatDc *dc, PlatFont *font) {
  if (!dc) return nullptr;
  auto *old = static_cast<PlatFont *>(dc->state.font.get());
  // The caller owns the font: the context only refers to it.
  dc->state.font = font ? std::shared_ptr<void>(font, [](void *) {}) : nullptr;
  dc->state.font_object = nullptr;
  return old;
}

// Null means that no font was selected and current_font falls back to the stock font.
PlatFont *plat_dc_font(PlatDc *dc) { return dc ? static_cast<PlatFont *>(dc->state.font.get()) : nullptr; }

PlatObject *plat_create_font_indirect(const PlatLogFont *logfont) {
  PlatFont *font = plat_font_create(logfont);
  if (!font) return nullptr;
  auto object = std::make_shared<PlatObject>();
  object->kind = PLAT_OBJ_FONT;
  // The font is deleted when the last shared pointer to it goes, so a holder other than the object
  // can keep it alive.
  object->font = std::shared_ptr<void>(font, [](void *f) { plat_font_delete(static_cast<PlatFont *>(f)); });
  return plat_gdi::register_object(std::move(object));
}

PlatObject *plat_text_stock_font(int which) {
  if (which < 10 || which > 17 || which == 15) return nullptr;
  static PlatObject *stock[8] = {};
  static std::once_flag made;
  // The fonts are made once, on the first valid request from any thread. A slot whose font could
  // not be made stays null for good.
  std::call_once(made, [] {
    for (int i = 0; i < 8; ++i) {
      if (i == 5) continue;  // 15 is the default palette
      PlatLogFont lf;
      // The fixed fonts are Courier New's twin, the GUI font Arial's, the
      // others the default face.
      const bool fixed = i == 0 || i == 1 || i == 6;
      std::strcpy(lf.face_name, fixed ? "Courier New" : i == 7 ? "Arial" : "");
      lf.height = i == 7 ? -11 : 16;
      // Indices 3 and 6 are SYSTEM_FONT (13) and SYSTEM_FIXED_FONT (16), the two bold ones.
      lf.weight = i == 3 || i == 6 ? 700 : 400;
      PlatFont *font = plat_font_create(&lf);
      if (!font) continue;
      auto object = std::make_shared<PlatObject>();
      object->kind = PLAT_OBJ_FONT;
      object->stock = true;
      object->font = std::shared_ptr<void>(font, [](void *) {});  // lives as long as the process
      stock[i] = plat_gdi::register_object(std::move(object));
    }
  });
  return stock[which - 10];
}

int plat_set_text_char_extra(PlatDc *dc, int extra) {
  if (!dc) return int(0x80000000u);
  const int old = dc->state.text_char_extra;
  dc->state.text_char_extra = extra;
  return old;
}

int plat_get_text_char_extra(PlatDc *dc) { return dc ? dc->state.text_char_extra : int(0x80000000u); }

uint16_t plat_cp1252_to_unicode(uint8_t byte) { return cp1252(byte); }

// ---- Metrics ----------------------------------------------------------------------

int plat_get_text_metrics(PlatDc *dc, PlatTextMetrics *out) {
  if (!out) return 0;
  FontUse use(dc);
  // A null context ends here as well, because FontUse then has no font; dc must not be read before
  // this check.
  if (!use.ok()) return 0;
  const DeviceMetrics &m = use->metrics();
  const FaceTables &t = use.font()->tables;
  const PlatLogFont &lf = use.font()->logfont;
  PlatTextMetrics tm{};
  tm.height = use.to_logical_y(m.height);
  tm.ascent = use.to_logical_y(m.ascent);
  tm.descent = use.to_logical_y(m.descent);
  tm.internal_leading = use.to_logical_y(m.internal_leading);
  tm.external_leading = use.to_logical_y(m.external_leading);
  tm.ave_char_width = use.to_logical_x(m.ave_char_width);
  tm.max_char_width = use.to_logical_x(m.max_char_width);
  tm.weight = t.weight_class;
  tm.digitized_aspect_x = tm.digitized_aspect_y = dc->caps.logpixels_y;
  tm.first_char = t.first_char;
  tm.last_char = t.last_char;
  tm.default_char = 0x1F;
  tm.break_char = 0x20;
  tm.italic = lf.italic ? 255 : 0;
  tm.underlined = lf.underline ? 255 : 0;
  tm.struck_out = lf.strike_out ? 255 : 0;
  // The pitch bit is set for a variable-pitch face: with family bits 0x20 the result is 0x27, and
  // 0x26 for a fixed-pitch one.
  tm.pitch_and_family = uint8_t(t.family | PLAT_TMPF_TRUETYPE | PLAT_TMPF_VECTOR |
                                (t.fixed_pitch ? 0 : PLAT_TMPF_FIXED_PITCH));
  tm.charset = lf.charset;
  *out = tm;
  return 1;
}

namespace {

int extent(PlatDc *dc, const uint16_t *text, int count, PlatSize *out) {
  if (!out || count < 0 || (!text && count > 0)) return 0;
  FontUse use(dc);
  if (!use.ok()) return 0;
  Codes codes;
  decode(text, size_t(count), false, &codes);
  // The width is summed in device pixels and converted once, so rounding does not build up: ten
  // advances of 7 at scale 2 give 35, not ten times 4.
  const int64_t width = measure(use.get(), codes, false, device_extra(dc, use.map()), nullptr);
  out->cx = use.to_logical_x(double(width));
  out->cy = use.to_logical_y(use->metrics().height);
  return 1;
}

}  // namespace

int plat_get_text_extent_w(PlatDc *dc, const uint16_t *text, int count, PlatSize *out) {
  return extent(dc, text, count, out);
}

int plat_get_text_extent(PlatDc *dc, const char *text, int count, PlatSize *out) {
  // Checked before widen, which reads the text ahead of the checks in extent.
  if (count < 0 || (!text && count > 0)) return 0;
  std::vector<uint16_t> wide;
  widen(text, count, &wide);
  return extent(dc, wide.data(), count, out);
}

namespace plat_text {

int64_t next_tab_stop(int64_t x, const TabStops &tabs) {
  // The comparison is strict, so text that ends exactly on a stop moves to the next one. The
  // positions must be sorted for the first match to be the nearest.
  for (int64_t stop : tabs.positions)
    if (stop > x) return stop;
  const int64_t step = std::max<int64_t>(1, tabs.interval);
  const int64_t base = tabs.positions.empty() ? 0 : tabs.positions.back();
  // Reached for a negative x without positions, which a negative character extra can cause; the
  // loop above has dealt with any x short of the last position.
  if (x < base) return base;
  // With positions 40 and 100 and an interval of 60, x = 130 gives 100 + (30 / 60 + 1) * 60 = 160.
  return base + ((x - base) / step + 1) * step;
}

}  // namespace plat_text

namespace {

uint32_t tabbed_extent(PlatDc *dc, const uint16_t *text, int count, int tab_count, const int *stops) {
  if (count < 0 || (!text && count > 0) || tab_count < 0 || (tab_count > 0 && !stops)) return 0;
  FontUse use(dc);
  if (!use.ok()) return 0;
  Realization *r = use.get();
  TabStops tabs;
  const double sx = use.map().sx;
  if (tab_count == 0) {
    tabs.interval = 8 * int64_t(r->metrics().ave_char_width);
  } else if (tab_count == 1) {
    tabs.interval = std::llround(std::fabs(double(stops[0])) * sx);
  } else {
    for (int i = 0; i < tab_count; ++i) tabs.positions.push_back(std::llround(std::fabs(double(stops[i])) * sx));
    std::sort(tabs.positions.begin(), tabs.positions.end());
    // The gap between the last two sorted stops repeats after them. Two equal stops at the end
    // make it 0, which the fallback below replaces.
    tabs.interval = tabs.positions.back() - tabs.positions[tabs.positions.size() - 2];
  }
  if (tabs.interval <= 0) tabs.interval = 8 * int64_t(r->metrics().ave_char_width);
  Codes codes;
  decode(text, size_t(count), false, &codes);
  const int extra = device_extra(dc, use.map());
  int64_t x = 0;
  for (uint32_t c : codes.code) {
    // A tab jumps to its stop and gets no character extra.
    if (c == '\t') x = next_tab_stop(x, tabs);
    else x += r->advance(r->glyph_index(c)) + extra;
  }
  // Both values are limited to 16 bits so that neither spills into the other when packed: width 70
  // and height 16 give 0x00100046.
  const int width = std::max(0, std::min(0xFFFF, use.to_logical_x(double(x))));
  const int height = std::max(0, std::min(0xFFFF, use.to_logical_y(r->metrics().height)));
  return uint32_t(height) << 16 | uint32_t(width);
}

}  // namespace

uint32_t plat_get_tabbed_text_extent_w(PlatDc *dc, const uint16_t *text, int count, int tab_count,
                                       const int *tab_stops) {
  return tabbed_extent(dc, text, count, tab_count, tab_stops);
}

uint32_t plat_get_tabbed_text_extent(PlatDc *dc, const char *text, int count, int tab_count,
                                     const int *tab_stops) {
  if (count < 0 || (!text && count > 0)) return 0;
  std::vector<uint16_t> wide;
  widen(text, count, &wide);
  return tabbed_extent(dc, wide.data(), count, tab_count, tab_stops);
}

int plat_get_char_width(PlatDc *dc, unsigned first, unsigned last, int *widths) {
  // The array needs last - first + 1 entries; a span of 2^20 or more is refused.
  if (!widths || last < first || last - first >= (1u << 20)) return 0;
  FontUse use(dc);
  if (!use.ok()) return 0;
  // The loop ends by a test inside it, since c <= last would never fail for the largest unsigned
  // value.
  for (unsigned c = first;; ++c) {
    // The character extra is not included here, unlike in the extents.
    widths[c - first] = use.to_logical_x(use->advance(use->glyph_index(c)));
    if (c == last) break;
  }
  return 1;
}

int plat_get_char_abc_widths(PlatDc *dc, unsigned first, unsigned last, PlatAbc *abc) {
  if (!abc || last < first || last - first >= (1u << 20)) return 0;
  FontUse use(dc);
  if (!use.ok()) return 0;
  for (unsigned c = first;; ++c) {
    const unsigned g = use->glyph_index(c);
    int a, cc;
    use->bearings(g, &a, &cc);
    // The black width goes out as unsigned, so a negative result is held at 0. An advance of 10
    // with bearings 1 and -2 gives 11.
    const int b = std::max(0, use->advance(g) - a - cc);
    abc[c - first] = PlatAbc{use.to_logical_x(a), unsigned(use.to_logical_x(b)), use.to_logical_x(cc)};
    if (c == last) break;
  }
  return 1;
}
