// Loading of the OOXML/ODF document plug-in and its format query.
#include "core/plugin_ooxml.h"

#include <atomic>
#include <mutex>

#include "core/plugin_probes.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

const char kOoxmlLibrary[] = "quenra32.dll";
const char kDetectFormatExport[] = "detectFormatInt";

std::mutex g_ooxml_lock;
void *g_ooxml_library = nullptr;
std::atomic<OoxmlDetectFormatFn> g_detect_format{nullptr};

}  // namespace

int plugin_load_ooxml() {
  std::lock_guard<std::mutex> hold(g_ooxml_lock);
  if (g_detect_format.load() != nullptr) return 0;
  if (g_ooxml_library == nullptr) g_ooxml_library = plat_library_open(kOoxmlLibrary);
  if (g_ooxml_library == nullptr) return IMG_ERR_PLUGIN;
  void *symbol = plat_library_symbol(g_ooxml_library, kDetectFormatExport);
  if (symbol == nullptr) {
    plat_library_close(g_ooxml_library);
    g_ooxml_library = nullptr;
    return IMG_ERR_PLUGIN;
  }
  g_detect_format.store(reinterpret_cast<OoxmlDetectFormatFn>(symbol));
  return 0;
}

void plugin_unload_ooxml() {
  std::lock_guard<std::mutex> hold(g_ooxml_lock);
  g_detect_format.store(nullptr);
  if (g_ooxml_library != nullptr) plat_library_close(g_ooxml_library);
  g_ooxml_library = nullptr;
}

int ooxml_detect_format(StreamRecord *stream) {
  const int loaded = plugin_load_ooxml();
  if (loaded < 0) return loaded;
  OoxmlDetectFormatFn detect = g_detect_format.load();
  return detect != nullptr ? detect(stream) : IMG_ERR_PLUGIN;
}
