// Binding of the OOXML/ODF document plug-in and its forwarders.
#include "core/plugin_ooxml.h"

#include <mutex>

#include "core/memory.h"
#include "core/plugin_probes.h"
#include "core/slot.h"
#include "core/stream.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

typedef void (*AnyFn)();

typedef int (*OpenFn)(int32_t, LineSink, void *, HeaderSink, StreamRecord *);
typedef int (*StreamFn)(StreamRecord *);
typedef int (*ExtractTextFn)(StreamRecord *, char **, int);
typedef int (*SetDpiFn)(int);
typedef int (*SetPageSizeFn)(float, float);
typedef int (*SetCallbacksFn)(AnyFn, AnyFn, AnyFn, AnyFn, AnyFn, AnyFn, AnyFn, AnyFn, AnyFn,
                              AnyFn, AnyFn, AnyFn, AnyFn);

const char kOoxmlLibrary[] = "quenra32.dll";
const char *const kExportNames[OOXML_ENTRY_COUNT] = {
    "open_ooxml",        "set_dpi_pptx",    "set_dpi_docx",       "set_dpi_xlsx",
    "set_pagesize_xlsx", "get_ooxml_pages", "detectFormatInt",    "ooxml_extract_text",
    "set_callbacks"};

std::mutex g_ooxml_lock;
void *g_ooxml_library = nullptr;
void *g_entries[OOXML_ENTRY_COUNT] = {};

void clear_binding_locked() {
  if (g_ooxml_library != nullptr) plat_library_close(g_ooxml_library);
  g_ooxml_library = nullptr;
  for (void *&entry : g_entries) entry = nullptr;
}

// The callback set, in the order the plug-in takes it: stream read, seek
// and extent, block allocation and release, row length, then the public
// decode, information, raster, promotion, deletion, text and page-count
// entries. Those public entries that this build does not carry yet are
// passed as null.
void hand_over_callbacks(SetCallbacksFn set_callbacks) {
  AnyFn set[OOXML_CALLBACK_COUNT] = {
      reinterpret_cast<AnyFn>(&stream_read),
      reinterpret_cast<AnyFn>(&stream_seek),
      reinterpret_cast<AnyFn>(&stream_extent),
      reinterpret_cast<AnyFn>(&mem_alloc),
      reinterpret_cast<AnyFn>(&mem_free),
      reinterpret_cast<AnyFn>(&dib_bytes_per_line),
      nullptr,  // IMG_decompress_bitmap_mem
      reinterpret_cast<AnyFn>(&IMG_bitmap_info),
      nullptr,  // IMGLOW_get_raster
      nullptr,  // IMG_promote_24
      reinterpret_cast<AnyFn>(&IMG_delete_bitmap),
      nullptr,  // IMGLOW_extract_text_mem
      nullptr,  // IMGLOW_get_pages_mem
  };
  set_callbacks(set[0], set[1], set[2], set[3], set[4], set[5], set[6], set[7], set[8], set[9],
                set[10], set[11], set[12]);
}

int load_locked() {
  if (g_ooxml_library != nullptr) return 0;
  void *library = plat_library_open(kOoxmlLibrary);
  if (library == nullptr) return IMG_ERR_PLUGIN;
  g_ooxml_library = library;
  for (int i = 0; i < OOXML_ENTRY_COUNT; ++i) {
    g_entries[i] = plat_library_symbol(library, kExportNames[i]);
  }
  for (void *entry : g_entries) {
    if (entry == nullptr) {
      clear_binding_locked();
      return IMG_ERR_PLUGIN;
    }
  }
  // Its answer does not decide the load.
  hand_over_callbacks(reinterpret_cast<SetCallbacksFn>(g_entries[OOXML_SET_CALLBACKS]));
  return 0;
}

// Loads the plug-in and fetches one entry: 0, or the loader's code.
int bound_entry(OoxmlEntry which, void **entry) {
  std::lock_guard<std::mutex> hold(g_ooxml_lock);
  const int loaded = load_locked();
  if (loaded < 0) return loaded;
  *entry = g_entries[which];
  return 0;
}

template <typename Fn>
int entry_of(OoxmlEntry which, Fn *fn) {
  void *entry = nullptr;
  const int loaded = bound_entry(which, &entry);
  if (loaded < 0) return loaded;
  *fn = reinterpret_cast<Fn>(entry);
  return 0;
}

}  // namespace

int plugin_load_ooxml() {
  std::lock_guard<std::mutex> hold(g_ooxml_lock);
  return load_locked();
}

int plugin_unload_ooxml() {
  std::lock_guard<std::mutex> hold(g_ooxml_lock);
  clear_binding_locked();
  return 0;
}

int plugin_open_ooxml(int32_t first, LineSink line_sink, void *user, HeaderSink header_sink,
                      StreamRecord *stream) {
  OpenFn fn = nullptr;
  const int loaded = entry_of(OOXML_OPEN, &fn);
  return loaded < 0 ? loaded : fn(first, line_sink, user, header_sink, stream);
}

int plugin_get_ooxml_pages(StreamRecord *stream) {
  StreamFn fn = nullptr;
  const int loaded = entry_of(OOXML_GET_PAGES, &fn);
  return loaded < 0 ? loaded : fn(stream);
}

int plugin_ooxml_extract_text(StreamRecord *stream, char **text, int page) {
  ExtractTextFn fn = nullptr;
  const int loaded = entry_of(OOXML_EXTRACT_TEXT, &fn);
  return loaded < 0 ? loaded : fn(stream, text, page);
}

int ooxml_detect_format(StreamRecord *stream) {
  StreamFn fn = nullptr;
  const int loaded = entry_of(OOXML_DETECT_FORMAT, &fn);
  return loaded < 0 ? loaded : fn(stream);
}

static int forward_dpi(OoxmlEntry which, int resolution) {
  SetDpiFn fn = nullptr;
  const int loaded = entry_of(which, &fn);
  return loaded < 0 ? loaded : fn(resolution);
}

int plugin_set_dpi_docx(int resolution) { return forward_dpi(OOXML_SET_DPI_DOCX, resolution); }
int plugin_set_dpi_pptx(int resolution) { return forward_dpi(OOXML_SET_DPI_PPTX, resolution); }
int plugin_set_dpi_xlsx(int resolution) { return forward_dpi(OOXML_SET_DPI_XLSX, resolution); }

int plugin_set_pagesize_xlsx(float width, float height) {
  SetPageSizeFn fn = nullptr;
  const int loaded = entry_of(OOXML_SET_PAGESIZE_XLSX, &fn);
  return loaded < 0 ? loaded : fn(width, height);
}
