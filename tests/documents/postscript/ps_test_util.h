// Shared by the EPS and PCL tests: saving slots to files and rendering
// EPS files with the PostScript interpreter.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/core/save_fixture.h"

namespace ps_test {

using save_fixture::Pnm;
using save_fixture::Rgb;

// Saves `handle` as `code` into a new file in `folder`; the file's bytes.
inline std::string save_file(int handle, int code, const std::string &folder, const char *name,
                             int *rc) {
  std::string path = folder + "/" + name;
  std::remove(path.c_str());
  *rc = IMG_save_bitmap(handle, path.c_str(), code);
  return save_fixture::read_file(path);
}

// Renders an EPS file cropped to its bounding box at `dpi` ("72", or
// "144x72" for two resolutions) on `device`
// (png16m, pnggray or pngmono) and reads the page back.
inline bool render_eps(const std::string &eps, const std::string &dpi, const char *device,
                       Pnm *out) {
  const std::string png = eps + ".png";
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r" + dpi +
                    " -sDEVICE=" + device + " -sOutputFile='" + png + "' '" + eps + "' 2>'" +
                    eps + ".gs' >/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    out->errors = save_fixture::read_file(eps + ".gs");
    return false;
  }
  bool ok = save_fixture::read_with_tool("pngtopnm", png, out);
  out->errors += save_fixture::read_file(eps + ".gs");
  return ok;
}

// Largest and mean difference of the samples of a slot and a rendering.
struct Difference {
  int worst = 0;
  double mean = 0;
};
inline Difference difference(int handle, const Pnm &page) {
  const BitmapHeaderBlock *dib = save_fixture::slot_dib(handle);
  const uint8_t *pixels = dib_pixels(const_cast<BitmapHeaderBlock *>(dib));
  Difference d;
  double sum = 0;
  for (int y = 0; y < dib->height; ++y)
    for (int x = 0; x < dib->width; ++x) {
      Rgb a = save_fixture::pixel_rgb(dib, pixels, x, y), b = page.at(x, y);
      const int dr = std::abs(a.r - b.r), dg = std::abs(a.g - b.g), db = std::abs(a.b - b.b);
      d.worst = std::max({d.worst, dr, dg, db});
      sum += dr + dg + db;
    }
  d.mean = sum / (3.0 * dib->width * dib->height);
  return d;
}

}  // namespace ps_test
