// The process's screen context.
#include "platform/gdi_ddb.h"

#include <mutex>

namespace {

// Keeps one lazily made screen context under a lock; changing the capabilities deletes it, so that
// the next request builds one from the new values.
std::mutex g_lock;
PlatDeviceCaps g_caps;
PlatDc *g_screen = nullptr;

}  // namespace

PlatDc *plat_screen_dc() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_screen) g_screen = plat_dc_create(PLAT_DC_SCREEN, g_caps);
  return g_screen;
}

void plat_set_screen_caps(const PlatDeviceCaps &caps) {
  std::lock_guard<std::mutex> hold(g_lock);
  plat_dc_delete(g_screen);
  g_screen = nullptr;
  g_caps = caps;
}
