// The process-wide settings record and its readers.
#include "core/settings.h"

#include <cstring>

ProcessSettings &process_settings() {
  static ProcessSettings settings;
  return settings;
}

size_t settings_copy_text(char *dst, size_t size, const char *src) {
  if (!dst || size == 0) return 0;
  size_t n = 0;
  if (src) {
    while (n + 1 < size && src[n] != '\0') ++n;
    std::memcpy(dst, src, n);
  }
  dst[n] = '\0';
  return n;
}

const char *bitmap_name_text() { return process_settings().bitmap_name; }

const char *bitmap_date_text() { return process_settings().bitmap_date; }

bool display_hook_get(IMG_DisplayHook *hook, intptr_t *user) {
  const ProcessSettings &s = process_settings();
  if (!s.display_hook) return false;
  if (hook) *hook = s.display_hook;
  if (user) *user = s.display_hook_user;
  return true;
}
