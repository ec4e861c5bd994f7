#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cad_test_util.h"
#include "korvex.h"

// The font library behind the plug-in's text keeps caches that it never
// frees; they are not the plug-in's leaks.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The leak checker of this toolchain misreads the dynamic thread-local
// blocks of libraries loaded at run time (the plug-in and the graphics
// libraries behind it) and crashes at exit; thread-local storage is left
// out of its roots, which can only report more, never hide a leak.
extern "C" const char *__lsan_default_options() { return "use_tls=0"; }

namespace {

using cadtest::fixture;
using cadtest::Plugin;
using cadtest::Raster;
using cadtest::raster_header;
using cadtest::raster_line;
using cadtest::Source;

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

class DrawingPlugin : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin.open_fresh()) << Plugin::path(); }

  int decode(const std::string &name, int selector, Raster &raster) {
    Source src(fixture(name));
    return plugin.decode_dxf(selector, raster_line, &raster, raster_header, &src);
  }

  Plugin plugin;
};

std::string cwd() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

TEST_F(DrawingPlugin, DefaultHeaderAndRowsBottomUp) {
  Raster r;
  ASSERT_EQ(decode("hline.dxf", 0, r), 0);
  EXPECT_EQ(r.header.size, 40u);
  EXPECT_EQ(r.header.width, 3300);
  EXPECT_EQ(r.header.height, 2550);
  EXPECT_EQ(r.header.planes, 1);
  EXPECT_EQ(r.header.bits, 24);
  EXPECT_EQ(r.header.compression, 0u);
  EXPECT_EQ(r.header.image_size, 9900u * 2550u);
  EXPECT_EQ(r.header.x_resolution, 300);
  EXPECT_EQ(r.header.y_resolution, 300);
  EXPECT_EQ(r.header.colours_used, 0u);
  bool palette_zero = true;
  for (const PaletteEntry &p : r.header.palette)
    palette_zero &= p.blue == 0 && p.green == 0 && p.red == 0 && p.zero == 0;
  EXPECT_TRUE(palette_zero);
  ASSERT_EQ(r.order.size(), 2550u);
  EXPECT_EQ(r.order.front(), 2549);
  EXPECT_EQ(r.order.back(), 0);
  EXPECT_EQ(r.rows[0].size(), 9900u);
}

// The box is 200 x 100 units: with the two per cent margin it fills the
// raster's height, its middle line on the middle row.
TEST_F(DrawingPlugin, HorizontalLineLandsOnItsRow) {
  Raster r;
  ASSERT_EQ(decode("hline.dxf", 0, r), 0);
  const int mid = 2550 / 2;
  EXPECT_EQ(r.pixel(1650, mid), kBlack);
  EXPECT_EQ(r.pixel(1650, mid - 2), kWhite);
  EXPECT_EQ(r.pixel(1650, mid + 2), kWhite);
  // The whole line is black and does not reach the left and right edges.
  EXPECT_EQ(r.pixel(100, mid), kBlack);
  EXPECT_EQ(r.pixel(3200, mid), kBlack);
  EXPECT_EQ(r.pixel(5, mid), kWhite);
  // The top and bottom lines sit one per cent inside the raster.
  EXPECT_EQ(r.pixel(1650, 0), kWhite);
  int black_rows = 0;
  for (int y = 0; y < 2550; ++y) black_rows += r.pixel(1650, y) == kBlack;
  EXPECT_EQ(black_rows, 3);
}

TEST_F(DrawingPlugin, SettersRefuseBadValuesAndKeepTheOldOnes) {
  EXPECT_EQ(plugin.set_dwg_input(150, 8), IMG_ERR_DEPTH);
  EXPECT_EQ(plugin.set_dwg_pixel_size(0, 100), IMG_ERR_EMPTY_RECT);
  EXPECT_EQ(plugin.set_dwg_pixel_size(100, -1), IMG_ERR_EMPTY_RECT);
  EXPECT_EQ(plugin.set_dwg_pixel_size(40000, 100), IMG_ERR_EMPTY_RECT);
  EXPECT_EQ(plugin.set_dwg_background_color(0, 0, 256), IMG_ERR_IO_FAULT);
  EXPECT_EQ(plugin.set_dwg_background_color(-1, 0, 0), IMG_ERR_IO_FAULT);
  EXPECT_EQ(plugin.set_dwg_path(nullptr), IMG_ERR_BAD_NAME);
  EXPECT_EQ(plugin.set_dwg_path(std::string(260, 'p').c_str()), IMG_ERR_BAD_NAME);
  Raster r;
  ASSERT_EQ(decode("hline.dxf", 0, r), 0);
  EXPECT_EQ(r.header.width, 3300);
  EXPECT_EQ(r.header.x_resolution, 300);
  EXPECT_EQ(r.pixel(0, 0), kWhite);
}

