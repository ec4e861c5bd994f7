/*
 * Plays the TWAIN source manager inside the process and picks the scanner behind it from the
 * environment. An application opens the manager, receives an id, opens the source and then
 * addresses calls to it; dsm_entry checks these ids and either answers itself or forwards the call
 * to the source. One Manager object holds this state for the whole process. A failing manager call
 * leaves its condition there for a later status call to fetch.
 */
#include "platform/twain_dsm.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/scan_device.h"
#include "platform/twain_source.h"

namespace {

struct Manager {
  bool open = false;
  TW_UINT32 app_id = 0;
  intptr_t parent = 0;
  // Application and source ids come from this one counter. If the first application gets 1 and its
  // source 2, a reopened source gets 3, so calls still carrying 2 are refused.
  TW_UINT32 next_id = 1;
  TW_UINT16 condition = TWCC_SUCCESS;
  bool listed = false;  // MSG_GETFIRST has handed out the one source
  std::unique_ptr<TwainSource> source;
  TW_UINT32 source_id = 0;
  std::string source_name;
};

Manager &manager() {
  static Manager m;
  return m;
}

// Stores the condition and gives the return code in one step, so callers can write `return
// fail(...)`. Successful calls leave an earlier condition in place until it is read.
TW_UINT16 fail(TW_UINT16 condition) {
  manager().condition = condition;
  return TWRC_FAILURE;
}

void copy_name(char *to, const std::string &name) {
  std::memset(to, 0, sizeof(TW_STR32));
  // At most 33 bytes are copied, so in the 34-byte TW_STR32 a longer name is cut and still ends in
  // a zero.
  std::memcpy(to, name.c_str(), name.size() < 33 ? name.size() : 33);
}

// The identity of the source the choice stands for.
void describe_source(TW_IDENTITY *id, TW_UINT32 number, const std::string &product) {
  std::memset(id, 0, sizeof(*id));
  // The number is 0 when the source is only being described; open_source passes the id that later
  // calls must carry.
  id->Id = number;
  id->Version.MajorNum = 1;
  id->Version.Language = TWLG_USA;
  id->Version.Country = TWCY_USA;
  copy_name(id->Version.Info, "1.0");
  id->ProtocolMajor = 1;
  id->ProtocolMinor = 8;
  id->SupportedGroups = DG_CONTROL | DG_IMAGE;
  copy_name(id->Manufacturer, "korvex");
  copy_name(id->ProductFamily, "scanner");
  copy_name(id->ProductName, product);
}

// Opening reads the parent window handle through `data` and writes the new id into the caller's
// identity. That id is what dsm_entry compares on later calls.
TW_UINT16 parent(TW_IDENTITY *origin, TW_UINT16 msg, TW_MEMREF data) {
  Manager &m = manager();
  if (msg == MSG_OPENDSM) {
    if (m.open) return fail(TWCC_SEQERROR);
    if (!data) return fail(TWCC_BADVALUE);
    m.open = true;
    m.parent = *static_cast<intptr_t *>(data);
    m.app_id = m.next_id++;
    origin->Id = m.app_id;
    return TWRC_SUCCESS;
  }
  if (msg == MSG_CLOSEDSM) {
    if (!m.open) return fail(TWCC_SEQERROR);
    // Closing the manager also drops a source still open; its destructor ends the scan and closes
    // the device.
    m.source.reset();
    m.open = false;
    m.app_id = 0;
    return TWRC_SUCCESS;
  }
  return fail(TWCC_BADPROTOCOL);
}

TW_UINT16 open_source(TW_IDENTITY *id) {
  Manager &m = manager();
  if (m.source) return fail(TWCC_SEQERROR);
  // An empty product name accepts the configured source. Otherwise 33 characters are compared, as
  // many as copy_name keeps, so a cut name still matches.
  if (id->ProductName[0] && std::strncmp(id->ProductName, twain_source_choice(), 33) != 0)
    return fail(TWCC_NODS);
  std::shared_ptr<ScanDevice> device = scan_device_make(twain_source_choice());
  if (!device) return fail(TWCC_NODS);
  const TW_UINT32 number = m.next_id++;
  auto source = std::make_unique<TwainSource>(device, number, m.parent);
  // The manager takes the source only after it has opened. On failure the local pointer destroys
  // it and the caller's identity stays unchanged, though the number is used up.
  if (!source->open()) return fail(TWCC_NODS);
  describe_source(id, number, twain_source_choice());
  m.source = std::move(source);
  m.source_id = number;
  return TWRC_SUCCESS;
}

TW_UINT16 identity(TW_UINT16 msg, TW_MEMREF data) {
  Manager &m = manager();
  if (!data) return fail(TWCC_BADVALUE);
  auto *id = static_cast<TW_IDENTITY *>(data);
  switch (msg) {
    // No selection dialog here: the user's choice is the configured source.
    case MSG_GETDEFAULT:
    case MSG_USERSELECT:
      describe_source(id, 0, twain_source_choice());
      return TWRC_SUCCESS;
    case MSG_GETFIRST:
      m.listed = true;
      describe_source(id, 0, twain_source_choice());
      return TWRC_SUCCESS;
    case MSG_GETNEXT:
      // The list has a single entry, so once MSG_GETFIRST has been called, MSG_GETNEXT can only
      // report the end.
      if (!m.listed) return fail(TWCC_SEQERROR);
      return TWRC_ENDOFLIST;
    case MSG_OPENDS: return open_source(id);
    case MSG_CLOSEDS:
      if (!m.source || id->Id != m.source_id) return fail(TWCC_NODS);
      m.source.reset();
      return TWRC_SUCCESS;
    default: return fail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 dsm_entry(TW_IDENTITY *origin, TW_IDENTITY *dest, TW_UINT32 group, TW_UINT16 dat,
                    TW_UINT16 msg, TW_MEMREF data) {
  Manager &m = manager();
  if (!origin) return fail(TWCC_BADVALUE);
  // Handled before the id check, because an application has no id until MSG_OPENDSM gives it one.
  if (group == DG_CONTROL && dat == DAT_PARENT) return parent(origin, msg, data);
  if (!m.open || origin->Id != m.app_id) return fail(TWCC_SEQERROR);
  if (!dest) {
    if (group == DG_CONTROL && dat == DAT_IDENTITY) return identity(msg, data);
    if (group == DG_CONTROL && dat == DAT_STATUS && data) {
      static_cast<TW_STATUS *>(data)->ConditionCode = m.condition;
      // A condition is reported once; a second status call in a row gets success.
      m.condition = TWCC_SUCCESS;
      return TWRC_SUCCESS;
    }
    return fail(TWCC_BADPROTOCOL);
  }
  if (!m.source || dest->Id != m.source_id) return fail(TWCC_BADDEST);
  // The source keeps a condition of its own, so a status call with a destination reports that one
  // and not the manager's.
  return m.source->entry(group, dat, msg, data);
}

}  // namespace

// The environment is read on each call, so a change counts from the next lookup on; a source
// already open keeps its device.
const char *twain_source_choice() {
  const char *choice = std::getenv("KORVEX_SCAN_SOURCE");
  return choice && *choice ? choice : "sane";
}

DSMENTRYPROC twain_manager_entry() {
  const std::string choice = twain_source_choice();
  if (choice == "simulated") return dsm_entry;
  // `rfind` with position 0 tests whether the name starts with the prefix. Any other name, "none"
  // included, falls through to null.
  if ((choice == "sane" || choice.rfind("sane:", 0) == 0) && scan_sane_available())
    return dsm_entry;
  return nullptr;
}

unsigned scan_wait_limit_ms() {
  const char *text = std::getenv("KORVEX_SCAN_TIMEOUT_MS");
  if (text && *text) {
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    // Takes a plain decimal number from 1 to 86400000 ms (24 hours). Zero, a larger number or
    // trailing text such as "500ms" gives the default of two minutes.
    if (end && !*end && v > 0 && v <= 86400000UL) return unsigned(v);
  }
  return 120000;
}

std::shared_ptr<ScanDevice> scan_sim_make();

// Gives null for a name it does not know, which open_source reports as no source. For "sane:abc"
// the device name passed on is "abc".
std::shared_ptr<ScanDevice> scan_device_make(const std::string &name) {
  if (name == "simulated") return scan_sim_make();
  if (name == "sane") return scan_sane_make("");
  if (name.rfind("sane:", 0) == 0) return scan_sane_make(name.substr(5));
  return nullptr;
}
