// The library's own TWAIN source manager. Linux has no manager library, so
// the scan exports call this one's entry. Which scanner it offers is chosen
// by KORVEX_SCAN_SOURCE:
//   unset, "" or "sane"   the first SANE device
//   "sane:<device>"       that SANE device (as `scanimage -L` names it)
//   "simulated"           the scripted simulated scanner (scan_sim.h)
//   "none"                no scanner: the manager cannot be had
#pragma once

#include "platform/twain.h"

// The manager's entry, or null when no manager can be had (scanning is
// switched off, or the SANE library is missing for a SANE choice).
DSMENTRYPROC twain_manager_entry();
// The source name in force (KORVEX_SCAN_SOURCE with the default applied).
const char *twain_source_choice();
