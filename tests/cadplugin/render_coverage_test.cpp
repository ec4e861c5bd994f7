// The plug-in's renders against those of an independent DXF renderer
// (python3-ezdxf's draw command): the same places of a drawing carry ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cad_test_util.h"
#include "dwg_samples.h"
#include "tests/core/decode_pixels.h"

namespace {

using cadtest::fixture;
using cadtest::Plugin;
using cadtest::Raster;
using cadtest::Source;

bool have_ezdxf_draw() {
  return std::system("/usr/bin/python3 -c 'import ezdxf.addons.drawing.matplotlib' >/dev/null 2>&1") == 0 &&
         std::system("command -v pngtopnm >/dev/null 2>&1") == 0;
}

constexpr int kGridX = 24, kGridY = 12;

// Cells of a grid laid over the ink's bounding box that hold ink, ink being
// any pixel that differs clearly from the corner (background) colour.
template <typename PixelAt>
std::vector<bool> ink_grid(int width, int height, PixelAt at) {
  const uint32_t bg = at(0, 0);
  auto ink = [&](int x, int y) {
    const uint32_t p = at(x, y);
    int diff = 0;
    for (int s = 0; s < 24; s += 8) diff = std::max(diff, std::abs(int(p >> s & 255) - int(bg >> s & 255)));
    return diff > 30;
  };
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (ink(x, y)) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  std::vector<bool> grid(kGridX * kGridY, false);
  if (x1 < 0) return grid;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (ink(x, y)) {
        const int gx = std::min(kGridX - 1, (x - x0) * kGridX / std::max(1, x1 - x0 + 1));
        const int gy = std::min(kGridY - 1, (y - y0) * kGridY / std::max(1, y1 - y0 + 1));
        grid[gy * kGridX + gx] = true;
      }
  return grid;
}

// Cells of one render that agree with the other: it has ink in the same
// cell or next to it (a thin line on a cell border may fall either side).
void agreement(const std::vector<bool> &a, const std::vector<bool> &b, int *both, int *either) {
  auto near_ink = [](const std::vector<bool> &g, int gx, int gy) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = gx + dx, y = gy + dy;
        if (x >= 0 && y >= 0 && x < kGridX && y < kGridY && g[y * kGridX + x]) return true;
      }
    return false;
  };
  *both = *either = 0;
  for (int gy = 0; gy < kGridY; ++gy)
    for (int gx = 0; gx < kGridX; ++gx) {
      const size_t i = size_t(gy * kGridX + gx);
      if (a[i]) *either += 1, *both += near_ink(b, gx, gy);
      if (b[i]) *either += 1, *both += near_ink(a, gx, gy);
    }
}

// ezdxf's own drawing of a fixture, 100 dots per inch, as an RGB image.
bool ezdxf_render(const std::string &folder, const std::string &name, RgbImage *image) {
  const std::string png = folder + "/" + name + ".png", ppm = folder + "/" + name + ".ppm";
  const std::string cmd = "cd '" + folder + "' && /usr/bin/python3 -m ezdxf draw -o '" + png +
                          "' --dpi 100 '" + cadtest::fixture_path(name) + "' >/dev/null 2>&1 && pngtopnm -mix '" +
                          png + "' > '" + ppm + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0 && read_ppm(ppm, image);
}

// Ink grids of ezdxf's image and of our raster of the same size, compared.
void compare_ink(const RgbImage &theirs, const Raster &ours, int *both, int *either) {
  const std::vector<bool> a = ink_grid(theirs.width, theirs.height, [&](int x, int y) {
    const uint8_t *p = theirs.at(x, y);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  });
  const std::vector<bool> b = ink_grid(theirs.width, theirs.height, [&](int x, int y) { return ours.pixel(x, y); });
  agreement(a, b, both, either);
}

