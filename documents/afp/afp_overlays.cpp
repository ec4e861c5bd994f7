// Overlays, objects and page segments included by name: the file of that
// name in the overlay folder is decoded through the core (an AFP file is
// rendered by the AFP reader at the same settings) and painted at the
// include's position; a resource that has no file is drawn from the print
// file's own resource group.
#include <algorithm>
#include <cstring>

#include "documents/afp/afp_objects.h"
#include "documents/afp/afp_resource_files.h"
#include "documents/afp/afp_state.h"
#include "korvex.h"
#include "platform/gdi.h"

namespace {

// Files decoded within each other's decoding (an overlay file that is an
// AFP page including further overlays) each build a state of their own, so
// the depth is counted for the process, and the file lookups and decodes
// of a page, with those made within its files, are charged to the page
// being drawn at the outermost level.
constexpr int kMaxPageLookups = 64;
constexpr int kMaxPageFiles = 8;
int g_file_depth = 0;
AfpReaderState *g_page = nullptr;  // the page drawn at the outermost level

struct FileDepth {
  AfpReaderState *outer;
  explicit FileDepth(AfpReaderState *page) : outer(g_page) {
    ++g_file_depth;
    g_page = page;
  }
  ~FileDepth() {
    --g_file_depth;
    g_page = outer;
  }
};

// Draws the resource from the print file's resource group, by the name
// the include gives (8 ASCII characters, blank padded).
void draw_inline(AfpReaderState *st, const AfpScope *scope, double x, double y, const uint8_t *raw) {
  char text[AFP_RESOURCE_NAME + 1];
  afp_resource_text(raw, text);
  uint8_t wanted[AFP_RESOURCE_NAME];
  std::memset(wanted, ' ', sizeof wanted);
  std::memcpy(wanted, text, std::strlen(text));
  afp_render_inline_resource(st, scope, x, y, wanted);
}

// Decodes a resource file into a slot: the slot, or the decoder's code.
int decode_file(AfpReaderState *st, const char *name, bool subfolders) {
  AfpReaderState *page = g_file_depth == 0 ? st : g_page;
  if (!page || g_file_depth >= AFP_MAX_OVERLAY_DEPTH || page->file_lookups >= kMaxPageLookups)
    return IMG_ERR_OPEN;
  ++page->file_lookups;
  char path[AFP_PATH_MAX];
  if (!afp_find_resource_file(name, subfolders, path, sizeof path)) return IMG_ERR_OPEN;
  if (page->files_decoded >= kMaxPageFiles) return IMG_ERR_OPEN;
  ++page->files_decoded;
  FileDepth depth(page);
  return IMG_decompress_bitmap(path);
}

// Paints a decoded resource at (x, y) at its own size scaled by its
// resolution (or writes it as page text).
void place_slot(AfpReaderState *st, int slot, double x, double y, int degrees, uint32_t rop, int mask) {
  afp_turn_slot(slot, degrees);
  double w = 0, h = 0;
  afp_slot_page_size(st, slot, &w, &h);
  if (degrees == 270) y -= h;
  if (st->extracting) {
    if (mask) IMG_invert_bitmap(slot);
    if (afp_emit_image) afp_emit_image(st, slot, x, y, w, h, mask);
  } else {
    afp_paint_slot(st, slot, AfpPaint{x, y, w, h, rop});
  }
}

}  // namespace

int afp_include_overlay(AfpReaderState *st, const AfpScope *scope, uint32_t field, int length) {
  AfpBlock b;
  if (!b.read(st, length)) return 0;
  const int at = afp_sf_id(field) == AFP_IOB ? 10 : 8;
  if (b.size() < at + 6) return 0;
  const uint8_t *d = b.data();
  const double x = scope->origin_x + afp_units_to_pixels(st, afp_be24(d + at), scope->units);
  const double y = scope->origin_y + afp_units_to_pixels(st, afp_be24(d + at + 3), scope->units);
  int degrees = 0;
  if (b.size() >= at + 9) {
    const uint8_t *o = d + at + 6;
    if (o[0] == 0x87 && o[1] == 0 && o[2] == 0) degrees = 270;
    if (o[0] == 0x2D && o[1] == 0 && o[2] == 0) degrees = 90;
  }
  char name[AFP_RESOURCE_NAME + 1];
  const int slot = afp_resource_name(d, name) ? decode_file(st, name, afp_settings().overlay_path[0] != '\0')
                                              : IMG_ERR_OPEN;
  if (slot < 0) {
    draw_inline(st, scope, x, y, d);
    return slot;
  }
  place_slot(st, slot, x, y, degrees, PLAT_SRCAND, 1);
  IMG_delete_bitmap(slot);
  return 0;
}

int afp_include_page_segment(AfpReaderState *st, const AfpScope *scope, int length) {
  AfpBlock b;
  if (!b.read(st, length)) return 0;
  if (b.size() < 14) return 0;
  const uint8_t *d = b.data();
  const double x = scope->origin_x + afp_units_to_pixels(st, afp_be24(d + 8), scope->units);
  const double y = scope->origin_y + afp_units_to_pixels(st, afp_be24(d + 11), scope->units);
  char name[AFP_RESOURCE_NAME + 1];
  const int slot = afp_resource_name(d, name) ? decode_file(st, name, false) : IMG_ERR_OPEN;
  if (slot < 0) {
    draw_inline(st, scope, x, y, d);
    return 0;
  }
  place_slot(st, slot, x, y, 0, PLAT_SRCCOPY, 0);
  IMG_delete_bitmap(slot);
  return 0;
}