TEST_F(DrawingPlugin, PixelSizeDpiAndBackgroundTakeEffect) {
  ASSERT_EQ(plugin.set_dxf_input(100, 24), 0);
  Raster by_dpi;
  ASSERT_EQ(decode("hline.dxf", 0, by_dpi), 0);
  EXPECT_EQ(by_dpi.header.width, 1100);
  EXPECT_EQ(by_dpi.header.height, 850);
  EXPECT_EQ(by_dpi.header.x_resolution, 100);

  ASSERT_EQ(plugin.set_dwg_pixel_size(401, 300), 0);
  ASSERT_EQ(plugin.set_dwg_background_color(0, 0, 100), 0);
  Raster r;
  ASSERT_EQ(decode("hline.dxf", 0, r), 0);
  EXPECT_EQ(r.header.width, 401);
  EXPECT_EQ(r.header.height, 300);
  EXPECT_EQ(r.header.image_size, 1204u * 300u);  // 1203 bytes padded
  EXPECT_EQ(r.rows[0].size(), 1204u);
  EXPECT_EQ(r.pixel(0, 0), 0x000064u);
  // On a dark background the foreground colour is drawn white.
  EXPECT_EQ(r.pixel(200, 150), kWhite);
}

TEST_F(DrawingPlugin, DpiZeroWithoutPixelSizeFails) {
  ASSERT_EQ(plugin.set_dwg_input(0, 24), 0);
  Raster r;
  EXPECT_EQ(decode("hline.dxf", 0, r), IMG_ERR_BAD_DATA);
  EXPECT_FALSE(r.header_seen);
}

TEST_F(DrawingPlugin, SinkAnswersEndTheDecode) {
  Raster stop_header;
  stop_header.stop_header_with = IMG_ERR_STOPPED;
  EXPECT_EQ(decode("hline.dxf", 0, stop_header), IMG_ERR_STOPPED);
  EXPECT_TRUE(stop_header.order.empty());

  Raster stop_rows;
  stop_rows.stop_rows_with = IMG_ERR_NO_RESULT;
  EXPECT_EQ(decode("hline.dxf", 0, stop_rows), IMG_ERR_NO_RESULT);
  ASSERT_EQ(stop_rows.order.size(), 1u);
  EXPECT_EQ(stop_rows.order[0], 2549);
}

TEST_F(DrawingPlugin, ReadFailuresAndEmptyInput) {
  Raster r;
  Source empty;
  EXPECT_EQ(plugin.decode_dwg(0, raster_line, &r, raster_header, &empty), IMG_ERR_OPEN);
  Source empty2;
  EXPECT_EQ(plugin.dwgPageCount(&empty2), IMG_ERR_OPEN);
  Source empty3;
  int count = 7;
  EXPECT_EQ(plugin.dwg_get_layers(&empty3, &count), nullptr);
  EXPECT_EQ(count, IMG_ERR_OPEN);
  Source empty4;
  int size = 0, status = 0;
  EXPECT_EQ(plugin.Convert_dwg(&empty4, 102, &size, &status, nullptr, 0), nullptr);
  EXPECT_EQ(status, IMG_ERR_OPEN);

  Source failing(fixture("hline.dxf"));
  failing.fail_on_call = 2;
  EXPECT_EQ(plugin.decode_dwg(0, raster_line, &r, raster_header, &failing), IMG_ERR_READ);
  Source failing2(fixture("hline.dxf"));
  failing2.fail_on_call = 2;
  EXPECT_EQ(plugin.dwg_get_layers(&failing2, &count), nullptr);
  EXPECT_EQ(count, IMG_ERR_BAD_DATA);
  Source failing3(fixture("hline.dxf"));
  failing3.fail_on_call = 1;
  failing3.fail_code = IMG_ERR_IO_FAULT;
  EXPECT_EQ(plugin.Convert_dwg(&failing3, 101, &size, &status, nullptr, 0), nullptr);
  EXPECT_EQ(status, IMG_ERR_IO_FAULT);
}

