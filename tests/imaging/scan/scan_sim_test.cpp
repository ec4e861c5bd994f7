// The scan exports over the simulated scanner: what they negotiate, the
// pages they deliver, and how they end when the source cancels, closes,
// runs out of paper or never answers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "imaging/scan/scan_session.h"
#include "korvex.h"
#include "platform/scan_sim.h"
#include "tests/imaging/geometry/pixel_slots.h"
#include "tests/platform/platform_test_util.h"

namespace {

class ScanSim : public ::testing::Test {
 protected:
  void SetUp() override {
    IMG_scan_feeder_close();
    scan_sim_reset();
    setenv("KORVEX_SCAN_SOURCE", "simulated", 1);
    setenv("KORVEX_SCAN_TIMEOUT_MS", "3000", 1);
    use({1, 0, 0, 1.0, 0.5, 100, 100});
  }
  void TearDown() override {
    IMG_scan_feeder_close();
    IMG_set_statusbar(0, nullptr, 0);
  }
  void use(ScanSettings s) {
    settings_ = s;
    IMG_scan_set_caps(&s);
  }
  ScanSimScript &script() { return scan_sim_script(); }
  const ScanSimLog &log() { return scan_sim_log(); }

  // The last value set for a capability, -1 when it was never set.
  double last_set(TW_UINT16 cap) {
    double v = -1;
    for (const auto &s : log().sets)
      if (s.first == cap) v = s.second;
    return v;
  }

  // The slot holds page `page` of the pattern at the settings' size.
  void expect_page(int slot, int bits, int page, ScanSimPattern pattern = SCAN_SIM_BLOCKS) {
    ASSERT_GE(slot, 0);
    int w = 0, h = 0, b = 0;
    IMG_bitmap_info(slot, &w, &h, &b);
    ASSERT_EQ(w, int((settings_.right - settings_.left) * settings_.x_resolution + 0.5));
    ASSERT_EQ(h, int((settings_.bottom - settings_.top) * settings_.y_resolution + 0.5));
    ASSERT_EQ(b, bits);
    const std::vector<uint8_t> rgb = pixtest::slot_rgb(slot);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t v = scan_sim_sample(pattern, bits, page, x, y);
        const uint8_t *p = &rgb[3 * (size_t(y) * w + x)];
        const uint32_t got = bits == 24 ? uint32_t(p[0]) << 16 | p[1] << 8 | p[2] : p[0];
        wrong += got != v;
      }
    EXPECT_EQ(wrong, 0) << "page " << page;
  }

  ScanSettings settings_{};
};

// One page at each depth: the settings reach the source as the capability
// values and frame they stand for, and the slot holds what it scanned.
TEST_F(ScanSim, AcquireNegotiatesTheSettingsAndDeliversThePage) {
  for (int bits : {1, 8, 24}) {
    scan_sim_reset();
    use({bits, 0.25, 0.5, 1.25, 1.0, 120, 60});
    const int slot = IMG_scan_acquire(0, 0);
    expect_page(slot, bits, 0);
    const double type = bits == 24 ? TWPT_RGB : bits == 8 ? TWPT_GRAY : TWPT_BW;
    EXPECT_EQ(last_set(ICAP_PIXELTYPE), type);
    EXPECT_EQ(last_set(ICAP_BITDEPTH), bits);
    EXPECT_EQ(last_set(ICAP_UNITS), TWUN_INCHES);
    EXPECT_EQ(last_set(ICAP_XRESOLUTION), 120);
    EXPECT_EQ(last_set(ICAP_YRESOLUTION), 60);
    EXPECT_EQ(last_set(CAP_FEEDERENABLED), -1);  // read, found off, left alone
    ASSERT_EQ(log().layouts.size(), 1u);
    EXPECT_DOUBLE_EQ(log().layouts[0].left, 0.25);
    EXPECT_DOUBLE_EQ(log().layouts[0].top, 0.5);
    EXPECT_DOUBLE_EQ(log().layouts[0].right, 1.25);
    EXPECT_DOUBLE_EQ(log().layouts[0].bottom, 1.0);
    ASSERT_EQ(log().enables.size(), 1u);
    EXPECT_FALSE(log().enables[0]);
    EXPECT_EQ(log().opens, 1);
    EXPECT_EQ(log().closes, 1);  // the connection is shut down
    IMG_delete_bitmap(slot);
  }
}

