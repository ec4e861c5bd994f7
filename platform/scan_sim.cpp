/*
 * Plays a scanner from a script and records what it is asked. Each device copies the global script
 * when it is made, so later edits reach only later devices; the sheet count is the exception and
 * is read and used up in the global script. Device calls add to one shared log, guarded by the
 * same lock as the sheets. A page is shaped from the requested frame and filled from
 * scan_sim_sample(), which a test can call itself to learn the expected pixels.
 */
#include "platform/scan_sim.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/scan_page.h"

namespace {

// Also guards the sheet count. It is not recursive, so code that holds it must not call
// sheets_left() or take_sheet().
std::mutex g_log_lock;  // pages are scanned on the source's worker thread

// Takes no lock itself; the device methods hold g_log_lock around it.
ScanSimLog &log_unlocked() {
  static ScanSimLog log;
  return log;
}

// Without a list of values the capability is a single value; with one it is an enumeration.
ScanCap value_cap(TW_UINT16 type, std::vector<double> values, double current) {
  ScanCap c;
  c.type = type;
  c.container = values.empty() ? TWON_ONEVALUE : TWON_ENUMERATION;
  c.values = std::move(values);
  c.current = c.initial = current;
  return c;
}

ScanCap range_cap(TW_UINT16 type, double minimum, double maximum, double current) {
  ScanCap c;
  c.type = type;
  c.container = TWON_RANGE;
  c.minimum = minimum;
  c.maximum = maximum;
  c.current = c.initial = current;
  return c;
}

class SimDevice : public ScanDevice {
 public:
  // The copy is made here and not in open(), so the script must be set before the device is made.
  SimDevice() : script_(scan_sim_script()) {}

  bool open() override {
    std::lock_guard<std::mutex> hold(g_log_lock);
    ++log_unlocked().opens;
    return !script_.fails_to_open;
  }
  void close() override {
    std::lock_guard<std::mutex> hold(g_log_lock);
    ++log_unlocked().closes;
  }
  std::string product_name() const override { return "simulated"; }

  void describe(ScanCaps *caps) override {
    ScanCaps &c = *caps;
    c[ICAP_PIXELTYPE] = value_cap(TWTY_UINT16, {TWPT_BW, TWPT_GRAY, TWPT_RGB}, TWPT_BW);
    c[ICAP_BITDEPTH] = value_cap(TWTY_UINT16, {1, 8, 24}, 1);
    c[ICAP_XRESOLUTION] = range_cap(TWTY_FIX32, 50, 1200, 300);
    c[ICAP_YRESOLUTION] = range_cap(TWTY_FIX32, 50, 1200, 300);
    c[ICAP_COMPRESSION] = value_cap(TWTY_UINT16, script_.has_group4 ? std::vector<double>{TWCP_NONE, TWCP_GROUP4}
                                                                   : std::vector<double>{TWCP_NONE},
                                    TWCP_NONE);
    c[CAP_ENABLEDSUIONLY].current = c[CAP_ENABLEDSUIONLY].initial = script_.has_settings_dialog;
    if (script_.centimetres) {
      c[ICAP_UNITS].values = {TWUN_CENTIMETERS};
      c[ICAP_UNITS].current = c[ICAP_UNITS].initial = TWUN_CENTIMETERS;
    }
    if (script_.has_feeder) {
      c[CAP_FEEDERENABLED] = value_cap(TWTY_BOOL, {}, 0);
      c[CAP_FEEDERLOADED] = value_cap(TWTY_BOOL, {}, 0);
      c[CAP_FEEDERLOADED].read_only = true;
      c[CAP_AUTOFEED] = value_cap(TWTY_BOOL, {}, 0);
    }
    c[CAP_DUPLEX] = value_cap(TWTY_UINT16, {}, script_.has_duplex ? TWDX_1PASSDUPLEX : TWDX_NONE);
    c[CAP_DUPLEX].read_only = true;
    if (script_.has_duplex) c[CAP_DUPLEXENABLED] = value_cap(TWTY_BOOL, {}, 0);
    // Runs last so that it can override the entries made above. A capability not in the map is
    // skipped, not added.
    for (const auto &kind : script_.containers) {
      auto it = c.find(kind.first);
      if (it == c.end()) continue;
      it->second.container = kind.second;
      // An enumeration needs items to list: a boolean gets 0 and 1, anything else just its current
      // value.
      if (kind.second == TWON_ENUMERATION && it->second.values.empty())
        it->second.values = it->second.type == TWTY_BOOL ? std::vector<double>{0, 1}
                                                         : std::vector<double>{it->second.current};
    }
  }

  bool on_get(TW_UINT16 cap, ScanCap *entry) override {
    {
      // The lock ends with this inner block because sheets_left() below takes it again and would
      // deadlock. A reading is logged even if the script then makes it fail.
      std::lock_guard<std::mutex> hold(g_log_lock);
      log_unlocked().gets.push_back(cap);
    }
    if (script_.get_fails.count(cap)) return false;
    if (cap == CAP_FEEDERLOADED) entry->current = feeder_on_ && sheets_left() > 0;
    if (cap == CAP_FEEDERENABLED) entry->current = feeder_on_;
    if (cap == CAP_AUTOFEED) entry->current = autofeed_on_;
    return true;
  }

