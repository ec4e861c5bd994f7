/*
 * Keeps one TWAIN connection and steps it through its states: manager loaded and opened, source
 * opened, capabilities negotiated, source enabled. Each step works on the shared TwainSession, and
 * calls to the manager and the source pass through twain_call, which needs the entry point stored
 * by twain_open_manager. The parent window must be in the session before the manager is opened,
 * and the scan settings before the source is enabled without its dialog. twain_shutdown leaves the
 * states in reverse, guided by three flags.
 */
#include "imaging/scan/scan_session.h"

#include <cstring>

#include "platform/platform.h"
#include "platform/twain_container.h"
#include "platform/twain_dsm.h"

TwainSession &twain_session() {
  static TwainSession session;
  return session;
}

namespace {

void copy_text(char *to, const char *text) {
  std::memset(to, 0, sizeof(TW_STR32));
  std::strncpy(to, text, sizeof(TW_STR32) - 1);
}

// Id stays 0 here: the manager assigns it while opening, and twain_open_manager takes an Id that
// is still 0 as a refusal.
void fill_app_identity(TW_IDENTITY *id) {
  std::memset(id, 0, sizeof(*id));
  id->Version.MajorNum = 1;
  id->Version.MinorNum = 0;
  id->Version.Language = TWLG_USA;
  id->Version.Country = TWCY_USA;
  copy_text(id->Version.Info, "Version 8.0");
  id->ProtocolMajor = 1;
  id->ProtocolMinor = 8;
  id->SupportedGroups = DG_CONTROL | DG_IMAGE;
  copy_text(id->Manufacturer, "Corvane");
  copy_text(id->ProductFamily, "Dynamic Link Library");
  copy_text(id->ProductName, "Windows TWAIN 32-bit Application");
}

}  // namespace

TW_UINT16 twain_call(TW_IDENTITY *dest, TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg,
                     TW_MEMREF data) {
  TwainSession &s = twain_session();
  if (!s.entry) return TWRC_FAILURE;
  return s.entry(&s.app, dest, group, dat, msg, data);
}

TW_UINT16 twain_source_call(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  return twain_call(&twain_session().source, group, dat, msg, data);
}

int twain_open_manager() {
  TwainSession &s = twain_session();
  if (s.manager_open) return 1;
  fill_app_identity(&s.app);
  s.entry = twain_manager_entry();
  if (!s.entry) return IMG_ERR_SCAN_NO_MANAGER;
  const TW_UINT16 rc = twain_call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &s.parent);
  if (rc != TWRC_SUCCESS || s.app.Id == 0) {
    s.manager_open = false;
    return IMG_ERR_SCAN_REFUSED;
  }
  s.manager_open = true;
  return 1;
}

void twain_close_manager() {
  TwainSession &s = twain_session();
  // Has to go out before entry is cleared, since twain_call would otherwise fail without reaching
  // the manager.
  twain_call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &s.parent);
  s.manager_open = false;
  s.entry = nullptr;
}

int twain_open_source() {
  TwainSession &s = twain_session();
  if (s.source_open) return 1;
  // A zero Id with a blank product name asks a TWAIN manager for its default source, so nothing of
  // a source opened earlier carries over.
  s.source.Id = 0;
  std::memset(s.source.ProductName, 0, sizeof s.source.ProductName);
  if (twain_call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &s.source) != TWRC_SUCCESS)
    return IMG_ERR_SCAN_REFUSED;
  s.source_open = true;
  return 1;
}

void twain_close_source() {
  TwainSession &s = twain_session();
  twain_call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &s.source);
  s.source_open = false;
}

void twain_disable_source() {
  TwainSession &s = twain_session();
  if (s.source_open) {
    TW_USERINTERFACE ui{};
    ui.ShowUI = 0;
    ui.hParent = reinterpret_cast<TW_HANDLE>(s.parent);
    twain_source_call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  }
  s.acquiring = false;
}

void twain_shutdown() {
  TwainSession &s = twain_session();
  // TWAIN expects this order: disable, close the source, close the manager. Each step clears its
  // own flag, so a repeated call does nothing.
  if (s.acquiring) twain_disable_source();
  if (s.source_open) twain_close_source();
  if (s.manager_open) twain_close_manager();
}

bool twain_cap_read(TW_UINT16 cap, TW_UINT16 msg, TW_UINT16 container, double *value,
                    uint32_t *bits, TW_UINT16 *rc_out) {
  TW_CAPABILITY c{};
  c.Cap = cap;
  c.ConType = container;
  const TW_UINT16 rc = twain_source_call(DG_CONTROL, DAT_CAPABILITY, msg, &c);
  if (rc_out) *rc_out = rc;
  // The application owns a returned container, so it is released on failure as well. *value stays
  // untouched then, while rc_out has already been set.
  if (rc != TWRC_SUCCESS || !c.hContainer) {
    plat_global_free(c.hContainer);
    return false;
  }
  TwainContainerView view;
  // Passes on c.ConType, not the requested container, because the source may answer with another
  // kind.
  const bool ok = twain_container_read(c.hContainer, c.ConType, &view);
  plat_global_free(c.hContainer);
  if (!ok) return false;
  *value = view.current;
  if (bits) *bits = view.current_bits;
  return true;
}

