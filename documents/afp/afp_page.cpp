// The reader state, the page search and the Page Descriptor.
#include <cstring>

#include "core/memory.h"
#include "documents/afp/afp_hooks.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"
#include "platform/gdi_text.h"

// Prepares a reader state on a stream, walks the structured fields to the wanted page and works
// out the page's pixel size. The calls go in order: afp_state_open, afp_find_page,
// afp_read_page_descriptor, and afp_state_close at the end. They share the stream position:
// next_field leaves it at a field's data, and the walkers then seek to the field's end whatever
// was read. Fonts, code pages and the medium map met on the way collect in the state.
// afp_cache_store passes them to a page cache, so that a later call can go on behind the page just
// drawn.
void afp_text_state_init(AfpTextState *text) {
  std::memset(text, 0, sizeof *text);
  text->local_id = -1;
}

int afp_orientation_degrees(uint32_t orientation) {
  switch (orientation) {
    case AFP_ORIENT_90: return 90;
    case AFP_ORIENT_180: return 180;
    case AFP_ORIENT_270: return 270;
    default: return 0;
  }
}

// Made on first need. A list already in the state, such as one taken over from the page cache, is
// used again, which is why afp_state_close compares pointers before it frees.
AfpFontList *afp_inline_fonts(AfpReaderState *st) {
  if (!st->inline_fonts) st->inline_fonts = afp_font_list_new(AFP_INLINE_FONTS);
  return st->inline_fonts;
}

AfpCodePageList *afp_code_pages(AfpReaderState *st) {
  if (!st->code_pages) st->code_pages = afp_code_page_list_new();
  return st->code_pages;
}

// The Begin Document's Coded Graphic Character Set Global Identifier
// triplet, at data offset 10, selects the code page.
static void begin_document_code_page(AfpReaderState *st) {
  int length = 0;
  uint32_t field = 0;
  if (afp_read_introducer(st, &length, &field) != AFP_FIELD_HEADER) return;
  // The six triplet bytes start at data offset 10, so at least 16 data bytes are needed.
  if (!afp_is_field(field, AFP_BDT) || afp_field_data(st, length) < 16) return;
  uint8_t t[6];
  if (afp_skip(st, 10) < 0 || afp_read_bytes(st, t, 6) != 6) return;
  if (t[1] == 0x01) afp_select_code_page(st, t + 4, AFP_CODE_PAGE_NUMBER);
}

int afp_state_open(AfpReaderState *st, StreamRecord *stream, int extracting) {
  std::memset(st, 0, sizeof *st);
  if (!stream) return IMG_ERR_READ;
  const AfpSettings &s = afp_settings();
  st->stream = stream;
  st->base = stream_seek(stream, 0, 1);
  if (st->base < 0) return IMG_ERR_READ;
  const int64_t left = stream_bytes_from(stream, st->base);
  // An end of -1 stands for a length that is not known; otherwise the end is an absolute stream
  // position, not a count from the base.
  st->data_end = left < 0 ? -1 : st->base + left;
  st->extracting = extracting ? 1 : 0;
  st->dpi = s.dpi < 1 ? 200 : s.dpi > AFP_MAX_DPI ? AFP_MAX_DPI : s.dpi;
  st->depth = extracting ? 24 : s.depth;
  std::memcpy(st->table, afp_default_table(), 256);
  st->translate = 1;
  st->resource_group = -1;
  st->font_height = s.last_font_height;
  st->font_increment = s.last_font_increment;
  afp_text_state_init(&st->text_state);
  uint8_t first = 0;
  if (afp_read_bytes(st, &first, 1) != 1) return IMG_ERR_READ;
  // The first byte is only looked at to learn whether records carry the X'5A' prefix; the seek
  // back is needed because begin_document_code_page must start at the first field.
  st->introducer = first == 0x5A;
  afp_seek(st, st->base);
  begin_document_code_page(st);
  afp_seek(st, st->base);
  return 0;
}

void afp_state_close(AfpReaderState *st, AfpPageCache *cache) {
  if (st->dc) {
    // A stock font replaces the page font before the DC goes, and the DC goes before the font and
    // the bitmap, since GDI objects must not be deleted while selected.
    plat_select_object(st->dc, plat_text_stock_font(13));
    plat_dc_delete(st->dc);
    st->dc = nullptr;
  }
  if (st->font) plat_delete_object(st->font);
  st->font = nullptr;
  if (st->bitmap) plat_bitmap_delete(st->bitmap);
  st->bitmap = nullptr;
  afp_font_list_free(st->page_fonts);
  st->page_fonts = nullptr;
  // Lists that the cache holds too belong to the cache and survive; a list made for this state
  // alone, as when a page fails before afp_cache_store, is freed here.
  if (!cache || cache->fonts != st->inline_fonts) afp_font_list_free(st->inline_fonts);
  if (!cache || cache->code_pages != st->code_pages) afp_code_page_list_free(st->code_pages);
  st->inline_fonts = nullptr;
  st->code_pages = nullptr;
}