// Settings out of every range: the source refuses what it cannot take, and
// a page too large to hold ends the scan at once instead of allocating it.
TEST_F(ScanSim, HostileSettingsAreBounded) {
  const ScanSettings cases[] = {
      {16, 0, 0, 40000.0, 1e9, 100000, -5},
      {24, -3, -3, 1e300, 0.0 / 0.0, 100, 100},  // frame refused: the default one
      {8, 0, 0, 700, 700, 1200, 1200},
  };
  for (const ScanSettings &c : cases) {
    scan_sim_reset();
    use(c);
    const auto start = std::chrono::steady_clock::now();
    const int rc = IMG_scan_acquire(0, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    if (rc >= 0) IMG_delete_bitmap(rc);
    EXPECT_TRUE(rc == IMG_ERR_SCAN_NOTHING || rc >= 0) << rc;
    EXPECT_FALSE(twain_session().manager_open);
  }
}

// A feeder left on (here by IMG_scan_set_cap, whose connection stays open)
// is switched off for a single page.
TEST_F(ScanSim, AcquireSwitchesAFeederOff) {
  ASSERT_EQ(IMG_scan_set_cap(0, CAP_FEEDERENABLED, 1), 0);
  const int slot = IMG_scan_acquire(0, 0);
  expect_page(slot, 1, 0);
  EXPECT_EQ(last_set(CAP_FEEDERENABLED), 0);
  EXPECT_EQ(script().feeder_sheets, 3);  // no sheet taken from the feeder
  EXPECT_EQ(log().opens, 1);
  IMG_delete_bitmap(slot);
}

// With its dialog shown the source keeps its own settings.
TEST_F(ScanSim, ShownDialogLeavesTheSettingsToTheSource) {
  const int slot = IMG_scan_acquire(0, 1);
  ASSERT_GE(slot, 0);
  EXPECT_TRUE(log().sets.empty());
  EXPECT_TRUE(log().layouts.empty());
  ASSERT_EQ(log().enables.size(), 1u);
  EXPECT_TRUE(log().enables[0]);
  IMG_delete_bitmap(slot);
}

// The ways a scan ends without a page.
TEST_F(ScanSim, NothingTransferredEndsWithTheSourceClosed) {
  struct Case {
    const char *what;
    void (*script)(ScanSimScript &);
  } cases[] = {
      {"user cancels", [](ScanSimScript &s) { s.enable_answer = SCAN_ENABLE_USER_CANCEL; }},
      {"transfer cancelled",
       [](ScanSimScript &s) { s.transfer_faults[{0, DAT_IMAGENATIVEXFER}] = TWRC_CANCEL; }},
      {"source fails to open", [](ScanSimScript &s) { s.fails_to_open = true; }},
  };
  const int expected[] = {IMG_ERR_SCAN_NOTHING, IMG_ERR_SCAN_NOTHING, IMG_ERR_SCAN_REFUSED};
  for (size_t i = 0; i < 3; ++i) {
    scan_sim_reset();
    cases[i].script(script());
    EXPECT_EQ(IMG_scan_acquire(0, 0), expected[i]) << cases[i].what;
    EXPECT_FALSE(twain_session().manager_open) << cases[i].what;
    EXPECT_EQ(log().opens - log().closes, i == 2 ? 1 : 0) << cases[i].what;  // a failed open needs no close
  }
}

int g_callback_calls = 0;
int cancel_at_third(intptr_t, int) { return ++g_callback_calls >= 3 ? -1000 : 0; }

// A source that never answers: the wait ends at the time limit, or at once
// when the status callback cancels it, and the hung scan is stopped.
TEST_F(ScanSim, SilentSourceTimesOutOrIsCancelled) {
  setenv("KORVEX_SCAN_TIMEOUT_MS", "300", 1);
  for (bool hangs : {false, true}) {
    scan_sim_reset();
    if (hangs) script().scan_hangs = true;
    else script().enable_answer = SCAN_ENABLE_SILENT;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(IMG_scan_acquire(0, 0), IMG_ERR_SCAN_NOTHING);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 2500);
    EXPECT_EQ(log().closes, 1);
  }
  setenv("KORVEX_SCAN_TIMEOUT_MS", "60000", 1);
  scan_sim_reset();
  script().scan_hangs = true;
  IMG_set_statusbar(0, cancel_at_third, 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IMG_scan_pages(0, "unused", 1, 0), -1000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(g_callback_calls, 3);
  EXPECT_EQ(log().closes, 1);
}

// Feeder pages one call at a time; later calls take the pending page
// without opening anything; an empty feeder is -28.
TEST_F(ScanSim, FeederGivesPagesUntilItIsEmpty) {
  script().feeder_sheets = 3;
  for (int page = 0; page < 3; ++page) {
    const int slot = IMG_scan_acquire_feeder(0, 0);
    ASSERT_GE(slot, 0);
    expect_page(slot, 1, page);
    EXPECT_EQ(slot_get(slot)->dib->x_resolution, 100);
    EXPECT_EQ(slot_get(slot)->dib->y_resolution, 100);
    EXPECT_EQ(log().opens, 1);
    IMG_delete_bitmap(slot);
  }
  EXPECT_EQ(log().closes, 1);  // no page pending after the third
  EXPECT_EQ(last_set(CAP_FEEDERENABLED), 1);
  EXPECT_EQ(last_set(CAP_AUTOFEED), 1);
  EXPECT_EQ(last_set(ICAP_COMPRESSION), TWCP_NONE);
  EXPECT_EQ(last_set(CAP_DUPLEXENABLED), -1);  // only with compression
  EXPECT_EQ(IMG_scan_acquire_feeder(0, 0), IMG_ERR_SCAN_NO_PAPER);
  EXPECT_FALSE(twain_session().manager_open);
}

// The feeder's switches as the source answers them.
TEST_F(ScanSim, FeederThatCannotBeSwitchedOn) {
  struct Case {
    const char *what;
    void (*script)(ScanSimScript &);
    int feeder, pages;
  } cases[] = {
      {"no paper", [](ScanSimScript &s) { s.feeder_sheets = 0; }, IMG_ERR_SCAN_NO_PAPER,
       IMG_ERR_SCAN_REFUSED},
      {"feeder unreadable", [](ScanSimScript &s) { s.get_fails = {CAP_FEEDERENABLED}; },
       IMG_ERR_SCAN_FEEDER, IMG_ERR_SCAN_REFUSED},
      {"feeder refuses", [](ScanSimScript &s) { s.set_fails = {CAP_FEEDERENABLED}; },
       IMG_ERR_SCAN_FEEDER, IMG_ERR_SCAN_REFUSED},
      {"autofeed unreadable", [](ScanSimScript &s) { s.get_fails = {CAP_AUTOFEED}; },
       IMG_ERR_SCAN_AUTOFEED, IMG_ERR_SCAN_REFUSED},
      {"autofeed refuses", [](ScanSimScript &s) { s.set_fails = {CAP_AUTOFEED}; },
       IMG_ERR_SCAN_AUTOFEED, IMG_ERR_SCAN_REFUSED},
      {"autofeed stays off", [](ScanSimScript &s) { s.autofeed_stays_off = true; },
       IMG_ERR_SCAN_AUTOFEED, IMG_ERR_SCAN_REFUSED},
      // Taken without error, but then the feeder holds no paper.
      {"feeder stays off", [](ScanSimScript &s) { s.feeder_stays_off = true; },
       IMG_ERR_SCAN_NO_PAPER, IMG_ERR_SCAN_REFUSED},
      {"loaded unreadable", [](ScanSimScript &s) { s.get_fails = {CAP_FEEDERLOADED}; },
       IMG_ERR_SCAN_NO_PAPER, IMG_ERR_SCAN_REFUSED},
  };
  for (const Case &c : cases) {
    scan_sim_reset();
    c.script(script());
    EXPECT_EQ(IMG_scan_acquire_feeder(0, 0), c.feeder) << c.what;
    EXPECT_EQ(IMG_scan_pages(0, "unused", 1, 0), c.pages) << c.what;
    EXPECT_FALSE(twain_session().manager_open) << c.what;
  }
}

// Feeder capabilities answered in other containers are read by their
// current item.
TEST_F(ScanSim, CapabilitiesReadFromAnyContainer) {
  script().containers = {{CAP_FEEDERENABLED, TWON_ENUMERATION}, {CAP_AUTOFEED, TWON_ARRAY},
                         {ICAP_UNITS, TWON_ENUMERATION}};
  script().feeder_sheets = 1;
  const int slot = IMG_scan_acquire_feeder(0, 0);
  expect_page(slot, 1, 0);
  EXPECT_EQ(last_set(CAP_FEEDERENABLED), 1);
  EXPECT_EQ(last_set(CAP_AUTOFEED), 1);
  IMG_delete_bitmap(slot);
}

// Prefix mode: one numbered file per page, an existing one replaced; no
// prefix: the bare numbers.
TEST_F(ScanSim, PagesIntoNumberedFiles) {
  platform_test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  use({8, 0, 0, 0.5, 0.25, 100, 100});
  script().feeder_sheets = 3;
  FILE *old = std::fopen(dir.file("pg00000001.img").c_str(), "wb");
  std::fputs("old", old);
  std::fclose(old);
  ASSERT_EQ(IMG_scan_pages(0, dir.file("pg").c_str(), 1, 0), 0);
  for (int page = 0; page < 3; ++page) {
    char name[32];
    std::snprintf(name, sizeof name, "pg%08d.img", page);
    const int slot = IMG_decompress_bitmap(dir.file(name).c_str());
    expect_page(slot, 8, page);
    IMG_delete_bitmap(slot);
  }
  EXPECT_NE(access(dir.file("pg00000003.img").c_str(), F_OK), 0);
  EXPECT_EQ(log().closes, 1);

  scan_sim_reset();
  script().feeder_sheets = 2;
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const int rc = IMG_scan_pages(0, nullptr, 1, 0);
  const bool first = access("00000000.img", F_OK) == 0, second = access("00000001.img", F_OK) == 0,
             third = access("00000002.img", F_OK) == 0;
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(first && second);
  EXPECT_FALSE(third);
}

// A multi-page code writes every page into the one file, made anew.
TEST_F(ScanSim, PagesIntoOneMultiPageFile) {
  platform_test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  script().feeder_sheets = 3;
  const std::string path = dir.file("all.tif");
  FILE *old = std::fopen(path.c_str(), "wb");
  std::fputs("not a tiff", old);
  std::fclose(old);
  ASSERT_EQ(IMG_scan_pages(0, path.c_str(), IMG_SAVE_TIFF_G4, 0), 0);
  EXPECT_EQ(IMGLOW_get_pages(path.c_str()), 3);
  for (int page = 0; page < 3; ++page) {
    const int slot = IMG_decompress_bitmap_page(path.c_str(), page);
    expect_page(slot, 1, page);
    IMG_delete_bitmap(slot);
  }
  EXPECT_EQ(dir.entries(), 1u);
}

// A close request after the first page ends the pages with that one saved.
TEST_F(ScanSim, CloseRequestEndsThePages) {
  platform_test::TempDir dir;
  script().feeder_sheets = 3;
  script().close_after_page = 1;
  EXPECT_EQ(IMG_scan_pages(0, dir.file("p").c_str(), 1, 0), 0);
  EXPECT_EQ(dir.entries(), 1u);
  EXPECT_EQ(log().closes, 1);
}

// A prefix that leaves no room for the number is refused, not overrun.
TEST_F(ScanSim, OverlongPrefixIsRefused) {
  script().feeder_sheets = 2;
  const std::string prefix(5000, 'p');
  EXPECT_EQ(IMG_scan_pages(0, prefix.c_str(), 1, 0), IMG_ERR_BAD_NAME);
  EXPECT_FALSE(twain_session().manager_open);
  char name[19];
  EXPECT_FALSE(twain_page_name(name, sizeof name, "abcdefg", 7));
  EXPECT_TRUE(twain_page_name(name, sizeof name, "abcdef", 7));
  EXPECT_STREQ(name, "abcdef00000007.img");
}

// Group 4 memory transfers: duplex and compression are negotiated, and a
// page whose code is larger than its packed rows still arrives whole.
TEST_F(ScanSim, FastFeederTransfersGroup4) {
  use({1, 0, 0, 4.0, 2.0, 200, 200});
  script().feeder_sheets = 2;
  script().has_duplex = true;
  script().pattern = SCAN_SIM_CHECKER;
  script().preferred_memory = 1024;
  for (int page = 0; page < 2; ++page) {
    const int slot = IMG_scan_acquire_feeder_fast(0, 0, 1);
    ASSERT_GE(slot, 0);
    expect_page(slot, 1, page, SCAN_SIM_CHECKER);
    EXPECT_EQ(slot_get(slot)->dib->x_resolution, 200);
    IMG_delete_bitmap(slot);
  }
  EXPECT_EQ(last_set(ICAP_COMPRESSION), TWCP_GROUP4);
  EXPECT_EQ(last_set(CAP_DUPLEXENABLED), 1);
  EXPECT_EQ(log().closes, 1);
}

// A source that keeps centimetres: its dots per centimetre are stored as
// dots per inch.
TEST_F(ScanSim, CentimetreResolutionIsConverted) {
  script().centimetres = true;
  script().feeder_sheets = 1;
  use({1, 0, 0, 1.0, 0.5, 100, 50});  // taken as centimetres and dots per centimetre
  const int slot = IMG_scan_acquire_feeder(0, 0);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(slot_get(slot)->dib->x_resolution, 254);
  EXPECT_EQ(slot_get(slot)->dib->y_resolution, 127);
  IMG_delete_bitmap(slot);
  TW_FIX32 fix = {118, 7209};  // 118.11 dots per centimetre
  EXPECT_EQ(twain_resolution_dpi(fix, TWUN_CENTIMETERS), 300);
  EXPECT_EQ(twain_resolution_dpi(fix, TWUN_INCHES), 118);
}

// Capabilities read and set one at a time; the connection stays open.
TEST_F(ScanSim, GetAndSetCapabilities) {
  EXPECT_EQ(IMG_scan_get_cap(0, ICAP_PIXELTYPE), TWPT_BW);
  EXPECT_EQ(IMG_scan_set_cap(0, ICAP_PIXELTYPE, TWPT_GRAY), 0);
  EXPECT_EQ(IMG_scan_get_cap(0, ICAP_PIXELTYPE), TWPT_GRAY);
  EXPECT_EQ(IMG_scan_set_cap(0, ICAP_PIXELTYPE, 9), IMG_ERR_UNAVAILABLE);
  EXPECT_EQ(IMG_scan_get_cap(0, ICAP_XRESOLUTION), 300);  // FIX32: whole part low
  EXPECT_EQ(IMG_scan_set_cap(0, ICAP_XRESOLUTION, 150), 0);
  EXPECT_EQ(IMG_scan_get_cap(0, ICAP_XRESOLUTION), 150);
  EXPECT_EQ(IMG_scan_get_cap(0, CAP_XFERCOUNT), 0xffff);  // INT16 -1, unsigned
  EXPECT_EQ(IMG_scan_get_cap(0, 0x7777), IMG_ERR_UNAVAILABLE);
  EXPECT_EQ(IMG_scan_set_cap(0, CAP_FEEDERLOADED, 1), IMG_ERR_UNAVAILABLE);  // read-only
  EXPECT_EQ(log().opens, 1);
  EXPECT_TRUE(twain_session().source_open);
  IMG_scan_feeder_close();
  EXPECT_EQ(log().closes, 1);
}

TEST_F(ScanSim, SetupAndSourceSelection) {
  EXPECT_EQ(IMG_scan_setup(0), IMG_ERR_UNAVAILABLE);
  EXPECT_FALSE(twain_session().manager_open);
  scan_sim_reset();
  script().has_settings_dialog = true;
  EXPECT_EQ(IMG_scan_setup(0), 0);
  EXPECT_EQ(log().enables.size(), 1u);
  EXPECT_FALSE(twain_session().manager_open);
  EXPECT_EQ(IMG_scan_open_source(0), 0);
  EXPECT_STREQ(twain_session().source.ProductName, "simulated");
  EXPECT_FALSE(twain_session().manager_open);
}

// Without a manager every export that opens it says so.
TEST_F(ScanSim, NoManager) {
  setenv("KORVEX_SCAN_SOURCE", "none", 1);
  EXPECT_EQ(IMG_scan_acquire(0, 0), IMG_ERR_SCAN_NO_MANAGER);
  EXPECT_EQ(IMG_scan_acquire_feeder(0, 0), IMG_ERR_SCAN_NO_MANAGER);
  EXPECT_EQ(IMG_scan_acquire_feeder_fast(0, 0, 0), IMG_ERR_SCAN_NO_MANAGER);
  EXPECT_EQ(IMG_scan_pages(0, "x", 1, 0), IMG_ERR_SCAN_NO_MANAGER);
  EXPECT_EQ(IMG_scan_pages_fast(0, "x", 1, 0, 0), IMG_ERR_SCAN_NO_MANAGER);
  EXPECT_EQ(IMG_scan_open_source(0), IMG_ERR_SCAN_NO_MANAGER);
  EXPECT_EQ(IMG_scan_get_cap(0, ICAP_UNITS), IMG_ERR_SCAN_REFUSED);
  EXPECT_EQ(IMG_scan_set_cap(0, ICAP_UNITS, 0), IMG_ERR_SCAN_REFUSED);
  EXPECT_EQ(IMG_scan_setup(0), IMG_ERR_SCAN_REFUSED);
  EXPECT_EQ(IMG_scan_feeder_close(), 0);
}

}  // namespace