TEST_F(DrawingPlugin, NotADrawingIsAKitError) {
  Source junk(std::vector<uint8_t>{'0', '\n', 'S', 'E', 'C', 'T', 'I', 'O', 'N', '\n', 'x', 'y', '\n'});
  Raster r;
  EXPECT_EQ(plugin.decode_dwg(0, raster_line, &r, raster_header, &junk), IMG_ERR_BAD_DATA);
  Source junk2(std::vector<uint8_t>(100, 'q'));
  EXPECT_EQ(plugin.dwgPageCount(&junk2), IMG_ERR_BAD_DATA);
}

// Model space and paper layout A hold entities, B is empty: two pages, and
// the layout index counts the same layouts, so page 2 names nothing.
TEST_F(DrawingPlugin, PageCountAndLayoutIndexAgree) {
  for (const char *name : {"layers_r12.dxf", "layers_r12_binary.dxf", "layers_r2000.dxf",
                           "layers_r2018.dxf", "layers_r2018_binary.dxf"}) {
    SCOPED_TRACE(name);
    Source src(fixture(name));
    const int pages = plugin.dwgPageCount(&src);
    EXPECT_EQ(pages, 2);
    ASSERT_EQ(plugin.set_dwg_pixel_size(200, 100), 0);
    for (int page = 0; page < pages; ++page) {
      Raster r;
      EXPECT_EQ(decode(name, page, r), 0) << page;
    }
    Raster beyond;
    EXPECT_EQ(decode(name, pages, beyond), IMG_ERR_PAGE);
    EXPECT_FALSE(beyond.header_seen);
  }
}

TEST_F(DrawingPlugin, LayerListNamesAndColourTexts) {
  const std::string long_name = "L" + std::string("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopq");
  ASSERT_EQ(long_name.size(), 70u);
  // 40 letters of two bytes: cut to 31 whole letters, never half of one.
  std::string wide_cut;
  for (int i = 0; i < 31; ++i) wide_cut += "\xC3\x9C";
  for (const char *name : {"layers_r2000.dxf", "layers_r2018.dxf", "layers_r2018_binary.dxf", "layers_r12.dxf"}) {
    SCOPED_TRACE(name);
    Source src(fixture(name));
    int count = 0;
    auto *records = static_cast<DwgLayerRecord *>(plugin.dwg_get_layers(&src, &count));
    ASSERT_NE(records, nullptr) << count;
    std::map<std::string, std::string> colours;
    for (int i = 0; i < count; ++i) colours[records[i].name] = records[i].color;
    const DwgLayerRecord zero{};
    EXPECT_EQ(std::memcmp(&records[count], &zero, sizeof zero), 0);
    EXPECT_EQ(IMGLOW_global_size(records), size_t(count + 1) * 128);
    IMGLOW_global_free(records);
    EXPECT_EQ(colours["0"], "white");
    EXPECT_EQ(colours["RED"], "red");
    EXPECT_EQ(colours["IDX30"], "30");
    // True colours exist from R2004 on.
    if (std::string(name).find("r2018") != std::string::npos) {
      EXPECT_EQ(colours["TRUE"], "10,20,30");
    }
    EXPECT_EQ(colours[long_name.substr(0, 63)], "blue");
    if (std::string(name) != "layers_r12.dxf") {
      EXPECT_EQ(colours[wide_cut], "magenta");
    }
  }
}

