// The scan exports over SANE's `test` backend, configured by a folder of
// the test's own (SANE_CONFIG_DIR): its feeder gives ten pages of its grid
// pattern and is then out of documents. Every page is compared with what
// scanimage gets from the same device with the same settings. A program of
// its own (tests/CMakeLists.txt says why).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "imaging/scan/scan_session.h"
#include "korvex.h"
#include "platform/scan_device.h"
#include "tests/imaging/geometry/pixel_slots.h"
#include "tests/platform/platform_test_util.h"

namespace {

constexpr int kDpi = 100;
constexpr double kWidthInches = 1.0, kHeightInches = 1.5;

// A binary PBM or PGM as scanimage writes it (with a comment line) in the
// form pixtest::read_pnm gives: three equal samples a pixel.
bool read_scanimage_pnm(const std::string &path, pixtest::Pnm *out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  int fields[3] = {0, 0, 1};
  const int count = magic == "P4" ? 2 : 3;
  const bool colour = magic == "P6";
  for (int i = 0; i < count && in; ++i) {
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    in >> fields[i];
  }
  in.get();
  if (!in || (magic != "P4" && magic != "P5" && !colour) || fields[0] <= 0 || fields[1] <= 0)
    return false;
  out->width = fields[0];
  out->height = fields[1];
  const size_t line = magic == "P4" ? (out->width + 7) / 8 : size_t(out->width) * (colour ? 3 : 1);
  std::vector<uint8_t> data(line * out->height);
  if (!in.read(reinterpret_cast<char *>(data.data()), std::streamsize(data.size()))) return false;
  out->rgb.clear();
  for (int y = 0; y < out->height; ++y)
    for (int x = 0; x < out->width; ++x) {
      const uint8_t *row = &data[size_t(y) * line];
      if (colour) {
        out->rgb.insert(out->rgb.end(), row + 3 * x, row + 3 * x + 3);
        continue;
      }
      const uint8_t v = magic == "P4" ? ((row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255) : row[x];
      out->rgb.insert(out->rgb.end(), 3, v);
    }
  return true;
}

class ScanSane : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!scan_sane_available()) GTEST_SKIP() << "libsane1 is not installed";
    if (std::system("command -v scanimage > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    ASSERT_TRUE(config_.ok());
    std::ofstream(config_.file("dll.conf")) << "test\n";
    std::ofstream(config_.file("test.conf"))
        << "number_of_devices 1\nmode Gray\ndepth 8\ntest-picture \"Grid\"\n"
        << "resolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\nresolution 50.0\n"
        << "geometry_min 0.0\ngeometry_max 200.0\ngeometry_quant 0.0\n";
    setenv("SANE_CONFIG_DIR", config_.path().c_str(), 1);
    setenv("KORVEX_SCAN_SOURCE", "sane:test:0", 1);
    setenv("KORVEX_SCAN_TIMEOUT_MS", "20000", 1);
    IMG_scan_feeder_close();
  }
  void TearDown() override { IMG_scan_feeder_close(); }

  // The page scanimage scans at `bits` (1, 8 or 24) with the same frame.
  pixtest::Pnm expected(int bits) {
    const double half = 0.5 / kDpi;
    char command[1024];
    std::snprintf(command, sizeof command,
                  "scanimage -d test:0 --mode %s --depth %d --resolution %d "
                  "--test-picture Grid -l 0 -t 0 -x %.6f -y %.6f --format=pnm > '%s' 2>/dev/null",
                  bits == 24 ? "Color" : "Gray", bits == 24 ? 8 : bits, kDpi, (kWidthInches + half) * 25.4, (kHeightInches + half) * 25.4,
                  config_.file("expected.pnm").c_str());
    pixtest::Pnm out;
    EXPECT_EQ(std::system(command), 0);
    EXPECT_TRUE(read_scanimage_pnm(config_.file("expected.pnm"), &out));
    // The grid has black and white squares at this size.
    EXPECT_NE(std::count(out.rgb.begin(), out.rgb.end(), 0), 0);
    EXPECT_NE(std::count(out.rgb.begin(), out.rgb.end(), 255), 0);
    return out;
  }

  void use(int bits) {
    ScanSettings s{bits, 0, 0, kWidthInches, kHeightInches, kDpi, kDpi};
    IMG_scan_set_caps(&s);
  }

  // The slot is the page at the requested resolution and size, pixel for
  // pixel the same as scanimage's.
  void expect_page(int slot, int bits, const pixtest::Pnm &want, const std::string &what) {
    ASSERT_GE(slot, 0) << what;
    int w = 0, h = 0, b = 0;
    IMG_bitmap_info(slot, &w, &h, &b);
    EXPECT_EQ(w, int(kWidthInches * kDpi)) << what;
    EXPECT_EQ(h, int(kHeightInches * kDpi)) << what;
    EXPECT_EQ(b, bits) << what;
    EXPECT_EQ(slot_get(slot)->dib->x_resolution, kDpi) << what;
    EXPECT_EQ(slot_get(slot)->dib->y_resolution, kDpi) << what;
    ASSERT_EQ(want.width, w) << what;
    ASSERT_EQ(want.height, h) << what;
    EXPECT_TRUE(pixtest::slot_rgb(slot) == want.rgb) << what;
  }

  platform_test::TempDir config_;
};

TEST_F(ScanSane, TenFeederPagesAsSlots) {
  struct Case {
    int bits;
    bool fast;
  } cases[] = {{8, false}, {1, false}, {1, true}, {24, false}};
  for (const Case &c : cases) {
    const std::string what = std::to_string(c.bits) + (c.fast ? " bits, Group 4" : " bits");
    const pixtest::Pnm want = expected(c.bits);
    use(c.bits);
    int pages = 0;
    for (; pages < 12; ++pages) {
      const int slot = c.fast ? IMG_scan_acquire_feeder_fast(0, 0, 0) : IMG_scan_acquire_feeder(0, 0);
      expect_page(slot, c.bits, want, what + " page " + std::to_string(pages));
      IMG_delete_bitmap(slot);
      if (!twain_session().manager_open) break;  // the feeder is empty
    }
    EXPECT_EQ(pages + 1, 10) << what;
  }
}

TEST_F(ScanSane, TenFeederPagesAsNumberedFiles) {
  for (int bits : {8, 1}) {
    platform_test::TempDir out;
    const pixtest::Pnm want = expected(bits);
    use(bits);
    const std::string prefix = out.file("page");
    const int rc = bits == 1 ? IMG_scan_pages_fast(0, prefix.c_str(), IMG_SAVE_BMP, 0, 0)
                             : IMG_scan_pages(0, prefix.c_str(), IMG_SAVE_BMP, 0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(out.entries(), 10u);
    for (int page = 0; page < 10; ++page) {
      char name[32];
      std::snprintf(name, sizeof name, "page%08d.img", page);
      const int slot = IMG_decompress_bitmap(out.file(name).c_str());
      expect_page(slot, bits, want, std::to_string(bits) + " bits, " + name);
      IMG_delete_bitmap(slot);
    }
  }
}

// The flatbed: one page, and the connection is closed.
TEST_F(ScanSane, FlatbedPage) {
  const pixtest::Pnm want = expected(8);
  use(8);
  const int slot = IMG_scan_acquire(0, 0);
  ASSERT_GE(slot, 0);
  int w = 0, h = 0, b = 0;
  IMG_bitmap_info(slot, &w, &h, &b);
  EXPECT_EQ(w, kDpi);
  EXPECT_EQ(h, int(kHeightInches * kDpi));
  EXPECT_TRUE(pixtest::slot_rgb(slot) == want.rgb);
  EXPECT_FALSE(twain_session().manager_open);
  IMG_delete_bitmap(slot);
  EXPECT_EQ(IMG_scan_get_cap(0, ICAP_PIXELTYPE) >= 0, true);
  EXPECT_EQ(IMG_scan_setup(0), IMG_ERR_UNAVAILABLE);  // no settings dialog
}

}  // namespace
