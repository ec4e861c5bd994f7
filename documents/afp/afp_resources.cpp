// Resources of the print file itself: overlays and page segments of a
// resource group drawn by name, and the medium overlays that the page's
// medium map selects.
//
// Every search here walks fields from the start of the file, and resources
// include each other: the fields walked, the resources drawn and their
// bytes are charged to the state, which stops drawing resources once a
// fixed budget is used up, and nesting is limited.
#include <cstring>

#include "documents/afp/afp_hooks.h"
#include "documents/afp/afp_objects.h"
#include "documents/afp/afp_resource_files.h"
#include "documents/afp/afp_state.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"

namespace {

// A state walks about a million fields for resources, and draws at most
// 32 of them and, counted in their bytes, about four times the file (each
// drawing is charged up front).
constexpr int64_t kWorkBudget = int64_t(1) << 20;
constexpr int kMaxDrawn = 32;
constexpr int64_t kFileTimes = 4;
constexpr uint8_t kEbcdicBlank = 0x40;

int64_t budget(const AfpReaderState *st) {
  const int64_t file = st->data_end > st->base ? st->data_end - st->base : 0;
  return kWorkBudget + kFileTimes * file;
}

bool charge(AfpReaderState *st, int64_t work) {
  if (st->resource_work + work > budget(st)) {
    st->resource_work = budget(st) + 1;  // nothing more for this state
    return false;
  }
  st->resource_work += work;
  return true;
}

// The next field of a search walk: false at the end of the data or of the
// budget. The stream is left after the field (`data_at` is its data).
struct Step {
  uint32_t id = 0;
  int64_t at = 0, data_at = 0;  // the field (with its 0x5A) and its data
  int data = 0;
};

bool next(AfpReaderState *st, Step *s) {
  if (!charge(st, 1)) return false;
  s->at = afp_tell(st);
  uint32_t field = 0;
  if (!afp_next_field(st, &field, &s->data)) return false;
  s->id = afp_is_field(field, afp_sf_id(field)) ? afp_sf_id(field) : 0;
  s->data_at = afp_tell(st);
  return afp_skip(st, s->data) == 0;
}

// The name of a begin field of a search walk.
void field_name(AfpReaderState *st, const Step &s, char out[AFP_RESOURCE_NAME + 1]) {
  uint8_t raw[AFP_RESOURCE_NAME];
  std::memset(raw, ' ', sizeof raw);
  const int64_t back = afp_tell(st);
  if (s.data >= AFP_RESOURCE_NAME && afp_seek(st, s.data_at) == 0) afp_read_bytes(st, raw, AFP_RESOURCE_NAME);
  afp_seek(st, back);
  afp_resource_text(raw, out);
}

// The resource group that serves `page`: the first one of the file, or,
// when pages come first, the first one after Begin Page number page + 1.
// The position of the field after its Begin, or -1.
int64_t find_group(AfpReaderState *st, int page) {
  if (afp_seek(st, st->base) < 0) return -1;
  Step s;
  int pages = 0;
  while (next(st, &s)) {
    if (s.id == AFP_EDT) return -1;
    if (s.id == AFP_BPG) ++pages;
    if (s.id == AFP_BRG && (pages == 0 || pages > page)) return afp_tell(st);
  }
  return -1;
}

// Draws the resource whose fields start at `from` (after its Begin field)
// at (x, y): its own fonts and text conditions, its page size (and a white
// area when it asks to be reset), its objects in its own units.
// The Page Descriptor of a resource: its units (kept when it names none),
// and a white area when it asks for the area to be reset.
void read_resource_page(AfpReaderState *st, const Step &s, double x, double y, int *units) {
  AfpBlock d;
  const int64_t after = afp_tell(st);
  if (afp_seek(st, s.data_at) < 0 || !d.read(st, s.data) || afp_seek(st, after) < 0 || d.size() < 12) return;
  const uint8_t *p = d.data();
  const int xu = int(afp_be16(p + 2)), yu = int(afp_be16(p + 4));
  if (xu >= 10) *units = xu;
  if (d.size() == 18 && p[16] == 0x70 && p[17] != 0 && !st->extracting && st->dc) {
    const double w = afp_units_to_pixels(st, afp_be24(p + 6) & 0xFFFF, xu);
    const double h = afp_units_to_pixels(st, afp_be24(p + 9) & 0xFFFF, yu);
    const PlatRect r{int(x), int(y), int(x + w), int(y + h)};
    plat_fill_rect(st->dc, r, plat_get_stock_object(PLAT_WHITE_BRUSH));
  }
}

// The resource's own font list from its Map Coded Font fields (format 2
// makes a new list, format 1 adds to the one made so far).
AfpFontList *map_resource_fonts(AfpReaderState *st, const Step &s, AfpFontList *fonts) {
  if (!afp_map_coded_font) return fonts;
  const int64_t after = afp_tell(st);
  if (afp_seek(st, s.data_at) < 0) return fonts;
  AfpFontList *list = afp_map_coded_font(st, s.data, afp_sf(s.id), s.id == AFP_MCF1 ? fonts : nullptr);
  afp_seek(st, after);
  if (!list) return fonts;
  if (fonts && list != fonts) afp_font_list_free(fonts);
  return list;
}

// Draws the resource whose fields start at `from` (after its Begin field)
// at (x, y): its page size (and a white area when it asks to be reset) and
// its fonts from the fields before its first object, then its objects in
// its own units with text conditions of their own.
void draw_resource(AfpReaderState *st, const AfpScope *outer, double x, double y, int64_t from) {
  int units = outer->units;
  AfpFontList *fonts = nullptr;
  if (afp_seek(st, from) < 0) return;
  Step s;
  while (next(st, &s) && s.id != AFP_EMO && s.id != AFP_ERS && s.id != AFP_EAG && s.id != AFP_EPS) {
    if (s.id == AFP_PGD) read_resource_page(st, s, x, y, &units);
    if (s.id == AFP_MCF1 || s.id == AFP_MCF2) fonts = map_resource_fonts(st, s, fonts);
  }
  AfpTextState text;
  afp_text_state_init(&text);
  AfpScope scope{x, y, units, outer->page, fonts, &text, 0};
  ++st->overlay_depth;
  if (afp_seek(st, from) == 0) afp_walk_objects(st, &scope);
  --st->overlay_depth;
  if (fonts) afp_font_list_free(fonts);
}

// Draws the resources of the group at `group` that `wanted` accepts.
template <class Wanted>
void draw_from_group(AfpReaderState *st, const AfpScope *scope, double x, double y, int64_t group,
                     Wanted wanted) {
  if (group < 0 || afp_seek(st, group) < 0) return;
  Step s;
  while (next(st, &s) && s.id != AFP_ERG) {
    if (s.id != AFP_BRS && s.id != AFP_BMO) continue;
    char name[AFP_RESOURCE_NAME + 1];
    field_name(st, s, name);
    if (!wanted(s.id, name)) continue;
    // Where the resource ends, so that it is charged before it is drawn and
    // the walk of the group goes on after it.
    const int64_t from = afp_tell(st);
    int64_t end = from;
    while (next(st, &s) && s.id != AFP_ERS && s.id != AFP_EMO && s.id != AFP_ERG) end = afp_tell(st);
    const bool group_ends = s.id == AFP_ERG;
    const int64_t after = afp_tell(st);
    if (st->overlay_depth >= AFP_MAX_OVERLAY_DEPTH || st->resources_drawn >= kMaxDrawn ||
        !charge(st, end - from))
      return;
    ++st->resources_drawn;
    draw_resource(st, scope, x, y, from);
    if (group_ends || afp_seek(st, after) < 0) return;
  }
}

// ---- Medium maps ----

constexpr int kMaxOverlays = 254;

struct OverlayList {
  char names[kMaxOverlays][AFP_RESOURCE_NAME + 1];
  bool selected[kMaxOverlays];
  int count = 0;
  void add(const uint8_t *raw, bool on) {
    if (count >= kMaxOverlays) return;
    afp_resource_text(raw, names[count]);
    selected[count++] = on;
  }
};

// Whether a medium map's name is the page's, trailing blanks aside.
bool same_map(const uint8_t *a, const uint8_t *b) {
  int n = AFP_RESOURCE_NAME, m = AFP_RESOURCE_NAME;
  while (n > 0 && a[n - 1] == kEbcdicBlank) --n;
  while (m > 0 && b[m - 1] == kEbcdicBlank) --m;
  return n == m && std::memcmp(a, b, size_t(n)) == 0;
}

// The overlays of the page's medium map and the resource group before the
// form map: false when no such medium map comes before the first page.
bool read_medium_map(AfpReaderState *st, const uint8_t *medium_map, int pages_since, OverlayList *list,
                     int64_t *group) {
  if (afp_seek(st, st->base) < 0) return false;
  Step s;
  bool found = false, active = false;
  *group = -1;
  while (next(st, &s) && s.id != AFP_BPG && s.id != AFP_EFM) {
    if (s.id == AFP_BRG) *group = afp_tell(st);
    if (s.id == AFP_EMM) active = false;
    if (s.id != AFP_BMM && !(active && (s.id == AFP_MMO || s.id == AFP_MPO || s.id == AFP_MMC))) continue;
    AfpBlock d;
    const int64_t after = afp_tell(st);
    if (afp_seek(st, s.data_at) < 0 || !d.read(st, s.data) || afp_seek(st, after) < 0) return found;
    const uint8_t *p = d.data();
    const int n = d.size();
    if (s.id == AFP_BMM) {
      active = n >= AFP_RESOURCE_NAME && same_map(p, medium_map);
      found = found || active;
    } else if (s.id == AFP_MMO) {
      for (int i = 6; i + 2 + AFP_RESOURCE_NAME <= n; i += 12) list->add(p + i + 2, false);
    } else if (s.id == AFP_MPO) {
      for (int i = 0; i + 18 <= n; i += 18) list->add(p + i + 6, true);
    } else {
      for (int i = 0; i < list->count; ++i) list->selected[i] = false;
      // After the control's identifier and X'FF', keyword pairs.
      for (int i = 2; i + 1 < n; i += 2)
        if (p[i] == 0xF2 && p[i + 1] >= 1 && p[i + 1] <= list->count) list->selected[p[i + 1] - 1] = true;
      if (pages_since <= 1) break;
    }
  }
  return found;
}

// A Begin Overlay or Begin Resource of a selected overlay: the names are
// the same, or the overlay's name is the entry's after its two-character
// prefix (medium maps may name overlays without it).
bool selects(const OverlayList &list, uint32_t id, const char *name) {
  for (int i = 0; i < list.count; ++i) {
    if (!list.selected[i]) continue;
    if (afp_same_resource(list.names[i], name)) return true;
    if (id == AFP_BMO && std::strlen(list.names[i]) <= 6 && std::strlen(name) > 2 &&
        afp_same_resource(list.names[i], name + 2))
      return true;
  }
  return false;
}

}  // namespace