TEST(RenderCoverage, InkLandsWhereTheIndependentRendererPutsIt) {
  if (!have_ezdxf_draw()) GTEST_SKIP() << "ezdxf draw (matplotlib) or netpbm missing";
  Plugin plugin;
  ASSERT_TRUE(plugin.open_fresh());
  const std::string folder = cadtest::binary_dir() + "/cad_tests/coverage." + std::to_string(long(getpid()));
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  for (const char *name : {"entities.dxf", "layers_r2018.dxf"}) {
    SCOPED_TRACE(name);
    RgbImage theirs;
    ASSERT_TRUE(ezdxf_render(folder, name, &theirs));
    ASSERT_EQ(plugin.set_dwg_pixel_size(theirs.width, theirs.height), 0);
    ASSERT_EQ(plugin.set_dwg_background_color(0, 0, 0), 0);
    Raster ours;
    Source src(fixture(name));
    ASSERT_EQ(plugin.decode_dxf(0, cadtest::raster_line, &ours, cadtest::raster_header, &src), 0);
    int both = 0, either = 0;
    compare_ink(theirs, ours, &both, &either);
    ASSERT_GT(either, 0);
    if (double(both) / either < 0.9) {
      // Ours beside theirs, for a look.
      std::ofstream out(folder + "/" + name + ".ours.ppm", std::ios::binary);
      out << "P6\n" << theirs.width << " " << theirs.height << "\n255\n";
      for (int y = 0; y < theirs.height; ++y)
        for (int x = 0; x < theirs.width; ++x) {
          const uint32_t p = ours.pixel(x, y);
          out.put(char(p >> 16)).put(char(p >> 8)).put(char(p));
        }
    }
    EXPECT_GE(double(both) / either, 0.9) << both << " of " << either << " cells agree";
  }
}

// Each single-entity DWG sample beside its DXF twin written by python3-ezdxf:
// the plug-in draws both alike, and ezdxf's own drawing of the twin puts the
// ink in the same places.
TEST(RenderCoverage, DwgSamplesRenderLikeTheirDxfTwins) {
  if (cadtest::sample("line_2018.dwg").empty()) GTEST_SKIP() << "no drawing samples";
  Plugin plugin;
  ASSERT_TRUE(plugin.open_fresh());
  const std::string folder = cadtest::binary_dir() + "/cad_tests/twins." + std::to_string(long(getpid()));
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  const bool independent = have_ezdxf_draw();
  for (const char *content : {"line", "circle", "arc", "ellipse", "polyline"}) {
    const std::string twin = std::string(content) + "_twin.dxf";
    for (const char *release : {"2000", "2018"}) {
      const std::string dwg = std::string(content) + "_" + release + ".dwg";
      SCOPED_TRACE(dwg);
      const std::vector<uint8_t> bytes = cadtest::sample(dwg);
      Source dwg_src(bytes);
      ASSERT_EQ(plugin.set_dwg_pixel_size(400, 300), 0);
      ASSERT_EQ(plugin.set_dwg_background_color(0, 0, 0), 0);
      Raster from_dwg, from_dxf;
      ASSERT_EQ(plugin.decode_dwg(0, cadtest::raster_line, &from_dwg, cadtest::raster_header, &dwg_src), 0);
      Source dxf_src(fixture(twin));
      ASSERT_EQ(plugin.decode_dxf(0, cadtest::raster_line, &from_dxf, cadtest::raster_header, &dxf_src), 0);
      EXPECT_EQ(from_dwg.rows, from_dxf.rows);
      if (!independent) continue;
      RgbImage theirs;
      ASSERT_TRUE(ezdxf_render(folder, twin, &theirs));
      ASSERT_EQ(plugin.set_dwg_pixel_size(theirs.width, theirs.height), 0);
      Raster ours;
      Source src(bytes);
      ASSERT_EQ(plugin.decode_dwg(0, cadtest::raster_line, &ours, cadtest::raster_header, &src), 0);
      int both = 0, either = 0;
      compare_ink(theirs, ours, &both, &either);
      ASSERT_GT(either, 0);
      EXPECT_GE(double(both) / either, 0.9) << both << " of " << either << " cells agree";
    }
  }
}

}  // namespace