  bool on_set(TW_UINT16 cap, double value) override {
    // A refused value is not logged, unlike a refused reading.
    if (script_.set_fails.count(cap)) return false;
    {
      std::lock_guard<std::mutex> hold(g_log_lock);
      log_unlocked().sets.emplace_back(cap, value);
    }
    // With feeder_stays_off the call succeeds and is logged, yet on_get() goes on reporting false.
    if (cap == CAP_FEEDERENABLED) feeder_on_ = value != 0 && !script_.feeder_stays_off;
    if (cap == CAP_AUTOFEED) autofeed_on_ = value != 0 && !script_.autofeed_stays_off;
    return true;
  }

  bool on_layout(const ScanFrame &frame) override {
    std::lock_guard<std::mutex> hold(g_log_lock);
    log_unlocked().layouts.push_back(frame);
    return true;
  }

  ScanEnableAnswer on_enable(bool show_ui, bool settings_only) override {
    std::lock_guard<std::mutex> hold(g_log_lock);
    log_unlocked().enables.push_back(show_ui);
    // Enabling for settings only cannot lead to a scan, so that answer becomes
    // SCAN_ENABLE_SETTINGS_OK; other scripted answers pass unchanged.
    if (settings_only && script_.enable_answer == SCAN_ENABLE_SCAN) return SCAN_ENABLE_SETTINGS_OK;
    return script_.enable_answer;
  }

  ScanPageStatus scan_page(const ScanRequest &s, ScanPage *page,
                           const std::atomic<bool> &stop) override {
    if (script_.scan_hangs) {
      while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return SCAN_PAGE_STOPPED;
    }
    // Sheets count only while the feeder is on; with it off, pages never run out.
    if (feeder_on_ && !take_sheet()) return SCAN_PAGE_NO_PAPER;
    const int bits = s.pixel_type == TWPT_RGB ? 24 : s.pixel_type == TWPT_GRAY ? 8 : 1;
    // Rounded, since a product such as 8.5 * 300 may fall just under 2550 and would lose a pixel
    // if truncated.
    const int width = int(std::lround((s.frame.right - s.frame.left) * s.x_dpi));
    const int height = int(std::lround((s.frame.bottom - s.frame.top) * s.y_dpi));
    if (!scan_page_shape(page, width, height, bits)) return SCAN_PAGE_FAILED;
    page->x_dpi = s.x_dpi;
    page->y_dpi = s.y_dpi;
    // Uses the count before it is raised, so the first page is number 0.
    draw(page, scanned_);
    std::lock_guard<std::mutex> hold(g_log_lock);
    log_unlocked().pages.push_back(s);
    ++scanned_;
    return SCAN_PAGE_OK;
  }

  bool close_after(int done) override { return done == script_.close_after_page; }

  TW_UINT16 transfer_fault(int index, TW_UINT16 dat) override {
    // Pairs of page index and transfer kind that are not in the map give 0.
    auto it = script_.transfer_faults.find({index, dat});
    return it == script_.transfer_faults.end() ? 0 : it->second;
  }

  TW_UINT32 preferred_memory_size() override { return script_.preferred_memory; }

 private:
  void draw(ScanPage *page, int number) const {
    for (int y = 0; y < page->height; ++y) {
      uint8_t *row = page->rows.data() + size_t(y) * page->stride;
      for (int x = 0; x < page->width; ++x) {
        const uint32_t v = scan_sim_sample(script_.pattern, page->bits, number, x, y);
        if (page->bits == 1) {
          // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Bits are only ever
          // set, which relies on scan_page_shape() giving zeroed rows.
          if (v) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        } else if (page->bits == 8) {
          row[x] = uint8_t(v);
        } else {
          // The sample is 0xRRGGBB, so taking the low byte first stores blue, green, red.
          row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v >> 16);
        }
      }
    }
  }

  // The sheets are the feeder's, not the opening's: they stay used up.
  static int sheets_left() {
    std::lock_guard<std::mutex> hold(g_log_lock);
    return scan_sim_script().feeder_sheets;
  }
  static bool take_sheet() {
    std::lock_guard<std::mutex> hold(g_log_lock);
    if (scan_sim_script().feeder_sheets <= 0) return false;
    --scan_sim_script().feeder_sheets;
    return true;
  }

  const ScanSimScript script_;
  int scanned_ = 0;
  bool feeder_on_ = false, autofeed_on_ = false;
};

}  // namespace

ScanSimScript &scan_sim_script() {
  static ScanSimScript script;
  return script;
}

ScanSimLog &scan_sim_log() { return log_unlocked(); }

// Devices already made keep their own copy of the old script, but see the new sheet count.
void scan_sim_reset() {
  std::lock_guard<std::mutex> hold(g_log_lock);
  scan_sim_script() = ScanSimScript{};
  log_unlocked() = ScanSimLog{};
}

uint32_t scan_sim_sample(ScanSimPattern pattern, int bits, int page, int x, int y) {
  if (pattern == SCAN_SIM_CHECKER) return (x + y) % 2 ? 0 : (bits == 24 ? 0xffffff : 255);
  // For 8 bits, x = 10, y = 5 on page 1 gives 10 + 10 + 16 = 36. For 24 bits, x = 1, y = 2 on page
  // 3 gives 0x010278, the blue being 40 * 3.
  switch (bits) {
    case 1: return (x / 8 + y / 8 + page) % 2 ? 0 : 255;
    case 8: return uint32_t(x + 2 * y + 16 * page) & 255;
    default: return (uint32_t(x & 255) << 16) | (uint32_t(y & 255) << 8) | uint32_t((40 * page) & 255);
  }
}

std::shared_ptr<ScanDevice> scan_sim_make() { return std::make_shared<SimDevice>(); }
