// The scan exports: each opens the manager and the source, enables it and
// waits in a message loop until the source's events have driven the
// transfers.
#include <cstring>
#include <functional>

#include "core/decode_frame.h"
#include "imaging/scan/scan_session.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/scan_device.h"

namespace {

constexpr unsigned kSliceMs = 50;

using Action = std::function<int()>;

// Hands a message to the source: true when it was the source's own event.
bool event_filter(PlatMessage *message, const Action &action) {
  TwainSession &s = twain_session();
  if (!s.source_open) return false;
  TW_EVENT event{};
  event.pEvent = message;
  if (twain_source_call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) != TWRC_DSEVENT)
    return false;
  if (event.TWMessage == MSG_XFERREADY) s.result = action();
  else if (event.TWMessage == MSG_CLOSEDSREQ || event.TWMessage == MSG_CLOSEDSOK)
    twain_disable_source();
  return true;
}

// Runs while the source is enabled and `go_on` holds. A source that stays
// silent for the wait limit is disabled (the result stays as it is); a
// negative answer of the status callback ends the wait and becomes the
// result.
void message_loop(const Action &action, const std::function<bool()> &go_on) {
  TwainSession &s = twain_session();
  const uint32_t limit = scan_wait_limit_ms();
  uint32_t since = plat_tick_count();
  while (s.acquiring && go_on()) {
    PlatMessage message;
    if (plat_get_message(&message, kSliceMs)) {
      // Messages of other windows have no window procedure here to go to.
      if (event_filter(&message, action)) since = plat_tick_count();
      continue;
    }
    const int answer = statusbar_report(0);
    if (answer < 0) {
      s.result = answer;
      twain_disable_source();
    } else if (plat_tick_count() - since >= limit) {
      twain_disable_source();
    }
  }
}

bool always() { return true; }
bool nothing_yet() { return twain_session().result == IMG_ERR_SCAN_NOTHING; }

// Opens the manager and the source: 1, or the manager's code, or
// IMG_ERR_SCAN_REFUSED when the source cannot be opened (all shut down).
int open_connection(intptr_t window) {
  twain_session().parent = window;
  const int rc = twain_open_manager();
  if (rc < 0) {
    twain_shutdown();
    return rc;
  }
  if (twain_open_source() < 0) {
    twain_shutdown();
    return IMG_ERR_SCAN_REFUSED;
  }
  return 1;
}

int acquire_feeder(intptr_t window, int show_dialog, bool duplex, bool fast) {
  TwainSession &s = twain_session();
  if (s.manager_open && s.source_open && s.acquiring) {
    s.parent = window;
    return fast ? twain_feeder_next_fast() : twain_feeder_next();
  }
  const int rc = open_connection(window);
  if (rc < 0) return rc;
  const int enabled = twain_enable_source(show_dialog != 0, true, duplex, fast);
  if (enabled <= 0) {
    twain_shutdown();
    return enabled < 0 ? enabled : IMG_ERR_SCAN_REFUSED;
  }
  s.result = IMG_ERR_SCAN_NOTHING;
  message_loop(fast ? Action(twain_feeder_next_fast) : Action(twain_feeder_next), nothing_yet);
  if (s.result != IMG_ERR_SCAN_NOTHING) return s.result;
  twain_shutdown();
  return IMG_ERR_SCAN_NOTHING;
}

int scan_pages(intptr_t window, const char *name, int format, int show_dialog, bool duplex,
               bool fast) {
  TwainSession &s = twain_session();
  const int rc = open_connection(window);
  if (rc < 0) return rc;
  const int enabled = twain_enable_source(show_dialog != 0, true, duplex, fast);
  if (enabled < 0) {
    twain_shutdown();
    return IMG_ERR_SCAN_REFUSED;
  }
  if (enabled == 0) return IMG_ERR_SCAN_NOTHING;
  s.result = IMG_ERR_SCAN_NOTHING;
  const std::string kept = name ? name : "";
  const char *target = name ? kept.c_str() : nullptr;
  message_loop([target, format] { return twain_save_pages(target, format); }, always);
  twain_shutdown();
  return s.result;
}

}  // namespace

