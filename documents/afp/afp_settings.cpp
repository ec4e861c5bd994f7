// Process-wide AFP settings, the fast-convert caches, the block counter and
// the font and code page lists.
#include <cstring>

#include "core/memory.h"
#include "documents/afp/afp_state.h"

// Keeps one settings object for the whole process, built on the first call. Blocks made by
// afp_alloc must go back through afp_free, since the pair keeps live_blocks in step. The lists and
// page caches are built on that pair, and a cache owns the font and code page lists attached to
// it.
AfpSettings &afp_settings() {
  static AfpSettings settings;
  return settings;
}

void *afp_alloc(size_t n) {
  // Asking for 0 bytes still gets a block, so null means only that memory ran out.
  void *block = mem_alloc_zeroed(n ? n : 1);
  if (block) ++afp_settings().live_blocks;
  return block;
}

void afp_free(void *block) {
  if (!block) return;
  --afp_settings().live_blocks;
  mem_free(block);
}

// The font lists belong to the font files; these serve a build without them.
__attribute__((weak)) AfpFontList *afp_font_list_new(int capacity) {
  if (capacity < 1) return nullptr;
  AfpFontList *list = static_cast<AfpFontList *>(afp_alloc(sizeof(AfpFontList)));
  if (!list) return nullptr;
  // Zero-filled entries have empty faces, so a new list counts as 0.
  list->entries = static_cast<AfpFontEntry *>(afp_alloc(sizeof(AfpFontEntry) * size_t(capacity)));
  if (!list->entries) {
    afp_free(list);
    return nullptr;
  }
  list->capacity = capacity;
  return list;
}

__attribute__((weak)) void afp_font_list_free(AfpFontList *list) {
  if (!list) return;
  afp_free(list->entries);
  afp_free(list);
}

__attribute__((weak)) int afp_font_list_count(const AfpFontList *list) {
  if (!list || !list->entries) return 0;
  // With capacity 3 and faces in entries 0 and 1 this gives 2; a full list stops at its capacity.
  int n = 0;
  while (n < list->capacity && list->entries[n].face[0]) ++n;
  return n;
}

AfpCodePageList *afp_code_page_list_new() {
  return static_cast<AfpCodePageList *>(afp_alloc(sizeof(AfpCodePageList)));
}

void afp_code_page_list_free(AfpCodePageList *list) { afp_free(list); }

static void free_cache(AfpPageCache *&cache) {
  if (!cache) return;
  afp_font_list_free(cache->fonts);
  afp_code_page_list_free(cache->code_pages);
  afp_free(cache);
  // Cleared through the reference, so a second release finds null and does nothing.
  cache = nullptr;
}

void afp_cache_release() {
  AfpSettings &s = afp_settings();
  free_cache(s.render_cache);
  free_cache(s.extract_cache);
}

extern "C" int afp_set_input(int resolution, int bits) {
  AfpSettings &s = afp_settings();
  s.dpi = resolution;
  // Any other depth leaves the previous one in force.
  if (bits == 1 || bits == 24) s.depth = bits;
  return 0;
}

extern "C" int afp_set_fast_convert(int flag) {
  // Released even when switching on, so conversion restarts with empty caches.
  afp_cache_release();
  if (!flag) return 0;
  AfpSettings &s = afp_settings();
  s.render_cache = static_cast<AfpPageCache *>(afp_alloc(sizeof(AfpPageCache)));
  s.extract_cache = static_cast<AfpPageCache *>(afp_alloc(sizeof(AfpPageCache)));
  if (!s.render_cache || !s.extract_cache) {
    // One of the two may exist; free_cache skips the null one.
    afp_cache_release();
    return IMG_ERR_NO_MEMORY;
  }
  s.render_cache->translate = s.extract_cache->translate = 1;
  return 0;
}
