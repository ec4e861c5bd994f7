// Loading, binding and unloading of the plug-in libraries.
#include "core/plugin_binding.h"

#include <mutex>
#include <utility>

#include "korvex.h"
#include "platform/platform.h"

namespace {

constexpr int kMaxExports = 18;
constexpr int kMaxCallbacks = 20;

struct LoaderRow {
  const char *library;
  const char *exports[kMaxExports];
  int export_count;
  int missing_code;
  uint32_t required;   // bit i: export i must be present, else the library is refused
  int set_callbacks;   // index of set_callbacks, -1 for none
  CallbackSetKind set;
  bool pass_answer;    // the load's result is set_callbacks' answer
  int shared_pdf_input;  // index of the shared set_pdf_input entry, -1 for none
};

constexpr uint32_t all_of(int n) { return n >= 32 ? ~0u : (1u << n) - 1; }
constexpr uint32_t bit(int i) { return 1u << i; }

const LoaderRow kRows[PLUGIN_COUNT] = {
    // PLUGIN_JB2
    {"mirrun32.dll", {"encode_jb2", "set_callbacks"}, 2, IMG_ERR_NO_MEMORY, 0, JB2_SET_CALLBACKS,
     CALLBACKS_RASTER, false, -1},
    // PLUGIN_PDF
    {"keldo32.dll",
     {"decode_pdf", "set_pdf_input", "set_pdf_flags", "pdf_get_pages", "pdf_extract_text",
      "set_pdf_fontpath", "set_pdf_password", "pdf_extract_page", "pdf_append_page",
      "pdf_add_content", "pdf_page_image_rect_intersects", "pdf_redact_page",
      "pdf_page_has_text", "pdf_page_is_image", "set_callbacks"},
     15, IMG_ERR_PDF_PLUGIN, 0, PDF_SET_CALLBACKS, CALLBACKS_PDF, false, PDF_SET_INPUT},
    // PLUGIN_ABIC
    {"ferund32.dll", {"IMG_decomp_abic"}, 1, IMG_ERR_NO_MEMORY, 0, -1, CALLBACKS_NONE, false, -1},
    // PLUGIN_DWG
    {"zandrel32.dll",
     {"decode_dwg", "decode_dxf", "Convert_dwg", "dwgPageCount", "set_dwg_input", "set_dxf_input",
      "set_dwg_pixel_size", "set_dxf_pixel_size", "set_dwg_background_color",
      "set_dxf_background_color", "dwg_get_layers", "set_dwg_path", "set_callbacks"},
     13, IMG_ERR_UNAVAILABLE, all_of(13) & ~(bit(DWG_GET_LAYERS) | bit(DWG_SET_PATH)),
     DWG_SET_CALLBACKS, CALLBACKS_RASTER, true, -1},
    // PLUGIN_PCL
    {"gostel32.dll",
     {"decode_pcl", "set_pcl_input", "pcl_get_pages", "pcl_extract_text", "set_callbacks"}, 5,
     IMG_ERR_PCL_PLUGIN, 0, PCL_SET_CALLBACKS, CALLBACKS_PCL, false, -1},
    // PLUGIN_JP2
    {"haplin32.dll", {"decode_jp2", "encode_jp2", "set_jp2_parameters", "set_callbacks"}, 4,
     IMG_ERR_JP2_PLUGIN, 0, JP2_SET_CALLBACKS, CALLBACKS_RASTER, false, -1},
    // PLUGIN_APDF
    {"sorvat32.dll",
     {"decode_apdf", "set_pdf_input", "apdf_get_pages", "apdf_extract_text", "set_callbacks"}, 5,
     IMG_ERR_PDF_PLUGIN, 0, APDF_SET_CALLBACKS, CALLBACKS_PDF, false, APDF_SET_PDF_INPUT},
    // PLUGIN_DOC
    {"pavmir32.dll",
     {"decode_word", "set_word_input", "word_get_pages", "word_extract_text", "decode_xls",
      "xls_get_pages", "xls_extract_text", "decode_ppt", "ppt_get_pages", "ppt_extract_text",
      "decode_rtf", "rtf_get_pages", "rtf_extract_text", "decode_msg", "msg_get_pages",
      "msg_extract_text", "msg_set_render_preference", "set_callbacks"},
     18, IMG_ERR_DOC_PLUGIN, 0, DOC_SET_CALLBACKS, CALLBACKS_DOC, false, -1},
    // PLUGIN_HTML
    {"brenic32.dll",
     {"decode_html", "set_html_input", "get_number_of_pages", "set_html_page_size",
      "set_callbacks"},
     5, IMG_ERR_PLUGIN, all_of(4), HTML_SET_CALLBACKS, CALLBACKS_HTML, true, -1},
    // PLUGIN_OCR
    {"tolvan32.dll",
     {"set_callbacks", "extract_text_OCR", "extract_text_OCR_and_bitmap", "which_OCR_engine",
      "extract_text_and_save_document"},
     5, IMG_ERR_PLUGIN, all_of(5), OCR_SET_CALLBACKS, CALLBACKS_OCR, true, -1},
    // PLUGIN_OOXML
    {"quenra32.dll",
     {"open_ooxml", "set_dpi_pptx", "set_dpi_docx", "set_dpi_xlsx", "set_pagesize_xlsx",
      "get_ooxml_pages", "detectFormatInt", "ooxml_extract_text", "set_callbacks"},
     9, IMG_ERR_PLUGIN, all_of(9), OOXML_SET_CALLBACKS, CALLBACKS_OOXML, false, -1},
};

struct Binding {
  void *module = nullptr;
  void *entries[kMaxExports] = {};
};

// Loading and unloading take this lock, so two threads asking for a library
// at once load it once. It is recursive: a plug-in may call back into the
// core from its set_callbacks. Never destroyed, so that unloading at exit
// still finds it.
std::recursive_mutex &binding_lock() {
  static auto *m = new std::recursive_mutex;
  return *m;
}

Binding g_bindings[PLUGIN_COUNT];
void *g_shared_set_pdf_input = nullptr;

bool valid(PluginId id) { return id >= 0 && id < PLUGIN_COUNT; }

// set_callbacks with exactly the set's number of arguments.
template <size_t... I>
int call_set_callbacks(void *entry, const PluginFn *args, std::index_sequence<I...>) {
  using Fn = int (*)(decltype((void)I, PluginFn())...);
  return reinterpret_cast<Fn>(entry)(args[I]...);
}

int hand_over(void *entry, CallbackSetKind kind) {
  PluginFn set[kMaxCallbacks] = {};
  switch (plugin_callback_set(kind, set)) {
    case 2: return call_set_callbacks(entry, set, std::make_index_sequence<2>());
    case 4: return call_set_callbacks(entry, set, std::make_index_sequence<4>());
    case 8: return call_set_callbacks(entry, set, std::make_index_sequence<8>());
    case 13: return call_set_callbacks(entry, set, std::make_index_sequence<13>());
    case 14: return call_set_callbacks(entry, set, std::make_index_sequence<14>());
    case 18: return call_set_callbacks(entry, set, std::make_index_sequence<18>());
    case 20: return call_set_callbacks(entry, set, std::make_index_sequence<20>());
    default: return 0;
  }
}

void clear_locked(PluginId id) {
  Binding &b = g_bindings[id];
  const int shared = kRows[id].shared_pdf_input;
  if (shared >= 0 && b.entries[shared] != nullptr && g_shared_set_pdf_input == b.entries[shared])
    g_shared_set_pdf_input = nullptr;
  if (b.module != nullptr) plat_library_close(b.module);
  b.module = nullptr;
  for (void *&entry : b.entries) entry = nullptr;
}

int load_locked(PluginId id) {
  Binding &b = g_bindings[id];
  if (b.module != nullptr) return 0;
  const LoaderRow &row = kRows[id];
  void *module = plat_library_open(row.library);
  if (module == nullptr) return row.missing_code;
  b.module = module;
  for (int i = 0; i < row.export_count; ++i) b.entries[i] = plat_library_symbol(module, row.exports[i]);
  for (int i = 0; i < row.export_count; ++i) {
    if ((row.required & bit(i)) && b.entries[i] == nullptr) {
      clear_locked(id);
      return IMG_ERR_PLUGIN;
    }
  }
  if (row.shared_pdf_input >= 0 && b.entries[row.shared_pdf_input] != nullptr)
    g_shared_set_pdf_input = b.entries[row.shared_pdf_input];
  // A library without set_callbacks simply gets no callbacks.
  void *set_callbacks = row.set_callbacks >= 0 ? b.entries[row.set_callbacks] : nullptr;
  const int answer = set_callbacks != nullptr ? hand_over(set_callbacks, row.set) : 0;
  return row.pass_answer ? answer : 0;
}

}  // namespace

