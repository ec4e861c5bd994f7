// The simulated scanner: a device whose behaviour a script sets, for
// programs and tests that need a scanner without hardware. Select it with
// KORVEX_SCAN_SOURCE=simulated; each opening of the source copies the
// script in force, and the device records what it was asked.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/scan_device.h"

enum ScanSimPattern {
  SCAN_SIM_BLOCKS,   // 8-pixel blocks whose phase follows the page number
  SCAN_SIM_CHECKER,  // a one-pixel checkerboard (codes larger than its rows)
};

struct ScanSimScript {
  int feeder_sheets = 3;  // sheets in the feeder (taken from here as they are scanned)
  bool has_feeder = true, has_duplex = false, has_group4 = true;
  bool has_settings_dialog = false;  // CAP_ENABLEDSUIONLY
  ScanSimPattern pattern = SCAN_SIM_BLOCKS;
  ScanEnableAnswer enable_answer = SCAN_ENABLE_SCAN;
  bool scan_hangs = false;         // a page scan never ends until stopped
  bool centimetres = false;        // ICAP_UNITS stays TWUN_CENTIMETERS
  bool feeder_stays_off = false;   // CAP_FEEDERENABLED takes true but stays false
  bool autofeed_stays_off = false; // the same for CAP_AUTOFEED
  std::set<TW_UINT16> get_fails;   // capabilities whose reading fails
  std::set<TW_UINT16> set_fails;   // capabilities whose setting fails
  std::map<TW_UINT16, TW_UINT16> containers;  // what MSG_GET answers, per capability
  int close_after_page = 0;        // asks to be closed after this page (0: never)
  // Answer to a transfer call for a page (index from 0), per transfer kind.
  std::map<std::pair<int, TW_UINT16>, TW_UINT16> transfer_faults;
  TW_UINT32 preferred_memory = 65536;
  bool fails_to_open = false;
};

struct ScanSimLog {
  std::vector<std::pair<TW_UINT16, double>> sets;  // capability values accepted
  std::vector<TW_UINT16> gets;                     // capabilities read
  std::vector<ScanFrame> layouts;                  // frames set
  std::vector<bool> enables;                       // show-dialog flag of every enabling
  std::vector<ScanRequest> pages;                 // settings of every page scanned
  int opens = 0, closes = 0;
};

// The script the next opening takes, and the log of all simulated devices.
ScanSimScript &scan_sim_script();
ScanSimLog &scan_sim_log();
// Back to the default script and an empty log.
void scan_sim_reset();
// Sample of the simulated page `page` (0 = first) at (x, y): 0 or 255 for
// 1 bit, the grey value for 8 bits, red, green, blue packed as 0xRRGGBB
// for 24 bits.
uint32_t scan_sim_sample(ScanSimPattern pattern, int bits, int page, int x, int y);
