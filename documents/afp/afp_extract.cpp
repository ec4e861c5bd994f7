// AFP pages as page-description text: the page is walked as for rendering,
// with every drawing call written as keyword lines instead.
#include <cstring>

#include "core/memory.h"
#include "documents/afp/afp_page_text.h"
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
  AfpScope scope{0, 0, st->page_units_x, cache != nullptr ? 0 : page, st->page_fonts, &st->text_state};
  afp_walk_objects(st, &scope);
  if (cache != nullptr) {
    afp_cache_store(st, cache);
    ++cache->pages_extracted;
  }
  if (named(st->medium_map)) {
    AfpTextState text;
    afp_text_state_init(&text);
    AfpScope medium{0, 0, st->page_units_x, scope.page, st->page_fonts, &text};
    afp_render_medium_overlays(st, &medium, st->medium_map, st->pages_since_medium_map);
  }
  afp_text_put(st, "%%EOF\n", 6);
  return st->text_failed ? IMG_ERR_NO_MEMORY : 0;
}

}  // namespace

int afp_extract_text(StreamRecord *stream, char **text, int page) {
  if (text == nullptr) return IMG_ERR_BAD_NAME;
  *text = nullptr;
  if (stream == nullptr) return IMG_ERR_READ;
  if (page < 0) return IMG_ERR_PAGE;
  AfpReaderState st{};
  if (afp_state_open(&st, stream, 1) != 0) return IMG_ERR_NO_MEMORY;
  st.extracting = 1;
  st.depth = 24;
  if (st.dc == nullptr) st.dc = plat_dc_create_compatible(nullptr);
  AfpPageCache *cache = afp_settings().extract_cache;
  // With the extraction cache each call goes on from the page after the last.
  const int wanted = cache != nullptr ? 0 : page;
  int rc = st.dc != nullptr ? afp_find_page(&st, cache != nullptr ? cache->position : 0, wanted, cache)
                            : IMG_ERR_NO_MEMORY;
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
