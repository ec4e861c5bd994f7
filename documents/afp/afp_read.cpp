// The AFP reader: one page rendered on a page raster at the AFP resolution
// and depth and delivered row by row from the top.
#include <cstring>

#include "core/memory.h"
#include "core/slot.h"
#include "documents/afp/afp_hooks.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"
#include "platform/gdi_text.h"

namespace {

// A page holding one image object and nothing else is the image: a total
// of exactly 1 from here to End Page.
bool single_image_page(AfpReaderState *st) {
  // The scan only looks ahead; the position is put back at the end so that drawing starts at the
  // page body.
  const int64_t at = afp_tell(st);
  int total = 0, length = 0;
  uint32_t field = 0;
  while (afp_read_introducer(st, &length, &field) == AFP_FIELD_HEADER && length >= AFP_FIELD_HEADER) {
    const uint32_t id = afp_sf_id(field);
    if ((field >> 24) != 0xD3) {
      afp_resync(st);
      continue;
    }
    if (afp_is_field(field, AFP_EPG)) break;
    if (afp_is_field(field, AFP_BIM)) total += 1;
    // Text, graphics and object containers weigh 2, so one of them alone rules the page out; two
    // images also reach 2. An empty page stays at 0 and is drawn normally.
    if (id == AFP_IPO || id == AFP_PTD || id == AFP_PTX || id == AFP_GAD) total += 2;
    if (total > 1 || afp_skip(st, afp_field_data(st, length)) < 0) break;
  }
  afp_seek(st, at);
  return total == 1;
}

void page_header(const AfpReaderState *st, BitmapHeaderBlock *h) {
  std::memset(h, 0, sizeof *h);
  h->size = 40;
  h->width = st->width;
  h->height = st->height;
  h->planes = 1;
  h->bits = int16_t(st->depth);
  h->image_size = uint32_t(dib_bytes_per_line(st->width, st->depth)) * uint32_t(st->height);
  h->x_resolution = h->y_resolution = st->dpi;
  // Entry 0 stays black from the clearing and entry 1 is white, matching the two colours
  // make_raster gives a 1-bit bitmap.
  h->palette[1].red = h->palette[1].green = h->palette[1].blue = 255;
}

// A white page raster with a black one-pixel pen. 0 or -1.
int make_raster(AfpReaderState *st) {
  // On failure, whatever was made stays in the state for afp_state_close to release.
  st->dc = plat_dc_create_compatible(nullptr);
  if (!st->dc) return IMG_ERR_NO_MEMORY;
  const PlatRgb mono[2] = {{0, 0, 0}, {255, 255, 255}};
  st->bitmap = st->depth == 1 ? plat_bitmap_create(st->width, st->height, 1, mono, 2)
                              : plat_bitmap_create(st->width, st->height, 24);
  if (!st->bitmap || !plat_select_bitmap(st->dc, st->bitmap)) return IMG_ERR_NO_MEMORY;
  plat_select_object(st->dc, plat_get_stock_object(PLAT_BLACK_PEN));
  // White is all ones at both depths: rows of the bitmap's own layout are
  // filled directly.
  PlatBitmapInfo info{};
  // The direct fill is tried only when the layout has the expected depth and the first pixel reads
  // black; that pixel must then read back white, or the raster operation below does the work.
  if (plat_bitmap_info(st->bitmap, &info) && info.bits == st->depth && plat_bitmap_pixel(st->bitmap, 0, 0).red == 0) {
    for (int y = 0; y < info.height; ++y) std::memset(plat_bitmap_row(st->bitmap, y), 0xFF, size_t(info.bytes_per_line));
    if (plat_bitmap_pixel(st->bitmap, 0, 0).red == 255) return 0;
  }
  plat_bitblt(st->dc, 0, 0, st->width, st->height, nullptr, 0, 0, PLAT_WHITENESS);
  return 0;
}

int deliver_rows(AfpReaderState *st, const BitmapHeaderBlock &header, LineSink line, void *user) {
  const int bpl = dib_bytes_per_line(st->width, st->depth);
  PlatBitmapInfo info{};
  // Rows are copied straight from the bitmap only when its line length and depth equal those
  // promised to the sink.
  const bool direct = plat_bitmap_info(st->bitmap, &info) && info.bytes_per_line == bpl && info.bits == st->depth;
  uint8_t *row = static_cast<uint8_t *>(afp_alloc(size_t(bpl) * 2));
  if (!row) return IMG_ERR_NO_MEMORY;
  // plat_get_dibits takes a header it may write to, so it gets a copy.
  BitmapHeaderBlock format = header;
  int rc = 0;
  for (int j = 0; j < st->height && rc >= 0; ++j) {
    const uint8_t *from = direct ? plat_bitmap_row(st->bitmap, j) : nullptr;
    if (from)
      std::memcpy(row, from, size_t(bpl));
    else if (plat_get_dibits(st->dc, st->bitmap, st->height - 1 - j, 1, row, &format, PLAT_DIB_RGB_COLORS) != 1)
      std::memset(row, 0xFF, size_t(bpl));
    rc = line(row, user, j, bpl);
  }
  afp_free(row);
  return rc < 0 ? rc : 0;
}

// Draws the page body and what follows its End Page.
void draw_page(AfpReaderState *st, AfpPageCache *cache, int page) {
  AfpScope scope{0, 0, st->page_units_x, page, st->page_fonts, &st->text_state, 0};
  afp_walk_objects(st, &scope);
  // Stored as soon as the body is drawn, while the stream stands where the next page's search
  // should begin; the medium overlays may move it.
  afp_cache_store(st, cache);
  bool named = false;
  for (uint8_t b : st->medium_map) named = named || b;
  if (named && afp_render_medium_overlays) {
    const int64_t at = afp_tell(st);
    afp_render_medium_overlays(st, &scope, st->medium_map, st->pages_since_medium_map);
    afp_seek(st, at);
  }
}

int hand_to_ioca(AfpReaderState *st, AfpPageCache *cache, uint32_t first, LineSink line, void *user,
                 HeaderSink header) {
  // Ends the AFP state first, then rewinds to the base, because the page number in the request
  // counts from there.
  StreamRecord *stream = st->stream;
  const int64_t base = st->base;
  afp_state_close(st, cache);
  if (stream_seek(stream, base, 0) != base) return IMG_ERR_READ;
  return ioca_read(first, line, user, header, stream);
}

}  // namespace