// Reads the next field: its data length and value, with the stream at its
// data; false at the end of the data or at a length below 8.
static bool next_field(AfpReaderState *st, int *data, uint32_t *field, int64_t *end) {
  int length = 0;
  for (;;) {
    if (afp_read_introducer(st, &length, field) != AFP_FIELD_HEADER) return false;
    if (length < AFP_FIELD_HEADER) return false;
    // Structured field identifiers start with X'D3'. Anything else means the walk has lost its
    // place, so afp_resync is called and the read tried again.
    if ((*field >> 24) == 0xD3) break;
    afp_resync(st);
  }
  *data = afp_field_data(st, length);
  *end = afp_tell(st) + *data;
  return true;
}

// Goes on after a handler that read fields of its own: from where it
// stopped, but never before the end of the field that called it.
static void continue_after(AfpReaderState *st, int64_t end) {
  const int64_t at = afp_tell(st);
  afp_seek(st, at > end ? at : end);
}

// Eight zero bytes mean that no medium map has been taken yet.
static bool medium_map_named(const AfpReaderState *st) {
  for (uint8_t b : st->medium_map)
    if (b) return true;
  return false;
}

static void take_medium_map(AfpReaderState *st, const uint8_t *name) {
  std::memcpy(st->medium_map, name, 8);
  // The count restarts with each map: after a map and two Begin Pages it is 2.
  st->pages_since_medium_map = 0;
}

// A Begin Named Page Group names its medium map in a Fully Qualified Name
// triplet (X'02') of type X'8D'.
static void named_group_medium_map(AfpReaderState *st, int data) {
  uint8_t d[256];
  const int n = afp_read_bytes(st, d, data < int(sizeof d) ? data : int(sizeof d));
  // Triplets follow the 8-byte group name. A length below 2 would stall the loop or split a
  // triplet, and one beyond the bytes read is cut off; both end the scan. The name starts 4 bytes
  // into the triplet, so 8 name bytes need a length of 12.
  for (int i = 8; i + 2 <= n;) {
    const int len = d[i];
    if (len < 2 || i + len > n) break;
    if (d[i + 1] == 0x02 && len >= 12 && d[i + 2] == 0x8D) take_medium_map(st, d + i + 4);
    i += len;
  }
}

int afp_find_page(AfpReaderState *st, int64_t start, int page, AfpPageCache *cache) {
  if (afp_seek(st, start) < 0) return IMG_ERR_PAGE;
  int counted = 0, data = 0;
  uint32_t field = 0;
  int64_t end = 0;
  while (next_field(st, &data, &field, &end)) {
    const uint32_t id = afp_sf_id(field);
    uint8_t name[8];
    // A field whose flag does not pass afp_is_field for its own identifier is stepped over whole.
    if (!afp_is_field(field, id)) {
      afp_seek(st, end);
      continue;
    }
    if (id == AFP_BCP) {
      afp_read_code_page(st, data);
      continue_after(st, end);
      continue;
    }
    if ((id == AFP_BFN || id == AFP_BCF) && afp_read_font_resource) {
      afp_read_font_resource(st, data);
      continue_after(st, end);
      continue;
    }
    if (id == AFP_BNG && !medium_map_named(st)) named_group_medium_map(st, data);
    // A Begin Medium Map counts only while no map is named, so the first one acts as the default;
    // an Invoke Medium Map replaces the current one each time.
    if ((id == AFP_BMM && !medium_map_named(st)) || id == AFP_IMM)
      if (data >= 8 && afp_read_bytes(st, name, 8) == 8) take_medium_map(st, name);
    if (afp_seek(st, end) < 0) break;
    if (id == AFP_BPG) {
      ++st->pages_since_medium_map;
      // Pages count from 0: page 2 is reached at the third Begin Page from the start, with the
      // stream just behind that field.
      if (++counted == page + 1) return 0;
    }
  }
  if (page > 0 || (cache && cache->position != 0)) return IMG_ERR_PAGE;
  // A file without pages (an overlay or a page segment) is its own page 0.
  return afp_seek(st, st->base) < 0 ? IMG_ERR_READ : 0;
}