bool twain_cap_write(TW_UINT16 cap, TW_UINT16 type, double value) {
  TW_CAPABILITY c{};
  c.Cap = cap;
  c.ConType = TWON_ONEVALUE;
  c.hContainer = twain_onevalue_make(type, value);
  if (!c.hContainer) return false;
  const TW_UINT16 rc = twain_source_call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
  plat_global_free(c.hContainer);
  // Only plain success counts: TWRC_CHECKSTATUS, TWAIN's answer for a value the source adjusted,
  // gives false.
  return rc == TWRC_SUCCESS;
}

namespace {

bool cap_get(TW_UINT16 cap, double *value) {
  return twain_cap_read(cap, MSG_GET, TWON_ONEVALUE, value);
}

// Switches the feeder on: 0, or IMG_ERR_SCAN_FEEDER / IMG_ERR_SCAN_AUTOFEED.
int switch_feeder_on() {
  double v = 0;
  if (!cap_get(CAP_FEEDERENABLED, &v)) return IMG_ERR_SCAN_FEEDER;
  if (v != 0) return 0;
  if (!twain_cap_write(CAP_FEEDERENABLED, TWTY_BOOL, 1) || !cap_get(CAP_FEEDERENABLED, &v))
    return IMG_ERR_SCAN_FEEDER;
  if (v == 0) return 0;
  if (!cap_get(CAP_AUTOFEED, &v)) return IMG_ERR_SCAN_AUTOFEED;
  if (v != 0) return 0;
  // The value is read back after the write, so a source that accepts the call but leaves automatic
  // feeding off is reported.
  if (!twain_cap_write(CAP_AUTOFEED, TWTY_BOOL, 1) || !cap_get(CAP_AUTOFEED, &v))
    return IMG_ERR_SCAN_AUTOFEED;
  return v != 0 ? 0 : IMG_ERR_SCAN_AUTOFEED;
}

}  // namespace

int twain_set_feeder_caps(bool feeder, bool duplex, bool compressed) {
  double v = 0;
  if (!feeder) {
    if (cap_get(CAP_FEEDERENABLED, &v) && v != 0) twain_cap_write(CAP_FEEDERENABLED, TWTY_BOOL, 0);
    return 0;
  }
  if (cap_get(ICAP_COMPRESSION, &v))
    twain_cap_write(ICAP_COMPRESSION, TWTY_UINT16, compressed ? TWCP_GROUP4 : TWCP_NONE);
  if (compressed && cap_get(CAP_DUPLEX, &v)) twain_cap_write(CAP_DUPLEXENABLED, TWTY_BOOL, duplex);
  return switch_feeder_on();
}

bool twain_feeder_loaded() {
  double v = 0;
  return twain_cap_read(CAP_FEEDERLOADED, MSG_GETCURRENT, TWON_ONEVALUE, &v) && v != 0;
}

void twain_set_image_caps() {
  const ScanSettings &st = twain_session().settings;
  // Any depth other than 24 or 8 selects the bilevel pixel type. The type goes first because TWAIN
  // ties the bit depth to it.
  const int type = st.bits == 24 ? TWPT_RGB : st.bits == 8 ? TWPT_GRAY : TWPT_BW;
  twain_cap_write(ICAP_PIXELTYPE, TWTY_UINT16, type);
  twain_cap_write(ICAP_BITDEPTH, TWTY_UINT16, st.bits);
  // Units go before the resolutions and the frame, which are both taken in the current units: 8.5
  // inches at 300 dpi give 2550 columns. Refusals are ignored, leaving the source's own value.
  twain_cap_write(ICAP_UNITS, TWTY_UINT16, TWUN_INCHES);
  twain_cap_write(ICAP_XRESOLUTION, TWTY_UINT16, st.x_resolution);
  twain_cap_write(ICAP_YRESOLUTION, TWTY_UINT16, st.y_resolution);
  TW_IMAGELAYOUT layout{};
  layout.Frame.Left = twain_fix32(st.left);
  layout.Frame.Top = twain_fix32(st.top);
  layout.Frame.Right = twain_fix32(st.right);
  layout.Frame.Bottom = twain_fix32(st.bottom);
  twain_source_call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
}

int twain_enable_source(bool show_dialog, bool feeder, bool duplex, bool compressed) {
  TwainSession &s = twain_session();
  if (!s.source_open) return 0;
  const int rc = twain_set_feeder_caps(feeder, duplex, compressed);
  if (rc < 0) return rc;
  if (feeder && !twain_feeder_loaded()) return IMG_ERR_SCAN_NO_PAPER;
  if (!show_dialog) twain_set_image_caps();
  s.ui.ShowUI = show_dialog;
  s.ui.ModalUI = 0;
  s.ui.hParent = reinterpret_cast<TW_HANDLE>(s.parent);
  const TW_UINT16 answer = twain_source_call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &s.ui);
  // Set whatever the answer was, so that twain_shutdown sends MSG_DISABLEDS after a refusal too.
  s.acquiring = true;
  return answer == TWRC_SUCCESS ? 1 : IMG_ERR_SCAN_REFUSED;
}
