// AFP pages as page-description text: the page is walked as for rendering,
// with every drawing call written as keyword lines instead.
#include <cstring>

#include "core/memory.h"
#include "documents/afp/afp_page_text.h"
#include "documents/afp/afp_hooks.h"
#include "documents/afp/afp_state.h"
#include "platform/gdi.h"

namespace {

bool named(const uint8_t *name) {
  for (int i = 0; i < 8; ++i)
    if (name[i] != 0) return true;
  return false;
}

// The page head: its number as asked, its size in whole points and the
// resolution.
void write_head(AfpReaderState *st, int page) {
  afp_text_printf(st, "%%%%SOF\n/PageNumber %d\n/PageWidth %d\n/PageHeight %d\n/Xdpi %d\n/Ydpi %d\n",
                  page, int(int64_t(st->width) * 72 / st->dpi), int(int64_t(st->height) * 72 / st->dpi),
                  st->dpi, st->dpi);
}

// The page from its descriptor on, and what follows its End Page.
int write_page(AfpReaderState *st, int page, AfpPageCache *cache) {
  if (afp_text_begin(st) != 0) return IMG_ERR_NO_MEMORY;
  write_head(st, page);
  AfpScope scope{0, 0, st->page_units_x, cache != nullptr ? 0 : page, st->page_fonts, &st->text_state, 0};
  afp_walk_objects(st, &scope);
  afp_cache_store(st, cache);
  if (cache != nullptr) ++cache->pages_extracted;
  if (named(st->medium_map) && afp_render_medium_overlays) {
    const int64_t at = afp_tell(st);
    afp_render_medium_overlays(st, &scope, st->medium_map, st->pages_since_medium_map);
    afp_seek(st, at);
  }
  afp_text_put(st, "%%EOF\n", 6);
  return st->text_failed ? IMG_ERR_NO_MEMORY : 0;
}

// The extraction cache's lists and names stand in for the file's start.
int64_t take_cache(AfpReaderState *st, const AfpPageCache *cache) {
  if (cache == nullptr) return st->base;
  st->inline_fonts = cache->fonts;
  st->code_pages = cache->code_pages;
  st->translate = cache->translate;
  std::memcpy(st->medium_map, cache->medium_map, 8);
  st->pages_since_medium_map = cache->pages_since_medium_map;
  return cache->position > 0 ? cache->position : st->base;
}

}  // namespace

int afp_extract_text(StreamRecord *stream, char **text, int page) {
  if (text == nullptr) return IMG_ERR_BAD_NAME;
  *text = nullptr;
  if (stream == nullptr) return IMG_ERR_READ;
  if (page < 0) return IMG_ERR_PAGE;
  afp_settings().live_blocks = 0;
  AfpReaderState st;
  int rc = afp_state_open(&st, stream, 1);
  if (rc < 0) return rc;
  // No page raster: the context measures text in the fonts selected.
  st.dc = plat_dc_create_compatible(nullptr);
  AfpPageCache *cache = afp_settings().extract_cache;
  // With the extraction cache each call goes on from the page after the last.
  const int wanted = cache != nullptr ? 0 : page;
  const int64_t start = take_cache(&st, cache);
  rc = st.dc != nullptr ? afp_find_page(&st, start, wanted, cache) : IMG_ERR_NO_MEMORY;
  if (rc == 0) {
    rc = afp_read_page_descriptor(&st, wanted);
    if (rc > 0) rc = IMG_ERR_READ;  // no Page Descriptor to take the size from
  }
  if (rc == 0) rc = write_page(&st, page, cache);
  char *out = st.text;
  const size_t used = st.text_used;
  st.text = nullptr;
  afp_state_close(&st, cache);
  if (rc < 0) {
    mem_free(out);
    return rc;
  }
  *text = out;
  return int(used);
}
