// Loading of the ABIC decoding plug-in.
#include "core/plugin_abic.h"

#include <atomic>
#include <mutex>

#include "korvex.h"
#include "platform/platform.h"

namespace {

const char kAbicLibrary[] = "ferund32.dll";
const char kAbicDecodeExport[] = "IMG_decomp_abic";

std::mutex g_abic_lock;
void *g_abic_library = nullptr;
std::atomic<AbicDecodeFn> g_abic_decode{nullptr};

}  // namespace

int plugin_load_abic() {
  std::lock_guard<std::mutex> hold(g_abic_lock);
  if (g_abic_decode.load() != nullptr) return 0;
  if (g_abic_library == nullptr) g_abic_library = plat_library_open(kAbicLibrary);
  if (g_abic_library == nullptr) return IMG_ERR_ABIC_PLUGIN;
  void *symbol = plat_library_symbol(g_abic_library, kAbicDecodeExport);
  if (symbol == nullptr) {
    plat_library_close(g_abic_library);
    g_abic_library = nullptr;
    return IMG_ERR_ABIC_PLUGIN;
  }
  g_abic_decode.store(reinterpret_cast<AbicDecodeFn>(symbol));
  return 0;
}

AbicDecodeFn plugin_abic_decoder() { return g_abic_decode.load(); }

void plugin_unload_abic() {
  std::lock_guard<std::mutex> hold(g_abic_lock);
  g_abic_decode.store(nullptr);
  if (g_abic_library != nullptr) plat_library_close(g_abic_library);
  g_abic_library = nullptr;
}
