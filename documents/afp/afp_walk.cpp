// The objects of a page, an overlay, a page segment or a resource: each
// field that starts one goes to its handler.
#include "documents/afp/afp_hooks.h"

namespace {

bool ends_walk(uint32_t id) {
  return id == AFP_EPG || id == AFP_EMO || id == AFP_ERS || id == AFP_EPS || id == AFP_ERG || id == AFP_EDT;
}

// Object Area Position: the offset of the objects that follow, in page units
// (the low 16 bits of XoaOset and YoaOset), and its orientation bytes.
void object_area_position(AfpReaderState *st, int data) {
  uint8_t d[12];
  if (data < 12 || afp_read_bytes(st, d, 12) != 12) return;
  st->object_x = int(afp_be24(d + 2) & 0xFFFF);
  st->object_y = int(afp_be24(d + 5) & 0xFFFF);
  for (int i = 0; i < 4; ++i) st->object_orientation[i] = d[8 + i];
}

void map_scope_fonts(AfpReaderState *st, AfpScope *scope, uint32_t field, int data) {
  if (!scope->map_fonts || !afp_map_coded_font) return;
  const uint32_t id = afp_sf_id(field);
  AfpFontList *list = afp_map_coded_font(st, data, field, id == AFP_MCF1 ? scope->fonts : nullptr);
  if (list) scope->fonts = list;
}

// One object's handler; false when the field is none that starts one.
bool dispatch(AfpReaderState *st, AfpScope *scope, uint32_t field, int data) {
  switch (afp_sf_id(field)) {
    case AFP_OBP: object_area_position(st, data); return true;
    case AFP_GDD:
      if (afp_begin_graphics) afp_begin_graphics(st, scope, data, st->height);
      return true;
    case AFP_BDD:
      if (!st->extracting && afp_render_barcode) afp_render_barcode(st, scope, data);
      return true;
    case AFP_BII:
      if (afp_render_im_image) afp_render_im_image(st, scope, data);
      return true;
    case AFP_BIM:
      if (afp_render_image_object) afp_render_image_object(st, scope, data);
      return true;
    case AFP_IPS:
      if (afp_include_page_segment) afp_include_page_segment(st, scope, data);
      return true;
    case AFP_IPO:
    case AFP_IOB:
      if (afp_include_overlay) afp_include_overlay(st, scope, field, data);
      return true;
    case AFP_PTD: afp_read_text_descriptor(st, scope->text, data); return true;
    case AFP_MCF1:
    case AFP_MCF2: map_scope_fonts(st, scope, field, data); return true;
    default: return false;
  }
}

}  // namespace

uint32_t afp_walk_objects(AfpReaderState *st, AfpScope *scope) {
  int length = 0;
  uint32_t field = 0;
  for (;;) {
    const int64_t at = afp_tell(st);
    if (afp_read_introducer(st, &length, &field) != AFP_FIELD_HEADER || length < AFP_FIELD_HEADER) return 0;
    if ((field >> 24) != 0xD3) {
      afp_resync(st);
      continue;
    }
    const int data = afp_field_data(st, length);
    const int64_t end = afp_tell(st) + data;
    const uint32_t id = afp_sf_id(field);
    if (afp_is_field(field, id)) {
      if (ends_walk(id)) return afp_seek(st, end) < 0 ? 0 : field;
      if (id == AFP_BPG) {  // a page left open ends where the next begins
        afp_seek(st, at);
        return field;
      }
      if (id == AFP_BPT) {
        // The walk goes on where the text stopped, or after the Begin field
        // when the object could not be read.
        if (afp_seek(st, end) < 0) return 0;
        const int rc = afp_begin_text_object(st, scope->origin_x, scope->origin_y, scope->fonts, field,
                                             scope->units, scope->text);
        if (rc < 0 || afp_tell(st) < end) afp_seek(st, end);
        continue;
      }
      dispatch(st, scope, field, data);
    }
    if (afp_seek(st, end) < 0) return 0;
  }
}