// The request has two forms. With READER_PAGE_FLAG set, the low 16 bits are a page number from 0,
// counted from the current stream position; without it, the value is a byte offset from the start
// of the stream.
extern "C" KORV_READER(afp_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  AfpSettings &settings = afp_settings();
  settings.live_blocks = 0;
  const bool by_page = (first & READER_PAGE_FLAG) != 0;
  int page = by_page ? int(first & 0xFFFF) : 0;
  int64_t start = by_page ? stream_seek(stream, 0, 1) : int64_t(first);
  // In the offset form the stream is rewound so that afp_state_open sees the document's beginning,
  // with its prefix byte and code page, and not the middle of the file.
  if (!by_page && stream_seek(stream, 0, 0) != 0) return IMG_ERR_READ;
  AfpReaderState st;
  int rc = afp_state_open(&st, stream, 0);
  if (rc < 0) return rc;
  AfpPageCache *cache = settings.render_cache;
  if (cache) {
    // With a cache, pages are drawn one after another: the cached position already lies behind the
    // last page, so the next one found is page 0 from there. A non-zero offset keeps its own
    // start.
    page = 0;
    if ((by_page || first == 0) && cache->position > 0) start = cache->position;
    // These lists are borrowed; the cache still owns them on every early return.
    st.inline_fonts = cache->fonts;
    st.code_pages = cache->code_pages;
    st.translate = cache->translate;
    std::memcpy(st.medium_map, cache->medium_map, 8);
    st.pages_since_medium_map = cache->pages_since_medium_map;
  }

  // An image object where the request starts is the whole request.
  int length = 0;
  uint32_t field = 0;
  if (page == 0 && afp_seek(&st, start) == 0 && afp_read_introducer(&st, &length, &field) == AFP_FIELD_HEADER &&
      afp_is_field(field, AFP_BIM)) {
    afp_state_close(&st, cache);
    if (stream_seek(stream, start, 0) != start) return IMG_ERR_READ;
    // The offset form passes start and not the request, since the cache may have moved a request
    // of 0 forward.
    return ioca_read(by_page ? first : uint32_t(start), line, user, header, stream);
  }

  rc = afp_find_page(&st, start, page, cache);
  if (rc == 0) rc = afp_read_page_descriptor(&st, page);
  if (rc == 1) return hand_to_ioca(&st, cache, READER_PAGE_FLAG, line, user, header);
  if (rc < 0) {
    afp_state_close(&st, cache);
    return rc;
  }
  // Must follow the descriptor, which leaves the stream at the page body.
  if (single_image_page(&st)) {
    if (cache) {
      afp_state_close(&st, cache);
      afp_set_fast_convert(0);
      if (stream_seek(stream, st.base, 0) != st.base) return IMG_ERR_READ;
      return ioca_read(uint32_t(page) | READER_PAGE_FLAG, line, user, header, stream);
    }
    return hand_to_ioca(&st, cache, uint32_t(page) | READER_PAGE_FLAG, line, user, header);
  }

  BitmapHeaderBlock bitmap;
  page_header(&st, &bitmap);
  // The header goes out before the raster is made, so a sink that refuses it costs no bitmap. From
  // here each outcome runs into the one close below.
  rc = header(&bitmap, user);
  if (rc >= 0) rc = make_raster(&st);
  if (rc >= 0) {
    draw_page(&st, cache, page);
    rc = deliver_rows(&st, bitmap, line, user);
  }
  afp_state_close(&st, cache);
  return rc < 0 ? rc : 0;
}
