// Small operating-system wrappers used across the core.
#include "imaging/platform/platform_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/plugin_abic.h"
#include "korvex.h"

namespace {

const char kSlotTableMutex[] = "Vornlib_mutex";
const int kDateTextSize = 48;

}  // namespace

int close_handle(intptr_t handle) { return plat_close_handle(handle); }

int file_delete(const char *path) {
  if (path == nullptr) return -1;
  return plat_file_delete(path) == 0 ? 0 : -1;
}

int file_delete_w(const wchar_t *path) {
  std::string utf8;
  if (path == nullptr || !plat_wide_to_utf8(path, &utf8)) return -1;
  return file_delete(utf8.c_str());
}

int slot_table_unlock() {
  PlatMutex *mutex = plat_mutex_open(kSlotTableMutex);
  if (mutex == nullptr) return -1;
  const int released = plat_mutex_release(mutex);
  return released != 0 ? released : -1;
}

int64_t clock_ms_at(const PlatSystemTime &t) {
  const int64_t seconds = int64_t(t.day) * 86400 + int64_t(t.hour) * 3600 +
                          int64_t(t.minute) * 60 + int64_t(t.second);
  return seconds * 1000 + t.milliseconds;
}

int64_t clock_ms() {
  PlatSystemTime now{};
  plat_local_time(&now);
  return clock_ms_at(now);
}

void pdf_format_dates(char *creation, char *modification, char *xmp, char *plain) {
  PlatSystemTime now{};
  plat_local_time(&now);
  pdf_format_dates_at(now, plat_timezone_bias_minutes(), creation, modification, xmp, plain);
}

void pdf_format_dates_at(const PlatSystemTime &t, int bias_minutes, char *creation,
                         char *modification, char *xmp, char *plain) {
  // West of UTC the bias is positive and the zone is written with '-';
  // half-hour zones lose their minutes.
  const int hours = bias_minutes / 60;
  const char sign = hours > 0 ? '-' : '+';
  const int zone = std::abs(hours);
  if (creation != nullptr) {
    snprintf(creation, kDateTextSize, "/CreationDate(D:%d%02d%02d%02d%02d%02d%c%02d'00')", t.year,
             t.month, t.day, t.hour, t.minute, t.second, sign, zone);
  }
  if (modification != nullptr) {
    snprintf(modification, kDateTextSize, "/ModDate(D:%d%02d%02d%02d%02d%02d%c%02d'00')", t.year,
             t.month, t.day, t.hour, t.minute, t.second, sign, zone);
  }
  if (xmp != nullptr) {
    snprintf(xmp, kDateTextSize, "%d-%02d-%02dT%02d:%02d:%02d%c%02d:00", t.year, t.month, t.day,
             t.hour, t.minute, t.second, sign, zone);
  }
  if (plain != nullptr) {
    snprintf(plain, kDateTextSize, "(D:%d%02d%02d%02d%02d%02d%c%02d'00'", t.year, t.month, t.day,
             t.hour, t.minute, t.second, sign, zone);
  }
}

int window_client_rect(const PlatWindow *window, PlatRect *rect) {
  if (window != nullptr && rect != nullptr) plat_get_client_rect(window, rect);
  return 0;
}

int plugin_decode_abic(void *stream, int width, int rows, int kind, uint8_t *buffer,
                       AbicReadFn read, AbicSeekFn seek) {
  if (plugin_load_abic() != 0) return IMG_ERR_ABIC_PLUGIN;
  const AbicDecodeFn decode = plugin_abic_decoder();
  if (decode == nullptr) return IMG_ERR_ABIC_PLUGIN;
  return decode(stream, width, rows, kind, buffer, seek, read);
}