// Skips a resource group up to its End Resource Group.
static void skip_resource_group(AfpReaderState *st) {
  // A resource group can hold objects with Page Descriptors of their own, which must not be taken
  // for the page's.
  int data = 0;
  uint32_t field = 0;
  int64_t end = 0;
  while (next_field(st, &data, &field, &end)) {
    if (afp_seek(st, end) < 0) return;
    if (afp_sf_id(field) == AFP_ERG) return;
  }
}

static void map_page_fonts(AfpReaderState *st, uint32_t id, uint32_t field, int data) {
  if (id == AFP_MCF1 && afp_map_coded_font) {
    AfpFontList *list = afp_map_coded_font(st, data, field, st->page_fonts);
    // A null result keeps the list collected so far. The other two field kinds are read only while
    // there is no list, so the first to give one wins.
    if (list) st->page_fonts = list;
  } else if (id == AFP_MCF2 && !st->page_fonts && afp_map_coded_font) {
    st->page_fonts = afp_map_coded_font(st, data, field, nullptr);
  } else if (id == AFP_MDR && !st->page_fonts && afp_map_data_resource) {
    st->page_fonts = afp_map_data_resource(st, data);
  }
}

// Page size from a Page Descriptor: 0, -12 for a short one, -3 for units
// that give no size, -1 for a raster too large to make.
static int page_size(AfpReaderState *st, int data) {
  uint8_t d[12];
  if (data < 12 || afp_read_bytes(st, d, 12) != 12) return IMG_ERR_READ;
  const int units_x = int(afp_be16(d + 2)), units_y = int(afp_be16(d + 4));
  // Units count per 10 inches and are divided by 10 below, so a value under 10 would divide by
  // zero.
  if (units_x < 10 || units_y < 10) return IMG_ERR_BAD_DATA;
  const int64_t size_x = afp_be24(d + 6) & 0xFFFF, size_y = afp_be24(d + 9) & 0xFFFF;
  // With 14400 units per 10 inches, a size of 12240 at 200 dpi gives 12240 * 200 / 1440 = 1700
  // pixels.
  const int64_t width = size_x * st->dpi / (units_x / 10);
  const int64_t height = size_y * st->dpi / (units_y / 10);
  if (width < 1 || height < 1) return IMG_ERR_BAD_DATA;
  // The sides are tested before their product, which is taken in 64 bits, so the area cannot
  // overflow.
  if (width > AFP_MAX_PAGE_SIDE || height > AFP_MAX_PAGE_SIDE || width * height > AFP_MAX_PAGE_PIXELS)
    return IMG_ERR_NO_MEMORY;
  st->width = int(width);
  st->height = int(height);
  st->page_units_x = units_x;
  st->page_units_y = units_y;
  return 0;
}

int afp_read_page_descriptor(AfpReaderState *st, int page) {
  int data = 0;
  uint32_t field = 0;
  int64_t end = 0;
  while (next_field(st, &data, &field, &end)) {
    const uint32_t id = afp_sf_id(field);
    if (afp_is_field(field, id)) {
      if (id == AFP_PGD) {
        const int rc = page_size(st, data);
        afp_seek(st, end);
        return rc;
      }
      if (id == AFP_BRG) {
        afp_seek(st, end);
        skip_resource_group(st);
        continue;
      }
      // The walk returns at the Page Descriptor, so fonts mapped ahead of it have to be picked up
      // here.
      map_page_fonts(st, id, field, data);
    }
    if (afp_seek(st, end) < 0) break;
  }
  // For page 0, a result of 1 reports that no descriptor was found; afp_read then hands the stream
  // to the IOCA reader.
  return page > 0 ? IMG_ERR_PAGE : 1;
}

void afp_cache_store(AfpReaderState *st, AfpPageCache *cache) {
  if (!cache) return;
  cache->position = afp_tell(st);
  cache->introducer = st->introducer;
  cache->pages_since_medium_map = st->pages_since_medium_map;
  cache->translate = st->translate;
  std::memcpy(cache->medium_map, st->medium_map, 8);
  // Lists the cache held before are freed only when the state has others. Afterwards both point to
  // the same lists, so the store must come before afp_state_close, which then leaves them alone.
  if (cache->fonts != st->inline_fonts) afp_font_list_free(cache->fonts);
  if (cache->code_pages != st->code_pages) afp_code_page_list_free(cache->code_pages);
  cache->fonts = st->inline_fonts;
  cache->code_pages = st->code_pages;
}