extern "C" {

KORV_API int IMG_scan_acquire(intptr_t window, int show_dialog) {
  TwainSession &s = twain_session();
  const int rc = open_connection(window);
  if (rc < 0) return rc;
  if (twain_enable_source(show_dialog != 0, false, false, false) <= 0) {
    twain_shutdown();
    return IMG_ERR_SCAN_REFUSED;
  }
  s.result = IMG_ERR_SCAN_NOTHING;
  message_loop(twain_acquire_one, always);
  twain_shutdown();
  return s.result;
}

KORV_API int IMG_scan_acquire_feeder(intptr_t window, int show_dialog) {
  return acquire_feeder(window, show_dialog, false, false);
}

KORV_API int IMG_scan_acquire_feeder_fast(intptr_t window, int show_dialog, int duplex) {
  return acquire_feeder(window, show_dialog, duplex != 0, true);
}

KORV_API int IMG_scan_feeder_close(void) {
  twain_shutdown();
  return 0;
}

KORV_API int IMG_scan_pages(intptr_t window, const char *name, int format, int show_dialog) {
  return scan_pages(window, name, format, show_dialog, false, false);
}

KORV_API int IMG_scan_pages_fast(intptr_t window, const char *name, int format, int show_dialog,
                                 int duplex) {
  return scan_pages(window, name, format, show_dialog, duplex != 0, true);
}

KORV_API int IMG_scan_get_cap(intptr_t window, int capability) {
  if (open_connection(window) < 0) return IMG_ERR_SCAN_REFUSED;
  double value = 0;
  uint32_t bits = 0;
  TW_UINT16 rc = TWRC_FAILURE;
  if (twain_cap_read(TW_UINT16(capability), MSG_GETCURRENT, TWON_ONEVALUE, &value, &bits, &rc))
    return int(bits);
  // A call that succeeded without a container reads as 0.
  return rc == TWRC_SUCCESS ? 0 : IMG_ERR_UNAVAILABLE;
}

KORV_API int IMG_scan_set_cap(intptr_t window, int capability, int value) {
  if (open_connection(window) < 0) return IMG_ERR_SCAN_REFUSED;
  return twain_cap_write(TW_UINT16(capability), TWTY_UINT16, uint16_t(value)) ? 0
                                                                             : IMG_ERR_UNAVAILABLE;
}

KORV_API int IMG_scan_set_caps(const ScanSettings *settings) {
  if (settings) twain_session().settings = *settings;
  return 0;
}

KORV_API int IMG_scan_open_source(intptr_t window) {
  TwainSession &s = twain_session();
  s.parent = window;
  const int rc = twain_open_manager();
  if (rc < 0) {
    twain_shutdown();
    return rc;
  }
  TW_IDENTITY chosen{};
  twain_call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &chosen);
  if (twain_call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen) == TWRC_SUCCESS)
    s.source = chosen;
  twain_shutdown();
  return 0;
}

KORV_API int IMG_scan_setup(intptr_t window) {
  TwainSession &s = twain_session();
  if (open_connection(window) < 0) return IMG_ERR_SCAN_REFUSED;
  double settings_only = 0;
  if (!twain_cap_read(CAP_ENABLEDSUIONLY, MSG_GET, TWON_DONTCARE16, &settings_only)) {
    twain_shutdown();
    return IMG_ERR_SCAN_REFUSED;
  }
  if (settings_only == 0) {
    twain_shutdown();
    return IMG_ERR_UNAVAILABLE;
  }
  if (s.acquiring) twain_disable_source();
  s.ui.ShowUI = 1;
  s.ui.ModalUI = 0;
  s.ui.hParent = reinterpret_cast<TW_HANDLE>(s.parent);
  if (twain_source_call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &s.ui) != TWRC_SUCCESS) {
    twain_shutdown();
    return IMG_ERR_SCAN_REFUSED;
  }
  s.acquiring = true;
  s.result = IMG_ERR_SCAN_NOTHING;
  message_loop(twain_acquire_one, nothing_yet);
  twain_shutdown();
  return 0;
}

}  // extern "C"
