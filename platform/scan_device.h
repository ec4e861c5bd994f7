// A scanner behind the library's source manager. The manager's source
// (twain_source.cpp) speaks the protocol: states, capabilities, events and
// transfers. A device only says which capabilities it has, accepts or
// refuses values, and scans pages. Two devices exist: the scripted
// simulated scanner (scan_sim.h) and SANE scanners (scan_sane.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/twain.h"

// One capability as the source keeps it. Values are held as doubles and
// written to containers in the capability's item type.
struct ScanCap {
  TW_UINT16 type = TWTY_UINT16;
  // What MSG_GET answers: TWON_ONEVALUE, TWON_ENUMERATION (values),
  // TWON_RANGE (minimum, maximum, step) or TWON_ARRAY (values).
  TW_UINT16 container = TWON_ONEVALUE;
  std::vector<double> values;  // allowed values; empty: any (or the range)
  double minimum = 0, maximum = 0, step = 1;
  double current = 0, initial = 0;
  bool read_only = false;
};
using ScanCaps = std::map<TW_UINT16, ScanCap>;

// The scan frame in inches.
struct ScanFrame {
  double left = 0, top = 0, right = 8.5, bottom = 11.0;
};

// What a page is scanned with: the capabilities' current values.
struct ScanRequest {
  int pixel_type = TWPT_BW;  // TWPT_BW, TWPT_GRAY, TWPT_RGB
  int bit_depth = 1;
  double x_dpi = 300, y_dpi = 300;
  ScanFrame frame;
  bool feeder = false, duplex = false;
};

// A scanned page: rows as a packed bitmap holds them, top row first, each
// row `stride` bytes (a multiple of 4). 1 bit: most significant bit first,
// a set bit white; 8 bits: grey; 24 bits: blue, green, red.
struct ScanPage {
  int width = 0, height = 0, bits = 0;
  double x_dpi = 0, y_dpi = 0;
  int stride = 0;
  std::vector<uint8_t> rows;
};

enum ScanPageStatus { SCAN_PAGE_OK, SCAN_PAGE_NO_PAPER, SCAN_PAGE_STOPPED, SCAN_PAGE_FAILED };

// What a source does once it is enabled.
enum ScanEnableAnswer {
  SCAN_ENABLE_SCAN,         // scans the first page and reports it ready
  SCAN_ENABLE_USER_CANCEL,  // the user cancels: the source asks to be closed
  SCAN_ENABLE_SETTINGS_OK,  // (settings dialog only) the user closes it with OK
  SCAN_ENABLE_SILENT,       // never answers
};

class ScanDevice {
 public:
  virtual ~ScanDevice() = default;
  // Opens the device: false when it cannot be had.
  virtual bool open() = 0;
  virtual void close() = 0;
  virtual std::string product_name() const = 0;
  // The capabilities the device has, with their first values.
  virtual void describe(ScanCaps *caps) = 0;
  // A capability is read: false fails the reading. The entry may be
  // brought up to date.
  virtual bool on_get(TW_UINT16 cap, ScanCap *entry) { return true; }
  // A value checked against the entry is about to be stored: false refuses it.
  virtual bool on_set(TW_UINT16 cap, double value) { return true; }
  // The frame is set: false refuses it.
  virtual bool on_layout(const ScanFrame &frame) { return true; }
  // The device's own frame, where it has one (the frame until one is set).
  virtual bool current_frame(ScanFrame *frame) { return false; }
  virtual ScanEnableAnswer on_enable(bool show_ui, bool settings_only) = 0;
  // Scans one page (on a worker thread). `stop` is raised when the scan is
  // to end early; abort() is called then too, from another thread.
  virtual ScanPageStatus scan_page(const ScanRequest &settings, ScanPage *page,
                                   const std::atomic<bool> &stop) = 0;
  virtual void abort() {}
  // After the transfer of page `done` (1 = first) has ended: true when the
  // source asks to be closed instead of going on.
  virtual bool close_after(int done) { return false; }
  // Scripted answer to a transfer call for page `index` (0 = first) in place
  // of the transfer; 0 for none.
  virtual TW_UINT16 transfer_fault(int index, TW_UINT16 dat) { return 0; }
  // The preferred size of memory transfer buffers.
  virtual TW_UINT32 preferred_memory_size() { return 65536; }
};

// The device a source name stands for, or null when there is none. Names:
// "simulated", "sane" (the first SANE device), "sane:<device name>".
std::shared_ptr<ScanDevice> scan_device_make(const std::string &name);
// The SANE device; null when the SANE library cannot be loaded.
std::shared_ptr<ScanDevice> scan_sane_make(const std::string &device);
// Whether the SANE library can be loaded.
bool scan_sane_available();
// Longest wait for a source, in milliseconds: KORVEX_SCAN_TIMEOUT_MS, else
// two minutes.
unsigned scan_wait_limit_ms();