int afp_render_inline_resource(AfpReaderState *st, const AfpScope *scope, double x, double y,
                               const uint8_t *name) {
  if (!name || st->overlay_depth >= AFP_MAX_OVERLAY_DEPTH) return 0;
  char wanted[AFP_RESOURCE_NAME + 1];
  std::memcpy(wanted, name, AFP_RESOURCE_NAME);
  int n = AFP_RESOURCE_NAME;
  while (n > 0 && (wanted[n - 1] == ' ' || wanted[n - 1] == '\0')) --n;
  wanted[n] = '\0';
  const int64_t back = afp_tell(st);
  draw_from_group(st, scope, x, y, find_group(st, scope->page), [&](uint32_t, const char *found) {
    return afp_same_resource(found, wanted);
  });
  afp_seek(st, back);
  return 0;
}

int afp_render_medium_overlays(AfpReaderState *st, const AfpScope *scope, const uint8_t *medium_map,
                               int pages_since_medium_map) {
  if (!medium_map) return 0;
  const int64_t back = afp_tell(st);
  OverlayList list;
  int64_t group = -1;
  if (read_medium_map(st, medium_map, pages_since_medium_map, &list, &group)) {
    const double x = afp_object_x(st, scope), y = afp_object_y(st, scope);
    draw_from_group(st, scope, x, y, group,
                    [&](uint32_t id, const char *found) { return selects(list, id, found); });
  }
  afp_seek(st, back);
  return 0;
}