TEST_F(DrawingPlugin, LayerSelectorShowsOneLayer) {
  // Layers of the fixture in table order: 0, (Defpoints), RED, IDX30, ...
  Source src(fixture("layers_r2000.dxf"));
  int count = 0;
  auto *records = static_cast<DwgLayerRecord *>(plugin.dwg_get_layers(&src, &count));
  ASSERT_NE(records, nullptr);
  int red = -1, idx30 = -1;
  for (int i = 0; i < count; ++i) {
    if (std::string(records[i].name) == "RED") red = i;
    if (std::string(records[i].name) == "IDX30") idx30 = i;
  }
  IMGLOW_global_free(records);
  ASSERT_GE(red, 0);
  ASSERT_GE(idx30, 0);
  ASSERT_EQ(plugin.set_dwg_pixel_size(408, 204), 0);
  // 100 x 50 units fill 408 x 204 with the margin: the frame's bottom edge
  // on row 201, the middle line (colour 30) on row 102.
  auto row_has = [](const Raster &r, int y, uint32_t colour) {
    for (int x = 0; x < 408; ++x)
      if (r.pixel(x, y) == colour) return true;
    return false;
  };
  auto any_coloured_row = [](const Raster &r, uint32_t colour) {
    for (int y = 0; y < 204; ++y)
      for (int x = 0; x < 408; ++x)
        if (r.pixel(x, y) == colour) return true;
    return false;
  };
  Raster all, only_red, only_30;
  ASSERT_EQ(decode("layers_r2000.dxf", 0, all), 0);
  ASSERT_EQ(decode("layers_r2000.dxf", (red + 1) << 8, only_red), 0);
  ASSERT_EQ(decode("layers_r2000.dxf", (idx30 + 1) << 8, only_30), 0);
  const uint32_t kRed = 0xFF0000, kIndex30 = 0xFF7F00;
  EXPECT_TRUE(any_coloured_row(all, kRed));
  EXPECT_TRUE(row_has(all, 102, kIndex30));
  EXPECT_TRUE(any_coloured_row(only_red, kRed));
  EXPECT_FALSE(any_coloured_row(only_red, kIndex30));
  EXPECT_FALSE(any_coloured_row(only_30, kRed));
  EXPECT_TRUE(row_has(only_30, 102, kIndex30));
}

TEST_F(DrawingPlugin, PaperLayoutRendersItsOwnEntities) {
  ASSERT_EQ(plugin.set_dwg_pixel_size(400, 300), 0);
  Raster model, paper;
  ASSERT_EQ(decode("layers_r2018.dxf", 0, model), 0);
  ASSERT_EQ(decode("layers_r2018.dxf", 1, paper), 0);
  EXPECT_NE(model.rows, paper.rows);
  int dark = 0;
  for (const auto &row : paper.rows)
    for (uint8_t b : row.second) dark += b < 128;
  EXPECT_GT(dark, 0);
}

// The red pixels of a raster: how many, and their bounding box.
struct InkBox {
  int count = 0, x0 = 9999, x1 = -1, y0 = 9999, y1 = -1;
};
InkBox red_box(const Raster &r, int width, int height) {
  InkBox b;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (r.pixel(x, y) == 0xFF0000) {
        ++b.count;
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
      }
  return b;
}

// Paper "P" (420 x 297 mm) holds a viewport 50 x 100 mm around (100, 100)
// that shows the model's circle (radius 10) five times enlarged, its window
// centred 5 units left of the circle's centre: only the left half shows.
TEST_F(DrawingPlugin, ViewportShowsTheModelClipped) {
  ASSERT_EQ(plugin.set_dwg_pixel_size(420, 297), 0);
  Source src(fixture("viewport.dxf"));
  EXPECT_EQ(plugin.dwgPageCount(&src), 2);
  Raster r;
  ASSERT_EQ(decode("viewport.dxf", 1, r), 0);
  const InkBox box = red_box(r, 420, 297);
  EXPECT_GT(box.count, 100);
  const int x_min = box.x0, x_max = box.x1, y_min = box.y0, y_max = box.y1;
  // The viewport's frame, on layer 0 in black.
  EXPECT_EQ(r.pixel(100, 297 - 150), 0x000000u);
  EXPECT_EQ(r.pixel(75, 297 - 60), 0x000000u);
  EXPECT_NEAR(x_min, 75, 2);
  EXPECT_NEAR(x_max, 125, 2);
  EXPECT_NEAR(y_min, 297 - 150, 2);
  EXPECT_NEAR(y_max, 297 - 50, 2);
}

