// The process-wide status-bar callback through which long decodes, saves and
// conversions report progress.
#include <atomic>

#include "core/decode_frame.h"
#include "core/memory.h"

namespace {

std::atomic<IMG_StatusBarFn> g_callback{nullptr};
std::atomic<intptr_t> g_user{0};
std::atomic<bool> g_on{false};

}  // namespace

int IMG_set_statusbar(intptr_t user, IMG_StatusBarFn callback, int on) {
  if (on) {
    g_callback.store(callback);
    g_user.store(user);
    g_on.store(true);
  } else {
    g_on.store(false);
  }
  return 0;
}

bool statusbar_is_on() { return g_on.load() && g_callback.load() != nullptr; }

int statusbar_report(int count) {
  if (!g_on.load()) return 0;
  IMG_StatusBarFn callback = g_callback.load();
  return callback ? callback(g_user.load(), count) : 0;
}

StatusBarPause::StatusBarPause() : was_on_(g_on.exchange(false)) {}

StatusBarPause::~StatusBarPause() {
  if (was_on_) g_on.store(true);
}

int row_store_progress(const uint8_t *row, uint8_t *buffer, int r, int length, int value) {
  int answer = statusbar_report(value);
  if (answer < 0) return answer;
  if (r < 0 || length < 0) return IMG_ERR_IO_FAULT;
  return mem_copy_guarded(buffer + int64_t(r) * length, row, static_cast<size_t>(length));
}