int plugin_load(PluginId id) {
  if (!valid(id)) return IMG_ERR_PLUGIN;
  std::lock_guard<std::recursive_mutex> hold(binding_lock());
  return load_locked(id);
}

void *plugin_entry(PluginId id, int export_index) {
  if (!valid(id) || export_index < 0 || export_index >= kRows[id].export_count) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(binding_lock());
  return g_bindings[id].entries[export_index];
}

void *plugin_shared_set_pdf_input() {
  std::lock_guard<std::recursive_mutex> hold(binding_lock());
  return g_shared_set_pdf_input;
}

int plugin_unload(PluginId id) {
  if (!valid(id)) return 0;
  std::lock_guard<std::recursive_mutex> hold(binding_lock());
  clear_locked(id);
  return 0;
}

int plugins_unload_all() {
  std::lock_guard<std::recursive_mutex> hold(binding_lock());
  for (int id = 0; id < PLUGIN_COUNT; ++id) clear_locked(PluginId(id));
  return 0;
}

const char *plugin_library_name(PluginId id) { return valid(id) ? kRows[id].library : nullptr; }

int plugin_missing_code(PluginId id) { return valid(id) ? kRows[id].missing_code : IMG_ERR_PLUGIN; }

int plugin_export_count(PluginId id) { return valid(id) ? kRows[id].export_count : 0; }

const char *plugin_export_name(PluginId id, int export_index) {
  if (!valid(id) || export_index < 0 || export_index >= kRows[id].export_count) return nullptr;
  return kRows[id].exports[export_index];
}

// When the core library itself is unloaded, its plug-ins go with it.
__attribute__((destructor)) static void unload_plugins_at_exit() { plugins_unload_all(); }

extern "C" {

KORV_API int IMG_unload_plugins(void) { return plugins_unload_all(); }

}  // extern "C"