// The same viewport in an R12 file, whose view is in the viewport's MVIEW
// extended data: the circle's left half shows inside the frame.
TEST_F(DrawingPlugin, R12ViewportTakesItsViewFromExtendedData) {
  ASSERT_EQ(plugin.set_dwg_pixel_size(400, 400), 0);
  Raster r;
  ASSERT_EQ(decode("viewport_r12.dxf", 1, r), 0);
  const InkBox box = red_box(r, 400, 400);
  EXPECT_GT(box.count, 100);
  const int x_min = box.x0, x_max = box.x1, y_min = box.y0, y_max = box.y1;
  // The paper (no limits, no overall viewport) is zoomed to the frame, 50 x
  // 100, which fills the height; the half circle, five times enlarged, fills
  // the frame.
  EXPECT_GT(y_max - y_min, 370);
  EXPECT_NEAR(x_max - x_min, (y_max - y_min) / 2.0, 8);
}

// A red line in a dash pattern of 1 drawn and 0.5 open over 100 units, a
// solid blue one above it.
TEST_F(DrawingPlugin, LinePatternsBreakTheLine) {
  ASSERT_EQ(plugin.set_dwg_pixel_size(1020, 120), 0);
  Raster r;
  ASSERT_EQ(decode("dashed.dxf", 0, r), 0);
  auto runs_on = [&](uint32_t colour) {
    int best = 0, runs = 0;
    for (int y = 0; y < 120; ++y) {
      int n = 0;
      bool in = false;
      for (int x = 0; x < 1020; ++x) {
        const bool hit = r.pixel(x, y) == colour;
        n += hit && !in;
        in = hit;
      }
      if (n > best) best = n, runs = n;
    }
    return runs;
  };
  EXPECT_EQ(runs_on(0x0000FF), 1);
  const int dashes = runs_on(0xFF0000);
  EXPECT_GE(dashes, 64);
  EXPECT_LE(dashes, 68);  // 100 / 1.5 dashes
}

TEST_F(DrawingPlugin, ReentryAnswersInsteadOfWaiting) {
  struct Probe {
    Plugin *plugin;
    int inner = 1;
  } probe{&plugin};
  auto header = [](const BitmapHeaderBlock *, void *user) {
    Probe *p = static_cast<Probe *>(user);
    Source src(fixture("hline.dxf"));
    p->inner = p->plugin->dwgPageCount(&src);
    return IMG_ERR_STOPPED;
  };
  Source src(fixture("hline.dxf"));
  ASSERT_EQ(plugin.set_dwg_pixel_size(50, 50), 0);
  EXPECT_EQ(plugin.decode_dwg(0, raster_line, &probe, header, &src), IMG_ERR_STOPPED);
  EXPECT_EQ(probe.inner, IMG_ERR_IO_FAULT);
  // The flag is free again.
  Source again(fixture("hline.dxf"));
  EXPECT_EQ(plugin.dwgPageCount(&again), 1);
}

TEST_F(DrawingPlugin, WorkingFolderIsCurrentOnlyDuringAnEntry) {
  const std::string before = cwd();
  ASSERT_EQ(plugin.set_dwg_path("/tmp"), 0);
  struct Seen {
    std::string folder;
  } seen;
  auto header = [](const BitmapHeaderBlock *, void *user) {
    char buffer[PATH_MAX];
    static_cast<Seen *>(user)->folder = getcwd(buffer, sizeof buffer) ? buffer : "";
    return IMG_ERR_STOPPED;
  };
  ASSERT_EQ(plugin.set_dwg_pixel_size(50, 50), 0);
  Source src(fixture("hline.dxf"));
  EXPECT_EQ(plugin.decode_dwg(0, raster_line, &seen, header, &src), IMG_ERR_STOPPED);
  EXPECT_EQ(seen.folder, "/tmp");
  EXPECT_EQ(cwd(), before);
  // A failing entry restores it too.
  Source junk(std::vector<uint8_t>(10, 'z'));
  EXPECT_EQ(plugin.dwgPageCount(&junk), IMG_ERR_BAD_DATA);
  EXPECT_EQ(cwd(), before);
  Source missing(fixture("layers_r2018.dxf"));
  Raster r;
  EXPECT_EQ(plugin.decode_dwg(9, raster_line, &r, raster_header, &missing), IMG_ERR_PAGE);
  EXPECT_EQ(cwd(), before);
}

}  // namespace
